// UTF-16 framing helpers, wide-text helpers and the counted UTF-16 string.
#include "util/text/utf16_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>

#include "util/text/case_trim.h"
#include "util/text/paths.h"
#include "util/text/uni.h"
#include "util/text/utf_codec.h"

using uni::detail::unit_at;

namespace {

// Turns UTF-16LE buffers into wide or UTF-8 text and back, splits such buffers into lines or
// NUL-separated parts, and keeps a counted UTF-16 string with 16-bit byte lengths. UTF-16 input is
// read through unit_at, from a plain byte pointer. The buffer readers first settle how many units
// to take, by a byte length, a NUL or both, then pass them to units_to_wide or, in
// utf16_to_string, straight to the UTF-8 encoder. The counts they return are bytes of input taken,
// not characters made. _UNICODE_STRING_EX does its growing in append_units, and only for a buffer
// it owns.
const uint16_t kCR = 0x0D, kLF = 0x0A, kBackslash = 0x5C;

// Units to take from buf: up to the limit or the first NUL unit.
size_t count_units(const uint8_t* p, size_t limit) {
    // The limit is tested before the read, because the unit at limit may lie outside the buffer.
    size_t n = 0;
    while (n < limit && unit_at(p, n) != 0) ++n;
    return n;
}

// Length of the run of ASCII units at the start of at most `limit` units,
// up to the first NUL unit: four units a word while they last, when all
// `limit` units may be read (`bounded`); unit by unit in a text that only
// its NUL ends, so that nothing past it is read.
size_t ascii_units_before_nul(const uint8_t* p, size_t limit, bool bounded) {
    size_t k = 0;
    for (uint64_t v; bounded && k + 4 <= limit; k += 4) {
        // Copied, since p may have any alignment. In the test below a zero unit less one becomes
        // 0xFFFF, with its top bit set, while 0x0041 becomes 0x0040. The borrow can also upset the
        // next unit, which does no harm: the word is already rejected.
        std::memcpy(&v, p + 2 * k, 8);
        // A unit past 0x7F; else a NUL unit, the only one below 0x80 whose
        // value less one borrows into its top bit.
        if ((v & 0xFF80FF80FF80FF80ULL) != 0 || ((v - 0x0001000100010001ULL) & 0x8000800080008000ULL) != 0) break;
    }
    // Takes the last units that fill no word, and finds the exact stopping place inside a word
    // that ended the loop above.
    for (uint16_t u; k < limit && (u = unit_at(p, k)) != 0 && u < 0x80;) ++k;
    return k;
}

// Decodes n units: valid pairs joined, each lone unit the wide character of
// its value.
void units_to_wide(const uint8_t* p, size_t n, std::wstring& out) {
    // The units before the first surrogate (all of nearly every name) are
    // one character each, stored at once; the rest is decoded.
    // One pass: stored as read, cut back at the first surrogate.
    out.resize(n);
    // Only good until the resize or reserve further down, which is why the rest is added with
    // push_back.
    wchar_t* d = out.data();
    size_t plain = 0;
    for (; plain < n; ++plain) {
        const uint16_t u = unit_at(p, plain);
        if (u >= 0xD800 && u <= 0xDFFF) break;
        d[plain] = static_cast<wchar_t>(u);
    }
    if (plain == n) return;
    // No unit before plain is a surrogate, so decoding can start here without tearing a pair
    // apart.
    out.resize(plain);
    // Decoding makes at most one character per unit, so n is enough for the whole text.
    out.reserve(n);
    uni::detail::decode_utf16_keeping_lone(
        n - plain, [&](size_t k) { return unit_at(p, plain + k); },
        [&](uint32_t cp) { out.push_back(static_cast<wchar_t>(cp)); });
}

}  // namespace

// --- unit vectors ---------------------------------------------------------

uint32_t utf16_length(const std::vector<uint16_t>& units) {
    if (units.empty()) return 0;
    auto n = static_cast<uint32_t>(units.size());
    // Only one closing NUL is left out of the count: 41 0 0 gives 2.
    return units.back() == 0 ? n - 1 : n;
}

