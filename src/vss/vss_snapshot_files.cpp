/*
 * Reads file records and file contents out of a snapshot. A record number becomes a volume offset
 * through the runs that find_store_runs gives, and read_data_raw supplies the bytes as the
 * snapshot had them. snapshot_extensions plugs these reads into the general record parser, so that
 * extension records and attribute lists come from the same snapshot. While parsing, it notes data
 * sizes in m_data_sizes, which write_snapshot_file_data needs afterwards to write a non-resident
 * file at its right length. The last methods read run lists kept in store_runs, either through a
 * run mapping on the disk object or through the snapshot rebuild.
 */
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "disk/data_run.h"
#include "frame/io/fileio.h"
#include "ntfs/collection/file_record_parse.h"
#include "ntfs/collection/inode_collection.h"
#include "ntfs/fixup/record_fixup.h"
#include "ntfs/volume/ntfs_volume.h"
#include "platform/platform.h"
#include "util/bytes/le_read.h"
#include "util/text/utf16_text.h"
#include "vss/vss_container.h"

namespace {

// Entries shorter than the fixed entry header end a snapshot record's list.
constexpr list_stop_rule k_snapshot_list_rule{attribute_list_entry_view::header_size,
                                              attribute_list_entry_view::header_size, true};

// Record length from a FILE header: (count - 1) × 512 when the header is
// sound and that length lies inside the bytes at hand; else 0.
uint32_t record_length_by_header(const uint8_t* record, uint32_t available) {
    if (!file_header_ok(record, available)) return 0;
    const uint32_t count = record_header_view(byte_view(record, available)).usa_count();
    // The count includes the update sequence number itself, so one sector needs at least 2. A
    // count of 3 gives 1024 bytes, and 9 gives 4096.
    if (count < 2) return 0;
    const uint32_t length = count * 512 - 512;
    return length <= available ? length : 0;
}

// The tests a snapshot record passes before it is parsed; an extension
// record must name the entry's record as its base.
bool snapshot_record_ok(const _inode_attributes& entry, const uint8_t* record, uint32_t length, uint32_t record_size,
                        bool extension) {
    if (!record || length == 0 || length < record_size || length < 1024) return false;
    if (!file_header_ok(record, length)) return false;
    if (!extension) return true;
    // A base reference of 0 marks a base record, which cannot be merged as an extension.
    const uint64_t base = record_header_view(byte_view(record, length)).base_reference();
    return base != 0 && reference_record(base) == entry.inode;
}

// Volume offset of byte `p` of the file the runs place (clusters counted
// from 0 across the runs); false when no run holds it.
bool locate_in_runs(const std::vector<_cluster_run>& runs, uint64_t cluster, uint64_t p, uint64_t& out) {
    const uint64_t c = p / cluster;
    uint64_t before = 0;
    for (const _cluster_run& run : runs) {
        // c never falls below before, since a run is passed only when c lies at or beyond its end.
        // With 4096-byte clusters and runs of 2 clusters at 100 and 4 at 500, byte 12800 is
        // cluster 3, the second of the second run: 501 × 4096 + 512 = 2052608.
        if (c - before < run.length) {
            // A place past 2^64 is on no volume.
            uint64_t at = 0;
            if (__builtin_add_overflow(uint64_t(run.lcn), c - before, &at) ||
                __builtin_mul_overflow(at, cluster, &at) || __builtin_add_overflow(at, p % cluster, &out))
                return false;
            return true;
        }
        if (__builtin_add_overflow(before, run.length, &before)) return false;
    }
    return false;
}

}  // namespace

bool vss_file_offset_to_volume_offset(const vss_container& container, uint64_t& volume_offset, uint64_t record,
                                      const std::vector<_cluster_run>& runs) {
    volume_offset = 0;
    // The cluster size is signed and later used as a divisor, so zero and negative values are
    // refused before the cast.
    if (runs.empty() || !container.volume || container.volume->m_cluster_size <= 0) return false;
    uint64_t place = 0;
    // Records lie back to back in the file: with 1024-byte records, record 5 starts at byte 5120.
    if (__builtin_mul_overflow(record, uint64_t(container.volume->get_mft_record_size()), &place)) return false;
    return locate_in_runs(runs, uint64_t(container.volume->m_cluster_size), place, volume_offset);
}

