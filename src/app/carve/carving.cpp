#include "app/carve/carving.h"

#include <algorithm>
#include <cstring>

#include "app/options/trash_options.h"
#include "frame/console/status_line.h"
#include "ntfs/collection/file_record_parse.h"
#include "ntfs/fixup/record_fixup.h"
#include "util/bytes/le_read.h"

namespace {

constexpr uint32_t carve_step = 1024;      // FILE records are searched at this stride
constexpr uint32_t carve_record_min = 1024;
// Resident $DATA values, small-file data and the runs of the unnamed $DATA.
constexpr uint32_t carved_parse_flags =
    parse_bits::resident_data | parse_bits::small_file_data | parse_bits::data_runs;

trash_options* carving_options(const carve_context* context) {
    if (!context || !context->context) return nullptr;
    auto* options = static_cast<trash_options*>(context->context);
    const std::ostream* stream = options->m_results_stream;
    if (!stream || !stream->good()) return nullptr;
    return options;
}

bool starts_with_file(const uint8_t* p) { return std::memcmp(p, "FILE", 4) == 0; }

// The carvers take a record by the one FILE header test of the library.
bool carved_header_ok(const uint8_t* record, uint32_t record_size) {
    return record_size >= 72 && file_header_ok(record, record_size);
}

// The most any INFO2 reader takes, and the bytes read on at a time.
constexpr uint64_t info2_most = 16ull << 20;
constexpr uint32_t info2_read_on = 64u << 10;
// A record's last bytes lie past its slot.
constexpr uint32_t info2_record_tail = uint32_t(trash_layout::info2_header - trash_layout::info2_slot_start);

bool info2_slot_passes(const uint8_t* slot, uint64_t left) {
    return check_info2_record(slot, static_cast<int32_t>(std::min<uint64_t>(left, 0x7FFFFFFF)), true);
}

// Moves `slot` past the whole records of data that pass the record test, a
// record that fails among passing ones (a damaged record, said where it is
// read) included; false where two in a row fail, or the last one present
// does (the database ends there).
bool pass_records(const std::vector<uint8_t>& data, uint64_t& slot) {
    const uint64_t record = uint32_t(trash_layout::info2_record);
    for (; slot + record <= data.size(); slot += record) {
        if (info2_slot_passes(data.data() + slot, data.size() - slot)) continue;
        const uint64_t next = slot + record;
        if (next + record > data.size() || !info2_slot_passes(data.data() + next, data.size() - next)) return false;
    }
    return true;
}

// An INFO2 header (record size 800 at byte 12) whose first record, or the
// one after it (the first may be the damaged one), passes the record test.
bool info2_window(const uint8_t* base, uint64_t rest) {
    constexpr uint64_t record = uint32_t(trash_layout::info2_record);
    constexpr uint64_t first = uint32_t(trash_layout::info2_slot_start);
    if (le::u32(base + 12) != uint32_t(record)) return false;
    if (info2_slot_passes(base + first, rest - first)) return true;
    return rest >= first + 2 * record && info2_slot_passes(base + first + record, rest - first - record);
}

// A database whose records pass to the end of the buffer that held its
// header runs on in the clusters behind it: they are read while the records
// go on passing, up to the most an INFO2 reader takes.
void read_on(_trash_inodes& c, trash_entry& window) {
    if (!c.m_carve_read_on) return;
    std::vector<uint8_t>& data = window.carved_data.edit();
    uint64_t slot = uint32_t(trash_layout::info2_slot_start);
    if (!pass_records(data, slot)) return;
    bool went_on = false;
    bool source_ended = false;
    while (data.size() < info2_most) {
        const size_t at = data.size();
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(info2_read_on, info2_most - at));
        data.resize(at + want);
        uint32_t got = want;
        if (!c.m_carve_read_on(window.offset + at, data.data() + at, got) || got == 0 || got > want) {
            data.resize(at);
            source_ended = true;
            break;
        }
        data.resize(at + got);
        went_on = true;
        if (!pass_records(data, slot)) break;
        if (got < want) {
            source_ended = true;
            break;
        }
    }
    // The bytes read on end with the last record that passed; where the
    // source ends inside a record, its bytes stay for the reader to keep
    // and say.
    if (went_on && !source_ended) data.resize(std::min<uint64_t>(data.size(), slot + info2_record_tail));
}

}  // namespace

