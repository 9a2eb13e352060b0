/*
 * Copies byte ranges between plain files and disk devices and checks the results byte for byte.
 * The devices are ordinary files opened as RAW_DISK_IO, so no test needs a real disk. The usual
 * path is to build source bytes that tell their position, run one copy, read the target back and
 * compare both the copied range and what lies around it. Calls with bad offsets, null arguments or
 * unopened devices follow on the same objects and must return false.
 */
#include "disk/disk_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "disk/raw_disk_io.h"
#include "drive_sandbox.h"
#include "frame/io/fileio.h"
#include "frame/options/cmd_params.h"
#include "partition_images.h"
#include "support/test_support.h"
#include "util/text/uni.h"

namespace {

// Byte i is (i * 131 + seed) % 251, so seed 1 gives 1, 132, 12 and so on. The sequence repeats
// after 251 bytes, which does not divide 512: a copy that is off by a sector shows up as a
// mismatch.
std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + seed) % 251);
    return s;
}

cmd_params quiet_options() {
    cmd_params o(0, false);
    o.progress = 0;
    return o;
}

}  // namespace

TEST(DiskCopy, FileOntoDevice) {
    vok_test::temp_dir tmp;
    const std::string source_bytes = pattern(100000, 1);
    uni::fileio source(tmp.write("src.bin", source_bytes), false, false);
    const std::string target_path = tmp.write("target.img", std::string(1 << 20, '\0'));
    cmd_params options = quiet_options();
    {
        RAW_DISK_IO target(target_path, true);
        ASSERT_TRUE(target.opened);
        // The length ~0ull asks for more than the source has, so the copy ends with the source:
        // 100000 bytes land at 4096 to 104095.
        EXPECT_TRUE(write_file_to_disk(target, &source, 0, 4096, ~0ull, &options));
        // A target offset at the target's end copies nothing and succeeds.
        EXPECT_TRUE(write_file_to_disk(target, &source, 0, 1 << 20, 10, &options));
        // One byte past the source's 100000 bytes is refused, and so is one byte past the target's
        // end below, although the end itself was accepted.
        EXPECT_FALSE(write_file_to_disk(target, &source, 100001, 0, 10, &options));
        EXPECT_FALSE(write_file_to_disk(target, &source, 0, (1 << 20) + 1, 10, &options));
        EXPECT_FALSE(write_file_to_disk(target, nullptr, 0, 0, 10, &options));
        EXPECT_FALSE(write_file_to_disk(target, &source, 0, 0, 10, nullptr));
    }
    // The writable device has gone out of scope by now, so the file is read back after its
    // lifetime has ended.
    const std::string after = vok_test::read_file(target_path);
    ASSERT_EQ(after.size(), 1u << 20);
    EXPECT_EQ(after.substr(4096, 100000), source_bytes);
    EXPECT_EQ(after.substr(0, 4096), std::string(4096, '\0'));
    EXPECT_EQ(after.substr(104096), std::string((1 << 20) - 104096, '\0'));

    // Without the second argument the device is opened for reading only, and the write must be
    // refused.
    RAW_DISK_IO read_only(target_path);
    EXPECT_FALSE(write_file_to_disk(read_only, &source, 0, 0, 512, &options));
}

