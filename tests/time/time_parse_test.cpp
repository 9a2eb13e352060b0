// Date and time text parsers and the time values built from text.
#include <gtest/gtest.h>

#include "time/qe_time.h"
#include "time/time_parse.h"
#include "tz_scope.h"

using qtime = qe::time;
using vok_time_test::tz_scope;

namespace {

// Day comes first, matching the order of the parsers' output pointers, so {31, 12, 1999} is 31
// December 1999.
struct ymd {
    uint32_t d, m, y;
};

}  // namespace

// Case does not matter, and full names, three-letter forms and "Sept" are accepted, but two
// letters are too few and give -1.
TEST(DateParse, MonthNames) {
    EXPECT_EQ(month_from_name("december"), 12);
    EXPECT_EQ(month_from_name("JAN"), 1);
    EXPECT_EQ(month_from_name("Sept"), 9);
    EXPECT_EQ(month_from_name("De"), -1);
    EXPECT_EQ(month_from_name("xyz"), -1);
    std::map<std::string, uint32_t> m;
    month_name_map(m);
    // The size has to be checked before the lookup below, since operator[] on a map inserts a zero
    // entry for a missing key.
    EXPECT_EQ(m.size(), 12u);
    EXPECT_EQ(m["may"], 5u);
    // Filling happens only for an empty map, so a caller that passes one with other content gets
    // no month names added.
    std::map<std::string, uint32_t> other{{"x", 1}};
    month_name_map(other);
    EXPECT_EQ(other.size(), 1u) << "a filled map is kept";
}

// Numeric dates are month first, while a month name may stand in the middle after the day.
// Two-digit years turn at 30: 30 gives 2030 and 31 gives 1931. A single digit is kept as year 5,
// and a year longer than four digits is cut, so 20201 reads as 2020.
TEST(DateParse, AmericanOrNamedDates) {
    struct dcase {
        const char* text;
        bool ok;
        ymd want;
    } cases[] = {
        {"12/31/99", true, {31, 12, 1999}},  {"12/31/30", true, {31, 12, 2030}},
        {"12/31/31", true, {31, 12, 1931}},  {"31/12/1999", false, {}},
        {"1-Feb-2003", true, {1, 2, 2003}},  {"1/15/2020", true, {15, 1, 2020}},
        {"01-15-20", true, {15, 1, 2020}},   {"15-Jan-2020", true, {15, 1, 2020}},
        {"2020-01-15", false, {}},           {"1/15", false, {}},
        {"1/15/", false, {}},                {"1/15/x20", false, {}},
        {"1/0/2020", false, {}},             {"13/1/2020", false, {}},
        {"1/32/2020", false, {}},            {"123/1/2020", false, {}},
        {"1/1234/2020", false, {}},          {"1/15/2020 10:00", true, {15, 1, 2020}},
        {"1/15/20201", true, {15, 1, 2020}}, {"1/15/5", true, {15, 1, 5}},
        {"", false, {}},                     {"15-Foo-2020", false, {}},
    };
    for (const auto& c : cases) {
        // 77 is no value that the table expects, so it shows whether a failed parse wrote to the
        // outputs.
        ymd got{77, 77, 77};
        EXPECT_EQ(parse_date_text(c.text, &got.d, &got.m, &got.y), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(got.d, c.want.d) << c.text;
            EXPECT_EQ(got.m, c.want.m) << c.text;
            EXPECT_EQ(got.y, c.want.y) << c.text;
        } else {
            EXPECT_EQ(got.d, 77u) << "untouched on failure: " << c.text;
        }
    }
    uint32_t d, m, y;
    EXPECT_FALSE(parse_date_text(nullptr, &d, &m, &y));
    // Only the first 511 characters count: a separator beyond them is not seen.
    std::string long_text = std::string(600, '1') + "/1/2020";
    EXPECT_FALSE(parse_date_text(long_text.c_str(), &d, &m, &y));
}

