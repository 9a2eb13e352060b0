// Calendar conversions, epoch converters, units and the packed time set.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "time/time_convert.h"
#include "tz_scope.h"

using vok_time_test::tz_scope;

namespace {

// Takes the calendar year and a month counted from 0, as struct tm stores it: make_tm(2024, 0, 5)
// is 5 January 2024. Nothing is range-checked, so a test can pass month 12, month -1 or second -1
// and see how the converter carries it. The memset leaves tm_wday, tm_yday and tm_isdst at 0.
struct tm make_tm(int year, int mon0, int mday, int hour = 0, int min = 0, int sec = 0) {
    struct tm f;
    std::memset(&f, 0, sizeof(f));
    f.tm_year = year - 1900;
    f.tm_mon = mon0;
    f.tm_mday = mday;
    f.tm_hour = hour;
    f.tm_min = min;
    f.tm_sec = sec;
    return f;
}

// Months count from 1 here, unlike make_tm. There is no weekday parameter: wDayOfWeek stays 0
// whatever the date is.
SYSTEMTIME make_systemtime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                           uint16_t second, uint16_t ms) {
    SYSTEMTIME st{};
    st.wYear = year;
    st.wMonth = month;
    st.wDay = day;
    st.wHour = hour;
    st.wMinute = minute;
    st.wSecond = second;
    st.wMilliseconds = ms;
    return st;
}

}  // namespace

