// The files a run makes under a temporary name are its own: another file
// put at that name is never renamed into the report nor removed, on a
// signal either; a signal that comes just as one is made takes it away
// with the run. And every segment name of an EWF set, past ".EZZ", is one
// of the set a run reads.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/e2e_util.h"
#include "app/flow/guard_e2e.h"
#include "support/test_support.h"

extern char** environ;

using guard_e2e::sh_quoted;
using guard_e2e::shell;

namespace {

const std::string vok_exe = VOK_EXE, walker_exe = VOK_WALKER_DRIVER;

#define NEED_VOLUME()                                                             \
    const guard_e2e::unpacked_sample_volume& made = guard_e2e::unpacked_sample(); \
    if (!made.why.empty()) VOK_SKIP() << made.why

void put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The names in a folder, "." and ".." left out, in no order.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    return names;
}

// A program started with the ending signals at their defaults (a shell's
// background job would have SIGINT ignored), its output streams into files.
struct started {
    pid_t pid = -1;
    started(const std::vector<std::string>& args, const std::string& out, const std::string& err,
            const std::string& setting = std::string()) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults, none;
        sigemptyset(&defaults);
        for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> env;
        for (char** e = environ; *e; ++e) env.push_back(*e);
        if (!setting.empty()) env.push_back(const_cast<char*>(setting.c_str()));
        env.push_back(nullptr);
        if (::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), env.data()) != 0) pid = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    // The status as a shell gives it.
    int wait() {
        int status = 0;
        if (pid == -1 || ::waitpid(pid, &status, 0) != pid) return -1;
        pid = -1;
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }
    ~started() {
        if (pid != -1) {
            ::kill(pid, SIGKILL);
            wait();
        }
    }
};

// The name beginning with `head` that appears in `folder`, waited for while
// the program runs; empty when none came.
std::string awaited(const std::string& folder, const std::string& head, pid_t pid) {
    for (int i = 0; i < 20000; ++i) {
        for (const std::string& name : names_in(folder))
            if (name.rfind(head, 0) == 0) return name;
        if (::waitpid(pid, nullptr, WNOHANG) != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::string();
}

}  // namespace

// Another process puts its own file at the temporary name of a run's
// results file (a second run naming it as its own "-out" does, renaming its
// report there): the run finishing after it says so with status 1 and
// leaves the report that was there, and a run ended by SIGINT removes
// nothing; the other file stays at its name, whole.
TEST(TemporaryFiles, AForeignFileAtTheResultsFileTemporaryName) {
    NEED_VOLUME();
    vok_test::temp_dir work;
    const std::string big = work.file("big.img"), folder = work.file("out");
    // The volume at the start of a long sparse image: the raw scan reads on
    // through zeros long enough for the name to be taken meanwhile.
    const auto made_big = shell("cp " + sh_quoted(made.image) + " " + sh_quoted(big) + " && truncate -s 512M " +
                                sh_quoted(big) + " && mkdir " + sh_quoted(folder));
    ASSERT_EQ(made_big.status, 0) << made_big.err;
    const std::string target = folder + "/r.txt", earlier = "the report of an earlier run\n";
    const std::string foreign = "3 rows of another run\n";
    for (const bool interrupted : {false, true}) {
        SCOPED_TRACE(interrupted ? "ended by SIGINT" : "run to its end");
        put(target, earlier);
        started run({vok_exe, "-quiet", "-rawscan", "-image", big, "-out", target}, work.file("o.txt"),
                    work.file("e.txt"));
        ASSERT_NE(run.pid, -1);
        const std::string temporary = awaited(folder, ".r.txt.vok-", run.pid);
        ASSERT_NE(temporary, "") << "the run ended before its temporary file was seen";
        put(work.file("other"), foreign);
        ASSERT_EQ(::rename(work.file("other").c_str(), (folder + "/" + temporary).c_str()), 0);
        if (interrupted) ::kill(run.pid, SIGINT);
        const int status = run.wait();
        if (interrupted) {
            EXPECT_EQ(status, 128 + SIGINT);
            EXPECT_EQ(vok_test::read_file(work.file("e.txt")), "");
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(vok_test::read_file(work.file("e.txt")),
                      "prob writing results file: " + target + ": another file took the place of " + temporary + "\n");
        }
        EXPECT_EQ(vok_test::read_file(target), earlier);
        EXPECT_EQ(vok_test::read_file(folder + "/" + temporary), foreign);
        ASSERT_EQ(::unlink((folder + "/" + temporary).c_str()), 0);
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"r.txt"});
    }
}

