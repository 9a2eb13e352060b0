// Readers of numbers, byte lists, GUIDs and byte patterns.
#include "util/text/number_parse.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "util/text/case_trim.h"
#include "util/text/split_join.h"
#include "util/text/uni.h"

namespace {

// strtoul over the given text, reporting whether a digit was read, whether
// the magnitude overflowed 64 bits and whether a minus sign negated it.
struct unsigned_read {
    uint64_t value = 0;      // as strtoul returns it (negated for '-')
    // Kept apart for range checks, which must see "-1" as 1 and not as 2^64 - 1.
    uint64_t magnitude = 0;  // before negation
    bool any_digit = false;
    bool overflow = false;
    bool negative = false;
};

// Takes blanks and the sign by hand, then lets strtoull read the digits, so that magnitude and
// sign can be judged separately. "-5" gives magnitude 5 and value 2^64 - 5.
unsigned_read read_unsigned(const char* s, int base) {
    unsigned_read r;
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    const char* p = s;
    while (space(*p)) ++p;
    if (*p == '+' || *p == '-') r.negative = (*p++ == '-');
    // strtoull would itself skip blanks and take a sign, so "+-5" would read as a number if it got
    // that far.
    if (*p == '+' || *p == '-' || space(*p)) return r;  // strtoul reads no digit here
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // look like an overflow here.
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(p, &end, base);
    if (end == p) return r;
    r.any_digit = true;
    r.overflow = (errno == ERANGE);
    r.magnitude = v;
    // Subtracting from an unsigned 0 wraps modulo 2^64, which is well defined.
    r.value = r.negative ? (0 - static_cast<uint64_t>(v)) : v;
    return r;
}

// The low 32 bits of what strtoul reads, with its clamping on overflow.
uint32_t strtoul_low32(const char* s, int base) {
    // The width of unsigned long matters: with 64 bits 0x123456789 gives 0x23456789, with 32 bits
    // it clamps to 0xFFFFFFFF.
    return static_cast<uint32_t>(std::strtoul(s, nullptr, base));
}

// Keeps one char per wide character, so lengths match; U+0141 becomes 0x41.
std::string narrow_low_bytes(const std::wstring& w) {
    std::string s;
    s.reserve(w.size());
    for (wchar_t c : w) s.push_back(static_cast<char>(static_cast<uint32_t>(c) & 0xFF));
    return s;
}

// Shared core of the parse_int family. It picks the base by the first 'x', then the first 'o',
// then a leading sign or digit. Success means that one of these forms was seen, not that digits
// followed: "0x" gives 0 and true.
bool parse_int_any(const char* text, uint32_t& out) {
    if (text == nullptr || *text == '\0') return false;
    std::string t(text);
    trim(t);
    to_lower(t);
    size_t x = t.find('x');
    size_t o = t.find('o');
    uint32_t v;
    if (x != std::string::npos) {
        v = strtoul_low32(t.c_str() + x + 1, 16);
    } else if (o != std::string::npos) {
        v = strtoul_low32(t.c_str() + o + 1, 8);
    } else if (!t.empty() && (t[0] == '-' || t[0] == '+' || (t[0] >= '0' && t[0] <= '9'))) {
        // atoi, without its undefined behaviour on overflow
        v = static_cast<uint32_t>(static_cast<int32_t>(std::strtol(t.c_str(), nullptr, 10)));
    } else {
        return false;
    }
    out = v;
    return true;
}

// Answers -1 for a character that is no hex digit, which lets the caller refuse the text.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Cuts at whitespace; runs of blanks count as one and a blank text gives no words.
std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

}  // namespace

// --- unsigned 32-bit ------------------------------------------------------

bool parse_uint(const char* text, uint32_t& out) {
    out = 0;
    if (text == nullptr || *text == '\0') return false;
    std::string trimmed(text);
    trim(trimmed);
    // The lowercase copy only picks the form. The value is read from the original case, because
    // "'A'" must give 65 and not 97.
    std::string lower = trimmed;
    to_lower(lower);
    if (lower.empty()) return false;

    int base = 0;
    // Number of prefix characters to skip: "0x1f" is read from 2 in base 16 as 31, "o17" from 1 in
    // base 8 as 15.
    size_t from = 0;
    if (lower.size() >= 2 && lower[1] == 'x') {
        base = 16;
        from = 2;
    } else if (lower[0] == 'x') {
        base = 16;
        from = 1;
    } else if (lower[0] == 'o') {
        base = 8;
        from = 1;
    } else if (lower[0] == '+' || lower[0] == '-' || (lower[0] >= '0' && lower[0] <= '9')) {
        base = 10;
    } else if (trimmed.size() == 3 && trimmed[0] == '\'' && trimmed[2] == '\'') {
        // Going through uint8_t keeps codes from 0x80 up positive: 0xE9 gives 233 even where char
        // is signed.
        out = static_cast<uint8_t>(trimmed[1]);
        return true;
    } else {
        return false;
    }
    unsigned_read r = read_unsigned(trimmed.c_str() + from, base);
    // No digit, or more than 32 bits, is refused: it must never pass as 0.
    if (!r.any_digit || r.overflow || r.magnitude > 0xFFFFFFFFull) return false;
    // A negative number wraps to 32 bits: "-1" passes the check with magnitude 1 and gives
    // 0xFFFFFFFF.
    out = static_cast<uint32_t>(r.value);
    return true;
}

