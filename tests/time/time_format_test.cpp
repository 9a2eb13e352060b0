// Configured date and time formats: pattern checks, the descriptor, and the
// texts rendered by descriptor and by pattern, byte for byte.
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <utility>
#include <vector>

#include "time/time_format.h"

using qtime = qe::time;

namespace {

// The seven fraction digits all differ, so a digit lost, shifted or rounded shows in the text.
const uint64_t ft_sample = 133489316961234567ULL;  // 2024-01-05 12:34:56.1234567 UTC

// EXPECT is used because an ASSERT cannot return from a function that has a value. A refused
// pattern is recorded as a failure, and the caller goes on with whatever the descriptor holds.
time_format_descriptor parsed(const std::string& date, const std::string& time, bool pair = false) {
    time_format_descriptor d;
    EXPECT_TRUE(parse_date_format(&d, date, time, pair)) << date << " " << time;
    return d;
}

}  // namespace

TEST(TimeFormat, PatternChecks) {
    // The date check does not ask whether the letters name date parts: hh:mm:ss and hh:mm:ss.x
    // pass it with the lengths of mm/dd/yy and yyyy-mm-dd. The time check wants the colons, and
    // its fractions run from three to nine x here, with one and ten refused.
    struct ccase {
        const char* pattern;
        bool date_ok, time_ok;
    } cases[] = {
        {"yyyy-mm-dd", true, false},  {"mm/dd/yy", true, false},       {"m/d/yy", false, false},
        {"hh:mm:ss", true, true},     {"hh:mm:ss.xxx", false, true},    {"hh:mm:ss.x", true, false},
        {"hhmmss.xxxxx", false, false}, {"hh:mm:ss.xxxxxxx", false, true}, {"hh:mm:ss.xxxxxxxxxx", false, false},
        {"hh:mm:ss.xxxxxxxxx", false, true}, {"", false, false},
    };
    for (const auto& c : cases) {
        // 99 is neither a length in the table nor 0, so it shows that the count is written on
        // refusal as well as on success.
        uint32_t n = 99;
        EXPECT_EQ(check_date_format(&n, c.pattern), c.date_ok) << c.pattern;
        EXPECT_EQ(n, c.date_ok ? std::string(c.pattern).size() : 0u) << c.pattern;
        EXPECT_EQ(check_date_format(c.pattern), c.date_ok) << c.pattern;
        n = 99;
        EXPECT_EQ(check_time_format(&n, c.pattern), c.time_ok) << c.pattern;
        EXPECT_EQ(n, c.time_ok ? std::string(c.pattern).size() : 0u) << c.pattern;
        EXPECT_EQ(check_time_format(c.pattern), c.time_ok) << c.pattern;
    }
}

TEST(TimeFormat, DescriptorFlags) {
    // The low byte is the separator character, 0 if there is none. 0x100 is a month name and 0x200
    // a month number; 0x400 is a four-digit year and 0x800 a two-digit one. 0x2000, 0x4000 and
    // 0x8000 put day, month or year first, and 0x1000 goes with the comma. 0x10000 is the pair
    // argument, and the fraction digits start at bit 17: three are 3 << 17 = 0x60000.
    struct dcase {
        const char* date;
        const char* time;
        bool pair;
        uint32_t flags;
    } cases[] = {
        {"mm/dd/yyyy", "hh:mm:ss.xxx", false, '/' + 0x200 + 0x400 + 0x4000 + (3 << 17)},
        {"yyyy-mm-dd", "hh:mm:ss", false, '-' + 0x200 + 0x400 + 0x8000},
        {"dd mmm yyyy", "hh:mm:ss", false, ' ' + 0x100 + 0x400 + 0x2000},
        {"mmm dd, yyyy", "", false, ' ' + 0x100 + 0x400 + 0x1000 + 0x4000},
        {"dd-mm-yy", "hh:mm:ss.xxxxxx", true, '-' + 0x200 + 0x800 + 0x2000 + 0x10000 + (6 << 17)},
        {"yyyymmdd", "hh:mm:ss.xxxxxxxxxxxx", false, 0x200 + 0x400 + 0x8000 + (9 << 17)},
        {"", "hh:mm:ss.xxxx", false, 4 << 17},
        {"", "", true, 0x10000},
    };
    for (const auto& c : cases) {
        time_format_descriptor d = parsed(c.date, c.time, c.pair);
        // Twelve x are stored as nine digits, the most the descriptor takes, and an empty date
        // pattern leaves all date bits at 0.
        EXPECT_EQ(d.flags, c.flags) << c.date << " " << c.time;
        // The year limits are the same for every accepted pattern, even the empty ones.
        EXPECT_EQ(d.lowest_year, 1900);
        EXPECT_EQ(d.highest_year, 2600);
        EXPECT_EQ(d.reserved, 0u);
    }
}

