#pragma once
// A time zone described by a fixed bias and two yearly transitions, in the
// manner of a daylight-saving rule, and conversions of FILETIMEs between local
// time and UTC with it. UTC = local + bias + the extra bias in force.
#include <cstdint>
#include <vector>

// Eight u16 fields: unused, month, week of the month (1 first, 5 last), hour,
// minute, second, milliseconds, day of week (copied, never searched: a
// transition always falls on a Sunday).
struct transition_record {
    uint16_t unused = 0;
    uint16_t month = 0;
    uint16_t week = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
    uint16_t day_of_week = 0;
};

struct time_zone_rule {
    std::vector<transition_record> start;  // exactly one record
    std::vector<transition_record> end;    // exactly one record
    int64_t bias = 0;                      // seconds
    int64_t inside_bias = 0;               // from start up to, not including, end
    int64_t outside_bias = 0;              // at all other times
};

// The two transitions of the UTC year of t (0 = now), each as the FILETIME of
// its local wall-clock date and time. False unless each vector holds one record.
bool time_zone_transitions(uint64_t& start, uint64_t& end, const std::vector<transition_record>& start_rule,
                           const std::vector<transition_record>& end_rule, uint64_t t);
// 0 when the transitions cannot be computed.
int64_t rule_local_to_utc(int64_t t, const time_zone_rule& rule);
int64_t rule_utc_to_local(int64_t t, const time_zone_rule& rule);
uint64_t rule_start_transition(const time_zone_rule& rule, uint64_t t);
uint64_t rule_end_transition(const time_zone_rule& rule, uint64_t t);
