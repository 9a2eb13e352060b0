// Reading records through the MFT reader context: one record with its
// signature check and fix-up, the whole record decoded, and the attributes
// its $ATTRIBUTE_LIST places in extension records.
#include <algorithm>
#include <cstring>

#include "frame/io/fileio.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/fixup/record_fixup.h"
#include "ntfs/format/cursors.h"
#include "ntfs/format/record_views.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/run_reads.h"
#include "util/bytes/le_read.h"

bool learn_mft_file_record_size(mft_entries_ctx& ctx);

namespace {

// The record of `record_number` as stored, from the $MFT file or the volume.
bool read_stored_record(std::vector<uint8_t>& out, mft_entries_ctx& ctx, uint64_t record_number)
{
    if (ctx.mft_file && ctx.mft_file->is_open()) {
        if (!ctx.record_size_learned && !learn_mft_file_record_size(ctx)) return false;
        const uint32_t size = mft_record_size(ctx);
        if (record_number > ~0ull / size) return false;
        return ctx.mft_file->read_at(out, size, record_number * size);
    }
    if (!ctx.volume) return false;
    if (!ctx.record_size_learned) {
        ctx.record_size_learned = 1;
        ctx.record_size = ctx.volume->get_mft_record_size();
    }
    uint64_t position = 0;
    return ctx.volume->read_record_vector(out, &position, record_number);
}

}  // namespace

bool read_mft_record(std::vector<uint8_t>& out, bool* is_baad, mft_entries_ctx& ctx, uint64_t record_number,
                     bool* unread)
{
    if (is_baad) *is_baad = false;
    if (unread) *unread = false;
    ctx.last_torn_sector = -1;
    if (!ctx.is_source_open()) return false;
    out.clear();
    if (!read_stored_record(out, ctx, record_number) || out.size() < 8) {
        if (unread) *unread = true;
        return false;
    }
    const uint32_t length = static_cast<uint32_t>(out.size());
    uint8_t* r = out.data();
    if (std::memcmp(r, "FILE", 4) == 0) {
        // A FILE record whose header does not frame it is a record lost, not
        // a free slot.
        ctx.last_torn_sector = torn_sector(r, length, fixup_stride);
        if (!file_header_ok(r, length) || !fixup_sectors(r, length, fixup_stride)) {
            if (unread) *unread = true;
            return false;
        }
        return true;
    } else if (std::memcmp(r, "BAAD", 4) == 0) {
        ctx.debug_trace("err: fixup_mft type: BAAD");
        if (is_baad) *is_baad = true;
        return true;
    } else if (std::memcmp(r, "INDX", 4) != 0) {
        return false;
    }
    return fixup_sectors(r, length, fixup_stride);
}

bool read_mft_entry(MFT_metadata& out, mft_entries_ctx& ctx, uint64_t record_number, uint8_t keep_values)
{
    out.clear();
    if (!ctx.is_source_open()) return false;
    bool baad = false;
    if (!read_mft_record(out.record, &baad, ctx, record_number) || out.record.empty()) {
        ctx.debug_trace("err: mftfixup %llx", static_cast<unsigned long long>(record_number));
        out.record.clear();
        return false;
    }
    if (baad) {
        ctx.debug_trace("err: recd bad %llx", static_cast<unsigned long long>(record_number));
        out.record.clear();
        return false;
    }
    decode_record_with_lists(out, ctx, record_number, keep_values, k_all_attribute_types);
    return true;
}

void decode_record_with_lists(MFT_metadata& out, mft_entries_ctx& ctx, uint64_t record_number, uint8_t keep_values,
                              uint32_t type_mask)
{
    thread_local std::vector<uint32_t> lists;
    lists.clear();
    decode_record_attributes(out, &ctx, record_number, mft_record_size(ctx), keep_values, &lists, type_mask);
    // The list attributes are copied out: the merges below read other records.
    // Only a list attribute lying whole inside the record is copied: its
    // length field is evidence.
    for (uint32_t offset : lists) {
        const byte_view record(out.record.data(), out.record.size());
        byte_view list;
        if (!record.sub(offset, record.u32_or(offset + 4), list) || list.size() < attr_off::resident_header) continue;
        const std::vector<uint8_t> attribute(list.data(), list.data() + list.size());
        load_attribute_list(out, ctx, record_number, attribute.data(), keep_values);
    }
}

