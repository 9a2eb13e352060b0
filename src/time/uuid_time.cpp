/*
 * Decodes the time, clock sequence and node of a version-1 UUID; the vector form picks the start,
 * checks the bounds and passes on a pointer.
 */
#include "time/uuid_time.h"

#include <cstddef>

namespace {
// 100 ns ticks from the Gregorian reform (1582-10-15) to 1601-01-01.
constexpr uint64_t gregorian_to_1601 = 5748192000000000ULL;
}  // namespace

bool uuid_v1_fields(uint64_t& filetime, uint16_t& clock_sequence, std::vector<uint8_t>& node,
                    const uint8_t* uuid) {
    filetime = 0;
    clock_sequence = 0;
    node.clear();
    uint64_t v = 0;
    // Bytes 7 down to 0 build one little-endian word, so the version lands in its top four bits
    // and the 60-bit tick count below.
    for (int i = 7; i >= 0; --i) v = (v << 8) | uuid[i];
    uint64_t stamp = v & 0x0FFFFFFFFFFFFFFFULL;
    if ((v >> 60) != 1 || stamp < gregorian_to_1601) return false;
    filetime = stamp - gregorian_to_1601;
    // Big-endian, unlike the time fields; the mask drops the two variant bits.
    clock_sequence = (uint16_t)(((unsigned)uuid[8] << 8 | uuid[9]) & 0x3FFF);
    node.assign(uuid + 10, uuid + 16);
    return true;
}

bool uuid_v1_fields_at(uint64_t& filetime, uint16_t& clock_sequence, std::vector<uint8_t>& node,
                       const std::vector<uint8_t>& bytes, uint32_t offset) {
    filetime = 0;
    clock_sequence = 0;
    node.clear();
    std::size_t start = offset;
    if (offset == 0 && bytes.size() > 8 && bytes[0] == '{') start = 1;
    // Testing start first keeps the subtraction from wrapping.
    if (start > bytes.size() || bytes.size() - start < 16) return false;
    return uuid_v1_fields(filetime, clock_sequence, node, bytes.data() + start);
}
