#pragma once
// Searches of raw byte blocks for values that can be timestamps, for carving.
// Values are read little-endian at any alignment; every read stays inside the
// given length.
#include <cstdint>
#include <vector>

#include "time/qe_time.h"

// Aligned 8-byte words whose value lies within [lowest, highest] (unsigned,
// both included). After a hit the scan moves on by stride bytes (a positive
// multiple of 8), otherwise by one word. offsets receive base + 8 * word
// index in ascending order; true when at least one was found. A null buffer,
// a length below 8 or a bad stride give false and an empty vector.
bool scan_time_values(std::vector<uint64_t>& offsets, const uint8_t* buffer, int32_t length, uint64_t base,
                      uint64_t lowest, uint64_t highest, int32_t stride);

// Every byte position that holds a whole 32-bit value, as a unix time; the
// valid ones with their positions (within the buffer, no base).
// False only for a refused buffer (null or below 8 bytes).
bool scan_u32_unix_times(const uint8_t* buffer, uint64_t length, std::vector<qe::time>& times,
                         std::vector<uint64_t>& offsets);
// Every byte position that holds a whole 64-bit value, as a unix time and
// then as a FILETIME.
bool scan_u64_unix_or_filetimes(const uint8_t* buffer, uint64_t length, std::vector<qe::time>& times,
                                std::vector<uint64_t>& offsets);
