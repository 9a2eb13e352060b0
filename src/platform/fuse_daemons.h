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

// One process holding /dev/fuse, and the FUSE file systems it serves.
struct fuse_daemon {
    // The file systems it serves, by the device number stat gives a file on
    // them (the "fuse_connection:" of each /dev/fuse descriptor's fdinfo,
    // the kernel's number of the mount's device); `serves_told` false when
    // a descriptor's fdinfo has no such line (an older kernel).
    std::vector<uint64_t> serves;
    bool serves_told = false;
    std::vector<size_t> held;  // its entries in fuse_daemons_seen::held
};

struct fuse_daemons_seen {
    bool listed = false;        // the processes could be listed
    size_t fuse_descriptors = 0;  // /dev/fuse open in the processes seen
    // This process lives in a PID namespace inside another: the processes
    // of the outer ones are out of sight.
    bool nested_namespace = false;
    size_t closed_to_us = 0;    // processes whose descriptors could not be looked at
    // /proc is mounted with hidepid and this process may not see every
    // other user's processes: those are not even listed.
    bool hidden_by_proc = false;
    std::vector<fuse_held> held;  // what every daemon seen holds
    std::vector<fuse_daemon> daemons;
};

// Every process holding /dev/fuse (known by its device number, not its
// name) and the regular files, folders and block devices it holds open.
// `proc` is the folder of the process file system ("/proc").
fuse_daemons_seen fuse_daemons(const std::string& proc = "/proc");

// The device number stat gives a file on the FUSE file system that the
// fdinfo text of a /dev/fuse descriptor names ("fuse_connection:\tN", N as
// the kernel numbers devices); false when the text names none.
bool fuse_connection_of(const std::string& fdinfo, uint64_t& dev);

// Whether the options of a proc file system's mount ("rw,hidepid=2,gid=5")
// hide other users' processes from a process of user `uid` in `groups`.
bool proc_hides_processes(const std::string& options, uint64_t uid, const std::vector<uint64_t>& groups);

// What the loop device open on `fd` reads, by its own status
// (LOOP_GET_STATUS64): false when it is no loop device or will not say.
bool loop_binding_of_fd(int fd, loop_binding& out);

// The number /dev/fuse has on every Linux system (10:229).
uint64_t fuse_device_number();

// Whether the first bytes (`head`, up to 8 KiB from offset 0) and the last
// 512 (`tail`) of a file are those of a disk image, an evidence container,
// an archive, a partition table or a volume: EWF (E01, Ex01, L01), AFF,
// AFF4 and ZIP, tar, 7z, RAR, qcow, VMDK (sparse extent or descriptor),
// VHD (its footer's copy at the start, or the footer at the end), VHDX, an
// MBR with partition entries, GPT, an NTFS, FAT or exFAT boot sector, an
// ext, XFS or SquashFS volume.
bool storage_signature(const std::string& head, const std::string& tail);

// A set whose members are evidence together, by the name of one of them:
// EWF segments (".E01" ... ".E99", ".EAA" ... ".EZZ", then ".FAA" ...
// ".ZZZ"; the same for ".Ex01", ".L01", ".Lx01" and ".s01", any case),
// split raw pieces (".001" ..., as many digits as the name has; ".aa",
// ".ab" ...). The family of `name` (its stem and the form of its tail), and
// whether `other` belongs to the same one; false for a name of no set.
// An EWF name past its first letter's segments (".FAA" after ".EZZ",
// ".MxAA" after ".LxZZ") is also a plain file's (".txt", ".zip"): `past`
// is set for such a member, and it is one of the set only when its first
// bytes are an EWF segment's (ewf_segment_head).
struct set_family {
    std::string stem;    // the name before the tail's dot, with it
    std::string prefix;  // the tail's letters before its number, lower case ("e", "ex", "l", "s"; empty for raw)
    int form = 0;        // 1: EWF, 2: digits, 3: two letters
    size_t width = 0;    // the number's characters
    bool letters = false;  // an EWF number written in letters ("AA" ... "ZZ")
    bool past = false;     // an EWF name past its first letter's segments ("f", "mx" as its prefix)
};
bool set_family_of(const std::string& name, set_family& out);
bool same_set(const set_family& family, const std::string& other, bool* past = nullptr);
// Whether `head` (a file's first bytes) begins as an EWF segment does.
bool ewf_segment_head(const std::string& head);

// The extent file names a VMDK descriptor (`text`, its first bytes) lists,
// as written; empty when it is no descriptor.
std::vector<std::string> vmdk_extent_names(const std::string& text);

}  // namespace platform