bool parse_uint(const std::string& text, uint32_t& out) { return parse_uint(text.c_str(), out); }

bool parse_uint_wide(const std::wstring& text, uint32_t& out) {
    return parse_uint(narrow_low_bytes(text), out);
}

bool parse_uint_wide_cstr(const wchar_t* text, uint32_t& out) {
    if (text == nullptr) {
        // Clears out as parse_uint does, so a null text leaves the same result as any other
        // refusal.
        out = 0;
        return false;
    }
    return parse_uint(uni::to_utf8(std::wstring(text)), out);
}

// --- 32-bit ---------------------------------------------------------------

bool parse_int(const char* text, uint32_t& out) { return parse_int_any(text, out); }

bool parse_int(const char* text, int32_t& out) {
    // Read into a local first, so that out keeps its old value on failure. The cast then keeps the
    // bits: "0xffffffff" gives -1.
    uint32_t v;
    if (!parse_int_any(text, v)) return false;
    out = static_cast<int32_t>(v);
    return true;
}

bool parse_int(const std::string& text, uint32_t& out) { return parse_int(text.c_str(), out); }
bool parse_int(const std::string& text, int32_t& out) { return parse_int(text.c_str(), out); }

bool parse_int_wide_cstr(const wchar_t* text, uint32_t& out) {
    if (text == nullptr) return false;
    return parse_int(uni::to_utf8(std::wstring(text)), out);
}

bool parse_int_wide_cstr(const wchar_t* text, int32_t& out) {
    if (text == nullptr) return false;
    return parse_int(uni::to_utf8(std::wstring(text)), out);
}

bool parse_int_wide(const std::wstring& text, uint32_t& out) {
    // Passing c_str() means that the text ends at its first NUL.
    return parse_int_wide_cstr(text.c_str(), out);
}

bool parse_int_wide(const std::wstring& text, int32_t& out) {
    return parse_int_wide_cstr(text.c_str(), out);
}

// --- signed 64-bit --------------------------------------------------------

bool parse_long(std::string& text, int64_t& out) {
    if (text.empty()) return false;
    trim(text);
    to_lower(text);
    int base;
    size_t x = text.find('x');
    size_t o = text.find('o');
    if (x != std::string::npos) {
        // The caller's string loses its prefix as well: "0x1F" is left as "1f".
        text.erase(0, x + 1);
        base = 16;
    } else if (o != std::string::npos) {
        text.erase(0, o + 1);
        base = 8;
    } else if (!text.empty() &&
               (text[0] == '-' || text[0] == '+' || (text[0] >= '0' && text[0] <= '9'))) {
        base = 10;
    } else {
        // Also reached by a text of blanks only, which is empty after the trim.
        return false;
    }
    // strtoll clamps instead of failing, so "0xffffffffffffffff" gives the largest int64_t and
    // still answers true.
    out = std::strtoll(text.c_str(), nullptr, base);
    return true;
}

bool parse_long(const char* text, int64_t& out) {
    if (text == nullptr) return false;
    std::string copy(text);
    return parse_long(copy, out);
}

bool parse_long_wide(const std::wstring& text, int64_t& out) {
    std::string copy = narrow_low_bytes(text);
    return parse_long(copy, out);
}

// --- unsigned 64-bit ------------------------------------------------------

