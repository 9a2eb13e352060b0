#pragma once
// Views of the NTFS on-disk structures over checked bytes. A view never reads
// outside the bytes it was given: a field that does not lie inside reads as
// 0 (or fails, where the caller must tell), and every window a view hands out
// (a value, a name, a run list, an entry's key) lies inside its parent.
#include <cstdint>

#include "util/bytes/byte_view.h"

// ---- FILE and INDX records: the multi-sector header and its update sequence
class record_header_view {
public:
    explicit record_header_view(byte_view bytes) : m_b(bytes) {}
    byte_view bytes() const { return m_b; }
    bool is_file() const { return m_b.equals(0, "FILE", 4); }
    bool is_indx() const { return m_b.equals(0, "INDX", 4); }
    uint16_t usa_offset() const { return m_b.u16_or(4); }
    uint16_t usa_count() const { return m_b.u16_or(6); }
    uint64_t lsn() const { return m_b.u64_or(8); }
    // The update-sequence array (count u16 values, the first the check value);
    // false when it does not lie inside the record.
    bool update_sequence(byte_view& out) const { return m_b.sub(usa_offset(), 2 * size_t(usa_count()), out); }

    // FILE record fields.
    uint16_t sequence() const { return m_b.u16_or(16); }
    uint16_t link_count() const { return m_b.u16_or(18); }
    uint16_t first_attribute() const { return m_b.u16_or(20); }
    uint16_t flags() const { return m_b.u16_or(22); }
    bool in_use() const { return flags() & 1; }
    bool is_directory() const { return flags() & 2; }
    uint32_t bytes_in_use() const { return m_b.u32_or(24); }
    uint32_t bytes_allocated() const { return m_b.u32_or(28); }
    uint64_t base_reference() const { return m_b.u64_or(32); }
    uint16_t next_attribute_id() const { return m_b.u16_or(40); }
    // Present from the XP layout on (update sequence at 48).
    uint32_t record_number() const { return m_b.u32_or(44); }
    // Whether the header is of that layout and so holds the record's number.
    bool holds_record_number() const { return usa_offset() >= 48; }
    // False only when the header holds a number and it is not `place`'s (its
    // low 32 bits, all the header keeps).
    bool numbered_as(uint64_t place) const {
        return !holds_record_number() || record_number() == static_cast<uint32_t>(place);
    }

    // INDX record: the node header that follows the multi-sector header.
    static constexpr size_t indx_node_header = 24;

private:
    byte_view m_b;
};

// ---- attribute header (resident and non-resident)
class attribute_view {
public:
    attribute_view() = default;
    // bytes: the attribute, at most its length field long.
    explicit attribute_view(byte_view bytes) : m_b(bytes) {}
    byte_view bytes() const { return m_b; }
    uint32_t type() const { return m_b.u32_or(0); }
    uint32_t length() const { return m_b.u32_or(4); }
    bool non_resident() const { return m_b.u8_or(8) != 0; }
    uint8_t name_length() const { return m_b.u8_or(9); }
    uint16_t name_offset() const { return m_b.u16_or(10); }
    uint16_t flags() const { return m_b.u16_or(12); }
    uint16_t id() const { return m_b.u16_or(14); }
    // False for a name that reaches past the attribute: such an attribute is
    // damaged and every reader passes over it. A name offset of 0 names none.
    bool name_inside() const {
        return name_length() == 0 || name_offset() == 0 || m_b.holds(name_offset(), 2 * size_t(name_length()));
    }
    // The name as UTF-16LE units; an empty window for no name, false when it
    // reaches past the attribute.
    bool name(byte_view& out) const {
        if (name_length() == 0) {
            out = byte_view();
            return true;
        }
        return m_b.sub(name_offset(), 2 * size_t(name_length()), out);
    }

    // Resident form.
    static constexpr size_t resident_header = 0x18;
    uint32_t value_length() const { return m_b.u32_or(16); }
    uint16_t value_offset() const { return m_b.u16_or(20); }
    uint8_t indexed_flag() const { return m_b.u8_or(22); }
    // False for a non-resident attribute, a header shorter than the resident
    // header or a value that reaches past the attribute.
    bool value(byte_view& out) const {
        out = byte_view();
        if (non_resident() || m_b.size() < resident_header) return false;
        return m_b.sub(value_offset(), value_length(), out);
    }

