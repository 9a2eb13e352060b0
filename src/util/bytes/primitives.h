#pragma once
// Small byte and number building blocks: byte-order swaps, 64-bit halves,
// byte compares, a little-endian read, a word-sum checksum and array removal.
#include <cstdint>
#include <string>
#include <vector>

#include "util/streams/byte_vectors.h"

uint16_t swap_bytes16(uint16_t v);
uint32_t swap_bytes32(uint32_t v);
uint64_t swap_bytes64(uint64_t v);
bool swap_bytes32_to(uint32_t v, uint32_t& out);

void split_u64(uint64_t v, uint32_t& high, uint32_t& low);
// (low 32 bits of high) << 32 + low, stored and returned.
uint64_t join_u64(uint64_t high, uint32_t low, uint64_t& out);

// Index of the first differing byte; all ones when the first count bytes are
// equal; 0 for a null pointer or a count of 0.
uint64_t first_mismatch(const void* a, const void* b, uint64_t count);

// Byte-by-byte unsigned order from the first stored byte (not GUID-text order).
bool less_16_bytes(const void* a, const void* b);
inline bool operator<(const _16_byte_block& a, const _16_byte_block& b) { return less_16_bytes(&a, &b); }

// The first min(length, 8) bytes, little-endian; 0 for null or length <= 0.
uint64_t read_le_uint(const void* p, int32_t length);
// Whole little-endian 64-bit words added with wrap-around, then the
// remaining bytes one by one.
uint64_t sum_u64_words(const void* p, uint32_t length);
// Moves the later elements down by one; false when index is not below count.
bool remove_at(int32_t index, uint32_t& count, uint64_t* values);
bool is_hex_digit(int c);


// ---- text --------------------------------------------------------------
// Units before the first NUL unit; 0 for null and above 512 units. The
// unbounded form is for the program's own texts, never for disk bytes.
uint32_t utf16_length_max512(const uint16_t* units);
uint32_t utf16_length_z(const uint16_t* units);
// 1 CR LF, 2 CR, 3 LF, 4 LF CR, 6 mixed, 7 none.
uint32_t line_ending_kind(const uint8_t* data, uint32_t length);
uint32_t line_ending_kind_utf16(const uint16_t* units, uint32_t length_bytes);
// Past the first line end (CR LF or LF); false and nothing moved without one.
bool skip_line_utf16(const uint16_t*& units, uint32_t& count);
// RFC 1001 first-level encoding into 32 characters (no terminator); false
// for a name longer than 15 bytes.
bool encode_netbios_name(const uint8_t* name, int32_t length, uint8_t suffix, char* out32);
// LF count + 1 lines; the longest without its LF.
bool text_line_stats(uint32_t& lines, int32_t& longest, const std::string& text);
bool column_widths(std::vector<uint32_t>& widths, const std::vector<std::vector<std::string>>& rows);
bool update_column_widths(std::vector<uint32_t>& widths, const std::vector<std::string>& row, uint32_t max_width);

// ---- system ------------------------------------------------------------
// The running program's path; empty when unknown or too long.
std::wstring executable_path_wide();
// "<unk>" when the system does not tell.
std::string host_name();
