// Gathering from an NTFS volume: what the $MFT walks collect, which records
// the run keeps, and INFO2 contents read through their runs.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <set>
#include <string_view>
#include <tuple>

#include "app/carve/carving.h"
#include "app/collect/record_check.h"
#include "app/collect/trash_inodes.h"
#include "app/options/trash_options.h"
#include "frame/console/status_line.h"
#include "disk/data_run.h"
#include "ntfs/collection/extension_join.h"
#include "ntfs/collection/mft_walks.h"
#include "ntfs/fixup/record_fixup.h"
#include "ntfs/format/attribute_types.h"
#include "ntfs/format/cursors.h"
#include "ntfs/format/record_views.h"
#include "ntfs/index/dir_children.h"
#include "ntfs/paths/path_lookup.h"
#include "ntfs/streams/stream_reader.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/record_names.h"
#include "util/text/qe_string.h"
#include "util/text/uni.h"
#include "walker/walker_paths.h"

namespace {

constexpr uint64_t root_directory = 5;

// ASCII-folded comparison with a lower-case text.
bool equals_folded(const std::string& text, std::string_view lowered) {
    if (text.size() != lowered.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowered[i]) return false;
    }
    return true;
}

// How many bytes from the start of a file's runs lie on the device: a cut
// image ends inside them, and the reader fills the rest with zeros.
uint64_t bytes_on_device(const std::vector<LCN_RUN_EX>& runs, uint32_t cluster, const RAW_DISK_IO& device) {
    const uint64_t end = device.disk_size();
    uint64_t held = 0;
    for (const LCN_RUN_EX& r : runs) {
        const uint64_t run_bytes = run_byte_count(r.count, cluster);
        if (!r.sparse) {
            uint64_t start = 0;
            if (__builtin_mul_overflow(r.lcn, uint64_t(cluster), &start) ||
                __builtin_add_overflow(start, device.mapping.base_offset, &start) || start >= end) {
                return held;
            }
            if (end - start < run_bytes) return held + (end - start);
        }
        if (__builtin_add_overflow(held, run_bytes, &held)) return ~0ull;
    }
    return held;
}

// Misplaced records named one by one; the rest are counted in one line.
constexpr uint64_t misplaced_named_at_most = 16;

// A record that names another number than its place in the $MFT (a run
// that maps other records' clusters here) is no record of this place: it is
// said and counted unread, never filed under its claim.
bool misplaced(_trash_inodes& c, uint64_t place, uint64_t record) {
    if (place == record) return false;
    if (c.m_misplaced_records++ < misplaced_named_at_most) {
        print_error("prob reading $MFT record %llu: it holds the number %llu: not read\n",
                    static_cast<unsigned long long>(place), static_cast<unsigned long long>(record));
    }
    ++c.m_unread_records;
    return true;
}

// A SID folder's name: "S-1-" and more.
bool sid_folder_name(const std::string& name) {
    return name.size() > 6 && (name[0] | 0x20) == 's' && name.compare(1, 3, "-1-") == 0;
}

// A payload's name: "$R" and more, or "D", a drive letter and a digit in
// the old layout.
bool payload_like(const std::string& name) {
    if (name.size() >= 2 && name[0] == '$' && name[1] == 'R') return true;
    return name.size() >= 3 && (name[0] == 'D' || name[0] == 'd') && ((name[1] | 0x20) >= 'a' && (name[1] | 0x20) <= 'z') &&
           name[2] >= '0' && name[2] <= '9';
}

// A record whose $FILE_NAME attributes gave no name (the long name's
// attribute damaged, a short alias before it; its base reference may be
// damaged too) keeps the recycle folder's, index file's or payload's name
// its bytes still hold, so that what lies below it keeps its place; the
// damage is said with the record.
void recover_name(_trash_inodes& c, _inode_attributes& entry, uint64_t record) {
    if (!entry.name.empty() || !c.m_offered_record) return;
    // An extension record holds no $STANDARD_INFORMATION, which stands first
    // in a base record: one that does is a base record whose base reference
    // is the damage. So is one whose first attribute stands where none can
    // (inside the header, or off the 8-byte grid): its header is damaged.
    const byte_view bytes(c.m_offered_record, c.m_record_size);
    const uint16_t first = bytes.u16_or(20);
    if (!entry.is_base && first >= 48 && first % 8 == 0 &&
        bytes.u32_or(first, 0) != ntfs_attr::standard_information)
        return;
    // A record with an attribute list keeps its names in the extension
    // records the walk joins to it: when none gave one, its bytes hold only
    // other attributes, never a name. A folder's is said as unknown where
    // nothing else names it (a volume's folder indexes do).
    if (entry.is_base && base_record_with_list(c.m_offered_record, c.m_record_size)) {
        if (!c.m_reads_clusters && entry.is_dir && entry.in_use && c.m_said_records.insert(record).second) {
            print_error("prob reading folder record %llu (no name read): its name lies in another record, "
                        "which was not found\n",
                        static_cast<unsigned long long>(record));
            ++c.m_unnamed_folders;
        }
        return;
    }
    std::string name;
    bool folder = false, own = false;
    if (!probe_recycle_name(c.m_offered_record, c.m_record_size, name, folder, own, record, true)) return;
    // A folder takes a folder's name or a payload's (a deleted folder), a
    // file any other.
    if (entry.is_dir ? folder || !is_index_name(name) : !folder) entry.name = std::move(name);
}

// Hands `take` the bytes of the record the walk offers, then, for a base
// record with an attribute list, those of each of its extension records (by
// their place in a raw walk, by number in a $MFT), until it answers true.
template <class Take>
void each_name_record(_trash_inodes& c, const _inode_attributes& entry, Take&& take) {
    const uint32_t rs = c.m_record_size;
    if (take(c.m_offered_record, rs) || !base_record_with_list(c.m_offered_record, rs) || !c.m_source) return;
    thread_local std::vector<uint8_t> record;
    thread_local std::vector<uint64_t> offsets;
    if (c.m_extension_join) {
        c.m_extension_join->extension_offsets(entry, entry.record_offset, offsets);
        for (const uint64_t offset : offsets) {
            record.assign(rs, 0);
            uint32_t got = rs;
            if (c.m_source->read(record.data(), got, offset, false) && got == rs &&
                fixup_sectors(record.data(), rs, fixup_stride) && take(record.data(), rs))
                return;
        }
        return;
    }
    for (const uint64_t number : entry.related_records.get()) {
        // Only a record that still names this file as its base.
        if (number != entry.inode && c.read_numbered_record(number, record) &&
            reference_record(byte_view(record.data(), rs).u64_or(0x20)) == entry.inode && take(record.data(), rs))
            return;
    }
}

// A file of several names (hard links) keeps the last long name its records
// hold and stands below its smallest parent, which may be another folder:
// the name it has in a recycle folder is the one its payload is filed by,
// and it takes that name and that folder, wherever the name lies (in its
// base record or in an extension record that its attribute list names).
void take_recycle_folder_name(_trash_inodes& c, _inode_attributes& entry) {
    thread_local std::vector<held_file_name> names;
    each_name_record(c, entry, [&](const uint8_t* record, uint32_t size) {
        own_file_names(record, size, names);
        for (const held_file_name& n : names) {
            const uint64_t folder = reference_record(n.parent);
            if (n.name_space == 2 || (!c.m_recycle_dirs.count(folder) && !c.m_lookup_dirs.count(folder))) continue;
            std::string text;
            if (!uni::utf16_to_utf8(text, n.units.data(), static_cast<int32_t>(n.units.size()))) continue;
            entry.name = std::move(text);
            entry.parents.clear();
            entry.parents.insert(n.parent);
            return true;
        }
        return false;
    });
}

// Every long name of a file of several (its header counts its names), kept
// by its file reference: the entry holds one, and each name that lies in
// the bin pairs with an index file of its own.
void note_links(_trash_inodes& c, const _inode_attributes& entry) {
    if (entry.is_dir || !c.m_offered_record ||
        record_header_view(byte_view(c.m_offered_record, c.m_record_size)).link_count() < 2)
        return;
    thread_local std::vector<held_file_name> names;
    std::vector<_trash_inodes::link_name> links;
    std::set<std::pair<uint64_t, std::string>> seen;
    each_name_record(c, entry, [&](const uint8_t* record, uint32_t size) {
        own_file_names(record, size, names);
        for (const held_file_name& n : names) {
            std::string text;
            if (n.name_space == 2 || !uni::utf16_to_utf8(text, n.units.data(), static_cast<int32_t>(n.units.size())))
                continue;
            if (seen.emplace(n.parent, text).second) links.push_back({n.parent, std::move(text)});
        }
        return false;  // the names of every record
    });
    if (links.size() >= 2) c.m_links[mft_inode_t(entry.sequence, entry.inode).value] = std::move(links);
}

// Whether the file holds `name` in `folder` among its several names.
bool holds_link(const _trash_inodes& c, const _inode_attributes& e, uint64_t folder, std::string_view name) {
    const auto found = c.m_links.find(mft_inode_t(e.sequence, e.inode).value);
    if (found == c.m_links.end()) return false;
    for (const _trash_inodes::link_name& l : found->second)
        if (reference_record(l.parent) == folder && l.name == name) return true;
    return false;
}

