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

}  // namespace

TEST(AccessTimes, ReadWriteFuseMountIsReadWithoutATrace) {
    VOK_NEEDS("loop", "fuse", "proc", "sys");
    const std::string missing = missing_loop_mount_tools();
    if (!missing.empty()) VOK_SKIP() << missing;
    vok_test::temp_dir dir;
    const std::string D = real(dir.path()), image = D + "/ev.img", m = D + "/m", bin = m + "/$Recycle.Bin";
    ASSERT_EQ(::mkdir(m.c_str(), 0755), 0);
    const auto made = shell(
        "set -e; truncate -s 16M " + sh_quoted(image) + "; mkntfs -F -Q -q " + sh_quoted(image) + " 2>/dev/null; ntfs-3g " +
        sh_quoted(image) + " " + sh_quoted(m) + "; mkdir -p " + sh_quoted(bin + "/" + sid) + "; printf '" +
        printf_escaped(app_test::make_i_v2("C:\\a.txt", 16)) + "' > " + sh_quoted(bin + "/" + sid + "/$IABC123.txt") + "; printf payload > " +
        sh_quoted(bin + "/" + sid + "/$RABC123.txt") + "; touch -a -m -d '2020-01-02 03:04:05' " + sh_quoted(bin) + " " +
        sh_quoted(bin + "/" + sid) + " " + sh_quoted(bin + "/" + sid + "/$IABC123.txt") + " " +
        sh_quoted(bin + "/" + sid + "/$RABC123.txt") + "; fusermount -u " + sh_quoted(m));
    if (made.status != 0) VOK_SKIP() << "the volume could not be made: " << made.err;
    // The records of the recycle folder, its SID folder and both files.
    const auto listed = vok_test::run_process("sh", {"-c", "fls -r -p " + sh_quoted(image) + " | grep Recycle"});
    std::vector<std::string> records;
    for (size_t at = 0; at < listed.out.size();) {
        const size_t end = listed.out.find('\n', at);
        const std::string line = listed.out.substr(at, end - at);
        const size_t start = line.find(' ') + 1, stop = line.find_first_of("-:", start);
        if (start != 0 && stop != std::string::npos) records.push_back(line.substr(start, stop - start));
        at = end == std::string::npos ? listed.out.size() : end + 1;
    }
    ASSERT_EQ(records.size(), 4u) << listed.out;
    const std::string bytes = vok_test::read_file(image), times = istat_all(image, records);
    ASSERT_NE(times.find("Accessed:\t2020-01-02 03:04:05"), std::string::npos) << times;

    const auto attached = vok_test::run_process("losetup", {"-f", "--show", image});
    if (attached.status != 0) VOK_SKIP() << "losetup: " << attached.err;
    const std::string device = first_line(attached.out);
    struct detached_at_end {
        std::string device;
        ~detached_at_end() { vok_test::run_process("losetup", {"-d", device}); }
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

    // The image mounted by its name, then moved: the mount names no file
    // its daemon holds, and its folders are not walked.
    const std::string moved = D + "/moved.img";
    mounted_at by_name(m, "ntfs-3g " + sh_quoted(image) + " " + sh_quoted(m), true);
    ASSERT_TRUE(by_name.mounted) << by_name.why;
    ASSERT_EQ(::rename(image.c_str(), moved.c_str()), 0);
    const auto refused = shell(vok + " -quiet -partition " + sh_quoted(m) + " -out " + sh_quoted(D + "/r.txt"));
    by_name.release();
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "prob opening partition: " + m +
                               "/: mounted read-write by FUSE, whose reading sets the access times of what it reads, "
                               "and the device or image it reads cannot be found: mount it read-only, or name that "
                               "device or image (-partition <device> -mftscan)\n");
    EXPECT_TRUE(vok_test::read_file(moved) == bytes);
    EXPECT_EQ(istat_all(moved, records), times);
}
