// Decoding every collected index file, pairing each record with the payload
// entries filed under its payload name, and filing the report rows.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "app/collect/trash_inodes.h"
#include "app/options/trash_options.h"
#include "app/records/inode_facts.h"
#include "app/report/trash_report.h"
#include "frame/console/status_line.h"
#include "frame/io/fileio.h"
#include "platform/heap_pages.h"
#include "time/qe_time.h"
#include "util/bytes/le_read.h"
#include "util/text/qe_string.h"

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

// Where an index file's own data ends: its data size, or its valid data's
// end where that comes first (bytes past it read as zeros, whatever their
// clusters still hold). 0 for a host file, which has neither.
uint64_t index_data_end(const _inode_attributes& e) {
    return e.sizes_from_data ? std::min(e.data_size, e.valid_size) : e.data_size;
}

// Last separator of either kind strictly before `before`; npos when none.
size_t last_sep_before(const std::string& s, size_t before) {
    for (size_t i = std::min(before, s.size()); i > 0; --i) {
        if (is_sep(s[i - 1])) return i - 1;
    }
    return std::string::npos;
}

size_t next_sep(const std::string& s, size_t from) {
    for (size_t i = from; i < s.size(); ++i) {
        if (is_sep(s[i])) return i;
    }
    return std::string::npos;
}

// Whether `lowered` (already lower-case) stands in `text` at `at` when that
// is lower-cased with the ASCII fold.
bool folded_at(const std::string& text, size_t at, std::string_view lowered) {
    if (at > text.size() || lowered.size() > text.size() - at) return false;
    for (size_t k = 0; k < lowered.size(); ++k) {
        char c = text[at + k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowered[k]) return false;
    }
    return true;
}

// First place where `lowered` (already lower-case) stands in `text` when
// that is lower-cased with the ASCII fold, found without a folded copy.
size_t find_folded(const std::string& text, std::string_view lowered) {
    if (lowered.size() > text.size()) return std::string::npos;
    for (size_t at = 0; at + lowered.size() <= text.size(); ++at)
        if (folded_at(text, at, lowered)) return at;
    return std::string::npos;
}

// The folder part of a path: up to and with its last separator; empty
// without one.
std::string_view folder_of(const std::string& path) {
    const size_t last = last_sep_before(path, path.size());
    return last == std::string::npos ? std::string_view() : std::string_view(path).substr(0, last + 1);
}

// Result-map key of an index file's rows: the folder and file name of its
// path (the whole path when it has fewer than two separators). `last` gets
// the position of the last separator (npos without one).
std::string_view index_key(const std::string& path, size_t& last) {
    last = last_sep_before(path, path.size());
    if (last == std::string::npos) return path;
    const size_t second = last_sep_before(path, last);
    const size_t from = second == std::string::npos ? 0 : second + 1;
    return std::string_view(path).substr(from);
}

// The folder an index file's rows name as their SID: the text before the
// last separator within the key that index_key gave.
std::string_view index_folder(const std::string& path, std::string_view key, size_t last) {
    if (last == std::string::npos) return std::string_view();
    const size_t from = path.size() - key.size();
    return std::string_view(path).substr(from, last - from);
}

}  // namespace

std::string i_payload_name(const std::string& index_name) {
    std::string name = index_name;
    to_lower(name);
    if (name.size() >= 2) name[1] = 'r';
    return name;
}

std::string info2_payload_name(const trash_entry& record, std::string& bare) {
    bare = "d";
    // Drive 0 is A:, and its payloads are named "DA<n>".
    bare += static_cast<char>('a' + record.drive_num);
    bare += std::to_string(record.rec_num);
    to_lower(bare);
    const std::string& p = record.path;
    std::string ext;
    const size_t dot = p.rfind('.');
    if (dot != std::string::npos) {
        const char sep = p.find('\\') != std::string::npos ? '\\' : '/';
        if (p.find(sep, dot) == std::string::npos) ext = p.substr(dot);
    }
    if (ext.empty()) {
        std::string name = bare;
        bare.clear();
        return name;
    }
    std::string name = bare + ext;
    to_lower(name);
    return name;
}

bool info2_payload_numbers(const std::string& name, uint32_t& drive, uint32_t& number) {
    // "d", the drive letter, the record number, then the extension if any.
    if (name.size() < 3 || name[0] != 'd' || name[1] < 'a' || name[1] > 'z') return false;
    uint64_t n = 0;
    size_t at = 2;
    for (; at < name.size() && name[at] >= '0' && name[at] <= '9'; ++at) {
        n = n * 10 + uint64_t(name[at] - '0');
        if (n > 0xFFFFFFFFu) return false;
    }
    if (at == 2 || (at < name.size() && name[at] != '.')) return false;
    drive = uint32_t(name[1] - 'a');
    number = uint32_t(n);
    return true;
}

void _trash_inodes::file_record_row(trash_entry& record, std::string key, const std::string& name,
                                    const std::string& alt, bool unpaired_as_index) {
    // Index files taken in key order file each row at the end of the map:
    // the hint saves the search, and is the same place otherwise.
    auto row = m_results.emplace_hint(row_hint(), std::move(key), std::move(record));
    note_filed_row(row);
    pair_filed_row(row, name, alt, unpaired_as_index);
}

