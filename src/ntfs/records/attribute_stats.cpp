/*
 * Turns a raw attribute into a plain item, packs and unpacks an item's key, and searches raw
 * attributes and attribute-list entries by type and name. The decoder checks header, name and
 * resident value before it clears and fills the item, so a refused attribute leaves the item as it
 * was. The areas behind the key share one union, so the key's type and non_resident flag tell
 * which of them holds data. The searches move the caller's cursor as they walk, on failure too
 * once the walk has begun.
 */
#include "ntfs/records/attribute_stats.h"

#include <cstring>

#include "ntfs/format/attribute_name_place.h"
#include "ntfs/format/cursors.h"
#include "util/bytes/le_read.h"
#include "ntfs/records/attr_records.h"
#include "util/text/utf16_text.h"

void _test_attribute_stats::clear_head() { std::memset(&head, 0, sizeof head); }

// record_size is left alone, because the decoder clears the item first and then takes its limit
// for kept values from it.
void _test_attribute_stats::clear()
{
    clear_head();
    attribute_name.clear();
    file_name.clear();
    runs.clear();
    window_bytes.clear();
    resident_value.clear();
    window_start = 0;
}

void _test_attribute_stats::clear(uint32_t size)
{
    clear();
    record_size = size;
}

bool attribute_stats_from_header(_test_attribute_stats& e, uint64_t segment_reference, uint64_t base_record,
                                 const uint8_t* a, uint32_t available)
{
    // Sixteen bytes cover the fields common to both header forms, the last being the attribute id
    // at 0x0E.
    if (!a || available < 16) return false;
    const uint32_t len = le::u32(a + attr_off::length);
    if (len == 0 || len > available || len < 16) return false;
    const bool non_resident = a[attr_off::non_resident] != 0;
    // With the smallest header of its form present, the fixed fields can be read without further
    // tests; the valid size, for one, ends at 0x40, just where the smallest non-resident header
    // does.
    if (len < (non_resident ? attr_off::non_resident_header : attr_off::resident_header)) return false;
    const uint32_t units = a[attr_off::name_length];
    const uint32_t name_off = le::u16(a + attr_off::name_offset);
    if (!attribute_name_in_place(attribute_view(byte_view(a, len)))) return false;
    const uint8_t* value = nullptr;
    uint32_t vlen = 0, voff = 0;
    if (!non_resident) {
        vlen = le::u32(a + attr_off::value_length);
        voff = le::u16(a + attr_off::value_offset);
        // A value of 0x10 bytes at offset 0x18 needs an attribute of at least 0x28 bytes. The sum
        // is 64-bit so that a huge length cannot wrap past the test.
        if (uint64_t(voff) + vlen > len) return false;
        // value stays null for a non-resident attribute, an empty value or an offset of 0, so the
        // cases below test it before they read.
        if (vlen && voff) value = a + voff;
    }

    e.clear();
    const uint32_t type = le::u32(a);
    e.head.key.type = type;
    e.head.key.id = le::u16(a + attr_off::id);
    e.head.key.flags = le::u16(a + attr_off::flags);
    e.head.key.segment_reference = segment_reference;
    // The name length counts UTF-16 units, so a name of 4 units is passed on as 8 bytes.
    if (units && name_off) utf16_to_string(a + name_off, e.attribute_name, static_cast<int32_t>(units * 2), false);

    // A resident value is kept only when shorter than the record size, with 1024 standing in when
    // that is 0.
    const uint32_t keep_below = e.record_size ? e.record_size : 1024;
    switch (type) {
    case 0x10:
        if (value && vlen >= 0x24) {
            e.head.si.created = le::u64(value + 0x00);
            e.head.si.modified = le::u64(value + 0x08);
            // On disk the record change time at 0x10 comes before the access time at 0x18; the
            // item holds them the other way round.
            e.head.si.accessed = le::u64(value + 0x18);
            e.head.si.mft_changed = le::u64(value + 0x10);
            e.head.si.file_attributes = le::u32(value + 0x20);
            // The security id lies at 0x34 and needs 56 bytes; for a 48-byte value it stays 0.
            if (vlen > 55) e.head.si.security_id = le::u32(value + 0x34);
        }
        break;
    case 0x30:
        if (value && vlen >= file_name_view::name_at) {
            const file_name_view fn(byte_view(value, vlen));
            e.head.fn.parent = fn.parent_reference();
            e.head.fn.created = fn.created();
            e.head.fn.modified = fn.modified();
            e.head.fn.accessed = fn.accessed();
            e.head.fn.mft_changed = fn.mft_changed();
            e.head.fn.real_size = fn.real_size();
            e.head.fn.indexed = a[attr_off::indexed];
            // Only the low byte is kept, so attribute flags from 0x100 upwards are not in the
            // item.
            e.head.fn.file_attributes_low = static_cast<uint8_t>(fn.file_attributes());
            byte_view units;
            if (fn.name(units))
                utf16_to_string(units.data(), e.file_name, static_cast<int32_t>(units.size()), false);
        }
        break;
    case 0x40:
        if (value && vlen > 15) std::memcpy(e.head.res.object_id, value, 16);
        break;
    case 0x70:
        if (value && vlen >= 12) {
            e.head.res.v.major = value[8];
            e.head.res.v.minor = value[9];
            e.head.res.v.volume_flags = le::u16(value + 10);
        }
        break;
    case 0xC0:
        // The link's target as the entry's own decoding reads it: a
        // symbolic link's path buffer behind its Flags, relative or not.
        if (value) {
            byte_view units;
            if (reparse_point_view(byte_view(value, vlen)).target(units))
                utf16_to_string(units.data(), e.file_name, static_cast<int32_t>(units.size()), false);
        }
        break;
    case 0x50: case 0x80: case 0x90: case 0xA0: case 0xB0: case 0x100:
        if (!non_resident) {
            // The length is set even when the bytes are not kept, so a nonzero value_length can
            // stand beside an empty resident_value.
            e.head.res.v.value_length = vlen;
            if (value && vlen < keep_below) e.resident_value.assign(value, value + vlen);
        } else {
            e.head.key.non_resident = 1;
            e.head.nr.base_record = base_record;
            e.head.nr.allocated = le::u64(a + attr_off::allocated);
            e.head.nr.data_size = le::u64(a + attr_off::data_size);
            e.head.nr.valid_size = le::u64(a + attr_off::valid_size);
            e.head.nr.compression_unit = a[attr_off::compression_unit];
            // The compressed size at 0x40 lies past the smallest non-resident header, so it takes
            // both a compression unit and a length of at least 0x48.
            if (e.head.nr.compression_unit && len >= attr_off::compressed + 8)
                e.head.nr.compressed = le::u64(a + attr_off::compressed);
            std::vector<DATA_RUN> runs;
            // A run list that does not decode leaves runs empty, yet the item still counts as
            // made.
            if (decode_data_runs(a, len, runs)) data_runs_to_lcn_runs(runs, e.runs);
        }
        break;
    default:
        break;
    }
    return true;
}

