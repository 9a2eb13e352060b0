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

struct refused_form {
    std::string label;
    std::string command;  // a shell command line
    std::string err;      // standard error, whole
};

}  // namespace

TEST(OutputGuardFuseMount, RefusedFormsLeaveTheVolumeAsItWas) {
    const std::string missing = missing_for_loop_mounts();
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
    const refused_form rows[] = {
        {"vok -partition, -out the image behind the mount",
         vok + " -quiet -partition " + sh_quoted(M) + " -out " + sh_quoted(img), input("results file", img)},
        {"vok -partition, -diags the image behind the mount",
         vok + " -quiet -partition " + sh_quoted(M) + " -diags " + sh_quoted(img), input("diagnostics file", img)},
        {"vok -enumdir on the mount, -out the image behind it",
         vok + " -quiet -enumdir " + sh_quoted(M + "/$Recycle.Bin") + " -out " + sh_quoted(img),
         input("results file", img)},
        {"vok -partition, 1<> the image behind the mount",
         vok + " -quiet -partition " + sh_quoted(M) + " 1<> " + sh_quoted(img),
         input("standard output", img)},
        {"vok -file, -out elsewhere on its volume",
         vok + " -quiet -file " + sh_quoted(index) + " -out " + sh_quoted(M + "/plain/r.txt"),
         on_fs("results file", M + "/plain/r.txt")},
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
        {"walker, -out through \"..\" after a missing folder",
         walker + " -image " + sh_quoted(dev) + " -out " + sh_quoted(D + "/missing/../mnt/res.txt"),
         "prob opening file " + D + "/missing/../mnt/res.txt for output, aborting\n"},
        {"vok -partition, -out on it", vok + " -quiet -partition " + sh_quoted(M) + " -out " + sh_quoted(M + "/res.txt"),
         on_fs("results file", M + "/res.txt")},
        {"vok -partition, -diags on it", vok + " -quiet -partition " + sh_quoted(M) + " -diags " + sh_quoted(M + "/x.log"),
         on_fs("diagnostics file", M + "/x.log")},
        {"vok -enumdir, -out beside it",
         vok + " -quiet -enumdir " + sh_quoted(M + "/$Recycle.Bin") + " -out " + sh_quoted(M + "/enum.txt"),
         on_fs("results file", M + "/enum.txt")},
        {"vok -file, -out over its payload", vok + " -quiet -file " + sh_quoted(index) + " -out " + sh_quoted(payload),
         input("results file", payload)},
        {"vok -file, -out new in its folder",
         vok + " -quiet -file " + sh_quoted(index) + " -out " + sh_quoted(sid_folder + "/report.txt"),
         input("results file", sid_folder + "/report.txt")},
        {"vok -pipe, -out over a listed file",
         "printf '%s\\n' " + sh_quoted(index) + " | " + vok + " -quiet -pipe -out " + sh_quoted(index),
         input("results file", index)},
        {"vok -pipe, -diags over a listed file",
         "printf '%s\\n' " + sh_quoted(payload) + " | " + vok + " -quiet -pipe -diags " + sh_quoted(payload),
         input("diagnostics file", payload)},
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
         "prob opening file " + M + "/newdir/deeper/res.txt for output, aborting\n"},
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
    if (!upper_dev.empty()) vok_test::run_process("losetup", {"-d", upper_dev});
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
    const std::string missing = missing_for_loop_mounts();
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
    if (mounted) vok_test::run_process("fusermount", {"-u", M});
    ::rmdir(M.c_str());
    if (!part_dev.empty()) vok_test::run_process("losetup", {"-d", part_dev});
    vok_test::run_process("losetup", {"-d", whole_dev});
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
    };
    for (const redirection& r : rows) {
        const auto got = shell(r.command);
        EXPECT_EQ(got.status, 1) << r.label;
        EXPECT_EQ(got.err, r.err) << r.label;
        EXPECT_EQ(got.out, r.out) << r.label;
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
// and so are /dev/null, FIFOs, pipes, a terminal and a run as nobody.
TEST(OutputGuard, HarmlessRunsOnTheExaminersDisk) { expect_harmless_runs(hidden::nothing); }
