#pragma once
// What the output guard's end-to-end tests share: shell commands, loop and
// FUSE mounts made at test time, a mount namespace with /proc or /sys
// hidden, and the table of harmless runs that must pass everywhere.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace guard_e2e {

inline std::string sh_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline vok_test::process_result shell(const std::string& command) {
    return vok_test::run_process("sh", {"-c", command});
}

// Bytes as printf writes them back from octal escapes (a shell line that
// makes a file of any bytes).
template <class Bytes>
std::string printf_escaped(const Bytes& bytes) {
    std::string out;
    for (const auto byte : bytes) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(static_cast<unsigned char>(byte)));
        out += octal;
    }
    return out;
}

inline std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// The first tool of the tests that mount made volumes through loop devices
// and FUSE that is not installed, said; empty when all are.
inline std::string missing_loop_mount_tools() {
    for (const char* tool : {"losetup", "mkntfs", "ntfs-3g", "fusermount", "fls", "istat", "unshare"})
        if (!vok_test::have_program(tool)) return std::string(tool) + " is not installed";
    return std::string();
}

// An NTFS volume made at test time, holding a recycle folder with one index
// file and its payload, a plain folder, and the record of a deleted file.
struct made_volume {
    vok_test::temp_dir dir;
    std::string image = dir.file("v.img");
    std::string sid = "S-1-5-21-1004";
    std::string deleted_record;  // MFT record number of "$IGONE00.txt"
    std::string why;

    made_volume() {
        const std::string m = dir.file("setup");
        const auto r = shell("set -e; truncate -s 16M " + sh_quoted(image) + "; mkntfs -F -Q -q " + sh_quoted(image) +
                             " 2>/dev/null; mkdir " + sh_quoted(m) + "; ntfs-3g " + sh_quoted(image) + " " + sh_quoted(m) +
                             "; cd " + sh_quoted(m) + "; mkdir -p '$Recycle.Bin/" + sid + "' plain" +
                             "; printf 'index bytes' > '$Recycle.Bin/" + sid + "/$IABC123.txt'" +
                             "; printf 'payload' > '$Recycle.Bin/" + sid + "/$RABC123.txt'" +
                             "; printf 'plain' > plain/keep.txt" +
                             "; printf 'deleted index' > '$Recycle.Bin/" + sid + "/$IGONE00.txt'" +
                             "; stat -c %i '$Recycle.Bin/" + sid + "/$IGONE00.txt'" +
                             "; rm '$Recycle.Bin/" + sid + "/$IGONE00.txt'; cd /; fusermount -u " + sh_quoted(m) +
                             "; rmdir " + sh_quoted(m));
        if (r.status != 0) {
            why = "the volume could not be made: " + r.err;
            return;
        }
        deleted_record = first_line(r.out);
    }
};

// A loop device over a file, and the file system on it mounted read-write by
// ntfs-3g (as a live triage box would have it); both let go at the end.
struct loop_mount {
    std::string device;
    std::string point;
    std::string why;
    bool mounted = false;

    loop_mount(const std::string& image, const std::string& folder) : point(folder) {
        const auto r = vok_test::run_process("losetup", {"-f", "--show", image});
        if (r.status != 0) {
            why = "losetup: " + r.err;
            return;
        }
        device = first_line(r.out);
        ::mkdir(point.c_str(), 0755);
        const auto m = vok_test::run_process("ntfs-3g", {device, point});
        mounted = m.status == 0 && vok_test::wait_for_mount(point);
        if (!mounted) why = "ntfs-3g did not mount " + device + ": " + m.err;
    }
    void release() {
        std::string left;
        if (mounted && !vok_test::unmount(point, &left)) ADD_FAILURE() << left;
        mounted = false;
        if (!device.empty() && !vok_test::detach_loop(device, &left)) ADD_FAILURE() << left;
        device.clear();
        ::rmdir(point.c_str());
    }
    ~loop_mount() { release(); }
};

inline std::string names_on(const std::string& image, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"-r", "-p"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(image);
    const auto r = vok_test::run_process("fls", args);
    return r.status == 0 ? r.out : "<fls failed: " + r.err + ">";
}

