#pragma once
// Lists of numbers and ranges typed as text; items read by the number
// readers (decimal, "0x"/"x" hex, "o" octal).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Cut at the first character of `delims` that occurs (in the set's order);
// pieces that do not read are passed over. Answers that character, or 0.
char parse_u64_list_first_of(std::vector<uint64_t>& values, const std::string& text, bool trim_items,
                             bool keep_empty, const std::string& delims);
// "1-3, 7 ,0x10-0x1f" gives (1,3), (7,7), (16,31). Each side is trimmed; a
// piece with a side that does not read is dropped rather than read as 0.
bool parse_u64_ranges(std::vector<std::pair<uint64_t, uint64_t>>& ranges, const std::string& text,
                      char list_delim, char range_delim);
bool parse_long_words(const std::string& text, std::vector<int64_t>& values);
// Any delimiter but a blank appends to what `values` already holds.
bool parse_long_list(const std::string& text, std::vector<int64_t>& values, char delim);
bool parse_byte_words(const std::string& text, std::vector<uint8_t>& bytes);
