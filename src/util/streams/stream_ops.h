#pragma once
// Small operations on output streams: runs of blanks, a 16-byte hex line and
// moving the put position.
#include <cstdint>
#include <ostream>

// Writes n blanks; the fill character stays blank afterwards.
void write_spaces(std::ostream& out, uint32_t n);
// Sixteen bytes as two-digit lower-case hex with one blank between them; the
// stream keeps hex, right alignment and fill '0'.
std::ostream& write_hex16(const uint8_t* bytes, std::ostream& out);
std::ostream& write_hex16_line(const uint8_t* bytes, std::ostream& out);
// Moves the put position back by n (to the start when n is larger).
bool rewind_put_position(std::ostream& out, int32_t n);
bool rewind_put_position_wide(std::wostream& out, int32_t n);
// 0 for a failed stream or one that cannot tell its position.
uint64_t put_position(std::ostream& out);
