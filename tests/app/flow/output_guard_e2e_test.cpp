// Every front end (vok, the walker, the lister) against a volume it reads:
// each output that would land on that volume, in a folder it examines, on
// one of its inputs or on a block device is refused with status 1 before
// anything is made, and the volume keeps every name and every deleted
// record it had (sleuthkit's fls and istat read it afterwards).
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "app/e2e_util.h"
#include "app/flow/guard_e2e.h"
#include "support/test_support.h"

namespace {

using namespace guard_e2e;

// The first of `tools` that is not installed, said; empty when all are.
std::string missing_tools(std::initializer_list<const char*> tools) {
    for (const char* tool : tools)
        if (!vok_test::have_program(tool)) return std::string(tool) + " is not installed";
    return std::string();
}

struct refused_form {
    std::string label;
    std::string command;  // a shell command line
    std::string err;      // standard error, whole
};

}  // namespace

TEST(OutputGuardFuseMount, RefusedFormsLeaveTheVolumeAsItWas) {
    VOK_NEEDS("loop", "fuse", "proc", "sys");
    const std::string missing = missing_loop_mount_tools();
    if (!missing.empty()) VOK_SKIP() << missing;
    made_volume v;
    if (!v.why.empty()) VOK_SKIP() << v.why;
    const std::string names_before = names_on(v.image);
    ASSERT_NE(names_before.find("$IABC123.txt"), std::string::npos) << names_before;
    ASSERT_NE(names_before.find("* "), std::string::npos) << "no deleted name to keep:\n" << names_before;

    loop_mount lm(v.image, v.dir.file("mnt"));
    if (!lm.mounted) VOK_SKIP() << lm.why;
    const std::string M = lm.point, dev = lm.device, img = v.image;
    const std::string sid_folder = M + "/$Recycle.Bin/" + v.sid;
    const std::string index = sid_folder + "/$IABC123.txt";
    const std::string payload = sid_folder + "/$RABC123.txt";
    const std::string vok = sh_quoted(VOK_EXE), walker = sh_quoted(VOK_WALKER_DRIVER), lister = sh_quoted(VOK_LISTER_DRIVER);
    const std::string windows_name = "\\\\.\\" + dev.substr(dev.rfind('/') + 1);
    auto on_fs = [](const std::string& what, const std::string& path) {
        return "prob writing " + what + ": " + path + " is on a file system this run reads\n";
    };
    auto input = [](const std::string& what, const std::string& path) {
        return "prob writing " + what + ": " + path + " is an input of this run\n";
    };
    // A second loop device over the first one.
    const auto upper = vok_test::run_process("losetup", {"-f", "--show", dev});
    const std::string upper_dev = upper.status == 0 ? upper.out.substr(0, upper.out.find('\n')) : std::string();
    const std::string D = v.dir.path();
    // The host roads (-file, -enumdir, -pipe) read nothing through this
    // read-write mount: they are refused before their outputs are judged.
    const refused_form rows[] = {
        {"vok -partition, -out the image behind the mount",
         vok + " -quiet -partition " + sh_quoted(M) + " -out " + sh_quoted(img), input("results file", img)},
        {"vok -partition, -diags the image behind the mount",
         vok + " -quiet -partition " + sh_quoted(M) + " -diags " + sh_quoted(img), input("diagnostics file", img)},
        {"vok -enumdir on the mount, -out the image behind it",
         vok + " -quiet -enumdir " + sh_quoted(M + "/$Recycle.Bin") + " -out " + sh_quoted(img),
         read_through_fuse("folder", M + "/$Recycle.Bin", M)},
        {"vok -partition, 1<> the image behind the mount",
         vok + " -quiet -partition " + sh_quoted(M) + " 1<> " + sh_quoted(img),
         input("standard output", img)},
        {"vok -file, -out elsewhere on its volume",
         vok + " -quiet -file " + sh_quoted(index) + " -out " + sh_quoted(M + "/plain/r.txt"),
         read_through_fuse("file", index, M)},
        {"vok -mftfile of the live $MFT, -out on its volume",
         vok + " -quiet -mftfile " + sh_quoted(M + "/$MFT") + " -out " + sh_quoted(M + "/res.txt"),
         on_fs("results file", M + "/res.txt")},
        {"vok -partition -mftscan, -out on it",
         vok + " -quiet -partition " + sh_quoted(M) + " -mftscan -out " + sh_quoted(M + "/res.txt"),
         on_fs("results file", M + "/res.txt")},
        {"vok -partition a Windows device name", vok + " -quiet -partition " + sh_quoted(windows_name) +
             " -mftscan -out " + sh_quoted(M + "/res.txt"), on_fs("results file", M + "/res.txt")},
        {"walker -image a loop over the loop, -out on the volume",
         walker + " -image " + sh_quoted(upper_dev) + " -out " + sh_quoted(M + "/res.txt"),
         on_fs("results file", M + "/res.txt")},
        {"walker, a copy folder through \"..\" after a missing folder",
         walker + " -image " + sh_quoted(dev) + " -action_copy_files " + sh_quoted(D + "/missing/../mnt/copies"),
         "prob writing copy folder: " + D + "/missing/../mnt/copies goes up with \"..\" from a folder that does not exist\n"},
        {"walker, -out through \"..\" after a missing folder: the copy folder's text",
         walker + " -image " + sh_quoted(dev) + " -out " + sh_quoted(D + "/missing/../mnt/res.txt"),
         "prob writing results file: " + D + "/missing/../mnt/res.txt goes up with \"..\" from a folder that does not exist\n"},
        {"vok -partition, -out on it", vok + " -quiet -partition " + sh_quoted(M) + " -out " + sh_quoted(M + "/res.txt"),
         on_fs("results file", M + "/res.txt")},
        {"vok -partition, -diags on it", vok + " -quiet -partition " + sh_quoted(M) + " -diags " + sh_quoted(M + "/x.log"),
         on_fs("diagnostics file", M + "/x.log")},
        {"vok -enumdir, -out beside it",
         vok + " -quiet -enumdir " + sh_quoted(M + "/$Recycle.Bin") + " -out " + sh_quoted(M + "/enum.txt"),
         read_through_fuse("folder", M + "/$Recycle.Bin", M)},
        {"vok -file, -out over its payload", vok + " -quiet -file " + sh_quoted(index) + " -out " + sh_quoted(payload),
         read_through_fuse("file", index, M)},
        {"vok -file, -out new in its folder",
         vok + " -quiet -file " + sh_quoted(index) + " -out " + sh_quoted(sid_folder + "/report.txt"),
         read_through_fuse("file", index, M)},
        {"vok -pipe, -out over a listed file",
         "printf '%s\\n' " + sh_quoted(index) + " | " + vok + " -quiet -pipe -out " + sh_quoted(index),
         read_through_fuse("file", index, M)},
        {"vok -pipe, -diags over a listed file",
         "printf '%s\\n' " + sh_quoted(payload) + " | " + vok + " -quiet -pipe -diags " + sh_quoted(payload),
         read_through_fuse("file", payload, M)},
        {"vok -image the device, -out on its volume",
         vok + " -quiet -image " + sh_quoted(dev) + " -out " + sh_quoted(M + "/res.txt"),
         on_fs("results file", M + "/res.txt")},
        {"vok -image the loop's file, -out on its volume",
         vok + " -quiet -image " + sh_quoted(img) + " -out " + sh_quoted(M + "/res.txt"),
         on_fs("results file", M + "/res.txt")},
        {"vok -image, -out the device", vok + " -quiet -image " + sh_quoted(img) + " -out " + sh_quoted(dev),
         "prob writing results file: " + dev + " is a block device\n"},
        {"walker -partition the device, copy folder on it",
         walker + " -partition " + sh_quoted(dev) + " -action_copy_files " + sh_quoted(M + "/copies/"),
         on_fs("copy folder", M + "/copies")},
        {"walker -partition the device, copy folder in a new folder on it",
         walker + " -partition " + sh_quoted(dev) + " -action_copy_files " + sh_quoted(M + "/newdir/deeper//."),
         on_fs("copy folder", M + "/newdir/deeper")},
        {"walker -partition a Windows device name, -out on its volume",
         walker + " -partition " + sh_quoted(windows_name) + " -out " + sh_quoted(M + "/res.txt"),
         on_fs("results file", M + "/res.txt")},
        {"walker -image the loop's file, -diags on its volume",
         walker + " -image " + sh_quoted(img) + " -diags " + sh_quoted(M + "/x.log"), on_fs("diagnostics file", M + "/x.log")},
        {"walker -partition the device, -out the device",
         walker + " -partition " + sh_quoted(dev) + " -out " + sh_quoted(dev),
         "prob writing results file: " + dev + " is a block device\n"},
        {"walker -out in a missing folder on it, parse only",
         walker + " --parse-only -partition " + sh_quoted(dev) + " -out " + sh_quoted(M + "/newdir/deeper/res.txt") +
             " -action_copy_files " + sh_quoted(M + "/copies"),
         "prob opening file " + M + "/newdir/deeper/res.txt for output: No such file or directory, aborting\n"},
        {"lister on the device, -diags on its volume",
         lister + " " + sh_quoted(dev) + " 0 / 1 paths -diags " + sh_quoted(M + "/x.log"),
         on_fs("diagnostics file", M + "/x.log")},
    };
    for (const refused_form& r : rows) {
        if (upper_dev.empty() && r.label.find("a loop over the loop") != std::string::npos) continue;
        const auto got = shell(r.command);
        EXPECT_EQ(got.status, 1) << r.label;
        EXPECT_EQ(got.err, r.err) << r.label;
    }
    std::string unmount_why;
    if (!upper_dev.empty()) {
        EXPECT_TRUE(vok_test::detach_loop(upper_dev, &unmount_why)) << unmount_why;
    }
    // No run made a name.
    std::vector<std::string> left;
    for (const char* name : {"res.txt", "x.log", "enum.txt", "copies", "newdir", "plain/r.txt"})
        if (::access((M + "/" + name).c_str(), F_OK) == 0) left.push_back(name);
    if (::access((sid_folder + "/report.txt").c_str(), F_OK) == 0) left.push_back("report.txt");
    EXPECT_EQ(left, std::vector<std::string>{});
    EXPECT_EQ(vok_test::read_file(index), "index bytes");
    EXPECT_EQ(vok_test::read_file(payload), "payload");
    EXPECT_NE(::access((D + "/mnt").c_str(), F_OK), -1);
    lm.release();

    // Every name the volume had, allocated or deleted, and no other; the
    // deleted file's record still names it.
    EXPECT_EQ(names_on(v.image), names_before);
    const auto stat_out = vok_test::run_process("istat", {v.image, v.deleted_record});
    EXPECT_NE(stat_out.out.find("Name: $IGONE00.txt"), std::string::npos) << stat_out.out << stat_out.err;
    EXPECT_NE(stat_out.out.find("Not Allocated"), std::string::npos) << stat_out.out;
}