uint16_t* ascii_to_utf16z(std::vector<uint16_t>& out, const char* text) {
    out.clear();
    // Empty text counts like a null pointer: the result is null and out has not even a terminator.
    if (text == nullptr || *text == '\0') return nullptr;
    size_t len = std::strlen(text);
    out.reserve(len + 30);
    for (size_t i = 0; i < len; ++i) {
        // The casts sign-extend whatever the signedness of plain char: 0x41 stays 0x0041, 0xE9
        // becomes 0xFFE9.
        auto u = static_cast<uint16_t>(static_cast<int16_t>(static_cast<signed char>(text[i])));
        // A line feed gets a carriage return in front, so "a\n" becomes 61 0D 0A 0.
        if (u == kLF) out.push_back(kCR);
        out.push_back(u);
    }
    out.push_back(0);
    // Points into out, so it holds only until the vector is changed or destroyed.
    return out.data();
}

uint16_t* ascii_to_utf16z(std::vector<uint16_t>& out, const std::string& text) {
    // Passing c_str() means that a NUL inside the string ends the text there.
    return ascii_to_utf16z(out, text.c_str());
}

uint16_t* format_utf16z(std::vector<uint16_t>& out, const char* format, ...) {
    out.clear();
    if (format == nullptr) return nullptr;
    char small[30];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return nullptr;
    // vsnprintf returns the length without the terminator, so 29 characters are the most that
    // small[30] holds uncut.
    if (n <= 29) {
        ascii_to_utf16z(out, small);
    } else {
        size_t cap = static_cast<size_t>(n) + 10;
        char* big = new (std::nothrow) char[cap];
        if (big == nullptr) return nullptr;
        // The first vsnprintf used up the arguments, so the list has to be started again for the
        // second pass.
        va_start(args, format);
        std::vsnprintf(big, cap, format, args);
        va_end(args);
        ascii_to_utf16z(out, big);
        delete[] big;
    }
    // A format that yields no characters leaves out empty and gives null, as ascii_to_utf16z does.
    return out.empty() ? nullptr : out.data();
}

uint16_t* wstring_to_utf16(std::vector<uint16_t>& out, const wchar_t* text) {
    out.clear();
    if (text == nullptr) return nullptr;
    size_t len = std::wcslen(text);
    out.reserve(len + 30);
    for (size_t i = 0; i < len; ++i) {
        auto u = static_cast<uint16_t>(static_cast<uint32_t>(text[i]));
        if (u == kLF) out.push_back(kCR);
        out.push_back(u);
    }
    // No terminator is added here, unlike in ascii_to_utf16z, so the length has to be taken from
    // the vector.
    return out.empty() ? nullptr : out.data();
}

uint16_t* wstring_to_utf16(std::vector<uint16_t>& out, const std::wstring& text) {
    return wstring_to_utf16(out, text.c_str());
}

bool trim_utf16_nuls(std::vector<uint16_t>& units) {
    while (!units.empty() && units.back() == 0) units.pop_back();
    return true;
}

int32_t escape_utf16_chars(std::vector<uint16_t>& units, const std::wstring& chars) {
    std::vector<uint16_t> out;
    out.reserve(units.size() + 8);
    int32_t added = 0;
    for (uint16_t u : units) {
        // A backslash is escaped only if chars lists it. With chars "." the units of "a.b" become
        // those of "a\.b" and the result is 1.
        if (chars.find(static_cast<wchar_t>(u)) != std::wstring::npos) {
            out.push_back(kBackslash);
            ++added;
        }
        out.push_back(u);
    }
    // Without a match the copy is dropped and units keeps its own buffer.
    if (added > 0) units = std::move(out);
    return added;
}

// --- UTF-16 buffers -------------------------------------------------------

int32_t utf16_to_wstring(const void* buf, std::wstring& out, int32_t byte_length) {
    out.clear();
    if (buf == nullptr || byte_length == 0 || byte_length < -1) return 0;
    // A length of -1 means text ended by its NUL, read for at most 500 units; the buffer must hold
    // a NUL or that many units.
    size_t limit = byte_length == -1 ? 500 : static_cast<size_t>(byte_length) / 2;
    const auto* p = static_cast<const uint8_t*>(buf);
    size_t n = count_units(p, limit);
    units_to_wide(p, n, out);
    // The NUL is not counted: "ab" with its NUL in a 10-byte buffer gives 4.
    return static_cast<int32_t>(2 * n);
}

