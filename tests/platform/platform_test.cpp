/*
 * Checks the platform layer against real files, links and pipes: what it reports of a file by path
 * and by descriptor, the size and sector of an image, how Windows device names become host paths,
 * and where a short read counts as the end of a file. The drive prefix is state of the whole
 * process, so the tests that change it keep the old one and put it back at their end.
 */
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/test_support.h"

TEST(Platform, StatPathAndFdAgree) {
    vok_test::temp_dir d;
    std::string f = d.write("a.bin", std::string(5000, 'x'));
    platform::file_facts a, b;
    ASSERT_TRUE(platform::stat_path(f, a));
    int fd = open(f.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(platform::stat_fd(fd, b));
    close(fd);
    EXPECT_EQ(a.size, 5000u);
    EXPECT_EQ(a.ino, b.ino);
    // The top four bits of the mode hold the file type, 0x8000 for a regular file and 0xA000 for a
    // symbolic link; the mask drops the permission bits.
    EXPECT_EQ(a.mode & 0xF000, 0x8000u);
    // The struct still holds 5000 from the first call, so a size of 0 after this one shows that
    // the failing call wrote it.
    EXPECT_FALSE(platform::stat_path(d.file("missing"), a));
    EXPECT_EQ(a.size, 0u);  // cleared on failure
}

TEST(Platform, LstatDoesNotFollowLinks) {
    vok_test::temp_dir d;
    std::string f = d.write("t", "abc");
    ASSERT_EQ(symlink(f.c_str(), d.file("l").c_str()), 0);
    platform::file_facts a;
    ASSERT_TRUE(platform::stat_path(d.file("l"), a, false));
    EXPECT_EQ(a.mode & 0xF000, 0xA000u);
    ASSERT_TRUE(platform::stat_path(d.file("l"), a, true));
    EXPECT_EQ(a.mode & 0xF000, 0x8000u);
}

TEST(Platform, RegularFileGeometryBySeek) {
    vok_test::temp_dir d;
    // This makes 1543 bytes, not a whole number of sectors, so a size rounded to 1536 or 2048
    // would fail below.
    std::string f = d.write("img", std::string(3 * 512 + 7, '\0'));
    int fd = open(f.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // A position other than 0 is needed here: a call that merely went back to the start would
    // otherwise look as if it had restored it.
    ASSERT_EQ(lseek(fd, 10, SEEK_SET), 10);
    uint64_t size = 0;
    uint32_t sector = 0;
    ASSERT_TRUE(platform::device_geometry(fd, size, sector));
    EXPECT_EQ(size, 3u * 512 + 7);
    EXPECT_EQ(sector, 512u);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 10);  // position is restored
    close(fd);
    EXPECT_FALSE(platform::device_geometry(-1, size, sector));
}

TEST(Platform, PhysicalDriveNamesFollowThePrefix) {
    std::string old = platform::physical_drive_prefix();
    // The number picks a letter counted from a: 0 gives a, 2 gives c, 19 gives t, and 20 is past
    // the last drive named.
    EXPECT_EQ(platform::physical_drive_path(0), "/dev/sda");
    EXPECT_EQ(platform::physical_drive_path(19), "/dev/sdt");
    EXPECT_EQ(platform::physical_drive_path(20), "");
    platform::set_physical_drive_prefix("/tmp/x/disk");
    EXPECT_EQ(platform::physical_drive_path(2), "/tmp/x/diskc");
    platform::set_physical_drive_prefix(old);
}

TEST(Platform, ExecutablePathAndOsVersion) {
    EXPECT_FALSE(platform::executable_path().empty());
    EXPECT_FALSE(platform::os_version().empty());
}

TEST(DevicePath, WindowsNamesToHostPaths)
{
    const std::string saved = platform::physical_drive_prefix();
    // A drive number puts its letter after the whole prefix, while other device names take just
    // the prefix's folder: PhysicalDrive2 becomes sdc, and sdb1 stays sdb1 in /scratch/disks.
    platform::set_physical_drive_prefix("/scratch/disks/sd");
    struct row { const char* in; bool ok; const char* out; } rows[] = {
        {"\\\\.\\PhysicalDrive2", true, "/scratch/disks/sdc"},
        {"\\\\.\\physicaldrive0", true, "/scratch/disks/sda"},
        {"\\\\.\\PhysicalDrive20", false, ""},
        {"\\\\.\\PhysicalDrive", false, ""},
        {"\\\\.\\sdb1", true, "/scratch/disks/sdb1"},
        {"\\\\?\\loop0", true, "/scratch/disks/loop0"},
        {"\\\\.\\loop1\\", true, "/scratch/disks/loop1"},  // a volume root: the same device
        {"\\\\.\\C:\\", false, ""},
        {"\\\\.\\\\", false, ""},
        {"\\\\.\\C:", false, ""},
        {"C:", false, ""},
        {"c:\\", false, ""},
        {"\\\\.\\..\\etc", false, ""},
        {"/images/vol.raw", true, "/images/vol.raw"},
        {"", false, ""},
    };
    for (const auto& r : rows) {
        // Filled beforehand, so that a refused name must empty it to match the row.
        std::string out = "x";
        EXPECT_EQ(platform::device_path_for(r.in, out), r.ok) << r.in;
        EXPECT_EQ(out, r.out) << r.in;
    }
    platform::set_physical_drive_prefix(saved);
}

// Only local file systems vouch that a short read is the end of a file.
TEST(Platform, ShortReadsAreTheEndOnlyWhereTheSystemSaysSo) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    EXPECT_FALSE(platform::reads_short_only_at_end(ends[0]));
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_FALSE(platform::reads_short_only_at_end(-1));
    const int proc = ::open("/proc/self", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(proc, 0);
    EXPECT_FALSE(platform::reads_short_only_at_end(proc));
    ::close(proc);
}
