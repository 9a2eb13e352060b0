// Case folding, trimming and case-insensitive comparison.
//
// The process never leaves the C locale, where tolower/toupper change only
// A-Z and a-z; folding is done here directly so that no wide or negative
// value ever reaches the C library's classification functions.
#include "util/text/case_trim.h"

#include <cstring>
#include <cwchar>

namespace {

inline char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline wchar_t lower_ascii_w(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c; }
inline wchar_t upper_ascii_w(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; }

inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool is_crlf(char c) { return c == '\r' || c == '\n'; }

template <class S, class Pred>
void erase_back_while(S& s, Pred p) {
    size_t n = s.size();
    while (n > 0 && p(s[n - 1])) --n;
    s.erase(n);
}

template <class S, class Pred>
void erase_front_while(S& s, Pred p) {
    size_t i = 0;
    while (i < s.size() && p(s[i])) ++i;
    s.erase(0, i);
}

}  // namespace

// --- folding -------------------------------------------------------------

std::string& to_lower(std::string& s) {
    for (char& c : s) c = lower_ascii(c);
    return s;
}

void to_upper(std::string& s) {
    for (char& c : s) c = upper_ascii(c);
}

void to_lower_chars(char* buf, int32_t count) {
    if (buf == nullptr || count <= 0) return;
    for (int32_t i = 0; i < count; ++i) buf[i] = lower_ascii(buf[i]);
}

std::wstring& to_lower_wide(std::wstring& s) {
    for (wchar_t& c : s) c = lower_ascii_w(c);
    return s;
}

void to_upper_wide(std::wstring& s) {
    for (wchar_t& c : s) c = upper_ascii_w(c);
}

wchar_t to_lower_char(wchar_t c) { return lower_ascii_w(c); }
wchar_t to_upper_char(wchar_t c) { return upper_ascii_w(c); }

void to_lower_list(std::vector<std::string>& list) {
    for (auto& s : list) to_lower(s);
}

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
    for (size_t k = 0; k < 768; ++k) {
        uint16_t u = static_cast<uint16_t>(p[2 * k] | (p[2 * k + 1] << 8));
        if (u == 0) break;
        out.push_back(static_cast<wchar_t>(u));
    }
    return to_lower_wide(out);
}

// --- comparisons and searches --------------------------------------------

bool equals_nocase_wide(std::wstring& a, std::wstring& b) {
    if (a.size() != b.size()) return false;
    to_lower_wide(a);
    to_lower_wide(b);
    return a == b;
}

bool prefix_equals_nocase(std::string& a, std::string& b, int32_t n) {
    to_lower(a);
    to_lower(b);
    if (n <= 0) return true;
    auto un = static_cast<size_t>(n);
    if (a.size() < un || b.size() < un) return false;
    return a.compare(0, un, b, 0, un) == 0;
}

bool prefix_equals_nocase_wide(std::wstring& a, std::wstring& b, int32_t n) {
    to_lower_wide(a);
    to_lower_wide(b);
    if (n <= 0) return true;
    auto un = static_cast<size_t>(n);
    if (a.size() < un || b.size() < un) return false;
    return a.compare(0, un, b, 0, un) == 0;
}

bool buffers_equal_nocase(const void* a, const void* b, int32_t n) {
    if (n == 0) return true;
    if (n < 0 || a == nullptr || b == nullptr) return false;
    const auto* pa = static_cast<const char*>(a);
    const auto* pb = static_cast<const char*>(b);
    for (int32_t i = 0; i < n; ++i)
        if (lower_ascii(pa[i]) != lower_ascii(pb[i])) return false;
    return true;
}

uint64_t find_text(std::string& haystack, std::string& needle, bool nocase) {
    if (nocase) {
        to_lower(haystack);
        to_lower(needle);
    }
    if (haystack.empty()) return std::string::npos;
    return haystack.find(needle);
}

uint64_t find_text_wide(std::wstring& haystack, std::wstring& needle, bool nocase) {
    if (nocase) {
        to_lower_wide(haystack);
        to_lower_wide(needle);
    }
    if (haystack.empty()) return std::wstring::npos;
    return haystack.find(needle);
}

const char* find_nocase(const char* haystack, const char* needle) {
    if (haystack == nullptr || needle == nullptr) return nullptr;
    std::string h(haystack), n(needle);
    to_lower(h);
    to_lower(n);
    size_t pos = h.find(n);
    return pos == std::string::npos ? nullptr : haystack + pos;
}

