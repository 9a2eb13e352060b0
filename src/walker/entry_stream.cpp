#include "walker/entry_stream.h"

#include <algorithm>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "frame/console/status_line.h"
#include "frame/io/fileio.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/fixup/record_fixup.h"
#include "ntfs/records/damage_text.h"
#include "ntfs/streams/stream_reader.h"
#include "ntfs/volume/attribute_extents.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/run_reads.h"
#include "platform/process_ends.h"
#include "util/bytes/byte_view.h"
#include "util/digest/digest.h"
#include "util/text/uni.h"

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

// Large streams are read in batches into a ring; each wanted digest and the
// output stream take every batch, in order, on a thread of their own while
// this one reads ahead, as hashing costs several times what reading from the
// page cache does and writing a copy up to as much again. A batch is read
// into again once all of them are done with it; a ring of several batches
// rides out the stalls of writing.
// About 1 MiB a batch, whole chunks, at least one (clusters reach 2 MiB).
constexpr uint32_t k_batch_bytes = 1u << 20;
constexpr uint32_t k_ring_batches = 8;
constexpr size_t k_write_slice = size_t(64) << 10;

uint32_t batch_chunks(uint32_t chunk) { return std::max<uint32_t>(1, k_batch_bytes / chunk); }

class batch_ring {
public:
    // slots: batches in the ring, 1 to k_ring_batches.
    batch_ring(std::ostream& out, digests& sums, size_t batch_bytes, size_t slots)
        : m_out(out), m_sums(sums), m_batch(batch_bytes), m_slots(std::clamp<size_t>(slots, 1, k_ring_batches))
    {
    }
    ~batch_ring() { finish(); }
    batch_ring(const batch_ring&) = delete;
    batch_ring& operator=(const batch_ring&) = delete;

    // Takes the ring's memory and starts a thread per consumer; false (none
    // left running) when either cannot be had.
    bool start()
    {
        try {
            m_bytes.resize(m_batch * m_slots);
        } catch (const std::bad_alloc&) {
            return false;
        }
        const consumer_kind kinds[] = {consumer_kind::output, consumer_kind::md5, consumer_kind::sha1,
                                       consumer_kind::sha256};
        const bool wanted[] = {true, m_sums.md5, m_sums.sha1, m_sums.sha256};
        // Started with the ending signals held, which they keep: such a
        // signal comes to the caller's thread, which holds it back while it
        // makes a temporary file.
        const platform::ending_signals_held held;
        try {
            for (size_t k = 0; k < std::size(kinds); ++k) {
                if (!wanted[k]) continue;
                consumer& c = m_consumers[m_count];
                c.kind = kinds[k];
                c.worker = std::thread([this, &c] { run(c); });
                ++m_count;
            }
        } catch (const std::system_error&) {
            finish();
            return false;
        }
        return true;
    }
    // The batch to fill next once every consumer is done with it; null when
    // the output failed and nothing more is worth reading.
    uint8_t* free_batch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_room.wait(lock, [&] { return m_output_failed || m_handed - slowest() < m_slots; });
        return m_output_failed ? nullptr : m_bytes.data() + (m_handed % m_slots) * m_batch;
    }
    // The batch filled last goes to the consumers.
    void hand_over(size_t used)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_used[m_handed % m_slots] = used;
            ++m_handed;
        }
        m_ready.notify_all();
    }
    // Waits until every batch handed over is consumed; true when the output
    // took all of them.
    bool finish()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_ready.notify_all();
        for (size_t k = 0; k < m_count; ++k)
            if (m_consumers[k].worker.joinable()) m_consumers[k].worker.join();
        return !m_output_failed;
    }

private:
    enum class consumer_kind { output, md5, sha1, sha256 };
    struct consumer {
        consumer_kind kind = consumer_kind::output;
        uint64_t taken = 0;  // batches done
        std::thread worker;
    };

    uint64_t slowest() const
    {
        uint64_t least = m_handed;
        for (size_t k = 0; k < m_count; ++k) least = std::min(least, m_consumers[k].taken);
        return least;
    }

    // False when the output failed.
    bool consume(consumer_kind kind, const uint8_t* data, size_t length)
    {
        switch (kind) {
        case consumer_kind::output:
            // In slices: single writes of a megabyte into the page cache
            // measured several times slower than the same bytes in 64 KiB.
            for (size_t at = 0; at < length && m_out; at += k_write_slice)
                m_out.write(reinterpret_cast<const char*>(data + at),
                            std::streamsize(std::min(k_write_slice, length - at)));
            return bool(m_out);
        case consumer_kind::md5:
            authlib::md5_update(&m_sums.md5_ctx, data, uint32_t(length));
            break;
        case consumer_kind::sha1:
            authlib::sha1_update(&m_sums.sha1_ctx, data, uint32_t(length));
            break;
        case consumer_kind::sha256:
            authlib::sha256_update(&m_sums.sha256_ctx, data, uint32_t(length));
            break;
        }
        return true;
    }

    void run(consumer& c)
    {
        bool good = true;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_ready.wait(lock, [&] { return c.taken < m_handed || m_done; });
            if (c.taken == m_handed) return;
            const size_t slot = size_t(c.taken % m_slots);
            const uint8_t* data = m_bytes.data() + slot * m_batch;
            const size_t used = m_used[slot];
            lock.unlock();
            // Once the output failed its later batches are passed over.
            if (good) {
                try {
                    good = consume(c.kind, data, used);
                } catch (...) {
                    good = false;  // a stream that throws counts as failed
                }
            }
            lock.lock();
            ++c.taken;
            if (!good) m_output_failed = true;
            m_room.notify_one();
        }
    }

    std::ostream& m_out;
    digests& m_sums;
    const size_t m_batch, m_slots;
    std::vector<uint8_t> m_bytes;
    size_t m_used[k_ring_batches] = {};
    std::mutex m_mutex;
    std::condition_variable m_ready;  // a batch was handed over, or the end
    std::condition_variable m_room;   // a consumer finished a batch
    uint64_t m_handed = 0;
    bool m_done = false, m_output_failed = false;
    consumer m_consumers[4];
    size_t m_count = 0;
};

