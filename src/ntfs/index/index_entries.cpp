#include "ntfs/index/index_entries.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

#include "disk/data_run.h"
#include "disk/file_reference.h"
#include "ntfs/format/cursors.h"
#include "ntfs/volume/ntfs_volume.h"
#include "time/qe_time.h"
#include "time/time_scan.h"
#include "util/bytes/byte_search.h"
#include "util/bytes/le_read.h"
#include "util/text/case_trim.h"
#include "util/text/utf16_text.h"
#include "util/text/utf_codec.h"

namespace {

constexpr uint32_t k_index_block = 4096;
// The most blocks one read of read_indx_blocks gives, and the blocks the
// children walk reads at a time (a buffer that is reused, not a fresh one).
constexpr uint64_t k_most_index_blocks = 1u << 18;
constexpr uint64_t k_children_chunk = 16;

constexpr int64_t k_fixed = 82;        // header + $FILE_NAME up to the name
constexpr int64_t k_named = 84;        // smallest entry that carries a name

// Entry field offsets.
constexpr uint32_t e_length = 8, e_key_length = 10, e_flags = 12, e_reserved = 14, e_parent = 16,
                   e_allocated = 56, e_real = 64, e_attributes = 72, e_name_length = 80, e_namespace = 81;

// Index entry flag bits beyond has-subnode and last, within the 16-bit field.
constexpr uint32_t k_unknown_entry_flags = 0xFFFC;

// The file attribute a $FILE_NAME gives a folder.
constexpr uint32_t k_folder_attribute = 0x10000000;

bool is_dir_attributes(uint32_t a) { return (a & 0x10) || (a & k_folder_attribute); }

// Fills an entry from bytes at p with `available` bytes readable; the fixed
// part and the name are known to fit.
void fill_entry(_NTFS_INDX_ENTRY_EXX& e, const uint8_t* p, int64_t available, uint8_t live, uint64_t offset)
{
    const size_t n = size_t(available < k_named ? available : k_named);
    std::memcpy(e.raw, p, n);
    const uint32_t units = p[e_name_length];
    e.allocated = live;
    e.offset = offset;
    e.computed_length = uint32_t(k_fixed) + 2 * units;
    e.is_directory = is_dir_attributes(le::u32(p + e_attributes)) ? 1 : 0;
}

bool valid_candidate(const uint8_t* slack, int64_t slack_length, int64_t c)
{
    if (c < 0 || c + k_fixed > slack_length) return false;
    const uint8_t* p = slack + c;
    const uint64_t ref = le::u64(p);
    const uint16_t len = le::u16(p + e_length), key = le::u16(p + e_key_length), flags = le::u16(p + e_flags);
    if (ref == 0 && len == 16 && key == 0 && flags == 2) return true;  // a node's end header over a stale key
    const uint8_t units = p[e_name_length];
    return flags <= 2 && key != 0 && len != 0 && key <= len && le::u16(p + e_reserved) == 0 &&
           p[e_namespace] <= 3 && units >= 1 && units <= 64 && le::u64(p + e_real) <= le::u64(p + e_allocated);
}

// Held candidates stay in ascending order; a node holds few, so a sorted
// vector reused from node to node serves where a tree would allocate.
// Each pass offers its candidates in ascending order: `from`, the place the
// last one was sought, is where the next one's search starts.
void offer_candidate(std::vector<int64_t>& held, int64_t c, size_t& from)
{
    // Past every candidate held, c is taken without a search.
    if (held.empty() || held.back() < c) {
        from = held.size();
        held.push_back(c);
        return;
    }
    if (from > held.size() || (from > 0 && held[from - 1] >= c)) from = 0;
    while (held[from] < c) ++from;  // held.back() >= c ends it
    const auto above = held.begin() + std::ptrdiff_t(from);
    if (*above == c) return;
    if (above != held.begin()) {
        auto below = std::prev(above);
        if (c <= *below + k_fixed) return;
    }
    if (c + k_fixed <= *above) held.insert(above, c);
}

// A name whose units are all ASCII (and none NUL, when a NUL would end
// it): its UTF-8 is the units' low bytes, appended without the decoder.
// False, with `out` as it was, for any other name.
bool append_ascii_name(const uint8_t* p, size_t units, bool nul_ends, std::string& out)
{
    if (uni::detail::ascii_units(p, units) != units) return false;
    for (size_t k = 0; nul_ends && k < units; ++k)
        if (p[2 * k] == 0) return false;
    // A name holds at most 255 units.
    char text[256];
    if (units > sizeof text) return false;
    for (size_t k = 0; k < units; ++k) text[k] = static_cast<char>(p[2 * k]);
    out.append(text, units);
    return true;
}

// The same in place of what `out` held; the decoder's then.
bool copy_ascii_name(const uint8_t* p, size_t units, bool nul_ends, std::string& out)
{
    out.clear();
    return append_ascii_name(p, units, nul_ends, out);
}

// A slack candidate's name as the entry keeps it: trimmed of blanks at both
// ends; false, and the candidate dropped, when nothing is left.
bool slack_name(const uint8_t* p, uint32_t units, std::string& out)
{
    if (!copy_ascii_name(p, units, true, out)) utf16_to_string(p, out, int32_t(2 * units), false);
    return trim(out);
}

// Whether slack_name keeps a name, without making it: the decoder takes
// the units up to the first NUL and gives each one bytes of its own, none
// a blank but for the blanks' own units, so a unit before any NUL that is
// no blank keeps it.
bool slack_name_kept(const uint8_t* p, uint32_t units)
{
    for (uint32_t k = 0; k < units; ++k) {
        const uint16_t u = le::u16(p + 2 * k);
        if (u == 0) return false;
        if (u != ' ' && u != '\t' && u != '\r' && u != '\n') return true;
    }
    return false;
}

void scan_slack_area(index_entry_sink& sink, uint64_t dir_reference, const uint8_t* slack, int64_t slack_length,
                     uint64_t slack_base)
{
    thread_local std::vector<int64_t> held;
    thread_local std::vector<uint64_t> hits;
    held.clear();
    hits.clear();
    size_t from = 0;
    if (reference_record(dir_reference) != 0 && slack_length >= 8) {
        find_u64_offsets(hits, slack, uint32_t(slack_length), dir_reference, 8, false);
        for (uint64_t h64 : hits) {
            const int64_t h = int64_t(h64);
            if (h < 16 || h + 58 > slack_length) continue;
            if (valid_candidate(slack, slack_length, h - 16)) offer_candidate(held, h - 16, from);
        }
    }
    hits.clear();
    from = 0;
    if (slack_length >= 8 &&
        scan_time_values(hits, slack, int32_t(slack_length), 0, indx_slack_time_low(), indx_slack_time_high(), 32)) {
        for (uint64_t h64 : hits) {
            const int64_t h = int64_t(h64);
            if (h < 24 || h + 32 > slack_length) continue;
            // Judged on its UTC fields alone: no zone lookup per time found.
            if (indx_slack_time_valid(le::u64(slack + h + 24))) {
                // h taken as a creation time: its entry starts 24 bytes before.
                offer_candidate(held, h - 24, from);
                continue;
            }
            for (int64_t back : {24, 32, 40, 48}) {
                if (valid_candidate(slack, slack_length, h - back)) {
                    offer_candidate(held, h - back, from);
                    break;
                }
            }
        }
    }
    for (int64_t c : held) {
        if (c < 0 || c + k_named > slack_length) continue;
        const uint8_t* p = slack + c;
        const uint32_t units = p[e_name_length];
        if (units == 0 || c + k_fixed + 2 * int64_t(units) > slack_length) continue;
        if (!slack_name_kept(p + k_fixed, units)) continue;
        sink.take({p, slack_length - c, byte_view(p + k_fixed, 2 * size_t(units)), slack_base + uint64_t(c),
                   index_entry_met::slack});
    }
}

}  // namespace

