#include "util/bytes/primitives.h"

#include <cstring>

uint16_t swap_bytes16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
uint32_t swap_bytes32(uint32_t v) { return __builtin_bswap32(v); }
uint64_t swap_bytes64(uint64_t v) { return __builtin_bswap64(v); }

bool swap_bytes32_to(uint32_t v, uint32_t& out) {
    out = swap_bytes32(v);
    return true;
}

void split_u64(uint64_t v, uint32_t& high, uint32_t& low) {
    high = uint32_t(v >> 32);
    low = uint32_t(v);
}

uint64_t join_u64(uint64_t high, uint32_t low, uint64_t& out) {
    out = (uint64_t(uint32_t(high)) << 32) + low;
    return out;
}

uint64_t first_mismatch(const void* a, const void* b, uint64_t count) {
    if (!a || !b || count == 0) return 0;
    auto pa = static_cast<const uint8_t*>(a), pb = static_cast<const uint8_t*>(b);
    for (uint64_t i = 0; i < count; ++i)
        if (pa[i] != pb[i]) return i;
    return ~uint64_t(0);
}

bool less_16_bytes(const void* a, const void* b) { return std::memcmp(a, b, 16) < 0; }

uint64_t read_le_uint(const void* p, int32_t length) {
    if (!p || length <= 0) return 0;
    auto b = static_cast<const uint8_t*>(p);
    int32_t n = length < 8 ? length : 8;
    uint64_t v = 0;
    for (int32_t i = n - 1; i >= 0; --i) v = (v << 8) | b[i];
    return v;
}

uint64_t sum_u64_words(const void* p, uint32_t length) {
    if (!p || length == 0) return 0;
    auto b = static_cast<const uint8_t*>(p);
    uint64_t sum = 0;
    uint32_t words = length / 8;
    for (uint32_t i = 0; i < words; ++i) sum += read_le_uint(b + 8 * i, 8);
    for (uint32_t i = words * 8; i < length; ++i) sum += b[i];
    return sum;
}

bool remove_at(int32_t index, uint32_t& count, uint64_t* values) {
    if (index < 0 || uint32_t(index) >= count || !values) return false;
    std::memmove(values + index, values + index + 1, (count - uint32_t(index) - 1) * sizeof(uint64_t));
    --count;
    return true;
}

bool is_hex_digit(int c) {
    uint8_t b = uint8_t(c);
    return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F');
}

