// The qtime value from raw values of every type code: FILETIME, validity and
// UTC calendar fields at the edges of each encoding and of the valid range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "time/qe_time.h"
#include "time/time_format.h"
#include "tz_scope.h"

using qtime = qe::time;
namespace tt = qe::time_type;
using vok_time_test::tz_scope;

namespace {

// The order matters: the tables fill these by position, from the year down to the milliseconds.
struct fields {
    int y, mo, d, h, mi, s, ms;
};

// Compares the UTC side only, so the result does not depend on the machine's zone. The
// milliseconds come from utc.wMilliseconds, which is cut off and not rounded.
void expect_fields(const qtime& t, const fields& f, const char* what) {
    EXPECT_EQ(t.year(), f.y) << what;
    EXPECT_EQ(t.month(), f.mo) << what;
    EXPECT_EQ(t.day(), f.d) << what;
    EXPECT_EQ(t.hour(), f.h) << what;
    EXPECT_EQ(t.minute(), f.mi) << what;
    EXPECT_EQ(t.second(), f.s) << what;
    EXPECT_EQ(t.utc.wMilliseconds, f.ms) << what;
}

// In a row marked invalid the last two members are mere fillers; the loop does not look at them.
struct u64_case {
    const char* what;
    uint64_t value;
    uint32_t type;
    bool valid;
    uint64_t filetime;  // checked when valid
    fields utc;         // checked when valid
};

// Each row turns one raw encoding into ticks of 100 ns since 1601. The chrome value is multiplied
// by 10; the snowflake is shifted right by 22 to 41944705796 ms and added to the FILETIME of 2015;
// the .NET count loses the ticks from year 1 to 1601. The safari value 2^32 is read as 4294967296
// ns, which is 42949672 whole ticks after 2001. A result outside the years 1900 to 3000, or within
// the first second of 1970, is invalid.
const u64_case u64_cases[] = {
    {"filetime 0", 0, tt::filetime, false, 0, {}},
    {"filetime bit 63", 1ULL << 63, tt::filetime, false, 0, {}},
    {"half a second into 1970", 116444736005000000ULL, tt::filetime, false, 0, {}},
    {"last tick of the first second of 1970", 116444736009999999ULL, tt::filetime, false, 0, {}},
    {"1970-01-01 00:00:01", 116444736010000000ULL, tt::filetime, true, 116444736010000000ULL, {1970, 1, 1, 0, 0, 1, 0}},
    {"1601 start", 1, tt::filetime, false, 0, {}},
    {"1899-12-31 23:59:59", 94354847990000000ULL, tt::filetime, false, 0, {}},
    {"1900-01-01 00:00:00", 94354848000000000ULL, tt::filetime, true, 94354848000000000ULL, {1900, 1, 1, 0, 0, 0, 0}},
    {"2000-02-29 leap day", 125962560000000000ULL, tt::filetime, true, 125962560000000000ULL, {2000, 2, 29, 0, 0, 0, 0}},
    {"2100-02-28 + 1 day is March", 157519296000000000ULL + 864000000000ULL, tt::filetime, true,
     157519296000000000ULL + 864000000000ULL, {2100, 3, 1, 0, 0, 0, 0}},
    {"2004-02-29 noon", 127225296000000000ULL, tt::filetime, true, 127225296000000000ULL, {2004, 2, 29, 12, 0, 0, 0}},
    {"3000-12-31 23:59:59", 441796895990000000ULL, tt::filetime, true, 441796895990000000ULL,
     {3000, 12, 31, 23, 59, 59, 0}},
    {"3001-01-01 00:00:00 in UTC", 441796896000000000ULL, tt::filetime, false, 0, {}},
    {"3002-01-01", 442112256000000000ULL, tt::filetime, false, 0, {}},
    {"2024-01-05 14:30:22.123", 133489386221230000ULL, tt::filetime, true, 133489386221230000ULL,
     {2024, 1, 5, 14, 30, 22, 123}},
    // chrome: microseconds since 1601
    {"chrome 2024", 13348938622123000ULL, tt::chrome, true, 133489386221230000ULL, {2024, 1, 5, 14, 30, 22, 123}},
    {"chrome too large for a FILETIME", 1ULL << 60, tt::chrome, false, 0, {}},
    // firefox3: microseconds since 1970, signed
    {"firefox 2024", 1704465022123000ULL, tt::firefox3, true, 133489386221230000ULL, {2024, 1, 5, 14, 30, 22, 123}},
    {"firefox negative before 1601", (uint64_t)-12000000000000000LL, tt::firefox3, false, 0, {}},
    // unix seconds
    {"unix 0", 0, tt::unix_seconds, false, 0, {}},
    {"unix -5", (uint64_t)-5LL, tt::unix_seconds, false, 0, {}},
    {"unix 1", 1, tt::unix_seconds, true, 116444736010000000ULL, {1970, 1, 1, 0, 0, 1, 0}},
    {"unix 2^31 (2038)", 2147483648ULL, tt::unix_seconds, true, 137919572480000000ULL, {2038, 1, 19, 3, 14, 8, 0}},
    {"unix 2^61 overflows", 1ULL << 61, tt::unix_seconds, false, 0, {}},
    // unix milliseconds
    {"unix ms 999", 999, tt::unix_ms, false, 0, {}},
    {"unix ms 1000", 1000, tt::unix_ms, true, 116444736010000000ULL, {1970, 1, 1, 0, 0, 1, 0}},
    {"unix ms 1500", 1500, tt::unix_ms, true, 116444736015000000ULL, {1970, 1, 1, 0, 0, 1, 500}},
    {"unix ms huge", UINT64_MAX, tt::unix_ms, false, 0, {}},
    // VHD: 32-bit seconds since 2000
    {"vhd 1", 1, tt::vhd, true, 125911584010000000ULL, {2000, 1, 1, 0, 0, 1, 0}},
    {"vhd takes the low 32 bits", (1ULL << 32) + 5, tt::vhd, true, 125911584050000000ULL, {2000, 1, 1, 0, 0, 5, 0}},
    // .NET ticks since 0001-01-01
    {".NET 0", 0, tt::dotnet_ticks, false, 0, {}},
    {".NET 1601 start is FILETIME 0", 504911232000000000ULL, tt::dotnet_ticks, false, 0, {}},
    {".NET 2024", 504911232000000000ULL + 133489386221230000ULL, tt::dotnet_ticks, true, 133489386221230000ULL,
     {2024, 1, 5, 14, 30, 22, 123}},
    // snowflake: bits 63-22 are milliseconds since 2015
    {"snowflake", 175928847299117063ULL, tt::snowflake, true, 131064887057960000ULL, {2016, 4, 30, 11, 18, 25, 796}},
    // safari: seconds since 2001, nanoseconds from 2^32 on
    {"safari 2^32 - 1 counts seconds", 0xFFFFFFFFULL, tt::safari, true, 126227808000000000ULL + 42949672950000000ULL,
     {2137, 2, 7, 6, 28, 15, 0}},
    {"safari 2^32 counts nanoseconds", 1ULL << 32, tt::safari, true, 126227808042949672ULL, {2001, 1, 1, 0, 0, 4, 294}},
    // HFS+: seconds since 1904
    {"hfs+ 0", 0, tt::hfs_plus, true, 95616288000000000ULL, {1904, 1, 1, 0, 0, 0, 0}},
    {"hfs+ huge", 1ULL << 62, tt::hfs_plus, false, 0, {}},
    // codes without an integer form here
    {"ntp code", 1, tt::ntp, false, 0, {}},
    {"qpc code", 1, tt::qpc, false, 0, {}},
    {"ole code for u64", 2, tt::ole, false, 0, {}},
    {"dos code", 1, tt::dos, false, 0, {}},
    {"no code", 1, 0, false, 0, {}},
};

}  // namespace

