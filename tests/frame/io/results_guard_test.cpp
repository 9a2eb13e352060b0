// The guard's reasoning: what a run reads, found by identity from its
// inputs, and whether an output would land on it.
#include "frame/io/results_guard.h"
#include "platform/partition_source.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

#include <map>
#include <set>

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
// resolved form), a mount table with file system types, loop devices with
// what they read, the partitions of disks, device-mapper holders.
class described_system : public system_facts {
public:
    std::map<std::string, platform::file_facts> files;
    std::set<std::string> dangling;
    std::vector<platform::mount_entry> table;
    bool table_known = true;
    std::map<uint64_t, std::string> loops;
    std::set<uint64_t> untold_loops;
    std::map<uint64_t, std::vector<uint64_t>> parts;
    std::map<uint64_t, std::vector<uint64_t>> holder_map;

    void regular(const std::string& path, uint64_t dev, uint64_t ino) { files[path] = facts(0100644, dev, ino, 0); }
    void folder(const std::string& path, uint64_t dev, uint64_t ino) { files[path] = facts(040755, dev, ino, 0); }
    void block(const std::string& path, uint64_t rdev) {
        files[path] = facts(060660, device_number(0, 6), rdev, rdev);
    }

    bool stat(const std::string& path, platform::file_facts& out, bool follow) const override {
        const auto it = files.find(path);
        if (it == files.end()) {
            if (follow || !dangling.count(path)) return false;
            out = facts(0120777, 1, 1, 0);
            return true;
        }
        out = it->second;
        return true;
    }
    std::string real_path(const std::string& path) const override {
        return files.count(path) ? path : std::string();
    }
    bool mounts(std::vector<platform::mount_entry>& out) const override {
        out = table;
        return table_known;
    }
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
        return true;
    }
    std::vector<uint64_t> partitions(uint64_t rdev) const override {
        const auto it = parts.find(rdev);
        return it == parts.end() ? std::vector<uint64_t>() : it->second;
    }
    uint64_t whole_disk(uint64_t rdev) const override {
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
};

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
    sys.table = {{root, "/", "/dev/sda2", "ext4"},
                 {efi, "/boot/efi", "/dev/sda1", "vfat"},
                 {usb, "/mnt/usb", "/dev/sdb1", "vfat"},
                 {loop0, "/mnt/ev", "/dev/loop0", "fuseblk"},
                 {loop1, "/mnt/twice", "/dev/loop1", "fuseblk"},
                 {loop2p1, "/mnt/part", "/dev/loop2p1", "ntfs3"},
                 {inner, "/mnt/inner", "/mnt/ev/inner.img", "fuse"},
                 {dm0, "/mnt/lvm", "/dev/mapper/vg-lv", "ext4"},
                 {remote, "/mnt/remote", "ex@host:/share", "fuse.sshfs"}};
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

}  // namespace

TEST(ResultsGuard, TheWholeStackOnADescribedMachine) {
    const described_system sys = examiners_machine();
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
        EXPECT_EQ(reason(output_refusal_of(r.output, r.folder, read, sys)), std::string(r.want)) << r.label;
        EXPECT_EQ(read.unknown, std::vector<std::string>{}) << r.label;
    }
}

// Facts the system would not give are said, and a file system whose type
// cannot be told is taken whole.
TEST(ResultsGuard, FactsNotGivenAreSaid) {
    described_system sys = examiners_machine();
    sys.table_known = false;
    sys.untold_loops = {device_number(7, 9)};
    const evidence read = evidence_of(folders({"/home/ex/export"}), sys);
    EXPECT_EQ(read.unknown, (std::vector<std::string>{
                                "the mount table could not be read: every file system read from is taken whole",
                                "the files behind loop devices 7:9 could not be read"}));
    EXPECT_EQ(reason(output_refusal_of("/home/ex/r.txt", false, read, sys)), std::string("file system"));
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
}

TEST(ResultsGuard, WindowsFileSystemTypes) {
    const described_system sys = examiners_machine();
    const std::pair<platform::mount_entry, bool> rows[] = {
        {{0, "/m", "/dev/sdb1", "ntfs3"}, true},
        {{0, "/m", "/dev/sdb1", "vfat"}, true},
        {{0, "/m", "/dev/sdb1", "exfat"}, true},
        {{0, "/m", "/dev/loop0", "fuseblk"}, true},
        {{0, "/m", "/cases/ev.img", "fuse"}, true},       // ntfs-3g over an image file
        {{0, "/m", "ntfs-3g", "fuse.ntfs-3g"}, true},
        {{0, "/m", "ex@host:/share", "fuse.sshfs"}, false},
        {{0, "/m", "/dev/sda2", "ext4"}, false},
        {{0, "/m", "overlay", "overlay"}, false},
        {{0, "/m", "tmpfs", "tmpfs"}, false},
    };
    for (const auto& [mount, want] : rows) EXPECT_EQ(windows_file_system(mount, sys), want) << mount.type;
}
