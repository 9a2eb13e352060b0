#pragma once
// Values joined into one text by style flags, and the header line of a padded
// text table with its column positions.
#include <cstdint>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

// Style flags of write_values: the low four bits give the number of values
// (0: up to the first zero value, 1 to 10 of them).
namespace value_style {
constexpr uint32_t count_mask = 0x0000000F;
constexpr uint32_t sep_bar = 0x00200000;
constexpr uint32_t append = 0x00400000;
constexpr uint32_t lower = 0x00800000;
constexpr uint32_t sep_dot = 0x01000000;
constexpr uint32_t sep_slash = 0x02000000;
constexpr uint32_t sep_backslash = 0x04000000;
constexpr uint32_t upper = 0x08000000;
constexpr uint32_t sep_underscore = 0x10000000;
constexpr uint32_t capital_each = 0x20000000;
constexpr uint32_t capital_first = 0x40000000;
constexpr uint32_t sep_blank = 0x80000000;
}  // namespace value_style

// The separator of the first separator bit set ('_', blank, '.', '/', '\\',
// '|'), "" with none.
const char* separator_of(uint32_t style);
// First letter of every value, of the first value, all upper, all lower, as
// the first matching bit says; ASCII letters only.
void apply_case(std::string& s, uint32_t style, bool first_value);

using value_text_fn = const char* (*)(uint64_t value);

std::ostringstream& write_values(std::ostringstream& stream, uint32_t style, value_text_fn to_text,
                                 const uint64_t* values);
std::string join_values(uint32_t style, value_text_fn to_text, const uint64_t* values);
// Empty the stream, then write the values only when none of them is 0.
std::ostringstream& write_values_2(std::ostringstream& stream, uint32_t style, value_text_fn to_text,
                                   uint64_t v1, uint64_t v2);
std::ostringstream& write_values_3(std::ostringstream& stream, uint32_t style, value_text_fn to_text,
                                   uint64_t v1, uint64_t v2, uint64_t v3);
std::ostringstream& write_values_4(std::ostringstream& stream, uint32_t style, value_text_fn to_text,
                                   uint64_t v1, uint64_t v2, uint64_t v3, uint64_t v4);
std::ostringstream& write_values_5(std::ostringstream& stream, uint32_t style, value_text_fn to_text,
                                   uint64_t v1, uint64_t v2, uint64_t v3, uint64_t v4, uint64_t v5);
std::ostringstream& write_values_6(std::ostringstream& stream, uint32_t style, value_text_fn to_text,
                                   uint64_t v1, uint64_t v2, uint64_t v3, uint64_t v4, uint64_t v5,
                                   uint64_t v6);
std::ostringstream& write_values_7(std::ostringstream& stream, uint32_t style, value_text_fn to_text,
                                   uint64_t v1, uint64_t v2, uint64_t v3, uint64_t v4, uint64_t v5,
                                   uint64_t v6, uint64_t v7);

// Names padded to max(name length, widths[i]) (widths apply only with one per
// name) and joined by the delimiter; the last delimiter becomes three blanks.
// starts gets 0 and the start after each column; widths the final widths;
// name_widths the trimmed, lowercased names with their (largest) width.
bool write_table_header(std::ostream& out, std::vector<uint32_t>& starts,
                        std::map<std::string, uint32_t>& name_widths, std::vector<uint32_t>& widths,
                        const std::vector<std::string>& names, const std::string& delimiter,
                        bool line_end);
// Wide names written as UTF-8; the last delimiter is dropped; always a line end.
bool write_table_header_wide(std::ostream& out, std::vector<uint32_t>& starts,
                             std::map<std::wstring, uint32_t>& name_widths,
                             std::vector<uint32_t>& widths, const std::vector<std::wstring>& names,
                             const std::wstring& delimiter);
