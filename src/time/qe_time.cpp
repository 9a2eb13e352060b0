/*
 * Builds a point in time from many timestamp encodings and keeps it in several forms at once. The
 * constructors clear the object, convert their input to 100-nanosecond ticks since 1601 and pass
 * the count to set_filetime, which derives the UTC fields, DOS words and local fields and decides
 * validity. A conversion that fails leaves is_valid at 0, so callers test that flag. Date
 * arithmetic goes back through set_filetime to keep the forms in step. The free functions at the
 * end handle local offsets and validity checks on plain FILETIMEs.
 */
#include "time/qe_time.h"

#include <sys/time.h>

#include <cmath>
#include <cstring>

#include "time/time_convert.h"
#include "time/time_format.h"
#include "time/time_math.h"

namespace qe {

namespace {

// Signed copies, so that sums with negative counts are not converted to unsigned.
constexpr int64_t ticks_s = (int64_t)ticks_per_second;
constexpr int64_t unix_epoch = (int64_t)epoch::unix_1970;

// base + value * unit with the value unsigned; false when it does not fit.
bool checked_filetime_u(uint64_t base, uint64_t value, uint64_t unit, uint64_t* out) {
    // The 128-bit product cannot overflow, as 2^64 times 10,000,000 is far below 2^128. The limit
    // is INT64_MAX because set_filetime refuses bit 63. On failure *out is left alone.
    unsigned __int128 r = (unsigned __int128)base + (unsigned __int128)value * unit;
    if (r > (unsigned __int128)INT64_MAX) return false;
    *out = (uint64_t)r;
    return true;
}

// Whole-tick count of a double seconds value past an epoch, or false when it
// is not finite or lies outside the FILETIME range.
bool double_seconds_to_filetime(int64_t base, double value, uint64_t* out) {
    if (!std::isfinite(value)) return false;
    // This rough check comes first because converting an out-of-range double to int64_t is
    // undefined. It allows one second below zero for rounding; the exact test follows on the
    // 128-bit sum.
    double approx = (double)base + value * 1e7;
    if (approx < -1e7 || approx > 9.2e18) return false;
    // Seconds and fraction are scaled apart because doubles near 1.3e17, a present-day FILETIME,
    // lie 16 apart and would lose single ticks. 1.5 gives 1 second and 5,000,000 ticks; -1.5 gives
    // -1 and -5,000,000.
    double i = std::trunc(value);
    int64_t whole = (int64_t)i;
    int64_t frac_ticks = (int64_t)((value - i) * 1e7);
    __int128 r = (__int128)base + (__int128)whole * ticks_s + frac_ticks;
    if (r < 0 || r > (__int128)INT64_MAX) return false;
    *out = (uint64_t)r;
    return true;
}

}  // namespace

time::time() { reset(); }

void time::reset() {
    unix_seconds = 0;
    filetime = 0;
    filetime_low = filetime_high = 0;
    dos_date = dos_time = 0;
    std::memset(&local_tm, 0, sizeof(local_tm));
    utc = systemtime_ex{};
    is_valid = 0;
    local_failed = 0;
}

// The early exits differ in what they have written. 0 changes nothing but is_valid, while a value
// with bit 63 set or in the first second of 1970 has already replaced filetime and its halves,
// though utc is not recomputed.
bool time::set_filetime(uint64_t ft, bool with_local) {
    is_valid = 0;
    if (ft == 0) return false;
    filetime = ft;
    filetime_low = (uint32_t)ft;
    filetime_high = (uint32_t)(ft >> 32);
    if (ft >> 63) return false;
    // Before 1970 this unsigned difference wraps, so unix_seconds is no usable count then; the
    // local conversion below tests ft itself for that case.
    uint64_t since_1970 = ft - epoch::unix_1970;
    unix_seconds = since_1970 / ticks_per_second;
    // The first second of 1970 stands for "no time" in unix-based sources;
    // earlier FILETIMEs give a large unsigned difference and pass.
    if (since_1970 < ticks_per_second) return false;
    filetime_to_systemtime_ex(&utc, ft);
    // Other years leave the DOS words unwritten, which means 0 in a freshly reset object.
    if (utc.wYear >= 1980 && utc.wYear <= 2037) {
        dos_date = dos_date_word(utc.wYear, utc.wMonth, utc.wDay);
        dos_time = dos_time_word(utc.wHour, utc.wMinute, utc.wSecond);
    }
    local_failed = 0;
    struct tm lt;
    // A failed local conversion raises local_failed and nothing more; the time can still be valid.
    if (!with_local) {
        std::memset(&local_tm, 0, sizeof(local_tm));
    } else if (ft < epoch::unix_1970 || !local_tm_from_unix((int64_t)unix_seconds, &lt)) {
        local_failed = 1;
    } else {
        local_tm = lt;
    }
    // Judged on the value alone: a time that the machine's zone moves back
    // into the year 3000 is as implausible as it is under UTC, so the same
    // bytes give the same rows, messages and status in every zone.
    is_valid = (utc.wYear >= 1900 && utc.wYear <= 3000) ? 1 : 0;
    return is_valid != 0;
}

bool time::set_filetime_fraction(uint64_t ft, double ticks) {
    // Written as a negated range so that NaN is refused too. The upper limit is about 208 days of
    // ticks.
    if (!(ticks >= 0.0 && ticks < 1.8e14)) {
        is_valid = 0;
        return false;
    }
    uint64_t whole = (uint64_t)ticks;
    // Compared by subtraction, since ft + whole could wrap.
    if (ft > (uint64_t)INT64_MAX - whole) {
        is_valid = 0;
        return false;
    }
    if (!set_filetime(ft + whole)) return false;
    systemtime_ex st;
    // utc is computed again from the starting ft and the untruncated ticks: with 2.5 ticks
    // filetime moves by 2, but the helper still sees the half. If the helper fails, the fields
    // from set_filetime stay.
    if (filetime_to_systemtime_ex_fraction(ft, &st, ticks)) utc = st;
    return is_valid != 0;
}

// A return before the end leaves the object as reset made it, apart from nothing else set. type
// must be one code; a combination of bits ends in default.
time::time(uint64_t value, uint32_t type) {
    reset();
    uint64_t ft = 0;
    switch (type) {
    case time_type::filetime:
        ft = value;
        break;
    case time_type::chrome:
        // Chrome counts microseconds from 1601, the FILETIME epoch, so the base is 0 and the unit
        // 10 ticks.
        if (!checked_filetime_u(0, value, 10, &ft)) return;
        break;
    case time_type::firefox3:
        // The signed cast lets counts before 1970 through as negative microseconds.
        if (!checked_filetime(unix_epoch, (int64_t)value, 10, &ft)) return;
        break;
    case time_type::unix_seconds:
        // The cast makes this refuse values with bit 63 set as well as 0.
        if ((int64_t)value <= 0) return;
        if (!checked_filetime_u(epoch::unix_1970, value, ticks_per_second, &ft)) return;
        unix_seconds = value;
        filetime_low = (uint32_t)ft;
        filetime_high = (uint32_t)(ft >> 32);
        break;
    case time_type::unix_ms:
        if (value <= 999) return;
        // The milliseconds go into the base and the seconds are scaled: 1420070400123 adds 123 *
        // 10,000 ticks to the epoch, then 1420070400 seconds.
        if (!checked_filetime_u(epoch::unix_1970 + (value % 1000) * ticks_per_ms, value / 1000,
                                ticks_per_second, &ft))
            return;
        unix_seconds = value / 1000;
        break;
    case time_type::vhd:
        ft = epoch::vhd_2000 + (value & 0xFFFFFFFFULL) * ticks_per_second;
        break;
    case time_type::dotnet_ticks:
        ft = value - epoch::dotnet_0001;  // before 1601 wraps to bit 63: invalid
        break;
    case time_type::snowflake:
        // The cast binds before the shift, so the sign is kept.
        if (!checked_filetime((int64_t)epoch::snowflake_2015, (int64_t)value >> 22, 10000, &ft)) return;
        break;
    case time_type::safari:
        // Values below 2^32 are seconds since 2001, larger ones nanoseconds: 441763200 and
        // 441763200000000000 both give 2015-01-01. Even 2^64 nanoseconds are about 1.8e17 ticks,
        // so neither sum can overflow.
        if (value < (1ULL << 32))
            ft = epoch::mac_2001 + value * ticks_per_second;
        else
            ft = epoch::mac_2001 + (value / 1000000000ULL) * ticks_per_second + (value % 1000000000ULL) / 100;
        break;
    case time_type::hfs_plus:
        if (!checked_filetime_u(epoch::hfs_1904, value, ticks_per_second, &ft)) return;
        break;
    default:
        return;
    }
    set_filetime(ft);
}

// Differs from the unsigned form in more than sign: it accepts whole OLE days, and dotnet_ticks
// ends in default and gives an invalid time.
time::time(int64_t value, uint32_t type) {
    reset();
    uint64_t ft = 0;
    switch (type) {
    case time_type::filetime:
        ft = (uint64_t)value;  // negative: bit 63, invalid
        break;
    case time_type::chrome:
        if (!checked_filetime(0, value, 10, &ft)) return;
        break;
    case time_type::firefox3:
        if (!checked_filetime(unix_epoch, value, 10, &ft)) return;
        break;
    case time_type::unix_seconds:
        if (value <= 0) return;
        if (!checked_filetime(unix_epoch, value, ticks_s, &ft)) return;
        unix_seconds = (uint64_t)value;
        filetime_low = (uint32_t)ft;
        filetime_high = (uint32_t)(ft >> 32);
        break;
    case time_type::unix_ms:
        if (value <= 999) return;
        if (!checked_filetime(unix_epoch + (value % 1000) * (int64_t)ticks_per_ms, value / 1000, ticks_s, &ft))
            return;
        unix_seconds = (uint64_t)(value / 1000);
        break;
    case time_type::ole:
        if (!checked_filetime((int64_t)epoch::ole_1899, value, (int64_t)ticks_per_day, &ft)) return;
        break;
    case time_type::vhd:
        ft = epoch::vhd_2000 + ((uint64_t)value & 0xFFFFFFFFULL) * ticks_per_second;
        break;
    case time_type::snowflake:
        if (!checked_filetime((int64_t)epoch::snowflake_2015, value >> 22, 10000, &ft)) return;
        break;
    case time_type::safari:
        // The signed comparison sends negative values to the seconds branch, where they count back
        // from 2001.
        if (value < (int64_t)(1LL << 32)) {
            if (!checked_filetime((int64_t)epoch::mac_2001, value, ticks_s, &ft)) return;
        } else {
            ft = epoch::mac_2001 + (uint64_t)(value / 1000000000LL) * ticks_per_second +
                 (uint64_t)(value % 1000000000LL) / 100;
        }
        break;
    case time_type::hfs_plus:
        if (!checked_filetime((int64_t)epoch::hfs_1904, value, ticks_s, &ft)) return;
        break;
    default:
        return;
    }
    set_filetime(ft);
}

time::time(double value, uint32_t type) {
    reset();
    uint64_t ft = 0;
    switch (type) {
    case time_type::unix_seconds:
        // Unlike the integer constructors this accepts negative unix seconds: -86400.0 gives
        // 1969-12-31.
        if (!double_seconds_to_filetime(unix_epoch, value, &ft)) return;
        break;
    case time_type::unix_ms:
        if (!double_seconds_to_filetime(unix_epoch, value / 1000.0, &ft)) return;
        break;
    case time_type::ole: {
        if (!std::isfinite(value)) return;
        // 9435312000 is the 109205 days from 1601-01-01 to 1899-12-30 in seconds. 42005.25 becomes
        // 2015-01-01 06:00.
        double ticks = (value * 86400.0 + 9435312000.0) * 1e7;
        if (!(ticks >= 0.0 && ticks < 9.2e18)) return;
        ft = (uint64_t)ticks;
        break;
    }
    case time_type::safari:
        if (!double_seconds_to_filetime((int64_t)epoch::mac_2001, value, &ft)) return;
        break;
    default:
        return;
    }
    set_filetime(ft);
}

time::time(const FILETIME& ft) {
    reset();
    // The high half is widened first, as shifting a 32-bit value by 32 is undefined.
    set_filetime(((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime);
}

time::time(uint32_t unix_time) {
    reset();
    if (unix_time == 0) return;
    unix_seconds = unix_time;
    // No overflow check is needed: the largest input falls in 2106.
    set_filetime(epoch::unix_1970 + (uint64_t)unix_time * ticks_per_second);
}

time::time(const SYSTEMTIME& st) {
    reset();
    local_tm.tm_sec = st.wSecond;
    local_tm.tm_min = st.wMinute;
    local_tm.tm_hour = st.wHour;
    local_tm.tm_mday = st.wDay;
    // struct tm counts months from 0 and years from 1900. The weekday of st is not read.
    local_tm.tm_mon = (int)st.wMonth - 1;
    local_tm.tm_year = (int)st.wYear - 1900;
    struct tm f = local_tm;
    set_fields(f, st.wMilliseconds, true);
}

time::time(const struct tm& fields, bool utc_flag) {
    reset();
    struct tm f = fields;
    set_fields(f, 0, utc_flag);
}

time::time(const uint16_t pair[2], bool utc_flag) {
    reset();
    // The date holds day, month and year from the low bits up, the time holds seconds halved,
    // minute and hour. 0x4ACF is 2017-06-15 and 0x6D2F is 13:41:30.
    uint16_t d = pair[0], t = pair[1];
    unsigned day = d & 0x1F, month = (d >> 5) & 0x0F, year = 1980 + (d >> 9);
    unsigned second = 2 * (t & 0x1F), minute = (t >> 5) & 0x3F, hour = t >> 11;
    // The bit fields have room for impossible values, such as month 15 or second 62, so they are
    // checked before struct tm is filled.
    if (day < 1 || day > 31 || month < 1 || month > 12 || second > 59 || minute > 59 || hour > 23) return;
    struct tm f;
    std::memset(&f, 0, sizeof(f));
    f.tm_mday = (int)day;
    f.tm_mon = (int)month - 1;
    f.tm_year = (int)year - 1900;
    f.tm_hour = (int)hour;
    f.tm_min = (int)minute;
    f.tm_sec = (int)second;
    set_fields(f, 0, utc_flag);
}

time::time(const int32_t pair[2], uint32_t type) {
    reset();
    if (type != time_type::unix_seconds || pair[0] <= 0) return;
    unix_seconds = (uint64_t)pair[0];
    uint64_t ft = epoch::unix_1970 + (uint64_t)pair[0] * ticks_per_second;
    // The seconds must be valid by themselves before the microseconds are added at 10 ticks each;
    // these may be negative. A sum that does not fit withdraws the validity just granted.
    if (set_filetime(ft)) {
        int64_t us_ticks = (int64_t)pair[1] * 10;
        uint64_t with_us;
        if (checked_filetime((int64_t)ft, us_ticks, 1, &with_us))
            set_filetime(with_us);
        else
            is_valid = 0;
    }
}

bool time::set_fields(struct tm& fields, int32_t ms, bool utc_flag) {
    local_tm = fields;
    if (utc_flag) {
        uint64_t ft = fields_to_filetime(local_tm, ms);
        // 0 is the failure result of fields_to_filetime here.
        if (ft == 0) return false;
        filetime_low = (uint32_t)ft;
        filetime_high = (uint32_t)(ft >> 32);
        if (!set_filetime(ft)) return false;
        is_valid = 1;
        return true;
    }
    struct tm copy = fields;
    // -1 makes mktime work out whether daylight saving applied on that date.
    copy.tm_isdst = -1;
    int64_t t = (int64_t)mktime(&copy);
    unix_seconds = (uint64_t)t;
    // Catches mktime's failure value of -1 together with times up to the start of 1970.
    if (t <= 0) return false;
    // The fields end up read as UTC: the local-to-UTC shift that mktime made
    // is undone with the offset in force on that date.
    int64_t shifted = t + utc_offset_at(t);
    // With fields of 12:00 in a zone two hours ahead, mktime gives 10:00 UTC and adding 7200
    // restores 12:00. The sum is tested again because a negative offset can bring it to 0 or
    // below.
    if (shifted <= 0) return false;
    unix_seconds = (uint64_t)shifted;
    uint64_t ft;
    if (!checked_filetime(unix_epoch + (int64_t)ms * (int64_t)ticks_per_ms, shifted, ticks_s, &ft)) return false;
    filetime_low = (uint32_t)ft;
    filetime_high = (uint32_t)(ft >> 32);
    return set_filetime(ft);
}

namespace {

// The first type of the mask, lowest bit first, under which value makes a
// time within the years; type holds the last type tried.
template <class V>
bool first_type_in_years(time& out, uint32_t* type, uint16_t highest_year, uint16_t lowest_year, V value,
                         uint32_t mask) {
    for (int bit = 0; bit < 32; ++bit) {
        uint32_t code = 1u << bit;
        if (!(mask & code)) continue;
        *type = code;
        // A code that the constructor for this value type does not handle gives an invalid
        // candidate, and the search moves on.
        time candidate(value, code);
        if (candidate.is_valid && candidate.utc.wYear >= lowest_year && candidate.utc.wYear <= highest_year) {
            out = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace

bool time::set_from_type_mask(uint32_t* type, uint16_t highest_year, uint16_t lowest_year, uint64_t value,
                              uint32_t mask) {
    // A zero mask returns before the reset, so the object keeps its time; the double form below
    // resets first and ends up empty. Neither writes *type then.
    if (mask == 0) return false;
    reset();
    return first_type_in_years(*this, type, highest_year, lowest_year, value, mask);
}

bool time::set_from_type_mask_double(uint32_t* type, uint16_t highest_year, uint16_t lowest_year, double value,
                                     uint32_t mask) {
    reset();
    return mask != 0 && first_type_in_years(*this, type, highest_year, lowest_year, value, mask);
}

bool time::in_year_range(const time_format_descriptor& d) const {
    return is_valid && utc.wYear >= d.lowest_year && utc.wYear <= d.highest_year;
}

uint64_t time::millisecond(bool to_nearest) const {
    uint64_t ms = utc.wMilliseconds;
    // microseconds counts within the second: .123500 compares 123500 with 123499 and rounds 123 up
    // to 124. From .999500 the result is 1000 with no carry into the seconds, which the caller
    // must expect.
    if (to_nearest && utc.microseconds > 1000 * ms + 499) ms += 1;
    return ms;
}

uint64_t time::microsecond(bool to_nearest) const {
    uint64_t us = utc.microseconds;
    // Same rule one unit down, so the result can reach 1000000.
    if (to_nearest && utc.nanoseconds > 1000 * us + 499) us += 1;
    return us;
}

time time::now() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    int64_t ft = unix_epoch + (int64_t)tv.tv_sec * ticks_s + (int64_t)tv.tv_usec * 10;
    return time(ft, time_type::filetime);
}

time& time::add_ticks(int64_t unit, int64_t n) {
    if (!is_valid) return *this;
    uint64_t ft;
    // A sum that does not fit, or is 0, clears is_valid but leaves the old filetime in place.
    if (!checked_filetime((int64_t)filetime, n, unit, &ft) || ft == 0) {
        is_valid = 0;
        return *this;
    }
    set_filetime(ft);
    return *this;
}

// A month is a flat 30 days: 31 January plus one month is 2 March in a common year.
time& time::add_months(int32_t n) { return add_ticks(25920000000000LL, n); }
time& time::add_weeks(int32_t n) { return add_ticks(6048000000000LL, n); }
time& time::add_days(int32_t n) { return add_ticks((int64_t)ticks_per_day, n); }
time& time::add_hours(int32_t n) { return add_ticks(36000000000LL, n); }
time& time::add_minutes(int32_t n) { return add_ticks(600000000LL, n); }
time& time::add_seconds(int32_t n) { return add_ticks(ticks_s, n); }
time& time::add_milliseconds(int32_t n) { return add_ticks((int64_t)ticks_per_ms, n); }
time& time::add_microseconds(int32_t n) { return add_ticks(10, n); }
// The unit is negated and not n, since negating the smallest int32_t would overflow.
time& time::subtract_days(int32_t n) { return add_ticks(-(int64_t)ticks_per_day, n); }
time& time::add(const time& other) { return add_ticks(1, (int64_t)other.filetime); }
// other.filetime is taken as a plain tick count. The difference of two present-day dates lands
// shortly after 1601, so filetime holds the span while is_valid turns 0.
time& time::subtract(const time& other) { return add_ticks(-1, (int64_t)other.filetime); }

}  // namespace qe

// Gives the seconds to add to local time to reach UTC: a zone two hours ahead returns -7200.
int32_t local_time_bias(const struct tm& local_fields, bool* daylight) {
    if (daylight) *daylight = false;
    struct tm copy = local_fields;
    copy.tm_isdst = -1;
    int64_t t = (int64_t)mktime(&copy);
    struct tm check;
    // check serves as a test that t can be converted; on failure the bias is 0 and daylight stays
    // false.
    if (!local_tm_from_unix(t, &check)) return 0;
    bool dst = false;
    int32_t offset = utc_offset_at(t, &dst);
    if (daylight) *daylight = dst;
    return -offset;
}

uint64_t local_filetime_to_utc(uint64_t filetime) {
    qe::time t(filetime, qe::time_type::filetime);
    if (!t.is_valid) return 0;
    // The value holds local time: its offset is that of the instant about one
    // offset earlier or later, found in two steps.
    int64_t as_utc = (int64_t)((filetime - qe::epoch::unix_1970) / qe::ticks_per_second);
    // The unsigned difference above wraps for earlier values, so they are counted backwards from
    // 1970.
    if (filetime < qe::epoch::unix_1970) as_utc = -(int64_t)((qe::epoch::unix_1970 - filetime) / qe::ticks_per_second);
    // Say the offset goes from +1 to +2 hours at 01:00 UTC and the local value is 01:30. Read as
    // UTC it gets +2, which points to 23:30; the offset there is +1, so the result is 00:30 UTC.
    // One lookup alone would have given 23:30.
    int32_t offset = utc_offset_at(as_utc - utc_offset_at(as_utc));
    uint64_t out;
    // Applied to the full FILETIME, so the part below a second survives.
    if (!qe::checked_filetime((int64_t)filetime, -(int64_t)offset, (int64_t)qe::ticks_per_second, &out)) return 0;
    return out;
}

// Must agree with the verdict of set_filetime: a change to the year limits or the 1970 rule there
// needs the same change here.
bool filetime_valid_utc(uint64_t ft) {
    // Every value of the years 1900 to 3000 is valid but those of the first
    // second of 1970, and no other.
    constexpr uint64_t k_1900 = 94354848000000000ull;   // 01/01/1900 00:00:00 UTC
    constexpr uint64_t k_3001 = 441796896000000000ull;  // 01/01/3001 00:00:00 UTC
    constexpr uint64_t k_1970 = 116444736000000000ull, k_second = 10000000ull;
    return ft >= k_1900 && ft < k_3001 && (ft < k_1970 || ft >= k_1970 + k_second);
}

bool copy_valid_time_record(uint64_t* filetime, uint32_t* first, uint32_t* second, const time_record* record) {
    *filetime = 0;
    *first = 0;
    *second = 0;
    // The outputs are zeroed before this test, so a null record yields zeros. The three output
    // pointers themselves must not be null.
    if (!record) return false;
    *filetime = record->filetime;
    qe::time t(record->filetime, qe::time_type::filetime);
    if (!t.is_valid) {
        *filetime = 0;
        return false;
    }
    *first = record->first;
    *second = record->second;
    return true;
}
