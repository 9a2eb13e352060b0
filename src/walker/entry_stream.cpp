#include "walker/entry_stream.h"

#include <algorithm>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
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

// Zeros past the valid-data size, fed to the digests and the stream as NTFS
// reads them: whatever the clusters hold there is not the file's.
bool deliver_zeros(std::ostream& out, digests& sums, uint64_t count)
{
    static const uint8_t zeros[64 * 1024] = {};
    while (count > 0) {
        const uint32_t piece = uint32_t(std::min<uint64_t>(count, sizeof zeros));
        sums.update(zeros, piece);
        out.write(reinterpret_cast<const char*>(zeros), std::streamsize(piece));
        if (!out) return false;
        count -= piece;
    }
    return true;
}

// Decompressed units go to the stream and into the digests, the bytes past
// the valid-data size as zeros.
struct compressed_sink {
    std::ostream* out;
    digests* sums;
    uint64_t valid;
    bool failed = false;
};

int32_t deliver_decompressed(CNtfs*, void* user, const uint8_t* data, uint32_t count, uint32_t, uint64_t offset)
{
    auto& sink = *static_cast<compressed_sink*>(user);
    const uint32_t held = offset >= sink.valid ? 0 : uint32_t(std::min<uint64_t>(count, sink.valid - offset));
    sink.sums->update(data, held);
    sink.out->write(reinterpret_cast<const char*>(data), std::streamsize(held));
    if (!*sink.out || !deliver_zeros(*sink.out, *sink.sums, count - held)) sink.failed = true;
    return 0;
}

bool stream_compressed(std::ostream& out, CNtfs& volume, digests& sums, const std::vector<LCN_RUN_EX>& runs,
                       uint64_t size, uint64_t allocated, uint64_t valid)
{
    compressed_sink sink{&out, &sums, valid};
    const bool read = read_nonresident_stream(&volume, reinterpret_cast<void*>(&deliver_decompressed), &sink, nullptr,
                                              nullptr, runs, 0, size, allocated, stream_sink_callback);
    return read && !sink.failed;
}

// Index blocks are protected at 512-byte strides whatever the sector size;
// a block whose array does not fit stays as stored.
void fix_index_blocks(uint8_t* chunk, uint32_t length)
{
    for (uint32_t at = 0; uint64_t(at) + k_index_block <= length; at += k_index_block)
        fixup_sectors(chunk + at, k_index_block, fixup_stride);
}

// Reading of the chunks of an uncompressed stream, one after the other.
struct chunk_reader {
    const MFT_metadata& entry;
    const mft_entries_ctx& context;
    CNtfs& volume;
    const std::vector<LCN_RUN_EX>& runs;
    uint64_t left;       // bytes still to deliver
    uint64_t valid;      // bytes that hold data; zeros follow
    uint32_t chunk;
    bool fix_index;
    bool shown = false;  // a progress line is on the screen
    uint64_t position = 0, chunks = 0;

    // The next chunk into buffer; its length, 0 when the read failed.
    uint32_t next(uint8_t* buffer)
    {
        uint32_t length = uint32_t(std::min<uint64_t>(chunk, left));
        if (position >= valid) {
            std::memset(buffer, 0, length);
        } else {
            uint64_t flags = 0;
            if (!read_runs(volume, runs, position, buffer, &length, &flags) || length == 0 ||
                (flags & read_runs_unread))
                return 0;
            if (fix_index) fix_index_blocks(buffer, length);
            if (position + length > valid)
                std::memset(buffer + (valid - position), 0, size_t(position + length - valid));
        }
        left -= length;
        position += length;
        ++chunks;
        if (left > 0 && context.progress) {
            shown = true;
            show_message_line(40, "inode: " + std::to_string(entry.record_number) +
                                      ", chunk: " + std::to_string(chunks));
        }
        return length;
    }
};

bool deliver(std::ostream& out, digests& sums, const uint8_t* data, size_t length)
{
    sums.update(data, uint32_t(length));
    out.write(reinterpret_cast<const char*>(data), std::streamsize(length));
    return bool(out);
}

// Chunks are read in batches; the digests take one batch on a second thread
// while this one writes it and reads the next, as hashing costs several
// times what reading from the page cache or writing a copy does.
// About 1 MiB a batch, whole chunks, at least one (clusters reach 2 MiB).
constexpr uint32_t k_batch_bytes = 1u << 20;

uint32_t batch_chunks(uint32_t chunk) { return std::max<uint32_t>(1, k_batch_bytes / chunk); }

class digest_worker {
public:
    explicit digest_worker(digests& sums) : m_sums(sums), m_worker([this] { run(); }) {}
    ~digest_worker() { finish(); }
    digest_worker(const digest_worker&) = delete;
    digest_worker& operator=(const digest_worker&) = delete;

