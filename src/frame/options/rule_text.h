#pragma once
// Date and time text of a time-zone rule's transitions in the run's formats.
#include <cstdint>
#include <ostream>

#include "frame/options/cmd_params.h"
#include "time/tz/time_zone_rule.h"

// The start (or end) transition of the rule for the year of filetime as date,
// a blank and time in whole seconds; nothing when it is not a valid time.
std::ostream& write_rule_start_transition(const time_zone_rule& rule, std::ostream& os, const cmd_params& options,
                                          uint64_t filetime);
std::ostream& write_rule_end_transition(const time_zone_rule& rule, std::ostream& os, const cmd_params& options,
                                        uint64_t filetime);
