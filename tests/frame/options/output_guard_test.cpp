// The front ends' guard over the results and diagnostics files, with the
// diagnostics log left pending by the parse until the guard has run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "frame/options/cmd_params.h"
#include "frame/options/output_guard.h"
#include "platform/platform.h"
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

// A "-diags" file that cannot be made is said, and the run refused; the
// parse makes nothing to find out.
TEST(OutputGuard, AnUnusableDiagnosticsFileIsSaid) {
    vok_test::temp_dir dir;
    dir.write("folder/keep", std::string("k"));
    const std::string rows[] = {dir.file("missing/x.log"), dir.file("folder"), "/proc/version", ""};
    for (const std::string& path : rows) {
        cmd_params o(0, true);
        o.defer_debug_log = 1;
        std::vector<std::string> args = {"prog", "-diags", path, "-l2"};
        ASSERT_TRUE(o.parse_common_options(args)) << path;
        EXPECT_EQ(args, std::vector<std::string>{"prog"}) << path;
        const guarded g = guard(o, run_inputs{});
        EXPECT_FALSE(g.allowed) << path;
        EXPECT_EQ(g.err, "prob opening diagnostics file: " + path + " for writing\n");
        EXPECT_EQ(o.debug_log_on, 0) << path;
    }
    EXPECT_NE(::access(dir.file("missing").c_str(), F_OK), 0);
}

// Whether "-out" can be written is decided without making the file.
TEST(OutputGuard, TheResultsFileProbeMakesNothing) {
    vok_test::temp_dir dir;
    dir.write("sub/keep", std::string("k"));
    struct row {
        std::string path;
        bool parses;
    } rows[] = {
        {dir.file("new.txt"), true},
        {dir.file("sub/keep"), true},
        {dir.file("missing/new.txt"), false},
        {dir.file("sub"), false},
        {dir.file("dangling"), false},
    };
    ASSERT_EQ(::symlink(dir.file("nowhere/x").c_str(), dir.file("dangling").c_str()), 0);
    for (const row& r : rows) {
        cmd_params o(0, true);
        std::vector<std::string> args = {"prog", "-out", r.path};
        testing::internal::CaptureStderr();
        EXPECT_EQ(o.parse_common_options(args), r.parses) << r.path;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, r.parses ? "" : "prob opening file " + r.path + " for output, aborting\n");
    }
    EXPECT_NE(::access(dir.file("new.txt").c_str(), F_OK), 0);
    EXPECT_EQ(vok_test::read_file(dir.file("sub/keep")), "k");
    EXPECT_NE(::access(dir.file("nowhere").c_str(), F_OK), 0);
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
// examines (even where it does not exist yet) and on a volume it reads.
TEST(OutputGuard, CopyFolderRefusals) {
    vok_test::temp_dir dir;
    const std::string evidence = dir.write("walked/evidence.img", std::string("evidence bytes"));
    dir.write("mounted/keep", std::string("k"));
    dir.write("elsewhere/keep", std::string("k"));
    ASSERT_EQ(::symlink(dir.file("walked").c_str(), dir.file("link").c_str()), 0);
    const run_inputs inputs{{evidence}, {dir.file("walked")}, {dir.file("mounted")}};
    const read_volumes volumes = volumes_read(inputs.file_systems);
    const run_inputs folders_only{{evidence}, {dir.file("walked")}, {}};
    const read_volumes none = volumes_read({});
    struct row {
        std::string given;
        std::string normalised;
        output_refusal on_volume;  // with the folder "mounted" read as a volume
        output_refusal off_volume;
    } rows[] = {
        {dir.file("walked/copies/"), dir.file("walked/copies"), output_refusal::input, output_refusal::input},
        {dir.file("walked/new/deeper//"), dir.file("walked/new/deeper"), output_refusal::input, output_refusal::input},
        {dir.file("walked/."), dir.file("walked"), output_refusal::input, output_refusal::input},
        {dir.file("link/"), dir.file("link"), output_refusal::input, output_refusal::input},
        {dir.file("copies"), dir.file("copies"), output_refusal::file_system, output_refusal::none},
        {dir.file("elsewhere/copies/."), dir.file("elsewhere/copies"), output_refusal::file_system,
         output_refusal::none},
        {dir.file("elsewhere/a//b/c/"), dir.file("elsewhere/a/b/c"), output_refusal::file_system,
         output_refusal::none},
    };
    for (const row& r : rows) {
        EXPECT_EQ(normalised_folder_path(r.given), r.normalised);
        EXPECT_EQ(folder_output_refusal(r.normalised, inputs, volumes), r.on_volume) << r.given;
        EXPECT_EQ(folder_output_refusal(r.normalised, folders_only, none), r.off_volume) << r.given;
    }
    // The guard says it under the normalised name, and hands that name back.
    for (const row& r : rows) {
        cmd_params o(0, true);
        std::string folder = r.given;
        testing::internal::CaptureStderr();
        const bool allowed = outputs_allowed(o, folders_only, false, &folder);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(folder, r.normalised);
        EXPECT_EQ(allowed, r.off_volume == output_refusal::none) << r.given;
        EXPECT_EQ(err, allowed ? "" : "prob writing copy folder: " + r.normalised + " is an input of this run\n");
    }
    EXPECT_NE(::access(dir.file("elsewhere/copies").c_str(), F_OK), 0);
    EXPECT_NE(::access(dir.file("walked/copies").c_str(), F_OK), 0);
    EXPECT_NE(::access(dir.file("copies").c_str(), F_OK), 0);
    EXPECT_EQ(vok_test::read_file(evidence), "evidence bytes");
}