// Hands over the raw bytes from the start of the record on, without fixup or header check. count
// can be larger than the record, so callers take its length from the header.
bool vss_container::read_snapshot_mft_record(std::vector<uint8_t>& buffer, uint32_t& count, uint64_t record,
                                             uint32_t snapshot) {
    count = 0;
    std::vector<_cluster_run> runs;
    if (!find_store_runs(snapshot, snapshot, runs) || runs.empty()) return false;
    uint64_t at = 0;
    if (!vss_file_offset_to_volume_offset(*this, at, record, runs)) return false;
    return read_data_raw(buffer, count, snapshot, at, true);
}

// Starts from an empty entry and parses the base record; extension records are merged in during
// the parse. On false the entry may be empty or partly filled.
bool vss_container::read_snapshot_inode(_inode_attributes& entry, uint64_t record, uint32_t snapshot) {
    entry = _inode_attributes();
    if (!has_valid_volume()) return false;
    std::vector<_cluster_run> runs;
    if (!find_store_runs(snapshot, snapshot, runs) || runs.empty()) return false;
    uint64_t at = 0;
    if (!vss_file_offset_to_volume_offset(*this, at, record, runs)) return false;
    std::vector<uint8_t> buffer;
    uint32_t count = 0;
    if (!read_data_raw(buffer, count, snapshot, at, true)) return false;
    // Must be set before the parse, because unnamed_data reads these flags from the entry to
    // decide which sizes to note.
    entry.parse_flags = parse_bits::resident_data | parse_bits::small_file_data | parse_bits::data_runs;
    const uint32_t available = std::min<uint32_t>(count, uint32_t(buffer.size()));
    // Drops the size noted by an earlier read, possibly of another snapshot, as the map is keyed
    // by record number alone.
    m_data_sizes.erase(record);
    // An unsound header gives length 0, which parse_snapshot_file_record refuses.
    return parse_snapshot_file_record(entry, snapshot, buffer.data(), record_length_by_header(buffer.data(), available),
                                      volume->get_mft_record_size(), false);
}

// Extension records and non-resident lists of a snapshot record, read from
// the same snapshot; also notes the sizes of the unnamed $DATA.
class snapshot_extensions final : public extension_records {
public:
    snapshot_extensions(vss_container& container, uint32_t snapshot) : m_c(container), m_snapshot(snapshot) {
        list_rule = k_snapshot_list_rule;
        follow_extension_lists = true;
    }

    read_result read_record(const _inode_attributes& entry, uint64_t number, std::vector<uint8_t>& buffer,
                            uint32_t& length, uint32_t& record_size) override {
        // Leaves out the record itself and those already related to the entry, so lists that name
        // each other do not merge a record twice.
        if (number == entry.inode || entry.related_records.get().count(number)) return read_result::skip;
        uint32_t count = 0;
        // A record that cannot be read gives stop, whereas one that is read but does not belong to
        // the entry gives skip.
        if (!m_c.read_snapshot_mft_record(buffer, count, number, m_snapshot)) return read_result::stop;
        const uint32_t available = std::min<uint32_t>(count, uint32_t(buffer.size()));
        const uint32_t rlen = record_length_by_header(buffer.data(), available);
        if (!snapshot_record_ok(entry, buffer.data(), rlen, rlen, true)) return read_result::skip;
        length = record_size = rlen;
        return read_result::merge;
    }

    // A resident list with a value is merged straight from the record. The rest, non-resident and
    // empty lists included, goes to read_snapshot_attribute_list.
    void follow_list(_inode_attributes& entry, const uint8_t* attribute, uint32_t bytes_left,
                     uint64_t own_record) override {
        const attribute_view a(byte_view(attribute, std::min<uint32_t>(bytes_left, le::u32(attribute + 4))));
        if (!a.non_resident() && a.value_length() != 0 && a.value_offset() != 0) {
            byte_view value;
            if (a.value(value))
                m_c.merge_snapshot_attribute_list_entries(entry, value.data(), int32_t(value.size()), own_record,
                                                          m_snapshot);
            return;
        }
        m_c.read_snapshot_attribute_list(entry, attribute, bytes_left, own_record, m_snapshot);
    }