TEST(TimeFormat, RefusedDatePatterns) {
    // Each of these lacks a part or has the parts in an order the flags cannot express. The time
    // pattern is a good one, so the refusal comes from the date alone.
    for (const char* p : {"yyyy/dd/mm", "mm/yyyy", "dd/mm/xx", "yy-dd", "dd-yy-mm", "abcdefgh"}) {
        time_format_descriptor d;
        EXPECT_FALSE(parse_date_format(&d, p, "hh:mm:ss.xxx", false)) << p;
    }
}

// A refused pattern never leaves a descriptor without an order, which would
// render every date empty: the default takes its place, with the message.
TEST(TimeFormat, RefusedPatternFallsBackToDefault) {
    time_format_descriptor d;
    std::string date = "dd/mm/xx", time = "hh:mm:ss";
    std::string message;
    // The patterns are passed in and out: after the call date holds the pattern in force, so a
    // caller that shows or stores it sees the default and not the refused text.
    EXPECT_FALSE(build_format_descriptor(&d, date, time, false, &message));
    EXPECT_EQ(message, "invalid dd/mm/xx, using default format");
    EXPECT_EQ(date, "yyyy-mm-dd");
    EXPECT_EQ(time, "hh:mm:ss");
    EXPECT_EQ(d.flags, (uint32_t)('-' + 0x200 + 0x400 + 0x8000));
    std::string dt, tt;
    // The 1 says that the value is a FILETIME. The fallback descriptor must render properly
    // although the call that built it returned false.
    EXPECT_TRUE(format_time_with_descriptor(dt, tt, qtime(ft_sample, 1), d));
    EXPECT_EQ(dt, "2024-01-05");
    EXPECT_EQ(tt, "12:34:56");

    date = "dd.mm.yyyy";
    time = "hh:mm:ss.xxx";
    EXPECT_TRUE(build_format_descriptor(&d, date, time, true, &message));
    // message still held the text of the refusal above, so an accepted pattern must empty it.
    EXPECT_EQ(message, "");
    EXPECT_EQ(date, "dd.mm.yyyy");
    // The dot is not kept as the separator: the low byte is 0, and such dates are rendered with
    // "/".
    EXPECT_EQ(d.flags, (uint32_t)(0x200 + 0x400 + 0x2000 + 0x10000 + (3 << 17)));
    // The message is optional; a null pointer is accepted.
    EXPECT_TRUE(build_format_descriptor(&d, date, time, true, nullptr));
}

TEST(TimeFormat, DatesByDescriptor) {
    // One separator serves the whole date: mm/dd,yyyy gives 01/05/2024, with the first separator
    // in both places. The comma form of the month name is the exception and keeps its ", ".
    struct rcase {
        const char* pattern;
        const char* date;
    } cases[] = {
        {"dd-mm-yy", "05-01-24"},       {"mmm dd, yyyy", "Jan 05, 2024"}, {"yyyy mmm dd", "2024 Jan 05"},
        {"mm/dd/yyyy", "01/05/2024"},   {"yyyy-mm-dd", "2024-01-05"},     {"dd mmm yyyy", "05 Jan 2024"},
        {"mm/dd,yyyy", "01/05/2024"},   {"dd/mm/yy", "05/01/24"},
        // No separator character in the pattern: the parts are joined by "/"
        // (never by a NUL), as the pattern renderer joins them.
        {"yyyymmdd", "2024/01/05"},     {"dd.mm.yyyy", "05/01/2024"},
    };
    for (const auto& c : cases) {
        time_format_descriptor d = parsed(c.pattern, "hh:mm:ss");
        std::string date, time;
        EXPECT_TRUE(format_time_with_descriptor(date, time, qtime(ft_sample, 1), d)) << c.pattern;
        EXPECT_EQ(date, c.date) << c.pattern;
        EXPECT_EQ(time, "12:34:56") << c.pattern;
        // The separator byte is 0 when the pattern has none; copied as it is, it would put a NUL
        // into the text, which is invisible when printed.
        EXPECT_EQ(date.find('\0'), std::string::npos) << c.pattern;
    }
}

