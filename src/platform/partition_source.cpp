/*
 * Reads the kernel's mount table and sysfs block tree to tell what is mounted where and which
 * block devices rest on which. Mount questions end in mount_table_in, which parses plain text, so
 * the forms that take text need no /proc. Block device questions take major and minor packed into
 * one number, turn it into a folder under /sys/dev/block and read small files there; when
 * sysfs_present() answers no, they ask the device nodes instead. No answer is kept here between
 * calls, so two calls can disagree when a device or mount changes meanwhile.
 */
#include "platform/partition_source.h"

#include "platform/device_nodes.h"
#include "platform/fuse_daemons.h"
#include "platform/mount_facts.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform {

namespace {

std::string canonical(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string out = real;
    std::free(real);
    return out;
}

}  // namespace

partition_kind classify_partition_value(const std::string& path) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0) return partition_kind::none;
    if (S_ISDIR(st.st_mode)) return partition_kind::mount_point;
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return partition_kind::volume_source;
    return partition_kind::none;
}

std::string mounted_source_in(const std::string& mountinfo, const std::string& folder) {
    // The last matching line decides, even when its source is no path: /dev/sda1 and then tmpfs on
    // the same folder give an empty string, not /dev/sda1. The folder must match exactly, so a
    // trailing slash finds nothing.
    std::string found;
    for (const mount_entry& m : mount_table_in(mountinfo)) {
        if (m.point != folder) continue;
        // A later mount over the same folder hides the earlier one.
        found = !m.source.empty() && m.source[0] == '/' ? m.source : std::string();
    }
    return found;
}

namespace {

std::string whole_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::string();
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "major:minor" as sysfs and the mount table write it.
bool read_device_number(const std::string& text, uint64_t& out) {
    unsigned long major_number = 0, minor_number = 0;
    char tail = 0;
    // The last field catches what follows the numbers: "8:1" gives 2 fields, "8:1" with a newline
    // gives 3 and passes, and "8:1x" is refused by its tail.
    if (std::sscanf(text.c_str(), "%lu:%lu%c", &major_number, &minor_number, &tail) < 2) return false;
    if (tail != 0 && tail != '\n') return false;
    out = device_number(major_number, minor_number);
    return true;
}

std::string sysfs_block_folder(uint64_t rdev) {
    return "/sys/dev/block/" + std::to_string(device_major(rdev)) + ":" + std::to_string(device_minor(rdev));
}

}  // namespace

std::vector<mount_entry> mount_table_in(const std::string& mountinfo) {
    std::vector<mount_entry> table;
    std::istringstream lines(mountinfo);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        std::string word;
        while (words >> word) w.push_back(word);
        // A line such as "41 28 8:1 / /data rw shared:7 - ext4 /dev/sda1 rw" has a varying number
        // of optional fields from word 6 on, ended by a lone dash. Here the dash is word 7, so the
        // type is word 8, the source word 9 and the options word 10.
        if (w.size() < 7) continue;
        size_t dash = 6;
        while (dash < w.size() && w[dash] != "-") ++dash;
        // With no dash found, dash equals w.size(), so this test drops that line as well as one
        // without type and source.
        if (dash + 2 >= w.size()) continue;
        mount_entry entry;
        if (!read_device_number(w[2], entry.dev)) continue;
        // Blanks inside names are written as octal escapes, so unescaping has to come after the
        // split into words.
        entry.point = mount_text_unescaped(w[4]);
        entry.source = mount_text_unescaped(w[dash + 2]);
        entry.type = w[dash + 1];
        entry.id = std::strtoull(w[0].c_str(), nullptr, 10);
        entry.root = mount_text_unescaped(w[3]);
        if (dash + 3 < w.size()) entry.options = w[dash + 3];
        table.push_back(std::move(entry));
    }
    return table;
}

std::vector<mount_entry> mount_table() { return mount_table_in(whole_file("/proc/self/mountinfo")); }

std::string mounted_source(const std::string& folder) {
    const std::string text = whole_file("/proc/self/mountinfo");
    if (text.empty()) return std::string();
    // The mount table holds resolved paths, so a link to the mount point has to be resolved before
    // the comparison.
    std::string dir = canonical(folder);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return mounted_source_in(text, dir);
}

bool read_mount_table(std::vector<mount_entry>& out) {
    std::ifstream in("/proc/self/mountinfo");
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = mount_table_in(text.str());
    return true;
}