int32_t counted_utf16_to_wstring(const void* buf, std::wstring& out, int32_t byte_length) {
    out.clear();
    if (buf == nullptr || byte_length <= 0) return 0;
    // NUL units do not end the text here but become characters; 7 bytes give 3 units and a result
    // of 6.
    const size_t n = static_cast<size_t>(byte_length) / 2;
    units_to_wide(static_cast<const uint8_t*>(buf), n, out);
    return static_cast<int32_t>(2 * n);
}

int32_t counted_utf16_to_string(const void* buf, std::string& out, int32_t byte_length) {
    std::wstring wide;
    const int32_t taken = counted_utf16_to_wstring(buf, wide, byte_length);
    uni::to_utf8(out, wide);
    return taken;
}

int32_t utf16_to_string(const void* buf, std::string& out, int32_t byte_length,
                        bool count_terminator) {
    out.clear();
    if (buf == nullptr || byte_length == 0 || byte_length < -1) return 0;
    size_t limit = byte_length == -1 ? 500 : static_cast<size_t>(byte_length) / 2;
    const auto* p = static_cast<const uint8_t*>(buf);
    // The ASCII run at the start (all of most paths), found with the NUL
    // that ends most of them; the rest counted on to the NUL.
    const size_t ascii = ascii_units_before_nul(p, limit, byte_length != -1);
    // The ASCII run ends at the limit, at a NUL or at a unit from 0x80 up. Only in the last case
    // is there more text, and count_units goes on from there; the test against limit keeps unit_at
    // inside the buffer.
    const size_t n = ascii < limit && unit_at(p, ascii) != 0 ? ascii + count_units(p + 2 * ascii, limit - ascii) : ascii;
    // Straight to UTF-8: the same bytes as decoding to wide text first and
    // converting that, without the intermediate string.
    if (n > 0) {
        // The ASCII run unit for byte.
        out.resize(ascii);
        char* d = out.data();
        const uint8_t* from = p;
        // In little-endian order the low byte comes first, and for ASCII it is the whole
        // character.
        for (size_t k = 0; k < ascii; ++k) d[k] = static_cast<char>(from[2 * k]);
        if (ascii < n) {
            // One unit makes at most three bytes, and a pair makes four out of two units, so this
            // is enough.
            out.reserve(ascii + (n - ascii) * 3);
            auto unit = [&](size_t k) { return unit_at(p, ascii + k); };
            uni::detail::decode_utf16_keeping_lone(n - ascii, unit,
                                                   [&](uint32_t cp) { uni::detail::encode_utf8(out, cp); });
        }
    }
    auto taken = static_cast<int32_t>(2 * n);
    // Room for two more bytes means that the count stopped before the limit, hence at a NUL. "ab"
    // with byte_length 6 gives 6, with byte_length 4 it gives 4. Empty text stays at 0, its NUL
    // uncounted.
    if (count_terminator && taken > 0 && byte_length != -1 &&
        static_cast<int64_t>(taken) + 2 <= byte_length)
        taken += 2;
    return taken;
}

std::string utf16_to_string(const void* buf) {
    std::string out;
    utf16_to_string(buf, out, -1, true);
    return out;
}

std::string& utf16_to_string(const void* buf, std::string& out) {
    // The terminator flag has no effect with a length of -1, and the byte count is dropped.
    utf16_to_string(buf, out, -1, true);
    return out;
}

void utf16_to_string_count(const void* buf, std::string& out, int32_t& count, int32_t byte_length) {
    out.clear();
    count = 0;
    std::wstring w;
    count = utf16_to_wstring(buf, w, byte_length);
    if (!w.empty()) uni::to_utf8(out, w);
}

bool split_utf16_path(const void* buf, std::wstring& dir, std::wstring& name) {
    if (buf == nullptr) return false;
    std::wstring path;
    // At most 500 units are read, so a longer path is cut before it is split.
    utf16_to_wstring(buf, path, -1);
    return split_path_wide(path, dir, name);
}

