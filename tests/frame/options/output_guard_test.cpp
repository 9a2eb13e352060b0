// The front ends' guard over the results and diagnostics files, with the
// diagnostics log left pending by the parse until the guard has run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "frame/options/cmd_params.h"
#include "frame/options/output_guard.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

struct guarded {
    bool allowed = false;
    std::string err;
};

run_inputs read_as(std::vector<std::string> volumes, std::vector<std::string> folders = {}) {
    run_inputs inputs;
    inputs.volumes = std::move(volumes);
    inputs.folders = std::move(folders);
    return inputs;
}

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

    const guarded g = guard(o, read_as({evidence}));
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
        const guarded g = guard(o, read_as({evidence}, {dir.file("walked")}));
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
    const guarded g = guard(o, read_as({}, {dir.file("walked")}));
    EXPECT_FALSE(g.allowed);
    EXPECT_EQ(g.err, "prob writing results file: " + dir.file("walked/new.csv") +
                         " is an input of this run\nprob writing diagnostics file: " + evidence +
                         " is an input of this run\n");
    EXPECT_EQ(vok_test::read_file(evidence), "evidence bytes");
}

// A "-diags" file that cannot be had is the mistake "-out" makes there, said
// by the parse in the same words; the parse makes nothing to find out. One
// that opens but takes no bytes is said when it is opened.
TEST(OutputGuard, AnUnusableDiagnosticsFileIsSaid) {
    vok_test::temp_dir dir;
    dir.write("folder/keep", std::string("k"));
    const std::pair<std::string, std::string> paths[] = {
        {dir.file("missing/x.log"), "No such file or directory"},
        {dir.file("folder"), "Is a directory"},
        {std::string(), "No such file or directory"},
    };
    for (const auto& [path, why] : paths) {
        for (const char* option : {"-diags", "-out"}) {
            cmd_params o(0, true);
            o.defer_debug_log = 1;
            std::vector<std::string> args = {"prog", option, path, "-l2"};
            testing::internal::CaptureStderr();
            EXPECT_FALSE(o.parse_common_options(args)) << option << " " << path;
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      "prob opening file " + path + " for output: " + why + ", aborting\n")
                << option;
            EXPECT_EQ(o.debug_log_pending, 0) << path;
        }
    }
    EXPECT_NE(::access(dir.file("missing").c_str(), F_OK), 0);
    cmd_params o(0, true);
    o.defer_debug_log = 1;
    std::vector<std::string> args = {"prog", "-diags", "/proc/version", "-l2"};
    ASSERT_TRUE(o.parse_common_options(args));
    EXPECT_EQ(args, std::vector<std::string>{"prog"});
    const guarded g = guard(o, run_inputs{});
    EXPECT_FALSE(g.allowed);
    EXPECT_EQ(g.err, "prob opening diagnostics file: /proc/version for writing: Input/output error\n");
    EXPECT_EQ(o.debug_log_on, 0);
}

// The copy folder's missing folders are made, so only a folder they cannot
// be made in, or one there that takes no file, is a mistake: found without
// making anything. What cannot be walked is the guard's to say.
TEST(OutputGuard, TheCopyFolderProbeMakesNothing) {
    vok_test::temp_dir dir;
    dir.write("file.txt", std::string("f"));
    ASSERT_EQ(::mkdir(dir.file("shut").c_str(), 0500), 0);
    const bool bypass = ::access(dir.file("shut").c_str(), W_OK) == 0;  // root writes anyway
    const std::pair<std::string, std::string> rows[] = {
        {dir.file("new/deeper"), ""},
        {dir.path(), ""},
        {dir.file("file.txt"), ""},
        {dir.file("shut/new"), bypass ? "" : "cannot be made: Permission denied"},
        {dir.file("shut"), bypass ? "" : "cannot be written: Permission denied"},
    };
    for (const auto& [path, want] : rows) EXPECT_EQ(folder_probe_problem(path), want) << path;
    EXPECT_NE(::access(dir.file("new").c_str(), F_OK), 0);
    ::chmod(dir.file("shut").c_str(), 0700);
}

