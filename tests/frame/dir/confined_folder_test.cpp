// Folders reached without following links, files made new under unique
// names, names given without replacing what is there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "frame/dir/confined_folder.h"
#include "support/test_support.h"

namespace {

struct tree : ::testing::Test {
    vok_test::temp_dir dir;
    int root = -1;
    void SetUp() override {
        ASSERT_EQ(::mkdir(dir.file("top").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(dir.file("outside").c_str(), 0755), 0);
        root = confined::open_root(dir.file("top"));
        ASSERT_NE(root, -1);
    }
    void TearDown() override { confined::close_quietly(root); }
};

}  // namespace

TEST_F(tree, ChildFoldersAreMadeOrOpenedButNeverThroughALink) {
    ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file("top/link").c_str()), 0);
    dir.write("top/file", "a file");
    struct child_case {
        const char* name;
        int error;  // 0: opened
    } cases[] = {{"made", 0}, {"made", 0}, {"link", ELOOP}, {"file", ENOTDIR},
                 {"..", EINVAL}, {".", EINVAL}, {"a/b", EINVAL}, {"", EINVAL}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        errno = 0;
        const int fd = confined::open_child_folder(root, k.name, true);
        EXPECT_EQ(fd == -1 ? errno : 0, k.error);
        confined::close_quietly(fd);
    }
    // Not made unless asked; the root itself is not taken through a link.
    errno = 0;
    EXPECT_EQ(confined::open_child_folder(root, "absent", false), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(confined::open_root(dir.file("top/link")), -1);
    EXPECT_EQ(errno, ELOOP);
    struct stat st {};
    EXPECT_EQ(::lstat(dir.file("outside/made").c_str(), &st), -1);
}

TEST_F(tree, NewFilesTakeNamesNoFileHad) {
    std::string first, second;
    const int a = confined::create_unique_file(root, "__temp__", ".bin", first);
    const int b = confined::create_unique_file(root, "__temp__", ".bin", second);
    ASSERT_NE(a, -1);
    ASSERT_NE(b, -1);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind("__temp__.", 0), 0u);
    EXPECT_EQ(first.substr(first.size() - 4), ".bin");
    confined::close_quietly(a);
    confined::close_quietly(b);
}

TEST_F(tree, MovesNeverReplaceWhatIsThere) {
    dir.write("outside/watched", "watched");
    dir.write("top/taken", "there before");
    ASSERT_EQ(::symlink(dir.file("outside/watched").c_str(), dir.file("top/linked").c_str()), 0);
    std::string name;
    const int fd = confined::create_unique_file(root, "new", "", name);
    ASSERT_NE(fd, -1);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    confined::close_quietly(fd);
    for (const char* target : {"taken", "linked"}) {
        SCOPED_TRACE(target);
        errno = 0;
        EXPECT_FALSE(confined::move_no_replace(root, name, root, target));
        EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_EQ(vok_test::read_file(dir.file("top/taken")), "there before");
    EXPECT_EQ(vok_test::read_file(dir.file("outside/watched")), "watched");
    EXPECT_TRUE(confined::move_no_replace(root, name, root, "free"));
    EXPECT_EQ(vok_test::read_file(dir.file("top/free")), "new");
}
