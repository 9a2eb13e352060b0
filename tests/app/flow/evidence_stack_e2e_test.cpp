// The stack below what a run reads, end to end on real mounts: an image on
// an ext4 store that is itself a loop-mounted image, an overlay over a
// mounted NTFS, a bin bound into (and a link to an index file from) an
// exported folder, a fusefat volume whose mount source is a word, and runs
// in a mount namespace without /proc or without /sys. Every refused output
// is said with status 1 and nothing is written on the evidence (its bytes
// compared, its names read by fls after it is let go); the harmless runs
// pass in those namespaces too.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/flow/guard_e2e.h"
#include "support/test_support.h"

namespace {

using namespace guard_e2e;

const std::string vok = sh_quoted(VOK_EXE), walker = sh_quoted(VOK_WALKER_DRIVER), lister = sh_quoted(VOK_LISTER_DRIVER);

// The made NTFS volume bound to a loop device and mounted through ntfs-3g
// in `ntfs` beside it; `why` says what kept it from being so.
struct mounted_volume {
    made_volume v;
    std::string D = real(v.dir.path());
    std::string names_before;
    std::unique_ptr<loop_mount> lm;
    std::string why = missing_loop_mount_tools();
    mounted_volume() {
        if (why.empty()) why = v.why;
        if (!why.empty()) return;
        names_before = names_on(v.image);
        lm = std::make_unique<loop_mount>(v.image, D + "/ntfs");
        why = lm->why;
    }
    const std::string& point() const { return lm->point; }
    // Let go, then every name the volume had, allocated or deleted, and no
    // other.
    void expect_names_kept() {
        lm->release();
        EXPECT_EQ(names_on(v.image), names_before);
    }
};

}  // namespace

// An image read from an ext4 file system that is itself a loop-mounted
// image: the store's image takes no output, with or without /proc (the loop
// device tells its file by itself).
TEST(EvidenceStackFuseMount, AnImageOnALoopMountedStore) {
    VOK_NEEDS("loop", "fuse", "namespace", "proc", "sys");
    const std::string missing = missing_loop_mount_tools();
    if (!missing.empty()) VOK_SKIP() << missing;
    if (!vok_test::have_program("mke2fs")) VOK_SKIP() << "mke2fs is not installed";
    made_volume v;
    if (!v.why.empty()) VOK_SKIP() << v.why;
    vok_test::temp_dir d;
    const std::string store = real(d.path()) + "/store.img", S = real(d.path()) + "/store";
    const auto loop = shell("truncate -s 40M " + sh_quoted(store) + " && mke2fs -q -F -t ext4 " + sh_quoted(store) +
                            " && losetup -f --show " + sh_quoted(store));
    if (loop.status != 0) VOK_SKIP() << "the store could not be made: " << loop.err;
    const std::string device = first_line(loop.out);
    {
        mounted_at m(S, "mount " + sh_quoted(device) + " " + sh_quoted(S), false);
        if (m.mounted) {
            const std::string ev = S + "/ev.img";
            ASSERT_EQ(shell("cp " + sh_quoted(v.image) + " " + sh_quoted(ev)).status, 0);
            const std::vector<refused_row> rows = {
                {"vok -image, -out the store", vok + " -quiet -image " + sh_quoted(ev) + " -out " + sh_quoted(store),
                 input("results file", store)},
                {"vok -image, -diags the store", vok + " -quiet -image " + sh_quoted(ev) + " -diags " + sh_quoted(store),
                 input("diagnostics file", store)},
                {"walker -image, -out the store", walker + " -image " + sh_quoted(ev) + " -out " + sh_quoted(store),
                 input("results file", store)},
                {"lister, -diags the store", lister + " " + sh_quoted(ev) + " 0 / 1 paths -diags " + sh_quoted(store),
                 input("diagnostics file", store)},
                {"vok -enumdir on the store, -out the store",
                 vok + " -quiet -enumdir " + sh_quoted(S) + " -out " + sh_quoted(store), input("results file", store)},
            };
            expect_refused(hidden::nothing, rows);
            expect_refused(hidden::nothing, {{"vok -image, 1<> the store",
                                              vok + " -quiet -image " + sh_quoted(ev) + " 1<> " + sh_quoted(store),
                                              input("standard output", store)}});
            std::vector<refused_row> without_proc = rows;
            for (refused_row& r : without_proc) r.err = plain_notes(hidden::proc) + r.err;
            expect_refused(hidden::proc, without_proc);
            EXPECT_TRUE(vok_test::read_file(ev) == vok_test::read_file(v.image));
        }
        const bool mounted = m.mounted;
        m.release();
        EXPECT_TRUE(vok_test::detach_loop(device));
        if (!mounted) VOK_SKIP() << "the store could not be mounted: " << m.why;
    }
    const std::string names = names_on(store);
    EXPECT_NE(names.find("ev.img"), std::string::npos) << names;
    EXPECT_EQ(names.find("r.txt"), std::string::npos) << names;
}

