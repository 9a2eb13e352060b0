// The rule every skip goes through: on a workstation a skip stays a skip; in
// a CI run only an absent fixture folder, or a facility of the machine that
// .ci/run said is missing, may skip; anything else fails.
#include "support/skip_policy.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/test_support.h"

namespace {

// Sets or clears an environment variable for the life of the object.
class scoped_env {
public:
    scoped_env(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~scoped_env() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

void skip_other() { VOK_SKIP() << "tool absent"; }
void skip_fixture() { VOK_SKIP_FIXTURE() << "fixture folder absent: x"; }
void need_fuse_and_loop() {
    VOK_NEEDS("fuse", "loop");
    ADD_FAILURE() << "ran";
}

// The one result a call reports, caught before it reaches the running test.
testing::TestPartResult result_of(void (*call)()) {
    testing::TestPartResultArray results;
    {
        testing::ScopedFakeTestPartResultReporter catcher(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        call();
    }
    EXPECT_EQ(results.size(), 1);
    return results.size() ? results.GetTestPartResult(0)
                          : testing::TestPartResult(testing::TestPartResult::kSuccess, "", 0, "none");
}

}  // namespace

TEST(SkipPolicy, CiRunsRefuseEverySkipButAnAbsentFixtureFolder) {
    vok_test::temp_dir present;
    const std::string absent = present.file("no_such_folder");
    using vok_test::skip_cause;
    struct row {
        const char* ci;  // nullptr: unset
        bool fixtures_present;
        skip_cause cause;
        bool fails;
        const char* absent = nullptr;  // VOK_ABSENT_FACILITIES; nullptr: unset
    };
    const row rows[] = {
        {nullptr, true, skip_cause::other, false},
        {nullptr, false, skip_cause::fixtures, false},
        {"false", true, skip_cause::other, false},
        {"", true, skip_cause::other, false},
        {"true", true, skip_cause::other, true},
        {"1", true, skip_cause::other, true},
        {"true", false, skip_cause::other, true},     // a missing tool is no fixture
        {"true", false, skip_cause::fixtures, false},  // a fresh clone without the folder
        {"true", true, skip_cause::fixtures, true},    // a file missing from a present folder
        {nullptr, true, skip_cause::facility, false},
        {"true", true, skip_cause::facility, true},  // missing, and no one said so
        {"true", true, skip_cause::facility, false, "fuse: no /dev/fuse\n"},  // said by .ci/run
        {"true", true, skip_cause::other, true, "fuse: no /dev/fuse\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string("CI=") + (r.ci ? r.ci : "(unset)") + (r.fixtures_present ? " present" : " absent") +
                     " cause " + std::to_string(int(r.cause)) + (r.absent ? " said missing" : ""));
        scoped_env ci("CI", r.ci);
        scoped_env said(vok_test::absent_facilities_variable, r.absent);
        scoped_env dir("VOK_FIXTURES_DIR", (r.fixtures_present ? present.path() : absent).c_str());
        EXPECT_EQ(vok_test::skip_fails(r.cause), r.fails);
    }
}

TEST(SkipPolicy, SkipMacrosSkipOrFailWithTheReason) {
    vok_test::temp_dir present;
    scoped_env dir("VOK_FIXTURES_DIR", present.file("no_such_folder").c_str());
    {
        scoped_env ci("CI", nullptr);
        const auto r = result_of(skip_other);
        EXPECT_EQ(r.type(), testing::TestPartResult::kSkip);
        EXPECT_STREQ(r.message(), "tool absent");
    }
    {
        scoped_env ci("CI", "true");
        const auto r = result_of(skip_other);
        EXPECT_EQ(r.type(), testing::TestPartResult::kFatalFailure);
        EXPECT_STREQ(r.message(), "Skipped in a CI run (CI=true): only an absent fixture folder, or a facility .ci/run said is "
                                  "missing, may skip\ntool absent");
        const auto f = result_of(skip_fixture);
        EXPECT_EQ(f.type(), testing::TestPartResult::kSkip);
        EXPECT_STREQ(f.message(), "fixture folder absent: x");
    }
}

// A test's needs, read from what .ci/run found: only the lines of the
// facilities it names, and it skips, even in a CI run, with their reasons.
TEST(SkipPolicy, NeedsSkipForTheFacilitiesSaidMissing) {
    scoped_env said(vok_test::absent_facilities_variable, "loop: not root\nother-user: not root\n");
    EXPECT_EQ(vok_test::absent_facilities({"fuse", "proc"}), "");
    EXPECT_EQ(vok_test::absent_facilities({"other-user", "fuse", "loop"}), "other-user: not root\nloop: not root\n");
    EXPECT_THROW(vok_test::absent_facilities({"fuses"}), std::invalid_argument);
    scoped_env ci("CI", "true");
    const auto r = result_of(need_fuse_and_loop);
    EXPECT_EQ(r.type(), testing::TestPartResult::kSkip);
    EXPECT_STREQ(r.message(), "needs what this machine lacks:\nloop: not root\n");
}

TEST(SkipPolicy, ComparisonToolsMissingInACiRunFailTheTest) {
    const char* const missing = "vok-no-such-tool";
    {
        scoped_env ci("CI", nullptr);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(vok_test::comparison_tool(missing));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "vok-no-such-tool absent: comparison passed over\n");
        EXPECT_TRUE(vok_test::comparison_tool("sh"));
    }
    scoped_env ci("CI", "true");
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(vok_test::comparison_tool("vok-no-such-tool")),
                            "vok-no-such-tool absent: comparison not made");
    EXPECT_TRUE(vok_test::comparison_tool("sh"));
}