void _trash_inodes::pair_filed_row(trash_results::iterator row, const std::string& name,
                                   const std::string& alt, bool unpaired_as_index) {
    trash_entry& record = row->second;
    // Pairing is the last reader of the index file's path: the row lets it
    // go, on every way out (an unpaired row's payload facts take it).
    struct path_release {
        row_inode_facts& facts;
        ~path_release() { std::string().swap(facts.full_path); }
    } release{record.index_inode};
    auto name_index_file = [&]() {
        if (!unpaired_as_index) return;
        std::string path = std::move(record.index_inode.full_path);
        record.payload_inode = record.index_inode;
        record.payload_inode.full_path = std::move(path);
    };
    std::string_view used = name;
    auto found = m_r_indexes.find(name);
    if (found == m_r_indexes.end() && !alt.empty()) {
        found = m_r_indexes.find(alt);
        used = alt;
    }
    if (found == m_r_indexes.end()) {
        // An unpaired record names the index file as its payload facts.
        name_index_file();
        return;
    }
    payload_indexes& indexes = found->second;
    // Two folders may hold payloads of one name (each SID folder numbers its
    // INFO2's records from 1, and $I names can meet): a record takes those of
    // its own folder, and none below a folder that holds index files of its
    // own. A record of no known folder (carved) takes any.
    const std::string_view own_folder = folder_of(record.index_inode.full_path);
    // Each payload of the name as pairing reads it (a host payload is kept
    // apart from the entries); one that names none reads as nameless.
    auto view = [&](size_t i) {
        static const std::string none;
        static const interned_text no_tag;
        payload_view v;
        if (!payload_at(indexes[i], v)) v = {&none, &none, &no_tag, 0, 0};
        return v;
    };
    auto owned_elsewhere = [&](const payload_view& payload) {
        const std::string& path = *payload.full_path;
        // Most payloads lie in their record's own folder: one comparison.
        if (own_folder.empty() || path.compare(0, own_folder.size(), own_folder) == 0) return false;
        const size_t at = find_folded(path, used);
        if (at == std::string::npos) return false;
        const std::string_view folder = std::string_view(path).substr(0, at);
        return folder != own_folder && m_index_folders.count(folder) != 0;
    };
    bool left_for_others = false;
    // Payload names differ in case alone only in a case-sensitive folder
    // (POSIX names): a $I takes the payload of its own spelling there, and
    // any spelling where none is its own.
    const std::string& index_name = record.index_inode.name;
    std::string exact;
    // A folded export's "$iabc.doc" spells its payload "$rabc.doc".
    if (index_name.size() == used.size() && index_name.size() >= 2 && index_name[0] == '$' &&
        (index_name[1] == 'I' || index_name[1] == 'i'))
        exact = (index_name[1] == 'I' ? "$R" : "$r") + index_name.substr(2);
    auto spelled_alike = [&](size_t i) {
        const std::string& path = *view(i).full_path;
        const size_t at = find_folded(path, used);
        return at != std::string::npos && path.compare(at, exact.size(), exact) == 0;
    };
    // Judged before any payload is taken (a taken one's path moves into
    // its row), by place among the indexes.
    std::vector<uint8_t> unlike;
    // Twins are two top payloads: a folder payload's items share its
    // spelling.
    size_t tops = 0;
    for (size_t i = 0; !exact.empty() && i < indexes.size() && tops < 2; ++i)
        if (view(i).name->size() == exact.size()) ++tops;
    if (tops >= 2) {
        bool any_alike = false, any_unlike = false;
        unlike.assign(indexes.size(), 0);
        for (size_t i = 0; i < indexes.size(); ++i) {
            if (view(i).name->empty()) continue;
            unlike[i] = spelled_alike(i) ? 0 : 1;
            (unlike[i] ? any_unlike : any_alike) = true;
        }
        if (!(any_alike && any_unlike)) unlike.clear();
    }
    auto other_spelling = [&](size_t i) { return !unlike.empty() && unlike[i]; };
    // One row per copy: a record pairs with the payload of its own copy, a
    // walked record with walked payloads, a carved one with those its own
    // pass carved, its own block's copy first (never with another copy's).
    const uint64_t own_copy = copy_payload(record.index_inode, indexes, used);
    const bool carved_index = carved_copy(record.index_inode);
    const std::string index_tag = carved_index ? record.index_inode.tag.get() : std::string();
    auto of_copy = [&](size_t i) {
        return same_copy(carved_index, index_tag, view(i), own_copy, indexes[i], used);
    };
    auto usable = [&](size_t i) {
        if (view(i).name->empty()) return false;
        if (!of_copy(i) || other_spelling(i)) {
            left_for_others = true;
            return false;
        }
        if (!owned_elsewhere(view(i))) return true;
        left_for_others = true;
        return false;
    };
    bool paired = false;
    for (size_t i = 0; i < indexes.size(); ++i) {
        if (!usable(i)) continue;
        const std::string& payload_path = *view(i).full_path;
        // The filed row is the first; each further payload takes a copy of
        // the record filed after it, its payload facts back to none.
        trash_entry& filed = paired ? m_results.emplace_hint(m_results.end(), row->first, record)->second : record;
        if (paired) {
            filed.payload_inode.clear();
            std::string().swap(filed.index_inode.full_path);
        }
        paired = true;
        filed.resolved = 1;
        // Most payloads lie in their record's folder: their name follows it.
        const size_t at = !own_folder.empty() && payload_path.compare(0, own_folder.size(), own_folder) == 0 &&
                                  folded_at(payload_path, own_folder.size(), used)
                              ? own_folder.size()
                              : find_folded(payload_path, used);
        if (at != std::string::npos && at + used.size() < payload_path.size()) {
            filed.set_sub_path(filed.path + payload_path.substr(at + used.size()));
        } else {
            filed.set_sub_path(filed.path);  // held once
        }
        // The payload is used up: nothing reads its path or its parents
        // again, and its path moves into the row. A walked payload's label
        // (the walk's own) goes: its absence tells it from a carved copy
        // just as well.
        if (host_payload_place(indexes[i])) {
            // Kept apart, it goes now: nothing reads it again.
            std::unique_ptr<row_payload_facts>& held = m_host_payloads[indexes[i] & ~host_payload_bit];
            if (!carved_index) held->tag.clear();
            take_row_facts(filed.payload_inode, *held);
            held.reset();
        } else {
            _inode_attributes& payload = m_entries[indexes[i]];
            if (!carved_index) payload.tag.clear();
            take_row_facts(filed.payload_inode, payload);
        }
    }
    if (!paired) {
        // None of its own: unpaired, the others' payloads left to them.
        name_index_file();
        return;
    }
    if (!left_for_others) {
        m_r_indexes.erase(found);
        return;
    }
    // The payloads taken are used up; those of other folders and other
    // copies stay.
    payload_indexes kept;
    for (size_t i = 0; i < indexes.size(); ++i) {
        if (!view(i).name->empty() && (owned_elsewhere(view(i)) || !of_copy(i) || other_spelling(i)))
            kept.push_back(indexes[i]);
    }
    indexes.swap(kept);
}

bool _trash_inodes::carved_copy(const _inode_attributes& e) const { return !e.tag.empty() && e.tag != m_tag; }

bool _trash_inodes::carved_copy(const row_inode_facts& e) const { return !e.tag.empty() && e.tag.get() != m_tag; }