// Whether the stream was delivered; nothing (and nothing read) when the ring
// cannot start, so that the caller streams on this thread alone.
std::optional<bool> stream_batches(std::ostream& out, digests& sums, chunk_reader& reader)
{
    const uint32_t chunks = batch_chunks(reader.chunk);
    const uint64_t batch_bytes = uint64_t(chunks) * reader.chunk;
    const uint64_t batches = (reader.left + batch_bytes - 1) / batch_bytes;
    batch_ring ring(out, sums, size_t(batch_bytes), size_t(std::min<uint64_t>(k_ring_batches, batches)));
    if (!ring.start()) return std::nullopt;
    bool read = true;
    while (read && reader.left > 0) {
        uint8_t* batch = ring.free_batch();
        if (!batch) break;
        size_t used = 0;
        for (uint32_t k = 0; k < chunks && reader.left > 0; ++k) {
            const uint32_t length = reader.next(batch + used);
            if (!length) {
                read = false;
                break;
            }
            used += length;
        }
        // What was read before a failure is still delivered.
        if (!used) break;
        ring.hand_over(used);
    }
    return ring.finish() && read;
}

bool stream_runs(std::ostream& out, digests& sums, chunk_reader& reader)
{
    if (reader.left > uint64_t(2) * batch_chunks(reader.chunk) * reader.chunk) {
        if (const std::optional<bool> done = stream_batches(out, sums, reader)) return *done;
    }
    // One buffer per thread: the walker streams every entry through it.
    thread_local std::vector<uint8_t> buffer;
    if (buffer.size() < reader.chunk) buffer.resize(reader.chunk);
    while (reader.left > 0) {
        const uint32_t length = reader.next(buffer.data());
        if (!length || !deliver(out, sums, buffer.data(), length)) return false;
    }
    return true;
}

// Fills the ring's batches from pieces of any length, handing each over
// when it is full.
class batch_filler {
public:
    batch_filler(batch_ring& ring, size_t batch_bytes) : m_ring(ring), m_batch_bytes(batch_bytes) {}

    // The bytes, or zeros when data is null; false once the output failed.
    bool put(const uint8_t* data, size_t length)
    {
        while (length > 0) {
            if (!m_batch && !(m_batch = m_ring.free_batch())) return false;
            const size_t take = std::min(length, m_batch_bytes - m_used);
            if (data) {
                std::memcpy(m_batch + m_used, data, take);
                data += take;
            } else {
                std::memset(m_batch + m_used, 0, take);
            }
            m_used += take;
            length -= take;
            if (m_used == m_batch_bytes) flush();
        }
        return true;
    }
    // The batch begun goes to the consumers.
    void flush()
    {
        if (m_used) m_ring.hand_over(m_used);
        m_batch = nullptr;
        m_used = 0;
    }

private:
    batch_ring& m_ring;
    const size_t m_batch_bytes;
    uint8_t* m_batch = nullptr;
    size_t m_used = 0;
};

// Decompressed units go to the stream and into the digests, the bytes past
// the valid-data size as zeros: through the ring when there is one.
struct compressed_sink {
    std::ostream* out;
    digests* sums;
    uint64_t valid;
    batch_filler* filler = nullptr;
    bool failed = false;
};

int32_t deliver_decompressed(CNtfs*, void* user, const uint8_t* data, uint32_t count, uint32_t, uint64_t offset)
{
    auto& sink = *static_cast<compressed_sink*>(user);
    const uint32_t held = offset >= sink.valid ? 0 : uint32_t(std::min<uint64_t>(count, sink.valid - offset));
    if (sink.filler) {
        if (!sink.filler->put(data, held) || !sink.filler->put(nullptr, count - held)) sink.failed = true;
        return 0;
    }
    sink.sums->update(data, held);
    sink.out->write(reinterpret_cast<const char*>(data), std::streamsize(held));
    if (!*sink.out || !deliver_zeros(*sink.out, *sink.sums, count - held)) sink.failed = true;
    return 0;
}

