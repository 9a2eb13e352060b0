/*
 * Turns HTML into plain text with light marks for headings, lists and emphasis, working in passes
 * over a list of segments. split_walk cuts the input into stretches of text and tags,
 * normalize_one brings each tag to one spelling, and convert_segment translates tags by comparing
 * their first characters. The order matters: the comparisons know only lower-case names, which the
 * second pass provides. The first two passes are templates that serve bytes and UTF-16 alike,
 * while the conversion and the file handling exist for bytes only.
 */
#include "util/markup/markup_text.h"

#include <cstdio>

#include "util/markup/xml_fragments.h"
#include "util/streams/file_bytes.h"
#include "util/text/ascii_fold.h"
#include "util/text/case_trim.h"

namespace {

using text_detail::ascii_lower;

template <class Str>
bool begins_nocase(const Str& s, const char* prefix)
{
    size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= s.size()) return false;
        if (ascii_lower(s[i]) != static_cast<typename Str::value_type>(ascii_lower(prefix[i]))) return false;
    }
    return true;
}

bool trim_segment(std::string& s) { return trim(s); }
bool trim_segment(std::wstring&) { return true; }

// One walk for both widths; units are bytes or UTF-16 code units.
template <class Str, class UnitAt>
bool split_walk(size_t count, UnitAt unit_at, std::vector<Str>& segments, bool trim)
{
    using Ch = typename Str::value_type;
    Str text, tag;
    // in_tag selects which of the two buffers receives an ordinary character; raw marks a stretch
    // in which '<' is content unless a '/' follows, as in a script.
    bool in_tag = false, raw = false;
    auto deliver = [&](Str& s) {
        if (!trim) {
            // Without trimming, empty segments are kept too: <a><b> gives an empty text, the first
            // tag, another empty text and the second tag.
            segments.push_back(s);
        } else {
            Str t = s;
            if (trim_segment(t) && !t.empty()) segments.push_back(t);
        }
        s.clear();
    };
    for (size_t i = 0; i < count; ++i) {
        const Ch c = unit_at(i);
        const bool has_next = i + 1 < count;
        const Ch next = has_next ? unit_at(i + 1) : Ch(0);
        bool ordinary = true;
        if (c == Ch('<')) {
            if (raw) {
                // In a raw stretch only a closing tag counts as markup, so the '<' of a comparison
                // such as a<b in a script stays text.
                if (has_next && next == Ch('/')) {
                    deliver(text);
                    raw = false;
                    in_tag = true;
                    tag.push_back(c);
                    ordinary = false;
                }
            } else {
                // A block opened by <% or <? runs to its %> or ?>, so raw is set at once and a
                // lone '>' inside does not end it.
                if (has_next && (next == Ch('%') || next == Ch('?'))) {
                    segments.push_back(text);
                    text.clear();
                    raw = true;
                } else {
                    deliver(text);
                    raw = false;
                }
                in_tag = true;
                tag.push_back(c);
                ordinary = false;
            }
        }
        // The closing '>' is appended here, before the test below, so a tag is delivered whole.
        if (ordinary) (in_tag ? tag : text).push_back(c);
        if (c == Ch('>')) {
            if (tag.empty()) {
                in_tag = false;
            } else if (raw) {
                const Ch before = i > 0 ? unit_at(i - 1) : Ch(0);
                if (before == Ch('%') || before == Ch('?')) {
                    raw = false;
                    deliver(tag);
                    in_tag = false;
                }
            } else {
                // Raw starts only once the tag itself is complete, so the script or pre tag is a
                // segment of its own and its content goes to text.
                if (begins_nocase(tag, "<pre>") || begins_nocase(tag, "<script"))
                    raw = true;
                else if (begins_nocase(tag, "</pre>") || begins_nocase(tag, "</script"))
                    raw = false;
                deliver(tag);
                in_tag = false;
            }
        }
    }
    return !segments.empty();
}