// A signal delivered just as a temporary file has been made, before the run
// has noted it (the test hook's point): the run ends by that signal and
// leaves nothing of its own behind: no results file beside the report that
// was there, no copy in the walker's copy folder.
TEST(TemporaryFiles, ASignalJustAsTheTemporaryFileIsMade) {
    NEED_VOLUME();
    vok_test::temp_dir work;
    const std::string folder = work.file("out"), copies = work.file("copies");
    ASSERT_EQ(shell("mkdir " + sh_quoted(folder) + " " + sh_quoted(copies)).status, 0);
    const std::string target = folder + "/r.txt", earlier = "the report of an earlier run\n";
    put(target, earlier);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        const std::string hook = "VOK_TEST_SIGNAL_AT_TEMPORARY=" + std::to_string(signal_number);
        started report({vok_exe, "-quiet", "-image", made.image, "-out", target}, work.file("o.txt"),
                       work.file("e.txt"), hook);
        EXPECT_EQ(report.wait(), 128 + signal_number) << vok_test::read_file(work.file("e.txt"));
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"r.txt"});
        EXPECT_EQ(vok_test::read_file(target), earlier);
        // The walker's copy of record 72's data, made under a temporary
        // name before it takes its own.
        started copied({walker_exe, "-image", made.image, "-mftstart", "72", "-mftrange", "1", "-action_copy_files",
                        copies},
                       work.file("o.txt"), work.file("e.txt"), hook);
        EXPECT_EQ(copied.wait(), 128 + signal_number) << vok_test::read_file(work.file("e.txt"));
        EXPECT_EQ(names_in(copies), std::vector<std::string>{});
    }
    // Without the hook both runs make what they make.
    const auto report = vok_test::run_process(vok_exe, {"-quiet", "-image", made.image, "-out", target});
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_NE(vok_test::read_file(target), earlier);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"r.txt"});
    const auto copied = vok_test::run_process(
        walker_exe, {"-image", made.image, "-mftstart", "72", "-mftrange", "1", "-action_copy_files", copies});
    EXPECT_EQ(copied.status, 0) << copied.err;
    EXPECT_NE(names_in(copies), std::vector<std::string>{});
}

// An image read as a segment of an EWF set makes every segment beside it
// evidence, by every name EWF gives them: after ".E01" ... ".E99" and
// ".EAA" ... ".EZZ" come ".FAA" ... ".ZZZ" (".FxAA" after ".ExZZ", ".MxAA"
// after ".LxZZ"), which no output may replace. Such a name is a plain
// file's too: one whose bytes are no segment's is the examiner's.
TEST(TemporaryFiles, SegmentNamesPastEZZ) {
    NEED_VOLUME();
    vok_test::temp_dir dir;
    const std::string ewf1("EVF\x09\x0d\x0a\xff\x00\x01\x01\x00", 11), ewf2("EVF2\x0d\x0a\x81\x00\x01\x00", 10);
    const std::string lx("LEF2\x0d\x0a\x81\x00\x01\x00", 10);
    const std::string plain = "notes of the examiner\n";
    struct row {
        const char* read;     // the image, named as a segment
        const char* output;   // an existing file beside it, named "-out"
        std::string bytes;    // its first bytes
        bool refused;
    };
    const row rows[] = {
        {"case.E01", "case.FAA", ewf1, true},   {"case.E01", "case.ZZZ", ewf1, true},
        {"case.E01", "case.LAA", ewf1, true},   {"case.E01", "case.EZZ", ewf1, true},
        {"case.E01", "case.e02", plain, true},  {"case.Ex01", "case.FxAA", ewf2, true},
        {"case.Ex01", "case.ZxZZ", ewf2, true}, {"case.Lx01", "case.MxAA", lx, true},
        {"case.E01", "case.txt", plain, false}, {"case.E01", "case.FAA", plain, false},
        {"case.E01", "case.FxAA", ewf2, false}, {"case.Lx01", "case.FxAA", ewf2, false},
    };
    int n = 0;
    for (const row& r : rows) {
        const std::string label = std::string(r.read) + " beside " + r.output;
        SCOPED_TRACE(label);
        const std::string folder = dir.file(std::to_string(++n));
        ASSERT_EQ(shell("mkdir " + sh_quoted(folder) + " && cp " + sh_quoted(made.image) + " " +
                        sh_quoted(folder + "/" + r.read))
                      .status,
                  0);
        const std::string output = folder + "/" + r.output;
        put(output, r.bytes);
        const auto run = vok_test::run_process(vok_exe, {"-quiet", "-image", folder + "/" + r.read, "-out", output});
        if (r.refused) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "prob writing results file: " + output + " is an input of this run\n");
            EXPECT_EQ(vok_test::read_file(output), r.bytes);
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(vok_test::read_file(output).rfind("vok ver: ", 0), 0u);
        }
    }
}
