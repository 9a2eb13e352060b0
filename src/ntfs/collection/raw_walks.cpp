#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <thread>

#include "disk/dead_stretches.h"
#include "disk/ntfs_boot_sector.h"
#include "disk/sequential_reads.h"
#include "frame/console/status_line.h"
#include "frame/io/fileio.h"
#include "frame/options/cmd_params.h"
#include "ntfs/collection/extension_join.h"
#include "ntfs/collection/file_record_parse.h"
#include "ntfs/collection/mft_walks.h"
#include "ntfs/format/cursors.h"
#include "ntfs/fixup/record_fixup.h"
#include "ntfs/volume/output_files.h"
#include "platform/heap_pages.h"
#include "util/bytes/le_read.h"

namespace {

using ull = unsigned long long;

// How many slots ahead of the one looked at the walk asks for a header.
constexpr uint64_t raw_walk_prefetch_slots = 16;

bool progress_on(const cmd_params* options) { return options && options->progress; }

// Threads reading a raw walk ahead: the copies out of the system's cache
// take most of a walk's time and go faster side by side, but leave a
// processor for the walk itself.
uint32_t raw_walk_readers() {
    const unsigned processors = std::thread::hardware_concurrency();
    return std::clamp<uint32_t>(processors > 1 ? processors - 1 : 1, 1, raw_walk_most_readers);
}

// The raw walks take a slot on its header alone: they meet records wherever
// they lie, so the first-attribute offset is not compared with the record size.
bool raw_slot_accepted(const uint8_t* slot, uint32_t record_size, bool all_records) {
    if (!file_header_ok(slot, record_size)) return false;
    return all_records || (le::u16(slot + 22) & 0x0002);
}

// One stretch of a record on the device.
struct record_piece {
    uint64_t at = 0;
    uint32_t length = 0;
};

// Where the bytes of record `number` lie on the device when the $MFT stream
// has the given runs; false when a piece is sparse or outside the volume.
bool mft_record_pieces(const std::vector<_cluster_run>& runs, uint64_t number, uint32_t record_size,
                       uint32_t cluster, uint64_t volume_offset, uint64_t volume_clusters,
                       std::vector<record_piece>& out) {
    out.clear();
    uint64_t byte = 0;
    if (__builtin_mul_overflow(number, uint64_t(record_size), &byte)) return false;
    uint64_t need = record_size;
    uint64_t run_first = 0;
    for (const _cluster_run& r : runs) {
        uint64_t run_bytes = 0;
        if (__builtin_mul_overflow(r.length, uint64_t(cluster), &run_bytes)) return false;
        if (byte >= run_first && byte - run_first < run_bytes) {
            if (r.offset == 0 || r.lcn < 0 || uint64_t(r.lcn) >= volume_clusters ||
                r.length > volume_clusters - uint64_t(r.lcn))
                return false;
            const uint64_t within = byte - run_first;
            const uint64_t n = std::min(need, run_bytes - within);
            out.push_back({volume_offset + uint64_t(r.lcn) * cluster + within, static_cast<uint32_t>(n)});
            byte += n;
            need -= n;
            if (need == 0) return true;
        }
        if (__builtin_add_overflow(run_first, run_bytes, &run_first)) return false;
    }
    return false;
}

bool read_pieces(RAW_DISK_IO* device, const std::vector<record_piece>& pieces, uint8_t* out) {
    for (const record_piece& p : pieces) {
        uint32_t got = p.length;
        if (!device->read(out, got, p.at, false) || got != p.length) return false;
        out += p.length;
    }
    return true;
}

// A FILE record whose every protected sector still ends with its update
// sequence number: no torn write, no foreign bytes in it.
bool whole_file_record(const uint8_t* record, uint32_t record_size) {
    if (!file_header_ok(record, record_size)) return false;
    const uint32_t at = record_usa_offset(record);
    const uint32_t count = record_usa_count(record);
    if (count < 2 || at + 2ull * count > record_size || (count - 1ull) * 512 > record_size) return false;
    const uint16_t usn = le::u16(record + at);
    for (uint32_t k = 1; k < count; ++k) {
        if (le::u16(record + k * 512 - 2) != usn) return false;
    }
    return true;
}

// Size of the $MFT stream from the unnamed $DATA attribute (its first extent)
// of a copy of record 0: the runs of a base record with an attribute list
// cover the first extent only. 0 when the copy gives none.
uint64_t mft_data_size(RAW_DISK_IO* device, uint64_t position, uint32_t record_size) {
    std::vector<uint8_t> record(record_size);
    uint32_t got = record_size;
    if (!device->read(record.data(), got, position, false) || got != record_size) return 0;
    if (!file_header_ok(record.data(), record_size) || !fixup_sectors(record.data(), record_size, fixup_stride))
        return 0;
    const uint32_t used = std::min<uint32_t>(le::u32(record.data() + 24), record_size);
    attribute_cursor attributes(byte_view(record.data(), used), le::u16(record.data() + 20),
                                attribute_rules::whole_header);
    attribute_view data;
    while (attributes.next(data)) {
        if (data.type() == ntfs_attr::data && data.non_resident() && data.name_length() == 0 &&
            data.bytes().size() >= 64 && data.start_vcn() == 0)
            return data.data_size();
    }
    return 0;
}

// The MFT-change time of a fixed-up record's $STANDARD_INFORMATION; 0 when
// it holds none.
uint64_t record_change_time(const uint8_t* record, uint32_t record_size) {
    const uint32_t used = std::min<uint32_t>(le::u32(record + 24), record_size);
    attribute_cursor attributes(byte_view(record, used), le::u16(record + 20), attribute_rules::whole_header);
    attribute_view attribute;
    byte_view value;
    while (attributes.next(attribute)) {
        if (attribute.type() == ntfs_attr::standard_information && attribute.value(value) && value.size() >= 24)
            return value.u64_or(16);
    }
    return 0;
}

// True when the collection already holds the record of this slot, read at
// this offset.
bool carved_here(const _inode_collection& c, const uint8_t* slot, uint64_t offset) {
    auto found = c.m_ref_map.find(mft_inode_t(le::u16(slot + 16), le::u32(slot + 44)));
    return found != c.m_ref_map.end() && found->second < c.m_entries.size() &&
           c.m_entries[found->second].record_offset == offset;
}

// Stamps `e` as the raw walks stamp every record they meet and parses
// `record` (`rs` bytes, fixed up in place) into it; true when the walk keeps
// what it made.
bool parse_raw_slot(const _inode_collection& c, uint8_t* record, uint32_t rs, _inode_attributes& e) {
    e.parse_flags = c.m_parse_flags | parse_bits::no_extension_reads;
    if (!c.m_tag.empty()) e.tag = c.m_tag;
    if (!c.m_stream_name.empty()) e.stream_name = c.m_stream_name;
    // The parser sets the number once the header and fix-up pass.
    e.inode = ~0ull;
    return parse_file_record(e, record, rs, c.m_source, c.m_mft_offset, rs, false) ||
           (c.m_keep_unnamed && e.inode != ~0ull && e.in_use);
}

// Where a raw walk stops to look in one chunk: the slots, record-sized steps
// apart, that hold a FILE record, and the cluster starts without one that
// go to the carver. `got` bytes of the chunk are at `base`.
struct raw_walk_shape {
    uint32_t record_size = 0;
    uint32_t step = 0;
    uint32_t cluster = 0;
    uint64_t chunk = 0;
    bool all_records = false;
    bool carving = false;
    scan_carve_filter carve_filter = nullptr;

