// Cutting text at delimiters, words and multi-strings; joining lists.
#include "util/text/split_join.h"

#include "util/text/base64_join.h"

#include "util/text/case_trim.h"
#include "util/text/uni.h"

namespace {

// The part of a text that a delimiter cut looks at: all of it for NUL,
// else up to the first NUL.
template <class S, class C>
size_t cut_span(const S& text, C delim) {
    // With ',' as delim the text a,b NUL c has a span of 3, so what follows the NUL is never
    // delivered.
    if (delim == C(0)) return text.size();
    size_t nul = text.find(C(0));
    return nul == S::npos ? text.size() : nul;
}

// Compares with fixed characters, so neither the C locale nor a negative char value affects the
// result.
inline bool is_word_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Trimming comes before the test for emptiness, so a piece that trimming empties is dropped, or
// stored as an empty string with keep_empty.
void deliver_piece(std::string piece, bool trim_items, bool keep_empty, std::vector<std::string>& out) {
    if (trim_items) trim(piece);
    if (!piece.empty() || keep_empty) out.push_back(std::move(piece));
}

}  // namespace

// Walks from delimiter to delimiter and hands each piece to deliver_piece. With keep_empty a,,b
// gives three items and a trailing delimiter adds an empty last one. As out may be cleared before
// text is read, text must not be one of its items.
bool split_string(const std::string& text, char delim, std::vector<std::string>& out,
                  bool trim_items, bool keep_empty, bool append) {
    if (!append) out.clear();
    if (text.empty()) return false;
    size_t end = cut_span(text, delim);
    size_t start = 0;
    for (;;) {
        size_t d = text.find(delim, start);
        // A delimiter at or past end lies behind the first NUL and does not count. Each accepted d
        // is below end, so start never passes end and the length end - start cannot wrap.
        if (d == std::string::npos || d >= end) {
            deliver_piece(text.substr(start, end - start), trim_items, keep_empty, out);
            break;
        }
        deliver_piece(text.substr(start, d - start), trim_items, keep_empty, out);
        start = d + 1;
    }
    return true;
}

// Unlike split_string, the ends are treated apart from the middle: with keep_empty the text ,a,,b,
// gives a, an empty item, b and a last empty item, but nothing for the leading delimiter.
bool split_wstring(const std::wstring& text, wchar_t delim, std::vector<std::wstring>& out,
                   bool trim_items, bool keep_empty) {
    out.clear();
    if (text.empty()) return false;
    size_t end = cut_span(text, delim);
    size_t start = 0;
    for (;;) {
        size_t d = text.find(delim, start);
        bool last = (d == std::wstring::npos || d >= end);
        std::wstring piece = text.substr(start, (last ? end : d) - start);
        if (trim_items) trim_wide(piece);
        if (last) {
            // the piece after the last delimiter; empty is kept only when a
            // delimiter ended the text
            if (!piece.empty() || (keep_empty && start > 0 && start == end)) out.push_back(piece);
            break;
        }
        bool leading = (d == 0);
        if (!leading && (!piece.empty() || keep_empty)) out.push_back(std::move(piece));
        start = d + 1;
    }
    return true;
}

// The order of delims decides, not the position in text: a;b,c with delims ,; is cut at the comma
// into a;b and c.
char split_first_of(std::vector<std::string>& out, const std::string& text, bool trim_items,
                    bool keep_empty, const std::string& delims) {
    out.clear();
    if (text.empty()) return 0;
    for (char c : delims) {
        if (text.find(c) == std::string::npos) continue;
        // A NUL that occurs in text ends the search, so later characters of delims are not tried
        // and text is stored whole, untrimmed.
        if (c == '\0') break;
        split_string(text, c, out, trim_items, keep_empty, false);
        return c;
    }
    out.push_back(text);
    return 0;
}

// Goes through UTF-8 so that split_first_of can do the cutting. An ASCII byte is never part of a
// longer UTF-8 sequence, so delims must be ASCII to cut only between characters.
char split_first_of_wide(std::vector<std::wstring>& out, const std::wstring& text,
                         bool trim_items, bool keep_empty, const std::string& delims) {
    out.clear();
    std::vector<std::string> pieces;
    char c = split_first_of(pieces, uni::to_utf8(text), trim_items, keep_empty, delims);
    out.reserve(pieces.size());
    for (const auto& p : pieces) out.push_back(uni::to_wide(p));
    return c;
}

// Cuts first, then glues the pieces from an opening to a closing quote. The quotes stay in the
// item: a,"b,c",d becomes a, "b,c" and d.
bool split_string_quoted(const std::string& text, char delim, std::vector<std::string>& out,
                         bool trim_items, bool keep_empty) {
    std::vector<std::string> pieces;
    // Cut without trimming, because blanks next to a delimiter inside quotes belong to the item
    // and could not be restored when the pieces are joined.
    if (!split_string(text, delim, pieces, false, keep_empty, false)) {
        out.clear();
        return false;
    }
    if (text.find('"') == std::string::npos) {
        out = std::move(pieces);
        return true;
    }
    std::vector<std::string> result;
    auto deliver = [&](std::string item) {
        if (trim_items) trim(item);
        if (!item.empty() || keep_empty) result.push_back(std::move(item));
    };
    bool inside = false;
    std::string group;
    for (const auto& p : pieces) {
        size_t quotes = 0;
        for (char ch : p) quotes += (ch == '"');
        // Two or more quotes make a piece complete in itself, while exactly one opens a group that
        // runs to the next piece holding a quote.
        if (!inside) {
            if (quotes == 0) {
                result.push_back(p);
            } else if (quotes >= 2) {
                deliver(p);
            } else {
                inside = true;
                group = p;
            }
        } else {
            group.push_back(delim);
            group += p;
            if (quotes > 0) {
                inside = false;
                deliver(group);
            }
        }
    }
    // An opening quote that nothing closes still delivers its text, rather
    // than dropping the rest of the line.
    if (inside) deliver(group);
    out = std::move(result);
    return true;
}

