#pragma once
// Keeps the results file off the evidence: a results path that names a file
// the run reads, lies inside a folder the run reads, or stands on a file
// system the run reads is refused before anything is opened for writing.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/partition_source.h"
#include "platform/platform.h"

// True when `results_path` is one of `sources` (the same device and inode,
// links resolved, so hard and symbolic links count), lies at any depth below
// one of `folders` (whether it exists yet or not), or is another name (a hard
// link made elsewhere) of a file below one of them. Sources and folders that
// do not exist are passed over.
bool results_file_is_input(const std::string& results_path, const std::vector<std::string>& sources,
                           const std::vector<std::string>& folders);

// True when the folder that would hold `results_path` belongs to a file
// system the run reads: one of `file_systems` names it by a folder on it (a
// mount point) or by the block device that holds it.
bool results_file_on_read_file_system(const std::string& results_path, const std::vector<std::string>& file_systems);

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string folder_of_path(const std::string& path);

// True when `path` (which must exist) is one of `folders` or lies at any
// depth below one, links resolved.
bool path_within_folders(const std::string& path, const std::vector<std::string>& folders);

// What the guard asks of the system about files, mounts and block devices.
// Tests hand it facts of their own.
class system_facts {
public:
    virtual ~system_facts() = default;
    virtual bool stat(const std::string& path, platform::file_facts& out) const;
    virtual std::vector<platform::mount_entry> mounts() const;
    virtual std::string loop_backing_file(uint64_t rdev) const;
    virtual std::vector<uint64_t> loop_devices() const;
    virtual std::vector<uint64_t> partitions(uint64_t rdev) const;
};
const system_facts& host_system();

// The host path a source name stands for, as the disk readers resolve it:
// a Windows device name ("\\.\loop1", "\\.\PhysicalDrive0") becomes its
// device node; any other name is returned unchanged.
std::string host_source_path(const std::string& name);

// Everything a run reads as a volume, found from its sources (image files,
// block devices, folders on mounted volumes): the device numbers its files
// report (st_dev) for every file system held in those bytes, the block
// devices whose bytes are read, and the files behind loop devices read.
// A disk read whole brings its partitions; a loop device, or an image file
// a loop device is bound to, brings every loop device over the same file and
// what is mounted from any of them; a file system mounted straight from an
// image file (FUSE) comes with that file.
struct read_volumes {
    std::vector<uint64_t> file_systems;
    std::vector<uint64_t> block_devices;
    std::vector<std::string> backing_files;
    bool reads_file_system(uint64_t dev) const;
};
read_volumes volumes_read(const std::vector<std::string>& sources, const system_facts& facts = host_system());
