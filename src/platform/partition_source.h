#pragma once
// What a "-partition" value names on this platform: a block device or an
// image file (read as a volume), or the mount point of a mounted volume (its
// folders walked, or the device mounted there read as a volume).
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class partition_kind { none, mount_point, volume_source };

// The kind of the path: a folder is a mount point (or a folder standing in
// for a drive root), a regular file or block device a volume source.
partition_kind classify_partition_value(const std::string& path);

// The source of the file system mounted at a folder, from the mount table of
// this process (/proc/self/mountinfo); empty when the folder is no mount
// point or its source is not a path (a FUSE volume names its image or device
// only when the mount helper recorded it).
std::string mounted_source(const std::string& folder);

// The same over the text of a mount table in the mountinfo format.
std::string mounted_source_in(const std::string& mountinfo, const std::string& folder);

}  // namespace platform

namespace platform {

// The number file_facts gives a device (st_dev, st_rdev): its major number
// above its minor.
constexpr uint64_t device_number(uint64_t major_number, uint64_t minor_number) {
    return (major_number << 32) | (minor_number & 0xFFFFFFFFu);
}
constexpr uint32_t device_major(uint64_t number) { return static_cast<uint32_t>(number >> 32); }
constexpr uint32_t device_minor(uint64_t number) { return static_cast<uint32_t>(number); }

// One mounted file system: the device number the mount table gives it (as
// file_facts gives numbers), its mount point and its source as the mount
// table names it.
struct mount_entry {
    uint64_t dev = 0;
    std::string point;
    std::string source;
    std::string type;  // "ext4", "ntfs3", "fuseblk" ...
    // The mount's number (the table's first field, as file_facts::mount_id
    // gives it for a file reached through it): a Btrfs subvolume's files
    // report another device number than `dev`.
    uint64_t id = 0;
    std::string root;     // the folder of the file system mounted there ("/" unless bound)
    std::string options;  // the file system's own, as the table writes them
};

// Every mount of this process's mount table, and the same over a text in
// the mountinfo format.
std::vector<mount_entry> mount_table();
std::vector<mount_entry> mount_table_in(const std::string& mountinfo);
// The same, false when the table cannot be read at all (no /proc).
bool read_mount_table(std::vector<mount_entry>& out);

// What a loop device reads: the file or device bound to it, by name and,
// when the system says, by device and inode number.
struct loop_binding {
    bool bound = false;
    std::string path;
    bool has_id = false;
    uint64_t dev = 0;
    uint64_t ino = 0;
};
// The binding of the loop device numbered `rdev` (as st_rdev), from sysfs or,
// where sysfs is not mounted, from the device itself (LOOP_GET_STATUS64).
// False when neither says; a device that is no loop device is unbound.
bool loop_binding_of(uint64_t rdev, loop_binding& out);
// The device numbers of the loop devices of the system; false when neither
// sysfs nor the device folder lists them.
bool loop_device_numbers(std::vector<uint64_t>& out);
// The device numbers of the partitions of the block device `rdev`.
std::vector<uint64_t> block_partitions(uint64_t rdev);
// The disk that holds the partition `rdev`; 0 when it is none.
uint64_t block_whole_disk(uint64_t rdev);
// The devices built on `rdev` (device-mapper, md: "holders") and those it is
// built on ("slaves").
std::vector<uint64_t> block_holders(uint64_t rdev);
std::vector<uint64_t> block_slaves(uint64_t rdev);

}  // namespace platform