uint64_t _trash_inodes::copy_payload(const row_inode_facts& index_file, const payload_indexes& indexes,
                                     std::string_view name) const {
    if (!carved_copy(index_file)) return no_index;
    // Of the payloads named so that its own pass carved, the one of the
    // same block: as far from the index record on the source as their
    // record numbers are apart in the $MFT; else the nearest.
    uint64_t best = no_index, best_distance = UINT64_MAX;
    for (const uint64_t index : indexes) {
        if (index >= m_entries.size()) continue;
        const _inode_attributes& p = m_entries[index];
        if (p.tag != index_file.tag.get() || p.name.size() != name.size() || !folded_at(p.name, 0, name)) continue;
        const uint64_t distance = p.record_offset > index_file.record_offset ? p.record_offset - index_file.record_offset
                                                                              : index_file.record_offset - p.record_offset;
        const bool beside = m_record_size != 0 && p.record_offset - index_file.record_offset ==
                                                      (p.inode - index_file.inode) * uint64_t(m_record_size);
        if (beside) return index;
        if (distance < best_distance) {
            best = index;
            best_distance = distance;
        }
    }
    if (best != no_index) return best;
    // No copy of its own: a payload the walk holds, unless a walked index
    // file of that name claims it.
    return m_walked_claims.count(std::string(name)) ? no_copy : no_index;
}

bool _trash_inodes::same_copy(bool carved_index, std::string_view index_tag, const payload_view& payload,
                              uint64_t own_copy, uint64_t index, std::string_view name) const {
    const interned_text& tag = *payload.tag;
    const bool carved = !tag.empty() && tag != m_tag;
    if (!carved_index) return !carved;
    if (own_copy == no_copy) return false;
    if (own_copy == no_index) return !carved;
    if (std::string_view(tag) != index_tag) return false;
    // The payload itself is that copy; what lies in a payload folder goes
    // with it.
    const std::string& payload_name = *payload.name;
    const bool top = payload_name.size() == name.size() && folded_at(payload_name, 0, name);
    return !top || index == own_copy;
}

std::string _trash_inodes::unknown_sid_text(const _inode_attributes& entry) const {
    uint64_t folder = 0;
    if (!entry.first_parent(folder) || m_dir_map.count(folder)) return std::string();
    const bool unread = m_said_records.count(folder) || m_damaged_records.count(folder) ||
                        std::binary_search(m_headerless_numbers.begin(), m_headerless_numbers.end(), folder);
    return unread ? "<unk sid - folder record " + std::to_string(folder) + " is damaged>" : std::string();
}

void _trash_inodes::resolve_i_entries(_inode_attributes& entry, std::vector<trash_entry>& records) {
    // Key: folder and file name of the index file. A path with fewer than two
    // separators keeps its row: the key is the whole path and the folder the
    // text before its one separator (none without a separator).
    const std::string& path = entry.full_path;
    size_t last = 0;
    std::string key(index_key(path, last));
    // Every record of the file names the same folder: one look-up.
    interned_text sid;
    if (!records.empty()) {
        sid = index_folder(path, key, last);
        if (sid.empty()) sid = unknown_sid_text(entry);
    }
    const bool i_file = !entry.name.empty() && entry.name[0] == '$';
    std::string name, alt;
    if (i_file) name = i_payload_name(entry.name);
    for (size_t i = 0; i < records.size(); ++i) {
        trash_entry& record = records[i];
        // The last record takes the key text itself.
        const bool last_record = i + 1 == records.size();
        record.resolved = 0;
        record.user_sid = sid;
        if (!i_file) name = info2_payload_name(record, alt);
        file_record_row(record, last_record ? std::move(key) : key, name, alt, true);
    }
    records.clear();
}

bool _trash_inodes::resolve_info2_entry(trash_entry& record) {
    if (!record.carved) return false;
    record.resolved = 0;
    std::string alt;
    const std::string name = info2_payload_name(record, alt);
    record.payload_inode.clear();
    record.payload_inode.full_path = record.path;
    file_record_row(record, name, name, alt, false);
    return true;
}

bool _trash_inodes::parse_index_inode(_inode_attributes& entry, trash_options& opts) {
    return prepare_index_inode(entry, opts) && decode_prepared_index(entry);
}

bool _trash_inodes::prepare_index_inode(_inode_attributes& entry, trash_options& opts) {
    if (entry.name.size() < 2) return false;
    if (entry.full_path.empty() && !entry.parents.empty()) {
        if (m_dir_map.empty()) return false;
        uint64_t parent = 0;
        entry.first_parent(parent);
        auto d = m_dir_map.find(parent);
        if (d != m_dir_map.end() && d->second < m_entries.size()) {
            const std::string& folder = m_entries[d->second].full_path;
            const bool joined = !folder.empty() && is_sep(folder.back());
            entry.full_path.reserve(folder.size() + (joined ? 0 : 1) + entry.name.size());
            entry.full_path = folder;
            if (!joined) entry.full_path += '\\';
            entry.full_path += entry.name;
        }
    }
    m_append = 1;
    // A carved entry's tag names the pass that carved it, which its rows
    // carry; a walked entry's is the walk's own and says nothing.
    if (entry.tag == m_tag) entry.tag.clear();
    if (entry.file_data.empty() && (opts.run_mode_bits & 1) && !entry.full_path.empty()) {
        // Whole, as every host index file: a cut would drop the records of
        // a larger INFO2 without a word.
        read_host_index(entry.file_data, entry.full_path);
    }
    if (entry.file_data.empty()) return false;
    m_last_cut = info2_cut_record{};
    return true;
}

namespace {

// Records of an INFO2 read before they are filed as rows.
constexpr size_t info2_rows_per_hand_over = 4096;

// The $I version (1 or 2) the bytes of an index file are read as; 0 for an
// INFO2.
uint32_t i_layout_of(const uint8_t* data, int32_t n) {
    if (is_info2_header(data, n)) return 0;
    return n >= 544 && le::u32(data) == 1 && (data[24] | data[25]) != 0 &&
                   qe::time(le::u64(data + 16), qe::time_type::filetime).valid()
               ? 1
               : 2;
}

int32_t held_bytes(const _inode_attributes& entry) {
    return static_cast<int32_t>(std::min<size_t>(entry.file_data.size(), 0x7FFFFFFF));
}

}  // namespace

bool _trash_inodes::decode_prepared_index(_inode_attributes& entry) {
    const uint8_t* data = entry.file_data.data();
    const int32_t n = held_bytes(entry);
    bool ok = false;
    const uint32_t layout = i_layout_of(data, n);
    if (layout == 0) {
        ok = add_info2_records_within(entry, data, n);
    } else if (layout == 1) {
        ok = add_i_record_v1(m_records, data, n, m_append != 0, &entry);
    } else {
        ok = add_i_record_v2(m_records, data, n, m_append != 0, &entry);
    }
    if (!ok) return false;
    resolve_i_entries(entry, m_records);
    return true;
}

