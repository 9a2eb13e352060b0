/*
 * Builds random numbers and texts from one shared rand() sequence. Everything goes through draw,
 * which seeds on its first call, so each result depends on the draws made before it.
 */
#include "util/kv/random_values.h"

#include <sys/time.h>

#include <cstdlib>

namespace {

bool g_seeded = false;

int draw()
{
    if (!g_seeded) {
        timeval tv{};
        gettimeofday(&tv, nullptr);
        srand(static_cast<unsigned>(tv.tv_usec));
        g_seeded = true;
    }
    return rand();
}

}  // namespace

uint32_t random_byte(uint32_t a, uint32_t b)
{
    uint32_t low = a & 0xFF, high = b & 0xFF;
    if (high < low) {
        uint32_t t = low;
        low = high;
        high = t;
    }
    // After the swap high is at least low, so span is 1 to 256 and never a zero divisor; 10 and 5
    // give span 6, hence 5 to 10.
    uint32_t span = high - low + 1;
    return (low + static_cast<uint32_t>(draw()) % span) & 0xFF;
}

uint32_t random_u32()
{
    uint32_t v = 0;
    // Only the low 8 bits of each draw are used, as rand() may deliver no more than 15.
    for (int i = 0; i < 4; ++i) v = (v << 8) | (static_cast<uint32_t>(draw()) & 0xFF);
    return v;
}

std::string random_printable_string(int32_t n)
{
    std::string s;
    if (n <= 0) return s;
    s.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) s += static_cast<char>('!' + draw() % 94);
    return s;
}

std::string random_hex_string(int32_t n)
{
    std::string s;
    if (n <= 0) return s;
    s.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        int r;
        do r = draw() % 55;
        while (!(r <= 9 || (r >= 49 && r <= 54)));
        s += static_cast<char>('0' + r);
    }
    return s;
}

std::string random_alnum_string(int32_t n)
{
    std::string s;
    if (n <= 0) return s;
    s.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        int r;
        do r = draw() % 75;
        while (!(r <= 9 || (r >= 17 && r <= 42) || r >= 49));
        s += static_cast<char>('0' + r);
    }
    return s;
}

std::string random_upper_string(int32_t n)
{
    std::string s;
    if (n <= 0) return s;
    s.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) s += static_cast<char>('A' + draw() % 26);
    return s;
}

std::string random_digit_string(int32_t n)
{
    // Set before the loop, so n of 0 or less still gives one digit.
    std::string s(1, static_cast<char>('1' + draw() % 9));
    for (int32_t i = 1; i < n; ++i) s += static_cast<char>('0' + draw() % 10);
    return s;
}
