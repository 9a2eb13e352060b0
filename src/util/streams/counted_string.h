#pragma once
// Counted strings: a length prefix of one byte (0-127, top bit clear) or two
// bytes (top bit of the first set, 15 bits big-endian), then the bytes.
#include <cstdint>
#include <string>
#include <vector>

// Reads one counted string; returns the bytes used (0 when not even the
// prefix is there; the prefix size alone when the text is cut short).
uint32_t read_counted_string(std::string& out, const uint8_t* bytes, uint32_t available);
uint32_t read_counted_string(std::string& out, const std::vector<uint8_t>& bytes);
