/*
 * Works out how block devices relate: which disk a partition lies on, and which devices a
 * device-mapper or md device is built from. Partition links are guessed from node names in /dev
 * and confirmed by looking the guessed name up; stacking links are asked of the drivers by ioctl
 * and joined into one map, read in either direction. Nothing is kept between calls, so each query
 * scans or asks anew. A node or control device that cannot be opened shortens the result without
 * an error, so an empty answer may also mean no access.
 */
#include "platform/device_nodes.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/dm-ioctl.h>
#include <linux/major.h>
#include <linux/raid/md_u.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/partition_source.h"

namespace platform {

namespace {

// Numbers from stat and from the drivers all pass through this packing, so a caller's rdev must be
// packed the same way to compare equal.
uint64_t number_of(dev_t dev) { return device_number(major(dev), minor(dev)); }
dev_t dev_of(uint64_t number) { return makedev(device_major(number), device_minor(number)); }

// Every block node directly in /dev, by name.
std::map<std::string, uint64_t> block_nodes() {
    std::map<std::string, uint64_t> nodes;
    DIR* dir = opendir("/dev");
    if (!dir) return nodes;
    while (const dirent* e = readdir(dir)) {
        // Some file systems report no entry type; those entries go on to fstatat, which settles
        // it. Symbolic links are not followed, so an alias adds no second name.
        if (e->d_type != DT_BLK && e->d_type != DT_UNKNOWN) continue;
        struct stat st {};
        if (::fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISBLK(st.st_mode))
            nodes[e->d_name] = number_of(st.st_rdev);
    }
    closedir(dir);
    return nodes;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A buffer for one device-mapper request, its header first.
struct dm_request {
    // 64-bit words keep the header aligned for its 64-bit fields. The size is rounded up to whole
    // words: 13 bytes become 2 words and a data_size of 16.
    std::vector<uint64_t> words;
    explicit dm_request(size_t bytes) : words((bytes + 7) / 8, 0) {
        dm_ioctl* io = header();
        // The kernel refuses a request whose major version differs from its own; the minor stays
        // 0, which asks for no newer feature.
        io->version[0] = DM_VERSION_MAJOR;
        io->data_size = static_cast<uint32_t>(words.size() * 8);
        io->data_start = sizeof(dm_ioctl);
    }
    dm_ioctl* header() { return reinterpret_cast<dm_ioctl*>(words.data()); }
    const char* bytes() { return reinterpret_cast<const char*>(words.data()); }
};

// Each device-mapper device with the devices it is built on.
std::map<uint64_t, std::vector<uint64_t>> mapper_devices() {
    std::map<uint64_t, std::vector<uint64_t>> found;
    const int control = ::open("/dev/mapper/control", O_RDWR | O_CLOEXEC);
    if (control == -1) return found;
    std::vector<uint64_t> devices;
    // The list's length is not known beforehand, so a full buffer is retried four times larger,
    // from 16 KiB up to 16 MiB. If even that is too small, no device is listed.
    for (size_t size = 16384; size <= (size_t(1) << 24); size *= 4) {
        dm_request list(size);
        if (::ioctl(control, DM_LIST_DEVICES, list.header()) != 0) break;
        if (list.header()->flags & DM_BUFFER_FULL_FLAG) continue;
        const uint32_t data_size = list.header()->data_size;
        uint32_t at = list.header()->data_start;
        while (at + sizeof(dm_name_list) <= data_size) {
            dm_name_list entry {};
            std::memcpy(&entry, list.bytes() + at, sizeof entry);
            // An empty list comes back as one entry with device 0.
            if (entry.dev == 0) break;
            devices.push_back(number_of(static_cast<dev_t>(entry.dev)));
            if (entry.next == 0) break;
            // The next field counts from the start of this entry, not from the start of the data.
            at += entry.next;
        }
        break;
    }
    for (uint64_t device : devices) {
        dm_request deps(16384);
        deps.header()->dev = dev_of(device);
        if (::ioctl(control, DM_TABLE_DEPS, deps.header()) != 0) continue;
        const uint32_t at = deps.header()->data_start;
        if (at + sizeof(dm_target_deps) > deps.header()->data_size) continue;
        dm_target_deps head {};
        std::memcpy(&head, deps.bytes() + at, sizeof head);
        std::vector<uint64_t>& under = found[device];
        for (uint32_t i = 0; i < head.count; ++i) {
            const size_t offset = at + sizeof(dm_target_deps) + size_t(i) * 8;
            // Bounds the reported count by the buffer, so a longer list is cut instead of read
            // past its end.
            if (offset + 8 > deps.words.size() * 8) break;
            uint64_t dev = 0;
            std::memcpy(&dev, deps.bytes() + offset, 8);
            under.push_back(number_of(static_cast<dev_t>(dev)));
        }
    }
    ::close(control);
    return found;
}

// Each md array with its member devices.
std::map<uint64_t, std::vector<uint64_t>> md_arrays() {
    std::map<uint64_t, std::vector<uint64_t>> found;
    for (const auto& [name, rdev] : block_nodes()) {
        if (name.rfind("md", 0) != 0) continue;
        const int fd = ::open(("/dev/" + name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd == -1) continue;
        mdu_array_info_t array {};
        if (::ioctl(fd, GET_ARRAY_INFO, &array) == 0) {
            std::vector<uint64_t>& members = found[rdev];
            // Members are numbered as the array's metadata numbers them,
            // with gaps: mdadm asks up to 4096.
            for (int number = 0; number < 4096 && int(members.size()) < array.nr_disks; ++number) {
                mdu_disk_info_t disk {};
                disk.number = number;
                if (::ioctl(fd, GET_DISK_INFO, &disk) != 0) break;
                // A number with no member answers 0:0; it is skipped, and the search goes on until
                // nr_disks members are found.
                if (disk.major != 0 || disk.minor != 0)
                    members.push_back(device_number(uint64_t(disk.major), uint64_t(disk.minor)));
            }
        }
        ::close(fd);
    }
    return found;
}

std::map<uint64_t, std::vector<uint64_t>> built_devices() {
    std::map<uint64_t, std::vector<uint64_t>> all = mapper_devices();
    for (auto& [array, members] : md_arrays()) all[array] = members;
    return all;
}

}  // namespace

std::string disk_node_name(const std::string& name) {
    // "sda1" gives "sda" and "nvme0n1p2" gives "nvme0n1", the p dropped only after a digit.
    // "loop0" gives "loop" and "nvme0n1" gives "nvme0n", names that callers must still find among
    // the nodes.
    size_t end = name.size();
    while (end > 0 && is_digit(name[end - 1])) --end;
    if (end == name.size() || end == 0) return std::string();
    if (name[end - 1] == 'p' && end >= 2 && is_digit(name[end - 2])) return name.substr(0, end - 1);
    return name.substr(0, end);
}

bool has_block_node(uint64_t rdev) {
    for (const auto& [name, number] : block_nodes())
        if (number == rdev) return true;
    return false;
}

uint64_t whole_disk_from_nodes(uint64_t rdev) {
    const std::map<std::string, uint64_t> nodes = block_nodes();
    for (const auto& [name, number] : nodes) {
        if (number != rdev) continue;
        const auto disk = nodes.find(disk_node_name(name));
        // A whole disk ending in a digit normally fails this lookup, which leaves 0 for "no disk
        // found".
        if (disk != nodes.end() && disk->second != rdev) return disk->second;
    }
    return 0;
}

std::vector<uint64_t> partitions_from_nodes(uint64_t rdev) {
    std::vector<uint64_t> found;
    const std::map<std::string, uint64_t> nodes = block_nodes();
    for (const auto& [name, number] : nodes) {
        const auto disk = nodes.find(disk_node_name(name));
        if (disk != nodes.end() && disk->second == rdev && number != rdev) found.push_back(number);
    }
    return found;
}

std::vector<uint64_t> holders_from_devices(uint64_t rdev) {
    std::vector<uint64_t> found;
    // Only the layer directly above is found; a caller wanting the whole stack must repeat the
    // query for each holder.
    for (const auto& [device, under] : built_devices())
        for (uint64_t u : under)
            if (u == rdev) found.push_back(device);
    return found;
}

std::vector<uint64_t> slaves_from_devices(uint64_t rdev) {
    const auto all = built_devices();
    const auto it = all.find(rdev);
    return it == all.end() ? std::vector<uint64_t>() : it->second;
}

}  // namespace platform