    // Returns the number of bytes copied, 0 on failure. It can be less than want, because
    // read_data_raw delivers at most one block and may stop at a block boundary.
    uint32_t read_list_cluster(uint64_t lcn, uint8_t* out, uint32_t want) override {
        const uint64_t cluster = uint64_t(m_c.volume->m_cluster_size);
        uint64_t at = 0;
        uint32_t count = 0;
        if (__builtin_mul_overflow(lcn, cluster, &at) || !m_c.read_data_raw(m_block, count, m_snapshot, at, true))
            return 0;
        const uint32_t n = std::min<uint32_t>({want, count, uint32_t(m_block.size())});
        std::memcpy(out, m_block.data(), n);
        return n;
    }

    // Kept in the container, because each list method creates its own snapshot_extensions object
    // and the nesting has to be counted across them.
    uint32_t& depth() override { return m_c.m_list_depth; }

    // Notes a pair for the entry: data size, then initialized size. For a resident value both are
    // its length.
    void unnamed_data(const _inode_attributes& entry, const attribute_view& a) override {
        const uint32_t flags = entry.parse_flags;
        if (!a.non_resident()) {
            // An empty value is noted as well, so that write_snapshot_file_data can tell an empty
            // file from one without known data.
            if (a.bytes().size() >= attribute_view::resident_header && a.value_length() == 0)
                m_c.m_data_sizes[entry.inode] = {0, 0};
            byte_view value;
            if (!(flags & parse_bits::resident_data) || !(flags & (parse_bits::small_file_data | parse_bits::data_runs)))
                return;
            if (!a.value(value) || value.empty() || a.value_offset() == 0) return;
            // start_vcn 0 is required because in an attribute split over several records just the
            // first piece carries the sizes.
            m_c.m_data_sizes[entry.inode] = {value.size(), value.size()};
        } else if ((flags & parse_bits::data_runs) && a.bytes().size() >= attribute_view::non_resident_header &&
                   a.start_vcn() == 0) {
            m_c.m_data_sizes[entry.inode] = {a.data_size(), a.initialized_size()};
        }
    }

private:
    vss_container& m_c;
    uint32_t m_snapshot;
    std::vector<uint8_t> m_block;
};

bool vss_container::parse_snapshot_file_record(_inode_attributes& entry, uint32_t snapshot, uint8_t* record,
                                               uint32_t length, uint32_t record_size, bool extension) {
    if (!snapshot_record_ok(entry, record, length, record_size, false)) return false;
    // An extension merges only into the entry its base names.
    if (extension && !snapshot_record_ok(entry, record, length, record_size, true)) return true;
    snapshot_extensions source(*this, snapshot);
    // The whole record as its header sizes it is fixed up and walked.
    return ::parse_file_record(entry, record, length, length, extension, source);
}

// Merges the records named by an attribute list, whether the list lies in the record or in
// clusters of its own. The attribute's stated length must fit into bytes_left before a view is
// made of it.
bool vss_container::read_snapshot_attribute_list(_inode_attributes& entry, const uint8_t* attribute,
                                                 uint32_t bytes_left, uint64_t own_record, uint32_t snapshot) {
    if (!attribute || bytes_left < attribute_view::resident_header || !has_valid_volume()) return false;
    const uint32_t length = le::u32(attribute + 4);
    if (length < attribute_view::resident_header || bytes_left < length) return false;
    const attribute_view a(byte_view(attribute, length));
    if (!a.non_resident()) {
        // An empty list names no records, so there is nothing to merge and nothing has failed.
        if (a.value_length() == 0) return true;
        byte_view value;
        if (!a.value(value)) return false;
        return merge_snapshot_attribute_list_entries(entry, value.data(), int32_t(value.size()), own_record, snapshot);
    }
    snapshot_extensions source(*this, snapshot);
    std::vector<uint8_t> list;
    // When no list can be had from the clusters, the entry stands with what was parsed so far, and
    // the caller sees success.
    if (!read_nonresident_list(a, uint32_t(volume->m_cluster_size), source, list)) return true;
    return merge_snapshot_attribute_list_entries(entry, list.data(), int32_t(list.size()), own_record, snapshot);
}

bool vss_container::merge_snapshot_attribute_list_entries(_inode_attributes& entry, const uint8_t* list,
                                                          int32_t length, uint64_t own_record, uint32_t snapshot) {
    if (!list) return false;
    snapshot_extensions source(*this, snapshot);
    // A zero or negative length becomes an empty view, since the cast to size_t would turn a
    // negative one into a huge size.
    merge_listed_records(entry, byte_view(list, length > 0 ? size_t(length) : 0), own_record, source);
    return true;
}

