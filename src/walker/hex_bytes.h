#pragma once
// Bytes as two lower-case hexadecimal digits and a blank each.
#include <cstdint>
#include <ostream>

// Leaves the stream in hexadecimal with fill '0'; a null pointer or a count
// of 0 writes nothing.
std::ostream& write_hex_bytes(std::ostream& out, const uint8_t* bytes, uint32_t count);
