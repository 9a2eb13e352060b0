#pragma once
// Text transformations: single characters and Latin-1 to UTF-8, backslash
// escapes, replacing, delimited extraction, percent and quoted-printable
// coding, trimming a stream's tail, quoted pair lists and message templates.
#include <cstdint>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

// UTF-8 of the low 16 bits (Basic Multilingual Plane only).
std::string code_point_to_utf8(uint32_t value);
std::string latin1_char_to_utf8(uint8_t c);
// A null text gives an empty result.
std::string latin1_cstr_to_utf8(const char* text);

// A backslash before every character of text that occurs in chars.
void escape_chars(std::string& text, const std::string& chars);
void escape_chars_wide(std::wstring& text, const std::wstring& chars);

// First occurrence of find replaced; with nocase find is lowercased in place.
bool replace_first_wide(std::wstring& text, std::wstring& find, const std::wstring& replacement,
                        bool nocase);
bool replace_first_nocase_wide(std::wstring& text, const wchar_t* find, const wchar_t* replacement);
// Copying form: out = text with every find replaced; empty when text or find is.
std::string& replace_all(std::string& out, const std::string& text, const std::string& find,
                         const std::string& replacement);

// out = the text after the first character of open up to close, searched
// after the first start marker when one is given.
bool text_between(const char* text, const char* start_marker, const char* open, const char* close,
                  std::string& out);
// Every character that is not an ASCII letter becomes '_'.
void underscore_non_letters(std::string& text);

// %XX escapes decoded; an escape equal to special becomes replacement. False
// (out empty) for a text without '%'.
bool percent_decode(std::string& out, const std::string& text, char special,
                    const std::string& replacement);
std::string& quoted_printable_encode(std::string& out, const std::string& text);
std::string& quoted_printable_decode(std::string& out, const std::string& text);

// Moves the put position back count characters; with rebuild the text is cut
// there. False for a failed stream.
bool erase_stream_tail(std::ostringstream& stream, int32_t count, bool rebuild);
bool erase_stream_tail_wide(std::wostringstream& stream, int32_t count, bool rebuild);

// "key":"value" pairs separated by separator and a blank.
void write_quoted_pairs(std::ostream& stream, const std::vector<std::string>& keys,
                        const std::vector<std::string>& values, char separator);

// Cuts a template at "%N" (1 to 99) and "%c" placeholders; the maps give the
// piece index of each placeholder. True when pieces is not empty.
bool split_template(std::vector<std::string>& pieces, std::multimap<int, int>& by_number,
                    std::multimap<char, int>& by_letter, const std::string& tmpl);