// The bin read through an overlay whose lower layer is the mounted NTFS:
// that NTFS is taken whole. An image read through an overlay is the file of
// the same name in its layers (one of them named with a colon).
TEST(EvidenceStackFuseMount, AnOverlayOverAMountedNtfs) {
    VOK_NEEDS("loop", "fuse", "proc", "sys");
    mounted_volume mv;
    if (!mv.why.empty()) VOK_SKIP() << mv.why;
    const made_volume& v = mv.v;
    const std::string D = mv.D, N = mv.point();
    const std::string lower = D + "/lower", colon = D + "/l:2", ov = D + "/ov", ov2 = D + "/ov2";
    ASSERT_EQ(shell("mkdir -p " + sh_quoted(D + "/up") + " " + sh_quoted(D + "/work") + " " + sh_quoted(lower) + " " +
                    sh_quoted(colon) + " " + sh_quoted(D + "/up2") + " " + sh_quoted(D + "/work2") + " && cp " +
                    sh_quoted(v.image) + " " + sh_quoted(lower + "/ev.img") + " && cp " + sh_quoted(v.image) + " " +
                    sh_quoted(colon + "/ev3.img"))
                  .status,
              0);
    const std::string image_bytes = vok_test::read_file(lower + "/ev.img");
    mounted_at over(ov, "mount -t overlay overlay -o " + sh_quoted("lowerdir=" + N + ",upperdir=" + D + "/up,workdir=" + D +
                                                                   "/work") + " " + sh_quoted(ov),
                    false);
    mounted_at over2(ov2, "mount -t overlay overlay -o " + sh_quoted("lowerdir=" + lower + ":" + D + "/l\\:2,upperdir=" + D +
                                                                     "/up2,workdir=" + D + "/work2") + " " + sh_quoted(ov2),
                     false);
    if (!over.mounted || !over2.mounted) VOK_SKIP() << "overlayfs could not be mounted: " << over.why << over2.why;
    const std::string bin = ov + "/$Recycle.Bin", index = bin + "/" + v.sid + "/$IABC123.txt";
    expect_refused(hidden::nothing, {
        {"vok -enumdir through the overlay, -out on the NTFS below",
         vok + " -quiet -enumdir " + sh_quoted(bin) + " -num_subdirs 1 -out " + sh_quoted(N + "/r.txt"),
         on_fs("results file", N + "/r.txt")},
        {"vok -file through the overlay, -diags on the NTFS below",
         vok + " -quiet -file " + sh_quoted(index) + " -diags " + sh_quoted(N + "/plain/x.log"),
         on_fs("diagnostics file", N + "/plain/x.log")},
        {"walker -image through an overlay, -out its lower file",
         walker + " -image " + sh_quoted(ov2 + "/ev.img") + " -out " + sh_quoted(lower + "/ev.img"),
         input("results file", lower + "/ev.img")},
        {"vok -image through an overlay, -out its lower file",
         vok + " -quiet -image " + sh_quoted(ov2 + "/ev.img") + " -out " + sh_quoted(lower + "/ev.img"),
         input("results file", lower + "/ev.img")},
        {"vok -image through an overlay, 1<> its lower file",
         vok + " -quiet -image " + sh_quoted(ov2 + "/ev.img") + " 1<> " + sh_quoted(lower + "/ev.img"),
         input("standard output", lower + "/ev.img")},
        {"lister through an overlay, -diags its lower file",
         lister + " " + sh_quoted(ov2 + "/ev.img") + " 0 / 1 paths -diags " + sh_quoted(lower + "/ev.img"),
         input("diagnostics file", lower + "/ev.img")},
        {"vok -image through an overlay, -out its file in a layer named with a colon",
         vok + " -quiet -image " + sh_quoted(ov2 + "/ev3.img") + " -out " + sh_quoted(colon + "/ev3.img"),
         input("results file", colon + "/ev3.img")},
    });
    // Beside the overlay, on the examiner's disk: written.
    const auto beside = shell(vok + " -quiet -enumdir " + sh_quoted(bin) + " -num_subdirs 1 -out " + sh_quoted(D + "/r.txt"));
    EXPECT_EQ(beside.err.find("prob writing"), std::string::npos) << beside.err;
    EXPECT_NE(vok_test::read_file(D + "/r.txt").find("vok ver"), std::string::npos);
    EXPECT_TRUE(vok_test::read_file(lower + "/ev.img") == image_bytes);
    EXPECT_EQ(::access((N + "/r.txt").c_str(), F_OK), -1);
    over.release();
    over2.release();
    mv.expect_names_kept();
}