bool stream_compressed(std::ostream& out, CNtfs& volume, digests& sums, const std::vector<LCN_RUN_EX>& runs,
                       uint64_t size, uint64_t allocated, uint64_t valid)
{
    compressed_sink sink{&out, &sums, valid};
    auto read = [&] {
        return read_nonresident_stream(&volume, reinterpret_cast<void*>(&deliver_decompressed), &sink, nullptr,
                                       nullptr, runs, 0, size, allocated, stream_sink_callback);
    };
    // Decompressing costs about what hashing does: large streams overlap them.
    if (size > uint64_t(2) * k_batch_bytes) {
        const uint64_t batches = (size + k_batch_bytes - 1) / k_batch_bytes;
        batch_ring ring(out, sums, k_batch_bytes, size_t(std::min<uint64_t>(k_ring_batches, batches)));
        if (ring.start()) {
            batch_filler filler(ring, k_batch_bytes);
            sink.filler = &filler;
            const bool done = read();
            filler.flush();
            return ring.finish() && done && !sink.failed;
        }
    }
    return read() && !sink.failed;
}

// An attribute an attribute list spreads over records, read whole: every
// extent's runs joined in VCN order, the sizes from the extent at VCN 0.
// Null for an attribute held in one record (the entry's own runs serve) or
// one the reader does not find; what missing or overlapping extents cost
// is noted in the context.
const joined_attribute* read_spread(MFT_metadata& entry, mft_entries_ctx& context, CNtfs& volume,
                                    const NTFS_ATTRIBUTE_HEADER_EX& attribute)
{
    if (!entry.has_attribute_list || entry.is_extension) return nullptr;
    thread_local attribute_reader reader;
    thread_local joined_attribute joined;
    thread_local std::vector<uint8_t> base;
    const uint8_t* record = entry.record.data();
    uint32_t length = uint32_t(entry.record.size());
    // The scans decode a record from a buffer of their own.
    if (entry.record.empty()) {
        const uint32_t size = volume.m_mft_record_size ? volume.m_mft_record_size : 1024;
        if (base.size() < size) base.resize(size);
        uint8_t* b = base.data();
        length = size;
        if (!volume.read_file_record(entry.record_number, &b, nullptr, &length, false)) return nullptr;
        record = base.data();
    }
    const attribute_view header(byte_view(attribute.raw.data(), attribute.raw.size()));
    byte_view name;
    if (!header.name(name)) return nullptr;
    if (!reader.read(volume, entry.record_number, record, length, header.type(), name, joined) ||
        !joined.non_resident)
        return nullptr;
    const std::string stream = stream_label(header.type(), uni::to_utf8(attribute.name));
    const std::string lost = extent_damage_text(stream, entry.record_number, joined.damage);
    if (!lost.empty()) context.spread_stream_losses.emplace(std::make_pair(stream, entry.record_number), lost);
    return &joined;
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
    uint64_t allocated = raw.u64_or(attr_off::allocated);
    // "-raw" gives the allocated bytes as stored; otherwise what NTFS reads,
    // zeros past the valid-data size. Without the sparse runs offsets are no
    // longer the stream's, so the stored bytes go out there too.
    uint64_t valid = raw.u64_or(attr_off::valid_size);
    bool compressed = raw.u16_or(attr_off::flags) == 1 && raw.u8_or(attr_off::compression_unit) != 0 &&
                      raw.u64_or(attr_off::compressed) != 0;
    const std::vector<LCN_RUN_EX>* found = nullptr;
    if (const joined_attribute* whole = volume ? read_spread(entry, context, *volume, *attribute) : nullptr) {
        // Clusters no extent holds have no bytes to give: the digests of
        // what is left would be no stream's.
        if (!whole->damage.data_whole()) return false;
        found = &whole->runs;
        size = std::max(whole->data_size, whole->initialized_size);
        allocated = whole->allocated_size;
        valid = whole->initialized_size;
        compressed = whole->flags == 1 && whole->compression_unit != 0 && whole->compressed_size != 0;
    } else {
        found = find_runs(entry, *attribute);
    }
    if (!found) return false;
    if (context.raw_data) {
        size = allocated;
        compressed = false;
    }
    const uint32_t cluster = volume && volume->m_cluster_size > 0 ? uint32_t(volume->m_cluster_size)
                                                                   : k_default_cluster;
    const bool drop_sparse = context.skip_sparse && !compressed;
    if (context.raw_data || drop_sparse) valid = UINT64_MAX;
    const uint64_t total = lcn_runs_total_bytes(*found, cluster, drop_sparse);
    // A data size past the clusters the runs hold has no bytes for its end:
    // the allocated bytes, slack included, are not the stream's.
    if (size > total && !drop_sparse) {
        if (context.want_md5 || context.want_sha1 || context.want_sha256)
            context.streams_past_clusters.emplace(
                attribute->name.empty() ? std::string("$DATA") : uni::to_utf8(attribute->name), entry.record_number);
        return false;
    }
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
        entry.clear_digests();
    // Only a line shown is wiped: a scan hashes every entry through here.
    if (shown) clear_status_line();
    return done;
}
