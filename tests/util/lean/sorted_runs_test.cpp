// A set kept as sorted runs answers as a std::set of the same keys would,
// whatever order the keys come in.
#include "util/lean/sorted_runs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<uint64_t> keys_in(const std::string& order, uint64_t n) {
    std::vector<uint64_t> keys;
    uint64_t x = 88172645463325252ull;
    for (uint64_t i = 0; i < n; ++i) {
        if (order == "rising") keys.push_back(i * 3);
        if (order == "falling") keys.push_back((n - i) * 3);
        if (order == "shuffled") {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            keys.push_back(x % (n * 4));  // with repeats
        }
        // Rising stretches that start over (the copies of a fragmented $MFT).
        if (order == "sawtooth") keys.push_back((i % 97) * 5 + (i / 97));
    }
    return keys;
}

}  // namespace

TEST(SortedRuns, AnswersAsASetOfTheSameKeys) {
    for (const std::string order : {"rising", "falling", "shuffled", "sawtooth"}) {
        for (const uint64_t n : {0ull, 1ull, 2ull, 7ull, 1000ull, 4097ull}) {
            SCOPED_TRACE(order + " " + std::to_string(n));
            sorted_runs runs;
            std::set<uint64_t> want;
            for (const uint64_t k : keys_in(order, n)) {
                runs.insert(k);
                want.insert(k);
                // Asked between additions as the carver asks during a walk.
                ASSERT_TRUE(runs.contains(k));
            }
            EXPECT_EQ(runs.size(), n);
            for (uint64_t probe = 0; probe < n * 4 + 8; ++probe) {
                ASSERT_EQ(runs.contains(probe), want.count(probe) != 0) << probe;
            }
            EXPECT_FALSE(runs.contains(~0ull));
            runs.clear();
            EXPECT_TRUE(runs.empty());
            EXPECT_FALSE(n && runs.contains(*want.begin()));
        }
    }
}