// An exported folder on the examiner's disk whose tree holds the evidence:
// the bin of the mounted NTFS bound inside it, or a link to an index file on
// it. Files on that NTFS are read, so it is taken whole.
TEST(EvidenceStackFuseMount, MountsAndLinksInsideAWalkedFolder) {
    VOK_NEEDS("loop", "fuse", "proc", "sys");
    mounted_volume mv;
    if (!mv.why.empty()) VOK_SKIP() << mv.why;
    const std::string D = mv.D, N = mv.point(), E = D + "/export", L = D + "/linked";
    const std::string target = N + "/$Recycle.Bin/" + mv.v.sid + "/$IABC123.txt";
    ASSERT_EQ(shell("mkdir -p " + sh_quoted(E + "/cases") + " " + sh_quoted(L) + " && ln -s " + sh_quoted(target) + " " +
                    sh_quoted(L + "/$IABC123.txt"))
                  .status,
              0);
    mounted_at bound(E + "/cases/bin", "mount --bind " + sh_quoted(N + "/$Recycle.Bin") + " " + sh_quoted(E + "/cases/bin"),
                     false);
    if (!bound.mounted) VOK_SKIP() << "the bin could not be bound";
    expect_refused(hidden::nothing, {
        {"-enumdir holding the bound bin, -out on the NTFS",
         vok + " -quiet -enumdir " + sh_quoted(E) + " -num_subdirs 3 -out " + sh_quoted(N + "/r.txt"),
         read_through_fuse("folder", E, E + "/cases/bin", true)},
        {"-enumdir holding the bound bin, -diags on the NTFS",
         vok + " -quiet -enumdir " + sh_quoted(E) + " -num_subdirs 3 -diags " + sh_quoted(N + "/plain/x.log"),
         read_through_fuse("folder", E, E + "/cases/bin", true)},
        {"-enumdir holding a link to an $I on the NTFS, -out on the NTFS",
         vok + " -quiet -enumdir " + sh_quoted(L) + " -out " + sh_quoted(N + "/plain/r.txt"),
         on_fs("results file", N + "/plain/r.txt")},
        {"-enumdir holding a link to an $I on the NTFS, -out over it",
         vok + " -quiet -enumdir " + sh_quoted(L) + " -out " + sh_quoted(target), input("results file", target)},
    });
    // Beside the folder, on the examiner's disk: written.
    const auto beside = shell(vok + " -quiet -enumdir " + sh_quoted(L) + " -out " + sh_quoted(D + "/r.txt"));
    EXPECT_EQ(beside.err.find("prob writing"), std::string::npos) << beside.err;
    EXPECT_NE(vok_test::read_file(D + "/r.txt").find("vok ver"), std::string::npos);
    EXPECT_EQ(vok_test::read_file(target), "index bytes");
    bound.release();
    mv.expect_names_kept();
}