// A record the volume walk keeps that may end on the road to the rows: a
// recycle folder, a file in one, what their live index entries name; with
// no folder index, every folder and every index file's or payload's name.
bool road_candidate(const _trash_inodes& c, const _inode_attributes& e, uint64_t record) {
    if (!c.m_use_index_lookup) return e.is_dir || is_index_name(e.name) || payload_like(e.name);
    // With the lookup on, the filter keeps a file only in such a folder.
    return !e.is_dir || c.m_recycle_dirs.count(record) || c.m_lookup_dirs.count(record) ||
           c.m_indexed_roots.count(record);
}

// Notes a record the walk keeps whose name or parent the live entry of its
// folder's index contradicts, while the walk holds it. The walk comes in
// the order of the record numbers, as the live items are sorted: a cursor
// follows it.
// Whether a live item names the record.
bool note_contradiction(_trash_inodes& c, const _inode_attributes& e, uint64_t record) {
    const auto first = c.m_indexed_live.begin();
    const size_t count = size_t(c.m_indexed_live.end() - first);
    size_t& at = c.m_live_at;
    if (at > count || (at != 0 && at < count && first[at].number > record)) {
        // Out of order (an extension record's base): looked up.
        const _trash_inodes::indexed_item* item = c.m_indexed_live.find(record);
        if (!item) return false;
        at = size_t(item - &*first);
    }
    while (at < count && first[at].number < record) ++at;
    if (at == count || first[at].number != record) return false;
    const _trash_inodes::indexed_item& item = first[at];
    if (e.in_use && (e.is_dir != 0) == (item.is_dir != 0) && at < c.m_live_kept.size()) c.m_live_kept[at] = 1;
    if (e.inode != record || !e.in_use || e.parents.empty() || (!e.tag.empty() && e.tag != c.m_tag)) return true;
    uint64_t parent = reference_record(*e.parents.begin());
    const bool renamed = e.name != c.m_indexed_live.name(item) && !item.short_name;
    // The index names another of its names (a hard link) where it stands.
    if ((renamed || parent != item.folder) && holds_link(c, e, item.folder, c.m_indexed_live.name(item))) return true;
    // A file of several names (hard links) may be indexed by another; a
    // name the index gives whose own folder the record holds otherwise is
    // a parent the damage moved (the other parent a DOS alias in an
    // extension record).
    if (e.parents.size() != 1 && (renamed || !c.m_offered_record ||
                                  !long_name_parent(c.m_offered_record, c.m_record_size, parent) || parent == item.folder))
        return true;
    if (!renamed && parent == item.folder) return true;
    c.m_contradicted.push_back({record, parent, &item, renamed, e.is_dir != 0, e.name});
    return true;
}

// A file of several parents, one of them a folder on the road: a damaged
// record may name another first (a value read as its name).
bool names_road_folder(const _trash_inodes& c, const _inode_attributes& e) {
    if (e.parents.size() < 2) return false;
    for (const auto& parent : e.parents) {
        const uint64_t folder = reference_record(parent);
        if (c.m_recycle_dirs.count(folder) || c.m_lookup_dirs.count(folder)) return true;
    }
    return false;
}

// Notes why the record the walk offers cannot be read whole, if it cannot.
__attribute__((noinline)) void judge_offered_record(_trash_inodes& c, uint64_t record) {
    bool in_data = false;
    std::string why = record_attribute_problem(c.m_offered_record, c.m_record_size, record, in_data);
    if (!why.empty()) c.m_record_problems.emplace(record, std::move(why));
}

// A file the walk drops for its place that still bears an index file's or a
// payload's name: a damaged record whose parent reference the damage moved
// too, said as a record the walk could not take.
__attribute__((noinline)) void judge_dropped_record(_trash_inodes& c, const _inode_attributes& e, uint64_t record) {
    bool in_data = false;
    std::string why = record_attribute_problem(c.m_offered_record, c.m_record_size, record, in_data);
    if (why.empty()) return;
    _trash_inodes::refused_record r;
    r.name = e.name.empty() ? "no name read" : e.name;
    // The name the walk took may be a damaged value's: a recycle folder's,
    // an index file's or a payload's that the bytes hold is told instead.
    if (!is_index_name(e.name) && !payload_like(e.name)) {
        std::string name;
        bool folder = false, own = false;
        if (probe_recycle_name(c.m_offered_record, c.m_record_size, name, folder, own, record, true)) r.name = name;
    }
    r.why = std::move(why);
    c.m_refused_records.emplace(record, std::move(r));
}

int32_t filter_callback(void* context, _inode_attributes& entry, uint64_t index, uint64_t record, uint64_t offset) {
    auto* options = static_cast<trash_options*>(context);
    if (options) {
        _trash_inodes& c = *options;
        const uint64_t size = c.m_record_size;
        // Most records stand where their number says: one product tells.
        if (size != 0 && offset - c.m_mft_offset != record * size && offset >= c.m_mft_offset &&
            (offset - c.m_mft_offset) % size == 0 && misplaced(c, (offset - c.m_mft_offset) / size, record)) {
            return -1;
        }
    }
    return trash_inode_filter(options, entry, index, record);
}

// A slot of a volume's $MFT walk that holds no record the walk could take:
// noted when its bytes still name a recycle folder, an index file or a
// payload, to be said after the walk.
void refused_slot(void* context, const uint8_t* slot, uint32_t size, uint64_t offset) {
    auto* options = static_cast<trash_options*>(context);
    if (!options || size == 0) return;
    _trash_inodes& c = *options;
    if (offset < c.m_mft_offset || (offset - c.m_mft_offset) % size != 0) return;
    const uint64_t number = (offset - c.m_mft_offset) / size;
    if (!holds_record_signature(slot, size) && (c.m_mft_records == 0 || number < c.m_mft_records))
        c.add_headerless(number);
    thread_local std::vector<uint8_t> copy;
    _trash_inodes::refused_record r;
    bool folder = false, in_data = false;
    r.why = named_slot_problem(slot, size, number, r.name, folder, in_data, copy);
    // A name of any kind in a folder on the road: an item of a deleted
    // folder, whose own name tells nothing.
    if (r.why.empty() && c.m_use_index_lookup)
        r.why = named_slot_problem(slot, size, number, r.name, folder, in_data, copy, &c.m_lookup_dirs);
    if (r.why.empty()) return;
    r.folder = folder ? 1 : 0;
    c.m_refused_records.emplace(number, std::move(r));
}

// The misplaced records past those named, in one line.
void say_misplaced_records(const _trash_inodes& c) {
    if (c.m_misplaced_records <= misplaced_named_at_most) return;
    print_error("prob reading $MFT: %llu more records hold another number than their place: not read\n",
                static_cast<unsigned long long>(c.m_misplaced_records - misplaced_named_at_most));
}

// A name that can make a row of itself: an index file ($I..., INFO2), a
// payload ($R..., or D... in the old layout), or a name with a separator in
// it, which could make any path. Every other file becomes a row only through
// a folder above it, so a raw scan sets it aside.
bool raw_scan_keeps(const _inode_attributes& e) {
    if (e.is_dir) return true;
    const std::string& name = e.name;
    if (name.empty()) return false;
    if (name[0] == 'D' || name.find('\\') != std::string::npos || equals_folded(name, "info2")) return true;
    return name.size() >= 2 && name[0] == '$' && (name[1] == 'R' || name[1] == 'I' || name[1] == 'i');
}

// The mark that tops a path whose parents never reach the root folder.
const std::string& corrupted_mark() {
    static const std::string text = uni::to_utf8(k_path_corrupted);
    return text;
}

// Resident contents of a record that is no index file: never read again.
bool holds_unread_data(const _inode_attributes& e) { return !e.file_data.empty() && !is_index_name(e.name); }

// A folder whose path has a recycle root (or the mark of a broken chain)
// and a payload mark after a separator: the only folders whose files can
// be payloads by their place.
bool path_can_hold_payload(const std::string& path) {
    if (path.find("\\$R") == std::string::npos && path.find("\\D") == std::string::npos) return false;
    if (path.find(corrupted_mark()) != std::string::npos) return true;
    std::string folded = path;
    to_lower(folded);
    return folded.find("\\$recycle.bin") != std::string::npos || folded.find("\\recycler") != std::string::npos;
}

int32_t raw_filter_callback(void* context, _inode_attributes& entry, uint64_t index, uint64_t record,
                            uint64_t offset) {
    auto* options = static_cast<trash_options*>(context);
    // Found inside the $MFT's runs, a record stands at a place of its own.
    uint64_t place = 0;
    if (options && options->mft_place(offset, place) && misplaced(*options, place, record)) return -1;
    // A copy the $MFTMirr keeps of a record the $MFT holds is that record
    // again: met twice, it would pair twice.
    if (options && !options->m_mirror_spans.empty() && options->mirror_copy(offset, entry, record)) return -1;

    // The walk parses every record into one entry: the resident data of a
    // file that is no index file is emptied here rather than freed by the
    // filter, so that the next record's data takes its buffer; an entry kept
    // takes no buffer along into the collection. A file of names in several
    // folders may take its name in a recycle folder, an index file's, in the
    // filter: its data stays until then.
    const bool spare = entry.parents.size() < 2 && holds_unread_data(entry);
    if (spare) entry.file_data.clear();
    const int32_t answer = trash_inode_filter(options, entry, index, record);
    if (answer == -1) return answer;
    if (raw_scan_keeps(entry)) {
        if (spare) std::vector<uint8_t>().swap(entry.file_data);
        return answer;
    }
    _trash_inodes& c = *options;
    uint64_t parent = 0;
    entry.first_parent(parent);
    c.m_set_aside.push_back({offset, parent, index});
    // A file of several names is set aside under each other folder too:
    // any of them may be a payload folder the walk has not met yet.
    if (const auto links = c.m_links.find(mft_inode_t(entry.sequence, entry.inode).value); links != c.m_links.end()) {
        for (const _trash_inodes::link_name& l : links->second) {
            const uint64_t folder = reference_record(l.parent);
            bool held = folder == parent;
            for (size_t at = c.m_set_aside.size() - 1; !held && c.m_set_aside[at].offset == offset; --at) {
                held = c.m_set_aside[at].parent == folder;
                if (at == 0) break;
            }
            if (!held) c.m_set_aside.push_back({offset, folder, index});
        }
    }
    ++c.m_set_aside_count;
    if (c.m_results_stream) c.m_set_aside_refs.insert(mft_inode_t(entry.sequence, entry.inode).value);
    return -1;
}

