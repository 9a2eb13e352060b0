/*
 * Asks Linux for file facts, device sizes, drive names and system names. The stat functions clear
 * their result and go through do_statx and from_statx, so device numbers come out in one form,
 * with the major number in the upper 32 bits. The block folder, device folder and drive prefix are
 * shared statics that the setters change without a lock, so they have to be set before other
 * threads read them. Failure shows in the return value, and the opening functions leave errno for
 * the caller.
 */
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace platform {

namespace {

void from_statx(const struct statx& s, file_facts& out) {
    out = file_facts{};
    // Packs 8:1 as 0x800000001, as device_number does, so these numbers compare with those of the
    // mount table.
    out.dev = (static_cast<uint64_t>(s.stx_dev_major) << 32) | s.stx_dev_minor;
    out.ino = s.stx_ino;
    out.rdev = (static_cast<uint64_t>(s.stx_rdev_major) << 32) | s.stx_rdev_minor;
    out.mode = s.stx_mode;
    out.nlink = s.stx_nlink;
    out.uid = s.stx_uid;
    out.gid = s.stx_gid;
    out.size = s.stx_size;
    out.blocks = s.stx_blocks;
    out.atime_sec = s.stx_atime.tv_sec;
    out.atime_nsec = s.stx_atime.tv_nsec;
    out.mtime_sec = s.stx_mtime.tv_sec;
    out.mtime_nsec = s.stx_mtime.tv_nsec;
    out.ctime_sec = s.stx_ctime.tv_sec;
    out.ctime_nsec = s.stx_ctime.tv_nsec;
    // The kernel sets a mask bit only for what it filled in; without the bits mount_id stays 0 and
    // has_btime false.
    if (s.stx_mask & STATX_MNT_ID) out.mount_id = s.stx_mnt_id;
    if (s.stx_mask & STATX_BTIME) {
        out.has_btime = true;
        out.btime_sec = s.stx_btime.tv_sec;
        out.btime_nsec = s.stx_btime.tv_nsec;
    }
}

bool do_statx(int dirfd, const char* path, int flags, file_facts& out) {
    struct statx s;
    std::memset(&s, 0, sizeof s);
    if (statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_BTIME | STATX_MNT_ID, &s) != 0) return false;
    from_statx(s, out);
    return true;
}

std::string& block_folder() {
    static std::string folder = "/sys/block";
    return folder;
}

std::string& device_folder() {
    static std::string folder = "/dev";
    return folder;
}

std::string& drive_prefix() {
    static std::string prefix = "/dev/sd";
    return prefix;
}

}  // namespace

bool stat_path(const std::string& path, file_facts& out, bool follow) {
    out = file_facts{};
    if (path.empty()) return false;
    return do_statx(AT_FDCWD, path.c_str(), follow ? 0 : AT_SYMLINK_NOFOLLOW, out);
}

// flags must not hold O_CREAT, since no mode is passed on. O_NOATIME is tried first, and EPERM
// alone leads to a second open without it; other errors go back to the caller.
int open_for_reading(int dirfd, const char* name, int flags) {
    int fd;
    do {
        fd = ::openat(dirfd, name, flags | O_NOATIME);
    } while (fd == -1 && errno == EINTR);
    // Refused only to a reader who neither owns the file nor is root: its
    // reading is judged before (mount_reading_effect).
    if (fd != -1 || errno != EPERM) return fd;
    do {
        fd = ::openat(dirfd, name, flags);
    } while (fd == -1 && errno == EINTR);
    return fd;
}

namespace {

// A listing over `fd`, which it takes over; null (fd closed) with errno.
DIR* listing_of(int fd) {
    if (fd == -1) return nullptr;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        // close may overwrite errno, and the caller needs the reason fdopendir failed.
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return dir;
}

}  // namespace

