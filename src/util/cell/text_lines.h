#pragma once
// Byte, wide-character and UTF-16 buffers cut into lines.
#include <cstdint>
#include <string>
#include <vector>

// Lines at LF, each trimmed and kept even when empty; the bytes after the last
// LF form a last line unless they are only CRs (the tail of LF CR ends).
// Clears output; false for an empty buffer.
bool buffer_to_lines(const std::vector<uint8_t>& bytes, std::vector<std::string>& output);

// Complete LF-ended lines of a stream chunk (leading CRs and a CR before the
// LF dropped); consumed = bytes up to and including the last LF, so the tail
// waits for the next chunk. A zero length gives false and changes nothing.
bool split_lines(uint32_t& consumed, std::vector<std::string>& output, const uint8_t* buffer,
                 uint32_t length, bool trim_items, bool skip_empty);

// Detects CR LF, CR, LF or LF CR in the first 1024 bytes and cuts at it; a
// mixed window or none gives false. Clears output; lines trimmed.
bool split_buffer_lines(const uint8_t* buffer, int32_t length, std::vector<std::string>& output);

// Cuts at one character; appends non-empty pieces (output not cleared) and
// counts the delimiters. Returns the length, 0 for a null or empty buffer.
int32_t split_buffer_at(const uint8_t* buffer, int32_t length, char delimiter,
                        std::vector<std::string>& output, uint32_t& delimiter_count,
                        bool trim_items);
int32_t split_wbuffer_at(const wchar_t* buffer, int32_t length, wchar_t delimiter,
                         std::vector<std::wstring>& output, uint32_t& delimiter_count,
                         bool trim_items);
// Cuts at a byte pair held little-endian in pair (CR LF is 0x0A0D).
uint32_t split_buffer_at_pair(const uint8_t* buffer, uint32_t length, uint16_t pair,
                              std::vector<std::string>& output, bool trim_items);

// 8-bit or UTF-16LE text (told by zero bytes near the start) as wide lines,
// with the detection of split_buffer_lines.
bool split_text_lines(const uint8_t* buffer, uint32_t length, std::vector<std::wstring>& output);
// LF-ended UTF-16LE lines, each trimmed; units after the last LF are not taken.
bool utf16_buffer_to_lines(const std::vector<uint8_t>& bytes, std::vector<std::wstring>& output);

// Lines (CR LF or LF separated) that begin with prefix regardless of ASCII
// case, appended whole. length counts a terminating byte. Output not cleared.
bool find_prefixed_lines(const uint8_t* buffer, uint32_t length, const char* prefix,
                         std::vector<std::string>& output, bool all_matches);