uint32_t _trash_inodes::in_place_i_version(const _inode_attributes& entry) const {
    // Records left over would be filed with this file's: the general road.
    if (!m_records.empty() || entry.name.empty() || entry.name[0] != '$') return 0;
    const uint8_t* data = entry.file_data.data();
    const int32_t n = held_bytes(entry);
    const uint32_t layout = i_layout_of(data, n);
    if (layout == 1) return check_i_record_v1(data, n, false) ? 1 : 0;
    if (layout == 2) return check_i_record_v2(data, n, false) ? 2 : 0;
    return 0;
}

void _trash_inodes::file_i_row(_inode_attributes& entry) {
    // Key, folder and payload name as resolve_i_entries makes them.
    const std::string& path = entry.full_path;
    size_t last = 0;
    const std::string_view key = index_key(path, last);
    auto row = m_results.emplace_hint(row_hint(), std::piecewise_construct, std::forward_as_tuple(key),
                                      std::forward_as_tuple());
    note_filed_row(row);
    trash_entry& record = row->second;
    take_i_record(record, entry.file_data.data(), held_bytes(entry));
    record.user_sid = index_folder(path, key, last);
    if (record.user_sid.empty()) record.user_sid = unknown_sid_text(entry);
    const std::string name = i_payload_name(entry.name);
    // A folder's path still names its children.
    if (entry.is_dir) {
        copy_index_facts(record, entry);
    } else {
        take_index_facts(record, entry);
    }
    pair_filed_row(row, name, std::string(), true);
}

bool _trash_inodes::add_info2_records_within(_inode_attributes& entry, const uint8_t* data, int32_t n) {
    using namespace trash_layout;
    // The file's own records become rows a few thousand at a time: a large
    // INFO2's records are never all held beside their rows.
    const info2_hand_over file_rows{info2_rows_per_hand_over,
                                    [this, &entry](std::vector<trash_entry>& records) { resolve_i_entries(entry, records); }};
    // Clusters read whole hold bytes past the data size: the records there
    // are no part of the file now, and their rows say so.
    // A host file has no data size of its own (0); a volume's INFO2 whose
    // unnamed $DATA says 0 holds every record past its end.
    const uint64_t own = index_data_end(entry);
    if ((own == 0 && !entry.sizes_from_data) || own >= uint64_t(n))
        return add_info2_records(m_records, data, n, m_append != 0, &entry, false, &m_last_cut, file_rows);
    // The slot that the data size ends in is the file's own when enough of
    // it lies inside to be read as its last record.
    const uint64_t into_slots = own > uint64_t(info2_slot_start) ? own - info2_slot_start : 0;
    uint64_t first_past = info2_slot_start + into_slots / info2_record * info2_record;
    if (own - std::min(own, first_past) >= uint64_t(info2_tail_min)) first_past += info2_record;
    const int32_t inside = static_cast<int32_t>(std::min<uint64_t>(first_past, own));
    bool ok = add_info2_records(m_records, data, std::max(inside, int32_t(info2_slot_start)), m_append != 0, &entry,
                                false, &m_last_cut, file_rows);
    if (first_past >= uint64_t(n)) return ok;
    std::vector<uint8_t> past(data, data + info2_slot_start);
    past.insert(past.end(), data + first_past, data + n);
    const size_t before = m_records.size();
    _inode_attributes marked;
    assign_facts(marked, entry);
    marked.name += past_end_mark;
    if (add_info2_records(m_records, past.data(), static_cast<int32_t>(past.size()), true, &marked, false)) ok = true;
    for (size_t i = before; i < m_records.size(); ++i) m_records[i].index_inode = entry;
    return ok;
}

