/*
 * Checks the conversion between local time and UTC for rules that change their clocks twice a year
 * on a Sunday. Small builders make the rules and the FILETIME stamps, and the tests pass both to
 * the transition and conversion functions. Biases are in seconds and are added to local time to
 * get UTC, with the inside or outside bias on top depending on the season. A conversion that
 * cannot be done gives 0. The last test compares whole years with Python while the process's own
 * zone is changed around it.
 */
#include "time/tz/time_zone_rule.h"

#include <cstdint>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "time/time_convert.h"
#include "time/tz_scope.h"

namespace {

// A FILETIME counts steps of 100 ns, so ten million of them make a second.
constexpr int64_t k_second = 10000000;
// 1 January 1970 in ticks since 1601; added to scaled Unix seconds it gives a FILETIME.
constexpr int64_t k_unix = 116444736000000000LL;

int64_t ft(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi = 0)
{
    SYSTEMTIME st{};
    st.wYear = y;
    st.wMonth = mo;
    st.wDay = d;
    st.wHour = h;
    st.wMinute = mi;
    uint64_t out = 0;
    systemtime_to_filetime(&out, &st);
    return static_cast<int64_t>(out);
}

transition_record tr(uint16_t month, uint16_t week, uint16_t hour)
{
    transition_record r;
    r.month = month;
    r.week = week;
    r.hour = hour;
    return r;
}

// In summer 18000 - 3600 = 14400 s is added to local time, so noon is 16:00 UTC; in winter the
// full 18000 s makes it 17:00.
time_zone_rule new_york() { return {{tr(3, 2, 2)}, {tr(11, 1, 2)}, 18000, -3600, 0}; }
// Week 5 means the last Sunday. Hours are read on the clock in force before the change: forward at
// 01:00 winter time, back at 02:00 summer time.
time_zone_rule london() { return {{tr(3, 5, 1)}, {tr(10, 5, 2)}, 0, -3600, 0}; }
time_zone_rule sydney() { return {{tr(10, 1, 2)}, {tr(4, 1, 3)}, -36000, -3600, 0}; }

TEST(TimeZoneRule, NewYork2021)
{
    const time_zone_rule r = new_york();
    uint64_t s = 0, e = 0;
    // The reference time picks the year whose transitions are worked out, here 2021.
    ASSERT_TRUE(time_zone_transitions(s, e, r.start, r.end, static_cast<uint64_t>(ft(2021, 6, 1, 0))));
    EXPECT_EQ(s, static_cast<uint64_t>(ft(2021, 3, 14, 2)));
    EXPECT_EQ(e, static_cast<uint64_t>(ft(2021, 11, 7, 2)));
    EXPECT_EQ(rule_local_to_utc(ft(2021, 7, 1, 12), r), ft(2021, 7, 1, 16));
    EXPECT_EQ(rule_local_to_utc(ft(2021, 1, 1, 12), r), ft(2021, 1, 1, 17));
    EXPECT_EQ(rule_utc_to_local(ft(2021, 7, 1, 16), r), ft(2021, 7, 1, 12));
    EXPECT_EQ(rule_utc_to_local(ft(2021, 1, 1, 17), r), ft(2021, 1, 1, 12));
    // 1 January lies before both transitions, yet the answers are still those of its own calendar
    // year.
    EXPECT_EQ(rule_start_transition(r, static_cast<uint64_t>(ft(2021, 1, 1, 0))), static_cast<uint64_t>(ft(2021, 3, 14, 2)));
    EXPECT_EQ(rule_end_transition(r, static_cast<uint64_t>(ft(2021, 1, 1, 0))), static_cast<uint64_t>(ft(2021, 11, 7, 2)));
}

TEST(TimeZoneRule, SundaysOfTheMonth)
{
    uint64_t s = 0, e = 0;
    // March 2021 starts on a Monday: first Sunday the 7th, second the 14th.
    ASSERT_TRUE(time_zone_transitions(s, e, {tr(3, 1, 0)}, {tr(3, 2, 0)}, static_cast<uint64_t>(ft(2021, 5, 1, 0))));
    EXPECT_EQ(s, static_cast<uint64_t>(ft(2021, 3, 7, 0)));
    EXPECT_EQ(e, static_cast<uint64_t>(ft(2021, 3, 14, 0)));
    // February 2021 has four Sundays (7..28): week 5 is the last, the 28th;
    // August 2021 has five (1..29): week 5 is the 29th, week 7 still the 29th.
    ASSERT_TRUE(time_zone_transitions(s, e, {tr(2, 5, 0)}, {tr(8, 5, 0)}, static_cast<uint64_t>(ft(2021, 5, 1, 0))));
    // Counting on to a fifth Sunday would give 7 + 28 = 35, which is 7 March, so the week must be
    // held inside the month.
    EXPECT_EQ(s, static_cast<uint64_t>(ft(2021, 2, 28, 0)));
    EXPECT_EQ(e, static_cast<uint64_t>(ft(2021, 8, 29, 0)));
    ASSERT_TRUE(time_zone_transitions(s, e, {tr(8, 7, 0)}, {tr(8, 0, 0)}, static_cast<uint64_t>(ft(2021, 5, 1, 0))));
    // The start now falls after the end and the call still succeeds; southern rules depend on
    // that.
    EXPECT_EQ(s, static_cast<uint64_t>(ft(2021, 8, 29, 0)));
    EXPECT_EQ(e, static_cast<uint64_t>(ft(2021, 8, 1, 0)));  // week 0 behaves like 1
}

TEST(TimeZoneRule, RecordCountsOtherThanOneFail)
{
    time_zone_rule r = new_york();
    r.start.clear();
    uint64_t s = 0, e = 0;
    EXPECT_FALSE(time_zone_transitions(s, e, r.start, r.end, 0));
    EXPECT_EQ(rule_local_to_utc(ft(2021, 7, 1, 12), r), 0);
    EXPECT_EQ(rule_utc_to_local(ft(2021, 7, 1, 12), r), 0);
    EXPECT_EQ(rule_start_transition(r, 0), 0u);
    // Two records are refused even when they are identical.
    r.start = {tr(3, 2, 2), tr(3, 2, 2)};
    EXPECT_FALSE(time_zone_transitions(s, e, r.start, r.end, 0));
    EXPECT_TRUE(time_zone_transitions(s, e, new_york().start, new_york().end, 0));  // now
}

TEST(TimeZoneRule, SouthernWindowWrapsTheYearEnd)
{
    // Summer starts in October and ends in April, so within one calendar year the start is the
    // later date. January is before both and must still count as inside.
    const time_zone_rule r = sydney();
    // January is summer time in Sydney (UTC+11), July winter (UTC+10).
    EXPECT_EQ(rule_local_to_utc(ft(2022, 1, 15, 12), r), ft(2022, 1, 15, 1));
    EXPECT_EQ(rule_local_to_utc(ft(2022, 7, 15, 12), r), ft(2022, 7, 15, 2));
    EXPECT_EQ(rule_utc_to_local(ft(2022, 1, 15, 1), r), ft(2022, 1, 15, 12));
    EXPECT_EQ(rule_utc_to_local(ft(2022, 7, 15, 2), r), ft(2022, 7, 15, 12));
}

// A bias taken from a damaged record may be anything: a sum that leaves 64
// bits gives 0, as a rule without transitions does, never a wrapped time.
TEST(TimeZoneRule, BiasBeyondRangeGivesZero)
{
    const int64_t t = ft(2021, 7, 1, 12);
    struct row {
        // The inside and outside biases are equal in each row, so the result does not hinge on the
        // season of the test date. In the last row the bias fits as seconds but not as ticks:
        // 922337203686 * 10^7 is just above INT64_MAX.
        int64_t bias, inside, outside;
    } rows[] = {{INT64_MAX, 0, 0}, {INT64_MIN, 0, 0}, {INT64_MAX, 1, 1}, {0, INT64_MAX, INT64_MAX},
                {922337203686, 0, 0}};
    for (const auto& r : rows) {
        time_zone_rule rule = new_york();
        rule.bias = r.bias;
        rule.inside_bias = r.inside;
        rule.outside_bias = r.outside;
        EXPECT_EQ(rule_local_to_utc(t, rule), 0) << r.bias;
        EXPECT_EQ(rule_utc_to_local(t, rule), 0) << r.bias;
    }
}

// Every hour of 2019-2025 against Python's zoneinfo, under two process zones:
// the rules depend on the rule alone, never on the process's own zone.
TEST(TimeZoneRule, AgreesWithPythonZoneinfo)
{
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    // Each row holds the UTC second, the local clock reading counted as if it were UTC, and a
    // flag. The flag is 1 only if both fold readings of that local time lead back to the same
    // instant, so both passes through the repeated autumn hour get 0.
    const char* script =
        "import sys,datetime as D\n"
        "from zoneinfo import ZoneInfo\n"
        "z=ZoneInfo(sys.argv[1]); u=D.timezone.utc\n"
        "t=D.datetime(2019,1,1,tzinfo=u); end=D.datetime(2026,1,1,tzinfo=u)\n"
        "while t<end:\n"
        "  l=t.astimezone(z).replace(tzinfo=None)\n"
        "  lu=int((l-D.datetime(1970,1,1)).total_seconds())\n"
        "  back=l.replace(tzinfo=z); ok=back.fold==0 and back.astimezone(u)==t and l.replace(tzinfo=z,fold=1).astimezone(u)==t\n"
        "  print(int(t.timestamp()), lu, 1 if ok else 0)\n"
        "  t+=D.timedelta(hours=1)\n";
    const std::pair<const char*, time_zone_rule> zones[] = {
        {"America/New_York", new_york()}, {"Europe/London", london()}, {"Australia/Sydney", sydney()}};
    // Python's answers name their zones outright: one run per zone serves both process zones.
    std::map<std::string, std::string> answers;
    for (const auto& [name, rule] : zones) {
        auto r = vok_test::run_process("python3", {"-c", script, name});
        if (r.status != 0) VOK_SKIP() << "python3 zoneinfo unavailable: " << r.err;
        answers[name] = r.out;
    }
    for (const char* process_zone : {"UTC", "Australia/Sydney"}) {
        vok_time_test::tz_scope pin(process_zone);
        for (const auto& [name, rule] : zones) {
            std::istringstream in(answers[name]);
            int64_t utc = 0, local = 0, unambiguous = 0;
            // Mismatches are counted, so a wrong rule gives one message per zone instead of
            // thousands.
            size_t rows = 0, bad_to_local = 0, bad_to_utc = 0;
            while (in >> utc >> local >> unambiguous) {
                ++rows;
                const int64_t u = k_unix + utc * k_second, l = k_unix + local * k_second;
                if (rule_utc_to_local(u, rule) != l) ++bad_to_local;
                // The repeated hour has two readings; only unambiguous locals are compared.
                if (unambiguous && rule_local_to_utc(l, rule) != u) ++bad_to_utc;
            }
            // 2557 days, two of them leap days, times 24 hours. Without this check empty or cut
            // output would pass, as both mismatch counts would stay 0.
            EXPECT_EQ(rows, 61368u) << name;
            EXPECT_EQ(bad_to_local, 0u) << name << " under TZ=" << process_zone;
            EXPECT_EQ(bad_to_utc, 0u) << name << " under TZ=" << process_zone;
        }
    }
}

}  // namespace
