// Host file and directory operations.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "dir_test_tree.h"
#include "frame/dir/file_ops.h"

using namespace dir_test;

namespace {

// Runs the file and folder operations on real temporary trees and checks their effect with small
// helpers that ask the system directly, not with the calls under test. Here is_dir follows links,
// while exists does not. Several operations are tried with both narrow and wide paths. Failure is
// reported as false, and outputs are often filled with stale values first to show that a failed
// call empties them.
bool is_dir(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Keeps the nine permission bits only, so the result can be compared with a plain octal mode.
mode_t mode_of(const std::string& p) {
    struct stat st;
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// Widens byte by byte, which is right only for ASCII paths such as the ones built here.
std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Uses lstat, so a link counts as existing even when its target is gone.
bool exists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace

TEST(FileOps, FileExists) {
    vok_test::temp_dir t;
    const std::string f = t.write("x", "1");
    EXPECT_TRUE(file_exists(f));
    EXPECT_TRUE(file_exists(t.path()));
    EXPECT_FALSE(file_exists(t.file("nope")));
    EXPECT_FALSE(file_exists(std::string()));
    EXPECT_FALSE(file_exists(std::wstring()));
    EXPECT_TRUE(file_exists(std::wstring(f.begin(), f.end())));
}

TEST(FileOps, ReadFileHead) {
    vok_test::temp_dir t;
    const std::string one = t.write("one", "A");
    const std::string many = t.write("many", "0123456789");
    // The two old bytes must vanish: the file holds one byte, two are asked for, and the result is
    // a vector of exactly one. A short file is still a success.
    std::vector<uint8_t> out = {9, 9};
    EXPECT_TRUE(read_file_head(out, one, 2));
    EXPECT_EQ(out, std::vector<uint8_t>{'A'});
    EXPECT_TRUE(read_file_head(out, many, 4));
    EXPECT_EQ(out, (std::vector<uint8_t>{'0', '1', '2', '3'}));
    // The count is only an upper limit; the largest 32-bit value yields the ten bytes there are.
    EXPECT_TRUE(read_file_head(out, std::wstring(many.begin(), many.end()), 0xFFFFFFFFu));
    EXPECT_EQ(out.size(), 10u);
    EXPECT_FALSE(read_file_head(out, t.file("missing"), 5));
    EXPECT_TRUE(out.empty());
    // Reading nothing counts as failure, whether the file is empty or, as below, the path is empty
    // or the count is 0.
    EXPECT_FALSE(read_file_head(out, t.write("empty", ""), 5));
    EXPECT_FALSE(read_file_head(out, std::string(), 5));
    EXPECT_FALSE(read_file_head(out, many, 0));
}

TEST(FileOps, RemoveAndRename) {
    vok_test::temp_dir t;
    const std::string a = t.write("a", "1");
    EXPECT_TRUE(rename_file(a, t.file("b"), true));
    EXPECT_FALSE(exists(a));
    EXPECT_TRUE(exists(t.file("b")));
    EXPECT_FALSE(rename_file(t.file("gone"), t.file("c"), false));
    EXPECT_TRUE(exists(t.file("b")));
    // A name with a trailing blank is that name, not another file's.
    const std::string blank = t.write("b ", "2");
    EXPECT_TRUE(remove_file(blank));
    EXPECT_TRUE(exists(t.file("b")));
    EXPECT_TRUE(remove_file(wide(t.file("b"))));
    EXPECT_FALSE(exists(t.file("b")));
    // Removing a file that is already gone is reported as a failure.
    EXPECT_FALSE(remove_file(t.file("b")));
    EXPECT_FALSE(remove_file(std::string()));
}

TEST(FileOps, MakeDirectoryUses0755AndLeavesTheUmaskAlone) {
    vok_test::temp_dir t;
    // The folder's mode is what was asked for minus the umask bits, so the mask is fixed first:
    // 0755 without 022 stays 0755.
    const mode_t old = ::umask(022);
    ASSERT_TRUE(make_directory(t.file("d")));
    EXPECT_TRUE(make_directory(t.file("d")));  // exists
    EXPECT_EQ(mode_of(t.file("d")), 0755u);
    // umask can only be read by setting it, so this one call both restores the old mask and
    // returns the one in force, which must still be 022.
    const mode_t now = ::umask(old);
    EXPECT_EQ(now, 022u);
    EXPECT_FALSE(make_directory(std::string()));
    // Makes one level only; missing parents are the business of make_directory_path.
    EXPECT_FALSE(make_directory(t.file("no/such/parent")));
    EXPECT_TRUE(make_directory(wide(t.file("w"))));
    EXPECT_TRUE(is_dir(t.file("w")));
}

TEST(FileOps, AFileIsNoDirectory) {
    vok_test::temp_dir t;
    const std::string file = t.write("f", "x");
    // An existing folder counts as success, but a file of that name does not, and its contents
    // must stay as they were.
    EXPECT_FALSE(make_directory(file));
    EXPECT_FALSE(make_directory_path(file + "/below"));
    EXPECT_EQ(vok_test::read_file(file), "x");
}

TEST(FileOps, MakeDirectoryPathCreatesEveryLevel) {
    vok_test::temp_dir t;
    ASSERT_TRUE(make_directory_path(t.path() + "/a/b/c"));
    EXPECT_TRUE(is_dir(t.file("a/b/c")));
    EXPECT_TRUE(make_directory_path(t.path() + "/a/b/c"));  // every level exists
    // Quotes around the whole path are taken off before it is walked. A path of nothing but quotes
    // is then empty and is refused further down.
    EXPECT_TRUE(make_directory_path("\"" + t.path() + "/q1/q2\""));
    EXPECT_TRUE(is_dir(t.file("q1/q2")));
    // Backslashes separate levels too, so this makes "back" with "slash" inside it, not one folder
    // with an odd name.
    EXPECT_TRUE(make_directory_path(t.path() + "\\back\\slash"));
    EXPECT_TRUE(is_dir(t.file("back/slash")));
    EXPECT_TRUE(make_directory_path(t.path() + "/trailing/"));
    EXPECT_TRUE(is_dir(t.file("trailing")));
    EXPECT_FALSE(make_directory_path(std::string("\"\"")));
    EXPECT_FALSE(make_directory_path(std::wstring()));
    const std::string file = t.write("plain", "x");
    EXPECT_FALSE(make_directory_path(file + "/below"));
}

TEST(FileOps, WriteFileCreatingDirs) {
    vok_test::temp_dir t;
    const uint8_t bytes[] = {1, 2, 3};
    const std::string p = t.path() + "/n1/n2/out.bin";
    ASSERT_TRUE(write_file_creating_dirs(p.c_str(), bytes, 3));
    EXPECT_EQ(vok_test::read_file(p), std::string("\x01\x02\x03", 3));
    // A null pointer is accepted with length 0 and leaves an empty file, so the three bytes
    // written before are cut off.
    ASSERT_TRUE(write_file_creating_dirs(p.c_str(), nullptr, 0));
    EXPECT_EQ(vok_test::read_file(p), "");
    const std::wstring wp = std::wstring(p.begin(), p.end()) + L"2";
    EXPECT_TRUE(write_file_creating_dirs(wp.c_str(), bytes, 2));
    EXPECT_EQ(vok_test::read_file(p + "2"), std::string("\x01\x02", 2));
    // The cast chooses the narrow form; a bare nullptr would fit the wide one as well.
    EXPECT_FALSE(write_file_creating_dirs(static_cast<const char*>(nullptr), bytes, 3));
    EXPECT_FALSE(write_file_creating_dirs(t.path().c_str(), bytes, 3));  // a folder
}

TEST(FileOps, MoveFileToDirectory) {
    vok_test::temp_dir t;
    const std::string f = t.write("item.dat", "z");
    std::string out = "stale";
    // The target folders do not exist yet and are made on the way; out receives the folder plus
    // the file's own name.
    ASSERT_TRUE(move_file_to_directory(out, t.path() + "/into/here", f));
    EXPECT_EQ(out, t.path() + "/into/here/item.dat");
    EXPECT_TRUE(exists(out));
    EXPECT_FALSE(exists(f));
    EXPECT_FALSE(move_file_to_directory(out, t.path() + "/into", f));  // gone
    EXPECT_TRUE(out.empty());
    // An empty target folder is refused, even though the file to move exists.
    EXPECT_FALSE(move_file_to_directory(out, "", t.file("into/here/item.dat")));
}

TEST(FileOps, MoveIntoNamedFolder) {
    vok_test::temp_dir t;
    make_dir(t.file("d"));
    const std::string photo = t.write("d/photo.jpg", "p");
    std::string out;
    // The folder is named after the file without its extension and made beside it: "d/photo.jpg"
    // goes to "d/photo/photo.jpg".
    ASSERT_TRUE(move_into_named_folder(out, photo, {}, false));
    EXPECT_EQ(out, t.path() + "/d/photo/photo.jpg");
    EXPECT_TRUE(exists(out));

    const std::string shot = t.write("d/shot_edit.jpg", "s");
    t.write("d/shot.raw", "r");
    t.write("d/other.txt", "o");
    // Taking "_EDIT" off "shot_edit", whatever the case, leaves the base name "shot", and with the
    // last argument true "shot.raw" moves along. The folder still carries the full name
    // "shot_edit".
    ASSERT_TRUE(move_into_named_folder(out, shot, {"_EDIT"}, true));
    EXPECT_EQ(out, t.path() + "/d/shot_edit/shot_edit.jpg");
    EXPECT_TRUE(exists(t.file("d/shot_edit/shot_edit.jpg")));
    EXPECT_TRUE(exists(t.file("d/shot_edit/shot.raw")));
    EXPECT_TRUE(exists(t.file("d/other.txt")));

    // Nothing left of the base name: no companion is moved.
    const std::string edit = t.write("d/_edit.png", "e");
    ASSERT_TRUE(move_into_named_folder(out, edit, {"_edit"}, true));
    EXPECT_TRUE(exists(t.file("d/other.txt")));

    EXPECT_FALSE(move_into_named_folder(out, t.file("d/missing.jpg"), {}, false));
    // Without an extension the new folder would need the very name the file already has.
    EXPECT_FALSE(move_into_named_folder(out, t.write("d/noext", "n"), {}, false));
    make_dir(t.file("d/dup"));
    // A file already in a folder of its own name is refused, so repeating the move does not nest
    // it ever deeper.
    EXPECT_FALSE(move_into_named_folder(out, t.write("d/dup/dup.txt", "x"), {}, false));
    EXPECT_TRUE(out.empty());
}

TEST(FileOps, RelativePath) {
    // In the first row the paths share "/a"; leaving "c" and "b" takes two steps up, then "x/y"
    // follows. That result has nine characters, so the row with a limit of 5 fails and empties
    // out. A base on another root, "C:/x", returns the target unchanged.
    struct row {
        const char* base;
        const char* target;
        int max;
        bool ok;
        const char* out;
    } rows[] = {
        {"/a/b/c", "/a/x/y", 260, true, "../../x/y"},
        {"/a/b", "/a/b/c/d", 260, true, "c/d"},
        {"/a/b/", "/a/b/c", 260, true, "c"},
        {"C:/x", "/a/b/c", 260, true, "/a/b/c"},
        {"/a/b/c", "/a/x/y", 5, false, ""},
        {"/ab", "/a/b/c", 260, false, ""},
        {"/a/b/c", "/a/x", 260, true, "../../x"},
        {"/a/b/c", "/a/bc/d", 260, true, "../bc/d"},
    };
    for (const auto& r : rows) {
        std::string out = "stale";
        EXPECT_EQ(relative_path(out, r.base, r.target, r.max), r.ok) << r.base << " " << r.target;
        EXPECT_EQ(out, r.out) << r.base << " " << r.target;
    }
}

TEST(FileOps, ExecutableAndStdio) {
    EXPECT_FALSE(executable_path().empty());
    EXPECT_FALSE(executable_path_wide().empty());

    vok_test::temp_dir t;
    const std::string p = t.file("stdio.txt");
    const std::wstring wp(p.begin(), p.end());
    // Neither null nor a real stream, so the open has to replace it before it is used.
    FILE* f = reinterpret_cast<FILE*>(1);
    ASSERT_TRUE(open_stdio_for_writing(f, wp, true));
    std::fputs("hello", f);
    std::fclose(f);
    ASSERT_TRUE(open_stdio_for_reading(f, wp, true));
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof(buf), f), 5u);
    std::fclose(f);
    EXPECT_FALSE(open_stdio_for_reading(f, wp + L".missing", false));
    // After a failed open the pointer must be null, not still the stream closed just above.
    EXPECT_EQ(f, nullptr);
    EXPECT_FALSE(open_stdio_file(f, L"", false, false, false, false));
}

TEST(FileOps, StreamSizesKeepThePosition) {
    std::ostringstream os;
    os << "abcdef";
    // Finding the size means moving to the end, so the position has to be put back: Z must land on
    // index 2, over the "c", and not after the "f".
    os.seekp(2);
    EXPECT_EQ(ostream_size(os), 6u);
    os << "Z";
    EXPECT_EQ(os.str(), "abZdef");

    std::istringstream is("0123456789");
    char c;
    is >> c >> c;
    EXPECT_EQ(istream_size(is), 10u);
    is >> c;
    // Two characters were read before the size was asked for, so the third read gives '2' only if
    // the position was restored.
    EXPECT_EQ(c, '2');
}

TEST(FileOps, SmallPredicatesAndStubs) {
    EXPECT_TRUE(strings_equal("a", "a"));
    EXPECT_FALSE(strings_equal("a", "A"));
    // Order goes by character code, so "A" (0x41) comes before "a" (0x61).
    EXPECT_TRUE(string_before("A", "a"));
    EXPECT_FALSE(string_before("b", "a"));
    std::vector<std::string> list = {"x"};
    // The false here is no sign of failure: the list has been emptied all the same.
    EXPECT_FALSE(clear_string_list(list));
    EXPECT_TRUE(list.empty());
    std::string out = "x";
    EXPECT_FALSE(path_lookup_stub(out, "/any"));
    EXPECT_TRUE(out.empty());
}