// A standard error that is itself refused hears nothing: the run is refused
// without a word (here the capture file of the test stands on the volume).
TEST(OutputGuard, ARefusedStandardErrorHearsNothing) {
    vok_test::temp_dir dir;
    dir.write("mounted/keep", std::string("k"));
    cmd_params o(0, true);
    o.defer_debug_log = 1;
    std::vector<std::string> args = {"prog", "-diags", dir.file("mounted/log.txt")};
    ASSERT_TRUE(o.parse_common_options(args));
    testing::internal::CaptureStderr();
    const int fd = ::open("/proc/self/fd/2", O_RDONLY);
    platform::file_facts err_facts, dir_facts;
    const bool same_volume = fd != -1 && platform::stat_fd(fd, err_facts) &&
                             platform::stat_path(dir.path(), dir_facts) && err_facts.dev == dir_facts.dev;
    if (fd != -1) ::close(fd);
    const bool allowed = outputs_allowed(o, run_inputs{{}, {}, {dir.file("mounted")}}, false);
    const std::string err = testing::internal::GetCapturedStderr();
    if (!same_volume) VOK_SKIP() << "the capture file of standard error is on another volume";
    EXPECT_FALSE(allowed);
    EXPECT_EQ(err, "");
    EXPECT_EQ(o.debug_log_on, 0);
    EXPECT_NE(::access(dir.file("mounted/log.txt").c_str(), F_OK), 0);
}

// The file behind a descriptor: an input, a file in an examined folder or on
// a volume read is refused; /dev/null and a pipe are not.
TEST(OutputGuard, DescriptorRefusals) {
    vok_test::temp_dir dir;
    const std::string evidence = dir.write("walked/evidence.img", std::string("evidence bytes"));
    const std::string beside = dir.write("walked/beside.txt", std::string(""));
    const std::string mounted = dir.write("mounted/out.txt", std::string(""));
    const std::string other_name = dir.file("hard.img");
    ASSERT_EQ(::link(evidence.c_str(), other_name.c_str()), 0);
    const run_inputs inputs{{evidence}, {dir.file("walked")}, {dir.file("mounted")}};
    const read_volumes volumes = volumes_read(inputs.file_systems);
    struct row {
        std::string path;
        output_refusal want;
    } rows[] = {
        {evidence, output_refusal::input},
        {other_name, output_refusal::input},
        {beside, output_refusal::input},
        {mounted, output_refusal::file_system},
        {"/dev/null", output_refusal::none},
    };
    for (const row& r : rows) {
        const int fd = ::open(r.path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_NE(fd, -1) << r.path;
        std::string name;
        EXPECT_EQ(descriptor_refusal(fd, inputs, volumes, name), r.want) << r.path;
        EXPECT_EQ(name, r.path);
        ::close(fd);
    }
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string name;
    EXPECT_EQ(descriptor_refusal(ends[1], inputs, volumes, name), output_refusal::none);
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_EQ(descriptor_refusal(-1, inputs, volumes, name), output_refusal::none);
    EXPECT_EQ(vok_test::read_file(evidence), "evidence bytes");
}