// A FILETIME counts 100-nanosecond ticks from 1601-01-01, 864000000000 to a day.
// 125911584000000000 is 2000-01-01, so 59 days more is 29 February (31 + 28) and 60 more is 1
// March.
TEST(CalendarConversion, FiletimeToFields) {
    // Months count from 1 and weekdays from Sunday as 0, so tick 0, a Monday, expects 1.
    struct ccase {
        uint64_t ft;
        int y, mo, d, dow, h, mi, s;
    } cases[] = {
        {0, 1601, 1, 1, 1, 0, 0, 0},
        {116444736000000000ULL, 1970, 1, 1, 4, 0, 0, 0},
        {125911584000000000ULL + 59 * 864000000000ULL, 2000, 2, 29, 2, 0, 0, 0},
        {125911584000000000ULL + 60 * 864000000000ULL, 2000, 3, 1, 3, 0, 0, 0},
        {94354847990000000ULL, 1899, 12, 31, 0, 23, 59, 59},
        {133489386221230000ULL, 2024, 1, 5, 5, 14, 30, 22},
        {441796895990000000ULL, 3000, 12, 31, 3, 23, 59, 59},
        {157519296000000000ULL, 2100, 2, 28, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        systemtime_ex st;
        ASSERT_TRUE(filetime_to_systemtime_ex(&st, c.ft)) << c.ft;
        EXPECT_EQ(st.wYear, c.y) << c.ft;
        EXPECT_EQ(st.wMonth, c.mo) << c.ft;
        EXPECT_EQ(st.wDay, c.d) << c.ft;
        EXPECT_EQ(st.wDayOfWeek, c.dow) << c.ft;
        EXPECT_EQ(st.wHour, c.h) << c.ft;
        EXPECT_EQ(st.wMinute, c.mi) << c.ft;
        EXPECT_EQ(st.wSecond, c.s) << c.ft;
    }
    // Far past the reach of a single year correction the fields still read
    // back to the same FILETIME.
    for (uint64_t ft : {9000000000000000000ULL, 5000000000000000000ULL, 1000000000000000000ULL}) {
        systemtime_ex far;
        ASSERT_TRUE(filetime_to_systemtime_ex(&far, ft));
        uint64_t back = 0;
        // The same field object goes straight back through the inverse, so an error in either
        // direction breaks the equality.
        systemtime_to_filetime(&back, &far);
        // The fields are expected back to the millisecond, 10000 ticks. The three stamps are whole
        // multiples of that, so here the value expected is ft itself.
        EXPECT_EQ(back, ft - ft % 10000) << ft;
    }
    systemtime_ex st;
    // A nonzero year is planted first, so that the 0 expected below can only come from the refused
    // call. Bit 63 makes the stamp negative as a signed value.
    st.wYear = 5;
    EXPECT_FALSE(filetime_to_systemtime_ex(&st, 1ULL << 63));
    EXPECT_EQ(st.wYear, 0) << "cleared on failure";
}

// 1234567 ticks are 0.1234567 s. Each sub-second field holds the whole fraction in its own unit,
// not the rest left by the coarser one: microseconds is 123456, not 456.
TEST(CalendarConversion, SubSecondFields) {
    systemtime_ex st;
    ASSERT_TRUE(filetime_to_systemtime_ex(&st, 1234567));
    EXPECT_EQ(st.wMilliseconds, 123);
    EXPECT_EQ(st.microseconds, 123456u);
    EXPECT_EQ(st.nanoseconds, 123456700u);
    EXPECT_EQ(st.picoseconds, 123456700000u);
    // This form takes ticks as a double and keeps part of a tick: the extra half is 50 ns, which
    // turns 123456700 into 123456750 nanoseconds.
    ASSERT_TRUE(filetime_to_systemtime_ex_fraction(0, &st, 1234567.5));
    EXPECT_EQ(st.wMilliseconds, 123);
    EXPECT_EQ(st.microseconds, 123456u);
    EXPECT_EQ(st.nanoseconds, 123456750u);
    EXPECT_EQ(st.picoseconds, 123456750000u);
    EXPECT_FALSE(filetime_to_systemtime_ex_fraction(0, &st, -1.0));
}

TEST(CalendarConversion, FieldsToFiletimeCarriesMonths) {
    // tm_mon 2 is March, 31 + 29 = 60 days into the leap year 2000.
    EXPECT_EQ(fields_to_filetime(make_tm(2000, 2, 1), 0), 125911584000000000ULL + 60 * 864000000000ULL);
    EXPECT_EQ(fields_to_filetime(make_tm(1999, 12, 1), 0), 125911584000000000ULL) << "month 12 is next January";
    EXPECT_EQ(fields_to_filetime(make_tm(2000, -1, 1), 0), 125911584000000000ULL - 31 * 864000000000ULL)
        << "month -1 is last December";
    // The second argument is milliseconds, added to the whole seconds of the fields.
    EXPECT_EQ(fields_to_filetime(make_tm(2024, 0, 5, 14, 30, 22), 123), 133489386221230000ULL);
    EXPECT_EQ(fields_to_filetime(make_tm(1900, 0, 1), 0), 94354848000000000ULL);
    // Here 0 is the true answer, the same value the refused dates below give. The result alone
    // does not tell 1601-01-01 from a refusal.
    EXPECT_EQ(fields_to_filetime(make_tm(1601, 0, 1), 0), 0u);
    // Out of the FILETIME range: 0, never a wrapped value.
    EXPECT_EQ(fields_to_filetime(make_tm(1500, 0, 1), 0), 0u);
    // The year goes into tm_year directly, as an offset from 1900 far beyond what 64-bit ticks can
    // reach.
    struct tm huge = make_tm(2000, 0, 1);
    huge.tm_year = 2000000000;
    EXPECT_EQ(fields_to_filetime(huge, 0), 0u);
    huge = make_tm(2000, 0, 1);
    // 2147483647 days are about 1.8e21 ticks, more than 64 bits hold, so the range has to be
    // checked before the product is relied on.
    huge.tm_mday = 2147483647;
    huge.tm_hour = 2147483647;
    EXPECT_EQ(fields_to_filetime(huge, 0), 0u);

    SYSTEMTIME st{};
    st.wYear = 2024;
    st.wMonth = 13;  // carried into 2025
    st.wDay = 1;
    uint64_t ft = 0;
    systemtime_to_filetime(&ft, &st);
    EXPECT_EQ(ft, fields_to_filetime(make_tm(2025, 0, 1), 0));
    uint64_t unix_s = 0;
    // st still holds day 2, hence one full day of 86400 seconds after the epoch.
    st.wYear = 1970;
    st.wMonth = 1;
    st.wDay = 2;
    ASSERT_TRUE(systemtime_to_unix(st, &unix_s));
    EXPECT_EQ(unix_s, 86400u);
}

// A date before 1601 has a negative FILETIME: no unix time, where the
// FILETIME form's 0 would have passed for 1601-01-01.
TEST(CalendarConversion, SystemtimeToUnixEndsAt1601) {
    struct edge {
        uint16_t year, month, day, hour, minute, second, ms;
        bool taken;
        uint64_t unix_s;
    };
    // For 1601 the tick difference wraps first and is divided afterwards: (2^64 -
    // 116444736000000000) / 10000000 = 1833029933770. Dividing before subtracting would give a
    // different number. Refused rows expect 7, the value unix_s starts with.
    const edge edges[] = {
        {1600, 12, 31, 23, 59, 59, 999, false, 7},
        {1600, 1, 1, 0, 0, 0, 0, false, 7},
        {1, 1, 1, 0, 0, 0, 0, false, 7},
        // 1601 itself counts back from 1970 in unsigned arithmetic.
        {1601, 1, 1, 0, 0, 0, 0, true, 1833029933770ull},
        {1970, 1, 1, 0, 0, 0, 0, true, 0},
        {2024, 2, 29, 12, 0, 0, 0, true, 1709208000},
    };
    for (const edge& e : edges) {
        SCOPED_TRACE(e.year);
        SYSTEMTIME st = make_systemtime(e.year, e.month, e.day, e.hour, e.minute, e.second, e.ms);
        // Set afresh for each row, so a refused date must leave the output as it was.
        uint64_t unix_s = 7;
        EXPECT_EQ(systemtime_to_unix(st, &unix_s), e.taken);
        EXPECT_EQ(unix_s, e.unix_s);
    }
}

// What the calendar has: the ends of each field, leap days by the
// Gregorian rule (2000 has one, 1900 and 2100 do not).
TEST(CalendarConversion, CalendarTimesAreTold) {
    // Each refused row but the last breaks a single rule, so a missing check shows up as one
    // failing row. Second 60 and hour 24 are refused too: neither leap seconds nor the end-of-day
    // form of midnight count as calendar times.
    struct row {
        uint16_t year, month, day, hour, minute, second, ms;
        bool calendar;
    } rows[] = {
        {2020, 1, 1, 0, 0, 0, 0, true},       {2020, 12, 31, 23, 59, 59, 999, true},
        {2020, 2, 29, 12, 0, 0, 0, true},     {2019, 2, 29, 0, 0, 0, 0, false},
        {2020, 2, 30, 0, 0, 0, 0, false},     {2000, 2, 29, 0, 0, 0, 0, true},
        {1900, 2, 29, 0, 0, 0, 0, false},     {2100, 2, 29, 0, 0, 0, 0, false},
        {2020, 4, 31, 0, 0, 0, 0, false},     {2020, 4, 30, 0, 0, 0, 0, true},
        {2020, 0, 1, 0, 0, 0, 0, false},      {2020, 13, 1, 0, 0, 0, 0, false},
        {2020, 1, 0, 0, 0, 0, 0, false},      {2020, 1, 1, 24, 0, 0, 0, false},
        {2020, 1, 1, 0, 60, 0, 0, false},     {2020, 1, 1, 0, 0, 60, 0, false},
        {2020, 1, 1, 0, 0, 0, 1000, false},   {2020, 1, 1, 25, 61, 61, 0, false},
    };
    for (const row& r : rows) {
        const SYSTEMTIME st = make_systemtime(r.year, r.month, r.day, r.hour, r.minute, r.second, r.ms);
        // The weekday takes no part in the answer: wDayOfWeek is 0, Sunday, in every row, yet
        // 2020-01-01, a Wednesday, is accepted.
        EXPECT_EQ(systemtime_is_calendar_time(st), r.calendar)
            << r.year << "-" << r.month << "-" << r.day << " " << r.hour << ":" << r.minute << ":" << r.second << "."
            << r.ms;
    }
}

TEST(CalendarConversion, UnixToFields) {
    struct tm f;
    // The last argument is an offset in hours, added to the UTC seconds before they are split into
    // fields.
    ASSERT_TRUE(unix_to_tm(0, &f, 0.0f));
    EXPECT_EQ(f.tm_year, 70);
    EXPECT_EQ(f.tm_mon, 0);
    EXPECT_EQ(f.tm_mday, 1);
    EXPECT_EQ(f.tm_wday, 4);
    EXPECT_EQ(f.tm_yday, 0);
    EXPECT_FALSE(unix_to_tm(-1, &f, 0.0f));
    // 3001-01-01 00:00:00 UTC
    f.tm_year = 5;
    // The first second of 3001 is refused and the fields are cleared; one second less, below, is
    // still converted.
    EXPECT_FALSE(unix_to_tm(32535216000LL, &f, 0.0f));
    EXPECT_EQ(f.tm_year, 0) << "cleared past 3000";
    ASSERT_TRUE(unix_to_tm(32535215999LL, &f, 0.0f));
    // tm_year counts from 1900, so 1100 is the year 3000. tm_yday counts from 0, which makes 364
    // the last day of a year without a leap day.
    EXPECT_EQ(f.tm_year, 1100);
    EXPECT_EQ(f.tm_yday, 364);
    // Half hours count: 5.5 hours move midnight to 05:30.
    ASSERT_TRUE(unix_to_tm(0, &f, 5.5f));
    EXPECT_EQ(f.tm_hour, 5);
    EXPECT_EQ(f.tm_min, 30);
    ASSERT_TRUE(unix_to_tm(951782400LL, &f, 0.0f));  // 2000-02-29
    EXPECT_EQ(f.tm_mon, 1);
    EXPECT_EQ(f.tm_mday, 29);
    EXPECT_EQ(f.tm_yday, 59);
    // Adding 7200 seconds to the largest 64-bit value would overflow, so the sum has to be checked
    // before it is made.
    EXPECT_FALSE(unix_to_tm(INT64_MAX, &f, 2.0f));
    // Offsets whose seconds have no 64-bit value are refused, not converted.
    for (float hours : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f,
                        -1e30f}) {
        // Planted again for each offset, since the previous refusal has already cleared it.
        f.tm_year = 5;
        EXPECT_FALSE(unix_to_tm(0, &f, hours)) << hours;
        EXPECT_EQ(f.tm_year, 0) << hours;
    }

    // The earliest 64-bit value: its time of day and weekday, with no
    // overflow on the way.
    unix_to_tm_utc(&f, INT64_MIN);
    // 2^63 seconds are whole days plus 55808 seconds. Counted back from midnight that leaves 86400
    // - 55808 = 30592 seconds, 08:29:52. The year is not checked because an int cannot hold it.
    EXPECT_EQ(f.tm_hour, 8);
    EXPECT_EQ(f.tm_min, 29);
    EXPECT_EQ(f.tm_sec, 52);
    EXPECT_EQ(f.tm_wday, 0);

    // This form has no result and takes times before 1970, which unix_to_tm refuses. Day and time
    // must round down: -1 is the last second of Wednesday 1969-12-31, not a negative second of 1
    // January.
    unix_to_tm_utc(&f, -1);
    EXPECT_EQ(f.tm_year, 69);
    EXPECT_EQ(f.tm_mon, 11);
    EXPECT_EQ(f.tm_mday, 31);
    EXPECT_EQ(f.tm_hour, 23);
    EXPECT_EQ(f.tm_wday, 3);

    ASSERT_TRUE(filetime_to_tm_utc(133489386221230000ULL, &f));
    EXPECT_EQ(f.tm_hour, 14);
    EXPECT_FALSE(filetime_to_tm_utc(1ULL << 63, &f));
}

