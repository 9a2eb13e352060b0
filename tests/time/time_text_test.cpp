// Fixed date and time texts, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <regex>
#include <sstream>

#include "time/time_text.h"

using qtime = qe::time;

namespace {

// The milliseconds 089 start with a zero, so a fraction printed without padding would show up as
// .89.
const uint64_t ft_2007 = 128174583670890000ULL;  // 2007-03-04 05:06:07.089 UTC
const uint64_t ft_2024 = 133489386221230000ULL;  // 2024-01-05 14:30:22.123 UTC (a Friday)

// Pins LC_ALL for the locale path and restores it.
class lc_all_scope {
public:
    explicit lc_all_scope(const char* value) {
        const char* old = getenv("LC_ALL");
        had_ = old != nullptr;
        // The text is copied because the setenv call that follows may invalidate the pointer
        // getenv returned.
        if (had_) old_ = old;
        setenv("LC_ALL", value, 1);
    }
    // The environment belongs to the whole process, so it is put back even when an assertion
    // leaves the test early.
    ~lc_all_scope() {
        if (had_)
            setenv("LC_ALL", old_.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }

private:
    // Tells an unset variable from one set to an empty text; the destructor removes the first and
    // writes back the second.
    bool had_ = false;
    std::string old_;
};

}  // namespace

TEST(DateText, MonthAndDayNames) {
    EXPECT_EQ(month_abbrev(1), "Jan");
    EXPECT_EQ(month_abbrev(12), "Dec");
    // The function counts months from 1 and answers an empty text outside 1 to 12, whereas the
    // month_names array counts from 0, so May is at index 4.
    EXPECT_EQ(month_abbrev(13), "");
    EXPECT_EQ(month_abbrev(0), "");
    EXPECT_STREQ(month_names[4], "May");
    EXPECT_STREQ(day_names[0], "Sun");
    // Sunday is index 0, which matches wDayOfWeek, where a Friday is 5.
    EXPECT_STREQ(day_names[6], "Sat");
}

TEST(DateText, DefaultTextsByFlags) {
    struct fcase {
        uint64_t ft;
        bool fraction, two_digit_year, nanoseconds;
        const char* date;
        const char* time;
    } cases[] = {
        {ft_2007, true, false, false, "2007-03-04", "05:06:07.089"},
        {ft_2007, true, true, false, "07-03-04", "05:06:07.089"},
        {ft_2007, true, false, true, "2007-03-04", "05:06:07.089000000"},
        {ft_2007, false, false, false, "2007-03-04", "05:06:07"},
        {ft_2007 + 1234, true, false, true, "2007-03-04", "05:06:07.089123400"},
        {125911584000000000ULL - 10000000ULL, false, true, false, "99-12-31", "23:59:59"},
        {125911584000000000ULL, false, true, false, "00-01-01", "00:00:00"},
        {159361344000000000ULL, false, true, false, "105-12-31", "00:00:00"},
    };
    for (const auto& c : cases) {
        // The marker texts show that both strings are replaced, not appended to.
        std::string date = "x", time = "y";
        // The added 1234 ticks of 100 ns are 123400 ns, hence .089123400. A two-digit year from
        // 2000 on is the year less 2000 with no cut to two digits: 2105 gives 105, while 2000
        // gives 00. The argument held at false here selects the locale's date.
        format_date_time(date, time, qtime(c.ft, 1), c.fraction, c.two_digit_year, false, c.nanoseconds);
        EXPECT_EQ(date, c.date) << c.ft;
        EXPECT_EQ(time, c.time) << c.ft;
    }
}

TEST(DateText, InvalidTimeGivesEmptyAndFixedTexts) {
    qtime invalid;
    std::string date = "x", time = "y";
    format_date_time(date, time, invalid, true, false, false, false);
    EXPECT_EQ(date, "");
    EXPECT_EQ(time, "");
    // The writers share one signature, so a table of function pointers can run them all through
    // the same loop.
    struct scase {
        std::ostream& (*fn)(std::ostream&, const qtime&);
        const char* text;
    } cases[] = {
        {write_date_time, " "},
        {write_date_time_yy_ms, "0000-00-00 00:00:00"},
        {write_date_time_yy, "00/00/00 00:00:00"},
        {write_date_time_ymd, "00/00/00 00:00:00"},
    };
    for (const auto& c : cases) {
        std::ostringstream os;
        c.fn(os, invalid);
        EXPECT_EQ(os.str(), c.text);
    }
    std::string out = "z";
    // An empty date and an empty time still get the blank between them, so the result is one space
    // and not an empty text.
    date_time_text(out, invalid);
    EXPECT_EQ(out, " ");
}

TEST(DateText, StreamForms) {
    qtime t(ft_2024, 1);
    struct scase {
        std::ostream& (*fn)(std::ostream&, const qtime&);
        const char* text;
    } cases[] = {
        {write_date_time, "2024-01-05 14:30:22.123"},
        {write_date_time_yy_ms, "24-01-05 14:30:22.123"},
        {write_date_time_yy, "24-01-05 14:30:22"},
        {write_date_time_ymd, "2024-01-05 14:30:22"},
    };
    for (const auto& c : cases) {
        std::ostringstream os;
        c.fn(os, t);
        EXPECT_EQ(os.str(), c.text);
    }
    std::ostringstream os;
    // This writer takes the bare 64-bit count as a signed number instead of a qtime, hence the
    // cast.
    write_filetime_yy_ms(os, (int64_t)ft_2024);
    EXPECT_EQ(os.str(), "24-01-05 14:30:22.123");
    std::wostringstream wos;
    write_date_time_yy_ms_w(wos, t);
    EXPECT_EQ(wos.str(), L"24-01-05 14:30:22.123");
    std::string out;
    date_time_text(out, t);
    EXPECT_EQ(out, "2024-01-05 14:30:22.123");
}

TEST(DateText, Wrappers) {
    qtime t(ft_2024, 1);
    std::string date, time;
    format_date_time_ms(date, time, t, false);
    EXPECT_EQ(date + "|" + time, "2024-01-05|14:30:22.123");
    format_date_time_s(date, time, t, false);
    EXPECT_EQ(date + "|" + time, "2024-01-05|14:30:22");
    std::wstring wdate = L"x", wtime = L"y";
    format_date_time_w(wdate, wtime, t, false);
    EXPECT_EQ(wdate, L"2024-01-05");
    EXPECT_EQ(wtime, L"14:30:22.123");
    // Both wide strings still hold the texts of the call before, so this also shows that an
    // invalid time clears them.
    format_date_time_w(wdate, wtime, qtime(), false);
    EXPECT_EQ(wdate, L"");
    EXPECT_EQ(wtime, L"");
}

TEST(DateText, LocaleDateOfTheCLocale) {
    // Must stand before the calls below, which depend on the locale named by the environment; the
    // old value returns when the test ends.
    lc_all_scope lc("C");
    std::string name = "x";
    EXPECT_TRUE(get_date_locale(name));
    EXPECT_EQ(name, "") << "the environment's default locale constructs";
    std::string date, time;
    // The locale flag changes the date alone: the time keeps its fixed form with the fraction.
    format_date_time(date, time, qtime(ft_2024, 1), true, true, true, false);
    EXPECT_EQ(date, "01/05/24") << "the C locale's date representation";
    EXPECT_EQ(time, "14:30:22.123");
}

TEST(DateText, UnderscoredStamps) {
    struct ucase {
        bool hm, s, ms;
        const char* text;
    } cases[] = {
        {true, true, true, "2024_01_05_1430_22_123"},
        {true, false, false, "2024_01_05_1430"},
        {false, false, false, "2024_01_05"},
        {false, true, false, "2024_01_05_22"},
        {false, false, true, "2024_01_05_123"},
    };
    for (const auto& c : cases) {
        std::ostringstream os;
        // Each flag adds its own part whatever the others say. Seconds without hours and minutes
        // give 2024_01_05_22, where nothing marks the 22 as seconds.
        write_time_underscored(os, ft_2024, c.hm, c.s, c.ms);
        EXPECT_EQ(os.str(), c.text);
    }
    std::ostringstream all;
    // One flag stands for all three parts: true adds them all, false leaves the date alone.
    write_time_underscored_all(all, ft_2024, true);
    EXPECT_EQ(all.str(), "2024_01_05_1430_22_123");
    std::wostringstream wos;
    write_time_underscored_w(wos, ft_2024, false);
    EXPECT_EQ(wos.str(), L"2024_01_05");
}

TEST(DateText, FixedFormats) {
    SYSTEMTIME st{};
    st.wYear = 2024;
    st.wMonth = 1;
    st.wDay = 5;
    st.wHour = 14;
    st.wMinute = 30;
    st.wSecond = 22;
    // A single digit, so that the padding to 007 is tested.
    st.wMilliseconds = 7;
    std::string out;
    EXPECT_TRUE(systemtime_text(out, st));
    EXPECT_EQ(out, "01/05/2024 : 14:30:22.007");

    struct mcase {
        int32_t bias;
        const char* text;
    } mail[] = {
        {-90, "Sun; 06 Nov 1994 08:49:37 +0130"},
        {300, "Sun; 06 Nov 1994 08:49:37 -0500"},
        {0, "Sun; 06 Nov 1994 08:49:37 +0000"},
    };
    for (const auto& c : mail) {
        // The bias is in minutes and its sign is turned for the suffix: -90 becomes +0130 (1 hour,
        // 30 minutes) and 300 becomes -0500. The clock part is the second count as given, 08:49:37
        // in each row.
        EXPECT_TRUE(mail_date_text(out, 784111777, c.bias));
        EXPECT_EQ(out, c.text);
    }
    out = "keep";
    // A refused count leaves the output as it was, unlike format_date_time, which empties its
    // strings for an invalid time.
    EXPECT_FALSE(mail_date_text(out, -5, 0));
    EXPECT_EQ(out, "keep");

    EXPECT_TRUE(unix_to_iso8601_text(0, out, 0.0f));
    EXPECT_EQ(out, "1970-01-01T00:00:00Z");
    // The offset is in hours and may be a fraction: 08:49:37 plus 5.5 hours is 14:19:37.
    EXPECT_TRUE(unix_to_iso8601_text(784111777, out, 5.5f));
    EXPECT_EQ(out, "1994-11-06T14:19:37Z");
    // Set again because the successful calls above have overwritten the marker.
    out = "keep";
    EXPECT_FALSE(unix_to_iso8601_text(-1, out, 0.0f));
    EXPECT_EQ(out, "keep");
    // An offset of no 64-bit second count gives no text.
    EXPECT_FALSE(unix_to_iso8601_text(0, out, 1e30f));
    EXPECT_FALSE(unix_to_iso8601_text(0, out, -1e30f));
    EXPECT_FALSE(unix_to_iso8601_text(0, out, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(out, "keep");
    // A qtime refuses this same instant, FILETIME 441796896000000000, since its years end with
    // 3000.
    EXPECT_TRUE(unix_to_iso8601_text(32535216000LL, out, 0.0f));
    EXPECT_EQ(out, "3001-01-01T00:00:00Z") << "no upper year bound";

    // The clock moves between runs, so only the shape is checked; the day of the month carries no
    // leading zero.
    EXPECT_TRUE(gmt_date_now(out));
    EXPECT_TRUE(std::regex_match(
        out, std::regex("(Sun|Mon|Tue|Wed|Thu|Fri|Sat), [1-9][0-9]? [A-Z][a-z][a-z] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT")))
        << out;
}

TEST(DateText, NtpStamp) {
    const uint8_t bytes[8] = {0xE3, 0xA2, 0xB1, 0xC0, 0x80, 0x00, 0x00, 0x00};
    uint64_t stamp;
    // The copy keeps the bytes in network order, so the writer must not take the integer for a
    // host-order value. The first four bytes count seconds since 1900; the last four are a
    // fraction of 2^32, and 0x80000000 is one half.
    std::memcpy(&stamp, bytes, 8);
    std::ostringstream os;
    write_ntp_stamp(os, stamp);
    EXPECT_EQ(os.str(), "e3a2b1c0.80000000 : [2021-01-08 10:26:08.500000000 UTC]");
    std::ostringstream op;
    // The wrapper type lets the stamp be used inside a chain of << and must give the same text.
    op << ntp_stamp_text{stamp};
    EXPECT_EQ(op.str(), os.str());
    // A stamp in the first second after 1900 still has a date; seconds 0 in
    // 1900 give no text after the numbers only when the time is invalid.
    const uint8_t zero[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(&stamp, zero, 8);
    std::ostringstream oz;
    write_ntp_stamp(oz, stamp);
    EXPECT_EQ(oz.str(), "00000000.00000000 : [1900-01-01 00:00:00.000000000 UTC]");
}

TEST(DateText, RawFormsRestoreTheStream) {
    FILETIME ft;
    ft.dwLowDateTime = (uint32_t)ft_2024;
    ft.dwHighDateTime = (uint32_t)(ft_2024 >> 32);
    std::ostringstream os;
    write_filetime_hex(os, ft);
    // 255 has to come out in decimal right after the hex digits, which shows that the base was put
    // back.
    os << 255 << ' ';
    qtime t(ft_2024, 1);
    write_date_ymd(os, t);
    // A fill character or width left behind by the date would turn this into something other than
    // a plain 7.
    os << ' ' << 7;
    EXPECT_EQ(os.str(), "0x01da3fe3b70057b0255 2024-01-05 7");

    std::ostringstream mdy;
    write_time_mdy(mdy, t, false);
    mdy << " | ";
    write_time_mdy(mdy, t, true);
    EXPECT_EQ(mdy.str(), "01/05/2024 : 14:30:22 [ 123 ms ] | 01/05/2024");
    std::wostringstream wmdy;
    write_time_mdy(wmdy, t, false);
    EXPECT_EQ(wmdy.str(), L"01/05/2024 : 14:30:22 [ 123 ms ]");

    const uint16_t pair[2] = {29599, 49022};
    std::ostringstream dos;
    // The other direction: the caller's hex mode must not reach the pair, which is printed in
    // decimal, and must still be in force afterwards, so 255 becomes ff.
    dos << std::hex;
    write_dos_pair(dos, pair);
    dos << ' ' << 255;
    EXPECT_EQ(dos.str(), "29599 : 49022 ff");

    // The first word is whole seconds and the second counts 65536ths: 32768 / 65536 is .5.
    const uint16_t fixed[2] = {2, 32768};
    std::ostringstream secs;
    write_fixed_16_16_seconds(secs, fixed);
    secs << "|";
    print_fixed_16_16_seconds(secs, fixed);
    EXPECT_EQ(secs.str(), "2.5 secs|2.5 secs");
}

TEST(DateText, DumpLinesAndTracePrefix) {
    std::ostringstream os;
    // This target has a stream but is switched off and the next is switched on without a stream;
    // either one alone is enough to drop the line.
    dump_target off{false, &os};
    dump_line(off, "hidden");
    dump_target no_stream{true, nullptr};
    dump_line(no_stream, "hidden");
    dump_target on{true, &os};
    dump_line(on, "shown");
    write_lines(os, {"a", "b"});
    EXPECT_EQ(os.str(), "shown\na\nb\n");

    std::ostringstream tp;
    // Without a path nothing is written, not even the time stamp.
    write_trace_prefix(tp, nullptr);
    EXPECT_EQ(tp.str(), "");
    // Only the part after the last slash is kept, followed by a blank.
    write_trace_prefix(tp, "/var/log/some.file");
    EXPECT_TRUE(std::regex_match(tp.str(), std::regex("\\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} "
                                                       "UTC\\] : some\\.file ")))
        << tp.str();
}

TEST(DateText, FieldDumpLinesOfTimes) {
    std::ostringstream os;
    // The result is the size of the field, 8 bytes, so a caller can move its offset on. The label
    // is padded to the given width: Created has 7 letters and gets 3 blanks to fill 10.
    EXPECT_EQ(debug_output_filetime(os, "Created", ft_2024, 0x10, 10), 8u);
    EXPECT_EQ(os.str(), "00000010 : Created   : 01da3fe3b70057b0 [2024-01-05 14:30:22.123]\n");

    // date word low, time word high: 2024-01-05 14:30:22
    uint32_t dos = ((uint32_t)((14 << 11) | (30 << 5) | 11) << 16) | ((44 << 9) | (1 << 5) | 5);
    std::ostringstream od;
    // Seconds are stored halved, so 11 stands for 22, and the year counts from 1980, so 44 is
    // 2024. The field takes 4 bytes.
    EXPECT_EQ(debug_output_dos_time(od, "Written", dos, 0, 8), 4u);
    EXPECT_EQ(od.str(), "00000000 : Written : 73cb5825 [2024-01-05 14:30:22.000]\n");

    std::ostringstream quiet;
    dump_target off{false, &quiet};
    // A target that is switched off reports 0 instead of the field's size, so the result must not
    // be used to step through data in that case.
    EXPECT_EQ(debug_output_filetime(off, "Created", ft_2024, 0, 8), 0u);
    EXPECT_EQ(debug_output_dos_time(off, "Written", dos, 0, 8), 0u);
    EXPECT_EQ(quiet.str(), "");
    dump_target on{true, &quiet};
    EXPECT_EQ(debug_output_filetime(on, "C", 0, 0, 1), 8u);
    EXPECT_EQ(quiet.str(), "00000000 : C: 0000000000000000 [ ]\n") << "an invalid time is a blank note";
}
