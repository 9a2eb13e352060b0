// The level-by-level tree walk and the listings under it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <set>

#include "dir_test_tree.h"
#include "frame/dir/qe_portable_dir.h"
#include "frame/options/cmd_params.h"
#include "frame/options/file_filter.h"
#include "util/text/uni.h"

using namespace dir_test;

namespace {

// One report of the walk. Equality takes in the flag as well as the path, so a folder handed on as
// a file fails a comparison even when the path is right.
struct visit {
    std::string path;
    bool is_dir;
    bool operator==(const visit& o) const { return path == o.path && is_dir == o.is_dir; }
};

// GoogleTest prints values through this operator, so a failed comparison of visit lists shows "D
// /x/r" or "F /x/r/f1" and not raw bytes.
std::ostream& operator<<(std::ostream& os, const visit& v) {
    return os << (v.is_dir ? "D " : "F ") << v.path;
}

// Reaches the callback as its void* context, so it must outlive the walk. calls counts the reports
// apart from the list, and seen_options keeps the pointer of the last one.
struct recorder {
    std::vector<visit> visits;
    cmd_params* seen_options = nullptr;
    int calls = 0;
};

// The context must point to a recorder, as the cast checks nothing. The wide path is turned back
// into host bytes, so the expected lists can be written as plain byte strings, even for names that
// are not UTF-8. It returns 1 for every path, so no test here covers another answer.
int record(const std::wstring& path, bool is_dir, void* context, cmd_params* options) {
    auto* r = static_cast<recorder*>(context);
    r->visits.push_back({qeportdir::host_path_bytes(path), is_dir});
    r->seen_options = options;
    ++r->calls;
    return 1;
}

// With no filters given the walk gets an empty list, not a null one. The tests below show that an
// empty list lets every path through, while a null one walks nothing.
std::vector<visit> walk(const std::string& root, int depth,
                        const std::vector<filename_filter>& filters = {},
                        cmd_params* options = nullptr) {
    recorder r;
    qeportdir::walk_tree_utf16(uni::to_wide(root), &filters, record, &r, options, depth);
    return r.visits;
}

// Names of the subdirectories of dir in the order the directory yields them.
std::vector<std::string> listed_dirs(const std::string& dir) {
    std::vector<qeportdir::subdir_node> nodes;
    // The slash is added here because the callers pass a folder without one. The paths that come
    // back begin with dir and end in a slash, the form in which the walk reports subfolders.
    qeportdir::list_directory(dir + "/", nodes, 0, true, true);
    std::vector<std::string> out;
    for (auto& n : nodes) out.push_back(n.path);
    return out;
}


// Drops the folder flag, for tests that look only at which paths were reported.
std::vector<std::string> paths_of(const std::vector<visit>& v) {
    std::vector<std::string> out;
    for (auto& x : v) out.push_back(x.path);
    return out;
}

}  // namespace

// Each folder here holds at most one file and one subfolder, so the order is fixed whatever order
// the file system lists entries in. The root is reported just as it was passed, without a slash,
// while the folders found below it end in one.
TEST(WalkTree, NestedFoldersComeLevelByLevelWithFilesAfterTheirFolder) {
    vok_test::temp_dir t;
    const std::string root = t.path() + "/root";
    make_dir(root);
    make_dir(root + "/a");
    make_dir(root + "/a/b");
    make_file(root + "/f1");
    make_file(root + "/a/f2");
    make_file(root + "/a/b/f3");

    const std::vector<visit> expected = {
        {root, true},           {root + "/f1", false},     {root + "/a/", true},
        {root + "/a/f2", false}, {root + "/a/b/", true}, {root + "/a/b/f3", false},
    };
    EXPECT_EQ(walk(root, 20), expected);
}

