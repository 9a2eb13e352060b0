#include "walker/entry_analysis.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "disk/data_run.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/format/cursors.h"
#include "ntfs/records/file_names.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/record_names.h"
#include "ntfs/volume/volume_problems.h"
#include "util/bytes/le_read.h"
#include "util/lean/rarely.h"
#include "util/text/uni.h"
#include "walker/entry_filters.h"
#include "walker/unmarked_folders.h"
#include "walker/walker_paths.h"

namespace {

constexpr int k_header_bytes = 42;
// The smallest room the first attribute must leave: a resident header and
// the fixed part of $STANDARD_INFORMATION's value.
constexpr int k_first_attribute_room = 72;

// Where a record's header, with its update sequence array, ends.
uint32_t record_header_end(const uint8_t* header)
{
    const uint32_t end = uint32_t(le::u16(header + 4)) + 2u * le::u16(header + 6);
    return std::max<uint32_t>(end, 0x2A);
}

// Deleted and record-number filters; false drops the record.
bool pass_deleted_or_record_filter(MFT_metadata& entry, const mft_entries_ctx& context)
{
    if (context.filter_deleted) {
        if (entry.in_use()) return context.has_any_filter() && !context.deleted_only;
        entry.deleted_match = 1;
        return true;
    }
    if (context.inode_filters.empty()) return true;
    const auto filter = context.inode_filters.find(entry.record_number);
    if (filter != context.inode_filters.end() && filter->second.whole_entry) {
        entry.inode_match = 1;
        return true;
    }
    return !context.deleted_only;
}

// Rows are written per folder its long names give: a short (8.3) name in a
// folder none of them is in (a damaged parent reference) gets its folder,
// so that its rows are written and its path walked, and is said.
void keep_short_names_apart(MFT_metadata& entry, mft_entries_ctx& context)
{
    for (const auto& [key, name] : entry.file_names) {
        if (!name.is_dos || entry.parents.count(mft_inode_t(name.parent()))) continue;
        const uint64_t folder = reference_record(name.parent());
        const bool beside_long = std::any_of(entry.parents.begin(), entry.parents.end(), [&](const auto& p) {
            return reference_record(p.first.value) == folder;
        });
        rarely([&, &short_name = name] {
            // A file's names are judged together: an extension record's
            // short name is judged with the base record that merges it.
            if (!beside_long && entry.in_use() && !entry.is_extension)
                context.faults.short_names_apart.emplace(entry.record_number, folder);
            entry.parents.emplace(mft_inode_t(short_name.parent()),
                                  NTFS_MFT_SEGMENT_REFERENCE_EX(short_name.parent(), short_name.name));
        });
    }
}

}  // namespace

void note_stream_sizes(const MFT_metadata& entry, mft_entries_ctx& context)
{
    if (!context.volume || context.mft_file || context.volume->m_cluster_size <= 0) return;
    const uint32_t cluster = uint32_t(context.volume->m_cluster_size);
    for (const auto& [key, attribute] : entry.attributes) {
        if (attribute.raw.size() < attr_off::non_resident_header || !attribute.non_resident()) continue;
        judge_stream_sizes(stream_label(attribute.type(), uni::to_utf8(attribute.name)), entry.record_number,
                           attribute.allocated_size(), attribute.data_size(), attribute.valid_size(),
                           lcn_runs_total_bytes(attribute.runs, cluster, false), cluster, context.faults.stream_sizes);
    }
    // The data sizes of $MFT, $Bitmap and $BadClus:$Bad are fixed by the
    // volume: one short of it is a damaged size the rows would show as the
    // stream's.
    const uint64_t n = entry.record_number;
    if ((n != 0 && n != 6 && n != 8) || !entry.in_use()) return;
    const std::wstring_view stream = n == 8 ? L"$Bad" : L"";
    for (const auto& [key, attribute] : entry.attributes) {
        if (attribute.raw.size() < attr_off::non_resident_header || !attribute.non_resident() ||
            attribute.type() != 0x80 || attribute.name != stream || attribute.start_vcn() != 0)
            continue;
        CNtfs& volume = *context.volume;
        const uint64_t clusters = volume.m_total_clusters > 0 ? uint64_t(volume.m_total_clusters) : 0;
        const uint64_t needed = n == 0 ? mft_bytes_in_use(volume) : n == 6 ? (clusters + 7) / 8 : clusters * cluster;
        if (attribute.data_size() < needed)
            context.faults.fixed_sizes_short.insert(
                {n == 8 ? "$Bad" : "$DATA", n, 1, attribute.data_size(), needed});
    }
}

