// File-information records: fills from the file system and from caller
// values, the directory test and the labelled text form.
#include "frame/dir/file_info.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>

#include "dir_test_tree.h"
#include "time/qe_time.h"
#include "time/time_text.h"
#include "util/text/uni.h"

using namespace qeportdir;

// Checks the records describing one file, file_info with narrow text and file_info_utf16 with wide
// text, along with the free functions that fetch size, mode and times. A record gets its values by
// load from disk, from the caller through a constructor or set, or from a record of the other
// kind, and how the name and extension are split depends on the way taken. The flags then decide
// is_dir, and to_text appends the labelled form. Records are reused between loads, so a value left
// over from the previous path would show.
TEST(FileInfo, LoadSplitsFilesAndFoldsDirectoryExtensions) {
    vok_test::temp_dir tmp;
    dir_test::make_dir(tmp.file("a"));
    dir_test::make_file(tmp.file("a/Report.txt"), "12345");
    dir_test::make_dir(tmp.file("a/my.folder"));
    dir_test::make_dir(tmp.file("a/data"));

    file_info f;
    ASSERT_TRUE(f.load(tmp.file("a/Report.txt").c_str()));
    EXPECT_EQ(f.dir, tmp.file("a"));
    EXPECT_EQ(f.name, "Report");
    EXPECT_EQ(f.ext, "txt");
    EXPECT_EQ(f.size, 5u);
    EXPECT_FALSE(f.is_dir());
    EXPECT_EQ(f.full_path, tmp.file("a/Report.txt"));
    EXPECT_NE(f.path_lower.find("/a/report.txt"), std::string::npos);
    EXPECT_EQ(f.item_id, 0u);
    EXPECT_EQ(f.mft_changed, 0u);

    ASSERT_TRUE(f.load(tmp.file("a/my.folder").c_str()));
    EXPECT_TRUE(f.is_dir());
    EXPECT_EQ(f.name, "my.folder");
    EXPECT_EQ(f.ext, "");
    ASSERT_TRUE(f.load(tmp.file("a/data").c_str()));
    // A folder's name and extension are joined again with a dot, so one without an extension ends
    // in a dot; "my.folder" above comes back whole.
    EXPECT_EQ(f.name, "data.");

    EXPECT_FALSE(f.load(tmp.file("a/missing").c_str()));
    // A failed load still records the path asked for, with the size at 0.
    EXPECT_EQ(f.full_path, tmp.file("a/missing"));
    EXPECT_EQ(f.size, 0u);
    EXPECT_FALSE(f.load(nullptr));
}

TEST(FileInfo, StatFactsAndFiletimes) {
    vok_test::temp_dir tmp;
    const std::string path = tmp.write("x.bin", std::string(7, 'x'));
    dir_test::set_mtime(path, 1500000000);
    // Starting at 1 makes a value that was never written stand out, such as the size that must be
    // 0 after a failure.
    uint64_t size = 1, created = 1, altered = 1, accessed = 1;
    uint32_t mode = 1;
    ASSERT_TRUE(get_file_times(path, size, mode, created, altered, accessed));
    EXPECT_EQ(size, 7u);
    // Only the file-type bits are compared, because the permission bits depend on the umask;
    // 0x8000 is a regular file.
    EXPECT_EQ(mode & 0xF000, 0x8000u);
    EXPECT_EQ(altered, 1500000000u);
    EXPECT_EQ(accessed, 1500000000u);
    EXPECT_GT(created, 1500000000u);  // status change: now
    ASSERT_TRUE(get_file_filetimes(path, size, mode, created, altered, accessed));
    // Filetimes count 100-nanosecond steps from 1601, which is 11644473600 seconds before 1970:
    // (1500000000 + 11644473600) * 10000000.
    EXPECT_EQ(altered, 131444736000000000ULL);
    EXPECT_FALSE(get_file_times(std::string(), size, mode, created, altered, accessed));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(get_file_times((const char*)nullptr, size, mode, created, altered, accessed));
    EXPECT_FALSE(get_file_times(tmp.file("none"), size, mode, created, altered, accessed));
}

TEST(FileInfo, DirectoryTestByFlags) {
    struct row {
        uint32_t flags;
        // The field holds either small flags, where bit 2 means folder, or a full st_mode. The two
        // must not be mixed: 0xA1FF, a link, has bit 2 set and is no folder, while 0x41ED, a
        // folder with mode 0755, has it clear.
        bool dir;
    } rows[] = {{2, true}, {3, true}, {1, false}, {8, false}, {0x41ED, true}, {0x81A4, false}, {0xA1FF, false}};
    for (const auto& r : rows) {
        file_info f;
        f.flags = r.flags;
        EXPECT_EQ(f.is_dir(), r.dir) << std::hex << r.flags;
        file_info_utf16 w;
        w.flags = r.flags;
        EXPECT_EQ(w.is_dir(), r.dir) << std::hex << r.flags;
    }
}

TEST(FileInfoDeathTest, ModeFlagsWithoutModeBitsStop) {
    file_info f;
    f.flags = 0x41ED;
    // The flags carry mode bits while the record says it does not use them; is_dir stops the
    // process on that contradiction. The check runs in a child process, so the remaining tests go
    // on.
    f.m_using_st_mode_flags = false;
    EXPECT_DEATH(f.is_dir(), "is_dir.*qe_portable_dir.*m_using_st_mode_flags");
}