// Where a command runs: here, or in a mount namespace of its own whose /proc
// or /sys is covered by an empty tmpfs (as in a chroot or a container that
// mounts neither).
enum class hidden { nothing, proc, sys };

inline const char* hidden_name(hidden h) {
    return h == hidden::proc ? "without /proc" : h == hidden::sys ? "without /sys" : "here";
}

// The note a run says there before anything else on standard error, when it
// reads only the examiner's own disk.
inline std::string plain_notes(hidden h) {
    if (h != hidden::proc) return std::string();
    return "note: the mount table (no /proc) could not be found; refused in its place: outputs on NTFS, FAT, exFAT and "
           "FUSE file systems\n";
}

// Standard error less a sanitizer run-time's warning that it could not read
// the executable's name (no /proc).
inline std::string without_sanitizer_warnings(const std::string& err) {
    std::string kept;
    for (size_t at = 0; at < err.size();) {
        const size_t end = err.find('\n', at);
        const std::string line = err.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
        at = end == std::string::npos ? err.size() : end + 1;
        if (line.rfind("==", 0) != 0 || line.find("==WARNING: reading executable name failed") == std::string::npos)
            kept += line;
    }
    return kept;
}

// Runs `command` with sh in the folder `cwd`, in the namespace `h`. A
// sanitizer's run-time reads its options from /proc/self/environ, the
// executable's name and the threads for its leak scan from /proc: without
// /proc the namespace gives it that one file (no mount table), its leak scan
// is off, its findings go to files (an error there fails the run), and its
// warning about the executable's name is left out of standard error.
inline vok_test::process_result run_in(hidden h, const std::string& command, const std::string& cwd) {
    if (h == hidden::nothing) return vok_test::run_process("sh", {"-c", command}, "", cwd);
    vok_test::temp_dir logs;
    ::chmod(logs.path().c_str(), 01777);
    const std::string cover =
        h == hidden::sys ? std::string("mount -t tmpfs hidden /sys")
                         : "mount -t tmpfs hidden /proc && mkdir /proc/self && printf 'ASAN_OPTIONS=detect_leaks=0:log_path=" +
                               logs.file("sanitizer") + "\\0' > /proc/self/environ";
    vok_test::process_result r = vok_test::run_process(
        "unshare", {"-m", "--propagation", "private", "sh", "-c", cover + " && cd \"$1\" && eval \"$2\"", "sh", cwd, command});
    r.err = without_sanitizer_warnings(r.err);
    if (DIR* dir = ::opendir(logs.path().c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string text = e->d_name[0] == '.' ? std::string() : vok_test::read_file(logs.file(e->d_name));
            if (text.find("ERROR:") == std::string::npos) continue;
            r.status = -2;
            r.err += text;
        }
        ::closedir(dir);
    }
    return r;
}

// The three deleted paths of the sample recycle folder.
inline bool holds_sample_rows(const std::string& report) {
    for (const char* path : {"C:\\Users\\alice\\Documents\\notes.txt", "C:\\Users\\alice\\Desktop\\budget.csv",
                             "C:\\Users\\alice\\Desktop\\draft, v2.docx"})
        if (report.find(path) == std::string::npos) return false;
    return true;
}

struct harmless_run {
    std::string label;
    std::string command;  // run by sh in the clone's folder
    std::string report;   // the file that holds the rows; empty: standard output
    std::string errors;   // a file that must hold the notes alone, when not empty
};

// Which of the harmless runs: the examiner's own, the one as user nobody
// (needs the facility "other-user"), or both.
enum class runs_by { examiner, nobody, both };