// Fields out of range are carried into their neighbours, as mktime does, but the result is UTC
// seconds. f is built anew for each case, so none depends on what an earlier call left in it.
TEST(CalendarConversion, NormalizedFieldsToUnix) {
    int64_t out = 0;
    struct tm f = make_tm(1970, 0, 1);
    EXPECT_TRUE(fields_to_unix_normalized(&f, &out));
    EXPECT_EQ(out, 0);
    f = make_tm(1969, 11, 31);
    // A time before 1970 is refused with -1 in the output, not with its real count of -86400.
    EXPECT_FALSE(fields_to_unix_normalized(&f, &out));
    EXPECT_EQ(out, -1);
    // 2000-01-01 is 946684800, and second -1 borrows through minute, hour, day, month and year.
    f = make_tm(2000, 0, 1, 0, 0, -1);  // 1999-12-31 23:59:59
    EXPECT_TRUE(fields_to_unix_normalized(&f, &out));
    EXPECT_EQ(out, 946684799);
    f = make_tm(2000, 0, 32);  // February 1
    EXPECT_TRUE(fields_to_unix_normalized(&f, &out));
    EXPECT_EQ(out, 949363200);
    // Day 0 is the day before the 1st, and 2000 is a leap year: 946684800 + 59 * 86400 =
    // 951782400.
    f = make_tm(2000, 2, 0);  // day 0 of March: February 29
    EXPECT_TRUE(fields_to_unix_normalized(&f, &out));
    EXPECT_EQ(out, 951782400);
    f = make_tm(2000, 12, 1);  // month 12: January 2001
    EXPECT_TRUE(fields_to_unix_normalized(&f, &out));
    EXPECT_EQ(out, 978307200);
}

