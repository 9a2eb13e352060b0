// Text forms of numbers, byte strings, GUIDs and SIDs.
#include "util/text/number_text.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "util/text/number_parse.h"
#include "util/bytes/le_read.h"

namespace {

const char kHex[] = "0123456789abcdef";

// The high four bits go first, so 0xA5 is appended as "a5"; a byte below 0x10 keeps its leading
// zero.
inline void put_hex_byte(std::string& out, uint8_t b) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
}

// The first three fields are read little-endian and the last eight bytes in stored order, so a
// block that starts 78 56 34 12 gives a text that starts "12345678".
std::string guid_text(const uint8_t* g) {
    // 32 digits and 4 dashes make 36 characters; with the terminator they fit in 40.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", le::u32(g),
                  le::u16(g + 4), le::u16(g + 6), g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
    return buf;
}

}  // namespace

// --- numbers --------------------------------------------------------------

void append_number_text(std::string& out, uint64_t value, bool hex, uint32_t width) {
    // Written into a fixed buffer, then appended at once: a report writes
    // several numbers a row.
    char digits[48];
    // A decimal number takes this path whatever the width, so width counts only for hex. The
    // returned end minus digits is the length to append, as no terminator is written.
    if (!hex || width == 0) {
        out.append(digits, static_cast<size_t>(put_number_text(digits, value, hex) - digits));
        return;
    }
    // Digits are stored from the end of the buffer towards the front, lowest first, so their
    // number need not be known beforehand. The loop runs at least once, which gives 0 one digit.
    char* const end = digits + sizeof digits;
    char* p = end;
    do {
        *--p = kHex[value & 0xF];
        value >>= 4;
    } while (value != 0);
    const uint32_t n = static_cast<uint32_t>(end - p);
    // The 2 keeps room for "0x". 64 bits give at most 16 digits, so p is at least 32 into the
    // buffer and the subtraction cannot wrap. For 0xabc, 45 places are free, 43 of them for zeros:
    // width 46 still fits, width 47 is built in the string instead.
    if (n < width && width - n > static_cast<uint32_t>(p - digits) - 2) {
        // More zeros than the buffer holds: a width no report asks for.
        out += "0x";
        out.append(width - n, '0');
        out.append(p, n);
        return;
    }
    while (static_cast<uint32_t>(end - p) < width) *--p = '0';
    *--p = 'x';
    *--p = '0';
    out.append(p, static_cast<size_t>(end - p));
}

char* put_number_text(char* p, uint64_t value, bool hex) {
    // The length first, then the digits from the last one back: no copy.
    uint32_t n;
    if (!hex) {
        // One digit is the least, so 0 gives "0". For 1234 the divisions leave 123, 12 and 1,
        // which counts n up to 4; the largest 64-bit value needs 20.
        n = 1;
        for (uint64_t v = value; v >= 10; v /= 10) ++n;
        char* q = p + n;
        do {
            *--q = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        return p + n;
    }
    // Each limit lies one below the all-ones value of its width, so a value with every bit set
    // moves on to the next width. The last case is a minimum only, as larger values may need up to
    // 16 digits.
    const uint32_t width = value <= 0xFE ? 2 : value <= 0xFFFE ? 4 : value <= 0xFFFFFE ? 6 : 8;
    // Bits in use, rounded up to whole hex digits: 0x123 has 9 bits, and (9 + 3) / 4 is 3, which
    // the width of 4 then pads to 0x0123. The "| 1" makes 0 count as one digit.
    const uint32_t digits = static_cast<uint32_t>(64 - std::countl_zero(value | 1) + 3) / 4;
    n = digits > width ? digits : width;
    *p++ = '0';
    *p++ = 'x';
    char* q = p + n;
    for (uint32_t i = 0; i < n; ++i) {
        *--q = kHex[value & 0xF];
        value >>= 4;
    }
    return p + n;
}

std::string number_to_text(uint64_t value, bool hex, uint32_t width) {
    std::string out;
    append_number_text(out, value, hex, width);
    return out;
}

// Base, alignment and fill stay set on the stream after the number; the standard width lasts for
// the next formatted output only. The prefix is handed back and not written here.
std::string set_number_format(std::ostream& os, bool hex, uint32_t width) {
    std::string prefix;
    if (hex) {
        os.setf(std::ios_base::hex, std::ios_base::basefield);
        os.setf(std::ios_base::right, std::ios_base::adjustfield);
        os.fill('0');
        prefix = "0x";
    } else {
        os.setf(std::ios_base::dec, std::ios_base::basefield);
        os.setf(std::ios_base::right, std::ios_base::adjustfield);
        os.fill(' ');
    }
    if (width != 0) os.width(width);
    return prefix;
}

std::ostream& write_labeled_hex(std::ostream& os, const char* label, uint64_t value) {
    if (label == nullptr) return os;
    std::string v = number_to_text(value, true, 2);
    os << label << ": " << v << "/" << v;
    return os;
}

bool int_to_text(int32_t value, std::string& out) {
    out = std::to_string(value);
    return true;
}

bool u64_to_decimal_text(uint64_t value, std::string& out) {
    out = std::to_string(value);
    return true;
}

std::string u64_to_text(const std::string& text, bool hex, uint32_t width) {
    uint64_t v = 0;
    if (!parse_u64_text(text, v)) return "NaN";
    return number_to_text(v, hex, width);
}

// --- byte strings ---------------------------------------------------------

std::string& bytes_to_hex(std::string& out, const void* bytes, int32_t count, bool blanks) {
    // Cleared before the check, so null or empty input leaves no old text in out.
    out.clear();
    if (bytes == nullptr || count <= 0) return out;
    const auto* p = static_cast<const uint8_t*>(bytes);
    // Two digits and one blank a byte, the most that either form needs.
    out.reserve(static_cast<size_t>(count) * 3);
    for (int32_t i = 0; i < count; ++i) {
        if (blanks && i > 0) out.push_back(' ');
        put_hex_byte(out, p[i]);
    }
    return out;
}

bool bytes_to_hex_list(std::string& out, const void* bytes, int32_t count, const std::string& sep,
                       bool prefix) {
    if (bytes == nullptr || count == 0) return false;
    const auto* p = static_cast<const uint8_t*>(bytes);
    // Built apart from out, so sep may be the same string as out here. The early return above
    // leaves out as it was.
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) text += sep;
        if (prefix) text += "0x";
        put_hex_byte(text, p[i]);
    }
    out = std::move(text);
    return true;
}

