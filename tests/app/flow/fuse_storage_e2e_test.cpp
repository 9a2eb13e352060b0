// What lies under FUSE file systems as examiners set up their evidence, end
// to end with all three programs: ntfs-3g of an image moved after mounting,
// of an image whose folder is reached through a bind mount with the original
// covered, of an image in a folder named with a comma; xmount of a split E01
// in a folder named with a colon; ewfmount, under which the examiner's logs
// and reports stay writable; mergerfs branches, bindfs views both ways,
// fuse-overlayfs over the evidence mount; a mount namespace with a private
// /dev and the image's folder covered; a VHD through vhdimount and a qcow2
// through qcowmount. The storage is found from what the
// daemons hold, not from the mount table's text. Every refusal is said with
// status 1; every image and segment keeps its bytes, and the volumes their
// names (fls after unmount).
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/flow/guard_e2e.h"
#include "support/test_support.h"

namespace {

using namespace guard_e2e;

const std::string vok = sh_quoted(VOK_EXE), walker = sh_quoted(VOK_WALKER_DRIVER), lister = sh_quoted(VOK_LISTER_DRIVER);
const std::string sid = "S-1-5-21-1004336348-1177238915-682003330-1001";

std::string unknown_storage(const std::string& what, const std::string& path) {
    return "prob writing " + what + ": " + path + " is on a FUSE file system whose storage cannot be found\n";
}

using reason_of = std::string (*)(const std::string&, const std::string&);

// The same output refused to all three programs reading the NTFS volume at
// `image`: vok and the walker write it as their results, the lister as its
// log (its listing goes to standard output only).
std::vector<refused_row> three_programs(const std::string& label, const std::string& image, const std::string& out,
                                        reason_of why) {
    const std::string img = sh_quoted(image), o = sh_quoted(out);
    return {
        {"vok, " + label, vok + " -quiet -image " + img + " -out " + o, why("results file", out)},
        {"walker, " + label, walker + " -image " + img + " -out " + o, why("results file", out)},
        {"lister, " + label, lister + " " + img + " 0 / 1 paths -diags " + o, why("diagnostics file", out)},
    };
}

// The first of the tools a FUSE test runs that is not installed, said;
// empty when all are.
std::string missing_for_fuse(std::initializer_list<const char*> tools) {
    std::string missing = missing_loop_mount_tools();
    for (const char* tool : tools)
        if (missing.empty() && !vok_test::have_program(tool)) missing = std::string(tool) + " is not installed";
    return missing;
}

// An NTFS volume holding the sample recycle folder (vok reads it with
// status 0), made at test time in its own folder.
struct sample_volume {
    vok_test::temp_dir dir;
    std::string D = real(dir.path());
    std::string image = D + "/ev.img";
    std::string why;
    std::string names;  // what fls read in it when made
    std::string bytes;

    sample_volume() {
        const std::string m = D + "/setup";
        const auto r = shell("set -e; truncate -s 16M " + sh_quoted(image) + "; mkntfs -F -Q -q " + sh_quoted(image) +
                             " 2>/dev/null; mkdir " + sh_quoted(m) + "; ntfs-3g " + sh_quoted(image) + " " + sh_quoted(m) +
                             "; mkdir -p " + sh_quoted(m + "/$Recycle.Bin") + " " + sh_quoted(m + "/plain") + "; cp -R " +
                             sh_quoted(vok_test::source_path("samples/recycle/" + sid)) + " " +
                             sh_quoted(m + "/$Recycle.Bin/") + "; fusermount -u " + sh_quoted(m) + "; rmdir " + sh_quoted(m));
        if (r.status != 0) {
            why = "the volume could not be made: " + r.err;
            return;
        }
        names = names_on(image);
        bytes = vok_test::read_file(image);
    }
    // A copy of the volume at `path` (the folders before it made).
    void copy_to(const std::string& path) const {
        ASSERT_EQ(shell("mkdir -p \"$(dirname " + sh_quoted(path) + ")\" && cp " + sh_quoted(image) + " " + sh_quoted(path))
                      .status,
                  0);
    }
    // The volume at `path`, let go: its names as made and, unless ntfs-3g
    // mounted it read-write (which marks the volume itself), its bytes.
    void expect_kept(const std::string& path, bool mounted_writable = false) const {
        if (!mounted_writable) {
            EXPECT_TRUE(vok_test::read_file(path) == bytes) << path;
        }
        EXPECT_EQ(names_on(path), names) << path;
    }
};

// The bytes of every file named, read now; compared again at the end.
struct kept_bytes {
    std::vector<std::pair<std::string, std::string>> files;
    explicit kept_bytes(const std::vector<std::string>& paths) {
        for (const std::string& p : paths) files.emplace_back(p, vok_test::read_file(p));
    }
    void expect_same() const {
        for (const auto& [path, bytes] : files) EXPECT_TRUE(vok_test::read_file(path) == bytes) << path;
    }
};

std::vector<std::string> segments(const std::string& folder, const std::string& base) {
    std::vector<std::string> found;
    for (int n = 1; n < 100; ++n) {
        const std::string name = folder + "/" + base + ".E" + (n < 10 ? "0" : "") + std::to_string(n);
        if (::access(name.c_str(), F_OK) != 0) break;
        found.push_back(name);
    }
    return found;
}

}  // namespace