bool load_attribute_list(MFT_metadata& out, mft_entries_ctx& ctx, uint64_t record_number, const uint8_t* a,
                         uint8_t keep_values)
{
    if (!ctx.is_source_open() || !a) return false;
    out.has_attribute_list = 1;
    const uint32_t len = le::u32(a + attr_off::length);
    // A list that does not read loses whatever its extension records hold:
    // the record is marked so that the loss is said.
    auto unread = [&]() {
        out.list_unread = 1;
        ctx.debug_trace("err: attribute list of record %llx not read", static_cast<unsigned long long>(record_number));
        return true;
    };
    if (!a[attr_off::non_resident]) {
        if (len < attr_off::resident_header) return unread();
        const uint32_t vlen = le::u32(a + attr_off::value_length);
        const uint32_t voff = le::u16(a + attr_off::value_offset);
        if (!vlen || !voff || uint64_t(voff) + vlen > len) return unread();
        parse_attribute_list(out, ctx, record_number, a + voff, vlen, keep_values);
        return true;
    }
    out.non_resident_list = 1;
    // A list outside its record cannot be read from an extracted $MFT: the
    // records it names are found there by their base reference. A base with
    // none has lost what its list placed elsewhere.
    if (ctx.mft_file) {
        if (!merge_extensions_by_base(out, ctx, record_number, keep_values)) return unread();
        return true;
    }
    if (!ctx.volume || len < attr_off::non_resident_header) return unread();
    NTFS_ATTRIBUTE_HEADER_EX header(a, len);
    if (header.runs.empty()) return unread();
    // Sized from the list's data size, so that the cluster tail is not walked
    // as list entries.
    const uint64_t data_size = le::u64(a + attr_off::data_size);
    if (data_size == 0 || data_size > k_attribute_list_cap) return unread();
    const uint32_t size = static_cast<uint32_t>(data_size);
    std::vector<uint8_t> buffer(size, 0);
    uint32_t got = size;
    uint64_t flags = 0;
    // A list is never sparse: a hole, or clusters not read, give no entries.
    if (!read_runs(*ctx.volume, header.runs, 0, buffer.data(), &got, &flags) || got < size ||
        (flags & (read_runs_unread | read_runs_zero_filled)))
        return unread();
    parse_attribute_list(out, ctx, record_number, buffer.data(), size, keep_values);
    return true;
}

namespace {

// Decodes every attribute of extension record `ext` into out, credited to
// `credit`. The record must name base_record as its base and carry its own
// number.
bool merge_extension(MFT_metadata& out, mft_entries_ctx& ctx, uint64_t base_record, uint64_t ext,
                     std::vector<uint8_t>& scratch, uint8_t keep_values)
{
    bool baad = false;
    if (!read_mft_record(scratch, &baad, ctx, ext) || baad || scratch.size() < 48 ||
        std::memcmp(scratch.data(), "FILE", 4) != 0) {
        ctx.debug_trace("err: extension record %llx of %llx not read", static_cast<unsigned long long>(ext),
                        static_cast<unsigned long long>(base_record));
        return false;
    }
    const uint8_t* r = scratch.data();
    if (reference_record(le::u64(r + 0x20)) != base_record || le::u32(r + 44) != reference_record(ext)) {
        ctx.debug_trace("err: record %llx is not an extension of %llx", static_cast<unsigned long long>(ext),
                        static_cast<unsigned long long>(base_record));
        return false;
    }
    uint32_t length = static_cast<uint32_t>(scratch.size());
    const uint32_t in_use = le::u32(r + 0x18);
    const uint16_t first = le::u16(r + 0x14);
    if (in_use >= first && in_use < length) length = in_use;
    const uint64_t credit = ctx.attr_list_by_extension ? ext : base_record;
    const uint32_t max_len = mft_record_size(ctx);
    attribute_stop_rule rule = attribute_rules::inside_record;
    rule.max_length = max_len;
    attribute_cursor attributes(byte_view(r, first ? length : 0), first, rule);
    attribute_view attribute;
    while (attributes.next(attribute)) {
        uint8_t is_list = 0;  // lists inside extension records are not followed
        if (!parse_mft_attribute(out, &ctx, credit, r, length, attribute.bytes().data(), &is_list, keep_values))
            return false;
    }
    return attributes.at_end_marker();
}

// Every slot of the $MFT file whose header names a base record, noted once:
// base record, base sequence, own record number and whether it is in use.
void gather_mft_file_extensions(mft_entries_ctx& ctx)
{
    ctx.mft_file_extensions_gathered = 1;
    const uint32_t size = mft_record_size(ctx);
    if (!ctx.mft_file || !ctx.mft_file->is_open() || size < 64) return;
    const uint64_t records = ctx.mft_file->size() / size;
    constexpr uint64_t records_per_read = 256;
    std::vector<uint8_t> chunk;
    for (uint64_t first = 0; first < records; first += records_per_read) {
        const uint64_t count = std::min(records_per_read, records - first);
        if (!ctx.mft_file->read_at(chunk, static_cast<uint32_t>(count * size), first * size)) break;
        const uint64_t got = chunk.size() / size;
        for (uint64_t k = 0; k < got; ++k) {
            const record_header_view header(byte_view(chunk.data() + k * size, size));
            const uint64_t base = header.base_reference();
            if (base == 0 || !header.is_file()) continue;
            ctx.mft_file_extensions.push_back({reference_record(base), first + k, reference_sequence(base),
                                               static_cast<uint8_t>(header.flags() & 1)});
        }
        if (got < count) break;
    }
    std::stable_sort(ctx.mft_file_extensions.begin(), ctx.mft_file_extensions.end(),
                     [](const auto& a, const auto& b) { return a.base_record < b.base_record; });
}

}  // namespace