_NTFS_INDX_ENTRY_EXX::_NTFS_INDX_ENTRY_EXX() { std::memset(raw, 0, sizeof raw); }

uint64_t _NTFS_INDX_ENTRY_EXX::file_reference() const { return le::u64(raw); }
uint16_t _NTFS_INDX_ENTRY_EXX::entry_length() const { return le::u16(raw + e_length); }
uint16_t _NTFS_INDX_ENTRY_EXX::key_length() const { return le::u16(raw + e_key_length); }
uint16_t _NTFS_INDX_ENTRY_EXX::index_flags() const { return le::u16(raw + e_flags); }
uint16_t _NTFS_INDX_ENTRY_EXX::entry_reserved() const { return le::u16(raw + e_reserved); }
uint64_t _NTFS_INDX_ENTRY_EXX::parent_reference() const { return le::u64(raw + e_parent); }
uint64_t _NTFS_INDX_ENTRY_EXX::creation_time() const { return le::u64(raw + 24); }
uint64_t _NTFS_INDX_ENTRY_EXX::modification_time() const { return le::u64(raw + 32); }
uint64_t _NTFS_INDX_ENTRY_EXX::mft_change_time() const { return le::u64(raw + 40); }
uint64_t _NTFS_INDX_ENTRY_EXX::access_time() const { return le::u64(raw + 48); }
uint64_t _NTFS_INDX_ENTRY_EXX::allocated_size() const { return le::u64(raw + e_allocated); }
uint64_t _NTFS_INDX_ENTRY_EXX::real_size() const { return le::u64(raw + e_real); }
uint32_t _NTFS_INDX_ENTRY_EXX::file_attributes() const { return le::u32(raw + e_attributes); }
uint32_t _NTFS_INDX_ENTRY_EXX::reparse_value() const { return le::u32(raw + 76); }
void _NTFS_INDX_ENTRY_EXX::set_file_reference(uint64_t reference) { std::memcpy(raw, &reference, 8); }

