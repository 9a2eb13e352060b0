#include "ntfs/fixup/record_fixup.h"

#include <cstring>

#include "util/bytes/le_read.h"
#include "util/text/utf16_text.h"

namespace {

constexpr uint32_t k_end_marker = 0xFFFFFFFF;

bool signature_is(const uint8_t* r, const char* sig) { return std::memcmp(r, sig, 4) == 0; }

}  // namespace

bool file_header_ok(const uint8_t* record, uint32_t length) {
    if (!record || length < 24) return false;
    return signature_is(record, "FILE") && record_usa_offset(record) == 48 && record_usa_count(record) <= 9 &&
           le::u16(record + 20) <= 72;
}

bool fixup_sectors(uint8_t* record, uint32_t length, uint32_t stride) {
    if (!record || stride < 2 || length < 8) return false;
    const uint32_t count = record_usa_count(record);
    if (count < 2) return true;
    const uint64_t usa = record_usa_offset(record);
    if (usa + 2ull * count > length) return false;
    if (uint64_t(count - 1) * stride > length) return false;
    uint32_t sectors = length / stride;
    if (sectors > count - 1) sectors = count - 1;
    for (uint32_t i = 1; i <= sectors; ++i) std::memcpy(record + uint64_t(i) * stride - 2, record + usa + 2 * i, 2);
    return true;
}

bool apply_fixups(uint32_t& kind, uint8_t* record, int32_t length, int32_t stride) {
    kind = record_kind_none;
    if (!record || length < 1024 || stride < 2) return false;
    if (file_header_ok(record, uint32_t(length)))
        kind = record_kind_file;
    else if (signature_is(record, "INDX"))
        kind = record_kind_indx;
    else if (signature_is(record, "BAAD") && record_usa_count(record) <= 10)
        kind = record_kind_baad;
    else
        return false;
    return fixup_sectors(record, uint32_t(length), uint32_t(stride));
}

bool fixup_file_record_512(uint8_t* record, int32_t length) {
    if (!record || length < 24) return false;
    if (!file_header_ok(record, uint32_t(length)) || record_usa_count(record) > 8) return false;
    return fixup_sectors(record, uint32_t(length), 512);
}

void set_segment_reference(NTFS_MFT_SEGMENT_REFERENCE& ref, uint64_t record, uint16_t sequence) {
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
    uint32_t pos = le::u16(record + 20);
    // The walk stays inside the bytes in use as well as the buffer.
    uint32_t end = le::u32(record + 24);
    if (end > length) end = length;
    if (pos > end) return false;
    bool found_name = false;
    const uint8_t* data_attr = nullptr;
    while (end - pos >= 8) {
        const uint8_t* a = record + pos;
        const uint32_t type = le::u32(a);
        if (type == k_end_marker) break;
        const uint32_t alen = le::u32(a + 4);
        if (alen < 24 || alen > end - pos) break;
        if (a[8] == 0) {
            const uint32_t vlen = le::u32(a + 16);
            const uint32_t voff = le::u16(a + 20);
            const bool value_inside = uint64_t(voff) + vlen <= alen;
            if (type == 0x30 && !found_name) {
                if (vlen == 0 || voff == 0) break;
                if (value_inside && vlen >= 66 && a[voff + 65] != 2) {
                    const uint8_t* v = a + voff;
                    parent = le::u64(v) & mft_record_mask;
                    const uint32_t units = v[64];
                    // The name must lie inside the value as well as the attribute.
                    if (units != 0 && 66 + 2 * units <= vlen) {
                        utf16_to_string(v + 66, name, int32_t(2 * units), false);
                        found_name = true;
                    }
                }
            } else if (type == 0x80) {
                data_attr = a;
                break;
            } else if (type == 0x10 && std_info && value_inside) {
                std::memcpy(std_info, a + voff, vlen < 72 ? vlen : 72);
            }
        }
        pos += alen;
    }
    if (data_attr) {
        const uint32_t vlen = le::u32(data_attr + 16);
        const uint32_t voff = le::u16(data_attr + 20);
        const uint32_t alen = le::u32(data_attr + 4);
        if (uint64_t(voff) + vlen <= alen) {
            if (vlen != 0) {
                if (voff != 0 || !data_required) {
                    data = data_attr + voff;
                    data_length = vlen;
                }
            } else if (!data_required) {
                data = data_attr + voff;
                data_length = 0;
            }
        }
    }
    if (data_required) return data != nullptr && found_name;
    return found_name;
}