// The set sorts the pieces and drops repeats, and empty ones are not delivered. A text of
// delimiters alone therefore returns true and adds nothing.
bool split_string_to_set(const std::string& text, char delim, std::set<std::string>& out,
                         bool trim_items, bool append) {
    if (!append) out.clear();
    std::vector<std::string> pieces;
    if (!split_string(text, delim, pieces, trim_items, false, false)) return false;
    out.insert(pieces.begin(), pieces.end());
    return true;
}

// Collects the bare words first and joins quoted ones in a second pass. Both limit and the
// returned count refer to the words before joining: "a b" c returns 3 but appends two items, a b
// and c.
int32_t split_words(const char* text, int32_t limit, std::vector<std::string>& out,
                    bool group_quotes) {
    if (text == nullptr) return 0;
    std::vector<std::string> words;
    const char* p = text;
    while (*p != '\0') {
        if (limit >= 1 && static_cast<int32_t>(words.size()) >= limit) break;
        while (*p != '\0' && is_word_space(*p)) ++p;
        if (*p == '\0') break;
        const char* w = p;
        while (*p != '\0' && !is_word_space(*p)) ++p;
        words.emplace_back(w, p);
    }
    auto count = static_cast<int32_t>(words.size());
    // A single word skips the grouping and keeps its quotes, while in a longer text the quotes
    // around "a" are removed.
    if (!group_quotes || words.size() < 2) {
        out.insert(out.end(), words.begin(), words.end());
        return count;
    }
    bool inside = false;
    std::string group;
    for (const auto& w : words) {
        if (!inside) {
            if (w[0] != '"') {
                out.push_back(w);
            } else if (w.size() >= 2 && w.back() == '"') {
                out.push_back(w.substr(1, w.size() - 2));
            } else {
                inside = true;
                // Words of a group are joined by one blank, whatever stood between them in text.
                group = (w.size() == 1) ? std::string() : w.substr(1) + " ";
            }
        } else if (w.back() == '"') {
            group += w.substr(0, w.size() - 1);
            out.push_back(group);
            inside = false;
        } else {
            group += w;
            group += ' ';
        }
    }
    // An unclosed group still delivers what it gathered (without the blank
    // that would have preceded the next word).
    if (inside) {
        if (!group.empty() && group.back() == ' ') group.pop_back();
        out.push_back(group);
    }
    return count;
}

bool split_words(const std::string& text, std::vector<std::string>& out) {
    if (text.empty()) return false;
    return split_words(text.c_str(), 0, out, true) >= 1;
}

bool split_arg_list(std::vector<std::string>& out, int32_t argc, const char* const* argv,
                    char delim) {
    if (argc <= 0 || argv == nullptr) return false;
    std::string text;
    join_command_line(text, argc, argv);
    // Needed for the blank case, since split_words only appends.
    out.clear();
    if (delim == ' ') return split_words(text.c_str(), 0, out, true) >= 1;
    return split_string(text, delim, out, false, false, false);
}

// With NUL as the delimiter the whole buffer counts, and dropping empty pieces swallows the
// closing double NUL: a 0 b 0 0 gives a and b.
bool split_multi_string(const std::vector<uint8_t>& bytes, std::vector<std::string>& out) {
    if (bytes.empty()) {
        out.clear();
        return false;
    }
    return split_string(std::string(bytes.begin(), bytes.end()), '\0', out, false, false, false);
}

bool split_multi_string_u16(const std::vector<uint16_t>& units, std::vector<std::wstring>& out) {
    if (units.empty()) {
        out.clear();
        return false;
    }
    return split_wstring(std::wstring(units.begin(), units.end()), L'\0', out, false, false);
}

bool split_multi_string_utf16(const std::vector<uint8_t>& utf16le, std::vector<std::wstring>& out) {
    if (utf16le.empty()) return false;
    std::vector<uint16_t> units;
    uni::bytes_to_utf16_units(units, utf16le);
    return split_multi_string_u16(units, out);
}

namespace {
template <class S, class Items>
S& join_items(S& out, const Items& items, const S& sep, bool skip_empty) {
    out.clear();
    size_t i = 0, n = items.size();
    for (const auto& item : items) {
        ++i;
        if (skip_empty && item.empty()) continue;
        out += item;
        // i counts skipped items as well, so with skip_empty an empty item followed by a and b
        // gives a,b without a leading separator.
        if (i != n && !sep.empty()) out += sep;
    }
    if (skip_empty && !out.empty() && !sep.empty() && out.back() == sep[0]) out.pop_back();
    return out;
}
}  // namespace

std::string& join_strings(std::string& out, const std::vector<std::string>& items,
                          const std::string& sep, bool skip_empty) {
    return join_items(out, items, sep, skip_empty);
}

std::wstring& join_wstrings(std::wstring& out, const std::vector<std::wstring>& items,
                            const std::wstring& sep, bool skip_empty) {
    return join_items(out, items, sep, skip_empty);
}

std::string& join_string_set(std::string& out, const std::set<std::string>& items,
                             const std::string& sep, bool skip_empty) {
    return join_items(out, items, sep, skip_empty);
}

// Only a blank triggers the quoting, and nothing inside an argument is escaped.
bool join_args(std::string& out, const std::vector<std::string>& args, char quote) {
    out.clear();
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].find(' ') != std::string::npos) {
            out.push_back(quote);
            out += args[i];
            out.push_back(quote);
        } else {
            out += args[i];
        }
        if (i + 1 < args.size()) out.push_back(' ');
    }
    return true;
}