std::string indx_parent_name_key(uint64_t parent_record, const std::string& name)
{
    std::string key;
    indx_parent_name_key(key, parent_record, name);
    return key;
}

void indx_parent_name_key(std::string& key, uint64_t parent_record, const std::string& name)
{
    // Built in place: one key per entry of every folder index read.
    char digits[20];
    size_t n = 0;
    for (uint64_t v = parent_record; v != 0 || n == 0; v /= 10) digits[sizeof digits - ++n] = char('0' + v % 10);
    const size_t width = n < 10 ? 10 : n;
    key.resize(width + 1 + name.size());
    char* d = key.data();
    std::memset(d, '0', width - n);
    std::memcpy(d + width - n, digits + sizeof digits - n, n);
    d[width] = '_';
    std::memcpy(d + width + 1, name.data(), name.size());
    to_lower_chars(d + width + 1, int32_t(name.size()));
}

uint64_t indx_slack_time_low()
{
    static const uint64_t v = qe::time("01/01/1986", true).filetime;
    return v;
}

uint64_t indx_slack_time_high()
{
    static const uint64_t v = qe::time("01/01/2100", true).filetime;
    return v;
}

bool indx_slack_time_valid(uint64_t ft) { return filetime_valid_utc(ft); }

namespace {

// Where a live key goes: `at` is the place after the key placed before it.
// An index node lists its keys in an order that is nearly always the map's,
// so that place is tried first and the map searched only when it is not the
// key's own. False for a key already held: its first entry stays.
bool live_place(live_entries& live, live_entries::iterator& at, const std::string& key)
{
    if ((at == live.begin() || std::prev(at)->first < key) && (at == live.end() || key < at->first)) return true;
    at = live.lower_bound(key);
    if (at == live.end() || at->first != key) return true;
    ++at;  // the next key most likely goes after the one held
    return false;
}

// Adds a slack entry after those of its key, where emplace puts it: right
// after `last`, the entry added before, when that one has the same key (it
// was then the last of its key), else found by a search.
void add_slack(slack_entries& slack, slack_entries::iterator& last, uint64_t key, _NTFS_INDX_ENTRY_EXX&& e)
{
    const auto hint = last != slack.end() && last->first == key ? std::next(last) : slack.end();
    last = slack.emplace_hint(hint, key, std::move(e));
}

}  // namespace