// The folders' paths, built again after a folder stood in.
void rebuild_folder_paths(_trash_inodes& c) {
    for (_inode_attributes& e : c.m_entries) {
        if (!e.is_dir) continue;
        e.full_path.clear();
        e.path_set = 0;
        e.path_complete = 0;
    }
    get_inode_path(c);
}

// Whether a SID folder in use names the folder `number` as its own.
bool holds_sid_folder(const _trash_inodes& c, uint64_t number) {
    for (const _inode_attributes& e : c.m_entries) {
        uint64_t parent = 0;
        if (e.is_dir && e.in_use && e.first_parent(parent) && parent == number && sid_folder_name(e.name)) return true;
    }
    return false;
}

// A raw scan and an extracted $MFT have no directory index to find the
// recycle folder by. When no folder of that name lies in the root folder, one
// whose parents never reach the root (a loop of parents, marked in its path)
// is taken by its own name, so that the index files below it keep their rows.
// So is one in use whose parent reference names itself or no folder, where
// a SID folder names it: a recycle root stands in the root folder, and it is
// placed there (said).
void recycle_roots_by_name(_trash_inodes& c) {
    if (c.m_root_index != no_index) return;
    bool placed = false;
    for (uint64_t i = 0; i < c.m_entries.size(); ++i) {
        _inode_attributes& e = c.m_entries[i];
        if (!e.is_dir || !recycle_root_name(e.name)) continue;
        uint64_t parent = 0;
        if (e.in_use && e.first_parent(parent) && parent != root_directory &&
            (parent == e.inode || !c.m_dir_map.count(parent)) && holds_sid_folder(c, e.inode)) {
            if (c.m_said_records.insert(e.inode).second) {
                print_error("prob reading folder record %llu (%s): its parent reference names %s (record %llu); "
                            "taken as the recycle root it is named, in the root folder\n",
                            static_cast<unsigned long long>(e.inode), e.name.c_str(),
                            parent == e.inode ? "itself" : "no folder", static_cast<unsigned long long>(parent));
                ++c.m_unread_records;
            }
            e.parents.clear();
            e.parents.insert(root_directory);
            c.m_recycle_dirs.emplace(e.inode, i);
            c.m_root_index = i;
            placed = true;
            continue;
        }
        if (e.full_path.find(corrupted_mark()) == std::string::npos) continue;
        c.m_recycle_dirs.emplace(e.inode, i);
        c.m_root_index = i;
    }
    if (placed) rebuild_folder_paths(c);
}

// Records whose runs all name the same clusters could each ask for them
// again: together the index files get what the source holds. True (said
// and counted) when `bytes` more would pass it.
bool past_source_budget(_trash_inodes& c, const _inode_attributes& entry, uint64_t record, uint64_t bytes) {
    using ull = unsigned long long;
    const uint64_t source = c.m_source->disk_size();
    if (bytes <= source - std::min(source, c.m_index_bytes_read)) return false;
    print_error("prob reading index file: %s (record %llu): not read: its %llu bytes and the %llu of "
                "the index files read before it are more than the source's %llu\n",
                entry.name.c_str(), static_cast<ull>(record), static_cast<ull>(bytes),
                static_cast<ull>(c.m_index_bytes_read), static_cast<ull>(source));
    ++c.m_unread_files;
    return true;
}

// The data of a compressed index file, decoded unit by unit from the
// volume's clusters: its clusters hold LZNT1 units, never the records. As
// read_index_clusters answers.
bool read_compressed_index(_trash_inodes& c, _inode_attributes& entry, uint64_t record, bool info2,
                           const std::vector<LCN_RUN_EX>& runs) {
    using ull = unsigned long long;
    uint64_t want = entry.data_size;
    if (want == 0 || (info2 && want >= info2_read_limit)) return true;
    if (!info2) want = std::min<uint64_t>(want, i_layout_read_limit);
    if (!c.m_stream_volume) {
        print_error("prob reading index file: %s (record %llu): its data is compressed and no volume is open to "
                    "decode it: not read\n",
                    entry.name.c_str(), static_cast<ull>(record));
        ++c.m_unread_files;
        return false;
    }
    // Decoded, records naming the same clusters could each make as many
    // bytes again.
    if (past_source_budget(c, entry, record, want)) return false;
    entry.file_data.clear();
    entry.file_data.reserve(size_t(want));
    const bool whole = read_nonresident_stream(c.m_stream_volume, &entry.file_data, nullptr, nullptr, nullptr, runs, 0,
                                               want, entry.alloc_size, stream_sink_vector);
    c.m_index_bytes_read += entry.file_data.size();
    if (entry.file_data.empty()) {
        std::vector<uint8_t>().swap(entry.file_data);
        return false;
    }
    if (!whole || entry.file_data.size() < want) {
        print_error("prob reading index file: %s (record %llu): %llu of its %llu bytes could be decompressed\n",
                    entry.name.c_str(), static_cast<ull>(record), static_cast<ull>(entry.file_data.size()),
                    static_cast<ull>(want));
        ++c.m_unread_files;
    }
    return true;
}

// The data of an index file that lies in clusters, read through its runs: an
// INFO2 whole (below its limit, and not under a raw scan, whose carver takes
// its clusters, unless they are compressed, which the carver cannot tell),
// a $I as far as its largest layout goes. False when nothing could be read;
// a read cut short is said and counted.
bool read_index_clusters(_trash_inodes& c, trash_options& options, _inode_attributes& entry, uint64_t record,
                         bool info2) {
    using ull = unsigned long long;
    // An extracted $MFT holds no clusters: what lies in them is said where
    // the index file is processed.
    if (!c.m_source || !(c.m_reads_clusters || options.rawscan)) return true;
    if (info2 && options.rawscan && !entry.data_compressed) return true;
    std::vector<LCN_RUN_EX> runs;
    _cluster_run::_generate_lcn_list(entry.data_runs, runs);
    if (entry.data_compressed) return read_compressed_index(c, entry, record, info2, runs);
    const uint64_t bytes = lcn_runs_total_bytes(runs, c.m_cluster_bytes, true);
    if (bytes == 0 || (info2 && bytes >= info2_read_limit)) return true;
    // A $I is never more than its header and the longest path; bytes past
    // its data size are no part of it.
    uint64_t asked = bytes;
    if (!info2) {
        asked = std::min<uint64_t>(asked, i_layout_read_limit);
        if (entry.data_size != 0) asked = std::min(asked, entry.data_size);
    }
    // A read cut short (an image that ends inside the clusters) gives the
    // records of the bytes read, none made of the rest: only the bytes that
    // lie on the device are given room.
    const uint64_t held = std::min(asked, bytes_on_device(runs, c.m_cluster_bytes, *c.m_source));
    // A cluster that starts past the device's end fails the read.
    const uint64_t cluster = c.m_cluster_bytes ? c.m_cluster_bytes : 1;
    if ((held + cluster - 1) / cluster * cluster < std::min(bytes, (asked + cluster - 1) / cluster * cluster)) return false;
    if (past_source_budget(c, entry, record, held)) return false;
    uint32_t size = static_cast<uint32_t>(held);
    try {
        entry.file_data.assign(size, 0);
    } catch (const std::bad_alloc&) {
        print_error("prob reading index file: %s (record %llu): not read: no memory for its %llu bytes\n",
                    entry.name.c_str(), static_cast<ull>(record), static_cast<ull>(held));
        ++c.m_unread_files;
        return false;
    }
    uint64_t status = 1;  // sparse clusters are left out
    if (!c.m_source->read_mapped(runs, c.m_cluster_bytes, 0, entry.file_data.data(), size, status)) {
        std::vector<uint8_t>().swap(entry.file_data);
        return false;
    }
    size = static_cast<uint32_t>(std::min<uint64_t>(size, held));
    entry.file_data.resize(size);
    c.m_index_bytes_read += size;
    uint64_t want = entry.data_size != 0 && entry.data_size < bytes ? entry.data_size : bytes;
    want = std::min(want, asked);
    if (size < want) {
        print_error("prob reading index file: %s (record %llu): %u of its %llu bytes could be read\n",
                    entry.name.c_str(), static_cast<ull>(record), size, static_cast<ull>(want));
        ++c.m_unread_files;
    }
    return true;
}