TEST(CalendarConversion, DosWordsAndSystemtime) {
    uint16_t pair[2] = {1, 1};
    EXPECT_TRUE(filetime_to_dos_time(137903903990000000ULL, pair));
    // The date word holds the years since 1980 from bit 9, the month from bit 5 and the day below:
    // 57 is 2037.
    EXPECT_EQ(pair[0], (57 << 9) | (12 << 5) | 31);
    EXPECT_EQ(pair[1], (23 << 11) | (59 << 5) | 30);
    // One second later it is 2038, which is refused, although seven bits of year would reach
    // further. The next stamp is the last second of 1979, before DOS dates begin.
    EXPECT_FALSE(filetime_to_dos_time(137903904000000000ULL, pair));
    EXPECT_FALSE(filetime_to_dos_time(119600063990000000ULL, pair));

    SYSTEMTIME st;
    st.wYear = 9;
    EXPECT_FALSE(filetime_to_systemtime(1ULL << 63, &st));
    EXPECT_EQ(st.wYear, 9) << "untouched on failure";
    // The order of the arguments picks the form: output first clears the fields on failure, output
    // last leaves them and reports false.
    filetime_to_systemtime(&st, 1ULL << 63);
    EXPECT_EQ(st.wYear, 0) << "cleared by the form without a result";
    EXPECT_TRUE(filetime_to_systemtime(133489386221230000ULL, &st));
    EXPECT_EQ(st.wMilliseconds, 123);

    SYSTEMTIME from_tm;
    tm_to_systemtime(&from_tm, make_tm(2024, 0, 5, 14, 30, 22));
    EXPECT_EQ(from_tm.wYear, 2024);
    EXPECT_EQ(from_tm.wMonth, 1);
    // 2024-01-05 is a Friday, but make_tm left tm_wday at 0 and 0 is expected: the weekday is not
    // worked out from the date.
    EXPECT_EQ(from_tm.wDayOfWeek, 0);
    clear_systemtime(&from_tm);
    EXPECT_EQ(from_tm.wYear, 0);
}

