#include "lister/dir_reading.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "frame/options/cmd_params.h"
#include "frame/options/file_filter.h"
#include "lister/lister_options.h"
#include "lister/mft_survey.h"
#include "ntfs/context/record_utils.h"
#include "ntfs/format/attribute_types.h"
#include "ntfs/format/cursors.h"
#include "ntfs/format/record_views.h"
#include "ntfs/index/dir_children.h"
#include "ntfs/paths/link_graph.h"
#include "ntfs/paths/path_lookup.h"
#include "ntfs/records/attribute_stats.h"
#include "ntfs/tools/attribute_window.h"
#include "ntfs/volume/attribute_extents.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/record_names.h"
#include "ntfs/volume/volume_problems.h"
#include "disk/data_run.h"
#include "disk/file_reference.h"
#include "util/text/case_trim.h"
#include "util/text/uni.h"

namespace {

enum class verdict { pass, fail, on_data };

// The filter entries without a byte signature, kept for the list they came
// from: entries are tested per file, the list is built once.
const std::vector<filename_filter>& name_entries(const std::vector<filename_filter>& filters) {
    thread_local std::vector<filename_filter> from, names;
    if (from != filters) {
        from = filters;
        names.clear();
        for (const auto& e : filters)
            if (e.signature.empty()) names.push_back(e);
    }
    return names;
}

// A file's test against the filters and time window of o, without its data.
// Nothing on the host is consulted: a host file of the evidence path's name
// would otherwise decide the listing (its times for a zero modification
// time, its bytes for a signature). A signature entry the names leave open
// is decided on the entry's data (on_data).
verdict file_verdict(const cmd_params& o, const std::wstring& key, uint64_t modified, uint64_t created) {
    const bool window = o.start_set || o.stop_set;
    if (o.filters.empty() && !window) return verdict::pass;
    file_stats stats;
    if (window) {
        if (modified == 0) return verdict::fail;
        stats.mtime = modified;
        stats.btime = created;
        stats.time_type = 1;
        if (!file_passes_filters(&o, nullptr, key, {}, &stats, false)) return verdict::fail;
    }
    const bool signatures = std::any_of(o.filters.begin(), o.filters.end(),
                                        [](const filename_filter& e) { return !e.signature.empty(); });
    if (!signatures) return file_passes_filters(nullptr, nullptr, key, o.filters, nullptr, false) ? verdict::pass
                                                                                                : verdict::fail;
    const auto& names = name_entries(o.filters);
    if (!names.empty() && file_passes_filters(nullptr, nullptr, key, names, nullptr, false)) return verdict::pass;
    return verdict::on_data;
}

// A record's walk for record_attributes_whole's verdict, kept when the
// reading of its rows made it (done).
struct walked_record {
    bool done = false;
    bool whole = false;
    attributes_whole_check check;
};

// The entry's attributes as collected items, in the library's order
// (attribute id, then type). A record's own attributes are taken through the
// cursor; one whose attributes continue in extension records (it holds an
// $ATTRIBUTE_LIST) is read whole by the library. The items of the vector
// are reused from entry to entry: a listing reads one entry after another.
// The walk also feeds `walked`: a record without a list is walked whole
// here, as record_attributes_whole would walk it, and its verdict kept.
bool entry_attributes(CNtfs& volume, const uint8_t* record, uint32_t record_size, uint64_t entry,
                      std::vector<_test_attribute_stats>& items, std::vector<_test_attribute_stats*>& ordered,
                      bool& listed, walked_record* walked) {
    ordered.clear();
    listed = false;
    size_t count = 0;
    const byte_view bytes(record, record_size);
    const uint64_t reference = (uint64_t(record_header_view(bytes).sequence()) << 48) | reference_record(entry);
    attribute_stop_rule rule = attribute_rules::inside_record;
    rule.max_length = record_size;
    auto cursor = attribute_cursor::of_record(bytes, rule);
    attribute_view a;
    bool sound = true;
    while (cursor.next(a)) {
        if (walked) sound = walked->check.add(a) && sound;
        if (a.type() == ntfs_attr::attribute_list) {
            listed = true;
            if (!get_inode_attributes(volume, entry, items)) return false;
            for (auto& item : items) ordered.push_back(&item);
            return true;
        }
        if (count == items.size()) items.emplace_back();
        _test_attribute_stats& item = items[count];
        item.record_size = record_size;
        if (!attribute_stats_from_header(item, reference, entry, a.bytes().data(), uint32_t(a.bytes().size())))
            continue;
        // Object identifiers are those of 16-byte values, as the library has them.
        if (item.head.key.type == ntfs_attr::object_id && a.value_length() != 16)
            std::memset(item.head.res.object_id, 0, sizeof item.head.res.object_id);
        ++count;
    }
    if (walked && record_size >= 0x30) {
        walked->whole = sound && walked->check.whole(bytes, cursor);
        walked->done = true;
    }
    for (size_t i = 0; i < count; ++i) ordered.push_back(&items[i]);
    std::sort(ordered.begin(), ordered.end(), [](const _test_attribute_stats* x, const _test_attribute_stats* y) {
        return x->head.key.id != y->head.key.id ? x->head.key.id < y->head.key.id : x->head.key.type < y->head.key.type;
    });
    return true;
}

uint64_t stream_size(const _test_attribute_stats& a) {
    return a.head.key.non_resident ? a.head.nr.allocated : a.head.res.v.value_length;
}

std::wstring lowered(std::wstring text) { return to_lower_wide(text); }

// The rows of one name of an entry; row holds the entry's facts.
void add_rows(CNtfs& volume, NTFS_DIR_TYPE& row, const std::wstring& long_name, const uint64_t object_id[2],
              const std::vector<_test_attribute_stats*>& attributes, std::multiset<NTFS_DIR_TYPE>& rows,
              uint8_t with_index_streams, uint8_t dir_name_in_path, cmd_params* filter_opts) {
    row.name = long_name;
    bool on_data = false;
    uint32_t type = NTFS_DIR_TYPE::k_file;
    thread_local std::wstring key;
    key.reserve(row.path.size() + 1 + long_name.size());
    key.assign(row.path);
    size_t inserted = 0;
    if (!row.is_directory()) {
        key += L'\\';
        key += long_name;
        to_lower_wide(key);
        if (filter_opts) {
            const verdict v = file_verdict(*filter_opts, key, row.si_modify_time, row.si_create_time);
            if (v == verdict::fail) return;
            on_data = v == verdict::on_data;
        }
    } else {
        type = NTFS_DIR_TYPE::k_directory;
        if (dir_name_in_path) {
            key += L'\\';
            key += long_name;
        }
        to_lower_wide(key);
        row.type = type;
        row.size = 0;
        row.sort_key = key;
        row.object_id[0] = object_id[0];
        row.object_id[1] = object_id[1];
        rows.insert(row);
        ++inserted;
        row.object_id[0] = row.object_id[1] = 0;
    }

    for (_test_attribute_stats* item : attributes) {
        _test_attribute_stats& a = *item;
        row.type = type;
        row.sort_key = key;
        const uint32_t kind = a.head.key.type;
        if (kind == ntfs_attr::data) {
            row.size = stream_size(a);
            if (a.attribute_name.empty()) {
                row.name = long_name;
                if (type == NTFS_DIR_TYPE::k_directory) row.name += L"<dir data entry>";
                if (on_data && filter_opts) {
                    if (!verify_attribute_ranges(a, &volume, filter_opts->filters)) return;
                    on_data = false;
                }
                row.object_id[0] = object_id[0];
                row.object_id[1] = object_id[1];
                rows.insert(row);
                ++inserted;
                row.object_id[0] = row.object_id[1] = 0;
            } else if (!on_data) {
                const std::wstring stream = uni::to_wide(a.attribute_name);
                row.name = long_name + L":" + stream;
                row.type = NTFS_DIR_TYPE::k_data_stream;
                row.sort_key = lowered(key + L":" + stream);
                rows.insert(row);
                ++inserted;
            }
        } else if (kind == ntfs_attr::index_allocation && with_index_streams && !a.attribute_name.empty()) {
            const std::wstring stream = uni::to_wide(a.attribute_name);
            row.size = stream_size(a);
            row.name = long_name == L"." ? stream : long_name + L":" + stream;
            row.type = NTFS_DIR_TYPE::k_index_stream;
            row.sort_key = lowered(key + L":" + stream);
            rows.insert(row);
            ++inserted;
        }
    }

    if (inserted == 0 && !on_data) {
        row.type = type;
        row.size = 0;
        row.name = long_name;
        row.sort_key = key;
        row.object_id[0] = object_id[0];
        row.object_id[1] = object_id[1];
        rows.insert(row);
    }
}

// What one entry gave: its rows (none when the filters left it out), no name
// under the parent, or a record whose attributes do not read.
enum class entry_outcome { rows, no_name, unread };

// The sizes of an entry's non-resident attributes against the bytes their
// runs hold. Of an entry with an attribute list, whose attributes may be
// split over records (one item a piece, or pieces merged whatever their
// VCNs), each is judged once, whole, as the reader of extents joins it:
// sizes from VCN 0, the runs of the extents the list leads to.
void note_stream_sizes(CNtfs& volume, uint64_t entry, const uint8_t* record,
                       const std::vector<_test_attribute_stats*>& attributes, bool listed,
                       std::set<stream_size_fault>& faults) {
    if (volume.m_cluster_size <= 0) return;
    const uint32_t cluster = uint32_t(volume.m_cluster_size);
    thread_local attribute_reader reader;
    thread_local joined_attribute whole;
    thread_local std::vector<uint16_t> units;
    thread_local std::vector<uint8_t> name;
    for (auto it = attributes.begin(); it != attributes.end(); ++it) {
        const _test_attribute_stats& a = **it;
        if (!a.head.key.non_resident) continue;
        auto same = [&a](const _test_attribute_stats* other) {
            return other != &a && other->head.key.type == a.head.key.type && other->attribute_name == a.attribute_name;
        };
        if (!listed) {
            judge_stream_sizes(stream_label(a.head.key.type, a.attribute_name), entry, a.head.nr.allocated,
                               a.head.nr.data_size, a.head.nr.valid_size, lcn_runs_total_bytes(a.runs, cluster, false),
                               cluster, faults);
            continue;
        }
        // Its first item stands for it.
        if (std::any_of(attributes.begin(), it, same)) continue;
        units.clear();
        name.clear();
        uni::utf8_to_utf16(units, a.attribute_name);
        for (const uint16_t u : units) {
            name.push_back(uint8_t(u));
            name.push_back(uint8_t(u >> 8));
        }
        if (!reader.read(volume, entry, record, volume.m_mft_record_size, a.head.key.type,
                         byte_view(name.data(), name.size()), whole) ||
            !whole.non_resident || whole.damage.no_first_extent)
            continue;
        judge_stream_sizes(stream_label(a.head.key.type, a.attribute_name), entry, whole.allocated_size,
                           whole.data_size, whole.initialized_size, lcn_runs_total_bytes(whole.runs, cluster, false),
                           cluster, faults);
    }
}

// as_folder: listed as a folder whatever its header's flags say. The sizes
// of its streams are judged into size_faults when given.
entry_outcome collect_entry_rows(CNtfs& volume, const uint8_t* record, uint64_t entry, uint64_t parent,
                                 const wchar_t* path, std::multiset<NTFS_DIR_TYPE>& rows, uint8_t with_index_streams,
                                 uint8_t dir_name_in_path, cmd_params* filter_opts, bool as_folder = false,
                                 std::set<stream_size_fault>* size_faults = nullptr, walked_record* walked = nullptr) {
    const uint32_t record_size = volume.m_mft_record_size;
    file_name_ptr_map names;
    if (!get_file_names(names, &volume, entry, record, true, parent) || names.empty()) return entry_outcome::no_name;

    // Kept from entry to entry (a listing reads one after another, and this
    // never calls itself): its texts keep their capacity.
    thread_local NTFS_DIR_TYPE row;
    row.clear();
    row.populate(names);
    // One set of rows per link under the parent: every name but DOS-only ones
    // (a lone name whatever its kind). Two links in one directory are two
    // files to the examiner; one set would hide the second name.
    // Each set carries its own name's times (and those of the short name
    // that goes with it), not the first name's: links made on other days
    // hold other times. Each name with its place in row.file_names, which
    // follows the map.
    thread_local std::vector<std::pair<size_t, const std::wstring*>> long_names;
    long_names.clear();
    if (names.size() == 1) {
        long_names.emplace_back(0, &names.begin()->second.name);
    } else {
        size_t i = 0;
        for (const auto& [key, name] : names) {
            if (!name.is_dos) long_names.emplace_back(i, &name.name);
            ++i;
        }
    }

    const uint8_t* si = nullptr;
    if (!find_attribute_by_type(record, int32_t(ntfs_attr::standard_information), &si, record_size) || !si)
        return entry_outcome::unread;
    const byte_view record_bytes(record, record_size);
    const size_t si_at = size_t(si - record);
    if (si_at >= record_size) return entry_outcome::unread;
    const byte_view from_si = record_bytes.tail(si_at);
    const attribute_view si_attribute(from_si.head(attribute_view(from_si).length()));
    byte_view si_value;
    si_attribute.value(si_value);
    const standard_information_view times(si_value);
    const record_header_view header(record_bytes);
    row.record_flags = header.flags();
    if (as_folder) row.record_flags |= NTFS_DIR_TYPE::k_flag_directory;
    row.seq_num = header.sequence();
    row.path = path;
    row.mft_entry = entry;
    row.parent_entry = parent;
    row.si_create_time = times.created();
    row.si_modify_time = times.modified();
    row.si_mft_change_time = times.mft_changed();
    row.si_access_time = times.accessed();
    row.si_attributes = times.file_attributes();

    thread_local std::vector<_test_attribute_stats> items;
    thread_local std::vector<_test_attribute_stats*> attributes;
    bool listed = false;
    if (!entry_attributes(volume, record, record_size, entry, items, attributes, listed, walked))
        return entry_outcome::unread;
    if (size_faults) note_stream_sizes(volume, entry, record, attributes, listed, *size_faults);

    uint64_t object_id[2] = {0, 0};
    for (const _test_attribute_stats* item : attributes) {
        const _test_attribute_stats& a = *item;
        if (a.head.key.type == ntfs_attr::reparse_point && !a.file_name.empty()) {
            // The target as the walker reads it, from the record itself or
            // through its attribute list.
            row.symlink = uni::to_wide(a.file_name);
            break;
        }
        if (a.head.key.type == ntfs_attr::object_id) std::memcpy(object_id, a.head.res.object_id, sizeof object_id);
    }

    static const std::wstring k_no_name;
    if (long_names.empty()) {
        add_rows(volume, row, k_no_name, object_id, attributes, rows, with_index_streams, dir_name_in_path,
                 filter_opts);
        return entry_outcome::rows;
    }
    // One long name (the usual file) keeps every name under the parent, its
    // short name among them, as it stands.
    if (long_names.size() == 1) {
        add_rows(volume, row, *long_names[0].second, object_id, attributes, rows, with_index_streams,
                 dir_name_in_path, filter_opts);
        return entry_outcome::rows;
    }
    thread_local std::vector<_NTFS_FILE_NAME_EX> all;
    all = row.file_names;
    for (const auto& [at, name] : long_names) {
        row.keep_own_names(all, at);
        add_rows(volume, row, *name, object_id, attributes, rows, with_index_streams, dir_name_in_path, filter_opts);
    }
    return entry_outcome::rows;
}

}  // namespace

