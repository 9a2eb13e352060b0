// Every failure of the process said, end to end: stretches of the image a
// raw scan cannot read (a FUSE file system that answers EIO over them), free
// clusters that cannot be read, too few descriptors (ulimit -n), closed
// standard streams, a debug log that the file system cuts short (ulimit -f),
// a memory cap (ulimit -v, on builds without the address sanitizer, which
// maps its shadow memory up front).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/e2e_util.h"
#include "app/flow/guard_e2e.h"
#include "support/test_support.h"

using namespace e2e;
using guard_e2e::sh_quoted;
using guard_e2e::shell;

namespace {

const std::string vok_exe = VOK_EXE, walker_exe = VOK_WALKER_DRIVER, lister_exe = VOK_LISTER_DRIVER;

#define NEED_VOLUME()                                                             \
    const guard_e2e::unpacked_sample_volume& made = guard_e2e::unpacked_sample(); \
    if (!made.why.empty()) VOK_SKIP() << made.why

std::vector<std::string> lines_of_text(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

// The rows of a table report: the banner and the header left out.
std::vector<std::string> rows_of(const std::string& report) {
    std::vector<std::string> lines = lines_of_text(report);
    return lines.size() < 2 ? std::vector<std::string>() : std::vector<std::string>(lines.begin() + 2, lines.end());
}

std::string hex(uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// The byte offset a raw scan's row gives its record ("offset":"0x...").
uint64_t row_offset(const std::string& row) {
    const size_t at = row.find("\"offset\":\"");
    return at == std::string::npos ? ~0ull : std::stoull(row.substr(at + 10), nullptr, 16);
}

// The image served through a FUSE file system that answers EIO over the
// given stretches (offset, bytes); unmounted when done.
struct eio_mount {
    vok_test::temp_dir dir;
    std::string point = dir.file("mnt");
    std::string image = point + "/vol.img";
    std::string why;
    bool mounted = false;
    eio_mount(const std::string& backing, const std::vector<std::pair<uint64_t, uint64_t>>& bad) {
        ::mkdir(point.c_str(), 0755);
        std::vector<std::string> args = {backing, point};
        for (const auto& [at, length] : bad) {
            args.push_back(hex(at));
            args.push_back(hex(length));
        }
        const auto r = vok_test::run_process(VOK_EIO_FUSE, args);
        if (r.status != 0) {
            why = "the EIO file system could not be mounted: " + r.err;
            return;
        }
        mounted = true;
    }
    ~eio_mount() {
        std::string left;
        if (mounted && !vok_test::unmount(point, &left)) ADD_FAILURE() << left;
    }
};

// A stretch the raw scan could not read, as it says it.
std::string unread_line(const std::string& image, uint64_t at, uint64_t length) {
    return "prob reading image: " + image + ": bytes " + hex(at) + " to " + hex(at + length - 1) + " (" +
           std::to_string(length) + " bytes) could not be read: Input/output error\n";
}

}  // namespace

// A raw scan over an image with two stretches that answer EIO (the 1,024
// bytes of a record that gives a row its payload's facts, and 16 KiB of
// free clusters further on): each stretch said with its byte range and
// status 1, to a results file and to standard output alike; the scan goes
// on past them, every row there, the others as a clean scan gives them.
TEST(RawScanEioFuseMount, EveryStretchItCouldNotReadIsSaid) {
    VOK_NEEDS("fuse");
    NEED_VOLUME();
    vok_test::temp_dir out;
    const uint64_t free_at = 600ull * 4096, free_length = 4 * 4096;  // clusters the $Bitmap calls free
    for (const bool to_file : {false, true}) {
        SCOPED_TRACE(to_file ? "-out" : "standard output");
        const std::string results = out.file("r.txt");
        const auto scan = [&](const std::string& image) {
            std::vector<std::string> args = {"-quiet", "-rawscan", "-image", image};
            if (to_file) args.insert(args.end(), {"-out", results});
            vok_test::process_result r = vok(args);
            if (to_file) r.out = vok_test::read_file(results);
            return r;
        };
        const auto clean = scan(made.image);
        ASSERT_EQ(clean.status, 0) << clean.err;
        const std::vector<std::string> clean_rows = rows_of(clean.out);
        ASSERT_FALSE(clean_rows.empty());
        const uint64_t record = row_offset(clean_rows.front());
        ASSERT_NE(record, ~0ull) << clean.out;
        eio_mount mount(made.image, {{record, 1024}, {free_at, free_length}});
        if (!mount.why.empty()) VOK_SKIP() << mount.why;
        const auto r = scan(mount.image);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, unread_line(mount.image, record, 1024) + unread_line(mount.image, free_at, free_length));
        const std::vector<std::string> rows = rows_of(r.out);
        ASSERT_EQ(rows.size(), clean_rows.size()) << r.out;
        for (size_t k = 0; k < rows.size(); ++k) {
            if (row_offset(clean_rows[k]) != record) {
                EXPECT_EQ(rows[k], clean_rows[k]);
            }
        }
    }
}

// Free clusters that answer EIO to the carving pass leave it short of what
// it should have searched: the count said, status 1 (no "prob" line with
// status 0).
TEST(RawScanEioFuseMount, UnreadFreeClustersEndTheRunWithStatusOne) {
    VOK_NEEDS("fuse");
    NEED_VOLUME();
    vok_test::temp_dir out;
    const auto clean = vok({"-quiet", "-image", made.image, "-include_unalloc_clusters", "-out", out.file("r.txt")});
    ASSERT_EQ(clean.status, 0) << clean.err;
    eio_mount mount(made.image, {{600ull * 4096, 4 * 4096}});
    if (!mount.why.empty()) VOK_SKIP() << mount.why;
    const auto r = vok({"-quiet", "-image", mount.image, "-include_unalloc_clusters", "-out", out.file("r.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "prob reading volume: 4 free clusters could not be read and were not scanned\n");
}

// Under ulimit -n from 4 descriptors up to 16, every road ends whole (status 0,
// the report of a run without the limit) or says the open that failed
// (status 1, "Too many open files"), leaving no results file; never an
// empty report with status 0.
TEST(ProcessFailures, TooFewDescriptorsAreSaidOnEveryRoad) {
    NEED_VOLUME();
    vok_test::temp_dir out;
    const std::string results = out.file("r.txt");
    const std::vector<std::vector<std::string>> roads = {
        {"-image", made.image},
        {"-rawscan", "-image", made.image},
        {"-image", made.image, "-include_unalloc_clusters"},
        {"-enumdir", vok_test::source_path("samples/recycle"), "-num_subdirs", "1"},
        {"-file", vok_test::source_path("samples/recycle/S-1-5-21-1004336348-1177238915-682003330-1001/$I7XK2QF.txt")},
    };
    for (const auto& road : roads) {
        std::vector<std::string> args = {"-quiet"};
        args.insert(args.end(), road.begin(), road.end());
        args.insert(args.end(), {"-out", results});
        std::string line;
        for (const std::string& a : road) line += " " + a;
        SCOPED_TRACE(line);
        std::remove(results.c_str());
        const auto whole = vok(args);
        ASSERT_EQ(whole.status, 0) << whole.err;
        const std::string report = rows_of(vok_test::read_file(results)).empty() ? "" : vok_test::read_file(results);
        std::string command = "exec \"$0\"";
        for (size_t k = 0; k < args.size(); ++k) command += " \"$" + std::to_string(k + 1) + "\"";
        // The sanitizers' own checks need descriptors of their own (the
        // check of a virtual call tests memory through a pipe, the leak
        // check reads /proc): here they leave those alone.
        const std::string suppressions = out.write("ubsan.supp", "vptr:*\n");
        const auto with = [](const char* name, const std::string& more) {
            const char* given = std::getenv(name);
            return std::string(name) + "=" + (given && *given ? std::string(given) + ":" : std::string()) + more;
        };
        const std::vector<std::string> env = {with("UBSAN_OPTIONS", "suppressions=" + suppressions),
                                              with("ASAN_OPTIONS", "detect_leaks=0")};
        bool saw_refusal = false;
        // Below 4 the system's loader cannot open the program's libraries.
        for (int n = 4; n <= 24; ++n) {
            SCOPED_TRACE("ulimit -n " + std::to_string(n));
            std::remove(results.c_str());
            std::vector<std::string> sh = {"-c", "ulimit -n " + std::to_string(n) + " && " + command, vok_exe};
            sh.insert(sh.end(), args.begin(), args.end());
            const auto r = vok_test::run_process("sh", sh, "", "", env);
            // The descriptors the run inherits count too: below what the
            // system's loader needs, the program never starts.
            if (r.status == 127 && r.err.find("error while loading shared libraries") != std::string::npos) continue;
            if (r.status == 0) {
                EXPECT_EQ(vok_test::read_file(results), report);
                EXPECT_EQ(r.err, "");
            } else {
                EXPECT_EQ(r.status, 1) << r.err;
                EXPECT_NE(r.err.find("Too many open files"), std::string::npos) << r.err;
                saw_refusal = true;
            }
            // A report with a file it could not read is written whole but
            // for it; nothing else is left in the folder.
            const auto left = shell("ls -A " + sh_quoted(out.path()));
            EXPECT_TRUE(left.out == "ubsan.supp\n" || left.out == "r.txt\nubsan.supp\n") << left.out;
        }
        EXPECT_TRUE(saw_refusal);
    }
}

// A standard descriptor closed at start is taken by no file the run opens:
// with standard output closed and -diags, the report does not go into the
// log, and the results that could not be written are said (status 1); with
// standard error closed its lines go to standard output; with both closed
// and no terminal the status is 3; a closed standard input on -pipe is said.
TEST(ProcessFailures, ClosedStandardStreams) {
    NEED_VOLUME();
    vok_test::temp_dir out;
    const std::string log = out.file("log.txt");
    const std::string img = sh_quoted(made.image), vok_q = sh_quoted(vok_exe), missing = "/nonexistent/$Ixx.txt";
    {
        const auto r = shell("setsid -w " + vok_q + " -quiet -image " + img + " -diags " + sh_quoted(log) + " >&-");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "prob writing results to standard output\n");
        const std::string logged = vok_test::read_file(log);
        EXPECT_EQ(logged.find("deleted date"), std::string::npos);
        EXPECT_EQ(logged.find("vok ver:"), std::string::npos);
        EXPECT_EQ(logged.compare(0, 2, "->"), 0) << logged;
    }
    {
        const auto r = shell("setsid -w " + vok_q + " -quiet -file " + sh_quoted(missing) + " 2>&-");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "prob opening file: /nonexistent/$Ixx.txt: No such file or directory\n");
    }
    {
        const auto r = shell("setsid -w " + vok_q + " -quiet -file " + sh_quoted(missing) + " >&- 2>&-");
        EXPECT_EQ(r.status, 3);
    }
    {
        const auto r = shell("setsid -w " + vok_q + " -quiet -image " + img + " >&- 2>&-");
        EXPECT_EQ(r.status, 3);
    }
    {
        const auto r = shell(vok_q + " -quiet -pipe <&-");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "prob reading standard input: Bad file descriptor\n");
        EXPECT_EQ(r.out, "");
    }
    for (const std::string& program : {walker_exe, lister_exe}) {
        SCOPED_TRACE(program);
        std::remove(log.c_str());
        const std::string run = program == walker_exe ? sh_quoted(program) + " -image " + img + " -mftstart 0 -mftrange 4"
                                                      : sh_quoted(program) + " " + img + " 0 / 1 paths";
        const auto r = shell("setsid -w " + run + " -diags " + sh_quoted(log) + " >&-");
        EXPECT_EQ(r.status, 1);
        const std::string logged = vok_test::read_file(log);
        EXPECT_EQ(logged.find("$MFT"), std::string::npos) << logged;
    }
}

// A debug log that the file system cuts short (a file size limit of 512
// bytes, as a full disk cuts it): said with status 1 by vok and the walker,
// after what the run says without the limit; the report itself whole on
// standard output.
TEST(ProcessFailures, ADebugLogCutShortIsSaid) {
    NEED_VOLUME();
    vok_test::temp_dir out;
    const std::string log = out.file("log.txt");
    const std::vector<std::vector<std::string>> runs = {
        {vok_exe, "-quiet", "-rawscan", "-image", made.image},
        {walker_exe, "-image", made.image, "-mftstart", "0", "-mftrange", "64", "-quiet"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run[0]);
        std::vector<std::string> whole(run.begin() + 1, run.end());
        whole.insert(whole.end(), {"-diags", log});
        const auto free_run = vok_test::run_process(run[0], whole);
        ASSERT_EQ(free_run.status, 0) << free_run.err;
        ASSERT_GT(vok_test::read_file(log).size(), 1024u);
        std::remove(log.c_str());
        std::vector<std::string> sh = {"-c", "trap '' XFSZ; ulimit -f 1 && exec \"$0\" \"$@\"", run[0]};
        sh.insert(sh.end(), whole.begin(), whole.end());
        const auto r = vok_test::run_process("sh", sh);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, free_run.err + "prob writing diagnostics file: " + log + ": File too large\n");
        EXPECT_EQ(r.out, free_run.out);
    }
}

