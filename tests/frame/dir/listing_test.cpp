// One-level listings, masks and wildcard folder levels.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dir_test_tree.h"
#include "frame/dir/qe_portable_dir.h"
#include "util/text/uni.h"

using namespace dir_test;
using qeportdir::subdir_node;

namespace {

// Turns each node into one line such as "F4 /dir/f [f]": kind, depth, path, name. The lines are
// sorted because a directory is read in no fixed order.
std::vector<std::string> describe(const std::vector<subdir_node>& nodes) {
    std::vector<std::string> out;
    for (auto& n : nodes)
        out.push_back((n.is_dir ? "D" : "F") + std::to_string(n.depth) + " " + n.path + " [" + n.name + "]");
    return sorted(out);
}

}  // namespace

TEST(ListDirectory, EntriesWithSeparatorDepthAndNoDotEntries) {
    vok_test::temp_dir t;
    make_file(t.file("f"));
    make_dir(t.file("d"));
    // The link points to a folder, yet it is expected as "F": links are not followed when folders
    // are told from files.
    ASSERT_EQ(::symlink(t.file("d").c_str(), t.file("ln").c_str()), 0);
    ASSERT_EQ(::mkfifo(t.file("fifo").c_str(), 0600), 0);

    std::vector<subdir_node> out;
    // The depth passed in is 4: files keep it, folders get 5. A folder's path ends with the
    // separator and its name is empty.
    ASSERT_TRUE(qeportdir::list_directory(t.path() + "/", out, 4, false, true));
    EXPECT_EQ(describe(out), sorted({"D5 " + t.file("d") + "/ []", "F4 " + t.file("f") + " [f]",
                                     "F4 " + t.file("ln") + " [ln]", "F4 " + t.file("fifo") + " [fifo]"}));

    std::vector<subdir_node> dirs;
    // The first flag limits the listing to folders. The second picks the separator put after them:
    // true gives "/", false gives a backslash.
    ASSERT_TRUE(qeportdir::list_directory(t.path() + "/", dirs, 0, true, false));
    EXPECT_EQ(describe(dirs), std::vector<std::string>{"D1 " + t.file("d") + "\\ []"});
}

TEST(ListDirectory, AppendsAndReportsWhetherAnythingWasAdded) {
    vok_test::temp_dir t;
    std::vector<subdir_node> out;
    // With an entry already in the list, a result taken from out.empty() would be wrong. The
    // return value speaks for this call alone.
    out.emplace_back("keep", "keep", false, 0);
    EXPECT_FALSE(qeportdir::list_directory(t.path() + "/", out, 0, false, true));  // empty folder
    EXPECT_FALSE(qeportdir::list_directory(t.path() + "/missing/", out, 0, false, true));
    make_file(t.file("only_file"));
    // The folder now holds a file, but the folders-only listing adds nothing and so reports false.
    EXPECT_FALSE(qeportdir::list_directory(t.path() + "/", out, 0, true, true));  // no folder
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(qeportdir::list_directory(t.path() + "/", out, 0, false, true));
    EXPECT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].path, "keep");
}

TEST(FindFiles, MasksCompareLowercasedBaseAndExtension) {
    vok_test::temp_dir t;
    // The name "a*.txt" has a real star in it. As a mask it matches that file and not "a.txt",
    // because a star is a wildcard just when it is the whole base or the whole extension.
    for (const char* f : {"a.txt", "B.Txt", "c.doc", "report.pdf", "REPORT.x", "a*.txt", "noext"})
        make_file(t.file(f));
    make_dir(t.file("sub.txt"));
    const std::string dir = "D0 " + t.file("sub.txt") + "/ []";

    // The mask is split at the dot and both halves are compared in lower case, so "*.TXT" finds
    // "B.Txt" and "report.*" finds "REPORT.x". "*.*" also takes "noext", which has no extension.
    struct row {
        const char* mask;
        std::vector<std::string> files;
    } rows[] = {
        {"*.TXT", {"B.Txt", "a*.txt", "a.txt"}},
        {"a*.txt", {"a*.txt"}},
        {"report.*", {"REPORT.x", "report.pdf"}},
        {"*.*", {"B.Txt", "REPORT.x", "a*.txt", "a.txt", "c.doc", "noext", "report.pdf"}},
        {"*", {"B.Txt", "REPORT.x", "a*.txt", "a.txt", "c.doc", "noext", "report.pdf"}},
        {"", {"B.Txt", "REPORT.x", "a*.txt", "a.txt", "c.doc", "noext", "report.pdf"}},
        {"noext.", {"noext"}},  // an empty extension reads as "*"
    };
    for (const auto& r : rows) {
        std::vector<subdir_node> out;
        // Must be gone afterwards: find_files clears the list, unlike list_directory.
        out.emplace_back("stale", "", false, 0);
        qeportdir::find_files(t.path(), r.mask, out);
        // The subfolder is expected in each row, whatever the mask, because masks filter files and
        // not folders.
        std::vector<std::string> expected = {"D1 " + t.file("sub.txt") + "/ []"};
        for (auto& f : r.files) expected.push_back("F0 " + t.file(f) + " [" + f + "]");
        EXPECT_EQ(describe(out), sorted(expected)) << r.mask;
    }
    (void)dir;
}

