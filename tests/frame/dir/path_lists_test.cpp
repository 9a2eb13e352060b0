// Flat path lists, tree collections, '?' name searches and text listings.
#include <gtest/gtest.h>

#include <sstream>

#include "dir_test_tree.h"
#include "frame/dir/path_lists.h"

using namespace dir_test;

TEST(PathLists, FilesOnlyOrEveryEntry) {
    vok_test::temp_dir t;
    make_file(t.file("one"));
    make_file(t.file("two"));
    make_dir(t.file("sub"));

    // The file listing replaces what the list held, while the entry listing below appends to it
    // and also gives folders, marked by a trailing slash.
    std::vector<std::string> files = {"stale"};
    qeportdir::list_files(t.path(), files);
    EXPECT_EQ(sorted(files), sorted({t.file("one"), t.file("two")}));

    std::vector<std::string> entries = {"kept"};
    qeportdir::list_entries(t.path().c_str(), entries);
    EXPECT_EQ(sorted(entries), sorted({"kept", t.file("one"), t.file("two"), t.file("sub/")}));

    std::vector<std::string> none;
    // A null folder yields nothing and must not crash.
    qeportdir::list_entries(nullptr, nullptr, none);
    EXPECT_TRUE(none.empty());

    std::vector<std::wstring> wide;
    const std::wstring wpath(t.path().begin(), t.path().end());
    // The pattern one.* also takes the name one, which has no dot. The folder sub is listed
    // without matching, so the pattern selects files only.
    qeportdir::list_entries(wpath.c_str(), L"one.*", wide);
    std::vector<std::string> narrowed;
    for (auto& w : wide) narrowed.push_back(std::string(w.begin(), w.end()));
    EXPECT_EQ(sorted(narrowed), sorted({t.file("one"), t.file("sub/")}));
}

TEST(PathLists, CollectTreeFilesLevelByLevel) {
    vok_test::temp_dir t;
    make_file(t.file("a.log"));
    make_file(t.file("b.txt"));
    make_dir(t.file("s"));
    make_file(t.file("s/c.log"));
    make_dir(t.file("s/t"));
    make_file(t.file("s/t/d.log"));

    std::vector<std::string> out = {"first"};
    // The limit counts the starting folder as level one: a.log is on level 1, s/c.log on level 2,
    // and s/t/d.log on level 3 is left out. New paths go behind the entry already in the list.
    qeportdir::collect_tree_files(out, t.path(), "*.log", 2);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], "first");
    EXPECT_EQ(sorted({out[1], out[2]}), sorted({t.file("a.log"), t.file("s/c.log")}));

    std::vector<std::string> one;
    // An empty pattern takes every file, and one level means the starting folder alone.
    qeportdir::collect_tree_files(one, t.path(), "", 1);
    EXPECT_EQ(sorted(one), sorted({t.file("a.log"), t.file("b.txt")}));

    // Zero levels do not even cover the starting folder.
    std::vector<std::string> zero;
    qeportdir::collect_tree_files(zero, t.path(), "*.*", 0);
    EXPECT_TRUE(zero.empty());

    std::vector<std::wstring> wide;
    const std::wstring wpath(t.path().begin(), t.path().end());
    // A limit beyond the depth of the tree is harmless, and all three logs are found.
    qeportdir::collect_tree_files(wide, wpath, L"*.log", 20);
    EXPECT_EQ(wide.size(), 3u);
}

