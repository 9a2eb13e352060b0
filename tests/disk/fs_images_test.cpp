// The readers' runs the FAT, exFAT and ext tests compare with: a reader's
// failure is its own result, and no output of ours equals it, not even an
// empty one; an empty output the reader gave with status 0 is one.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <sstream>
#include <string>
#include <vector>

#include "fs_images.h"
#include "support/test_support.h"

namespace {

class ReaderRuns : public ::testing::Test {
protected:
    void SetUp() override
    {
        VOK_NEED_PROGRAM("icat");
        std::string why;
        image = vok_test::unpack_xz(dir, "tests/data/disk/exfat_files.img.xz", &why);
        ASSERT_FALSE(image.empty()) << why;
        // The volume's empty file, by fls.
        std::istringstream listing(fs_images::text("fls", {"-r", "-p", image}));
        const std::string tail = ":\tshort/EMPTY.TXT";
        for (std::string line; std::getline(listing, line);)
            if (line.size() > tail.size() + 4 && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
                empty_file = line.substr(4, line.size() - tail.size() - 4);
        ASSERT_FALSE(empty_file.empty()) << "no short/EMPTY.TXT on the volume";
    }
    vok_test::temp_dir dir;
    std::string image;
    std::string empty_file;
};

TEST_F(ReaderRuns, AFailureEqualsNoOutputNotEvenAnEmptyOne)
{
    // A record past the volume's end: icat fails, printing nothing on its
    // standard output.
    const auto failed = fs_images::run("icat", {image, "99999"});
    EXPECT_NE(failed.status, 0);
    EXPECT_EQ(failed.out, "");
    EXPECT_FALSE(failed.err.empty());
    EXPECT_FALSE(failed == std::string());
    EXPECT_FALSE(std::string() == failed);
    std::ostringstream said;
    said << failed;
    EXPECT_NE(said.str().find("status " + std::to_string(failed.status)), std::string::npos) << said.str();
    EXPECT_NE(said.str().find(failed.err), std::string::npos) << said.str();
    // An empty file: icat's empty output with status 0 is one.
    const auto empty = fs_images::run("icat", {image, empty_file});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_TRUE(empty == std::string());
    EXPECT_FALSE(empty == std::string("x"));
}

TEST_F(ReaderRuns, ManyRunsKeepEachFailure)
{
    const auto views = fs_images::runs({{"icat", image, "99999"},
                                        {"icat", image, empty_file},
                                        {"istat", image, "99999"},
                                        {"istat", image, empty_file}},
                                       image);
    ASSERT_EQ(views.size(), 4u);
    EXPECT_FALSE(views[0] == std::string());
    EXPECT_FALSE(views[0].err.empty());
    EXPECT_TRUE(views[1] == std::string());
    EXPECT_FALSE(views[2].ok());
    EXPECT_TRUE(views[3].ok()) << views[3];
}

TEST_F(ReaderRuns, TheTextOfAFailedRunFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE(fs_images::text("icat", {image, "99999"}), "the reader failed with status");
    EXPECT_NONFATAL_FAILURE(fs_images::text(fs_images::run("istat", {image, "99999"})), "the reader failed");
    EXPECT_EQ(fs_images::text("icat", {image, empty_file}), "");
}

}  // namespace
