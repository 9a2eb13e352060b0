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

// Drives the confined calls against a real temporary tree and judges them by returned descriptor,
// errno and what then lies on disk. SetUp makes a folder "top", held open as root, and beside it
// "outside", which the tests use as the place a planted link leads to. A case passes only if the
// call refuses the link with the expected errno and a later look shows nothing was created or
// changed on the other side. If SetUp fails, the test body is skipped and TearDown still runs,
// handing on root as -1.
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
    // "made" stands twice on purpose: the first row creates the folder, the second must open the
    // one already there. The last four rows are refused as names, since a child has to be one
    // plain component: "a/b" would step down two levels and ".." would step out of root.
    struct child_case {
        const char* name;
        int error;  // 0: opened
    } cases[] = {{"made", 0}, {"made", 0}, {"link", ELOOP}, {"file", ENOTDIR},
                 {"..", EINVAL}, {".", EINVAL}, {"a/b", EINVAL}, {"", EINVAL}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        errno = 0;
        const int fd = confined::open_child_folder(root, k.name, true);
        // errno counts only when the call failed; on success the value compared is 0, whatever
        // errno was left at. For "link" the call gives -1 and ELOOP.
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
    // Both calls get the same prefix and ending, and the first file still exists at the second
    // call, so only the part made up by the call can keep the names apart.
    const int a = confined::create_unique_file(root, "__temp__", ".bin", first);
    const int b = confined::create_unique_file(root, "__temp__", ".bin", second);
    ASSERT_NE(a, -1);
    ASSERT_NE(b, -1);
    EXPECT_NE(first, second);
    // Searching backwards from position 0 can match only at the start, so this is a starts-with
    // test. The dot after the prefix comes from the call, not from the argument.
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
    // "linked" counts as taken although it is only a link: the move must neither replace the link
    // nor write through it to "watched". The new file has to keep its name through both refusals,
    // because the same name is moved to "free" below.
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

TEST(ConfinedPaths, EverySpellingOfAFolderHasOnePlainForm)
{
    // Doubled slashes, "." parts and a closing slash go, but ".." stays: "../a/.." is not
    // shortened to "..", as the two differ when "a" is a link. "." and "/" survive when nothing
    // else is left, and an empty path stays empty.
    const struct {
        const char* given;
        const char* plain;
    } cases[] = {
        {"copies", "copies"},       {"copies/", "copies"},   {"copies/.", "copies"}, {"copies//", "copies"},
        {"copies/./", "copies"},    {"a//b/./c", "a/b/c"},   {"/", "/"},             {"//", "/"},
        {"/.", "/"},                {"/./a/", "/a"},         {".", "."},             {"./", "."},
        {"./a", "a"},               {"../a/..", "../a/.."}, {"", ""},
    };
    for (const auto& k : cases) EXPECT_EQ(confined::normalised_folder_path(k.given), k.plain) << k.given;
}

// A folder path is walked one component at a time, none followed as a link:
// a link at the end is refused whatever follows it ('/', "/.", "//"), as is
// one above; missing folders are made only when asked, and never through a link.
TEST_F(tree, FolderPathsAreNeverWalkedThroughALink)
{
    ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file("top/link").c_str()), 0);
    // This link sits beside top and leads to it, so a path through it meets the link above its
    // last component.
    ASSERT_EQ(::symlink(dir.file("top").c_str(), dir.file("uplink").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.file("outside/sub").c_str(), 0755), 0);
    dir.write("top/file", "a file");
    // Row order matters: "top/new/./deeper//" creates both levels, and the next row opens them
    // with make off. That row also shows ".." accepted inside a path, whereas open_child_folder
    // refuses it as a name.
    const struct {
        std::string path;
        bool make;
        int error;  // 0: opened
    } cases[] = {
        {dir.file("top/link"), true, ELOOP},
        {dir.file("top/link/"), true, ELOOP},
        {dir.file("top/link/."), true, ELOOP},
        {dir.file("top/link//"), true, ELOOP},
        {dir.file("top/link/sub"), true, ELOOP},
        {dir.file("top/link/new"), true, ELOOP},
        {dir.file("uplink/made"), true, ELOOP},
        {dir.file("top/file/"), true, ENOTDIR},
        {dir.file("top/file/new"), true, ENOTDIR},
        {dir.file("top/absent/deeper"), false, ENOENT},
        {dir.file("top/new/./deeper//"), true, 0},
        {dir.file("top/new/deeper/../deeper"), false, 0},
        {"", true, ENOENT},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.path);
        errno = 0;
        const int fd = confined::open_folder_path(k.path, k.make);
        EXPECT_EQ(fd == -1 ? errno : 0, k.error);
        confined::close_quietly(fd);
    }
    struct stat st {};
    // These three are what a wrong walk would leave behind: "outside/new" from "top/link/new",
    // "top/made" from "uplink/made", and "top/absent" from creating a folder when make was off.
    EXPECT_EQ(::lstat(dir.file("outside/new").c_str(), &st), -1);
    EXPECT_EQ(::lstat(dir.file("top/made").c_str(), &st), -1);
    EXPECT_EQ(::lstat(dir.file("top/absent").c_str(), &st), -1);
    ASSERT_EQ(::lstat(dir.file("top/new/deeper").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // A relative path starts at the working folder.
    char here[4096];
    // The working folder belongs to the whole process, so it is remembered here and put back
    // before the results are checked.
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    const int relative = confined::open_folder_path("top/new/", false);
    const int linked = confined::open_folder_path("uplink/new/", false);
    // Taken before chdir, which may change errno. "top/new" exists by now, so the link is the only
    // reason left for "uplink/new/" to fail.
    const int saved = errno;
    ASSERT_EQ(::chdir(here), 0);
    EXPECT_NE(relative, -1);
    EXPECT_EQ(linked, -1);
    EXPECT_EQ(saved, ELOOP);
    confined::close_quietly(relative);
}

// Only a regular file is opened to be compared; contents are equal only
// byte for byte.
TEST_F(tree, RegularFilesAndTheirContents)
{
    dir.write("top/hello", "hello");
    dir.write("top/hellO", "hellO");
    dir.write("top/hello!", "hello!");
    dir.write("top/again", "hello");
    // A plain blocking open of a FIFO for reading waits for a writer, so a call that did that
    // would hang here instead of failing.
    ASSERT_EQ(::mkfifo(dir.file("top/fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink(dir.file("top/hello").c_str(), dir.file("top/linked").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.file("top/folder").c_str(), 0755), 0);
    struct stat facts {};
    for (const char* name : {"fifo", "linked", "folder"}) {
        SCOPED_TRACE(name);
        errno = 0;
        EXPECT_EQ(confined::open_regular_file(root, name, facts), -1);
        EXPECT_EQ(errno, EEXIST);
    }
    errno = 0;
    EXPECT_EQ(confined::open_regular_file(root, "absent", facts), -1);
    EXPECT_EQ(errno, ENOENT);
    const int hello = confined::open_regular_file(root, "hello", facts);
    ASSERT_NE(hello, -1);
    // Has to be checked before the loop, where each open fills the same facts again.
    EXPECT_EQ(facts.st_size, 5);
    const struct {
        const char* name;
        bool same;
    } cases[] = {{"again", true}, {"hello", true}, {"hellO", false}, {"hello!", false}};
    // One descriptor for "hello" serves all four comparisons, so the outcome must not depend on
    // the offset an earlier one left. "hello!" agrees in its first five bytes and differs only by
    // being longer.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const int other = confined::open_regular_file(root, k.name, facts);
        ASSERT_NE(other, -1);
        // Set to a value the check does not accept, so the 0 expected for differing files must
        // come from same_contents itself and marks a plain difference, not a read error.
        errno = -1;
        EXPECT_EQ(confined::same_contents(hello, other), k.same);
        if (!k.same) {
            EXPECT_EQ(errno, 0);
        }
        confined::close_quietly(other);
    }
    confined::close_quietly(hello);
}
