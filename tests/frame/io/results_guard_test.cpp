// The test that keeps the results file off the run's inputs.
#include "frame/io/results_guard.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
