// The guard's reasoning: what a run reads, found by identity from its
// inputs, and whether an output would land on it.
#include "frame/io/results_guard.h"
#include "platform/mount_facts.h"
#include "platform/partition_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <set>

#include "support/deep_tree.h"
#include "support/test_support.h"

namespace {

using platform::device_number;

const char* reason(output_refusal why) {
    switch (why) {
    case output_refusal::none: return "allowed";
    case output_refusal::input: return "input";
    case output_refusal::file_system: return "file system";
    case output_refusal::block_device: return "block device";
    case output_refusal::up_from_missing: return "up from missing";
    case output_refusal::dangling_link: return "dangling link";
    case output_refusal::unreachable: return "unreachable";
    case output_refusal::maybe_storage: return "maybe storage";
    case output_refusal::fuse_held: return "fuse held";
    case output_refusal::unknown_storage: return "unknown storage";
    }
    return "?";
}

// On this machine: the output reached by its one walk and judged by what
// the walk opened.
std::string judged(const std::string& out, const run_inputs& inputs, bool folder = false) {
    output_place place;
    int error = 0;
    return reason(
        judge_output(out, folder, std::make_shared<const evidence>(evidence_of(inputs)), host_system(), place, error));
}

}  // namespace

TEST(ResultsGuard, FilesMatchByDeviceAndInode) {
    vok_test::temp_dir tmp;
    const std::string source = tmp.write("evidence.bin", std::string("evidence"));
    const std::string other = tmp.write("other.bin", std::string("evidence"));
    const std::string hard = tmp.file("hard.bin");
    const std::string soft = tmp.file("soft.bin");
    ASSERT_EQ(link(source.c_str(), hard.c_str()), 0);
    ASSERT_EQ(symlink(source.c_str(), soft.c_str()), 0);
    run_inputs inputs;
    inputs.files = {"", source, tmp.file("absent")};
    const std::pair<std::string, const char*> rows[] = {
        {source, "input"},
        {hard, "input"},  // another name of the same file
        {soft, "input"},  // a link to it
        {tmp.path() + "/./evidence.bin", "input"},
        {other, "allowed"},  // equal bytes, another file
        {tmp.file("missing.bin"), "allowed"},
        {"", "allowed"},
    };
    for (const auto& [out, want] : rows) EXPECT_EQ(judged(out, inputs), want) << out;
}

TEST(ResultsGuard, FilesAtAnyDepthBelowAFolderAreInputs) {
    vok_test::temp_dir tmp;
    const std::string deep = tmp.write("walk/S-1-5-21-1/$RABC/sub/a.txt", std::string("a"));
    const std::string beside = tmp.write("walk-other/a.txt", std::string("a"));
    const std::string folder = tmp.file("walk");
    const std::string folder_link = tmp.file("walk.lnk");
    ASSERT_EQ(symlink(folder.c_str(), folder_link.c_str()), 0);
    struct row {
        std::string out;
        std::string folder;
        const char* want;
    } rows[] = {
        {deep, folder, "input"},
        {deep, folder_link, "input"},  // the folder named through a link
        {folder_link + "/S-1-5-21-1/$RABC/sub/a.txt", folder, "input"},
        {beside, folder, "allowed"},  // a name that only begins alike
        {tmp.file("walk/new.csv"), folder, "input"},  // not there yet, but would land inside
        {tmp.file("walk/S-1-5-21-1/new.csv"), folder_link, "input"},
        {tmp.file("walk/missing/deeper/new.csv"), folder, "input"},
        {tmp.file("walk-other/new.csv"), folder, "allowed"},
        {tmp.file("walk/missing/../new.csv"), folder, "up from missing"},
        {deep, "", "allowed"},
    };
    for (const row& r : rows) {
        run_inputs inputs;
        inputs.folders = {r.folder};
        EXPECT_EQ(judged(r.out, inputs), r.want) << r.out << " in " << r.folder;
    }
}

// "-enumdir" with "-num_subdirs N" lists the folder and its subfolders down
// to N levels: an output there is refused, one deeper (where nothing is
// read) is not. A folder made for an output changes the folder it is made
// in; another name of a file counts only where that file is read.
TEST(ResultsGuard, AListedFolderIsExaminedDownToItsLevels) {
    vok_test::temp_dir tmp;
    const std::string top = tmp.write("exported/top.txt", std::string("t"));
    const std::string sid = tmp.write("exported/S-1/$IABC.txt", std::string("i"));
    const std::string deep = tmp.write("exported/S-1/deep/$RABC.txt", std::string("r"));
    const std::string sid_name = tmp.file("sid-name.txt");
    const std::string deep_name = tmp.file("deep-name.txt");
    ASSERT_EQ(link(sid.c_str(), sid_name.c_str()), 0);
    ASSERT_EQ(link(deep.c_str(), deep_name.c_str()), 0);
    const std::string folder = tmp.file("exported");
    struct row {
        std::string out;
        bool as_folder;
        const char* at0;  // "-num_subdirs 0"
        const char* at1;
        const char* at2;
    } rows[] = {
        {folder, true, "input", "input", "input"},
        {folder + "/r.txt", false, "input", "input", "input"},
        {top, false, "input", "input", "input"},
        {folder + "/copies", true, "input", "input", "input"},
        {folder + "/S-1/r.txt", false, "allowed", "input", "input"},
        {sid, false, "allowed", "input", "input"},
        {folder + "/S-1/new/r.txt", false, "allowed", "input", "input"},  // "new" is made in S-1
        {folder + "/S-1/deep/r.txt", false, "allowed", "allowed", "input"},
        {deep, false, "allowed", "allowed", "input"},
        {folder + "/S-1/deep/more/r.txt", false, "allowed", "allowed", "input"},
        {folder + "/S-1/deep/copies", true, "allowed", "allowed", "input"},
        {sid_name, false, "allowed", "input", "input"},
        {deep_name, false, "allowed", "allowed", "input"},
        {tmp.file("reports/r.txt"), false, "allowed", "allowed", "allowed"},
    };
    for (const row& r : rows) {
        const char* want[] = {r.at0, r.at1, r.at2};
        for (uint32_t levels = 0; levels < 3; ++levels) {
            run_inputs inputs;
            inputs.listed_folders = {{folder, levels}};
            EXPECT_EQ(judged(r.out, inputs, r.as_folder), want[levels]) << r.out << " at " << levels;
        }
    }
}

// A hard link made outside the folder to a file inside it is that file: the
// results would overwrite the evidence through it.
TEST(ResultsGuard, HardLinksIntoAFolderAreInputs) {
    vok_test::temp_dir tmp;
    const std::string inside = tmp.write("walk/S-1-5-21-1/$IABC.txt", std::string("index"));
    const std::string alone = tmp.write("alone.txt", std::string("x"));
    const std::string other_name = tmp.file("outside.txt");
    const std::string unrelated_link = tmp.file("unrelated.txt");
    ASSERT_EQ(link(inside.c_str(), other_name.c_str()), 0);
    ASSERT_EQ(link(alone.c_str(), unrelated_link.c_str()), 0);
    run_inputs walked, absent;
    walked.folders = {tmp.file("walk")};
    absent.folders = {tmp.file("absent")};
    EXPECT_EQ(judged(other_name, walked), "input");
    EXPECT_EQ(judged(unrelated_link, walked), "allowed");
    EXPECT_EQ(judged(other_name, absent), "allowed");
}

// An index file's folder is read for its own entries and its $R folders;
// its other subfolders, and the folder above, are not.
TEST(ResultsGuard, AnIndexFileExaminesItsOwnFolder) {
    vok_test::temp_dir tmp;
    const std::string index = tmp.write("case/S-1/$IABC.txt", std::string("index"));
    tmp.write("case/S-1/$RABC/keep", std::string("k"));
    tmp.write("case/S-1/notes/keep", std::string("k"));
    run_inputs inputs;
    inputs.index_files = {index, tmp.file("case/never/$IXYZ.txt")};
    const std::pair<std::string, const char*> rows[] = {
        {index, "input"},
        {tmp.file("case/S-1/new.txt"), "input"},
        {tmp.file("case/S-1/$RABC/new.txt"), "input"},
        {tmp.file("case/S-1/$RNEW/new.txt"), "input"},
        {tmp.file("case/S-1/notes/err.txt"), "allowed"},
        {tmp.file("case/err.txt"), "allowed"},
        {tmp.file("case/never/err.txt"), "allowed"},  // a listed name that is not there examines nothing
    };
    for (const auto& [out, want] : rows) EXPECT_EQ(judged(out, inputs), want) << out;
}

