// The front ends' guard over the results and diagnostics files, with the
// diagnostics log left pending by the parse until the guard has run.
#include <gtest/gtest.h>

#include <unistd.h>

#include "frame/options/cmd_params.h"
#include "frame/options/output_guard.h"
#include "support/test_support.h"

namespace {

struct guarded {
    bool allowed = false;
    std::string err;
};

guarded guard(cmd_params& o, const run_inputs& inputs) {
    guarded g;
    testing::internal::CaptureStderr();
    g.allowed = outputs_allowed(o, inputs, false);
    g.err = testing::internal::GetCapturedStderr();
    return g;
}

}  // namespace

// Deferred, "-diags" writes nothing while parsing; a log that is an input
// (by another name) is then refused and keeps its bytes.
TEST(OutputGuard, ADiagnosticsFileThatIsAnInputIsNeverOpened) {
    vok_test::temp_dir dir;
    const std::string evidence = dir.write("evidence.img", std::string("evidence bytes"));
    const std::string other_name = dir.file("log.txt");
    ASSERT_EQ(::link(evidence.c_str(), other_name.c_str()), 0);
    cmd_params o(0, true);
    o.defer_debug_log = 1;
    std::vector<std::string> args = {"prog", "-diags", other_name, "-l2"};
    testing::internal::CaptureStderr();
    ASSERT_TRUE(o.parse_common_options(args));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(args, std::vector<std::string>{"prog"});
    EXPECT_EQ(o.debug_log_on, 0);
    EXPECT_EQ(o.debug_log_pending, 1);
    EXPECT_EQ(vok_test::read_file(evidence), "evidence bytes");

    const guarded g = guard(o, run_inputs{{evidence}, {}, {}});
    EXPECT_FALSE(g.allowed);
    EXPECT_EQ(g.err, "prob writing diagnostics file: " + other_name + " is an input of this run\n");
    EXPECT_EQ(o.debug_log_on, 0);
    EXPECT_EQ(o.debug_log_pending, 0);
    EXPECT_EQ(vok_test::read_file(evidence), "evidence bytes");
}

// Allowed, the pending log opens with the command line, as without deferral.
TEST(OutputGuard, AnAllowedLogOpensOnceChecked) {
    vok_test::temp_dir dir;
    const std::string evidence = dir.write("evidence.img", std::string("evidence bytes"));
    const std::string log = dir.file("log.txt");
    {
        cmd_params o(0, true);
        o.defer_debug_log = 1;
        std::vector<std::string> args = {"prog", "-diags", log, "-l3"};
        ASSERT_TRUE(o.parse_common_options(args));
        EXPECT_NE(::access(log.c_str(), F_OK), 0);
        const guarded g = guard(o, run_inputs{{evidence}, {dir.file("walked")}, {evidence}});
        EXPECT_TRUE(g.allowed);
        EXPECT_EQ(g.err, "");
        EXPECT_EQ(o.debug_log_on, 1);
        EXPECT_EQ(o.debug_level, 3u);
        o.debug_trace("info: %s", "checked");
    }
    EXPECT_EQ(vok_test::read_file(log), "->prog -diags " + log + " -l3\n->info: checked\n");
}

// The results file is checked first; both are said when both are inputs.
TEST(OutputGuard, ResultsAndDiagnosticsBothRefused) {
    vok_test::temp_dir dir;
    const std::string evidence = dir.write("walked/evidence.img", std::string("evidence bytes"));
    cmd_params o(0, true);
    o.defer_debug_log = 1;
    std::vector<std::string> args = {"prog", "-out", dir.file("walked/new.csv"), "-diags", evidence};
    ASSERT_TRUE(o.parse_common_options(args));
    const guarded g = guard(o, run_inputs{{}, {dir.file("walked")}, {}});
    EXPECT_FALSE(g.allowed);
    EXPECT_EQ(g.err, "prob writing results file: " + dir.file("walked/new.csv") +
                         " is an input of this run\nprob writing diagnostics file: " + evidence +
                         " is an input of this run\n");
    EXPECT_EQ(vok_test::read_file(evidence), "evidence bytes");
}
