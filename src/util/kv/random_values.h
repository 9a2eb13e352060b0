#pragma once
// Random bytes, words and short texts for test data and padding. They draw
// from the C library's rand(), seeded once per process from the clock's
// microseconds: predictable by design and never fit for anything that must
// be secret (keys, tokens, names an attacker must not guess).
#include <cstdint>
#include <string>

// A byte from the smaller to the larger of a and b (each taken as a byte).
uint32_t random_byte(uint32_t a, uint32_t b);
// Four draws, the first one the most significant byte.
uint32_t random_u32();

// n characters each; n <= 0 gives "".
std::string random_printable_string(int32_t n);  // '!' to '~'
std::string random_hex_string(int32_t n);        // 0-9, a-f
std::string random_alnum_string(int32_t n);      // 0-9, A-Z, a-z
std::string random_upper_string(int32_t n);      // A-Z
// At least one digit, the first one 1-9.
std::string random_digit_string(int32_t n);
