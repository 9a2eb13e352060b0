#include "platform/fuse_daemons.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>

namespace platform {

namespace {

constexpr uint32_t misc_major = 10;
constexpr uint32_t fuse_minor = 229;
constexpr uint32_t loop_major = 7;

bool all_digits(const char* name) {
    if (!*name) return false;
    for (const char* c = name; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    return true;
}

std::string link_text(const std::string& path) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

bool bytes_at(const std::string& text, size_t at, const char* want, size_t n) {
    return text.size() >= at + n && std::memcmp(text.data() + at, want, n) == 0;
}

uint16_t le16(const std::string& text, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(text[at]) | static_cast<uint8_t>(text[at + 1]) << 8);
}

// Four 16-byte entries before 0x55AA, one of them in use with a sound
// status byte.
bool partition_table(const std::string& head) {
    if (head.size() < 512 || static_cast<uint8_t>(head[510]) != 0x55 || static_cast<uint8_t>(head[511]) != 0xAA)
        return false;
    bool used = false;
    for (size_t e = 446; e < 510; e += 16) {
        const uint8_t status = static_cast<uint8_t>(head[e]);
        if (status != 0 && status != 0x80) return false;
        if (head[e + 4] != 0) used = true;
    }
    return used;
}

// The inode number the kernel gives the first PID namespace
// (PROC_PID_INIT_INO): any other is nested inside it.
constexpr uint64_t first_pid_namespace = 0xEFFFFFFCu;

bool nested_pid_namespace(const std::string& proc) {
    file_facts st;
    return stat_path(proc + "/self/ns/pid", st) && st.ino != first_pid_namespace;
}

}  // namespace

uint64_t fuse_device_number() { return device_number(misc_major, fuse_minor); }

bool loop_binding_of_fd(int fd, loop_binding& out) {
    out = loop_binding();
    loop_info64 info {};
    if (::ioctl(fd, LOOP_GET_STATUS64, &info) != 0) return errno == ENXIO;  // nothing bound
    out.bound = true;
    out.path.assign(reinterpret_cast<const char*>(info.lo_file_name),
                    strnlen(reinterpret_cast<const char*>(info.lo_file_name), sizeof info.lo_file_name));
    out.has_id = true;
    out.dev = device_number(major(info.lo_device), minor(info.lo_device));
    out.ino = info.lo_inode;
    return true;
}

fuse_daemons_seen fuse_daemons(const std::string& proc) {
    fuse_daemons_seen seen;
    DIR* all = ::opendir(proc.c_str());
    if (!all) return seen;
    seen.listed = true;
    const uint64_t fuse = fuse_device_number();
    const pid_t self = ::getpid();
    while (const dirent* p = ::readdir(all)) {
        if (!all_digits(p->d_name) || std::atoi(p->d_name) == self) continue;
        const std::string fds = proc + "/" + p->d_name + "/fd";
        DIR* dir = ::opendir(fds.c_str());
        if (!dir) {
            // Gone meanwhile, or another user's without the right to look.
            if (errno == EACCES || errno == EPERM) ++seen.closed_to_us;
            continue;
        }
        // The names /proc gives pick what to look at (a pipe or a socket is
        // none of these, and a stat of a file on a FUSE file system asks its
        // daemon); what the name picked is then told by its numbers.
        std::vector<std::pair<std::string, std::string>> named;
        size_t fuse_fds = 0;
        while (const dirent* e = ::readdir(dir)) {
            if (!all_digits(e->d_name)) continue;
            const std::string link = fds + "/" + e->d_name;
            std::string name = link_text(link);
            if (name.empty() || name[0] != '/') continue;
            if (name.find("fuse") != std::string::npos) {
                file_facts st;
                if (stat_path(link, st) && st.type() == char_device_type && st.rdev == fuse) {
                    ++fuse_fds;
                    continue;
                }
            }
            named.emplace_back(link, std::move(name));
        }
        ::closedir(dir);
        if (fuse_fds == 0) continue;
        seen.fuse_descriptors += fuse_fds;
        for (auto& [link, name] : named) {
            file_facts st;
            if (!stat_path(link, st)) continue;
            if (st.type() != regular_file_type && st.type() != folder_type && st.type() != block_device_type) continue;
            fuse_held h{st, std::move(name), false, {}};
            if (st.type() == block_device_type && device_major(st.rdev) == loop_major) {
                // Its node may be missing from this /dev: the daemon's own
                // descriptor leads to it.
                const int fd = ::open(link.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
                if (fd != -1) {
                    h.loop_told = loop_binding_of_fd(fd, h.loop);
                    ::close(fd);
                }
            }
            seen.held.push_back(std::move(h));
        }
    }
    ::closedir(all);
    seen.nested_namespace = nested_pid_namespace(proc);
    return seen;
}

bool storage_signature(const std::string& head, const std::string& tail) {
    struct signature {
        const char* bytes;
        size_t size;
    };
    static const signature at_start[] = {
        {"EVF\x09\x0d\x0a\xff\x00", 8},  // EWF: E01 and its segments
        {"LVF\x09\x0d\x0a\xff\x00", 8},  // EWF: L01
        {"EVF2\x0d\x0a\x81\x00", 8},     // EWF2: Ex01
        {"LEF2\x0d\x0a\x81\x00", 8},     // EWF2: Lx01
        {"AFF10\x0d\x0a", 7},            // AFF
        {"QFI\xfb", 4},                   // qcow, qcow2
        {"KDMV", 4},                      // VMDK sparse extent
        {"COWD", 4},                      // VMDK ESX sparse extent
        {"# Disk DescriptorFile", 21},    // VMDK descriptor
        {"conectix", 8},                  // VHD: the footer's copy heading a dynamic disk
        {"vhdxfile", 8},                  // VHDX
        {"hsqs", 4},                      // SquashFS
        {"XFSB", 4},                      // XFS
    };
    for (const signature& sig : at_start)
        if (bytes_at(head, 0, sig.bytes, sig.size)) return true;
    if (bytes_at(tail, 0, "conectix", 8) || bytes_at(tail, 1, "conectix", 8)) return true;  // VHD footer (512 or 511 bytes)
    if (bytes_at(head, 3, "NTFS    ", 8) || bytes_at(head, 3, "EXFAT   ", 8)) return true;
    if (bytes_at(head, 54, "FAT1", 4) || bytes_at(head, 82, "FAT32   ", 8)) return true;
    if (bytes_at(head, 512, "EFI PART", 8) || bytes_at(head, 4096, "EFI PART", 8)) return true;
    if (head.size() >= 1024 + 58 && le16(head, 1024 + 56) == 0xEF53) return true;  // ext superblock
    return partition_table(head);
}

}  // namespace platform