#if !VOK_TEST_SANITIZED
// Under an address-space cap every road with -out says what memory it
// could not have (status 1, never a crash) and leaves no file behind; a
// cap the run fits in gives the whole report.
TEST(ProcessFailures, AMemoryCapIsSaidAndLeavesNoFile) {
    NEED_VOLUME();
    vok_test::temp_dir out;
    const std::string results = out.file("r.txt");
    for (const int megabytes : {16, 32, 64, 128, 256}) {
        SCOPED_TRACE(std::to_string(megabytes) + " MiB");
        const auto r = vok_test::run_process(
            "sh", {"-c", "ulimit -v " + std::to_string(megabytes * 1024) + " && exec \"$0\" \"$@\"", vok_exe, "-quiet",
                   "-image", made.image, "-out", results});
        EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << r.err;
        if (r.status == 1) {
            EXPECT_NE(r.err.find("memory"), std::string::npos) << r.err;
        }
        const auto left = shell("ls -A " + sh_quoted(out.path()));
        EXPECT_EQ(left.out, r.status == 0 ? "r.txt\n" : "") << r.err;
        std::remove(results.c_str());
    }
}
#endif

// A run ended by SIGTERM or SIGHUP while its results file is being written
// under its temporary name takes that file away on the way out: nothing is
// left in the folder, and the status is the signal's.
TEST(ProcessFailures, AKilledRunLeavesNoTemporaryFile) {
    NEED_VOLUME();
    vok_test::temp_dir work;
    const std::string big = work.file("big.img"), folder = work.file("out");
    // The volume at the start of a long sparse image: the raw scan reads on
    // through zeros long enough to be stopped.
    const auto made_big = shell("cp " + sh_quoted(made.image) + " " + sh_quoted(big) + " && truncate -s 4G " +
                                sh_quoted(big) + " && mkdir " + sh_quoted(folder));
    ASSERT_EQ(made_big.status, 0) << made_big.err;
    for (const char* signal_name : {"TERM", "HUP"}) {
        SCOPED_TRACE(signal_name);
        const auto r = shell(sh_quoted(vok_exe) + " -quiet -rawscan -image " + sh_quoted(big) + " -out " +
                             sh_quoted(folder + "/r.txt") + " & pid=$!; i=0; while [ $i -lt 2000 ] && ! ls -A " +
                             sh_quoted(folder) + " | grep -q vok-; do sleep 0.01; i=$((i+1)); done; kill -" +
                             signal_name + " $pid; wait $pid; echo $?; ls -A " + sh_quoted(folder));
        const int expected = 128 + (std::string(signal_name) == "TERM" ? 15 : 1);
        EXPECT_EQ(r.out, std::to_string(expected) + "\n") << r.err;
    }
}

