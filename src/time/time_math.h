#pragma once
// Small calendar and checked-arithmetic helpers shared by the time sources.
#include <cstdint>

namespace qe {

inline bool is_leap_year(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

inline int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
// From the remainder, so that values near the ends of the range cannot
// overflow the product of the quotient and b.
inline int64_t floor_mod(int64_t a, int64_t b) {
    int64_t r = a % b;
    if (r != 0 && ((r < 0) != (b < 0))) r += b;
    return r;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12), and back.
inline int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = floor_div(y, 400);
    const unsigned yoe = (unsigned)(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (int64_t)doe - 719468;
}
inline void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = floor_div(z, 146097);
    const unsigned doe = (unsigned)(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = (int64_t)yoe + era * 400 + (m <= 2);
}

// MS-DOS words; an odd second counts up (59 s gives 30 two-second units).
inline uint16_t dos_date_word(unsigned year, unsigned month, unsigned day) {
    return (uint16_t)((year - 1980) * 512 + month * 32 + day);
}
inline uint16_t dos_time_word(unsigned hour, unsigned minute, unsigned second) {
    return (uint16_t)(hour * 2048 + minute * 32 + (((second / 2) + (second % 2)) & 0x1F));
}

// base + n * unit as a FILETIME; false when the result is negative or does
// not fit in 63 bits.
inline bool checked_filetime(int64_t base, int64_t n, int64_t unit, uint64_t* out) {
    __int128 r = (__int128)base + (__int128)n * unit;
    if (r < 0 || r > (__int128)INT64_MAX) return false;
    *out = (uint64_t)r;
    return true;
}

// A zone offset in hours as whole seconds (the float product truncated);
// false for an offset that is not finite or whose seconds do not fit in 64
// bits, where the conversion would be undefined.
inline bool hours_to_offset_seconds(float hours, int64_t* out) {
    const float seconds = hours * 3600.0f;
    if (!(seconds > -9.2e18f && seconds < 9.2e18f)) return false;
    *out = (int64_t)seconds;
    return true;
}

}  // namespace qe