uint64_t index_entry_met::parent_reference() const { return le::u64(bytes + e_parent); }
bool index_entry_met::is_directory() const { return is_dir_attributes(le::u32(bytes + e_attributes)); }

index_entry_maps::index_entry_maps(live_entries& live, slack_entries& slack)
    : m_live(live), m_slack(slack), m_at(live.end()), m_last(slack.end())
{
}

void index_entry_maps::take(const index_entry_met& met)
{
    _NTFS_INDX_ENTRY_EXX e;
    if (met.kind == index_entry_met::slack)
        slack_name(met.name.data(), uint32_t(met.name.size() / 2), e.name);
    else
        index_live_name(met.name, e.name);
    fill_entry(e, met.bytes, met.available, met.kind == index_entry_met::live ? 1 : 0, met.offset);
    const uint64_t parent = reference_record(e.parent_reference());
    if (met.kind != index_entry_met::live) {
        add_slack(m_slack, m_last, parent, std::move(e));
        return;
    }
    indx_parent_name_key(m_key, parent, e.name);
    if (live_place(m_live, m_at, m_key)) m_at = std::next(m_live.emplace_hint(m_at, m_key, std::move(e)));
}

void index_live_name(byte_view units, std::string& out)
{
    out.clear();
    append_index_live_name(units, out);
}

void append_index_live_name(byte_view units, std::string& out)
{
    if (units.empty()) {
        out += "<name not present>";
    } else if (!append_ascii_name(units.data(), units.size() / 2, false, out)) {
        thread_local std::string name;
        counted_utf16_to_string(units.data(), name, int32_t(units.size()));
        out += name;
    }
}

bool walk_index_node(index_entry_sink& sink, uint64_t dir_reference, const uint8_t* node, int32_t node_length,
                     uint64_t base_offset, bool scan_slack, bool in_use)
{
    if (!node || node_length < 8) return false;
    const int64_t length = node_length;
    const int32_t first = int32_t(le::u32(node));
    if (first < 0 || first > length) return false;
    // Live keys: entries of every length a name allows (up to 600 bytes, a
    // name of 255 units) whose key, and the $FILE_NAME up to its name, lie
    // inside the node, up to the last entry or one naming no record, within
    // the index length counted from the first entry. A longer length is
    // damage, and what it would pass over is read as slack.
    const uint32_t index_length = le::u32(node + 4);
    const index_stop_rule rule{.last = index_stop_rule::last_entry::end_unseen,
                               .max_length = k_file_name_entry_max,
                               .max_key_length = k_file_name_key_max,
                               .key = index_stop_rule::key_room::inside_area,
                               .entry_room = uint32_t(k_fixed),
                               .zero_reference_ends = true,
                               .budget = index_length >= 1 && index_length <= 4095 ? index_length : 0};
    const byte_view area(node + first, size_t(length - first));
    index_entry_cursor entries(area, rule);
    index_entry_view entry;
    int64_t pos = first;
    bool record_from_entries = reference_record(dir_reference) == 0;
    bool sequence_from_entries = reference_sequence(dir_reference) == 0;
    bool name_cut = false;
    while (entries.next(entry)) {
        const uint8_t* p = entry.bytes().data();
        pos = first + int64_t(entries.offset());
        // The $FILE_NAME key, its name read inside the node.
        const file_name_view key(area.tail(entries.offset() + index_entry_view::header_size));
        byte_view name;
        if (!key.name(name)) {
            name_cut = true;
            break;
        }
        const uint64_t parent = le::u64(p + e_parent);
        if (record_from_entries && reference_record(parent) != 0) {
            dir_reference = (dir_reference & ~mft_record_mask) | reference_record(parent);
            record_from_entries = false;
        }
        if (sequence_from_entries && reference_sequence(parent) != 0) {
            dir_reference = reference_record(dir_reference) | (parent & ~mft_record_mask);
            sequence_from_entries = false;
        }
        // A node its index's bitmap marks free holds only what the folder
        // held once: its whole entry list is slack.
        if (in_use)
            sink.take({p, length - pos, name, base_offset + uint64_t(pos), index_entry_met::live});
        else if (scan_slack && reference_record(le::u64(p)) != 0 && !name.empty())
            sink.take({p, length - pos, name, base_offset + uint64_t(pos), index_entry_met::freed});
    }
    // Slack begins where the walk stopped; an entry reaching past the index
    // length is scanned again as slack.
    if (!name_cut) pos = entries.stop_offset() > rule.budget ? pos : first + int64_t(entries.stop_offset());
    if (scan_slack && pos > 0 && pos < length) scan_slack_area(sink, dir_reference, node + pos, length - pos, base_offset + uint64_t(pos));
    return true;
}