// ntfs-3g mounted the image; the image was then moved, or its folder bound
// elsewhere and covered, or it lay in a folder whose name holds a comma (the
// mount table's source is cut there). The mount's source names no file: its
// storage is unknown and it takes no output from a run that reads the image
// (which its daemon holds), nor from one that reads files on the mount.
TEST(FuseStorage, Ntfs3gOfAnImageTheMountTableNoLongerNames) {
    VOK_NEEDS("fuse", "namespace", "proc", "sys");
    const std::string missing = missing_for_fuse({});
    if (!missing.empty()) VOK_SKIP() << missing;
    sample_volume v;
    if (!v.why.empty()) VOK_SKIP() << v.why;
    const std::string D = v.D;
    const std::string moved = D + "/case1/ev.img", comma = D + "/case 12, disk 1/ev.img", orig = D + "/orig",
                      bound = D + "/bound";
    v.copy_to(comma);
    v.copy_to(orig + "/ev.img");
    mounted_at m1(D + "/m1", "ntfs-3g " + sh_quoted(v.image) + " " + sh_quoted(D + "/m1"), true);
    mounted_at m2(D + "/m2", "ntfs-3g " + sh_quoted(comma) + " " + sh_quoted(D + "/m2"), true);
    mounted_at m3(D + "/m3", "ntfs-3g " + sh_quoted(orig + "/ev.img") + " " + sh_quoted(D + "/m3"), true);
    if (!m1.mounted || !m2.mounted || !m3.mounted) VOK_SKIP() << "ntfs-3g could not mount: " << m1.why << m2.why << m3.why;
    // The case folder bound elsewhere (a bind mount keeps its device
    // number: its own status tells it is there), then covered.
    ASSERT_EQ(::mkdir(bound.c_str(), 0755), 0);
    const auto bind = shell("mount --bind " + sh_quoted(orig) + " " + sh_quoted(bound));
    if (bind.status != 0) VOK_SKIP() << "the case folder could not be bound: " << bind.err;
    struct unmounted_at_end {
        std::string point;
        ~unmounted_at_end() {
            std::string left;
            if (!vok_test::unmount(point, &left)) ADD_FAILURE() << left;
        }
    } unbind{bound};
    mounted_at cover(orig, "mount -t tmpfs cover " + sh_quoted(orig), false);
    if (!cover.mounted) VOK_SKIP() << "the case folder could not be covered: " << cover.why;
    ASSERT_EQ(shell("mkdir " + sh_quoted(D + "/case1") + " && mv " + sh_quoted(v.image) + " " + sh_quoted(moved)).status, 0);
    // The daemon serving each mount holds the image read: the file system
    // it serves shares its bytes, whatever the mount table names.
    std::vector<refused_row> rows = three_programs("the image moved after mounting", moved, D + "/m1/r.txt", on_fs);
    for (const auto& more : {three_programs("the image moved, -out over it", moved, moved, input),
                             three_programs("a comma in the case folder's name", comma, D + "/m2/plain/r.txt", on_fs),
                             three_programs("the case folder bound, its original covered", bound + "/ev.img",
                                            D + "/m3/r.txt", on_fs)})
        rows.insert(rows.end(), more.begin(), more.end());
    // Files read on the mount itself: the mount is read-write, and reading
    // through it would set access times, so nothing is read (the refusal
    // comes before the outputs are judged).
    const std::string bin = D + "/m1/$Recycle.Bin", index = bin + "/" + sid + "/$I7XK2QF.txt";
    const auto not_read = [&D](const std::string& what, const std::string& path) {
        return read_through_fuse(what, path, D + "/m1");
    };
    rows.insert(rows.end(), {
        {"vok -file on the mount, -out on it",
         vok + " -quiet -file " + sh_quoted(index) + " -out " + sh_quoted(D + "/m1/plain/r.txt"),
         not_read("file", index)},
        {"vok -enumdir on the mount, -diags on it",
         vok + " -quiet -enumdir " + sh_quoted(bin) + " -num_subdirs 1 -diags " + sh_quoted(D + "/m1/x.log"),
         not_read("folder", bin)},
        {"vok -pipe of names on the mount, -out on it",
         "printf '%s\\n' " + sh_quoted(index) + " | " + vok + " -quiet -pipe -out " + sh_quoted(D + "/m1/r2.txt"),
         not_read("file", index)},
    });
    expect_refused(hidden::nothing, rows);
    // In a PID namespace of its own the daemon is out of sight: that is
    // said, the mount of unknown storage still takes nothing, a report
    // beside the image is written.
    if (vok_test::have_program("unshare")) {
        const std::string note = "note: the FUSE daemons outside this PID namespace could not be found; refused in its "
                                 "place: outputs over disk images, evidence containers and volumes\n";
        const auto apart = [](const std::string& command) {
            return vok_test::run_process("unshare", {"-p", "-f", "--mount-proc", "sh", "-c", command});
        };
        const auto refused = apart(vok + " -quiet -image " + sh_quoted(moved) + " -out " + sh_quoted(D + "/m1/r3.txt"));
        EXPECT_EQ(refused.status, 1) << refused.err;
        EXPECT_EQ(refused.err, note + unknown_storage("results file", D + "/m1/r3.txt"));
        const auto written = apart(vok + " -quiet -image " + sh_quoted(moved) + " -out " + sh_quoted(D + "/case1/r2.txt"));
        EXPECT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(written.err, note);
    }
    // A report beside the moved image is the examiner's: written.
    const auto beside = shell(vok + " -quiet -image " + sh_quoted(moved) + " -out " + sh_quoted(D + "/case1/r.txt"));
    EXPECT_EQ(beside.status, 0) << beside.err;
    EXPECT_TRUE(holds_sample_rows(vok_test::read_file(D + "/case1/r.txt")));
    cover.release();
    for (mounted_at* m : {&m1, &m2, &m3}) m->release();
    for (const std::string& image : {moved, comma, orig + "/ev.img"}) v.expect_kept(image, true);
}

