// Folders reached by descriptors: the anchor as named, nothing below it
// followed when a link, no bound from PATH_MAX.
#include "platform/folder_chain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "support/deep_tree.h"
#include "support/test_support.h"

namespace {

// The identity of what `fd` holds open.
uint64_t inode_of(int fd) {
    platform::file_facts facts;
    return platform::stat_fd(fd, facts) ? facts.ino : 0;
}

uint64_t inode_at(const std::string& path) {
    platform::file_facts facts;
    return platform::stat_path(path, facts, true) ? facts.ino : 0;
}

}  // namespace

TEST(FolderChain, LinksBelowTheAnchorAreNotFollowedTheAnchorItselfIs) {
    vok_test::temp_dir d;
    d.write("tree/a/b/f", "x");
    d.write("outside/secret", "y");
    ASSERT_EQ(::symlink(d.file("outside").c_str(), d.file("tree/a/out").c_str()), 0);
    ASSERT_EQ(::symlink(d.file("tree").c_str(), d.file("named").c_str()), 0);

    platform::folder_chain chain;
    chain.set_anchor(d.file("named") + "/");
    EXPECT_EQ(chain.anchor(), d.file("named"));
    // The anchor, a link, is the examiner's choice.
    int fd = chain.open(d.file("named"));
    ASSERT_NE(fd, -1);
    EXPECT_EQ(inode_of(fd), inode_at(d.file("tree")));
    fd = chain.open(d.file("named/a/b/"));
    ASSERT_NE(fd, -1);
    EXPECT_EQ(inode_of(fd), inode_at(d.file("tree/a/b")));
    errno = 0;
    EXPECT_EQ(chain.open(d.file("named/a/out")), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(chain.open(d.file("named/a/out/x")), -1);
    EXPECT_EQ(errno, ELOOP);
    // A file in a folder's place, and a way up out of the tree.
    EXPECT_EQ(chain.open(d.file("named/a/b/f")), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(chain.open(d.file("named/a/../../outside")), -1);
    EXPECT_EQ(errno, EINVAL);
    // After a refusal the chain still serves.
    fd = chain.open(d.file("named/a"));
    ASSERT_NE(fd, -1);
    EXPECT_EQ(inode_of(fd), inode_at(d.file("tree/a")));

    // Outside the anchor, a path is opened as named.
    fd = chain.open(d.file("tree/a/out"));
    ASSERT_NE(fd, -1);
    EXPECT_EQ(inode_of(fd), inode_at(d.file("outside")));
    EXPECT_FALSE(chain.below_anchor(d.file("named")));
    EXPECT_FALSE(chain.below_anchor(d.file("namedx/a")));
    EXPECT_TRUE(chain.below_anchor(d.file("named/a")));
}

TEST(FolderChain, AFolderSwappedForALinkAfterItWasOpenedIsSeen) {
    vok_test::temp_dir d;
    d.write("tree/sid/f", "x");
    d.write("outside/f", "y");
    platform::folder_chain chain;
    chain.set_anchor(d.file("tree"));
    ASSERT_NE(chain.open(d.file("tree/sid")), -1);
    // Its sibling asked for, then the folder itself again: reached anew
    // from the anchor, where a link now stands.
    ASSERT_EQ(::mkdir(d.file("tree/other").c_str(), 0755), 0);
    ASSERT_NE(chain.open(d.file("tree/other")), -1);
    ASSERT_EQ(::rename(d.file("tree/sid").c_str(), d.file("tree/old").c_str()), 0);
    ASSERT_EQ(::symlink(d.file("outside").c_str(), d.file("tree/sid").c_str()), 0);
    EXPECT_EQ(chain.open(d.file("tree/sid")), -1);
    EXPECT_EQ(errno, ELOOP);
}

TEST(FolderChain, DepthIsNotBoundedByPathMax) {
    vok_test::temp_dir d;
    // 400 levels of 20-byte names: a path of more than 8,200 bytes, twice
    // PATH_MAX, held in no more descriptors than the chain keeps.
    vok_test::deep_tree deep(d.path(), std::string(20, 'd'), 8200, "f.txt", "hello");
    ASSERT_TRUE(deep.made());
    ASSERT_GT(deep.levels(), 300u);
    platform::folder_chain chain;
    chain.set_anchor(d.path());
    const int fd = chain.open(deep.path());
    ASSERT_NE(fd, -1) << std::strerror(errno);
    platform::file_facts facts;
    ASSERT_TRUE(platform::stat_at(fd, "f.txt", facts, false));
    EXPECT_EQ(facts.size, 5u);
    // Its parent and back: the levels held serve both.
    const std::string parent = deep.path().substr(0, deep.path().rfind('/'));
    ASSERT_NE(chain.open(parent), -1);
    ASSERT_NE(chain.open(deep.path()), -1);
    // Without an anchor the long path is opened component by component.
    platform::folder_chain plain;
    ASSERT_NE(plain.open(deep.path()), -1) << std::strerror(errno);
    const int whole = platform::open_long_path(deep.path() + "/f.txt", O_RDONLY | O_CLOEXEC);
    ASSERT_NE(whole, -1);
    char bytes[8] = {};
    EXPECT_EQ(::read(whole, bytes, sizeof bytes), 5);
    ::close(whole);
}