// Whether "-out" can be written is decided without making the file.
TEST(OutputGuard, TheResultsFileProbeMakesNothing) {
    vok_test::temp_dir dir;
    dir.write("sub/keep", std::string("k"));
    struct row {
        std::string path;
        bool parses;
        std::string why;  // the system's reason when it does not
    } rows[] = {
        {dir.file("new.txt"), true, ""},
        {dir.file("sub/keep"), true, ""},
        {dir.file("missing/new.txt"), false, "No such file or directory"},
        {dir.file("sub"), false, "Is a directory"},
        {dir.file("dangling"), true, ""},  // the guard says why, without the usage
        {dir.file("fifo"), true, ""},
    };
    ASSERT_EQ(::symlink(dir.file("nowhere/x").c_str(), dir.file("dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    for (const row& r : rows) {
        cmd_params o(0, true);
        std::vector<std::string> args = {"prog", "-out", r.path};
        testing::internal::CaptureStderr();
        EXPECT_EQ(o.parse_common_options(args), r.parses) << r.path;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, r.parses ? "" : "prob opening file " + r.path + " for output: " + r.why + ", aborting\n");
    }
    EXPECT_NE(::access(dir.file("new.txt").c_str(), F_OK), 0);
    EXPECT_EQ(vok_test::read_file(dir.file("sub/keep")), "k");
    EXPECT_NE(::access(dir.file("nowhere").c_str(), F_OK), 0);
}

// A link to nowhere given as "-out" or "-diags" is refused with its reason,
// and nothing is made at its target.
TEST(OutputGuard, ADanglingLinkSaysWhy) {
    vok_test::temp_dir dir;
    ASSERT_EQ(::symlink(dir.file("nowhere/x").c_str(), dir.file("dangling").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("absent.log").c_str(), dir.file("dangling.log").c_str()), 0);
    cmd_params o(0, true);
    o.defer_debug_log = 1;
    std::vector<std::string> args = {"prog", "-out", dir.file("dangling"), "-diags", dir.file("dangling.log")};
    ASSERT_TRUE(o.parse_common_options(args));
    const guarded g = guard(o, run_inputs{});
    EXPECT_FALSE(g.allowed);
    EXPECT_EQ(g.err, "prob writing results file: " + dir.file("dangling") +
                         " is a link to a file that does not exist\nprob writing diagnostics file: " +
                         dir.file("dangling.log") + " is a link to a file that does not exist\n");
    EXPECT_NE(::access(dir.file("absent.log").c_str(), F_OK), 0);
}

TEST(OutputGuard, FolderPathsAreNormalised) {
    const std::pair<std::string, std::string> rows[] = {
        {"copies", "copies"},         {"copies/", "copies"},       {"copies/.", "copies"},
        {"copies//", "copies"},       {"copies/./", "copies"},     {"a//b///c/", "a/b/c"},
        {"/", "/"},                   {"//", "/"},                 {"/.", "/"},
        {"./copies/.//", "copies"}, {"copies/..", "copies/.."},  {"", ""},
    };
    for (const auto& [given, want] : rows) EXPECT_EQ(normalised_folder_path(given), want) << given;
}

// The copy folder, however spelled, is refused inside a folder the run
// examines (even where it does not exist yet); elsewhere its name is handed
// back normalised, and its place is the folder its walk reached (through
// links on the way), which the copy code opens.
TEST(OutputGuard, CopyFolderRefusals) {
    vok_test::temp_dir dir;
    const std::string evidence = dir.write("walked/evidence.img", std::string("evidence bytes"));
    dir.write("elsewhere/keep", std::string("k"));
    ASSERT_EQ(::symlink(dir.file("walked").c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), dir.file("cases").c_str()), 0);
    run_inputs inputs = read_as({evidence}, {dir.file("walked")});
    struct row {
        std::string given;
        std::string handed_back;  // the normalised name when refused
        output_refusal want;
    } rows[] = {
        {dir.file("walked/copies/"), dir.file("walked/copies"), output_refusal::input},
        {dir.file("walked/new/deeper//"), dir.file("walked/new/deeper"), output_refusal::input},
        {dir.file("walked/."), dir.file("walked"), output_refusal::input},
        {dir.file("link/"), dir.file("link"), output_refusal::input},
        {dir.file("missing/../walked/copies"), dir.file("missing/../walked/copies"), output_refusal::up_from_missing},
        {dir.file("copies"), dir.file("copies"), output_refusal::none},
        {dir.file("elsewhere/copies/."), dir.file("elsewhere/copies"), output_refusal::none},
        {dir.file("elsewhere/a//b/c/"), dir.file("elsewhere/a/b/c"), output_refusal::none},
        {dir.file("cases/x/"), dir.file("cases/x"), output_refusal::none},
    };
    const auto read = std::make_shared<const struct evidence>(evidence_of(inputs));
    for (const row& r : rows) {
        output_place place;
        int error = 0;
        EXPECT_EQ(judge_output(normalised_folder_path(r.given), true, read, host_system(), place, error), r.want)
            << r.given;
    }
    // The guard says it under the normalised name, and hands the place back.
    for (const row& r : rows) {
        cmd_params o(0, true);
        std::string folder = r.given;
        testing::internal::CaptureStderr();
        const bool allowed = outputs_allowed(o, inputs, false, &folder);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(folder, r.handed_back);
        EXPECT_EQ(allowed, r.want == output_refusal::none) << r.given;
        if (allowed) {
            EXPECT_FALSE(o.copy_folder_place.empty()) << r.given;
        }
        EXPECT_EQ(err, allowed ? "" : "prob writing copy folder: " + r.handed_back + " " + refusal_text(r.want) + "\n");
    }
    EXPECT_NE(::access(dir.file("elsewhere/copies").c_str(), F_OK), 0);
    EXPECT_NE(::access(dir.file("walked/copies").c_str(), F_OK), 0);
    EXPECT_NE(::access(dir.file("copies").c_str(), F_OK), 0);
    EXPECT_EQ(vok_test::read_file(evidence), "evidence bytes");
}

