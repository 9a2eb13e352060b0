#include "walker/entry_stream.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frame/console/status_line.h"
#include "frame/io/fileio.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/fixup/record_fixup.h"
#include "ntfs/streams/stream_reader.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/run_reads.h"
#include "util/bytes/byte_view.h"
#include "util/digest/digest.h"

namespace {

constexpr uint32_t k_type_index_allocation = 0xA0;
constexpr uint32_t k_index_block = 4096;
constexpr uint32_t k_default_cluster = 4096;
constexpr uint32_t k_chunk_clusters = 16;

// The digests asked for, fed from the bytes in hand.
struct digests {
    bool md5 = false, sha1 = false, sha256 = false;
    authlib::MD5_CTX md5_ctx;
    authlib::SHA1_CTX sha1_ctx;
    authlib::SHA256_CTX sha256_ctx;

    explicit digests(const mft_entries_ctx& context)
        : md5(context.want_md5 || context.copy_data), sha1(context.want_sha1), sha256(context.want_sha256)
    {
        if (md5) authlib::md5_init(&md5_ctx);
        if (sha1) authlib::sha1_init(&sha1_ctx);
        if (sha256) sha256_ctx.clear();
    }
    bool any() const { return md5 || sha1 || sha256; }
    void update(const uint8_t* data, uint32_t length)
    {
        if (md5) authlib::md5_update(&md5_ctx, data, length);
        if (sha1) authlib::sha1_update(&sha1_ctx, data, length);
        if (sha256) authlib::sha256_update(&sha256_ctx, data, length);
    }
    void finish(MFT_metadata& entry)
    {
        if (md5) authlib::md5_final(entry.md5_digest, &md5_ctx);
        if (sha1) {
            entry.sha1_digest.assign(20, 0);
            authlib::sha1_final(entry.sha1_digest.data(), &sha1_ctx);
        }
        if (sha256) {
            entry.sha256_digest.assign(32, 0);
            authlib::sha256_final(&sha256_ctx, entry.sha256_digest.data());
        }
    }
};

void clear_digests(MFT_metadata& entry)
{
    std::memset(entry.md5_digest, 0, sizeof entry.md5_digest);
    entry.sha1_digest.assign(20, 0);
    entry.sha256_digest.assign(32, 0);
}

bool stream_resident(std::ostream& out, MFT_metadata& entry, const mft_entries_ctx& context, const byte_view raw)
{
    const uint32_t length = raw.u32_or(attr_off::value_length);
    const uint16_t offset = raw.u16_or(attr_off::value_offset);
    byte_view value;
    if (raw.size() < attr_off::resident_header || !raw.sub(offset, length, value)) return false;
    digests sums(context);
    sums.update(value.data(), uint32_t(value.size()));
    sums.finish(entry);
    if (sums.any()) entry.digests_set = 1;
    out.write(reinterpret_cast<const char*>(value.data()), std::streamsize(value.size()));
    return bool(out);
}

// The runs of the attribute: its own, or those the entry keeps for the same
// attribute (id and type; else type and name, for a list that split them).
const std::vector<LCN_RUN_EX>* find_runs(const MFT_metadata& entry, const NTFS_ATTRIBUTE_HEADER_EX& attribute)
{
    if (!attribute.runs.empty()) return &attribute.runs;
    for (const auto& [key, held] : entry.attributes)
        if (!held.raw.empty() && !held.runs.empty() && held.attribute_id() == attribute.attribute_id() &&
            held.type() == attribute.type())
            return &held.runs;
    for (const auto& [key, held] : entry.attributes)
        if (!held.raw.empty() && !held.runs.empty() && held.type() == attribute.type() && held.name == attribute.name)
            return &held.runs;
    return nullptr;
}

// Decompressed units go to the stream and into the SHA-256, which the
// stream reader does not keep.
struct compressed_sink {
    std::ostream* out;
    digests* sums;
    bool failed = false;
};

int32_t deliver_decompressed(CNtfs*, void* user, const uint8_t* data, uint32_t count, uint32_t, uint64_t)
{
    auto& sink = *static_cast<compressed_sink*>(user);
    if (sink.sums->sha256) authlib::sha256_update(&sink.sums->sha256_ctx, data, count);
    sink.out->write(reinterpret_cast<const char*>(data), std::streamsize(count));
    if (!*sink.out) sink.failed = true;
    return 0;
}

bool stream_compressed(std::ostream& out, CNtfs& volume, digests& sums, const std::vector<LCN_RUN_EX>& runs,
                       uint64_t size, uint64_t allocated)
{
    compressed_sink sink{&out, &sums};
    uint64_t flags = stream_sink_callback;
    if (sums.md5) flags |= stream_digest_md5;
    if (sums.sha1) flags |= stream_digest_sha1;
    const bool read = read_nonresident_stream(&volume, reinterpret_cast<void*>(&deliver_decompressed), &sink,
                                              &sums.md5_ctx, &sums.sha1_ctx, runs, 0, size, allocated, flags);
    return read && !sink.failed;
}

// Index blocks are protected at 512-byte strides whatever the sector size;
// a block whose array does not fit stays as stored.
void fix_index_blocks(uint8_t* chunk, uint32_t length)
{
    for (uint32_t at = 0; length - at >= k_index_block && at < length; at += k_index_block)
        fixup_sectors(chunk + at, k_index_block, fixup_stride);
}

bool stream_runs(std::ostream& out, const MFT_metadata& entry, const mft_entries_ctx& context, CNtfs& volume,
                 digests& sums, const std::vector<LCN_RUN_EX>& runs, uint64_t size, uint32_t chunk, bool fix_index,
                 bool& shown)
{
    // One buffer per thread: the walker streams every entry through it.
    thread_local std::vector<uint8_t> buffer;
    if (buffer.size() < chunk) buffer.resize(chunk);
    uint64_t position = 0;
    uint64_t chunks = 0;
    while (size > 0) {
        uint32_t length = uint32_t(std::min<uint64_t>(chunk, size));
        uint64_t flags = 0;
        if (!read_runs(volume, runs, position, buffer.data(), &length, &flags) || length == 0 ||
            (flags & read_runs_unread))
            return false;
        if (fix_index) fix_index_blocks(buffer.data(), length);
        sums.update(buffer.data(), length);
        out.write(reinterpret_cast<const char*>(buffer.data()), std::streamsize(length));
        if (!out) return false;
        size -= length;
        position += length;
        ++chunks;
        if (size > 0 && context.progress) {
            shown = true;
            show_message_line(40, "inode: " + std::to_string(entry.record_number) +
                                      ", chunk: " + std::to_string(chunks));
        }
    }
    return true;
}

}  // namespace

