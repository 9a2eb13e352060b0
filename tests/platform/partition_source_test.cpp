// What a "-partition" value names on this platform, and the source mounted
// at a folder as the mount table of the process gives it.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/mount_facts.h"
#include "platform/partition_source.h"
#include "support/test_support.h"

TEST(PartitionSource, KindsOfValues) {
    vok_test::temp_dir dir;
    const std::string image = dir.write("volume.img", std::string(4096, '\0'));
    EXPECT_EQ(platform::classify_partition_value(dir.path()), platform::partition_kind::mount_point);
    EXPECT_EQ(platform::classify_partition_value(image), platform::partition_kind::volume_source);
    EXPECT_EQ(platform::classify_partition_value(dir.file("absent")), platform::partition_kind::none);
    EXPECT_EQ(platform::classify_partition_value(""), platform::partition_kind::none);
    EXPECT_EQ(platform::classify_partition_value("/dev/null"), platform::partition_kind::none);
}

TEST(PartitionSource, SourceFromTheMountTable) {
    const std::string table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 0:45 / /mnt/evidence ro,relatime shared:20 - fuseblk /dev/loop0p1 ro,user_id=0\n"
        "41 22 0:46 / /mnt/with\\040blank rw - fuseblk /tmp/disk\\040one.img rw\n"
        "42 22 0:47 / /mnt/tmpfs rw - tmpfs tmpfs rw\n"
        "43 22 0:48 / /mnt/twice rw - ntfs3 /dev/sdb1 rw\n"
        "44 22 0:49 / /mnt/twice rw - ntfs3 /dev/sdc1 rw\n";
    EXPECT_EQ(platform::mounted_source_in(table, "/mnt/evidence"), "/dev/loop0p1");
    EXPECT_EQ(platform::mounted_source_in(table, "/mnt/with blank"), "/tmp/disk one.img");
    EXPECT_EQ(platform::mounted_source_in(table, "/mnt/tmpfs"), "");  // no path
    EXPECT_EQ(platform::mounted_source_in(table, "/mnt/twice"), "/dev/sdc1");  // the later mount hides the first
    EXPECT_EQ(platform::mounted_source_in(table, "/mnt/none"), "");
    EXPECT_EQ(platform::mounted_source_in("garbage line\n", "/"), "");
}

// Which mount a path lies on, and which are mounted in a folder's tree down
// to the depth it is listed to, from a table's text.
TEST(MountFacts, MountOfAPathAndMountsInATree) {
    const std::vector<platform::mount_entry> table = platform::mount_table_in(
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "40 22 0:45 / /cases rw - ext4 /dev/sdb1 rw\n"
        "41 40 0:46 / /cases/usb rw - fuse /cases/a rw\n"
        "42 41 0:47 / /cases/usb/deep/er rw - tmpfs t rw\n"
        "43 40 0:48 / /cases/usb2 rw - fuse /cases/b rw\n");
    struct mount_case {
        std::string real;
        uint64_t mount_id;
        std::string point;
    };
    for (const mount_case& c : std::vector<mount_case>{
             {"/cases/usb/$Recycle.Bin/x", 0, "/cases/usb"},
             {"/cases/usb2", 0, "/cases/usb2"},      // not the first mount whose text it begins with
             {"/cases/usbx/file", 0, "/cases"},
             {"/home/ex", 0, "/"},
             {"/cases/usb/x", 43, "/cases/usb2"},    // the mount it was reached through wins
         })
        EXPECT_EQ(platform::mount_point_in(table, c.real, c.mount_id), c.point) << c.real;
    using points = std::vector<std::string>;
    EXPECT_EQ(platform::mount_points_below(table, "/cases", 0), points{});
    EXPECT_EQ(platform::mount_points_below(table, "/cases", 1), (points{"/cases/usb", "/cases/usb2"}));
    EXPECT_EQ(platform::mount_points_below(table, "/cases", 2), (points{"/cases/usb", "/cases/usb2"}));
    EXPECT_EQ(platform::mount_points_below(table, "/cases", 3),
              (points{"/cases/usb", "/cases/usb/deep/er", "/cases/usb2"}));
    EXPECT_EQ(platform::mount_points_below(table, "/cases/usb", UINT32_MAX), points{"/cases/usb/deep/er"});
    EXPECT_EQ(platform::mount_points_below(table, "/", 1), points{"/cases"});
}

// Reading the examiner's own folders meets no mount where reading sets
// access times, and asks nothing of a path that is not there.
TEST(MountFacts, TheExaminersOwnFoldersAreNoMarkedMount) {
    vok_test::temp_dir dir;
    const std::string file = dir.write("a/b.txt", "x");
    platform::marked_mount m;
    EXPECT_FALSE(platform::reading_meets_marked_mount(dir.path(), UINT32_MAX, m));
    EXPECT_FALSE(platform::reading_meets_marked_mount(file, 0, m));
    EXPECT_FALSE(platform::reading_meets_marked_mount(dir.file("absent"), 0, m));
    EXPECT_FALSE(platform::reading_meets_marked_mount("", 0, m));
    EXPECT_TRUE(m.point.empty() && m.why.empty());
}