int32_t utf16_multi_to_wstrings(const void* buf, std::vector<std::wstring>& out, int32_t byte_length) {
    out.clear();
    if (buf == nullptr || byte_length == 0) return 0;
    size_t units = byte_length < 0 ? 0 : static_cast<size_t>(byte_length) / 2;
    const auto* p = static_cast<const uint8_t*>(buf);
    size_t start = 0;
    // Runs one step past the last unit, so that a final part without a NUL is closed as well.
    // Empty parts are skipped and two NULs in a row do not stop the scan: the units of "ab", NUL,
    // "cd" give two strings.
    for (size_t k = 0; k <= units; ++k) {
        if (k < units && unit_at(p, k) != 0) continue;
        if (k > start) {
            std::wstring w;
            // a segment the decoder refuses is widened unit by unit, not dropped
            units_to_wide(p + 2 * start, k - start, w);
            out.push_back(std::move(w));
        }
        start = k + 1;
    }
    // The whole length given, rounded down to full units, whatever was found in it; 0 for a
    // negative length.
    return static_cast<int32_t>(2 * units);
}

std::string read_utf16_line(const uint16_t*& cursor, int32_t& remaining, bool continuation) {
    if (cursor == nullptr || remaining <= 0) return std::string();
    const auto* p = reinterpret_cast<const uint8_t*>(cursor);
    // remaining counts units, not bytes.
    auto n = static_cast<size_t>(remaining);
    std::wstring line;
    size_t i = 0;
    bool found = false;
    while (i < n) {
        uint16_t u = unit_at(p, i);
        if (u == kCR || u == kLF) {
            // CR LF is one line end, so both units are stepped over together.
            size_t end_len = (u == kCR && i + 1 < n && unit_at(p, i + 1) == kLF) ? 2 : 1;
            if (continuation && u == kCR && i > 0 && unit_at(p, i - 1) == kBackslash) {
                i += end_len;  // continued: the line goes on after the line end
                continue;
            }
            i += end_len;
            found = true;
            break;
        }
        if (continuation && u == kBackslash && i + 1 < n) {
            uint16_t next = unit_at(p, i + 1);
            if (next == kCR || next == kLF) {
                ++i;
                continue;
            }
        }
        line.push_back(static_cast<wchar_t>(u));
        ++i;
    }
    // Without a line end the rest is returned but cursor and remaining stay as they were, so a
    // caller that loops must check whether they moved.
    if (found) {
        cursor += i;
        remaining -= static_cast<int32_t>(i);
    }
    return uni::to_utf8(line);
}

bool split_text_lines_utf8(const void* buf, int32_t length, bool trim_lines, bool skip_empty,
                           std::vector<std::string>& out) {
    out.clear();
    if (buf == nullptr || length < 2) return false;
    const auto* b = static_cast<const uint8_t*>(buf);
    auto len = static_cast<size_t>(length);
    // A zero among the first bytes is taken as a sign of UTF-16, since an ASCII character has one
    // as its high byte. 61 00 is read as UTF-16, 61 62 as bytes; looking at four bytes also
    // catches FF FE 61 00.
    bool utf16 = b[0] == 0 || b[1] == 0 || (len >= 4 && (b[2] == 0 || b[3] == 0));
    if (utf16) {
        size_t units = len / 2;
        size_t start = 0;
        for (size_t k = 0; k < units; ++k) {
            if (unit_at(b, k) != kLF) continue;
            size_t end = k;
            // Emptiness is judged before trimming, so a line that trimming empties is still added,
            // even with skip_empty.
            if (end == start) {
                if (!skip_empty) out.emplace_back();
            } else {
                // The CR is taken off only if something stands before it; a line of a lone CR
                // keeps it.
                if (end - start >= 2 && unit_at(b, end - 1) == kCR) --end;
                std::wstring w;
                for (size_t j = start; j < end; ++j) w.push_back(static_cast<wchar_t>(unit_at(b, j)));
                if (trim_lines) trim_wide(w);
                out.push_back(uni::to_utf8(w));
            }
            start = k + 1;
        }
    } else {
        size_t start = 0;
        for (size_t k = 0; k < len; ++k) {
            if (b[k] != '\n' && b[k] != '\0') continue;
            size_t end = k;
            if (end == start) {
                if (!skip_empty) out.emplace_back();
            } else {
                if (end - start >= 2 && b[end - 1] == '\r') --end;
                std::string s(reinterpret_cast<const char*>(b + start), end - start);
                if (trim_lines) trim(s);
                out.push_back(std::move(s));
            }
            // A NUL closes its line like a line feed but also ends the text: "ab\ncd\0xx" gives
            // "ab" and "cd".
            if (b[k] == '\0') break;
            start = k + 1;
        }
    }
    return !out.empty();
}