TEST(TimeValue, FromUnsignedValueOfEveryTypeCode) {
    for (const auto& c : u64_cases) {
        qtime t(c.value, c.type);
        EXPECT_EQ(t.is_valid, c.valid ? 1 : 0) << c.what;
        // The second condition keeps a row whose validity is already reported as wrong from adding
        // a string of further failures.
        if (!c.valid || !t.is_valid) continue;
        EXPECT_EQ(t.filetime, c.filetime) << c.what;
        // The two halves are stored beside the 64-bit value and have to stay in step with it.
        EXPECT_EQ(t.filetime_low, (uint32_t)c.filetime) << c.what;
        EXPECT_EQ(t.filetime_high, (uint32_t)(c.filetime >> 32)) << c.what;
        expect_fields(t, c.utc, c.what);
    }
}

namespace {

// Without calendar fields: the signed rows check how the value is converted, and the unsigned
// table already covers the fields.
struct i64_case {
    const char* what;
    int64_t value;
    uint32_t type;
    bool valid;
    uint64_t filetime;
};

// Zero and negative counts are judged by the date they reach, but unix seconds below 1 are refused
// outright. OLE day 0 lies two days before 1900 and is invalid, day 2 is valid. The snowflake's
// sign survives the shift by 22: INT64_MIN gives -2^41 ms, which counts back from 2015 to 1945.
// HFS+ -1 is the last second of 1903.
const i64_case i64_cases[] = {
    {"negative filetime", -1, tt::filetime, false, 0},
    {"unix -5", -5, tt::unix_seconds, false, 0},
    {"unix max", INT64_MAX, tt::unix_seconds, false, 0},
    {"unix 1", 1, tt::unix_seconds, true, 116444736010000000ULL},
    {"unix ms -1500", -1500, tt::unix_ms, false, 0},
    {"unix ms 1500", 1500, tt::unix_ms, true, 116444736015000000ULL},
    {"firefox min", INT64_MIN, tt::firefox3, false, 0},
    {"ole day 0 is 1899-12-30", 0, tt::ole, false, 0},
    {"ole day 2 is 1900-01-01", 2, tt::ole, true, 94354848000000000ULL},
    {"ole max", INT64_MAX, tt::ole, false, 0},
    {"safari -1 counts seconds", -1, tt::safari, true, 126227807990000000ULL},
    {"safari 2^32 counts nanoseconds", 1LL << 32, tt::safari, true, 126227808042949672ULL},
    {".NET not taken as signed", 504911232000000000LL + 133489386221230000LL, tt::dotnet_ticks, false, 0},
    {"snowflake with the sign bit counts back to 1945", INT64_MIN, tt::snowflake, true, 108655207444480000ULL},
    {"hfs+ negative", -1, tt::hfs_plus, true, 95616287990000000ULL},
    {"hfs+ min", INT64_MIN, tt::hfs_plus, false, 0},
    {"chrome negative", -10, tt::chrome, false, 0},
};

}  // namespace

