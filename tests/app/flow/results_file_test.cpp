// Where the results go: written under a new name and put in place only when
// the report was written; never into the evidence, however it is named.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <gtest/gtest.h>

#include "app/app_test_util.h"
#include "app/e2e_util.h"
#include "app/flow/guard_e2e.h"

using namespace e2e;

namespace {

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> with_out(std::vector<std::string> args, const std::string& out) {
    args.push_back("-out");
    args.push_back(out);
    return args;
}

}  // namespace

// A run that stops before its report leaves the file that was there as it
// was, and leaves nothing else behind.
TEST(ResultsFile, ARunThatFailsLeavesTheOldFile) {
    vok_test::temp_dir tmp;
    const std::string image = tmp.write("in/image.dd", std::string(8192, '\0'));
    const std::string out = tmp.write("out/results.txt", std::string("old results"));
    const std::vector<std::vector<std::string>> runs = {
        {"-image", image},                   // no volume there
        {"-imgae", image},                   // an option mistyped
        {"-image", image, "-offset", "1x"},  // a number that does not read
        {"-file", tmp.file("in/$IABSENT")},  // nothing to read
    };
    for (const auto& run : runs) {
        const auto r = vok(with_out(run, out));
        EXPECT_EQ(r.status, 1) << run[0];
        EXPECT_EQ(vok_test::read_file(out), "old results") << run[0];
        EXPECT_EQ(names_in(tmp.file("out")), std::vector<std::string>{"results.txt"}) << run[0];
    }
}

// A report written to its end takes the old file's place and keeps its
// permissions; a link names the file that takes the report.
TEST(ResultsFile, AFinishedReportReplacesTheFile) {
    vok_test::temp_dir tmp;
    const std::string index = tmp.write("in/S-1-5-21-1/$IABC.txt", app_test::make_i_v2("C:\\a.txt"));
    const std::string out = tmp.write("out/results.csv", std::string("old results"));
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    const std::string link = tmp.file("out/link.csv");
    ASSERT_EQ(symlink(out.c_str(), link.c_str()), 0);
    for (const std::string& target : {out, link}) {
        const std::vector<std::string> args = with_out({"-file", index, "-csv", "-quiet"}, target);
        const auto r = vok(args);
        EXPECT_EQ(r.status, 0) << target;
        EXPECT_EQ(r.err, "") << target;
        const std::vector<std::string> lines = lines_of(vok_test::read_file(out));
        ASSERT_EQ(lines.size(), 3u) << target;
        EXPECT_EQ(lines[0] + "\n", banner(args));
        struct stat st {};
        ASSERT_EQ(lstat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << target;
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << target;
        EXPECT_EQ(names_in(tmp.file("out")), (std::vector<std::string>{"link.csv", "results.csv"})) << target;
    }
}

// Results that would land on what the run reads are refused before anything
// is written: a new file inside the folder walked or another name of one of
// its files. A folder read as a partition that is no mount point is examined
// as a folder: a file beside it is written.
TEST(ResultsFile, NoNewFileOrOtherNameInsideWhatTheRunReads) {
    vok_test::temp_dir tmp;
    const std::string index = tmp.write("recycle/S-1-5-21-1/$IABC.txt", app_test::make_i_v2("C:\\a.txt"));
    tmp.write("drive/$Recycle.Bin/S-1-5-21-1/$IABC.txt", app_test::make_i_v2("C:\\a.txt"));
    const std::string folder = tmp.file("recycle");
    const std::string other_name = tmp.file("elsewhere.txt");
    ASSERT_EQ(link(index.c_str(), other_name.c_str()), 0);
    const std::string index_bytes = vok_test::read_file(index);
    struct row {
        std::vector<std::string> args;
        std::string out;
        std::string reason;
    } rows[] = {
        {{"-enumdir", folder, "-num_subdirs", "2"}, folder + "/new.csv", "is an input of this run"},
        {{"-enumdir", folder, "-num_subdirs", "2"}, folder + "/S-1-5-21-1/new.csv", "is an input of this run"},
        {{"-enumdir", folder, "-num_subdirs", "2"}, other_name, "is an input of this run"},
        {{"-partition", tmp.file("drive")}, tmp.file("drive/$Recycle.Bin/new.csv"), "is an input of this run"},
    };
    for (const row& r : rows) {
        const auto res = vok(with_out(r.args, r.out));
        EXPECT_EQ(res.status, 1) << r.out;
        EXPECT_EQ(res.out, "") << r.out;
        EXPECT_EQ(res.err, "prob writing results file: " + r.out + " " + r.reason + "\n") << r.out;
        EXPECT_EQ(vok_test::read_file(index), index_bytes) << r.out;
    }
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"S-1-5-21-1"});
    EXPECT_EQ(names_in(folder + "/S-1-5-21-1"), std::vector<std::string>{"$IABC.txt"});
    EXPECT_EQ(names_in(tmp.file("drive/$Recycle.Bin")), std::vector<std::string>{"S-1-5-21-1"});
    const auto beside = vok(with_out({"-partition", tmp.file("drive")}, tmp.file("results.csv")));
    EXPECT_EQ(beside.status, 0) << beside.err;
    EXPECT_NE(vok_test::read_file(tmp.file("results.csv")).find("C:\\a.txt"), std::string::npos);
}

