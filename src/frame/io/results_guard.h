#pragma once
// Keeps every output of a run off what it reads. What is read is found by
// identity (device and inode numbers), never by the text of a path: the
// files and folders a run reads, every volume it reads with all that shares
// its bytes (the disk of a partition and the partitions of a disk, loop
// devices both ways, device-mapper holders and slaves, what is mounted from
// it and what it is mounted from), and every NTFS, FAT or exFAT file system
// that holds a file it reads; below every file and folder read, the storage
// it lies on (block devices, the files behind loop devices, an overlay's
// layers), down to the bottom. A folder on the examiner's own file system
// (ext4, xfs, btrfs, tmpfs, overlay ...) is examined as a folder only.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frame/io/output_place.h"
#include "platform/fuse_daemons.h"
#include "platform/partition_source.h"
#include "platform/platform.h"

// What the one status call made for a name of a list ("-pipe") found,
// kept for every judgement before the run reads (the mounts, the outputs)
// and for the reader after: a list may name a million files, and each call
// saved is one per file. The facts are the name's own (a last link not
// followed); for a link they are those of where it leads, which the
// judgements weigh, and a reader asks the link's own afresh.
struct listed_facts {
    uint64_t dev = 0, ino = 0, rdev = 0, mode = 0, mount_id = 0, size = 0;
    int64_t atime_sec = 0, mtime_sec = 0, ctime_sec = 0;
    uint32_t atime_nsec = 0, mtime_nsec = 0, ctime_nsec = 0;
    bool there = false;  // the name (for a link, where it leads) exists
    bool link = false;   // its last name is a symbolic link
    uint64_t type() const { return mode & platform::file_type_mask; }
    platform::file_facts facts() const;
};

// The facts of every name of `names`, in their order (an empty name is not
// there). Names of one folder are asked from that folder opened once, as
// the host roads' reader reaches them, so a path of any length is asked.
std::vector<listed_facts> listed_facts_of(const std::vector<std::string>& names);

// What a run reads, as its parsed options name it.
struct run_inputs {
    std::vector<std::string> volumes;      // read as volumes: images, devices, "-partition" mount points
    std::vector<std::string> files;        // read as files: $MFT and INDX files, VMware extents, payloads
    std::vector<std::string> index_files;  // index files whose folders are read: their own entries and $R folders
    std::vector<std::string> folders;      // examined at any depth (a recycle folder)
    // Listed with their subfolders down to that many levels ("-enumdir" and
    // its "-num_subdirs"): what lies deeper is not read.
    std::vector<std::pair<std::string, uint32_t>> listed_folders;
    // Named one a line by a list ("-pipe"; borrowed, may be null), each
    // judged by what it is: a folder as a listed folder of its own entries
    // only, anything else as an index file. One status call a name; a
    // folder met once.
    const std::vector<std::string>* listed = nullptr;
    // What listed_facts_of found for `listed`, one for each name, when it
    // was asked already (borrowed; null: the guard asks itself).
    const std::vector<listed_facts>* listed_known = nullptr;
    std::vector<std::string> lists;        // read for their words ("-script"): inputs, no evidence around them
};

