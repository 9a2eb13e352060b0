#pragma once
// Searches over raw buffers (clusters of an image, index blocks, files read
// into memory): byte patterns, fixed-width little-endian values at a stride,
// non-zero blocks and runs of readable text. Results are byte offsets.
//
// No search reads a byte outside its buffer: a pattern or value is compared
// only where all of its bytes lie inside, and every search tests the last
// position at which its pattern or value still fits.
#include <cstdint>
#include <string>
#include <vector>

// ---- pattern searches ----------------------------------------------------
// Matches do not overlap: after a match the scan resumes at its end. With
// skip_table the Boyer-Moore-Horspool bad-character rule is used; both
// methods report the same matches.
bool find_pattern_all(const uint8_t* buffer, uint32_t length, const uint8_t* pattern,
                      uint32_t pattern_length, std::vector<uint64_t>& offsets, uint64_t base,
                      bool skip_table, bool first_only);
bool find_pattern_all(const uint8_t* buffer, uint32_t length, const std::vector<uint8_t>& pattern,
                      std::vector<uint64_t>& offsets, uint64_t base, bool skip_table);
bool find_first_pattern_raw(const uint8_t* buffer, uint32_t length, const uint8_t* pattern,
                            uint32_t pattern_length, uint64_t& offset, bool skip_table);
// offset = base + position, set only when found.
bool find_first_pattern(const uint8_t* buffer, uint32_t length, const std::vector<uint8_t>& pattern,
                        uint64_t& offset, uint64_t base, bool skip_table);
bool find_pattern_all_u32(const uint8_t* buffer, int32_t length, const uint8_t* pattern,
                          uint32_t pattern_length, std::vector<uint32_t>& offsets, bool skip_table,
                          bool first_only);

// Aligned scans. Offsets are appended. From a position p the next one is p + 1,
// except when stride is 0 or p + 1 is a multiple of stride: then the next
// multiple of alignment. Stride 0 tests only multiples of alignment (the FILE
// record carver: alignment 1024).
bool find_pattern_offsets(std::vector<uint64_t>& offsets, const uint8_t* buffer, uint32_t length,
                          const uint8_t* pattern, uint32_t pattern_length, uint32_t stride,
                          uint32_t alignment, bool first_only);
// Both outputs cleared; at each position the first pattern of the list that
// matches there wins.
bool find_patterns_aligned(std::vector<uint64_t>& offsets, std::vector<uint32_t>& pattern_indexes,
                           const uint8_t* buffer, int32_t length,
                           const std::vector<std::vector<uint8_t>>& patterns, uint32_t stride,
                           uint32_t alignment, bool first_only);
// The last match that starts within the final `window` bytes; offset = 0
// first, then its position.
bool find_last_pattern(const uint8_t* buffer, uint32_t length, const uint8_t* pattern,
                       uint32_t pattern_length, uint32_t window, uint64_t& offset);

// ---- value searches (little-endian) ---------------------------------------
// Positions 0, s, 2s, ... with s the stride rounded down to a multiple of the
// width; false for a stride below the width. Offsets are appended.
bool find_u64_offsets(std::vector<uint64_t>& offsets, const uint8_t* buffer, uint32_t length,
                      uint64_t value, uint32_t stride, bool first_only);
bool find_u32_offsets(std::vector<uint64_t>& offsets, const uint8_t* buffer, uint32_t length,
                      uint32_t value, uint32_t stride, bool first_only);
bool find_u16_offsets(std::vector<uint64_t>& offsets, const uint8_t* buffer, uint32_t length,
                      uint16_t value, uint32_t stride);
// Every multiple of 4 whose 8 bytes lie in the buffer.
bool find_u64_at_u32_steps(std::vector<uint64_t>& offsets, const uint8_t* buffer, uint32_t length,
                           uint64_t value, bool first_only);
// One offset vector per value, cleared and sized to the list. With first_only
// only the first equal value at the first matching position is recorded.
bool find_value_offsets_u32(std::vector<std::vector<uint64_t>>& offsets, const uint8_t* buffer,
                            uint32_t length, const std::vector<uint32_t>& values, uint32_t stride,
                            bool first_only);
bool find_value_offsets_u64(std::vector<std::vector<uint64_t>>& offsets, const uint8_t* buffer,
                            uint32_t length, const std::vector<uint64_t>& values, uint32_t stride,
                            bool first_only);

// Whole blocks of block_size bytes (512 when smaller); for each block holding
// a non-zero 64-bit word: base + block offset + index of that word (in words).
// first_only stops after the first such block. length is in bytes.
bool find_nonzero_blocks(std::vector<uint64_t>& offsets, const uint64_t* buffer, uint32_t length,
                         uint32_t block_size, bool first_only, uint64_t base);

// ---- compares and tests ----------------------------------------------------
bool differs_16_bytes(const void* a, const void* b);
bool equals_16_bytes(const void* a, const void* b);
bool bytes_equal(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
bool is_xml_text(const uint8_t* buffer, uint32_t length);
bool string_pointer_table(std::vector<const char*>& addresses, std::vector<uint32_t>& lengths,
                          const std::vector<std::string>& strings);

// ---- readable text ---------------------------------------------------------
// A character is 0x20..0x7E, or with `controls` also TAB, LF and CR. UTF-16
// members take such a byte followed by a zero byte as one character.
bool extract_utf16_strings(const uint8_t* buffer, int32_t length, uint32_t min_length,
                           std::vector<std::string>& strings, std::vector<uint64_t>& offsets,
                           uint64_t base, bool controls, bool append);
bool extract_utf16_text(const uint8_t* buffer, int32_t length, uint32_t min_length,
                        std::vector<std::string>& strings, std::vector<uint64_t>& offsets,
                        bool controls, bool leading_punctuation);
bool extract_ascii_strings(const uint8_t* buffer, int32_t length, uint32_t min_length,
                           std::vector<std::string>& strings, std::vector<uint64_t>& offsets,
                           uint64_t base, bool controls, bool append);
// A run also needs a character other than blank, CR and LF.
bool extract_ascii_text(const uint8_t* buffer, int32_t length, uint32_t min_length,
                        std::vector<std::string>& strings, std::vector<uint64_t>& offsets,
                        bool controls, bool leading_punctuation);
