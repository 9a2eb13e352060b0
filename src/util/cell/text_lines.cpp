/*
 * Cuts byte, UTF-16 and wide buffers into lists of lines or pieces. Some functions first find out
 * which line end the text uses and then cut at a delimiter that fits it; others cut at LF
 * directly, at a delimiter given by the caller, or pick out lines by their prefix. The line
 * splitters empty output before they cut, whereas the splitters with a caller's delimiter and the
 * prefix search append, so results of several buffers can gather in one list. Detection and
 * cutting are templates shared by the character widths.
 */
#include "util/cell/text_lines.h"

#include <algorithm>

#include "util/text/case_trim.h"
#include "util/text/replace_cut.h"
#include "util/text/uni.h"

namespace {

// Each single kind leads split_detected to a delimiter; none and mixed both make it refuse the
// buffer.
enum class line_end { none, crlf, cr, lf, lfcr, mixed };

// Line-end kind of the first 1024 units; a second kind makes it mixed.
template <class U>
line_end detect_line_end(const U* p, size_t n) {
    line_end kind = line_end::none;
    if (n == 0) return kind;
    // The check for n == 0 has to come first, as n - 1 would wrap around.
    const size_t last = std::min<size_t>(n - 1, 1023);
    for (size_t i = 0; i <= last; ++i) {
        // Looks at the whole buffer, not just the sample, so a CR LF pair that straddles the
        // 1024-unit limit is still seen as one pair and not as a lone CR.
        const bool has_next = i + 1 < n;
        line_end seen = line_end::none;
        if (p[i] == U('\r')) {
            if (has_next && p[i + 1] == U('\n')) {
                seen = line_end::crlf;
                ++i;
            } else {
                seen = line_end::cr;
            }
        } else if (p[i] == U('\n')) {
            if (has_next && p[i + 1] == U('\r')) {
                seen = line_end::lfcr;
                ++i;
            } else {
                seen = line_end::lf;
            }
        }
        if (seen == line_end::none) continue;
        if (kind == line_end::none)
            kind = seen;
        else if (kind != seen)
            return line_end::mixed;
    }
    return kind;
}

// Overloads that let the templates below pick the trim function by the string type.
bool trim_piece(std::string& s) { return trim(s); }
bool trim_piece(std::wstring& s) { return trim_wide(s); }

// Cuts units at one delimiter into strings of S (each unit widened as is);
// only non-empty pieces are appended.
template <class U, class S>
void cut_at(const U* p, size_t n, U delimiter, std::vector<S>& out, uint32_t* count, bool trim_items) {
    using C = typename S::value_type;
    S piece;
    // Trimming comes before the empty test, so with trim_items a piece that trims to nothing is
    // dropped.
    auto flush = [&]() {
        if (trim_items) trim_piece(piece);
        if (!piece.empty()) out.push_back(piece);
        piece.clear();
    };
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != delimiter) continue;
        // Counts delimiters, not pieces, and adds to the caller's number: "a,,b" adds 2 and gives
        // the two pieces "a" and "b".
        if (count) ++*count;
        for (size_t k = start; k < i; ++k) piece.push_back(static_cast<C>(p[k]));
        flush();
        start = i + 1;
    }
    // Whatever follows the last delimiter is a piece too; a buffer without any delimiter comes out
    // whole.
    for (size_t k = start; k < n; ++k) piece.push_back(static_cast<C>(p[k]));
    flush();
}

// Detection and cutting shared by the 8-bit and the UTF-16 splitter.
template <class U, class S>
bool split_detected(const U* p, size_t n, std::vector<S>& out) {
    const line_end kind = detect_line_end(p, n);
    if (kind == line_end::none || kind == line_end::mixed) return false;
    const size_t before = out.size();
    // Both characters of an LF CR pair have to go, but cut_at knows one delimiter. In a copy each
    // LF becomes a blank and the cut is made at CR: "a", LF, CR, "b" gives "a " and "b". The
    // caller's buffer is not changed.
    if (kind == line_end::lfcr) {
        std::vector<U> copy(p, p + n);
        std::replace(copy.begin(), copy.end(), U('\n'), U(' '));
        cut_at<U, S>(copy.data(), n, U('\r'), out, nullptr, false);
    } else {
        // CR LF text is cut at the LF, which leaves the CR at the end of the piece for the
        // trimming below.
        cut_at<U, S>(p, n, kind == line_end::cr ? U('\r') : U('\n'), out, nullptr, false);
    }
    // Trimming after the cut means that the empty test in cut_at still sees the CR. A blank line
    // in CR LF text is the piece "\r" at that point and keeps its entry, while a blank line in
    // plain LF text is dropped. Entries that were in out before are not touched.
    for (size_t i = before; i < out.size(); ++i) trim_piece(out[i]);
    return out.size() > before;
}

}  // namespace