    // Calls visit(position in the chunk, true for a record) for each stop.
    template <class Visit>
    void stops(const uint8_t* base, uint32_t got, Visit&& visit) const {
        for (uint64_t p = 0; p < chunk && p + record_size <= got; p += step) {
            const uint8_t* slot = base + p;
            // Each slot's header is the first touch of its bytes, a stride
            // the processor does not foresee: asked for ahead.
            __builtin_prefetch(slot + raw_walk_prefetch_slots * step);
            if (raw_slot_accepted(slot, record_size, all_records)) {
                visit(p, true);
            } else if (carving && cluster != 0 && p % cluster == 0) {
                const uint32_t length = carve_length(p, got);
                if (!carve_filter || carve_filter(slot, length)) visit(p, false);
            }
        }
    }
    // A cluster larger than the rest of the chunk is cut to it.
    uint32_t carve_length(uint64_t p, uint32_t got) const {
        return static_cast<uint32_t>(std::min<uint64_t>(cluster, std::min<uint64_t>(got, chunk) - p));
    }
};

// The stops of one block, found as it was read: each the stop's byte
// position in the block, shifted left once, with the low bit set for a record.
using block_stops = std::vector<uint32_t>;

using byte_spans = std::vector<std::pair<uint64_t, uint64_t>>;

// The end of a span's whole slots, or the end of the offsets where it runs past them.
uint64_t span_slots_end(uint64_t start, uint64_t bytes, uint32_t rs) {
    uint64_t end = 0;
    return __builtin_add_overflow(start, bytes / rs * rs, &end) ? ~0ull : end;
}

// Appends the slots of the spans that start in [from, to): each one the
// test passes over is left out, unless `whole` is false or the slot runs
// past `to` (then it is looked at again after the walk).
void watch_slots(const byte_spans& spans, slot_watch_filter watch, uint32_t rs, uint64_t from, uint64_t to,
                 const uint8_t* bytes, bool whole, uint8_t* scratch, std::vector<uint64_t>& out) {
    for (const auto& [start, length] : spans) {
        const uint64_t end = span_slots_end(start, length, rs);
        if (end <= from || start >= to) continue;
        uint64_t s = start >= from ? start : start + (from - start + rs - 1) / rs * rs;
        for (; s < end && s < to; s += rs) {
            if (!whole || to - s < rs || watch(bytes + (s - from), rs, scratch)) out.push_back(s);
        }
    }
}

// A chunk of a block that did not come back whole: `length` bytes at device
// offset `at` read into `out` again, around the stretches that fail (each
// found by its edges, zeroed and noted; one may reach on to `end`). False
// when none of it read.
bool read_chunk_again(_inode_collection& c, uint8_t* out, uint32_t length, uint64_t at, uint64_t end) {
    return read_around_dead(*c.m_source, out, length, at, end, c.m_unread_stretches);
}

}  // namespace

