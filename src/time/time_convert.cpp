/*
 * Converts between FILETIME ticks, unix seconds, calendar fields, DOS words, NTP stamps and
 * several other epochs, and packs small sets of times into bytes. Ticks become UTC fields in
 * filetime_to_systemtime_ex, fields become ticks in calendar_to_ticks, and unix seconds become a
 * struct tm in fill_tm_from_days; most other calendar functions wrap one of these. Local fields
 * are made by adding the zone's offset to the unix seconds and then converting as if for UTC. The
 * zone offset cache behind utc_offset_at is the one state kept between calls.
 */
#include "time/time_convert.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "time/time_math.h"

using namespace qe;

namespace {

constexpr int64_t seconds_per_day = 86400;

// Cumulative days before each month, less one, per kind of year; entry m
// (1-12) is the last day of year (from 0) that belongs to month m.
constexpr int32_t month_ends[2][13] = {
    {-1, 30, 58, 89, 119, 150, 180, 211, 242, 272, 303, 333, 364},
    {-1, 30, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
};

// Leap days counted up to year y (truncating division).
int64_t leap_count(int64_t y) { return y / 4 - y / 100 + y / 400; }

void clear_tm(struct tm* out) {
    std::memset(out, 0, sizeof(*out));
}

// Fills the calendar fields of out from a day count since 1970-01-01 and the
// seconds of that day; the year is 64-bit so that callers can bound it.
void fill_tm_from_days(struct tm* out, int64_t days, int64_t secs_of_day, int64_t* year_out) {
    // Needs secs_of_day within 0-86399, while days may be negative. Callers must bound the year
    // through year_out, since tm_year is cut to an int.
    int64_t y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    *year_out = y;
    int leap = is_leap_year(y) ? 1 : 0;
    out->tm_sec = (int)(secs_of_day % 60);
    out->tm_min = (int)((secs_of_day / 60) % 60);
    out->tm_hour = (int)(secs_of_day / 3600);
    out->tm_mday = (int)d;
    out->tm_mon = (int)m - 1;
    out->tm_year = (int)(y - 1900);
    // 1970-01-01 was a Thursday, day 4 counting from Sunday. The floor form keeps the result
    // within 0-6 before 1970: day -1 gives 3, a Wednesday.
    out->tm_wday = (int)floor_mod(days + 4, 7);
    out->tm_yday = month_ends[leap][m - 1] + (int)d;
    out->tm_isdst = 0;
}

}  // namespace

// ---- calendar conversions --------------------------------------------------

bool filetime_to_systemtime_ex(systemtime_ex* out, uint64_t ft) {
    *out = systemtime_ex{};
    // A set top bit would turn negative in the signed arithmetic below. The caller gets the zeroed
    // structure with the false result.
    if (ft >> 63) return false;
    int64_t n = (int64_t)(ft / 315360000000000ULL);
    int64_t s = (int64_t)(ft / ticks_per_second);
    // n counts 365-day years, and leap_count(1600) is 388, so only leap days after 1600 are taken
    // off. For 2001-01-01, 146097 days after 1601-01-01, n is 400 and r is 97 + 388 - 485 = 0
    // days, the first day of 2001.
    int64_t r = s - n * 31536000 + 388 * seconds_per_day - leap_count(1600 + n) * seconds_per_day;
    int64_t year = 1601 + n;
    // The 365-day estimate runs ahead by a quarter day a year; step back until
    // the seconds into the year are not negative (once for every year up to
    // the 3100s, more often far beyond).
    while (r < 0) {
        // The length added is that of the year stepped into. For 2000-12-31 the estimate is 2001
        // with r at -1 day; adding the 366 days of 2000 gives day 365, the last of that leap year.
        --year;
        r += (is_leap_year(year) ? 366 : 365) * seconds_per_day;
    }
    int leap = is_leap_year(year) ? 1 : 0;
    int32_t yday = (int32_t)(r / seconds_per_day);
    r %= seconds_per_day;
    // Stops at the first month whose last day is not before yday. In a common year yday 59 passes
    // February's 58, so m becomes 3 and the day is 59 - 58 = 1, the first of March.
    int m = 1;
    while (m < 12 && month_ends[leap][m] < yday) ++m;
    out->wYear = (uint16_t)year;
    out->wMonth = (uint16_t)m;
    out->wDay = (uint16_t)(yday - month_ends[leap][m - 1]);
    // Day 0 of the FILETIME count, 1601-01-01, was a Monday, hence the 1 added for a week that
    // starts with Sunday as 0.
    out->wDayOfWeek = (uint16_t)((ft / ticks_per_day + 1) % 7);
    out->wHour = (uint16_t)(r / 3600);
    out->wMinute = (uint16_t)((r % 3600) / 60);
    out->wSecond = (uint16_t)(r % 60);
    // Each sub-second field holds the whole fraction in its own unit, not the remainder of the
    // coarser one. 1234567 ticks give 123 ms, 123456 microseconds and 123456700 nanoseconds.
    uint64_t t = ft % ticks_per_second;
    out->wMilliseconds = (uint16_t)(t / 10000);
    out->microseconds = t / 10;
    out->nanoseconds = t * 100;
    out->picoseconds = t * 100000;
    return true;
}

bool filetime_to_systemtime_ex(uint64_t ft, systemtime_ex* out) { return filetime_to_systemtime_ex(out, ft); }

bool filetime_to_systemtime_ex(const uint64_t* ft, systemtime_ex* out) {
    return filetime_to_systemtime_ex(out, *ft);
}

// The ticks argument replaces the sub-second part of ft and is not added to it; the date and the
// whole seconds still come from ft. The range test is written so that a NaN fails it too, and its
// upper bound keeps ticks * 100000 below 2^64.
bool filetime_to_systemtime_ex_fraction(uint64_t ft, systemtime_ex* out, double ticks) {
    if (!filetime_to_systemtime_ex(out, ft)) return false;
    // The picosecond field must hold ticks * 100000 in 64 bits.
    if (!(ticks >= 0.0 && ticks < 1.8e14)) {
        *out = systemtime_ex{};
        return false;
    }
    out->wMilliseconds = (uint16_t)(uint64_t)(ticks / 10000.0);
    out->microseconds = (uint64_t)(ticks / 10.0);
    out->nanoseconds = (uint64_t)(ticks * 100.0);
    out->picoseconds = (uint64_t)(ticks * 100000.0);
    return true;
}

// Leaves out untouched on failure. The void overload below clears out first, so its callers see
// zeros instead.
bool filetime_to_systemtime(uint64_t ft, SYSTEMTIME* out) {
    systemtime_ex ex;
    if (!filetime_to_systemtime_ex(&ex, ft)) return false;
    *out = ex;
    return true;
}

bool filetime_to_systemtime(const uint64_t* ft, SYSTEMTIME* out) { return filetime_to_systemtime(*ft, out); }

void filetime_to_systemtime(SYSTEMTIME* out, uint64_t ft) {
    *out = SYSTEMTIME{};
    filetime_to_systemtime(ft, out);
}

bool filetime_to_dos_time(uint64_t ft, uint16_t out[2]) {
    systemtime_ex st;
    if (!filetime_to_systemtime_ex(&st, ft)) return false;
    // The pair is written only for these years; for any other date out keeps what it held.
    if (st.wYear < 1980 || st.wYear > 2037) return false;
    out[0] = dos_date_word(st.wYear, st.wMonth, st.wDay);
    out[1] = dos_time_word(st.wHour, st.wMinute, st.wSecond);
    return true;
}

namespace {

// Ticks since 1601 of calendar fields with a 0-based month, as UTC, signed:
// dates before 1601 are negative. False for years too far off to count.
bool calendar_to_ticks(int64_t year_since_1900, int64_t month0, int64_t mday, int64_t hour, int64_t minute,
                       int64_t second, int64_t ms, __int128& ft) {
    // Carries a month outside 0-11 into the year. Division truncates toward zero, so a negative
    // remainder needs the extra step: month -1 becomes 11 of the year before.
    if (month0 < 0 || month0 > 11) {
        year_since_1900 += month0 / 12;
        month0 %= 12;
        if (month0 < 0) {
            month0 += 12;
            year_since_1900 -= 1;
        }
    }
    // Far-off years cannot give a FILETIME; refusing them here keeps the
    // arithmetic below within 128 bits.
    if (year_since_1900 < -1000000 || year_since_1900 > 1000000) return false;
    int64_t y = year_since_1900;
    int leap = is_leap_year(1900 + y) ? 1 : 0;
    // leap_count covers the leap days of the earlier years, month_ends the one of this year. The
    // month_ends entries are one too low, so that mday can count from 1. The day and the time are
    // not range-checked and simply carry: 32 January counts as 1 February.
    int64_t days = y * 365 + month_ends[leap][month0] + leap_count(1899 + y) + mday;
    __int128 secs = (((__int128)days * 24 + hour) * 60 + minute) * 60 + second;
    // The constant is 108747 days in ticks. 1900-01-01 has days = 460, all from leap_count(1899),
    // and 460 + 108747 = 109207 is the number of days from 1601 to 1900.
    ft = (__int128)ms * 10000 + secs * (__int128)ticks_per_second + (__int128)93957408000000000LL;
    return true;
}

// The same as a FILETIME; 0 when the result lies outside 0 .. 2^63 - 1.
uint64_t calendar_to_filetime(int64_t year_since_1900, int64_t month0, int64_t mday, int64_t hour,
                              int64_t minute, int64_t second, int64_t ms) {
    __int128 ft = 0;
    if (!calendar_to_ticks(year_since_1900, month0, mday, hour, minute, second, ms, ft)) return 0;
    if (ft < 0 || ft > (__int128)INT64_MAX) return 0;
    return (uint64_t)ft;
}

}  // namespace

uint64_t fields_to_filetime(const struct tm& f, int64_t ms) {
    return calendar_to_filetime(f.tm_year, f.tm_mon, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec, ms);
}

void systemtime_to_filetime(uint64_t* out, const SYSTEMTIME* st) {
    *out = calendar_to_filetime((int64_t)st->wYear - 1900, (int64_t)st->wMonth - 1, st->wDay, st->wHour,
                                st->wMinute, st->wSecond, st->wMilliseconds);
}

// Copies the fields as they are, without carrying any that are out of range. The day of the week
// and the milliseconds stay 0.
void tm_to_systemtime(SYSTEMTIME* out, struct tm f) {
    *out = SYSTEMTIME{};
    out->wYear = (uint16_t)(f.tm_year + 1900);
    out->wMonth = (uint16_t)(f.tm_mon + 1);
    out->wDay = (uint16_t)f.tm_mday;
    out->wHour = (uint16_t)f.tm_hour;
    out->wMinute = (uint16_t)f.tm_min;
    out->wSecond = (uint16_t)f.tm_sec;
}

void clear_systemtime(SYSTEMTIME* st) { *st = SYSTEMTIME{}; }

bool systemtime_is_calendar_time(const SYSTEMTIME& st) {
    static constexpr uint8_t k_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Must come before the table lookup, which would read outside k_days for a month of 0 or above
    // 12.
    if (st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1) return false;
    const unsigned days = k_days[st.wMonth - 1] + (st.wMonth == 2 && qe::is_leap_year(st.wYear) ? 1u : 0u);
    return st.wDay <= days && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 && st.wMilliseconds < 1000;
}

bool systemtime_to_unix(SYSTEMTIME st, uint64_t* out) {
    // The FILETIME form reads 0 for a date before 1601, which would pass for
    // 1601 itself: the signed count tells them apart.
    __int128 ticks = 0;
    // The fields are not checked against the calendar: month 0 reads as December of the year
    // before, and 31 April as 1 May. systemtime_is_calendar_time is the strict test. On failure
    // out is not written.
    if (!calendar_to_ticks((int64_t)st.wYear - 1900, (int64_t)st.wMonth - 1, st.wDay, st.wHour, st.wMinute,
                           st.wSecond, st.wMilliseconds, ticks) ||
        ticks < 0 || ticks > (__int128)INT64_MAX)
        return false;
    *out = ((uint64_t)ticks - epoch::unix_1970) / ticks_per_second;
    return true;
}

namespace {

// unix_to_tm with the offset in whole seconds.
bool unix_to_tm_offset(int64_t unix_time, struct tm* out, int64_t offset) {
    // A negative input leaves out untouched, whereas the failures further down clear it.
    if (unix_time < 0) return false;
    int64_t t;
    // Values so large that adding the offset overflows lie far past 3000.
    if (__builtin_add_overflow(unix_time, offset, &t) || t < 0) {
        clear_tm(out);
        return false;
    }
    int64_t days = t / seconds_per_day;
    int64_t year;
    struct tm r;
    clear_tm(&r);
    fill_tm_from_days(&r, days, t % seconds_per_day, &year);
    // Judged on the 64-bit year, because tm_year may already have been cut. The fields are built
    // in r so that out never shows a refused date.
    if (year > 3000) {
        clear_tm(out);
        return false;
    }
    *out = r;
    return true;
}

}  // namespace

// The fields in out are those of unix_time plus the offset, so positive hours mean a zone ahead of
// UTC.
bool unix_to_tm(int64_t unix_time, struct tm* out, float hours) {
    int64_t offset;
    if (!hours_to_offset_seconds(hours, &offset)) {
        clear_tm(out);
        return false;
    }
    return unix_to_tm_offset(unix_time, out, offset);
}

bool unix_to_tm_utc0(int64_t unix_time, struct tm* out) { return unix_to_tm_offset(unix_time, out, 0); }

bool filetime_to_tm_utc(uint64_t ft, struct tm* out) {
    if (ft >> 63) return false;
    // A FILETIME before 1970 wraps in the subtraction to about 1.8e12 seconds, far beyond the year
    // 3000, so the call clears out and returns false.
    return unix_to_tm_offset((int64_t)((ft - epoch::unix_1970) / ticks_per_second), out, 0);
}

// Unlike unix_to_tm_offset this takes negative times and sets no upper year. -1 splits into day -1
// and second 86399, which is 1969-12-31 23:59:59.
struct tm* unix_to_tm_utc(struct tm* out, int64_t unix_time) {
    clear_tm(out);
    int64_t days = floor_div(unix_time, seconds_per_day);
    int64_t year;
    fill_tm_from_days(out, days, floor_mod(unix_time, seconds_per_day), &year);
    return out;
}

bool fields_to_unix_normalized(const struct tm* f, int64_t* out) {
    *out = -1;
    // Floor carries: second into minute, minute into hour, hour into day and
    // month into year; the day of month is then counted from the first of
    // that month, which carries it into neighbouring months.
    int64_t sec = f->tm_sec, min = f->tm_min, hour = f->tm_hour, mday = f->tm_mday;
    int64_t mon = f->tm_mon, year = (int64_t)f->tm_year + 1900;
    // The order matters: each unit must receive the carry from the one below before it is reduced
    // itself. Second -1 at midnight on 1 March 2024 becomes 23:59:59 with mday 0, which the day
    // count turns into 29 February.
    min += floor_div(sec, 60);
    sec = floor_mod(sec, 60);
    hour += floor_div(min, 60);
    min = floor_mod(min, 60);
    mday += floor_div(hour, 24);
    hour = floor_mod(hour, 24);
    year += floor_div(mon, 12);
    mon = floor_mod(mon, 12);
    int64_t days = days_from_civil(year, (unsigned)mon + 1, 1) + (mday - 1);
    // Testing the days is enough to refuse dates before 1970, since the hour, minute and second
    // are no longer negative here. out then stays at -1.
    if (days < 0) return false;
    __int128 total = (__int128)days * seconds_per_day + hour * 3600 + min * 60 + sec;
    if (total > (__int128)INT64_MAX) return false;
    *out = (int64_t)total;
    return true;
}

// ---- NTP forms ---------------------------------------------------------------

namespace {

uint32_t to_big_endian_u32(uint32_t v) { return __builtin_bswap32(v); }

}  // namespace

bool systemtime_to_ntp(const SYSTEMTIME* st, uint64_t* out) {
    *out = 0;
    uint64_t ft;
    systemtime_to_filetime(&ft, st);
    // NTP era 0 starts in 1900; earlier (or unrepresentable) times have no stamp.
    if (ft >> 63 || ft < epoch::ntp_1900) return false;
    uint64_t d = ft - epoch::ntp_1900;
    // Only the low 32 bits are kept, so the count starts again from 0 in February 2036, when NTP
    // era 1 begins.
    uint32_t seconds = (uint32_t)(d / ticks_per_second);
    // The fraction is in units of 2^-32 seconds with its low four bits zero. Half a second,
    // 5000000 ticks, gives 2^27 and after the shift 0x80000000.
    uint32_t fraction = (uint32_t)(((d % ticks_per_second) << 28) / ticks_per_second) << 4;
    uint32_t words[2] = {to_big_endian_u32(seconds), to_big_endian_u32(fraction)};
    // out receives the stamp as it lies on the wire, seconds first and each word big-endian. It is
    // an image of eight bytes, not a number to calculate with.
    std::memcpy(out, words, 8);
    return true;
}

uint64_t systemtime_to_ntp(const SYSTEMTIME* st) {
    uint64_t v;
    systemtime_to_ntp(st, &v);
    return v;
}

void systemtime_to_ntp(uint64_t* out, const SYSTEMTIME* st) { *out = systemtime_to_ntp(st); }

// ---- local time ----------------------------------------------------------------

int32_t current_local_year() {
    time_t now = ::time(nullptr);
    struct tm lt;
    if (!localtime_r(&now, &lt)) return 1970;
    return lt.tm_year + 1900;
}

namespace {

// The offset is in seconds east of UTC. An unknown daylight state, a negative tm_isdst, counts as
// no daylight time.
bool zone_offset_at(int64_t unix_time, int32_t* offset, bool* daylight) {
    time_t t = (time_t)unix_time;
    struct tm lt;
    if (!localtime_r(&t, &lt)) return false;
    *offset = (int32_t)lt.tm_gmtoff;
    *daylight = lt.tm_isdst > 0;
    return true;
}

// Every time that is set asks for the offset of its date; the zone's answer
// is kept per quarter hour of unix time. A quarter hour is kept only when its
// first and last second agree, so a transition inside it is always asked
// afresh. A change of TZ (tests pin zones with setenv and tzset) empties it.
class offset_cache {
public:
    bool lookup(int64_t unix_time, int32_t* offset, bool* daylight) {
        check_zone();
        int64_t bucket = floor_div(unix_time, 900);
        // Each quarter hour has just one possible slot. Quarter hours 512 apart, a little over
        // five days, share a slot and replace each other, so the stored bucket number must match
        // before a slot is used.
        slot& s = slots_[(uint64_t)bucket % slot_count];
        if (s.used && s.bucket == bucket) {
            *offset = s.offset;
            *daylight = s.daylight;
            return true;
        }
        // The answer for the exact second is fetched first and returned whether or not the quarter
        // hour can be kept.
        if (!zone_offset_at(unix_time, offset, daylight)) return false;
        int32_t first_offset, last_offset;
        bool first_dst, last_dst;
        if (zone_offset_at(bucket * 900, &first_offset, &first_dst) &&
            zone_offset_at(bucket * 900 + 899, &last_offset, &last_dst) && first_offset == last_offset &&
            first_dst == last_dst) {
            s = slot{true, first_dst, first_offset, bucket};
        }
        return true;
    }

private:
    struct slot {
        bool used = false;
        bool daylight = false;
        int32_t offset = 0;
        int64_t bucket = 0;
    };
    static constexpr uint64_t slot_count = 512;