bool parse_u64_text(const char* text, uint64_t& out) {
    out = 0;
    if (text == nullptr) return false;
    size_t i = 0;
    while (text[i] == ' ') {
        if (++i > 30) return false;
    }
    size_t start = i;
    for (; text[i] != '\0'; ++i) {
        // i counts from the start of the text, so leading blanks use up the 30 characters too: 10
        // blanks leave room for 20 digits.
        if (i >= 30) return false;
        if (text[i] == ' ') return false;  // inner and trailing blanks
    }
    size_t n = i - start;
    if (n == 0) return false;
    std::string t(text + start, n);

    std::istringstream in;
    std::string digits;
    if (n >= 2 && (t[1] == 'x' || t[1] == 'X') && (t[0] == '0' || n >= 3)) {
        // "0x" with nothing after is an empty hex number, not the decimal 0
        digits = t.substr(2);
        // 16 hex digits fill exactly 64 bits. Leading zeros count towards the limit.
        if (digits.size() > 16) return false;
        in.setf(std::ios_base::hex, std::ios_base::basefield);
    } else if (n >= 3 && (t[0] == 'x' || t[0] == 'X')) {
        digits = t.substr(1);
        if (digits.size() > 16) return false;
        in.setf(std::ios_base::hex, std::ios_base::basefield);
    } else if (t[0] == 'o' || t[0] == 'O') {
        digits = t.substr(1);
        // The largest 64-bit value has 22 octal digits, but 22 digits can hold 66 bits; the excess
        // is caught by the stream's own range check.
        if (digits.size() > 22) return false;
        in.setf(std::ios_base::oct, std::ios_base::basefield);
    } else {
        // 18446744073709551615 has 20 digits. A larger number of the same length is refused by the
        // stream below.
        if (n > 20) return false;
        digits = t;
        in.setf(std::ios_base::dec, std::ios_base::basefield);
    }
    // Extraction stops at the first character that is no digit, so "12ab" reads as 12.
    // parse_u64_whole is the reader that refuses such a tail.
    in.str(digits);
    uint64_t v = 0;
    in >> v;
    // No digit, or a value beyond 64 bits, is refused rather than read as 0.
    if (in.fail()) return false;
    out = v;
    return true;
}

bool parse_u64_text(const std::string& text, uint64_t& out) { return parse_u64_text(text.c_str(), out); }

// Checks every character itself before delegating, since parse_u64_text accepts a number followed
// by other text.
bool parse_u64_whole(const std::string& text, uint64_t& out) {
    out = 0;
    size_t from = 0;
    int base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        from = 2;
        base = 16;
    } else if (!text.empty() && (text[0] == 'x' || text[0] == 'X')) {
        from = 1;
        base = 16;
    } else if (!text.empty() && (text[0] == 'o' || text[0] == 'O')) {
        from = 1;
        base = 8;
    }
    // Refuses an empty text and a prefix without digits, such as "0x".
    if (from >= text.size()) return false;
    for (size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        // isxdigit is undefined for negative values, hence the cast. For base 8 the upper bound
        // becomes '8'.
        const bool digit = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                                      : c >= '0' && c < static_cast<char>('0' + base);
        if (!digit) return false;
    }
    // Leading zeros do not count towards the limits of the reader below.
    size_t first = from;
    while (first + 1 < text.size() && text[first] == '0') ++first;
    // The prefix is rebuilt in a form parse_u64_text knows. The zero skipping above leaves the
    // last digit in place, so "0x000" is passed on as "0x0" and still has a digit.
    const std::string prefix = base == 16 ? "0x" : base == 8 ? "o" : "";
    return parse_u64_text(prefix + text.substr(first), out);
}

bool parse_u64_text_wide(const std::wstring& text, uint64_t& out) {
    return parse_u64_text(uni::to_utf8(text), out);
}

namespace {
// The stream type carries the character width, so narrow and wide texts share one body.
template <class Stream, class Text>
uint64_t stream_to_u64(const Text& text, std::ios_base::fmtflags base_flags) {
    Stream in(text);
    in.unsetf(std::ios_base::basefield);
    // With no base bit set, extraction goes by the prefix: "0x1f" is 31 and "017" is 15.
    in.setf(base_flags & std::ios_base::basefield, std::ios_base::basefield);
    uint64_t v = 0;
    in >> v;
    // On overflow the stream stores the largest value and sets the fail state, so this check turns
    // that into 0 too.
    return in.fail() ? 0 : v;
}
}  // namespace

uint64_t text_to_u64(const std::string& text, std::ios_base::fmtflags base_flags) {
    return stream_to_u64<std::istringstream>(text, base_flags);
}

uint64_t text_to_u64_wide(const std::wstring& text, std::ios_base::fmtflags base_flags) {
    return stream_to_u64<std::wistringstream>(text, base_flags);
}

// --- floating point -------------------------------------------------------

bool parse_double(const char* text, double& out) {
    if (text == nullptr || *text == '\0') return false;
    // atof reports no error: "abc" gives 0.0 and true. The decimal point it expects follows the C
    // locale.
    out = std::atof(text);
    return true;
}