uint32_t encode_attribute_key(const _test_attribute_stats& in, std::vector<uint8_t>& out, bool compact)
{
    const attribute_key_fields& k = in.head.key;
    if (compact) {
        // Type / 16 takes bits 0-7, the id 8-13, the flags 14-29 and non-resident bit 30. Type
        // 0x80, id 3, flags 0x8000, non-resident gives 0x60000308. Ids are cut to 6 bits, so 70
        // comes back as 6.
        const uint32_t w = ((k.type / 16) & 0xFF) | (uint32_t(k.id & 0x3F) << 8) | (uint32_t(k.flags) << 14) |
                           (uint32_t(k.non_resident ? 1 : 0) << 30);
        // Written low byte first, which is how le::u32 reads the word back.
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
        return 4;
    }
    // The full form is the packed struct as it lies in memory, so its numbers are in the host's
    // byte order.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&k);
    out.insert(out.end(), p, p + sizeof k);
    return sizeof k;
}

// Replaces the key and leaves the rest of the head alone. No length is passed: in must hold 4
// bytes for the compact form or 17 for the full one. A null input gives a zero key and returns 0.
uint32_t decode_attribute_key(_test_attribute_stats& out, const uint8_t* in, bool compact)
{
    std::memset(&out.head.key, 0, sizeof out.head.key);
    if (!in) return 0;
    if (compact) {
        const uint32_t w = le::u32(in);
        out.head.key.type = (w & 0xFF) * 16;
        out.head.key.id = uint16_t((w >> 8) & 0x3F);
        out.head.key.flags = uint16_t((w >> 14) & 0xFFFF);
        out.head.key.non_resident = uint8_t((w >> 30) & 1);
        return 4;
    }
    std::memcpy(&out.head.key, in, sizeof out.head.key);
    return sizeof out.head.key;
}