TEST(TimeFormat, EveryFractionWidthByDescriptorAndByPattern) {
    // Digits are cut, not rounded: five give .12345 although a 6 follows. A tick is 100 ns, so the
    // eighth and ninth digits are zeros.
    const char* expected[10] = {"12:34:56",          "12:34:56.1",        "12:34:56.12",
                                "12:34:56.123",      "12:34:56.1234",     "12:34:56.12345",
                                "12:34:56.123456",   "12:34:56.1234567",  "12:34:56.12345670",
                                "12:34:56.123456700"};
    qtime t(ft_sample, 1);
    for (uint32_t n = 0; n <= 9; ++n) {
        time_format_descriptor d = parsed("yyyy-mm-dd", "hh:mm:ss");
        // The setter replaces the 0 digits that came from the pattern, which lets every width be
        // tried without a pattern for it.
        d.set_fraction_digits(n);
        std::string date, time;
        EXPECT_TRUE(format_time_with_descriptor(date, time, t, d));
        EXPECT_EQ(time, expected[n]) << "descriptor digits " << n;
        // The two renderers are compared from three digits up; a fraction of one x fails the time
        // check in PatternChecks.
        if (n >= 3) {
            std::string pattern = "hh:mm:ss." + std::string(n, 'x');
            EXPECT_EQ(parsed("", pattern).fraction_digits(), n) << pattern;
            format_custom_date_time(date, time, t, "", pattern);
            EXPECT_EQ(time, expected[n]) << pattern;
        }
    }
    // Ten or more "x": the descriptor keeps nine digits, the pattern renderer none.
    std::string ten = "hh:mm:ss." + std::string(10, 'x');
    // The cap applies while parsing, so the excess is not refused, just stored as nine.
    EXPECT_EQ(parsed("", ten).fraction_digits(), 9u);
    std::string date, time;
    format_custom_date_time(date, time, t, "", ten);
    EXPECT_EQ(time, "12:34:56");

    // Small fractions keep their leading zeros.
    qtime early(133489316960000050ULL, 1);  // 5 microseconds
    // 50 ticks are 0.000005 s, so the first nonzero digit is the sixth. A fraction printed as a
    // bare number would turn this into .5.
    const char* small[10] = {"12:34:56",        "12:34:56.0",       "12:34:56.00",       "12:34:56.000",
                             "12:34:56.0000",   "12:34:56.00000",   "12:34:56.000005",   "12:34:56.0000050",
                             "12:34:56.00000500", "12:34:56.000005000"};
    for (uint32_t n = 0; n <= 9; ++n) {
        time_format_descriptor d = parsed("yyyy-mm-dd", "hh:mm:ss");
        d.set_fraction_digits(n);
        format_time_with_descriptor(date, time, early, d);
        EXPECT_EQ(time, small[n]) << n;
    }
    // The two examples of the option's documentation.
    qtime at(133489316967890000ULL, 1);  // 12:34:56.789
    time_format_descriptor two = parsed("yyyy-mm-dd", "hh:mm:ss");
    two.set_fraction_digits(2);
    format_time_with_descriptor(date, time, at, two);
    // Cut after two digits; rounding 0.789 would have given .79.
    EXPECT_EQ(time, "12:34:56.78");
}

TEST(TimeFormat, ZeroDescriptorGivesDefaultsAndFalse) {
    time_format_descriptor zero;
    zero.flags = 0;
    std::string date, time;
    // False does not mean that there is no text here: with flags 0 the default form with
    // milliseconds is written, and the result tells that the descriptor was not used.
    EXPECT_FALSE(format_time_with_descriptor(date, time, qtime(ft_sample, 1), zero));
    EXPECT_EQ(date, "2024-01-05");
    EXPECT_EQ(time, "12:34:56.123");
    EXPECT_FALSE(format_filetime_with_descriptor(date, time, ft_sample, zero));
    EXPECT_EQ(date + " " + time, "2024-01-05 12:34:56.123");
    // An invalid time also gives false, but with both texts emptied, so a caller has to look at
    // the texts to tell the two cases apart.
    EXPECT_FALSE(format_time_with_descriptor(date, time, qtime(), parsed("yyyy-mm-dd", "hh:mm:ss")));
    EXPECT_EQ(date, "");
    EXPECT_EQ(time, "");
}

