#pragma once
// Hex views of raw buffers: lines of up to 16 bytes with an offset column,
// the bytes as two-digit pairs (an extra blank after the eighth) and a
// character column ('.' outside 0x20..0x7E).
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "util/dump/field_dump.h"
#include "util/hexview/qe_hex_view.h"

// Called after each line with the caller's context, the line's start index
// and the end index of the view.
using hex_line_callback = void (*)(uint64_t context, uint64_t line_start, uint64_t end);

// Buffers above this size get a one-line message instead of a view.
constexpr uint64_t k_hex_view_limit = 0x1000000;

// Every view prints `base` on its first line (the offset of the byte at the
// start index) and 16 more on each further line; its end is clamped to the
// buffer. The views over raw pointers and vectors wrap the caller's bytes in a
// view qe::binary_data (no copy).

// Hex lines (write_hex_line) from start up to min(end, size), "\n" after each.
void hex_view_lines(std::ostream& os, const qe::binary_data& data, uint64_t start, uint64_t end, uint64_t base,
                    bool show_offset, hex_line_callback callback = nullptr, uint64_t context = 0);
void hex_view_vector(const std::vector<uint8_t>& bytes, std::ostream& os, uint64_t start, uint64_t base);
// One summary line "0x000200 : value 0x00 : 0x200 bytes" when every byte
// from start is the same, else hex_view_vector.
void hex_view_vector_or_fill(const std::vector<uint8_t>& bytes, std::ostream& os, uint64_t start, uint64_t base);
void hex_view_raw(const uint8_t* data, uint32_t size, std::ostream& os, uint64_t start, uint64_t base,
                  bool show_offset);

// One line of count (<= 16) bytes; no line end. Offsets of 2^32 and above
// show only the digits of bits 32..47 that they need ("1 0000 0000:  ")
// unless bits 48..63 are set.
void write_hex_line_compact(std::ostream& os, const qe::binary_data& data, uint64_t start, uint32_t count,
                            uint64_t offset, bool show_offset);
void write_hex_line_compact(std::ostream& os, const uint8_t* data, uint64_t start, uint32_t count, uint64_t offset,
                            bool show_offset);

// The compact lines into out (cleared first), "\n" after each.
void hex_view_to_string(std::string& out, const qe::binary_data& data, uint64_t start, uint64_t end, uint64_t base,
                        bool show_offset, hex_line_callback callback = nullptr, uint64_t context = 0);
// Over the first `end` bytes at data.
void hex_view_to_string(std::string& out, const uint8_t* data, uint64_t start, uint64_t end, uint64_t base,
                        bool show_offset, hex_line_callback callback = nullptr, uint64_t context = 0);

// The whole buffer from start, offsets shown, no size limit.
void hex_view_buffer_text(const uint8_t* data, uint32_t size, std::string& out, uint64_t start, uint64_t base,
                          hex_line_callback callback = nullptr, uint64_t context = 0);

// As hex_view_buffer_text, written to the stream in one piece; above the
// size limit only "size to big to output: size 0x<size>" and a line end.
void hex_view_buffer(const uint8_t* data, uint32_t size, std::ostream& os, uint64_t start, uint64_t base,
                     hex_line_callback callback = nullptr, uint64_t context = 0);
// hex_view_buffer from index 0 into the target's stream, only when it is on.
void hex_view_to_target(dump_target& target, const uint8_t* data, uint32_t size, uint64_t base);

// The hex-line layout as UTF-16LE text (no colon after the offset), each
// line followed by CR LF; no byte-order mark.
void write_hex_line_utf16(std::ostream& os, const qe::binary_data& data, uint64_t start, uint32_t count,
                          uint64_t offset);
void hex_view_utf16(std::ostream& os, const qe::binary_data& data, uint64_t start, uint64_t end, uint64_t base);
void hex_view_buffer_utf16(const uint8_t* data, uint32_t size, std::ostream& os, uint64_t start, uint64_t base);

// Without `strings`: every byte as two lower-case digits, one blank between
// bytes, no line end (the stream keeps hex, right adjustment and fill '0').
// With `strings`: the printable ASCII and UTF-16LE runs of at least
// min_length characters (no TAB, CR or LF inside) in offset order, an ASCII
// run before a UTF-16LE one at the same offset, joined by separator.
// False for no data, a length below min_length with `strings`, or no run.
bool hex_dump(std::ostream& os, const uint8_t* data, uint32_t length, bool strings, uint32_t min_length,
              const std::string& separator);
