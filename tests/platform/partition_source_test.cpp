// What a "-partition" value names on this platform, and the source mounted
// at a folder as the mount table of the process gives it.
#include <gtest/gtest.h>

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
