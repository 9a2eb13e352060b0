/*
 * Lays out one transition of a time-zone rule as text. Both public functions pass through
 * write_transition, which differs only by its end flag, and an invalid time leaves the stream
 * untouched.
 */
#include "frame/options/rule_text.h"

#include <string>

#include "time/time_format.h"

namespace {

std::ostream& write_transition(const time_zone_rule& rule, std::ostream& os, const cmd_params& options,
                               uint64_t filetime, bool end)
{
    uint64_t s = 0, e = 0;
    // When no transitions are found, s and e are ignored and the stamp becomes 0, so the validity
    // test below decides whether anything is written.
    const uint64_t at = time_zone_transitions(s, e, rule.start, rule.end, filetime) ? (end ? e : s) : 0;
    const qe::time t(static_cast<int64_t>(at), qe::time_type::filetime);
    if (!t.is_valid) return os;
    time_format_descriptor d = options.format_descriptor;
    // Flags of 0 mean no descriptor was set up, so one is built from the patterns into the local
    // copy; options stays unchanged.
    if (d.flags == 0) {
        std::string date_pattern = options.date_format, time_pattern = options.time_format;
        build_format_descriptor(&d, date_pattern, time_pattern, options.pair_datetime != 0, nullptr);
    }
    d.set_fraction_digits(0);
    std::string date, time;
    format_time_with_descriptor(date, time, t, d);
    return os << date << ' ' << time;
}

}  // namespace

std::ostream& write_rule_start_transition(const time_zone_rule& rule, std::ostream& os, const cmd_params& options,
                                          uint64_t filetime)
{
    return write_transition(rule, os, options, filetime, false);
}

std::ostream& write_rule_end_transition(const time_zone_rule& rule, std::ostream& os, const cmd_params& options,
                                        uint64_t filetime)
{
    return write_transition(rule, os, options, filetime, true);
}