// A Btrfs volume named by one of its mounts (a subvolume's): its files
// report a device number of their own, unlike the mount table's and unlike
// the top's, so its other mount is found by the mount table's numbers.
TEST(EvidenceStackFuseMount, ABtrfsVolumeByItsMounts) {
    VOK_NEEDS("loop", "proc", "sys");
    const std::string missing = missing_loop_mount_tools();
    if (!missing.empty()) VOK_SKIP() << missing;
    for (const char* tool : {"mkfs.btrfs", "btrfs"})
        if (!vok_test::have_program(tool)) VOK_SKIP() << tool << " is not installed";
    vok_test::temp_dir d;
    const std::string D = real(d.path()), img = D + "/b.img", top = D + "/top", sub = D + "/sub";
    const auto loop = shell("truncate -s 128M " + sh_quoted(img) + " && mkfs.btrfs -q " + sh_quoted(img) +
                            " >/dev/null 2>&1 && losetup -f --show " + sh_quoted(img));
    if (loop.status != 0) VOK_SKIP() << "the Btrfs volume could not be made: " << loop.err;
    const std::string device = first_line(loop.out);
    bool mounted = false;
    {
        mounted_at t(top, "mount " + sh_quoted(device) + " " + sh_quoted(top) + " && btrfs -q subvolume create " +
                              sh_quoted(top + "/s") + " && mkdir -p " + sh_quoted(top + "/s/$Recycle.Bin") + " " +
                              sh_quoted(top + "/kept"),
                     false);
        mounted_at s(sub, "mount -o subvol=s " + sh_quoted(device) + " " + sh_quoted(sub), false);
        mounted = t.mounted && s.mounted;
        if (mounted) {
            expect_refused(hidden::nothing, {
                {"-partition the subvolume's mount, -out on the top mount",
                 vok + " -quiet -partition " + sh_quoted(sub) + " -out " + sh_quoted(top + "/kept/r.txt"),
                 on_fs("results file", top + "/kept/r.txt")},
                {"-partition the subvolume's mount, -out the image behind it",
                 vok + " -quiet -partition " + sh_quoted(sub) + " -out " + sh_quoted(img), input("results file", img)},
            });
            EXPECT_EQ(::access((top + "/kept/r.txt").c_str(), F_OK), -1);
        }
        s.release();
        t.release();
    }
    EXPECT_TRUE(vok_test::detach_loop(device));
    if (!mounted) VOK_SKIP() << "the Btrfs volume could not be mounted";
    EXPECT_GT(vok_test::read_file(img).size(), 0u);
}

// A FUSE volume whose mount source is a word: the file behind it is what its
// daemon holds open, so that file takes no output, and an ordinary report
// beside it, new or made before, is written without a note.
TEST(EvidenceStackFuseMount, AFuseSourceThatIsAWord) {
    VOK_NEEDS("fuse", "proc");
    const std::string missing = missing_loop_mount_tools();
    if (!missing.empty()) VOK_SKIP() << missing;
    for (const char* tool : {"fusefat", "mkfs.fat", "mmd", "mcopy"})
        if (!vok_test::have_program(tool)) VOK_SKIP() << tool << " is not installed";
    vok_test::temp_dir d;
    const std::string D = real(d.path()), img = D + "/fat.img", F = D + "/fat";
    const std::string sid = "S-1-5-21-1004336348-1177238915-682003330-1001";
    const std::string index = vok_test::source_path("samples/recycle/" + sid + "/$I7XK2QF.txt");
    const auto made = shell("mkfs.fat -C " + sh_quoted(img) + " 4096 >/dev/null && mmd -i " + sh_quoted(img) +
                            " '::/$Recycle.Bin' '::/$Recycle.Bin/" + sid + "' && mcopy -i " + sh_quoted(img) + " " +
                            sh_quoted(index) + " '::/$Recycle.Bin/" + sid + "/$I7XK2QF.txt'");
    if (made.status != 0) VOK_SKIP() << "the FAT volume could not be made: " << made.err;
    const std::string bytes = vok_test::read_file(img);
    mounted_at m(F, "fusefat -o ro " + sh_quoted(img) + " " + sh_quoted(F), true);
    if (!m.mounted) VOK_SKIP() << "fusefat could not mount the volume: " << m.why;
    const std::string run = vok + " -quiet -enumdir " + sh_quoted(F + "/$Recycle.Bin") + " -num_subdirs 1";
    expect_refused(hidden::nothing, {
        {"-out the image behind it", run + " -out " + sh_quoted(img), input("results file", img)},
        {"-diags the image behind it", run + " -diags " + sh_quoted(img), input("diagnostics file", img)},
        {"1<> the image behind it", run + " 1<> " + sh_quoted(img), input("standard output", img)},
    });
    for (int time = 0; time < 2; ++time) {
        const auto report = shell(run + " -out " + sh_quoted(D + "/report.txt"));
        EXPECT_EQ(report.status, 0) << report.err;
        EXPECT_EQ(report.err, "");
        EXPECT_NE(vok_test::read_file(D + "/report.txt").find("notes.txt"), std::string::npos);
    }
    m.release();
    EXPECT_TRUE(vok_test::read_file(img) == bytes);
}