// An E01 split into segments in a folder whose name holds a colon, mounted
// by xmount (which quotes its source) and by ewfmount (whose source is
// /dev/fuse): every segment a daemon holds takes no output; the examiner's
// log and last run's report stay writable, and the runs on the examiner's
// own disk pass as they do without these mounts.
TEST(FuseStorage, AnE01ThroughXmountAndEwfmount) {
    VOK_NEEDS("fuse", "proc", "sys");
    const std::string missing = missing_for_fuse({"ewfacquire", "ewfmount", "xmount"});
    if (!missing.empty()) VOK_SKIP() << missing;
    sample_volume v;
    if (!v.why.empty()) VOK_SKIP() << v.why;
    const std::string C = v.D + "/case 2026-12-17T04:30", X = v.D + "/xm", E = v.D + "/ewf";
    const auto made = shell("mkdir " + sh_quoted(C) + " && ewfacquire -q -u -c none -S 1MiB -t " + sh_quoted(C + "/ev") + " " +
                            sh_quoted(v.image) + " >/dev/null 2>&1");
    const std::vector<std::string> parts = segments(C, "ev");
    if (made.status != 0 || parts.size() < 3) VOK_SKIP() << "ewfacquire could not make a split E01: " << made.err;
    const kept_bytes before(parts);
    std::string xmount = "xmount --in ewf";
    for (const std::string& part : parts) xmount += " " + sh_quoted(part);
    mounted_at xm(X, xmount + " " + sh_quoted(X), true);
    mounted_at ew(E, "ewfmount " + sh_quoted(parts[0]) + " " + sh_quoted(E) + " >/dev/null", true);
    if (!xm.mounted || !ew.mounted) VOK_SKIP() << "xmount or ewfmount could not mount the E01: " << xm.why << ew.why;
    const std::string dd = X + "/ev.dd", ewf1 = E + "/ewf1";
    std::vector<refused_row> rows = three_programs("xmount, another segment", dd, parts[1], input);
    for (const auto& more : {three_programs("xmount, the first segment", dd, parts[0], input),
                             three_programs("ewfmount, a segment", ewf1, parts[2], input),
                             three_programs("xmount, its own file system", dd, X + "/r.txt", on_fs)})
        rows.insert(rows.end(), more.begin(), more.end());
    rows.push_back({"vok through xmount, -diags a segment",
                    vok + " -quiet -image " + sh_quoted(dd) + " -diags " + sh_quoted(parts.back()),
                    input("diagnostics file", parts.back())});
    expect_refused(hidden::nothing, rows);
    // The examiner's log, appended to by both streams, and last run's
    // report written over: status 0, the rows there.
    const std::string log = v.D + "/case.log", report = v.D + "/report.txt";
    for (const std::string& image : {ewf1, dd}) {
        const auto appended = shell(vok + " -quiet -image " + sh_quoted(image) + " >> " + sh_quoted(log) + " 2>&1");
        EXPECT_EQ(appended.status, 0) << image << "\n" << vok_test::read_file(log);
        for (int time = 0; time < 2; ++time) {
            const auto rewritten = shell(vok + " -quiet -image " + sh_quoted(image) + " -out " + sh_quoted(report));
            EXPECT_EQ(rewritten.status, 0) << image << "\n" << rewritten.err;
            EXPECT_EQ(rewritten.err, "");
            EXPECT_TRUE(holds_sample_rows(vok_test::read_file(report))) << image;
        }
    }
    const std::string logged = vok_test::read_file(log);
    EXPECT_TRUE(holds_sample_rows(logged)) << logged;
    EXPECT_EQ(logged.find("prob "), std::string::npos) << logged;
    for (const std::string& form : {walker + " -image " + sh_quoted(ewf1), lister + " " + sh_quoted(ewf1) + " 0 / 1 paths"}) {
        const auto appended = shell(form + " >> " + sh_quoted(log) + " 2>&1");
        EXPECT_EQ(appended.status, 0) << form << "\n" << vok_test::read_file(log);
    }
    expect_harmless_runs(hidden::nothing, runs_by::examiner);
    xm.release();
    ew.release();
    before.expect_same();
    EXPECT_EQ(::access((X + "/r.txt").c_str(), F_OK), -1);
}

// A SquashFS container holding the image, mounted by squashfuse: the
// container takes no output, the examiner's log beside it does.
TEST(FuseStorage, AnImageInASquashfuseContainer) {
    VOK_NEEDS("fuse", "proc");
    const std::string missing = missing_for_fuse({"mksquashfs", "squashfuse"});
    if (!missing.empty()) VOK_SKIP() << missing;
    sample_volume v;
    if (!v.why.empty()) VOK_SKIP() << v.why;
    const std::string container = v.D + "/case.sqfs", S = v.D + "/sq", log = v.D + "/case.log";
    const auto made = shell("mksquashfs " + sh_quoted(v.image) + " " + sh_quoted(container) + " -quiet -no-progress");
    if (made.status != 0) VOK_SKIP() << "mksquashfs could not make the container: " << made.err;
    const kept_bytes before({container});
    mounted_at sq(S, "squashfuse " + sh_quoted(container) + " " + sh_quoted(S), true);
    if (!sq.mounted) VOK_SKIP() << "squashfuse could not mount the container: " << sq.why;
    expect_refused(hidden::nothing, three_programs("squashfuse, its container", S + "/ev.img", container, input));
    const auto appended = shell(vok + " -quiet -image " + sh_quoted(S + "/ev.img") + " >> " + sh_quoted(log) + " 2>&1");
    EXPECT_EQ(appended.status, 0) << vok_test::read_file(log);
    EXPECT_TRUE(holds_sample_rows(vok_test::read_file(log)));
    sq.release();
    before.expect_same();
}

