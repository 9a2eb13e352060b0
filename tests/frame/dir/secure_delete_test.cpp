// Secure deletion, on scratch folders made here only: files are destroyed
// deepest first, directories after them, and nothing outside the named tree
// (link targets, hard-linked data, the TEMP folder's own files) is touched.
#include "frame/dir/secure_delete.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "dir_test_tree.h"
#include "frame/console/std_capture.h"
#include "frame/options/cmd_params.h"
#include "frame/options/file_filter.h"
#include "support/test_support.h"
#include "util/text/uni.h"

using namespace qeportdir;

namespace {

// Sets or unsets TEMP for the scope of a test.
class temp_env {
public:
    // A null value unsets TEMP. The old value is copied before the change, because the pointer
    // from getenv may not outlive a setenv call.
    explicit temp_env(const char* value) {
        const char* old = std::getenv("TEMP");
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value)
            ::setenv("TEMP", value, 1);
        else
            ::unsetenv("TEMP");
    }
    // Puts back the earlier state, including having no TEMP at all, so that later tests in the
    // same process are not affected.
    ~temp_env() {
        if (had_)
            ::setenv("TEMP", old_.c_str(), 1);
        else
            ::unsetenv("TEMP");
    }

private:
    // Kept apart from the text so that a TEMP that was unset and one that was empty are restored
    // differently.
    bool had_ = false;
    std::string old_;
};

// Uses lstat, so a link counts as existing by itself, whatever has become of its target.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Names relative to the folder, with a trailing slash on subfolders. The folder must be passed
// without a final slash, since its length plus one is cut from each path: /t/tree/sub/ under
// /t/tree becomes sub/. Sorting makes the result independent of the listing order.
std::vector<std::string> entries_of(const std::string& dir) {
    std::vector<qeportdir::subdir_node> nodes;
    qeportdir::list_directory(dir + "/", nodes, 0, false, true);
    std::vector<std::string> names;
    for (auto& n : nodes) names.push_back(n.path.substr(dir.size() + 1));
    std::sort(names.begin(), names.end());
    return names;
}

// Options with progress switched off, for tests that do not look at the lines printed to standard
// error.
class quiet_options : public cmd_params {
public:
    quiet_options() : cmd_params(0, false) { progress = 0; }
};

// The full set of steps for a file wiped where it lies. A file that went through TEMP has the
// moved bit on top of these.
constexpr uint64_t destroyed = wipe_state::filled | wipe_state::cut | wipe_state::renamed | wipe_state::deleted;

}  // namespace

TEST(SecureDelete, WholeTreeDeepestFirstThroughTemp) {
    vok_test::temp_dir scratch, temp;
    const std::string keep = temp.write("existing", "keep me");
    // Declared after the scratch folders, so TEMP is restored before the folder it names is
    // removed.
    temp_env env(temp.path().c_str());
    const std::string root = scratch.file("tree");
    dir_test::make_dir(root);
    dir_test::make_dir(root + "/sub");
    dir_test::make_file(root + "/top.txt", std::string(3000, 'a'));
    dir_test::make_file(root + "/sub/deep.bin", "secret");

    quiet_options opts;
    // An empty filter list selects every file, and only then are the folders deleted too.
    std::vector<filename_filter> filters;
    wipe_state_map states;
    EXPECT_TRUE(secure_delete_tree(uni::to_wide(root), &filters, 10, &opts, &states));
    EXPECT_FALSE(exists(root));
    // The files pass through TEMP on their way, so it must end up with nothing but the file that
    // was there before, and that file must keep its content.
    EXPECT_EQ(entries_of(temp.path()), std::vector<std::string>{"existing"});
    EXPECT_EQ(vok_test::read_file(keep), "keep me");

    const std::wstring w = uni::to_wide(root);
    // Two folders and two files each have one entry. Folder keys end in a slash, and folders are
    // only marked as deleted, since they have no content to fill or cut.
    ASSERT_EQ(states.size(), 4u);
    EXPECT_EQ(states[w + L"/"], wipe_state::directory | wipe_state::deleted);
    EXPECT_EQ(states[w + L"/sub/"], wipe_state::directory | wipe_state::deleted);
    EXPECT_EQ(states[w + L"/top.txt"], destroyed | wipe_state::moved);
    EXPECT_EQ(states[w + L"/sub/deep.bin"], destroyed | wipe_state::moved);
}

