#pragma once
// Conversions between narrow strings (UTF-8 by convention), wide strings (one
// code point per 32-bit wchar_t) and UTF-16LE as Windows stores it on disk.
//
// No locale or code page is consulted. Outputs are cleared first unless a
// function says otherwise; nothing throws and nothing prints. Converters that
// return by value give an empty result on failure, never a partial one; the
// boolean ones keep the prefix decoded before a fault.
#include <cstdint>
#include <string>
#include <vector>

namespace uni {

// Holds no state anybody reads; kept so that the process has its one instance.
class utf8_locale {
public:
    utf8_locale();
    virtual ~utf8_locale();
    int32_t m_field1 = 0;
    int32_t m_field2 = 0;
};
extern utf8_locale utf8_locale_instance;

// --- wide <-> UTF-8 ------------------------------------------------------
// A character of 0x110000 or more (read unsigned) silently ends the text.
std::string to_utf8(const std::wstring& text);
void to_utf8(std::string& out, const std::wstring& text);
void wide_to_utf8(std::string& out, const std::wstring& text);
void utf32_to_utf8(std::string& out, const std::vector<uint32_t>& code_points);

// Empty on empty or malformed input.
std::wstring to_wide(const std::string& utf8);
std::wstring to_wide(const std::vector<uint8_t>& utf8);
// One wide character per unit, no surrogate pairing.
std::wstring to_wide(const std::vector<uint16_t>& units);
// false for empty input; false on malformed input with the prefix kept.
bool utf8_to_wide(std::wstring& out, const std::string& utf8);
bool utf8_to_wide(std::wstring& out, const std::vector<uint8_t>& utf8);
bool utf8_to_utf32(std::wstring& out, const std::string& utf8);
// One unit per character: its low 16 bits.
std::vector<uint16_t> wide_to_units(const std::wstring& text);

// --- UTF-16LE ------------------------------------------------------------
// Decodes the even part of the bytes; false for fewer than 2 bytes, a bad high
// surrogate (out stays empty) or an empty result.
bool utf16_to_wide(std::wstring& out, const std::vector<uint8_t>& utf16le);
// byte_count is the number of bytes readable at units (an odd last byte is
// ignored). 0 or 1: false, out untouched. -1: out cleared, false. Lone low
// surrogates pass through; a bad high surrogate fails with the prefix kept.
// units may have any alignment.
bool utf16_to_utf8(std::string& out, const void* units, int32_t byte_count);
bool utf16_to_utf8(std::string& out, const std::string& utf16le_bytes);
bool utf16_to_utf8(std::string& out, const std::vector<uint8_t>& utf16le);

bool to_utf8_list(std::vector<std::string>& out, const std::vector<std::wstring>& in);
bool to_wide_list(std::vector<std::wstring>& out, const std::vector<std::string>& in);

bool utf8_to_code_points(std::vector<uint32_t>& out, const std::string& utf8);
bool utf16_to_code_points(std::vector<uint32_t>& out, const std::vector<uint16_t>& units);
// false unless the byte count is non-zero and even.
bool utf16_to_code_points(std::vector<uint32_t>& out, const std::vector<uint8_t>& utf16le);
bool code_points_to_utf16(std::vector<uint16_t>& out, const std::vector<uint32_t>& code_points);
bool utf8_to_utf16(std::vector<uint16_t>& out, const std::string& utf8);
bool utf8_to_utf16(std::vector<uint16_t>& out, const std::vector<uint8_t>& utf8);

// Null pointer or zero length leaves out untouched; else exactly length / 2 units.
void bytes_to_utf16_units(std::vector<uint16_t>& out, const uint8_t* bytes, uint32_t length);
void bytes_to_utf16_units(std::vector<uint16_t>& out, const std::vector<uint8_t>& bytes);
bool utf16_to_utf8_bytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& utf16le);
std::string utf16_bytes_to_utf8(const std::vector<uint8_t>& utf16le);

// --- byte vectors, Latin-1, lengths --------------------------------------
std::string bytes_to_string(const std::vector<uint8_t>& bytes);
bool string_to_bytes(std::vector<uint8_t>& out, const std::string& text);
// UTF-8 bytes of the text plus one zero byte; false for empty text.
bool convert_into_list(std::vector<uint8_t>& out, const std::wstring& text);
bool latin1_to_utf8(std::string& out, const std::string& latin1);
// Number of code points; 0 for empty or malformed text.
int32_t utf8_length(const std::string& utf8);
// Bytes of the longest start of `text` of at most `max` bytes that does not
// end inside a UTF-8 sequence: a name or a cell cut there stays as well
// formed as it was.
size_t utf8_cut_length(const std::string& text, size_t max);

// --- byte-order marks: appended, the same vector returned ----------------
std::vector<uint8_t>& add_bom_utf8(std::vector<uint8_t>& v);
std::vector<uint8_t>& add_bom_utf16le(std::vector<uint8_t>& v);
std::vector<uint8_t>& add_bom_utf16be(std::vector<uint8_t>& v);
std::vector<uint8_t>& add_bom_utf32le(std::vector<uint8_t>& v);
std::vector<uint8_t>& add_bom_utf32be(std::vector<uint8_t>& v);
std::vector<uint8_t>& add_bom_utf7(std::vector<uint8_t>& v);
std::vector<uint8_t>& add_bom_utf_ebcdic(std::vector<uint8_t>& v);
std::vector<uint8_t>& add_bom_scsu(std::vector<uint8_t>& v);
std::vector<uint8_t>& add_bom_bocu1(std::vector<uint8_t>& v);

}  // namespace uni
