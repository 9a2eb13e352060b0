// The probe of the grouping of suites into CTest tests (cmake/suite_tests.cmake,
// two suites to a test here): with VOK_GROUPING_PROBE set, its cases pass,
// skip and fail as their names say; without it every case passes, so that
// the whole suite's run of it passes. suite_grouping_test.py runs CTest on
// its folder and reads what each group reads as. The disabled cases fail
// wherever they run.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/test_support.h"

namespace {

bool probing() { return std::getenv("VOK_GROUPING_PROBE") != nullptr; }

// Group 1: passes, its disabled case left out.
TEST(GroupedPasses, Passes) {}
TEST(GroupedPasses, DISABLED_FailsWhereRun) { ADD_FAILURE() << "a disabled case ran"; }
TEST(GroupedAlsoPasses, Passes) {}

// Group 2: a pass beside a skip, and a disabled case.
TEST(GroupedPassesBesideASkip, Passes) {}
TEST(GroupedSkips, Skips) {
    if (probing()) VOK_SKIP() << "the probe skips here";
}
TEST(GroupedSkips, DISABLED_FailsWhereRun) { ADD_FAILURE() << "a disabled case ran"; }

// Group 3: a skip beside a failure.
TEST(GroupedSkipsBesideAFailure, Skips) {
    if (probing()) VOK_SKIP() << "the probe skips here";
}
TEST(GroupedFails, Fails) { EXPECT_FALSE(probing()) << "the probe fails here"; }

// Group 4: every case skips.
TEST(GroupedSkipsAlone, Skips) {
    if (probing()) VOK_SKIP() << "the probe skips here";
}
TEST(GroupedSkipsToo, Skips) {
    if (probing()) VOK_SKIP() << "the probe skips here";
}

// Group 5: a suite whose set-up fails, which GoogleTest reports as its cases
// skipped and the suite failed.
class GroupedSetUpFails : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_FALSE(probing()) << "the probe's suite set-up fails here"; }
};
TEST_F(GroupedSetUpFails, Passes) {}
TEST(GroupedPassesAfterAFailedSetUp, Passes) {}

}  // namespace