bool collect_dir_entries(CNtfs* volume, const uint8_t* record, uint64_t entry, uint64_t parent, const wchar_t* path,
                         std::multiset<NTFS_DIR_TYPE>& rows, uint8_t with_index_streams, uint8_t dir_name_in_path,
                         cmd_params* filter_opts, bool as_folder, std::set<stream_size_fault>* size_faults) {
    if (!volume) return false;
    if (!record || !path) return true;
    collect_entry_rows(*volume, record, entry, parent, path, rows, with_index_streams, dir_name_in_path, filter_opts,
                       as_folder, size_faults);
    return true;
}

std::unique_ptr<uint8_t[]> record_buffer(CNtfs* volume) {
    if (!volume || !volume->validate(nullptr) || volume->m_mft_record_size == 0) return nullptr;
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[volume->m_mft_record_size]);
}

directory_reading read_directory_rows(CNtfs* volume, const std::wstring& path, uint64_t dir_record,
                                      std::multiset<NTFS_DIR_TYPE>& rows, uint8_t with_index_streams,
                                      cmd_params* filter_opts, bool with_deleted) {
    directory_reading got;
    const auto buffer = record_buffer(volume);
    if (!buffer) return got;
    const uint32_t record_size = volume->m_mft_record_size;
    uint8_t* data = buffer.get();

    bool own_rows = false;
    uint32_t length = record_size;
    const bool own_read = volume->read_file_record(dir_record, &data, nullptr, &length, false);
    if (own_read) {
        // A folder its record does not mark as one (said where its entry was
        // read) is listed as the folder its index shows.
        const bool as_folder = !record_header_view(byte_view(data, length)).is_directory() &&
                               read_children(volume, dir_record, false).read;
        // Once per parent: each call gives the rows of every name under that
        // parent, so a record of many links (a damaged flag can make any
        // file a folder) is not listed once per name over again.
        file_name_ptr_map names;
        std::set<uint64_t> parents;
        if (get_all_file_names(names, volume, dir_record, data))
            for (const auto& [name_key, name] : names) {
                if (!parents.insert(reference_record(name.parent)).second) continue;
                collect_entry_rows(*volume, data, dir_record, reference_record(name.parent), path.c_str(), rows,
                                   with_index_streams, 0, filter_opts, as_folder);
                own_rows = true;
            }
    }
    const record_header_view folder(byte_view(data, own_read ? length : 0));
    const int32_t sequence = own_read ? folder.sequence() : -1;
    got = collect_children(volume, dir_record, path, data, rows, with_index_streams, filter_opts, sequence,
                           !own_read || !folder.is_directory() || folder.in_use(), with_deleted);
    got.read = got.read || own_rows;
    if (!own_read) {
        // Its index is in the record that did not read: one gap, not two.
        got.gaps = listing_gaps();
        got.gaps.unread_records = 1;
    }
    return got;
}