bool _inode_collection::walk_mft_file(const std::string& path, bool probe_only, inode_record_callback callback,
                                      scan_carve_callback carve, void* context) {
    walk_problem.clear();
    if (path.empty()) {
        walk_problem = "no path given";
        return false;
    }
    release_source();
    auto device = std::make_unique<RAW_DISK_IO>(path);
    if (!device->opened) {
        walk_problem = open_problem_text(*device);
        return false;
    }
    const uint64_t size = device->disk_size();
    const uint32_t first = m_cluster_bytes >= 1024 ? m_cluster_bytes : 4096;
    std::vector<uint8_t> block(first, 0);
    uint32_t got = first;
    if (size < first) {
        walk_problem = "smaller than its first block of " + std::to_string(first) + " bytes";
        return false;
    }
    errno = 0;
    if (!device->read(block.data(), got, 0, false)) {
        walk_problem = "first block cannot be read";
        if (errno != 0) walk_problem += std::string(": ") + std::strerror(errno);
        return false;
    }
    m_source = device.release();
    m_owns_source = 1;
    m_mft_size = size;
    m_mft_offset = 0;
    m_record_size = 1024;
    if (probe_only) return true;
    if (!walk_mft_records(*this, callback, carve, context)) {
        walk_problem = "no directory record found";
        release_source();
        return false;
    }
    return true;
}

bool _inode_collection::walk_device_range(RAW_DISK_IO* device, bool probe_only, uint64_t start, uint64_t end,
                                          uint32_t cluster_size, inode_record_callback callback,
                                          scan_carve_callback carve, void* context, uint32_t parse_flags) {
    clear();
    if (!device || !device->opened || !context || end < start || cluster_size == 0) return false;
    m_source = device;
    m_owns_source = 0;
    m_cluster_bytes = cluster_size;
    m_cluster_bytes_set = 1;
    m_mft_offset = start;
    m_mft_size = end - start;
    m_record_size = 1024;
    m_all_records = 1;
    m_parse_flags = parse_flags;
    if (probe_only) return true;
    return walk_mft_records(*this, callback, carve, context);
}

namespace {

// A raw walk's shape for the collection: its record size, the step between
// slots and the cluster the carver looks at.
raw_walk_shape walk_shape_of(const _inode_collection& c, bool carving) {
    const uint32_t rs = c.m_record_size;
    raw_walk_shape shape;
    shape.record_size = rs;
    shape.step = c.m_slot_step >= 512 && c.m_slot_step < rs && rs % c.m_slot_step == 0 ? c.m_slot_step : rs;
    shape.cluster = c.m_cluster_bytes;
    shape.chunk = uint64_t(records_per_chunk) * rs;
    shape.all_records = c.m_all_records != 0;
    shape.carving = carving;
    shape.carve_filter = c.m_carve_filter;
    return shape;
}

// One raw walk over a collection's source: the stops its reading threads
// find in each block, and the walk from stop to stop in the caller's
// thread, which judges each record, files what the callback keeps and says
// what it could not read.
struct raw_walk {
    raw_walk(_inode_collection& collection, inode_record_callback on_record, scan_carve_callback on_cluster,
             void* callback_context);

    // Called in a reading thread right after block `b` is read.
    void find_stops(const sequential_reader::block& b);
    // The walk itself: chunk by chunk from the start offset to the end.
    void walk_chunks(sequential_reader& reader);
    // The stops of the chunk at `base`; `unread_from` is the first stretch
    // noted that may reach it.
    void visit_chunk(size_t unread_from);
    void visit(uint64_t p, bool is_record);
    void carve_cluster(uint64_t p);
    void offer(uint64_t offset);
    void unread();
    void watch_unwalked();
    void join_set_aside();

    _inode_collection& c;
    const inode_record_callback callback;
    const scan_carve_callback carve;
    void* const context;
    const uint32_t rs;
    const raw_walk_shape shape;
    const uint64_t chunk;
    // With a step below the record size a chunk also reads the bytes that the
    // records starting near its end reach into.
    const uint64_t tail;
    const uint64_t block;
    const uint64_t size;
    const uint64_t origin;
    std::vector<block_stops> stops;
    bool watching = false;
    std::vector<std::vector<uint64_t>> watched;
    std::vector<uint8_t> watch_scratch;

    // Written at every stop in the caller's thread: kept off the cache lines
    // that the reading threads read above.
    alignas(64) sequential_reader::block piece;
    size_t next_stop = 0;
    std::vector<uint8_t> record_copy;
    // One entry takes every record in turn; only a kept one is moved into the
    // collection, so a record the callback drops allocates nothing there.
    _inode_attributes scratch;
    uint64_t block_at = ~0ull;
    uint8_t* block_bytes = nullptr;
    uint64_t last_count = 0;
    cmd_params* const options;
    const bool logging;
    uint64_t at = 0;
    uint64_t record = 0;
    const uint8_t* base = nullptr;
    uint32_t got = 0;
    bool pending = false;  // the last entry is kept but not yet filed
    extension_join* join = nullptr;
};

raw_walk::raw_walk(_inode_collection& collection, inode_record_callback on_record, scan_carve_callback on_cluster,
                   void* callback_context)
    : c(collection),
      callback(on_record),
      carve(on_cluster),
      context(callback_context),
      rs(collection.m_record_size),
      shape(walk_shape_of(collection, on_cluster != nullptr)),
      chunk(shape.chunk),
      tail(rs - shape.step),
      block(raw_walk_block_bytes(rs)),
      size(collection.m_mft_size),
      origin(collection.m_mft_offset),
      stops(raw_walk_buffers),
      record_copy(rs),
      options(collection.m_options),
      logging(options && options->debug_log_is_on()),
      at(collection.start_offset) {
    // The room made ahead fits a cap on the address space (ulimit -v): a
    // gigabyte image asks for a million entries, more than a capped run may
    // have, and the walk grows the vector as it goes when it is missing.
    const uint64_t ahead = platform::room_ahead(std::min<uint64_t>(size / rs, raw_walk_reserve_limit) *
                                                    sizeof(_inode_attributes),
                                                platform::address_space_limit());
    try {
        c.m_entries.reserve(c.m_entries.size() + ahead / sizeof(_inode_attributes));
    } catch (const std::bad_alloc&) {
    }
    platform::advise_large_block(c.m_entries.data(), c.m_entries.capacity() * sizeof(_inode_attributes));
    last_count = c.m_entries.size();
    for (block_stops& s : stops) s.reserve(size_t(block / shape.step) + 1);
    // The watched slots are tested where their bytes are read, so that the
    // few that need it are read again after the walk, not every one.
    c.m_watched_slots.clear();
    c.m_watch_done = 0;
    watching = c.m_slot_watch != nullptr && !c.m_watch_spans.empty();
    watched.resize(watching ? raw_walk_buffers : 0);
    watch_scratch.resize(watching ? size_t(raw_walk_buffers) * rs : 0);
}

void raw_walk::find_stops(const sequential_reader::block& b) {
    if (watching) {
        std::vector<uint64_t>& out = watched[b.buffer];
        out.clear();
        watch_slots(c.m_watch_spans, c.m_slot_watch, rs, b.at, b.at + b.length, b.bytes, b.whole,
                    watch_scratch.data() + size_t(b.buffer) * rs, out);
    }
    block_stops& out = stops[b.buffer];
    out.clear();
    if (!b.whole) return;
    const uint64_t first = b.at - origin;
    for (uint64_t in = 0; in < block && first + in < size; in += chunk) {
        const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(chunk + tail, size - (first + in)));
        shape.stops(b.bytes + in, length, [&](uint64_t p, bool is_record) {
            out.push_back(static_cast<uint32_t>((in + p) << 1) | (is_record ? 1u : 0u));
        });
    }
}