// Needs no uniform line end: it cuts at each LF and leaves the CR to trim. Blank lines keep their
// entry, and a buffer without LF becomes a single line.
bool buffer_to_lines(const std::vector<uint8_t>& bytes, std::vector<std::string>& output) {
    output.clear();
    if (bytes.empty()) return false;
    const char* p = reinterpret_cast<const char*>(bytes.data());
    const size_t n = bytes.size();
    size_t start = 0;
    bool any_lf = false;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != '\n') continue;
        any_lf = true;
        std::string line(p + start, i - start);
        trim(line);
        output.push_back(std::move(line));
        start = i + 1;
    }
    if (!any_lf || start < n) {
        std::string tail(p + start, n - start);
        // A rest made only of CRs after the last LF is no line of its own: "a", LF, CR gives just
        // "a".
        const bool only_cr = any_lf && tail.find_first_not_of('\r') == std::string::npos;
        if (!only_cr) {
            trim(tail);
            output.push_back(std::move(tail));
        }
    }
    return !output.empty();
}

// Returns only lines that an LF has ended. consumed is the offset behind the last LF, so a caller
// that reads in chunks can carry the rest over: "ab", CR, LF, "cd" gives "ab" and consumed 4. For
// a null or empty buffer neither consumed nor output is changed.
bool split_lines(uint32_t& consumed, std::vector<std::string>& output, const uint8_t* buffer,
                 uint32_t length, bool trim_items, bool skip_empty) {
    if (length == 0 || !buffer) return false;
    consumed = 0;
    output.clear();
    const char* p = reinterpret_cast<const char*>(buffer);
    uint32_t start = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (p[i] != '\n') continue;
        uint32_t b = start, e = i;
        while (b < e && p[b] == '\r') ++b;
        // Leading CRs are already skipped, so a single character left here cannot be a CR and two
        // are the least to test. One trailing CR is removed.
        if (e - b >= 2 && p[e - 1] == '\r') --e;
        std::string line(p + b, e - b);
        if (trim_items) trim(line);
        if (!(skip_empty && line.empty())) output.push_back(std::move(line));
        start = i + 1;
        consumed = start;
    }
    // Can be false although consumed has moved on, namely when skip_empty dropped every line.
    return !output.empty();
}

// Unlike buffer_to_lines this gives false, with output empty, for a text that has no line end or
// mixes several kinds at its start.
bool split_buffer_lines(const uint8_t* buffer, int32_t length, std::vector<std::string>& output) {
    output.clear();
    if (!buffer || length <= 0) return false;
    return split_detected<char, std::string>(reinterpret_cast<const char*>(buffer),
                                             static_cast<size_t>(length), output);
}

// Appends to output and returns the length it has cut, or 0 for a null or empty buffer. In that
// case delimiter_count keeps its old value; otherwise it starts from 0 for this call.
int32_t split_buffer_at(const uint8_t* buffer, int32_t length, char delimiter,
                        std::vector<std::string>& output, uint32_t& delimiter_count,
                        bool trim_items) {
    if (!buffer || length <= 0) return 0;
    delimiter_count = 0;
    cut_at<char, std::string>(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length),
                              delimiter, output, &delimiter_count, trim_items);
    return length;
}

// Same rules as split_buffer_at, with length counted in wchar_t and not in bytes.
int32_t split_wbuffer_at(const wchar_t* buffer, int32_t length, wchar_t delimiter,
                         std::vector<std::wstring>& output, uint32_t& delimiter_count,
                         bool trim_items) {
    if (!buffer || length <= 0) return 0;
    delimiter_count = 0;
    cut_at<wchar_t, std::wstring>(buffer, static_cast<size_t>(length), delimiter, output,
                                  &delimiter_count, trim_items);
    return length;
}

