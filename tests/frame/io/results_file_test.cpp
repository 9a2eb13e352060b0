// The results file is opened where the guard judged it: by the identity of
// the folder that holds it, with no link followed on the way or at its
// name, and it takes the target's place only when the report is whole.
#include "frame/io/results_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

#include "frame/io/results_guard.h"
#include "support/test_support.h"

namespace {

output_place judged_place(const std::string& path, const run_inputs& inputs = run_inputs()) {
    output_place place;
    int error = 0;
    EXPECT_EQ(judge_output(path, false, std::make_shared<const evidence>(evidence_of(inputs)), host_system(), place,
                           error),
              output_refusal::none)
        << path;
    return place;
}

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

bool write_all(results_file& r, const std::string& text, bool keep) {
    std::ostream* out = r.stream();
    if (!out) return false;
    *out << text;
    return r.finish(keep);
}

}  // namespace

TEST(ResultsFileOpen, WrittenWholeUnderItsNameOnly) {
    vok_test::temp_dir tmp;
    const std::string old = tmp.write("reports/old.txt", std::string("before"));
    ASSERT_EQ(::chmod(old.c_str(), 0600), 0);
    {
        results_file r;
        ASSERT_TRUE(r.open(judged_place(tmp.file("reports/new.txt"))));
        EXPECT_TRUE(write_all(r, "rows\n", true));
    }
    {
        results_file r;
        ASSERT_TRUE(r.open(judged_place(old)));
        EXPECT_TRUE(write_all(r, "replaced\n", true));
    }
    {
        // A report that did not end leaves the file as it was.
        results_file r;
        ASSERT_TRUE(r.open(judged_place(old)));
        EXPECT_TRUE(write_all(r, "cut", false));
    }
    EXPECT_EQ(vok_test::read_file(tmp.file("reports/new.txt")), "rows\n");
    EXPECT_EQ(vok_test::read_file(old), "replaced\n");
    struct stat st {};
    ASSERT_EQ(::stat(old.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(names_in(tmp.file("reports")), (std::set<std::string>{"new.txt", "old.txt"}));
}

// A folder reached through a link on the examiner's disk is the folder the
// link leads to; so is a file named through a link.
TEST(ResultsFileOpen, LinksOnTheWayAreResolvedBeforeTheOpen) {
    vok_test::temp_dir tmp;
    tmp.write("store/keep", std::string("k"));
    const std::string target = tmp.write("store/target.txt", std::string("old"));
    ASSERT_EQ(::symlink(tmp.file("store").c_str(), tmp.file("cases").c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), tmp.file("store/named.txt").c_str()), 0);
    for (const std::string& out : {tmp.file("cases/r.txt"), tmp.file("store/named.txt")}) {
        results_file r;
        ASSERT_TRUE(r.open(judged_place(out))) << out;
        EXPECT_TRUE(write_all(r, out + "\n", true));
    }
    EXPECT_EQ(vok_test::read_file(tmp.file("store/r.txt")), tmp.file("cases/r.txt") + "\n");
    EXPECT_EQ(vok_test::read_file(target), tmp.file("store/named.txt") + "\n");
    struct stat st {};
    ASSERT_EQ(::lstat(tmp.file("store/named.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// What is opened is what the walk reached: the folder held open since (a
// folder moved away and another thing put at its name changes nothing),
// and at the name only what opening it without following a link gives,
// judged before a byte is written: a link planted there, or a file read
// linked there, is refused, and nothing is made or changed anywhere else.
TEST(ResultsFileOpen, WhatWasJudgedIsWhatGetsOpened) {
    vok_test::temp_dir tmp;
    const std::string evidence_file = tmp.write("evidence/$RABC.txt", std::string("payload"));
    run_inputs inputs;
    inputs.files = {evidence_file};
    struct row {
        const char* label;
        void (*change)(const vok_test::temp_dir&);
        int why;            // 0: opened
        output_refusal refusal;
        const char* lands;  // the judged folder's name afterwards
    } const rows[] = {
        {"the judged folder moved, a link to the evidence at its name",
         [](const vok_test::temp_dir& t) {
             ASSERT_EQ(::rename(t.file("out").c_str(), t.file("out-moved").c_str()), 0);
             ASSERT_EQ(::symlink(t.file("evidence").c_str(), t.file("out").c_str()), 0);
         },
         0, output_refusal::none, "out-moved"},
        {"the judged folder moved, a new folder at its name",
         [](const vok_test::temp_dir& t) {
             ASSERT_EQ(::rename(t.file("out").c_str(), t.file("out-moved").c_str()), 0);
             ASSERT_EQ(::mkdir(t.file("out").c_str(), 0755), 0);
         },
         0, output_refusal::none, "out-moved"},
        {"a link planted at the name",
         [](const vok_test::temp_dir& t) {
             ASSERT_EQ(::symlink(t.file("evidence/$RABC.txt").c_str(), t.file("out/r.txt").c_str()), 0);
         },
         ELOOP, output_refusal::none, "out"},
        {"a hard link of a file read put at the name",
         [](const vok_test::temp_dir& t) {
             ASSERT_EQ(::link(t.file("evidence/$RABC.txt").c_str(), t.file("out/r.txt").c_str()), 0);
         },
         -1, output_refusal::input, "out"},
    };
    for (const row& r : rows) {
        std::filesystem::remove_all(tmp.file("out"));
        std::filesystem::remove_all(tmp.file("out-moved"));
        ASSERT_EQ(::mkdir(tmp.file("out").c_str(), 0755), 0);
        const output_place place = judged_place(tmp.file("out/r.txt"), inputs);
        ASSERT_FALSE(place.empty());
        r.change(tmp);
        {
            results_file file;
            errno = 0;
            const bool opened = file.open(place);
            EXPECT_EQ(opened, r.why == 0) << r.label;
            if (r.why > 0) {
                EXPECT_EQ(errno, r.why) << r.label;
            }
            EXPECT_EQ(file.refusal(), r.refusal) << r.label;
            if (opened) {
                EXPECT_TRUE(write_all(file, "rows\n", true)) << r.label;
            }
        }
        if (r.why == 0) {
            EXPECT_EQ(vok_test::read_file(tmp.file(std::string(r.lands) + "/r.txt")), "rows\n") << r.label;
        }
        EXPECT_EQ(vok_test::read_file(evidence_file), "payload") << r.label;
        EXPECT_EQ(names_in(tmp.file("evidence")), std::set<std::string>{"$RABC.txt"}) << r.label;
    }
}

// A link on the proc file system ("/proc/self/fd/N", which "/dev/stdout"
// names) stands for what the process has open: the walk follows it there,
// not to a path. A pipe takes the report; a file is judged by what was
// opened, a file read is refused untouched and another written in place.
TEST(ResultsFileOpen, ProcLinksReachWhatIsOpen) {
    vok_test::temp_dir tmp;
    const std::string read_path = tmp.write("ev.bin", std::string("evidence"));
    const std::string other_path = tmp.write("report.txt", std::string("an older, longer report"));
    run_inputs inputs;
    inputs.files = {read_path};
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const int read_fd = ::open(read_path.c_str(), O_RDWR | O_CLOEXEC);
    const int other_fd = ::open(other_path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_NE(read_fd, -1);
    ASSERT_NE(other_fd, -1);
    const auto fd_path = [](int fd) { return "/proc/self/fd/" + std::to_string(fd); };
    ASSERT_EQ(::symlink(fd_path(ends[1]).c_str(), tmp.file("stdout").c_str()), 0);

    // Into the pipe, through a link naming the proc link as /dev/stdout does.
    output_place piped = judged_place(tmp.file("stdout"), inputs);
    EXPECT_TRUE(piped.proc_link);
    results_file into_pipe;
    ASSERT_TRUE(into_pipe.open(piped)) << std::strerror(errno);
    EXPECT_TRUE(write_all(into_pipe, "row\n", true));
    char got[16] = {};
    EXPECT_EQ(::read(ends[0], got, sizeof got), 4);
    EXPECT_STREQ(got, "row\n");

    // A file the run reads, open on a descriptor: refused, untouched.
    output_place place;
    int error = 0;
    EXPECT_EQ(judge_output(fd_path(read_fd), false, std::make_shared<const evidence>(evidence_of(inputs)),
                           host_system(), place, error),
              output_refusal::input);
    EXPECT_EQ(vok_test::read_file(read_path), "evidence");

    // Another file: written in place, whatever its name holds by then.
    output_place in_place = judged_place(fd_path(other_fd), inputs);
    ASSERT_EQ(::rename(other_path.c_str(), tmp.file("moved.txt").c_str()), 0);
    results_file over_file;
    ASSERT_TRUE(over_file.open(in_place)) << std::strerror(errno);
    EXPECT_TRUE(write_all(over_file, "new\n", true));
    EXPECT_EQ(vok_test::read_file(tmp.file("moved.txt")), "new\n");
    EXPECT_EQ(names_in(tmp.path()), (std::set<std::string>{"ev.bin", "moved.txt", "stdout"}));

    // A proc link to a folder is walked on from that folder; one to a file
    // has nothing below it.
    const int folder_fd = ::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_NE(folder_fd, -1);
    output_place below = judged_place(fd_path(folder_fd) + "/r.txt", inputs);
    EXPECT_FALSE(below.proc_link);
    EXPECT_EQ(below.names, std::vector<std::string>{"r.txt"});
    EXPECT_EQ(walk_output(fd_path(other_fd) + "/r.txt", false, place, error), output_refusal::unreachable);
    EXPECT_EQ(error, ENOTDIR);
    for (int fd : {ends[0], ends[1], read_fd, other_fd, folder_fd}) ::close(fd);
}

// The new file is the run's own: its name is made exclusively and differs
// from run to run beyond the process number; a file another process puts at
// it (renamed over it) is neither renamed into the report nor removed,
// whether the report ends, is dropped, or the object just goes away.
TEST(ResultsFileOpen, ItsTemporaryFileIsItsOwn) {
    vok_test::temp_dir tmp;
    const std::string folder = tmp.file("out"), target = folder + "/r.txt";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const auto temporary_of = [&] {
        for (const std::string& name : names_in(folder))
            if (name.rfind(".r.txt.vok-" + std::to_string(::getpid()) + "-", 0) == 0) return name;
        return std::string();
    };
    std::set<std::string> seen;
    enum ending { kept, dropped, destroyed };
    for (const ending end : {kept, dropped, destroyed}) {
        SCOPED_TRACE(int(end));
        {
            results_file r;
            ASSERT_TRUE(r.open(judged_place(target)));
            const std::string temporary = temporary_of();
            ASSERT_NE(temporary, "");
            EXPECT_TRUE(seen.insert(temporary).second) << temporary;
            tmp.write("other", std::string("another's\n"));
            ASSERT_EQ(::rename(tmp.file("other").c_str(), (folder + "/" + temporary).c_str()), 0);
            if (end == kept) {
                testing::internal::CaptureStderr();
                EXPECT_FALSE(write_all(r, "rows\n", true));
                EXPECT_EQ(testing::internal::GetCapturedStderr(),
                          "prob writing results file: " + target + ": another file took the place of " + temporary +
                              "\n");
            } else if (end == dropped) {
                EXPECT_TRUE(write_all(r, "rows\n", false));
            }
        }
        const std::string temporary = temporary_of();
        ASSERT_NE(temporary, "");
        EXPECT_EQ(names_in(folder), std::set<std::string>{temporary});
        EXPECT_EQ(vok_test::read_file(folder + "/" + temporary), "another's\n");
        ASSERT_EQ(::unlink((folder + "/" + temporary).c_str()), 0);
    }
    // A name as long as a folder takes still gets a new file beside it.
    const std::string longest = folder + "/" + std::string(250, 'r') + ".txt";
    {
        results_file r;
        ASSERT_TRUE(r.open(judged_place(longest)));
        EXPECT_TRUE(write_all(r, "rows\n", true));
    }
    EXPECT_EQ(vok_test::read_file(longest), "rows\n");
    EXPECT_EQ(names_in(folder).size(), 1u);
}

// A target name whose first 200 bytes end inside a character: the new file
// beside it keeps the name up to the last whole character before, so a
// folder that takes only well-formed names takes it as it takes the name.
TEST(ResultsFileOpen, ItsTemporaryNameCutsNoCharacter) {
    vok_test::temp_dir tmp;
    const std::string folder = tmp.file("out");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    std::string cjk66;
    for (int i = 0; i < 66; ++i) cjk66 += "\xE6\x96\x87";
    const struct {
        std::string name, kept;
    } cases[] = {
        {cjk66 + "\xE6\x96\x87\xE6\x96\x87\xE6\x96\x87\xE6\x96\x87.txt", cjk66},
        {std::string(199, 'a') + "\xC3\xA9" + "bbbbbbbbbb.txt", std::string(199, 'a')},
        {std::string(198, 'a') + "\xC3\xA9" + "bbbbbbbbbb.txt", std::string(198, 'a') + "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = folder + "/" + c.name;
        {
            results_file r;
            ASSERT_TRUE(r.open(judged_place(target))) << std::strerror(errno);
            const std::set<std::string> names = names_in(folder);
            ASSERT_EQ(names.size(), 1u);
            EXPECT_EQ(names.begin()->rfind("." + c.kept + ".vok-" + std::to_string(::getpid()) + "-", 0), 0u)
                << *names.begin();
            EXPECT_TRUE(write_all(r, "rows\n", true));
        }
        EXPECT_EQ(names_in(folder), std::set<std::string>{c.name});
        EXPECT_EQ(vok_test::read_file(target), "rows\n");
        ASSERT_EQ(::unlink(target.c_str()), 0);
    }
}