bool decode_entry_attributes(MFT_metadata& entry, const uint8_t* record, uint32_t length, uint16_t first,
                             uint64_t record_number, mft_entries_ctx& context, uint8_t keep_values)
{
    attribute_stop_rule rule = attribute_rules::inside_record;
    rule.max_length = mft_record_size(context);
    attribute_cursor attributes(byte_view(record, length), first, rule);
    // Offsets of the lists met: lists are followed once the record's own
    // attributes are in, as their entries may repeat them. Following a list
    // reads other records into buffers of its own, never into this one.
    thread_local std::vector<size_t> lists;
    lists.clear();
    bool decoded = false, holds_standard_info = false, holds_folder_index = false, walked_whole = true;
    attributes_whole_check check;
    attribute_view attribute;
    while (attributes.next(attribute)) {
        if (!check.add(attribute)) entry.attributes_cut = 1;
        const uint32_t type = attribute.type();
        if (type == 0x10) holds_standard_info = true;
        // The type first: every attribute of every record passes here.
        if (type == 0x90 && is_folder_index_root(attribute)) holds_folder_index = true;
        uint8_t is_list = 0;
        if (!parse_mft_attribute(entry, &context, record_number, record, length, attribute.bytes().data(), &is_list,
                                 keep_values)) {
            walked_whole = false;
            break;
        }
        decoded = true;
        if (is_list) lists.push_back(attributes.offset());
    }
    // A walk that stopped short of the end marker lost the attributes after
    // the damaged one (all of them when none was decoded); so did one that
    // met a marker before the bytes the header says are in use end.
    // The checks ride on this walk when it went as far, by the same rule, as
    // record_attributes_whole's would.
    const bool whole = walked_whole && rule.max_length == length ? check.whole(byte_view(record, length), attributes)
                                                                 : record_attributes_whole(record, length);
    if (!whole && !entry.attributes_cut) entry.attributes_cut = decoded ? 1 : 2;
    if (check.unknown_type())
        rarely([&] { context.faults.unknown_types.emplace(record_number, check.unknown_type()); });
    // On the record's own bytes, walked whole by this walk (a cut is said
    // apart, and hides what its attributes held).
    if (whole && walked_whole)
        note_misplaced_attributes(check, record_number,
                                  entry.is_extension ? reference_record(entry.base_reference) : record_number,
                                  entry.in_use(), context.faults);
    // Record 5 is the root folder on every NTFS volume: in use without the
    // folder flag, the walk would show the root as a file.
    if (record_number == 5 && entry.in_use() && !entry.is_directory()) context.faults.root_not_folder = true;
    // Only a base record holds $STANDARD_INFORMATION: one that names itself,
    // or another record, as its base is read as the base record it is. The
    // attribute counts whether or not this scan decodes it (path-only scans
    // do not).
    if (entry.is_extension && (holds_standard_info || !entry.standard_info.empty())) entry.is_extension = 0;
    // The rows of a scan that reads times take them from it: a named base
    // record without one would leave no row and no word.
    if (!holds_standard_info && !entry.is_extension && !entry.file_names.empty() &&
        attribute_type_in(0x10, context.decode_types))
        rarely([&] { context.faults.without_standard_info.insert(record_number); });
    for (const size_t offset : lists)
        load_attribute_list(entry, context, record_number, record + offset, keep_values);
    keep_short_names_apart(entry, context);
    // A folder whose header lost its flag is read as the folder it is, once
    // its names (and so its parents) are in.
    if (holds_folder_index) mark_unmarked_folder(entry, context);
    // A folder holds its index root in its base record unless a list moved
    // it out; one marked a folder with none is said.
    else if ((entry.header_flags() & 3) == 3 && whole && !entry.is_extension && !entry.has_attribute_list)
        rarely([&] { context.rootless_folders.insert(record_number); });
    return decoded;
}

