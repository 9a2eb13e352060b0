#pragma once
// Replacing, removing, escaping and cutting characters and substrings, in place.
#include <cstdint>
#include <string>
#include <vector>

// Every occurrence, left to right; inserted text is never searched again.
std::string& replace_all(std::string& text, const std::string& from, const std::string& to);
std::string& replace_all_list(std::string& text, const std::vector<std::string>& from,
                              const std::vector<std::string>& to);
// With nocase, what is lowercased in place; the rest of text keeps its case.
bool replace_first(std::string& text, std::string& what, const std::string& with, bool nocase);
bool replace_first_nocase(std::string& text, const char* what, const char* with);
// With nocase both letter cases of from are replaced.
void replace_chars(std::string& text, char from, char to, bool nocase);
void replace_chars_wide(std::wstring& text, wchar_t from, wchar_t to, bool nocase);
void replace_char_in_buffer(char* buf, int32_t n, char from, char to, bool nocase);
void replace_char_in_buffer_wide(wchar_t* buf, int32_t n, wchar_t from, wchar_t to, bool nocase);

int32_t remove_char(std::string& text, char c);       // returns how many went
int32_t remove_char_wide(std::wstring& text, wchar_t c);
std::string without_char(const std::string& text, char c);
void escape_char(std::string& text, char c, char esc);
void escape_char_wide(std::wstring& text, wchar_t c, wchar_t esc);

// Cuts at the first marker; with nocase only the text is folded, so give the
// marker in lower case.
bool truncate_at(std::string& text, const std::string& marker, bool nocase);
bool truncate_at_wide(std::wstring& text, const std::wstring& marker, bool nocase);
bool truncate_at_char(std::string& text, char c, bool nocase);
// With nocase, what is lowercased in place.
bool erase_first(std::string& text, std::string& what, bool nocase);
bool erase_first_wide(std::wstring& text, std::wstring& what, bool nocase);
bool erase_first_in_wbuffer(wchar_t* buf, const wchar_t* what, bool nocase);
// buf is a new[]-allocated array; it may be replaced by a new one (the caller
// owns whichever the pointer holds afterwards).
bool remove_all_from_buffer(uint8_t*& buf, uint32_t& size, const char* pattern, bool nocase);
// The text after key up to the next delimiter; with nocase delims is lowercased.
std::string value_after(const std::string& text, const char* key, std::string& delims,
                        bool nocase);