TEST(TimeValue, FromSignedValue) {
    for (const auto& c : i64_cases) {
        qtime t(c.value, c.type);
        EXPECT_EQ(t.is_valid, c.valid ? 1 : 0) << c.what;
        // The second condition avoids a further failure on a FILETIME that a wrongly refused value
        // never received.
        if (c.valid && t.is_valid) {
            EXPECT_EQ(t.filetime, c.filetime) << c.what;
        }
    }
}

// Fractions carry into the ticks: half an OLE day is 432000000000 ticks. Unlike the integer form,
// unix seconds given as a double may be negative, so -31536000.0 is one year of 365 days before
// 1970. NaN, infinity and 1e300 have to be caught before any conversion to an integer, which C++
// leaves undefined for them.
TEST(TimeValue, FromDoubleValue) {
    struct dcase {
        const char* what;
        double value;
        uint32_t type;
        bool valid;
        uint64_t filetime;
    } cases[] = {
        {"ole 2.5 is 1900-01-01 noon", 2.5, tt::ole, true, 94354848000000000ULL + 432000000000ULL},
        {"ole 0.0 is 1899", 0.0, tt::ole, false, 0},
        {"unix 1.5 s", 1.5, tt::unix_seconds, true, 116444736015000000ULL},
        {"unix 0.5 s is the first second", 0.5, tt::unix_seconds, false, 0},
        {"unix one year before 1970", -31536000.0, tt::unix_seconds, true, 116444736000000000ULL - 315360000000000ULL},
        {"unix ms 1500.0", 1500.0, tt::unix_ms, true, 116444736015000000ULL},
        {"safari 1.25", 1.25, tt::safari, true, 126227808012500000ULL},
        {"NaN", std::nan(""), tt::unix_seconds, false, 0},
        {"infinity", std::numeric_limits<double>::infinity(), tt::ole, false, 0},
        {"1e300", 1e300, tt::unix_seconds, false, 0},
        {"-1e300", -1e300, tt::safari, false, 0},
        {"double filetime code", 1e17, tt::filetime, false, 0},
    };
    for (const auto& c : cases) {
        qtime t(c.value, c.type);
        EXPECT_EQ(t.is_valid, c.valid ? 1 : 0) << c.what;
        if (c.valid && t.is_valid) {
            EXPECT_EQ(t.filetime, c.filetime) << c.what;
        }
    }
}

TEST(TimeValue, EmptyTimeHasEveryFieldZero) {
    qtime t;
    EXPECT_EQ(t.is_valid, 0);
    EXPECT_EQ(t.filetime, 0u);
    EXPECT_EQ(t.unix_seconds, 0u);
    EXPECT_EQ(t.dos_date, 0);
    EXPECT_EQ(t.year(), 0);
    qtime u(133489386221230000ULL, tt::filetime);
    ASSERT_TRUE(u.is_valid);
    // A used time must end up like a freshly made one, so the same fields are looked at as above.
    u.reset();
    EXPECT_EQ(u.is_valid, 0);
    EXPECT_EQ(u.filetime, 0u);
    EXPECT_EQ(u.year(), 0);
}

TEST(TimeValue, UnixSecondsAndDayOfWeek) {
    qtime t(133489386221230000ULL, tt::filetime);
    // The fraction of .123 seconds is dropped, not rounded.
    EXPECT_EQ(t.unix_seconds, 1704465022u);
    EXPECT_EQ(t.utc.wDayOfWeek, 5);  // a Friday
    // Each finer field holds the whole fraction of the second in its own unit, not the rest left
    // over by the coarser one: 123 ms is also 123000 microseconds and 123000000 ns. The
    // picoseconds reach 123000000000, more than 32 bits can hold.
    EXPECT_EQ(t.utc.microseconds, 123000u);
    EXPECT_EQ(t.nanosecond(), 123000000u);
    EXPECT_EQ(t.utc.picoseconds, 123000000000u);
}