bool walk_indx_block(index_entry_sink& sink, uint64_t dir_reference, const uint8_t* block, int32_t block_length,
                     uint64_t base_offset, bool scan_slack, bool in_use)
{
    if (!block || block_length < 24) return false;
    return walk_index_node(sink, dir_reference, block + 24, indx_block_node_length(block, uint32_t(block_length)),
                           base_offset + 24, scan_slack, in_use);
}

bool parse_index_entries(live_entries& live, slack_entries& slack, uint64_t dir_reference, const uint8_t* node,
                         int32_t node_length, uint64_t base_offset, bool scan_slack)
{
    index_entry_maps maps(live, slack);
    return walk_index_node(maps, dir_reference, node, node_length, base_offset, scan_slack, true);
}

bool parse_index_root_entries(live_entries& live, slack_entries& slack, uint64_t dir_reference,
                              const uint8_t* root_value, int32_t node_length, uint64_t base_offset, bool scan_slack)
{
    if (!root_value || le::u32(root_value) != 0x30 || le::u32(root_value + 8) == 0) return false;
    return parse_index_entries(live, slack, dir_reference, root_value + 16, node_length, base_offset, scan_slack);
}

int32_t indx_block_node_length(const uint8_t* block, uint32_t block_length)
{
    if (!block || block_length < 24 + 16) return 0;
    const uint32_t span = block_length - 24;
    const uint32_t allocated = le::u32(block + 24 + 8);
    const uint32_t n = (allocated >= 16 && allocated < span) ? allocated : span;
    return n > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(n);
}

bool parse_indx_block_entries(live_entries& live, slack_entries& slack, uint64_t dir_reference,
                              const uint8_t* block, int32_t block_length, uint64_t base_offset, bool scan_slack)
{
    index_entry_maps maps(live, slack);
    return walk_indx_block(maps, dir_reference, block, block_length, base_offset, scan_slack, true);
}

bool parse_free_indx_block_entries(slack_entries& slack, uint64_t dir_reference, const uint8_t* block,
                                   int32_t block_length, uint64_t base_offset, bool scan_slack)
{
    live_entries none;
    index_entry_maps maps(none, slack);
    return walk_indx_block(maps, dir_reference, block, block_length, base_offset, scan_slack, false);
}

void index_children::add_records_to(std::set<uint64_t>& records) const
{
    for (const mft_inode_t& child : children) records.insert(child.record());
}

void index_children::sort_keys()
{
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto same = [this](const auto& a, const auto& b) {
        const byte_view x = name_of(a.second), y = name_of(b.second);
        return a.first == b.first && a.second.parent == b.second.parent && x.size() == y.size() &&
               std::memcmp(x.data(), y.data(), x.size()) == 0;
    };
    // Keys of one reference lie side by side. A reference's keys are few (a
    // long and a short name), compared among themselves; a forged index may
    // give one reference thousands, which are sorted by name first so that
    // repeats lie side by side.
    constexpr size_t k_few = 16;
    std::vector<size_t> order;
    for (size_t from = 0; from < keys.size();) {
        size_t to = from + 1;
        while (to < keys.size() && keys[to].first == keys[from].first) ++to;
        if (to - from <= k_few) {
            for (size_t i = from; i < to; ++i)
                for (size_t j = i + 1; j < to; ++j)
                    if (same(keys[i], keys[j])) {
                        ++faults.repeated;
                        break;
                    }
        } else {
            order.resize(to - from);
            for (size_t i = 0; i < order.size(); ++i) order[i] = from + i;
            std::sort(order.begin(), order.end(), [this](size_t a, size_t b) {
                const index_key &x = keys[a].second, &y = keys[b].second;
                if (x.parent != y.parent) return x.parent < y.parent;
                const byte_view p = name_of(x), q = name_of(y);
                return std::lexicographical_compare(p.data(), p.data() + p.size(), q.data(), q.data() + q.size());
            });
            for (size_t k = 1; k < order.size(); ++k)
                if (same(keys[order[k - 1]], keys[order[k]])) ++faults.repeated;
        }
        from = to;
    }
}