// Runs on the examiner's own disk read no volume there: outputs beside the
// folders read, below the working folder and through links are allowed,
// and so are /dev/null, FIFOs, pipes, a terminal and a run as nobody.
inline void expect_harmless_runs(hidden h, runs_by who) {
    vok_test::temp_dir clone;
    const std::string sid = "S-1-5-21-1004336348-1177238915-682003330-1001";
    const std::string copy = "mkdir -p samples cases/exported reports store && cp -R " +
                             sh_quoted(vok_test::source_path("samples/recycle")) + " samples/ && cp -R samples/recycle/" +
                             sid + " cases/exported/ && ln -s store linked && mkdir samples/recycle/" + sid + "/notes";
    ASSERT_EQ(vok_test::run_process("sh", {"-c", copy}, "", clone.path()).status, 0);
    const std::string vok = sh_quoted(VOK_EXE);
    const std::string listed = "printf '%s\\n' '$I7XK2QF.txt' '$IB4M9ZT.csv' '$IQ1W8EN.docx'";
    const std::string listed_below = "printf 'samples/recycle/" + sid + "/%s\\n' '$I7XK2QF.txt' '$IB4M9ZT.csv' '$IQ1W8EN.docx'";
    const std::string in_sid = "cd samples/recycle/" + sid + " && ";
    const std::string first = vok + " -enumdir samples/recycle -num_subdirs 1";
    const vok_test::reachable_copies reachable({VOK_EXE});
    const harmless_run rows[] = {
        {"the README's first command, both streams into the clone", first + " > out.txt 2> err.txt", "out.txt", ""},
        // A log file holds no status line: nothing at all from a whole run
        // but what the system hides.
        {"the same, standard error holding the notes alone", first + " > out2.txt 2> err2.txt", "out2.txt", "err2.txt"},
        {"an exported copy, -out ../reports, both streams beside it",
         "cd cases && " + vok + " -enumdir exported -num_subdirs 1 -out ../reports/r2.txt > out2.txt 2> err2.txt",
         "reports/r2.txt", "cases/err2.txt"},
        {"-enumdir, -out in a folder deeper than it lists",
         first + " -out samples/recycle/" + sid + "/notes/r.txt", "samples/recycle/" + sid + "/notes/r.txt", ""},
        {"the same into one log", first + " > log.txt 2>&1", "log.txt", ""},
        {"an exported copy, -out ../reports", "cd cases && " + vok + " -enumdir exported -num_subdirs 1 -out ../reports/r.txt 2> err.txt",
         "reports/r.txt", ""},
        {"an exported copy, both streams beside it", "cd cases && " + vok + " -enumdir exported -num_subdirs 1 > out.txt 2> err.txt",
         "cases/out.txt", "cases/err.txt"},
        {"a folder that is no mount point as -partition",
         "mkdir -p part/'$Recycle.Bin' && cp -R cases/exported/" + sid + " part/'$Recycle.Bin'/ && " + vok +
             " -partition part -out part.txt 2> err3.txt",
         "part.txt", "err3.txt"},
        {"-pipe, relative names in a subfolder, 2> here", listed_below + " | " + vok + " -pipe 2> err.txt", "", ""},
        {"-pipe, names here, 2> into a subfolder without payloads",
         in_sid + listed + " | " + vok + " -pipe 2> notes/err.txt", "", ""},
        // The shell holds each FIFO open before the run, so that a reader
        // is there whenever the run opens it, and lets go after: the
        // reader ends whatever the run did. The reader's end is opened by
        // the shell too: a reader that opened it itself after the shell let
        // go would wait for a writer for ever.
        {"a FIFO as -out",
         "mkfifo f && exec 3<>f 4<f && { cat <&4 > fifo.txt 2>/dev/null 3>&- 4<&- & } && exec 4<&- && " + first +
             " -out f; s=$?; exec 3>&-; wait; test $s = 0",
         "fifo.txt", ""},
        {"/dev/null", vok + " -enumdir samples/recycle -out /dev/null > /dev/null 2> /dev/null && echo ok > null.txt",
         "", ""},
        {"pipes", "{ " + first + " 2>&1; echo \"vok status $?\"; } | cat", "", ""},
        {"a terminal", "script -qec " + sh_quoted(VOK_EXE + std::string(" -enumdir samples/recycle -num_subdirs 1")) + " /dev/null",
         "", ""},
        // What a process has open, named through /proc: the stream itself.
        {"-out /dev/stdout into a pipe", "{ " + first + " -out /dev/stdout; echo \"vok status $?\"; } | cat", "", ""},
        {"-out /dev/stdout into a file here", first + " -out /dev/stdout > so.txt 2> se.txt", "so.txt", "se.txt"},
        {"-out /dev/stderr into a file here", first + " -out /dev/stderr 2> se2.txt", "se2.txt", ""},
        {"-out /dev/stdout into a terminal",
         "script -qec " + sh_quoted(VOK_EXE + std::string(" -enumdir samples/recycle -num_subdirs 1 -out /dev/stdout")) +
             " /dev/null",
         "", ""},
        {"-diags /dev/stderr into a pipe", "{ " + first + " -diags /dev/stderr 2>&1; echo \"vok status $?\"; } | cat",
         "", ""},
        {"-diags into a FIFO with its reader",
         "mkfifo g && exec 3<>g 4<g && { cat <&4 > glog.txt 2>/dev/null 3>&- 4<&- & } && exec 4<&- && " + first +
             " -diags g > out5.txt; s=$?; exec 3>&-; wait; test $s = 0 && grep -q '^->' glog.txt",
         "out5.txt", ""},
        {"-diags beside the report", first + " -diags d.log > out3.txt && test -s d.log", "out3.txt", ""},
        {"-out through a linked folder", first + " -out linked/r3.txt", "store/r3.txt", ""},
        {"-out over a report made before", "cd cases && " + vok + " -enumdir exported -num_subdirs 1 -out ../reports/r.txt",
         "reports/r.txt", ""},
        // The build folder may be one nobody cannot reach: a copy of vok.
        {"as user nobody, both streams into a folder of its own",
         "mkdir -p nb && chown 65534:65534 nb && chmod -R a+rX . && " + vok_test::as_nobody_shell() + "sh -c \"" +
             sh_quoted(reachable.of(VOK_EXE)) + " -enumdir samples/recycle -num_subdirs 1 > nb/out.txt 2> nb/err.txt\"",
         "nb/out.txt", "nb/err.txt"},
    };
    for (const harmless_run& r : rows) {
        if (r.command.find("script -qec") == 0 && !vok_test::have_program("script")) continue;
        // Without /proc, /dev/stdout names nothing, for every program.
        if (h == hidden::proc && r.command.find("/dev/std") != std::string::npos) continue;
        if ((r.label.rfind("as user nobody", 0) == 0 ? runs_by::examiner : runs_by::nobody) == who) continue;
        const std::string where = std::string(" (") + hidden_name(h) + ")";
        const auto got = run_in(h, r.command, clone.path());
        EXPECT_EQ(got.status, 0) << r.label << where << "\n" << got.err;
        if (r.label == "/dev/null") {
            EXPECT_EQ(vok_test::read_file(clone.file("null.txt")), "ok\n");
            continue;
        }
        const std::string report = r.report.empty() ? got.out : vok_test::read_file(clone.file(r.report));
        EXPECT_TRUE(holds_sample_rows(report)) << r.label << where << "\n" << report << got.err;
        EXPECT_EQ(report.find("prob "), std::string::npos) << r.label << where << "\n" << report;
        if (!r.errors.empty()) {
            EXPECT_EQ(without_sanitizer_warnings(vok_test::read_file(clone.file(r.errors))), plain_notes(h))
                << r.label << where;
        }
        if (r.command.find("vok status") != std::string::npos) {
            EXPECT_NE(got.out.find("vok status 0\n"), std::string::npos) << r.label << where << "\n" << got.out;
        }
    }
    if (who == runs_by::nobody) return;

    // A copy folder through a linked parent on this disk: the walker copies
    // into the folder the link leads to.
    const auto unpacked = vok_test::run_process(
        "sh", {"-c", "xz -dc " + sh_quoted(vok_test::source_path("samples/volume.img.xz")) + " > volume.img"}, "",
        clone.path());
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    const auto copied = run_in(h, sh_quoted(VOK_WALKER_DRIVER) + " -image volume.img -action_copy_files linked/x",
                               clone.path());
    EXPECT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(copied.err.find("Too many levels"), std::string::npos) << copied.err;
    EXPECT_EQ(::access(clone.file("store/x").c_str(), F_OK), 0) << copied.err;
    // A copy folder that is itself a link there: followed, judged once, and
    // the copies made where it leads.
    const std::string store_y = clone.file("store/y"), copies = clone.file("copies");
    ASSERT_EQ(::symlink(store_y.c_str(), copies.c_str()), 0);
    ASSERT_EQ(::mkdir(store_y.c_str(), 0755), 0);
    const auto through = run_in(
        h, sh_quoted(VOK_WALKER_DRIVER) + " -image volume.img -mftstart 72 -mftrange 1 -action_copy_files copies",
        clone.path());
    EXPECT_EQ(through.status, 0) << through.err;
    EXPECT_EQ(through.err, plain_notes(h));
    EXPECT_EQ(::access(clone.file("store/y/valid").c_str(), F_OK), 0) << through.err;
}

