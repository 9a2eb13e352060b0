#pragma once
// Hex views of raw buffers: lines of up to 16 bytes with an offset column,
// the bytes as two-digit pairs (an extra blank after the eighth) and a
// character column ('.' outside 0x20..0x7E).
#include <cstdint>
#include <ostream>
#include <string>

// Called after each line with the caller's context, the line's start index
// and the end index of the view.
using hex_line_callback = void (*)(uint64_t context, uint64_t line_start, uint64_t end);

// Buffers above this size get a one-line message instead of a view.
constexpr uint64_t k_hex_view_limit = 0x1000000;

// One line of count (<= 16) bytes from data + start; no line end. Offsets of
// 2^32 and above show only the digits of bits 32..47 that they need
// ("1 0000 0000:  ") unless bits 48..63 are set.
void write_hex_line_compact(std::ostream& os, const uint8_t* data, uint64_t start, uint32_t count, uint64_t offset,
                            bool show_offset);

// The lines for indexes start..end of data into out (cleared first), "\n"
// after each; the first line shows `base`. end must not exceed the buffer.
void hex_view_to_string(std::string& out, const uint8_t* data, uint64_t start, uint64_t end, uint64_t base,
                        bool show_offset, hex_line_callback callback = nullptr, uint64_t context = 0);

// The whole buffer from start, offsets shown, no size limit.
void hex_view_buffer_text(const uint8_t* data, uint32_t size, std::string& out, uint64_t start, uint64_t base,
                          hex_line_callback callback = nullptr, uint64_t context = 0);

// As hex_view_buffer_text, written to the stream in one piece; above the
// size limit only "size to big to output: size 0x<size>" and a line end.
void hex_view_buffer(const uint8_t* data, uint32_t size, std::ostream& os, uint64_t start, uint64_t base,
                     hex_line_callback callback = nullptr, uint64_t context = 0);

// Without `strings`: every byte as two lower-case digits, one blank between
// bytes, no line end (the stream keeps hex, right adjustment and fill '0').
// With `strings`: the printable ASCII and UTF-16LE runs of at least
// min_length characters (no TAB, CR or LF inside) in offset order, an ASCII
// run before a UTF-16LE one at the same offset, joined by separator.
// False for no data, a length below min_length with `strings`, or no run.
bool hex_dump(std::ostream& os, const uint8_t* data, uint32_t length, bool strings, uint32_t min_length,
              const std::string& separator);