namespace {

// Eight bytes of `text` from `from` on, the first the highest and zeros past
// its end (folded with the ASCII fold when asked): as numbers they order as
// the texts they begin, so most comparisons of a sort end on them.
uint64_t lead_of(std::string_view text, size_t from, bool fold) {
    uint64_t lead = 0;
    for (size_t at = from; at < from + 8; ++at) {
        char c = at < text.size() ? text[at] : '\0';
        if (fold && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        lead = lead << 8 | static_cast<uint8_t>(c);
    }
    return lead;
}

// Two $I names by the payload names they give (i_payload_name): folded,
// from their third character on, as those differ nowhere else.
int compare_payload_names(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t at = 2; at < n; ++at) {
        char x = a[at], y = b[at];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return static_cast<uint8_t>(x) < static_cast<uint8_t>(y) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// Ranks marked as they are met, and the least one marked above a rank: a
// bit per rank and a bit per word of them, so that a look passes over 4,096
// unmarked ranks at a step.
class filed_ranks {
public:
    static constexpr size_t none = ~size_t(0);
    explicit filed_ranks(size_t n) : words_((n + 63) / 64), groups_((words_.size() + 63) / 64) {}
    void mark(size_t rank) {
        words_[rank / 64] |= uint64_t(1) << (rank % 64);
        groups_[rank / 4096] |= uint64_t(1) << (rank / 64 % 64);
    }
    size_t next_above(size_t rank) const {
        size_t word = rank / 64;
        if (word >= words_.size()) return none;
        const uint64_t here = rank % 64 == 63 ? 0 : words_[word] & (~uint64_t(0) << (rank % 64 + 1));
        if (here) return word * 64 + size_t(std::countr_zero(here));
        size_t group = word / 64;
        uint64_t bits = word % 64 == 63 ? 0 : groups_[group] & (~uint64_t(0) << (word % 64 + 1));
        while (bits == 0) {
            if (++group >= groups_.size()) return none;
            bits = groups_[group];
        }
        word = group * 64 + size_t(std::countr_zero(bits));
        return word * 64 + size_t(std::countr_zero(words_[word]));
    }

private:
    std::vector<uint64_t> words_;
    std::vector<uint64_t> groups_;
};

}  // namespace

std::vector<uint64_t> _trash_inodes::index_file_order() const {
    bool keyed = false;
    return index_file_order(keyed);
}

std::vector<uint64_t> _trash_inodes::index_file_order(bool& keyed) const {
    keyed = false;
    std::vector<uint64_t> order;
    order.reserve(index_file_count());
    bool host_files = true;
    for_each_index_file([&](uint64_t key, uint64_t place) {
        order.push_back(place);
        host_files = host_files && key == host_file_key;
    });
    if (!host_files) return order;
    // Host $I files only: each one's key and payload name are known from its
    // path before it is read. Where two share a key (the order of their rows)
    // or a payload name (the first one takes the payload), the filing order
    // decides, and the listing order stays.
    // Each text is read once for the eight bytes that mostly order it: the
    // sorts move pairs of numbers (those bytes, a place in `keys`) and
    // compare whole texts only where the bytes tie.
    std::vector<std::string_view> keys;
    std::vector<std::pair<uint64_t, size_t>> by_key, by_name;
    keys.reserve(order.size());
    by_name.reserve(order.size());
    std::vector<std::string_view> names;
    names.reserve(order.size());
    for (const uint64_t place : order) {
        std::string_view name;
        const std::string* path = nullptr;
        if (!index_file_texts(place, name, path)) return order;
        if (name.size() < 2 || name[0] != '$' || path->empty()) return order;
        size_t last = 0;
        by_name.emplace_back(lead_of(name, 2, true), keys.size());
        names.push_back(name);
        keys.push_back(index_key(*path, last));
    }
    const auto name_of = [&](size_t at) { return names[at]; };
    std::sort(by_name.begin(), by_name.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return compare_payload_names(name_of(a.second), name_of(b.second)) < 0;
    });
    for (size_t i = 1; i < by_name.size(); ++i) {
        if (by_name[i].first == by_name[i - 1].first &&
            compare_payload_names(name_of(by_name[i].second), name_of(by_name[i - 1].second)) == 0)
            return order;
    }
    // Keys mostly share their folder: the bytes that order them come after
    // what all of them begin with.
    size_t common = keys.empty() ? 0 : keys[0].size();
    for (const std::string_view key : keys) {
        const size_t n = std::min(common, key.size());
        size_t same = 0;
        while (same < n && key[same] == keys[0][same]) ++same;
        common = same;
    }
    by_key.reserve(keys.size());
    for (size_t at = 0; at < keys.size(); ++at) by_key.emplace_back(lead_of(keys[at], common, false), at);
    // Ties of whole keys fall to the entries' own order, as pairs of a key
    // and an entry sort.
    std::sort(by_key.begin(), by_key.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        const int by_text = keys[a.second].substr(common).compare(keys[b.second].substr(common));
        return by_text != 0 ? by_text < 0 : order[a.second] < order[b.second];
    });
    for (size_t i = 1; i < by_key.size(); ++i)
        if (by_key[i].first == by_key[i - 1].first && keys[by_key[i].second] == keys[by_key[i - 1].second]) return order;
    std::vector<uint64_t> sorted;
    sorted.reserve(by_key.size());
    for (const auto& k : by_key) sorted.push_back(order[k.second]);
    keyed = true;
    return sorted;
}

void _trash_inodes::note_index_folders() {
    m_index_folders.clear();
    // Index files of one folder mostly come one after another.
    std::string_view last_folder;
    uint64_t last_parent = ~0ull;
    for_each_index_file([&](uint64_t, uint64_t place) {
        std::string_view name;
        const std::string* path = nullptr;
        if (!index_file_texts(place, name, path)) return;
        const std::string_view host_folder = folder_of(*path);
        if (!host_folder.empty()) {
            if (host_folder != last_folder) m_index_folders.emplace(host_folder);
            last_folder = host_folder;
            return;
        }
        // An index file of a volume has its folder's path, not yet its own.
        uint64_t parent = 0;
        if (host_index_place(place) || !m_entries[place].first_parent(parent) || parent == last_parent) return;
        last_parent = parent;
        const auto d = m_dir_map.find(parent);
        if (d == m_dir_map.end() || d->second >= m_entries.size()) return;
        std::string folder = m_entries[d->second].full_path;
        if (folder.empty() || !is_sep(folder.back())) folder += '\\';
        m_index_folders.emplace(std::move(folder));
    });
}

void _trash_inodes::note_walked_claims() {
    m_walked_claims.clear();
    // Only a carved record's pairing asks for them: a run that carved none
    // (most volume walks) notes none.
    const bool asked = !m_carved.empty() || std::any_of(m_index_files.begin(), m_index_files.end(), [&](const auto& item) {
                           return item.second < m_entries.size() && carved_copy(m_entries[item.second]);
                       });
    if (!asked) return;
    for_each_index_file([&](uint64_t, uint64_t place) {
        std::string_view name;
        const std::string* path = nullptr;
        if (!index_file_texts(place, name, path)) return;
        // A host index file kept apart is never a carved one.
        const bool carved = !host_index_place(place) && carved_copy(m_entries[place]);
        if (!carved && index_name_of(name) == index_name_kind::i_file) m_walked_claims.insert(i_payload_name(std::string(name)));
    });
}

bool _trash_inodes::adopt_carved_window(_inode_attributes& entry, uint64_t image_offset) {
    if (entry.data_runs.empty() || m_carved.empty()) return false;
    // A window carved where the entry's runs begin holds the entry's own
    // bytes: it becomes the entry's data when the walk read none, and is
    // dropped when it did, so that no record is listed twice.
    bool adopted = false;
    const bool adopt = entry.file_data.empty();
    for (const _cluster_run& run : entry.data_runs) {
        const uint64_t at = static_cast<uint64_t>(run.lcn) * m_cluster_bytes;
        for (auto w = m_carved.begin(); w != m_carved.end(); ++w) {
            if (!w->carved_data.empty() && (w->offset == at || w->offset == at + image_offset)) {
                if (adopt) {
                    entry.file_data = std::move(w->carved_data.edit());
                    adopted = true;
                }
                m_carved.erase(w);
                break;
            }
        }
    }
    return adopted;
}

size_t _trash_inodes::say_records_skipped_for_time(const _inode_attributes& entry) {
    const int32_t held = static_cast<int32_t>(std::min<size_t>(entry.file_data.size(), 0x7FFFFFFF));
    const std::string& named = entry.full_path.empty() ? entry.name : entry.full_path;
    // A record passed over for its time is said as a $I file's would be,
    // whether its index file's other records stay or it was the only one.
    // Data that is no INFO2 past its records would name every slot: the
    // first few are named, the rest counted in one line.
    constexpr size_t named_at_most = 16;
    const std::vector<std::string> skipped = info2_records_skipped_for_time(entry.file_data.data(), held);
    for (size_t i = 0; i < skipped.size() && i < named_at_most; ++i)
        print_error("prob reading index file: %s: %s, skipped\n", named.c_str(), skipped[i].c_str());
    if (skipped.size() > named_at_most)
        print_error("prob reading index file: %s: %zu more records with no plausible deletion time, skipped\n",
                    named.c_str(), skipped.size() - named_at_most);
    m_skipped_records += skipped.size();
    return skipped.size();
}