// The settings of the volume and raw-scan roads.
void volume_settings(_trash_inodes& c, trash_options* options) {
    c.m_all_records = 1;
    c.m_parse_flags |= parse_bits::resident_data | parse_bits::named_streams | parse_bits::small_file_data |
                       parse_bits::zone_identifier | parse_bits::data_runs;
    c.m_tag = "info2";
    c.m_options = options;
}

// The walk collected record `number` in use, and as a folder or a file as
// the live index entry that names it says.
// `from` walks m_inode_map alongside numbers that come in ascending order:
// each is found where the last one was left, the map read once over.
bool collected_as_named(const _trash_inodes& c, uint64_t number, bool is_dir,
                        decltype(_trash_inodes::m_inode_map)::const_iterator& from) {
    const auto end = c.m_inode_map.end();
    while (from != end && from->first < number) ++from;
    for (auto first = from; first != end && first->first == number; ++first) {
        if (first->second >= c.m_entries.size()) continue;
        const _inode_attributes& e = c.m_entries[first->second];
        if (e.in_use && (e.is_dir != 0) == is_dir) return true;
    }
    return false;
}

}  // namespace

int32_t trash_inode_filter(trash_options* options, _inode_attributes& entry, uint64_t index, uint64_t record) {
    if (!options) return -1;
    _trash_inodes& c = *options;
    // A name of one UTF-16 unit ("a") is a name: only none is "no name read".
    if (entry.name.empty()) {
        recover_name(c, entry, record);
        if (entry.name.empty()) {
            // A file of a recycle folder whose name cannot be read: its
            // record is said when it is damaged.
            uint64_t parent = 0;
            if (c.m_reads_clusters && c.m_offered_record && !entry.is_dir && entry.first_parent(parent) &&
                (c.m_recycle_dirs.count(parent) || c.m_lookup_dirs.count(parent)))
                judge_dropped_record(c, entry, record);
            return -1;
        }
    }
    if (!entry.is_dir && entry.parents.size() > 1 && c.m_offered_record) take_recycle_folder_name(c, entry);
    uint64_t parent = 0;
    entry.first_parent(parent);
    const bool lookup = c.m_use_index_lookup != 0;
    int32_t answer = 0;
    if (!entry.is_dir) {
        answer = lookup && (c.m_lookup_dirs.count(parent) || c.m_recycle_dirs.count(parent)) ? 0 : -1;
    } else if (parent == root_directory) {
        if (recycle_root_name(entry.name)) {
            c.m_recycle_dirs.emplace(record, index);
            c.m_root_index = index;
            answer = 0;
        } else {
            answer = -1;
        }
    } else {
        if (c.m_recycle_dirs.count(parent) || (lookup && c.m_lookup_dirs.count(parent))) {
            c.m_recycle_dirs.emplace(record, index);
        }
        answer = 0;
    }
    const index_name_kind kind = index_name_of(entry.name);
    const bool info2 = kind == index_name_kind::info2;
    // A $I is read only when it is kept.
    if (info2 || ((!lookup || answer == 0) && kind == index_name_kind::i_file)) {
        if (!entry.data_runs.empty() && entry.file_data.empty() &&
            !read_index_clusters(c, *options, entry, record, info2)) {
            return lookup ? answer : 0;
        }
        // An INFO2 is kept wherever it lies; a $I only where files are.
        if (info2) answer = 0;
    }
    // Only index files are read again; the resident contents of every other
    // record would hold hundreds of bytes per record for nothing. Freed here,
    // the next record's copy reuses the block.
    if (holds_unread_data(entry)) std::vector<uint8_t>().swap(entry.file_data);
    if (!lookup) answer = 0;
    if (answer != -1 && !entry.is_dir && c.m_offered_record) note_links(c, entry);
    const bool live =
        answer != -1 && c.m_indexed_live.begin() != c.m_indexed_live.end() && note_contradiction(c, entry, record);
    // A volume's walk judges the records on the road on the bytes it read:
    // an extracted $MFT's are judged slot by slot after its walk, and a raw
    // scan's on the road's records as stored.
    if (c.m_reads_clusters && c.m_offered_record) {
        if (answer != -1 && (live || road_candidate(c, entry, record))) {
            judge_offered_record(c, record);
        } else if (answer == -1 && !entry.is_dir &&
                   (is_index_name(entry.name) || payload_like(entry.name) || names_road_folder(c, entry))) {
            judge_dropped_record(c, entry, record);
        }
    }
    return answer;
}

bool _trash_inodes::pull_mft_data(const std::string& path, trash_options* options) {
    if (path.empty()) return false;
    m_all_records = 1;
    // The runs are kept so that an index file whose data lies in clusters,
    // which an extracted $MFT does not hold, can be told from an empty one.
    m_parse_flags |= parse_bits::resident_data | parse_bits::named_streams | parse_bits::small_file_data |
                     parse_bits::zone_identifier | parse_bits::data_runs;
    m_options = options;
    m_misplaced_records = 0;
    const bool walked = open_mft_file(path, false, filter_callback, options);
    m_unread_records += m_unnamed_folders;
    say_misplaced_records(*this);
    m_mft_spans.assign(1, {m_mft_offset, m_mft_size});
    say_damaged_records();
    if (!walked) return false;
    stand_in_damaged_roots();
    recycle_roots_by_name(*this);
    if (m_recycle_dirs.empty()) walk_problem = no_recycle_folder_text;
    return !m_recycle_dirs.empty();
}

bool _trash_inodes::pull_mft_data(RAW_DISK_IO* device, uint64_t length, trash_options* options) {
    if (!device || !device->opened) {
        walk_problem = "volume device not open";
        return false;
    }
    volume_settings(*this, options);
    m_reads_clusters = 1;
    m_misplaced_records = 0;
    m_refused_slot = refused_slot;
    m_torn_out = &m_torn;
    // Only the carving passes look a walked record up by its file reference
    // (to pass over what the walk took): without them that map is not built.
    m_file_by_reference = options && (options->include_vss || options->include_unalloc) ? 1 : 0;
    const bool walked = open_mft_on_volume(device, false, filter_callback, options, length, 0);
    m_file_by_reference = 1;
    m_refused_slot = nullptr;
    m_torn_out = nullptr;
    say_misplaced_records(*this);
    if (!walked) return false;
    say_unreached_records();
    say_refused_records();
    stand_in_unread_roots();
    recycle_roots_by_name(*this);
    if (m_recycle_dirs.empty()) walk_problem = no_recycle_folder_text;
    return !m_recycle_dirs.empty();
}

bool _trash_inodes::pull_raw_scan(const std::string& image_path, trash_options* options) {
    if (image_path.empty() || !options) return false;
    volume_settings(*this, options);
    m_misplaced_records = 0;
    // The walk takes the FILE records; every cluster that starts with none
    // goes to the carver (which works only with a results file).
    if (!walk_mft_file(image_path, true, filter_callback, carve_from_cluster, options)) return false;
    // A stretch of a disk: its records are walked, and joined, alone.
    if (options->raw_range_end != 0) {
        const uint64_t end = std::min(options->raw_range_end, m_mft_size);
        m_mft_offset = std::min(options->raw_range_start, end);
        m_mft_size = end - m_mft_offset;
    }
    // Records are as large as the boot sector says; without one, 1024 bytes
    // (most volumes) and then 4096 (volumes of 4 KiB sectors) are tried.
    const uint32_t known = options->raw_record_size;
    m_record_size = static_cast<uint16_t>(known >= 512 && known <= 32768 ? known : 1024);
    m_set_aside.clear();
    m_set_aside_count = 0;
    // Room for a record set aside in every slot, up to the walk's own limit:
    // address space only until the walk fills it, and no copy as it grows.
    const uint64_t slots = std::min<uint64_t>(m_mft_size / m_record_size, raw_walk_reserve_limit);
    m_set_aside.reserve(size_t(slots));
    if (m_results_stream) m_set_aside_refs.reserve(size_t(slots));
    // Most clusters hold nothing the carver takes: the thread that reads
    // them says so while their bytes are in its cache.
    m_carve_filter = carve_cluster_may_find;
    // The $MFT's slots are tested for damage as the walk reads them: only
    // those that may hold some are read again when it is said.
    m_watch_spans = m_mft_spans;
    m_slot_watch = slot_needs_second_look;
    // An INFO2 found by the carver is read on from the image itself.
    RAW_DISK_IO* image = m_source;
    // A $I whose data lies in clusters is read from the image's clusters,
    // placed as the volume places them.
    if (image && image->mapping.cluster_size == 0 && !image->mapping.active) {
        image->mapping.cluster_size = m_cluster_bytes;
        image->mapping.base_offset = options->image_offset;
    }
    m_carve_read_on = [image](uint64_t offset, uint8_t* out, uint32_t& length) {
        return image && image->read(out, length, offset, false);
    };
    walk_mft_records(*this, raw_filter_callback, carve_from_cluster, options);
    m_carve_read_on = nullptr;
    if (m_entries.empty() && m_set_aside_count == 0 && known == 0) {
        // The clusters were all carved on the first walk already.
        m_record_size = 4096;
        walk_mft_records(*this, raw_filter_callback, nullptr, options);
    }
    // The stretches the walk could not read: a failing source is what a raw
    // scan is for, so each is said where it lies and the run fails.
    for (const unread_stretch& s : m_unread_stretches) {
        print_error("prob reading image: %s: bytes 0x%llx to 0x%llx (%llu bytes) could not be read: %s\n",
                    image_path.c_str(), static_cast<unsigned long long>(s.at),
                    static_cast<unsigned long long>(s.at + s.length - 1), static_cast<unsigned long long>(s.length),
                    std::strerror(s.error));
    }
    m_unread_records += m_unnamed_folders;
    say_misplaced_records(*this);
    say_damaged_records();
    stand_in_damaged_roots();
    recycle_roots_by_name(*this);
    take_back_set_aside(options);
    return !m_recycle_dirs.empty();
}

