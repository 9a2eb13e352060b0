#pragma once
// The processes that serve FUSE file systems, and what they hold open: the
// storage under a FUSE file system is what its daemon reads, whatever the
// mount table's text says of it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/partition_source.h"
#include "platform/platform.h"

namespace platform {

// One file, folder or block device a daemon holds open.
struct fuse_held {
    file_facts facts;
    std::string name;   // as /proc gives it (a hint for messages and layers)
    // A loop device held: what the device itself says it reads.
    bool loop_told = false;
    loop_binding loop;
};

struct fuse_daemons_seen {
    bool listed = false;        // the processes could be listed
    size_t fuse_descriptors = 0;  // /dev/fuse open in the processes seen
    // This process lives in a PID namespace inside another: the processes
    // of the outer ones are out of sight.
    bool nested_namespace = false;
    size_t closed_to_us = 0;    // processes whose descriptors could not be looked at
    std::vector<fuse_held> held;
};

// Every process holding /dev/fuse (known by its device number, not its
// name) and the regular files, folders and block devices it holds open.
// `proc` is the folder of the process file system ("/proc").
fuse_daemons_seen fuse_daemons(const std::string& proc = "/proc");

// What the loop device open on `fd` reads, by its own status
// (LOOP_GET_STATUS64): false when it is no loop device or will not say.
bool loop_binding_of_fd(int fd, loop_binding& out);

// The number /dev/fuse has on every Linux system (10:229).
uint64_t fuse_device_number();

// Whether the first bytes (`head`, up to 8 KiB from offset 0) and the last
// 512 (`tail`) of a file are those of a disk image, an evidence container,
// a partition table or a volume: EWF (E01, Ex01, L01), AFF, qcow, VMDK
// (sparse extent or descriptor), VHD, VHDX, an MBR with partition entries,
// GPT, an NTFS, FAT or exFAT boot sector, an ext, XFS or SquashFS volume.
bool storage_signature(const std::string& head, const std::string& tail);

}  // namespace platform
