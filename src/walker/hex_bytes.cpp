/*
 * Writes a byte buffer to a stream as hexadecimal text.
 */
#include "walker/hex_bytes.h"

#include <iomanip>

std::ostream& write_hex_bytes(std::ostream& out, const uint8_t* bytes, uint32_t count)
{
    out << std::hex << std::setfill('0');
    if (!bytes) return out;
    // setw lasts for one insertion; unsigned stops the byte printing as a character.
    for (uint32_t i = 0; i < count; ++i) out << std::setw(2) << unsigned(bytes[i]) << ' ';
    return out;
}