// Pass-through FUSE file systems: mergerfs over two branches, bindfs views
// of the evidence mount and (read-only) of the case folder, fuse-overlayfs
// with the evidence mount and the case folder as its lower layers. What
// their daemons hold (a branch's file while it is open, the folders they
// pass through) is the storage under them.
TEST(FuseStorage, PassThroughFileSystems) {
    VOK_NEEDS("fuse", "proc", "sys");
    const std::string missing = missing_for_fuse({"mergerfs", "bindfs", "fuse-overlayfs"});
    if (!missing.empty()) VOK_SKIP() << missing;
    sample_volume v;
    if (!v.why.empty()) VOK_SKIP() << v.why;
    const std::string D = v.D, M = D + "/m", d1 = D + "/d1", d2 = D + "/d2", P = D + "/pool", cases = D + "/cases";
    v.copy_to(d1 + "/ev.img");
    v.copy_to(cases + "/ev.img");
    ASSERT_EQ(shell("mkdir -p " + sh_quoted(d2) + " " + sh_quoted(D + "/up") + " " + sh_quoted(D + "/work")).status, 0);
    mounted_at m(M, "ntfs-3g " + sh_quoted(v.image) + " " + sh_quoted(M), true);
    mounted_at pool(P, "mergerfs " + sh_quoted(d1 + ":" + d2) + " " + sh_quoted(P), true);
    mounted_at view(D + "/view", "bindfs " + sh_quoted(M) + " " + sh_quoted(D + "/view"), true);
    mounted_at ro(D + "/ro", "bindfs -r " + sh_quoted(cases) + " " + sh_quoted(D + "/ro"), true);
    mounted_at over(D + "/over", "fuse-overlayfs -o " + sh_quoted("lowerdir=" + M + ":" + cases + ",upperdir=" + D +
                                                                  "/up,workdir=" + D + "/work") + " " + sh_quoted(D + "/over"),
                    true);
    for (const mounted_at* f : {&m, &pool, &view, &ro, &over})
        if (!f->mounted) VOK_SKIP() << "a FUSE file system could not be mounted: " << f->why;
    std::vector<refused_row> rows = three_programs("mergerfs, the branch's file", P + "/ev.img", d1 + "/ev.img", input);
    for (const auto& more : {three_programs("bindfs -r of the case folder, the file under it", D + "/ro/ev.img",
                                            cases + "/ev.img", input),
                             three_programs("fuse-overlayfs, the file in its lower layer", D + "/over/ev.img",
                                            cases + "/ev.img", input),
                             three_programs("fuse-overlayfs, the evidence mount below it", D + "/over/ev.img",
                                            M + "/plain/r.txt", on_fs)})
        rows.insert(rows.end(), more.begin(), more.end());
    const std::string view_bin = D + "/view/$Recycle.Bin", over_bin = D + "/over/$Recycle.Bin";
    rows.insert(rows.end(), {
        {"vok through mergerfs, -diags the branch's file",
         vok + " -quiet -image " + sh_quoted(P + "/ev.img") + " -diags " + sh_quoted(d1 + "/ev.img"),
         input("diagnostics file", d1 + "/ev.img")},
        {"vok -enumdir through bindfs of the evidence mount, -out on that mount",
         vok + " -quiet -enumdir " + sh_quoted(view_bin) + " -num_subdirs 1 -out " + sh_quoted(M + "/r.txt"),
         read_through_fuse("folder", view_bin, D + "/view")},
        {"walker -mftfile through bindfs of the evidence mount, -out on that mount",
         walker + " -mftfile " + sh_quoted(D + "/view/$MFT") + " -out " + sh_quoted(M + "/r.txt"),
         on_fs("results file", M + "/r.txt")},
        {"vok -enumdir through fuse-overlayfs, -out on the evidence mount",
         vok + " -quiet -enumdir " + sh_quoted(over_bin) + " -num_subdirs 1 -out " + sh_quoted(M + "/r.txt"),
         read_through_fuse("folder", over_bin, D + "/over")},
    });
    expect_refused(hidden::nothing, rows);
    // Beside them on the examiner's disk: written.
    const auto beside = shell(vok + " -quiet -image " + sh_quoted(P + "/ev.img") + " -out " + sh_quoted(D + "/r.txt"));
    EXPECT_EQ(beside.status, 0) << beside.err;
    EXPECT_TRUE(holds_sample_rows(vok_test::read_file(D + "/r.txt")));
    for (mounted_at* f : {&over, &ro, &view, &pool, &m}) f->release();
    v.expect_kept(v.image, true);
    for (const std::string& image : {d1 + "/ev.img", cases + "/ev.img"}) v.expect_kept(image);
}

// A container's view: a mount namespace whose /dev holds no loop node and
// whose image folder is covered, the image reached through a bind mount.
// The loop device ntfs-3g holds tells its file by its own status, through
// the daemon's descriptor.
TEST(FuseStorage, APrivateDevAndTheImageFolderCovered) {
    VOK_NEEDS("loop", "fuse", "namespace", "proc", "sys");
    const std::string missing = missing_for_fuse({"mknod"});
    if (!missing.empty()) VOK_SKIP() << missing;
    sample_volume v;
    if (!v.why.empty()) VOK_SKIP() << v.why;
    const std::string D = v.D, case_dir = D + "/case", bound = D + "/bound";
    v.copy_to(case_dir + "/ev.img");
    loop_mount lm(case_dir + "/ev.img", D + "/m");
    if (!lm.mounted) VOK_SKIP() << lm.why;
    ASSERT_EQ(::mkdir(bound.c_str(), 0755), 0);
    const std::string setup = "mount --bind " + sh_quoted(case_dir) + " " + sh_quoted(bound) + " && mount -t tmpfs cover " +
                              sh_quoted(case_dir) + " && mount -t tmpfs dev /dev && mknod -m 666 /dev/null c 1 3";
    const std::string image = bound + "/ev.img";
    for (const refused_row& r : three_programs("the loop-backed evidence mount", image, lm.point + "/r.txt", on_fs)) {
        const auto got = vok_test::run_process(
            "unshare", {"-m", "--propagation", "private", "sh", "-c", setup + " && test ! -e " + sh_quoted(lm.device) +
                                                                      " && test ! -e " + sh_quoted(case_dir + "/ev.img") +
                                                                      " && " + r.command});
        EXPECT_EQ(got.status, 1) << r.label << "\n" << got.err;
        EXPECT_EQ(got.err, r.err) << r.label;
    }
    lm.release();
    v.expect_kept(case_dir + "/ev.img", true);
}