TEST(PathLists, MatchNamePatternWithQuestionMarks) {
    vok_test::temp_dir t;
    for (const char* f : {"abc.txt", "ABBBC.TXT", "ab.txt", "abc.doc", "xabc.txt"}) make_file(t.file(f));

    std::map<std::string, std::string> out;
    // One question mark stands for a run of characters, so a?c.txt takes ABBBC.TXT too. Case is
    // ignored: the key is the name in lower case, the value the path as it is on disk. xabc.txt
    // fails at the start of the name, ab.txt and abc.doc at its end.
    ASSERT_TRUE(qeportdir::match_name_pattern(t.path() + "/a?c.txt", out));
    const std::map<std::string, std::string> expected = {
        {"abc.txt", t.file("abc.txt")}, {"abbbc.txt", t.file("ABBBC.TXT")}};
    EXPECT_EQ(out, expected);

    // Without a question mark the whole name is compared, again ignoring case. The results of the
    // search before are gone.
    ASSERT_TRUE(qeportdir::match_name_pattern(t.path() + "/AB.txt", out));
    EXPECT_EQ(out, (std::map<std::string, std::string>{{"ab.txt", t.file("ab.txt")}}));

    // A last '?' leaves no suffix, and so does a pattern whose only '?' leads.
    EXPECT_FALSE(qeportdir::match_name_pattern(t.path() + "/abc.tx?", out));
    EXPECT_FALSE(qeportdir::match_name_pattern(t.path() + "/?", out));
    // A refused pattern clears the results as well.
    EXPECT_TRUE(out.empty());

    EXPECT_FALSE(qeportdir::match_name_pattern(t.path() + "/?bc.doc", out));
    // Two question marks in a row work as one gap between the prefix a and the suffix .doc.
    ASSERT_TRUE(qeportdir::match_name_pattern(t.path() + "/a??.doc", out));
    EXPECT_EQ(out, (std::map<std::string, std::string>{{"abc.doc", t.file("abc.doc")}}));

    // An empty pattern and a folder that does not exist both count as failures.
    EXPECT_FALSE(qeportdir::match_name_pattern("", out));
    EXPECT_FALSE(qeportdir::match_name_pattern(t.path() + "/missing_folder/a?c.txt", out));
}

TEST(PathLists, ExpandAndPrintPaths) {
    vok_test::temp_dir t;
    make_dir(t.file("w"));
    make_dir(t.file("w/only"));

    std::vector<std::string> out;
    // The wildcard stands for a folder level and is replaced by the real name, and the trailing
    // slash is kept.
    ASSERT_TRUE(qeportdir::expand_path_list((t.path() + "/w/*/").c_str(), out));
    EXPECT_EQ(out, std::vector<std::string>{t.file("w/only/")});

    std::ostringstream os;
    ASSERT_TRUE(qeportdir::print_expanded_paths((t.path() + "/w/*/").c_str(), os));
    EXPECT_EQ(os.str(), t.file("w/only/") + "\n");

    // A level that matches nothing stays as an empty line.
    std::ostringstream empty_level;
    ASSERT_TRUE(qeportdir::print_expanded_paths((t.path() + "/w/only/*/").c_str(), empty_level));
    EXPECT_EQ(empty_level.str(), "\n");

    std::vector<std::wstring> wide;
    const std::string p = t.path() + "/w/*/";
    const std::wstring wp(p.begin(), p.end());
    ASSERT_TRUE(qeportdir::expand_path_list(wp.c_str(), wide));
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(std::string(wide[0].begin(), wide[0].end()), t.file("w/only/"));
}

TEST(PathLists, PrintListingShowsDepthInHex) {
    vok_test::temp_dir t;
    make_file(t.file("f"));
    make_dir(t.file("d"));
    std::ostringstream os;
    qeportdir::print_listing(t.path().c_str(), os);
    // The number before each path is three digits wide: 000 for the file and 001 for the folder.
    // The file system decides which entry is listed first, so both orders are accepted below.
    const std::string a = "000: " + t.file("f") + "\n";
    const std::string b = "001: " + t.file("d/") + "\n";
    EXPECT_TRUE(os.str() == a + b || os.str() == b + a) << os.str();
    // This empties the text but not the format flags of the stream, which the next check relies
    // on.
    os.str("");
    os << 255;
    EXPECT_EQ(os.str(), "ff");  // the stream stays in hexadecimal
}