    // The buffer to fill next, once its digests are taken.
    std::vector<uint8_t>& free_buffer(size_t bytes)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_slots[m_fill].full; });
        if (m_slots[m_fill].bytes.size() < bytes) m_slots[m_fill].bytes.resize(bytes);
        return m_slots[m_fill].bytes;
    }
    // The filled buffer goes to the digests; it stays readable (not writable)
    // until free_buffer hands it out again.
    void hand_over(size_t used)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_slots[m_fill].used = used;
            m_slots[m_fill].full = true;
        }
        m_changed.notify_all();
        m_fill ^= 1;
    }
    // Waits until every batch handed over is in the digests.
    void finish()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        if (m_worker.joinable()) m_worker.join();
    }

private:
    struct slot {
        std::vector<uint8_t> bytes;
        size_t used = 0;
        bool full = false;
    };

    void run()
    {
        size_t take = 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_slots[take].full || m_done; });
            if (!m_slots[take].full) return;
            lock.unlock();
            m_sums.update(m_slots[take].bytes.data(), uint32_t(m_slots[take].used));
            lock.lock();
            m_slots[take].full = false;
            m_changed.notify_all();
            take ^= 1;
        }
    }

    digests& m_sums;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    slot m_slots[2];
    size_t m_fill = 0;
    bool m_done = false;
    std::thread m_worker;  // last: it starts on the members above
};

bool stream_batches(std::ostream& out, digests& sums, chunk_reader& reader)
{
    digest_worker worker(sums);
    const uint32_t chunks = batch_chunks(reader.chunk);
    bool read = true;
    while (read && reader.left > 0) {
        std::vector<uint8_t>& buffer = worker.free_buffer(size_t(chunks) * reader.chunk);
        size_t used = 0;
        for (uint32_t k = 0; k < chunks && reader.left > 0; ++k) {
            const uint32_t length = reader.next(buffer.data() + used);
            if (!length) {
                read = false;
                break;
            }
            used += length;
        }
        // What was read before a failure is still delivered.
        if (!used) break;
        worker.hand_over(used);
        out.write(reinterpret_cast<const char*>(buffer.data()), std::streamsize(used));
        if (!out) read = false;
    }
    worker.finish();
    return read;
}

bool stream_runs(std::ostream& out, digests& sums, chunk_reader& reader)
{
    if (reader.left > uint64_t(2) * batch_chunks(reader.chunk) * reader.chunk) return stream_batches(out, sums, reader);
    // One buffer per thread: the walker streams every entry through it.
    thread_local std::vector<uint8_t> buffer;
    if (buffer.size() < reader.chunk) buffer.resize(reader.chunk);
    while (reader.left > 0) {
        const uint32_t length = reader.next(buffer.data());
        if (!length || !deliver(out, sums, buffer.data(), length)) return false;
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
    // "-raw" gives the allocated bytes as stored; otherwise what NTFS reads,
    // zeros past the valid-data size. Without the sparse runs offsets are no
    // longer the stream's, so the stored bytes go out there too.
    uint64_t valid = raw.u64_or(attr_off::valid_size);
    if (context.raw_data) size = allocated;
    const std::vector<LCN_RUN_EX>* found = find_runs(entry, *attribute);
    if (!found) return false;
    const bool compressed = raw.u16_or(attr_off::flags) == 1 && raw.u8_or(attr_off::compression_unit) != 0 &&
                            raw.u64_or(attr_off::compressed) != 0 && !context.raw_data;
    const uint32_t cluster = volume && volume->m_cluster_size > 0 ? uint32_t(volume->m_cluster_size)
                                                                   : k_default_cluster;
    const bool drop_sparse = context.skip_sparse && !compressed;
    if (context.raw_data || drop_sparse) valid = UINT64_MAX;
    const uint64_t total = lcn_runs_total_bytes(*found, cluster, drop_sparse);
    size = std::min(size, total);
    const uint64_t chunk = uint64_t(k_chunk_clusters) * cluster;
    if (std::min(chunk, compressed ? total : size) == 0 || !volume) return false;

    digests sums(context);
    bool done = false, shown = false;
    if (compressed) {
        done = stream_compressed(out, *volume, sums, *found, size, allocated, valid);
    } else {
        // Without sparse runs the allocated clusters follow each other.
        std::vector<LCN_RUN_EX> placed;
        if (drop_sparse) {
            placed = *found;
            sort_lcn_runs_nonsparse(placed);
        }
        const bool fix = attribute->type() == k_type_index_allocation && !context.raw_data;
        chunk_reader reader{entry, context, *volume, drop_sparse ? placed : *found, size, valid, uint32_t(chunk), fix};
        done = stream_runs(out, sums, reader);
        shown = reader.shown;
    }
    if (done)
        sums.finish(entry);
    else
        clear_digests(entry);
    // Only a line shown is wiped: a scan hashes every entry through here.
    if (shown) clear_status_line();
    return done;
}