// Reports and logs onto a small loop-mounted ext2 file system that fills up
// during the run, swept a kibibyte of room at a time: each run either ends
// with status 0, its report and log whole, or says what it could not write
// with status 1; no temporary file is left, and a report that was there
// before stays as it was when the new one could not be written whole.
TEST(ProcessFailures, AFileSystemThatFillsUp) {
    VOK_NEEDS("loop");
    NEED_VOLUME();
    if (!vok_test::have_program("mke2fs") || !vok_test::have_program("losetup"))
        VOK_SKIP() << "mke2fs or losetup is not installed";
    vok_test::temp_dir d;
    const std::string store = d.file("store.img"), point = d.file("store");
    const auto loop = shell("truncate -s 1M " + sh_quoted(store) + " && mke2fs -q -F -t ext2 -b 1024 -m 0 " +
                            sh_quoted(store) + " && losetup -f --show " + sh_quoted(store));
    if (loop.status != 0) VOK_SKIP() << "the store could not be made: " << loop.err;
    const std::string device = guard_e2e::first_line(loop.out);
    {
        guard_e2e::mounted_at m(point, "mount " + sh_quoted(device) + " " + sh_quoted(point), false);
        if (!m.mounted) {
            m.release();
            EXPECT_TRUE(vok_test::detach_loop(device));
            VOK_SKIP() << "the store could not be mounted: " << m.why;
        }
        const std::string report = point + "/r.txt", log = point + "/log.txt", filler = point + "/filler";
        const std::vector<std::string> args = {"-quiet", "-rawscan", "-image", made.image, "-diags", log, "-out", report};
        const auto whole = vok(args);
        ASSERT_EQ(whole.status, 0) << whole.err;
        const std::string whole_report = vok_test::read_file(report);
        const size_t whole_log = vok_test::read_file(log).size();
        const std::string earlier = "an earlier report\n";
        bool saw_full = false;
        for (int room = 0; room <= 12; ++room) {
            SCOPED_TRACE(std::to_string(room) + " KiB of room");
            // The earlier report and the filler take all but `room` KiB.
            const auto filled = shell("rm -f " + sh_quoted(report) + " " + sh_quoted(log) + " " + sh_quoted(filler) +
                                      " && printf '" + "an earlier report\\n" + "' > " +
                                      sh_quoted(report) + " && (dd if=/dev/zero of=" + sh_quoted(filler) +
                                      " bs=1k 2>/dev/null; true) && truncate -s -" + std::to_string(room) + "K " +
                                      sh_quoted(filler));
            ASSERT_EQ(filled.status, 0) << filled.err;
            const auto r = vok(args);
            const std::string now = vok_test::read_file(report);
            if (r.status == 0) {
                EXPECT_EQ(now.substr(now.find('\n')), whole_report.substr(whole_report.find('\n')));
                EXPECT_EQ(vok_test::read_file(log).size(), whole_log) << r.err;
                EXPECT_EQ(r.err, "");
            } else {
                EXPECT_EQ(r.status, 1);
                EXPECT_TRUE(r.err.find("No space left on device") != std::string::npos ||
                            r.err == "prob writing results file\n")
                    << r.err;
                EXPECT_TRUE(now == earlier || now.substr(now.find('\n')) == whole_report.substr(whole_report.find('\n')))
                    << now;
                saw_full = true;
            }
            const auto left = shell("ls -A " + sh_quoted(point) + " | grep vok- || true");
            EXPECT_EQ(left.out, "");
        }
        EXPECT_TRUE(saw_full);
        m.release();
    }
    std::string left;
    EXPECT_TRUE(vok_test::detach_loop(device, &left)) << left;
}