// A standard error that is itself refused (here the capture file of the test
// is an input) hears nothing; the lines go to standard output instead.
TEST(OutputGuard, ARefusedStandardErrorSpeaksOnStandardOutput) {
    vok_test::temp_dir dir;
    cmd_params o(0, true);
    o.defer_debug_log = 1;
    std::vector<std::string> args = {"prog", "-diags", dir.file("log.txt"), "-out", dir.file("walked/r.txt")};
    dir.write("walked/keep", std::string("k"));
    ASSERT_TRUE(o.parse_common_options(args));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    char target[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/fd/2", target, sizeof target - 1);
    const std::string err_file = n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
    const bool allowed = outputs_allowed(o, read_as({err_file}, {dir.file("walked")}), false);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(err_file.empty());
    EXPECT_FALSE(allowed);
    EXPECT_EQ(err, "");
    EXPECT_EQ(out, "prob writing standard error: " + err_file + " is an input of this run\nprob writing results file: " +
                       dir.file("walked/r.txt") + " is an input of this run\n");
    EXPECT_EQ(o.debug_log_on, 0);
    EXPECT_EQ(o.progress, 0u);
    EXPECT_NE(::access(dir.file("log.txt").c_str(), F_OK), 0);
}

// The file behind a descriptor: an input or a file in an examined folder is
// refused; /dev/null, a pipe and a file beside the folder are not.
TEST(OutputGuard, DescriptorRefusals) {
    vok_test::temp_dir dir;
    const std::string evidence = dir.write("walked/evidence.img", std::string("evidence bytes"));
    const std::string beside = dir.write("walked/beside.txt", std::string(""));
    const std::string outside = dir.write("outside.txt", std::string(""));
    const std::string other_name = dir.file("hard.img");
    ASSERT_EQ(::link(evidence.c_str(), other_name.c_str()), 0);
    const auto read = evidence_of(read_as({evidence}, {dir.file("walked")}));
    struct row {
        std::string path;
        output_refusal want;
    } rows[] = {
        {evidence, output_refusal::input},
        {other_name, output_refusal::input},
        {beside, output_refusal::input},
        {outside, output_refusal::none},
        {"/dev/null", output_refusal::none},
    };
    for (const row& r : rows) {
        const int fd = ::open(r.path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_NE(fd, -1) << r.path;
        std::string name;
        EXPECT_EQ(descriptor_refusal_of(fd, read, host_system(), name), r.want) << r.path;
        char real[PATH_MAX];
        EXPECT_EQ(name, ::realpath(r.path.c_str(), real) ? std::string(real) : r.path);
        ::close(fd);
    }
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string name;
    EXPECT_EQ(descriptor_refusal_of(ends[1], read, host_system(), name), output_refusal::none);
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_EQ(descriptor_refusal_of(-1, read, host_system(), name), output_refusal::none);
    EXPECT_EQ(vok_test::read_file(evidence), "evidence bytes");
}

// Descriptors judged together (one walk of the folders examined for all of
// them) are judged as each alone, in their order: a file deep in an
// examined folder, another name of one, the same file twice, a file beside
// the folder, a pipe and no descriptor.
TEST(OutputGuard, DescriptorsJudgedTogetherAsApart) {
    vok_test::temp_dir dir;
    const std::string evidence = dir.write("walked/evidence.img", std::string("evidence bytes"));
    const std::string deep = dir.write("walked/a/b/deep.txt", std::string(""));
    const std::string inner = dir.write("walked/a/inner.txt", std::string(""));
    const std::string outside = dir.write("outside.txt", std::string(""));
    const std::string other_name = dir.file("other.txt");
    ASSERT_EQ(::link(inner.c_str(), other_name.c_str()), 0);
    const auto read = evidence_of(read_as({evidence}, {dir.file("walked")}));
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::vector<int> fds;
    for (const std::string& path : {outside, deep, other_name, deep, evidence}) {
        fds.push_back(::open(path.c_str(), O_WRONLY | O_APPEND));
        ASSERT_NE(fds.back(), -1) << path;
    }
    fds.push_back(ends[1]);
    fds.push_back(-1);
    const output_refusal want[] = {output_refusal::none,  output_refusal::input, output_refusal::input,
                                   output_refusal::input, output_refusal::input, output_refusal::none,
                                   output_refusal::none};
    std::vector<output_refusal> together(fds.size());
    std::vector<std::string> names(fds.size());
    descriptor_refusals_of(fds.data(), fds.size(), read, host_system(), together.data(), names.data());
    for (size_t i = 0; i < fds.size(); ++i) {
        std::string name;
        EXPECT_EQ(together[i], want[i]) << i;
        EXPECT_EQ(descriptor_refusal_of(fds[i], read, host_system(), name), want[i]) << i;
        EXPECT_EQ(names[i], name) << i;
    }
    for (const int fd : fds)
        if (fd != -1) ::close(fd);
    ::close(ends[0]);
}