TEST(FileInfo, CallerValuesAndWideRecords) {
    file_info f(L"/v/dir/name.ext", 100, 7, 2, 0x8000, 1, 2, 3, 4, 0x1FF);
    EXPECT_EQ(f.full_path, "/v/dir/name.ext");
    EXPECT_EQ(f.dir, "/v/dir");
    // Values from the caller leave the extension in the name as well as in ext, whereas load takes
    // it off the name.
    EXPECT_EQ(f.name, "name.ext");
    EXPECT_EQ(f.ext, "ext");
    EXPECT_EQ(f.item_id, 7u);
    EXPECT_EQ(f.item_seq, 2);
    EXPECT_EQ(f.mft_changed, 3u);
    EXPECT_EQ(f.permissions, 0x1FFu);
    file_info g("/V/Dir/N.e", 1, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(g.path_lower, "/v/dir/n.e");
    f.set(L"/q/r.s", 99, 5, 0x8000, 1, 2, 3, 4, 0);
    // set puts the id back to 0, replacing the 7 given to the constructor.
    EXPECT_EQ(f.item_id, 0u);
    EXPECT_EQ(f.size, 5u);

    file_info_utf16 w(L"photo.jpeg", 9, 20, 0x8000, 1, 2, 3, 4, 5);
    EXPECT_EQ(std::wstring(w.name), L"photo.jpeg");
    EXPECT_EQ(w.ext, L"jpeg");
    EXPECT_EQ(w.item_id, 9u);
    file_info from(w);
    // The conversion joins name and ext, and this name still holds its extension, so it appears
    // twice.
    EXPECT_EQ(from.full_path, "\\photo.jpeg.jpeg");
    EXPECT_EQ(from.item_seq, 0);
    EXPECT_EQ(from.size, 20u);

    // The longest name kept has 511 characters. One more gives an empty name, not a shortened one.
    std::wstring long_name(512, L'n');
    file_info_utf16 too_long(long_name.c_str(), 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(std::wstring(too_long.name), L"");
    std::wstring fits(511, L'n');
    file_info_utf16 just(fits.c_str(), 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(std::wstring(just.name), fits);

    // The fourth argument is what created_before compares: 5 comes before 9 but not before 1. The
    // first two names differ only in case, which same_name ignores.
    file_info_utf16 a(L"B.txt", 0, 0, 5, 0, 0, 0, 0), b(L"b.TXT", 0, 0, 9, 0, 0, 0, 0), c(L"c", 0, 0, 1, 0, 0, 0, 0);
    EXPECT_TRUE(same_name(a, b));
    EXPECT_TRUE(name_before(a, c));
    EXPECT_TRUE(created_before(a, b));
    EXPECT_FALSE(created_before(a, c));
}

TEST(FileInfo, WideLoadKeepsLongTextsShort) {
    vok_test::temp_dir tmp;
    dir_test::make_dir(tmp.file("pics.d"));
    dir_test::make_file(tmp.file("pics.d/shot.raw"), "abc");
    file_info_utf16 w;
    ASSERT_TRUE(w.load(uni::to_wide(tmp.file("pics.d/shot.raw"))));
    EXPECT_EQ(std::wstring(w.name), L"shot");
    EXPECT_EQ(w.ext, L"raw");
    EXPECT_EQ(w.size, 3u);
    // The wide-path fill leaves a directory's extension apart; the C-string one folds it back.
    ASSERT_TRUE(w.load(uni::to_wide(tmp.file("pics.d"))));
    EXPECT_EQ(w.ext, L"d");
    ASSERT_TRUE(w.load(tmp.file("pics.d").c_str()));
    EXPECT_EQ(std::wstring(w.name), L"pics.d");
    EXPECT_EQ(w.ext, L"");
    EXPECT_FALSE(w.load(std::wstring()));
}

TEST(FileInfo, TextForm) {
    file_info f;
    f.dir = "/a/b";
    f.name = "report";
    f.ext = "txt";
    f.size = 0x1234;
    f.flags = 0x81A4;
    f.altered = 1500000000;
    f.permissions = 0x1ED;
    // The date comes from the same writer the code under test can use, so this test pins down the
    // layout around it and not the date's own spelling.
    std::ostringstream date;
    write_date_time_yy(date, qe::time((uint64_t)1500000000, qe::time_type::unix_seconds));
    // Text already in the string must stay in front, as to_text appends.
    std::string text = "start\n";
    file_info::to_text(f, text);
    EXPECT_EQ(text, "start\n"
                    "path:         /a/b\n"
                    "filename:     report\n"
                    "ext:          txt\n"
                    "file size     00001234\n"
                    "flags:        81a4 [regular]\n"
                    "created:      0000000000000000 [00/00/00 00:00:00]\n"
                    "altered:      0000000059682f00 [" +
                        date.str() +
                        "]\n"
                        "mft changed:  0000000000000000 [00/00/00 00:00:00]\n"
                        "accessed:     0000000000000000 [00/00/00 00:00:00]\n"
                        "permissions:  000001ed\n");
}