// A standard stream is placed in the folder a run examines by the numbers
// of a file found there, with or without /proc to name it; a run that stops
// at an unknown option judges its held streams against the same folders.
TEST(OutputGuard, StandardStreamsInTheExaminedFolderByTheirNumbers) {
    VOK_NEEDS("namespace", "proc");
    vok_test::temp_dir d;
    const std::string rb = real(d.path()) + "/rb";
    ASSERT_EQ(shell("cp -R " + sh_quoted(vok_test::source_path("samples/recycle")) + " " + sh_quoted(rb)).status, 0);
    const auto numbers = [&](const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return std::string("missing: ") + path;
        return "inode " + std::to_string(st.st_ino) + " on device " + std::to_string(major(st.st_dev)) + ":" +
               std::to_string(minor(st.st_dev));
    };
    // The file is there before the run, as a shell makes it.
    for (const char* name : {"o1.txt", "o2.txt", "o3.txt"}) ASSERT_EQ(shell(": > " + sh_quoted(rb + "/" + name)).status, 0);
    const auto here = run_in(hidden::nothing, vok + " -quiet -enumdir rb 1<> rb/o1.txt", real(d.path()));
    EXPECT_EQ(here.status, 1);
    EXPECT_EQ(here.err, input("standard output", rb + "/o1.txt"));
    const auto without_proc = run_in(hidden::proc, vok + " -quiet -enumdir rb 1<> rb/o3.txt", real(d.path()));
    EXPECT_EQ(without_proc.status, 1);
    EXPECT_EQ(without_proc.err, plain_notes(hidden::proc) + input("standard output", numbers(rb + "/o3.txt")));
    const auto early = run_in(hidden::nothing, vok + " -enumdir rb -bogus 1<> rb/o2.txt", real(d.path()));
    EXPECT_EQ(early.status, 1);
    // What the parse said went straight to standard error; the refusal is
    // said last, at exit.
    const std::string refused = input("standard output", rb + "/o2.txt");
    ASSERT_GE(early.err.size(), refused.size());
    EXPECT_EQ(early.err.substr(early.err.size() - refused.size()), refused) << early.err;
    for (const char* name : {"o1.txt", "o2.txt", "o3.txt"}) EXPECT_EQ(vok_test::read_file(rb + "/" + name), "") << name;
    // Beside the folder: written, with or without /proc.
    for (hidden h : {hidden::nothing, hidden::proc}) {
        const auto beside = run_in(h, vok + " -quiet -enumdir rb -num_subdirs 1 > out.txt", real(d.path()));
        EXPECT_EQ(beside.status, 0) << beside.err;
        EXPECT_TRUE(holds_sample_rows(vok_test::read_file(real(d.path()) + "/out.txt"))) << hidden_name(h);
    }
}

// A standard stream on a file of one name is placed by the folders above
// that name; a file bound over a name outside the examined folder from a
// file inside it has its other place there, and is found there by its
// numbers all the same. A -pipe list of the folder, as find gives it.
TEST(OutputGuard, AStreamOnAFileBoundFromTheExaminedFolder) {
    VOK_NEEDS("namespace", "proc");
    vok_test::temp_dir d;
    const std::string root = real(d.path());
    ASSERT_EQ(shell("cp -R " + sh_quoted(vok_test::source_path("samples/recycle")) + " " + sh_quoted(root + "/rb")).status, 0);
    const std::string kept = root + "/rb/S-1-5-21-1004336348-1177238915-682003330-1001/kept.txt";
    ASSERT_EQ(shell(": > " + sh_quoted(kept) + " && : > " + sh_quoted(root + "/out.txt")).status, 0);
    const std::string run = "find rb -print0 | " + vok + " -quiet -pipe >> out.txt; echo status=$?";
    const auto bound = vok_test::run_process(
        "unshare", {"-m", "--propagation", "private", "sh", "-c",
                    "cd \"$1\" && mount --bind \"$2\" out.txt && eval \"$3\"", "sh", root, kept, run});
    if (bound.out.find("status=") == std::string::npos) VOK_SKIP() << "the bind mount could not be made: " << bound.err;
    EXPECT_EQ(bound.out, "status=1\n");
    EXPECT_EQ(bound.err, input("standard output", root + "/out.txt"));
    EXPECT_EQ(vok_test::read_file(kept), "");
    // Not bound, the same file of one name beside the folder takes the rows.
    const auto beside = run_in(hidden::nothing, run, root);
    EXPECT_EQ(beside.out, "status=0\n") << beside.err;
    EXPECT_TRUE(holds_sample_rows(vok_test::read_file(root + "/out.txt")));
}

namespace {

std::string maybe_storage(const std::string& what, const std::string& path) {
    return "prob writing " + what + ": " + path + " is an existing file that may hold a file system this run reads\n";
}

// Standard error that says a refusal after notes of what could not be seen
// (their count of other users' processes varies with the machine).
void expect_noted_refusal(const vok_test::process_result& got, const std::string& prob, const std::string& label) {
    EXPECT_EQ(got.status, 1) << label << "\n" << got.err;
    EXPECT_EQ(got.err.rfind("note: ", 0), 0u) << label << "\n" << got.err;
    ASSERT_GE(got.err.size(), prob.size()) << label;
    EXPECT_EQ(got.err.substr(got.err.size() - prob.size()), prob) << label << "\n" << got.err;
}

// The run wrote its rows to `report`, with status 0 and nothing said but
// notes.
void expect_written(const vok_test::process_result& got, const std::string& report, const std::string& label) {
    EXPECT_EQ(got.status, 0) << label << "\n" << got.err;
    EXPECT_EQ(got.err.find("prob "), std::string::npos) << label << "\n" << got.err;
    EXPECT_TRUE(holds_sample_rows(vok_test::read_file(report))) << label;
}

}  // namespace