// What the guard asks of the system. Tests hand it a system of their own.
class system_facts {
public:
    virtual ~system_facts() = default;
    // Links followed; `follow` false leaves a last link as it is. The facts
    // carry the mount the file was reached through, when the system says.
    virtual bool stat(const std::string& path, platform::file_facts& out, bool follow = true) const;
    // Every link and "." or ".." resolved; empty when the path does not exist.
    virtual std::string real_path(const std::string& path) const;
    // The kind of the file system holding `path`, as statfs numbers it.
    virtual bool fs_magic(const std::string& path, uint64_t& out) const;
    // The names in a folder, "." and ".." left out, with their types as the
    // listing gives them; false when it cannot be listed.
    struct entry {
        enum kind_type { folder, link, other, unknown };
        std::string name;
        kind_type kind = unknown;
    };
    virtual bool folder_entries(const std::string& path, std::vector<entry>& out) const;
    // What is open on `fd`: its stat facts and the kind of its file system
    // (0 when the system would not say).
    virtual bool opened(int fd, platform::file_facts& out, uint64_t& magic) const;
    // The folder above the folder open on `fd` (its ".."), opened to be
    // looked at only; -1 with errno when it cannot be. Let go with
    // close_opened.
    virtual int open_above(int fd) const;
    virtual void close_opened(int fd) const;
    // The name, in the folder open on `folder`, of its entry with these
    // numbers; empty when none is found.
    virtual std::string entry_name(int folder, uint64_t dev, uint64_t ino) const;
    // False when the system would not say (no /proc).
    virtual bool mounts(std::vector<platform::mount_entry>& out) const;
    // sysfs is mounted: the partition, holder and slave links below come
    // from it; without it they come from /dev and the control devices, for
    // a device that has a node there.
    virtual bool sysfs_present() const;
    virtual bool block_node_known(uint64_t rdev) const;
    virtual bool loop_devices(std::vector<uint64_t>& out) const;
    virtual bool loop_binding(uint64_t rdev, platform::loop_binding& out) const;
    virtual std::vector<uint64_t> partitions(uint64_t rdev) const;
    virtual uint64_t whole_disk(uint64_t rdev) const;  // 0: no partition
    virtual std::vector<uint64_t> holders(uint64_t rdev) const;
    virtual std::vector<uint64_t> slaves(uint64_t rdev) const;
    // The FUSE daemons and what they hold open.
    virtual platform::fuse_daemons_seen fuse_daemons() const;
    // Listing the folder at `path` would set access times on its file
    // system (mounted read-write by FUSE, or with files of another owner):
    // it is never listed to be judged.
    virtual bool reading_sets_access_times(const std::string& path) const;
    // Up to `limit` bytes from the start of the regular file at `path`
    // (a VMDK descriptor, for the extents it names); false when it cannot
    // be read.
    virtual bool read_head(const std::string& path, std::string& out, size_t limit) const;
    // Whether the file open on `fd` begins (or, a VHD, ends) as a disk
    // image, an evidence container or a volume does; false when its bytes
    // cannot be read.
    virtual bool storage_signature(int fd, bool& found) const;
};
const system_facts& host_system();

// The host path a source name stands for, as the disk readers resolve it:
// a Windows device name ("\\.\loop1", "\\.\PhysicalDrive0") becomes its
// device node; any other name is returned unchanged.
std::string host_source_path(const std::string& name);

// True for the file system types of a Windows volume (NTFS, FAT, exFAT,
// kernel driver or FUSE). A FUSE mount of an image file or a device is
// taken as one, and so is one whose source is a word, not a path: what it
// holds cannot be told from the mount table. A remote one ("host:/share")
// is not.
bool windows_file_system(const platform::mount_entry& mount, const system_facts& facts);

// The source of a mount as a path could name it: quotes around it taken
// away ("'/cases/a b/ev.E01'" as xmount writes it).
std::string unquoted_source(const std::string& source);
// A source on another machine: "host:path", nothing before its first ':'
// being a '/'.
bool remote_source(const std::string& source);