void raw_walk::walk_chunks(sequential_reader& reader) {
    for (; at < size; at += chunk) {
        if (progress_on(options)) show_percent_done(40, at, size, 5);
        got = static_cast<uint32_t>(std::min<uint64_t>(chunk + tail, size - at));
        if (block_at == ~0ull || at - block_at >= block) {
            if (!reader.next(piece)) break;
            block_at = piece.at - origin;
            block_bytes = piece.bytes;
            next_stop = 0;
            if (watching) {
                const std::vector<uint64_t>& marked = watched[piece.buffer];
                c.m_watched_slots.insert(c.m_watched_slots.end(), marked.begin(), marked.end());
            }
        }
        // A block that did not read whole is read again chunk by chunk
        // around the stretches that fail: what cannot be read is noted for
        // the caller to say, and the walk goes on past it. The blocks a
        // stretch covers whole are not read again by the threads ahead.
        const size_t unread_from = first_dead_reaching(c.m_unread_stretches, at + origin);
        if (!piece.whole) {
            const bool any = read_chunk_again(c, block_bytes + (at - block_at), got, at + origin, origin + size);
            if (!c.m_unread_stretches.empty()) {
                const dead_stretch& last = c.m_unread_stretches.back();
                reader.pass_over(last.at, last.at + last.length);
            }
            if (!any) {
                cmd_params::debug_printf(options, "prob reading chunk at offset 0x%llx", static_cast<ull>(at));
                continue;
            }
        }
        base = block_bytes + (at - block_at);
        record = 0;
        try {
            visit_chunk(unread_from);
        } catch (const std::exception&) {
            // The rest of the chunk goes unread: said here, and the run fails.
            unread();
        }
        if (c.m_entries.size() != last_count && progress_on(options)) {
            last_count = c.m_entries.size();
            show_status("inode count %lld, offset 0x%0llx\n", static_cast<long long>(last_count),
                        static_cast<ull>(at));
        }
    }
    if (progress_on(options)) clear_status_line();
}

void raw_walk::visit_chunk(size_t unread_from) {
    if (piece.whole) {
        // The stops found in this chunk when its block was read; those of a
        // chunk cut short by an exception are passed over.
        const block_stops& found = stops[piece.buffer];
        const uint64_t from = at - block_at;
        while (next_stop < found.size() && (found[next_stop] >> 1) < from) ++next_stop;
        for (; next_stop < found.size() && (found[next_stop] >> 1) < from + chunk; ++next_stop) {
            visit((found[next_stop] >> 1) - from, (found[next_stop] & 1) != 0);
        }
    } else if (!meets_dead(c.m_unread_stretches, unread_from, at + origin, got)) {
        shape.stops(base, got, [this](uint64_t p, bool is_record) { visit(p, is_record); });
    } else {
        // A slot or cluster that meets bytes that did not read is not looked
        // at: what it held is said as unread.
        shape.stops(base, got, [this, unread_from](uint64_t p, bool is_record) {
            const uint64_t length = is_record ? rs : shape.carve_length(p, got);
            if (!meets_dead(c.m_unread_stretches, unread_from, p + origin + at, length)) visit(p, is_record);
        });
    }
}

// A stop of the chunk at `base`: a record parsed and offered, or a cluster
// without one handed to the carver.
void raw_walk::visit(uint64_t p, bool is_record) {
    if (!is_record) {
        carve_cluster(p);
        return;
    }
    const uint8_t* slot = base + p;
    const uint64_t offset = p + origin + at;
    record = le::u32(slot + 44);
    // A carver that searched the cluster before this slot may have taken
    // the record from these very bytes.
    if (carve && carved_here(c, slot, offset)) return;
    // A base record whose attributes its list places in other records
    // waits for them: taken after the walk.
    if (join->note(slot, rs, offset)) return;
    // The names and lists of the records grow the heap on the way.
    if ((c.m_entries.size() & 255) == 0) platform::advise_heap_growth();
    // Fixed up in a copy: the block stays as read for the slots after
    // this one and for the carver.
    std::memcpy(record_copy.data(), slot, rs);
    clear_for_next_record(scratch);
    if (!parse_raw_slot(c, record_copy.data(), rs, scratch)) return;
    offer(offset);
}