bool merge_extensions_by_base(MFT_metadata& out, mft_entries_ctx& ctx, uint64_t record_number, uint8_t keep_values)
{
    if (!ctx.mft_file_extensions_gathered) gather_mft_file_extensions(ctx);
    const uint64_t base = reference_record(record_number);
    const auto& slots = ctx.mft_file_extensions;
    auto it = std::lower_bound(slots.begin(), slots.end(), base,
                               [](const auto& slot, uint64_t number) { return slot.base_record < number; });
    // A record in use owns the extension records in use that name its
    // sequence; a freed one those freed with it (its sequence went up as it
    // was freed).
    const bool in_use = out.in_use();
    const uint16_t sequence = static_cast<uint16_t>(out.sequence_number);
    std::vector<uint8_t> scratch;
    bool found = false;
    for (; it != slots.end() && it->base_record == base; ++it) {
        const bool owned = in_use ? it->in_use && it->base_sequence == sequence
                                  : !it->in_use && (it->base_sequence == sequence ||
                                                    uint16_t(it->base_sequence + 1) == sequence);
        if (!owned) continue;
        found = true;
        if (!out.merged_records.insert(it->record).second) continue;
        if (!merge_extension(out, ctx, base, it->record, scratch, keep_values)) out.list_unread = 1;
    }
    return found;
}

bool parse_attribute_list(MFT_metadata& out, mft_entries_ctx& ctx, uint64_t base_record, const uint8_t* list,
                          uint32_t list_length, uint8_t keep_values)
{
    if (!ctx.is_source_open() || !list || !list_length) return false;
    std::vector<uint8_t> scratch;
    attribute_list_cursor entries(byte_view(list, list_length), list_rules::whole_entries);
    attribute_list_entry_view entry;
    while (entries.next(entry)) {
        const uint64_t ref = reference_record(entry.record_reference());
        if (ref == reference_record(base_record)) continue;
        // Each extension record is merged once, however many entries name it.
        if (!out.merged_records.insert(ref).second) continue;
        ctx.debug_trace("primary entry %llu pointing to ref entry %llu", static_cast<unsigned long long>(base_record),
                        static_cast<unsigned long long>(ref));
        if (!merge_extension(out, ctx, base_record, ref, scratch, keep_values)) out.list_unread = 1;
    }
    // Entries are packed to the list's end: an entry that stops the walk
    // before it hides those after it.
    if (entries.stop_offset() < list_length) out.list_unread = 1;
    return true;
}

bool read_raw_mft_record(mft_entries_ctx& ctx, std::vector<uint8_t>& out, uint64_t record_number)
{
    if (!ctx.is_source_open()) return false;
    record_number = reference_record(record_number);
    if (ctx.mft_file && ctx.mft_file->is_open()) return read_stored_record(out, ctx, record_number);
    return read_record_fixed_up(ctx.volume, out, record_number);
}

bool mft_record_flags(mft_entries_ctx& ctx, uint32_t* flags, uint64_t record_number)
{
    std::vector<uint8_t> r;
    const bool ok = read_raw_mft_record(ctx, r, record_number);
    if (ok && flags && r.size() >= 24) *flags = le::u16(r.data() + 0x16);
    return ok;
}

// Up to 4096 bytes from the start of a non-resident stream, sparse clusters as zeros.
bool read_stream_head(mft_entries_ctx& ctx, const std::vector<LCN_RUN_EX>& runs, std::vector<uint8_t>& out)
{
    out.assign(4096, 0);
    if (!ctx.volume || runs.empty()) return false;
    uint32_t got = 4096;
    uint64_t flags = 0;
    return ctx.volume->is_valid() && read_runs(*ctx.volume, runs, 0, out.data(), &got, &flags);
}