// --- wide-text helpers ----------------------------------------------------

void widen_bytes(const std::string& bytes, std::wstring& out) {
    out.clear();
    out.reserve(bytes.size());
    // Sign-extends like ascii_to_utf16z, so only bytes below 0x80 keep their value.
    for (char c : bytes) out.push_back(static_cast<wchar_t>(static_cast<signed char>(c)));
}

bool find_after_wide(uint64_t& pos, const std::wstring& text, uint64_t start, const wchar_t* what) {
    if (what == nullptr) {
        pos = std::wstring::npos;
        return false;
    }
    size_t len = std::wcslen(what);
    size_t p = text.find(what, start, len);
    if (p == std::wstring::npos) {
        pos = std::wstring::npos;
        return false;
    }
    // Only an empty what can be found at the very end. It counts as not found, yet pos is the text
    // length here and not npos.
    if (p == text.size()) {
        pos = p;
        return false;
    }
    pos = p + len;
    return true;
}

void to_utf8_strings(std::vector<std::string>& out, const std::vector<std::wstring>& in) {
    out.clear();
    if (in.empty()) return;
    try {
        // Sized first, so out[i] belongs to in[i]. wide_to_utf8 catches its own allocation
        // failures, so one shortened element does not stop the loop.
        out.resize(in.size());
        for (size_t i = 0; i < in.size(); ++i) uni::to_utf8(out[i], in[i]);
    } catch (const std::bad_alloc&) {
        // ends early with what was converted
    }
}

void to_utf8_strings(const std::vector<std::wstring>& in, std::vector<std::string>& out) {
    out.clear();
    out.reserve(in.size());
    for (const auto& w : in) out.push_back(uni::to_utf8(w));
}

bool wide_args_to_utf8(std::vector<std::string>& out, int32_t count, const wchar_t* const* args) {
    // out is not cleared: the arguments go behind what it holds, and earlier entries alone make
    // the result true. A null argument becomes an empty string, so positions are kept.
    if (args != nullptr)
        for (int32_t i = 0; i < count; ++i)
            out.push_back(args[i] ? uni::to_utf8(std::wstring(args[i])) : std::string());
    return !out.empty();
}

std::string wcs_to_utf8(const wchar_t* text) {
    return text ? uni::to_utf8(std::wstring(text)) : std::string();
}

std::string& wcs_to_utf8(const wchar_t* text, std::string& out) {
    out.clear();
    out = wcs_to_utf8(text);
    return out;
}