// Writes the unnamed data of a record to the stream. Clusters that cannot be read are written as
// zeros and make the result false, so the output keeps its full length and later data its place.
bool vss_container::write_snapshot_file_data(std::ostream& out, uint64_t record, uint32_t snapshot) {
    _inode_attributes entry;
    if (!read_snapshot_inode(entry, record, snapshot)) return false;
    const auto sizes = m_data_sizes.find(record);
    // Small contents were copied into the entry by the parse and need no cluster reads.
    if (!entry.file_data.empty()) {
        out.write(reinterpret_cast<const char*>(entry.file_data.data()), std::streamsize(entry.file_data.size()));
        return bool(out);
    }
    // Without a noted size there is no telling where the data ends inside its last cluster.
    if (sizes == m_data_sizes.end()) return false;
    const uint64_t size = sizes->second.first;
    const uint64_t valid = std::min(sizes->second.second, size);
    if (size == 0) return true;
    // No file of a volume is larger than the volume: a record that says so is
    // damaged, and its size is not written out.
    RAW_DISK_IO* disk = volume->get_disk();
    // The comparison keeps the unsigned subtraction from wrapping when the volume offset lies at
    // or beyond the end of the disk.
    const uint64_t device = disk && disk->disk_size() > volume_offset ? disk->disk_size() - volume_offset : 0;
    const uint64_t volume_size = snapshot ? volume_size_for_snapshot(snapshot) : device;
    // The larger of the two sizes is the bound, as the volume may have had another size at the
    // time of the snapshot.
    if (size > std::max(volume_size, device)) {
        std::fprintf(stderr, "snapshot %u: record %" PRIu64 " gives a data size of %" PRIu64
                     " bytes, more than the volume holds\n", snapshot, record, size);
        return false;
    }
    const uint64_t cluster = uint64_t(volume->m_cluster_size);
    std::vector<_cluster_run> runs = entry.data_runs;
    // The gap test below needs ascending cluster numbers, and the merged runs are not taken to be
    // in that order.
    std::sort(runs.begin(), runs.end(), [](const _cluster_run& a, const _cluster_run& b) { return a.vcn < b.vcn; });
    bool result = true;
    uint64_t written = 0;
    std::vector<uint8_t> buffer;
    std::vector<uint8_t> zeros(vss_block_size, 0);
    auto put = [&](const uint8_t* bytes, uint64_t n) {
        // Bytes past the valid data read as zeros.
        while (n > 0 && written < size) {
            const uint64_t take = std::min(n, size - written);
            // With size 10000 and valid 6000, a 4096-byte piece at 4096 gives 1904 real bytes and
            // 2192 zeros. The next piece is cut to 1808 bytes, all zeros.
            const uint64_t real = written < valid ? std::min(take, valid - written) : 0;
            out.write(reinterpret_cast<const char*>(bytes), std::streamsize(real));
            for (uint64_t z = real; z < take;) {
                const uint64_t piece = std::min<uint64_t>(take - z, zeros.size());
                out.write(reinterpret_cast<const char*>(zeros.data()), std::streamsize(piece));
                z += piece;
            }
            written += take;
            bytes += take;
            n -= take;
        }
    };
    for (const _cluster_run& run : runs) {
        if (written >= size) break;
        const uint64_t run_start = run_byte_count(run.vcn, cluster);
        if (run_start > written) {
            // A gap in the run list reads as zeros.
            uint64_t gap = std::min(run_start, size) - written;
            while (gap > 0) {
                const uint64_t piece = std::min<uint64_t>(gap, zeros.size());
                put(zeros.data(), piece);
                gap -= piece;
            }
        }
        uint64_t remaining = run_byte_count(run.length, cluster);
        uint64_t position = run_byte_count(uint64_t(run.lcn), cluster);
        while (remaining > 0 && written < size) {
            // An offset of 0 marks a sparse run, which has no clusters on the volume and is
            // written as zeros.
            if (run.offset == 0) {
                const uint64_t piece = std::min<uint64_t>(remaining, zeros.size());
                put(zeros.data(), piece);
                remaining -= piece;
                continue;
            }
            uint32_t count = 0;
            if (!read_data_raw(buffer, count, snapshot, position, true) || count == 0) {
                std::fprintf(stderr, "snapshot %u: data of record %" PRIu64 " at 0x%08" PRIx64 " could not be read\n",
                             snapshot, record, position);
                result = false;
                buffer.assign(vss_block_size, 0);
                // Skips just to the next block boundary, so that the following read starts on a
                // fresh block: a failure at 20000 is filled with 12768 zeros.
                count = uint32_t(vss_block_size - position % vss_block_size);
            }
            // The read may go past the end of the run, where the bytes belong to something else.
            const uint64_t m = std::min<uint64_t>(count, remaining);
            put(buffer.data(), m);
            position += m;
            remaining -= m;
        }
    }
    while (written < size) put(zeros.data(), std::min<uint64_t>(size - written, zeros.size()));
    return result && bool(out);
}

