// The volume handle of the profile search: an image at an offset, or the host.
#include <gtest/gtest.h>

#include "lister/volume_handle.h"
#include "ntfs/volume/ntfs_volume.h"
#include "support/test_support.h"

namespace {

// The directory volume of tests/data/ntfs_dirs, unpacked into dir.
std::string unpack_dirs_volume(const vok_test::temp_dir& dir, std::string& why) {
    // xz writes to standard output, which is captured and stored in dir, so the packed file in the
    // source tree stays as it is.
    const auto unpacked =
        vok_test::run_process("xz", {"-dc", vok_test::source_path("tests/data/ntfs_dirs/dirs.img.xz")});
    // Empty output counts as a failure too. The caller sees the empty path and skips the test with
    // the reason left in why.
    if (unpacked.status != 0 || unpacked.out.empty()) {
        why = "xz could not unpack the directory volume: " + unpacked.err;
        return "";
    }
    return dir.write("dirs.img", unpacked.out);
}

}  // namespace

TEST(volume_handle, host_mode_without_a_source) {
    volume_handle handle(nullptr, "", 0);
    // An empty source is a valid choice of the host, so the handle is ready without a volume;
    // on_volume tells the two modes apart.
    EXPECT_TRUE(handle.ready);
    EXPECT_FALSE(handle.on_volume);
    EXPECT_EQ(handle.volume, nullptr);
    vok_test::temp_dir dir;
    dir.write("sub/file.txt", "x");
    EXPECT_TRUE(directory_exists_in_volume(&handle, dir.path() + "/sub"));
    EXPECT_FALSE(directory_exists_in_volume(&handle, dir.file("sub/file.txt")));
    EXPECT_FALSE(directory_exists_in_volume(&handle, dir.file("missing")));
    EXPECT_FALSE(directory_exists_in_volume(&handle, ""));
}

TEST(volume_handle, a_source_that_is_no_volume_answers_from_the_host) {
    vok_test::temp_dir dir;
    const std::string junk = dir.write("junk.img", std::string(64 * 1024, 'J'));
    // One source exists but holds no file system, the other does not exist. Both leave ready
    // false, unlike the empty source above.
    for (const std::string& source : {junk, dir.file("absent.img")}) {
        volume_handle handle(nullptr, source, 0);
        EXPECT_FALSE(handle.ready) << source;
        EXPECT_FALSE(handle.on_volume);
        EXPECT_EQ(handle.volume, nullptr);
        // The lookup goes by the missing volume, not by ready: even a handle that failed to open
        // answers from the host's own folders.
        EXPECT_TRUE(directory_exists_in_volume(&handle, "/tmp"));
    }
    EXPECT_EQ(vok_test::read_file(junk), std::string(64 * 1024, 'J'));
}

TEST(volume_handle, directories_of_a_volume) {
    vok_test::temp_dir dir;
    std::string why;
    const std::string image = unpack_dirs_volume(dir, why);
    if (image.empty()) VOK_SKIP() << why;
    const std::string before = vok_test::read_file(image);
    {
        // The closing slash of an image path typed as a folder is dropped.
        volume_handle handle(nullptr, image + "/", 0);
        ASSERT_TRUE(handle.ready);
        ASSERT_TRUE(handle.on_volume);
        ASSERT_NE(handle.volume, nullptr);
        // Either slash and any case will do, and the root counts as a directory. Files and the
        // empty path do not. "/tmp" must be false although the host has it, which shows that the
        // answer comes from the volume.
        const std::pair<const char*, bool> cases[] = {
            {"/a/b/c", true},           {"\\A\\B\\C\\D", true},       {"/docs", true},
            {"/Program Files", true},   {"\\", true},                 {"/docs/report.txt", false},
            {"/a/b/c/d/e/deep.txt", false}, {"/a/missing", false},    {"/tmp", false},
            {"", false},
        };
        for (const auto& [path, is_dir] : cases) EXPECT_EQ(directory_exists_in_volume(&handle, path), is_dir) << path;
    }
    {
        // reset leaves the volume to whoever holds it.
        volume_handle handle(nullptr, image, 0);
        ASSERT_TRUE(handle.on_volume);
        // reset clears the pointer without deleting the volume, so it has to be saved first; the
        // test then owns it and deletes it below.
        CNtfs* kept = handle.volume;
        handle.reset();
        EXPECT_FALSE(handle.ready);
        EXPECT_FALSE(handle.on_volume);
        EXPECT_EQ(handle.volume, nullptr);
        EXPECT_EQ(handle.debug, nullptr);
        EXPECT_TRUE(kept->is_valid());
        delete kept;
    }
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both whole images on a mismatch.
    EXPECT_TRUE(vok_test::read_file(image) == before) << "the image changed";
}

TEST(volume_handle, windows_volume_fixture) {
    VOK_NEED_RAW_IMAGE(image, "windows_volume");
    volume_handle handle(nullptr, image, 0);
    ASSERT_TRUE(handle.on_volume);
    EXPECT_TRUE(directory_exists_in_volume(&handle, "/Windows/System32"));
    // The same folder in the other spelling: slashes and case make no difference on this volume
    // either.
    EXPECT_TRUE(directory_exists_in_volume(&handle, "\\windows\\system32"));
    EXPECT_FALSE(directory_exists_in_volume(&handle, "/Windows/System32/no such folder"));
}
