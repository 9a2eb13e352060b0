#pragma once
// Little-endian loads at a pointer whose bytes the caller has already bounded
// (a fixed-size buffer, a length checked once for many fields). Reads driven
// by lengths and offsets from the evidence go through byte_view.h instead.
#include <cstdint>
#include <cstring>

namespace le {
inline uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint64_t u64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
}  // namespace le