    // Non-resident form.
    static constexpr size_t non_resident_header = 0x40;
    uint64_t start_vcn() const { return m_b.u64_or(16); }
    uint64_t last_vcn() const { return m_b.u64_or(24); }
    uint16_t runs_offset() const { return m_b.u16_or(32); }
    uint16_t compression_unit() const { return m_b.u16_or(34); }
    uint64_t allocated_size() const { return m_b.u64_or(40); }
    uint64_t data_size() const { return m_b.u64_or(48); }
    uint64_t initialized_size() const { return m_b.u64_or(56); }
    // Compressed attributes only (header of 0x48 bytes).
    uint64_t compressed_size() const { return m_b.u64_or(64); }
    // The data is compressed (a compression method in the flags' low byte).
    bool compressed() const { return (flags() & 0x00FF) != 0; }
    // Compressed and sparse headers carry the compressed size as well.
    bool holds_compressed_size() const { return (flags() & 0x80FF) != 0 || compression_unit() != 0; }
    // The run list: from its offset to the attribute's end. False for a
    // resident attribute, a short header or an offset past the attribute.
    bool runs(byte_view& out) const {
        out = byte_view();
        if (!non_resident() || m_b.size() < non_resident_header) return false;
        const size_t at = runs_offset();
        if (at > m_b.size()) return false;
        out = m_b.tail(at);
        return true;
    }

private:
    byte_view m_b;
};

// ---- $STANDARD_INFORMATION value (48 bytes, 72 from NTFS 3.0 on)
class standard_information_view {
public:
    explicit standard_information_view(byte_view value) : m_b(value) {}
    bool has_times() const { return m_b.size() >= 32; }
    bool has_security() const { return m_b.size() >= 72; }
    uint64_t created() const { return m_b.u64_or(0); }
    uint64_t modified() const { return m_b.u64_or(8); }
    uint64_t mft_changed() const { return m_b.u64_or(16); }
    uint64_t accessed() const { return m_b.u64_or(24); }
    uint32_t file_attributes() const { return m_b.u32_or(32); }
    uint32_t owner_id() const { return m_b.u32_or(48); }
    uint32_t security_id() const { return m_b.u32_or(52); }
    uint64_t quota_charged() const { return m_b.u64_or(56); }
    uint64_t usn() const { return m_b.u64_or(64); }

private:
    byte_view m_b;
};

// A name (UTF-16LE units) that is "$I30", the name of a folder's index.
inline bool is_i30_name(byte_view name)
{
    static constexpr uint8_t i30[] = {'$', 0, 'I', 0, '3', 0, '0', 0};
    return name.size() == sizeof i30 && name.equals(0, i30, sizeof i30);
}

// ---- $FILE_NAME value (also the key of a $I30 index entry)
class file_name_view {
public:
    static constexpr size_t name_at = 0x42;
    explicit file_name_view(byte_view value) : m_b(value) {}
    // The fixed part and the whole name lie inside the value.
    bool whole() const { return m_b.size() >= name_at && m_b.holds(name_at, 2 * size_t(name_length())); }
    uint64_t parent_reference() const { return m_b.u64_or(0); }
    uint64_t created() const { return m_b.u64_or(8); }
    uint64_t modified() const { return m_b.u64_or(16); }
    uint64_t mft_changed() const { return m_b.u64_or(24); }
    uint64_t accessed() const { return m_b.u64_or(32); }
    uint64_t allocated_size() const { return m_b.u64_or(40); }
    uint64_t real_size() const { return m_b.u64_or(48); }
    uint32_t file_attributes() const { return m_b.u32_or(56); }
    uint32_t reparse_tag() const { return m_b.u32_or(60); }
    uint8_t name_length() const { return m_b.u8_or(64); }
    uint8_t name_space() const { return m_b.u8_or(65); }
    // The name as UTF-16LE units; false when it reaches past the value.
    bool name(byte_view& out) const { return m_b.sub(name_at, 2 * size_t(name_length()), out); }
    // The name cut at the value's end, for readers that show what a damaged
    // value still holds.
    byte_view name_within() const { return m_b.tail(name_at).head(2 * size_t(name_length())); }

private:
    byte_view m_b;
};

// ---- $REPARSE_POINT value: tag, data length, and for the layouts that hold
// names (mount points and junctions, symbolic links) the substitute and
// print names in a path buffer
class reparse_point_view {
public:
    explicit reparse_point_view(byte_view value) : m_b(value) {}
    static constexpr uint32_t symbolic_link_tag = 0xA000000C;
    uint32_t tag() const { return m_b.u32_or(0); }
    uint16_t data_length() const { return m_b.u16_or(4); }
    uint16_t substitute_offset() const { return m_b.u16_or(8); }
    uint16_t substitute_length() const { return m_b.u16_or(10); }
    uint16_t print_offset() const { return m_b.u16_or(12); }
    uint16_t print_length() const { return m_b.u16_or(14); }