// The pair packs the year since 1980, month and day into one word and hours, minutes and halved
// seconds into the other, so 1980-01-01 is (1 << 5) | 1 = 33. An odd second is rounded up: 59
// becomes (59 + 1) / 2 = 30. Outside 1980 to 2037 both words are 0, while the time itself stays
// valid.
TEST(TimeValue, DosPairOnlyWithin1980To2037) {
    struct dcase {
        const char* what;
        uint64_t ft;
        uint16_t date, time_word;
    } cases[] = {
        {"1979-12-31 23:59:59", 119600063990000000ULL, 0, 0},
        {"1980-01-01 00:00:00", 119600064000000000ULL, 33, 0},
        {"2037-12-31 23:59:59 (odd second counts up)", 137903903990000000ULL, (57 << 9) | (12 << 5) | 31,
         (23 << 11) | (59 << 5) | 30},
        {"2024-01-05 14:30:22", 133489386221230000ULL, (44 << 9) | (1 << 5) | 5, (14 << 11) | (30 << 5) | 11},
        {"2038-01-01", 137903904000000000ULL, 0, 0},
    };
    for (const auto& c : cases) {
        qtime t(c.ft, tt::filetime);
        ASSERT_TRUE(t.is_valid) << c.what;
        EXPECT_EQ(t.dos_date, c.date) << c.what;
        EXPECT_EQ(t.dos_time, c.time_word) << c.what;
    }
}

TEST(TimeValue, OtherConstructors) {
    FILETIME halves;
    halves.dwLowDateTime = (uint32_t)133489386221230000ULL;
    halves.dwHighDateTime = (uint32_t)(133489386221230000ULL >> 32);
    EXPECT_EQ(qtime(halves).filetime, 133489386221230000ULL);

    // The cast selects the constructor for 32-bit unix seconds. The value is unsigned, so
    // 0xFFFFFFFF below is a date in 2106 and not -1.
    EXPECT_FALSE(qtime(uint32_t(0)).is_valid);
    qtime one(uint32_t(1));
    EXPECT_TRUE(one.is_valid);
    EXPECT_EQ(one.unix_seconds, 1u);
    qtime top(uint32_t(0xFFFFFFFF));
    EXPECT_TRUE(top.is_valid);
    EXPECT_EQ(top.year(), 2106);

    SYSTEMTIME st;
    st.wYear = 2024;
    st.wMonth = 1;
    st.wDay = 5;
    st.wHour = 14;
    st.wMinute = 30;
    st.wSecond = 22;
    st.wMilliseconds = 123;
    qtime from_st(st);
    EXPECT_TRUE(from_st.is_valid);
    EXPECT_EQ(from_st.filetime, 133489386221230000ULL);

    struct tm f {};
    // A struct tm counts years from 1900 and months from 0, so 100, 1 and 29 mean 2000-02-29. The
    // flag true takes the fields as UTC; the local form is tested at the end.
    f.tm_year = 100;
    f.tm_mon = 1;
    f.tm_mday = 29;
    qtime from_tm(f, true);
    EXPECT_EQ(from_tm.filetime, 125962560000000000ULL);
}