bool analyze_mft_entry(MFT_metadata& entry, const uint8_t* record, int length, uint64_t record_number,
                       mft_entries_ctx& context)
{
    entry.clear();
    entry.source_text = context.source_description;
    entry.record_number = record_number;
    if (!record || length < 1) return false;

    // A record shorter than its header keeps zeros for the fields it lacks.
    uint8_t header[k_header_bytes] = {};
    std::memcpy(header, record, size_t(std::min(length, k_header_bytes)));
    const uint16_t first = copy_record_header(entry, record_number, header);
    if (length < first) return false;

    if (!pass_deleted_or_record_filter(entry, context)) return false;
    // A first attribute inside the header (or its update sequence) reads the
    // header as attributes: the record is lost, not free.
    if (first < record_header_end(header) || int64_t(first) + k_first_attribute_room > length) {
        entry.attributes_cut = 2;
        return false;
    }
    if (!decode_entry_attributes(entry, record, uint32_t(length), first, record_number, context, 0)) return false;

    if (entry.is_directory()) remember_directory(entry, context);
    if (!in_filter_time_range(entry, context)) return false;
    if (!match_entry_filters(entry, context) && context.deleted_only) return false;

    if (context.include_header && context.header_bytes) {
        const int32_t bytes = int32_t(std::min<uint32_t>(context.header_bytes, INT32_MAX));
        for (auto& [key, attribute] : entry.attributes) attribute.add_data(context.volume, context.header_offset, bytes);
    }
    if (context.entry_extra_step) make_time_warning(entry, context);

    note_stream_sizes(entry, context);
    resolve_parent_paths(entry, context);
    return true;
}

void remember_directory(const MFT_metadata& entry, mft_entries_ctx& context)
{
    const uint16_t sequence = uint16_t(entry.sequence_number);
    const mft_inode_t key((uint64_t(sequence) << 48) | entry.record_number);
    if (context.parent_cache.count(key)) return;
    std::set<NTFS_MFT_SEGMENT_REFERENCE> parents;
    for (const auto& [reference, parent] : entry.parents) parents.insert(reference.value);
    context.parent_cache.emplace(key, MFT_parents_w_name(entry.record_number, sequence, parents,
                                                         pick_file_name(entry.file_names, entry.record_number),
                                                         uint32_t(entry.header_flags())));
}

namespace {

// A deleted file's folder may since have been deleted and its record reused
// (a sequence number it does not hold) or its record left without a name:
// its path breaks with no damage. A folder that is no folder, a record that
// does not read, or folders that lead back to themselves, no freeing makes.
bool deleted_break_is_damage(chain_break::kind why)
{
    return why == chain_break::not_folder || why == chain_break::unreadable || why == chain_break::loop ||
           why == chain_break::self;
}

}  // namespace

void resolve_parent_paths(MFT_metadata& entry, mft_entries_ctx& context)
{
    for (auto& [reference, parent] : entry.parents) {
        uint16_t first_sequence = 0;
        uint32_t flags = 0;
        const bool rooted =
            resolve_inode_path(parent.note, first_sequence, flags, reference.value, context, context.parent_cache);
        if (entry.is_extension) continue;
        if (!entry.in_use()) {
            if (!rooted && deleted_break_is_damage(context.last_break.why)) rarely([&] {
                chain_break broke = context.last_break;
                if (broke.from == ~0ull) broke.from = entry.record_number;
                context.chain_breaks.insert(broke);
            });
            continue;
        }
        // The folder's header flags came with the path: a folder deleted
        // while this record is in use disagrees with it.
        if ((flags & 3) == 2 && reference.value != ~0ull) rarely([&, folder = reference.value] {
            context.faults.live_in_freed_folders.emplace(entry.record_number, reference_record(folder));
        });
        if (rooted || context.last_break.why == chain_break::none) continue;
        // A file in use whose folders do not lead to the root is damage; a
        // deleted one's folders may since have been deleted or reused.
        rarely([&] {
            chain_break broke = context.last_break;
            if (broke.from == ~0ull) broke.from = entry.record_number;
            context.chain_breaks.insert(broke);
        });
    }
}