// An NTP stamp is 32 bits of seconds since 1900 followed by 32 bits of binary fraction, both
// big-endian. 500 ms is half of 2^32, 0x80000000.
TEST(CalendarConversion, NtpForms) {
    SYSTEMTIME st{};
    st.wYear = 1900;
    st.wMonth = 1;
    st.wDay = 1;
    st.wMilliseconds = 500;
    uint64_t stamp = systemtime_to_ntp(&st);
    const uint8_t expected[8] = {0, 0, 0, 0, 0x80, 0, 0, 0};
    // The bytes in memory are compared, not the number, because the stamp is kept in network order
    // whatever the machine's own.
    EXPECT_EQ(std::memcmp(&stamp, expected, 8), 0);
    st.wYear = 1500;
    EXPECT_EQ(systemtime_to_ntp(&st), 0u);
    uint64_t out = 7;
    EXPECT_FALSE(systemtime_to_ntp(&st, &out));
    EXPECT_EQ(out, 0u);
    // 1700 has a valid FILETIME, unlike 1500, so this needs a check of its own; without it the
    // seconds since 1900 would go negative and wrap.
    st.wYear = 1700;  // before the NTP era begins
    EXPECT_EQ(systemtime_to_ntp(&st), 0u);
    // 1970-01-01: 2208988800 seconds after 1900 = 0x83AA7E80
    st.wYear = 1970;
    st.wMilliseconds = 0;
    stamp = systemtime_to_ntp(&st);
    const uint8_t unix_epoch[8] = {0x83, 0xAA, 0x7E, 0x80, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&stamp, unix_epoch, 8), 0);
}