TEST(TimeValue, DosPairConstructorChecksEveryField) {
    struct dcase {
        const char* what;
        uint16_t date, time_word;
        bool valid;
        uint64_t ft;
    } cases[] = {
        {"2037-12-31 23:59:58", (57 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29, true, 137903903980000000ULL},
        {"seconds field 30 is 60 s", (57 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 30, false, 0},
        {"1980-01-01", 33, 0, true, 119600064000000000ULL},
        {"day 0", (1 << 5) | 0, 0, false, 0},
        {"month 13", (13 << 5) | 1, 0, false, 0},
        {"month 0", 1, 0, false, 0},
        {"hour 24", 33, 24 << 11, false, 0},
        {"minute 60", 33, 60 << 5, false, 0},
        {"2107-12-31 (year field 127)", (127 << 9) | (12 << 5) | 31, 0, true, 0},
    };
    for (const auto& c : cases) {
        // The date word comes first, the time word second.
        uint16_t pair[2] = {c.date, c.time_word};
        qtime t(pair, true);
        EXPECT_EQ(t.is_valid, c.valid ? 1 : 0) << c.what;
        // A valid row with ft 0 is checked for validity alone; the calendar fields of that date
        // are looked at after the loop.
        if (c.valid && c.ft) {
            EXPECT_EQ(t.filetime, c.ft) << c.what;
        }
    }
    uint16_t last[2] = {(127 << 9) | (12 << 5) | 31, 0};
    qtime t(last, true);
    EXPECT_EQ(t.year(), 2107);
    EXPECT_EQ(t.month(), 12);
    EXPECT_EQ(t.day(), 31);
    // The pair is worked out again from the time instead of being copied from the input, so a date
    // that came from a pair can end up without one.
    EXPECT_EQ(t.dos_date, 0) << "no DOS pair past 2037";
}

TEST(TimeValue, TimevalPair) {
    // The second number is microseconds: 1 s and 500000 microseconds are 15000000 ticks after
    // 1970.
    int32_t ok[2] = {1, 500000};
    qtime t(ok, tt::unix_seconds);
    EXPECT_TRUE(t.is_valid);
    EXPECT_EQ(t.filetime, 116444736015000000ULL);
    // Seconds must be above 0; the 5 microseconds do not make up for that.
    int32_t zero[2] = {0, 5};
    EXPECT_FALSE(qtime(zero, tt::unix_seconds).is_valid);
    int32_t negative[2] = {-7, 5};
    EXPECT_FALSE(qtime(negative, tt::unix_seconds).is_valid);
    int32_t other[2] = {10, 0};
    // The pair has a meaning for unix seconds; the FILETIME code is refused even with a usable
    // count.
    EXPECT_FALSE(qtime(other, tt::filetime).is_valid);
}

TEST(TimeValue, FractionalTicksSurviveInFineFields) {
    // The second argument is a count of ticks to add. The FILETIME takes the whole 1234567, and
    // the half tick of 50 ns lives on in the nanoseconds and picoseconds: 1234567.5 * 100 ns is
    // 123456750 ns.
    qtime t(133489386220000000ULL, 1234567.5);
    ASSERT_TRUE(t.is_valid);
    EXPECT_EQ(t.filetime, 133489386220000000ULL + 1234567);
    EXPECT_EQ(t.utc.wMilliseconds, 123);
    EXPECT_EQ(t.utc.microseconds, 123456u);
    EXPECT_EQ(t.utc.nanoseconds, 123456750u);
    EXPECT_EQ(t.utc.picoseconds, 123456750000u);
    // The added ticks must be a real number and not negative; otherwise the whole time is invalid,
    // although its base is a good one.
    EXPECT_FALSE(qtime(133489386220000000ULL, -1.0).is_valid);
    EXPECT_FALSE(qtime(133489386220000000ULL, std::nan("")).is_valid);
}

TEST(TimeValue, RoundedMillisecondsAndMicroseconds) {
    qtime t(133489386220000000ULL + 9995000, tt::filetime);  // .9995 s
    EXPECT_EQ(t.millisecond(false), 999u);
    // 999.5 ms round up to 1000, with no carry into the second. Code that prints a rounded value
    // in three digits has to expect this.
    EXPECT_EQ(t.millisecond(true), 1000u);
    qtime u(133489386220000000ULL + 9994990, tt::filetime);  // .999499 s
    EXPECT_EQ(u.millisecond(true), 999u);
    qtime v(133489386220000000ULL + 5, tt::filetime);  // 500 ns
    EXPECT_EQ(v.microsecond(false), 0u);
    // Half a microsecond rounds up, while 400 ns below round down to 0.
    EXPECT_EQ(v.microsecond(true), 1u);
    qtime w(133489386220000000ULL + 4, tt::filetime);  // 400 ns
    EXPECT_EQ(w.microsecond(true), 0u);
}

TEST(TimeValue, ArithmeticUnitsAndLimits) {
    const uint64_t base = 133489386221230000ULL;
    struct acase {
        const char* what;
        // A pointer to a member function, so that the loop can run the same check on each
        // operation.
        qtime& (qtime::*op)(int32_t);
        int32_t n;
        int64_t delta;
    } cases[] = {
        {"months are 30 days", &qtime::add_months, 1, 25920000000000LL},
        {"weeks", &qtime::add_weeks, -2, -2 * 6048000000000LL},
        {"days", &qtime::add_days, 3, 3 * 864000000000LL},
        {"hours", &qtime::add_hours, 5, 5 * 36000000000LL},
        {"minutes", &qtime::add_minutes, -7, -7 * 600000000LL},
        {"seconds", &qtime::add_seconds, 11, 11 * 10000000LL},
        {"milliseconds", &qtime::add_milliseconds, 13, 13 * 10000LL},
        {"microseconds", &qtime::add_microseconds, 17, 170},
        {"subtract days", &qtime::subtract_days, 2, -2 * 864000000000LL},
    };
    for (const auto& c : cases) {
        qtime t(base, tt::filetime);
        (t.*c.op)(c.n);
        EXPECT_TRUE(t.is_valid) << c.what;
        // Both sides are made signed first, because a negative step would otherwise wrap around in
        // the unsigned difference.
        EXPECT_EQ((int64_t)t.filetime - (int64_t)base, c.delta) << c.what;
    }

    qtime invalid;
    // An invalid time ignores arithmetic; otherwise its FILETIME of 0 would become a day in 1601.
    invalid.add_days(1);
    EXPECT_EQ(invalid.filetime, 0u);
    EXPECT_FALSE(invalid.is_valid);

    // The first step lands on 00:00:01, the earliest second taken around there; the next one
    // reaches 00:00:00 and makes the time invalid.
    qtime early(116444736020000000ULL, tt::filetime);  // 1970-01-01 00:00:02
    early.add_seconds(-1);
    EXPECT_TRUE(early.is_valid);
    early.add_seconds(-1);
    EXPECT_FALSE(early.is_valid) << "the first second of 1970 is no time";

    qtime late(441796895990000000ULL, tt::filetime);
    // INT32_MAX months of 25920000000000 ticks come to about 5.6e22, far beyond 64 bits, so the
    // product has to be checked before it is used.
    late.add_months(INT32_MAX);  // far past any FILETIME: invalid, no wrap
    EXPECT_FALSE(late.is_valid);
    qtime old(94354848000000000ULL, tt::filetime);
    old.add_months(INT32_MIN);
    EXPECT_FALSE(old.is_valid);

    qtime a(base, tt::filetime);
    // add and subtract work on the raw FILETIME of the other time. One day alone would be a date
    // in 1601 and invalid, so the start of 1900 is added to it and appears again in the expected
    // sum.
    qtime day(864000000000ULL + 94354848000000000ULL, tt::filetime);
    a.add(day);
    EXPECT_EQ(a.filetime, base + 864000000000ULL + 94354848000000000ULL);
    a.subtract(day);
    EXPECT_EQ(a.filetime, base);
}

TEST(TimeValue, ComparisonIsSignedOnFiletime) {
    qtime a(133489386221230000ULL, tt::filetime);
    qtime b(133489386221230001ULL, tt::filetime);
    // The comparison looks at the FILETIME and not at validity, so this invalid value takes part.
    // Read as signed it is the lowest number there is; read as unsigned it would come after a.
    qtime neg(1ULL << 63, tt::filetime);  // invalid, FILETIME kept with bit 63
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a <= b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(b >= a);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a == qtime(133489386221230000ULL, tt::filetime));
    EXPECT_TRUE(neg < a);
}

TEST(TimeValue, TypeMaskTriesBitsInOrder) {
    qtime t;
    uint32_t type = 0;
    // The highest year is passed before the lowest. Mask 0x9 allows codes 1 (FILETIME) and 8 (unix
    // seconds); code 1 is tried first, and its date falls below 1900, so the search moves on to 8.
    EXPECT_TRUE(t.set_from_type_mask(&type, 3000, 1900, 1700000000ULL, 0x9));
    EXPECT_EQ(type, 8u) << "as a FILETIME 1700000000 lies in 1601";
    EXPECT_EQ(t.year(), 2023);

    EXPECT_TRUE(t.set_from_type_mask(&type, 3000, 1900, 133489386221230000ULL, 0x9));
    EXPECT_EQ(type, 1u);

    // 2024 is below the lowest year 2025, and as unix seconds the value is far too large, so no
    // code fits and the time is cleared.
    EXPECT_FALSE(t.set_from_type_mask(&type, 3000, 2025, 133489386221230000ULL, 0x9));
    EXPECT_FALSE(t.is_valid);
    EXPECT_EQ(t.filetime, 0u);

    qtime keep(133489386221230000ULL, tt::filetime);
    type = 77;
    // With an empty mask nothing is tried, so the caller's type keeps its 77.
    EXPECT_FALSE(keep.set_from_type_mask(&type, 3000, 1900, 1, 0));
    EXPECT_EQ(type, 77u);
}

TEST(TimeValue, YearRangeOfDescriptor) {
    time_format_descriptor d;
    d.lowest_year = 2000;
    d.highest_year = 2024;
    // Both limits belong to the range: the time lies in 2024, the highest year itself. The tick
    // before 2000 falls just below the lowest.
    EXPECT_TRUE(qtime(133489386221230000ULL, tt::filetime).in_year_range(d));
    EXPECT_FALSE(qtime(125911584000000000ULL - 1, tt::filetime).in_year_range(d));  // 1999
    // An empty time has year 0 and is outside the range.
    EXPECT_FALSE(qtime().in_year_range(d));
}

TEST(TimeValue, NowIsAValidCurrentTime) {
    qtime t = qtime::now();
    EXPECT_TRUE(t.is_valid);
    // Only a lower limit can be checked against a running clock, and it relies on the machine's
    // date being set.
    EXPECT_GE(t.year(), 2024);
}

TEST(TimeValue, CopyValidTimeRecord) {
    time_record r{7, 9, 133489386221230000ULL};
    uint64_t ft = 1;
    // The outputs start at 1, so that a call that wrote nothing would be noticed.
    uint32_t a = 1, b = 1;
    EXPECT_TRUE(copy_valid_time_record(&ft, &a, &b, &r));
    EXPECT_EQ(ft, 133489386221230000ULL);
    EXPECT_EQ(a, 7u);
    EXPECT_EQ(b, 9u);
    time_record bad{7, 9, 5};
    // FILETIME 5 lies in 1601 and is invalid. The outputs are set to 0 and do not keep the values
    // of the good record before.
    EXPECT_FALSE(copy_valid_time_record(&ft, &a, &b, &bad));
    EXPECT_EQ(ft, 0u);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 0u);
}

