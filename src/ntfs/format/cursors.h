#pragma once
// Cursors over the three sequences of NTFS: the attributes of a FILE record,
// the entries of an $ATTRIBUTE_LIST value and the entries of an index node.
// Readers that stop at different places on a damaged sequence say where in
// one rule value passed to the cursor; the walking itself is done here only.
// Every item a cursor hands out lies inside the bytes it was given, and every
// cursor ends: each step moves forward by at least one byte.
#include <cstddef>
#include <cstdint>

#include "ntfs/format/attribute_types.h"
#include "ntfs/format/record_views.h"
#include "util/bytes/byte_view.h"

// ---- attributes of a record
struct attribute_stop_rule {
    // Bytes of a header that must lie in the area before it is read (8 reads
    // type and length; 16 the whole common header).
    uint32_t header_room = 8;
    // A length field below this ends the walk (0 always ends it).
    uint32_t min_length = 1;
    // A length field above this ends the walk (a record or allocation size).
    uint32_t max_length = UINT32_MAX;
    // A length reaching past the area ends the walk. Without it such an
    // attribute is handed out cut at the area's end, and the walk ends after it.
    bool inside_area = true;
};

namespace attribute_rules {
// Type and length readable, the attribute inside the record.
inline constexpr attribute_stop_rule inside_record{};
// The whole 16-byte header readable and no attribute shorter than it.
inline constexpr attribute_stop_rule whole_header{16, 16, UINT32_MAX, true};
}  // namespace attribute_rules

class attribute_cursor {
public:
    // area: the bytes that may hold attributes (a record, or its bytes in
    // use); first: the offset of the first attribute in it.
    attribute_cursor(byte_view area, size_t first, attribute_stop_rule rule = attribute_rules::inside_record)
        : m_area(area), m_next(first), m_rule(rule) {}
    // Starts at the record's own first-attribute offset (u16 at 20).
    static attribute_cursor of_record(byte_view area, attribute_stop_rule rule = attribute_rules::inside_record) {
        return attribute_cursor(area, area.size() >= 24 ? area.u16_or(20) : area.size(), rule);
    }

    bool next(attribute_view& out) {
        if (m_done || !m_area.holds(m_next, m_rule.header_room < 8 ? 8 : m_rule.header_room)) return finish();
        const size_t at = m_next;
        const uint32_t type = m_area.u32_or(at), length = m_area.u32_or(at + 4);
        if (type == ntfs_attr::end) {
            m_marker = true;
            return finish();
        }
        if (length == 0 || length < m_rule.min_length || length > m_rule.max_length) return finish();
        const size_t room = m_area.size() - at;
        if (length > room) {
            if (m_rule.inside_area) return finish();
            out = attribute_view(m_area.tail(at));
            m_offset = at;
            m_done = true;
            return true;
        }
        out = attribute_view(byte_view(m_area.data() + at, length));
        m_offset = at;
        m_next = at + length;
        return true;
    }
    // Offset in the area of the attribute last handed out.
    size_t offset() const { return m_offset; }
    // The walk ended at the end marker (not at damage or the area's end).
    bool at_end_marker() const { return m_marker; }
    // Offset in the area where the walk stands: past the attribute last
    // handed out, or at the marker or damage that ended it.
    size_t stop_offset() const { return m_next; }

private:
    bool finish() {
        m_done = true;
        return false;
    }
    byte_view m_area;
    size_t m_next;
    size_t m_offset = 0;
    attribute_stop_rule m_rule;
    bool m_done = false;
    bool m_marker = false;
};

// ---- entries of an $ATTRIBUTE_LIST value
struct list_stop_rule {
    // Bytes of an entry that must remain before it is read.
    uint32_t header_room = attribute_list_entry_view::header_size;
    // A length field below this ends the walk (0 always ends it).
    uint32_t min_length = 1;
    // An entry whose type is the end marker ends the walk.
    bool end_marker_stops = true;
};

namespace list_rules {
inline constexpr list_stop_rule lenient{};
// No entry shorter than the fixed entry header.
inline constexpr list_stop_rule whole_entries{attribute_list_entry_view::header_size,
                                              attribute_list_entry_view::header_size, false};
}  // namespace list_rules

class attribute_list_cursor {
public:
    explicit attribute_list_cursor(byte_view list, list_stop_rule rule = list_rules::lenient)
        : m_list(list), m_rule(rule) {}
    bool next(attribute_list_entry_view& out) {
        if (m_done || !m_list.holds(m_next, m_rule.header_room < 6 ? 6 : m_rule.header_room)) return finish();
        const size_t at = m_next;
        if (m_rule.end_marker_stops && m_list.u32_or(at) == ntfs_attr::end) return finish();
        const uint16_t length = m_list.u16_or(at + 4);
        if (length == 0 || length < m_rule.min_length || length > m_list.size() - at) return finish();
        out = attribute_list_entry_view(byte_view(m_list.data() + at, length));
        m_offset = at;
        m_next = at + length;
        return true;
    }
    size_t offset() const { return m_offset; }
    // Offset in the list where the walk stands: past the entry last handed
    // out, or at the entry that ended it.
    size_t stop_offset() const { return m_next; }

private:
    bool finish() {
        m_done = true;
        return false;
    }
    byte_view m_list;
    list_stop_rule m_rule;
    size_t m_next = 0;
    size_t m_offset = 0;
    bool m_done = false;
};

