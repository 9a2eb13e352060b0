#pragma once
// Cutting text at delimiters, words and multi-strings; joining lists.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// The text up to its first NUL is cut (the whole text when delim is NUL).
// false for an empty text; out is cleared first unless append is set.
bool split_string(const std::string& text, char delim, std::vector<std::string>& out,
                  bool trim_items, bool keep_empty, bool append);
// Always clears out. A leading delimiter never gives an empty first item, and
// a last piece not ended by the delimiter is kept only when non-empty.
bool split_wstring(const std::wstring& text, wchar_t delim, std::vector<std::wstring>& out,
                   bool trim_items = false, bool keep_empty = false);
// Cuts at the first character of delims (in the set's order) found in the
// text and returns it; 0 and the whole text as one item when none occurs.
char split_first_of(std::vector<std::string>& out, const std::string& text, bool trim_items,
                    bool keep_empty, const std::string& delims);
char split_first_of_wide(std::vector<std::wstring>& out, const std::wstring& text,
                         bool trim_items, bool keep_empty, const std::string& delims);
// Pieces between double quotes are joined back into one item.
bool split_string_quoted(const std::string& text, char delim, std::vector<std::string>& out,
                         bool trim_items, bool keep_empty);
bool split_string_to_set(const std::string& text, char delim, std::set<std::string>& out,
                         bool trim_items, bool append);
// Appends the words of text (null: 0, out untouched); limit < 1 means none.
int32_t split_words(const char* text, int32_t limit, std::vector<std::string>& out,
                    bool group_quotes);
bool split_words(const std::string& text, std::vector<std::string>& out);
bool split_arg_list(std::vector<std::string>& out, int32_t argc, const char* const* argv,
                    char delim);
bool split_multi_string(const std::vector<uint8_t>& bytes, std::vector<std::string>& out);
bool split_multi_string_u16(const std::vector<uint16_t>& units, std::vector<std::wstring>& out);
bool split_multi_string_utf16(const std::vector<uint8_t>& utf16le, std::vector<std::wstring>& out);

std::string& join_strings(std::string& out, const std::vector<std::string>& items,
                          const std::string& sep, bool skip_empty);
std::wstring& join_wstrings(std::wstring& out, const std::vector<std::wstring>& items,
                            const std::wstring& sep, bool skip_empty);
std::string& join_string_set(std::string& out, const std::set<std::string>& items,
                             const std::string& sep, bool skip_empty);
// Arguments joined by one blank; one holding a blank is wrapped in quote.
bool join_args(std::string& out, const std::vector<std::string>& args, char quote);