void _trash_inodes::add_link_entries() {
    if (m_links.empty()) return;
    std::vector<_inode_attributes> added;
    const uint64_t n = m_entries.size();
    std::string path;
    // The names that have an entry already (a raw scan takes a file back
    // under each name it has in a payload folder).
    std::set<std::tuple<uint64_t, uint64_t, std::string>> held;
    for (const _inode_attributes& e : m_entries) {
        uint64_t parent = 0;
        if (!e.is_dir && e.first_parent(parent) && m_links.count(mft_inode_t(e.sequence, e.inode).value))
            held.emplace(mft_inode_t(e.sequence, e.inode).value, parent, e.name);
    }
    for (uint64_t i = 0; i < n; ++i) {
        const _inode_attributes& e = m_entries[i];
        if (e.is_dir || carved_copy(e)) continue;
        const auto found = m_links.find(mft_inode_t(e.sequence, e.inode).value);
        if (found == m_links.end()) continue;
        uint64_t own = 0;
        e.first_parent(own);
        for (const link_name& l : found->second) {
            const uint64_t parent = reference_record(l.parent);
            if ((parent == own && l.name == e.name) || held.count({found->first, parent, l.name})) continue;
            uint64_t folder = no_index;
            if (const auto r = m_recycle_dirs.find(parent); r != m_recycle_dirs.end()) {
                folder = r->second;
            } else if (const auto d = m_dir_map.find(parent); d != m_dir_map.end()) {
                folder = d->second;
            }
            if (folder >= n) continue;
            path = m_entries[folder].full_path;
            if (path.empty() || path.back() != '\\') path += '\\';
            path += l.name;
            // A name elsewhere on the volume makes no row.
            if (!path_can_hold_payload(path) && !(is_index_name(l.name) && m_recycle_dirs.count(parent))) continue;
            _inode_attributes link = e;
            link.name = l.name;
            link.parents.clear();
            link.parents.insert(l.parent);
            link.full_path = path;
            held.emplace(found->first, parent, l.name);
            added.push_back(std::move(link));
        }
    }
    for (_inode_attributes& link : added) m_entries.push_back(std::move(link));
    // Each name is an entry now: a second call adds none again.
    m_links.clear();
}

void _trash_inodes::take_back_set_aside(trash_options* options) {
    m_set_aside_refs.release();
    std::vector<set_aside_record> aside;
    aside.swap(m_set_aside);
    const uint64_t n = m_entries.size();
    // Recycle roots that stand in at an unknown place begin the paths below them.
    std::vector<std::string> stand_ins;
    for (const auto& [number, index] : m_recycle_dirs) {
        if (index < n && unplaced_root(m_entries[index])) stand_ins.push_back(root_marker_text(index));
    }
    const auto can_hold_payload = [&](const std::string& path) {
        if (path_can_hold_payload(path)) return true;
        for (const std::string& root : stand_ins) {
            if (path.compare(0, root.size(), root) == 0 &&
                (path.find("\\$R", root.size()) != std::string::npos || path.find("\\D", root.size()) != std::string::npos))
                return true;
        }
        return false;
    };
    std::set<uint64_t> places;
    for (uint64_t i = 0; i < n; ++i) {
        const _inode_attributes& e = m_entries[i];
        if (e.is_dir && can_hold_payload(e.full_path)) places.insert(e.inode);
    }
    // A folder can also be found under the number it was filed by.
    for (const auto* folders : {&m_dir_map, &m_recycle_dirs}) {
        for (const auto& [number, index] : *folders) {
            if (index < n && can_hold_payload(m_entries[index].full_path)) places.insert(number);
        }
    }
    if (places.empty()) return;
    std::vector<std::pair<uint64_t, _inode_attributes>> back;  // position, entry
    for (const set_aside_record& r : aside) {
        if (!places.count(r.parent)) continue;
        _inode_attributes e;
        if (!read_raw_walk_record(*this, r.offset, e)) {
            print_error("prob reading record at offset 0x%llx again\n", static_cast<unsigned long long>(r.offset));
            continue;
        }
        // A file of several names was set aside under the one it has in
        // that folder: it takes that name again.
        if (const auto links = m_links.find(mft_inode_t(e.sequence, e.inode).value); links != m_links.end()) {
            for (const link_name& l : links->second) {
                if (reference_record(l.parent) != r.parent) continue;
                e.name = l.name;
                e.parents.clear();
                e.parents.insert(l.parent);
                break;
            }
        }
        if (trash_inode_filter(options, e, r.position, e.inode) == -1) continue;
        back.emplace_back(r.position, std::move(e));
    }
    if (back.empty()) return;

    // The entries are merged in walk order and every index is moved on by
    // the number of records taken back before it.
    std::vector<uint64_t> taken_at;  // new index of each record taken back
    std::vector<_inode_attributes> merged;
    merged.reserve(n + back.size());
    size_t next = 0;
    for (uint64_t i = 0; i <= n; ++i) {
        while (next < back.size() && back[next].first <= i) {
            taken_at.push_back(merged.size());
            merged.push_back(std::move(back[next++].second));
        }
        if (i < n) merged.push_back(std::move(m_entries[i]));
    }
    std::vector<uint64_t> positions;
    positions.reserve(back.size());
    for (const auto& item : back) positions.push_back(item.first);
    const auto moved = [&](uint64_t index) {
        if (index >= n) return index;
        return index + uint64_t(std::upper_bound(positions.begin(), positions.end(), index) - positions.begin());
    };
    m_entries.swap(merged);
    std::vector<_inode_attributes>().swap(merged);
    for (auto& item : m_dir_map) item.second = moved(item.second);
    for (auto& item : m_inode_map) item.second = moved(item.second);
    for (auto& item : m_ref_map) item.second = moved(item.second);
    for (auto& item : m_recycle_dirs) item.second = moved(item.second);
    for (auto& item : m_index_files) item.second = moved(item.second);
    for (auto& item : m_payloads) item.second = moved(item.second);
    for (auto& item : m_r_indexes) {
        for (uint64_t& index : item.second) index = moved(index);
    }
    if (m_root_index != no_index) m_root_index = moved(m_root_index);
    // Filed as the walk files a kept entry: the first of a file reference
    // holds it, and entries of one record number stand in walk order.
    for (const uint64_t t : taken_at) {
        const _inode_attributes& e = m_entries[t];
        auto [slot, added] = m_ref_map.emplace(mft_inode_t(e.sequence, e.inode), t);
        if (!added && slot->second > t) slot->second = t;
        auto [first, last] = m_inode_map.equal_range(e.inode);
        while (first != last && first->second < t) ++first;
        m_inode_map.emplace_hint(first, e.inode, t);
    }
}

