// Case folding, trimming and case-insensitive comparison.
//
// The process never leaves the C locale, where tolower/toupper change only
// A-Z and a-z; folding is done here directly so that no wide or negative
// value ever reaches the C library's classification functions.
#include "util/text/case_trim.h"

#include <cstring>
#include <cwchar>

#include "util/text/ascii_fold.h"

using text_detail::ascii_lower;
using text_detail::ascii_upper;
using text_detail::lower_in_place;

namespace {

inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool is_crlf(char c) { return c == '\r' || c == '\n'; }

// Finds the new length first and erases once, so a long tail costs a single erase. An empty string
// passes through unchanged.
template <class S, class Pred>
void erase_back_while(S& s, Pred p) {
    size_t n = s.size();
    while (n > 0 && p(s[n - 1])) --n;
    s.erase(n);
}

// Counts the matching prefix and removes it in one erase, so the remaining characters are shifted
// once only.
template <class S, class Pred>
void erase_front_while(S& s, Pred p) {
    size_t i = 0;
    while (i < s.size() && p(s[i])) ++i;
    s.erase(0, i);
}

// Folding comes before the length checks, so both strings end up lowercased whatever the result. A
// string shorter than n gives false, even when the two are equal: "ab" and "AB" with n = 3 do not
// match.
template <class S>
bool prefix_equal(S& a, S& b, int32_t n) {
    lower_in_place(a);
    lower_in_place(b);
    if (n <= 0) return true;
    auto un = static_cast<size_t>(n);
    if (a.size() < un || b.size() < un) return false;
    return a.compare(0, un, b, 0, un) == 0;
}

template <class S>
uint64_t find_in(S& haystack, S& needle, bool nocase) {
    if (nocase) {
        lower_in_place(haystack);
        lower_in_place(needle);
    }
    // An empty haystack gives npos even for an empty needle, where find alone would return 0. With
    // a haystack that has text, an empty needle still gives 0.
    if (haystack.empty()) return S::npos;
    return haystack.find(needle);
}

// Searches folded copies and leaves the caller's text alone. Folding maps one character to one
// character, so the offset found in the copy is valid in the original: "xAb" and "aB" match at 1,
// giving haystack + 1.
template <class C>
const C* find_nocase_in(const C* haystack, const C* needle) {
    if (haystack == nullptr || needle == nullptr) return nullptr;
    std::basic_string<C> h(haystack), n(needle);
    size_t pos = lower_in_place(h).find(lower_in_place(n));
    return pos == std::basic_string<C>::npos ? nullptr : haystack + pos;
}

// Dropping as many characters as there are, or more, empties the string and still returns true;
// false means nothing was removed, because the string was empty or n was not positive.
template <class S>
bool drop_last(S& s, int32_t n) {
    if (s.empty() || n <= 0) return false;
    auto un = static_cast<size_t>(n);
    s.erase(un >= s.size() ? 0 : s.size() - un);
    return true;
}

template <class Traits, class C>
const C* traits_find(const C* p, size_t n, const C& c) {
    for (size_t i = 0; i < n; ++i)
        if (Traits::eq(p[i], c)) return p + i;
    return nullptr;
}

// The first pair that differs under Traits decides, so eq and lt must fold the same way. No
// terminator is looked for: exactly n characters count as readable on both sides.
template <class Traits, class C>
int traits_compare(const C* a, const C* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (Traits::eq(a[i], b[i])) continue;
        return Traits::lt(a[i], b[i]) ? -1 : 1;
    }
    return 0;
}

}  // namespace

// --- folding -------------------------------------------------------------

std::string& to_lower(std::string& s) { return lower_in_place(s); }

void to_upper(std::string& s) {
    for (char& c : s) c = ascii_upper(c);
}

void to_lower_chars(char* buf, int32_t count) {
    // There is no terminator check, so count must not exceed the buffer; null or a count of 0 or
    // less does nothing.
    if (buf == nullptr || count <= 0) return;
    for (int32_t i = 0; i < count; ++i) buf[i] = ascii_lower(buf[i]);
}

std::wstring& to_lower_wide(std::wstring& s) { return lower_in_place(s); }

void to_upper_wide(std::wstring& s) {
    for (wchar_t& c : s) c = ascii_upper(c);
}

wchar_t to_lower_char(wchar_t c) { return ascii_lower(c); }
wchar_t to_upper_char(wchar_t c) { return ascii_upper(c); }

void to_lower_list(std::vector<std::string>& list) {
    for (auto& s : list) to_lower(s);
}