TEST(SecureDelete, ProgressLinesNameEachStepDeeperFirst) {
    vok_test::temp_dir scratch;
    temp_env env(nullptr);
    const std::string root = scratch.file("t");
    dir_test::make_dir(root);
    dir_test::make_dir(root + "/sub");
    dir_test::make_file(root + "/a.txt", "x");
    dir_test::make_file(root + "/sub/b", "y");
    // Plain options are used on purpose here, because quiet_options would suppress the lines under
    // test.
    cmd_params opts(0, false);
    std::vector<filename_filter> filters;
    vok_test::fd_capture err(stderr);
    EXPECT_TRUE(secure_delete_tree(uni::to_wide(root), &filters, 10, &opts));
    // The work goes in two passes. All files are wiped first, from the top folder down, and then
    // deleted in the opposite order, so that sub is empty when its turn comes and the root goes
    // last.
    EXPECT_EQ(err.text(), "wiped: " + root + "/a.txt\n" +
                              "wiped: " + root + "/sub/b\n" +
                              "deleted: " + root + "/sub/b - success\n" +
                              "deleted: " + root + "/a.txt - success\n" +
                              "deleted: " + root + "/sub\n" +
                              "deleted: " + root + "\n");
}

TEST(SecureDelete, LinksAndHardLinksLeadNowhere) {
    vok_test::temp_dir scratch, outside;
    temp_env env(nullptr);
    const std::string target = outside.write("target.txt", "outside data");
    const std::string shared = outside.write("shared.txt", "shared data");
    dir_test::make_dir(outside.file("odir"));
    const std::string odir_file = outside.write("odir/inner.txt", "inner data");
    const std::string root = scratch.file("tree");
    dir_test::make_dir(root);
    dir_test::make_file(root + "/own.txt", "own");
    ASSERT_EQ(::symlink(target.c_str(), (root + "/link.txt").c_str()), 0);
    ASSERT_EQ(::symlink(outside.file("odir").c_str(), (root + "/dirlink").c_str()), 0);
    // Both names of a hard link share the same data, so overwriting it here would destroy the file
    // outside the tree.
    ASSERT_EQ(::link(shared.c_str(), (root + "/hard.txt").c_str()), 0);

    quiet_options opts;
    std::vector<filename_filter> filters;
    wipe_state_map states;
    // The links and the hard-linked file stay behind, so the tree cannot be removed completely and
    // the call reports failure. The tree's own file is still destroyed.
    EXPECT_FALSE(secure_delete_tree(uni::to_wide(root), &filters, 10, &opts, &states));
    EXPECT_EQ(vok_test::read_file(target), "outside data");
    EXPECT_EQ(vok_test::read_file(shared), "shared data");
    EXPECT_EQ(vok_test::read_file(odir_file), "inner data");
    EXPECT_FALSE(exists(root + "/own.txt"));
    EXPECT_TRUE(exists(root + "/link.txt"));
    EXPECT_TRUE(exists(root + "/hard.txt"));
    EXPECT_EQ(states[uni::to_wide(root + "/own.txt")], destroyed);
    // Only the failed fill is recorded: the file is not cut, renamed or deleted afterwards.
    EXPECT_EQ(states[uni::to_wide(root + "/hard.txt")], wipe_state::fill_failed);
    EXPECT_TRUE(exists(root));  // not empty, so it stays
}

TEST(SecureDelete, RootThatIsALinkOrHoldsAWildcardIsRefused) {
    vok_test::temp_dir scratch;
    const std::string real = scratch.file("real");
    dir_test::make_dir(real);
    const std::string file = real + "/f";
    dir_test::make_file(file, "data");
    ASSERT_EQ(::symlink(real.c_str(), scratch.file("alias").c_str()), 0);
    quiet_options opts;
    std::vector<filename_filter> filters;
    // The link is tried with and without a final slash, because the system follows a link when its
    // path ends in a slash, and the refusal must hold for both spellings.
    EXPECT_FALSE(secure_delete_tree(uni::to_wide(scratch.file("alias")), &filters, 10, &opts));
    EXPECT_FALSE(secure_delete_tree(uni::to_wide(scratch.file("alias/")), &filters, 10, &opts));
    EXPECT_FALSE(secure_delete_tree(uni::to_wide(scratch.path() + "/*"), &filters, 10, &opts));
    EXPECT_FALSE(secure_delete_tree(L"", &filters, 10, &opts));
    // A null filter list is refused instead of being read as an empty one, which would select
    // everything.
    EXPECT_FALSE(secure_delete_tree(uni::to_wide(real), nullptr, 10, &opts));
    EXPECT_FALSE(secure_delete_tree(uni::to_wide(real), &filters, 10, nullptr));
    EXPECT_EQ(vok_test::read_file(file), "data");
}

