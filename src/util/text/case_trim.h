#pragma once
// Case folding, trimming and case-insensitive comparison.
//
// Folding touches the ASCII letters only (the process keeps the C locale);
// every other byte or code point passes unchanged, so UTF-8 sequences survive
// byte for byte. Several functions change their arguments in place; each says
// so. Positions are 64-bit with std::string::npos for "not found".
#include <cstdint>
#include <string>
#include <vector>

// --- folding -------------------------------------------------------------
std::string& to_lower(std::string& s);                 // in place, returns s
void to_upper(std::string& s);                         // in place
void to_lower_chars(char* buf, int32_t count);         // count bytes, no terminator
std::wstring& to_lower_wide(std::wstring& s);          // in place, returns s
void to_upper_wide(std::wstring& s);                   // in place
wchar_t to_lower_char(wchar_t c);
wchar_t to_upper_char(wchar_t c);
void to_lower_list(std::vector<std::string>& list);
// out = in with A-Z lowered; a null in leaves out empty.
std::string& assign_lower(std::string& out, const char* in);
// Units up to the first zero unit, at most 768, widened one by one, lowered.
std::wstring utf16z_to_lower_wide(const void* units);

// --- comparisons and searches --------------------------------------------
// Lowercases both in place, unless the lengths differ (then false, untouched).
bool equals_nocase_wide(std::wstring& a, std::wstring& b);
// Always lowercases both in place first; n <= 0 gives true.
bool prefix_equals_nocase(std::string& a, std::string& b, int32_t n);
bool prefix_equals_nocase_wide(std::wstring& a, std::wstring& b, int32_t n);
// Compares n bytes of each without regard to case; the bytes are not changed.
bool buffers_equal_nocase(const void* a, const void* b, int32_t n);
// With nocase both strings are lowercased in place first.
uint64_t find_text(std::string& haystack, std::string& needle, bool nocase);
uint64_t find_text_wide(std::wstring& haystack, std::wstring& needle, bool nocase);
// Pointer into haystack, or null; an empty needle gives haystack.
const char* find_nocase(const char* haystack, const char* needle);
const wchar_t* find_nocase_wide(const wchar_t* haystack, const wchar_t* needle);
// null/null 0, null first -1, null second 1; else strcmp/wcscmp order.
int32_t compare_strings(const char* a, const char* b, bool nocase);
int32_t compare_wstrings(const wchar_t* a, const wchar_t* b, bool nocase);
bool byte_vector_less(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// Traits that fold by upper case. The narrow one orders bytes as signed values.
struct nocase_char_traits : std::char_traits<char> {
    static bool lt(char a, char b);
    static bool eq(char a, char b);
    static const char* find(const char* p, size_t n, const char& c);
    static int compare(const char* a, const char* b, size_t n);
    static bool eq_int_type(int_type a, int_type b);
};
struct nocase_wchar_traits : std::char_traits<wchar_t> {
    static bool lt(wchar_t a, wchar_t b);
    static bool eq(wchar_t a, wchar_t b);
    static const wchar_t* find(const wchar_t* p, size_t n, const wchar_t& c);
    static int compare(const wchar_t* a, const wchar_t* b, size_t n);
};

// --- trimming and stripping (all in place) -------------------------------
// Blanks, tabs, CR and LF at both ends; false when nothing is left.
bool trim(std::string& s);
bool trim_keep_spaces(std::string& s, bool keep_trailing_blanks);
// Blanks at both ends, then tabs at both ends, then trailing CRs, then
// trailing LFs ("a" CR LF keeps its CR).
bool trim_wide(std::wstring& s);
void trim_crlf(std::string& s);
bool strip_quotes(std::string& s);
int32_t strip_line_end(std::string& s);               // number of CR/LF removed
bool strip_trailing_nuls(std::string& s);
bool strip_trailing_nuls_wide(std::wstring& s);
bool strip_trailing_slashes(std::string& s);           // true when something is left
bool strip_trailing_slashes_wide(std::wstring& s);
bool drop_last_chars(std::string& s, int32_t n);
bool drop_last_chars_wide(std::wstring& s, int32_t n);