template <class Str>
void normalize_one(Str& seg)
{
    using Ch = typename Str::value_type;
    // Text segments and the <? and <% blocks are left as they stand, since their blanks, quotes
    // and letter case are content.
    if (seg.empty() || seg[0] != Ch('<') || begins_nocase(seg, "<?") || begins_nocase(seg, "<%")) return;
    Str out;
    out.reserve(seg.size() + 8);
    // These flags carry the verdict on a character to the append step below. <A HREF = x> becomes
    // <a href="x">: drop_last removes the blank before '=', skip the one after it, x opens a quote
    // and '>' closes it.
    bool in_dq = false, in_sq = false, after_eq = false, after_blank = false, value_open = false;
    bool open_quote = false, close_quote = false, skip = false, drop_last = false;
    for (const Ch c : seg) {
        const bool quoted = in_dq || in_sq;
        if (c == Ch('=')) {
            if (!quoted) {
                after_eq = true;
                if (after_blank) drop_last = true;
            }
        } else if (c == Ch('>')) {
            if (value_open) close_quote = true;
            after_blank = false;
        } else if (c == Ch(' ')) {
            if (!quoted) {
                if (after_blank || after_eq) skip = true;
                if (value_open) close_quote = true;
                after_blank = true;
            }
        } else if (c == Ch('\t') || c == Ch('\n') || c == Ch('\r')) {
            if (!quoted) {
                if (after_blank || after_eq) skip = true;
                if (value_open) close_quote = true;
            }
        } else if (c == Ch('"')) {
            if (in_sq) {
                after_eq = false;
            } else if (in_dq) {
                in_dq = false;
                after_eq = false;
            } else {
                after_eq = false;
                in_dq = true;
            }
        } else if (c == Ch('\'')) {
            if (in_dq) {
                after_eq = false;
            } else if (in_sq) {
                in_sq = false;
                after_eq = false;
            } else {
                after_eq = false;
                in_sq = true;
            }
        } else {
            if (after_eq) {
                open_quote = true;
                after_eq = false;
            }
            after_blank = false;
        }
        // The pop must come before the append, or it would remove the '=' just written instead of
        // the blank in front of it.
        if (drop_last) {
            if (!out.empty()) out.pop_back();
            drop_last = false;
        }
        if (skip) {
            skip = false;
        } else if (in_dq || in_sq) {
            // Inside quotes a character is copied as it is, so link targets and alt texts keep
            // their case.
            out.push_back(c);
        } else if (open_quote) {
            out.push_back(Ch('"'));
            out.push_back(c);
            value_open = true;
            open_quote = false;
        } else if (close_quote) {
            out.push_back(Ch('"'));
            out.push_back(ascii_lower(c));
            open_quote = value_open = close_quote = false;
        } else {
            out.push_back(ascii_lower(c));
        }
    }
    seg.swap(out);
}

template <class Str>
bool normalize_all(std::vector<Str>& segments)
{
    if (segments.empty()) return false;
    for (Str& s : segments) normalize_one(s);
    return true;
}