bool filter_xml_element_wide(wchar_t* buf, int32_t& size, const wchar_t* name) {
    if (buf == nullptr || size <= 0 || name == nullptr) return false;
    // size is in bytes and a wide character takes four.
    size_t count = static_cast<size_t>(size) / 4;
    // Left without its ">" so that a start tag with attributes matches too.
    std::wstring open = std::wstring(L"<") + name;
    std::wstring close = std::wstring(L"</") + name + L">";
    to_lower_wide(open);
    to_lower_wide(close);
    auto at = [&](size_t i, const std::wstring& tag) {
        if (count - i < tag.size()) return false;
        for (size_t k = 0; k < tag.size(); ++k)
            if (to_lower_char(buf[i + k]) != tag[k]) return false;
        return true;
    };
    std::wstring kept;
    try {
        kept.reserve(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // From an opening tag to the end of its closing tag nothing is copied. With the name x,
    // "a<x>b</x>c" enters at 1, meets the closing tag at 5, goes on at 9 and keeps "ac", so size
    // becomes 8.
    bool inside = false, any_open = false;
    size_t i = 0;
    while (i < count) {
        if (count - i < close.size()) {
            kept.append(buf + i, count - i);
            break;
        }
        if (at(i, open)) {
            inside = true;
            any_open = true;
        }
        if (!inside) {
            kept.push_back(buf[i++]);
        } else if (at(i, close)) {
            i += close.size();
            inside = false;
        } else {
            ++i;
        }
    }
    // If no tag was found or nothing would remain, buf and size are left alone. The kept text is
    // never longer than the input, so it fits in place.
    if (any_open && !kept.empty()) {
        std::wmemcpy(buf, kept.data(), kept.size());
        size = static_cast<int32_t>(kept.size() * 4);
    }
    return true;
}

// --- counted UTF-16 string -------------------------------------------------

_UNICODE_STRING_EX::_UNICODE_STRING_EX(uint16_t* buffer, uint16_t maximum_length)
    : Length(0), MaximumLength(maximum_length), Buffer(buffer), owns_buffer(0) {
    // Writes the terminator only if the borrowed buffer has room for one unit.
    if (Buffer != nullptr && MaximumLength >= 2) Buffer[0] = 0;
}

_UNICODE_STRING_EX::_UNICODE_STRING_EX(uint16_t* buffer, uint16_t length, uint16_t maximum_length)
    : Length(length), MaximumLength(maximum_length), Buffer(buffer), owns_buffer(0) {}

_UNICODE_STRING_EX::_UNICODE_STRING_EX(uint16_t capacity_units) {
    if (capacity_units == 0) return;
    // 16-bit byte counts hold at most 32767 units
    if (capacity_units > 32767) capacity_units = 32767;
    Buffer = new (std::nothrow) uint16_t[capacity_units];
    if (Buffer == nullptr) return;
    Buffer[0] = 0;
    MaximumLength = static_cast<uint16_t>(capacity_units * 2);
    owns_buffer = 1;
}

_UNICODE_STRING_EX::~_UNICODE_STRING_EX() {
    if (owns_buffer) delete[] Buffer;
}

namespace {
template <class C, class ToUnit>
void append_units(_UNICODE_STRING_EX& s, const C* text, size_t n, ToUnit to_unit) {
    // Includes a terminator, which Length then counts too, so the next piece starts behind it:
    // "ab" and then "cd" give a b 0 c d 0 with Length 12.
    size_t need = 2 * (n + 1);
    if (static_cast<size_t>(s.Length) + need > 0xFFFE) return;  // beyond a 16-bit count
    if (static_cast<size_t>(s.MaximumLength) < static_cast<size_t>(s.Length) + need) {
        // A borrowed buffer is not replaced; text that does not fit leaves the string unchanged.
        if (!s.owns_buffer) return;
        size_t bytes = s.Length + need;
        auto* grown = new (std::nothrow) uint16_t[bytes / 2];
        if (grown == nullptr) return;
        // The old units must be copied before their buffer is deleted; if the allocation failed,
        // the string is still whole.
        if (s.Buffer != nullptr && s.Length > 0) std::memcpy(grown, s.Buffer, s.Length);
        delete[] s.Buffer;
        s.Buffer = grown;
        s.MaximumLength = static_cast<uint16_t>(bytes);
    }
    if (s.Buffer == nullptr) return;
    size_t at = s.Length / 2;
    for (size_t i = 0; i < n; ++i) s.Buffer[at + i] = to_unit(text[i]);
    s.Buffer[at + n] = 0;
    s.Length = static_cast<uint16_t>(s.Length + need);
}
}  // namespace

_UNICODE_STRING_EX& _UNICODE_STRING_EX::append(const char* text) {
    if (text == nullptr) return *this;
    append_units(*this, text, std::strlen(text), [](char c) {
        return static_cast<uint16_t>(static_cast<int16_t>(static_cast<signed char>(c)));
    });
    return *this;
}

_UNICODE_STRING_EX& _UNICODE_STRING_EX::append(const wchar_t* text) {
    if (text == nullptr) return *this;
    append_units(*this, text, std::wcslen(text),
                 [](wchar_t c) { return static_cast<uint16_t>(static_cast<uint32_t>(c)); });
    return *this;
}

void _UNICODE_STRING_EX::clear() {
    Length = 0;
    // An owned buffer is zeroed and kept for reuse. A borrowed one is let go, and with
    // MaximumLength at 0 later appends do nothing.
    if (owns_buffer) {
        if (Buffer != nullptr) std::memset(Buffer, 0, MaximumLength);
    } else {
        Buffer = nullptr;
        MaximumLength = 0;
    }
}