index_children::key_range index_children::keys_of(mft_inode_t reference) const
{
    return std::equal_range(keys.begin(), keys.end(), std::make_pair(reference, index_key()),
                            [](const auto& a, const auto& b) { return a.first < b.first; });
}

index_children::key_range index_children::keys_of_record(uint64_t record) const
{
    const auto by_record = [](const auto& a, const auto& b) { return a.first.record() < b.first.record(); };
    return std::equal_range(keys.begin(), keys.end(), std::make_pair(mft_inode_t(0, record), index_key()), by_record);
}

byte_view index_children::name_of(const index_key& key) const
{
    byte_view name;
    byte_view(name_bytes.data(), name_bytes.size()).sub(key.name_at, key.name_bytes, name);
    return name;
}

std::wstring index_children::wide_name_of(const index_key& key) const
{
    std::wstring name;
    const byte_view units = name_of(key);
    counted_utf16_to_wstring(units.data(), name, int32_t(units.size()));
    return name;
}

bool node_children(index_children& into, const uint8_t* node, int32_t node_length, bool lenient)
{
    index_faults& faults = into.faults;
    if (!node || node_length < 8) {
        if (!lenient) ++faults.nodes;
        return false;
    }
    const int64_t length = node_length;
    const uint32_t total = le::u32(node + 4);
    const uint32_t first = le::u32(node);
    if (total < 1 || total > 4096 || first > length) {
        if (!lenient) ++faults.nodes;
        return false;
    }
    // Entries and keys no longer than the index length, nor than a name of
    // 255 units allows (as the entry walk holds them), keys inside the node,
    // within the index length counted from the first entry. Strict: the last
    // entry or one naming no record ends the walk. Lenient: such entries are
    // passed over.
    index_stop_rule rule{.max_length = std::min(total, k_file_name_entry_max),
                         .max_key_length = std::min(total, k_file_name_key_max),
                         .key = index_stop_rule::key_room::inside_area,
                         .budget = total <= 4095 ? total : 0};
    if (lenient) {
        rule.last = index_stop_rule::last_entry::walk_on;
    } else {
        rule.last = index_stop_rule::last_entry::end_unseen;
        rule.zero_reference_ends = true;
    }
    const byte_view area(node + first, size_t(length - first));
    index_entry_cursor entries(area, rule);
    index_entry_view e;
    // Entries whose flags hold bits no file system sets are damaged, though
    // the walk read them.
    uint64_t odd_flags = 0;
    // Writers size an entry to its key (8-byte aligned) and its child's VCN:
    // a longer one hides the entries its length passes over.
    uint64_t odd_lengths = 0;
    while (entries.next(e)) {
        if (!e.is_last() && (e.flags() & k_unknown_entry_flags)) ++odd_flags;
        if (!e.is_last() && e.entry_length() != index_entry_view::header_size + ((e.key_length() + 7u) & ~7u) +
                                                    (e.has_subnode() ? 8u : 0u))
            ++odd_lengths;
        if (e.file_reference() == 0 || e.is_last()) continue;
        const mft_inode_t child(e.file_reference());
        into.children.insert(child);
        byte_view key, units;
        if (!e.key(key)) continue;
        const file_name_view fn(key);
        if (!fn.whole() || !fn.name(units)) continue;
        index_key said;
        said.parent = reference_record(fn.parent_reference());
        said.folder = (fn.file_attributes() & k_folder_attribute) != 0;
        said.name_at = uint32_t(into.name_bytes.size());
        said.name_bytes = uint16_t(units.size());
        into.name_bytes.insert(into.name_bytes.end(), units.data(), units.data() + units.size());
        into.keys.emplace_back(child, said);
    }
    // A whole node ends at its end entry, which ends where the node's index
    // length says; any other stop lost what followed (an entry flagged last
    // too early among them).
    if (!lenient) {
        const size_t stop = entries.stop_offset();
        const bool at_end = stop < rule.budget && area.holds(stop, index_entry_view::header_size) &&
                            (area.u32_or(stop + 12) & index_entry_view::flag_last) &&
                            uint64_t(first) + stop + area.u16_or(stop + 8) == total;
        // An end entry with such flags is damaged too; one that ends the
        // walk early is counted once.
        const bool odd_end = at_end && (area.u16_or(stop + 12) & k_unknown_entry_flags);
        if (!at_end || odd_end) ++faults.entries;
        faults.entries += odd_flags + odd_lengths;
    }
    return true;
}