bool starts_with(const std::string& s, size_t at, const char* prefix)
{
    // compare limits the count to what the segment still holds, so a prefix longer than the rest
    // simply does not match; at must not exceed the length of s.
    return s.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The heading count after "<h" or "</h", read as atoi reads a number (blanks,
// a sign, digits) but from at most three digits, so no count can overflow, and
// capped at 6, the deepest heading. 0 when no number follows.
int heading_count(const std::string& s, size_t at)
{
    while (at < s.size() && (s[at] == ' ' || (s[at] >= '\t' && s[at] <= '\r'))) ++at;
    bool negative = false;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) negative = s[at++] == '-';
    int n = 0, digits = 0;
    while (at < s.size() && digits < 3 && s[at] >= '0' && s[at] <= '9') {
        n = n * 10 + (s[at] - '0');
        ++at;
        ++digits;
    }
    if (negative) return 0;
    return n > 6 ? 6 : n;
}

void convert_segment(const std::string& seg, std::string& out, bool& numbered, int& counter)
{
    const size_t lt = seg.find('<');
    if (lt == std::string::npos) {
        out += seg;
        return;
    }
    // A tag with no branch below writes nothing; <html> and <head> enter the first branch but
    // carry no number, so they add zero signs.
    auto is = [&](const char* p) { return starts_with(seg, lt, p); };
    if (is("<h")) {
        out.append(static_cast<size_t>(heading_count(seg, lt + 2)), '=');
    } else if (is("</h")) {
        out.append(static_cast<size_t>(heading_count(seg, lt + 3)), '=');
    } else if (is("<pre")) {
        // This test has to stand before the one for <p, which is a prefix of it and would take
        // every pre tag.
        out += "[%";
    } else if (is("<p")) {
        out += "\n";
    } else if (is("<br/>")) {
        out += "// ";
    } else if (is("<blockquote")) {
        out += "[\"";
    } else if (is("</blockquote")) {
        out += "\"]";
    } else if (is("</pre")) {
        out += "%]";
    } else if (is("<i>") || is("<strong>") || is("</i>") || is("</strong>")) {
        out += "*";
    } else if (is("<b>") || is("</b>")) {
        out += "_";
    } else if (is("<sup") || is("</sup")) {
        out += "^";
    } else if (is("<sub") || is("</sub")) {
        out += "~";
    } else if (is("<code") || is("</code")) {
        out += "%";
    } else if (is("<img ")) {
        std::string v;
        const int32_t len = static_cast<int32_t>(seg.size());
        out += "[";
        if (get_quoted_attribute(seg.c_str(), len, "src", v)) out += v;
        if (get_quoted_attribute(seg.c_str(), len, "alt", v)) out += ", " + v;
        out += "]";
    } else if (is("<ul")) {
        numbered = false;
    } else if (is("<ol")) {
        numbered = true;
        // Each numbered list starts again at 1; both states belong to the caller because the items
        // arrive as later segments.
        counter = 0;
    } else if (is("<li")) {
        if (numbered) {
            ++counter;
            out += std::to_string(counter) + ". ";
        } else {
            out += "*";
        }
    }
}

}  // namespace

bool split_markup(const char* buffer, int32_t length, std::vector<std::string>& segments, bool trim)
{
    // Unusable input adds nothing, and the result then speaks of what segments held before.
    if (!buffer || length <= 0) return !segments.empty();
    return split_walk<std::string>(static_cast<size_t>(length), [buffer](size_t i) { return buffer[i]; },
                                   segments, trim);
}

bool split_markup_utf16(const uint8_t* buffer, int32_t length, std::vector<std::wstring>& segments)
{
    if (!buffer || length <= 1) return !segments.empty();
    // Units are read low byte first: 0x41 0x00 is the letter A. Halving the length drops an odd
    // last byte.
    return split_walk<std::wstring>(
        static_cast<size_t>(length) / 2,
        [buffer](size_t i) { return static_cast<wchar_t>(buffer[2 * i] | (buffer[2 * i + 1] << 8)); }, segments,
        false);
}

bool normalize_markup_tags(std::vector<std::string>& segments) { return normalize_all(segments); }

bool normalize_markup_tags_wide(std::vector<std::wstring>& segments) { return normalize_all(segments); }

int32_t markup_to_text(const char* input_path, const char* output_path)
{
    if (!input_path || !output_path) return -1;
    std::vector<uint8_t> bytes;
    if (!file_bytes::read_file(input_path, bytes)) return -1;
    std::vector<std::string> segments;
    std::string out;
    // When there is nothing to split, as with an empty input file, out stays empty and the output
    // file is still written, which counts as success.
    if (split_markup(reinterpret_cast<const char*>(bytes.data()), static_cast<int32_t>(bytes.size()), segments,
                     false)) {
        normalize_markup_tags(segments);
        bool numbered = false;
        int counter = 0;
        for (const std::string& seg : segments) convert_segment(seg, out, numbered, counter);
        for (const std::string& seg : segments) out += seg;
    }
    return file_bytes::write_file(output_path, out.data(), out.size()) ? 0 : -1;
}