bool parse_double_wide_cstr(const wchar_t* text, double& out) {
    if (text == nullptr) return false;
    return parse_double(uni::to_utf8(std::wstring(text)).c_str(), out);
}

bool parse_float(const char* text, float& out) {
    if (text == nullptr) return false;
    // An empty text gives 0 and true here, whereas parse_double refuses it.
    out = static_cast<float>(std::atof(text));
    return true;
}

bool parse_float_wide_cstr(const wchar_t* text, float& out) {
    if (text == nullptr) return false;
    return parse_float(uni::to_utf8(std::wstring(text)).c_str(), out);
}

// Splits the text at 'p' and '.', reads both digit runs in base 16 and scales their sum by a power
// of two. "0x1.8p3" gives 1 + 8/16 = 1.5, times 2^3 = 12.
bool parse_hex_double(std::string& text, double& out) {
    out = 0.0;
    if (text.size() < 3) return false;
    to_lower(text);
    size_t i = 0;
    bool negative = false;
    if (text[0] == '-') {
        negative = true;
        i = 1;
    }
    // Only a minus is taken as a sign, so "+0x1" fails here.
    if (text.size() < i + 2 || text[i] != '0' || text[i + 1] != 'x') return false;
    text.erase(0, i + 2);

    size_t p = text.find('p');
    // Without a 'p' the position is npos and substr takes the whole text; the '.' split below
    // relies on the same.
    std::string mantissa = text.substr(0, p);
    std::string exponent = p == std::string::npos ? std::string() : text.substr(p + 1);
    size_t dot = mantissa.find('.');
    std::string int_digits = mantissa.substr(0, dot);
    std::string frac_digits = dot == std::string::npos ? std::string() : mantissa.substr(dot + 1);

    double value = 0.0;
    for (char c : int_digits) {
        int d = hex_value(c);
        if (d < 0) return false;
        value = value * 16 + d;
    }
    double fraction = 0.0;
    // Runs from the last digit to the first, so each division by 16 moves the later digits one
    // place down. For "18": 8/16 = 0.5, then (0.5 + 1)/16 = 0.09375, which is 0x18/256.
    for (auto it = frac_digits.rbegin(); it != frac_digits.rend(); ++it) {
        int d = hex_value(*it);
        if (d < 0) return false;
        fraction = (fraction + d) / 16;
    }
    // An empty exponent reads as 0 and leaves the value unscaled.
    long e = std::strtol(exponent.c_str(), nullptr, 10);
    if (e > 100000) e = 100000;  // ldexp saturates long before this
    // Both clamps also keep the cast to int below in range where long is wider than int.
    if (e < -100000) e = -100000;
    double r = std::ldexp(value + fraction, static_cast<int>(e));
    out = negative ? -r : r;
    return true;
}

// --- lists, GUIDs and patterns --------------------------------------------

