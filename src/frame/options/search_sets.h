#pragma once
// Small library operations beside the option object: a Horspool byte search,
// differences of ordered u64 sets, and a file filter that removes one markup
// element from a file.
#include <cstdint>
#include <set>
#include <vector>

// Offset of the first occurrence of pattern in buffer; false (position 0)
// when there is none or the arguments are unusable.
bool find_bytes_horspool(uint64_t& position, const uint8_t* buffer, uint64_t buffer_length,
                         const uint8_t* pattern, int32_t pattern_length);
// out = a - b ascending; true when that is empty (a lies in b); false for an empty a.
bool set_difference_u64(std::vector<uint64_t>& out, const std::set<uint64_t>& a, const std::set<uint64_t>& b);
// out = values in exactly one set; true when the sets hold the same values.
bool set_symmetric_difference_u64(std::vector<uint64_t>& out, const std::set<uint64_t>& a,
                                  const std::set<uint64_t>& b);
// Removes every element of name from the file (a file starting FF FE is read
// as UTF-16LE) and writes the rest to output_path, or back over the input.
// The output is replaced through a new file, so a failure leaves it as it was.
bool strip_xml_element_from_file(const char* input_path, const char* output_path, const char* name);