bool _trash_inodes::lookup_recycle_dirs(CNtfs* volume, trash_options* options) {
    m_use_index_lookup = 0;
    m_lookup_dirs.clear();
    m_lookup_files.clear();
    m_indexed_live.clear();
    m_indexes_read.clear();
    m_indexed_roots.clear();
    m_live_at = 0;
    m_contradicted.clear();
    m_live_kept.clear();
    if (!volume) return false;
    // A recycle root whose index cannot be read hides what lies below it
    // from the lookup: the walk then takes every record, and what the
    // records below it name as their folder still reaches them.
    bool root_unread = false;
    uint64_t root = 0;
    uint64_t parent = 0;
    std::string resolved;
    const char* root_name = "$Recycle.Bin";
    bool found = find_inode_by_utf8_path(root, parent, resolved, volume, "\\$Recycle.Bin", false, options);
    if (!found) {
        root_name = "RECYCLER";
        found = find_inode_by_utf8_path(root, parent, resolved, volume, "\\RECYCLER", false, options);
    }
    bool root_named = false;
    // The folders' entries, as lean as the lookup needs them: one list
    // reused from folder to folder. Case twins (a case-sensitive folder's)
    // are files of their own.
    index_entry_list list;
    list.keep_case_twins(true);
    // Both recycle roots as the root folder's index names them: one whose
    // record cannot be read is found by neither path above.
    if (get_index_entry_list(volume, list, root_directory, 0, false)) {
        for (const index_entry_list::item& entry : list.live()) {
            const std::string_view name = list.name(entry);
            if (!entry.folder || !recycle_root_name(name)) continue;
            const uint64_t r = reference_record(entry.reference);
            if (r != 0) m_indexed_roots.insert(r);
            if (r != 0) m_indexed_live.add(r, name, true, entry.name_space == 2, root_directory);
            root_named = root_named || (r == root && entry.name_space != 2);
        }
    }
    // The root found by its path is named as its folder's index names it
    // ("$RECYCLE.BIN" on a drive other than the system's), never as it was
    // looked for.
    if (found && root != 0) {
        if (!root_named) m_indexed_live.add(root, root_name, true, false, root_directory);
        m_indexed_roots.insert(root);
    }
    std::vector<uint64_t> folders_read;
    // The files the entries name, one bit per record the volume holds: most
    // are named by a live entry and again from slack, each noted at once and
    // the set filled in order once the walk is over. Numbers past the
    // volume's records are few: they follow, sorted.
    const uint64_t records = std::min<uint64_t>(volume->get_record_count(), uint64_t(1) << 24);
    std::vector<uint64_t> file_bits(size_t((records + 63) / 64), 0);
    std::vector<uint64_t> beyond;
    const auto note_file = [&](uint64_t r) {
        if (r < records)
            file_bits[size_t(r / 64)] |= uint64_t(1) << (r % 64);
        else
            beyond.push_back(r);
    };
    if (found) {
        // Each directory is read once, so stale entries that name the root or
        // a folder already read cannot make the walk loop.
        std::set<uint64_t> queue;
        uint64_t current = root;
        for (;;) {
            const bool read = get_index_entry_list(volume, list, current, 0, true);
            folders_read.push_back(current);
            queue.erase(current);
            if (!read) {
                // A folder whose index cannot be read stops only the lookup
                // below it: its records still name it as their folder.
                root_unread = root_unread || current == root;
                if (current == root || queue.empty()) break;
                current = *queue.begin();
                continue;
            }
            auto take = [&](const index_entry_list::item& entry) {
                const uint64_t r = reference_record(entry.reference);
                if (r == 0) return;
                if (entry.folder) {
                    if (m_lookup_dirs.insert(r).second && r != root) queue.insert(r);
                } else {
                    note_file(r);
                }
            };
            for (const index_entry_list::item& entry : list.live()) take(entry);
            note_live_items(list);
            if (!volume->m_indexes_not_whole.count(current)) m_indexes_read.insert(current);
            for (const index_entry_list::item& entry : list.slack()) take(entry);
            if (queue.empty()) break;
            current = *queue.begin();
        }
    }
    size_t noted = 0;
    for (const uint64_t bits : file_bits) noted += size_t(std::popcount(bits));
    std::sort(beyond.begin(), beyond.end());
    beyond.erase(std::unique(beyond.begin(), beyond.end()), beyond.end());
    m_lookup_files.reserve(noted + beyond.size());
    for (size_t w = 0; w < file_bits.size(); ++w)
        for (uint64_t bits = file_bits[w]; bits; bits &= bits - 1)
            m_lookup_files.push_back(uint64_t(w) * 64 + uint64_t(std::countr_zero(bits)));
    m_lookup_files.insert(m_lookup_files.end(), beyond.begin(), beyond.end());
    // The other recycle root's folders are not looked up, but what their
    // live entries name is noted all the same. Each folder is read once.
    std::set<uint64_t> seen(m_lookup_dirs.begin(), m_lookup_dirs.end());
    seen.insert(root);
    std::vector<uint64_t> folders;
    for (const indexed_item& item : m_indexed_live)
        if (item.is_dir && !seen.count(item.number)) folders.push_back(item.number);
    // Read from the lowest number on, whatever order the hash keeps.
    std::sort(folders.rbegin(), folders.rend());
    while (!folders.empty()) {
        const uint64_t folder = folders.back();
        folders.pop_back();
        if (!seen.insert(folder).second) continue;
        const bool read = get_index_entry_list(volume, list, folder, 0, false);
        folders_read.push_back(folder);
        if (!read) {
            root_unread = root_unread || m_indexed_roots.count(folder) != 0;
            continue;
        }
        for (const uint64_t r : note_live_items(list))
            if (!seen.count(r)) folders.push_back(r);
        if (!volume->m_indexes_not_whole.count(folder)) m_indexes_read.insert(folder);
    }
    m_indexed_live.finish();
    say_indexes_not_whole(*volume, folders_read);
    m_live_at = 0;
    m_contradicted.clear();
    m_live_kept.assign(size_t(m_indexed_live.end() - m_indexed_live.begin()), 0);
    m_use_index_lookup = m_lookup_dirs.empty() || root_unread ? 0 : 1;
    return m_use_index_lookup != 0;
}

void _trash_inodes::say_indexes_not_whole(const CNtfs& volume, const std::vector<uint64_t>& folders) {
    for (const uint64_t folder : folders) {
        if (!volume.m_indexes_not_whole.count(folder) || m_said_records.count(folder)) continue;
        const indexed_item* item = m_indexed_live.find(folder);
        print_error("prob reading folder record %llu (%s): its index could not be read whole: its items are taken from "
                    "the records that name it as their folder\n",
                    static_cast<unsigned long long>(folder),
                    item ? std::string(m_indexed_live.name(*item)).c_str() : "no name read");
        m_said_records.insert(folder);
        ++m_unread_records;
    }
}

void _trash_inodes::indexed_items::finish() {
    if (m_sorted) return;
    // By number, items of one number in the order added: eleven bits at a
    // time from the lowest, as many rounds as the highest number needs (two
    // for a volume of a few hundred thousand records).
    uint64_t highest = 0;
    for (const indexed_item& item : m_items) highest |= item.number;
    std::vector<indexed_item> moved(m_items.size());
    for (unsigned shift = 0; shift < 64 && (highest >> shift) != 0; shift += 11) {
        size_t counts[2048] = {};
        for (const indexed_item& item : m_items) ++counts[(item.number >> shift) & 2047];
        size_t at = 0;
        for (size_t& count : counts) at += std::exchange(count, at);
        for (const indexed_item& item : m_items) moved[counts[(item.number >> shift) & 2047]++] = item;
        m_items.swap(moved);
    }
    std::vector<indexed_item>().swap(moved);
    // Of the names of one number, the first of the longest long names
    // stays; a short alias only when no long name is indexed.
    size_t out = 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (out != 0 && m_items[out - 1].number == m_items[i].number) {
            const indexed_item& kept = m_items[out - 1];
            const indexed_item& next = m_items[i];
            if (kept.short_name != next.short_name ? kept.short_name > next.short_name
                                                   : kept.name_length < next.name_length)
                m_items[out - 1] = next;
            continue;
        }
        m_items[out++] = m_items[i];
    }
    m_items.resize(out);
    m_sorted = true;
}

const _trash_inodes::indexed_item* _trash_inodes::indexed_items::find(uint64_t number) const {
    const auto at = std::lower_bound(m_items.begin(), m_items.end(), number,
                                     [](const indexed_item& a, uint64_t n) { return a.number < n; });
    return at != m_items.end() && at->number == number ? &*at : nullptr;
}

std::vector<uint64_t> _trash_inodes::note_live_items(const index_entry_list& live) {
    std::vector<uint64_t> folders;
    m_indexed_live.reserve(live.live().size());
    for (const index_entry_list::item& e : live.live())
        note_live_item(e.reference, live.name(e), e.folder, e.name_space, e.parent, folders);
    return folders;
}

void _trash_inodes::note_live_item(uint64_t reference, std::string_view name, bool is_dir, uint8_t name_space,
                                   uint64_t parent, std::vector<uint64_t>& folders) {
    const uint64_t r = reference_record(reference);
    if (r == 0) return;
    m_indexed_live.add(r, name, is_dir, name_space == 2, reference_record(parent));
    if (is_dir) folders.push_back(r);
}

void _trash_inodes::read_road_indexes(CNtfs* volume) {
    if (!volume) return;
    std::vector<uint64_t> folders_read;
    // One list reused from folder to folder; it keeps the case twins of a
    // case-sensitive folder, which the live map folds into one.
    index_entry_list list;
    list.keep_case_twins(true);
    for (const auto& [folder, index] : m_recycle_dirs) {
        const bool read = get_index_entry_list(volume, list, folder, 0, false);
        folders_read.push_back(folder);
        if (!read) continue;
        note_live_items(list);
        if (!volume->m_indexes_not_whole.count(folder)) m_indexes_read.insert(folder);
    }
    m_indexed_live.finish();
    say_indexes_not_whole(*volume, folders_read);
    for (const indexed_item& item : m_indexed_live) {
        const uint64_t number = item.number;
        if (!std::binary_search(m_headerless_numbers.begin(), m_headerless_numbers.end(), number) ||
            !m_said_records.insert(number).second)
            continue;
        const std::string name(m_indexed_live.name(item));
        print_error("prob reading %s record %llu (%s): its record is damaged (no FILE signature)%s\n",
                    item.is_dir ? "folder" : "file", static_cast<unsigned long long>(number), name.c_str(),
                    item.is_dir ? "" : lost_index_file_payload(item.folder, name).c_str());
        ++m_unread_records;
    }
}

std::string _trash_inodes::cut_mft_file_text() {
    const uint32_t rs = m_record_size;
    if (!m_source || !m_source->opened || rs < 512) return std::string();
    std::vector<uint8_t> record(rs);
    uint32_t got = rs;
    if (!m_source->read(record.data(), got, 0, false) || got < rs || !fixup_sectors(record.data(), rs, fixup_stride))
        return std::string();
    uint64_t claimed = 0;
    attribute_view a;
    for (attribute_cursor walk = attribute_cursor::of_record(byte_view(record.data(), rs)); walk.next(a);) {
        if (a.type() != ntfs_attr::data || a.name_length() != 0) continue;
        claimed = a.non_resident() ? a.data_size() : a.value_length();
        break;
    }
    const uint64_t held = m_source->disk_size();
    if (held >= claimed) return std::string();
    return "the file holds " + std::to_string(held) + " bytes of the $MFT's " + std::to_string(claimed) +
           "; read as far as it goes";
}