    void check_zone() {
        const char* tz = std::getenv("TZ");
        bool has = tz != nullptr;
        // Runs on every lookup, before any slot is read, so an offset of the former zone is not
        // returned after TZ changes. An unset TZ is told apart from a set one by has_tz_.
        if (has == has_tz_ && (!has || zone_ == tz)) return;
        has_tz_ = has;
        zone_ = has ? tz : "";
        for (auto& s : slots_) s.used = false;
    }

    slot slots_[slot_count];
    bool has_tz_ = false;
    std::string zone_;
};

}  // namespace

int32_t utc_offset_at(int64_t unix_time, bool* daylight) {
    static offset_cache cache;
    int32_t offset = 0;
    bool dst = false;
    // A time the zone rules cannot convert is treated as UTC without daylight time; callers are
    // not told. daylight may be null.
    if (!cache.lookup(unix_time, &offset, &dst)) offset = 0, dst = false;
    if (daylight) *daylight = dst;
    return offset;
}

int32_t current_utc_offset() { return utc_offset_at((int64_t)::time(nullptr)); }

bool tm_to_unix_local(const struct tm* fields, int64_t* out) {
    // mktime normalizes the structure it is given, so it works on a copy and the caller's fields
    // stay as they were.
    struct tm copy = *fields;
    *out = (int64_t)mktime(&copy);
    // Strictly positive: the epoch second itself, earlier times and mktime's -1 all count as
    // failure, although out still receives the value.
    return *out > 0;
}

bool local_tm_from_unix(int64_t unix_time, struct tm* out) {
    if (unix_time < 0) return false;
    bool daylight = false;
    int32_t offset = utc_offset_at(unix_time, &daylight);
    if (!unix_to_tm_offset(unix_time, out, offset)) return false;
    // These must follow the conversion, which overwrites the whole structure with UTC-style
    // values.
    out->tm_isdst = daylight ? 1 : 0;
    out->tm_gmtoff = offset;
    out->tm_zone = nullptr;
    return true;
}

bool filetime_to_local_tm(uint64_t ft, struct tm* out) {
    int64_t unix_time = 0;
    if (!(ft >> 63)) unix_time = (int64_t)((ft - epoch::unix_1970) / ticks_per_second);
    // Times before 1970 are shown as second 0, which also discards the wrapped difference from the
    // line above. In a zone behind UTC the conversion then fails, since 0 plus a negative offset
    // lies below zero.
    if (ft < epoch::unix_1970) unix_time = 0;
    return local_tm_from_unix(unix_time, out);
}

// ---- epoch converters ------------------------------------------------------------
// Library forms in plain 64-bit wrap-around arithmetic; the time value checks
// its own ranges.

uint64_t dotnet_ticks_to_filetime(uint64_t v) { return v - epoch::dotnet_0001; }

bool safari_double_to_unix(double v, uint64_t* out) {
    // Written as a negated comparison so that a NaN is refused too. The bound keeps the cast to
    // int64_t within range.
    if (!(std::fabs(v) < 9.0e18)) return false;
    *out = (uint64_t)(int64_t)v + 978307200ULL;
    return true;
}

// A value below 2^32 is taken as seconds since 2001, a larger one as nanoseconds: 5500000000
// becomes 5 seconds, with the rest dropped.
bool safari_to_unix(uint64_t v, uint64_t* out) {
    *out = (v < (1ULL << 32) ? v : v / 1000000000ULL) + 978307200ULL;
    return true;
}

bool safari_double_to_filetime(double v, uint64_t* out) {
    if (!(std::fabs(v) < 9.0e11)) return false;
    double i = std::trunc(v);
    *out = (uint64_t)(int64_t)i * ticks_per_second + (uint64_t)(int64_t)((v - i) * 1e7) + epoch::mac_2001;
    return true;
}

bool safari_to_filetime(uint64_t v, uint64_t* out) {
    if (v < (1ULL << 32))
        *out = v * ticks_per_second + epoch::mac_2001;
    else
        *out = (v / 1000000000ULL) * ticks_per_second + (v % 1000000000ULL) / 100 + epoch::mac_2001;
    return true;
}

bool unix_to_filetime(int64_t v, uint64_t* out) {
    *out = (uint64_t)v * ticks_per_second + epoch::unix_1970;
    return true;
}

bool unix_to_filetime_halves(int64_t v, FILETIME* out) {
    uint64_t ft;
    unix_to_filetime(v, &ft);
    out->dwLowDateTime = (uint32_t)ft;
    out->dwHighDateTime = (uint32_t)(ft >> 32);
    return true;
}

// Only the low 32 bits hold the seconds; anything above them is ignored.
bool vhd_to_filetime(uint64_t v, uint64_t* out) {
    *out = (v & 0xFFFFFFFFULL) * ticks_per_second + epoch::vhd_2000;
    return true;
}

uint32_t filetime_to_vhd(uint64_t ft) { return (uint32_t)((ft - epoch::vhd_2000) / ticks_per_second); }

uint32_t filetime_to_snowflake_ms(uint64_t ft) { return (uint32_t)((ft - epoch::snowflake_2015) / 10000); }

// The bits above the low 22 are milliseconds since the epoch: 4194304, or 2^22, is one millisecond
// and adds 10000 ticks.
bool snowflake_to_filetime(uint64_t v, uint64_t* out) {
    *out = (uint64_t)((int64_t)v >> 22) * 10000ULL + epoch::snowflake_2015;
    return true;
}

bool firefox_to_filetime(int64_t v, uint64_t* out) {
    *out = (uint64_t)v * 10ULL + epoch::unix_1970;
    return true;
}

int64_t filetime_to_firefox(uint64_t ft) { return (int64_t)((ft - epoch::unix_1970) / 10); }

bool firefox_to_unix(int64_t v, int64_t* out) {
    // Refuses a time whose FILETIME would be negative, such as one before 1601. Dates from 1601 to
    // 1970 pass and give negative or zero seconds.
    if ((int64_t)((uint64_t)v * 10ULL + epoch::unix_1970) < 0) return false;
    *out = v / 1000000;
    return true;
}

bool chrome_to_filetime(uint64_t v, uint64_t* out) {
    *out = v * 10ULL;
    return true;
}

uint64_t filetime_to_chrome(uint64_t ft) { return ft / 10; }

bool chrome_to_unix(int64_t v, int64_t* out) {
    uint64_t ft = (uint64_t)v * 10ULL;
    if ((int64_t)ft < 0) return false;
    *out = ((int64_t)ft - (int64_t)epoch::unix_1970) / (int64_t)ticks_per_second;
    return true;
}

bool filetime_to_unix(uint64_t ft, uint64_t* out) {
    if (ft >> 63) return false;
    *out = (ft - epoch::unix_1970) / ticks_per_second;
    return true;
}

bool filetime_copy(uint64_t ft, uint64_t* out) {
    *out = ft;
    return true;
}

// Any type other than these two leaves out unchanged, so the caller must set it beforehand.
void to_filetime_by_type(uint64_t* out, uint64_t v, uint32_t type) {
    if (type == time_type::unix_seconds)
        *out = v * ticks_per_second + epoch::unix_1970;
    else if (type == time_type::filetime)
        *out = v;
}

// ---- units and differences -------------------------------------------------------

uint64_t ticks_to_ms(uint64_t v) { return v / 10000; }
uint64_t ms_to_ticks(uint64_t v) { return v * 10000; }
uint64_t ticks_to_seconds(uint64_t v) { return v / ticks_per_second; }
uint64_t seconds_to_ticks(uint64_t v) { return v * ticks_per_second; }
uint64_t ticks_to_minutes(uint64_t v) { return v / 600000000ULL; }
uint64_t minutes_to_ticks(uint64_t v) { return v * 600000000ULL; }
uint64_t ms_and_ticks_to_ticks(uint64_t ticks, uint64_t ms) { return ms * 10000 + ticks; }

bool filetime_diff(int64_t a, int64_t b, int64_t* out) {
    // Negative inputs are refused, so the subtraction cannot overflow. The result is the distance
    // between the two, whichever is later.
    if (a < 0 || b < 0) return false;
    *out = a > b ? a - b : b - a;
    return true;
}

namespace {

// Divides as double and cuts toward zero. Distances above 2^53 ticks, about 28 years, are rounded
// to the nearest double first. out is 0 on failure.
bool diff_scaled(int64_t a, int64_t b, int64_t* out, double unit) {
    *out = 0;
    int64_t d;
    if (!filetime_diff(a, b, &d)) return false;
    *out = (int64_t)((double)d / unit);
    return true;
}

}  // namespace

bool filetime_diff_us(int64_t a, int64_t b, int64_t* out) { return diff_scaled(a, b, out, 10.0); }
bool filetime_diff_ms(int64_t a, int64_t b, int64_t* out) { return diff_scaled(a, b, out, 1e4); }
bool filetime_diff_seconds(int64_t a, int64_t b, int64_t* out) { return diff_scaled(a, b, out, 1e7); }

bool filetime_diff_seconds_pair(int64_t a, int64_t b, seconds_pair* out) {
    *out = seconds_pair{};
    int64_t d;
    if (!filetime_diff(a, b, &d)) return false;
    uint32_t s = (uint32_t)((uint64_t)d / ticks_per_second);
    out->first = s;
    out->second = s;
    return true;
}

uint64_t next_power_of_two(uint64_t v) {
    if (v <= 1) return 1;
    if ((v & (v - 1)) == 0) return v;
    if (v > (1ULL << 63)) return 0;  // no u64 power of two lies above
    // For 5 there are 61 leading zeros, so the shift is 3 and the result 8. The test above is
    // needed because a value over 2^63 would ask for a shift by 64, which is undefined.
    return 1ULL << (64 - __builtin_clzll(v));
}

// ---- packed time set -------------------------------------------------------------

uint16_t pack_time_set(const std::vector<uint64_t>& times, std::vector<uint8_t>& out, bool in_ms) {
    size_t count = times.size();
    // The header has three bits for count - 1, hence at most eight times. A return of 0 means that
    // nothing was appended to out.
    if (count == 0 || count > 8) return 0;
    size_t base_index = 0;
    uint64_t base = 0;
    for (size_t i = 0; i < count; ++i) {
        if ((int64_t)times[i] < 0) return 0;
        // The latest time becomes the base, the first one if several are equal. If all are 0 the
        // base is entry 0.
        if (times[i] != 0 && times[i] > base) {
            base = times[i];
            base_index = i;
        }
    }
    std::vector<uint64_t> deltas;
    deltas.reserve(count);
    uint64_t largest = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i == base_index) continue;
        uint64_t d = times[i] > base ? times[i] - base : base - times[i];
        // Cuts to whole milliseconds, so the packing loses the rest: a difference of 12345 ticks
        // is stored as 1 and read back as 10000.
        if (in_ms) d = (uint64_t)((double)d / 1e4);
        deltas.push_back(d);
        if (d > largest) largest = d;
    }
    // One width serves all differences, chosen by the largest. A largest difference of 70000 makes
    // each take 4 bytes.
    uint32_t width = largest < 256 ? 1 : largest < 65536 ? 2 : largest < (1ULL << 32) ? 4
                   : largest < (1ULL << 48) ? 6 : 8;
    // Three times with the base at index 1, in milliseconds, give 2 | 8 | 0x40 = 0x4A.
    uint8_t header = (uint8_t)(((count - 1) & 7) | ((base_index & 7) << 3) | (in_ms ? 0x40 : 0));
    // The base keeps 60 bits; width - 1 sits in the bits above it. Written low byte first, this
    // word fills bytes 1-8, and the differences follow in input order without the base.
    uint64_t word = (base & 0x0FFFFFFFFFFFFFFFULL) | ((uint64_t)(width - 1) << 60);
    out.push_back(header);
    for (int k = 0; k < 8; ++k) out.push_back((uint8_t)(word >> (8 * k)));
    for (uint64_t d : deltas)
        for (uint32_t k = 0; k < width; ++k) out.push_back((uint8_t)(d >> (8 * k)));
    return (uint16_t)(9 + (count - 1) * width);
}