TEST(DiskCopy, OntoPhysicalDriveInTheScratchFolder) {
    vok_test::temp_dir tmp;
    const std::string source_bytes = pattern(20000, 2);
    RAW_DISK_IO source(tmp.write("src.img", source_bytes));
    // Drive number 1 is the file sdb in the sandbox folder, so the copy never reaches a real
    // drive.
    const std::string drive = disk_test::sandbox_root() + "/sdb";
    {
        std::FILE* f = std::fopen(drive.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string zeros(65536, '\0');
        std::fwrite(zeros.data(), 1, zeros.size(), f);
        std::fclose(f);
    }
    cmd_params options = quiet_options();
    EXPECT_TRUE(copy_to_physical_drive(source, 1, 100, 512, 5000, &options));
    const std::string after = vok_test::read_file(drive);
    EXPECT_EQ(after.substr(512, 5000), source_bytes.substr(100, 5000));
    // The copy ends at byte 5512, inside the sector that spans 5120 to 5631. The rest of that
    // sector must keep its old contents, so a write in whole sectors has to preserve them.
    EXPECT_EQ(after.substr(5512, 100), std::string(100, '\0'));
    EXPECT_EQ(after.size(), 65536u);
    EXPECT_FALSE(copy_to_physical_drive(source, 20, 0, 0, 10, &options));
    EXPECT_FALSE(copy_to_physical_drive(source, 1, 0, 0, 10, nullptr));
    // The drive file lies outside tmp, so the test has to remove it itself.
    std::filesystem::remove(drive);
}

TEST(DiskCopy, DeviceIntoFile) {
    vok_test::temp_dir tmp;
    const std::string bytes = pattern(2048, 3);
    RAW_DISK_IO source(tmp.write("dev.img", bytes));
    cmd_params options = quiet_options();
    const std::string out = tmp.file("out.bin");
    EXPECT_TRUE(copy_disk_to_file(source, uni::to_wide(out), 512, 1000, &options, false));
    EXPECT_EQ(vok_test::read_file(out), bytes.substr(512, 1000));
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // From 512, 2000 bytes would run past the 2048-byte device, so the copy is cut to 1536 bytes
    // and still succeeds. With the last argument false, the earlier output is replaced.
    EXPECT_TRUE(copy_disk_to_file(source, uni::to_wide(out), 512, 2000, &options, false));
    EXPECT_EQ(vok_test::read_file(out), bytes.substr(512));
    // With the last argument true, the 10 bytes go after the 1536 already in the file.
    EXPECT_TRUE(copy_disk_to_file(source, uni::to_wide(out), 0, 10, &options, true));
    EXPECT_EQ(vok_test::read_file(out), bytes.substr(512) + bytes.substr(0, 10));
    // A source offset at the device's end fails here, unlike a target offset at the end in
    // write_file_to_disk.
    EXPECT_FALSE(copy_disk_to_file(source, uni::to_wide(out), 2048, 10, &options, false));
    EXPECT_FALSE(copy_disk_to_file(source, uni::to_wide(tmp.file("no/such/dir/x")), 0, 10, &options, false));
    RAW_DISK_IO closed;
    EXPECT_FALSE(copy_disk_to_file(closed, uni::to_wide(out), 0, 10, &options, false));
}

TEST(DiskCopy, EqualsDd) {
    VOK_NEED_PARTITION_IMAGES(dir);
    const std::string image = dir + "/ntfs_1mib.img";
    vok_test::temp_dir tmp;
    RAW_DISK_IO source(image);
    cmd_params options = quiet_options();
    const std::string ours = tmp.file("ours.bin");
    ASSERT_TRUE(copy_disk_to_file(source, uni::to_wide(ours), 0x100000, 0x300000, &options, false));
    // dd serves as an independent reference for the same range: 2048 * 512 = 0x100000 bytes
    // skipped and 6144 * 512 = 0x300000 copied.
    const auto dd = vok_test::run_process("/usr/bin/env", {"dd", "if=" + image, "of=" + tmp.file("dd.bin"), "bs=512",
                                                           "skip=2048", "count=6144", "status=none"});
    ASSERT_EQ(dd.status, 0) << dd.err;
    const std::string theirs = vok_test::read_file(tmp.file("dd.bin"));
    // dd also succeeds when its input ends early, so the size is checked first; otherwise two
    // equally short files would pass as equal.
    EXPECT_EQ(theirs.size(), 0x300000u);
    EXPECT_TRUE(vok_test::read_file(ours) == theirs);
}

TEST(DiskCopy, ListedSectors) {
    vok_test::temp_dir tmp;
    std::string bytes;
    for (int s = 0; s < 10; ++s) bytes += std::string(512, char('a' + s));
    RAW_DISK_IO device(tmp.write("sectors.img", bytes));
    const std::vector<uint32_t> list = {7, 3};
    std::vector<uint8_t> out;
    // The size goes in as the most bytes wanted and comes back as the bytes delivered.
    uint32_t size = 0xFFFFFFFF;
    ASSERT_TRUE(read_listed_sectors(device, out, size, 0, list, 512, 0));
    EXPECT_EQ(size, 1024u);
    // Sectors come in the order of the list, not of the disk: 7 ('h') before 3 ('d').
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string(512, 'h') + std::string(512, 'd'));
    size = 600;
    ASSERT_TRUE(read_listed_sectors(device, out, size, 0, list, 512, 0));
    EXPECT_EQ(size, 600u);
    // A limit of 600 still leaves two whole sectors in the buffer, so the valid length is size,
    // not out.size().
    EXPECT_EQ(out.size(), 1024u);
    size = 0xFFFFFFFF;
    // Starting at list index 1 picks sector 3, and the base of 512 bytes moves the read one sector
    // on, to sector 4 ('e').
    ASSERT_TRUE(read_listed_sectors(device, out, size, 1, list, 512, 512));
    EXPECT_EQ(size, 512u);
    EXPECT_EQ(out[0], 'e');
    size = 0xFFFFFFFF;
    // A start index past the list's end is no error: the call succeeds with nothing delivered.
    EXPECT_TRUE(read_listed_sectors(device, out, size, 5, list, 512, 0));
    EXPECT_EQ(size, 0u);
    size = 512;
    EXPECT_FALSE(read_listed_sectors(device, out, size, 0, {20}, 512, 0));
    size = 512;
    EXPECT_FALSE(read_listed_sectors(device, out, size, 0, list, 1000, 0));
    EXPECT_FALSE(read_listed_sectors(device, out, size, 0, list, 0, 0));
    size = 0;
    EXPECT_FALSE(read_listed_sectors(device, out, size, 0, list, 512, 0));
    RAW_DISK_IO closed;
    size = 512;
    EXPECT_FALSE(read_listed_sectors(closed, out, size, 0, list, 512, 0));
}