std::vector<uint8_t>& parse_byte_list(std::vector<uint8_t>& out, const std::string& text,
                                      char delim, bool hex) {
    out.clear();
    std::vector<std::string> items;
    split_string(text, delim, items, true, false, false);
    out.reserve(items.size());
    for (const auto& item : items) {
        uint32_t v = 0;
        if (hex) {
            v = strtoul_low32(item.c_str(), 16);
        } else if (!parse_int(item, v)) {
            // An unreadable item still gives a zero byte, so the bytes keep lining up with the
            // items.
            v = 0;
        }
        // Only the low 8 bits are kept: "256" gives 0.
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

bool parse_guid_fields(const std::string& text, uint8_t* guid) {
    if (text.size() < 22 || guid == nullptr) return false;
    // Zeroing comes first because each later return may leave the remaining fields unread. Those
    // then stay 0 and the answer is still true, so true does not mean that all five fields were
    // read.
    std::memset(guid, 0, 16);
    std::istringstream in(text);
    in >> std::hex;
    uint32_t f1 = 0;
    // The 16-bit types make the stream refuse a group whose value is above 0xFFFF.
    uint16_t f2 = 0, f3 = 0, f4 = 0;
    uint64_t f5 = 0;
    char sep;
    if (!(in >> f1)) return true;
    // The first three fields are stored low byte first: 00112233 becomes 33 22 11 00.
    guid[0] = static_cast<uint8_t>(f1);
    guid[1] = static_cast<uint8_t>(f1 >> 8);
    guid[2] = static_cast<uint8_t>(f1 >> 16);
    guid[3] = static_cast<uint8_t>(f1 >> 24);
    // sep takes any one non-blank character, so the separator itself is not checked.
    if (!(in >> sep >> f2)) return true;
    guid[4] = static_cast<uint8_t>(f2);
    guid[5] = static_cast<uint8_t>(f2 >> 8);
    if (!(in >> sep >> f3)) return true;
    guid[6] = static_cast<uint8_t>(f3);
    guid[7] = static_cast<uint8_t>(f3 >> 8);
    if (!(in >> sep >> f4)) return true;
    // From here on bytes follow the text order, high byte first: 8899 becomes 88 99.
    guid[8] = static_cast<uint8_t>(f4 >> 8);
    guid[9] = static_cast<uint8_t>(f4);
    if (!(in >> sep >> f5)) return true;
    // Spreads the low 48 bits from shift 40 down to 0: aabbccddeeff fills guid[10] to guid[15] as
    // aa bb cc dd ee ff.
    for (int k = 0; k < 6; ++k) guid[10 + k] = static_cast<uint8_t>(f5 >> (8 * (5 - k)));
    return true;
}

void parse_guid_text(uint8_t* guid, const std::string& text) {
    if (guid == nullptr) return;
    std::memset(guid, 0, 16);
    if (text.find('-') != std::string::npos) {
        // The result can be ignored, as the buffer is already zero if the fields are refused.
        parse_guid_fields(text, guid);
    } else if (text.size() == 32) {
        // Undashed digits are stored in text order with no field swapped: a text starting 00112233
        // gives 00 11 22 33, where the dashed form gives 33 22 11 00.
        for (int i = 0; i < 16; ++i) {
            char pair[3] = {text[2 * i], text[2 * i + 1], 0};
            guid[i] = static_cast<uint8_t>(std::strtoul(pair, nullptr, 16));
        }
    } else if (text.size() == 47 && text.find(' ') != std::string::npos) {
        std::vector<uint8_t> b;
        parse_byte_list(b, text, ' ', true);
        // Any other count leaves the zeros in place, and the check keeps the copy within b.
        if (b.size() == 16) std::memcpy(guid, b.data(), 16);
    }
}

// Appends one code per word, or two for a '*' word, then drops trailing wildcards and checks what
// may follow a pair. The codes are not cleared first, so the caller should pass an empty vector.
bool parse_wildcard_pattern(const std::string& text, std::vector<uint16_t>& codes) {
    for (const auto& w : words_of(text)) {
        if (w == "??") {
            codes.push_back(0xFFFF);
        } else if (w[0] == '*') {
            // "*4d" gives the pair 0xFFFE, 0x4D; a lone "*" gives the value 0.
            codes.push_back(0xFFFE);
            std::string rest = w.substr(1);
            if (rest.size() > 2) return false;
            codes.push_back(static_cast<uint16_t>(std::strtoul(rest.c_str(), nullptr, 16) & 0xFF));
        } else if (w.size() == 2) {
            codes.push_back(static_cast<uint16_t>(std::strtoul(w.c_str(), nullptr, 16) & 0xFF));
        } else {
            return false;
        }
    }
    for (;;) {
        size_t n = codes.size();
        if (n >= 1 && codes[n - 1] == 0xFFFF) {
            codes.pop_back();
        } else if (n >= 2 && codes[n - 2] == 0xFFFE) {
            codes.resize(n - 2);
        } else {
            break;
        }
    }
    // A pattern made only of wildcards has nothing left to match and is refused.
    if (codes.empty()) return false;
    for (size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] != 0xFFFE) continue;
        if (i + 2 < codes.size() && (codes[i + 2] == 0xFFFF || codes[i + 2] == 0xFFFE)) return false;
        ++i;  // skip the pair's value
    }
    return true;
}

bool parse_byte_pattern(const std::string& text, std::vector<uint8_t>& bytes) {
    for (const auto& w : words_of(text)) {
        if (w == "??") {
            bytes.push_back(0xFF);
            bytes.push_back(0xFF);
        } else if (w.size() <= 2) {
            bytes.push_back(static_cast<uint8_t>(std::strtoul(w.c_str(), nullptr, 16)));
        } else {
            return false;
        }
    }
    return true;
}

// --- words ------------------------------------------------------------------

bool read_first_token(const std::string& text, std::string& token) {
    if (text.empty()) return false;
    std::istringstream in(text);
    std::string w;
    // A text of blanks only answers true but leaves token as it was.
    if (in >> w) token = w;
    return true;
}

bool take_first_token(std::string& text, std::string& token) {
    if (text.empty()) return false;
    std::istringstream in(text);
    std::string w;
    if (in >> w) {
        token = w;
        // Only blanks stand before the first word, so find cannot hit an earlier place. The blanks
        // around it stay: "ab cd" becomes " cd".
        text.erase(text.find(w), w.size());
    }
    return true;
}