TEST(FindFiles, WildcardLevelListsEveryMatchingSubfolder) {
    vok_test::temp_dir t;
    // Parents stand before their children, since the folders are made one after the other.
    for (const char* d : {"x", "x/a", "x/a/y", "x/b", "x/b/y", "x/c"}) make_dir(t.file(d));
    make_file(t.file("x/a/y/one"));
    make_file(t.file("x/b/y/two"));
    make_file(t.file("x/c/not_here"));

    std::vector<subdir_node> out;
    // The star is replaced by a, b and c in turn. x/c has no y below it and adds nothing, and its
    // own file is not reported because it lies one level too high.
    qeportdir::find_files(t.path() + "/x/*/y", "", out);
    EXPECT_EQ(describe(out), sorted({"F0 " + t.file("x/a/y/one") + " [one]",
                                     "F0 " + t.file("x/b/y/two") + " [two]"}));
}

TEST(FindFiles, AStarFolderIsNeverExpandedAgain) {
    vok_test::temp_dir t;
    // One folder is really called "*". Its path still looks like a wildcard after expansion, so
    // expanding again would report files twice or go on without end.
    for (const char* d : {"x", "x/*", "x/*/y", "x/n", "x/n/y"}) make_dir(t.file(d));
    make_file(t.file("x/*/y/s"));
    make_file(t.file("x/n/y/m"));

    std::vector<subdir_node> out;
    qeportdir::find_files(t.path() + "/x/*/y/", "*", out);
    EXPECT_EQ(describe(out), sorted({"F0 " + t.file("x/*/y/s") + " [s]", "F0 " + t.file("x/n/y/m") + " [m]"}));

    // The folder named "*" itself, reached through a listing.
    std::vector<subdir_node> literal;
    const std::string star = t.file("x/*/");
    // The last argument is the length of the leading part to take literally. As it covers the
    // whole path, the star folder itself is listed, and x/n/y does not appear.
    qeportdir::find_files(star, "*", literal, star.size());
    EXPECT_EQ(describe(literal), std::vector<std::string>{"D1 " + t.file("x/*/y") + "/ []"});
}

TEST(ExpandWildcardDirs, OnePassReplacesOneLevel) {
    vok_test::temp_dir t;
    for (const char* d : {"p", "p/a", "p/a/q", "p/b"}) make_dir(t.file(d));

    // The first path has two matches: one takes its slot and the other goes to the end, which
    // makes five entries. The path without a match becomes empty but keeps its place, so other
    // indexes stay valid.
    std::vector<std::string> paths = {t.path() + "/p/*/q/", "", t.path() + "/none/*/z/", "/plain/"};
    ASSERT_TRUE(qeportdir::expand_wildcard_dirs(paths, true));
    ASSERT_EQ(paths.size(), 5u);
    EXPECT_EQ(paths[1], "");
    EXPECT_EQ(paths[2], "");  // nothing to expand into
    EXPECT_EQ(paths[3], "/plain/");
    // p/b/q/ is produced although p/b has no q: the rest of the path is attached without looking
    // at the disk.
    EXPECT_EQ(sorted({paths[0], paths[4]}), sorted({t.file("p/a/q/"), t.file("p/b/q/")}));
    // No star is left, so the second pass has nothing to do and says so. That false is what ends a
    // loop over passes.
    EXPECT_FALSE(qeportdir::expand_wildcard_dirs(paths, true));

    std::vector<std::string> empty;
    EXPECT_FALSE(qeportdir::expand_wildcard_dirs(empty, true));
}

TEST(ExpandWildcardDirs, RepeatedPassesEndWithAStarFolder) {
    vok_test::temp_dir t;
    for (const char* d : {"p", "p/*", "p/k"}) make_dir(t.file(d));
    std::vector<std::string> paths = {t.path() + "/p/*/"};
    // The counter stops the test from hanging if the star folder keeps producing itself.
    int passes = 0;
    while (qeportdir::expand_wildcard_dirs(paths, true) && passes < 50) ++passes;
    EXPECT_LT(passes, 50);
    EXPECT_EQ(paths, std::vector<std::string>{t.file("p/k/")});

    std::vector<std::string> all = {t.path() + "/p/*/"};
    // Unlike the repeated single passes, which end with p/k/ alone, this call also keeps the
    // folder named "*".
    qeportdir::expand_all_wildcard_dirs(all, true);
    EXPECT_EQ(sorted(all), sorted({t.file("p/k/"), t.file("p/*/")}));
}

