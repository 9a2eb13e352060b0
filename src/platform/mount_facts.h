#pragma once
// What the system tells of a file system beyond the mount table: its kind as
// statfs numbers it (given for any open file, with or without /proc), the
// layers an overlay is made of, and whether /proc and /sys are there to ask.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/partition_source.h"
#include "platform/platform.h"

namespace platform {

// File-system kinds as statfs gives them (f_type).
namespace fs_kind {
inline constexpr uint64_t ntfs = 0x5346544E;   // the old kernel driver
inline constexpr uint64_t ntfs3 = 0x7366746E;
inline constexpr uint64_t msdos = 0x4D44;      // FAT of any width, vfat and msdos
inline constexpr uint64_t exfat = 0x2011BAB0;
inline constexpr uint64_t fuse = 0x65735546;   // fuse and fuseblk
inline constexpr uint64_t overlay = 0x794C7630;
inline constexpr uint64_t ext = 0xEF53;        // ext2, ext3, ext4
inline constexpr uint64_t xfs = 0x58465342;
inline constexpr uint64_t btrfs = 0x9123683E;
inline constexpr uint64_t tmpfs = 0x01021994;
inline constexpr uint64_t ramfs = 0x858458F6;
inline constexpr uint64_t f2fs = 0xF2F52010;
inline constexpr uint64_t zfs = 0x2FC12FC1;
inline constexpr uint64_t bcachefs = 0xCA451A4E;
inline constexpr uint64_t jfs = 0x3153464A;
inline constexpr uint64_t reiserfs = 0x52654973;
inline constexpr uint64_t proc = 0x9FA0;
}  // namespace fs_kind

// NTFS, FAT and exFAT, through a kernel driver.
bool windows_kind(uint64_t magic);
// A kind a Windows volume never comes as: the local disk and memory file
// systems of an examiner's own machine.
bool examiners_kind(uint64_t magic);
// A memory file system: no storage under it.
bool memory_kind(uint64_t magic);
// The name said for a kind ("NTFS", "FUSE" ...), or its number in hex.
std::string fs_kind_name(uint64_t magic);

bool fs_magic_of(const std::string& path, uint64_t& out);

// A word of the mount table with its \ooo escapes (blanks, tabs, newlines,
// backslashes, and commas and equals signs in option values) undone.
std::string mount_text_unescaped(const std::string& text);
bool fs_magic_of_fd(int fd, uint64_t& out);

// The layers of an overlay, from its mount options as the mount table
// writes them: "lowerdir=" with its layers separated by ':' ("\:" a colon
// in a name; "::" before data-only layers), or one "lowerdir+=" and
// "datadir+=" per layer, and "upperdir=". Octal escapes are undone.
struct overlay_layers {
    std::vector<std::string> lower;  // from the top down, data-only layers last
    std::string upper;               // empty on a read-only overlay
};
overlay_layers overlay_layers_of(const std::string& options);

// What reading the files and folders below `folder` does to their access
// times: nothing (mounted read-only or without access times, a kernel file
// system that lets this reader open with O_NOATIME: root, or the owner of
// the mount's files, or one of the examiner's own kinds: only NTFS, FAT,
// exFAT and FUSE are judged), or a FUSE file system mounted read-write, whose
// daemon sets them whatever the reader asks, or a kernel one whose files
// belong to another user. `why` receives the reason said.
enum class reading_effect { none, fuse_sets_access_times, access_times_of_another_owner };
reading_effect mount_reading_effect(const std::string& folder, std::string& why);

// A mount a run meets where reading sets access times: the one a file or
// folder read lies on, or one mounted in the tree of a folder listed.
struct marked_mount {
    std::string point;   // its mount point, as the mount table names it
    std::string why;     // what reading does there (mount_reading_effect)
    bool below = false;  // mounted in the folder's tree, not what it lies on
};

// Whether reading `path` (a file, or a folder listed with its subfolders
// `levels` deep) meets such a mount: the one it lies on, else, for a
// folder, a folder mounted at most `levels` names below it or a file
// mounted in a folder listed. Asks only the status of `path` and of the
// mount points below it: nothing is listed or read.
bool reading_meets_marked_mount(const std::string& path, uint32_t levels, marked_mount& out);

// The same for many files at once, each judged by the mount it lies on,
// once per mount (a list of a million files names few).
class marked_mounts_of_files {
public:
    // False when the file `path`, whose status is `st`, lies on such a
    // mount, which `out` names.
    bool leaves_no_trace(const std::string& path, const file_facts& st, marked_mount& out);

private:
    struct judged {
        uint64_t dev = 0, mount_id = 0;
        bool marked = false;
        marked_mount mount;
    };
    std::vector<judged> judged_;
};

// The mount point of the file system the path whose real path is `real`
// lies on: the entry of `mount_id` in `table` (the mount the file was
// reached through), else the longest point above it. Empty when none is.
std::string mount_point_in(const std::vector<mount_entry>& table, const std::string& real, uint64_t mount_id);

// The mount points of `table` in the tree of the folder whose real path is
// `real`, at most `levels` names below it (1: an entry of the folder).
std::vector<std::string> mount_points_below(const std::vector<mount_entry>& table, const std::string& real,
                                            uint32_t levels);

// /proc/self/mountinfo can be read; sysfs is mounted on /sys.
bool proc_present();
bool sysfs_present();

}  // namespace platform