// The parser splits and converts but does not check clock ranges, so 25:61:75 passes and callers
// must check for themselves. An empty hour counts as 0, an empty minute is refused, and a fourth
// field is ignored. The pm suffix counts at the end of the text: 7pm:05 stays at hour 7. Numbers
// that are huge or not finite are refused.
TEST(TimeParse, ClockTexts) {
    struct tcase {
        const char* text;
        bool ok;
        uint32_t h, m;
        double s;
    } cases[] = {
        {"7:05", true, 7, 5, 0},
        {" 7:05:09 PM ", true, 19, 5, 9},
        {"7:05:09 am", true, 7, 5, 9},
        {"12:00 pm", true, 12, 0, 0},   // noon
        {"12:30 am", true, 0, 30, 0},   // half past midnight
        {"12:30:15 AM", true, 0, 30, 15},
        {"11:59 pm", true, 23, 59, 0},
        {"10:30:15.25", true, 10, 30, 15.25},
        {"25:61:75", true, 25, 61, 75},
        {":30", true, 0, 30, 0},
        {"7pm:05", true, 7, 5, 0},
        {"7", false, 0, 0, 0},
        {"7:", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {"1:2:3:4", true, 1, 2, 3},
        {"\t08:12:31\r\n", true, 8, 12, 31},
        {"1e300:00", false, 0, 0, 0},
        {"00:1e300", false, 0, 0, 0},
        {"00:00:nan", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        uint32_t h = 99, m = 99;
        double s = 99;
        EXPECT_EQ(parse_time_text(c.text, &h, &m, &s), c.ok) << "[" << c.text << "]";
        // The outputs are not compared after a refusal, so callers should not rely on them keeping
        // their old values here.
        if (!c.ok) continue;
        EXPECT_EQ(h, c.h) << c.text;
        EXPECT_EQ(m, c.m) << c.text;
        EXPECT_DOUBLE_EQ(s, c.s) << c.text;
    }
    // A single field of 32 digits is refused as a whole and not shortened to a number that fits.
    std::string long_part = std::string(32, '1') + ":00";
    uint32_t h, m, sec;
    double s;
    EXPECT_FALSE(parse_time_text(long_part.c_str(), &h, &m, &s));
    EXPECT_FALSE(parse_time_text(nullptr, &h, &m, &s));
    // The integer variant drops the fraction instead of rounding, so 15.75 seconds become 15.
    EXPECT_TRUE(parse_time_hms("10:30:15.75", &h, &m, &sec));
    EXPECT_EQ(sec, 15u);
}

// Fields may be fractional, so 1.5:00 is an hour and a half, or 5400000 ms. 12:30 pm is 43200000 +
// 1800000 = 45000000 ms. This function is stricter than parse_time_text: an empty hour, a negative
// hour and 99999 hours are refused.
TEST(TimeParse, MillisecondsOfTheDay) {
    struct mcase {
        const char* text;
        bool ok;
        uint32_t ms;
    } cases[] = {
        {"1.5:00", true, 5400000},      {"12:30 pm", true, 45000000},  {"12:30 am", true, 1800000},
        {"1:00 pm", true, 46800000},    {"00:00:01.5", true, 1500},    {"23:59:59", true, 86399000},
        {":30", false, 0},              {"7", false, 0},               {"99999:00", false, 0},
        {"-1:00", false, 0},
    };
    for (const auto& c : cases) {
        uint32_t ms = 7;
        EXPECT_EQ(parse_time_of_day_ms(c.text, &ms), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ms, c.ms) << c.text;
        }
    }
}

// The code names the order of the fields, with Mon for a month given by name and M for one given
// as a number. Codes with an unknown letter or a missing field are refused. Between the first two
// fields three spaces pass and four do not, while five pass before the last. Numbers may be
// hexadecimal or octal, so 0x0c is 12 and o17 is 15. Day and month are not range checked: 2020/0/0
// succeeds with zeros.
TEST(DateParse, NamedDatesByFormatCode) {
    struct ncase {
        const char* text;
        const char* code;
        char delim;
        bool ok;
        ymd want;
    } cases[] = {
        {"15 Nov 94", "DMonY", ' ', true, {15, 11, 1994}},
        {"Nov 15 2020", "MonDY", ' ', true, {15, 11, 2020}},
        {"15  Nov 2020", "DMonY", ' ', true, {15, 11, 2020}},
        {"15   Nov 2020", "DMonY", ' ', true, {15, 11, 2020}},
        {"15    Nov 2020", "DMonY", ' ', false, {}},  // a fourth empty field is not skipped
        {"15 Nov     2020", "DMonY", ' ', true, {15, 11, 2020}},
        {"15 94 nov", "DYMon", ' ', true, {15, 11, 1994}},
        {"2020/01/15", "YMD", '/', true, {15, 1, 2020}},
        {"20/1/15", "YMD", '/', true, {15, 1, 2020}},
        {"1/15/2020", "YMD", '/', false, {}},
        {"2020/0/0", "YMD", '/', true, {0, 0, 2020}},
        {"2020/0x0c/o17", "YMD", '/', true, {15, 12, 2020}},
        {"31/12/30", "DMY", '/', true, {31, 12, 2030}},
        {"31/12/31", "DMY", '/', true, {31, 12, 1931}},
        {"15 November 2020", "DMonY", ' ', false, {}},
        {"15 Nov", "DMonY", ' ', false, {}},
        {"15/11", "DMY", '/', false, {}},
        {"a/11/2020", "DMY", '/', false, {}},
        {"15/11/2020", "DXY", '/', false, {}},
        {"15/11/2020", "DM", '/', false, {}},
        {"15/11/2020", "Mon", '/', false, {}},
    };
    for (const auto& c : cases) {
        ymd got{77, 77, 77};
        // The delimiter is a separate argument and not part of the code, so YMD serves both
        // slashes and dashes.
        EXPECT_EQ(parse_named_date(c.text, c.code, c.delim, &got.d, &got.m, &got.y), c.ok) << c.text << " " << c.code;
        if (!c.ok) continue;
        EXPECT_EQ(got.d, c.want.d) << c.text;
        EXPECT_EQ(got.m, c.want.m) << c.text;
        EXPECT_EQ(got.y, c.want.y) << c.text;
    }
    uint32_t d, m, y;
    EXPECT_FALSE(parse_named_date(nullptr, "YMD", '/', &d, &m, &y));
}

// Joins a date in the given field order with an optional clock text. The structure is written only
// when both parts parse and fit, which the year marker set to 1 further down verifies.
TEST(DateParse, DateAndTimeIntoSystemtime) {
    SYSTEMTIME st;
    ASSERT_TRUE(parse_date_time_text("2020/01/15", "10:30:15.25", "YMD", '/', &st));
    EXPECT_EQ(st.wYear, 2020);
    EXPECT_EQ(st.wMonth, 1);
    EXPECT_EQ(st.wDay, 15);
    EXPECT_EQ(st.wHour, 10);
    EXPECT_EQ(st.wMinute, 30);
    EXPECT_EQ(st.wSecond, 15);
    EXPECT_EQ(st.wMilliseconds, 250);
    // The weekday is left at 0 although 15 January 2020 was a Wednesday, so code that needs it
    // must work it out from the date.
    EXPECT_EQ(st.wDayOfWeek, 0);
    // A null or an empty time text means midnight, whereas a null or empty date is refused further
    // down.
    ASSERT_TRUE(parse_date_time_text("2020-01-15", nullptr, "YMD", '-', &st));
    EXPECT_EQ(st.wHour + st.wMinute + st.wSecond + st.wMilliseconds, 0);
    ASSERT_TRUE(parse_date_time_text("20/1/15", "", "YMD", '/', &st));
    EXPECT_EQ(st.wYear, 2020);
    EXPECT_EQ(st.wDay, 15);
    // Marks the structure once for the whole run of refusals below; any of them that wrote a year
    // would show up in the final check.
    st.wYear = 1;
    EXPECT_FALSE(parse_date_time_text("1/15/2020", nullptr, "YMD", '/', &st));
    EXPECT_FALSE(parse_date_time_text("2020/01/15", "noon", "YMD", '/', &st));
    EXPECT_FALSE(parse_date_time_text("", "10:00", "YMD", '/', &st));
    EXPECT_FALSE(parse_date_time_text(nullptr, "10:00", "YMD", '/', &st));
    // Values that 16-bit fields cannot hold are refused, not wrapped into a
    // plausible date (67506 would become 1970).
    EXPECT_FALSE(parse_date_time_text("67506/01/01", nullptr, "YMD", '/', &st));
    // 65546 is 65536 + 10 and would wrap to a believable hour 10; in the same way 65566 would
    // become minute 30 and 65537 second 1.
    EXPECT_FALSE(parse_date_time_text("2020/01/15", "65546:00", "YMD", '/', &st));
    EXPECT_FALSE(parse_date_time_text("2020/01/15", "10:65566", "YMD", '/', &st));
    EXPECT_FALSE(parse_date_time_text("2020/01/15", "10:30:65537", "YMD", '/', &st));
    EXPECT_FALSE(parse_date_time_text("2020/01/15", "10:30:-5", "YMD", '/', &st));
    EXPECT_FALSE(parse_date_time_text("2020/01/15", "-1:30", "YMD", '/', &st));
    EXPECT_EQ(st.wYear, 1) << "untouched on failure";
    // 65535 is the largest year that the 16-bit field holds, so it marks the upper edge of what is
    // accepted.
    ASSERT_TRUE(parse_date_time_text("65535/12/31", "23:59:59", "YMD", '/', &st));
    EXPECT_EQ(st.wYear, 65535);
    st.wYear = 1;
    ASSERT_TRUE(parse_date_time_text("2020/01/15", "10:30:59.9996", "YMD", '/', &st));
    EXPECT_EQ(st.wSecond, 59);
    EXPECT_EQ(st.wMilliseconds, 1000) << "rounded without carry";

    // The ISO variant needs the T between date and time and accepts a closing Z; with a space in
    // its place the text is refused.
    ASSERT_TRUE(parse_iso_date_time_text("2020/01/15T10:30:00Z", "YMD", '/', &st));
    EXPECT_EQ(st.wHour, 10);
    EXPECT_FALSE(parse_iso_date_time_text("2020/01/15 10:30:00", "YMD", '/', &st));
    ASSERT_TRUE(parse_mdy_date_time_text("1/15/2020", "1:05 pm", &st));
    EXPECT_EQ(st.wYear, 2020);
    EXPECT_EQ(st.wHour, 13);
    EXPECT_EQ(st.wMinute, 5);
    // The wide variant takes no format code and reads the month-name form; a null time again means
    // midnight.
    ASSERT_TRUE(parse_date_time_text_w(L"15-Jan-2020", nullptr, &st));
    EXPECT_EQ(st.wMonth, 1);
    EXPECT_EQ(st.wDay, 15);
    EXPECT_FALSE(parse_date_time_text_w(L"", L"10:00", &st));
}

TEST(DateParse, DateAndTimeIntoFields) {
    struct tm f;
    ASSERT_TRUE(parse_date_time_to_tm("1/15/2020", "13:45:30.9", &f));
    // struct tm counts years from 1900 and months from 0, so January 2020 becomes 120 and 0. The
    // fraction of 30.9 seconds is dropped.
    EXPECT_EQ(f.tm_year, 120);
    EXPECT_EQ(f.tm_mon, 0);
    EXPECT_EQ(f.tm_mday, 15);
    EXPECT_EQ(f.tm_hour, 13);
    EXPECT_EQ(f.tm_min, 45);
    EXPECT_EQ(f.tm_sec, 30);
    // A time without a date succeeds with date parts of zero, which the tm offsets turn into year
    // -1900 and month -1. Such a result carries only a clock time and must not be used as a date.
    ASSERT_TRUE(parse_date_time_to_tm(nullptr, "01:02:03", &f));
    EXPECT_EQ(f.tm_year, -1900);
    EXPECT_EQ(f.tm_mon, -1);
    EXPECT_EQ(f.tm_mday, 0);
    EXPECT_EQ(f.tm_sec, 3);
    EXPECT_FALSE(parse_date_time_to_tm(nullptr, nullptr, &f));
    // The date has to be in the month-first or month-name form, so ISO order fails here.
    EXPECT_FALSE(parse_date_time_to_tm("2020-01-15", nullptr, &f));
}

TEST(DateParse, IsoAndInternetDates) {
    // Results are FILETIME values, and this one is the unix epoch. Half a second adds 5000000
    // units of 100 ns, as the next check shows.
    EXPECT_EQ(parse_iso8601_time("1970-01-01T00:00:00Z"), 116444736000000000ULL);
    EXPECT_EQ(parse_iso8601_time("1970-01-01T00:00:00.5"), 116444736005000000ULL);
    EXPECT_EQ(parse_iso8601_time("2024-01-05T"), 133488864000000000ULL);
    EXPECT_EQ(parse_iso8601_time("2024-01-05"), 133488864000000000ULL);
    // 14:30:22.123 is 52222.123 seconds, which adds 522221230000 to the midnight value two lines
    // above.
    EXPECT_EQ(parse_iso8601_time("2024-01-05T14:30:22.123Z"), 133489386221230000ULL);
    // Failure is reported as 0, so a caller cannot tell it apart from the very start of 1601.
    EXPECT_EQ(parse_iso8601_time("2024/01/05"), 0u);
    EXPECT_EQ(parse_iso8601_time("2024-01-05Tnoon"), 0u);
    EXPECT_EQ(parse_iso8601_time(""), 0u);

    EXPECT_EQ(parse_rfc_date_time("Tue, 15 Nov 1994 08:12:31 GMT"), 124293607510000000ULL);
    EXPECT_EQ(parse_rfc_date_time("15 Nov 1994 08:12:31 +0200"), 124293607510000000ULL) << "zone not applied";
    // The length is checked before the content: the added second space in the next text is all
    // that lifts it to the required 20 characters.
    EXPECT_EQ(parse_rfc_date_time("15 Nov 94 08:12 GMT"), 0u) << "19 characters";
    EXPECT_EQ(parse_rfc_date_time("15 Nov 94 08:12  GMT"), 124293607200000000ULL) << "20 characters";
    EXPECT_EQ(parse_rfc_date_time("Tue, 15 Foo 1994 08:12:31 GMT"), 0u);
    EXPECT_EQ(parse_rfc_date_time("Tuesday,15-Nov-1994-08:12:31"), 0u);
}

// The bias is in seconds and is what must be added to local time to reach UTC, hence negative east
// of Greenwich: Kolkata at +5:30 gives -19800. It depends on the date, so Berlin has -7200 in July
// and -3600 in January. Text that cannot be parsed gives 0 and no daylight time, the same answer
// as real UTC.
TEST(DateParse, LocalBiasOfText) {
    struct bcase {
        const char* zone;
        const char* text;
        int32_t bias;
        uint8_t daylight;
    } cases[] = {
        {"Europe/Berlin", "07/01/2024 12:00", -7200, 1},
        {"Europe/Berlin", "01/15/2024", -3600, 0},
        {"America/New_York", "07/04/2024 12:00", 14400, 1},
        {"Asia/Kolkata", "01/15/2024 10:00", -19800, 0},
        {"UTC", "01/15/2024", 0, 0},
        {"Europe/Berlin", "2024-01-15", 0, 0},
    };
    for (const auto& c : cases) {
        // The zone must be in place before the call, because the expected bias belongs to it.
        tz_scope tz(c.zone);
        // 9 is neither answer, so the check proves that the flag is written even when the text is
        // refused.
        uint8_t daylight = 9;
        EXPECT_EQ(local_time_bias_of_text(&daylight, c.text), c.bias) << c.zone << " " << c.text;
        EXPECT_EQ(daylight, c.daylight) << c.zone << " " << c.text;
    }
}

// The same FILETIME is expected in all three zones, so the clock time in the text must not be
// shifted by the zone of the machine. Half past noon adds 45000 seconds, or 450000000000 units,
// and half past midnight only 1800 seconds. ISO order and the year 1800 are refused.
TEST(TimeFromText, DateTextWithUtcFlag) {
    struct fcase {
        const char* text;
        bool utc;
        bool valid;
        uint64_t ft;
    } cases[] = {
        {"01/01/2100", false, true, 157469184000000000ULL},
        {"01/01/1986", false, true, 121493952000000000ULL},
        {"01/01/1986", true, true, 121493952000000000ULL},
        {"1/1/1986 12:30 pm", true, true, 121493952000000000ULL + 450000000000ULL},  // noon, not midnight
        {"1/1/1986 12:30 am", true, true, 121493952000000000ULL + 18000000000ULL},
        {"15-Nov-1994 08:12:31", true, true, 124293607510000000ULL},
        {"2020-01-01", true, false, 0},
        {"1/1/1800", true, false, 0},
    };
    for (const char* zone : {"UTC", "Europe/Berlin", "Asia/Kolkata"}) {
        tz_scope tz(zone);
        for (const auto& c : cases) {
            qtime t(c.text, c.utc);
            EXPECT_EQ(t.is_valid, c.valid ? 1 : 0) << zone << " " << c.text;
            if (c.valid) {
            EXPECT_EQ(t.filetime, c.ft) << zone << " " << c.text;
        }
        }
    }
    // The cast gives the null pointer the type const char*, so that the constructor for text is
    // the one tested.
    EXPECT_FALSE(qtime(static_cast<const char*>(nullptr), true).is_valid);
}

// The date is read in the order of the code, and the clock may follow after a space or a T, with
// or without a closing GMT. Without a clock text the result is midnight. A clock that cannot be
// read makes the whole value invalid instead of falling back to midnight.
TEST(TimeFromText, TextWithFormatCode) {
    struct ccase {
        const char* text;
        const char* code;
        char delim;
        bool valid;
        uint64_t ft;
    } cases[] = {
        {"15 Nov 1994 08:12:31 GMT", "DMonY", ' ', true, 124293607510000000ULL},
        {"15 Nov 1994 08:12:31", "DMonY", ' ', true, 124293607510000000ULL},
        {"1994-11-15T08:12:31", "YMD", '-', true, 124293607510000000ULL},
        {"1994-11-15 08:12:31.5", "YMD", '-', true, 124293607515000000ULL},
        {"1994/11/15", "YMD", '/', true, 124293312000000000ULL},
        {"Nov-15-1994", "MonDY", '-', true, 124293312000000000ULL},
        {"GMT", "DMonY", ' ', false, 0},
        {"1994 GMT", "DMonY", ' ', false, 0},
        {"15 Foo 1994 08:12:31", "DMonY", ' ', false, 0},
        {"1994-11-15Tnoon", "YMD", '-', false, 0},
    };
    for (const auto& c : cases) {
        qtime t(c.text, c.code, c.delim);
        EXPECT_EQ(t.is_valid, c.valid ? 1 : 0) << c.text;
        if (c.valid) {
            EXPECT_EQ(t.filetime, c.ft) << c.text;
        }
    }
    EXPECT_FALSE(qtime(nullptr, std::string("YMD"), '/').is_valid);
}

// The conversion covers 64 bits: 100000001 is 4294967296 + 1. Text that is not hexadecimal gives
// 0, just as the text 0 would, so the result alone does not reveal an error.
TEST(TimeFromText, HexadecimalText) {
    EXPECT_EQ(hex_text_to_u64("100000001"), 4294967297ULL);
    EXPECT_EQ(hex_text_to_u64("FFFFFFFF"), 4294967295ULL);
    EXPECT_EQ(hex_text_to_u64("xyz"), 0u);
    EXPECT_EQ(hex_text_to_u64("0x1f"), 31u);
    EXPECT_EQ(hex_text_to_u64("01da3fe3b70057b0"), 133489386221230000ULL);
    EXPECT_EQ(hex_text_to_u64(""), 0u);

    // Type 8 reads its text as decimal, the others here as hexadecimal; read as hexadecimal,
    // 1000000000 would be 68719476736 seconds. Type 2048 keeps the low 32 bits, so 10000000a
    // becomes 10 seconds after the start of 2000. Type 3 combines two codes and gives an invalid
    // time.
    struct hcase {
        const char* text;
        uint32_t type;
        bool valid;
        uint64_t ft;
    } cases[] = {
        {"01da3fe3b70057b0", 1, true, 133489386221230000ULL},
        {"2F6CC9F8B33BF8", 2, true, 133489386221230000ULL},   // chrome microseconds
        {"60E33B02CFBF8", 4, true, 133489386221230000ULL},     // firefox microseconds
        {"1000000000", 8, true, 126444736000000000ULL},         // decimal: 2001-09-09 01:46:40
        {"0", 8, false, 0},
        {"-5", 8, false, 0},
        {"99999999999999999999", 8, false, 0},
        {"10000000a", 2048, true, 125911584100000000ULL},       // low 32 bits: 10 seconds
        {"5", 3, false, 0},
    };
    for (const auto& c : cases) {
        qtime t(std::string(c.text), c.type);
        EXPECT_EQ(t.is_valid, c.valid ? 1 : 0) << c.text;
        if (c.valid) {
            EXPECT_EQ(t.filetime, c.ft) << c.text;
        }
    }
}

TEST(TimeFromText, WindowsSystemtime) {
    SYSTEMTIME st;
    _windows_systemtime(&st, 0, 8);
    EXPECT_EQ(st.wYear, 1970);
    EXPECT_EQ(st.wMonth, 1);
    EXPECT_EQ(st.wDay, 1);
    EXPECT_EQ(st.wDayOfWeek, 4);
    // A negative unix time is answered with a zeroed year and not with an error, so callers have
    // to look at wYear.
    _windows_systemtime(&st, -1, 8);
    EXPECT_EQ(st.wYear, 0);
    // Type 1 takes the value as a FILETIME, and the weekday is filled in here: 5 January 2024 was
    // a Friday.
    _windows_systemtime(&st, 133489386221230000LL, 1);
    EXPECT_EQ(st.wYear, 2024);
    EXPECT_EQ(st.wDayOfWeek, 5);
    EXPECT_EQ(st.wMilliseconds, 123);
}

TEST(TimeFromTextDeathTest, TypeCodesWithoutATextFormStop) {
    // The threadsafe style runs the test binary again for each death check instead of continuing
    // in a bare fork, so threads in the parent cannot disturb it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // These type codes end the process, unlike type 3 above, which only yields an invalid object.
    // The pattern is matched against the error output, with the parentheses escaped because it is
    // a regular expression.
    EXPECT_DEATH(qtime(std::string("1"), 16u), "time \\(qe_time\\)");
    EXPECT_DEATH(qtime(std::string("1"), 0xFFFFFFFFu), "time \\(qe_time\\)");
    SYSTEMTIME st;
    // The same -1 that gives a zeroed year for type 8 stops the process for type 1. Type 2 stops
    // it too, although the text constructor accepts that code.
    EXPECT_DEATH(_windows_systemtime(&st, -1, 1), "_windows_systemtime \\(qe_time\\)");
    EXPECT_DEATH(_windows_systemtime(&st, 0, 2), "_windows_systemtime \\(qe_time\\)");
}