TEST(ListSubdirectories, AppendsWhileFindFilesClears) {
    vok_test::temp_dir t;
    make_dir(t.file("s1"));
    make_dir(t.file("s2"));
    make_file(t.file("f"));
    std::vector<std::string> out = {"already"};
    // Returns folder paths with a trailing slash and leaves out the file. The existing entry stays
    // in front.
    qeportdir::list_subdirectories(t.path(), out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], "already");
    EXPECT_EQ(sorted({out[1], out[2]}), sorted({t.file("s1/"), t.file("s2/")}));
}

TEST(ListDirectoryUtf16, ConvertsAndAppends) {
    vok_test::temp_dir t;
    make_file(t.file("caf\xc3\xa9.txt"));
    make_file(t.file("bad\xff.txt"));
    make_dir(t.file("d"));
    // One default entry stands in the list beforehand. Two matching files and the folder, which
    // the mask does not filter, bring it to four.
    std::vector<qeportdir::subdir_node_utf16> out(1);
    qeportdir::list_directory_utf16(uni::to_wide(t.path()), L"*.txt", out);
    ASSERT_EQ(out.size(), 4u);
    std::vector<std::string> got;
    for (size_t i = 1; i < out.size(); ++i) {
        // Converting back to bytes checks the round trip from disk name to wide text. For the
        // folder this gives "||11": empty name, is_dir 1, depth 1.
        got.push_back(qeportdir::host_path_bytes(out[i].path) + "|" + qeportdir::host_path_bytes(out[i].name) + "|" +
                      (out[i].is_dir ? "1" : "0") + std::to_string(out[i].depth));
        EXPECT_FALSE(out[i].has_long_prefix);
        EXPECT_FALSE(out[i].is_globalroot);
    }
    // A name that is not valid UTF-8 keeps its bytes.
    EXPECT_EQ(sorted(got), sorted({t.file("caf\xc3\xa9.txt") + "|caf\xc3\xa9.txt|00", t.file("bad\xff.txt") + "|bad\xff.txt|00",
                                   t.file("d/") + "||11"}));
    EXPECT_EQ(out[0].path, L"");
}

// Host names through wide text: valid UTF-8 decodes as usual; every byte of
// an ill-formed sequence is carried alone and given back unchanged.
TEST(HostPathWide, KeepsEveryByteOfANameThatIsNotUtf8) {
    struct row {
        const char* what;
        std::string bytes;
        std::wstring wide;
    };
    // A byte that cannot be decoded becomes 0xDC00 plus its value, so 0xE9 turns into 0xDCE9.
    // Encoded surrogates, overlong forms and values above U+10FFFF count as ill-formed and are
    // carried byte by byte; C0 AF must not turn into a slash, which would split the name. The C1
    // literal is in two pieces because B, A and D are hex digits and would extend the \x9b escape.
    const std::vector<row> rows = {
        {"ASCII", "$IABC.txt", L"$IABC.txt"},
        {"e acute and a pair", "caf\xc3\xa9 \xf0\x9f\x98\x80", std::wstring(L"caf\u00e9 ") + wchar_t(0x1F600)},
        {"Latin-1 byte", "$IBAD02\xe9.txt", std::wstring(L"$IBAD02") + wchar_t(0xDCE9) + L".txt"},
        {"C1 byte", "$I\x9b" "BAD01.txt", std::wstring(L"$I") + wchar_t(0xDC9B) + L"BAD01.txt"},
        {"encoded surrogate", "a\xed\xa0\x80", std::wstring(L"a") + wchar_t(0xDCED) + wchar_t(0xDCA0) + wchar_t(0xDC80)},
        {"overlong slash", "\xc0\xaf", std::wstring() + wchar_t(0xDCC0) + wchar_t(0xDCAF)},
        {"cut sequence at the end", "x\xe2\x82", std::wstring(L"x") + wchar_t(0xDCE2) + wchar_t(0xDC82)},
        {"above U+10FFFF", "\xf4\x90\x80\x80", std::wstring() + wchar_t(0xDCF4) + wchar_t(0xDC90) + wchar_t(0xDC80) + wchar_t(0xDC80)},
    };
    for (const row& r : rows) {
        // Both directions are checked, since a name must reach the file system again with the same
        // bytes it was read with.
        EXPECT_EQ(qeportdir::host_path_wide(r.bytes), r.wide) << r.what;
        EXPECT_EQ(qeportdir::host_path_bytes(r.wide), r.bytes) << r.what;
    }
}