bool read_directory(CNtfs* volume, const std::wstring& path, uint64_t dir_record, std::multiset<NTFS_DIR_TYPE>& rows,
                    uint8_t with_index_streams, cmd_params* filter_opts) {
    return read_directory_rows(volume, path, dir_record, rows, with_index_streams, filter_opts).read;
}

namespace {

// What a listed record's own bytes lost, for the child of a folder and the
// start entry alike: an attribute list that does not read, attributes with
// damaged headers (said apart for a record whose rows were lost whole), an
// attribute of a type no NTFS attribute has (said in either case: it may
// be why the rows were lost).
// walked: the record's walk when the reading of its rows made it.
void note_record_damage(CNtfs& volume, uint64_t entry, const uint8_t* record, entry_outcome got,
                        listing_gaps& gaps, const walked_record* walked = nullptr) {
    attributes_whole_check own;
    const bool whole =
        walked && walked->done ? walked->whole : record_attributes_whole(record, volume.m_mft_record_size, own);
    const attributes_whole_check& check = walked && walked->done ? walked->check : own;
    if (check.unknown_type()) gaps.records.unknown_types[entry] = check.unknown_type();
    if (got == entry_outcome::unread) return;
    if (!whole) ++gaps.cut_records;
    else {
        const record_header_view header(byte_view(record, volume.m_mft_record_size));
        const uint64_t base = reference_record(header.base_reference());
        note_misplaced_attributes(check, entry, base == 0 ? entry : base, header.in_use(), gaps.records);
    }
    if (!check.listed()) return;
    // A list whose entries name records that do not hold their attributes
    // is said as such (entries naming the record itself are not followed by
    // the reading); else one that does not read is.
    std::map<uint64_t, uint32_t> not_held;
    list_entries_not_held(&volume, entry, record, not_held);
    for (const auto& [named, entries] : not_held) gaps.records.list_entries_not_held[{entry, named}] = entries;
    if (not_held.empty() && !attribute_list_reads(&volume, entry, record)) gaps.unread_lists.insert(entry);
}

// The entries' keys whose name, under its parent, the record does not hold:
// each names a file the listing does not show. A record with no name that
// reads is said as such. A name in the folder that gives the folder a
// sequence number its record does not hold (folder_sequence; -1 unknown) is
// said too: the record names an earlier file of that number as its folder.
// A record without an attribute list is checked on its own bytes; one with
// a list, through every name the list leads to.
void note_misnamed(CNtfs& volume, uint64_t entry, const uint8_t* record, const index_children& index,
                   index_children::key_range keys, uint64_t folder, int32_t folder_sequence, listing_gaps& gaps) {
    const auto stale = [&](uint64_t parent) {
        const uint16_t named = reference_sequence(parent);
        if (reference_record(parent) != folder || named == 0 || folder_sequence < 0 || named == folder_sequence)
            return;
        chain_break b;
        b.from = entry;
        b.folder = parent;
        b.why = chain_break::stale;
        b.held_sequence = uint16_t(folder_sequence);
        gaps.stale_parents.insert(b);
    };
    const auto misnamed = [&](const index_key& key) {
        gaps.misnamed_children.insert({entry, uni::to_utf8(index.wide_name_of(key))});
    };
    thread_local std::vector<held_file_name> held;
    if (own_file_names(record, volume.m_mft_record_size, held)) {
        if (held.empty()) return;
        for (const held_file_name& name : held) {
            stale(name.parent);
            // A short name is written only beside a long name in its folder.
            const uint64_t in = reference_record(name.parent);
            if (name.name_space == 2 && std::none_of(held.begin(), held.end(), [&](const held_file_name& h) {
                    return h.name_space != 2 && reference_record(h.parent) == in;
                }))
                gaps.records.short_names_apart.insert({entry, in});
        }
        for (auto it = keys.first; it != keys.second; ++it) {
            const byte_view name = index.name_of(it->second);
            const bool found = std::any_of(held.begin(), held.end(), [&](const held_file_name& h) {
                return reference_record(h.parent) == it->second.parent && h.units.size() == name.size() &&
                       std::memcmp(h.units.data(), name.data(), name.size()) == 0;
            });
            if (!found) misnamed(it->second);
        }
        return;
    }
    file_name_ptr_map names;
    if (!get_file_names(names, &volume, entry, record, true, k_any_parent) || names.empty()) return;
    for (const auto& [key, name] : names) stale(name.parent);
    for (auto it = keys.first; it != keys.second; ++it) {
        const std::wstring wanted = index.wide_name_of(it->second);
        const bool found = std::any_of(names.begin(), names.end(), [&](const auto& h) {
            return reference_record(h.second.parent) == it->second.parent && h.second.name == wanted;
        });
        if (!found) misnamed(it->second);
    }
}

// The $MFT's own bitmap of the volume, read once per volume opened: each
// child listed is held to its bit. Empty when it does not read.
const std::vector<uint8_t>& mft_bitmap_of(CNtfs& volume) {
    thread_local const CNtfs* of = nullptr;
    thread_local uint64_t instance = 0;
    thread_local std::vector<uint8_t> bits;
    if (of != &volume || instance != volume.instance()) {
        of = &volume;
        instance = volume.instance();
        const uint64_t records = volume.get_record_count();
        if (!read_mft_bitmap(volume, 0, (records + 7) / 8, bits)) bits.clear();
    }
    return bits;
}

// A listed record whose header another structure contradicts: its own
// record-number field against the record read, its in-use flag against its
// bit in the $MFT's bitmap (bits: mft_bitmap_of the volume, fetched once a
// folder).
void note_record_header(const std::vector<uint8_t>& bits, uint64_t entry, const record_header_view& header,
                        listing_gaps& gaps) {
    if (header.holds_record_number() && record_number_disagrees(entry, header.record_number(), header.in_use()))
        gaps.records.misnumbered[entry] = header.record_number();
    if (entry / 8 >= bits.size()) return;
    const bool marked = (bits[size_t(entry / 8)] >> (entry % 8)) & 1;
    if (marked != header.in_use()) gaps.records.in_use_disagreements[entry] = header.in_use();
}

// Records in use that name the folder (its sequence number too) as theirs
// while its index names them not: entries its index lost, or a folder record
// put back to an older copy (a write lost). Listed from their records as the
// index's children are, each row marked, and counted for the folder.
void list_unindexed_children(CNtfs& volume, const directory_children& index, uint64_t dir_record, uint16_t sequence,
                             const std::wstring& path, uint8_t* record, std::multiset<NTFS_DIR_TYPE>& rows,
                             uint8_t with_index_streams, cmd_params* filter_opts, directory_reading& got) {
    auto named = index.children.begin();
    uint64_t previous = ~0ull;
    std::multiset<NTFS_DIR_TYPE> found;
    for (const uint64_t reference : survey_of(volume).children_of(dir_record)) {
        const mft_inode_t child(reference);
        if (child.sequence() != sequence || child.record() == previous) continue;
        previous = child.record();
        // Both come in record order: the index's children are passed once.
        while (named != index.children.end() && named->record() < child.record()) ++named;
        if (named != index.children.end() && named->record() == child.record()) continue;
        uint32_t length = volume.m_mft_record_size;
        if (!volume.read_file_record(child.record(), &record, nullptr, &length, false)) continue;
        note_record_header(mft_bitmap_of(volume), child.record(), record_header_view(byte_view(record, length)),
                           got.gaps);
        found.clear();
        walked_record walked;
        const entry_outcome outcome =
            collect_entry_rows(volume, record, child.record(), dir_record, path.c_str(), found, with_index_streams, 1,
                               filter_opts, false, &got.gaps.records.stream_sizes, &walked);
        note_record_damage(volume, child.record(), record, outcome, got.gaps, &walked);
        if (outcome != entry_outcome::rows) continue;
        ++got.gaps.unindexed_children[dir_record];
        for (NTFS_DIR_TYPE row : found) {
            row.unindexed = true;
            rows.insert(std::move(row));
        }
        got.read = true;
    }
}

// Records named only by the blocks its index's bitmap marks free: what the
// folder once held. One that is not in use and still holds its name in the
// folder is listed from its record, as deleted; one reused since, or named
// again by a live entry, is not the entry's file. Slack is never judged.
void list_freed_children(CNtfs& volume, const directory_children& index, uint64_t dir_record,
                         const std::wstring& path, uint8_t* record, std::multiset<NTFS_DIR_TYPE>& rows,
                         uint8_t with_index_streams, cmd_params* filter_opts) {
    auto live = index.children.begin();
    uint64_t previous = ~0ull;
    std::multiset<NTFS_DIR_TYPE> found;
    for (const mft_inode_t& child : index.freed) {
        const uint64_t number = child.record();
        if (number == previous || number == dir_record) continue;
        previous = number;
        while (live != index.children.end() && live->record() < number) ++live;
        if (live != index.children.end() && live->record() == number) continue;
        uint32_t length = volume.m_mft_record_size;
        if (!volume.read_file_record(number, &record, nullptr, &length, false) ||
            record_header_view(byte_view(record, length)).in_use())
            continue;
        found.clear();
        if (collect_entry_rows(volume, record, number, dir_record, path.c_str(), found, with_index_streams, 1,
                               filter_opts) != entry_outcome::rows)
            continue;
        for (NTFS_DIR_TYPE row : found) {
            row.deleted = true;
            rows.insert(std::move(row));
        }
    }
}

}  // namespace

