#pragma once
// Byte-signature matchers over extended_pattern: the first match of one
// pattern, the first pattern of a list that matches at its place, every match
// of one pattern, the matches of each pattern of a list, and the entry point
// of a PE image as a file offset. Nothing here allocates while searching or
// reports anything; bad input is a false result.
#include <cstdint>
#include <vector>

#include "ntfs/context/filter_records.h"

// First match anywhere in the buffer (the match place is not read). offset
// is 0 unless a match was found.
bool find_pattern(const uint8_t* buffer, uint32_t length, const extended_pattern& pattern, uint32_t& offset);

// The first pattern, in list order, that matches at its place (1 the first
// minimum-length bytes, 2 the minimum-length bytes at the PE entry point,
// else anywhere). offset is from the buffer start.
bool match_patterns(const uint8_t* buffer, uint32_t length, const std::vector<extended_pattern>& patterns,
                    uint32_t& offset, uint32_t& index);

// base + offset of each successive non-overlapping match (the search goes on
// a minimum length after each match start).
bool find_all_pattern_matches(const uint8_t* buffer, uint32_t length, const extended_pattern& pattern,
                              std::vector<uint64_t>& offsets, uint64_t base);

// For every pattern that matches at its place, its first match offset and
// its list position. entry_point and image_base point into the same memory;
// a null entry point skips the place-2 patterns.
bool match_all_patterns(const uint8_t* buffer, uint32_t length, const uint8_t* image_base,
                        const uint8_t* entry_point, const std::vector<extended_pattern>& patterns,
                        std::vector<uint32_t>& offsets, std::vector<uint32_t>& indexes);

// Largest minimum length of the list; 0 for an empty list.
uint32_t max_pattern_length(const std::vector<extended_pattern>& patterns);

namespace pe {
// File offset of the entry point of the PE image at data, found through the
// section table (a ".text" section, or the one whose virtual range holds the
// entry point). offset is unchanged on failure.
bool get_pe_entrypoint(const uint8_t* data, uint32_t length, uint32_t& offset);
}  // namespace pe
