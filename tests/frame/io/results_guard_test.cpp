// The test that keeps the results file off the run's inputs.
#include "frame/io/results_guard.h"
#include "platform/partition_source.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support/test_support.h"

namespace {

TEST(ResultsGuard, SourcesMatchByDeviceAndInode) {
    vok_test::temp_dir tmp;
    const std::string source = tmp.write("evidence.bin", std::string("evidence"));
    const std::string other = tmp.write("other.bin", std::string("evidence"));
    const std::string hard = tmp.file("hard.bin");
    const std::string soft = tmp.file("soft.bin");
    ASSERT_EQ(link(source.c_str(), hard.c_str()), 0);
    ASSERT_EQ(symlink(source.c_str(), soft.c_str()), 0);
    struct row {
        std::string out;
        bool refused;
    } rows[] = {
        {source, true},
        {hard, true},                  // another name of the same file
        {soft, true},                  // a link to it
        {tmp.path() + "/./evidence.bin", true},
        {other, false},                // equal bytes, another file
        {tmp.file("missing.bin"), false},
        {"", false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(results_file_is_input(r.out, {"", source, tmp.file("absent")}, {}), r.refused) << r.out;
    }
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
        bool refused;
    } rows[] = {
        {deep, folder, true},
        {deep, folder_link, true},                       // the folder named through a link
        {folder_link + "/S-1-5-21-1/$RABC/sub/a.txt", folder, true},
        {beside, folder, false},                          // a name that only begins alike
        {tmp.file("walk/new.csv"), folder, true},         // not there yet, but would land inside
        {tmp.file("walk/S-1-5-21-1/new.csv"), folder_link, true},
        {tmp.file("walk-other/new.csv"), folder, false},
        {tmp.file("walk/missing/new.csv"), folder, false},  // its folder is missing: it cannot be made
        {deep, "", false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(results_file_is_input(r.out, {}, {r.folder}), r.refused) << r.out << " in " << r.folder;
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
    EXPECT_TRUE(results_file_is_input(other_name, {}, {tmp.file("walk")}));
    EXPECT_FALSE(results_file_is_input(unrelated_link, {}, {tmp.file("walk")}));
    EXPECT_FALSE(results_file_is_input(other_name, {}, {tmp.file("absent")}));
}

// A folder stands for the file system it is on, a block device for the file
// system it holds.
TEST(ResultsGuard, FileSystemsTheRunReads) {
    vok_test::temp_dir tmp;
    const std::string mount = tmp.write("mnt/keep", std::string("x"));
    EXPECT_TRUE(results_file_on_read_file_system(tmp.file("results.txt"), {tmp.file("mnt")}));
    EXPECT_TRUE(results_file_on_read_file_system(tmp.file("mnt/../results.txt"), {tmp.file("mnt")}));
    EXPECT_FALSE(results_file_on_read_file_system(tmp.file("results.txt"), {"", tmp.file("absent")}));
    // A plain file (an image) names no file system.
    EXPECT_FALSE(results_file_on_read_file_system(tmp.file("results.txt"), {mount}));
    // A folder whose parent is missing cannot be written at all.
    EXPECT_FALSE(results_file_on_read_file_system(tmp.file("missing/results.txt"), {tmp.file("mnt")}));
    struct stat here {}, shm {};
    if (stat("/dev/shm", &shm) == 0 && stat(tmp.path().c_str(), &here) == 0 && shm.st_dev != here.st_dev) {
        EXPECT_FALSE(results_file_on_read_file_system("/dev/shm/vok-results.txt", {tmp.file("mnt")}));
    }
    // The block device of the file system that holds the folder.
    const dev_t dev = here.st_dev;
    for (const char* dir : {"/dev", "/dev/block"}) {
        const std::string node = std::string(dir) + "/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
        struct stat st {};
        if (stat(node.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == dev) {
            EXPECT_TRUE(results_file_on_read_file_system(tmp.file("results.txt"), {node}));
        }
    }
}

}  // namespace

namespace {

using platform::device_number;

// A system described by a test: files by path, a mount table, loop devices
// with their files, the partitions of disks.
class described_system : public system_facts {
public:
    std::map<std::string, platform::file_facts> files;
    std::vector<platform::mount_entry> table;
    std::map<uint64_t, std::string> loops;
    std::map<uint64_t, std::vector<uint64_t>> parts;

    void regular(const std::string& path, uint64_t dev, uint64_t ino) { files[path] = facts(0100644, dev, ino, 0); }
    void folder(const std::string& path, uint64_t dev, uint64_t ino) { files[path] = facts(040755, dev, ino, 0); }
    void block(const std::string& path, uint64_t rdev) {
        files[path] = facts(060660, device_number(0, 6), rdev, rdev);
    }

    bool stat(const std::string& path, platform::file_facts& out) const override {
        const auto it = files.find(path);
        if (it == files.end()) return false;
        out = it->second;
        return true;
    }
    std::vector<platform::mount_entry> mounts() const override { return table; }
    std::string loop_backing_file(uint64_t rdev) const override {
        const auto it = loops.find(rdev);
        return it == loops.end() ? std::string() : it->second;
    }
    std::vector<uint64_t> loop_devices() const override {
        std::vector<uint64_t> out;
        for (const auto& [rdev, file] : loops) out.push_back(rdev);
        return out;
    }
    std::vector<uint64_t> partitions(uint64_t rdev) const override {
        const auto it = parts.find(rdev);
        return it == parts.end() ? std::vector<uint64_t>() : it->second;
    }

private:
    static platform::file_facts facts(uint64_t mode, uint64_t dev, uint64_t ino, uint64_t rdev) {
        platform::file_facts f;
        f.mode = mode;
        f.dev = dev;
        f.ino = ino;
        f.rdev = rdev;
        return f;
    }
};

}  // namespace

// From what a run reads to every file system held in those bytes: a disk
// read whole and its partitions, a loop device and the others over the same
// file, an image bound to a loop device, an image mounted straight through
// FUSE, a folder, a Windows device name.
TEST(ResultsGuard, VolumesReadFollowDevicesLoopsAndMounts) {
    const uint64_t host = device_number(8, 1);
    const uint64_t fuse_a = device_number(0, 50), fuse_b = device_number(0, 51), fuse_c = device_number(0, 52);
    const uint64_t disk = device_number(7, 0), part = device_number(259, 0);
    const uint64_t loop_whole = device_number(7, 1), loop_part = device_number(7, 2), lone = device_number(7, 3);
    described_system sys;
    sys.folder("/", host, 2);
    sys.regular("/cases/disk.img", host, 20);
    sys.regular("/cases/direct.img", host, 21);
    sys.regular("/cases/plain.img", host, 22);
    sys.regular("/cases/other.img", host, 23);
    sys.folder("/mnt/evidence", fuse_a, 1);
    sys.block("/dev/loop0", disk);
    sys.block("/dev/loop0p1", part);
    sys.block("/dev/loop1", loop_whole);
    sys.block("/dev/loop2", loop_part);
    sys.block("/dev/loop3", lone);
    sys.parts[disk] = {part};
    // loop1 reads disk.img whole, loop2 the partition inside the same file.
    sys.loops[loop_whole] = "/cases/disk.img";
    sys.loops[loop_part] = "/cases/disk.img";
    sys.loops[lone] = "/cases/other.img";
    sys.table = {{host, "/", "/dev/sda1"},
                 {fuse_a, "/mnt/evidence", "/dev/loop0p1"},
                 {fuse_b, "/mnt/partition", "/dev/loop2"},
                 {fuse_c, "/mnt/direct", "/cases/direct.img"}};
    using list = std::vector<uint64_t>;
    struct row {
        const char* source;
        list file_systems;
        list block_devices;
        std::vector<std::string> backing;
    } rows[] = {
        {"/dev/loop0", {disk, part, fuse_a}, {disk, part}, {}},
        {"/dev/loop0p1", {part, fuse_a}, {part}, {}},
        {"/mnt/evidence", {fuse_a}, {}, {}},
        {"/cases/disk.img", {loop_whole, loop_part, fuse_b}, {loop_whole, loop_part}, {"/cases/disk.img", "/cases/disk.img"}},
        {"/dev/loop1", {loop_whole, loop_part, fuse_b}, {loop_whole, loop_part}, {"/cases/disk.img", "/cases/disk.img"}},
        {"/cases/direct.img", {fuse_c}, {}, {}},
        {"/cases/plain.img", {}, {}, {}},
        {"\\\\.\\loop0p1", {part, fuse_a}, {part}, {}},
        {"/dev/loop3", {lone}, {lone}, {"/cases/other.img"}},
        {"/absent", {}, {}, {}},
    };
    for (const row& r : rows) {
        const read_volumes v = volumes_read({r.source}, sys);
        list fs = v.file_systems, blocks = v.block_devices, want_fs = r.file_systems, want_blocks = r.block_devices;
        std::sort(fs.begin(), fs.end());
        std::sort(blocks.begin(), blocks.end());
        std::sort(want_fs.begin(), want_fs.end());
        std::sort(want_blocks.begin(), want_blocks.end());
        EXPECT_EQ(fs, want_fs) << r.source;
        EXPECT_EQ(blocks, want_blocks) << r.source;
        EXPECT_EQ(v.backing_files, r.backing) << r.source;
        for (uint64_t dev : r.file_systems) EXPECT_TRUE(v.reads_file_system(dev)) << r.source;
        EXPECT_FALSE(v.reads_file_system(host)) << r.source;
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
    EXPECT_EQ(table[1].dev, device_number(0, 52));
    EXPECT_EQ(table[1].point, "/mnt/with blank");
    EXPECT_EQ(table[1].source, "/dev/loop4");
}