// Without /proc the mount table is hidden: the ntfs-3g mount of the image
// read (no loop device between them) is found by its kind, FUSE, and every
// such file system is refused, said on one note line.
TEST(EvidenceStackFuseMount, WithoutProcTheFuseMountOfTheImageRead) {
    VOK_NEEDS("fuse", "namespace");
    std::string missing = missing_loop_mount_tools();
    if (!missing.empty()) VOK_SKIP() << missing;
    made_volume v;
    if (!v.why.empty()) VOK_SKIP() << v.why;
    const std::string names_before = names_on(v.image);
    const std::string D = real(v.dir.path()), M = D + "/mnt";
    mounted_at m(M, "ntfs-3g " + sh_quoted(v.image) + " " + sh_quoted(M), true);
    if (!m.mounted) VOK_SKIP() << "ntfs-3g could not mount the image: " << m.why;
    const std::string note = plain_notes(hidden::proc), img = sh_quoted(v.image);
    expect_refused(hidden::proc, {
        {"vok -image, -out in its mount", vok + " -quiet -image " + img + " -out " + sh_quoted(M + "/r.txt"),
         note + on_fs("results file", M + "/r.txt")},
        {"walker -image, -out in its mount", walker + " -image " + img + " -out " + sh_quoted(M + "/r.txt"),
         note + on_fs("results file", M + "/r.txt")},
        {"lister, -diags in its mount", lister + " " + img + " 0 / 1 paths -diags " + sh_quoted(M + "/x.log"),
         note + on_fs("diagnostics file", M + "/x.log")},
    });
    const auto beside = run_in(hidden::proc, walker + " -image " + img + " -out " + sh_quoted(D + "/r.txt"), "/");
    EXPECT_EQ(beside.status, 0) << beside.err;
    EXPECT_EQ(beside.err, note);
    // A standard stream the system gives no name for is said by its
    // numbers; the source of a mount point cannot be found at all.
    struct stat image {};
    ASSERT_EQ(::stat(v.image.c_str(), &image), 0);
    const std::string numbers = "inode " + std::to_string(image.st_ino) + " on device " +
                                std::to_string(major(image.st_dev)) + ":" + std::to_string(minor(image.st_dev));
    expect_refused(hidden::proc, {
        {"vok -image, 1<> the image", vok + " -quiet -image " + img + " 1<> " + img, note + input("standard output", numbers)},
        {"vok -partition of the mount, -mftscan", vok + " -partition " + sh_quoted(M) + " -mftscan",
         "prob opening partition: " + M + ": the device or image mounted there cannot be found without the mount table "
         "(no /proc)\n"},
    });
    // Standard error appended to an index file read (a copy: a sanitizer's
    // run-time writes its warning there before the run begins): its line
    // goes to standard output.
    const std::string index = D + "/copy/$IABC123.txt";
    ASSERT_EQ(shell("mkdir " + sh_quoted(D + "/copy") + " && printf 'index' > " + sh_quoted(index)).status, 0);
    struct stat copy {};
    ASSERT_EQ(::stat(index.c_str(), &copy), 0);
    const auto err_on_index = run_in(hidden::proc, vok + " -quiet -file " + sh_quoted(index) + " 2>> " + sh_quoted(index), "/");
    EXPECT_EQ(err_on_index.status, 1);
    EXPECT_EQ(err_on_index.out, note + input("standard error", "inode " + std::to_string(copy.st_ino) + " on device " +
                                                                   std::to_string(major(copy.st_dev)) + ":" +
                                                                   std::to_string(minor(copy.st_dev))));
    m.release();
    EXPECT_EQ(names_on(v.image), names_before);
}