// Local fields carry the offset in force on their own date, whatever the
// season of the machine's clock.
TEST(TimeValueLocal, LocalFieldsUseTheOffsetOfThatDate) {
    struct lcase {
        const char* zone;
        uint64_t ft;
        int hour, min, mday, isdst;
        long gmtoff;
    } cases[] = {
        {"UTC", 133489386221230000ULL, 14, 30, 5, 0, 0},
        {"Europe/Berlin", 133489386221230000ULL, 15, 30, 5, 0, 3600},           // January: CET
        {"Europe/Berlin", 133643088000000000ULL, 14, 0, 1, 1, 7200},            // 2024-07-01 12:00 UTC: CEST
        {"America/New_York", 133643088000000000ULL, 8, 0, 1, 1, -14400},        // EDT
        {"America/New_York", 133489386221230000ULL, 9, 30, 5, 0, -18000},       // EST
        {"Asia/Kolkata", 133489386221230000ULL, 20, 0, 5, 0, 19800},            // +05:30
        {"Asia/Kolkata", 133488666000000000ULL, 0, 0, 5, 0, 19800},
    };
    // Offsets are seconds east of UTC, so New York is negative. The last row is 18:30 UTC on
    // January 4, and adding 19800 seconds moves it to midnight of the 5th: the local day may
    // differ from the UTC day.
    for (const auto& c : cases) {
        // The zone has to be in place before the time is made, because the constructor works out
        // the local fields.
        tz_scope tz(c.zone);
        qtime t(c.ft, tt::filetime);
        ASSERT_TRUE(t.is_valid) << c.zone;
        EXPECT_EQ(t.local_failed, 0) << c.zone;
        EXPECT_EQ(t.local_tm.tm_hour, c.hour) << c.zone << " " << c.ft;
        EXPECT_EQ(t.local_tm.tm_min, c.min) << c.zone << " " << c.ft;
        EXPECT_EQ(t.local_tm.tm_mday, c.mday) << c.zone << " " << c.ft;
        EXPECT_EQ(t.local_tm.tm_isdst, c.isdst) << c.zone << " " << c.ft;
        EXPECT_EQ(t.local_tm.tm_gmtoff, c.gmtoff) << c.zone << " " << c.ft;
        // The UTC fields never depend on the zone.
        EXPECT_EQ(t.utc.wYear, 2024) << c.zone;
    }
}

