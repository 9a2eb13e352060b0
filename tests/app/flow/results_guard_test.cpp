// The test that keeps the results file off the run's inputs.
#include "app/flow/results_guard.h"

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
        {tmp.file("walk/new.csv"), folder, false},        // not there yet
        {deep, "", false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(results_file_is_input(r.out, {}, {r.folder}), r.refused) << r.out << " in " << r.folder;
    }
}

}  // namespace