void raw_walk::carve_cluster(uint64_t p) {
    const uint64_t offset = p + origin + at;
    scan_callback_data data;
    data.volume = c.m_source;
    data.context = context;
    data.data = base + p;
    data.length = shape.carve_length(p, got);
    data.offset = offset;
    data.index = offset / shape.cluster;
    carve(&data);
}

// Offers `scratch`, parsed from the record in `record_copy`, to the
// callback and files it when kept.
void raw_walk::offer(uint64_t offset) {
    const uint64_t n = c.m_entries.size();
    c.m_offered_record = record_copy.data();
    // Where the record lies, for a callback that joins its extension records.
    scratch.record_offset = offset;
    const int32_t answer = callback && context ? callback(context, scratch, n, record, offset) : 0;
    c.m_offered_record = nullptr;
    if (answer == -1) {
        if (logging) {
            options->debug_trace("checking/updating store entry with: inode: 0x%llx, indx 0x%llx, offset 0x%llx",
                                 static_cast<ull>(record), static_cast<ull>(n), static_cast<ull>(offset));
        }
        return;
    }
    scratch.parse_flags = c.m_parse_flags;
    scratch.record_offset = offset;
    c.m_entries.push_back(std::move(scratch));
    pending = true;
    c.index_entry(n);
    pending = false;
    if (logging) {
        options->debug_trace("adding inode: 0x%llx, indx 0x%llx, offset 0x%llx", static_cast<ull>(record),
                             static_cast<ull>(n), static_cast<ull>(offset));
    }
}

// What an exception leaves of the record being taken: undone, said, and
// counted, so that the run fails.
void raw_walk::unread() {
    c.m_offered_record = nullptr;
    if (pending) c.m_entries.pop_back();
    pending = false;
    ++c.m_unread_records;
    std::fprintf(stderr, "exception caught: %llu\n", static_cast<ull>(record));
}

// Slots outside the bytes walked were not seen: looked at again.
void raw_walk::watch_unwalked() {
    const uint64_t end = c.m_source->disk_size();
    watch_slots(c.m_watch_spans, c.m_slot_watch, rs, 0, std::min(origin + c.start_offset, end), nullptr, false,
                nullptr, c.m_watched_slots);
    if (origin + size < end)
        watch_slots(c.m_watch_spans, c.m_slot_watch, rs, origin + size, end, nullptr, false, nullptr,
                    c.m_watched_slots);
    std::sort(c.m_watched_slots.begin(), c.m_watched_slots.end());
    c.m_watched_slots.erase(std::unique(c.m_watched_slots.begin(), c.m_watched_slots.end()), c.m_watched_slots.end());
    c.m_watch_done = 1;
}

// The records set aside, each with the extension records that name it.
void raw_walk::join_set_aside() {
    std::vector<uint8_t> extension_bytes;
    for (const uint64_t offset : join->set_aside()) {
        uint32_t read = rs;
        if (!c.m_source->read(record_copy.data(), read, offset, false) || read != rs) continue;
        record = le::u32(record_copy.data() + 44);
        try {
            clear_for_next_record(scratch);
            // Its names may all lie in the extension records: judged once
            // they are joined.
            parse_raw_slot(c, record_copy.data(), rs, scratch);
            if (scratch.inode == ~0ull) continue;
            join->join(scratch, offset, *c.m_source, rs, extension_bytes);
            if (scratch.parents.empty() && scratch.related_records.get().empty() &&
                !(c.m_keep_unnamed && scratch.in_use))
                continue;
            offer(offset);
        } catch (const std::exception&) {
            unread();
        }
    }
}

}  // namespace

bool walk_mft_records(_inode_collection& c, inode_record_callback callback, scan_carve_callback carve,
                      void* context) {
    c.m_dir_map.clear();
    c.m_unread_stretches.clear();
    if (!c.m_source || !c.m_source->opened || c.m_record_size < 512) return false;
    raw_walk walk(c, callback, carve, context);
    // Chunks are read many at a time, about a processor cache's worth into
    // a reused buffer (a whole image goes through here), and the slots to
    // stop at are found right after each read, while the bytes are in the
    // cache. The copies out of the system's cache are most of a walk's time:
    // a single thread reading ahead only moved them (and paid a wake-up a
    // block), while several threads reading blocks side by side copy them
    // faster than one, and the walk here keeps up with them. Where a block
    // does not come back whole, its chunks are read one by one, so a bad
    // stretch costs only its own chunks.
    sequential_reader reader(c.m_source, walk.origin + c.start_offset, walk.origin + walk.size,
                             static_cast<uint32_t>(walk.block), static_cast<uint32_t>(walk.tail), raw_walk_reads_ahead,
                             raw_walk_buffers, [&walk](const sequential_reader::block& b) { walk.find_stops(b); },
                             raw_walk_readers());
    // Without a buffer to read into, the run cannot go on: said as memory
    // it could not have, not walked as an empty image.
    if (reader.starved()) throw std::bad_alloc();
    // Kept after the walk for the records read again.
    c.m_extension_join = std::make_shared<extension_join>();
    walk.join = c.m_extension_join.get();
    walk.walk_chunks(reader);
    if (walk.watching && walk.at >= walk.size) walk.watch_unwalked();
    walk.join_set_aside();
    if (c.m_dir_map.empty()) return false;
    get_inode_path(c);
    return true;
}

