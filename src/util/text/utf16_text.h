#pragma once
// UTF-16 framing helpers: NUL termination, byte limits, lines, multi-strings,
// a counted UTF-16 string, and a few wide-text helpers. Decoding itself is uni's.
//
// Byte lengths are signed 32-bit. -1 means "NUL-terminated, at most 500
// units" and is meant for in-memory text only: data read from disk is always
// given with the number of bytes actually available. Buffers may have any
// alignment.
#include <cstdint>
#include <string>
#include <vector>

uint32_t utf16_length(const std::vector<uint16_t>& units);  // less a trailing NUL
// Bytes sign-extended to units, LF as CR LF, NUL-terminated; null for no input.
uint16_t* ascii_to_utf16z(std::vector<uint16_t>& out, const char* text);
uint16_t* ascii_to_utf16z(std::vector<uint16_t>& out, const std::string& text);
uint16_t* format_utf16z(std::vector<uint16_t>& out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Characters cut to 16 bits, LF as CR LF, no NUL.
uint16_t* wstring_to_utf16(std::vector<uint16_t>& out, const wchar_t* text);
uint16_t* wstring_to_utf16(std::vector<uint16_t>& out, const std::wstring& text);
bool trim_utf16_nuls(std::vector<uint16_t>& units);
int32_t escape_utf16_chars(std::vector<uint16_t>& units, const std::wstring& chars);

// Units up to byte_length / 2 or the first NUL, decoded (unit by unit when the
// decoder refuses them); returns the bytes taken.
int32_t utf16_to_wstring(const void* buf, std::wstring& out, int32_t byte_length);
// As utf16_to_wstring, into UTF-8; with count_terminator adds 2 when a unit was
// taken and the terminator lies inside byte_length.
int32_t utf16_to_string(const void* buf, std::string& out, int32_t byte_length,
                        bool count_terminator);
// Every unit of byte_length / 2, NUL units included: a counted name (of a
// $FILE_NAME or an index entry) may hold a NUL, and what follows it is still
// the name. Returns the bytes taken.
int32_t counted_utf16_to_wstring(const void* buf, std::wstring& out, int32_t byte_length);
int32_t counted_utf16_to_string(const void* buf, std::string& out, int32_t byte_length);
std::string utf16_to_string(const void* buf);                     // in-memory text only
std::string& utf16_to_string(const void* buf, std::string& out);  // in-memory text only
void utf16_to_string_count(const void* buf, std::string& out, int32_t& count,
                           int32_t byte_length);
bool split_utf16_path(const void* buf, std::wstring& dir, std::wstring& name);  // in-memory
int32_t utf16_multi_to_wstrings(const void* buf, std::vector<std::wstring>& out,
                                int32_t byte_length);
std::string read_utf16_line(const uint16_t*& cursor, int32_t& remaining, bool continuation);
bool split_text_lines_utf8(const void* buf, int32_t length, bool trim, bool skip_empty,
                           std::vector<std::string>& out);

// Wide-text helpers.
void widen_bytes(const std::string& bytes, std::wstring& out);  // sign-extended
bool find_after_wide(uint64_t& pos, const std::wstring& text, uint64_t start, const wchar_t* what);
void to_utf8_strings(std::vector<std::string>& out, const std::vector<std::wstring>& in);
void to_utf8_strings(const std::vector<std::wstring>& in, std::vector<std::string>& out);
bool wide_args_to_utf8(std::vector<std::string>& out, int32_t count, const wchar_t* const* args);
std::string wcs_to_utf8(const wchar_t* text);
std::string& wcs_to_utf8(const wchar_t* text, std::string& out);
// size in bytes (4 per character), updated.
bool filter_xml_element_wide(wchar_t* buf, int32_t& size, const wchar_t* name);

// Counted UTF-16 string in the shape of the Windows UNICODE_STRING.
class _UNICODE_STRING_EX {
public:
    uint16_t Length = 0;         // bytes in use
    uint16_t MaximumLength = 0;  // capacity in bytes
    uint16_t* Buffer = nullptr;
    uint8_t owns_buffer = 0;

    _UNICODE_STRING_EX(uint16_t* buffer, uint16_t maximum_length);
    _UNICODE_STRING_EX(uint16_t* buffer, uint16_t length, uint16_t maximum_length);
    explicit _UNICODE_STRING_EX(uint16_t capacity_units);
    virtual ~_UNICODE_STRING_EX();
    _UNICODE_STRING_EX(const _UNICODE_STRING_EX&) = delete;
    _UNICODE_STRING_EX& operator=(const _UNICODE_STRING_EX&) = delete;

    // Appends the text and a NUL unit (both counted in Length).
    _UNICODE_STRING_EX& append(const char* text);
    _UNICODE_STRING_EX& append(const wchar_t* text);
    void clear();
};
