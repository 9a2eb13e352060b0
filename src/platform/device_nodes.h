#pragma once
// How block devices share bytes, where sysfs is not mounted (a chroot, some
// containers): partitions and disks from the names of their nodes in /dev
// ("sda1" of "sda", "loop0p1" of "loop0"), device-mapper devices from their
// control device, md arrays from their own nodes.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The name the disk of a partition node would have: "sda1" -> "sda",
// "loop0p1" -> "loop0", "nvme0n1p2" -> "nvme0n1"; empty for a name that
// ends in no number ("sda"). A whole disk's name gives one no node has
// ("loop0" -> "loop").
std::string disk_node_name(const std::string& partition);

// True when /dev holds a block node numbered `rdev`.
bool has_block_node(uint64_t rdev);
// The disk whose partition `rdev` is, by node name; 0 when none is found.
uint64_t whole_disk_from_nodes(uint64_t rdev);
// The partitions of the disk `rdev`, by node name.
std::vector<uint64_t> partitions_from_nodes(uint64_t rdev);
// Device-mapper and md devices built on `rdev`, and those `rdev` is built
// on, as their control interfaces tell.
std::vector<uint64_t> holders_from_devices(uint64_t rdev);
std::vector<uint64_t> slaves_from_devices(uint64_t rdev);

}  // namespace platform
