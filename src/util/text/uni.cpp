// UTF-8, UTF-16LE and wide-text conversions.
#include "util/text/uni.h"

#include <new>

#include "util/text/utf_codec.h"

namespace uni {

// Converts text between wide strings, UTF-8, UTF-16LE, code point lists and raw byte vectors, and
// appends byte-order marks. The decoding itself sits in decode_utf8 and decode_utf16, which hand
// each code point to a small lambda that stores it in the target form. Overloads for strings and
// vectors check the size and pass on to one worker: utf8_bytes_to_wide for UTF-8 to wide text,
// wide_to_utf8 for the way back, the pointer form of utf16_to_utf8 for UTF-16LE. The conversions
// share no changing state, so they can be called in any order.
utf8_locale::utf8_locale() = default;
utf8_locale::~utf8_locale() = default;
utf8_locale utf8_locale_instance;

namespace {

using detail::decode_utf16;
using detail::decode_utf8;
using detail::encode_utf8;
using detail::unit_at;

bool utf8_bytes_to_wide(std::wstring& out, const uint8_t* p, size_t n) {
    out.clear();
    if (n == 0) return false;
    // Never more code points than bytes: written in place, then cut.
    out.resize(n);
    // Stays valid through both steps, because out is not resized again until the final cut.
    wchar_t* w = out.data();
    // The ASCII run at the start (all of most paths) byte for character.
    size_t made = detail::ascii_bytes(p, n);
    for (size_t k = 0; k < made; ++k) w[k] = static_cast<wchar_t>(p[k]);
    // The arguments read made before decoding starts; the lambda then counts it on. For the bytes
    // 61 C3 A9 the ASCII run gives made = 1, the decoder adds one character, and out is cut from 3
    // to 2.
    const bool ok = decode_utf8(p + made, n - made, [&](uint32_t cp) { w[made++] = static_cast<wchar_t>(cp); });
    // Done on failure too, so the caller gets what was decoded before the fault.
    out.resize(made);
    return ok;
}

}  // namespace

// --- wide <-> UTF-8 ------------------------------------------------------

void utf32_to_utf8(std::string& out, const std::vector<uint32_t>& code_points) {
    out.clear();
    for (uint32_t cp : code_points)
        if (!encode_utf8(out, cp)) break;
}

void wide_to_utf8(std::string& out, const std::wstring& text) {
    out.clear();
    try {
        // The ASCII run at the start (all of most paths) byte for byte.
        const size_t n = text.size();
        const wchar_t* w = text.data();
        const size_t ascii = detail::ascii_wide(w, n);
        out.resize(ascii);
        char* d = out.data();
        for (size_t k = 0; k < ascii; ++k) d[k] = static_cast<char>(w[k]);
        // Four bytes, the longest UTF-8 form, for each character from the first non-ASCII one on:
        // n = 10 and ascii = 6 reserve 10 + 12 = 22, that is 6 + 4 * 4. This may move the buffer,
        // so d must not be used after it.
        if (ascii < n) out.reserve(n + (n - ascii) * 3);
        for (size_t k = ascii; k < n; ++k)
            if (!encode_utf8(out, static_cast<uint32_t>(text[k]))) break;
    } catch (const std::bad_alloc&) {
        // keep what was written
    }
}

std::string to_utf8(const std::wstring& text) {
    std::string out;
    if (!text.empty()) wide_to_utf8(out, text);
    return out;
}

void to_utf8(std::string& out, const std::wstring& text) {
    out.clear();
    if (!text.empty()) wide_to_utf8(out, text);
}

bool utf8_to_utf32(std::wstring& out, const std::string& utf8) {
    return utf8_bytes_to_wide(out, reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
}

bool utf8_to_wide(std::wstring& out, const std::string& utf8) {
    return utf8_to_utf32(out, utf8);
}

bool utf8_to_wide(std::wstring& out, const std::vector<uint8_t>& utf8) {
    return utf8_bytes_to_wide(out, utf8.data(), utf8.size());
}

std::wstring to_wide(const std::string& utf8) {
    std::wstring out;
    // The worker leaves a prefix behind on malformed input; clearing it makes the result all or
    // nothing.
    if (!utf8.empty() && !utf8_to_utf32(out, utf8)) out.clear();
    return out;
}

std::wstring to_wide(const std::vector<uint8_t>& utf8) {
    std::wstring out;
    if (!utf8.empty() && !utf8_bytes_to_wide(out, utf8.data(), utf8.size())) out.clear();
    return out;
}

std::wstring to_wide(const std::vector<uint16_t>& units) {
    // The range constructor widens unit by unit, so a surrogate pair stays two characters.
    return std::wstring(units.begin(), units.end());
}

std::vector<uint16_t> wide_to_units(const std::wstring& text) {
    std::vector<uint16_t> out;
    out.reserve(text.size());
    // A character above 0xFFFF is cut, not split into a pair: 0x1F600 becomes 0xF600.
    for (wchar_t c : text) out.push_back(static_cast<uint16_t>(static_cast<uint32_t>(c)));
    return out;
}

// --- UTF-16LE ------------------------------------------------------------

bool utf16_to_utf8(std::string& out, const void* units, int32_t byte_count) {
    // Tested before the clear, so that a length of 0 or 1 leaves out as it was.
    if (byte_count == 0 || byte_count == 1) return false;
    out.clear();
    if (byte_count < 0 || units == nullptr) return false;
    const auto* p = static_cast<const uint8_t*>(units);
    // Halving drops an odd last byte: 5 bytes give 2 units.
    size_t n = static_cast<size_t>(byte_count) / 2;
    out.reserve(n + 256);
    return decode_utf16(
        n, [&](size_t k) { return unit_at(p, k); }, [&](uint32_t cp) { encode_utf8(out, cp); });
}

bool utf16_to_utf8(std::string& out, const std::string& utf16le_bytes) {
    if (utf16le_bytes.size() < 2) return false;
    // The worker takes a signed 32-bit count, and a larger size would not survive the cast below.
    if (utf16le_bytes.size() > INT32_MAX) { out.clear(); return false; }
    return utf16_to_utf8(out, utf16le_bytes.data(), static_cast<int32_t>(utf16le_bytes.size()));
}

bool utf16_to_utf8(std::string& out, const std::vector<uint8_t>& utf16le) {
    if (utf16le.size() < 2) return false;
    if (utf16le.size() > INT32_MAX) { out.clear(); return false; }
    return utf16_to_utf8(out, utf16le.data(), static_cast<int32_t>(utf16le.size() & ~size_t(1)));
}

bool utf16_to_wide(std::wstring& out, const std::vector<uint8_t>& utf16le) {
    out.clear();
    if (utf16le.size() < 2) return false;
    // Decoding straight into code points gives what a detour through UTF-8
    // would: every decoded value is below 0x110000.
    const uint8_t* p = utf16le.data();
    size_t n = utf16le.size() / 2;
    out.reserve(n);
    bool ok = decode_utf16(
        n, [&](size_t k) { return unit_at(p, k); },
        [&](uint32_t cp) { out.push_back(static_cast<wchar_t>(cp)); });
    // Unlike in utf16_to_utf8, a bad surrogate drops the part already decoded as well.
    if (!ok) {
        out.clear();
        return false;
    }
    return !out.empty();
}

bool to_utf8_list(std::vector<std::string>& out, const std::vector<std::wstring>& in) {
    out.clear();
    if (in.empty()) return false;
    out.reserve(in.size());
    for (const auto& w : in) out.push_back(to_utf8(w));
    return true;
}

bool to_wide_list(std::vector<std::wstring>& out, const std::vector<std::string>& in) {
    out.clear();
    if (in.empty()) return false;
    out.reserve(in.size());
    // The result of each decode is ignored, so out gets one entry per input and the indexes of
    // both lists match.
    for (const auto& s : in) {
        std::wstring w;
        utf8_to_utf32(w, s);  // a malformed element keeps its decoded prefix
        out.push_back(std::move(w));
    }
    return true;
}

bool utf8_to_code_points(std::vector<uint32_t>& out, const std::string& utf8) {
    out.clear();
    if (utf8.empty()) return false;
    return decode_utf8(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(),
                       [&](uint32_t cp) { out.push_back(cp); });
}

bool utf16_to_code_points(std::vector<uint32_t>& out, const std::vector<uint16_t>& units) {
    out.clear();
    if (units.empty()) return false;
    return decode_utf16(
        units.size(), [&](size_t k) { return units[k]; }, [&](uint32_t cp) { out.push_back(cp); });
}

bool utf16_to_code_points(std::vector<uint32_t>& out, const std::vector<uint8_t>& utf16le) {
    out.clear();
    // An odd size is refused here, whereas utf16_to_wide ignores the last byte.
    if (utf16le.empty() || utf16le.size() % 2 != 0) return false;
    const uint8_t* p = utf16le.data();
    return decode_utf16(
        utf16le.size() / 2, [&](size_t k) { return unit_at(p, k); },
        [&](uint32_t cp) { out.push_back(cp); });
}

bool code_points_to_utf16(std::vector<uint16_t>& out, const std::vector<uint32_t>& code_points) {
    out.clear();
    if (code_points.empty()) return false;
    for (uint32_t cp : code_points) {
        // Surrogate values 0xD800 to 0xDFFF match neither branch and fail, as do values from
        // 0x110000 up; units written before them stay in out.
        if (cp < 0xD800 || (cp >= 0xE000 && cp <= 0xFFFF)) {
            out.push_back(static_cast<uint16_t>(cp));
        } else if (cp >= 0x10000 && cp < 0x110000) {
            // For 0x1F600 the difference is 0xF600, whose upper bits 0x3D give the high surrogate
            // 0xD83D; the low ten bits 0x200 give 0xDE00.
            out.push_back(static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            // Taking off 0x10000 would not change the low ten bits, so cp is used as it is.
            out.push_back(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            return false;
        }
    }
    return true;
}

bool utf8_to_utf16(std::vector<uint16_t>& out, const std::string& utf8) {
    out.clear();
    std::vector<uint32_t> cps;
    // Units are written only from a complete code point list, so out is still empty when decoding
    // fails.
    if (!utf8_to_code_points(cps, utf8)) return false;
    return code_points_to_utf16(out, cps);
}

bool utf8_to_utf16(std::vector<uint16_t>& out, const std::vector<uint8_t>& utf8) {
    out.clear();
    if (utf8.empty()) return false;
    std::wstring probe;
    // Decoded only to learn whether the bytes are well formed; the units come from the string
    // overload below.
    if (!utf8_to_wide(probe, utf8)) return false;
    return utf8_to_utf16(out, bytes_to_string(utf8));
}

void bytes_to_utf16_units(std::vector<uint16_t>& out, const uint8_t* bytes, uint32_t length) {
    if (bytes == nullptr || length == 0) return;
    try {
        // When memory runs out, resize leaves the vector unchanged and the caller still has the
        // old units.
        out.resize(length / 2);
    } catch (const std::bad_alloc&) {
        return;
    }
    for (size_t k = 0; k < out.size(); ++k) out[k] = unit_at(bytes, k);
}

void bytes_to_utf16_units(std::vector<uint16_t>& out, const std::vector<uint8_t>& bytes) {
    // Empty input gives an empty list here, while the pointer overload keeps the old units.
    out.clear();
    if (bytes.empty()) return;
    bytes_to_utf16_units(out, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

bool utf16_to_utf8_bytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& utf16le) {
    out.clear();
    if (utf16le.size() < 2) return false;
    std::string text;
    // Decoding goes into a local string, so a fault halfway leaves out empty instead of holding a
    // prefix.
    if (!utf16_to_utf8(text, utf16le)) return false;
    out.insert(out.end(), text.begin(), text.end());
    return true;
}

std::string utf16_bytes_to_utf8(const std::vector<uint8_t>& utf16le) {
    std::vector<uint8_t> bytes;
    if (!utf16_to_utf8_bytes(bytes, utf16le)) return std::string();
    return bytes_to_string(bytes);
}

// --- byte vectors, Latin-1, lengths --------------------------------------

std::string bytes_to_string(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

bool string_to_bytes(std::vector<uint8_t>& out, const std::string& text) {
    out.clear();
    if (text.empty()) return false;
    out.assign(text.begin(), text.end());
    return true;
}

bool convert_into_list(std::vector<uint8_t>& out, const std::wstring& text) {
    out.clear();
    if (text.empty()) return false;
    std::string utf8;
    wide_to_utf8(utf8, text);
    out.assign(utf8.begin(), utf8.end());
    // Added even if the first character could not be encoded, so out holds at least this byte
    // whenever the result is true.
    out.push_back(0);
    return true;
}

bool latin1_to_utf8(std::string& out, const std::string& latin1) {
    out.clear();
    if (latin1.empty()) return false;
    out.reserve(latin1.size() * 2);
    for (char ch : latin1) {
        auto b = static_cast<uint8_t>(ch);
        if (b < 0x80) {
            out.push_back(ch);
        } else {
            // b >> 6 is 2 or 3 here, so the lead byte is 0xC2 or 0xC3: 0xE9 becomes C3 A9.
            out.push_back(static_cast<char>(0xC0 + (b >> 6)));
            out.push_back(static_cast<char>(0x80 + (b & 0x3F)));
        }
    }
    return true;
}

int32_t utf8_length(const std::string& utf8) {
    int32_t n = 0;
    bool ok = decode_utf8(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(),
                          [&](uint32_t) { ++n; });
    // The lambda has also counted the characters before a fault; that partial count is discarded.
    return ok ? n : 0;
}

size_t utf8_cut_length(const std::string& text, size_t max) {
    if (text.size() <= max) return text.size();
    // text[at] is the first byte left out. While it is a continuation byte the cut lies inside a
    // sequence, so it moves back to the lead byte: 61 C3 A9 with max = 2 sees A9, then C3, and
    // gives 1.
    size_t at = max;
    while (at > 0 && (static_cast<uint8_t>(text[at]) & 0xC0) == 0x80) --at;
    return at;
}

// --- byte-order marks ----------------------------------------------------

namespace {
// Adds at the end, so a mark must be appended before the text it is to introduce.
std::vector<uint8_t>& append_bytes(std::vector<uint8_t>& v, std::initializer_list<uint8_t> b) {
    v.insert(v.end(), b);
    return v;
}
}  // namespace

std::vector<uint8_t>& add_bom_utf8(std::vector<uint8_t>& v) { return append_bytes(v, {0xEF, 0xBB, 0xBF}); }
std::vector<uint8_t>& add_bom_utf16le(std::vector<uint8_t>& v) { return append_bytes(v, {0xFF, 0xFE}); }
std::vector<uint8_t>& add_bom_utf16be(std::vector<uint8_t>& v) { return append_bytes(v, {0xFE, 0xFF}); }
// Begins with the same two bytes as the UTF-16LE mark, so a reader telling them apart has to test
// for this longer one first.
std::vector<uint8_t>& add_bom_utf32le(std::vector<uint8_t>& v) { return append_bytes(v, {0xFF, 0xFE, 0x00, 0x00}); }
std::vector<uint8_t>& add_bom_utf32be(std::vector<uint8_t>& v) { return append_bytes(v, {0x00, 0x00, 0xFE, 0xFF}); }
std::vector<uint8_t>& add_bom_utf7(std::vector<uint8_t>& v) { return append_bytes(v, {0x2B, 0x2F, 0x76}); }
std::vector<uint8_t>& add_bom_utf_ebcdic(std::vector<uint8_t>& v) { return append_bytes(v, {0xDD, 0x73, 0x66, 0x73}); }
std::vector<uint8_t>& add_bom_scsu(std::vector<uint8_t>& v) { return append_bytes(v, {0x0E, 0xFE, 0xFF}); }
std::vector<uint8_t>& add_bom_bocu1(std::vector<uint8_t>& v) { return append_bytes(v, {0xFB, 0xEE, 0x28}); }

}  // namespace uni