// A disk read whole (a loop device over the disk file) while its partition,
// bound by a second loop device over the same file, is mounted: the volume
// at the partition's offset is the one mounted, and nothing goes onto it.
TEST(OutputGuardFuseMount, AWholeDiskReadWhileItsPartitionIsMounted) {
    VOK_NEEDS("loop", "fuse", "proc", "sys");
    const std::string missing = missing_loop_mount_tools();
    if (!missing.empty()) VOK_SKIP() << missing;
    vok_test::temp_dir dir;
    const std::string disk = dir.file("disk.img"), M = dir.file("mnt");
    if (!vok_test::have_program("sfdisk")) VOK_SKIP() << "sfdisk is not installed";
    // One NTFS partition at 1 MiB in an MBR disk.
    const auto whole = shell("truncate -s 17M " + sh_quoted(disk) + " && printf 'label: dos\\nstart=2048, type=7\\n' | sfdisk -q " +
                             sh_quoted(disk) + " && losetup -f --show " + sh_quoted(disk));
    if (whole.status != 0) VOK_SKIP() << "losetup: " << whole.err;
    const std::string whole_dev = whole.out.substr(0, whole.out.find('\n'));
    const auto part = shell("losetup -f --show -o 1048576 " + sh_quoted(disk));
    const std::string part_dev = part.out.substr(0, part.out.find('\n'));
    const auto made = shell("mkntfs -F -Q -q " + sh_quoted(part_dev) + " 2>/dev/null && mkdir " + sh_quoted(M) +
                            " && ntfs-3g " + sh_quoted(part_dev) + " " + sh_quoted(M));
    const bool mounted = part.status == 0 && made.status == 0 && vok_test::wait_for_mount(M);
    std::vector<refused_form> rows;
    if (mounted) {
        const std::string vok = sh_quoted(VOK_EXE), walker = sh_quoted(VOK_WALKER_DRIVER);
        const std::string lister = sh_quoted(VOK_LISTER_DRIVER), out = M + "/res.txt";
        const std::string said = "prob writing results file: " + out + " is on a file system this run reads\n";
        rows = {
            {"walker, the disk device", walker + " -image " + sh_quoted(whole_dev) + " -offset 1048576 -out " + sh_quoted(out), said},
            {"vok, the disk device", vok + " -quiet -image " + sh_quoted(whole_dev) + " -offset 1048576 -out " + sh_quoted(out),
             said},
            {"lister, the disk file",
             lister + " " + sh_quoted(disk) + " 1048576 / 1 paths -diags " + sh_quoted(M + "/x.log"),
             "prob writing diagnostics file: " + M + "/x.log is on a file system this run reads\n"},
            {"vok, the disk file", vok + " -quiet -image " + sh_quoted(disk) + " -offset 1048576 -out " + sh_quoted(out),
             said},
            {"vok -partition the mount, the disk image behind its partition",
             vok + " -quiet -partition " + sh_quoted(M) + " -mftscan -out " + sh_quoted(disk),
             "prob writing results file: " + disk + " is an input of this run\n"},
            {"walker, the partition's device, the disk image behind it",
             walker + " -image " + sh_quoted(part_dev) + " -out " + sh_quoted(disk),
             "prob writing results file: " + disk + " is an input of this run\n"},
            {"walker, the partition's device, 1<> the disk image",
             walker + " -image " + sh_quoted(part_dev) + " 1<> " + sh_quoted(disk),
             "prob writing standard output: " + disk + " is an input of this run\n"},
        };
    }
    std::vector<std::string> results;
    for (const refused_form& r : rows) {
        const auto got = shell(r.command);
        results.push_back(r.label + ": " + std::to_string(got.status) + " " + got.err);
    }
    const bool left = mounted && (::access((M + "/res.txt").c_str(), F_OK) == 0 ||
                                  ::access((M + "/x.log").c_str(), F_OK) == 0);
    std::string unmount_why;
    if (mounted) {
        EXPECT_TRUE(vok_test::unmount(M, &unmount_why)) << unmount_why;
    }
    ::rmdir(M.c_str());
    if (!part_dev.empty()) {
        EXPECT_TRUE(vok_test::detach_loop(part_dev, &unmount_why)) << unmount_why;
    }
    EXPECT_TRUE(vok_test::detach_loop(whole_dev, &unmount_why)) << unmount_why;
    if (!mounted) VOK_SKIP() << "the partition could not be made or mounted: " << made.err;
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(results[i], rows[i].label + ": 1 " + rows[i].err);
    EXPECT_FALSE(left);
    const auto names = vok_test::run_process("fls", {"-r", "-p", "-o", "2048", disk});
    EXPECT_EQ(names.status, 0) << names.err;
    EXPECT_NE(names.out.find("$MFT"), std::string::npos);
    EXPECT_EQ(names.out.find("res.txt"), std::string::npos) << names.out;
    EXPECT_EQ(names.out.find("x.log"), std::string::npos) << names.out;
}