uint32_t unpack_time_set(const uint8_t* data, uint32_t length, std::vector<uint64_t>& times) {
    times.clear();
    if (data == nullptr || length < 9) return 0;
    const uint8_t header = data[0];
    const uint32_t count = (header & 7u) + 1;
    const uint32_t base_index = (header >> 3) & 7u;
    const bool in_ms = header >= 0x40;  // bit 6 or bit 7
    uint64_t word = 0;
    for (int k = 7; k >= 0; --k) word = (word << 8) | data[1 + k];
    const uint64_t base = word & 0x0FFFFFFFFFFFFFFFULL;
    const uint32_t width = (uint32_t)((word >> 60) & 7u) + 1;
    // A base index beyond the count names no entry, so every entry is then a stored difference and
    // the base itself is not listed.
    const uint32_t differences = base_index < count ? count - 1 : count;
    const uint32_t consumed = 9 + width * differences;
    // Checked before the loop, which relies on it to read p without further bounds tests. times is
    // empty on this return.
    if (consumed > length) return 0;  // the set runs past the bytes given
    uint32_t pos = 9;
    for (uint32_t i = 0; i < count; ++i) {
        if (i == base_index) {
            times.push_back(base);
            continue;
        }
        const uint8_t* p = data + pos;
        pos += width;
        // Widths of 3, 5 and 7 are skipped after pos has moved on. times then holds fewer entries
        // than count, though the bytes still count as consumed.
        if (width != 1 && width != 2 && width != 4 && width != 6 && width != 8) continue;
        uint64_t d = 0;
        for (int k = (int)width - 1; k >= 0; --k) d = (d << 8) | p[k];
        if (in_ms) d *= 10000;
        times.push_back(base - d);
    }
    return consumed;
}

namespace {

// The last count of n bytes, all n for a count outside 1-n.
void append_last_bytes(const uint8_t* bytes, uint32_t n, std::vector<uint8_t>& out, uint32_t count) {
    // The bytes are big-endian, so the last ones are the low ones: 00 00 12 34 with a count of 2
    // appends 12 34.
    if (count < 1 || count > n) count = n;
    out.insert(out.end(), bytes + (n - count), bytes + n);
}

}  // namespace

bool append_low_bytes_be32(const uint8_t* four, std::vector<uint8_t>& out, uint32_t count) {
    append_last_bytes(four, 4, out, count);
    return true;
}

bool append_low_bytes_be64(const uint8_t* eight, std::vector<uint8_t>& out, uint32_t count) {
    // Draws only on the low four of the eight bytes, so a count of 0 or above 4 appends those
    // four.
    append_last_bytes(eight + 4, 4, out, count);
    return true;
}