bool read_raw_walk_record(_inode_collection& c, uint64_t offset, _inode_attributes& e) {
    const uint32_t rs = c.m_record_size;
    if (!c.m_source || !c.m_source->opened || rs < 512) return false;
    std::vector<uint8_t> record(rs);
    uint32_t got = rs;
    if (!c.m_source->read(record.data(), got, offset, false) || got != rs) return false;
    if (!raw_slot_accepted(record.data(), rs, c.m_all_records != 0)) return false;
    e = _inode_attributes();
    try {
        const bool listed = base_record_with_list(record.data(), rs);
        // A base record whose names all lie in its extension records is
        // judged once they are joined, as the walk judged it.
        if (!parse_raw_slot(c, record.data(), rs, e) && !(listed && e.inode != ~0ull)) return false;
        if (listed && c.m_extension_join) {
            std::vector<uint8_t> extension_bytes;
            c.m_extension_join->join(e, offset, *c.m_source, rs, extension_bytes);
        }
        if (e.parents.empty() && e.related_records.get().empty() && !(c.m_keep_unnamed && e.in_use)) return false;
    } catch (const std::exception&) {
        return false;
    }
    e.parse_flags = c.m_parse_flags;
    e.record_offset = offset;
    return true;
}

int32_t keep_newer_inode(void* context, _inode_attributes& entry, uint64_t, uint64_t, uint64_t offset) {
    auto* c = static_cast<_inode_collection*>(context);
    if (!c || !c->m_source || !c->m_source->opened) return -1;
    auto found = c->m_ref_map.find(mft_inode_t(entry.sequence, entry.inode));
    if (found == c->m_ref_map.end()) return 1;
    if (found->second < c->m_entries.size()) {
        _inode_attributes& stored = c->m_entries[found->second];
        if (&stored != &entry && entry.si_times.stamp_c > stored.si_times.stamp_c) {
            stored = entry;
            stored.record_offset = offset;
        }
    }
    return -1;
}

