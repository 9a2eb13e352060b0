// The process runner the differential tests start the independent readers
// with: arguments, standard input, working folder, environment changes and
// the status as a shell sees it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// Each row is one run of sh, with the outputs and status it must give. In the last row the word
// after the script becomes $0, so "$@" stands for `two words`, an empty argument and `*`. Each
// comes out whole before its bar, which shows that nothing was split, dropped or expanded on the
// way.
TEST(RunProcess, StatusOutputsAndInput) {
    struct row {
        std::vector<std::string> args;
        std::string input, out, err;
        int status;
    };
    const row rows[] = {
        {{"-c", "printf 'a b'"}, "", "a b", "", 0},
        {{"-c", "printf err >&2; exit 3"}, "", "", "err", 3},
        {{"-c", "cat"}, "fed\nthrough\n", "fed\nthrough\n", "", 0},
        // More than a pipe holds, both ways at once.
        {{"-c", "cat; head -c 200000 /dev/zero | tr '\\0' e >&2"}, std::string(300000, 'i'), std::string(300000, 'i'),
         std::string(200000, 'e'), 0},
        {{"-c", "printf '%s|' \"$@\"", "sh", "two words", "", "*"}, "", "two words||*|", "", 0},
    };
    for (const auto& r : rows) {
        const auto got = vok_test::run_process("sh", r.args, r.input);
        EXPECT_EQ(got.status, r.status) << r.args[1];
        EXPECT_EQ(got.out, r.out) << r.args[1];
        EXPECT_EQ(got.err, r.err) << r.args[1];
    }
}

TEST(RunProcess, FolderAndEnvironment) {
    vok_test::temp_dir dir;
    // Both sides print the physical path, so a temporary folder reached through a symbolic link
    // still compares equal.
    EXPECT_EQ(vok_test::run_process("/bin/sh", {"-c", "pwd -P"}, "", dir.path()).out,
              vok_test::run_process("/bin/sh", {"-c", "cd \"$0\" && pwd -P", dir.path()}).out);
    ::setenv("VOK_RUN_PROCESS_KEPT", "kept", 1);
    ::setenv("VOK_RUN_PROCESS_GONE", "gone", 1);
    // A bare name takes the variable away and NAME=value sets one. The `-unset` form prints its
    // word only for a variable that is truly unset, so one merely emptied would show as nothing
    // between the commas.
    const auto got = vok_test::run_process(
        "sh", {"-c", "printf '%s,%s,%s' \"$VOK_RUN_PROCESS_KEPT\" \"${VOK_RUN_PROCESS_GONE-unset}\" \"$VOK_NEW\""}, "",
        "", {"VOK_RUN_PROCESS_GONE", "VOK_NEW=new"});
    EXPECT_EQ(got.out, "kept,unset,new");
    ::unsetenv("VOK_RUN_PROCESS_KEPT");
    ::unsetenv("VOK_RUN_PROCESS_GONE");
}

TEST(RunProcess, ProgramThatCannotStart) {
    vok_test::temp_dir dir;
    EXPECT_EQ(vok_test::run_process("vok-no-such-program", {}).status, 127);
    EXPECT_EQ(vok_test::run_process(dir.path() + "/missing", {}).status, 127);
    // Here the program exists and only the working folder is missing.
    EXPECT_EQ(vok_test::run_process("sh", {"-c", "true"}, "", dir.path() + "/missing").status, 127);
}

}  // namespace