TEST(TimeFormat, StreamAndTextByDescriptor) {
    time_format_descriptor d;
    d.flags = 0;
    std::ostringstream os;
    // Unlike format_time_with_descriptor, this one succeeds with flags 0. It writes the defaults
    // into the descriptor, so later calls with the same object use them.
    EXPECT_TRUE(write_time_with_descriptor(os, qtime(ft_sample, 1), d));
    EXPECT_EQ(d.flags, (uint32_t)('-' + 0x200 + 0x400 + 0x8000 + 0x10000 + (3 << 17))) << "filled in place";
    // A fresh stream would pad with spaces. The writer leaves its fill character behind, so code
    // that goes on writing to the same stream with a width gets zeros unless it sets its own fill.
    os << "|" << std::setw(3) << 7;
    EXPECT_EQ(os.str(), "2024-01-05 12:34:56.123|007") << "fill 0 and right alignment stay";
    std::ostringstream none;
    // An invalid time writes nothing at all, not even the space between date and time.
    EXPECT_FALSE(write_time_with_descriptor(none, qtime(), d));
    EXPECT_EQ(none.str(), "");

    time_format_descriptor us = parsed("mm/dd/yyyy", "hh:mm:ss.xxxxxx");
    // The old content must be replaced, not appended to; the function also returns the text, empty
    // for stamp 0.
    std::string out = "old";
    EXPECT_EQ(filetime_text_with_descriptor(out, ft_sample, us), "01/05/2024 12:34:56.123456");
    EXPECT_EQ(filetime_text_with_descriptor(out, 0, us), "");
}

TEST(TimeFormat, RenderByPatternTexts) {
    // This renderer takes patterns that the descriptor refuses: mm/yyyy still gives a full date
    // with the day. Dots become "/", a comma is kept after the day but not after the month name,
    // and a lone ss keeps its leading colon.
    struct pcase {
        const char* date_pattern;
        const char* time_pattern;
        const char* date;
        const char* time;
    } cases[] = {
        {"yyyy-mm-dd", "hh:mm", "2024-01-05", "12:34"},
        {"dd.mm.yy", "hh:mm:ss", "05/01/24", "12:34:56"},
        {"mm/dd/yyyy", "hh:mm:ss.xxx", "01/05/2024", "12:34:56.123"},
        {"mmm dd, yyyy", "", "Jan 05, 2024", ""},
        {"dd mmm, yyyy", "", "05 Jan 2024", ""},
        {"yy/mm/dd", "", "24/01/05", ""},
        {"dd-mmm-yyyy", "", "05-Jan-2024", ""},
        {"mm/yyyy", "", "01/05/2024", ""},
        {"", "hh:mm:ss.xxxxxxxxx", "", "12:34:56.123456700"},
        {"", "ss", "", ":56"},
    };
    for (const auto& c : cases) {
        // Both texts start with a letter, so an empty pattern must clear its text rather than
        // leave it alone.
        std::string date = "x", time = "y";
        EXPECT_TRUE(format_custom_date_time(date, time, qtime(ft_sample, 1), c.date_pattern, c.time_pattern));
        EXPECT_EQ(date, c.date) << c.date_pattern;
        EXPECT_EQ(time, c.time) << c.time_pattern;
    }
    std::string date = "x", time = "y";
    EXPECT_FALSE(format_custom_date_time(date, time, qtime(), "yyyy-mm-dd", "hh:mm:ss"));
    EXPECT_EQ(date + time, "");
    // The fraction asked for by .xxx is ignored in this form.
    EXPECT_TRUE(format_custom_date_time_whole_seconds(date, time, qtime(ft_sample, 1), "yyyy-mm-dd", "hh:mm:ss.xxx"));
    EXPECT_EQ(time, "12:34:56");
}