namespace {

// What a volume's boot sector says the rebuild needs.
struct volume_geometry {
    uint32_t cluster = 0;
    uint32_t record_size = 0;
    uint64_t volume_bytes = 0;  // cut to the device's end
};

// The boot sector at `volume_offset` read and judged; false when it is no
// NTFS volume the walk can use (a read that fails is said).
bool read_volume_geometry(RAW_DISK_IO* device, uint64_t volume_offset, volume_geometry& v) {
    uint8_t boot[512] = {};
    uint32_t got = sizeof boot;
    if (!device->read(boot, got, volume_offset, false) || got < sizeof boot) {
        std::fprintf(stderr, "prob reading disk at offset 0\n");
        return false;
    }
    if (boot[3] != 'N' || boot[4] != 'T' || boot[5] != 'F' || boot[6] != 'S') return false;
    const uint32_t bytes_per_sector = le::u16(boot + 11);
    const uint32_t sectors_per_cluster = ntfs_sectors_per_cluster(boot[13]);
    const uint64_t total_sectors = le::u64(boot + 40);
    const int8_t per_record = static_cast<int8_t>(boot[64]);
    const uint64_t cluster64 = uint64_t(bytes_per_sector) * sectors_per_cluster;
    if (cluster64 > max_ntfs_cluster_bytes) return false;
    const uint32_t cluster = uint32_t(cluster64);
    uint32_t record_size = 0;
    if (per_record < 0) {
        if (per_record >= -16) record_size = 1u << -per_record;
    } else {
        record_size = (bytes_per_sector * uint32_t(per_record) * sectors_per_cluster) & 0xFFFF;
    }
    // A record size the walk cannot use (0, beyond 16 bits, below a sector of
    // fix-up) refuses the volume.
    if (cluster == 0 || record_size < 512 || record_size > 0xFFFF || total_sectors == 0) return false;
    uint64_t volume_bytes = 0;
    if (__builtin_mul_overflow(total_sectors, uint64_t(bytes_per_sector), &volume_bytes)) return false;
    // A boot sector may claim more sectors than the device holds: the walk
    // ends with the device.
    const uint64_t device_bytes = device->disk_size();
    if (device_bytes > volume_offset) volume_bytes = std::min(volume_bytes, device_bytes - volume_offset);
    v.cluster = cluster;
    v.record_size = record_size;
    v.volume_bytes = volume_bytes;
    return true;
}

// The raw walk of the whole volume into `walk`, keeping the newest copy of
// each file reference.
bool walk_volume_records(_inode_collection& walk, RAW_DISK_IO* device, uint64_t volume_offset,
                         const volume_geometry& v, cmd_params* options) {
    // The walk reads unmapped, so the caller's mapping only changes its cluster
    // size for the walk and is given back afterwards.
    const uint32_t saved_cluster = device->mapping.cluster_size;
    device->mapping.cluster_size = v.cluster;
    walk.m_source = device;
    walk.m_owns_source = 0;
    walk.m_cluster_bytes = v.cluster;
    walk.m_cluster_bytes_set = 1;
    walk.m_mft_offset = volume_offset;
    walk.m_mft_size = v.volume_bytes;
    walk.m_record_size = static_cast<uint16_t>(v.record_size);
    walk.m_all_records = 1;
    walk.m_parse_flags = 0x51;
    // Runs start on cluster boundaries: with clusters smaller than a record a
    // run can start between two record-sized slots.
    if (v.cluster < v.record_size) walk.m_slot_step = v.cluster;
    walk.m_keep_unnamed = 1;
    walk.m_options = options;
    if (options && options->scan_start) walk.start_offset = options->scan_start;
    const bool walked = walk_mft_records(walk, keep_newer_inode, nullptr, &walk);
    device->mapping.cluster_size = saved_cluster;
    return walked;
}

using record_choice = std::pair<uint64_t, uint64_t>;  // record number, entry index

// One copy per record number: the higher sequence, or the same sequence
// with the later change time.
void choose_copies(const _inode_collection& walk, cmd_params* options, std::vector<record_choice>& chosen) {
    for (const auto& [number, index] : walk.m_inode_map) {
        const _inode_attributes& e = walk.m_entries[index];
        if (chosen.empty() || chosen.back().first != number) {
            chosen.emplace_back(number, index);
            cmd_params::debug_printf(options, "validating inode: 0x%llx : indx 0x%x", static_cast<ull>(number),
                                     static_cast<unsigned>(index));
            continue;
        }
        const _inode_attributes& held = walk.m_entries[chosen.back().second];
        if (e.sequence > held.sequence ||
            (e.sequence == held.sequence && e.si_times.stamp_c > held.si_times.stamp_c)) {
            chosen.back().second = index;
        }
    }
}

// Where the current $MFT's records lie and how many it can hold.
struct mft_bounds {
    const std::vector<_cluster_run>* runs = nullptr;  // none when no copy of record 0 was chosen
    uint64_t volume_clusters = 0;
    uint64_t limit = 0;  // record numbers at and past it are left out
};

// $MFT's own runs (from the chosen copy of record 0) place the records of
// the current $MFT; they size the image and join records split between
// two runs.
mft_bounds mft_bounds_of(const _inode_collection& walk, const std::vector<record_choice>& chosen,
                         RAW_DISK_IO* device, const volume_geometry& v) {
    mft_bounds m;
    m.volume_clusters = v.volume_bytes / v.cluster;
    uint64_t mft_bytes = 0;
    if (chosen.front().first == 0) {
        const _inode_attributes& mft = walk.m_entries[chosen.front().second];
        m.runs = &mft.data_runs;
        uint64_t clusters = 0;
        for (const _cluster_run& r : mft.data_runs)
            clusters = std::min(clusters + std::min<uint64_t>(r.length, m.volume_clusters), m.volume_clusters);
        mft_bytes = std::max(clusters * v.cluster, mft_data_size(device, mft.record_offset, v.record_size));
    }
    // Outliers (a stale record whose number lies far beyond the $MFT) would
    // size the image without bound: $MFT's own size says how many records it
    // has, and no $MFT holds more records than the volume has room for.
    m.limit = v.volume_bytes / v.record_size;
    if (mft_bytes >= v.record_size) m.limit = std::min(m.limit, mft_bytes / v.record_size);
    return m;
}

// Records of the $MFT's runs that the walk did not take, read through the
// runs when they are sound there: records split between two runs, and free
// records without a name, which the walk drops (the reserved records 16 to
// 23 among them, whose headers leave their own number 0, as mkntfs and
// Windows write them). Each record number with its position in `kept`.
void rescue_split_records(RAW_DISK_IO* device, uint64_t volume_offset, const volume_geometry& v,
                          const mft_bounds& m, const std::vector<record_choice>& chosen,
                          std::vector<std::pair<uint64_t, uint64_t>>& rescued, std::vector<uint8_t>& kept,
                          std::vector<record_piece>& pieces) {
    if (!m.runs) return;
    std::vector<uint8_t> rescue(v.record_size);
    size_t next = 0;
    for (uint64_t n = 0; n < m.limit; ++n) {
        while (next < chosen.size() && chosen[next].first < n) ++next;
        if (next < chosen.size() && chosen[next].first == n) continue;
        if (!mft_record_pieces(*m.runs, n, v.record_size, v.cluster, volume_offset, m.volume_clusters, pieces))
            continue;
        if (!read_pieces(device, pieces, rescue.data()) || !whole_file_record(rescue.data(), v.record_size))
            continue;
        const uint32_t own = le::u32(rescue.data() + 44);
        if (own != n && own != 0) continue;
        rescued.emplace_back(n, kept.size());
        kept.insert(kept.end(), rescue.begin(), rescue.end());
    }
}

// Bytes of the image: up to the highest record number kept below the
// limit; false when they overflow or pass the volume's.
bool image_size(const std::vector<record_choice>& chosen, const std::vector<std::pair<uint64_t, uint64_t>>& rescued,
                const mft_bounds& m, const volume_geometry& v, uint64_t& image_bytes) {
    uint64_t highest = 0;
    for (const auto& item : chosen) {
        if (item.first < m.limit) highest = std::max(highest, item.first);
    }
    if (!rescued.empty()) highest = std::max(highest, rescued.back().first);
    return !__builtin_mul_overflow(highest + 1, uint64_t(v.record_size), &image_bytes) &&
           image_bytes <= v.volume_bytes;
}

// The live $MFT's copy of `e`'s record (at `pieces`) read into `slot` when it
// is the same reference and no older than `e`: copies of equal change time
// differ in what that time does not cover (an access time, a log sequence
// number), and the rebuilt $MFT holds what the live one holds.
bool live_copy_as_new(RAW_DISK_IO* device, const std::vector<record_piece>& pieces, const _inode_attributes& e,
                      uint32_t record_size, uint8_t* slot) {
    thread_local std::vector<uint8_t> fixed;
    if (!read_pieces(device, pieces, slot) || !whole_file_record(slot, record_size)) return false;
    const uint32_t own = le::u32(slot + 44);
    if ((own != e.inode && own != 0) || le::u16(slot + 16) != e.sequence) return false;
    fixed.assign(slot, slot + record_size);
    return fixup_sectors(fixed.data(), record_size, fixup_stride) &&
           record_change_time(fixed.data(), record_size) >= e.si_times.stamp_c;
}

// Each chosen copy written into its slot of `out`, read again from the
// device; the $MFT's own copy is read as the $MFT holds it, across runs.
void write_chosen_copies(std::vector<uint8_t>& out, const _inode_collection& walk,
                         const std::vector<record_choice>& chosen, RAW_DISK_IO* device, uint64_t volume_offset,
                         const volume_geometry& v, const mft_bounds& m, std::vector<record_piece>& pieces,
                         cmd_params* options) {
    const uint32_t record_size = v.record_size;
    for (const auto& [number, index] : chosen) {
        if (index >= walk.m_entries.size()) {
            cmd_params::debug_printf(options, "indx into store outside range: [0x%x : 0x%llx]",
                                     static_cast<unsigned>(index), static_cast<ull>(walk.m_entries.size()));
            continue;
        }
        const _inode_attributes& e = walk.m_entries[index];
        const uint64_t position = uint64_t(record_size) * e.inode;
        if (e.inode >= m.limit || position + record_size > out.size()) {
            cmd_params::debug_printf(options, "inode offset requires a larger buffer than we have [0x%llx : 0x%llx : 0x%llx]",
                                     static_cast<ull>(e.inode), static_cast<ull>(position),
                                     static_cast<ull>(out.size()));
            continue;
        }
        cmd_params::debug_printf(options, "writing inode: 0x%llx : offset 0x%llx", static_cast<ull>(e.inode),
                                 static_cast<ull>(position));
        const bool placed = m.runs && mft_record_pieces(*m.runs, e.inode, record_size, v.cluster, volume_offset,
                                                        m.volume_clusters, pieces);
        const bool own = placed && pieces.front().at == e.record_offset;
        bool read = false;
        if (placed && !own && live_copy_as_new(device, pieces, e, record_size, out.data() + position)) {
            read = true;
        } else if (own && pieces.size() > 1) {
            read = read_pieces(device, pieces, out.data() + position);
        } else {
            uint32_t want = record_size;
            read = device->read(out.data() + position, want, e.record_offset, false);
        }
        if (!read) {
            std::memset(out.data() + position, 0, record_size);
            cmd_params::debug_printf(options, "prob reading filerecord from inode: 0x%llx, offset 0x%llx",
                                     static_cast<ull>(e.inode), static_cast<ull>(position));
        }
    }
}

}  // namespace

