/*
 * Tests and filters bytes by whether they are printable ASCII, and holds small conversions between
 * byte, wide and integer forms. The text tests and filters share two predicates, one strict and
 * one that also takes TAB, LF and CR. Functions that fill an output string clear it or assign it
 * whole, so old contents do not mix in. The longest part takes the serial number out of a device
 * instance ID, first choosing a separator and then cutting the text by it.
 */
#include "util/text/printable.h"

#include <cstring>

#include "util/text/case_trim.h"

namespace {

bool printable(uint8_t b) { return b >= 0x20 && b <= 0x7E; }
bool printable_or_control(uint8_t b) { return printable(b) || b == 9 || b == 10 || b == 13; }

}  // namespace

bool is_printable_text(const std::string& text) {
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (!printable_or_control(c)) return false;
    return true;
}

bool is_printable_bytes(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return false;
    for (uint8_t c : bytes)
        if (!printable_or_control(c)) return false;
    return true;
}

// Uses the strict test, so "AB", TAB, "C" gives 2. The INT32_MAX bound in the loop keeps the count
// within the return type.
int32_t printable_prefix_length(const std::vector<uint8_t>& bytes) {
    int32_t n = 0;
    while (size_t(n) < bytes.size() && n < INT32_MAX && printable(bytes[size_t(n)])) ++n;
    return n;
}

// data needs no terminator, as n bounds the reading; a zero byte is not printable and so ends the
// copy as well.
int32_t copy_printable_prefix(const uint8_t* data, std::string& out, int32_t n) {
    out.clear();
    if (!data || n <= 0) return 0;
    int32_t i = 0;
    while (i < n && printable(data[i])) ++i;
    out.assign(reinterpret_cast<const char*>(data), size_t(i));
    return i;
}

// keep_line_ends covers LF and CR but not TAB: "a", TAB, "b", LF with replacement '.' gives "a.b"
// and the LF. The result is true for any non-null data with n above 0, even when every byte was
// dropped.
bool filter_printable(std::string& out, const uint8_t* data, int32_t n, bool keep_line_ends, uint8_t replacement) {
    out.clear();
    if (!data || n <= 0) return false;
    for (int32_t i = 0; i < n && data[i] != 0; ++i) {
        uint8_t b = data[i];
        if (printable(b) || (keep_line_ends && (b == 10 || b == 13)))
            out.push_back(char(b));
        else if (replacement)
            out.push_back(char(replacement));
    }
    return true;
}

int32_t count_char(const std::string& text, char c) {
    int32_t n = 0;
    for (char x : text)
        if (x == c) ++n;
    return n;
}

bool all_strings_empty(const std::vector<std::string>& list) {
    for (const auto& s : list)
        if (!s.empty()) return false;
    return true;
}

bool is_all_zero(const std::vector<uint8_t>& bytes) {
    size_t i = 0;
    // Sizes that divide by 8 are compared a word at a time, others byte by byte. An empty vector
    // enters here, skips the loop and counts as all zero.
    if (bytes.size() % 8 == 0) {
        for (; i < bytes.size(); i += 8) {
            uint64_t w;
            // Copied rather than read through a cast pointer, which could break alignment and
            // aliasing rules.
            std::memcpy(&w, bytes.data() + i, 8);
            if (w) return false;
        }
        return true;
    }
    for (; i < bytes.size(); ++i)
        if (bytes[i]) return false;
    return true;
}

std::string& make_blanks(std::string& out, int32_t n) {
    // A negative n gives an empty text; cast directly it would become a huge size.
    out.assign(n > 0 ? size_t(n) : 0, ' ');
    return out;
}

std::string& to_identifier(std::string& out, const std::string& in) {
    out.clear();
    // Remembers a dropped run until the next kept character, so runs at the start or end leave no
    // '_': " a  b! " becomes "a_b". in must not be the same string as out, which is cleared first.
    bool pending = false;
    for (unsigned char c : in) {
        bool keep = c == '-' || c == '.' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                    (c >= 'A' && c <= 'Z');
        if (!keep) {
            pending = true;
            continue;
        }
        if (pending && !out.empty()) out.push_back('_');
        pending = false;
        out.push_back(char(c));
    }
    return out;
}

void wide_to_low_bytes(const std::wstring& in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    // Higher bits are lost, so different characters can meet: U+0141 becomes 0x41, the letter A.
    for (wchar_t c : in) out.push_back(char(uint32_t(c) & 0xFF));
}