bool stream_inode_data(std::ostream& out, MFT_metadata& entry, mft_entries_ctx& context,
                       const NTFS_ATTRIBUTE_HEADER_EX* attribute)
{
    if (!attribute || attribute->raw.empty() || !context.is_source_open()) return false;
    const byte_view raw(attribute->raw.data(), attribute->raw.size());
    if (raw.size() <= attr_off::non_resident) return false;
    if (!raw.u8_or(attr_off::non_resident)) return stream_resident(out, entry, context, raw);

    CNtfs* volume = context.mft_file ? nullptr : context.volume;
    uint64_t size = std::max(raw.u64_or(attr_off::data_size), raw.u64_or(attr_off::valid_size));
    const uint64_t allocated = raw.u64_or(attr_off::allocated);
    if (context.raw_data) size = allocated;
    const std::vector<LCN_RUN_EX>* found = find_runs(entry, *attribute);
    if (!found) return false;
    const bool compressed = raw.u16_or(attr_off::flags) == 1 && raw.u8_or(attr_off::compression_unit) != 0 &&
                            raw.u64_or(attr_off::compressed) != 0 && !context.raw_data;
    const uint32_t cluster = volume && volume->m_cluster_size > 0 ? uint32_t(volume->m_cluster_size)
                                                                   : k_default_cluster;
    const bool drop_sparse = context.skip_sparse && !compressed;
    const uint64_t total = lcn_runs_total_bytes(*found, cluster, drop_sparse);
    size = std::min(size, total);
    const uint64_t chunk = uint64_t(k_chunk_clusters) * cluster;
    if (std::min(chunk, compressed ? total : size) == 0 || !volume) return false;

    digests sums(context);
    bool done = false, shown = false;
    if (compressed) {
        done = stream_compressed(out, *volume, sums, *found, size, allocated);
    } else {
        // Without sparse runs the allocated clusters follow each other.
        std::vector<LCN_RUN_EX> placed;
        if (drop_sparse) {
            placed = *found;
            sort_lcn_runs_nonsparse(placed);
        }
        const bool fix = attribute->type() == k_type_index_allocation && !context.raw_data;
        done = stream_runs(out, entry, context, *volume, sums, drop_sparse ? placed : *found, size, uint32_t(chunk),
                           fix, shown);
    }
    if (done)
        sums.finish(entry);
    else
        clear_digests(entry);
    // Only a line shown is wiped: a scan hashes every entry through here.
    if (shown) clear_status_line();
    return done;
}