bool collect_volume_inodes(std::vector<uint8_t>& out, RAW_DISK_IO* device, uint64_t volume_offset,
                           cmd_params* options) {
    out.clear();
    if (!device || !device->opened) return false;
    volume_geometry v;
    if (!read_volume_geometry(device, volume_offset, v)) return false;
    _inode_collection walk;
    if (!walk_volume_records(walk, device, volume_offset, v, options)) return false;

    std::vector<record_choice> chosen;
    choose_copies(walk, options, chosen);
    if (chosen.empty()) return false;
    const mft_bounds mft = mft_bounds_of(walk, chosen, device, v);
    std::vector<std::pair<uint64_t, uint64_t>> rescued;  // record number, position in `kept`
    std::vector<uint8_t> kept;
    std::vector<record_piece> pieces;
    rescue_split_records(device, volume_offset, v, mft, chosen, rescued, kept, pieces);

    uint64_t image_bytes = 0;
    if (!image_size(chosen, rescued, mft, v, image_bytes)) return false;
    out.assign(image_bytes, 0);
    for (const auto& [number, position] : rescued) {
        cmd_params::debug_printf(options, "writing inode: 0x%llx : offset 0x%llx (through the $MFT runs)",
                                 static_cast<ull>(number), static_cast<ull>(number * v.record_size));
        std::memcpy(out.data() + number * v.record_size, kept.data() + position, v.record_size);
    }
    write_chosen_copies(out, walk, chosen, device, volume_offset, v, mft, pieces, options);
    return true;
}

bool write_regenerated_mft(const std::string& path, RAW_DISK_IO* device, uint64_t volume_offset,
                           cmd_params* options) {
    // The image never replaces the evidence it was rebuilt from.
    const auto is_source = [&] {
        if (!output_is_device(path, device)) return false;
        std::fprintf(stderr, "prob writing regenerated $MFT: %s is the volume being read\n", path.c_str());
        return true;
    };
    if (path.empty() || is_source()) return false;
    std::vector<uint8_t> image;
    if (!collect_volume_inodes(image, device, volume_offset, options)) return false;
    if (is_source()) return false;
    uni::fileio file;
    if (!file.open(path, true, false, true)) {
        std::fprintf(stderr, "prob opening file for the regenerated $MFT: %s\n", path.c_str());
        return false;
    }
    const bool written = file.append(image);
    if (!file.close_checked() || !written) {
        std::fprintf(stderr, "prob writing regenerated $MFT: %s\n", path.c_str());
        return false;
    }
    return true;
}
