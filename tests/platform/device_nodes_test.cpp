// Without sysfs, a partition's disk is told by the names of their nodes.
#include "platform/device_nodes.h"

#include <gtest/gtest.h>

TEST(DeviceNodes, DiskNodeNames) {
    const std::pair<const char*, const char*> rows[] = {
        {"sda1", "sda"},   {"sdb15", "sdb"},     {"vda2", "vda"},         {"loop0p1", "loop0"},
        {"loop12p3", "loop12"}, {"nvme0n1p2", "nvme0n1"}, {"mmcblk0p1", "mmcblk0"},
        {"sda", ""},       {"loop0", "loop"},    {"nvme0n1", "nvme0n"},   {"", ""}, {"7", ""},
    };
    for (const auto& [partition, disk] : rows) EXPECT_EQ(platform::disk_node_name(partition), disk) << partition;
}