DIR* open_folder_for_reading(const std::string& path) {
    return listing_of(open_for_reading(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The stream owns a duplicate, so closedir on it leaves fd open.
DIR* list_held_folder(int fd) {
    if (fd < 0) {
        errno = EBADF;
        return nullptr;
    }
    // A copy shares its position with the one held; the listing starts over.
    DIR* dir = listing_of(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (dir) ::rewinddir(dir);
    return dir;
}

bool stat_at(int dirfd, const std::string& name, file_facts& out, bool follow) {
    out = file_facts{};
    if (name.empty()) return false;
    return do_statx(dirfd, name.c_str(), follow ? 0 : AT_SYMLINK_NOFOLLOW, out);
}

// f_type can be a signed field, and the Btrfs and F2FS values have their top bit set; the cast to
// uint32_t lets them match whatever its width. An unlisted file system gives false, the answer
// that promises nothing.
bool reads_short_only_at_end(int fd) {
    struct statfs facts;
    if (::fstatfs(fd, &facts) != 0) return false;
    // Magic numbers of the file systems, as the kernel reports them.
    switch (static_cast<uint32_t>(facts.f_type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // XFS
        case 0x9123683E:  // Btrfs
        case 0xF2F52010:  // F2FS
        case 0x01021994:  // tmpfs
            return true;
        default:
            return false;
    }
}

bool stat_fd(int fd, file_facts& out) {
    out = file_facts{};
    // A negative number is refused because AT_FDCWD is one: with an empty path it would give the
    // facts of the current folder.
    if (fd < 0) return false;
    return do_statx(fd, "", AT_EMPTY_PATH, out);
}

bool device_geometry(int fd, uint64_t& size_bytes, uint32_t& sector_size) {
    size_bytes = 0;
    sector_size = 512;
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISBLK(st.st_mode)) {
        uint64_t bytes = 0;
        int ssz = 0;
        if (ioctl(fd, BLKGETSIZE64, &bytes) == 0) {
            size_bytes = bytes;
            if (ioctl(fd, BLKSSZGET, &ssz) == 0 && ssz > 0) sector_size = static_cast<uint32_t>(ssz);
            return true;
        }
    }
    // The position is put back because reads through fd, or a duplicate of it, go on from there. A
    // pipe cannot seek, so end is -1 and the result false.
    off_t cur = lseek(fd, 0, SEEK_CUR);
    off_t end = lseek(fd, 0, SEEK_END);
    if (cur >= 0) lseek(fd, cur, SEEK_SET);
    if (end < 0) return false;
    size_bytes = static_cast<uint64_t>(end);
    return true;
}

std::string physical_drive_path(unsigned n) {
    // Drive 0 is 'a' and 19 is 't'; later numbers give an empty string, which device_path_for
    // takes as a refusal.
    if (n >= 20) return std::string();
    return drive_prefix() + static_cast<char>('a' + n);
}

void set_physical_drive_prefix(const std::string& prefix) { drive_prefix() = prefix; }

const std::string& physical_drive_prefix() { return drive_prefix(); }

std::vector<std::string> whole_disk_paths() {
    std::vector<std::string> names;
    if (DIR* dir = opendir(block_folder().c_str())) {
        while (const dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.empty() || name[0] == '.' || name.rfind("loop", 0) == 0 || name.rfind("ram", 0) == 0) continue;
            names.push_back(name);
        }
        closedir(dir);
    }
    // Sorted as text, so "sdaa" comes before "sdb".
    std::sort(names.begin(), names.end());
    for (auto& name : names) name = device_folder() + "/" + name;
    return names;
}

void set_whole_disk_folders(const std::string& block, const std::string& device) {
    block_folder() = block;
    device_folder() = device;
}

// Under the default prefix "\\.\PhysicalDrive2" becomes "/dev/sdc" and "\\.\loop1" becomes
// "/dev/loop1". When the result is false, out is empty.
bool device_path_for(const std::string& name, std::string& out) {
    out.clear();
    std::string rest = name;
    const bool device = name.size() > 4 && name[0] == '\\' && name[1] == '\\' &&
                        (name[2] == '.' || name[2] == '?') && name[3] == '\\';
    if (device) rest = name.substr(4);
    // A volume name may end in the separator of its root ("\\.\loop1\"):
    // the device is the same.
    if (device)
        while (!rest.empty() && rest.back() == '\\') rest.pop_back();
    const bool letter = rest.size() >= 2 && rest[1] == ':' &&
                        ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'));
    if (letter && (rest.size() == 2 || rest == rest.substr(0, 2) + "\\")) return false;
    if (!device) {
        if (letter) return false;
        out = name;
        return !out.empty();
    }
    static const std::string drive_word = "physicaldrive";
    std::string lower = rest;
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (lower.compare(0, drive_word.size(), drive_word) == 0) {
        const std::string digits = rest.substr(drive_word.size());
        // At most two digits keep stoi in range; 20 to 99 pass here and are refused by
        // physical_drive_path.
        if (digits.empty() || digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        out = physical_drive_path(static_cast<unsigned>(std::stoi(digits)));
        return !out.empty();
    }
    // What is left must be one name directly in the folder, so a slash or ".." is refused.
    if (rest.empty() || rest.find('/') != std::string::npos || rest.find("..") != std::string::npos) return false;
    const std::string& prefix = drive_prefix();
    // Only the folder of the prefix counts: "/tmp/t/sd" gives "/tmp/t/", and a prefix without a
    // slash gives "/dev/".
    const size_t slash = prefix.rfind('/');
    out = (slash == std::string::npos ? std::string("/dev/") : prefix.substr(0, slash + 1)) + rest;
    return true;
}

std::string executable_path() {
    // 1023 bytes are offered; a path that fills them may be cut, so it is refused.
    char buf[4096] = {};
    ssize_t n = readlink("/proc/self/exe", buf, 1023);
    if (n <= 0 || n >= 1023) return std::string();
    return std::string(buf, static_cast<size_t>(n));
}

std::string os_version() {
    std::ifstream f("/etc/os-release");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            std::string v = line.substr(12);
            // Quotes go only as a matching pair; an empty value lets the search go on to later
            // lines.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            if (!v.empty()) return v;
        }
    }
    return "unknown";
}

std::string host_name() {
    char buf[4096];
    if (gethostname(buf, sizeof buf) != 0) return std::string();
    // gethostname may leave a cut name without a terminating zero.
    buf[sizeof buf - 1] = '\0';
    return buf;
}

}  // namespace platform

namespace platform {

// A failure part way leaves the file in place with what was written; removing it is up to the
// caller.
bool write_new_file(const std::string& path, const void* data, size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const char* p = static_cast<const char*>(data);
    bool ok = true;
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes written counts as failure, otherwise the loop might never end.
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        size -= size_t(n);
    }
    // Some file systems report a write error only at close, so its result counts too.
    if (::close(fd) != 0) ok = false;
    return ok;
}

}  // namespace platform

namespace platform {

bool system_uname(uname_facts& out) {
    out = uname_facts{};
    struct utsname u {};
    if (::uname(&u) != 0) return false;
    out.sysname = u.sysname;
    out.nodename = u.nodename;
    out.release = u.release;
    out.version = u.version;
    out.machine = u.machine;
    return true;
}

}  // namespace platform