// The input must not point into out, which is cleared before it is read.
std::string& assign_lower(std::string& out, const char* in) {
    out.clear();
    if (in == nullptr) return out;
    out = in;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

std::wstring utf16z_to_lower_wide(const void* units) {
    std::wstring out;
    if (units == nullptr) return out;
    const auto* p = static_cast<const uint8_t*>(units);
    // Without a zero unit this reads the full 768 units, 1536 bytes, so the buffer must hold a
    // zero unit or be that long.
    for (size_t k = 0; k < 768; ++k) {
        // Joins each unit from two bytes, low byte first, so the pointer needs no alignment and
        // the result does not depend on the host's byte order: 41 00 gives 0x0041.
        uint16_t u = static_cast<uint16_t>(p[2 * k] | (p[2 * k + 1] << 8));
        if (u == 0) break;
        out.push_back(static_cast<wchar_t>(u));
    }
    return to_lower_wide(out);
}

// --- comparisons and searches --------------------------------------------

bool equals_nocase_wide(std::wstring& a, std::wstring& b) {
    // Folding never changes a length, so strings of different sizes cannot match and need no
    // folding.
    if (a.size() != b.size()) return false;
    to_lower_wide(a);
    to_lower_wide(b);
    return a == b;
}

bool prefix_equals_nocase(std::string& a, std::string& b, int32_t n) { return prefix_equal(a, b, n); }

bool prefix_equals_nocase_wide(std::wstring& a, std::wstring& b, int32_t n) {
    return prefix_equal(a, b, n);
}

bool buffers_equal_nocase(const void* a, const void* b, int32_t n) {
    // Zero bytes are equal even with null pointers, so this test has to come before the null
    // checks.
    if (n == 0) return true;
    if (n < 0 || a == nullptr || b == nullptr) return false;
    const auto* pa = static_cast<const char*>(a);
    const auto* pb = static_cast<const char*>(b);
    for (int32_t i = 0; i < n; ++i)
        if (ascii_lower(pa[i]) != ascii_lower(pb[i])) return false;
    return true;
}

// Since folding keeps every character in its place, the position returned also fits the text as it
// was before the call.
uint64_t find_text(std::string& haystack, std::string& needle, bool nocase) {
    return find_in(haystack, needle, nocase);
}

uint64_t find_text_wide(std::wstring& haystack, std::wstring& needle, bool nocase) {
    return find_in(haystack, needle, nocase);
}

const char* find_nocase(const char* haystack, const char* needle) {
    return find_nocase_in(haystack, needle);
}

const wchar_t* find_nocase_wide(const wchar_t* haystack, const wchar_t* needle) {
    return find_nocase_in(haystack, needle);
}

// With nocase the order is that of lower-case text, so '_' (95) sorts before 'b' (98). The traits
// below fold to upper case, where '_' comes after 'B' (66); the two orders must not be mixed over
// one sorted sequence.
int32_t compare_strings(const char* a, const char* b, bool nocase) {
    if (a == nullptr && b == nullptr) return 0;
    if (a == nullptr) return -1;
    if (b == nullptr) return 1;
    if (!nocase) return std::strcmp(a, b);
    std::string la(a), lb(b);
    return std::strcmp(to_lower(la).c_str(), to_lower(lb).c_str());
}

int32_t compare_wstrings(const wchar_t* a, const wchar_t* b, bool nocase) {
    if (a == nullptr && b == nullptr) return 0;
    if (a == nullptr) return -1;
    if (b == nullptr) return 1;
    if (!nocase) return std::wcscmp(a, b);
    std::wstring la(a), lb(b);
    return std::wcscmp(to_lower_wide(la).c_str(), to_lower_wide(lb).c_str());
}

bool byte_vector_less(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        if (a[i] < b[i]) return true;
        if (a[i] > b[i]) return false;
    }
    return false;
}

// --- traits --------------------------------------------------------------

bool nocase_char_traits::lt(char a, char b) {
    // The casts fix the order whether plain char is signed or not: byte 0xE9 counts as -23 and
    // sorts before 'A' (65). The base class compares as unsigned char, which would place it after.
    return static_cast<signed char>(ascii_upper(a)) < static_cast<signed char>(ascii_upper(b));
}
bool nocase_char_traits::eq(char a, char b) { return ascii_upper(a) == ascii_upper(b); }
// Has to be redefined along with eq: the inherited find matches exact characters, so a
// basic_string using these traits would search with regard to case.
const char* nocase_char_traits::find(const char* p, size_t n, const char& c) {
    return traits_find<nocase_char_traits>(p, n, c);
}
int nocase_char_traits::compare(const char* a, const char* b, size_t n) {
    return traits_compare<nocase_char_traits>(a, b, n);
}
bool nocase_char_traits::eq_int_type(int_type a, int_type b) {
    // Folds in int_type without narrowing to char, so an end-of-file value of -1 stays -1 and
    // equals only itself.
    auto up = [](int_type v) { return (v >= 'a' && v <= 'z') ? v - 32 : v; };
    return up(a) == up(b);
}