const wchar_t* find_nocase_wide(const wchar_t* haystack, const wchar_t* needle) {
    if (haystack == nullptr || needle == nullptr) return nullptr;
    std::wstring h(haystack), n(needle);
    to_lower_wide(h);
    to_lower_wide(n);
    size_t pos = h.find(n);
    return pos == std::wstring::npos ? nullptr : haystack + pos;
}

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
    return static_cast<signed char>(upper_ascii(a)) < static_cast<signed char>(upper_ascii(b));
}
bool nocase_char_traits::eq(char a, char b) { return upper_ascii(a) == upper_ascii(b); }
const char* nocase_char_traits::find(const char* p, size_t n, const char& c) {
    for (size_t i = 0; i < n; ++i)
        if (eq(p[i], c)) return p + i;
    return nullptr;
}
int nocase_char_traits::compare(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (eq(a[i], b[i])) continue;
        return lt(a[i], b[i]) ? -1 : 1;
    }
    return 0;
}
bool nocase_char_traits::eq_int_type(int_type a, int_type b) {
    auto up = [](int_type v) { return (v >= 'a' && v <= 'z') ? v - 32 : v; };
    return up(a) == up(b);
}

bool nocase_wchar_traits::lt(wchar_t a, wchar_t b) { return upper_ascii_w(a) < upper_ascii_w(b); }
bool nocase_wchar_traits::eq(wchar_t a, wchar_t b) { return upper_ascii_w(a) == upper_ascii_w(b); }
const wchar_t* nocase_wchar_traits::find(const wchar_t* p, size_t n, const wchar_t& c) {
    for (size_t i = 0; i < n; ++i)
        if (eq(p[i], c)) return p + i;
    return nullptr;
}
int nocase_wchar_traits::compare(const wchar_t* a, const wchar_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (eq(a[i], b[i])) continue;
        return lt(a[i], b[i]) ? -1 : 1;
    }
    return 0;
}

// --- trimming and stripping ----------------------------------------------

bool trim(std::string& s) {
    if (s.empty()) return false;
    erase_back_while(s, is_ws);
    erase_front_while(s, is_ws);
    return !s.empty();
}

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
    if (s.find_first_not_of(L' ') == std::wstring::npos) {
        s.clear();
        return false;
    }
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
    erase_back_while(s, [](wchar_t c) { return c == L'\r'; });
    erase_back_while(s, [](wchar_t c) { return c == L'\n'; });
    return true;
}

void trim_crlf(std::string& s) {
    erase_back_while(s, is_crlf);
    erase_front_while(s, is_crlf);
}

bool strip_quotes(std::string& s) {
    if (s.empty()) return false;
    trim(s);
    auto quote = [](char c) { return c == '"' || c == '\''; };
    if (!s.empty() && quote(s.front())) s.erase(0, 1);
    if (!s.empty() && quote(s.back())) s.pop_back();
    return true;
}

int32_t strip_line_end(std::string& s) {
    size_t before = s.size();
    erase_back_while(s, is_crlf);
    return static_cast<int32_t>(before - s.size());
}

bool strip_trailing_nuls(std::string& s) {
    erase_back_while(s, [](char c) { return c == '\0'; });
    return true;
}

bool strip_trailing_nuls_wide(std::wstring& s) {
    erase_back_while(s, [](wchar_t c) { return c == L'\0'; });
    return true;
}

bool strip_trailing_slashes(std::string& s) {
    erase_back_while(s, [](char c) { return c == '/' || c == '\\'; });
    return !s.empty();
}

bool strip_trailing_slashes_wide(std::wstring& s) {
    erase_back_while(s, [](wchar_t c) { return c == L'/' || c == L'\\'; });
    return !s.empty();
}

bool drop_last_chars(std::string& s, int32_t n) {
    if (s.empty() || n <= 0) return false;
    auto un = static_cast<size_t>(n);
    s.erase(un >= s.size() ? 0 : s.size() - un);
    return true;
}

bool drop_last_chars_wide(std::wstring& s, int32_t n) {
    if (s.empty() || n <= 0) return false;
    auto un = static_cast<size_t>(n);
    s.erase(un >= s.size() ? 0 : s.size() - un);
    return true;
}