TEST(SecureDelete, FilterKeepsOtherFilesAndEveryDirectory) {
    vok_test::temp_dir scratch;
    temp_env env(nullptr);
    const std::string root = scratch.file("tree");
    dir_test::make_dir(root);
    dir_test::make_dir(root + "/sub");
    dir_test::make_file(root + "/a.txt", "a");
    dir_test::make_file(root + "/b.doc", "b");
    dir_test::make_file(root + "/sub/c.txt", "c");
    std::vector<filename_filter> filters;
    std::string list = "*.txt";
    // With a filter in force only matching files go. Folders stay even when nothing is left in
    // them, as sub shows, and the call still succeeds.
    ASSERT_TRUE(build_filename_filters(filters, list));
    quiet_options opts;
    EXPECT_TRUE(secure_delete_tree(uni::to_wide(root), &filters, 10, &opts));
    EXPECT_EQ(entries_of(root), (std::vector<std::string>{"b.doc", "sub/"}));
    EXPECT_TRUE(entries_of(root + "/sub").empty());
    EXPECT_EQ(vok_test::read_file(root + "/b.doc"), "b");
}

TEST(SecureDelete, WithoutTempFilesGoInPlace) {
    vok_test::temp_dir scratch;
    temp_env env(nullptr);
    const std::string root = scratch.file("tree");
    dir_test::make_dir(root);
    dir_test::make_file(root + "/f", "data");
    quiet_options opts;
    std::vector<filename_filter> filters;
    wipe_state_map states;
    EXPECT_TRUE(secure_delete_tree(uni::to_wide(root), &filters, 10, &opts, &states));
    // The moved bit must be absent, since without TEMP the file is wiped where it lies.
    EXPECT_EQ(states[uni::to_wide(root + "/f")], destroyed);
    EXPECT_FALSE(exists(root));
}

TEST(SecureDelete, OneFile) {
    vok_test::temp_dir scratch, temp;
    temp_env env(temp.path().c_str());
    const std::string path = scratch.write("one.bin", std::string(100000, 'z'));
    EXPECT_TRUE(secure_delete_file(uni::to_wide(path)));
    EXPECT_FALSE(exists(path));
    // The file is renamed on the way, so both folders are searched for a leftover under another
    // name.
    EXPECT_TRUE(entries_of(scratch.path()).empty());
    EXPECT_TRUE(entries_of(temp.path()).empty());

    const std::string target = scratch.write("target", "keep");
    ASSERT_EQ(::symlink(target.c_str(), scratch.file("link").c_str()), 0);
    // A link is refused as such, and its target keeps its content.
    EXPECT_FALSE(secure_delete_file(uni::to_wide(scratch.file("link"))));
    EXPECT_EQ(vok_test::read_file(target), "keep");
    // Only regular files are accepted. Opening a FIFO for writing can block until a reader
    // appears, so the refusal must not depend on such an open.
    ASSERT_EQ(::mkfifo(scratch.file("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(secure_delete_file(uni::to_wide(scratch.file("fifo"))));
    EXPECT_TRUE(exists(scratch.file("fifo")));
    EXPECT_FALSE(secure_delete_file(L"/dev/null"));
    EXPECT_FALSE(secure_delete_file(uni::to_wide(scratch.file("missing"))));
    EXPECT_FALSE(secure_delete_file(L""));
    // A path ending in a slash names a folder, which the single-file call does not take.
    EXPECT_FALSE(secure_delete_file(uni::to_wide(scratch.path() + "/")));
}

// The tool itself never reaches the deletion: no option or road calls it,
// so the linker leaves it out of the program.
TEST(SecureDelete, NotInTheTool) {
    if (!vok_test::have_program("nm")) VOK_SKIP() << "nm not installed";
    vok_test::process_result r = vok_test::run_process("nm", {VOK_EXE});
    ASSERT_EQ(r.status, 0) << r.err;
    // A program without symbols would give no output, and the two searches below would then pass
    // without proving anything.
    ASSERT_FALSE(r.out.empty());
    // A plain text search is enough even for mangled symbols, because the mangled form still
    // contains the identifier.
    EXPECT_EQ(r.out.find("secure_delete"), std::string::npos);
    EXPECT_EQ(r.out.find("wipe_walk_entry"), std::string::npos);
}