directory_reading collect_children(CNtfs* volume, uint64_t dir_record, const std::wstring& path, uint8_t* record,
                                   std::multiset<NTFS_DIR_TYPE>& rows, uint8_t with_index_streams,
                                   cmd_params* filter_opts, int32_t folder_sequence, bool folder_in_use,
                                   bool with_deleted) {
    directory_reading got;
    if (!volume) return got;
    listing_gaps& gaps = got.gaps;
    const directory_children index = read_children(volume, dir_record, false);
    gaps.index = index.faults;
    // Blocks left unread are said per folder.
    if (index.faults.unread) gaps.unread_blocks[dir_record] = index.faults.unread;
    if (index.faults.repeated) gaps.repeated_entries[dir_record] = index.faults.repeated;
    gaps.index.unread = 0;
    gaps.index.repeated = 0;
    gaps.index.no_root = false;
    if (index.faults.no_root) gaps.rootless_folders.insert(dir_record);
    // A directory whose index does not read at all is one index node lost,
    // unless the walk counted what failed already (its root among them);
    // what its nodes still named is listed.
    if (!index.read) {
        if (!index.faults.nodes && !index.faults.entries && !index.faults.unread && !index.faults.no_root)
            ++gaps.index.nodes;
        if (index.children.empty()) {
            if (folder_sequence >= 0)
                list_unindexed_children(*volume, index, dir_record, uint16_t(folder_sequence), path, record, rows,
                                        with_index_streams, filter_opts, got);
            return got;
        }
    }
    got.read = true;
    const std::vector<uint8_t>& bits = mft_bitmap_of(*volume);
    const uint32_t record_size = volume->m_mft_record_size;
    uint64_t previous = ~0ull;
    uint32_t length = 0;
    entry_outcome outcome = entry_outcome::unread;
    for (const mft_inode_t& reference : index.children) {
        const uint64_t child = reference.record();
        const index_children::key_range keys = index.keys_of(reference);
        if (child == dir_record) {
            // Only the root names itself, as "."; an entry naming the folder
            // under another name lost the file it named.
            length = record_size;
            previous = ~0ull;
            if (keys.first != keys.second && volume->read_file_record(child, &record, nullptr, &length, false) &&
                attribute_list_reads(volume, child, record))
                note_misnamed(*volume, child, record, index, keys, dir_record, -1, gaps);
            length = 0;
            continue;
        }
        // One record named twice (two entries, two sequence numbers) is
        // listed once; each entry is still held to the record.
        const bool again = child == previous;
        if (!again) {
            previous = child;
            length = record_size;
            if (!volume->read_file_record(child, &record, nullptr, &length, false)) {
                ++gaps.unread_records;
                outcome = entry_outcome::unread;
                length = 0;
                continue;
            }
            // An entry that names a folder the record does not mark as one:
            // its index is read as the intact folder's when it holds one.
            const record_header_view header(byte_view(record, length));
            note_record_header(bits, child, header, gaps);
            bool as_folder = false;
            if (header.in_use() && !header.is_directory() &&
                std::any_of(keys.first, keys.second, [](const auto& k) { return k.second.folder; })) {
                as_folder = read_children(volume, child, false).read;
                gaps.unmarked_folders[child] = as_folder;
            }
            walked_record walked;
            outcome = collect_entry_rows(*volume, record, child, dir_record, path.c_str(), rows, with_index_streams, 1,
                                         filter_opts, as_folder, &gaps.records.stream_sizes, &walked);
            note_record_damage(*volume, child, record, outcome, gaps, &walked);
            const bool child_in_use = record_header_view(byte_view(record, length)).in_use();
            if (outcome == entry_outcome::rows && !child_in_use) gaps.freed_children.insert(child);
            if (outcome == entry_outcome::rows && child_in_use && !folder_in_use)
                gaps.records.live_in_freed_folders.insert({child, dir_record});
            // An entry naming a record that holds no name in this directory
            // fails its check against that record.
            if (outcome == entry_outcome::no_name) ++gaps.no_name_in_folder;
            else if (outcome == entry_outcome::unread) ++gaps.unread_records;
        }
        if (length == 0 || outcome != entry_outcome::rows) continue;
        // An entry's sequence number 0 asks for no check; any other that is
        // not the record's names a file the record no longer holds.
        const uint16_t holds = record_header_view(byte_view(record, length)).sequence();
        if (reference.sequence() != 0 && reference.sequence() != holds)
            gaps.stale_children.insert({child, reference.sequence(), holds});
        // Names held in extension records that do not read are said already.
        if (!gaps.unread_lists.count(child))
            note_misnamed(*volume, child, record, index, keys, dir_record, folder_sequence, gaps);
    }
    if (folder_sequence >= 0)
        list_unindexed_children(*volume, index, dir_record, uint16_t(folder_sequence), path, record, rows,
                                with_index_streams, filter_opts, got);
    if (with_deleted && !index.freed.empty())
        list_freed_children(*volume, index, dir_record, path, record, rows, with_index_streams, filter_opts);
    return got;
}

listing_gaps start_record_gaps(CNtfs& volume, uint64_t entry, const uint8_t* record, uint32_t length, bool named) {
    listing_gaps gaps;
    const record_header_view header(byte_view(record, length));
    start_record_faults& start = gaps.start;
    start.record = entry;
    start.freed = !header.in_use();
    start.root_not_folder = entry == k_root_record && !header.is_directory();
    start.unmarked_folder =
        entry != k_root_record && !header.is_directory() && read_children(&volume, entry, false).read;
    start.no_name = !named;
    const uint8_t* si = nullptr;
    start.unread = length < volume.m_mft_record_size ||
                   !find_attribute_by_type(record, int32_t(ntfs_attr::standard_information), &si,
                                           volume.m_mft_record_size) ||
                   !si;
    if (length >= volume.m_mft_record_size)
        note_record_damage(volume, entry, record, start.unread ? entry_outcome::unread : entry_outcome::rows, gaps);
    return gaps;
}