// With the E01 read through ewfmount, the examiner's case folders and drives
// through other FUSE daemons take the report and the log: encfs, securefs
// and gocryptfs case folders, a FAT32 case drive through fusefat, an NTFS
// case volume kept as an image and mounted by ntfs-3g. Only ewfmount's
// daemon joins what the run reads: its segments stay refused, those not
// yet opened too.
TEST(FuseStorage, CaseFoldersBesideAnE01AreTheExaminers) {
    VOK_NEEDS("fuse", "proc", "sys");
    const std::string missing =
        missing_for_fuse({"ewfacquire", "ewfmount", "encfs", "securefs", "gocryptfs", "fusefat", "mkfs.fat"});
    if (!missing.empty()) VOK_SKIP() << missing;
    sample_volume v;
    if (!v.why.empty()) VOK_SKIP() << v.why;
    const std::string D = v.D, C = D + "/case", E = D + "/ewf";
    const auto made = shell("mkdir " + sh_quoted(C) + " && ewfacquire -q -u -c none -S 1MiB -t " + sh_quoted(C + "/ev") + " " +
                            sh_quoted(v.image) + " >/dev/null 2>&1");
    const std::vector<std::string> parts = segments(C, "ev");
    if (made.status != 0 || parts.size() < 3) VOK_SKIP() << "ewfacquire could not make a split E01: " << made.err;
    const kept_bytes before(parts);
    mounted_at ew(E, "ewfmount " + sh_quoted(parts[0]) + " " + sh_quoted(E) + " >/dev/null", true);
    if (!ew.mounted) VOK_SKIP() << "ewfmount could not mount the E01: " << ew.why;
    const auto q = [](const std::string& p) { return sh_quoted(p); };
    ASSERT_EQ(shell("cd " + q(D) + " && mkdir -p encc secc gocc && echo pw > pw && truncate -s 40M fat.img && "
                    "mkfs.fat -F 32 fat.img >/dev/null && truncate -s 16M ntfs.img && mkntfs -F -Q -q ntfs.img 2>/dev/null && "
                    "securefs create --pass pw secc >/dev/null 2>&1 && gocryptfs -q -init -passfile pw gocc >/dev/null 2>&1")
                  .status,
              0);
    std::vector<std::unique_ptr<mounted_at>> cases;
    const std::pair<const char*, std::string> mounts[] = {
        {"enc", "echo pw | encfs --standard --stdinpass " + q(D + "/encc") + " " + q(D + "/enc") + " >/dev/null 2>&1"},
        {"sec", "securefs mount -b --pass pw " + q(D + "/secc") + " " + q(D + "/sec") + " >/dev/null 2>&1"},
        {"goc", "gocryptfs -q -passfile " + q(D + "/pw") + " " + q(D + "/gocc") + " " + q(D + "/goc")},
        {"fat", "fusefat -o rw+ " + q(D + "/fat.img") + " " + q(D + "/fat")},
        {"ntfs", "ntfs-3g " + q(D + "/ntfs.img") + " " + q(D + "/ntfs")},
    };
    for (const auto& [name, command] : mounts) {
        cases.push_back(std::make_unique<mounted_at>(D + "/" + name, command, true));
        if (!cases.back()->mounted) VOK_SKIP() << "a case folder could not be mounted: " << cases.back()->why;
    }
    const std::string ewf1 = E + "/ewf1";
    for (const auto& [name, command] : mounts) {
        const std::string folder = D + "/" + name, report = folder + "/report.txt", log = folder + "/case.log";
        for (int time = 0; time < 2; ++time)
            expect_written(shell(vok + " -quiet -image " + q(ewf1) + " -out " + q(report)), report, name);
        expect_written(shell(vok + " -quiet -image " + q(ewf1) + " >> " + q(log) + " 2>&1"), log,
                       std::string(name) + ", the log");
        const auto walked = shell(walker + " -image " + q(ewf1) + " -out " + q(folder + "/walk.txt"));
        EXPECT_EQ(walked.status, 0) << name << "\n" << walked.err;
    }
    expect_refused(hidden::nothing, {
        {"a segment", vok + " -quiet -image " + q(ewf1) + " -out " + q(parts[1]), input("results file", parts[1])},
        {"the last segment as the log", vok + " -quiet -image " + q(ewf1) + " -diags " + q(parts.back()),
         input("diagnostics file", parts.back())},
    });
    for (auto it = cases.rbegin(); it != cases.rend(); ++it) (*it)->release();
    ew.release();
    before.expect_same();
    // The NTFS case volume holds the report after unmount.
    EXPECT_NE(names_on(D + "/ntfs.img").find("report.txt"), std::string::npos);
    const auto fat = shell("mdir -i " + q(D + "/fat.img") + " ::");
    if (fat.status == 0) {
        EXPECT_NE(fat.out.find("report.txt"), std::string::npos) << fat.out;
    }
}

