#pragma once
// Readers of numbers, byte lists, GUIDs and byte patterns from text.
//
// parse_uint and parse_u64_text refuse text without a digit and values that
// do not fit their result, so that a bad option value never reads as 0.
#include <cstdint>
#include <ios>
#include <string>
#include <vector>

// "0x1f"/"x1f" hex, "o17" octal, sign or digit decimal, "'A'" character code.
// out = 0 first; false when nothing reads or the value does not fit 32 bits.
bool parse_uint(const char* text, uint32_t& out);
bool parse_uint(const std::string& text, uint32_t& out);
bool parse_uint_wide(const std::wstring& text, uint32_t& out);  // low 8 bits per char
bool parse_uint_wide_cstr(const wchar_t* text, uint32_t& out);  // through UTF-8

// Hex after the first 'x', octal after the first 'o', else decimal (atoi).
// out untouched on failure; the 32-bit result is offered as both signednesses.
bool parse_int(const char* text, uint32_t& out);
bool parse_int(const char* text, int32_t& out);
bool parse_int(const std::string& text, uint32_t& out);
bool parse_int(const std::string& text, int32_t& out);
bool parse_int_wide_cstr(const wchar_t* text, uint32_t& out);
bool parse_int_wide_cstr(const wchar_t* text, int32_t& out);
bool parse_int_wide(const std::wstring& text, uint32_t& out);
bool parse_int_wide(const std::wstring& text, int32_t& out);

// Trims and lowercases the caller's string in place (the C-string form works
// on a copy); hex after 'x', octal after 'o', else decimal (strtol).
bool parse_long(std::string& text, int64_t& out);
bool parse_long(const char* text, int64_t& out);
bool parse_long_wide(const std::wstring& text, int64_t& out);

// Leading blanks only; "0x"/"x" hex (<= 16 digits), "o" octal (<= 22), else
// decimal (<= 20 characters); at most 30 characters. out = 0 first; false
// when no digit reads or the value does not fit 64 bits.
bool parse_u64_text(const char* text, uint64_t& out);
bool parse_u64_text(const std::string& text, uint64_t& out);
bool parse_u64_text_wide(const std::wstring& text, uint64_t& out);
// The whole text as one number: "0x"/"x" hex, "o" octal or decimal digits and
// nothing else (no blank, sign or trailing character). out = 0 first; false
// for anything else and for values beyond 64 bits.
bool parse_u64_whole(const std::string& text, uint64_t& out);
// Base from the dec/hex/oct bits of base_flags (none: from the prefix); 0 when
// nothing reads.
uint64_t text_to_u64(const std::string& text, std::ios_base::fmtflags base_flags);
uint64_t text_to_u64_wide(const std::wstring& text, std::ios_base::fmtflags base_flags);

bool parse_double(const char* text, double& out);
bool parse_double_wide_cstr(const wchar_t* text, double& out);
bool parse_float(const char* text, float& out);
bool parse_float_wide_cstr(const wchar_t* text, float& out);
// "0x1.8p3" form; lowercases the caller's string and cuts it in place.
bool parse_hex_double(std::string& text, double& out);

// One byte per trimmed, non-empty item (parse_int, or base 16 with hex).
std::vector<uint8_t>& parse_byte_list(std::vector<uint8_t>& out, const std::string& text,
                                      char delim, bool hex);
// guid: 16 bytes; all zero when the text fits none of the accepted forms.
void parse_guid_text(uint8_t* guid, const std::string& text);
bool parse_guid_fields(const std::string& text, uint8_t* guid);
// Codes: 0x00-0xFF literal, 0xFFFF any byte, 0xFFFE followed by a value.
bool parse_wildcard_pattern(const std::string& text, std::vector<uint16_t>& codes);
bool parse_byte_pattern(const std::string& text, std::vector<uint8_t>& bytes);

bool read_first_token(const std::string& text, std::string& token);
bool take_first_token(std::string& text, std::string& token);
