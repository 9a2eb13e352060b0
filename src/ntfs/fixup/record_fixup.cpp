/*
 * Restores the sector tails of multi-sector NTFS records in place, finds the first tail that does
 * not match, and reads a name, parent and resident data out of one FILE record. Restoring and
 * comparing both rest on update_sequence_fits, which ties the entry count to the length, so their
 * loops need no bounds checks of their own. The only shared state is the caller's buffer, which
 * makes order matter: the torn checks need the bytes as read from disk, while the attribute walk
 * needs them already restored.
 */
#include "ntfs/fixup/record_fixup.h"

#include <cstring>

#include "ntfs/format/cursors.h"
#include "util/text/utf16_text.h"

namespace {

// Reads four bytes unchecked, so callers must first make sure the buffer holds them.
bool signature_is(const uint8_t* r, const char* sig) { return std::memcmp(r, sig, 4) == 0; }

}  // namespace

bool file_header_ok(const uint8_t* record, uint32_t length) {
    if (!record || length < 24) return false;
    const record_header_view header(byte_view(record, length));
    // Nine 2-byte entries from offset 48 end at 66; padded to a multiple of 8 that gives 72, the
    // furthest start accepted for the first attribute.
    return header.is_file() && header.usa_offset() == 48 && header.usa_count() <= 9 && header.first_attribute() <= 72;
}

bool fixup_sectors(uint8_t* record, uint32_t length, uint32_t stride) {
    if (!update_sequence_fits(record, length, stride)) return false;
    const uint32_t usa = record_usa_offset(record);
    const uint32_t sectors = record_usa_count(record) - 1u;
    // Entry 0 is the sequence number itself, so copying starts at 1: with 1024 bytes, stride 512
    // and the array at 48, the entries at 50 and 52 go to the tails at 510 and 1022.
    for (uint32_t i = 1; i <= sectors; ++i) std::memcpy(record + uint64_t(i) * stride - 2, record + usa + 2 * i, 2);
    return true;
}

int32_t torn_sector(const uint8_t* record, uint32_t length, uint32_t stride) {
    if (!record || length < 4 || !signature_is(record, "FILE")) return -1;
    return torn_block_sector(record, length, stride);
}

int32_t torn_block_sector(const uint8_t* record, uint32_t length, uint32_t stride) {
    if (!record || length < 4 || !update_sequence_fits(record, length, stride)) return -1;
    const uint8_t* usn = record + record_usa_offset(record);
    const uint32_t sectors = record_usa_count(record) - 1u;
    // Entries count from 1 but the result from 0: a mismatch at byte 1022 with stride 512 is i = 2
    // and returns 1.
    for (uint32_t i = 1; i <= sectors; ++i)
        if (std::memcmp(record + uint64_t(i) * stride - 2, usn, 2) != 0) return int32_t(i - 1);
    return -1;
}

bool apply_fixups(uint32_t& kind, uint8_t* record, int32_t length, int32_t stride) {
    kind = record_kind_none;
    // Negative lengths and strides fail here too, which keeps the unsigned casts below from
    // turning them into huge values.
    if (!record || length < 1024 || stride < 2) return false;
    if (file_header_ok(record, uint32_t(length)))
        kind = record_kind_file;
    else if (signature_is(record, "INDX"))
        kind = record_kind_indx;
    else if (signature_is(record, "BAAD") && record_usa_count(record) <= 10)
        kind = record_kind_baad;
    else
        return false;
    // The kind is already set, so false can come with a nonzero kind; callers must test both.
    return fixup_sectors(record, uint32_t(length), uint32_t(stride));
}

bool fixup_file_record_512(uint8_t* record, int32_t length) {
    if (!record || length < 24) return false;
    if (!file_header_ok(record, uint32_t(length)) || record_usa_count(record) > 8) return false;
    return fixup_sectors(record, uint32_t(length), 512);
}

void set_segment_reference(NTFS_MFT_SEGMENT_REFERENCE& ref, uint64_t record, uint16_t sequence) {
    // The mask keeps high bits of the record number out of the sequence: record 5 with sequence 2
    // gives 0x0002000000000005.
    ref = (uint64_t(sequence) << 48) | (record & mft_record_mask);
}

bool quick_parse_file_record(std::string& name, uint64_t& parent, const uint8_t*& data, uint32_t& data_length,
                             uint8_t std_info[72], uint8_t* record, uint32_t length, bool data_required) {
    name.clear();
    parent = 0;
    data = nullptr;
    data_length = 0;
    if (std_info) std::memset(std_info, 0, 72);
    uint32_t kind = 0;
    if (!record || length > 0x7FFFFFFF || !apply_fixups(kind, record, int32_t(length), 512) ||
        kind != record_kind_file)
        return false;
    const record_header_view header(byte_view(record, length));
    const uint32_t pos = header.first_attribute();
    // The walk stays inside the bytes in use as well as the buffer.
    uint32_t end = header.bytes_in_use();
    if (end > length) end = length;
    if (pos > end) return false;
    attribute_cursor cursor(byte_view(record, end), pos, attribute_stop_rule{8, attribute_view::resident_header});
    attribute_view a, data_attr;
    bool found_name = false, have_data = false;
    while (cursor.next(a)) {
        if (a.non_resident() || !a.name_inside()) continue;
        byte_view value;
        const bool value_inside = a.value(value);
        const uint32_t type = a.type();
        if (type == ntfs_attr::file_name && !found_name) {
            // No name has been found yet, so leaving the walk here makes either return below
            // false.
            if (a.value_length() == 0 || a.value_offset() == 0) break;
            const file_name_view fn(value);
            // Namespace 2 is the short DOS name; skipping it lets a later $FILE_NAME supply the
            // long one.
            if (value_inside && value.size() >= file_name_view::name_at && fn.name_space() != 2) {
                parent = fn.parent_reference() & mft_record_mask;
                byte_view units;
                // The name must lie inside the value as well as the attribute.
                if (fn.name_length() != 0 && fn.name(units)) {
                    utf16_to_string(units.data(), name, int32_t(units.size()), false);
                    found_name = true;
                }
            }
        } else if (type == ntfs_attr::data) {
            // Attributes stand in ascending type order, so the name (0x30) and times (0x10) were
            // already passed when $DATA (0x80) ends the walk.
            data_attr = a;
            have_data = true;
            break;
        } else if (type == ntfs_attr::standard_information && std_info && value_inside) {
            // A 48-byte value leaves bytes 48 to 71 at the zeros set on entry.
            std::memcpy(std_info, value.data(), value.size() < 72 ? value.size() : 72);
        }
    }
    byte_view value;
    if (have_data && data_attr.value(value)) {
        if (!value.empty()) {
            if (data_attr.value_offset() != 0 || !data_required) {
                data = value.data();
                data_length = uint32_t(value.size());
            }
        } else if (!data_required) {
            data = value.data();
            data_length = 0;
        }
    }
    // An empty value leaves data null when data is required, so it counts as missing.
    if (data_required) return data != nullptr && found_name;
    return found_name;
}
