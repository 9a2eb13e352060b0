#pragma once
// Text forms of numbers, byte strings, GUIDs and SIDs. Hex digits are lower case.
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Decimal, or "0x" + hex zero-filled to width digits; width 0 picks 2, 4, 6 or
// 8 digits (0xFE -> 0xfe, 0xFF -> 0x00ff, 0xFFFF -> 0x00ffff, 0xFFFFFF -> 0x00ffffff).
std::string number_to_text(uint64_t value, bool hex, uint32_t width);
// The same text appended to out.
void append_number_text(std::string& out, uint64_t value, bool hex, uint32_t width);
// The text of width 0 written at p, which has room for 20 bytes; its end.
char* put_number_text(char* p, uint64_t value, bool hex);
// Prepares the stream for one number; returns "0x" for hex, else "".
std::string set_number_format(std::ostream& os, bool hex, uint32_t width);
std::ostream& write_labeled_hex(std::ostream& os, const char* label, uint64_t value);
bool int_to_text(int32_t value, std::string& out);
bool u64_to_decimal_text(uint64_t value, std::string& out);
// parse_u64_text, then number_to_text; "NaN" when the text does not read.
std::string u64_to_text(const std::string& text, bool hex, uint32_t width);

std::string& bytes_to_hex(std::string& out, const void* bytes, int32_t count, bool blanks);
bool bytes_to_hex_list(std::string& out, const void* bytes, int32_t count,
                       const std::string& sep, bool prefix);
bool bytes_to_hex_list(std::string& out, const std::vector<uint8_t>& bytes,
                       const std::string& sep, bool prefix);
std::string hex_list_text(const std::vector<uint8_t>& bytes, const std::string& sep);
void write_hex_list(const std::vector<uint8_t>& bytes, std::ostream& os);
// Appends a 16-bytes-a-line dump with a character column to out.
std::string& hex_dump_text(std::string& out, const void* bytes, int32_t count, bool final_newline);
bool c_byte_array_text(const char* name, const std::vector<uint8_t>& bytes, std::string& out);

// GUID in its stored layout (u32, u16, u16 little-endian, 8 bytes) as
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"; guid points at 16 bytes (a null
// pointer gives "").
std::string guid_to_string(const void* guid);
bool get_guid_text(std::string& out, const void* guid);
bool guid_to_chars(char* buf, uint32_t size, const void* guid);
bool format_16_byte_block(std::string& out, std::array<uint8_t, 16> block, uint32_t layout);
bool guid_struct_text(std::string& out, const void* guid);
bool guid_struct_text(std::string& out, const void* guid, uint16_t number);

// "S-rev-auth-sub..." from the stored SID; length is the bytes readable at sid.
bool sid_to_string(std::string& out, const void* sid, uint32_t length);
std::string sid_to_string(const void* sid, uint32_t length);
bool sid_to_string_exact(std::string& out, const void* sid, uint32_t length);