TEST(TimeFormat, DefaultOrCombinedPatterns) {
    qtime t(ft_sample, 1);
    std::string date, time;
    // Without a date pattern the time pattern is dropped too, and both texts take the default
    // form.
    EXPECT_TRUE(format_date_time_or_default(date, time, t, nullptr, "hh:mm"));
    EXPECT_EQ(date + " " + time, "2024-01-05 12:34:56.123");
    // The result is true even for an invalid time, unlike format_custom_date_time; the empty texts
    // are the sign that there was none.
    EXPECT_TRUE(format_date_time_or_default(date, time, qtime(), nullptr, nullptr));
    EXPECT_EQ(date + time, "");
    EXPECT_TRUE(format_date_time_or_default(date, time, t, "dd/mm/yyyy", "hh:mm"));
    EXPECT_EQ(date + " " + time, "05/01/2024 12:34");

    // One string holds both patterns. A half that is missing leaves its text empty, and a string
    // with neither half still counts as done.
    struct bcase {
        const char* pattern;
        const char* date;
        const char* time;
    } cases[] = {
        {"dd/mm/yyyy hh:mm:ss", "05/01/2024", "12:34:56"},
        {"yyyy-mm-dd", "2024-01-05", ""},
        {"hh:mm", "", "12:34"},
        {"nothing", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(format_by_combined_pattern(date, time, t, c.pattern, true, false, false, false)) << c.pattern;
        EXPECT_EQ(date, c.date) << c.pattern;
        EXPECT_EQ(time, c.time) << c.pattern;
    }
    // With an empty pattern the flags decide the form: these give a two-digit year and nine
    // fraction digits.
    EXPECT_TRUE(format_by_combined_pattern(date, time, t, "", true, true, false, true));
    EXPECT_EQ(date + " " + time, "24-01-05 12:34:56.123456700");
    EXPECT_FALSE(format_by_combined_pattern(date, time, qtime(), "", true, false, false, false));
}

TEST(TimeFormat, FullAndCustomFiletimeTexts) {
    std::string out = "x";
    // Zero is refused and out keeps its text, while the negative stamp below returns true and
    // empties it. A caller that reuses the string must check the result.
    EXPECT_FALSE(filetime_text_full(out, 0));
    EXPECT_EQ(out, "x");
    EXPECT_TRUE(filetime_text_full(out, (int64_t)ft_sample));
    EXPECT_EQ(out, "2024-01-05 12:34:56.123456700");
    EXPECT_TRUE(filetime_text_full(out, -5));
    EXPECT_EQ(out, "");
    EXPECT_EQ(filetime_custom_text(out, ft_sample, "mm/dd/yy", "hh:mm:ss"), "01/05/24 12:34:56");
    // Tick 1 is a moment in 1601, before the first year that is shown, and gives no text.
    EXPECT_EQ(filetime_custom_text(out, 1, "mm/dd/yy", "hh:mm:ss"), "");
}

TEST(TimeFormat, FiletimeTextsInFixedBuffersAtTheEdges) {
    // done is 1 when both texts were made and 0 when the stamp has nothing to show, which leaves
    // both empty. The limits are exact to the tick, and the whole first second of 1970 counts as
    // no time, so the tick at 00:00:01 is the first one shown after it.
    struct fcase {
        uint64_t filetime;
        int done;
        const char* date;
        const char* time;
    } cases[] = {
        {ft_sample, 1, "2024-01-05", "12:34:56.123"},
        {94354848000000000ULL, 1, "1900-01-01", "00:00:00.000"},  // the first time shown
        {94354847999999999ULL, 0, "", ""},                        // the tick before it
        {125963423999999999ULL, 1, "2000-02-29", "23:59:59.999"},
        {157520160000000000ULL, 1, "2100-03-01", "00:00:00.000"},  // 2100 has no 29 February
        {441796895999999999ULL, 1, "3000-12-31", "23:59:59.999"},
        {441796896000000000ULL, 0, "", ""},  // past 3000, in every zone
        {0x7FFFFFFFFFFFFFFFULL, 0, "", ""},
        {0x8000000000000000ULL, 0, "", ""},
        {0, 0, "", ""},
        {116444736000000000ULL, 0, "", ""},  // the first second of 1970 means no time
        {116444736009999999ULL, 0, "", ""},
        {116444736010000000ULL, 1, "1970-01-01", "00:00:01.000"},
    };
    const time_format_descriptor d = parsed("yyyy-mm-dd", "hh:mm:ss.xxx");
    for (const auto& c : cases) {
        // A new object for each row, so a text from the row before cannot hide a missing one.
        filetime_texts t;
        EXPECT_EQ(render_filetime_texts(t, c.filetime, d), c.done) << c.filetime;
        EXPECT_EQ(t.date_text(), c.date) << c.filetime;
        EXPECT_EQ(t.time_text(), c.time) << c.filetime;
    }
    time_format_descriptor zero;
    zero.flags = 0;
    filetime_texts t;
    // The result -1 is neither success nor an empty time: the caller must turn to the general
    // renderer, as flags 0 has no form of its own here.
    EXPECT_EQ(render_filetime_texts(t, ft_sample, zero), -1) << "the default patterns take the general road";
}

TEST(TimeFormat, FiletimeTextsInFixedBuffersMatchTheGeneralRenderer) {
    const std::pair<const char*, const char*> patterns[] = {
        {"yyyy-mm-dd", "hh:mm:ss.xxx"},  {"mm/dd/yyyy", "hh:mm:ss"},         {"dd/mm/yy", "hh:mm:ss.xxxxxxxxx"},
        {"dd mmm yyyy", "hh:mm:ss.x"},   {"mmm dd, yyyy", "hh:mm:ss.xxxxxxx"}, {"yyyy mmm dd", "hh:mm:ss.xxxxxx"},
        {"yy.mm.dd", "hh:mm:ss.xxxxx"},  {"mm-dd-yy", "hh:mm:ss.xxxxxxxx"},  {"yyyymmdd", "hh:mm:ss.xx"},
    };
    std::vector<uint64_t> stamps = {94354848000000000ULL, 441796895999999999ULL, 125963423999999999ULL,
                                    116444736010000000ULL, 116444735999999999ULL, 1, 0x7FFFFFFFFFFFFFFFULL};
    // Every day boundary of some years around leap rules, and a spread of stamps.
    for (uint64_t day = 109207; day < 109207 + 4 * 366; day += 29) {
        // Day 109207 after 1601 is 1900-01-01, and every 29th day of about four years is taken.
        // Each gives its midnight, the tick before it, a time 12.3456789 s into the day and its
        // last tick. The first "tick before" falls outside the range shown.
        stamps.push_back(day * 864000000000ULL);
        stamps.push_back(day * 864000000000ULL - 1);
        stamps.push_back(day * 864000000000ULL + 123456789);
        stamps.push_back(day * 864000000000ULL + 863999999999ULL);
    }
    // A fixed start and unsigned arithmetic, which wraps by definition, give the same stamps on
    // every run, so a failure can be repeated.
    uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (int i = 0; i < 4000; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator repeat quickly and are shifted out. The range runs from
        // before 1900 to past 3000, so stamps that are not shown are mixed in.
        stamps.push_back(94000000000000000ULL + (x >> 11) % 350000000000000000ULL);
    }
    // Stamps of one second after one another (the kept object renders the
    // fraction alone), with stamps of other days, shown or not, between them.
    for (const uint64_t s : std::vector<uint64_t>{ft_sample, 125963423999999999ULL, 94354848000000000ULL,
                                                  116444736010000000ULL})
        for (const uint64_t next : std::vector<uint64_t>{s, s + 1, s + 9999, s + 10000, s - s % 10000000 + 9999999,
                                                         94354847999999999ULL, s + 2, 441796896000000000ULL, s + 3, 1,
                                                         s + 4, s + 86400ULL * 10000000, s + 5})
            stamps.push_back(next);
    for (const auto& [date_pattern, time_pattern] : patterns) {
        for (int whole = 0; whole < 2; ++whole) {
            time_format_descriptor d = parsed(date_pattern, time_pattern);
            // The second round asks for whole seconds by the setter, over the fraction the pattern
            // gave.
            if (whole) d.set_fraction_digits(0);
            // A fresh object, and one kept across the stamps (its date text
            // is made once a day), give the same texts.
            filetime_texts kept;
            // The order of the stamps matters for kept: each call finds the state left by the one
            // before, including those for times that are not shown.
            for (const uint64_t ft : stamps) {
                filetime_texts t;
                const int done = render_filetime_texts(t, ft, d);
                // Compared before the -1 case is skipped, so the two objects must agree on that
                // result too.
                ASSERT_EQ(render_filetime_texts(kept, ft, d), done) << ft;
                std::string date = "old", time = "old";
                const bool valid = format_filetime_with_descriptor(date, time, ft, d);
                // With -1 the fixed buffers made no texts, so there is nothing to compare with the
                // general renderer.
                if (done < 0) continue;
                // 1 must go with a valid time and 0 with an invalid one; for 0 the comparisons
                // below require empty texts from all three.
                ASSERT_EQ(done == 1, valid) << date_pattern << " " << ft;
                ASSERT_EQ(t.date_text(), date) << date_pattern << " " << ft;
                ASSERT_EQ(t.time_text(), time) << time_pattern << " " << ft;
                // A date left over from another day, or from before a stamp that is not shown,
                // would differ here while the fresh object still passes.
                ASSERT_EQ(kept.date_text(), date) << date_pattern << " " << ft;
                ASSERT_EQ(kept.time_text(), time) << time_pattern << " " << ft;
                if (done == 1) {
                    // Checked for shown times alone: for the others the general side would be a
                    // single space.
                    ASSERT_EQ(kept.joined(), date + " " + time);
                }
            }
        }
    }
}
