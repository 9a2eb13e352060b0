/*
 * Reads the shadow-copy catalog out of an open NTFS volume and turns it into a header copy and a
 * snapshot map. load_vss_catalog finds the file by two directory lookups, has
 * read_vss_catalog_bytes fetch its bytes, parses them, and then reads one store block per snapshot
 * to fill in its store information. The byte reader bounds the size twice: first from the runs the
 * record claims, then through a capped stream buffer while the data is copied. Whatever fails
 * before the parse succeeds makes the load return false.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "ntfs/streams/stream_copy.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/volume_problems.h"
#include "vss/vss_catalog.h"
#include "ntfs/paths/path_lookup.h"
#include "ntfs/records/attribute_stats.h"

namespace {

// Keeps what is written up to a cap; past it (or when memory runs out) the
// stream fails, which ends the copy.
class capped_text : public std::streambuf {
public:
    capped_text(std::string& out, uint64_t cap) : out_(out), cap_(cap) {}
    // The two flags record why a write was refused, since the stream itself only shows that it
    // failed.
    bool over = false;
    bool no_memory = false;

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (n <= 0) return 0;
        // out_ starts empty and grows only here, so it never exceeds cap_ and the subtraction
        // cannot wrap. A write is taken whole or refused whole: with a cap of 100 and 90 bytes
        // held, a write of 20 adds nothing.
        if (uint64_t(n) > cap_ - out_.size()) {
            over = true;
            return 0;
        }
        try {
            out_.append(s, size_t(n));
        } catch (const std::bad_alloc&) {
            no_memory = true;
            return 0;
        }
        return n;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }

private:
    std::string& out_;
    uint64_t cap_;
};

}  // namespace

bool read_vss_catalog_bytes(CNtfs* volume, uint64_t record, std::string& bytes, cmd_params* options) {
    using ull = unsigned long long;
    bytes.clear();
    if (!volume) return false;
    // The catalog's bytes lie in the volume's clusters, and those on the
    // device: a size beyond both is forged, however its runs are made.
    uint64_t cap = uint64_t(std::max<int64_t>(volume->m_total_clusters, 0)) * uint64_t(std::max(volume->m_cluster_size, 0));
    if (volume->get_disk()) cap = std::min(cap, bytes_on_source(*volume));
    // What the runs claim is known before a byte is read: a claim past the
    // cap costs nothing, and one within it is given its room at once.
    uint64_t claimed = 0;
    std::vector<_test_attribute_stats> attributes;
    // If the attributes cannot be collected, claimed stays 0 and the cap is enforced by the sink
    // alone.
    if (collect_attributes(*volume, record, attributes, false)) {
        for (const _test_attribute_stats& a : attributes) {
            // Type 0x80 is $DATA; only the first unnamed one counts, as named streams are not the
            // catalog's content.
            if (a.head.key.type != 0x80 || !a.attribute_name.empty()) continue;
            for (const LCN_RUN_EX& r : a.runs) {
                claimed += uint64_t(r.count) * uint64_t(volume->m_cluster_size);
                if (claimed > cap) break;
            }
            break;
        }
    }
    if (claimed > cap) {
        std::fprintf(stderr, "shadow-copy catalog (record %llu) claims more than the volume's %llu bytes: not read\n",
                     static_cast<ull>(record), static_cast<ull>(cap));
        return false;
    }
    try {
        bytes.reserve(size_t(claimed));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "shadow-copy catalog (record %llu): no memory to read it: not read\n",
                     static_cast<ull>(record));
        return false;
    }
    capped_text sink(bytes, cap);
    std::ostream data(&sink);
    // Windows leaves the catalog's valid-data size at 0: its records are
    // read through the whole allocation, not cut to zeros at that size.
    const bool read = extract_inode_data(volume, record, data, true, false, options);
    // The sink's flags are tested before the read result, so the message names the cause and not
    // just an incomplete read.
    if (sink.over) {
        std::fprintf(stderr, "shadow-copy catalog (record %llu) claims more than the volume's %llu bytes: not read\n",
                     static_cast<ull>(record), static_cast<ull>(cap));
    } else if (sink.no_memory) {
        std::fprintf(stderr, "shadow-copy catalog (record %llu): no memory to read it: not read\n",
                     static_cast<ull>(record));
    } else if (!read) {
        std::fprintf(stderr, "shadow-copy catalog (record %llu) could not be read completely\n",
                     static_cast<ull>(record));
    } else {
        return true;
    }
    // Swapping with an empty string also gives back the reserved room, which clear() need not do.
    std::string().swap(bytes);
    return false;
}

bool load_vss_catalog(vss_catalog_header& header, vss_snapshot_map& snapshots, CNtfs* volume, cmd_params* options) {
    std::memset(header.bytes, 0, sizeof header.bytes);
    header.damaged.clear();
    snapshots.clear();
    if (!volume || !volume->is_valid()) return false;
    uint64_t svi = 0;
    if (!find_child_by_name(k_root_record, "system volume information", svi, volume)) return false;
    uint64_t catalog = 0;
    if (!find_child_by_name(svi, "{" + vss_identifier_text + "}", catalog, volume)) return false;

    std::string bytes;
    if (!read_vss_catalog_bytes(volume, catalog, bytes, options)) return false;
    if (bytes.size() < vss_slot_size) {
        std::fprintf(stderr, "shadow-copy catalog (record %llu) could not be read completely\n",
                     static_cast<unsigned long long>(catalog));
        return false;
    }
    vss_header_map headers;
    // The parser takes a 32-bit size, so longer data is cut to 0x7FFFFFFF bytes instead of
    // wrapping in the cast.
    const uint32_t size = bytes.size() > 0x7FFFFFFF ? 0x7FFFFFFFu : uint32_t(bytes.size());
    if (!parse_vss_catalog(headers, snapshots, reinterpret_cast<const uint8_t*>(bytes.data()), size)) return false;
    header = headers.begin()->second;
    // Must follow the header assignment, which copies the whole struct and would overwrite this
    // list.
    header.damaged = damaged_catalog_slots(reinterpret_cast<const uint8_t*>(bytes.data()), size);
    bytes.clear();
    bytes.shrink_to_fit();

    RAW_DISK_IO* disk = volume->get_disk();
    std::vector<uint8_t> block(vss_block_size, 0);
    for (auto& [key, entry] : snapshots) {
        // got goes in as the room in the block and comes back as the bytes read. It is set anew
        // for each entry, because the block is reused and may hold the previous store's bytes past
        // that length.
        uint32_t got = vss_block_size;
        if (!disk || !read_volume_bytes(disk, volume->get_volume_offset(), entry.store_header_offset, block.data(),
                                        &got)) {
            std::fprintf(stderr, "store information of shadow copy %s at 0x%llx could not be read\n", key.c_str(),
                         static_cast<unsigned long long>(entry.store_header_offset));
            // Ends the loop but not the load: the remaining snapshots keep their catalog fields
            // without store information, and the function still returns true.
            break;
        }
        copy_store_information(entry, block.data(), got);
    }
    return true;
}
