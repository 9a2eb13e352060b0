#include "time/tz/time_zone_rule.h"

#include "time/qe_time.h"
#include "time/time_convert.h"

namespace {

constexpr int64_t ticks_per_second = 10000000;

bool leap(uint32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

uint16_t month_length(uint32_t year, uint16_t month)
{
    static const uint16_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 31;
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

bool transition_of(uint64_t& out, const transition_record& r, uint16_t year)
{
    SYSTEMTIME first{};
    first.wYear = year;
    first.wMonth = r.month;
    first.wDay = 1;
    uint64_t ft = 0;
    systemtime_to_filetime(&ft, &first);
    systemtime_ex back{};
    const int w = filetime_to_systemtime_ex(ft, &back) ? back.wDayOfWeek : 0;
    // The first Sunday, then whole weeks on; a week past the month's last
    // Sunday (week 5 in a four-Sunday month) is that last Sunday.
    int day = (w == 0 ? 1 : 8 - w) + 7 * ((r.week == 0 ? 1 : r.week) - 1);
    while (day > month_length(year, r.month)) day -= 7;
    SYSTEMTIME st{};
    st.wYear = year;
    st.wMonth = r.month;
    st.wDayOfWeek = r.day_of_week;
    st.wDay = static_cast<uint16_t>(day);
    st.wHour = r.hour;
    st.wMinute = r.minute;
    st.wSecond = r.second;
    st.wMilliseconds = r.milliseconds;
    systemtime_to_filetime(&out, &st);
    return true;
}

// Whether t lies in the window [s, e); a window whose start follows its end
// (a southern-hemisphere summer) wraps over the year end.
bool in_window(int64_t t, int64_t s, int64_t e)
{
    return s <= e ? (s <= t && t < e) : (t >= s || t < e);
}

// t + sign * (bias + extra) seconds; false when a bias read from outside
// is so large that the sum leaves 64 bits.
bool shifted(int64_t& out, int64_t t, int64_t bias, int64_t extra, int sign)
{
    int64_t seconds = 0, ticks = 0;
    if (__builtin_add_overflow(bias, extra, &seconds) || __builtin_mul_overflow(seconds, ticks_per_second, &ticks))
        return false;
    return sign > 0 ? !__builtin_add_overflow(t, ticks, &out) : !__builtin_sub_overflow(t, ticks, &out);
}

}  // namespace

bool time_zone_transitions(uint64_t& start, uint64_t& end, const std::vector<transition_record>& start_rule,
                           const std::vector<transition_record>& end_rule, uint64_t t)
{
    if (start_rule.size() != 1 || end_rule.size() != 1) return false;
    if (t == 0) t = qe::time::now().filetime;
    systemtime_ex when{};
    if (!filetime_to_systemtime_ex(t, &when)) return false;
    uint64_t s = 0, e = 0;
    if (!transition_of(s, start_rule[0], when.wYear) || !transition_of(e, end_rule[0], when.wYear)) return false;
    start = s;
    end = e;
    return true;
}

int64_t rule_local_to_utc(int64_t t, const time_zone_rule& rule)
{
    uint64_t s = 0, e = 0;
    if (t < 0 || !time_zone_transitions(s, e, rule.start, rule.end, static_cast<uint64_t>(t))) return 0;
    const int64_t extra =
        in_window(t, static_cast<int64_t>(s), static_cast<int64_t>(e)) ? rule.inside_bias : rule.outside_bias;
    int64_t out = 0;
    return shifted(out, t, rule.bias, extra, 1) ? out : 0;
}

int64_t rule_utc_to_local(int64_t t, const time_zone_rule& rule)
{
    uint64_t s = 0, e = 0;
    if (t < 0 || !time_zone_transitions(s, e, rule.start, rule.end, static_cast<uint64_t>(t))) return 0;
    // The start is a wall-clock time read outside the window, the end one read
    // inside it: each bound in UTC takes the bias in force just before it.
    int64_t S = 0, E = 0, out = 0;
    if (!shifted(S, static_cast<int64_t>(s), rule.bias, rule.outside_bias, 1) ||
        !shifted(E, static_cast<int64_t>(e), rule.bias, rule.inside_bias, 1))
        return 0;
    const int64_t extra = in_window(t, S, E) ? rule.inside_bias : rule.outside_bias;
    return shifted(out, t, rule.bias, extra, -1) ? out : 0;
}

uint64_t rule_start_transition(const time_zone_rule& rule, uint64_t t)
{
    uint64_t s = 0, e = 0;
    return time_zone_transitions(s, e, rule.start, rule.end, t) ? s : 0;
}

uint64_t rule_end_transition(const time_zone_rule& rule, uint64_t t)
{
    uint64_t s = 0, e = 0;
    return time_zone_transitions(s, e, rule.start, rule.end, t) ? e : 0;
}