void _trash_inodes::say_decoded_index_faults(const _inode_attributes& entry, bool own_bytes) {
    const int32_t held = static_cast<int32_t>(std::min<size_t>(entry.file_data.size(), 0x7FFFFFFF));
    const std::string& named = entry.full_path.empty() ? entry.name : entry.full_path;
    if (own_bytes) say_records_skipped_for_time(entry);
    // A record the data ends inside, kept as a row or too short for one,
    // or records its clusters hold past a header cut, are said on every
    // road.
    if (m_last_cut.cut) {
        print_error("prob reading index file: %s: %s\n", named.c_str(), info2_cut_text(m_last_cut).c_str());
        ++m_cut_records;
    }
    // An INFO2 whose own data ends inside its header holds no record:
    // those its clusters still hold are marked past its end, and the
    // cut is said.
    const uint64_t own = index_data_end(entry);
    if (entry.sizes_from_data && own < uint64_t(trash_layout::info2_header) && is_info2_header(entry.file_data.data(), held)) {
        print_error("prob reading index file: %s: INFO2 file of %llu bytes is cut inside its header: its "
                    "records lie past its end\n",
                    named.c_str(), static_cast<unsigned long long>(own));
        ++m_cut_records;
    }
    // A $I whose path the data ends inside gives its row with what
    // is there, said, whether its record is in use or not.
    const std::string cut = i_v2_cut_text(entry.file_data.data(), held);
    if (!cut.empty()) {
        print_error("prob reading index file: %s: %s\n", named.c_str(), cut.c_str());
        ++m_cut_records;
    }
    // So is one whose version field is damaged past the half read.
    if (const std::string version = i_version_text(entry.file_data.data(), held); !version.empty()) {
        print_error("prob reading index file: %s: %s\n", named.c_str(), version.c_str());
        ++m_cut_records;
    }
}

void _trash_inodes::say_undecoded_index_file(const _inode_attributes& entry, trash_options& opts, bool host_road,
                                             bool own_bytes) {
    const bool reads_clusters = m_reads_clusters != 0;
    opts.debug_trace("prob processing entry %s", entry.name.c_str());
    // A file in use that gives no record is said, so that it is not
    // dropped in silence; a host file that could not be read was said
    // already, and a deleted one is expected to hold anything.
    const int32_t held = static_cast<int32_t>(std::min<size_t>(entry.file_data.size(), 0x7FFFFFFF));
    if (info2_holds_no_record(entry.file_data.data(), held)) {
        ++m_empty_index_files;
    } else if (own_bytes && !entry.file_data.empty() && say_records_skipped_for_time(entry) != 0) {
        // Every record it holds was passed over for its time: each is
        // said, as beside a record that gives a row.
    } else if (!entry.file_data.empty() || (!host_road && entry.in_use)) {
        std::string why;
        bool cut = false;
        // A raw scan reads an INFO2's clusters by carving them, into a
        // results file only.
        const bool carved_road = opts.rawscan && m_results_stream;
        const std::string& named = entry.full_path.empty() ? entry.name : entry.full_path;
        if (!entry.file_data.empty()) {
            why = index_file_problem(entry.name, entry.file_data.data(), held, &cut);
        } else if (!entry.data_runs.empty() && !reads_clusters && !carved_road &&
                   index_name_of(entry.name) == index_name_kind::info2) {
            // The road's own design passes over such data: said as
            // what it is, and no failure of the run.
            if (entry.in_use)
                print_error("note: %s: its data lies in clusters, which %s\n", named.c_str(),
                            opts.rawscan ? "a raw scan reads only by carving them into a results file (-out)"
                                         : "an extracted $MFT does not hold");
        } else if (!entry.data_runs.empty() && !reads_clusters && !opts.rawscan) {
            // A $I pushed out of its record (a long name) holds a row
            // that this road cannot read: the report is short of it.
            why = "its data lies in clusters, which an extracted $MFT does not hold";
            if (entry.in_use) ++m_unread_files;
        } else if (!entry.data_runs.empty() || entry.data_size != 0) {
            // Evidence that could not be read: the run did not read everything.
            why = carved_road && entry.name == "INFO2" ? "no INFO2 data was carved where its clusters begin"
                                                       : "its data could not be read";
            if (entry.in_use) ++m_unread_files;
        } else if (!host_road && !(why = data_header_problem(entry)).empty()) {
            // A damaged header hides the data: none was read.
            if (entry.in_use) ++m_unread_files;
        } else if (!host_road && m_damaged_records.count(entry.inode)) {
            // Its record was said to be damaged: no empty file.
        } else if (!host_road && !entry.sizes_from_data) {
            // No unnamed $DATA was met (its type or its name damaged):
            // nothing says the file is empty.
            why = "its record holds no unnamed $DATA attribute";
        } else {
            why = "empty file";
        }
        if (!why.empty() && (host_road || entry.in_use || (own_bytes && !entry.file_data.empty()))) {
            print_error("prob reading index file: %s: %s, skipped\n", named.c_str(), why.c_str());
            ++m_skipped_index_files;
            // Data that ends too soon is evidence not read whole.
            if (cut) ++m_cut_records;
        }
    } else if (!host_road && !m_said_records.count(entry.inode) && !m_damaged_records.count(entry.inode)) {
        // A deleted index file whose record cannot be read whole
        // loses its row with it: said as the record it is.
        const auto walked = m_record_problems.find(entry.inode);
        std::string why = walked != m_record_problems.end() ? walked->second : data_header_problem(entry);
        // Its own record holds its data: an empty one is no index
        // file Windows leaves, as the file's clusters might be.
        if (why.empty() && entry.sizes_from_data && entry.data_runs.empty() && entry.data_size == 0)
            why = "its data, in its record, is empty";
        if (!why.empty()) {
            print_error("prob reading file record %llu (%s): %s\n", static_cast<unsigned long long>(entry.inode),
                        entry.name.c_str(), why.c_str());
            m_said_records.insert(entry.inode);
            ++m_unread_records;
        }
    }
}

