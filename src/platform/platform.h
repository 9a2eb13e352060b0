#pragma once
// Small layer over the operating system for the few facts the library needs
// that POSIX alone does not give: file birth times, raw-device geometry, the
// names of physical drives, the running executable and the system version.
#include <dirent.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// File types, as (mode & file_type_mask) gives them.
inline constexpr uint64_t file_type_mask = 0xF000;
inline constexpr uint64_t regular_file_type = 0x8000;
inline constexpr uint64_t folder_type = 0x4000;
inline constexpr uint64_t block_device_type = 0x6000;
inline constexpr uint64_t char_device_type = 0x2000;
inline constexpr uint64_t fifo_type = 0x1000;
inline constexpr uint64_t link_type = 0xA000;

// Stat facts of one file. Times are seconds and nanoseconds since 1970 UTC.
struct file_facts {
    uint64_t dev = 0;
    uint64_t ino = 0;
    uint64_t rdev = 0;     // the device a device node stands for, as dev is made
    uint64_t mode = 0;     // st_mode; (mode & 0xF000) is the file type
    uint64_t nlink = 0;
    uint64_t uid = 0;
    uint64_t gid = 0;
    uint64_t size = 0;
    uint64_t blocks = 0;
    int64_t atime_sec = 0, mtime_sec = 0, ctime_sec = 0, btime_sec = 0;
    uint32_t atime_nsec = 0, mtime_nsec = 0, ctime_nsec = 0, btime_nsec = 0;
    bool has_btime = false;  // the file system reported a birth time
    // The mount the file was reached through, as the first field of the
    // mount table numbers it (0 when the system does not say).
    uint64_t mount_id = 0;

    uint64_t type() const { return mode & file_type_mask; }
};

// follow = false does not follow a final symbolic link (lstat).
bool stat_path(const std::string& path, file_facts& out, bool follow = true);
bool stat_fd(int fd, file_facts& out);
// `name` relative to the open folder `dirfd` (an absolute name ignores it).
bool stat_at(int dirfd, const std::string& name, file_facts& out, bool follow = true);

// Opens `name` (relative to the open folder `dirfd`) to be read without
// setting its access time where the system lets a reader (O_NOATIME: the
// file's owner, or root); elsewhere as a plain open. -1 with errno.
int open_for_reading(int dirfd, const char* name, int flags);
// A folder opened the same way to be listed; null with errno. Let go with
// closedir.
DIR* open_folder_for_reading(const std::string& path);
// A folder held open by `fd`, listed from its start through a descriptor of
// its own (`fd` stays open and where it was). Null with errno.
DIR* list_held_folder(int fd);

// True when `fd` lies on a local disk or memory file system (ext2/3/4, XFS,
// Btrfs, F2FS, tmpfs), where a read of a regular file answers short only at
// the file's end. False for network and FUSE file systems, which may answer
// short before it, and when the system does not say.
bool reads_short_only_at_end(int fd);

// Size in bytes and bytes per sector of an open file or block device. A block
// device is asked through its ioctls; anything else (or a failed ioctl) is
// sized by seeking to its end, with 512-byte sectors.
bool device_geometry(int fd, uint64_t& size_bytes, uint32_t& sector_size);

// Physical drive number n (below 20) is the device prefix followed by the
// letter 'a' + n. The prefix is "/dev/sd" unless changed; tests point it at a
// scratch folder so that no test can ever open a real disk.
std::string physical_drive_path(unsigned n);
void set_physical_drive_prefix(const std::string& prefix);
const std::string& physical_drive_prefix();

// Whole disks of the host: one device path per entry of the block-device
// folder of sysfs (default "/sys/block"), loop and ram devices skipped, named
// in the device folder (default "/dev"), sorted by name. Tests point both
// folders at scratch folders.
std::vector<std::string> whole_disk_paths();
void set_whole_disk_folders(const std::string& block_folder, const std::string& device_folder);

// The host path of a Windows volume or device name. "\\.\PhysicalDriveN" is
// physical drive N; any other "\\.\name" (or "\\?\name") is that name in the
// folder of the drive prefix ("/dev/" by default); a plain path passes
// unchanged. Drive letters ("C:", "\\.\C:") name nothing here: false.
bool device_path_for(const std::string& name, std::string& out);

// Absolute path of the running program, or "" when unknown.
std::string executable_path();

// Name and version of the operating system ("Debian GNU/Linux 12 (bookworm)"),
// or "unknown" when the system does not say.
std::string os_version();

std::string host_name();

}  // namespace platform

namespace platform {

// Creates or truncates the file (mode 0644 before the umask) and writes all
// of data; false when it cannot be created or written completely.
bool write_new_file(const std::string& path, const void* data, size_t size);

}  // namespace platform

namespace platform {

// uname(2); false when the call fails (fields empty).
struct uname_facts {
    std::string sysname, nodename, release, version, machine;
};
bool system_uname(uname_facts& out);

}  // namespace platform
