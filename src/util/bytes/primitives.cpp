/*
 * Helpers that keep no state between calls and hand results back by return value or through
 * reference parameters. Multi-byte reads are assembled byte by byte, so read_le_uint, and
 * sum_u64_words on top of it, give the same number on any host and at any alignment. Both
 * line-ending queries run one template, over bytes or over UTF-16 units. The last two functions
 * wrap platform calls and turn a failed allocation into a fallback value.
 */
#include "util/bytes/primitives.h"

#include <cstring>
#include <new>

#include "platform/platform.h"
#include "util/text/uni.h"

// The shift happens in int, and the cast back drops what lies above 16 bits: 0x1234 gives 0x12 |
// 0x123400, cut to 0x3412.
uint16_t swap_bytes16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
uint32_t swap_bytes32(uint32_t v) { return __builtin_bswap32(v); }
uint64_t swap_bytes64(uint64_t v) { return __builtin_bswap64(v); }

bool swap_bytes32_to(uint32_t v, uint32_t& out) {
    out = swap_bytes32(v);
    return true;
}

void split_u64(uint64_t v, uint32_t& high, uint32_t& low) {
    high = uint32_t(v >> 32);
    low = uint32_t(v);
}

uint64_t join_u64(uint64_t high, uint32_t low, uint64_t& out) {
    // The shifted half has 32 zero low bits, so the addition cannot carry into it. A high of
    // 0x100000002 with a low of 5 gives 0x200000005.
    out = (uint64_t(uint32_t(high)) << 32) + low;
    return out;
}

// A result of 0 also means that the very first bytes differ, so a caller that must tell this from
// empty input checks its arguments first.
uint64_t first_mismatch(const void* a, const void* b, uint64_t count) {
    if (!a || !b || count == 0) return 0;
    auto pa = static_cast<const uint8_t*>(a), pb = static_cast<const uint8_t*>(b);
    for (uint64_t i = 0; i < count; ++i)
        if (pa[i] != pb[i]) return i;
    return ~uint64_t(0);
}

bool less_16_bytes(const void* a, const void* b) { return std::memcmp(a, b, 16) < 0; }

uint64_t read_le_uint(const void* p, int32_t length) {
    if (!p || length <= 0) return 0;
    auto b = static_cast<const uint8_t*>(p);
    int32_t n = length < 8 ? length : 8;
    uint64_t v = 0;
    // Runs from the highest byte down, so that the first byte ends lowest: 34 12 becomes 0x12,
    // then 0x1234.
    for (int32_t i = n - 1; i >= 0; --i) v = (v << 8) | b[i];
    return v;
}

uint64_t sum_u64_words(const void* p, uint32_t length) {
    if (!p || length == 0) return 0;
    auto b = static_cast<const uint8_t*>(p);
    uint64_t sum = 0;
    uint32_t words = length / 8;
    for (uint32_t i = 0; i < words; ++i) sum += read_le_uint(b + 8 * i, 8);
    // Each tail byte adds its plain value, unshifted: a length of 19 gives two words and then
    // bytes 16 to 18.
    for (uint32_t i = words * 8; i < length; ++i) sum += b[i];
    return sum;
}

bool remove_at(int32_t index, uint32_t& count, uint64_t* values) {
    if (index < 0 || uint32_t(index) >= count || !values) return false;
    // The ranges overlap, hence memmove. Since index is below count, the subtraction cannot wrap:
    // count 5 and index 1 move three values, and the last index moves none.
    std::memmove(values + index, values + index + 1, (count - uint32_t(index) - 1) * sizeof(uint64_t));
    --count;
    return true;
}

bool is_hex_digit(int c) {
    uint8_t b = uint8_t(c);
    return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F');
}


uint32_t utf16_length_max512(const uint16_t* units) {
    if (!units) return 0;
    // Index 512 is looked at too, so a text of exactly 512 units is accepted. Without an earlier
    // NUL the buffer must have 513 readable units.
    for (uint32_t i = 0; i <= 512; ++i)
        if (units[i] == 0) return i;
    return 0;
}

uint32_t utf16_length_z(const uint16_t* units) {
    if (!units) return 0;
    uint32_t n = 0;
    while (units[n]) ++n;
    return n;
}