void _trash_inodes::decode_carved_windows(trash_options& opts) {
    const size_t windows = m_carved.size();
    for (size_t i = 0; i < windows && i < m_carved.size(); ++i) {
        trash_entry& window = m_carved[i];
        if (window.carved_data.empty()) continue;
        std::vector<trash_entry> decoded;
        const int32_t n = static_cast<int32_t>(std::min<size_t>(window.carved_data.size(), 0x7FFFFFFF));
        info2_cut_record cut;
        const _inode_attributes index_file = inode_entry_of(window.index_inode);
        if (!add_info2_records(decoded, window.carved_data.data(), n, false, &index_file, true, &cut)) continue;
        if (cut.kept) {
            print_error("prob reading index file: INFO2 carved at offset 0x%llx: %s\n",
                        static_cast<unsigned long long>(window.offset), info2_cut_text(cut).c_str());
            ++m_cut_records;
        }
        for (trash_entry& record : decoded) {
            if (!resolve_info2_entry(record)) opts.debug_trace("prob processing entry %s", record.path.c_str());
        }
    }
}

void _trash_inodes::file_unclaimed_payloads() {
    // A payload's own layout says whether its record was an INFO2 one: only
    // payloads named as $I files take the version of the rows of $I files.
    uint32_t template_version = m_results.empty() ? 0 : m_results.begin()->second.version;
    for (const auto& row : m_results) {
        if (row.second.version != 0) {
            template_version = row.second.version;
            break;
        }
    }
    // In name order: rows of one key stand in the order they are made.
    std::vector<const std::pair<const std::string, payload_indexes>*> left;
    left.reserve(m_r_indexes.size());
    for (const auto& named : m_r_indexes) left.push_back(&named);
    std::sort(left.begin(), left.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    for (const auto* named : left) {
        // An INFO2 payload's name gives its drive and record number.
        uint32_t drive = 0, number = 0;
        const bool old_layout = info2_payload_numbers(named->first, drive, number);
        // A host payload is kept apart from the entries, with the same facts.
        auto file_row = [&](const auto& payload) {
            // Key, folder and payload name come from the path; the row is
            // then made in its place in the result map.
            std::string key, sub_path;
            const std::string& p = payload.full_path;
            std::string_view user_sid;
            size_t sid_end = 0;
            const size_t sid = find_sid_folder(p, sid_end);
            if (sid != std::string::npos) {
                if (sid_end == p.size()) {
                    user_sid = std::string_view(p).substr(sid);
                    key = user_sid;
                    sub_path = "<unk path - >";
                } else {
                    user_sid = std::string_view(p).substr(sid, sid_end - sid);
                    const size_t name_from = sid_end + 1;
                    size_t name_end = next_sep(p, name_from);
                    if (name_end == std::string::npos) name_end = p.size();
                    key = p.substr(sid, name_end - sid);
                    sub_path = "<unk path - " + p.substr(name_from, name_end - name_from) + ">";
                    if (name_end < p.size()) sub_path += "\\" + p.substr(name_end + 1);
                }
            }
            trash_entry& row = m_results.emplace(std::move(key), trash_entry())->second;
            row.resolved = 1;
            row.payload_inode = payload;
            row.version = old_layout ? 0 : template_version;
            if (old_layout) {
                row.drive_num = drive;
                row.rec_num = number;
            }
            row.path = payload.full_path;
            row.deleted_time = payload.si_times.stamp_c;
            row.size = payload.data_size;
            row.offset = payload.record_offset;
            // Carved payloads name the pass that found them; the carving
            // passes' label says nothing of a payload the walk met.
            if (!payload.tag.empty() && payload.tag != m_tag) {
                row.other_info = payload.tag;
            } else if (!m_label_from_pass) {
                row.other_info = m_source_label;
            }
            row.user_sid = user_sid;
            row.set_sub_path(sub_path);
        };
        for (uint64_t index : named->second) {
            if (host_payload_place(index)) {
                const uint64_t at = index & ~host_payload_bit;
                if (at < m_host_payloads.size() && m_host_payloads[at]) file_row(*m_host_payloads[at]);
            } else if (index < m_entries.size()) {
                file_row(m_entries[index]);
            }
        }
    }
}

void _trash_inodes::decode_index_files(uint64_t image_offset, trash_options& opts) {
    uint64_t done = 0;
    const bool host_road = this->host_road();
    // A host index file kept apart is decoded in an entry of its own, as if
    // the collection held it: its path and bytes move in and go with its
    // rows.
    _inode_attributes apart;
    auto decode_one = [&](uint64_t index) {
        _inode_attributes* held = index_file_entry(index, apart, true);
        if (!held) return;
        _inode_attributes& entry = *held;
        if (entry.name.size() < 2) return;
        const bool adopted = adopt_carved_window(entry, image_offset);
        const uint64_t carved_bytes = entry.file_data.size();
        // A $I file gives one record, read straight into its row once what
        // is said of the file is said (nothing said reads the row).
        const bool prepared = prepare_index_inode(entry, opts);
        const uint32_t in_place = prepared ? in_place_i_version(entry) : 0;
        const bool parsed = in_place != 0 || (prepared && decode_prepared_index(entry));
        if (parsed && adopted && carved_bytes < entry.data_size) {
            // The carver follows only the clusters behind the first one:
            // the rest of a database in pieces is not read.
            const std::string& named = entry.full_path.empty() ? entry.name : entry.full_path;
            print_error("prob reading index file: %s: its data lies in clusters, which this road does not read; "
                        "%llu of its %llu bytes were carved, its rows are partial\n",
                        named.c_str(), static_cast<unsigned long long>(carved_bytes), static_cast<unsigned long long>(entry.data_size));
            ++m_unread_files;
        }
        // Only a file that gave records is judged record by record: one
        // that gave none is said whole. Data read is the file's own when it
        // is a host file, in use, or lay in the record itself: a deleted
        // file's clusters may hold anything since, its record what it held.
        const bool own_bytes = host_road || entry.in_use || entry.data_runs.empty();
        if (parsed && !entry.file_data.empty()) say_decoded_index_faults(entry, own_bytes);
        if (!parsed) say_undecoded_index_file(entry, opts, host_road, own_bytes);
        if (in_place != 0) file_i_row(entry);
        // The rows hold what the bytes and the path said; nothing reads them
        // again, and their blocks serve the next rows. A folder's path still
        // names its children.
        std::vector<uint8_t>().swap(entry.file_data);
        if (!entry.is_dir) std::string().swap(entry.full_path);
    };
    bool keyed = false;
    std::vector<uint64_t> order = index_file_order(keyed);
    // Where the key order changes nothing but what is said of the files
    // (host files kept apart, each key and payload name once), they are
    // taken in the order they were read, so that the blocks they let go
    // come free in the order they were made and serve the rows whole; what
    // is said of each file is held and then said in key order. A debug log
    // keeps the key order throughout.
    std::vector<uint32_t> rank;
    if (keyed && !opts.debug_log_is_on() && !order.empty() && order.size() < UINT32_MAX &&
        std::all_of(order.begin(), order.end(), [](uint64_t place) { return host_index_place(place); })) {
        rank.assign(m_host_index_files.size(), 0);
        for (size_t at = 0; at < order.size(); ++at) rank[order[at] & ~host_index_bit] = uint32_t(at);
        std::sort(order.begin(), order.end());
    }
    std::vector<std::pair<uint32_t, std::string>> held_said;
    std::string said;
    auto say_held = [&] {
        std::sort(held_said.begin(), held_said.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& text : held_said) write_error_text(text.second);
        held_said.clear();
    };
    // Out of key order, each file's rows go before those of the next key
    // filed so far: the first row of each file, by its rank.
    filed_ranks filed(rank.empty() ? 0 : order.size());
    std::vector<trash_results::iterator> first_rows(rank.empty() ? 0 : order.size());
    struct hints_off {
        _trash_inodes& c;
        ~hints_off() { c.m_row_hint_set = c.m_row_filed_set = false; }
    } hints{*this};
    try {
        for (const uint64_t index : order) {
            // The rows grow the heap on the way.
            if ((done++ & 255) == 0) platform::advise_heap_growth();
            if (rank.empty()) {
                decode_one(index);
                continue;
            }
            const uint32_t at = rank[index & ~host_index_bit];
            const size_t next = filed.next_above(at);
            m_row_hint_set = next != filed_ranks::none;
            if (m_row_hint_set) m_row_hint = first_rows[next];
            m_row_filed_set = false;
            {
                error_capture capture(said);
                decode_one(index);
            }
            if (m_row_filed_set) {
                first_rows[at] = m_row_filed;
                filed.mark(at);
            }
            if (!said.empty()) held_said.emplace_back(at, std::move(said));
            said.clear();
        }
    } catch (...) {
        // Nothing said is lost on the way out: what the file in hand said
        // comes last.
        say_held();
        write_error_text(said);
        throw;
    }
    say_held();
}

_inode_attributes* _trash_inodes::index_file_entry(uint64_t place, _inode_attributes& apart, bool take) {
    if (!host_index_place(place)) return place < m_entries.size() ? &m_entries[place] : nullptr;
    const uint64_t at = place & ~host_index_bit;
    if (at >= m_host_index_files.size() || !m_host_index_files[at]) return nullptr;
    host_index_file& kept = *m_host_index_files[at];
    // The fields filing gives a host file's entry; the rest as made.
    apart = _inode_attributes();
    apart.path_set = 1;
    apart.path_complete = 1;
    apart.name.assign(kept.full_path, std::min(kept.name_at, kept.full_path.size()));
    if (take) {
        apart.full_path = std::move(kept.full_path);
        apart.file_data = std::move(kept.file_data);
        m_host_index_files[at].reset();
    } else {
        apart.full_path = kept.full_path;
        apart.file_data = kept.file_data;
    }
    return &apart;
}

void _trash_inodes::process_and_report(std::ostream& out, uint64_t image_offset, trash_options& opts) {
    process_rows(image_offset, opts);
    write_trash_rows(out, m_results, opts);
}

void _trash_inodes::process_rows(uint64_t image_offset, trash_options& opts) {
    const bool host_road = this->host_road();
    // The folder chains of a volume's rows, before the rows take their paths.
    if (!host_road && m_record_size != 0) say_broken_folder_chains();
    note_index_folders();
    note_walked_claims();
    if (!host_road) read_payload_zones(opts);
    decode_index_files(image_offset, opts);
    decode_carved_windows(opts);
    file_unclaimed_payloads();
    if (!host_road) judge_rows_against_witnesses();
    mark_torn_carved_rows();
}

void _trash_inodes::parse_all_index_inodes(std::ostream& out) {
    if (index_file_count() == 0) return;
    m_append = 0;
    _inode_attributes apart;
    std::vector<uint64_t> places;
    places.reserve(index_file_count());
    for_each_index_file([&](uint64_t, uint64_t place) { places.push_back(place); });
    for (const uint64_t place : places) {
        _inode_attributes* held = index_file_entry(place, apart, false);
        if (!held) continue;
        _inode_attributes& entry = *held;
        if (entry.name.size() < 2) continue;
        if (entry.full_path.empty() && !entry.parents.empty()) {
            uint64_t parent = 0;
            entry.first_parent(parent);
            auto d = m_dir_map.find(parent);
            if (d != m_dir_map.end() && d->second < m_entries.size()) {
                entry.full_path = m_entries[d->second].full_path + entry.name;
            }
        }
        const uint8_t* data = entry.file_data.data();
        const int32_t n = static_cast<int32_t>(std::min<size_t>(entry.file_data.size(), 0x7FFFFFFF));
        bool decoded = false;
        if (is_info2_header(data, n)) {
            decoded = add_info2_records(m_records, data, n, false, &entry, false);
        } else if (n >= 544 && le::u32(data) == 1 && (data[24] | data[25]) != 0 &&
                   qe::time(le::u64(data + 16), qe::time_type::filetime).valid()) {
            decoded = add_i_record_v1(m_records, data, n, false, &entry);
        } else if (check_i_record_v2(data, n, false)) {
            decoded = add_i_record_v2(m_records, data, n, false, &entry);
        }
        const std::string name = i_payload_name(entry.name);
        auto found = m_r_indexes.find(name);
        if (found == m_r_indexes.end()) continue;
        for (uint64_t index : found->second) {
            payload_view payload;
            if (!payload_at(index, payload) || payload.name->empty()) continue;
            const std::string& path = *payload.full_path;
            out << path << " | ";
            if (decoded && !m_records.empty()) {
                std::string folded = path;
                to_lower(folded);
                const size_t at = folded.find(name);
                out << m_records.back().path;
                if (at != std::string::npos && at + name.size() < path.size()) {
                    out << path.substr(at + name.size());
                }
            } else {
                out << path;
            }
            out << "\n";
        }
    }
}