// An examiner who is not root, with root's mounts: the NTFS case drive the
// desktop mounted through a loop device takes the report and the log of a
// plain image, for vok, the walker and the lister; root's ntfs-3g of the
// very image read (straight, or through a loop device) stays refused; the
// triage ZIP under root's fuse-zip and the tar under archivemount take no
// output. Root's daemons cannot be looked at: that is said.
TEST(FuseStorage, ANonRootExaminerWithRootsMounts) {
    VOK_NEEDS("fuse", "loop", "other-user", "proc", "sys");
    const std::string missing = missing_for_fuse({"fuse-zip", "archivemount", "zip", "tar"});
    if (!missing.empty()) VOK_SKIP() << missing;
    sample_volume v;
    if (!v.why.empty()) VOK_SKIP() << v.why;
    const std::string D = v.D;
    const auto q = [](const std::string& p) { return sh_quoted(p); };
    const std::string plain = D + "/plain.img", straight = D + "/straight.img", looped = D + "/looped.img",
                      zipped = D + "/collection.zip", tarred = D + "/collection.tar", drive_img = D + "/drive.img";
    for (const std::string& p : {plain, straight, looped}) v.copy_to(p);
    ASSERT_EQ(shell("cd " + q(D) + " && zip -q collection.zip ev.img && tar cf collection.tar ev.img && truncate -s 16M "
                    "drive.img && mkntfs -F -Q -q drive.img 2>/dev/null && chmod 0777 . && chmod 0666 *.img *.zip *.tar")
                  .status,
              0);
    const kept_bytes before({plain, zipped, tarred});
    // As a desktop mounts an external drive: a loop device, every user
    // writing.
    const auto bound = vok_test::run_process("losetup", {"-f", "--show", drive_img});
    if (bound.status != 0) VOK_SKIP() << "losetup: " << bound.err;
    const std::string drive_dev = first_line(bound.out);
    struct detached_at_end {
        std::string device;
        ~detached_at_end() {
            std::string left;
            if (!vok_test::detach_loop(device, &left)) ADD_FAILURE() << left;
        }
    } detach{drive_dev};
    mounted_at drive(D + "/drive", "ntfs-3g -o umask=0 " + q(drive_dev) + " " + q(D + "/drive"), true);
    mounted_at m1(D + "/m1", "ntfs-3g " + q(straight) + " " + q(D + "/m1"), true);
    loop_mount m2(looped, D + "/m2");
    mounted_at z(D + "/z", "fuse-zip -r -o allow_other " + q(zipped) + " " + q(D + "/z"), true);
    mounted_at t(D + "/t", "archivemount -o readonly,allow_other " + q(tarred) + " " + q(D + "/t"), true);
    for (const mounted_at* m : {&drive, &m1, &z, &t})
        if (!m->mounted) VOK_SKIP() << "a FUSE file system could not be mounted: " << m->why;
    if (!m2.mounted) VOK_SKIP() << m2.why;
    const vok_test::reachable_copies reachable({VOK_EXE, VOK_WALKER_DRIVER, VOK_LISTER_DRIVER});
    const std::string nv = q(reachable.of(VOK_EXE)), nw = q(reachable.of(VOK_WALKER_DRIVER)),
                      nl = q(reachable.of(VOK_LISTER_DRIVER));
    const auto as_nobody = [&](const std::string& command) {
        return shell(vok_test::as_nobody_shell() + "sh -c " + q("cd " + D + " && " + command));
    };
    const std::string dr = D + "/drive";
    expect_written(as_nobody(nv + " -quiet -image plain.img -out drive/report.txt"), dr + "/report.txt", "vok -out");
    expect_written(as_nobody(nv + " -quiet -image plain.img >> drive/case.log 2>&1"), dr + "/case.log", "vok >> log");
    for (const std::string& form : {nw + " -image plain.img -out drive/walk.txt",
                                    nl + " plain.img 0 / 1 paths -diags drive/list.log > drive/list.txt"}) {
        const auto got = as_nobody(form);
        EXPECT_EQ(got.status, 0) << form << "\n" << got.err;
        EXPECT_EQ(got.err.find("prob "), std::string::npos) << form << "\n" << got.err;
    }
    expect_noted_refusal(as_nobody(nv + " -quiet -image straight.img -out m1/r.txt"), on_fs("results file", "m1/r.txt"),
                         "root's ntfs-3g of the image read");
    expect_noted_refusal(as_nobody(nv + " -quiet -image looped.img -out m2/r.txt"), on_fs("results file", "m2/r.txt"),
                         "root's ntfs-3g of the image read, through a loop device");
    expect_noted_refusal(as_nobody(nv + " -quiet -image z/ev.img -out collection.zip"),
                         maybe_storage("results file", "collection.zip"), "the ZIP under root's fuse-zip");
    expect_noted_refusal(as_nobody(nv + " -quiet -image t/ev.img -out collection.tar"),
                         maybe_storage("results file", "collection.tar"), "the tar under root's archivemount");
    for (mounted_at* m : {&t, &z, &m1, &drive}) m->release();
    m2.release();
    before.expect_same();
    for (const std::string& image : {straight, looped}) v.expect_kept(image, true);
    const std::string on_drive = names_on(drive_img);
    for (const char* name : {"report.txt", "case.log", "walk.txt", "list.log"})
        EXPECT_NE(on_drive.find(name), std::string::npos) << name << "\n" << on_drive;
}

// /proc mounted with hidepid=2 (a hardened host), in a mount namespace of
// its own: root's processes are not listed to another user, and that is
// known and said. Root's ntfs-3g of the image is judged by its source: the
// image read as "-partition" of its mount is refused as an output, and so
// is an E01 beside it; a report in the examiner's folder is written.
TEST(FuseStorage, ProcMountedWithHidepid) {
    VOK_NEEDS("fuse", "namespace", "other-user", "proc", "sys");
    const std::string missing = missing_for_fuse({"ewfacquire", "setpriv"});
    if (!missing.empty()) VOK_SKIP() << missing;
    sample_volume v;
    if (!v.why.empty()) VOK_SKIP() << v.why;
    const std::string D = v.D;
    const auto q = [](const std::string& p) { return sh_quoted(p); };
    ASSERT_EQ(shell("cd " + q(D) + " && mkdir evid own && ewfacquire -q -u -c none -t evid/ev " + q(v.image) +
                    " >/dev/null 2>&1 && cp " + q(v.image) + " plain.img && chmod 0777 . evid own && chmod 0666 ev.img "
                    "plain.img evid/ev.E01")
                  .status,
              0);
    const kept_bytes before({D + "/evid/ev.E01", D + "/plain.img"});
    mounted_at nm(D + "/nm", "ntfs-3g -o ro " + q(v.image) + " " + q(D + "/nm"), true);
    if (!nm.mounted) VOK_SKIP() << nm.why;
    const vok_test::reachable_copies reachable({VOK_EXE});
    const std::string nv = q(reachable.of(VOK_EXE));
    const auto hidden_pids = [&](const std::string& command) {
        return vok_test::run_process(
            "unshare", {"-m", "--propagation", "private", "sh", "-c",
                        "mount -t proc -o hidepid=2 proc /proc && " + vok_test::as_nobody_shell() + "sh -c " +
                            q("cd " + D + " && " + command)});
    };
    const std::string note = "note: the FUSE daemons of other users (/proc is mounted with hidepid) could not be found; "
                             "refused in its place: outputs over disk images, evidence containers and volumes\n";
    const auto partition = hidden_pids(nv + " -quiet -partition nm -out ev.img");
    EXPECT_EQ(partition.status, 1) << partition.err;
    EXPECT_EQ(partition.err, note + input("results file", "ev.img"));
    const auto e01 = hidden_pids(nv + " -quiet -image plain.img -out evid/ev.E01");
    EXPECT_EQ(e01.status, 1) << e01.err;
    EXPECT_EQ(e01.err, note + maybe_storage("results file", "evid/ev.E01"));
    const auto own = hidden_pids(nv + " -quiet -image plain.img -out own/report.txt");
    expect_written(own, D + "/own/report.txt", "a report in the examiner's folder");
    EXPECT_EQ(own.err, note);
    nm.release();
    before.expect_same();
    v.expect_kept(v.image);
}

