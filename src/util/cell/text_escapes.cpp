/*
 * Converts characters to UTF-8, escapes, replaces and decodes strings, and takes delimited texts
 * and templates apart. No state is kept between calls: the strings, lists and streams all belong
 * to the caller. Escaping and stream trimming each have one template in the unnamed namespace,
 * with a narrow and a wide function in front of it. Functions that fill an out parameter empty it
 * before they read their input, so the input must be a different string. The quoted-printable
 * encoder builds on replace_all, and the decoder removes the line breaks that the encoder puts in.
 */
#include "util/cell/text_escapes.h"

#include <cstdlib>
#include <cstring>

#include "util/text/case_trim.h"

// The size of the masked value picks the length: up to 7 bits give one byte, up to 11 bits two,
// the rest three. 0x20AC gives E2 82 AC. The mask comes first, so 0x10041 gives the single byte
// 41.
std::string code_point_to_utf8(uint32_t value) {
    const uint32_t c = value & 0xFFFF;
    std::string out;
    if (c <= 0x7F) {
        out += static_cast<char>(c);
    } else if (c <= 0x7FF) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Latin-1 codes equal the first 256 Unicode code points, so two bytes are always enough: E9
// becomes C3 A9.
std::string latin1_char_to_utf8(uint8_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Reads up to the terminating zero, one byte at a time, so the result is at most twice as long as
// the input.
std::string latin1_cstr_to_utf8(const char* text) {
    std::string out;
    if (!text) return out;
    for (const char* p = text; *p; ++p) out += latin1_char_to_utf8(static_cast<uint8_t>(*p));
    return out;
}

namespace {

// Builds the result in a second string, so a hit does not shift the rest of the text. The
// backslash has no special role: it is doubled only when chars contains it. With chars "." the
// text "a.b" becomes "a\.b".
template <class S>
void escape_impl(S& text, const S& chars) {
    using C = typename S::value_type;
    if (chars.empty() || text.empty()) return;
    S out;
    out.reserve(text.size() + 16);
    for (C c : text) {
        if (chars.find(c) != S::npos) out += C('\\');
        out += c;
    }
    text = std::move(out);
}

// Reads a hexadecimal number the way strtoul does from at most two characters.
unsigned long hex_of(const std::string& text, size_t pos, size_t n) {
    // The third byte stays zero and ends the string for strtoul, so n must not exceed 2 and pos +
    // n must lie within text. Reading stops at the first character that is no hex digit: "4z"
    // gives 4 and "zz" gives 0.
    char buf[3] = {0, 0, 0};
    std::memcpy(buf, text.data() + pos, n);
    return std::strtoul(buf, nullptr, 16);
}

// Counts back from the put position, not from the end of the text. Without rebuild only the
// position moves, and the old characters stay in the stream until later output overwrites them.
template <class S>
bool erase_tail_impl(S& stream, int32_t count, bool rebuild) {
    using C = typename S::char_type;
    if (stream.fail()) return false;
    const auto pos = stream.tellp();
    if (pos == decltype(pos)(-1)) return false;
    const long long at = static_cast<long long>(pos);
    const long long back = count < 0 ? 0 : count;
    // Both ends are limited: a negative count moves nothing and a count beyond the start goes to
    // 0. From position 5, a count of 2 gives 3 and a count of 8 gives 0.
    const long long target = back > at ? 0 : at - back;
    if (!rebuild) {
        stream.seekp(target);
        return true;
    }
    auto kept = stream.str().substr(0, static_cast<size_t>(target));
    // A zero character inside the kept part shortens it further, to the text before that
    // character.
    const auto nul = kept.find(C(0));
    if (nul != decltype(kept)::npos) kept.resize(nul);
    stream.str(kept);
    // Setting the text puts the write position back at the start, unless the stream was opened at
    // its end. Without this seek the next output would overwrite the kept text.
    stream.seekp(0, std::ios_base::end);
    return true;
}

}  // namespace

void escape_chars(std::string& text, const std::string& chars) { escape_impl(text, chars); }

void escape_chars_wide(std::wstring& text, const std::wstring& chars) { escape_impl(text, chars); }

bool replace_first_wide(std::wstring& text, std::wstring& find, const std::wstring& replacement,
                        bool nocase) {
    if (text.empty()) return false;
    size_t pos;
    if (nocase) {
        // Only the copy is lowercased, so text keeps its case outside the replaced part. Folding
        // goes character for character, which makes pos valid in both strings.
        std::wstring folded = text;
        for (auto& c : folded) c = to_lower_char(c);
        for (auto& c : find) c = to_lower_char(c);
        pos = folded.find(find);
    } else {
        pos = text.find(find);
    }
    if (pos == std::wstring::npos) return false;
    // An empty find matches at 0, so the replacement is then put in front of text.
    text = text.substr(0, pos) + replacement + text.substr(pos + find.size());
    return true;
}

// A null pointer counts as an empty string. The lowercasing in replace_first_wide touches only the
// local copy f.
bool replace_first_nocase_wide(std::wstring& text, const wchar_t* find, const wchar_t* replacement) {
    std::wstring f = find ? find : L"";
    const std::wstring r = replacement ? replacement : L"";
    return replace_first_wide(text, f, r, true);
}

std::string& replace_all(std::string& out, const std::string& text, const std::string& find,
                         const std::string& replacement) {
    out.clear();
    if (text.empty() || find.empty()) return out;
    out.reserve(text.size() + 256);
    size_t start = 0;
    // The search goes on behind the match in the source and never looks into the replacement. A
    // replacement that contains find therefore cannot loop: "a" to "aa" turns "aba" into "aabaa".
    for (size_t pos = text.find(find); pos != std::string::npos; pos = text.find(find, start)) {
        out.append(text, start, pos - start);
        out += replacement;
        start = pos + find.size();
    }
    out.append(text, start, std::string::npos);
    return out;
}

// Each search starts where the one before ended, so open and close may be the same string. From
// k='v' with marker "k=" and a single quote for both, out is "v". True with an empty out means
// that close follows open directly.
bool text_between(const char* text, const char* start_marker, const char* open, const char* close,
                  std::string& out) {
    out.clear();
    if (!text || !open || !close) return false;
    const std::string t(text);
    size_t from = 0;
    if (start_marker) {
        const std::string marker(start_marker);
        const size_t m = t.find(marker);
        if (m == std::string::npos) return false;
        from = m + marker.size();
    }
    const std::string o(open);
    const size_t at = t.find(o, from);
    if (at == std::string::npos) return false;
    const size_t begin = at + o.size();
    const size_t end = t.find(close, begin);
    if (end == std::string::npos) return false;
    out = t.substr(begin, end - begin);
    return true;
}

// Works byte by byte and keeps the length: "a1-b" becomes "a__b", and a two-byte UTF-8 letter
// gives two underscores.
void underscore_non_letters(std::string& text) {
    for (auto& c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter) c = '_';
    }
}

bool percent_decode(std::string& out, const std::string& text, char special,
                    const std::string& replacement) {
    out.clear();
    size_t pct = text.find('%');
    if (text.empty() || pct == std::string::npos) return false;
    std::string result(text, 0, pct);
    const size_t n = text.size();
    while (pct != std::string::npos) {
        // A '%' at the very end has no digits to read and is kept as it is.
        if (pct + 1 >= n) {
            result += '%';
            break;
        }
        size_t read_at = pct + 1;
        size_t read_len = n - read_at >= 2 ? 2 : 1;
        unsigned long v = hex_of(text, read_at, read_len);
        size_t next = read_at + read_len;
        // Unwraps repeated encoding: "%25" stands for '%', so the two characters after it are read
        // as its digits. "%2541" reads 25, then 41, and gives "A". With fewer than two characters
        // left, the value 0x25 goes on to the check below.
        while (v == 0x25 && n - next >= 2) {
            read_at = next;
            read_len = 2;
            v = hex_of(text, read_at, read_len);
            next = read_at + read_len;
        }
        // Other values are not decoded; '%' and the digits read last are written back. "%0A" stays
        // "%0A", and "%25C3" shrinks to "%C3".
        if (v >= 0x20 && v <= 0x7F) {
            if (static_cast<char>(v) == special)
                result += replacement;
            else
                result += static_cast<char>(v);
        } else {
            result += '%';
            result.append(text, read_at, read_len);
        }
        // The search restarts in the source behind the digits used, so a '%' that was just written
        // is not decoded again.
        pct = text.find('%', next);
        result.append(text, next, (pct == std::string::npos ? n : pct) - next);
    }
    out = std::move(result);
    return true;
}

std::string& quoted_printable_encode(std::string& out, const std::string& text) {
    out.clear();
    if (text.empty()) return out;
    std::string escaped;
    // Escaping has to come before the wrapping, or the '=' of each soft line break would be
    // escaped too.
    replace_all(escaped, text, "=", "=3D");
    // Every 75 characters can gain a three-byte break, which is one byte in 25.
    out.reserve(escaped.size() + escaped.size() / 25 + 8);
    unsigned count = 0;
    for (char c : escaped) {
        // The break goes in before the 76th character, so a line with its closing '=' stays at 76,
        // the limit of quoted-printable. It may fall inside an "=3D".
        if (count == 75) {
            out += "=\r\n";
            count = 0;
        }
        out += c;
        count = (c == '\r' || c == '\n') ? 0 : count + 1;
    }
    return out;
}

// Decodes in two passes, joining the lines and then reading the escapes. The output is not scanned
// again, so "=3D41" gives "=41".
std::string& quoted_printable_decode(std::string& out, const std::string& text) {
    out.clear();
    auto hex_digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // Soft line breaks go first: the encoder may put one inside an "=XX".
    std::string joined;
    joined.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == '=' && i + 1 < n) {
            if (text[i + 1] == '\n') {
                i += 1;
                continue;
            }
            if (i + 2 < n && text[i + 1] == '\r' && text[i + 2] == '\n') {
                i += 2;
                continue;
            }
        }
        joined += text[i];
    }
    // "=XX" is one byte; any other '=' stays as it is.
    const size_t m = joined.size();
    out.reserve(m);
    for (size_t i = 0; i < m; ++i) {
        const char c = joined[i];
        if (c == '=' && i + 2 < m && hex_digit(joined[i + 1]) >= 0 && hex_digit(joined[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(joined[i + 1]) * 16 + hex_digit(joined[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

bool erase_stream_tail(std::ostringstream& stream, int32_t count, bool rebuild) {
    return erase_tail_impl(stream, count, rebuild);
}

bool erase_stream_tail_wide(std::wostringstream& stream, int32_t count, bool rebuild) {
    return erase_tail_impl(stream, count, rebuild);
}

// The keys set the number of pairs: a key without a value gets an empty one, and surplus values
// are not written.
void write_quoted_pairs(std::ostream& stream, const std::vector<std::string>& keys,
                        const std::vector<std::string>& values, char separator) {
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i) stream << separator << ' ';
        stream << '"' << keys[i] << "\":\"" << (i < values.size() ? values[i] : std::string()) << '"';
    }
}

// Literal text stands at even indices of pieces, possibly empty, and placeholders at odd ones. "%1
// of %2" gives "", "%1", " of ", "%2", with 1 mapped to index 1 and 2 to index 3. The maps are
// multimaps because a placeholder may occur more than once.
bool split_template(std::vector<std::string>& pieces, std::multimap<int, int>& by_number,
                    std::multimap<char, int>& by_letter, const std::string& tmpl) {
    pieces.clear();
    by_number.clear();
    by_letter.clear();
    if (tmpl.empty()) return false;
    size_t pct = tmpl.find('%');
    if (pct == std::string::npos) {
        pieces.push_back(tmpl);
        return true;
    }
    const size_t n = tmpl.size();
    pieces.push_back(tmpl.substr(0, pct));
    while (pct != std::string::npos && pct + 1 < n) {
        size_t end = pct + 2;
        const char c = tmpl[pct + 1];
        if (c >= '1' && c <= '9') {
            int number = c - '0';
            // At most two digits are taken: "%123" is number 12 followed by the text "3". "%0"
            // does not get here and is filed by letter, under '0'.
            if (end < n && tmpl[end] >= '0' && tmpl[end] <= '9') {
                number = number * 10 + (tmpl[end] - '0');
                ++end;
            }
            pieces.push_back(tmpl.substr(pct, end - pct));
            by_number.emplace(number, static_cast<int>(pieces.size() - 1));
        } else {
            pieces.push_back(tmpl.substr(pct, 2));
            by_letter.emplace(c, static_cast<int>(pieces.size() - 1));
        }
        // A placeholder that ends the template gets no empty literal after it.
        if (end >= n) break;
        pct = tmpl.find('%', end);
        pieces.push_back(tmpl.substr(end, (pct == std::string::npos ? n : pct) - end));
    }
    return !pieces.empty();
}
