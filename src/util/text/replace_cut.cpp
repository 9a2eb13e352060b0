// Replacing, removing, escaping and cutting characters and substrings.
#include "util/text/replace_cut.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

#include "util/text/ascii_fold.h"
#include "util/text/case_trim.h"

using text_detail::ascii_lower;
using text_detail::ascii_upper;
using text_detail::lower_in_place;

namespace {

// With nocase the position is found in a lowercased copy of the text.
template <class S>
uint64_t find_maybe_nocase(const S& text, const S& what, bool nocase) {
    // Only the text is folded, so with nocase the search text must be lower case already. The
    // position is used on the original text, which relies on folding keeping the length.
    if (!nocase) return text.find(what);
    S copy = text;
    return lower_in_place(copy).find(what);
}

template <class S, class C>
void replace_each(S& text, C from, C to, bool nocase) {
    if (from == to) return;
    // With nocase both forms of the letter are looked for; for a character without case, a and b
    // are equal and one search is enough.
    C a = nocase ? ascii_lower(from) : from;
    C b = nocase ? ascii_upper(from) : from;
    // Most texts hold neither: the library's search finds that fast.
    size_t i = text.find(a);
    // The earlier of the two first hits is the start. When neither is found, i is npos and the
    // loop does not run.
    if (b != a) i = std::min(i, text.find(b));
    for (const size_t n = text.size(); i < n; ++i)
        if (text[i] == a || text[i] == b) text[i] = to;
}

template <class C>
void replace_in_buffer(C* buf, int32_t n, C from, C to, bool nocase) {
    if (buf == nullptr || n <= 0) return;
    // n counts characters and a terminator does not stop the loop, so n must not exceed the
    // buffer.
    for (int32_t i = 0; i < n; ++i) {
        bool hit = nocase ? ascii_lower(buf[i]) == ascii_lower(from) : buf[i] == from;
        if (hit) buf[i] = to;
    }
}

template <class S, class C>
int32_t remove_each(S& text, C c) {
    size_t before = text.size();
    std::erase(text, c);
    return static_cast<int32_t>(before - text.size());
}

template <class S>
bool truncate_text(S& text, const S& marker, bool nocase) {
    // The marker goes together with all that follows it: "a.exe /s" cut at " /" leaves "a.exe".
    // Without a match the text stays as it is.
    if (text.empty()) return false;
    size_t p = find_maybe_nocase(text, marker, nocase);
    if (p == S::npos) return false;
    text.erase(p);
    return true;
}

template <class S>
bool erase_text(S& text, S& what, bool nocase) {
    // Folds the caller's own string, which is why what is not const and may come back changed.
    if (nocase) lower_in_place(what);
    size_t p = find_maybe_nocase(text, what, nocase);
    if (p == S::npos) return false;
    text.erase(p, what.size());
    return true;
}

}  // namespace

std::string& replace_all(std::string& text, const std::string& from, const std::string& to) {
    if (text.empty() || from.empty()) return text;
    // Built in one pass from left to right, and inserted text is not searched again: replacing "a"
    // by "aa" ends, and "aaaa" with "aa" to "a" gives "aa". from and to may be the same string as
    // text, which changes only at the end.
    std::string out;
    size_t start = 0;
    for (;;) {
        size_t p = text.find(from, start);
        if (p == std::string::npos) break;
        out.append(text, start, p - start);
        out += to;
        start = p + from.size();
    }
    // from is not empty, so any match would have moved start past 0; 0 means nothing was found and
    // the text need not be copied.
    if (start == 0) return text;
    out.append(text, start, std::string::npos);
    text = std::move(out);
    return text;
}

std::string& replace_all_list(std::string& text, const std::vector<std::string>& from,
                              const std::vector<std::string>& to) {
    if (text.empty() || from.empty() || from.size() != to.size()) return text;
    // Pairs are applied one after another, so a later pair also sees what an earlier one inserted:
    // a to b, then b to c, turns "a" into "c". Lists of different length change nothing.
    for (size_t i = 0; i < from.size(); ++i) replace_all(text, from[i], to[i]);
    return text;
}

bool replace_first(std::string& text, std::string& what, const std::string& with, bool nocase) {
    if (text.empty()) return false;
    // The caller's string is lowered in place and stays so, even when nothing is found.
    // what.size() then still fits the match.
    if (nocase) to_lower(what);
    size_t p = find_maybe_nocase(text, what, nocase);
    if (p == std::string::npos) return false;
    text.replace(p, what.size(), with);
    return true;
}

bool replace_first_nocase(std::string& text, const char* what, const char* with) {
    if (what == nullptr || with == nullptr) return false;
    // The copy is what replace_first may fold.
    std::string w(what);
    return replace_first(text, w, std::string(with), true);
}

void replace_chars(std::string& text, char from, char to, bool nocase) {
    replace_each(text, from, to, nocase);
}

void replace_chars_wide(std::wstring& text, wchar_t from, wchar_t to, bool nocase) {
    replace_each(text, from, to, nocase);
}