    // The link's target as UTF-16LE units: the print name, or the substitute
    // name where the print name is empty (a volume mount point). A symbolic
    // link's path buffer starts behind its Flags word (1 for a relative
    // link), the others' at 16; a layout whose substitute name starts with
    // zero units is read past them. False when the value holds no names or
    // the name does not lie inside the reparse data.
    bool target(byte_view& out) const {
        if (m_b.size() < 17) return false;
        const uint32_t length = data_length();
        if (length == 0 || 8ull + length > m_b.size()) return false;
        const uint32_t so = substitute_offset(), sl = substitute_length(), po = print_offset(), pl = print_length();
        if (!sl && !pl) return false;
        if (uint64_t(so) + sl >= length || uint64_t(po) + pl >= length) return false;
        const uint64_t data_end = 8ull + length;
        uint64_t base = 16;
        if (tag() == symbolic_link_tag) {
            base += 4;
        } else {
            for (uint64_t p = base + so; p + 2 <= data_end && m_b.u16_or(size_t(p)) == 0; p += 2) base += 2;
        }
        const uint64_t at = pl ? base + po : base + so;
        const uint32_t units = pl ? pl : sl;
        if (at + units > data_end) return false;
        return m_b.sub(size_t(at), units, out);
    }

private:
    byte_view m_b;
};

// ---- index node header (at 16 in an $INDEX_ROOT value, at 24 in an INDX record)
class index_node_view {
public:
    explicit index_node_view(byte_view header_onward) : m_b(header_onward) {}
    static constexpr size_t header_size = 16;
    uint32_t entries_offset() const { return m_b.u32_or(0); }
    uint32_t index_length() const { return m_b.u32_or(4); }
    uint32_t allocated_length() const { return m_b.u32_or(8); }
    uint8_t flags() const { return m_b.u8_or(12); }
    bool has_children() const { return flags() & 1; }
    byte_view bytes() const { return m_b; }

private:
    byte_view m_b;
};

// ---- index entry
class index_entry_view {
public:
    static constexpr size_t header_size = 16;
    static constexpr uint32_t flag_subnode = 1, flag_last = 2;
    index_entry_view() = default;
    explicit index_entry_view(byte_view entry) : m_b(entry) {}
    byte_view bytes() const { return m_b; }
    uint64_t file_reference() const { return m_b.u64_or(0); }
    // $SII and $SDH keep a data offset and length where $I30 keeps the reference.
    uint16_t data_offset() const { return m_b.u16_or(0); }
    uint16_t data_length() const { return m_b.u16_or(2); }
    uint16_t entry_length() const { return m_b.u16_or(8); }
    uint16_t key_length() const { return m_b.u16_or(10); }
    uint32_t flags() const { return m_b.u32_or(12); }
    bool is_last() const { return flags() & flag_last; }
    bool has_subnode() const { return flags() & flag_subnode; }
    // The key after the 16-byte header; false when it reaches past the entry.
    bool key(byte_view& out) const { return m_b.sub(header_size, key_length(), out); }
    // The child node's VCN in the entry's last eight bytes.
    bool subnode_vcn(uint64_t& vcn) const {
        return has_subnode() && m_b.size() >= header_size + 8 && m_b.u64(m_b.size() - 8, vcn);
    }

private:
    byte_view m_b;
};

// ---- $ATTRIBUTE_LIST entry
class attribute_list_entry_view {
public:
    static constexpr size_t header_size = 26;
    attribute_list_entry_view() = default;
    explicit attribute_list_entry_view(byte_view entry) : m_b(entry) {}
    byte_view bytes() const { return m_b; }
    uint32_t type() const { return m_b.u32_or(0); }
    uint16_t entry_length() const { return m_b.u16_or(4); }
    uint8_t name_length() const { return m_b.u8_or(6); }
    uint8_t name_offset() const { return m_b.u8_or(7); }
    uint64_t start_vcn() const { return m_b.u64_or(8); }
    uint64_t record_reference() const { return m_b.u64_or(16); }
    uint16_t attribute_id() const { return m_b.u16_or(24); }
    bool name(byte_view& out) const {
        if (name_length() == 0) {
            out = byte_view();
            return true;
        }
        return m_b.sub(name_offset(), 2 * size_t(name_length()), out);
    }

private:
    byte_view m_b;
};