// The depth counts levels with the root as the first. Depth 1 gives the root and f1, depth 2 adds
// a/ and f2, and depth 3 adds b/ and f3, which makes six visits. Zero and negative depths report
// nothing, not even the root.
TEST(WalkTree, DepthLimitsTheLevelsReportedAndListed) {
    vok_test::temp_dir t;
    const std::string root = t.path() + "/r";
    make_dir(root);
    make_dir(root + "/a");
    make_dir(root + "/a/b");
    make_file(root + "/f1");
    make_file(root + "/a/f2");
    make_file(root + "/a/b/f3");

    EXPECT_TRUE(walk(root, 0).empty());
    EXPECT_TRUE(walk(root, -3).empty());

    const std::vector<visit> one = {{root, true}, {root + "/f1", false}};
    EXPECT_EQ(walk(root, 1), one);

    const std::vector<visit> two = {
        {root, true}, {root + "/f1", false}, {root + "/a/", true}, {root + "/a/f2", false}};
    EXPECT_EQ(walk(root, 2), two);

    // The folders of the last level are found but neither reported nor listed.
    EXPECT_EQ(walk(root, 3).size(), 6u);
}

TEST(WalkTree, FoldersOfALevelAreTakenInTheReverseOfTheirListing) {
    vok_test::temp_dir t;
    const std::string root = t.path() + "/r";
    make_dir(root);
    for (const char* d : {"d1", "d2", "d3"}) {
        make_dir(root + "/" + d);
        make_file(root + "/" + d + "/in_" + d);
    }
    // The order in which a directory yields its entries is up to the file system, so the expected
    // list is built from a real listing and not from the names. The assertion stops the test
    // before a short listing could make the comparison meaningless.
    std::vector<std::string> order = listed_dirs(root);
    ASSERT_EQ(order.size(), 3u);

    std::vector<visit> expected = {{root, true}};
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        expected.push_back({*it, true});
        // Cuts the bare name out of the path: for root + "/d2/" it skips the root and one slash
        // and takes two characters, "d2". The file inside is then root + "/d2/in_d2".
        const std::string name = it->substr(root.size() + 1, 2);
        expected.push_back({*it + "in_" + name, false});
    }
    EXPECT_EQ(walk(root, 20), expected);
}

// Files keep the order of their listing, unlike the subfolders of a level, which are taken in
// reverse. The expected order is read from the directory, as the creation order says nothing about
// it.
TEST(WalkTree, FilesOfAFolderFollowItInListingOrder) {
    vok_test::temp_dir t;
    const std::string root = t.path() + "/r";
    make_dir(root);
    for (const char* f : {"a1", "b2", "c3", "d4"}) make_file(root + "/" + f);
    std::vector<visit> expected = {{root, true}};
    for (auto& f : listed_files(root)) expected.push_back({f, false});
    EXPECT_EQ(walk(root, 5), expected);
}

TEST(WalkTree, LinksFifosAndAStarFolder) {
    vok_test::temp_dir t;
    const std::string root = t.path() + "/r";
    make_dir(root);
    make_dir(root + "/target");
    make_file(root + "/target/inside");
    // The link points to a folder of the same tree, so a walk that followed it would report
    // "inside" a second time, under link/.
    ASSERT_EQ(::symlink((root + "/target").c_str(), (root + "/link").c_str()), 0);
    // A FIFO must be reported without being opened: opening one for reading blocks until a writer
    // comes.
    ASSERT_EQ(::mkfifo((root + "/pipe").c_str(), 0600), 0);
    // A folder named "*" would match its siblings too if its path were taken as a wildcard, and
    // their files would then turn up more than once.
    make_dir(root + "/*");
    make_file(root + "/*/starfile");
    make_dir(root + "/plain");
    make_file(root + "/plain/p");

    const std::vector<visit> got = walk(root, 20);
    // A multiset ignores the listing order but still counts duplicates, so a path reported twice
    // fails the test.
    std::multiset<std::string> seen;
    for (auto& v : got) seen.insert((v.is_dir ? "D " : "F ") + v.path);

    const std::multiset<std::string> expected = {
        "D " + root,
        "F " + root + "/link",  // a link to a folder is no folder
        "F " + root + "/pipe",
        "D " + root + "/target/",
        "F " + root + "/target/inside",
        "D " + root + "/*/",
        "F " + root + "/*/starfile",  // the "*" folder is listed as itself
        "D " + root + "/plain/",
        "F " + root + "/plain/p",
    };
    EXPECT_EQ(seen, expected);
}

