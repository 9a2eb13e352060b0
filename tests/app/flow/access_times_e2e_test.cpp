// A volume mounted read-write by ntfs-3g over a loop device (as a desktop
// mounts a USB drive), its times as the evidence has them: every road that
// reads it leaves the image's bytes and the records' access times (istat,
// after unmounting) as they were. ntfs-3g keeps access times itself, deaf to
// O_NOATIME: the folder walk takes the volume from the device the daemon
// holds instead (said), or is refused with the way out where that device
// cannot be found; -mftscan finds the recycle folders on the device, never by
// listing the mount. A read-only mount is walked as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "app/flow/guard_e2e.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

using namespace guard_e2e;

const std::string vok = sh_quoted(VOK_EXE);
const std::string sid = "S-1-5-21-7-1001";

// What istat says of every record of the recycle folder: their access
// times among the rest.
std::string istat_all(const std::string& image, const std::vector<std::string>& records) {
    std::string out;
    for (const std::string& r : records) out += vok_test::run_process("istat", {image, r}).out;
    return out;
}

// An NTFS volume made at `image` through a mount at `m` (an empty folder):
// a recycle folder with one index file and its payload, their times set back
// to 2020; the records of those four (as fls numbers them), its bytes and
// what istat says of them, as made.
struct recycle_volume {
    std::string why;      // it could not be made (a skip)
    std::string problem;  // it was made, but not as meant (a failure)
    std::vector<std::string> records;
    std::string bytes, times;

    recycle_volume(const std::string& image, const std::string& m) {
        const std::string bin = m + "/$Recycle.Bin", sids = bin + "/" + sid;
        const auto made = shell(
            "set -e; truncate -s 16M " + sh_quoted(image) + "; mkntfs -F -Q -q " + sh_quoted(image) +
            " 2>/dev/null; ntfs-3g " + sh_quoted(image) + " " + sh_quoted(m) + "; mkdir -p " + sh_quoted(sids) +
            "; printf '" + printf_escaped(app_test::make_i_v2("C:\\a.txt", 16)) + "' > " +
            sh_quoted(sids + "/$IABC123.txt") + "; printf payload > " + sh_quoted(sids + "/$RABC123.txt") +
            "; touch -a -m -d '2020-01-02 03:04:05' " + sh_quoted(bin) + " " + sh_quoted(sids) + " " +
            sh_quoted(sids + "/$IABC123.txt") + " " + sh_quoted(sids + "/$RABC123.txt") + "; fusermount -u " +
            sh_quoted(m));
        if (made.status != 0) {
            why = "the volume could not be made: " + made.err;
            return;
        }
        const auto listed = vok_test::run_process("sh", {"-c", "fls -r -p " + sh_quoted(image) + " | grep Recycle"});
        for (size_t at = 0; at < listed.out.size();) {
            const size_t end = listed.out.find('\n', at);
            const std::string line = listed.out.substr(at, end - at);
            const size_t start = line.find(' ') + 1, stop = line.find_first_of("-:", start);
            if (start != 0 && stop != std::string::npos) records.push_back(line.substr(start, stop - start));
            at = end == std::string::npos ? listed.out.size() : end + 1;
        }
        bytes = vok_test::read_file(image);
        times = istat_all(image, records);
        if (records.size() != 4) problem = "not the four records of the recycle folder: " + listed.out;
        else if (times.find("Accessed:\t2020-01-02 03:04:05") == std::string::npos) problem = "times not set: " + times;
    }
};

}  // namespace

