// Folders reached by descriptors: the anchor as named, nothing below it
// followed when a link, no bound from PATH_MAX.
#include "platform/folder_chain.h"

#include <fcntl.h>
#include <sys/resource.h>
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

namespace {

// Descriptors the process has open now.
size_t open_descriptors() {
    size_t n = 0;
    for (int fd = 0; fd < 4096; ++fd)
        if (::fcntl(fd, F_GETFD) != -1) ++n;
    return n;
}

// A soft descriptor limit that leaves `room` numbers free below it (the
// limit bounds the numbers, and a process may hold some far up), set for a
// scope and put back after.
class descriptor_limit {
public:
    explicit descriptor_limit(size_t room) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlim_t soft = 0;
        for (size_t spare = 0;; ++soft) {
            if (::fcntl(static_cast<int>(soft), F_GETFD) != -1) continue;
            if (spare == room) break;
            ++spare;
        }
        rlimit lower = saved_;
        lower.rlim_cur = soft;
        set_ = ::setrlimit(RLIMIT_NOFILE, &lower) == 0;
    }
    ~descriptor_limit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    descriptor_limit(const descriptor_limit&) = delete;
    descriptor_limit& operator=(const descriptor_limit&) = delete;
    bool set() const { return set_; }

private:
    rlimit saved_{};
    bool set_ = false;
};

}  // namespace

// Under a low limit a chain holds no more than the anchor and the deepest
// folder; one that runs out of descriptors while it holds more lets the
// middle ones go and goes on; only where not even the anchor and one folder
// below it can be had is the limit said. Nothing is followed on the way
// back down.
TEST(FolderChain, AChainKeepsWithinTheDescriptorLimit) {
    vok_test::temp_dir d;
    vok_test::deep_tree deep(d.path(), "n", d.path().size() + 2 * 300 - 1, "f.txt", "hello");
    ASSERT_TRUE(deep.made());
    const std::string parent = deep.path().substr(0, deep.path().rfind('/'));
    platform::file_facts facts;
    {
        // Three more than what is open: the anchor, the deepest held and
        // the child opened from it.
        const size_t before = open_descriptors();
        const descriptor_limit limit(3);
        ASSERT_TRUE(limit.set());
        platform::folder_chain chain;
        chain.set_anchor(d.path());
        const int fd = chain.open(deep.path());
        ASSERT_NE(fd, -1) << std::strerror(errno);
        EXPECT_TRUE(platform::stat_at(fd, "f.txt", facts, false));
        EXPECT_EQ(open_descriptors(), before + 2);
        ASSERT_NE(chain.open(parent), -1) << std::strerror(errno);
        ASSERT_NE(chain.open(deep.path()), -1) << std::strerror(errno);
        EXPECT_EQ(open_descriptors(), before + 2);
        // What it reaches again from the anchor is reached without
        // following a link: one put in a folder's place since is refused.
        ASSERT_EQ(::rename((d.path() + "/n/n").c_str(), (d.path() + "/moved").c_str()), 0);
        ASSERT_EQ(::symlink((d.path() + "/moved").c_str(), (d.path() + "/n/n").c_str()), 0);
        EXPECT_EQ(chain.open(d.path() + "/n/n/n"), -1);
        EXPECT_EQ(errno, ELOOP);
        ASSERT_EQ(::unlink((d.path() + "/n/n").c_str()), 0);
        ASSERT_EQ(::rename((d.path() + "/moved").c_str(), (d.path() + "/n/n").c_str()), 0);
    }
    {
        // A chain that holds many levels, then meets a limit with no room
        // left: it lets the middle ones go and reaches the parent again.
        platform::folder_chain chain;
        chain.set_anchor(d.path());
        const size_t before = open_descriptors();
        ASSERT_NE(chain.open(deep.path()), -1) << std::strerror(errno);
        const size_t held = open_descriptors() - before;
        ASSERT_GT(held, 2u);
        const descriptor_limit limit(0);
        ASSERT_TRUE(limit.set());
        const int fd = chain.open(parent);
        ASSERT_NE(fd, -1) << std::strerror(errno);
        EXPECT_TRUE(platform::stat_at(fd, "n", facts, false));
        EXPECT_EQ(facts.type(), platform::folder_type);
        EXPECT_EQ(open_descriptors(), before + 2);
    }
    {
        // No room for one folder below the anchor: said.
        const descriptor_limit limit(1);
        ASSERT_TRUE(limit.set());
        platform::folder_chain chain;
        chain.set_anchor(d.path());
        EXPECT_EQ(chain.open(deep.path()), -1);
        EXPECT_EQ(errno, EMFILE);
    }
}