// The root is reported as a folder before anything is known about it. A path that does not exist
// and a path to an ordinary file both give this single visit, and neither is an error to the
// caller.
TEST(WalkTree, MissingRootIsReportedAsAFolderAndListsNothing) {
    vok_test::temp_dir t;
    const std::string root = t.path() + "/nothing_here";
    const std::vector<visit> expected = {{root, true}};
    EXPECT_EQ(walk(root, 20), expected);

    const std::string file = t.write("plain.txt", "abc");
    const std::vector<visit> file_root = {{file, true}};
    EXPECT_EQ(walk(file, 20), file_root);
}

// An empty path differs from a missing one: here even the root is not reported, so the callback is
// never called.
TEST(WalkTree, EmptyRootPassesNoTestButIsStillNotListed) {
    recorder r;
    std::vector<filename_filter> none;
    qeportdir::walk_tree_utf16(L"", &none, record, &r, nullptr, 20);
    EXPECT_EQ(r.calls, 0);
}

TEST(WalkTree, FiltersSelectWhatIsReportedNotWhatIsEntered) {
    vok_test::temp_dir t;
    const std::string root = t.path() + "/r";
    make_dir(root);
    make_dir(root + "/sub");
    make_file(root + "/a.TXT");
    make_file(root + "/b.doc");
    make_file(root + "/sub/c.txt");
    make_file(root + "/sub/d.txt.bak");

    std::vector<filename_filter> filters;
    std::string list = "*.txt";
    build_filename_filters(filters, list);
    EXPECT_EQ(sorted(paths_of(walk(root, 20, filters))),
              sorted({root + "/a.TXT", root + "/sub/c.txt"}));
}

TEST(WalkTree, TimeWindowOfTheOptionsIsTestedOnEveryPath) {
    vok_test::temp_dir t;
    const std::string root = t.path() + "/r";
    make_dir(root);
    make_file(root + "/old");
    make_file(root + "/future");
    set_mtime(root + "/old", 1000000000);     // 2001-09-09
    set_mtime(root + "/future", 4100000000);  // 2099-12-03

    // A window that starts in 2096: only a file modified after it passes
    // (the birth times of files made now lie before it).
    cmd_params options(0, false);
    // The start is given in two forms that must name the same moment: Unix seconds, and
    // 100-nanosecond ticks since 1601. The second adds the 11644473600 seconds between 1601 and
    // 1970 and multiplies by ten million. The ull suffixes keep the sum and product in 64 bits.
    options.start_set = 1;
    options.start_unix = 4000000000u;
    options.start_filetime = (4000000000ull + 11644473600ull) * 10000000ull;
    // Both stop values are the largest of their range, so the window has in effect no end:
    // 4100000000, the time of "future", is still below 4294967295.
    options.stop_unix = 0xFFFFFFFFu;
    options.stop_filetime = 0x7FFFFFFFFFFFFFFFull;

    std::vector<filename_filter> filters;
    std::string list = "*";
    build_filename_filters(filters, list);
    // The recorder is used directly because walk() returns the visits alone, and this test also
    // needs the options pointer.
    recorder r;
    qeportdir::walk_tree_utf16(uni::to_wide(root), &filters, record, &r, &options, 20);
    // The root was made just now and lies before the window, so it is not reported, but it is
    // still listed.
    const std::vector<visit> expected = {{root + "/future", false}};
    EXPECT_EQ(r.visits, expected);
    // The callback gets the caller's own options object, as the equal address shows.
    EXPECT_EQ(r.seen_options, &options);

    // The start now lies before the 1000000000 of "old", so the root and both files pass, three
    // visits in all.
    options.start_unix = 900000000u;  // 1998: everything passes
    options.start_filetime = (900000000ull + 11644473600ull) * 10000000ull;
    recorder all;
    qeportdir::walk_tree_utf16(uni::to_wide(root), &filters, record, &all, &options, 20);
    EXPECT_EQ(all.visits.size(), 3u);
}