// Writes one file of a snapshot to path. When it returns false after the file was opened, the file
// stays with whatever was written.
bool vss_container::save_snapshot_file(const std::string& path, uint64_t record, uint32_t snapshot) {
    if (path.empty()) return false;
    platform::file_facts target, image;
    // Done before the file is opened, so the image is not touched. A target that does not exist
    // yet fails stat_path and passes the test.
    if (platform::stat_path(path, target) && platform::stat_path(image_path, image) && target.dev == image.dev &&
        target.ino == image.ino) {
        std::fprintf(stderr, "output file is the image being read, refused\n");
        return false;
    }
    uni::fileio file(path, true, false);
    if (!file.is_open()) return false;
    file.chmod("644");
    std::ostream* out = file.get_ostream();
    if (!out) return false;
    const bool ok = write_snapshot_file_data(*out, record, snapshot);
    // close_checked comes first, so the file is closed, and its result asked for, even when
    // writing failed.
    return file.close_checked() && ok;
}

// Gives the disk object the run list stored under key, so that later reads through its mapping
// follow these runs. The list already in place is kept when its key is the same; key 0, the live
// MFT, is set up again on each call.
bool vss_container::map_runs_on_device(uint64_t key) {
    if (key == mapped_run_key && key != 0 && has_valid_volume() && volume->get_disk()->mapping.active) return true;
    if (!has_valid_volume()) return false;
    auto found = store_runs.find(key);
    if (found == store_runs.end()) return false;
    std::vector<LCN_RUN_EX> list;
    uint64_t clusters = 0;
    for (const _cluster_run& r : found->second) {
        const bool sparse = r.offset == 0;
        list.emplace_back(sparse ? 0 : uint64_t(r.lcn), r.vcn, r.length, sparse);
        // Counts allocated clusters, leaving out sparse ones; a sum past 64 bits is held at the
        // maximum.
        if (!sparse && __builtin_add_overflow(clusters, r.length, &clusters)) clusters = ~0ull;
    }
    const uint32_t cluster = uint32_t(volume->m_cluster_size);
    volume->get_disk()->set_run_mapping(cluster, list, run_byte_count(clusters, cluster),
                                        volume->get_disk_start_offset() + volume_offset);
    // Set after the mapping is in place, since the test at the top takes this key as proof of
    // which runs are active.
    mapped_run_key = key;
    return true;
}

bool vss_container::map_live_mft_on_device() { return has_valid_volume() && map_runs_on_device(0); }

// Reads up to one block at a byte position of a stored run list. The upper 32 bits of key are the
// snapshot number: 0x0000000200000001 is read as snapshot 2.
bool vss_container::read_run_data(std::vector<uint8_t>& buffer, uint32_t& count, uint64_t key, uint64_t position) {
    count = 0;
    if (!has_valid_volume()) return false;
    if (buffer.size() < vss_block_size) buffer.resize(vss_block_size);
    // Keys whose lower half is 0 are read through the mapping on the disk, without store
    // descriptors. The others go through the snapshot rebuild below.
    if ((key & 0xFFFFFFFFULL) == 0) {
        if (!map_runs_on_device(key) || !volume->get_disk()->mapping.active) return false;
        uint32_t n = vss_block_size;
        if (!volume->get_disk()->read(buffer.data(), n, position, true)) return false;
        count = n;
        return true;
    }
    auto found = store_runs.find(key);
    if (found == store_runs.end()) return false;
    const std::vector<_cluster_run>& runs = found->second;
    if (runs.empty() || volume->m_cluster_size <= 0) return false;
    uint64_t at = 0;
    // position counts bytes from the start of the run list; at becomes the matching volume offset,
    // which read_data_raw expects.
    if (!locate_in_runs(runs, uint64_t(volume->m_cluster_size), position, at)) return false;
    return read_data_raw(buffer, count, uint32_t(key >> 32), at, true);
}
