/*
 * Renders the start and end transitions of one time-zone rule for the year that holds a given
 * FILETIME, and checks that a rule without an end entry writes nothing.
 */
#include "frame/options/rule_text.h"

#include <sstream>

#include <gtest/gtest.h>

namespace {

transition_record tr(uint16_t month, uint16_t week, uint16_t hour)
{
    transition_record r;
    r.month = month;
    r.week = week;
    r.hour = hour;
    return r;
}

TEST(RuleText, TransitionsInWholeSeconds)
{
    // Month 3, week 2 is Sunday 14 March 2021; month 11, week 1 is Sunday 7 November.
    const time_zone_rule rule{{tr(3, 2, 2)}, {tr(11, 1, 2)}, 18000, -3600, 0};
    cmd_params options(0, false);
    const uint64_t mid2021 = 132670080000000000ULL;  // 2021-06-01 00:00:00 UTC
    std::ostringstream s, e;
    write_rule_start_transition(rule, s, options, mid2021);
    write_rule_end_transition(rule, e, options, mid2021);
    EXPECT_EQ(s.str(), "2021-03-14 02:00:00");
    EXPECT_EQ(e.str(), "2021-11-07 02:00:00");
    time_zone_rule broken = rule;
    broken.end.clear();
    std::ostringstream none;
    write_rule_end_transition(broken, none, options, mid2021);
    EXPECT_EQ(none.str(), "");
}

}  // namespace
