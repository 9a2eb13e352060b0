/*
 * Escapes text for XML and HTML in a single pass: replace_walk decides for each character whether
 * it passes, becomes a hex escape or is replaced through a pair of parallel tables. The public
 * functions differ in the tables and flags they hand over and in whether line ends are kept.
 * Replacement text is never looked up again, so the ampersand of an inserted entity is not escaped
 * a second time. HTML text takes a further step for its line breaks once the escape is done.
 */
#include "util/markup/markup_escape.h"

#include <cstring>

#include "util/text/ascii_fold.h"
#include "util/cell/text_escapes.h"

namespace {

const char k_hex_digits[] = "0123456789abcdef";

template <class Ch>
bool is_line_end(Ch c) { return c == Ch('\n') || c == Ch('\r'); }

template <class Ch>
bool unit_equal(Ch a, Ch b, bool nocase)
{
    if (a == b) return true;
    return nocase && text_detail::ascii_lower(a) == text_detail::ascii_lower(b);
}

template <class Ch, class Str>
bool replace_walk(const Ch* text, int32_t length, const std::vector<Str>& from, const std::vector<Str>& to,
                  Str& out, bool nocase, bool hex_escape, bool keep_line_ends = true)
{
    // out is emptied before text is read, so text must not point into out; the early return below
    // then leaves it empty.
    out.clear();
    // A negative length is a caller's fault, not an empty text.
    if (!text || length <= 0 || from.empty() || from.size() != to.size()) return false;
    const size_t n = static_cast<size_t>(length);
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        const Ch c = text[i];
        // This test comes before the hex branch, as CR and LF lie below 32 and would otherwise
        // become %0d and %0a.
        if (keep_line_ends && is_line_end(c)) {
            out.push_back(c);
            ++i;
            continue;
        }
        // The mask undoes sign extension where char is signed: byte 0xC3 gives 0xC3, not
        // 0xFFFFFFC3, and is written as %c3.
        const unsigned low8 = static_cast<unsigned>(c) & 0xFFu;
        if (hex_escape && (low8 < 32 || low8 > 126)) {
            out.push_back(Ch('%'));
            out.push_back(Ch(k_hex_digits[low8 >> 4]));
            out.push_back(Ch(k_hex_digits[low8 & 15]));
            ++i;
            continue;
        }
        size_t matched = 0;
        for (size_t k = 0; k < from.size(); ++k) {
            const Str& f = from[k];
            // An empty entry would match at every position and insert its replacement there; the
            // length test keeps the comparison inside text.
            if (f.empty() || f.size() > n - i) continue;
            size_t j = 0;
            while (j < f.size() && unit_equal(text[i + j], f[j], nocase)) ++j;
            if (j == f.size()) {
                out += to[k];
                matched = f.size();
                break;
            }
        }
        if (matched) {
            i += matched;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return true;
}

// Built once, on first use; function-local statics are initialised exactly once.
// '%' is escaped too, or a name "%c3%a9" would read as the escape of "\xc3\xa9".
const std::vector<std::string>& xml_from() { static const std::vector<std::string> t{"<", ">", "&", "%"}; return t; }
const std::vector<std::string>& xml_to()
{
    static const std::vector<std::string> t{"&lt;", "&gt;", "&amp;", "%25"};
    return t;
}
const std::vector<std::wstring>& xml_from_wide()
{
    static const std::vector<std::wstring> t{L"<", L">", L"&", L"%"};
    return t;
}
const std::vector<std::wstring>& xml_to_wide()
{
    static const std::vector<std::wstring> t{L"&lt;", L"&gt;", L"&amp;", L"%25"};
    return t;
}

}  // namespace

bool replace_by_table(const char* text, int32_t length, const std::vector<std::string>& from,
                      const std::vector<std::string>& to, std::string& out, bool nocase, bool hex_escape)
{
    return replace_walk(text, length, from, to, out, nocase, hex_escape);
}

bool replace_by_table_wide(const wchar_t* text, int32_t length, const std::vector<std::wstring>& from,
                           const std::vector<std::wstring>& to, std::wstring& out, bool nocase,
                           bool hex_escape)
{
    return replace_walk(text, length, from, to, out, nocase, hex_escape);
}

namespace {

// Line ends are escaped as well: a name's CR or LF would break its record
// over lines, or return the cursor over it.
std::string escape_xml_bytes(const char* text, size_t length)
{
    std::string out;
    // The walk takes a 32-bit length; a longer text yields an empty string instead of a cut one.
    if (length > INT32_MAX) return out;
    replace_walk(text, static_cast<int32_t>(length), xml_from(), xml_to(), out, true, true, false);
    return out;
}

}  // namespace

std::string escape_xml_text(const char* text) { return text ? escape_xml_bytes(text, std::strlen(text)) : std::string(); }

// A NUL inside a name is escaped like any other control byte, not an end.
std::string escape_xml_text(const std::string& text) { return escape_xml_bytes(text.data(), text.size()); }

std::wstring escape_xml_text_wide(const std::wstring& text)
{
    std::wstring out;
    if (text.size() > INT32_MAX) return text;
    // The walk refuses an empty text, and the input returned then is the empty string as well.
    if (!replace_walk(text.c_str(), static_cast<int32_t>(text.size()), xml_from_wide(), xml_to_wide(), out, true,
                      true, false))
        return text;
    return out;
}

std::string& escape_html_text(std::string& out, const std::string& text)
{
    // out is cleared before text is read, so the two must be different strings.
    out.clear();
    if (text.empty()) return out;
    static const std::vector<std::string> from{"&", "<", ">", "\"", "'"};
    static const std::vector<std::string> to{"&amp;", "&lt;", "&gt;", "&quot;", "&#39;"};
    std::string escaped;
    if (text.size() > INT32_MAX ||
        !replace_by_table(text.data(), static_cast<int32_t>(text.size()), from, to, escaped, false, false))
        escaped = text;
    // CR LF pairs came through the escape unchanged, and replacing them only now keeps the angle
    // brackets of the inserted break from being escaped.
    return replace_all(out, escaped, "\r\n", "<br />");
}