// Host names are bytes: one that is not valid UTF-8 is reported, and a folder
// so named is walked, each path handed on with the host's own bytes.
TEST(WalkTree, NamesThatAreNotUtf8KeepTheirBytes) {
    vok_test::temp_dir t;
    const std::string root = t.path() + "/r";
    make_dir(root);
    make_file(root + "/ok");
    make_file(root + "/bad\xff");
    make_dir(root + "/dir\xfe");
    make_file(root + "/dir\xfe/under");
    // An encoded surrogate is no valid UTF-8 either, and keeps its bytes.
    make_file(root + "/dir\xfe/cesu\xed\xa0\x80");
    // This root is passed with its slash and is reported with it. The paths below it get no second
    // slash.
    std::vector<visit> got = walk(root + "/", 20);
    // The slices below reach to begin() + 4, which would run past the end of a shorter list, so a
    // wrong size must end the test here.
    ASSERT_EQ(got.size(), 6u);
    const std::vector<visit> first = {{root + "/", true}};
    EXPECT_EQ(std::vector<visit>(got.begin(), got.begin() + 1), first);
    // The two files of the root may come in either order, so they are compared sorted. The folder
    // after them has a fixed place, because the files of a level precede the next level.
    EXPECT_EQ(sorted(paths_of({got.begin() + 1, got.begin() + 3})), sorted({root + "/ok", root + "/bad\xff"}));
    EXPECT_EQ(got[3], (visit{root + "/dir\xfe/", true}));
    EXPECT_EQ(sorted(paths_of({got.begin() + 4, got.end()})),
              sorted({root + "/dir\xfe/under", root + "/dir\xfe/cesu\xed\xa0\x80"}));
}

TEST(WalkTree, NarrowRootExpandsEnvironmentReferences) {
    vok_test::temp_dir t;
    const std::string root = t.path() + "/r";
    make_dir(root);
    make_file(root + "/f");
    ::setenv("VOK_WALK_TEST_ROOT", t.path().c_str(), 1);
    recorder r;
    std::vector<filename_filter> none;
    // The reference is expanded before the walk starts, so the reported paths carry the real
    // folder and not the variable's name.
    qeportdir::walk_tree(std::string("%VOK_WALK_TEST_ROOT%/r"), &none, record, &r, nullptr, 20);
    const std::vector<visit> expected = {{root, true}, {root + "/f", false}};
    EXPECT_EQ(r.visits, expected);

    // The wide form must expand the same reference and give the same visits.
    recorder w;
    qeportdir::walk_tree(std::wstring(L"%VOK_WALK_TEST_ROOT%/r"), &none, record, &w, nullptr, 20);
    EXPECT_EQ(w.visits, expected);
    ::unsetenv("VOK_WALK_TEST_ROOT");
}

// The folder exists, so valid arguments would report at least the root. The second call has no
// callback that could count anything; what it shows is that the walk returns without calling
// through the null pointer.
TEST(WalkTree, NullFilterListOrCallbackWalksNothing) {
    vok_test::temp_dir t;
    recorder r;
    qeportdir::walk_tree_utf16(uni::to_wide(t.path()), nullptr, record, &r, nullptr, 20);
    EXPECT_EQ(r.calls, 0);
    std::vector<filename_filter> none;
    qeportdir::walk_tree_utf16(uni::to_wide(t.path()), &none, nullptr, &r, nullptr, 20);
    EXPECT_EQ(r.calls, 0);
}