// An ntfs-3g mount of the image made in another mount namespace, absent
// from this one's table, reached through /proc/PID/root: its daemon holds
// the image read, so the file system it serves is read, known by its
// number.
TEST(FuseStorage, AMountOfAnotherNamespace) {
    VOK_NEEDS("fuse", "namespace", "proc", "sys");
    const std::string missing = missing_for_fuse({});
    if (!missing.empty()) VOK_SKIP() << missing;
    sample_volume v;
    if (!v.why.empty()) VOK_SKIP() << v.why;
    const std::string D = v.D, P = D + "/apart", pid_file = D + "/pid";
    const auto q = [](const std::string& p) { return sh_quoted(p); };
    ASSERT_EQ(::mkdir(P.c_str(), 0755), 0);
    const auto started = shell("unshare -m --propagation private sh -c " +
                               q("ntfs-3g " + q(v.image) + " " + q(P) + " && echo $$ > " + q(pid_file) + " && exec sleep 120") +
                               " > /dev/null 2>&1 &");
    ASSERT_EQ(started.status, 0);
    std::string pid;
    for (int tries = 0; tries < 100 && pid.empty(); ++tries) {
        pid = first_line(vok_test::read_file(pid_file));
        if (pid.empty()) ::usleep(50000);
    }
    if (pid.empty()) VOK_SKIP() << "ntfs-3g could not mount in a namespace of its own";
    struct ended_at_end {
        std::string pid;
        ~ended_at_end() {
            if (!pid.empty()) vok_test::run_process("kill", {pid});
        }
    } end{pid};
    const std::string there = "/proc/" + pid + "/root" + P;
    expect_refused(hidden::nothing, {
        {"vok, -out into it", vok + " -quiet -image " + q(v.image) + " -out " + q(there + "/r.txt"),
         on_fs("results file", there + "/r.txt")},
        {"walker, -out into it", walker + " -image " + q(v.image) + " -out " + q(there + "/r.txt"),
         on_fs("results file", there + "/r.txt")},
    });
    const auto beside = shell(vok + " -quiet -image " + q(v.image) + " -out " + q(D + "/r.txt"));
    expect_written(beside, D + "/r.txt", "beside the image");
    vok_test::run_process("kill", {pid});
    end.pid.clear();
    for (int tries = 0; tries < 100 && shell("pgrep -f " + q("ntfs-3g " + v.image)).status == 0; ++tries) ::usleep(50000);
    v.expect_kept(v.image, true);
}

namespace {

// The sample volume in a container qemu-img makes (`convert_options`, as
// "-O vpc -o subformat=fixed"), read through the view its libyal reader
// mounts (`mounter`, whose one file is `view_name`). The container, the view
// and a new file in the view take no output from any of the three programs
// reading the view; a report and a log in the case folder beside the
// container are written. After unmount the container keeps its bytes and
// its volume its names.
void expect_container_guarded(const std::string& container_name, const std::string& convert_options,
                              const std::string& mounter, const std::string& view_name) {
    sample_volume v;
    if (!v.why.empty()) VOK_SKIP() << v.why;
    const std::string D = v.D, container = D + "/case/" + container_name, M = D + "/view";
    const auto q = [](const std::string& p) { return sh_quoted(p); };
    const auto made = shell("mkdir " + q(D + "/case") + " && qemu-img convert -f raw " + convert_options + " " + q(v.image) +
                            " " + q(container));
    ASSERT_EQ(made.status, 0) << made.err;
    const kept_bytes before({container});
    mounted_at m(M, mounter + " " + q(container) + " " + q(M) + " >/dev/null", true);
    if (!m.mounted) VOK_SKIP() << mounter << " could not mount " << container_name << ": " << m.why;
    const std::string view = M + "/" + view_name;
    std::vector<refused_row> rows = three_programs("the container", view, container, input);
    for (const auto& more : {three_programs("the view itself", view, view, input),
                             three_programs("a new file in the view", view, M + "/r.txt", on_fs)})
        rows.insert(rows.end(), more.begin(), more.end());
    expect_refused(hidden::nothing, rows);
    const std::string report = D + "/case/report.txt", log = D + "/case/case.log";
    for (int time = 0; time < 2; ++time) {
        const auto written = shell(vok + " -quiet -image " + q(view) + " -out " + q(report));
        expect_written(written, report, container_name + ", the report");
        EXPECT_EQ(written.err, "");
    }
    expect_written(shell(vok + " -quiet -image " + q(view) + " >> " + q(log) + " 2>&1"), log, container_name + ", the log");
    for (const std::string& form : {walker + " -image " + q(view) + " -out " + q(D + "/case/walk.txt"),
                                    lister + " " + q(view) + " 0 / 1 paths -diags " + q(D + "/case/list.log")}) {
        const auto got = shell(form + " > /dev/null");
        EXPECT_EQ(got.status, 0) << form << "\n" << got.err;
        EXPECT_EQ(got.err.find("prob "), std::string::npos) << form << "\n" << got.err;
    }
    m.release();
    EXPECT_EQ(::access((M + "/r.txt").c_str(), F_OK), -1);
    before.expect_same();
    const std::string back = D + "/back.img";
    ASSERT_EQ(shell("qemu-img convert -O raw " + q(container) + " " + q(back)).status, 0);
    EXPECT_EQ(names_on(back), v.names) << container_name;
}

}  // namespace

// A VHD (fixed and dynamic) read through vhdimount's view.
TEST(FuseStorage, AVhdThroughVhdimount) {
    VOK_NEEDS("fuse", "proc", "sys");
    const std::string missing = missing_for_fuse({"qemu-img", "vhdimount"});
    if (!missing.empty()) VOK_SKIP() << missing;
    {
        SCOPED_TRACE("fixed");
        expect_container_guarded("ev.vhd", "-O vpc -o subformat=fixed", "vhdimount", "vhdi1");
    }
    {
        SCOPED_TRACE("dynamic");
        expect_container_guarded("dyn.vhd", "-O vpc -o subformat=dynamic", "vhdimount", "vhdi1");
    }
}

// A qcow2 image read through qcowmount's view.
TEST(FuseStorage, AQcow2ThroughQcowmount) {
    VOK_NEEDS("fuse", "proc", "sys");
    const std::string missing = missing_for_fuse({"qemu-img", "qcowmount"});
    if (!missing.empty()) VOK_SKIP() << missing;
    expect_container_guarded("ev.qcow2", "-O qcow2", "qcowmount", "qcow1");
}