// Standard output appended to the image read, and standard error opened
// read-write on it (where "-diags /dev/stderr" would be written over the
// boot sector): refused, the image byte for byte as it was; with standard
// error refused the lines go to standard output.
TEST(OutputGuard, RedirectionsOntoTheImageRead) {
    if (!vok_test::have_program("mkntfs")) VOK_SKIP() << "mkntfs is not installed";
    vok_test::temp_dir dir;
    const std::string img = dir.file("v.img");
    const auto made = shell("truncate -s 8M " + sh_quoted(img) + " && mkntfs -F -Q -q " + sh_quoted(img) + " 2>/dev/null");
    if (made.status != 0) VOK_SKIP() << "mkntfs failed: " << made.err;
    const std::string bytes = vok_test::read_file(img);
    const std::string vok = sh_quoted(VOK_EXE), walker = sh_quoted(VOK_WALKER_DRIVER), lister = sh_quoted(VOK_LISTER_DRIVER);
    const std::string said = "prob writing standard output: " + img + " is an input of this run\n";
    const std::string err_said = "prob writing standard error: " + img + " is an input of this run\n";
    const std::string diags_said = err_said + "prob writing diagnostics file: /dev/stderr is an input of this run\n";
    struct redirection {
        std::string label, command, err, out;
    };
    const redirection rows[] = {
        {"walker, >> the image", walker + " -image " + sh_quoted(img) + " >> " + sh_quoted(img), said, ""},
        {"vok, >> the image", vok + " -quiet -image " + sh_quoted(img) + " >> " + sh_quoted(img), said, ""},
        {"lister, >> the image", lister + " " + sh_quoted(img) + " 0 / 1 paths >> " + sh_quoted(img), said, ""},
        {"walker, 2<> the image", walker + " -image " + sh_quoted(img) + " -diags /dev/stderr 2<> " + sh_quoted(img), "",
         diags_said},
        {"vok, 2<> the image", vok + " -quiet -image " + sh_quoted(img) + " -diags /dev/stderr 2<> " + sh_quoted(img), "",
         diags_said},
        {"lister, 2<> the image", lister + " " + sh_quoted(img) + " 0 / 1 paths 2<> " + sh_quoted(img), "", err_said},
        {"vok, -out /dev/stdout 1<> the image", vok + " -quiet -image " + sh_quoted(img) + " -out /dev/stdout 1<> " +
         sh_quoted(img), said + "prob writing results file: /dev/stdout is an input of this run\n", ""},
        {"walker, -out /proc/self/fd/5 5<> the image", walker + " -image " + sh_quoted(img) + " -out /proc/self/fd/5 5<> " +
         sh_quoted(img), "prob writing results file: /proc/self/fd/5 is an input of this run\n", ""},
    };
    for (const redirection& r : rows) {
        const auto got = shell(r.command);
        EXPECT_EQ(got.status, 1) << r.label;
        EXPECT_EQ(got.err, r.err) << r.label;
        EXPECT_EQ(got.out, r.out) << r.label;
        EXPECT_TRUE(vok_test::read_file(img) == bytes) << r.label;
    }
    // What a program says before its guard has run (a parse that fails)
    // waits for the streams to be judged against what the command line
    // names: standard error on the image is refused and its words go to
    // standard output; standard output on it is refused and left unwritten.
    struct said_before {
        std::string label, command, words_on;  // the stream the words go to: "out" or "err"
        std::vector<std::string> words;           // said in this order
    };
    const said_before before[] = {
        {"vok, an unknown option, 2>> the image", vok + " -quiet -image " + sh_quoted(img) + " -bogus 2>> " + sh_quoted(img),
         "out", {err_said, "unknown option: -bogus\n", "Usage"}},
        {"vok, -out in a missing folder, 2>> the image",
         vok + " -quiet -image " + sh_quoted(img) + " -out missing/r.txt 2>> " + sh_quoted(img), "out",
         {err_said, "prob opening file missing/r.txt for output: No such file or directory, aborting\n"}},
        {"vok, an unknown option, >> the image", vok + " -quiet -image " + sh_quoted(img) + " -bogus >> " + sh_quoted(img),
         "err", {"unknown option: -bogus\n", "Usage", said}},
        {"walker, an unknown option, 2>> the image", walker + " -image " + sh_quoted(img) + " -bogus 2>> " + sh_quoted(img),
         "out", {err_said, "unknown option: -bogus\n"}},
        {"lister, a bad depth, 2>> a hard link of the image",
         "ln -f " + sh_quoted(img) + " " + sh_quoted(img + ".hl") + " && " + lister + " " + sh_quoted(img) +
             " 0 / x paths 2>> " + sh_quoted(img + ".hl"),
         "out",
         {"prob writing standard error: " + img + ".hl is an input of this run\n", "invalid number for DEPTH: x\n"}},
    };
    for (const said_before& r : before) {
        const auto got = shell(r.command);
        EXPECT_EQ(got.status, 1) << r.label;
        const std::string& text = r.words_on == "out" ? got.out : got.err;
        size_t at = 0;
        for (const std::string& word : r.words) {
            at = text.find(word, at);
            ASSERT_NE(at, std::string::npos) << r.label << ": " << word << "\n" << text;
        }
        EXPECT_TRUE(vok_test::read_file(img) == bytes) << r.label;
    }
    // /dev/null and a pipe stay usable.
    const auto piped = vok_test::run_process(VOK_WALKER_DRIVER, {"-image", img, "-mftrange", "1"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(piped.out, "");
    const auto to_null = shell(walker + " -image " + sh_quoted(img) + " > /dev/null");
    EXPECT_EQ(to_null.status, 0) << to_null.err;
}

// Runs on the examiner's own disk read no volume there: outputs beside the
// folders read, below the working folder and through links are allowed,
// and so are /dev/null, FIFOs, pipes and a terminal.
TEST(OutputGuard, HarmlessRunsOnTheExaminersDisk) { expect_harmless_runs(hidden::nothing, runs_by::examiner); }

// The same as user nobody, into a folder of its own.
TEST(OutputGuard, HarmlessRunsAsAnotherUser) {
    VOK_NEEDS("other-user");
    expect_harmless_runs(hidden::nothing, runs_by::nobody);
}

namespace {

// The first tool of the tests that mount the sample volume through FUSE that
// is not installed, said; empty when all are.
std::string missing_fuse_mount_tools() {
    return missing_tools({"ntfs-3g", "fusermount", "fls", "xz", "unshare", "mount", "python3"});
}

// The sample volume (scripts/make_sample_volume.sh) unpacked on the
// examiner's disk as ev.img and mounted read-write by ntfs-3g from that
// file: the image and the mounted volume are the evidence. `prepare` runs
// in the mounted volume first, before the names it holds are taken.
struct mounted_sample {
    vok_test::temp_dir dir;
    std::string image = dir.file("ev.img");
    std::string point = dir.file("mnt");
    std::string names_before;
    std::string why;
    bool mounted = false;

    explicit mounted_sample(const std::string& prepare = std::string()) {
        const auto unpacked = shell("xz -dc " + sh_quoted(vok_test::source_path("samples/volume.img.xz")) + " > " +
                                    sh_quoted(image) + " && mkdir " + sh_quoted(point));
        if (unpacked.status != 0) {
            why = "the sample volume could not be unpacked: " + unpacked.err;
            return;
        }
        if (!prepare.empty()) {
            if (!mount()) return;
            const auto done = vok_test::run_process("sh", {"-c", prepare}, "", point);
            release();
            if (done.status != 0) {
                why = "the volume could not be prepared: " + done.err;
                return;
            }
        }
        names_before = names_on(image);
        mount();
    }
    bool mount() {
        const auto m = vok_test::run_process("ntfs-3g", {image, point});
        mounted = m.status == 0 && vok_test::wait_for_mount(point);
        if (!mounted) why = "ntfs-3g did not mount " + image + ": " + m.err;
        return mounted;
    }
    void release() {
        std::string left;
        if (mounted && !vok_test::unmount(point, &left)) ADD_FAILURE() << left;
        mounted = false;
    }
    ~mounted_sample() {
        release();
        ::rmdir(point.c_str());
    }
};

}  // namespace

// While a second process swaps the output folder for a link into the
// mounted evidence, and a hard link of the evidence image in and out at
// the outputs' names, the three programs run again and again: each output
// is written where its walk was judged, or refused; the image keeps every
// byte and the volume every name.
TEST(OutputGuardRace, SwappedFoldersAndLinksNeverReachTheEvidence) {
    VOK_NEEDS("fuse", "proc");
    const std::string missing = missing_fuse_mount_tools();
    if (!missing.empty()) VOK_SKIP() << missing;
    mounted_sample v;
    if (!v.mounted) VOK_SKIP() << v.why;
    const std::string D = v.dir.path(), img = v.image;
    ASSERT_EQ(shell("cd " + sh_quoted(D) + " && mkdir out out2 && ln -s " + sh_quoted(v.point) +
                    " lnk && : > out2/r.txt && : > out2/d.log && ln ev.img out2/hl1 && ln ev.img out2/hl2")
                  .status,
              0);
    ::sync();
    const std::string bytes = vok_test::read_file(img);
    const std::string vok = sh_quoted(VOK_EXE), walker = sh_quoted(VOK_WALKER_DRIVER);
    const std::string lister = sh_quoted(VOK_LISTER_DRIVER), racer = sh_quoted(VOK_OUTPUT_RACER);
    // Eight rounds of six runs, a few seconds; the racer is stopped by its
    // own number when they are done.
    const std::string runs[] = {
        vok + " -quiet -image ev.img -out out/r.txt -diags out/d.log",
        vok + " -quiet -image ev.img -out out2/r.txt -diags out2/d.log",
        walker + " -image ev.img -mftstart 72 -mftrange 1 -out out/w.txt -diags out/wd.log -action_copy_files out/copies",
        walker + " -image ev.img -mftstart 72 -mftrange 1 -out out2/r.txt -diags out2/d.log",
        lister + " ev.img 0 / 1 paths -diags out/ld.log",
        lister + " ev.img 0 / 1 paths -diags out2/d.log",
    };
    std::string loop = "cd " + sh_quoted(D) + " || exit 1; " + racer +
                       " 60 out lnk out2/r.txt out2/hl1 out2/d.log out2/hl2 > swaps.txt & racer=$!; i=0; "
                       "while [ $i -lt 8 ]; do ";
    for (const std::string& run : runs) loop += run + " > /dev/null 2>> errs.txt; echo $? >> statuses.txt; ";
    loop += "i=$((i+1)); done; kill $racer; wait $racer; true";
    const auto raced = shell(loop);
    ASSERT_EQ(raced.status, 0) << raced.err;
    const std::string statuses = vok_test::read_file(D + "/statuses.txt");
    EXPECT_EQ(statuses.size(), 2u * 8 * 6) << statuses;
    EXPECT_EQ(statuses.find_first_not_of("01\n"), std::string::npos) << statuses;
    const std::string errs = vok_test::read_file(D + "/errs.txt");
    EXPECT_EQ(errs.find("Too many levels"), std::string::npos) << errs;
    EXPECT_EQ(errs.find("Sanitizer"), std::string::npos) << errs;
    ::sync();
    EXPECT_TRUE(vok_test::read_file(img) == bytes);
    v.release();
    EXPECT_EQ(names_on(img), v.names_before);
    EXPECT_TRUE(vok_test::read_file(img) == bytes);
}

// A working folder covered since by a mount of the evidence: relative
// outputs land in the covered folder, as the shell's own "> r.txt" does,
// never on the mount.
TEST(OutputGuardFuseMount, AWorkingFolderCoveredByALaterMount) {
    VOK_NEEDS("fuse", "namespace", "proc");
    const std::string missing = missing_fuse_mount_tools();
    if (!missing.empty()) VOK_SKIP() << missing;
    mounted_sample v;
    if (!v.mounted) VOK_SKIP() << v.why;
    const std::string D = v.dir.path(), work = D + "/work";
    ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
    const std::string img = sh_quoted(v.image);
    const std::string script =
        "cd " + sh_quoted(work) + " && mount --bind " + sh_quoted(v.point) + " " + sh_quoted(work) + " && " +
        sh_quoted(VOK_EXE) + " -quiet -image " + img + " -out r.txt -diags d.log > shell.txt && " +
        sh_quoted(VOK_WALKER_DRIVER) + " -image " + img +
        " -mftstart 72 -mftrange 1 -out w.txt -action_copy_files copies && " + sh_quoted(VOK_LISTER_DRIVER) + " " +
        img + " 0 / 1 paths -diags l.log > l.txt";
    const auto ran = vok_test::run_process("unshare", {"-m", "sh", "-c", script});
    if (ran.status != 0 && ran.err.find("mount") != std::string::npos && ran.err.find("prob ") == std::string::npos)
        VOK_SKIP() << "the bind mount could not be made: " << ran.err;
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    for (const char* name : {"shell.txt", "r.txt", "d.log", "w.txt", "copies", "l.log", "l.txt"})
        EXPECT_EQ(::access((work + "/" + name).c_str(), F_OK), 0) << name;
    EXPECT_NE(vok_test::read_file(work + "/r.txt").find("$R7XK2QF.txt"), std::string::npos);
    v.release();
    const std::string names = names_on(v.image);
    EXPECT_EQ(names, v.names_before);
}

// A copy folder on the examiner's disk whose state folder ("valid") or
// category folder is a mount of the evidence: each folder opened below the
// copy folder is judged before anything is made in it, so the copy is
// refused with its reason and the volume keeps its names.
TEST(OutputGuardFuseMount, MountsInsideTheCopyFolder) {
    VOK_NEEDS("fuse", "namespace", "proc");
    const std::string missing = missing_fuse_mount_tools();
    if (!missing.empty()) VOK_SKIP() << missing;
    mounted_sample v;
    if (!v.mounted) VOK_SKIP() << v.why;
    const std::string D = v.dir.path();
    const std::string walker = sh_quoted(VOK_WALKER_DRIVER) + " -image " + sh_quoted(v.image) +
                               " -mftstart 72 -mftrange 1 -action_copy_files ";
    // The category of record 72 ("$R7XK2QF.txt") is its extension's.
    const std::string script =
        "cd " + sh_quoted(D) + " && mkdir -p c1/valid c2/valid/txt && mount --bind " + sh_quoted(v.point) +
        " c1/valid && mount --bind " + sh_quoted(v.point) + " c2/valid/txt && " + walker + "c1 > /dev/null; echo $?; " +
        walker + "c2 > /dev/null; echo $?; ls c2/valid";
    const auto ran = vok_test::run_process("unshare", {"-m", "sh", "-c", script});
    if (ran.err.find("mount:") != std::string::npos) VOK_SKIP() << "the bind mounts could not be made: " << ran.err;
    EXPECT_EQ(ran.out, "1\n0\ncatchall\ntxt\n");
    EXPECT_EQ(ran.err, "prob copying unnamed data of record 72 into c1: valid is on a file system this run "
                       "reads\nprob copying files: 1 of 1 streams not copied\n");
    v.release();
    EXPECT_EQ(names_on(v.image), v.names_before);
}

// Inside the mounted evidence, below a working folder deeper than PATH_MAX:
// each output of each program is refused with its reason and status 1, and
// nothing is written. A copy folder that is a link into the mount is
// followed and refused once.
TEST(OutputGuardFuseMount, AWorkingFolderDeeperThanPathMaxOnTheEvidence) {
    VOK_NEEDS("fuse", "proc");
    const std::string missing = missing_fuse_mount_tools();
    if (!missing.empty()) VOK_SKIP() << missing;
    // The shell's "cd" spells the whole path and fails past PATH_MAX; these
    // change folder one name at a time, as a program can at any depth.
    const std::string long_name(250, 'd');
    const std::string deeper = "import os, sys\nfor _ in range(18):\n    os.chdir('" + long_name + "')\n";
    const std::string make = "python3 -c \"import os\nfor _ in range(18):\n    os.mkdir('" + long_name +
                             "')\n    os.chdir('" + long_name + "')\n\"";
    const std::string down = "python3 -c \"" + deeper + "os.execvp('sh', ['sh', '-c', sys.argv[1]])\" ";
    mounted_sample v(make);
    if (!v.mounted) VOK_SKIP() << v.why;
    const std::string img = sh_quoted(v.image), D = v.dir.path();
    ASSERT_EQ(::symlink(v.point.c_str(), (D + "/lnk").c_str()), 0);
    const std::string on_fs = " is on a file system this run reads\n";
    const struct {
        std::string label, command, err;
    } rows[] = {
        {"vok -out", sh_quoted(VOK_EXE) + " -quiet -image " + img + " -out r.txt",
         "prob writing results file: r.txt" + on_fs},
        {"vok -diags", sh_quoted(VOK_EXE) + " -quiet -image " + img + " -diags d.log",
         "prob writing diagnostics file: d.log" + on_fs},
        {"walker copy folder", sh_quoted(VOK_WALKER_DRIVER) + " -image " + img + " -action_copy_files copies",
         "prob writing copy folder: copies" + on_fs},
        {"lister -diags", sh_quoted(VOK_LISTER_DRIVER) + " " + img + " 0 / 1 paths -diags d.log",
         "prob writing diagnostics file: d.log" + on_fs},
    };
    for (const auto& r : rows) {
        const auto got = shell("cd " + sh_quoted(v.point) + " && " + down + sh_quoted(r.command));
        EXPECT_EQ(got.status, 1) << r.label;
        EXPECT_EQ(got.err, r.err) << r.label;
        EXPECT_EQ(got.out, "") << r.label;
    }
    const auto linked = vok_test::run_process(VOK_WALKER_DRIVER, {"-image", v.image, "-mftstart", "72", "-mftrange", "1",
                                                                  "-action_copy_files", D + "/lnk"});
    EXPECT_EQ(linked.status, 1);
    EXPECT_EQ(linked.err, "prob writing copy folder: " + D + "/lnk" + on_fs);
    v.release();
    EXPECT_EQ(names_on(v.image), v.names_before);
}

// Each mistake is said in one text, the same whichever output it hits,
// with its reason and without the usage; a run whose source does not open
// makes no log; the evidence keeps its bytes.
TEST(OutputGuard, MessagesAndOrderByteForByte) {
    vok_test::temp_dir dir;
    const auto unpacked = shell("cd " + sh_quoted(dir.path()) + " && xz -dc " +
                                sh_quoted(vok_test::source_path("samples/volume.img.xz")) + " > ev.img && ln ev.img hl");
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    const std::string bytes = vok_test::read_file(dir.file("ev.img"));
    const std::string vok = sh_quoted(VOK_EXE), walker = sh_quoted(VOK_WALKER_DRIVER), lister = sh_quoted(VOK_LISTER_DRIVER);
    const std::string up = " goes up with \"..\" from a folder that does not exist\n";
    const std::string input = " is an input of this run\n";
    const struct {
        std::string label, command, err;
    } rows[] = {
        {"vok -out a file named as a folder", vok + " -quiet -image ev.img -out ./ev.img/",
         "prob writing results file: ./ev.img/ cannot be reached: Not a directory\n"},
        {"walker -out a file named as a folder", walker + " -image ev.img -out ./ev.img/",
         "prob writing results file: ./ev.img/ cannot be reached: Not a directory\n"},
        {"vok -out through a missing folder's ..", vok + " -quiet -image ev.img -out missing/../r.txt",
         "prob writing results file: missing/../r.txt" + up},
        {"walker -out through a missing folder's ..", walker + " -image ev.img -out missing/../r.txt",
         "prob writing results file: missing/../r.txt" + up},
        {"walker copy folder through a missing folder's ..", walker + " -image ev.img -action_copy_files missing/../c",
         "prob writing copy folder: missing/../c" + up},
        {"vok -diags a hard link of the image", vok + " -quiet -image ev.img -diags hl",
         "prob writing diagnostics file: hl" + input},
        {"walker -diags a hard link of the image", walker + " -image ev.img -diags hl",
         "prob writing diagnostics file: hl" + input},
        {"lister -diags a hard link of the image", lister + " ev.img 0 / 1 paths -diags hl",
         "prob writing diagnostics file: hl" + input},
        {"vok -out a hard link of the image", vok + " -quiet -image ev.img -out hl", "prob writing results file: hl" + input},
        {"walker -diags in a missing folder", walker + " -image ev.img -diags missing/d.log",
         "prob opening file missing/d.log for output: No such file or directory, aborting\n"},
        {"walker -out in a missing folder", walker + " -image ev.img -out missing/r.txt",
         "prob opening file missing/r.txt for output: No such file or directory, aborting\n"},
        {"vok, a missing $MFT file, no log made", vok + " -quiet -mftfile missing.bin -diags d1.log",
         "prob calling pull_mft_data from missing.bin: cannot be opened: No such file or directory\n"},
        {"walker, a missing image, no log made", walker + " -image missing.img -diags d2.log",
         "prob opening image: missing.img: No such file or directory\n"},
    };
    for (const auto& r : rows) {
        const auto got = shell("cd " + sh_quoted(dir.path()) + " && " + r.command);
        EXPECT_EQ(got.status, 1) << r.label;
        EXPECT_EQ(got.err, r.err) << r.label;
        // Nothing but vok's banner, where the run went as far as its report.
        EXPECT_EQ(got.out.rfind("vok ver: ", 0) == 0 ? std::string() : got.out, "") << r.label;
    }
    // The lister's own message for a missing source; no log either.
    const auto listed = shell("cd " + sh_quoted(dir.path()) + " && " + lister + " missing.img 0 / 1 paths -diags d3.log");
    EXPECT_EQ(listed.status, 1);
    for (const char* name : {"d1.log", "d2.log", "d3.log", "r.txt", "c", "missing"})
        EXPECT_NE(::access(dir.file(name).c_str(), F_OK), 0) << name;
    EXPECT_TRUE(vok_test::read_file(dir.file("ev.img")) == bytes);
    // vok says an output that cannot be made the same way for "-out" and
    // "-diags", with the system's reason: the command line is not wrong,
    // so neither the usage nor the banner follows.
    for (const std::string path : {"-out missing/r.txt", "-diags missing/d.log", "-out .", "-diags ./"}) {
        const auto got = shell("cd " + sh_quoted(dir.path()) + " && " + vok + " -quiet -image ev.img " + path);
        const std::string named = path.substr(path.find(' ') + 1);
        const std::string why = named.find('/') == std::string::npos || named == "./" ? "Is a directory"
                                                                                      : "No such file or directory";
        EXPECT_EQ(got.status, 1) << path;
        EXPECT_EQ(got.err, "prob opening file " + named + " for output: " + why + ", aborting\n") << path;
        EXPECT_EQ(got.out, "") << path;
    }
    // A partition named by a path that is not there is said by that path.
    const auto partition = shell("cd " + sh_quoted(dir.path()) + " && " + vok + " -partition nonexist");
    EXPECT_EQ(partition.status, 1);
    EXPECT_EQ(partition.err.rfind("prob opening partition: nonexist: No such file or directory\n", 0), 0u)
        << partition.err;
    EXPECT_EQ(partition.err.find("n:\\"), std::string::npos) << partition.err;
}

// A folder its user cannot write in: each output says so before the run,
// the copy folder in its own words. As nobody, since the folder's mode does
// not bind root.
TEST(OutputGuard, AFolderItsUserCannotWriteIn) {
    VOK_NEEDS("other-user");
    vok_test::temp_dir dir;
    const vok_test::reachable_copies copies({VOK_WALKER_DRIVER, VOK_EXE});
    ASSERT_EQ(shell("cd " + sh_quoted(dir.path()) + " && xz -dc " + sh_quoted(vok_test::source_path("samples/volume.img.xz")) +
                    " > ev.img && chmod a+rx . && chmod a+r ev.img && mkdir -m 555 shut")
                  .status,
              0);
    const std::string as_nobody = "cd " + sh_quoted(dir.path()) + " && " + vok_test::as_nobody_shell();
    const std::string walker = sh_quoted(copies.of(VOK_WALKER_DRIVER)), vok = sh_quoted(copies.of(VOK_EXE));
    const std::pair<std::string, std::string> shut[] = {
        {walker + " -image ev.img -out shut/r.txt", "prob opening file shut/r.txt for output: Permission denied, aborting\n"},
        {walker + " -image ev.img -diags shut/d.log",
         "prob opening file shut/d.log for output: Permission denied, aborting\n"},
        {vok + " -quiet -image ev.img -out shut/r.txt", "prob opening file shut/r.txt for output: Permission denied, aborting\n"},
        {vok + " -quiet -image ev.img -diags shut/d.log",
         "prob opening file shut/d.log for output: Permission denied, aborting\n"},
        {walker + " -image ev.img -action_copy_files shut/c", "prob creating results directory, shut/c\n"},
        {walker + " -image ev.img -action_copy_files shut", "prob creating results directory, shut\n"},
    };
    for (const auto& [command, said] : shut) {
        const auto got = shell(as_nobody + command);
        EXPECT_EQ(got.status, 1) << command;
        EXPECT_EQ(got.err, said) << command;
        // No banner, as no usage: the command line is not wrong.
        EXPECT_EQ(got.out, "") << command;
    }
    EXPECT_NE(::access(dir.file("shut/c").c_str(), F_OK), 0);
}