void replace_char_in_buffer(char* buf, int32_t n, char from, char to, bool nocase) {
    replace_in_buffer(buf, n, from, to, nocase);
}

void replace_char_in_buffer_wide(wchar_t* buf, int32_t n, wchar_t from, wchar_t to, bool nocase) {
    replace_in_buffer(buf, n, from, to, nocase);
}

int32_t remove_char(std::string& text, char c) { return remove_each(text, c); }

int32_t remove_char_wide(std::wstring& text, wchar_t c) { return remove_each(text, c); }

std::string without_char(const std::string& text, char c) {
    std::string out = text;
    std::erase(out, c);
    // A text made up of c alone comes back unchanged rather than empty: "---" without '-' is still
    // "---".
    return out.empty() ? text : out;
}

namespace {
// Puts esc before each c. An esc already in the text is not escaped itself, so a second call adds
// another one before each c.
template <class S, class C>
void escape_in(S& text, C c, C esc) {
    // Texts without c, the cheap case, are left without allocating.
    if (text.find(c) == S::npos) return;
    S out;
    out.reserve(text.size() + 8);
    for (C ch : text) {
        if (ch == c) out.push_back(esc);
        out.push_back(ch);
    }
    text = std::move(out);
}
}  // namespace

void escape_char(std::string& text, char c, char esc) { escape_in(text, c, esc); }
void escape_char_wide(std::wstring& text, wchar_t c, wchar_t esc) { escape_in(text, c, esc); }

bool truncate_at(std::string& text, const std::string& marker, bool nocase) {
    return truncate_text(text, marker, nocase);
}

bool truncate_at_wide(std::wstring& text, const std::wstring& marker, bool nocase) {
    return truncate_text(text, marker, nocase);
}

bool truncate_at_char(std::string& text, char c, bool nocase) {
    return truncate_at(text, std::string(1, c), nocase);
}

bool erase_first(std::string& text, std::string& what, bool nocase) {
    return erase_text(text, what, nocase);
}

bool erase_first_wide(std::wstring& text, std::wstring& what, bool nocase) {
    return erase_text(text, what, nocase);
}

// buf and what must both end with a terminator. The work is done in copies, so neither what nor,
// without a match, buf is changed.
bool erase_first_in_wbuffer(wchar_t* buf, const wchar_t* what, bool nocase) {
    if (buf == nullptr || what == nullptr) return false;
    std::wstring text(buf);
    std::wstring w(what);
    if (!erase_first_wide(text, w, nocase)) return false;
    std::wmemcpy(buf, text.c_str(), text.size() + 1);  // shorter than before: fits
    return true;
}

// buf must come from new uint8_t[], as it is released with delete[] when something was removed;
// pointers into the old block are then invalid. The caller owns the new one. The result tells that
// the work was done, not that the pattern was found, and false leaves buf and size alone.
bool remove_all_from_buffer(uint8_t*& buf, uint32_t& size, const char* pattern, bool nocase) {
    if (buf == nullptr || size == 0 || pattern == nullptr) return false;
    size_t len = std::strlen(pattern);
    if (len == 0) return true;
    // The result can only be shorter, so the old size is always enough. The new block keeps that
    // capacity while size drops to the bytes written, possibly 0.
    auto* fresh = new (std::nothrow) uint8_t[size];
    if (fresh == nullptr) return false;
    auto matches = [&](const uint8_t* p) {
        for (size_t k = 0; k < len; ++k) {
            char a = static_cast<char>(p[k]);
            char b = pattern[k];
            if (nocase ? ascii_lower(a) != ascii_lower(b) : a != b) return false;
        }
        return true;
    };
    uint32_t written = 0;
    bool removed = false;
    uint32_t i = 0;
    while (i < size) {
        // The length test comes first and keeps matches() from reading past the end. A match is
        // skipped whole, so hits do not overlap: "aaa" without "aa" leaves "a".
        if (size - i >= len && matches(buf + i)) {
            i += static_cast<uint32_t>(len);
            removed = true;
        } else {
            fresh[written++] = buf[i++];
        }
    }
    // Without a hit the copy is dropped and the caller's pointer stays valid.
    if (!removed) {
        delete[] fresh;
        return true;
    }
    delete[] buf;
    buf = fresh;
    size = written;
    return true;
}

std::string value_after(const std::string& text, const char* key, std::string& delims, bool nocase) {
    if (key == nullptr || text.empty()) return std::string();
    std::string k(key);
    size_t p;
    if (nocase) {
        // Only the copy is folded, so the value returned keeps the case of text. k and delims are
        // lowered too, delims in the caller's own string.
        std::string lt = text;
        to_lower(lt);
        to_lower(k);
        to_lower(delims);
        p = lt.find(k);
    } else {
        p = text.find(k);
    }
    if (p == std::string::npos) return std::string();
    size_t start = p + k.size();
    // The value ends at the first of the characters in delims, not at delims as a whole:
    // "id=5;x=1" with key "id=" and ";" gives start 3, end 4 and "5". Without a delimiter it runs
    // to the end. An absent key and an empty value both give an empty text.
    size_t end = text.find_first_of(delims, start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