uint32_t split_buffer_at_pair(const uint8_t* buffer, uint32_t length, uint16_t pair,
                              std::vector<std::string>& output, bool trim_items) {
    if (!buffer || length == 0) return 0;
    // The low byte of pair comes first in the buffer: 0x0A0D cuts at 0D 0A, which is CR LF.
    const uint8_t first = static_cast<uint8_t>(pair & 0xFF);
    const uint8_t second = static_cast<uint8_t>(pair >> 8);
    std::string piece;
    auto flush = [&]() {
        if (trim_items) trim(piece);
        if (!piece.empty()) output.push_back(piece);
        piece.clear();
    };
    for (uint32_t i = 0; i < length; ++i) {
        // The pair may start at any offset, and both of its bytes are used up by a match. With the
        // pair "xx", the text "xxx" is cut once and leaves "x". One half of the pair on its own is
        // ordinary text.
        if (i + 1 < length && buffer[i] == first && buffer[i + 1] == second) {
            flush();
            ++i;
        } else {
            piece.push_back(static_cast<char>(buffer[i]));
        }
    }
    flush();
    return length;
}

bool split_text_lines(const uint8_t* buffer, uint32_t length, std::vector<std::wstring>& output) {
    output.clear();
    if (!buffer || length < 2) return false;
    // A zero among the first four bytes marks the text as UTF-16, as 41 00 0D 00 does; otherwise
    // it is read as 8-bit text. Bytes 2 and 3 are looked at only when the buffer has them.
    const bool utf16 = buffer[0] == 0 || buffer[1] == 0 ||
                       (length >= 4 && (buffer[2] == 0 || buffer[3] == 0));
    if (!utf16) {
        std::vector<std::string> lines;
        // split_buffer_lines takes a signed length, so a larger one is capped and does not turn
        // negative.
        const int32_t n = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(length);
        const bool ok = split_buffer_lines(buffer, n, lines);
        uni::to_wide_list(output, lines);
        return ok;
    }
    std::vector<uint16_t> units;
    uni::bytes_to_utf16_units(units, buffer, length);
    // Detection runs on whole 16-bit units here, so the line-end rules are the same as for 8-bit
    // text.
    return split_detected<uint16_t, std::wstring>(units.data(), units.size(), output);
}

bool utf16_buffer_to_lines(const std::vector<uint8_t>& bytes, std::vector<std::wstring>& output) {
    output.clear();
    if (bytes.size() < 2) return false;
    const size_t n = bytes.size() / 2;
    // Puts a unit together from its low byte and its high byte, whatever the byte order of the
    // machine and the alignment of the buffer. n is rounded down, so an odd last byte is never
    // read.
    auto unit = [&](size_t i) -> uint16_t {
        return static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    };
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        if (unit(i) != 0x0A) continue;
        size_t b = start;
        while (b < i && unit(b) == 0x0D) ++b;
        std::wstring line;
        line.reserve(i - b);
        // Units are copied one for one, so a surrogate pair stays two wchar_t.
        for (size_t k = b; k < i; ++k) line.push_back(static_cast<wchar_t>(unit(k)));
        trim_wide(line);
        output.push_back(std::move(line));
        start = i + 1;
    }
    return !output.empty();
}

bool find_prefixed_lines(const uint8_t* buffer, uint32_t length, const char* prefix,
                         std::vector<std::string>& output, bool all_matches) {
    if (!buffer || length == 0 || !prefix) return false;
    const std::string text(reinterpret_cast<const char*>(buffer), length - 1);
    std::string sep;
    // One separator serves the whole text. A single CR LF anywhere selects CR LF, and a lone LF
    // then no longer ends a line. Without any LF the result is false, even if the text starts with
    // the prefix.
    if (text.find("\r\n") != std::string::npos)
        sep = "\r\n";
    else if (text.find('\n') != std::string::npos)
        sep = "\n";
    else
        return false;
    const std::string want(prefix);
    bool found = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(sep, start);
        if (end == std::string::npos) end = text.size();
        const size_t len = end - start;
        // A line shorter than the prefix is ruled out first, which keeps the comparison inside the
        // line. An empty prefix matches every line.
        bool match = len >= want.size();
        for (size_t k = 0; match && k < want.size(); ++k) {
            // Going through unsigned char keeps bytes from 0x80 up from turning negative where
            // char is signed.
            const unsigned char a = static_cast<unsigned char>(text[start + k]);
            const unsigned char b = static_cast<unsigned char>(want[k]);
            match = to_lower_char(a) == to_lower_char(b);
        }
        if (match) {
            // The line is added in its original case and untrimmed, prefix included.
            output.push_back(text.substr(start, len));
            found = true;
            if (!all_matches) break;
        }
        start = end + sep.size();
    }
    return found;
}