int32_t carve_mft_record(carve_context* context) {
    trash_options* options = carving_options(context);
    if (!options || !context->data || context->length < carve_record_min) return 0;
    _trash_inodes& c = *options;
    if (!c.m_append) c.m_records.clear();
    const uint8_t* record = context->data;
    if (!carved_header_ok(record, c.m_record_size)) return 0;

    const uint64_t number = context->index & 0xFFFFFFFFFFFFull;
    const uint16_t sequence = le::u16(record + 16);
    const mft_inode_t reference(sequence, number);
    if (c.m_ref_map.count(reference) || c.m_set_aside_refs.contains(reference.value)) return 0;

    // The fix-up works on a copy: the walk that handed the bytes may read
    // them again, and the record is at most one record long.
    const uint32_t length = std::min<uint32_t>(context->length, std::max<uint32_t>(c.m_record_size, carve_record_min));
    c.m_carve_record.assign(record, record + length);

    const uint64_t index = c.m_entries.size();
    c.m_entries.emplace_back();
    _inode_attributes& e = c.m_entries.back();
    e.parse_flags = carved_parse_flags;
    // Without a run mapping the records named by an attribute list cannot be
    // found by number (a raw image scan): they are not read.
    if (!c.m_source || !c.m_source->mapping.active) e.parse_flags |= parse_bits::no_extension_reads;
    if (!c.m_tag.empty()) e.tag = c.m_tag;
    if (!parse_file_record(e, c.m_carve_record.data(), length, c.m_source, c.m_mft_offset, c.m_record_size, false) ||
        e.parents.empty()) {
        c.m_entries.pop_back();
        return 0;
    }
    e.parse_flags = carved_parse_flags;
    if (trash_inode_filter(options, e, index, number) == -1) {
        c.m_entries.pop_back();
        return 0;
    }
    _inode_attributes& kept = c.m_entries[index];
    kept.record_offset = context->offset;
    // A copy with a sector not written with the rest (its end not the update
    // sequence number) may join two records: judged as the walk judges the
    // $MFT's, on the bytes as found.
    if (c.m_record_size >= uint32_t(fixup_stride) && c.m_record_size <= context->length) {
        const int32_t torn = torn_sector(record, c.m_record_size, fixup_stride);
        if (torn >= 0) c.m_torn_carved[context->offset] = {number, uint32_t(torn)};
    }
    // What carved it goes with its rows; a walked entry carries the walk's tag.
    if (!c.m_source_label.empty()) kept.tag = c.m_source_label;
    c.m_ref_map.emplace(mft_inode_t(sequence, number), index);
    c.m_inode_map.emplace(number, index);
    if (kept.is_dir) {
        auto [slot, added] = c.m_dir_map.emplace(number, index);
        if (!added && kept.in_use) slot->second = index;
    }
    return 1;
}

bool carve_cluster_may_find(const uint8_t* data, uint32_t length) {
    if (!data) return false;
    for (uint32_t h = 0; h + 4 < length; h += carve_step) {
        if (starts_with_file(data + h)) return true;
    }
    return length >= uint32_t(trash_layout::info2_min) && le::u32(data + 12) == uint32_t(trash_layout::info2_record);
}

int32_t carve_from_cluster(carve_context* context) {
    trash_options* options = carving_options(context);
    if (!options || !context->volume || !context->data || context->length == 0) return 0;
    _trash_inodes& c = *options;
    if (!c.m_append) c.m_records.clear();
    const uint32_t length = context->length;
    const int32_t cluster = static_cast<int32_t>(c.m_cluster_bytes);
    const int32_t w = std::min(cluster, static_cast<int32_t>(length));
    if (w <= 0) return 0;
    const uint8_t* buffer = context->data;

    carve_context record{};
    record.context = context->context;
    for (uint64_t p = 0; p < length; p += uint32_t(w)) {
        // The last window ends with the bytes given.
        const uint32_t window = static_cast<uint32_t>(std::min<uint64_t>(uint32_t(w), length - p));
        const uint8_t* base = buffer + p;
        bool mft_window = false;
        for (uint32_t h = 0; h + 4 < window; h += carve_step) {
            if (!starts_with_file(base + h)) continue;
            if (window - h < carve_record_min) break;
            if (h == 0) mft_window = true;
            if (!carved_header_ok(base + h, c.m_record_size)) continue;
            record.data = base + h;
            record.length = window - h;
            record.offset = context->offset + p + h;
            record.index = le::u32(base + h + 44);
            carve_mft_record(&record);
        }
        if (mft_window || length - p < uint32_t(trash_layout::info2_min)) continue;
        if (!info2_window(base, length - p)) continue;
        c.m_source_path = carve_from_cluster_text;
        c.m_append = 1;
        // Reads that overlap (the shadow-copy pass reads 4096 bytes at each
        // cluster of a small-cluster volume) meet one database again at the
        // same place: it is filed once, with the most bytes any read gave.
        if (!c.m_carved.empty() && c.m_carved.back().offset == context->offset + p) {
            trash_entry& kept = c.m_carved.back();
            if (kept.carved_data.size() < length - p) {
                kept.carved_data.assign(base, buffer + length);
                read_on(c, kept);
            }
            return 0;
        }
        trash_entry& window_entry = c.m_carved.emplace_back();
        window_entry.carved = 1;
        window_entry.carved_data.assign(base, buffer + length);
        window_entry.offset = context->offset + p;
        window_entry.src = carve_from_cluster_text;
        window_entry.other_info = c.m_source_label;
        window_entry.index_inode.inode = context->index;
        window_entry.index_inode.name = carve_from_cluster_text;
        window_entry.index_inode.record_offset = context->offset + p;
        window_entry.index_inode.tag = c.m_source_label;
        read_on(c, window_entry);
        // The rest of the buffer belongs to this database.
        return 0;
    }
    return 0;
}

int32_t carve_buffer_with_progress(void* source, trash_options* options, const uint8_t* buffer, uint32_t length,
                                   uint64_t byte_offset) {
    if (!options) return 0;
    if (options->progress && options->progress_total != 0) {
        if (options->progress_count < 11) {
            ++options->progress_count;
        } else {
            const float percent = float(byte_offset) * 100.0f / float(options->progress_total);
            show_status_width(45, "percent done: %2.0f [offset 0x%llx]", double(percent),
                              static_cast<unsigned long long>(byte_offset));
            options->progress_count = 0;
        }
    }
    carve_context context{};
    context.volume = source;
    context.context = options;
    context.data = buffer;
    context.length = length;
    context.offset = byte_offset;
    context.index = 0;
    return carve_from_cluster(&context);
}