struct file_id {
    uint64_t dev = 0;
    uint64_t ino = 0;
    bool operator<(const file_id& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
    bool operator==(const file_id& o) const { return dev == o.dev && ino == o.ino; }
};

// File identities held compactly: a list may name a million files, and a
// set's node apiece would cost eight times as much for the whole run. The
// inode numbers lie in one vector for each device (the file systems read
// are few), 8 bytes a file; those added since the last seal() lie unsorted
// after the sorted ones and are searched one by one. seal() sorts them in,
// drops copies and gives spare room back, after which a question is one
// binary search.
class file_id_set {
public:
    void insert(const file_id& id);
    size_t count(const file_id& id) const;
    bool empty() const { return devices_.empty(); }
    void seal();
    bool operator==(const file_id_set& other) const;

private:
    struct device {
        uint64_t dev = 0;
        std::vector<uint64_t> inos;
        size_t sorted = 0;  // inos[0, sorted) sorted, without copies
        bool operator==(const device& o) const { return dev == o.dev && inos == o.inos; }
    };
    std::vector<device> devices_;  // in order of their numbers
};

// Everything no output may touch, found once per run.
struct evidence {
    std::set<uint64_t> file_systems;   // as st_dev: read whole
    std::set<uint64_t> block_devices;  // as st_rdev
    file_id_set files;                 // files read, images and devices' backing files
    // Examined with their subfolders down to that many levels (kAnyDepth:
    // all of them).
    static constexpr uint32_t kAnyDepth = UINT32_MAX;
    std::map<file_id, uint32_t> folders;
    std::vector<std::pair<std::string, uint32_t>> folder_paths;  // the same by name, for other names of their files
    std::set<file_id> index_folders;   // their own entries and their $R folders examined
    std::vector<std::string> index_folder_paths;  // the same by name
    // Files a FUSE daemon holds open (its storage): never written over.
    // Asked of the system when the run's reading needed it, else at the
    // first existing output that holds bytes.
    bool fuse_mounted = false;
    mutable bool daemon_files_known = false;
    mutable std::set<file_id> daemon_files;
    // FUSE file systems whose storage could not be found (a source that
    // names no file or device), by device number and by mount.
    std::set<uint64_t> unknown_storage;
    std::set<uint64_t> unknown_storage_mounts;
    // FUSE file systems whose daemons the search weighed (those of this
    // mount table, when it looked at daemons). An output on another (a
    // mount of another namespace) asks the daemons then, once: the one
    // serving it must hold nothing the run reads.
    std::set<uint64_t> fuse_weighed;
    mutable bool late_daemons_known = false;
    mutable platform::fuse_daemons_seen late_daemons;
    std::vector<std::string> unknown;  // facts the system would not give, to be said
    // Each file the run opens by name (volumes, files, index files), with
    // what the name gave here (mode 0: nothing): the run reads by these
    // names only what they gave (uni::expect_inputs).
    std::vector<std::pair<std::string, platform::file_facts>> named;
    // The same file systems by mount (file_facts::mount_id): a Btrfs
    // subvolume's files report a device number of their own.
    std::set<uint64_t> mounts;
    // In place of facts the system hides: file systems of these kinds (as
    // statfs numbers them) are refused whole where the mount table cannot
    // tell which of them hold what the run reads; file systems on block
    // devices of these major numbers where neither sysfs nor /dev tells the
    // partitions and disks of a device read; and, where the storage under a
    // file system read cannot be found (a daemon out of sight, an overlay's
    // layers without the mount table), every file that carries a disk
    // image's, an evidence container's or a volume's signature, for it
    // could be that storage.
    std::set<uint64_t> refused_kinds;
    std::set<uint32_t> refused_majors;
    bool storage_files_refused = false;
};
evidence evidence_of(const run_inputs& inputs, const system_facts& facts = host_system());

// Why writing at an output would change what the run reads; none when it
// would not.
// `unreachable`: the output's path could not be walked (errno says why).
// `maybe_storage`: an existing file that carries a disk image's, a
// container's or a volume's signature, where the storage under something
// read is unknown. `fuse_held`: a file a FUSE daemon holds open.
// `unknown_storage`: on a FUSE file system whose storage is unknown.
enum class output_refusal {
    none, input, file_system, block_device, up_from_missing, dangling_link, unreachable, maybe_storage, fuse_held,
    unknown_storage
};

// The file or folder open on `fd` (an output file opened without
// truncation, or the folder a new one is to be made in), by what fstat and
// fstatfs give, against what the run reads. First its identity: a block
// device, a file read (or another name of one), a folder whose entries the
// run examines (an open folder is the one whose entries the output changes:
// it and the folders above it, reached by "..", are weighed against the
// folders examined). Then the closure (closure_refusal): a file system read
// whole, by device number, by mount or by kind, and what is refused in
// place of facts the system hides. A terminal, a pipe, a FIFO, a socket or
// a character device changes no file. `unreachable` (errno set) when the
// descriptor or a folder above it cannot be looked at while folders are
// examined.
output_refusal refusal_of_opened(int fd, const evidence& read, const system_facts& facts);

// A refusal the closure makes (the file system an output lies on, the
// storage it may be): said only when nothing nearer (the output itself, or
// its folder, being read) is.
inline bool closure_reason(output_refusal why) {
    return why == output_refusal::file_system || why == output_refusal::maybe_storage ||
           why == output_refusal::unknown_storage;
}

// The file open on descriptor `fd` (a standard stream): a terminal, a pipe,
// a FIFO or /dev/null is no refusal; one that cannot be looked at is
// (`unreachable`). It lies in a folder examined when a file of its device
// and inode is found there, whatever name the system gives it. `name`
// receives its path when the system gives one, else its numbers ("inode 12
// on device 8:2", "the device node of block device 7:0").
output_refusal descriptor_refusal_of(int fd, const evidence& read, const system_facts& facts, std::string& name);
// The same for `count` descriptors at once, into `refusals` and `names`:
// the folders examined are walked once for all of them.
void descriptor_refusals_of(const int* fds, size_t count, const evidence& read, const system_facts& facts,
                            output_refusal* refusals, std::string* names);