// A folder on the examiner's own disk that is no mount point is examined
// as a folder, never as the whole file system; the device node of that file
// system read as a volume takes it whole.
TEST(ResultsGuard, AFolderOnTheExaminersDiskIsOnlyAFolder) {
    vok_test::temp_dir tmp;
    tmp.write("exported/S-1/$IABC.txt", std::string("x"));
    tmp.write("reports/keep", std::string("k"));
    ASSERT_EQ(symlink(tmp.file("reports").c_str(), tmp.file("cases").c_str()), 0);
    run_inputs as_partition, as_enumdir;
    as_partition.volumes = {tmp.file("exported")};
    as_enumdir.folders = {tmp.file("exported")};
    for (const run_inputs& inputs : {as_partition, as_enumdir}) {
        EXPECT_EQ(judged(tmp.file("out.txt"), inputs), "allowed");
        EXPECT_EQ(judged(tmp.file("reports/r.txt"), inputs), "allowed");
        EXPECT_EQ(judged(tmp.file("cases/new/copies"), inputs, true), "allowed");
        EXPECT_EQ(judged(tmp.file("exported/r.txt"), inputs), "input");
    }
    // The copy folder's walk ends in the folder the link leads to.
    output_place place;
    int error = 0;
    EXPECT_EQ(judge_output(tmp.file("cases/new/copies"), true, std::make_shared<const evidence>(evidence_of(as_enumdir)),
                           host_system(), place, error),
              output_refusal::none);
    platform::file_facts reached, reports;
    ASSERT_TRUE(platform::stat_fd(place.folder_fd(), reached));
    ASSERT_TRUE(platform::stat_path(tmp.file("reports"), reports));
    EXPECT_EQ(reached.ino, reports.ino);
    EXPECT_EQ(place.names, (std::vector<std::string>{"new", "copies"}));

    struct stat here {};
    ASSERT_EQ(stat(tmp.path().c_str(), &here), 0);
    for (const char* dir : {"/dev", "/dev/block"}) {
        const std::string node =
            std::string(dir) + "/" + std::to_string(major(here.st_dev)) + ":" + std::to_string(minor(here.st_dev));
        struct stat st {};
        if (stat(node.c_str(), &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != here.st_dev) continue;
        run_inputs device;
        device.volumes = {node};
        EXPECT_EQ(judged(tmp.file("out.txt"), device), "file system") << node;
    }
}

TEST(ResultsGuard, LinksAndFifos) {
    vok_test::temp_dir tmp;
    ASSERT_EQ(symlink(tmp.file("nowhere/x").c_str(), tmp.file("dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(tmp.file("fifo").c_str(), 0600), 0);
    run_inputs inputs;
    inputs.folders = {tmp.file("walked")};
    EXPECT_EQ(judged(tmp.file("dangling"), inputs), "dangling link");
    EXPECT_EQ(judged(tmp.file("fifo"), inputs), "allowed");
    EXPECT_EQ(judged("/dev/null", inputs), "allowed");
}

namespace {

// A system described by a test: files by path (each path already in its
// resolved form), links, a mount table with file system types and mount
// numbers, the kind statfs gives each device number, loop devices with what
// they read, the partitions of disks, device-mapper holders, and whether
// /proc and /sys are there. A file's mount number is that of the longest
// mount point above it, as statx gives it.
class described_system : public system_facts {
public:
    std::map<std::string, platform::file_facts> files;
    std::map<std::string, std::string> links;  // path -> the path it names
    std::set<std::string> dangling;
    std::vector<platform::mount_entry> table;
    bool table_known = true;
    std::map<uint64_t, uint64_t> kinds;  // device number -> statfs kind
    bool sysfs = true;
    std::set<uint64_t> unnamed_devices;  // block devices with no node in /dev
    mutable std::map<int, std::string> descriptors;  // what a descriptor number stands for
    mutable int next_descriptor = 1000;               // the next one open_above hands out
    std::map<uint64_t, std::string> loops;
    // Loop devices that tell their file by its numbers too: those of the
    // file at this path.
    std::map<uint64_t, std::string> loop_numbers;
    std::set<uint64_t> untold_loops;
    std::map<uint64_t, std::vector<uint64_t>> parts;
    std::map<uint64_t, std::vector<uint64_t>> holder_map;
    platform::fuse_daemons_seen daemons;
    std::set<std::string> signed_files;  // files whose bytes are a disk image's or a volume's

    std::map<std::string, std::string> contents;  // the first bytes of files that are read (VMDK descriptors)

    // A FUSE daemon holding these files, folders and devices open, serving
    // the file systems of these device numbers (`told` false: the kernel
    // does not say which).
    void daemon(const std::vector<std::string>& held, std::vector<uint64_t> serves, bool told = true) {
        daemons.listed = true;
        ++daemons.fuse_descriptors;
        platform::fuse_daemon d;
        d.serves = std::move(serves);
        d.serves_told = told;
        for (const std::string& path : held) {
            platform::fuse_held h;
            h.facts = files.at(path);
            h.name = path;
            d.held.push_back(daemons.held.size());
            daemons.held.push_back(h);
        }
        daemons.daemons.push_back(d);
    }

    void regular(const std::string& path, uint64_t dev, uint64_t ino, uint64_t size = 4096) {
        files[path] = facts(0100644, dev, ino, 0);
        files[path].size = size;
    }
    void folder(const std::string& path, uint64_t dev, uint64_t ino) { files[path] = facts(040755, dev, ino, 0); }
    void block(const std::string& path, uint64_t rdev) {
        files[path] = facts(060660, device_number(0, 6), rdev, rdev);
    }

    bool stat(const std::string& path, platform::file_facts& out, bool follow) const override {
        const auto link = links.find(path);
        if (link != links.end()) {
            if (follow) return stat(link->second, out, true);
            out = facts(0120777, 1, 1, 0);
            return true;
        }
        const auto it = files.find(path);
        if (it == files.end()) {
            if (follow || !dangling.count(path)) return false;
            out = facts(0120777, 1, 1, 0);
            return true;
        }
        out = it->second;
        out.mount_id = mount_at(path);
        return true;
    }
    std::string real_path(const std::string& path) const override {
        const auto link = links.find(path);
        if (link != links.end()) return real_path(link->second);
        return files.count(path) ? path : std::string();
    }
    bool fs_magic(const std::string& path, uint64_t& out) const override {
        platform::file_facts st;
        if (!stat(path, st, true)) return false;
        const auto it = kinds.find(st.dev);
        if (it == kinds.end()) return false;
        out = it->second;
        return true;
    }
    bool folder_entries(const std::string& path, std::vector<entry>& out) const override {
        out.clear();
        if (!files.count(path)) return false;
        const std::string prefix = path == "/" ? path : path + "/";
        auto add = [&](const std::string& name, entry::kind_type kind) {
            if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size() &&
                name.find('/', prefix.size()) == std::string::npos)
                out.push_back({name.substr(prefix.size()), kind});
        };
        for (const auto& [name, f] : files) add(name, f.type() == platform::folder_type ? entry::folder : entry::other);
        for (const auto& [name, target] : links) add(name, entry::link);
        return true;
    }
    bool opened(int fd, platform::file_facts& out, uint64_t& magic) const override {
        const auto it = descriptors.find(fd);
        if (it == descriptors.end()) {
            errno = EBADF;
            return false;
        }
        if (!stat(it->second, out, true)) {
            // Open, but the system will not tell what it is.
            errno = EIO;
            return false;
        }
        if (!fs_magic(it->second, magic)) magic = 0;
        return true;
    }
    // ".." of a described folder: the folder above its resolved path, on a
    // descriptor number of its own.
    int open_above(int fd) const override {
        const auto it = descriptors.find(fd);
        const std::string real = it == descriptors.end() ? std::string() : real_path(it->second);
        if (real.empty()) {
            errno = EBADF;
            return -1;
        }
        const size_t slash = real.rfind('/');
        const int up = next_descriptor++;
        descriptors[up] = slash == 0 || slash == std::string::npos ? "/" : real.substr(0, slash);
        return up;
    }
    void close_opened(int fd) const override { descriptors.erase(fd); }
    std::string entry_name(int folder, uint64_t dev, uint64_t ino) const override {
        const auto it = descriptors.find(folder);
        if (it == descriptors.end()) return std::string();
        const std::string real = real_path(it->second);
        const std::string prefix = real == "/" ? real : real + "/";
        for (const auto& [name, f] : files)
            if (name.size() > prefix.size() && name.rfind(prefix, 0) == 0 &&
                name.find('/', prefix.size()) == std::string::npos && f.dev == dev && f.ino == ino)
                return name.substr(prefix.size());
        return std::string();
    }
    bool mounts(std::vector<platform::mount_entry>& out) const override {
        out = table_known ? table : std::vector<platform::mount_entry>();
        return table_known;
    }
    bool sysfs_present() const override { return sysfs; }
    platform::fuse_daemons_seen fuse_daemons() const override { return daemons; }
    bool read_head(const std::string& path, std::string& out, size_t limit) const override {
        const auto it = contents.find(path);
        out = it == contents.end() ? std::string() : it->second.substr(0, limit);
        return files.count(path) != 0;
    }
    bool storage_signature(int fd, bool& found) const override {
        const auto it = descriptors.find(fd);
        found = it != descriptors.end() && signed_files.count(it->second);
        return it != descriptors.end();
    }
    bool block_node_known(uint64_t rdev) const override { return !unnamed_devices.count(rdev); }
    bool loop_devices(std::vector<uint64_t>& out) const override {
        out.clear();
        for (const auto& [rdev, file] : loops) out.push_back(rdev);
        out.insert(out.end(), untold_loops.begin(), untold_loops.end());
        return true;
    }
    bool loop_binding(uint64_t rdev, platform::loop_binding& out) const override {
        out = platform::loop_binding();
        if (untold_loops.count(rdev)) return false;
        const auto it = loops.find(rdev);
        if (it == loops.end()) return true;
        out.bound = true;
        out.path = it->second;
        const auto numbers = loop_numbers.find(rdev);
        if (numbers != loop_numbers.end()) {
            out.has_id = true;
            out.dev = files.at(numbers->second).dev;
            out.ino = files.at(numbers->second).ino;
        }
        return true;
    }
    // Without sysfs a device with no node in /dev has no relations told.
    bool untold(uint64_t rdev) const { return !sysfs && unnamed_devices.count(rdev); }
    std::vector<uint64_t> partitions(uint64_t rdev) const override {
        const auto it = parts.find(rdev);
        return it == parts.end() || untold(rdev) ? std::vector<uint64_t>() : it->second;
    }
    uint64_t whole_disk(uint64_t rdev) const override {
        if (untold(rdev)) return 0;
        for (const auto& [disk, list] : parts)
            for (uint64_t part : list)
                if (part == rdev) return disk;
        return 0;
    }
    std::vector<uint64_t> holders(uint64_t rdev) const override {
        const auto it = holder_map.find(rdev);
        return it == holder_map.end() ? std::vector<uint64_t>() : it->second;
    }
    std::vector<uint64_t> slaves(uint64_t rdev) const override {
        std::vector<uint64_t> out;
        for (const auto& [slave, list] : holder_map)
            for (uint64_t holder : list)
                if (holder == rdev) out.push_back(slave);
        return out;
    }

private:
    static platform::file_facts facts(uint64_t mode, uint64_t dev, uint64_t ino, uint64_t rdev) {
        platform::file_facts f;
        f.mode = mode;
        f.dev = dev;
        f.ino = ino;
        f.rdev = rdev;
        f.nlink = 1;
        return f;
    }
    uint64_t mount_at(const std::string& path) const {
        uint64_t id = 0;
        size_t longest = 0;
        for (const platform::mount_entry& m : table) {
            const std::string& point = m.point;
            const bool under = path.rfind(point, 0) == 0 &&
                               (point == "/" || path.size() == point.size() || path[point.size()] == '/');
            if (under && m.id != 0 && point.size() >= longest) {
                id = m.id;
                longest = point.size();
            }
        }
        return id;
    }
};

platform::mount_entry mount(uint64_t dev, const std::string& point, const std::string& source, const std::string& type,
                            uint64_t id = 0, const std::string& options = "rw", const std::string& root = "/") {
    platform::mount_entry m;
    m.dev = dev;
    m.point = point;
    m.source = source;
    m.type = type;
    m.id = id;
    m.root = root;
    m.options = options;
    return m;
}

// An examiner's machine: its own disk sda (an EFI FAT partition and an ext4
// root), a USB stick with a FAT volume, an evidence image bound to loop0 and
// mounted through ntfs-3g, loop1 over loop0 mounted again, a disk image with
// a partition mounted by the kernel driver, an image file stored on the
// evidence volume and mounted through FUSE, an image under device-mapper,
// and a remote folder through sshfs.
described_system examiners_machine() {
    const uint64_t sda = device_number(8, 0), efi = device_number(8, 1), root = device_number(8, 2);
    const uint64_t usb = device_number(8, 17);
    const uint64_t loop0 = device_number(7, 0), loop1 = device_number(7, 1), loop2 = device_number(7, 2);
    const uint64_t loop2p1 = device_number(259, 0), loop3 = device_number(7, 3), dm0 = device_number(253, 0);
    const uint64_t inner = device_number(0, 50), remote = device_number(0, 51);
    described_system sys;
    sys.folder("/", root, 2);
    sys.folder("/boot/efi", efi, 1);
    sys.regular("/boot/efi/EFI/boot.efi", efi, 9);
    sys.folder("/home", root, 3);
    sys.folder("/mnt", root, 4);
    sys.folder("/home/ex", root, 10);
    sys.folder("/home/ex/export", root, 11);
    sys.folder("/home/ex/export/S-1", root, 12);
    sys.regular("/home/ex/export/S-1/$IABC.txt", root, 13);
    sys.folder("/cases", root, 20);
    sys.regular("/cases/ev.img", root, 21);
    sys.regular("/cases/disk.img", root, 22);
    sys.regular("/cases/lvm.img", root, 23);
    sys.folder("/mnt/ev", loop0, 5);
    sys.regular("/mnt/ev/$MFT", loop0, 0);
    sys.regular("/mnt/ev/inner.img", loop0, 64);
    sys.folder("/mnt/twice", loop1, 5);
    sys.folder("/mnt/part", loop2p1, 5);
    sys.folder("/mnt/inner", inner, 5);
    sys.folder("/mnt/lvm", dm0, 2);
    sys.folder("/mnt/usb", usb, 1);
    sys.folder("/mnt/usb/$Recycle.Bin", usb, 30);
    sys.folder("/mnt/usb/$Recycle.Bin/S-1", usb, 31);
    sys.regular("/mnt/usb/$Recycle.Bin/S-1/$IABC.txt", usb, 32);
    sys.folder("/mnt/remote", remote, 1);
    sys.block("/dev/sda", sda);
    sys.block("/dev/sda1", efi);
    sys.block("/dev/sda2", root);
    sys.block("/dev/sdb1", usb);
    sys.block("/dev/loop0", loop0);
    sys.block("/dev/loop1", loop1);
    sys.block("/dev/loop2", loop2);
    sys.block("/dev/loop2p1", loop2p1);
    sys.block("/dev/loop3", loop3);
    sys.block("/dev/dm-0", dm0);
    sys.dangling.insert("/home/ex/gone");
    sys.parts[sda] = {efi, root};
    sys.parts[loop2] = {loop2p1};
    sys.loops[loop0] = "/cases/ev.img";
    sys.loops[loop1] = "/dev/loop0";
    sys.loops[loop2] = "/cases/disk.img";
    sys.loops[loop3] = "/cases/lvm.img";
    sys.holder_map[loop3] = {dm0};
    sys.table = {mount(root, "/", "/dev/sda2", "ext4"),
                 mount(efi, "/boot/efi", "/dev/sda1", "vfat"),
                 mount(usb, "/mnt/usb", "/dev/sdb1", "vfat"),
                 mount(loop0, "/mnt/ev", "/dev/loop0", "fuseblk"),
                 mount(loop1, "/mnt/twice", "/dev/loop1", "fuseblk"),
                 mount(loop2p1, "/mnt/part", "/dev/loop2p1", "ntfs3"),
                 mount(inner, "/mnt/inner", "/mnt/ev/inner.img", "fuse"),
                 mount(dm0, "/mnt/lvm", "/dev/mapper/vg-lv", "ext4"),
                 mount(remote, "/mnt/remote", "ex@host:/share", "fuse.sshfs")};
    sys.kinds = {{root, platform::fs_kind::ext},    {efi, platform::fs_kind::msdos}, {usb, platform::fs_kind::msdos},
                 {loop0, platform::fs_kind::fuse},  {loop1, platform::fs_kind::fuse}, {loop2p1, platform::fs_kind::ntfs3},
                 {inner, platform::fs_kind::fuse},  {dm0, platform::fs_kind::ext},   {remote, platform::fs_kind::fuse}};
    // ntfs-3g twice, the FUSE mount of the inner image, sshfs.
    sys.daemon({"/dev/loop0"}, {loop0});
    sys.daemon({"/dev/loop1"}, {loop1});
    sys.daemon({"/mnt/ev/inner.img"}, {inner});
    sys.daemon({}, {remote});
    return sys;
}

struct described_row {
    const char* label;
    run_inputs inputs;
    const char* output;
    bool folder;
    const char* want;
};

// Inputs of one kind only.
run_inputs only(std::vector<std::string> run_inputs::*kind, std::vector<std::string> list) {
    run_inputs in;
    in.*kind = std::move(list);
    return in;
}
run_inputs volumes(std::vector<std::string> list) { return only(&run_inputs::volumes, std::move(list)); }
run_inputs files(std::vector<std::string> list) { return only(&run_inputs::files, std::move(list)); }
run_inputs folders(std::vector<std::string> list) { return only(&run_inputs::folders, std::move(list)); }
run_inputs index_files(std::vector<std::string> list) { return only(&run_inputs::index_files, std::move(list)); }

// An output judged as the programs judge it, on the described system: its
// path walked (what exists of it resolved, a dangling link or a ".." below
// a missing folder refused as the walk refuses them), then what the walk
// reached (the output itself when it is there, the folder whose entries it
// changes) on descriptors the system answers for.
std::string judged_there(described_system& sys, const evidence& read, const std::string& path, bool folder) {
    std::vector<std::string> names;
    for (size_t at = 0; at < path.size();) {
        const size_t end = std::min(path.find('/', at), path.size());
        if (end > at) names.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    // The longest part that exists (the system describes no folder it
    // need not); the rest would be made below it.
    const auto joined = [&names](size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i) text += "/" + names[i];
        return text.empty() ? std::string("/") : text;
    };
    size_t kept = names.size();
    platform::file_facts st;
    while (kept > 0 && !sys.stat(joined(kept), st, true)) --kept;
    if (kept < names.size()) {
        if (sys.stat(joined(kept + 1), st, false)) return "dangling link";
        for (size_t i = kept; i < names.size(); ++i)
            if (names[i] == "..") return "up from missing";
    }
    const std::string there = sys.real_path(joined(kept));
    int itself = -1, error = 0;
    std::string holder = there;
    if (kept == names.size() && !folder) {
        itself = 200;
        sys.descriptors[itself] = there;
        holder = there.substr(0, std::max<size_t>(there.rfind('/'), 1));
    }
    sys.descriptors[201] = holder;
    const std::string why = reason(judge_walked(itself, 201, read, sys, error));
    sys.descriptors.erase(200);
    sys.descriptors.erase(201);
    return why;
}

}  // namespace

TEST(ResultsGuard, TheWholeStackOnADescribedMachine) {
    described_system sys = examiners_machine();
    const described_row rows[] = {
        {"image, its loop's mount", volumes({"/cases/ev.img"}), "/mnt/ev/res.txt", false, "file system"},
        {"image, a loop over its loop", volumes({"/cases/ev.img"}), "/mnt/twice/res.txt", false, "file system"},
        {"the upper loop, the image at the bottom", volumes({"/dev/loop1"}), "/cases/ev.img", false, "input"},
        {"the lower loop, the mount of the upper one", volumes({"/dev/loop0"}), "/mnt/twice/r", false, "file system"},
        {"a mount point, the image behind it", volumes({"/mnt/ev"}), "/cases/ev.img", false, "input"},
        {"a mount point, an image on it mounted elsewhere", volumes({"/mnt/ev"}), "/mnt/inner/r.txt", false,
         "file system"},
        {"a partition, the disk image behind it", volumes({"/dev/loop2p1"}), "/cases/disk.img", false, "input"},
        {"a disk image, its partition's mount", volumes({"/cases/disk.img"}), "/mnt/part/r.txt", false, "file system"},
        {"an image under device-mapper, the mount of its holder", volumes({"/cases/lvm.img"}), "/mnt/lvm/r", false,
         "file system"},
        {"a device-mapper device, the image of its slave", volumes({"/dev/dm-0"}), "/cases/lvm.img", false, "input"},
        {"a Windows device name", volumes({"\\\\.\\loop0"}), "/mnt/ev/r.txt", false, "file system"},
        {"a Windows volume root", volumes({"\\\\.\\loop0\\"}), "/mnt/twice/r.txt", false, "file system"},
        {"a FUSE mount point read as a volume", volumes({"/mnt/remote"}), "/mnt/remote/r", false, "file system"},
        {"a copy folder on the read volume", volumes({"/cases/ev.img"}), "/mnt/ev/copies/new", true, "file system"},
        {"$MFT of a mounted NTFS volume", files({"/mnt/ev/$MFT"}), "/mnt/ev/r.txt", false, "file system"},
        {"$MFT of a mounted NTFS volume, its image", files({"/mnt/ev/$MFT"}), "/cases/ev.img", false, "input"},
        {"an index file on a FAT stick", index_files({"/mnt/usb/$Recycle.Bin/S-1/$IABC.txt"}), "/mnt/usb/r.txt", false,
         "file system"},
        {"an index file on the examiner's disk", index_files({"/home/ex/export/S-1/$IABC.txt"}), "/home/ex/r.txt", false,
         "allowed"},
        {"an exported copy, beside it", folders({"/home/ex/export"}), "/home/ex/r.txt", false, "allowed"},
        {"an exported copy, inside it", folders({"/home/ex/export"}), "/home/ex/export/r.txt", false, "input"},
        {"a file on the EFI partition, the examiner's root", files({"/boot/efi/EFI/boot.efi"}), "/home/ex/r.txt", false,
         "allowed"},
        {"a file on the EFI partition, beside it", files({"/boot/efi/EFI/boot.efi"}), "/boot/efi/r.txt", false,
         "file system"},
        {"a device node as output", volumes({"/home/ex/export"}), "/dev/sda", false, "block device"},
        {"\"..\" after a missing folder", volumes({"/cases/ev.img"}), "/home/ex/missing/../r.txt", false,
         "up from missing"},
        {"a dangling link", volumes({"/cases/ev.img"}), "/home/ex/gone", false, "dangling link"},
    };
    for (const described_row& r : rows) {
        const evidence read = evidence_of(r.inputs, sys);
        EXPECT_EQ(judged_there(sys, read, r.output, r.folder), std::string(r.want)) << r.label;
        EXPECT_EQ(read.unknown, std::vector<std::string>{}) << r.label;
    }
}

// Facts the system would not give are said. With no mount table the kind
// statfs gives decides: the examiner's own ext4 holding the folder read is
// examined as a folder only.
TEST(ResultsGuard, FactsNotGivenAreSaid) {
    described_system sys = examiners_machine();
    sys.table_known = false;
    sys.untold_loops = {device_number(7, 9)};
    sys.block("/dev/loop9", device_number(7, 9));
    const evidence read = evidence_of(folders({"/home/ex/export"}), sys);
    EXPECT_EQ(read.unknown, (std::vector<std::string>{"the mount table (no /proc) could not be found; refused in its "
                                                      "place: outputs on NTFS, FAT, exFAT and FUSE file systems"}));
    EXPECT_EQ(judged_there(sys, read, "/home/ex/r.txt", false), std::string("allowed"));
    EXPECT_EQ(judged_there(sys, read, "/home/ex/export/r.txt", false), std::string("input"));
    // A loop device whose file is not told is said only when the run meets
    // it; a file that carries a disk image's signature could then be that
    // file, an ordinary one could not.
    const evidence loop = evidence_of(volumes({"/dev/loop9"}), sys);
    EXPECT_EQ(loop.unknown, (std::vector<std::string>{
                                "the mount table (no /proc) and the file behind loop device 7:9 could not be found; "
                                "refused in their place: outputs on NTFS, FAT, exFAT and FUSE file systems and outputs "
                                "over disk images, evidence containers and volumes"}));
    EXPECT_TRUE(loop.storage_files_refused);
    sys.regular("/home/ex/case.E01", device_number(8, 2), 90);
    sys.signed_files = {"/home/ex/case.E01"};
    EXPECT_EQ(judged_there(sys, loop, "/home/ex/case.E01", false), std::string("maybe storage"));
    EXPECT_EQ(judged_there(sys, loop, "/home/ex/export/S-1/$IABC.txt", false), std::string("allowed"));
}

namespace {

// A machine whose evidence lies in layers: an image on an ext4 store that is
// itself a loop-mounted image; an NTFS image bound to a loop device and
// mounted through ntfs-3g, with an overlay over it (a second lower layer
// whose name holds a colon) and its recycle folder bound into an exported
// folder on the examiner's disk; a folder of links, one naming an index
// file on that NTFS; a folder tree with an exFAT volume mounted two levels
// down; a fusefat mount whose source is the word "fusefat"; a Btrfs image
// mounted twice (a subvolume, and the top) whose files report device
// numbers of their own; a FAT stick, tmpfs, and a disk image on a loop
// device with an NTFS partition mounted.
described_system layered_machine() {
    const uint64_t root = device_number(8, 2), sda = device_number(8, 0), exfat = device_number(8, 33);
    const uint64_t usb = device_number(8, 17), tmp = device_number(0, 30);
    const uint64_t loop4 = device_number(7, 4), loop5 = device_number(7, 5), loop7 = device_number(7, 7);
    const uint64_t loop8 = device_number(7, 8), loop8p1 = device_number(259, 3);
    const uint64_t win = device_number(0, 60), ov = device_number(0, 61), fat = device_number(0, 62);
    const uint64_t btr = device_number(0, 70), btr_sub = device_number(0, 71), btr_other = device_number(0, 72);
    described_system sys;
    for (const char* f : {"/", "/cases", "/mnt", "/layers", "/layers/l:2", "/layers/up", "/layers/work", "/cases/export",
                          "/cases/export/S-1", "/cases/linked", "/cases/tree", "/cases/tree/a", "/home", "/home/ex",
                          "/home/ex/export", "/home/ex/export/S-1"})
        sys.folder(f, root, 100 + sys.files.size());
    for (const char* f : {"/cases/store.img", "/cases/win.img", "/cases/btr.img", "/cases/disk8.img", "/layers/l:2/ev2.img",
                          "/cases/export/S-1/$IDEF.txt", "/home/ex/export/S-1/$IGHI.txt", "/home/ex/old.txt"})
        sys.regular(f, root, 100 + sys.files.size());
    sys.regular("/home/ex/empty.txt", root, 99, 0);
    sys.folder("/store", loop4, 2);
    sys.regular("/store/ev.img", loop4, 12);
    sys.folder("/mnt/win", win, 5);
    sys.folder("/mnt/win/$Recycle.Bin", win, 30);
    sys.folder("/mnt/win/$Recycle.Bin/S-1", win, 31);
    sys.regular("/mnt/win/$Recycle.Bin/S-1/$IABC.txt", win, 32);
    sys.folder("/mnt/win/other", win, 40);
    sys.regular("/mnt/win/other/$IXYZ.txt", win, 41);
    sys.folder("/ov", ov, 1);
    sys.folder("/ov/$Recycle.Bin", ov, 30);
    sys.folder("/ov/$Recycle.Bin/S-1", ov, 31);
    sys.regular("/ov/$Recycle.Bin/S-1/$IABC.txt", ov, 32);
    sys.regular("/ov/ev2.img", ov, 62);
    sys.folder("/cases/export/bin", win, 30);
    sys.folder("/cases/export/bin/S-1", win, 31);
    sys.regular("/cases/export/bin/S-1/$IABC.txt", win, 32);
    sys.links["/cases/linked/$IXYZ.txt"] = "/mnt/win/other/$IXYZ.txt";
    sys.folder("/cases/tree/a/inner", exfat, 1);
    sys.regular("/cases/tree/a/inner/$I1.txt", exfat, 5);
    sys.folder("/mnt/fat", fat, 1);
    sys.folder("/mnt/fat/$Recycle.Bin", fat, 2);
    sys.folder("/mnt/fat/$Recycle.Bin/S-1", fat, 3);
    sys.regular("/mnt/fat/$Recycle.Bin/S-1/$I1.txt", fat, 4);
    sys.folder("/mnt/btr", btr_sub, 256);
    sys.regular("/mnt/btr/ev.img", btr_sub, 257);
    sys.folder("/mnt/btr2", btr, 256);
    sys.folder("/mnt/btr2/other", btr_other, 256);
    sys.folder("/mnt/usb", usb, 1);
    sys.folder("/tmp", tmp, 1);
    sys.folder("/mnt/part8", loop8p1, 5);
    // FUSE file systems the mount table tells wrongly or not at all: ntfs-3g
    // of an image moved since it was mounted, xmount of a split E01 in a
    // folder whose name holds a blank and a colon (its source quoted), and
    // a bindfs view of the case folder.
    const uint64_t moved = device_number(0, 63), xm = device_number(0, 64), view = device_number(0, 65);
    sys.regular("/cases/fat.img", root, 300);
    sys.folder("/cases/moved", root, 301);
    sys.regular("/cases/moved/ev.img", root, 302);
    sys.folder("/cases/c 2026-12-17T04:30", root, 303);
    sys.regular("/cases/c 2026-12-17T04:30/s.E01", root, 304);
    sys.regular("/cases/c 2026-12-17T04:30/s.E02", root, 305);
    sys.folder("/mnt/moved", moved, 5);
    sys.folder("/mnt/moved/$Recycle.Bin", moved, 30);
    sys.folder("/mnt/moved/$Recycle.Bin/S-1", moved, 31);
    sys.regular("/mnt/moved/$Recycle.Bin/S-1/$I1.txt", moved, 32);
    sys.folder("/mnt/xm", xm, 1);
    sys.regular("/mnt/xm/s.dd", xm, 2);
    sys.folder("/mnt/view", view, 100);
    sys.regular("/mnt/view/store.img", view, 200);
    const std::pair<const char*, uint64_t> nodes[] = {{"/dev/sda", sda},     {"/dev/sda2", root},   {"/dev/sdc1", exfat},
                                                      {"/dev/loop4", loop4}, {"/dev/loop5", loop5}, {"/dev/loop7", loop7},
                                                      {"/dev/loop8", loop8}, {"/dev/loop8p1", loop8p1}};
    for (const auto& [node, rdev] : nodes) sys.block(node, rdev);
    sys.parts[sda] = {root};
    sys.parts[loop8] = {loop8p1};
    sys.loops[loop4] = "/cases/store.img";
    sys.loops[loop5] = "/cases/win.img";
    sys.loops[loop7] = "/cases/btr.img";
    sys.loops[loop8] = "/cases/disk8.img";
    sys.table = {mount(root, "/", "/dev/sda2", "ext4", 1),
                 mount(loop4, "/store", "/dev/loop4", "ext4", 20),
                 mount(win, "/mnt/win", "/dev/loop5", "fuseblk", 21),
                 mount(ov, "/ov", "overlay", "overlay", 22,
                       "rw,lowerdir=/mnt/win:/layers/l\\134:2,upperdir=/layers/up,workdir=/layers/work"),
                 mount(win, "/cases/export/bin", "/dev/loop5", "fuseblk", 23, "rw", "/$Recycle.Bin"),
                 mount(exfat, "/cases/tree/a/inner", "/dev/sdc1", "exfat", 24),
                 mount(fat, "/mnt/fat", "fusefat", "fuse.fusefat", 25),
                 mount(btr, "/mnt/btr", "/dev/loop7", "btrfs", 26, "rw,subvol=/sub", "/sub"),
                 mount(btr, "/mnt/btr2", "/dev/loop7", "btrfs", 27),
                 mount(usb, "/mnt/usb", "/dev/sdb1", "vfat", 28),
                 mount(tmp, "/tmp", "tmpfs", "tmpfs", 30),
                 mount(loop8p1, "/mnt/part8", "/dev/loop8p1", "ntfs3", 31),
                 mount(moved, "/mnt/moved", "/cases/ev.img.old", "fuse", 32),
                 mount(xm, "/mnt/xm", "'/cases/c 2026-12-17T04:30/s.E01'", "fuse.xmount", 33),
                 mount(view, "/mnt/view", "/cases", "fuse", 34)};
    sys.kinds = {{root, platform::fs_kind::ext},   {loop4, platform::fs_kind::ext},  {win, platform::fs_kind::fuse},
                 {ov, platform::fs_kind::overlay}, {exfat, platform::fs_kind::exfat}, {fat, platform::fs_kind::fuse},
                 {btr, platform::fs_kind::btrfs},  {btr_sub, platform::fs_kind::btrfs}, {btr_other, platform::fs_kind::btrfs},
                 {usb, platform::fs_kind::msdos},  {tmp, platform::fs_kind::tmpfs}, {loop8p1, platform::fs_kind::ntfs3},
                 {moved, platform::fs_kind::fuse}, {xm, platform::fs_kind::fuse},   {view, platform::fs_kind::fuse}};
    sys.daemon({"/dev/loop5"}, {win});
    sys.daemon({"/cases/fat.img"}, {fat});
    sys.daemon({"/cases/moved/ev.img"}, {moved});
    sys.daemon({"/cases/c 2026-12-17T04:30/s.E01", "/cases/c 2026-12-17T04:30/s.E02"}, {xm});
    sys.daemon({"/cases"}, {view});
    sys.signed_files = {"/cases/disk8.img", "/cases/store.img"};
    return sys;
}

// An output judged as the opener judges it: what exists of its path (the
// file itself, else the folder it would be made in) is opened, and its
// descriptor judged.
std::string judged_opened(described_system& sys, const evidence& read, std::string path) {
    while (path != "/" && !sys.files.count(path) && !sys.links.count(path)) {
        const size_t slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    sys.descriptors[100] = path;
    return reason(refusal_of_opened(100, read, sys));
}

struct layered_row {
    const char* label;
    run_inputs inputs;
    const char* output;
    const char* want;
    std::vector<std::string> notes;
};

run_inputs listed(const std::string& folder, uint32_t levels) {
    run_inputs in;
    in.listed_folders = {{folder, levels}};
    return in;
}

void expect_rows(described_system& sys, const std::vector<layered_row>& rows) {
    for (const layered_row& r : rows) {
        const evidence read = evidence_of(r.inputs, sys);
        EXPECT_EQ(judged_opened(sys, read, r.output), std::string(r.want)) << r.label;
        EXPECT_EQ(read.unknown, r.notes) << r.label;
    }
}

const char* const unseen_note =
    "the FUSE daemons outside this PID namespace could not be found; refused in its place: outputs over disk images, "
    "evidence containers and volumes";

}  // namespace

TEST(ResultsGuard, TheStackBelowWhatIsRead) {
    described_system sys = layered_machine();
    const std::string bin_index = "/ov/$Recycle.Bin/S-1/$IABC.txt", fat_index = "/mnt/fat/$Recycle.Bin/S-1/$I1.txt";
    expect_rows(sys, {
        {"an image on a loop-mounted store: the store's image", volumes({"/store/ev.img"}), "/cases/store.img", "input", {}},
        {"an image on a loop-mounted store: beside it on the store", volumes({"/store/ev.img"}), "/store/r.txt", "allowed", {}},
        {"an image on a loop-mounted store: the device under it", volumes({"/store/ev.img"}), "/dev/loop4", "block device", {}},
        {"an index file on the store, the store's image", index_files({"/store/ev.img"}), "/cases/store.img", "input", {}},
        {"a bin read through an overlay on NTFS: that NTFS", index_files({bin_index}), "/mnt/win/r.txt", "file system", {}},
        {"a bin read through an overlay on NTFS: the image under it", index_files({bin_index}), "/cases/win.img", "input", {}},
        {"a bin read through an overlay, -enumdir", listed("/ov/$Recycle.Bin", 1), "/mnt/win/other/r.txt", "file system", {}},
        {"an image read through an overlay: the same file in a lower layer", volumes({"/ov/ev2.img"}), "/layers/l:2/ev2.img",
         "input", {}},
        {"an image read through an overlay: the upper layer's folder", volumes({"/ov/ev2.img"}), "/layers/up/r.txt",
         "allowed", {}},
        {"an image read through an overlay: beside it in the overlay", volumes({"/ov/ev2.img"}), "/ov/r.txt", "allowed", {}},
        {"-enumdir on ext4 with the bin bound inside: the NTFS", listed("/cases/export", 1), "/mnt/win/r.txt", "file system",
         {}},
        {"-enumdir on ext4 with the bin bound inside: its image", listed("/cases/export", 0), "/cases/win.img", "input", {}},
        {"-enumdir on ext4 with the bin bound inside: beside it", listed("/cases/export", 1), "/cases/r.txt", "allowed", {}},
        {"-enumdir holding a link to an $I on NTFS: the NTFS", listed("/cases/linked", 0), "/mnt/win/r.txt", "file system",
         {}},
        {"-enumdir holding a link to an $I on NTFS: the $I", listed("/cases/linked", 0), "/mnt/win/other/$IXYZ.txt", "input",
         {}},
        {"-enumdir, exFAT mounted deeper than it lists", listed("/cases/tree", 0), "/cases/tree/a/inner/r.txt", "allowed", {}},
        {"-enumdir, exFAT mounted as deep as it lists", listed("/cases/tree", 1), "/cases/tree/a/inner/r.txt", "file system",
         {}},
        {"a fusefat volume: its own file system", index_files({fat_index}), "/mnt/fat/r.txt", "file system", {}},
        {"a fusefat volume: the image its daemon holds", index_files({fat_index}), "/cases/fat.img", "input", {}},
        {"a fusefat volume: an existing file elsewhere", index_files({fat_index}), "/home/ex/old.txt", "allowed", {}},
        {"a fusefat volume: a disk image elsewhere", index_files({fat_index}), "/cases/disk8.img", "allowed", {}},
        {"a fusefat volume: a new file elsewhere", index_files({fat_index}), "/home/ex/new.txt", "allowed", {}},
        {"a Btrfs image's device: a subvolume's own device number", volumes({"/dev/loop7"}), "/mnt/btr/r.txt",
         "file system", {}},
        {"a Btrfs image's device: its other mount", volumes({"/dev/loop7"}), "/mnt/btr2/other/r.txt", "file system", {}},
        {"a Btrfs subvolume's mount point as a volume: the other mount", volumes({"/mnt/btr"}), "/mnt/btr2/other/r.txt",
         "file system", {}},
        {"a Btrfs subvolume's mount point as a volume: its image", volumes({"/mnt/btr"}), "/cases/btr.img", "input", {}},
        {"an exported copy: an existing file beside it", folders({"/home/ex/export"}), "/home/ex/old.txt", "allowed", {}},
    });
}

// The storage under a FUSE file system is what its daemon holds, whatever
// the mount table's text says: the image moved after ntfs-3g mounted it,
// xmount's quoted source with a colon, a bindfs view whose daemon holds the
// case folder. A source that names nothing leaves that file system's
// storage unknown: it takes no output once the run meets its daemon.
TEST(ResultsGuard, FuseStorageIsWhatItsDaemonHolds) {
    described_system sys = layered_machine();
    const run_inputs moved = volumes({"/cases/moved/ev.img"});
    expect_rows(sys, {
        // Its daemon holds the image read: the file system it serves shares
        // its bytes, whatever the mount table names.
        {"the moved image: its mount", moved, "/mnt/moved/r.txt", "file system", {}},
        {"the moved image: itself", moved, "/cases/moved/ev.img", "input", {}},
        {"the moved image: beside it", moved, "/cases/moved/r.txt", "allowed", {}},
        {"a bin on the mount of the moved image: the image", index_files({"/mnt/moved/$Recycle.Bin/S-1/$I1.txt"}),
         "/cases/moved/ev.img", "input", {}},
        {"a run that meets no FUSE: the mount of unknown storage", folders({"/home/ex/export"}), "/mnt/moved/r.txt",
         "allowed", {}},
        {"a run that meets no FUSE: a file a daemon holds", folders({"/home/ex/export"}), "/cases/moved/ev.img",
         "fuse held", {}},
        {"xmount, quoted, a colon: another segment", volumes({"/mnt/xm/s.dd"}), "/cases/c 2026-12-17T04:30/s.E02", "input",
         {}},
        {"xmount: the first segment, its source", volumes({"/mnt/xm/s.dd"}), "/cases/c 2026-12-17T04:30/s.E01", "input",
         {}},
        {"xmount: its own file system", volumes({"/mnt/xm/s.dd"}), "/mnt/xm/r.txt", "file system", {}},
        {"xmount: a report beside the segments", volumes({"/mnt/xm/s.dd"}), "/cases/c 2026-12-17T04:30/r.txt", "allowed",
         {}},
        {"a bindfs view of the case folder: the file under the one read", volumes({"/mnt/view/store.img"}),
         "/cases/store.img", "input", {}},
        {"a bindfs view of the case folder: an ordinary file", volumes({"/mnt/view/store.img"}), "/home/ex/old.txt",
         "allowed", {}},
    });
    // A daemon out of sight: what could be its storage is refused, an
    // ordinary file is not.
    const platform::fuse_daemons_seen all = sys.daemons;
    sys.daemons = platform::fuse_daemons_seen();
    sys.daemon({"/dev/loop5"}, {device_number(0, 60)});
    sys.daemon({"/cases/fat.img"}, {device_number(0, 62)});
    sys.daemon({"/cases/c 2026-12-17T04:30/s.E01", "/cases/c 2026-12-17T04:30/s.E02"}, {device_number(0, 64)});
    sys.daemon({"/cases"}, {device_number(0, 65)});
    sys.daemons.nested_namespace = true;
    const run_inputs store = volumes({"/store/ev.img"});
    expect_rows(sys, {
        {"a daemon unseen: an ordinary file", moved, "/home/ex/old.txt", "allowed", {unseen_note}},
        {"a daemon unseen: a disk image", moved, "/cases/disk8.img", "maybe storage", {unseen_note}},
        {"a daemon unseen: a new file", moved, "/home/ex/new.txt", "allowed", {unseen_note}},
        {"a daemon unseen: a FUSE mount whose source names nothing", store, "/mnt/moved/r.txt", "unknown storage",
         {unseen_note}},
        {"a daemon unseen, a folder examined: a disk image", folders({"/home/ex/export"}), "/cases/disk8.img", "allowed",
         {}},
    });
    // Processes of other users, not to be looked at: said the same way.
    sys.daemons = all;
    sys.daemons.closed_to_us = 3;
    expect_rows(sys, {
        {"other users' processes: a disk image", store, "/cases/disk8.img", "maybe storage",
         {"the open files of 3 processes of other users (no right to look) could not be found; refused in its place: "
          "outputs over disk images, evidence containers and volumes"}},
    });
}

namespace {

// The layered machine with more beside the evidence: case folders and
// drives through FUSE that serve nothing the runs read (encfs and securefs
// case folders, whose sources are words; a FAT case drive through fusefat;
// an NTFS case volume kept as an image and mounted by ntfs-3g), an ntfs-3g
// mount of an image made in another mount namespace (absent from this
// table, reached through /proc/1/root), split and VMDK sets, and mounts
// whose daemons are out of sight: a case drive on a loop device, ntfs-3g of
// the very image a run reads (straight and through a loop device), and one
// whose source names nothing.
described_system case_machine() {
    described_system sys = layered_machine();
    const uint64_t root = device_number(8, 2);
    const uint64_t enc = device_number(0, 80), sec = device_number(0, 81), ffat = device_number(0, 82),
                   cvol = device_number(0, 83), other_ns = device_number(0, 84), unseen_ev = device_number(0, 85),
                   unseen_word = device_number(0, 86);
    const uint64_t loop10 = device_number(7, 10), loop11 = device_number(7, 11);
    uint64_t ino = 500;
    for (const char* f : {"/cases/sec.cipher", "/cases/raw", "/cases/vm", "/mnt/enc", "/mnt/sec", "/mnt/ffat", "/mnt/cvol",
                          "/proc", "/proc/1", "/proc/1/root", "/proc/1/root/mnt", "/mnt/drive", "/mnt/unev", "/mnt/unloop",
                          "/mnt/unword"})
        sys.folder(f, root, ino++);
    for (const char* f : {"/cases/c 2026-12-17T04:30/s.E03", "/cases/c 2026-12-17T04:30/s.txt", "/cases/ffat.img",
                          "/cases/cvol.img", "/cases/ns.img", "/cases/raw/ev.001", "/cases/raw/ev.002", "/cases/raw/ev.003",
                          "/cases/raw/ev.txt", "/cases/raw/x.aa", "/cases/raw/x.ab", "/cases/vm/disk.vmdk",
                          "/cases/vm/disk-s001.vmdk", "/cases/vm/disk-s002.vmdk", "/cases/vm/other.vmdk",
                          "/cases/drive.img", "/cases/unseen.img"})
        sys.regular(f, root, ino++);
    sys.contents["/cases/vm/disk.vmdk"] =
        "# Disk DescriptorFile\nversion=1\nCID=fffffffe\n\n# Extent description\nRW 4192256 SPARSE \"disk-s001.vmdk\"\n"
        "RW 4192256 SPARSE \"disk-s002.vmdk\"\n\n# The Disk Data Base\nddb.adapterType = \"lsilogic\"\n";
    sys.contents["/cases/vm/other.vmdk"] = "KDMV";
    for (const auto& [path, dev] : std::vector<std::pair<std::string, uint64_t>>{
             {"/mnt/enc", enc}, {"/mnt/sec", sec}, {"/mnt/ffat", ffat}, {"/mnt/cvol", cvol},
             {"/proc/1/root/mnt/ns", other_ns}, {"/mnt/unev", unseen_ev}, {"/mnt/unword", unseen_word}})
        sys.folder(path, dev, 1);
    sys.folder("/mnt/drive", loop10, 5);
    sys.folder("/mnt/unloop", loop11, 5);
    sys.block("/dev/loop10", loop10);
    sys.block("/dev/loop11", loop11);
    sys.loops[loop10] = "/cases/drive.img";
    sys.loops[loop11] = "/cases/unseen.img";
    const auto fuse_mount = [&sys](uint64_t dev, const std::string& point, const std::string& source, const std::string& type,
                                   uint64_t id) {
        sys.table.push_back(mount(dev, point, source, type, id));
        sys.kinds[dev] = platform::fs_kind::fuse;
    };
    fuse_mount(enc, "/mnt/enc", "encfs", "fuse.encfs", 40);
    fuse_mount(sec, "/mnt/sec", "securefs", "fuse.securefs", 41);
    fuse_mount(ffat, "/mnt/ffat", "fusefat", "fuse.fusefat", 42);
    fuse_mount(cvol, "/mnt/cvol", "/cases/cvol.img", "fuse", 43);
    fuse_mount(loop10, "/mnt/drive", "/dev/loop10", "fuseblk", 44);
    fuse_mount(unseen_ev, "/mnt/unev", "/cases/unseen.img", "fuse", 45);
    fuse_mount(loop11, "/mnt/unloop", "/dev/loop11", "fuseblk", 46);
    fuse_mount(unseen_word, "/mnt/unword", "ewfmount", "fuse.ewfmount", 47);
    sys.daemon({}, {enc});
    sys.daemon({"/cases/sec.cipher"}, {sec});
    sys.daemon({"/cases/ffat.img"}, {ffat});
    sys.daemon({"/cases/cvol.img"}, {cvol});
    sys.daemon({"/cases/ns.img"}, {other_ns});
    return sys;
}

}  // namespace

// Only the daemons that serve or hold what a run reads join it: case
// folders and drives through FUSE take the outputs of a run through another
// daemon; a mount made in another namespace is known by its daemon's
// number. A set is evidence whole, its segments opened or not.
TEST(ResultsGuard, EachFuseMountIsTiedToItsOwnDaemon) {
    described_system sys = case_machine();
    const run_inputs xm = volumes({"/mnt/xm/s.dd"});
    const run_inputs ns = volumes({"/cases/ns.img"});
    expect_rows(sys, {
        {"xmount read: an encfs case folder", xm, "/mnt/enc/r.txt", "allowed", {}},
        {"xmount read: a securefs case folder", xm, "/mnt/sec/r.txt", "allowed", {}},
        {"xmount read: a fusefat case drive", xm, "/mnt/ffat/r.txt", "allowed", {}},
        {"xmount read: an NTFS case volume kept as an image", xm, "/mnt/cvol/r.txt", "allowed", {}},
        {"xmount read: the bindfs view of the case folder", xm, "/mnt/view/r.txt", "allowed", {}},
        {"xmount read: the mount of the moved image", xm, "/mnt/moved/r.txt", "allowed", {}},
        {"xmount read: a segment its daemon has not opened", xm, "/cases/c 2026-12-17T04:30/s.E03", "input", {}},
        {"xmount read: a file beside the segments", xm, "/cases/c 2026-12-17T04:30/s.txt", "allowed", {}},
        {"xmount read: the image another daemon holds", xm, "/cases/cvol.img", "fuse held", {}},
        {"fusefat read: its own file system", index_files({"/mnt/fat/$Recycle.Bin/S-1/$I1.txt"}), "/mnt/fat/r.txt",
         "file system", {}},
        {"fusefat read: the securefs case folder", index_files({"/mnt/fat/$Recycle.Bin/S-1/$I1.txt"}), "/mnt/sec/r.txt",
         "allowed", {}},
        {"another namespace's ntfs-3g of the image read", ns, "/proc/1/root/mnt/ns/r.txt", "file system", {}},
        {"another namespace's ntfs-3g: beside the image", ns, "/cases/r.txt", "allowed", {}},
        {"split raw: a later piece", files({"/cases/raw/ev.001"}), "/cases/raw/ev.003", "input", {}},
        {"split raw: a piece's own name, another", files({"/cases/raw/ev.002"}), "/cases/raw/ev.001", "input", {}},
        {"split raw: beside it", files({"/cases/raw/ev.001"}), "/cases/raw/ev.txt", "allowed", {}},
        {"split raw: lettered pieces", files({"/cases/raw/x.ab"}), "/cases/raw/x.aa", "input", {}},
        {"VMDK: an extent its descriptor names", files({"/cases/vm/disk.vmdk"}), "/cases/vm/disk-s002.vmdk", "input", {}},
        {"VMDK: an extent read, its descriptor", files({"/cases/vm/disk-s001.vmdk"}), "/cases/vm/disk.vmdk", "input", {}},
        {"VMDK: an extent read, its sibling", files({"/cases/vm/disk-s001.vmdk"}), "/cases/vm/disk-s002.vmdk", "input",
         {}},
        {"VMDK: another disk beside it", files({"/cases/vm/disk-s001.vmdk"}), "/cases/vm/other.vmdk", "allowed", {}},
    });
    // An older kernel ties no daemon to its file system: every daemon's
    // holdings join, as one, and that is said.
    for (platform::fuse_daemon& d : sys.daemons.daemons) d.serves_told = false;
    expect_rows(sys, {
        {"ties untold: an NTFS case volume kept as an image", xm, "/mnt/cvol/r.txt", "file system",
         {"the FUSE file system each daemon serves (no fuse_connection in /proc/PID/fdinfo) could not be found; refused "
          "in its place: what every FUSE daemon holds"}},
        {"ties untold: an encfs case folder", xm, "/mnt/enc/r.txt", "unknown storage",
         {"the FUSE file system each daemon serves (no fuse_connection in /proc/PID/fdinfo) could not be found; refused "
          "in its place: what every FUSE daemon holds"}},
    });
}

// Daemons out of sight (hidepid here): a mount none seen serves is judged
// by what can still be seen of its source, a hint that only lets go what
// lies apart from what is read; a source that names nothing stays unknown.
TEST(ResultsGuard, AMountWhoseDaemonIsUnseenIsJudgedByItsSource) {
    described_system sys = case_machine();
    sys.daemons.hidden_by_proc = true;
    const std::string note =
        "the FUSE daemons of other users (/proc is mounted with hidepid) could not be found; refused in its place: "
        "outputs over disk images, evidence containers and volumes";
    const run_inputs plain = volumes({"/cases/disk8.img"}), unseen = volumes({"/cases/unseen.img"});
    expect_rows(sys, {
        {"a case drive on a loop device", plain, "/mnt/drive/r.txt", "allowed", {note}},
        {"a source naming nothing", plain, "/mnt/unword/r.txt", "unknown storage", {note}},
        {"a file of no signature beside the one read", plain, "/cases/unseen.img", "allowed", {note}},
        {"the image read: its ntfs-3g mount", unseen, "/mnt/unev/r.txt", "file system", {note}},
        {"the image read: its ntfs-3g mount through a loop device", unseen, "/mnt/unloop/r.txt", "file system", {note}},
        {"the image read: the case drive", unseen, "/mnt/drive/r.txt", "allowed", {note}},
        {"the mount read as a volume: its image", volumes({"/mnt/unev"}), "/cases/unseen.img", "input", {note}},
        {"the mount read as a volume: the case drive", volumes({"/mnt/unev"}), "/mnt/drive/r.txt", "allowed", {note}},
        {"a folder examined: the case drive", folders({"/home/ex/export"}), "/mnt/drive/r.txt", "allowed", {}},
    });
    sys.signed_files = {"/cases/unseen.img"};
    EXPECT_EQ(judged_opened(sys, evidence_of(plain, sys), "/cases/unseen.img"), std::string("maybe storage"));
}

// An opened folder is weighed with the folders above it, reached by "..":
// below a folder listed to some depth, and in an index file's folder (its
// own entries and its payload folders), as the described system answers.
TEST(ResultsGuard, FoldersAboveAnOpenedFolder) {
    described_system sys = layered_machine();
    const uint64_t root = device_number(8, 2);
    sys.folder("/home/ex/export/S-1/$RDIR", root, 900);
    sys.folder("/home/ex/export/S-1/$RDIR/deep", root, 901);
    sys.folder("/home/ex/export/S-1/notes", root, 902);
    sys.folder("/home/ex/export/S-1/notes/deep", root, 903);
    const run_inputs index = index_files({"/home/ex/export/S-1/$IGHI.txt"});
    expect_rows(sys, {
        {"listed one level: a file in its subfolder", listed("/home/ex/export", 1), "/home/ex/export/S-1/r.txt", "input",
         {}},
        {"listed one level: two levels down", listed("/home/ex/export", 1), "/home/ex/export/S-1/notes/r.txt", "allowed",
         {}},
        {"listed at any depth: far below", folders({"/home/ex/export"}), "/home/ex/export/S-1/notes/deep/r.txt", "input",
         {}},
        {"an index file's folder: beside it", index, "/home/ex/export/S-1/r.txt", "input", {}},
        {"an index file's folder: in its payload folder", index, "/home/ex/export/S-1/$RDIR/deep/r.txt", "input", {}},
        {"an index file's folder: in another subfolder", index, "/home/ex/export/S-1/notes/r.txt", "allowed", {}},
        {"an index file's folder: deeper in another subfolder", index, "/home/ex/export/S-1/notes/deep/r.txt", "allowed",
         {}},
    });
    // Every folder opened on the way up is let go.
    EXPECT_EQ(sys.descriptors.size(), 1u);
}

// Without /proc: statfs still tells each file system's kind and stat its
// device; loop devices answer for themselves. Windows and FUSE kinds are
// refused, the examiner's own disk is not.
TEST(ResultsGuard, WithoutTheMountTable) {
    described_system sys = layered_machine();
    sys.table_known = false;
    const std::string base = "the mount table (no /proc) could not be found; refused in its place: outputs on NTFS, FAT, "
                             "exFAT and FUSE file systems";
    const std::string overlay_note =
        "the mount table (no /proc) and the layers of the overlay holding /ov/$Recycle.Bin/S-1/$IABC.txt could not be "
        "found; refused in their place: outputs on NTFS, FAT, exFAT and FUSE file systems and outputs over disk images, "
        "evidence containers and volumes";
    const std::string btrfs_note =
        "the mount table (no /proc) and the devices under the Btrfs file system holding /mnt/btr/ev.img could not be "
        "found; refused in their place: outputs on NTFS, FAT, exFAT and FUSE file systems and outputs over disk images, "
        "evidence containers and volumes";
    expect_rows(sys, {
        {"an image mounted through FUSE: the mount", volumes({"/cases/win.img"}), "/mnt/win/r.txt", "file system", {base}},
        {"an exported copy: beside it", folders({"/home/ex/export"}), "/home/ex/r.txt", "allowed", {base}},
        {"an exported copy: an existing file beside it", folders({"/home/ex/export"}), "/home/ex/old.txt", "allowed", {base}},
        {"an exported copy: a FAT stick", folders({"/home/ex/export"}), "/mnt/usb/r.txt", "file system", {base}},
        {"an exported copy: tmpfs", folders({"/home/ex/export"}), "/tmp/r.txt", "allowed", {base}},
        {"an image on a loop-mounted store: the store's image", volumes({"/store/ev.img"}), "/cases/store.img", "input",
         {base}},
        {"an image on a loop-mounted store: beside it", volumes({"/store/ev.img"}), "/store/r.txt", "allowed", {base}},
        {"a bin through an overlay: an existing file", index_files({"/ov/$Recycle.Bin/S-1/$IABC.txt"}), "/home/ex/old.txt",
         "allowed", {overlay_note}},
        {"a bin through an overlay: a disk image", index_files({"/ov/$Recycle.Bin/S-1/$IABC.txt"}), "/cases/disk8.img",
         "maybe storage", {overlay_note}},
        {"a bin through an overlay: a new file", index_files({"/ov/$Recycle.Bin/S-1/$IABC.txt"}), "/home/ex/new.txt",
         "allowed", {overlay_note}},
        {"an image on Btrfs: an existing file", volumes({"/mnt/btr/ev.img"}), "/home/ex/old.txt", "allowed", {btrfs_note}},
        {"an image on Btrfs: a disk image", volumes({"/mnt/btr/ev.img"}), "/cases/disk8.img", "maybe storage",
         {btrfs_note}},
    });
}

// A standard stream the system will not describe is refused, not taken
// for harmless; one that is not open writes nothing.
TEST(ResultsGuard, AStreamThatCannotBeLookedAtIsRefused) {
    described_system sys = examiners_machine();
    const evidence read = evidence_of(folders({"/home/ex/export"}), sys);
    sys.descriptors[300] = "/gone/with/no/facts";
    std::string name;
    EXPECT_EQ(reason(descriptor_refusal_of(300, read, sys, name)), std::string("unreachable"));
    EXPECT_EQ(name, "descriptor 300");
    EXPECT_EQ(reason(descriptor_refusal_of(301, read, sys, name)), std::string("allowed"));
    // A file found in the folder examined, by its numbers, whatever the
    // system names it.
    sys.descriptors[302] = "/home/ex/export/S-1/$IABC.txt";
    EXPECT_EQ(reason(descriptor_refusal_of(302, read, sys, name)), std::string("input"));
}

// A loop device whose file sysfs names as another root sees it (a
// container's or a chroot's host path): the device's own numbers find the
// file, by the name it has here, with or without the mount table.
TEST(ResultsGuard, ALoopFileNamedAsAnotherRootSeesIt) {
    described_system sys = layered_machine();
    const uint64_t loop4 = device_number(7, 4);
    sys.loops[loop4] = "/srv/chroot/cases/store.img";
    sys.loop_numbers[loop4] = "/cases/store.img";
    const std::string base = "the mount table (no /proc) could not be found; refused in its place: outputs on NTFS, FAT, "
                             "exFAT and FUSE file systems";
    expect_rows(sys, {
        {"an image on the store: the store's image", volumes({"/store/ev.img"}), "/cases/store.img", "input", {}},
        {"an image on the store: beside the store's image", volumes({"/store/ev.img"}), "/cases/r.txt", "allowed", {}},
    });
    sys.table_known = false;
    expect_rows(sys, {
        {"no /proc: the store's image", volumes({"/store/ev.img"}), "/cases/store.img", "input", {base}},
        {"no /proc: beside the store's image", volumes({"/store/ev.img"}), "/cases/r.txt", "allowed", {base}},
    });
}

// Without /sys: the partitions of a device come from the nodes in /dev; a
// device with no node there cannot be related, and every file system on a
// device of its kind is refused.
TEST(ResultsGuard, WithoutSysfs) {
    described_system sys = layered_machine();
    sys.sysfs = false;
    expect_rows(sys, {
        {"a disk device with its node: its partition's mount", volumes({"/dev/loop8"}), "/mnt/part8/r.txt", "file system",
         {}},
        {"a disk device with its node: the examiner's disk", volumes({"/dev/loop8"}), "/home/ex/r.txt", "allowed", {}},
    });
    sys.unnamed_devices = {device_number(7, 8)};
    const std::string note = "the disks and partitions sharing bytes with block device 7:8 (no /sys, no node in /dev) "
                             "could not be found; refused in its place: outputs on file systems of block devices "
                             "numbered 7:* and 259:*";
    expect_rows(sys, {
        {"a disk device with no node: its partition's mount", volumes({"/dev/loop8"}), "/mnt/part8/r.txt", "file system",
         {note}},
        {"a disk device with no node: the store on another loop device", volumes({"/dev/loop8"}), "/store/r.txt",
         "file system", {note}},
        {"a disk device with no node: the examiner's disk", volumes({"/dev/loop8"}), "/home/ex/r.txt", "allowed", {note}},
    });
}

// The judgement of what is opened, on real descriptors: by identity, by
// the kind statfs gives, by the size of an existing file where the storage
// under what is read is unknown; pipes, /dev/null and new files pass.
TEST(ResultsGuard, RefusalOfOpenedDescriptors) {
    vok_test::temp_dir tmp;
    const std::string read_file = tmp.write("walked/ev.bin", std::string("evidence"));
    const std::string full = tmp.write("full.txt", std::string("report"));
    const std::string empty = tmp.write("empty.txt", std::string());
    run_inputs inputs;
    inputs.files = {read_file};
    inputs.folders = {tmp.file("walked")};
    evidence read = evidence_of(inputs);
    auto judged_fd = [&](const std::string& path, int flags = O_PATH) {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
        if (fd == -1) return std::string("open failed: ") + path;
        const std::string why = reason(refusal_of_opened(fd, read, host_system()));
        ::close(fd);
        return why;
    };
    EXPECT_EQ(judged_fd(read_file), "input");
    EXPECT_EQ(judged_fd(tmp.file("walked")), "input");
    EXPECT_EQ(judged_fd(full), "allowed");
    EXPECT_EQ(judged_fd(tmp.path()), "allowed");
    EXPECT_EQ(judged_fd("/dev/null", O_WRONLY), "allowed");
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    EXPECT_EQ(reason(refusal_of_opened(ends[1], read, host_system())), std::string("allowed"));
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_EQ(reason(refusal_of_opened(-1, read, host_system())), std::string("allowed"));
    if (::mknod(tmp.file("blk").c_str(), S_IFBLK | 0600, makedev(7, 250)) == 0) {
        EXPECT_EQ(judged_fd(tmp.file("blk")), "block device");
    }
    // The storage under something read is unknown: a file that carries a
    // disk image's, a container's or a volume's signature could be it
    // (opened to be looked at, or for writing only); an ordinary report, an
    // empty file or a folder to make a file in is not.
    read.storage_files_refused = true;
    std::string mbr(1024, '\0');
    mbr[446 + 4] = 0x07;
    mbr[510] = 0x55;
    mbr[511] = static_cast<char>(0xAA);
    std::string vhd(4096, 'x');
    vhd.replace(vhd.size() - 512, 8, "conectix");
    const std::pair<std::string, const char*> signed_rows[] = {
        {tmp.write("case.E01", std::string("EVF\x09\x0d\x0a\xff\x00\x01", 9) + std::string(100, '\0')), "maybe storage"},
        {tmp.write("disk.qcow2", std::string("QFI\xfb\x00\x00\x00\x03")), "maybe storage"},
        {tmp.write("disk.vhd", vhd), "maybe storage"},
        {tmp.write("disk.vhdx", std::string("vhdxfile") + std::string(64, '\0')), "maybe storage"},
        {tmp.write("disk.vmdk", std::string("KDMV\x01\x00\x00\x00", 8)), "maybe storage"},
        {tmp.write("desc.vmdk", std::string("# Disk DescriptorFile\nversion=1\n")), "maybe storage"},
        {tmp.write("mbr.img", mbr), "maybe storage"},
        {tmp.write("ntfs.img", std::string("\xeb\x52\x90NTFS    ") + std::string(500, '\0')), "maybe storage"},
        {full, "allowed"},
        {empty, "allowed"},
        {tmp.path(), "allowed"},
    };
    for (const auto& [path, want] : signed_rows) {
        EXPECT_EQ(judged_fd(path), want) << path;
        if (path != tmp.path()) {
            EXPECT_EQ(judged_fd(path, O_WRONLY), want) << path << " (open for writing)";
        }
    }
    // A kind refused whole (the mount table hidden): the temporary folder's
    // own kind, as statfs gives it.
    uint64_t kind = 0;
    ASSERT_TRUE(platform::fs_magic_of(tmp.path(), kind));
    read.storage_files_refused = false;
    read.refused_kinds = {kind};
    EXPECT_EQ(judged_fd(tmp.path()), "file system");
    EXPECT_EQ(judged_fd(empty), "file system");
    read.refused_kinds.clear();
    // The same file system by mount number.
    platform::file_facts here;
    ASSERT_TRUE(platform::stat_path(tmp.path(), here));
    if (here.mount_id != 0) {
        read.mounts = {here.mount_id};
        EXPECT_EQ(judged_fd(empty), "file system");
    }
}

// Overlay layers as the mount table writes them.
TEST(ResultsGuard, OverlayLayers) {
    struct row {
        const char* options;
        std::vector<std::string> lower;
        const char* upper;
    } rows[] = {
        {"rw,lowerdir=/a:/b,upperdir=/u,workdir=/w", {"/a", "/b"}, "/u"},
        {"rw,lowerdir=/l1:/l\\134:2,upperdir=/u,workdir=/w,uuid=on", {"/l1", "/l:2"}, "/u"},
        {"ro,lowerdir=/with\\040blank:/with\\054comma", {"/with blank", "/with,comma"}, ""},
        {"rw,lowerdir=/top::/data", {"/top", "/data"}, ""},
        {"rw,lowerdir+=/one,lowerdir+=/two:x,datadir+=/d,upperdir=/u", {"/one", "/two:x", "/d"}, "/u"},
        {"rw,relatime", {}, ""},
    };
    for (const row& r : rows) {
        const platform::overlay_layers layers = platform::overlay_layers_of(r.options);
        EXPECT_EQ(layers.lower, r.lower) << r.options;
        EXPECT_EQ(layers.upper, r.upper) << r.options;
    }
}

// The mount table as the system writes it: escaped blanks, optional fields.
TEST(ResultsGuard, MountTableLines) {
    const std::string text =
        "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n"
        "40 36 0:52 / /mnt/with\\040blank rw,relatime shared:7 master:2 - fuseblk /dev/loop4 rw,user_id=0\n"
        "41 36 bad / /mnt/x rw - ext4 /dev/sdb1 rw\n"
        "42 36 0:53 / /mnt/short rw\n";
    const auto table = platform::mount_table_in(text);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].dev, device_number(98, 0));
    EXPECT_EQ(table[0].point, "/mnt/parent");
    EXPECT_EQ(table[0].source, "/dev/root");
    EXPECT_EQ(table[0].type, "ext3");
    EXPECT_EQ(table[1].dev, device_number(0, 52));
    EXPECT_EQ(table[1].point, "/mnt/with blank");
    EXPECT_EQ(table[1].source, "/dev/loop4");
    EXPECT_EQ(table[1].type, "fuseblk");
    EXPECT_EQ(table[0].id, 36u);
    EXPECT_EQ(table[0].root, "/mnt1");
    EXPECT_EQ(table[0].options, "rw,errors=continue");
    EXPECT_EQ(table[1].id, 40u);
    EXPECT_EQ(table[1].root, "/");
}

TEST(ResultsGuard, WindowsFileSystemTypes) {
    const described_system sys = examiners_machine();
    const std::pair<platform::mount_entry, bool> rows[] = {
        {mount(0, "/m", "/dev/sdb1", "ntfs3"), true},
        {mount(0, "/m", "/dev/sdb1", "vfat"), true},
        {mount(0, "/m", "/dev/sdb1", "exfat"), true},
        {mount(0, "/m", "/dev/loop0", "fuseblk"), true},
        {mount(0, "/m", "/cases/ev.img", "fuse"), true},       // ntfs-3g over an image file
        {mount(0, "/m", "ntfs-3g", "fuse.ntfs-3g"), true},
        {mount(0, "/m", "fusefat", "fuse.fusefat"), true},
        {mount(0, "/m", "image", "fuse"), true},  // a word: what is behind it cannot be told
        {mount(0, "/m", "https://host/share", "fuse.rclone"), false},
        {mount(0, "/m", "ex@host:/share", "fuse.sshfs"), false},
        {mount(0, "/m", "'/cases/ev.img'", "fuse.xmount"), true},  // quoted, as xmount writes it
        {mount(0, "/m", "/cases/ev.img.old", "fuse"), false},      // names nothing: no image known
        {mount(0, "/m", "1:2", "fuse.mergerfs"), false},           // "host:path" in form
        {mount(0, "/m", "/dev/sda2", "ext4"), false},
        {mount(0, "/m", "overlay", "overlay"), false},
        {mount(0, "/m", "tmpfs", "tmpfs"), false},
    };
    for (const auto& [mount, want] : rows) EXPECT_EQ(windows_file_system(mount, sys), want) << mount.type;
}

// A source is remote only as "host:path", no '/' before its first ':'; a
// path with a colon in a folder's name is not.
TEST(ResultsGuard, RemoteSources) {
    const std::pair<const char*, bool> rows[] = {
        {"ex@host:/share", true},
        {"host:share", true},
        {"https://host/share", true},
        {"/cases/case 2026-12-17T04:30/ev.E01", false},
        {"'/cases/case 2026-12-17T04:30/ev.E01'", false},
        {"\"/cases/a:b/ev.img\"", false},
        {":share", false},
        {"fusefat", false},
        {"/dev/fuse", false},
    };
    for (const auto& [source, want] : rows) EXPECT_EQ(remote_source(source), want) << source;
    EXPECT_EQ(unquoted_source("'/cases/a b/ev.E01'"), "/cases/a b/ev.E01");
    EXPECT_EQ(unquoted_source("\"/x\""), "/x");
    EXPECT_EQ(unquoted_source("'/x"), "'/x");
}

namespace {

// This machine's facts, each question counted by the path it names.
class counting_system : public system_facts {
public:
    mutable std::map<std::string, int> stats, real_paths, magics, listings;
    bool stat(const std::string& path, platform::file_facts& out, bool follow) const override {
        ++stats[path];
        return system_facts::stat(path, out, follow);
    }
    std::string real_path(const std::string& path) const override {
        ++real_paths[path];
        return system_facts::real_path(path);
    }
    bool fs_magic(const std::string& path, uint64_t& out) const override {
        ++magics[path];
        return system_facts::fs_magic(path, out);
    }
    bool folder_entries(const std::string& path, std::vector<entry>& out) const override {
        ++listings[path];
        return system_facts::folder_entries(path, out);
    }
    static int count(const std::map<std::string, int>& asked, const std::string& path) {
        const auto it = asked.find(path);
        return it == asked.end() ? 0 : it->second;
    }
};

}  // namespace

// A list ("find DIR -print0 | vok -pipe") names files and folders alike:
// each name is judged by what it is, with one status call (a link is
// followed with a second), its folder's facts asked once for all its files
// and the file system's kind once; a folder named is a listed folder of its
// own entries, a file an index file with its folder.
TEST(ResultsGuard, AListJudgesEachNameByWhatItIs) {
    vok_test::temp_dir tmp;
    const std::string a = tmp.write("case/S-1/$IA.txt", std::string("a"));
    const std::string b = tmp.write("case/S-1/$IB.txt", std::string("b"));
    const std::string r = tmp.write("case/S-1/$RA.txt", std::string("r"));
    const std::string c = tmp.write("case/other/$IC.txt", std::string("c"));
    tmp.write("case/S-2/deeper/keep", std::string("k"));
    const std::string link = tmp.file("case/lnk.txt");
    ASSERT_EQ(symlink(c.c_str(), link.c_str()), 0);
    const std::vector<std::string> names = {tmp.file("case/S-2"), a, b, r, link, tmp.file("case/absent.txt")};
    run_inputs inputs;
    inputs.listed = &names;
    const counting_system facts;
    const evidence read = evidence_of(inputs, facts);
    for (const std::string& name : names) {
        const int want = name == link ? 2 : 1;
        EXPECT_EQ(counting_system::count(facts.stats, name), want) << name;
        // A file's folder is the one its path names, but for a link's.
        if (name != names[0]) {
            EXPECT_EQ(counting_system::count(facts.real_paths, name), name == link ? 1 : 0) << name;
        }
    }
    EXPECT_EQ(counting_system::count(facts.stats, tmp.file("case/S-1")), 1);
    int magics = 0;
    for (const auto& asked : facts.magics) magics += asked.second;
    EXPECT_LE(magics, 1);
    // What the judgement of each output makes of it, as before.
    output_place place;
    int error = 0;
    const auto shared = std::make_shared<const evidence>(read);
    const std::pair<std::string, const char*> rows[] = {
        {a, "input"},
        {r, "input"},
        {c, "input"},                              // where the link leads
        {tmp.file("case/S-1/new.txt"), "input"},   // beside the index files
        {tmp.file("case/other/new.txt"), "input"}, // beside the link's file
        {tmp.file("case/S-2/new.txt"), "input"},   // in the folder named
        {tmp.file("case/S-2/deeper/new.txt"), "allowed"},
        {tmp.file("case/new.txt"), "allowed"},
    };
    for (const auto& [out, want] : rows)
        EXPECT_EQ(reason(judge_output(out, false, shared, host_system(), place, error)), std::string(want)) << out;
}

// A list whose names the run asked about already (one status call each,
// before anything is read) is judged from those answers: no name is asked
// again, and every output is judged as when the guard asks itself. A link
// is known by where it leads, a FIFO as what it is, a name that is gone as
// gone.
TEST(ResultsGuard, AListAskedBeforeIsJudgedWithoutAskingAgain) {
    vok_test::temp_dir tmp;
    const std::string a = tmp.write("case/S-1/$IA.txt", std::string("a"));
    const std::string r = tmp.write("case/S-1/$RA.txt", std::string("r"));
    const std::string c = tmp.write("case/other/$IC.txt", std::string("c"));
    tmp.write("case/S-2/deeper/keep", std::string("k"));
    const std::string link = tmp.file("case/S-1/$IL.txt");
    ASSERT_EQ(symlink(c.c_str(), link.c_str()), 0);
    const std::string fifo = tmp.file("case/S-1/$IF.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Another name, outside the case, of a listed file.
    const std::string other_name = tmp.file("elsewhere.txt");
    ASSERT_EQ(::link(r.c_str(), other_name.c_str()), 0);
    const std::vector<std::string> names = {tmp.file("case/S-2"), a, r, link, fifo, tmp.file("case/S-1/$IX.txt")};
    const std::vector<listed_facts> known = listed_facts_of(names);
    ASSERT_EQ(known.size(), names.size());
    struct stat target {};
    ASSERT_EQ(::stat(c.c_str(), &target), 0);
    struct want_facts {
        bool there, link;
        uint64_t type;
    };
    const want_facts wanted[] = {
        {true, false, platform::folder_type}, {true, false, platform::regular_file_type},
        {true, false, platform::regular_file_type}, {true, true, platform::regular_file_type},
        {true, false, S_IFIFO}, {false, false, 0},
    };
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(known[i].there, wanted[i].there) << names[i];
        EXPECT_EQ(known[i].link, wanted[i].link) << names[i];
        EXPECT_EQ(known[i].type(), wanted[i].type) << names[i];
    }
    EXPECT_EQ(known[3].ino, static_cast<uint64_t>(target.st_ino));
    // A name past PATH_MAX is asked as its reader reaches it.
    ASSERT_EQ(::mkdir(tmp.file("deep").c_str(), 0755), 0);
    vok_test::deep_tree deep(tmp.file("deep"), std::string(40, 'd'), 5000, "$IDEEP", "deep bytes");
    ASSERT_TRUE(deep.made());
    const std::vector<listed_facts> far = listed_facts_of({deep.path() + "/$IDEEP"});
    ASSERT_EQ(far.size(), 1u);
    EXPECT_TRUE(far[0].there);
    EXPECT_EQ(far[0].size, 10u);
    run_inputs inputs;
    inputs.listed = &names;
    inputs.listed_known = &known;
    const counting_system facts;
    const evidence read = evidence_of(inputs, facts);
    // A link alone is looked into again: its target's folder is read too.
    for (const std::string& name : names) {
        if (name != link) {
            EXPECT_EQ(counting_system::count(facts.stats, name), 0) << name;
        }
    }
    // Only a bare name is opened by its whole name, and so held to what it
    // gave; the reader reaches the others from their folders.
    EXPECT_TRUE(read.named.empty());
    const std::vector<std::string> bare = {"$IBARE-not-here.txt"};
    run_inputs bare_inputs;
    bare_inputs.listed = &bare;
    const evidence bare_read = evidence_of(bare_inputs);
    ASSERT_EQ(bare_read.named.size(), 1u);
    EXPECT_EQ(bare_read.named[0].first, bare[0]);
    EXPECT_EQ(bare_read.named[0].second.mode, 0u);
    run_inputs asking;
    asking.listed = &names;
    const evidence asked = evidence_of(asking);
    EXPECT_EQ(read.files, asked.files);
    EXPECT_EQ(read.folders, asked.folders);
    EXPECT_EQ(read.index_folders, asked.index_folders);
    output_place place;
    int error = 0;
    const auto shared = std::make_shared<const evidence>(read);
    const std::pair<std::string, const char*> rows[] = {
        {a, "input"},
        {r, "input"},
        {other_name, "input"},                     // another name of a listed file
        {c, "input"},                              // where the listed link leads
        {fifo, "input"},                           // named by the list, beside the index files
        {tmp.file("case/S-1/new.txt"), "input"},   // beside the index files
        {tmp.file("case/S-2/new.txt"), "input"},   // in the folder named
        {tmp.file("case/S-2/deeper/new.txt"), "allowed"},
        {tmp.file("new.txt"), "allowed"},
    };
    for (const auto& [out, want] : rows)
        EXPECT_EQ(reason(judge_output(out, false, shared, host_system(), place, error)), std::string(want)) << out;
}

// A standard stream open on a file of one name lies where that name puts
// it: the folders above it tell, as for a new output made there, without a
// walk of what the run examines. A file of several names is still looked
// for there by its numbers.
TEST(ResultsGuard, AStreamOfOneNameIsJudgedByTheFoldersAboveIt) {
    vok_test::temp_dir tmp;
    const std::string index = tmp.write("case/S-1/$IABC.txt", std::string("index"));
    const std::string in_payload = tmp.write("case/S-1/$RABC/sub/err.txt", std::string());
    const std::string in_other = tmp.write("case/S-1/notes/err.txt", std::string());
    const std::string beside = tmp.write("case/S-1/out.txt", std::string());
    const std::string outside = tmp.write("out.txt", std::string());
    const std::string linked = tmp.write("case/S-1/$RDEF.txt", std::string());
    const std::string other_name = tmp.file("linked.txt");
    ASSERT_EQ(::link(linked.c_str(), other_name.c_str()), 0);
    run_inputs inputs;
    inputs.index_files = {index};
    const evidence read = evidence_of(inputs);
    const std::pair<std::string, const char*> rows[] = {
        {in_payload, "input"}, {in_other, "allowed"}, {beside, "input"}, {outside, "allowed"}, {other_name, "input"},
    };
    for (const auto& [path, want] : rows) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_NE(fd, -1) << path;
        const counting_system facts;
        std::string name;
        EXPECT_EQ(reason(descriptor_refusal_of(fd, read, facts, name)), std::string(want)) << path;
        // Only the file of two names has the folders' entries walked.
        EXPECT_EQ(facts.listings.empty(), path != other_name) << path;
        ::close(fd);
    }
}

// The identities of the files read lie in one vector: asked before it is
// sealed (added in any order, some twice) and after, each answer is that of
// a set.
TEST(ResultsGuard, FileIdentitiesAnswerAsASetBeforeAndAfterSealing) {
    const file_id added[] = {{8, 30}, {8, 2}, {9, 1}, {8, 30}, {7, 99}, {8, 2}, {0, 5}};
    const file_id absent[] = {{8, 3}, {9, 30}, {7, 98}, {0, 0}, {UINT64_MAX, UINT64_MAX}};
    file_id_set ids;
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(ids.count({8, 30}), 0u);
    for (const file_id& id : added) ids.insert(id);
    file_id_set reversed;
    for (auto it = std::rbegin(added); it != std::rend(added); ++it) reversed.insert(*it);
    for (const bool sealed : {false, true}) {
        SCOPED_TRACE(sealed ? "sealed" : "not sealed");
        if (sealed) ids.seal();
        EXPECT_FALSE(ids.empty());
        for (const file_id& id : added) EXPECT_EQ(ids.count(id), 1u) << id.dev << ":" << id.ino;
        for (const file_id& id : absent) EXPECT_EQ(ids.count(id), 0u) << id.dev << ":" << id.ino;
        EXPECT_TRUE(ids == reversed);
    }
    // Added to after sealing: the new one is found, the others still are.
    ids.insert({1, 1});
    EXPECT_EQ(ids.count({1, 1}), 1u);
    EXPECT_EQ(ids.count({7, 99}), 1u);
    EXPECT_FALSE(ids == reversed);
    reversed.insert({1, 1});
    EXPECT_TRUE(ids == reversed);
}

// A list of thousands of files, in no order of their numbers, as the pipe
// road judges it (its names asked once, before): every file listed is an
// input by any of its names, a new file and another name of a file not
// listed are not.
TEST(ResultsGuard, AListOfThousandsKeepsEveryFileItNames) {
    vok_test::temp_dir tmp;
    ASSERT_EQ(::mkdir(tmp.file("elsewhere").c_str(), 0755), 0);
    std::vector<std::string> names;
    for (int folder = 0; folder < 3; ++folder)
        for (int i = 0; i < 1000; ++i)
            names.push_back(tmp.write("case/S-" + std::to_string(folder) + "/$I" + std::to_string(i) + ".txt",
                                      std::string("i")));
    // Interleaved across the folders and reversed in part, so neither the
    // names nor the inode numbers come in order.
    std::vector<std::string> listed;
    for (int i = 0; i < 1000; ++i)
        for (int folder = 0; folder < 3; ++folder)
            listed.push_back(names[static_cast<size_t>(folder * 1000 + (folder == 1 ? 999 - i : i))]);
    // Other names, outside every folder examined, of some listed files.
    std::vector<std::pair<std::string, const char*>> rows;
    for (const size_t at : {size_t(0), size_t(1), size_t(1499), size_t(2998), size_t(2999)}) {
        const std::string other = tmp.file("elsewhere/other-" + std::to_string(at) + ".txt");
        ASSERT_EQ(::link(listed[at].c_str(), other.c_str()), 0);
        rows.emplace_back(listed[at], "input");
        rows.emplace_back(other, "input");
    }
    const std::string unlisted = tmp.write("unlisted.txt", std::string("u"));
    const std::string unlisted_other = tmp.file("elsewhere/unlisted-other.txt");
    ASSERT_EQ(::link(unlisted.c_str(), unlisted_other.c_str()), 0);
    rows.emplace_back(unlisted_other, "allowed");
    rows.emplace_back(tmp.file("elsewhere/new.csv"), "allowed");
    rows.emplace_back(tmp.file("case/S-2/new.csv"), "input");
    const std::vector<listed_facts> known = listed_facts_of(listed);
    run_inputs inputs;
    inputs.listed = &listed;
    inputs.listed_known = &known;
    const auto shared = std::make_shared<const evidence>(evidence_of(inputs));
    output_place place;
    int error = 0;
    for (const auto& [out, want] : rows)
        EXPECT_EQ(reason(judge_output(out, false, shared, host_system(), place, error)), std::string(want)) << out;
}