TEST(AccessTimes, ReadWriteFuseMountIsReadWithoutATrace) {
    VOK_NEEDS("loop", "fuse", "proc", "sys");
    const std::string missing = missing_loop_mount_tools();
    if (!missing.empty()) VOK_SKIP() << missing;
    vok_test::temp_dir dir;
    const std::string D = real(dir.path()), image = D + "/ev.img", m = D + "/m", bin = m + "/$Recycle.Bin";
    ASSERT_EQ(::mkdir(m.c_str(), 0755), 0);
    const recycle_volume v(image, m);
    if (!v.why.empty()) VOK_SKIP() << v.why;
    ASSERT_EQ(v.problem, "");
    const std::vector<std::string>& records = v.records;
    const std::string &bytes = v.bytes, &times = v.times;

    const auto attached = vok_test::run_process("losetup", {"-f", "--show", image});
    if (attached.status != 0) VOK_SKIP() << "losetup: " << attached.err;
    const std::string device = first_line(attached.out);
    struct detached_at_end {
        std::string device;
        ~detached_at_end() {
            std::string left;
            if (!vok_test::detach_loop(device, &left)) ADD_FAILURE() << left;
        }
    } detach{device};

    const std::string row = "C:\\a.txt";
    struct road {
        std::string label;
        std::string mount_options;  // ntfs-3g's
        std::string args;
        int status;
        std::string err;
        bool rows;
    };
    const std::string note = "note: " + m + "/: mounted read-write by FUSE, whose reading sets the access times of what "
                             "it reads: its volume is read from " + device + ", as -mftscan reads it\n";
    const std::vector<road> roads = {
        {"the folders of a read-write mount", "", "-partition " + sh_quoted(m), 0, note, true},
        {"-mftscan of a read-write mount", "", "-partition " + sh_quoted(m) + " -mftscan", 0, "", true},
        {"the device under a read-write mount", "", "-partition " + sh_quoted(device) + " -mftscan", 0, "", true},
        {"the folders of a read-only mount", "-o ro", "-partition " + sh_quoted(m), 0, "", true},
    };
    for (const road& r : roads) {
        mounted_at at(m, "ntfs-3g " + r.mount_options + " " + sh_quoted(device) + " " + sh_quoted(m), true);
        ASSERT_TRUE(at.mounted) << at.why;
        const std::string out = D + "/r.txt";
        const auto got = shell(vok + " -quiet " + r.args + " -out " + sh_quoted(out));
        at.release();
        EXPECT_EQ(got.status, r.status) << r.label << "\n" << got.err;
        EXPECT_EQ(got.err, r.err) << r.label;
        EXPECT_EQ(vok_test::read_file(out).find(row) != std::string::npos, r.rows) << r.label << "\n"
                                                                                   << vok_test::read_file(out);
        EXPECT_TRUE(vok_test::read_file(image) == bytes) << r.label << ": the image changed";
        EXPECT_EQ(istat_all(image, records), times) << r.label;
        ::unlink(out.c_str());
    }

    // The image mounted by its name, then moved: the mount table names no
    // file, but the daemon serving the mount still holds the image, which
    // is read in its place (found by the daemon's tie to the mount).
    const std::string moved = D + "/moved.img", kept = D + "/kept.img";
    {
        mounted_at by_name(m, "ntfs-3g " + sh_quoted(image) + " " + sh_quoted(m), true);
        ASSERT_TRUE(by_name.mounted) << by_name.why;
        ASSERT_EQ(::rename(image.c_str(), moved.c_str()), 0);
        const auto read = shell(vok + " -quiet -partition " + sh_quoted(m) + " -out " + sh_quoted(D + "/r.txt"));
        by_name.release();
        EXPECT_EQ(read.status, 0) << read.err;
        EXPECT_EQ(read.err, "note: " + m + "/: mounted read-write by FUSE, whose reading sets the access times of what "
                            "it reads: its volume is read from " + moved + ", as -mftscan reads it\n");
        EXPECT_NE(vok_test::read_file(D + "/r.txt").find(row), std::string::npos);
        EXPECT_TRUE(vok_test::read_file(moved) == bytes);
        EXPECT_EQ(istat_all(moved, records), times);
    }
    // The name the daemon opened removed (another name of the image kept):
    // what it holds has no name that leads to it, and the folders are not
    // walked.
    ASSERT_EQ(::link(moved.c_str(), kept.c_str()), 0);
    mounted_at by_name(m, "ntfs-3g " + sh_quoted(moved) + " " + sh_quoted(m), true);
    ASSERT_TRUE(by_name.mounted) << by_name.why;
    ASSERT_EQ(::unlink(moved.c_str()), 0);
    const auto refused = shell(vok + " -quiet -partition " + sh_quoted(m) + " -out " + sh_quoted(D + "/r2.txt"));
    by_name.release();
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "prob opening partition: " + m +
                               "/: mounted read-write by FUSE, whose reading sets the access times of what it reads, "
                               "and the device or image it reads cannot be found: mount it read-only, or name that "
                               "device or image (-partition <device> -mftscan)\n");
    EXPECT_TRUE(vok_test::read_file(kept) == bytes);
    EXPECT_EQ(istat_all(kept, records), times);
}

