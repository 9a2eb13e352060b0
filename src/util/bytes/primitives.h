#pragma once
// Small byte and number building blocks: byte-order swaps, 64-bit halves,
// byte compares, a little-endian read, a word-sum checksum and array removal.
#include <cstdint>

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