bool _trash_inodes::read_walked_record(const _inode_attributes& e, std::vector<uint8_t>& record) {
    // Only a walked record is read again where the walk found it; a carved
    // one lies elsewhere than its offset says on this source.
    const bool carved = !e.tag.empty() && e.tag != m_tag;
    if (!m_source || !m_source->opened || m_record_size < 512 || carved) return false;
    record.assign(m_record_size, 0);
    uint32_t got = m_record_size;
    return m_source->read(record.data(), got, e.record_offset, m_source->mapping.active != 0) && got == m_record_size &&
           fixup_sectors(record.data(), m_record_size, fixup_stride);
}

std::string _trash_inodes::data_header_problem(const _inode_attributes& e) {
    std::vector<uint8_t> record;
    if (!read_walked_record(e, record)) return std::string();
    bool in_data = false;
    return record_attribute_problem(record.data(), record.size(), e.inode, in_data);
}

void _trash_inodes::say_unreached_records() {
    using ull = unsigned long long;
    std::vector<uint8_t> record;
    auto walked = m_inode_map.cbegin();
    size_t place = 0;
    for (const indexed_item& item : m_indexed_live) {
        // Most the walk kept as it passed them: nothing more is looked up.
        if (place < m_live_kept.size() && m_live_kept[place++]) continue;
        const uint64_t number = item.number;
        const std::string_view indexed_name = m_indexed_live.name(item);
        if (number == 0 || indexed_name.empty() || collected_as_named(*this, number, item.is_dir, walked)) continue;
        const std::string name(indexed_name);
        std::string why = "its record cannot be read";
        record.assign(m_record_size, 0);
        uint32_t got = m_record_size;
        uint64_t at = 0;
        if (m_source && m_record_size >= 512 && !__builtin_mul_overflow(number, uint64_t(m_record_size), &at) &&
            m_source->read(record.data(), got, at + m_mft_offset, m_source->mapping.active != 0) && got == m_record_size) {
            // One rule for every road: the reason the record itself gives.
            bool in_data = false;
            why = record_problem(record.data(), m_record_size, number, true, in_data);
            if (why.empty()) {
                const record_header_view header(byte_view(record.data(), record.size()));
                if (!header.in_use()) {
                    why = "its record is not in use";
                } else if (header.is_directory() != (item.is_dir != 0)) {
                    why = "its record is damaged (its flags)";
                } else if (uint64_t parent = 0; long_name_parent(record.data(), record.size(), parent)) {
                    // The walk left it out for the place its record gives.
                    const bool sid = item.is_dir && sid_folder_name(name);
                    why = std::string("its parent reference ") +
                          (sid && parent == root_directory ? "names the root folder, where no SID folder stands"
                                                           : "names another folder than the index that names it") +
                          " (record " + std::to_string(parent) + ")";
                } else {
                    why = "its record is damaged (no name or folder could be read from it)";
                }
            }
        }
        if (!item.is_dir) why += lost_index_file_payload(item.folder, name);
        print_error("prob reading %s record %llu (%s): %s\n", item.is_dir ? "folder" : "file", static_cast<ull>(number),
                    name.c_str(), why.c_str());
        m_said_records.insert(number);
        ++m_unread_records;
    }
}

void _trash_inodes::stand_in_unread_roots() {
    bool added = false;
    for (const uint64_t number : m_indexed_roots) {
        const indexed_item* named = m_indexed_live.find(number);
        if (!named || m_dir_map.count(number)) continue;
        // Only a root that a folder of the walk names as its own.
        uint64_t sequence = 0;
        bool held = false;
        for (const _inode_attributes& e : m_entries) {
            uint64_t parent = 0;
            if (e.is_dir && e.first_parent(parent) && parent == number) {
                sequence = reference_sequence(*e.parents.begin());
                held = true;
                break;
            }
        }
        if (!held) continue;
        _inode_attributes root;
        root.inode = number;
        root.sequence = static_cast<uint16_t>(sequence);
        root.is_dir = 1;
        root.name = m_indexed_live.name(*named);
        root.parents.insert(root_directory);
        root.tag = m_tag;
        const uint64_t index = m_entries.size();
        m_entries.push_back(std::move(root));
        index_entry(index);
        m_recycle_dirs.emplace(number, index);
        m_root_index = index;
        added = true;
    }
    if (added) rebuild_folder_paths(*this);
}

void _trash_inodes::stand_in_damaged_roots() {
    using ull = unsigned long long;
    struct held {
        uint16_t sequence = 0;
        uint64_t sid_folder = 0;  // the first that names it
        std::string sid_name;
    };
    std::map<uint64_t, held> roots;
    for (const _inode_attributes& e : m_entries) {
        uint64_t parent = 0;
        if (!e.is_dir || !e.in_use || !sid_folder_name(e.name) || !e.first_parent(parent)) continue;
        if (parent == root_directory || parent == e.inode || m_dir_map.count(parent) || roots.count(parent)) continue;
        roots[parent] = {reference_sequence(*e.parents.begin()), e.inode, e.name};
    }
    if (roots.empty()) return;
    std::vector<uint8_t> record;
    for (const auto& [number, h] : roots) {
        // The name its record still holds: kept as no folder in use (its
        // flags damaged), or in bytes the walk could not take.
        std::string name;
        for (auto [at, end] = m_inode_map.equal_range(number); at != end && name.empty(); ++at) {
            if (at->second < m_entries.size() && recycle_root_name(m_entries[at->second].name))
                name = m_entries[at->second].name;
        }
        const bool said = m_damaged_records.count(number) || m_said_records.count(number) ||
                          std::binary_search(m_headerless_numbers.begin(), m_headerless_numbers.end(), number);
        if (!m_mft_spans.empty() && read_numbered_record(number, record, false)) {
            if (name.empty()) {
                std::string probed;
                bool folder = false, own = false;
                if (probe_recycle_name(record.data(), record.size(), probed, folder, own, number, true) && folder &&
                    recycle_root_name(probed))
                    name = std::move(probed);
            }
            // A sound record of another kind: the SID folder's parent
            // reference is the damage (said with the folder chains).
            bool in_data = false;
            if (name.empty() && !said && record_problem(record.data(), record.size(), number, true, in_data).empty())
                continue;
        }
        const bool named = !name.empty();
        _inode_attributes root;
        root.inode = number;
        root.sequence = h.sequence;
        root.is_dir = 1;
        root.name = named ? name : missing_directory_text(number);
        // A recycle root stands in the root folder; one of unknown name, at
        // an unknown place.
        if (named) root.parents.insert(root_directory);
        root.tag = m_tag;
        const uint64_t index = m_entries.size();
        m_entries.push_back(std::move(root));
        index_entry(index);
        m_recycle_dirs.emplace(number, index);
        if (m_root_index == no_index) m_root_index = index;
        if (!named) {
            // The layout its SID folder holds: INFO2 and D... payloads, or $I.
            bool info2 = false, i_file = false;
            for (const _inode_attributes& e : m_entries) {
                uint64_t parent = 0;
                if (e.is_dir || !e.first_parent(parent) || parent != h.sid_folder) continue;
                const index_name_kind kind = index_name_of(e.name);
                info2 = info2 || kind == index_name_kind::info2;
                i_file = i_file || kind == index_name_kind::i_file;
            }
            if (info2 && !i_file) m_old_layout_stand_ins.insert(number);
        }
        if (said && named) continue;
        if (named) {
            print_error("prob reading folder record %llu (%s): its record is not read as a folder, yet SID folder "
                        "record %llu (%s) names it as its own\n",
                        static_cast<ull>(number), name.c_str(), static_cast<ull>(h.sid_folder), h.sid_name.c_str());
        } else {
            print_error("prob reading folder record %llu (no name read): the folder of SID folder record %llu (%s): "
                        "its name and place are unknown; the paths below it begin %s\n",
                        static_cast<ull>(number), static_cast<ull>(h.sid_folder), h.sid_name.c_str(),
                        m_entries[index].name.c_str());
        }
        if (!said) ++m_unread_records;
        m_said_records.insert(number);
    }
    rebuild_folder_paths(*this);
}

bool _trash_inodes::read_numbered_record(uint64_t number, std::vector<uint8_t>& record, bool fix_up) {
    const uint64_t rs = m_record_size;
    if (!m_source || !m_source->opened || rs < 512) return false;
    uint64_t at = 0;
    bool mapped = false;
    if (m_mft_spans.empty()) {
        if (__builtin_mul_overflow(number, rs, &at) || __builtin_add_overflow(at, m_mft_offset, &at)) return false;
        mapped = m_source->mapping.active != 0;
    } else {
        uint64_t before = 0;  // records in the spans before this one
        bool found = false;
        for (const auto& [start, bytes] : m_mft_spans) {
            if (number - before < bytes / rs) {
                at = start + (number - before) * rs;
                found = true;
                break;
            }
            before += bytes / rs;
        }
        if (!found) return false;
    }
    record.assign(rs, 0);
    uint32_t got = uint32_t(rs);
    return m_source->read(record.data(), got, at, mapped) && got == rs &&
           (!fix_up || fixup_sectors(record.data(), uint32_t(rs), fixup_stride));
}