// Stops at the first unnamed $DATA item and takes the runs of that one alone. A resident stream
// has none, so true with an empty out means the item was found without runs; false means there is
// no such item.
bool get_unnamed_data_cluster_runs(const std::vector<_test_attribute_stats>& attributes, std::vector<_cluster_run>& out)
{
    out.clear();
    for (const auto& a : attributes) {
        if (a.head.key.type != 0x80 || !a.attribute_name.empty()) continue;
        for (const auto& r : a.runs) {
            _cluster_run c;
            c.lcn = static_cast<int64_t>(r.lcn);
            c.offset = ~0ull;
            c.length = r.count;
            c.vcn = r.vcn;
            c.negative = 0;
            out.push_back(c);
        }
        return true;
    }
    return false;
}

namespace {

bool name_matches(const uint8_t* item, uint32_t item_units, uint32_t name_off, uint64_t item_len,
                  const std::vector<uint16_t>& name, uint32_t units)
{
    if (item_units != units) return false;
    // Four units at offset 0x40 need an item of at least 0x48 bytes. With no units the offset
    // itself must still lie within the item.
    if (uint64_t(name_off) + 2ull * units > item_len) return false;
    for (uint32_t i = 0; i < units; ++i)
        if (le::u16(item + name_off + 2 * i) != name[i]) return false;
    return true;
}

}  // namespace

bool find_named_attribute(const uint8_t** cursor, const uint8_t* end, uint32_t type, const std::vector<uint16_t>& name,
                          uint32_t max_length)
{
    if (!cursor || !*cursor || !end) return false;
    const uint32_t units = utf16_length(name);
    const uint8_t* base = *cursor;
    // The caller's cursor follows the walk: on the match, else past the last
    // attribute read.
    attribute_cursor attributes(byte_view(base, end > base ? size_t(end - base) : 0), 0,
                                attribute_stop_rule{8, 1, max_length, true});
    attribute_view attribute;
    while (attributes.next(attribute)) {
        const uint8_t* c = attribute.bytes().data();
        const uint32_t len = attribute.length();
        // The length test comes first, so that the name fields are read only from an attribute
        // long enough to hold them.
        if (attribute.type() == type && len >= 0x10 &&
            name_matches(c, attribute.name_length(), attribute.name_offset(), len, name, units)) {
            *cursor = c;
            // The cursor rests on the match itself; a caller looking for the next one must step
            // over it first, or the same attribute is found again.
            return true;
        }
        *cursor = c + len;
    }
    return false;
}

bool find_attribute(const uint8_t* record, uint32_t record_length, uint32_t type, const uint8_t** cursor,
                    const std::vector<uint16_t>& name, uint32_t max_length)
{
    if (!record || !cursor || record_length < 0x18) return false;
    // The record header holds the offset of its first attribute at 0x14, which the minimum of 0x18
    // bytes covers.
    const uint16_t first = le::u16(record + 0x14);
    if (first >= record_length) return false;
    *cursor = record + first;
    return find_named_attribute(cursor, record + record_length, type, name, max_length);
}

bool find_attribute_list_entry(const uint8_t** cursor, int32_t* remaining, uint32_t type,
                               const std::vector<uint16_t>& name)
{
    // The end marker's type is refused as a search target; cursor and remaining then stay as they
    // were.
    if (!cursor || !*cursor || !remaining || type == ntfs_attr::end) return false;
    const uint32_t units = utf16_length(name);
    const uint8_t* start = *cursor;
    // An entry of length 0 is damage and ends the search unmatched, as does
    // one longer than the bytes remaining or the end marker.
    attribute_list_cursor entries(byte_view(start, *remaining > 0 ? size_t(*remaining) : 0), list_rules::lenient);
    attribute_list_entry_view e;
    while (entries.next(e)) {
        if (e.type() == type && name_matches(e.bytes().data(), e.name_length(), e.name_offset(), e.entry_length(),
                                             name, units)) {
            *cursor = start + entries.offset();
            *remaining -= int32_t(entries.offset());
            return true;
        }
    }
    *cursor = start + entries.stop_offset();
    *remaining = 0;
    // With remaining at 0 another call walks an empty view, so a caller's loop over matches comes
    // to an end.
    return false;
}