TEST(CalendarConversion, EpochConverters) {
    uint64_t ft = 0;
    // Up to 32 bits the value is whole seconds since 2001-01-01.
    EXPECT_TRUE(safari_to_filetime(0xFFFFFFFFULL, &ft));
    EXPECT_EQ(ft, 126227808000000000ULL + 42949672950000000ULL);
    // One more than 32 bits hold, and the value is read as nanoseconds: 4294967296 / 100 =
    // 42949672 ticks, about 4.3 seconds after the epoch.
    EXPECT_TRUE(safari_to_filetime(1ULL << 32, &ft));
    EXPECT_EQ(ft, 126227808042949672ULL);
    EXPECT_TRUE(safari_double_to_filetime(1.25, &ft));
    EXPECT_EQ(ft, 126227808012500000ULL);
    uint64_t unix_s = 0;
    EXPECT_TRUE(safari_to_unix(10, &unix_s));
    EXPECT_EQ(unix_s, 978307210u);
    EXPECT_TRUE(safari_double_to_unix(10.9, &unix_s));
    EXPECT_EQ(unix_s, 978307210u);
    EXPECT_EQ(filetime_to_vhd(125911584000000000ULL), 0u);
    // Only the low 32 bits count, as seconds since 2000-01-01: bit 32 is dropped and 1 second
    // remains.
    EXPECT_TRUE(vhd_to_filetime((1ULL << 32) + 1, &ft));
    EXPECT_EQ(ft, 125911584010000000ULL);
    // These ticks have the same length but start at year 1; 504911232000000000 of them lead up to
    // 1601.
    EXPECT_EQ(dotnet_ticks_to_filetime(504911232000000000ULL + 5), 5u);
    // The bits above the low 22 are milliseconds since 2015-01-01: 175928847299117063 >> 22 =
    // 41944705796.
    EXPECT_TRUE(snowflake_to_filetime(175928847299117063ULL, &ft));
    EXPECT_EQ(ft, 131064887057960000ULL);
    // The way back returns just the low 32 bits of that count, hence the cast on the expected
    // value.
    EXPECT_EQ(filetime_to_snowflake_ms(131064887057960000ULL), (uint32_t)41944705796ULL);
    EXPECT_TRUE(unix_to_filetime(1, &ft));
    EXPECT_EQ(ft, 116444736010000000ULL);
    FILETIME halves;
    EXPECT_TRUE(unix_to_filetime_halves(1, &halves));
    EXPECT_EQ(((uint64_t)halves.dwHighDateTime << 32) | halves.dwLowDateTime, 116444736010000000ULL);
    EXPECT_TRUE(firefox_to_filetime(1000000, &ft));
    EXPECT_EQ(ft, 116444736010000000ULL);
    // Microseconds since 1970, ten ticks each.
    EXPECT_EQ(filetime_to_firefox(116444736010000000ULL), 1000000);
    int64_t s = 0;
    EXPECT_TRUE(firefox_to_unix(2500000, &s));
    EXPECT_EQ(s, 2);
    EXPECT_FALSE(firefox_to_unix(INT64_MIN / 10, &s));
    // Microseconds too, but counted from 1601, so the conversion is a plain factor of ten with no
    // epoch to add.
    EXPECT_TRUE(chrome_to_filetime(13348938622123000ULL, &ft));
    EXPECT_EQ(ft, 133489386221230000ULL);
    EXPECT_EQ(filetime_to_chrome(133489386221230000ULL), 13348938622123000ULL);
    // 11644473600 seconds lie between 1601 and 1970; one more second gives 1.
    EXPECT_TRUE(chrome_to_unix(11644473601000000LL, &s));
    EXPECT_EQ(s, 1);
    EXPECT_FALSE(chrome_to_unix(-1, &s));
    EXPECT_TRUE(filetime_to_unix(116444736020000000ULL, &unix_s));
    EXPECT_EQ(unix_s, 2u);
    EXPECT_FALSE(filetime_to_unix(1ULL << 63, &unix_s));
    EXPECT_TRUE(filetime_copy(42, &ft));
    EXPECT_EQ(ft, 42u);
    // Type 8 takes seconds since 1970 and type 1 takes a FILETIME as it is. The calls share ft, so
    // the last one must find the 9 left by the call before it.
    to_filetime_by_type(&ft, 2, 8);
    EXPECT_EQ(ft, 116444736020000000ULL);
    to_filetime_by_type(&ft, 9, 1);
    EXPECT_EQ(ft, 9u);
    to_filetime_by_type(&ft, 3, 16);
    EXPECT_EQ(ft, 9u) << "other types leave the output";
}