struct refused_row {
    std::string label;
    std::string command;  // a shell command line
    std::string err;      // standard error, whole
};

inline std::string real(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// The line that refuses a host road's `what` ("file", "folder") at `path`
// on the FUSE mount at `point`, mounted read-write (or, `below`, mounted in
// the tree of the folder at `path`): reading through it would set access
// times, so nothing is read, before the outputs are judged.
inline std::string read_through_fuse(const std::string& what, const std::string& path, const std::string& point,
                                     bool below = false) {
    const std::string why = "mounted read-write by FUSE, whose reading sets the access times of what it reads";
    return "prob opening " + what + ": " + path + ": " + (below ? point + " in it is " : "it lies on " + point + ", ") +
           why + ": mount it read-only, or read that volume (-partition " + point + ")\n";
}

inline std::string on_fs(const std::string& what, const std::string& path) {
    return "prob writing " + what + ": " + path + " is on a file system this run reads\n";
}
inline std::string input(const std::string& what, const std::string& path) {
    return "prob writing " + what + ": " + path + " is an input of this run\n";
}

// Each row in the namespace `h`, from the folder `cwd`: status 1 and its
// standard error, whole.
inline void expect_refused(hidden h, const std::vector<refused_row>& rows, const std::string& cwd = "/") {
    for (const refused_row& r : rows) {
        const auto got = run_in(h, r.command, cwd);
        EXPECT_EQ(got.status, 1) << r.label << " (" << hidden_name(h) << ")\n" << got.err;
        EXPECT_EQ(got.err, r.err) << r.label << " (" << hidden_name(h) << ")";
    }
}

// A folder, a mount on it, let go at the end.
struct mounted_at {
    std::string point;
    bool fuse = false;
    bool mounted = false;
    std::string why;
    mounted_at(const std::string& folder, const std::string& command, bool by_fuse) : point(folder), fuse(by_fuse) {
        ::mkdir(point.c_str(), 0755);
        const auto r = shell(command);
        mounted = r.status == 0 && vok_test::wait_for_mount(point);
        if (!mounted) why = command + ": " + r.err;
    }
    // Unmounted, or the test fails (a busy mount is waited for, then let go
    // lazily).
    void release() {
        std::string left;
        if (mounted && !vok_test::unmount(point, &left)) ADD_FAILURE() << left;
        mounted = false;
    }
    ~mounted_at() { release(); }
};


// The sample volume (a whole report with status 0), unpacked once per test
// program into its own folder.
struct unpacked_sample_volume {
    vok_test::temp_dir dir;
    std::string image = dir.file("volume.img");
    std::string why;
    unpacked_sample_volume() {
        const auto r = shell("xz -dc " + sh_quoted(vok_test::source_path("samples/volume.img.xz")) + " > " +
                             sh_quoted(image));
        if (r.status != 0) why = "the volume could not be unpacked: " + r.err;
    }
};

inline const unpacked_sample_volume& unpacked_sample() {
    static unpacked_sample_volume made;
    return made;
}

}  // namespace guard_e2e