// ---- entries of an index node
struct index_stop_rule {
    // What an entry flagged last does: handed out (it may point to a child
    // node) and ends the walk, ends the walk unseen, or nothing (the walk
    // goes on past it, bounded by the other rules).
    enum class last_entry : uint8_t { hand_out_and_end, end_unseen, walk_on };
    // Where an entry's key must lie for the entry to be handed out.
    enum class key_room : uint8_t { unchecked, inside_area, inside_entry };

    // A length field below this ends the walk (0 always ends it).
    uint32_t min_length = index_entry_view::header_size;
    last_entry last = last_entry::hand_out_and_end;
    // A length or key length field above these ends the walk.
    uint32_t max_length = UINT16_MAX;
    uint32_t max_key_length = UINT16_MAX;
    key_room key = key_room::unchecked;
    // Bytes from an entry's start that must lie inside the area (a reader
    // reading a fixed key without the entry's length says how many).
    uint32_t entry_room = index_entry_view::header_size;
    // An entry whose file reference is 0 ends the walk unseen.
    bool zero_reference_ends = false;
    // Entries are handed out while the lengths of those before them add up
    // to less than this (an index length counted from the first entry).
    uint64_t budget = UINT64_MAX;
};

namespace index_rules {
inline constexpr index_stop_rule with_last{};
inline constexpr index_stop_rule keys_only{.last = index_stop_rule::last_entry::end_unseen};
// Entries of any length from 1 byte, the last flag not read.
inline constexpr index_stop_rule any_length{.min_length = 1, .last = index_stop_rule::last_entry::walk_on};
}  // namespace index_rules

class index_entry_cursor {
public:
    // entries: the node's entry area (from its entries offset to its index
    // length, cut to the bytes at hand).
    explicit index_entry_cursor(byte_view entries, index_stop_rule rule = index_rules::with_last)
        : m_entries(entries), m_rule(rule) {}
    // The entry area of a node whose 16-byte header begins at `node`; an empty
    // area when the header does not lie inside or its offsets are reversed.
    static byte_view entry_area(byte_view node) {
        if (node.size() < index_node_view::header_size) return byte_view();
        const index_node_view n(node);
        const size_t from = n.entries_offset(), to = n.index_length() < node.size() ? n.index_length() : node.size();
        if (from > to) return byte_view();
        byte_view out;
        node.sub(from, to - from, out);
        return out;
    }
    // The bytes of `node` from `from` to its end; empty when `from` lies past it.
    static byte_view area_from(byte_view node, uint64_t from) {
        return from < node.size() ? node.tail(size_t(from)) : byte_view();
    }

    bool next(index_entry_view& out) {
        if (m_done || !m_entries.holds(m_next, index_entry_view::header_size)) return finish();
        const size_t at = m_next;
        if (at >= m_rule.budget) return finish();
        const uint16_t length = m_entries.u16_or(at + 8), key = m_entries.u16_or(at + 10);
        const bool last = m_rule.last != index_stop_rule::last_entry::walk_on &&
                          (m_entries.u32_or(at + 12) & index_entry_view::flag_last);
        if (last && m_rule.last == index_stop_rule::last_entry::end_unseen) return finish();
        const size_t room = m_entries.size() - at;
        if (length == 0 || length < m_rule.min_length || length > m_rule.max_length || length > room) return finish();
        if (key > m_rule.max_key_length) return finish();
        if (m_rule.key == index_stop_rule::key_room::inside_area && index_entry_view::header_size + key > room)
            return finish();
        if (m_rule.key == index_stop_rule::key_room::inside_entry && index_entry_view::header_size + key > length)
            return finish();
        if (m_rule.entry_room > room) return finish();
        if (m_rule.zero_reference_ends && m_entries.u64_or(at) == 0) return finish();
        out = index_entry_view(byte_view(m_entries.data() + at, length));
        m_offset = at;
        m_next = at + length;
        if (last) m_done = true;
        return true;
    }
    // Offset in the area of the entry last handed out.
    size_t offset() const { return m_offset; }
    // Offset in the area where the walk stands: past the entry last handed
    // out, or at the entry that ended it.
    size_t stop_offset() const { return m_next; }

private:
    bool finish() {
        m_done = true;
        return false;
    }
    byte_view m_entries;
    index_stop_rule m_rule;
    size_t m_next = 0;
    size_t m_offset = 0;
    bool m_done = false;
};