// Without /sys the partitions of a disk come from the nodes in /dev: a disk
// read whole (its loop device) while its partition (added by partx, as
// /dev/loopNp1) is mounted keeps every output off that partition.
TEST(EvidenceStackFuseMount, WithoutSysThePartitionOfTheDiskRead) {
    VOK_NEEDS("loop", "fuse", "namespace", "proc");
    std::string missing = missing_loop_mount_tools();
    for (const char* tool : {"sfdisk", "partx"})
        if (missing.empty() && !vok_test::have_program(tool)) missing = std::string(tool) + " is not installed";
    if (!missing.empty()) VOK_SKIP() << missing;
    vok_test::temp_dir d;
    const std::string D = real(d.path()), disk = D + "/disk.img", M = D + "/mnt";
    const auto whole = shell("truncate -s 17M " + sh_quoted(disk) + " && printf 'label: dos\\nstart=2048, type=7\\n' | sfdisk -q " +
                             sh_quoted(disk) + " && losetup -f --show " + sh_quoted(disk));
    if (whole.status != 0) VOK_SKIP() << "losetup: " << whole.err;
    const std::string dev = first_line(whole.out), part = dev + "p1";
    shell("partx -a " + sh_quoted(dev) + " 2>/dev/null");
    for (int i = 0; i < 100 && ::access(part.c_str(), F_OK) != 0; ++i) ::usleep(20000);
    std::vector<std::string> results;
    bool mounted = false;
    if (::access(part.c_str(), F_OK) == 0 && shell("mkntfs -F -Q -q " + sh_quoted(part) + " 2>/dev/null").status == 0) {
        mounted_at m(M, "ntfs-3g " + sh_quoted(part) + " " + sh_quoted(M), true);
        mounted = m.mounted;
        if (mounted) {
            const std::string out = M + "/r.txt";
            expect_refused(hidden::sys, {
                {"walker, the disk at the partition's offset",
                 walker + " -image " + sh_quoted(dev) + " -offset 1048576 -out " + sh_quoted(out),
                 on_fs("results file", out)},
                {"vok, the disk at the partition's offset",
                 vok + " -quiet -image " + sh_quoted(dev) + " -offset 1048576 -out " + sh_quoted(out),
                 on_fs("results file", out)},
                {"lister, the disk at the partition's offset",
                 lister + " " + sh_quoted(dev) + " 1048576 / 1 paths -diags " + sh_quoted(M + "/x.log"),
                 on_fs("diagnostics file", M + "/x.log")},
                {"walker, the partition, -out the disk", walker + " -image " + sh_quoted(part) + " -out " + sh_quoted(dev),
                 "prob writing results file: " + dev + " is a block device\n"},
            });
            const auto beside =
                run_in(hidden::sys, walker + " -image " + sh_quoted(dev) + " -offset 1048576 -out " + sh_quoted(D + "/r.txt"), "/");
            EXPECT_EQ(beside.status, 0) << beside.err;
            EXPECT_EQ(beside.err, "");
        }
    }
    EXPECT_TRUE(vok_test::detach_loop(dev));
    if (!mounted) VOK_SKIP() << "the partition could not be added by partx, made or mounted";
    const std::string names = names_on(disk, {"-o", "2048"});
    EXPECT_NE(names.find("$MFT"), std::string::npos) << names;
    EXPECT_EQ(names.find("r.txt"), std::string::npos) << names;
    EXPECT_EQ(names.find("x.log"), std::string::npos) << names;
}

// The harmless runs of the examiner's own disk pass where /proc or /sys is
// hidden; without /proc standard error holds the one note line.
TEST(OutputGuard, HarmlessRunsWithoutProc) {
    VOK_NEEDS("namespace", "other-user");
    expect_harmless_runs(hidden::proc, runs_by::both);
}

TEST(OutputGuard, HarmlessRunsWithoutSys) {
    VOK_NEEDS("namespace", "other-user");
    expect_harmless_runs(hidden::sys, runs_by::both);
}

// Both standard streams on the image read and no terminal (a new session):
// the refusal has nowhere to be said, and the status alone tells it.
TEST(OutputGuard, ARefusalNothingCanTakeHasItsOwnStatus) {
    for (const char* tool : {"mkntfs", "setsid"})
        if (!vok_test::have_program(tool)) VOK_SKIP() << tool << " is not installed";
    vok_test::temp_dir d;
    const std::string img = sh_quoted(d.file("v.img"));
    if (shell("truncate -s 8M " + img + " && mkntfs -F -Q -q " + img + " 2>/dev/null").status != 0)
        VOK_SKIP() << "mkntfs failed";
    const std::string bytes = vok_test::read_file(d.file("v.img"));
    for (const std::string& program : {vok + " -quiet -image " + img, walker + " -image " + img,
                                       lister + " " + img + " 0 / 1 paths"}) {
        const auto got = shell("setsid -w sh -c " + sh_quoted(program + " 1<> " + img + " 2<> " + img));
        EXPECT_EQ(got.status, 3) << program << "\n" << got.err;
        EXPECT_TRUE(vok_test::read_file(d.file("v.img")) == bytes) << program;
    }
}