void _trash_inodes::say_broken_folder_chains() {
    using ull = unsigned long long;
    std::set<uint64_t> checked;
    std::vector<uint64_t> chain;
    std::vector<uint8_t> record;
    // Whether a record said or noted as damaged already is the break.
    auto known_damaged = [&](uint64_t number) {
        return m_said_records.count(number) || m_damaged_records.count(number) || m_refused_records.count(number) ||
               m_record_problems.count(number);
    };
    auto say = [&](const _inode_attributes& e, const char* why, uint64_t parent) {
        // A record said damaged already is not said again.
        if (m_damaged_records.count(e.inode) || !m_said_records.insert(e.inode).second) return;
        print_error("prob reading %s record %llu (%s): its parent reference %s (record %llu)\n", e.is_dir ? "folder" : "file",
                    static_cast<ull>(e.inode), e.name.c_str(), why, static_cast<ull>(parent));
        ++m_unread_records;
    };
    // The folder the last chain was checked up to: most records of the
    // road lie in one SID folder, which one look at the set tells again.
    uint64_t last_checked = ~0ull;
    auto follow = [&](uint64_t index) {
        if (index < m_entries.size()) {
            // The first step below, where it ends at once.
            const _inode_attributes& e = m_entries[index];
            uint64_t parent = 0;
            if (e.first_parent(parent) && parent == last_checked && parent != root_directory && parent != e.inode) return;
        }
        chain.clear();
        for (size_t depth = 0; index < m_entries.size() && depth < 1024; ++depth) {  // as deep as any path (k_max_path_depth)
            const _inode_attributes& e = m_entries[index];
            uint64_t parent = 0;
            if (!e.first_parent(parent)) return;
            chain.push_back(e.inode);
            if (parent == root_directory) {
                // A SID folder stands in a recycle root, never in the root folder.
                if (e.is_dir && e.in_use && sid_folder_name(e.name))
                    say(e, "names the root folder, where no SID folder stands", parent);
                return;
            }
            if (std::find(chain.begin(), chain.end(), parent) != chain.end()) {
                if (e.in_use) say(e, "closes a loop of folders", parent);
                return;
            }
            if (parent == last_checked) return;
            last_checked = parent;
            if (!checked.insert(parent).second) return;
            const auto folder = m_dir_map.find(parent);
            if (folder == m_dir_map.end() || folder->second >= m_entries.size()) {
                // A folder the walk left out, or one whose record is said
                // damaged, is no fault of this record.
                if (!e.in_use || known_damaged(parent)) return;
                if (read_numbered_record(parent, record)) {
                    const record_header_view header(byte_view(record.data(), record.size()));
                    if (header.is_file() && header.is_directory()) return;
                }
                say(e, "names no folder", parent);
                return;
            }
            index = folder->second;
        }
    };
    for (const auto* road : {&m_index_files, &m_payloads}) {
        for (const auto& item : *road) follow(item.second);
    }
    // Where a folder's index names the record, a record that names another
    // folder is said too.
    say_renamed_road_records(true);
}

void _trash_inodes::say_damaged_road_records() {
    say_renamed_road_records(false);
    // The walk judged only the records on the road (the recycle folders,
    // what their indexes name, the files kept in them), in use or not: a
    // deleted index file's row, a payload's times and size are read from
    // them all the same.
    for (const auto& [number, why] : m_record_problems) {
        for (auto [at, end] = m_inode_map.equal_range(number); at != end; ++at) {
            if (at->second >= m_entries.size()) continue;
            const _inode_attributes& e = m_entries[at->second];
            // A carved entry was read elsewhere than the walk's record; an
            // index file that gave no data is said where its data is read.
            if (e.inode != number || m_said_records.count(number) || (!e.tag.empty() && e.tag != m_tag) ||
                (!e.is_dir && is_index_name(e.name) && e.file_data.empty()))
                continue;
            print_error("prob reading %s record %llu (%s): %s\n", e.is_dir ? "folder" : "file",
                        static_cast<unsigned long long>(number), e.name.c_str(), why.c_str());
            m_said_records.insert(number);
            ++m_unread_records;
        }
    }
}

void _trash_inodes::say_renamed_road_records(bool parents) {
    for (const contradicted_record& r : m_contradicted) {
        const bool moved = r.parent != r.item->folder;
        if (parents ? r.renamed || !moved : !r.renamed) continue;
        if (!m_said_records.insert(r.number).second) continue;
        const std::string why =
            r.renamed ? "its name is not the one its folder's index gives (" + std::string(m_indexed_live.name(*r.item)) + ")"
                      : "its parent reference names record " + std::to_string(r.parent) +
                            ", not the folder whose index names it (record " + std::to_string(r.item->folder) + ")";
        print_error("prob reading %s record %llu (%s): %s\n", r.is_dir ? "folder" : "file",
                    static_cast<unsigned long long>(r.number), r.name.c_str(), why.c_str());
        ++m_unread_records;
    }
}

void _trash_inodes::say_refused_records() {
    for (const auto& [number, r] : m_refused_records) {
        if (!m_said_records.insert(number).second) continue;
        print_error("prob reading %s record %llu (%s): %s\n", r.folder ? "folder" : "file",
                    static_cast<unsigned long long>(number), r.name.c_str(), r.why.c_str());
        ++m_unread_records;
    }
}

namespace {

// The bytes of a payload's Zone.Identifier that lies in clusters, into its
// zone_data: empty with the reason when none could be read, the reason
// alone when only part was.
std::string read_zone_clusters(_trash_inodes& c, _inode_attributes& e) {
    std::vector<LCN_RUN_EX> runs;
    if (!_cluster_run::_generate_lcn_list(e.zone_runs.get(), runs) || runs.empty()) return "its run list names no cluster";
    const uint32_t want = std::min(e.zone_size, zone_read_limit);
    std::vector<uint8_t> bytes;
    std::string why;
    if (e.zone_compressed) {
        if (!c.m_stream_volume) return "it is compressed and no volume is open to decode it";
        bytes.reserve(want);
        read_nonresident_stream(c.m_stream_volume, &bytes, nullptr, nullptr, nullptr, runs, 0, want, 0,
                                stream_sink_vector);
        if (bytes.size() > want) bytes.resize(want);
    } else {
        // Only the bytes that lie on the source are read: a cut image ends
        // inside the runs, or names clusters past its end.
        const uint32_t cluster = c.m_cluster_bytes;
        const uint64_t placed = std::min<uint64_t>(want, lcn_runs_total_bytes(runs, cluster, false));
        const uint32_t held = uint32_t(std::min(placed, bytes_on_device(runs, cluster, *c.m_source)));
        if (held < placed) {
            why = held == 0 ? "its clusters lie past the source's end"
                            : std::to_string(held) + " of its " + std::to_string(want) + " bytes lie on the source";
        }
        if (held != 0) {
            bytes.assign(held, 0);
            uint32_t size = held;
            uint64_t status = 0;  // sparse clusters read as zeros
            if (!c.m_source->read_mapped(runs, cluster, 0, bytes.data(), size, status)) {
                bytes.clear();
            } else {
                bytes.resize(std::min(size, held));
            }
        }
    }
    if (why.empty() && bytes.size() < want) {
        why = bytes.empty() ? "its clusters could not be read"
                            : std::to_string(bytes.size()) + " of its " + std::to_string(want) + " bytes could be read";
    }
    e.zone_data = std::move(bytes);
    return why;
}

}  // namespace

void _trash_inodes::read_payload_zones(trash_options& options) {
    using ull = unsigned long long;
    // The clusters of a volume are read on its walk and on a raw scan; an
    // extracted $MFT holds none.
    const bool clusters = m_source && m_cluster_bytes != 0 && (m_reads_clusters || options.rawscan);
    uint64_t zone_bytes = 0;
    for (const auto& [name, indexes] : m_r_indexes) {
        for (const uint64_t index : indexes) {
            if (index >= m_entries.size()) continue;
            _inode_attributes& e = m_entries[index];
            // A deleted record's clusters may hold anything since.
            if (e.zone_runs.empty() || !e.zone_data.empty() || e.zone_size == 0 || !e.in_use) continue;
            const std::string& named = e.full_path.empty() ? e.name : e.full_path;
            if (!clusters) {
                print_error("note: %s: its Zone.Identifier lies in clusters, which an extracted $MFT does not hold\n",
                            named.c_str());
                continue;
            }
            // Streams whose runs all name the same clusters could each ask
            // for them again: together they get what the source holds.
            const uint64_t want = std::min(e.zone_size, zone_read_limit);
            const uint64_t source = m_source->disk_size();
            if (want > source - std::min(source, zone_bytes)) {
                print_error("prob reading Zone.Identifier: %s (record %llu): not read: its %llu bytes and the %llu of "
                            "the streams read before it are more than the source's %llu\n",
                            named.c_str(), static_cast<ull>(e.inode), static_cast<ull>(want),
                            static_cast<ull>(zone_bytes), static_cast<ull>(source));
                ++m_unread_files;
                continue;
            }
            zone_bytes += want;
            const std::string why = read_zone_clusters(*this, e);
            if (e.zone_size > zone_read_limit) {
                print_error("note: %s (record %llu): its Zone.Identifier of %u bytes is read as far as its first %u\n",
                            named.c_str(), static_cast<ull>(e.inode), e.zone_size, zone_read_limit);
            }
            if (why.empty()) continue;
            print_error("prob reading Zone.Identifier: %s (record %llu): %s\n", named.c_str(), static_cast<ull>(e.inode),
                        why.c_str());
            ++m_unread_files;
        }
    }
}