TEST(TimeValueLocal, Before1970LocalFailsButTimeStaysValid) {
    tz_scope tz("Europe/Berlin");
    qtime t(94354848000000000ULL, tt::filetime);
    EXPECT_TRUE(t.is_valid);
    // local_failed is kept apart from is_valid: code that reads local_tm has to look at both.
    EXPECT_EQ(t.local_failed, 1);
}

// The year limits are judged on the UTC fields alone: a zone west of UTC
// that puts the first hours of 3001 back into 3000, or one east of it that
// moves the last hours of 3000 into 3001, changes nothing. The same holds
// at the lower limit, where the local fields are never worked out.
TEST(TimeValueLocal, YearLimitsAreTheUtcYearInEveryZone) {
    constexpr uint64_t k_3001 = 441796896000000000ULL, k_hour = 36000000000ULL;
    constexpr uint64_t k_1900 = 94354848000000000ULL;
    const struct {
        uint64_t ft;
        bool valid;
    } cases[] = {
        {k_3001 + 5 * k_hour, false},  // 3001-01-01 05:00 UTC: 3000 from Pago Pago to New York
        {k_3001 + k_hour / 2, false},  // 3001-01-01 00:30 UTC
        {k_3001, false},
        {k_3001 - 1, true},               // the last tick of 3000
        {k_3001 - k_hour, true},          // 3000-12-31 23:00 UTC: 3001 east of UTC
        {k_1900, true},
        {k_1900 - 1, false},
        {k_1900 - 5 * k_hour, false},     // 1899-12-31 19:00 UTC: 1900 east of UTC
        {80000000000000000ULL, false},    // 1854
        {5000000000000000ULL, false},     // 1616
    };
    // The zones run from 11 hours west to 14 hours east, some with half or quarter hours. In the
    // bracketed POSIX forms the sign of the number is turned: <-11>11 lies behind UTC and <+14>-14
    // ahead of it.
    for (const char* zone : {"UTC", "Pacific/Pago_Pago", "EST5EDT", "<-11>11", "Pacific/Kiritimati", "<+14>-14",
                             "Asia/Kolkata", "Asia/Kathmandu", "America/St_Johns"}) {
        tz_scope tz(zone);
        for (const auto& c : cases) {
            // Three ways to the same verdict: the constructor, which fills the local fields too,
            // set_filetime with false, which leaves them out, and the bare check of the number.
            // They must agree on each edge.
            qtime full(c.ft, tt::filetime), utc_only;
            EXPECT_EQ(full.is_valid != 0, c.valid) << zone << " " << c.ft;
            EXPECT_EQ(utc_only.set_filetime(c.ft, false), c.valid) << zone << " " << c.ft;
            EXPECT_EQ(filetime_valid_utc(c.ft), c.valid) << zone << " " << c.ft;
        }
    }
}