bool bytes_to_hex_list(std::string& out, const std::vector<uint8_t>& bytes, const std::string& sep,
                       bool prefix) {
    // Unlike the pointer form, this one empties out even when it returns false.
    out.clear();
    if (bytes.empty()) return false;
    return bytes_to_hex_list(out, bytes.data(), static_cast<int32_t>(bytes.size()), sep, prefix);
}

std::string hex_list_text(const std::vector<uint8_t>& bytes, const std::string& sep) {
    std::string out;
    if (!bytes.empty()) bytes_to_hex_list(out, bytes, sep, false);
    return out;
}

void write_hex_list(const std::vector<uint8_t>& bytes, std::ostream& os) {
    if (bytes.empty()) return;
    os << hex_list_text(bytes, " ");
}

// A full row is 16 groups of "xx ", two blanks, 16 characters and a line end. The dump is added to
// what out already holds; null or empty input adds nothing but the optional line end.
std::string& hex_dump_text(std::string& out, const void* bytes, int32_t count, bool final_newline) {
    std::string text;
    if (bytes != nullptr && count > 0) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        auto shown = [](uint8_t b) { return (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.'; };
        for (int32_t i = 0; i < count; ++i) {
            put_hex_byte(text, p[i]);
            text.push_back(' ');
            // Bytes i - 15 to i are the row just completed, shown again as characters with '.' for
            // those outside 0x20..0x7E.
            if ((i + 1) % 16 == 0) {
                text += "  ";
                for (int32_t k = i - 15; k <= i; ++k) text.push_back(shown(p[k]));
                text.push_back('\n');
            }
        }
        // A short last row is padded so that its characters line up with the rows above: 20 bytes
        // leave a rest of 4, and the 12 absent groups become 36 blanks. It gets no line end of its
        // own, that is left to final_newline.
        int32_t rest = count % 16;
        if (rest != 0) {
            text.append(static_cast<size_t>(16 - rest) * 3, ' ');
            text += "  ";
            for (int32_t k = count - rest; k < count; ++k) text.push_back(shown(p[k]));
        }
    }
    if (final_newline) text.push_back('\n');
    out += text;
    return out;
}

bool c_byte_array_text(const char* name, const std::vector<uint8_t>& bytes, std::string& out) {
    // An empty vector is refused and out stays untouched. Otherwise name "k" with bytes 1 and 2
    // gives: const byte k[] = {0x01, 0x02};
    if (name == nullptr || bytes.empty()) return false;
    std::string list;
    bytes_to_hex_list(list, bytes, ", ", true);
    out = std::string("const byte ") + name + "[] = {" + list + "};";
    return true;
}

// --- GUIDs ----------------------------------------------------------------

std::string guid_to_string(const void* guid) {
    if (guid == nullptr) return std::string();  // never read through a null pointer
    return guid_text(static_cast<const uint8_t*>(guid));
}

bool get_guid_text(std::string& out, const void* guid) {
    out.clear();
    if (guid == nullptr) return false;
    out = guid_text(static_cast<const uint8_t*>(guid));
    return true;
}

bool guid_to_chars(char* buf, uint32_t size, const void* guid) {
    // 36 characters and the terminator are the least that is accepted; a smaller buffer is not
    // written at all.
    if (buf == nullptr || size < 37 || guid == nullptr) return false;
    const auto* g = static_cast<const uint8_t*>(guid);
    std::string text = guid_text(g);
    // With room for 42, a blank and the first four bytes as characters follow the GUID: 36 + 1 + 4
    // and the terminator. Bytes outside 0x30..0x7A are shown as '.', so the text length does not
    // depend on the data.
    if (size >= 42) {
        text.push_back(' ');
        for (int k = 0; k < 4; ++k) text.push_back((g[k] >= 0x30 && g[k] <= 0x7A) ? static_cast<char>(g[k]) : '.');
    }
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return true;
}

bool format_16_byte_block(std::string& out, std::array<uint8_t, 16> block, uint32_t layout) {
    out.clear();
    const uint8_t* g = block.data();
    char buf[16];
    // Layout 1 lists the three little-endian fields and then eight single bytes, 11 values in all.
    // Layouts 2 and 3 list the 16 bytes in stored order, plain or with "0x". Other layout numbers
    // fall back to the GUID text, so no number is refused.
    switch (layout) {
        case 1:
            std::snprintf(buf, sizeof buf, "0x%08x", le::u32(g));
            out += buf;
            std::snprintf(buf, sizeof buf, ", 0x%04x", le::u16(g + 4));
            out += buf;
            std::snprintf(buf, sizeof buf, ", 0x%04x", le::u16(g + 6));
            out += buf;
            for (int k = 8; k < 16; ++k) {
                out += ", 0x";
                put_hex_byte(out, g[k]);
            }
            break;
        case 2:
            bytes_to_hex_list(out, g, 16, " ", false);
            break;
        case 3:
            bytes_to_hex_list(out, g, 16, ", ", true);
            break;
        default:
            out = guid_text(g);
            break;
    }
    return true;
}

bool guid_struct_text(std::string& out, const void* guid) {
    out.clear();
    if (guid == nullptr) return false;
    // The copy lets guid have any alignment; 16 bytes must be readable there.
    std::array<uint8_t, 16> block;
    std::memcpy(block.data(), guid, 16);
    return format_16_byte_block(out, block, 1);
}

bool guid_struct_text(std::string& out, const void* guid, uint16_t number) {
    // The number follows in decimal as a twelfth value, while the values before it are hex.
    if (!guid_struct_text(out, guid)) return false;
    out += ", " + std::to_string(number);
    return true;
}

// --- SIDs -----------------------------------------------------------------

namespace {
// Both public forms meet here. Bytes 01 01 00 00 00 00 00 05 12 00 00 00 give "S-1-5-18": the
// revision, one sub-authority by count, then its little-endian value 0x12.
bool sid_text(std::string& out, const void* sid, uint32_t length, bool exact) {
    out.clear();
    // 12 is the 8-byte head plus one sub-authority, so the reads of p[1] and p[7] stay inside the
    // data.
    if (sid == nullptr || length < 12) return false;
    const auto* p = static_cast<const uint8_t*>(sid);
    uint32_t count = p[1];
    // count comes from a single byte, so need is at most 8 + 4 * 255 = 1028 and cannot overflow.
    uint32_t need = 8 + 4 * count;
    // This check must come before the loop, which trusts count. Without exact, bytes after the SID
    // are allowed and ignored; with it, length must match to the byte.
    if (exact ? (length != need) : (length < need)) return false;
    out = "S-" + std::to_string(p[0]) + "-" + std::to_string(p[7]);
    for (uint32_t k = 0; k < count; ++k) out += "-" + std::to_string(le::u32(p + 8 + 4 * k));
    return true;
}
}  // namespace

bool sid_to_string(std::string& out, const void* sid, uint32_t length) {
    return sid_text(out, sid, length, false);
}

// A SID that does not read gives an empty text, as there is no flag to tell the caller.
std::string sid_to_string(const void* sid, uint32_t length) {
    std::string out;
    sid_text(out, sid, length, false);
    return out;
}

bool sid_to_string_exact(std::string& out, const void* sid, uint32_t length) {
    return sid_text(out, sid, length, true);
}