TEST(CalendarConversion, UnitsAndDifferences) {
    // Conversions to a coarser unit cut off the rest: 25000 ticks are 2.5 ms and give 2.
    EXPECT_EQ(ticks_to_ms(25000), 2u);
    EXPECT_EQ(ms_to_ticks(2), 20000u);
    EXPECT_EQ(ticks_to_seconds(25000000), 2u);
    EXPECT_EQ(seconds_to_ticks(2), 20000000u);
    EXPECT_EQ(ticks_to_minutes(1200000000), 2u);
    EXPECT_EQ(minutes_to_ticks(2), 1200000000u);
    // The ticks come first and the milliseconds second: 5 + 2 * 10000.
    EXPECT_EQ(ms_and_ticks_to_ticks(5, 2), 20005u);
    int64_t d = 0;
    EXPECT_TRUE(filetime_diff(10, 30, &d));
    EXPECT_EQ(d, 20);
    EXPECT_FALSE(filetime_diff(-1, 30, &d));
    EXPECT_TRUE(filetime_diff_us(0, 25, &d));
    EXPECT_EQ(d, 2);
    // The later time comes first here, and the difference is still positive.
    EXPECT_TRUE(filetime_diff_ms(30000, 0, &d));
    EXPECT_EQ(d, 3);
    EXPECT_TRUE(filetime_diff_seconds(0, 39999999, &d));
    EXPECT_EQ(d, 3);
    EXPECT_FALSE(filetime_diff_seconds(0, -5, &d));
    EXPECT_EQ(d, 0);
    seconds_pair p;
    // Both members receive the same count of seconds.
    EXPECT_TRUE(filetime_diff_seconds_pair(0, 70000000, &p));
    EXPECT_EQ(p.first, 7u);
    EXPECT_EQ(p.second, 7u);
    EXPECT_FALSE(filetime_diff_seconds_pair(-1, 0, &p));
    EXPECT_EQ(p.first, 0u);
    // An exact power stays as it is, anything else goes up to the next one, and 0 gives 1. 2^63 is
    // the largest power that 64 bits hold.
    const uint64_t pow_cases[][2] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {1024, 1024}, {1025, 2048}, {1ULL << 63, 1ULL << 63}};
    for (const auto& c : pow_cases) EXPECT_EQ(next_power_of_two(c[0]), c[1]) << c[0];
}