// A time read for its UTC fields alone is valid exactly when the full one
// is, its UTC fields the same.
TEST(TimeValueLocal, UtcOnlyTimeAgreesWithTheFullOne) {
    tz_scope tz("Asia/Kolkata");
    // The list mixes an ordinary date, both ends of the valid years, a time past the end, 0 and a
    // value with bit 63. The fields are compared for the invalid ones too, so both ways must leave
    // the same contents behind.
    for (uint64_t ft : {133489386221230000ULL, 94354848000000000ULL, 441796896000000000ULL - 36000000000ULL,
                        441796896000000000ULL + 18000000000ULL, 0ULL, 1ULL << 63}) {
        qtime full(ft, tt::filetime), utc_only;
        EXPECT_EQ(utc_only.set_filetime(ft, false), full.is_valid != 0) << ft;
        EXPECT_EQ(utc_only.is_valid, full.is_valid) << ft;
        EXPECT_EQ(utc_only.year(), full.year()) << ft;
        EXPECT_EQ(utc_only.hour(), full.hour()) << ft;
        EXPECT_EQ(utc_only.day(), full.day()) << ft;
    }
}

TEST(TimeValueLocal, BiasOfLocalFieldsIsExact) {
    struct bcase {
        const char* zone;
        int year, mon, mday, hour;
        // Seconds to add to local time to reach UTC, the opposite sign of tm_gmtoff: Berlin in
        // winter is -3600, New York in summer 14400. mail_date_text takes its bias in minutes.
        int32_t bias;
        bool daylight;
    } cases[] = {
        {"UTC", 124, 6, 1, 12, 0, false},
        {"Europe/Berlin", 124, 0, 15, 12, -3600, false},
        {"Europe/Berlin", 124, 6, 1, 12, -7200, true},
        {"America/New_York", 124, 6, 1, 12, 14400, true},
        {"Asia/Kolkata", 124, 0, 15, 12, -19800, false},
    };
    for (const auto& c : cases) {
        tz_scope tz(c.zone);
        // tm_isdst stays 0 even for the summer rows, so the function has to find daylight time
        // from the date and not from this field.
        struct tm f {};
        f.tm_year = c.year;
        f.tm_mon = c.mon;
        f.tm_mday = c.mday;
        f.tm_hour = c.hour;
        // Starts as the opposite of the expected answer, so a call that never writes it fails.
        bool daylight = !c.daylight;
        EXPECT_EQ(local_time_bias(f, &daylight), c.bias) << c.zone;
        EXPECT_EQ(daylight, c.daylight) << c.zone;
    }
}

TEST(TimeValueLocal, LocalFiletimeToUtc) {
    const uint64_t noon_utc = 133643088000000000ULL;  // 2024-07-01 12:00
    {
        tz_scope tz("Europe/Berlin");
        // 14:00 on the wall in Berlin's summer is 12:00 UTC. The offset must be that of the given
        // date, 2 hours, not the one in force today.
        EXPECT_EQ(local_filetime_to_utc(noon_utc + 2 * 36000000000ULL), noon_utc);
    }
    {
        tz_scope tz("Asia/Kolkata");
        EXPECT_EQ(local_filetime_to_utc(noon_utc + 19800ULL * 10000000ULL), noon_utc);
    }
    // Zero stays zero: taking an eastern offset away from it would wrap to a huge number.
    EXPECT_EQ(local_filetime_to_utc(0), 0u);
}

TEST(TimeValueLocal, LocalFieldsAreReadBackAsTheirOwnDate) {
    // Local fields become the FILETIME that shows the same date and qtime.
    for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata"}) {
        tz_scope tz(zone);
        struct tm winter {};
        winter.tm_year = 86;
        winter.tm_mday = 1;
        // The flag false takes local fields and stores them without a shift, so the same FILETIME
        // is expected in each zone. Midnight of 1986-01-01 would show an offset applied by mistake
        // as another day or hour.
        EXPECT_EQ(qtime(winter, false).filetime, 121493952000000000ULL) << zone;
        struct tm summer {};
        summer.tm_year = 124;
        summer.tm_mon = 6;
        summer.tm_mday = 1;
        summer.tm_hour = 12;
        // Noon in July with tm_isdst at 0 checks that daylight time does not move the result by an
        // hour.
        EXPECT_EQ(qtime(summer, false).filetime, 133643088000000000ULL) << zone;
    }
}