bool nocase_wchar_traits::lt(wchar_t a, wchar_t b) { return ascii_upper(a) < ascii_upper(b); }
bool nocase_wchar_traits::eq(wchar_t a, wchar_t b) { return ascii_upper(a) == ascii_upper(b); }
const wchar_t* nocase_wchar_traits::find(const wchar_t* p, size_t n, const wchar_t& c) {
    return traits_find<nocase_wchar_traits>(p, n, c);
}
int nocase_wchar_traits::compare(const wchar_t* a, const wchar_t* b, size_t n) {
    return traits_compare<nocase_wchar_traits>(a, b, n);
}

// --- trimming and stripping ----------------------------------------------

bool trim(std::string& s) {
    if (s.empty()) return false;
    erase_back_while(s, is_ws);
    erase_front_while(s, is_ws);
    return !s.empty();
}

// With keep_trailing_blanks the back pass stops at the first blank: "a \t" becomes "a ", while
// "a\t " keeps its tab because the blank shields it. The front loses blanks, tabs and line ends in
// both modes.
bool trim_keep_spaces(std::string& s, bool keep_trailing_blanks) {
    if (s.empty()) return false;
    erase_front_while(s, is_ws);
    if (s.empty()) return false;
    if (keep_trailing_blanks)
        erase_back_while(s, [](char c) { return c == '\t' || is_crlf(c); });
    else
        erase_back_while(s, is_ws);
    return !s.empty();
}

bool trim_wide(std::wstring& s) {
    auto blank = [](wchar_t c) { return c == L' '; };
    auto tab = [](wchar_t c) { return c == L'\t'; };
    // An empty string has no non-blank character either, so it also leaves here with false.
    if (s.find_first_not_of(L' ') == std::wstring::npos) {
        s.clear();
        return false;
    }
    // Each kind of character gets one pass, and the order matters: " \t a" loses its blank, then
    // its tab, and keeps the blank that the tab had covered, giving " a".
    erase_front_while(s, blank);
    erase_back_while(s, blank);
    if (s.find_first_not_of(L'\t') == std::wstring::npos) {
        s.clear();
        return false;
    }
    erase_front_while(s, tab);
    erase_back_while(s, tab);
    // A text of line-end characters only is left as it is.
    if (s.find_first_not_of(L"\r\n") == std::wstring::npos) return true;
    // CR goes before LF, so "a\n\r" loses both characters.
    erase_back_while(s, [](wchar_t c) { return c == L'\r'; });
    erase_back_while(s, [](wchar_t c) { return c == L'\n'; });
    return true;
}

void trim_crlf(std::string& s) {
    erase_back_while(s, is_crlf);
    erase_front_while(s, is_crlf);
}

// Takes at most one quote from each end, and the two need not be the same kind. The result says
// only that the input had characters, not that a quote was found or that text remains.
bool strip_quotes(std::string& s) {
    if (s.empty()) return false;
    trim(s);
    auto quote = [](char c) { return c == '"' || c == '\''; };
    if (!s.empty() && quote(s.front())) s.erase(0, 1);
    // The second empty check matters for a lone quote: the line above has already removed it, and
    // back() on an empty string is undefined.
    if (!s.empty() && quote(s.back())) s.pop_back();
    return true;
}

// Removes the whole run of line ends, not just one: "abc\r\n\r\n" returns 4.
int32_t strip_line_end(std::string& s) {
    size_t before = s.size();
    erase_back_while(s, is_crlf);
    return static_cast<int32_t>(before - s.size());
}

// A std::string can carry NULs inside its length, for instance after being filled from a fixed
// buffer. Only the trailing ones go; those between other characters stay.
bool strip_trailing_nuls(std::string& s) {
    erase_back_while(s, [](char c) { return c == '\0'; });
    return true;
}

bool strip_trailing_nuls_wide(std::wstring& s) {
    erase_back_while(s, [](wchar_t c) { return c == L'\0'; });
    return true;
}

// A path made only of slashes, such as "/", becomes empty and gives false, so a caller that must
// keep a root has to handle that case.
bool strip_trailing_slashes(std::string& s) {
    erase_back_while(s, [](char c) { return c == '/' || c == '\\'; });
    return !s.empty();
}

bool strip_trailing_slashes_wide(std::wstring& s) {
    erase_back_while(s, [](wchar_t c) { return c == L'/' || c == L'\\'; });
    return !s.empty();
}

bool drop_last_chars(std::string& s, int32_t n) { return drop_last(s, n); }

bool drop_last_chars_wide(std::wstring& s, int32_t n) { return drop_last(s, n); }