TEST(LongPrefixRule, OnlyLongPathAndDevicePrefixesAreRemoved) {
    const std::wstring vss = L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy1\\x";  // 49
    // Guards the rows below: the path of 49 characters must be longer than the threshold, or it
    // would fall under the same case as the short GLOBALROOT row.
    ASSERT_GT(vss.size(), qeportdir::long_path_threshold());
    // Length matters only together with GLOBALROOT. The drive path of 52 characters loses its
    // prefix although it is over the threshold, while the shadow copy path of 49 keeps it. A
    // prefix with nothing after it is left alone, so the result is not empty.
    struct row {
        std::wstring in, out;
        bool stripped;
    } rows[] = {
        {L"\\\\?\\C:\\x", L"C:\\x", true},
        {L"\\\\.\\C:", L"C:", true},
        {L"\\\\?\\GLOBALROOT\\x", L"GLOBALROOT\\x", true},  // not longer than 46
        {vss, vss, false},
        {L"\\\\?\\C:\\a_rather_long_folder_name\\and_a_long_file.txt",
         L"C:\\a_rather_long_folder_name\\and_a_long_file.txt", true},
        {L"\\\\server\\share\\f", L"\\\\server\\share\\f", false},
        {L"\\\\?\\", L"\\\\?\\", false},  // 4 characters
        {L"/plain/path", L"/plain/path", false},
    };
    for (auto& r : rows) {
        // The rule edits its argument in place, so it works on a copy and the row's input stays
        // whole for the failure message.
        std::wstring p = r.in;
        EXPECT_EQ(qeportdir::strip_long_prefix_rule(p), r.stripped) << uni::to_utf8(r.in);
        EXPECT_EQ(p, r.out) << uni::to_utf8(r.in);
    }
    // The overload for narrow strings follows the same rule.
    std::string narrow = "\\\\.\\PhysicalDrive0";
    EXPECT_TRUE(qeportdir::strip_long_prefix_rule(narrow));
    EXPECT_EQ(narrow, "PhysicalDrive0");
}

// The flag needs the question mark form and something after it: the four bare characters do not
// set it, and neither does the device prefix with a dot, though strip_long_prefix_rule removes
// that one too.
TEST(SubdirNode, FlagsFromThePath) {
    qeportdir::subdir_node n("\\\\?\\C:\\x", "x", false, 2);
    EXPECT_TRUE(n.has_long_prefix);
    EXPECT_FALSE(qeportdir::subdir_node("\\\\?\\", "", true, 0).has_long_prefix);
    EXPECT_FALSE(qeportdir::subdir_node("\\\\.\\C:\\x", "", true, 0).has_long_prefix);

    // is_globalroot depends on the length as well: the path of 49 characters sets it, the one of
    // 16 below does not, and both have the long prefix.
    const std::wstring vss = L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy1\\x";
    qeportdir::subdir_node_utf16 g(vss, L"x", false, 1);
    EXPECT_TRUE(g.has_long_prefix);
    EXPECT_TRUE(g.is_globalroot);
    qeportdir::subdir_node_utf16 s(L"\\\\?\\GLOBALROOT\\x", L"x", false, 1);
    EXPECT_TRUE(s.has_long_prefix);
    EXPECT_FALSE(s.is_globalroot);  // not longer than the threshold

    qeportdir::subdir_node_utf16 a(L"", L"", false, 0);
    // Both flags are set by hand first, so that the checks after assign can tell a flag that is
    // left alone from one that is cleared. The path goes from UTF-8 to wide characters, the bytes
    // C3 A9 becoming the single U+00E9.
    a.has_long_prefix = true;
    a.is_globalroot = true;
    a.assign(qeportdir::subdir_node("/x/d\xc3\xa9/", "", true, 3));
    EXPECT_EQ(a.path, L"/x/d\u00e9/");
    EXPECT_TRUE(a.name.empty());
    EXPECT_TRUE(a.is_dir);
    EXPECT_EQ(a.depth, 3);
    EXPECT_TRUE(a.has_long_prefix);  // kept
    EXPECT_FALSE(a.is_globalroot);
}
