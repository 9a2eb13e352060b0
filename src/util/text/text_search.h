#pragma once
// Finding texts from a position, inside byte vectors, and in the runs of
// readable ASCII or UTF-16LE text of raw buffers (recorded as base + byte
// offset).
#include <cstdint>
#include <string>
#include <vector>

// position = just behind the occurrence; npos and false when absent (an
// empty needle at the very end counts as absent).
bool find_after(uint64_t& position, const std::string& text, uint64_t start, const std::string& needle);
// position = start of the occurrence.
bool find_from(uint64_t& position, const std::string& text, uint64_t start, const char* needle);
bool find_from_wide(uint64_t& position, const std::wstring& text, uint64_t start, const wchar_t* needle);
bool find_text_in_bytes(uint64_t& position, const std::vector<uint8_t>& bytes, const std::string& text,
                        uint64_t base);
// The second pattern after (not overlapping) the first.
bool contains_in_order(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& first,
                       const std::vector<uint8_t>& second);
// Every case-insensitive occurrence of needle inside the text runs (leading
// blanks of a run skipped). The UTF-16 scan also finds runs at odd offsets.
bool find_utf16_text_offsets(const std::string& needle, const uint8_t* data, uint64_t length,
                             std::vector<uint64_t>& offsets, int32_t base, bool append);
bool find_ascii_text_offsets(const std::string& needle, const uint8_t* data, uint64_t length,
                             std::vector<uint64_t>& offsets, int32_t base, bool append);