bool root_value_children(index_children& into, const uint8_t* root_value, uint32_t value_length)
{
    if (!root_value || value_length < 16 + 16 || le::u32(root_value) != 0x30 || le::u32(root_value + 8) == 0) {
        ++into.faults.nodes;
        return false;
    }
    const uint32_t n = value_length - 16;
    return node_children(into, root_value + 16, n > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(n), false);
}

bool indx_block_children(index_children& into, const uint8_t* block, uint32_t block_length, bool lenient)
{
    if (!block || block_length < 24) {
        if (!lenient) ++into.faults.nodes;
        return false;
    }
    return node_children(into, block + 24, indx_block_node_length(block, block_length), lenient);
}

bool parse_index_node_children(std::set<uint64_t>& children, const uint8_t* node, int32_t node_length, bool lenient)
{
    index_children got;
    const bool walked = node_children(got, node, node_length, lenient);
    got.add_records_to(children);
    return walked;
}

bool parse_index_root_children(std::set<uint64_t>& children, const uint8_t* root_value, uint32_t value_length)
{
    index_children got;
    const bool walked = root_value_children(got, root_value, value_length);
    got.add_records_to(children);
    return walked;
}

bool parse_indx_block_children(std::set<uint64_t>& children, const uint8_t* block, uint32_t block_length,
                               bool lenient)
{
    index_children got;
    const bool walked = indx_block_children(got, block, block_length, lenient);
    got.add_records_to(children);
    return walked;
}

namespace {

// Every block marked in use by an index's bitmap.
uint64_t blocks_in_use(const uint8_t* bitmap, uint32_t bitmap_bytes)
{
    uint64_t n = 0;
    for (uint32_t i = 0; bitmap && i < bitmap_bytes; ++i) n += uint64_t(std::popcount(bitmap[i]));
    return n;
}

}  // namespace

bool allocation_children(index_children& into, CNtfs& volume, const uint8_t* attribute, uint32_t attribute_length,
                         bool lenient, const uint8_t* bitmap, uint32_t bitmap_bytes)
{
    // An allocation whose blocks cannot even be located loses every block
    // its bitmap marks in use.
    if (!attribute || attribute_length < 0x40 || !attribute[8]) {
        if (!lenient) into.faults.nodes += blocks_in_use(bitmap, bitmap_bytes);
        return false;
    }
    std::vector<DATA_RUN> runs;
    std::vector<LCN_RUN_EX> lcn_runs;
    if (!decode_data_runs(attribute, attribute_length, runs)) {
        if (!lenient) into.faults.nodes += blocks_in_use(bitmap, bitmap_bytes);
        return false;
    }
    data_runs_to_lcn_runs(runs, lcn_runs);
    return allocation_runs_children(into, volume, lcn_runs, le::u64(attribute + 0x38), lenient, bitmap, bitmap_bytes);
}