namespace {

template <class U>
uint32_t ending_kind(const U* p, uint64_t n) {
    uint32_t kind = 0;
    for (uint64_t i = 0; i < n;) {
        uint32_t found = 0;
        if (p[i] == '\r') {
            found = (i + 1 < n && p[i + 1] == '\n') ? 1 : 2;
        } else if (p[i] == '\n') {
            found = (i + 1 < n && p[i + 1] == '\r') ? 4 : 3;
        }
        if (!found) {
            ++i;
            continue;
        }
        // A pair is stepped over whole, or its second half would count as another ending. LF CR LF
        // is thus kind 4 followed by kind 3, which returns 6 at once.
        i += (found == 1 || found == 4) ? 2 : 1;
        if (kind == 0)
            kind = found;
        else if (kind != found)
            return 6;
    }
    return kind ? kind : 7;
}

}  // namespace

uint32_t line_ending_kind(const uint8_t* data, uint32_t length) { return data ? ending_kind(data, length) : 7; }

uint32_t line_ending_kind_utf16(const uint16_t* units, uint32_t length_bytes) {
    // The length is in bytes; an odd last byte is ignored.
    return units ? ending_kind(units, length_bytes / 2) : 7;
}

bool skip_line_utf16(const uint16_t*& units, uint32_t& count) {
    if (!units) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t end = 0;
        if (units[i] == '\r') {
            if (i + 1 < count && units[i + 1] == '\n') {
                end = 2;
            } else {
                ++i;  // a lone CR is passed over with the unit after it
                continue;
            }
        } else if (units[i] == '\n') {
            end = 1;
        }
        if (!end) continue;
        // Pointer and count move by the same amount, which never exceeds count: in "ab", CR LF,
        // "cd" both move by 4 and two units remain.
        units += i + end;
        count -= i + end;
        return true;
    }
    return false;
}

bool encode_netbios_name(const uint8_t* name, int32_t length, uint8_t suffix, char* out32) {
    if (length > 15 || !out32) return false;
    if (length < 0 || !name) length = 0;
    int32_t k = 0;
    for (int32_t i = 0; i < length; ++i) {
        out32[k++] = char('A' + (name[i] >> 4));
        out32[k++] = char('A' + (name[i] & 15));
    }
    // "CA" is an encoded blank (0x20), so short names are padded to 15 bytes. A null name or
    // negative length gives blanks alone before the suffix.
    while (k < 30) {
        out32[k++] = 'C';
        out32[k++] = 'A';
    }
    out32[30] = char('A' + (suffix >> 4));
    out32[31] = char('A' + (suffix & 15));
    return true;
}

bool text_line_stats(uint32_t& lines, int32_t& longest, const std::string& text) {
    lines = 1;
    longest = 0;
    size_t start = 0;
    for (;;) {
        size_t lf = text.find('\n', start);
        size_t end = lf == std::string::npos ? text.size() : lf;
        // Measured before the exit test, so the text after the last LF counts as well: "ab" and LF
        // give two lines, the second empty.
        if (int64_t(end - start) > longest) longest = int32_t(end - start);
        if (lf == std::string::npos) break;
        ++lines;
        start = lf + 1;
    }
    return true;
}

bool column_widths(std::vector<uint32_t>& widths, const std::vector<std::vector<std::string>>& rows) {
    widths.clear();
    if (rows.empty()) return false;
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) {
            // Rows may differ in length. Since c rises by one at a time, one new column is enough
            // here.
            if (c >= widths.size()) widths.push_back(0);
            if (row[c].size() > widths[c]) widths[c] = uint32_t(row[c].size());
        }
    return !widths.empty();
}

bool update_column_widths(std::vector<uint32_t>& widths, const std::vector<std::string>& row, uint32_t max_width) {
    if (row.empty()) return false;
    for (size_t c = 0; c < row.size(); ++c) {
        // Only the new cell is capped; a width already above max_width stays.
        uint32_t w = row[c].size() > max_width ? max_width : uint32_t(row[c].size());
        if (c >= widths.size())
            widths.push_back(w);
        else if (w > widths[c])
            widths[c] = w;
    }
    return true;
}

std::wstring executable_path_wide() {
    std::wstring out;
    try {
        uni::utf8_to_wide(out, platform::executable_path());
    } catch (const std::bad_alloc&) {
        out.clear();
    }
    return out;
}

std::string host_name() {
    try {
        std::string name = platform::host_name();
        return name.empty() ? "<unk>" : name;
    } catch (const std::bad_alloc&) {
        return "<unk>";
    }
}