wchar_t* copy_to_wbuffer(const std::string& in, wchar_t* buffer, int32_t max) {
    if (!buffer) return nullptr;
    // Written before the length check, so a text that is too long leaves an empty string behind.
    // buffer needs room for this one character even when max is negative.
    buffer[0] = L'\0';
    if (max < 0 || in.size() > size_t(max)) return nullptr;
    for (size_t i = 0; i < in.size(); ++i) buffer[i] = wchar_t(uint8_t(in[i]));  // Latin-1 widening
    buffer[in.size()] = L'\0';
    return buffer;
}

uint64_t bytes_to_u64_le(const std::vector<uint8_t>& bytes) {
    uint64_t v = 0;
    size_t n = bytes.size() < 8 ? bytes.size() : 8;
    // The last of the bytes used is shifted in first and ends up highest: 34 12 gives 0x1234.
    // Bytes after the eighth are ignored, and an empty vector gives 0.
    for (size_t i = n; i-- > 0;) v = (v << 8) | bytes[i];
    return v;
}

// Only zeros at the end are cut, zeros between other units count: 0x41, 0, 0 gives 2 bytes.
uint32_t utf16_trimmed_byte_length(const std::vector<uint16_t>& units) {
    size_t n = units.size();
    while (n > 0 && units[n - 1] == 0) --n;
    return uint32_t(n * 2);
}

void clear_byte_vector(std::vector<uint8_t>& bytes) { bytes.clear(); }

// Each byte is two letters counted from 'A', high half first: "EB" is 4 and 1, so 0x41. encoded
// must have 32 readable characters, as no terminator is looked for. The name stays 15 bytes long
// with its padding; a null pointer gives an empty name and true.
bool decode_netbios_name(const char* encoded, std::string& name, uint8_t& suffix) {
    name.clear();
    suffix = 0;
    if (!encoded) return true;
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = uint8_t(((uint8_t(encoded[2 * i]) - 'A') & 0x0F) << 4 | ((uint8_t(encoded[2 * i + 1]) - 'A') & 0x0F));
    name.assign(reinterpret_cast<const char*>(bytes), 15);
    suffix = bytes[15];
    return true;
}

bool parse_device_serial(std::string& serial, std::string& serial_base, std::string& separator,
                         const std::string& instance_id) {
    serial.clear();
    serial_base.clear();
    if (instance_id.empty()) return false;
    constexpr auto npos = std::string::npos;
    // A '#' in the ID overrules the caller's separator; a given one is used otherwise, and only an
    // empty one is guessed. The choice stays in the caller's string, so a later call with that
    // string does not guess again.
    if (instance_id.find('#') != npos) {
        separator = "#";
    } else if (separator.empty()) {
        if (instance_id.find('/') != npos)
            separator = "/";
        else if (instance_id.find('\\') != npos)
            separator = "\\";
        else
            return false;
    }
    if (instance_id.find(separator) == npos) return false;

    if (separator == "#") {
        // The copy serves to find the token in any case; the serial is cut from the original and
        // keeps its case.
        std::string lower = instance_id;
        to_lower(lower);
        size_t token = lower.find("pid_");
        if (token == npos) token = lower.find("rev_");
        if (token == npos) token = lower.find("prod_");
        if (token == npos) return false;
        // The serial is the part between the next two '#', or up to the end:
        // "USB#VID_1&PID_2#AB12#x" gives "AB12".
        size_t hash = instance_id.find('#', token);
        if (hash == npos || hash + 1 >= instance_id.size()) return false;
        size_t end = instance_id.find('#', hash + 1);
        serial = instance_id.substr(hash + 1, end == npos ? npos : end - hash - 1);
    } else {
        size_t last = instance_id.rfind(separator);
        // Text behind the last separator is the serial. When the ID ends with the separator, the
        // part before it is taken instead.
        if (last + separator.size() < instance_id.size()) {
            serial = instance_id.substr(last + separator.size());
        } else {
            if (last == 0) return false;
            size_t before = instance_id.rfind(separator, last - 1);
            if (before == npos) return false;
            size_t from = before + separator.size();
            serial = instance_id.substr(from, last - from);
        }
    }
    if (serial.empty()) return false;
    size_t amp = serial.rfind('&');
    // Cuts a last '&' followed by at most two characters: "ABC123&0" has amp 6 and size 8, so the
    // base is "ABC123". A serial with '&' as its second character, the form Windows makes up for
    // devices without one, is kept whole. The size test also guards serial[1].
    if (serial.size() >= 5 && serial[1] != '&' && amp != npos && amp + 3 >= serial.size())
        serial_base = serial.substr(0, amp);
    else
        serial_base = serial;
    return true;
}