namespace {

// Asks the loop device itself; its node is looked for in /dev by name.
bool loop_binding_from_device(uint64_t rdev, loop_binding& out) {
    out = loop_binding();
    // Only the minor number picks the node, so the full number is compared after stat: 7:3 leads
    // to /dev/loop3 and matches, while 8:3 leads to the same node and is refused.
    const std::string node = "/dev/loop" + std::to_string(device_minor(rdev));
    struct stat st {};
    if (::stat(node.c_str(), &st) != 0 || !S_ISBLK(st.st_mode) ||
        device_number(major(st.st_rdev), minor(st.st_rdev)) != rdev)
        return false;
    const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd == -1) return false;
    const bool told = loop_binding_of_fd(fd, out);
    ::close(fd);
    return told;
}

// Block devices listed by name in a sysfs folder ("holders", "slaves").
std::vector<uint64_t> named_block_devices(const std::string& folder) {
    std::vector<uint64_t> found;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return found;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;
        uint64_t rdev = 0;
        if (read_device_number(whole_file("/sys/class/block/" + name + "/dev"), rdev)) found.push_back(rdev);
    }
    closedir(dir);
    return found;
}

}  // namespace

bool loop_binding_of(uint64_t rdev, loop_binding& out) {
    out = loop_binding();
    if (!sysfs_present()) return loop_binding_from_device(rdev, out);
    const std::string folder = sysfs_block_folder(rdev);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return loop_binding_from_device(rdev, out);
    if (::stat((folder + "/loop").c_str(), &st) != 0) return true;  // no loop device, or nothing bound
    std::string path = whole_file(folder + "/loop/backing_file");
    while (!path.empty() && path.back() == '\n') path.pop_back();
    if (path.empty()) return loop_binding_from_device(rdev, out);
    out.bound = true;
    out.path = path;
    // The device tells the file by number too, which survives a renaming.
    loop_binding asked;
    // Opening the node can fail for an ordinary user; the path from sysfs then stands alone, with
    // has_id false.
    if (loop_binding_from_device(rdev, asked) && asked.bound) {
        out.has_id = asked.has_id;
        out.dev = asked.dev;
        out.ino = asked.ino;
    }
    return true;
}

bool loop_device_numbers(std::vector<uint64_t>& out) {
    out.clear();
    const bool sysfs = sysfs_present();
    DIR* dir = opendir(sysfs ? "/sys/block" : "/dev");
    if (!dir) return false;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        // Keeps "loop12" but drops "loop" itself, "loop-control" and partitions such as "loop0p1".
        if (name.rfind("loop", 0) != 0 || name.size() == 4 || name.find_first_not_of("0123456789", 4) != std::string::npos)
            continue;
        uint64_t rdev = 0;
        if (sysfs) {
            if (!read_device_number(whole_file("/sys/block/" + name + "/dev"), rdev)) continue;
        } else {
            struct stat st {};
            if (::stat(("/dev/" + name).c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) continue;
            rdev = device_number(major(st.st_rdev), minor(st.st_rdev));
        }
        out.push_back(rdev);
    }
    closedir(dir);
    return true;
}

uint64_t block_whole_disk(uint64_t rdev) {
    if (!sysfs_present()) return whole_disk_from_nodes(rdev);
    const std::string folder = sysfs_block_folder(rdev);
    struct stat st {};
    if (::stat((folder + "/partition").c_str(), &st) != 0) return 0;
    uint64_t disk = 0;
    // The folder is a link into the device tree, and the kernel follows it before applying "..":
    // for sda1 that leads to the folder of sda, whose dev file names the disk. Shortening the path
    // as text would lose this.
    return read_device_number(whole_file(folder + "/../dev"), disk) ? disk : 0;
}

std::vector<uint64_t> block_holders(uint64_t rdev) {
    if (!sysfs_present()) return holders_from_devices(rdev);
    return named_block_devices(sysfs_block_folder(rdev) + "/holders");
}
std::vector<uint64_t> block_slaves(uint64_t rdev) {
    if (!sysfs_present()) return slaves_from_devices(rdev);
    return named_block_devices(sysfs_block_folder(rdev) + "/slaves");
}

std::vector<uint64_t> block_partitions(uint64_t rdev) {
    if (!sysfs_present()) return partitions_from_nodes(rdev);
    std::vector<uint64_t> found;
    const std::string folder = sysfs_block_folder(rdev);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return found;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;
        struct stat st {};
        // Partitions are subfolders of the disk's folder and hold a "partition" file; queue,
        // holders and the like have none and are passed over.
        if (stat((folder + "/" + name + "/partition").c_str(), &st) != 0) continue;
        uint64_t part = 0;
        if (read_device_number(whole_file(folder + "/" + name + "/dev"), part)) found.push_back(part);
    }
    closedir(dir);
    return found;
}

}  // namespace platform