// The packed form is a header byte, a little-endian 8-byte word with the base value and the delta
// width, then one delta for each other value. A single value therefore takes 9 bytes.
TEST(CalendarConversion, PackedTimeSet) {
    std::vector<uint8_t> out;
    EXPECT_EQ(pack_time_set({0x0123456789ABCDEFULL}, out, false), 9);
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(out[0], 0x00);
    // base low 60 bits, width 1 - 1 = 0 in bits 60-62
    const uint8_t word[8] = {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};
    EXPECT_EQ(std::memcmp(out.data() + 1, word, 8), 0);

    out.clear();
    // The header has three bits for the number of deltas, at most 7, so nine values do not fit. A
    // refusal returns 0 and appends nothing.
    EXPECT_EQ(pack_time_set(std::vector<uint64_t>(9, 1), out, false), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(pack_time_set({}, out, false), 0);
    EXPECT_EQ(pack_time_set({5, (uint64_t)-1}, out, false), 0) << "negative value";

    // base is the largest value (index 1); deltas 300 and 0 need two bytes
    out.clear();
    EXPECT_EQ(pack_time_set({700, 1000, 1000}, out, false), 9 + 2 * 2);
    ASSERT_EQ(out.size(), 13u);
    // The low three bits count the deltas and the next three give the position of the base: two
    // deltas, base at index 1, the first of the two equal maxima.
    EXPECT_EQ(out[0], 2 | (1 << 3));
    EXPECT_EQ(out[8], 0x10) << "width 2 gives 1 in bits 60-62";
    // Deltas are base minus value, low byte first, in input order without the base: 1000 - 700 =
    // 300, then 0. One width serves them all, so the 0 takes two bytes as well.
    EXPECT_EQ(out[9], 300 & 0xFF);
    EXPECT_EQ(out[10], 300 >> 8);
    EXPECT_EQ(out[11], 0);
    EXPECT_EQ(out[12], 0);

    out.clear();
    // With the flag set, deltas are stored in milliseconds and 0x40 in the header says so. 20000
    // ticks shrink to 2 and fit one byte; as ticks they would need two.
    EXPECT_EQ(pack_time_set({20000, 0}, out, true), 9 + 1);
    EXPECT_EQ(out[0], 1 | 0x40);
    EXPECT_EQ(out[9], 2) << "milliseconds of a 20000-tick delta";
}

TEST(LocalTimeConversion, OffsetsOfTheDate) {
    {
        tz_scope tz("Europe/Berlin");
        bool dst = false;
        // Offsets are seconds to add to UTC, summer time included: 7200 takes 12:00 UTC to 14:00
        // in Berlin.
        EXPECT_EQ(utc_offset_at(1719835200, &dst), 7200);  // 2024-07-01 12:00 UTC
        EXPECT_TRUE(dst);
        EXPECT_EQ(utc_offset_at(1705320000, &dst), 3600);  // 2024-01-15
        EXPECT_FALSE(dst);
        struct tm f;
        ASSERT_TRUE(local_tm_from_unix(1719835200, &f));
        EXPECT_EQ(f.tm_hour, 14);
        EXPECT_EQ(f.tm_isdst, 1);
        EXPECT_FALSE(local_tm_from_unix(-1, &f));
        // The same instant as 1719835200, given as a FILETIME.
        ASSERT_TRUE(filetime_to_local_tm(133643088000000000ULL, &f));
        EXPECT_EQ(f.tm_hour, 14);
        int64_t t = 0;
        struct tm local = make_tm(2024, 6, 1, 14);
        // By the C library's convention -1 leaves it open whether summer time applies. The 0 from
        // make_tm would claim standard time, an hour off in July.
        local.tm_isdst = -1;
        EXPECT_TRUE(tm_to_unix_local(&local, &t));
        EXPECT_EQ(t, 1719835200);
    }
    {
        tz_scope tz("Asia/Kolkata");
        struct tm f;
        ASSERT_TRUE(local_tm_from_unix(0, &f));
        EXPECT_EQ(f.tm_hour, 5);
        EXPECT_EQ(f.tm_min, 30);
        // India keeps one offset all year, so this holds on whatever day the test runs.
        EXPECT_EQ(current_utc_offset(), 19800);
    }
    {
        tz_scope tz("UTC");
        EXPECT_EQ(current_utc_offset(), 0);
        EXPECT_GE(current_local_year(), 2024);
    }
}

// The offsets are kept per quarter hour; transitions at any second, and a
// change of zone, must still be seen.
TEST(LocalTimeConversion, TransitionsAndZoneChangesAreSeen) {
    {
        tz_scope tz("Europe/Berlin");
        const int64_t spring = 1711846800;  // 2024-03-31 01:00 UTC
        // The second pass asks again once the offsets have been kept, so both a first lookup and a
        // repeated one are checked.
        for (int pass = 0; pass < 2; ++pass) {
            // This change falls exactly on a quarter hour: spring - 900 to spring - 1 is one
            // quarter and spring to spring + 899 the next, so each has a single offset.
            EXPECT_EQ(utc_offset_at(spring - 900), 3600);
            EXPECT_EQ(utc_offset_at(spring - 1), 3600);
            EXPECT_EQ(utc_offset_at(spring), 7200);
            EXPECT_EQ(utc_offset_at(spring + 899), 7200);
        }
    }
    {
        tz_scope tz("Africa/Monrovia");
        // 63593070 lies 870 seconds into its quarter hour, so that quarter has two offsets. One
        // kept value for all of it would be wrong on one side of the change.
        const int64_t change = 63593070;  // 1972-01-07 00:44:30 UTC, from -0:44:30 to 0
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_EQ(utc_offset_at(change - 1), -2670);
            EXPECT_EQ(utc_offset_at(change), 0);
            // Going back before the change, after the later offset was asked for in the same
            // quarter hour, must still give the earlier offset.
            EXPECT_EQ(utc_offset_at(change - 100), -2670);
            EXPECT_EQ(utc_offset_at(change + 100), 0);
        }
    }
    // One instant is asked for in three zones in turn, so an offset kept from the zone before
    // would be returned for the same quarter hour and fail the test.
    const int64_t summer = 1719835200;
    {
        tz_scope tz("Europe/Berlin");
        EXPECT_EQ(utc_offset_at(summer), 7200);
    }
    {
        tz_scope tz("America/New_York");
        EXPECT_EQ(utc_offset_at(summer), -14400);
    }
    {
        tz_scope tz("Asia/Kolkata");
        EXPECT_EQ(utc_offset_at(summer), 19800);
    }
}