// A writable file in a folder where no new file can be made still takes the
// report, in place.
TEST(ResultsFile, AFileInAFolderThatTakesNoNewFile) {
    if (geteuid() == 0) { VOK_NEEDS("other-user"); }
    // Folder permissions do not bind the superuser: as root, a copy of vok
    // runs as nobody, who owns the folder and the file but may not add to it.
    const bool root = geteuid() == 0;
    const uid_t nobody = 65534;
    vok_test::temp_dir tmp;
    const vok_test::reachable_copies copies({VOK_EXE});
    const std::string index = tmp.write("in/S-1-5-21-1/$IABC.txt", app_test::make_i_v2("C:\\a.txt"));
    const std::string out = tmp.write("locked/results.csv", std::string("old results"));
    std::vector<std::string> args = with_out({"-file", index, "-csv", "-quiet"}, out);
    std::string exe = VOK_EXE;
    if (root) {
        ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
        ASSERT_EQ(chown(tmp.file("locked").c_str(), nobody, nobody), 0);
        ASSERT_EQ(chown(out.c_str(), nobody, nobody), 0);
        std::vector<std::string> as_nobody = vok_test::as_nobody();
        as_nobody.push_back(copies.of(VOK_EXE));
        exe = as_nobody.front();
        args.insert(args.begin(), as_nobody.begin() + 1, as_nobody.end());
    }
    ASSERT_EQ(chmod(tmp.file("locked").c_str(), 0500), 0);
    const auto r = vok_test::run_process(exe, args);
    chmod(tmp.file("locked").c_str(), 0700);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(root ? vok_test::without_unseen_loop_notes(r.err) : r.err, "");
    EXPECT_EQ(lines_of(vok_test::read_file(out)).size(), 3u);
    EXPECT_EQ(names_in(tmp.file("locked")), std::vector<std::string>{"results.csv"});
}

// The diagnostics file is held to the same rule: an input, by any of its
// names, is refused before the log is opened, and keeps its bytes.
TEST(ResultsFile, TheDiagnosticsFileIsNoInputEither) {
    vok_test::temp_dir tmp;
    const std::string index = tmp.write("in/S-1-5-21-1/$IABC.txt", app_test::make_i_v2("C:\\a.txt"));
    const std::string other_name = tmp.file("in/other.txt");
    ASSERT_EQ(link(index.c_str(), other_name.c_str()), 0);
    const std::string index_bytes = vok_test::read_file(index);
    for (const std::string& diags : {index, other_name}) {
        const auto r = vok({"-file", index, "-diags", diags, "-l2"});
        EXPECT_EQ(r.status, 1) << diags;
        EXPECT_EQ(r.out, "") << diags;
        EXPECT_EQ(r.err, "prob writing diagnostics file: " + diags + " is an input of this run\n")
            << diags;
        EXPECT_EQ(vok_test::read_file(index), index_bytes) << diags;
    }
    EXPECT_EQ(names_in(tmp.file("in")), (std::vector<std::string>{"S-1-5-21-1", "other.txt"}));
    // Elsewhere the log is opened as always, once the inputs are known.
    const std::string log = tmp.file("diags.txt");
    const auto r = vok({"-file", index, "-csv", "-diags", log});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(vok_test::read_file(log).rfind("->", 0), 0u);
}

// Report names of more than 200 bytes whose 200th byte falls inside a
// character, on a case drive that takes only well-formed names (NTFS
// through ntfs-3g, which refuses any other with EILSEQ): the report is
// written under a new name there and takes its own, as on any folder.
TEST(ResultsFileFuseMount, LongNamesWithWideCharactersOnADriveThatTakesOnlyWellFormedNames) {
    VOK_NEEDS("fuse");
    for (const char* tool : {"mkntfs", "ntfs-3g", "fusermount"})
        if (!vok_test::have_program(tool)) VOK_SKIP() << tool << " is not installed";
    using guard_e2e::sh_quoted;
    vok_test::temp_dir tmp;
    const std::string D = guard_e2e::real(tmp.path()), image = D + "/case.img", m = D + "/case";
    const auto made = guard_e2e::shell("truncate -s 8M " + sh_quoted(image) + " && mkntfs -F -Q -q " +
                                       sh_quoted(image) + " 2>/dev/null");
    if (made.status != 0) VOK_SKIP() << "the case drive could not be made: " << made.err;
    guard_e2e::mounted_at drive(m, "ntfs-3g " + sh_quoted(image) + " " + sh_quoted(m), true);
    ASSERT_TRUE(drive.mounted) << drive.why;
    // The drive is of the kind meant: a name cut inside a character is refused.
    errno = 0;
    EXPECT_EQ(::creat((m + "/cut\xE6\x96").c_str(), 0644), -1);
    EXPECT_EQ(errno, EILSEQ);
    const std::vector<std::string> before = names_in(m);
    const std::string index = tmp.write("in/S-1-5-21-1/$IABC.txt", app_test::make_i_v2("C:\\a.txt"));
    std::string cjk70;
    for (int i = 0; i < 70; ++i) cjk70 += "\xE6\x96\x87";
    for (const std::string& name : {cjk70 + ".txt", std::string(199, 'a') + "\xC3\xA9" + "bbbbbbbbbb.txt"}) {
        SCOPED_TRACE(name);
        const std::string out = m + "/" + name;
        const std::vector<std::string> args = with_out({"-file", index, "-csv", "-quiet"}, out);
        const auto r = vok(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const std::vector<std::string> lines = lines_of(vok_test::read_file(out));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0] + "\n", banner(args));
        EXPECT_NE(lines[2].find("C:\\a.txt"), std::string::npos);
        std::vector<std::string> expected = before;
        expected.push_back(name);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names_in(m), expected);
        ASSERT_EQ(::unlink(out.c_str()), 0);
    }
}
