// Time-zone rules taken from arbitrary bytes: any month, week, time fields
// and biases, at any instant. Conversions never overflow or read past a
// rule, and a rule that cannot give its transitions gives 0.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "time/tz/time_zone_rule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 16 + 16 + 24 + 8) return 0;
    transition_record start, end;
    std::memcpy(&start, data, 16);
    std::memcpy(&end, data + 16, 16);
    int64_t biases[3];
    std::memcpy(biases, data + 32, 24);
    int64_t t;
    std::memcpy(&t, data + 56, 8);

    time_zone_rule rule;
    rule.bias = biases[0];
    rule.inside_bias = biases[1];
    rule.outside_bias = biases[2];
    // The rule's shape: a missing or doubled record must be refused.
    const uint8_t shape = size > 64 ? data[64] : 0;
    if (shape & 1) rule.start.push_back(start);
    rule.start.push_back(start);
    if (!(shape & 2)) rule.end.push_back(end);

    uint64_t s = 0, e = 0;
    const bool ok = time_zone_transitions(s, e, rule.start, rule.end, (uint64_t)t);
    if (rule.start.size() != 1 || rule.end.size() != 1) check(!ok);
    if (!ok) {
        check(rule_local_to_utc(t, rule) == 0);
        check(rule_utc_to_local(t, rule) == 0);
        check(rule_start_transition(rule, (uint64_t)t) == 0);
    } else {
        check(rule_start_transition(rule, (uint64_t)t) == s);
        check(rule_end_transition(rule, (uint64_t)t) == e);
        rule_local_to_utc(t, rule);
        rule_utc_to_local(t, rule);
    }
    return 0;
}