// The same volume in a folder whose name holds a comma (the mount table's
// source is cut there), mounted read-write by its name: the folder road reads
// the image the daemon holds, and every road that would read through the
// mount (a file, a list, a folder listed, a folder with the mount in its
// tree, a folder below the mount point) is refused before anything is read,
// and an index file reached through a link onto it is not read,
// its standard error a file (judged at exit against the command line, never
// by listing the mount). After every run the image keeps its bytes and the
// records their access times.
TEST(AccessTimes, EveryHostRoadOnAReadWriteMountLeavesTheImageAsItWas) {
    VOK_NEEDS("fuse", "proc", "sys");
    const std::string missing = missing_loop_mount_tools();
    if (!missing.empty()) VOK_SKIP() << missing;
    vok_test::temp_dir dir, outputs;
    const std::string D = real(dir.path()), O = real(outputs.path()), folder = D + "/case,1", image = folder + "/ev.img",
                      m = D + "/m", bin = m + "/$Recycle.Bin", sids = bin + "/" + sid, index = sids + "/$IABC123.txt";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(m.c_str(), 0755), 0);
    const recycle_volume v(image, m);
    if (!v.why.empty()) VOK_SKIP() << v.why;
    ASSERT_EQ(v.problem, "");

    const std::string why = "mounted read-write by FUSE, whose reading sets the access times of what it reads";
    const auto refused = [&](const std::string& what, const std::string& path, const std::string& where) {
        return "prob opening " + what + ": " + path + ": " + where + ", " + why +
               ": mount it read-only, or read that volume (-partition " + m + ")\n";
    };
    const std::string on_it = "it lies on " + m;
    struct road {
        std::string label;
        std::string command;  // vok's arguments, and what feeds it
        int status;
        std::string err;
    };
    const std::string note =
        "note: " + m + "/: " + why + ": its volume is read from " + image + ", as -mftscan reads it\n";
    const std::vector<road> roads = {
        {"the folders of the mount", "-partition " + sh_quoted(m), 0, note},
        {"-mftscan of the mount", "-partition " + sh_quoted(m) + " -mftscan", 0, ""},
        {"a folder below the mount point", "-partition " + sh_quoted(bin), 1, refused("partition", bin + "/", on_it)},
        {"-file", "-file " + sh_quoted(index), 1, refused("file", index, on_it)},
        {"-enumdir on the mount", "-enumdir " + sh_quoted(bin) + " -num_subdirs 1", 1, refused("folder", bin, on_it)},
        {"-enumdir of a folder the mount is in", "-enumdir " + sh_quoted(D) + " -num_subdirs 1", 1,
         "prob opening folder: " + D + ": " + m + " in it is " + why +
             ": mount it read-only, or read that volume (-partition " + m + ")\n"},
        {"-pipe of a file", "-pipe < " + sh_quoted(O + "/file.lst"), 1, refused("file", index, on_it)},
        {"-pipe of a folder", "-pipe < " + sh_quoted(O + "/folder.lst"), 1, refused("folder", sids, on_it)},
        // A listed link is judged by where it leads, before anything is read.
        {"-pipe of a link onto the mount", "-pipe < " + sh_quoted(O + "/link.lst"), 1,
         refused("file", O + "/linked/$IABC123.txt", on_it)},
        // The folder listed is the examiner's; the link in it leads onto the
        // mount: the index file is judged again when it is to be read.
        {"-enumdir of a folder holding a link onto the mount", "-enumdir " + sh_quoted(O + "/linked"), 1,
         "prob reading index file: " + O + "/linked/$IABC123.txt: " + on_it + ", " + why + ": not read\n"},
    };
    ASSERT_EQ(::mkdir((O + "/linked").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(index.c_str(), (O + "/linked/$IABC123.txt").c_str()), 0);
    ASSERT_TRUE(platform::write_new_file(O + "/file.lst", (index + "\n").data(), index.size() + 1));
    ASSERT_TRUE(platform::write_new_file(O + "/folder.lst", (sids + "\n").data(), sids.size() + 1));
    const std::string link_line = O + "/linked/$IABC123.txt\n";
    ASSERT_TRUE(platform::write_new_file(O + "/link.lst", link_line.data(), link_line.size()));
    for (const road& r : roads) {
        mounted_at at(m, "ntfs-3g " + sh_quoted(image) + " " + sh_quoted(m), true);
        ASSERT_TRUE(at.mounted) << at.why;
        const std::string out = O + "/r.txt", err = O + "/err.txt";
        const auto got = shell(vok + " -quiet " + r.command + " -out " + sh_quoted(out) + " 2> " + sh_quoted(err));
        at.release();
        EXPECT_EQ(got.status, r.status) << r.label << "\n" << vok_test::read_file(err);
        EXPECT_EQ(vok_test::read_file(err), r.err) << r.label;
        EXPECT_EQ(vok_test::read_file(out).find("C:\\a.txt") != std::string::npos, r.status == 0) << r.label;
        EXPECT_TRUE(vok_test::read_file(image) == v.bytes) << r.label << ": the image changed";
        EXPECT_EQ(istat_all(image, v.records), v.times) << r.label;
        ::unlink(out.c_str());
    }
}