bool allocation_runs_children(index_children& into, CNtfs& volume, const std::vector<LCN_RUN_EX>& lcn_runs,
                              uint64_t written, bool lenient, const uint8_t* bitmap, uint32_t bitmap_bytes)
{
    index_faults& faults = into.faults;
    auto unlocated = [&]() {
        if (!lenient) faults.nodes += blocks_in_use(bitmap, bitmap_bytes);
        return false;
    };
    // No byte of the allocation written: it holds no block, and the blocks
    // its bitmap marks in use could not be read.
    if (written == 0) {
        if (!lenient) faults.unread += blocks_in_use(bitmap, bitmap_bytes);
        return false;
    }
    if (lcn_runs.empty()) return unlocated();
    // A few blocks at a time, never more than the volume holds nor than one
    // read of the block reader takes: a forged run list must not size a
    // buffer, nor the walk, by what it claims.
    const uint64_t limit = std::min(volume_index_blocks(volume), k_most_index_blocks);
    std::vector<uint8_t> blocks;
    uint64_t first = 0;
    auto in_use = [&](uint64_t block) {
        return !bitmap || (block / 8 < bitmap_bytes && (bitmap[block / 8] >> (block % 8) & 1));
    };
    // Blocks the bitmap marks in use that the walk never reached (a run
    // list cut short, a read that failed) could not be read.
    auto unreached = [&](uint64_t from) {
        if (lenient || !bitmap) return;
        for (uint64_t block = from; block < uint64_t(bitmap_bytes) * 8; ++block)
            if (in_use(block)) ++faults.unread;
    };
    // Blocks the bitmap leaves free are walked without their faults counted,
    // and what they name is no child.
    index_children unchecked;
    // Blocks whose sectors do not all end with the update sequence number
    // (a sector lost or cut): their entries are still read, the block said.
    std::vector<uint64_t> unfixed;
    do {
        uint64_t want = std::min(limit - first, k_children_chunk);
        if (!read_indx_blocks(volume, blocks, &want, lcn_runs, first, &unfixed)) {
            if (first == 0) return unlocated();
            break;
        }
        size_t next_unfixed = 0;
        for (size_t at = 0; at + k_index_block <= blocks.size(); at += k_index_block) {
            const uint8_t* b = blocks.data() + at;
            const uint64_t block = first + at / k_index_block;
            const bool indx = std::memcmp(b, "INDX", 4) == 0;
            const bool checked = !lenient && in_use(block);
            const bool broken = next_unfixed < unfixed.size() && unfixed[next_unfixed] == at / k_index_block;
            if (broken) ++next_unfixed;
            if (indx) {
                index_children& target = checked || lenient ? into : unchecked;
                indx_block_children(target, b, k_index_block, lenient);
                if (checked && broken) ++faults.nodes;
            } else if (checked && bitmap) {
                ++faults.nodes;
            }
        }
        if (want == 0) break;
        first += want;
    } while (first < limit);
    for (const mft_inode_t& child : unchecked.children)
        if (!into.children.count(child)) into.freed.insert(child);
    unreached(first);
    return true;
}

bool collect_indx_block_children(std::set<uint64_t>& children, CNtfs& volume, uint64_t dir_record,
                                 const uint8_t* attribute, uint32_t attribute_length, bool lenient)
{
    index_children got;
    const bool walked = allocation_children(got, volume, attribute, attribute_length, lenient);
    got.add_records_to(children);
    const index_faults& f = got.faults;
    if (dir_record && (!walked || f.nodes || f.entries || f.unread))
        volume.m_indexes_not_whole.insert(reference_record(dir_record));
    return walked;
}

uint64_t volume_index_blocks(const CNtfs& volume)
{
    if (volume.m_cluster_size <= 0 || volume.m_total_clusters <= 0) return 0;
    const uint64_t c = uint64_t(volume.m_cluster_size), clusters = uint64_t(volume.m_total_clusters);
    return c >= k_index_block ? clusters * (c / k_index_block) : clusters / (k_index_block / c);
}
