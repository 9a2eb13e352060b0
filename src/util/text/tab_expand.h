#pragma once
// TAB expansion in 8-bit and UTF-16LE text and in whole files. The blanks of
// a TAB depend on its column in the line and on the blanks the line already
// received, as stored outputs of the tool expect (width 4: "a" TAB "b" gives
// four blanks).
#include <cstdint>
#include <string>

// Width 0 means 4. False (output untouched) when the text holds no TAB. With
// check_utf16 a text holding the bytes 09 00 is expanded as UTF-16LE.
bool expand_tabs(const uint8_t* data, uint32_t length, uint32_t width, std::string& out, bool check_utf16);
// Appends UTF-16LE bytes to out.
bool expand_tabs_utf16(const uint8_t* data, uint32_t length, uint32_t width, std::string& out);
// Writes the expanded text (or a copy when there is no TAB) to a new file.
bool expand_tabs_in_file(const std::string& input_path, const std::string& output_path, uint32_t width,
                         bool check_utf16);
