// The record readers on real index files: deletion time (UTC), size and
// former path agree with each sample's own listing beside it.
#include <gtest/gtest.h>

#include "app/records/trash_entry.h"
#include "app/app_test_util.h"
#include "support/test_support.h"

using namespace app_test;

namespace {

// One index file's expected result. check_folder opens the named file below its folder, runs it
// through read_i and compares the single entry that comes back with the other fields.
struct expect_row {
    const char* file;   // index file below the sample folder
    const char* time;   // deletion time, UTC, whole seconds
    uint64_t size;
    // A std::string, so that a row can join a shared folder prefix or a digits() name to its path.
    // The text is UTF-8, as the entry's own path is.
    std::string path;
};

// "1234567890" repeated and cut to n characters, as the samples' long names.
std::string digits(size_t n) {
    // Whole blocks of ten are appended until there are at least n characters, then the surplus is
    // cut. For n = 222 the loop stops at 23 blocks, 230 characters, and the last 8 are dropped; n
    // = 0 gives an empty string.
    std::string s;
    while (s.size() < n) s += "1234567890";
    return s.substr(0, n);
}

bytes load(const std::string& path) {
    // The string is copied by its iterators and not as a C string, so the NUL bytes that fill
    // UTF-16 text and record padding are kept.
    const std::string s = vok_test::read_file(path);
    return bytes(s.begin(), s.end());
}

// The caller picks the reader; the file's own version field is not consulted here. A test can so
// hand a file to the wrong reader and expect nothing. A version other than 1 or 2 also returns an
// empty list.
std::vector<trash_entry> read_i(const std::string& path, int version) {
    bytes b = load(path);
    _inode_attributes f;
    // The entry's src is taken from this name and check_folder compares it with the bare file
    // name, so the folder part must go. Without a slash rfind gives npos, and npos + 1 wraps to 0:
    // the whole string is kept.
    f.name = path.substr(path.rfind('/') + 1);
    std::vector<trash_entry> out;
    const int32_t n = static_cast<int32_t>(b.size());
    // The readers' result is dropped on purpose: a refused file shows as an empty list, which is
    // what the callers look at.
    if (version == 1) add_i_record_v1(out, b.data(), n, false, &f);
    if (version == 2) add_i_record_v2(out, b.data(), n, false, &f);
    return out;
}

// Must return void, since ASSERT_EQ leaves the function it stands in. A failure there ends this
// helper and skips its later rows, while the calling test goes on.
void check_folder(const std::string& folder, int version, const std::vector<expect_row>& rows) {
    for (const expect_row& r : rows) {
        const std::vector<trash_entry> out = read_i(folder + "/" + r.file, version);
        // Guards the out[0] accesses below: a refused file would otherwise be read past the end of
        // an empty vector.
        ASSERT_EQ(out.size(), 1u) << r.file;
        EXPECT_EQ(out[0].version, static_cast<uint32_t>(version)) << r.file;
        EXPECT_EQ(utc_text(out[0].deleted_time), r.time) << r.file;
        EXPECT_EQ(out[0].size, r.size) << r.file;
        EXPECT_EQ(out[0].path, r.path) << r.file;
        EXPECT_EQ(out[0].src, r.file);
    }
}

std::vector<trash_entry> read_info2(const std::string& path) {
    bytes b = load(path);
    _inode_attributes f;
    // A fixed name, whatever the sample is called on disk; the NT sample, for one, has another.
    f.name = "INFO2";
    std::vector<trash_entry> out;
    // The first false replaces the list's content instead of appending. The last one says that the
    // bytes come from a named file and not from carved data, which is held to stricter tests.
    add_info2_records(out, b.data(), static_cast<int32_t>(b.size()), false, &f, false);
    return out;
}

// One expected INFO2 record. The record number is written out because it can't be derived from the
// position: numbers in a sample start above 1 and leave gaps, as 50, 57, 64.
struct info2_row {
    uint32_t rec;
    const char* time;
    uint64_t size;
    std::string path;
};

// Rows are matched by position, so they must be listed in the order of the records in the file.
void check_info2(const std::string& path, const std::vector<info2_row>& rows) {
    const std::vector<trash_entry> out = read_info2(path);
    // Checked first because the loop runs over the expected rows and indexes out with the same i.
    ASSERT_EQ(out.size(), rows.size()) << path;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(out[i].version, 0u);
        EXPECT_EQ(out[i].rec_num, rows[i].rec) << i;
        // Drive numbers count from 0 for A:, so 2 is C:, where every path in these samples lies.
        EXPECT_EQ(out[i].drive_num, 2u) << i;
        EXPECT_EQ(utc_text(out[i].deleted_time), rows[i].time) << i;
        EXPECT_EQ(out[i].size, rows[i].size) << i;
        EXPECT_EQ(out[i].path, rows[i].path) << i;
    }
}

}  // namespace

TEST(FixtureRecords, Version1Sample) {
    VOK_NEED_FIXTURE(dir, "recycle/dir-sample1");
    const std::string fau = "C:\\Users\\student\\Downloads\\fau-1.3.0.2355(rc3)\\fau\\FAU.x86\\";
    // 25 characters of folder and 222 digits make 247. The row that adds "\1234567.txt", 12 more,
    // reaches 259, which with its NUL exactly fills the 260-unit path field of version 1.
    const std::string img = "C:\\Users\\student\\Desktop\\" + digits(222);
    // The last size, 10737418240, is 10 * 2^30 and lies above 2^32, so it also shows that all 64
    // bits of the size field are read.
    check_folder(dir, 1,
                 {
                     {"$IUVFB0M.rtf", "2007-09-21 06:32:46", 155,
                      "C:\\Users\\student\\Desktop\\New Rich Text Document.rtf"},
                     {"$I0JGHX7", "2007-09-21 06:47:49", 0, "C:\\Users\\student\\Desktop\\New Folder 1"},
                     {"$I1IS2OK.txt", "2007-09-21 06:48:13", 0,
                      "C:\\Users\\student\\Desktop\\New Text Document blah.txt"},
                     {"$I95CUKU", "2007-09-21 08:02:59", 4096, (fau + "sparsefile")},
                     {"$IHMU3NR.zip", "2007-09-21 08:17:19", 5025829,
                      "C:\\Users\\student\\Downloads\\fau-1.3.0.2355(rc3).zip"},
                     {"$I7FV8IY.exe", "2007-09-21 08:23:18", 153478296,
                      "C:\\Users\\student\\Downloads\\VMware-server-installer-1.0.4-56528.exe"},
                     {"$IMG2SSB", "2007-09-21 08:28:57", 0, img.c_str()},
                     {"$IZK01YL.txt", "2007-09-21 08:31:35", 11, (img + "\\1234567.txt")},
                     {"$I1TDH1G.exe", "2007-09-21 08:38:30", 704512, (fau + "nc.exe")},
                     {"$IEQWWMF.exe", "2007-09-21 08:38:30", 679936, (fau + "fmdata.exe")},
                     {"$IFRN1CZ.exe", "2007-09-21 08:38:30", 110592, (fau + "wipe.exe")},
                     {"$IW527XU.exe", "2007-09-21 08:38:30", 331776, (fau + "volume_dump.exe")},
                     {"$IZUFRX4.vmdk", "2007-09-21 09:22:25", 10737418240ULL,
                      "C:\\Virtual Machines\\Windows XP Professional\\Windows XP Professional-flat.vmdk"},
                 });
}

// A version-1 record is 24 bytes of fixed fields and 260 path units of 2 bytes: 24 + 520 = 544.
// These files are one byte short and must be refused whole, not read as far as they go.
TEST(FixtureRecords, Version1FilesOf543BytesGiveNothing) {
    VOK_NEED_FIXTURE(dir, "recycle/dir-sample1");
    for (const char* name : {"$IYAR1YY.exe", "$IC6GEAW.exe"}) {
        const std::string path = dir + "/" + name;
        // Pins the sample itself, so that an empty result below comes from the missing byte and
        // not from a file that was not loaded.
        EXPECT_EQ(load(path).size(), 543u);
        EXPECT_TRUE(read_i(path, 1).empty()) << name;
        // The version-2 reader takes much shorter files, so it must turn these down as well.
        EXPECT_TRUE(read_i(path, 2).empty()) << name;
    }
}

TEST(FixtureRecords, Version2Sample) {
    VOK_NEED_FIXTURE(dir, "recycle/dir-win10-01");
    // The size 12884901888 is 3 * 2^32, whose low 32 bits are all zero: a reader that kept just
    // that half would report 0.
    check_folder(dir, 2,
                 {
                     {"$IKEGS1G", "2015-04-04 17:19:52", 0, ("C:\\Users\\tester\\" + digits(230))},
                     {"$IQ7LAXT.png", "2015-04-04 17:20:01", 6455, "C:\\Users\\tester\\Pictures\\web-canvas.png"},
                     {"$I7R52EG.txt", "2015-04-04 17:24:09", 14, "C:\\Temp\\foobat.txt.txt"},
                     {"$IBBFODN", "2015-04-07 23:19:35", 7, "C:\\Temp\\\xF0\xA8\xB3\x8A\xF0\xA8\xB6\x99\xE9\x96\xAA\xE9\x82\xA8\xE9\xB0\x82"},
                     {"$IHO61YT", "2015-04-07 23:32:07", 12884901888ULL, "C:\\Temp\\largesparsefile"},
                     {"$IROMPZ0.exe", "2015-04-19 10:49:59", 1761792, "C:\\Temp\\FAU\\FAU.x64\\dd.exe"},
                     {"$IDNLPD4.exe", "2015-04-19 10:50:51", 872448, "C:\\Temp\\FAU\\FAU.x86\\dd.exe"},
                 });
}

// A folder can hold both versions side by side. check_folder takes one version for all its rows,
// hence two calls; the two files give the same values as in the samples of a single version above.
TEST(FixtureRecords, MixedVersions) {
    VOK_NEED_FIXTURE(dir, "recycle/dir-mixed");
    check_folder(dir, 2, {{"$IDNLPD4.exe", "2015-04-19 10:50:51", 872448, "C:\\Temp\\FAU\\FAU.x86\\dd.exe"}});
    check_folder(dir, 1,
                 {{"$IEQWWMF.exe", "2007-09-21 08:38:30", 679936,
                   "C:\\Users\\student\\Downloads\\fau-1.3.0.2355(rc3)\\fau\\FAU.x86\\fmdata.exe"}});
}

TEST(FixtureRecords, IllFormedUtf16Paths) {
    VOK_NEED_FIXTURE(dir, "recycle/dir-bad-uni");
    // This file's surrogate pairs are all whole, so each becomes one 4-byte UTF-8 sequence. It is
    // the baseline for the damaged names below.
    check_folder(dir, 1,
                 {{"$I77T7B0.ahk", "2019-04-14 11:44:43", 324,
                   "D:\\\xF0\x90\x82\x82\xF0\x90\x8C\xB0\xF0\x90\x8E\x85\xF0\x90\xA0\x94\xF0\xA8\x8B\xA2.ahk"}});
    // The others hold lone surrogates: the valid pairs around them are still
    // joined, and only each lone unit is encoded on its own (3 bytes).
    const std::vector<std::pair<const char*, std::string>> lone = {
        // ... D800 DC82, D800 DF30, D800 DF85, D802 DC14, D860, '.', DEE2, ".ahk"
        {"$I77T7B1.ahk", "D:\\\xF0\x90\x82\x82\xF0\x90\x8C\xB0\xF0\x90\x8E\x85\xF0\x90\xA0\x94\xED\xA1\xA0.\xED\xBB\xA2.ahk"},
        // ... DC82, D800, D800 DF30, D800 DF85, D802 DC14, D860 DEE2, ".ahk"
        {"$I77T7B2.ahk", "D:\\\xED\xB2\x82\xED\xA0\x80\xF0\x90\x8C\xB0\xF0\x90\x8E\x85\xF0\x90\xA0\x94\xF0\xA8\x8B\xA2.ahk"},
        // ... D800 DC82, D800 DF30, 05FF, D800 DF85, D802 DC14, D860 DEE2, ".ahk"
        {"$I77T7B3.ahk", "D:\\\xF0\x90\x82\x82\xF0\x90\x8C\xB0\xD7\xBF\xF0\x90\x8E\x85\xF0\x90\xA0\x94\xF0\xA8\x8B\xA2.ahk"},
    };
    // Time and size are the same for these files; what differs is the path. A lone unit keeps its
    // value: D860 is 1101 100001 100000 in binary and comes out as ED A1 A0. A common replacement
    // character would lose which unit was stored.
    for (const auto& [name, path] : lone) {
        const std::vector<trash_entry> out = read_i(dir + "/" + name, 1);
        ASSERT_EQ(out.size(), 1u) << name;
        EXPECT_EQ(utc_text(out[0].deleted_time), "2019-04-14 11:44:43") << name;
        EXPECT_EQ(out[0].size, 324u) << name;
        EXPECT_EQ(out[0].path, path) << name;
    }
}

// The network paths here pass because add_i_record_v2 applies the lenient check; the strict one
// wants a drive letter and a colon.
TEST(FixtureRecords, DamagedFiles) {
    VOK_NEED_FIXTURE(dir, "recycle/dir-badfiles");
    // 28 bytes: below the smallest version-2 record.
    EXPECT_TRUE(read_i(dir + "/$IF47Q09", 2).empty());
    // A whole record of a network path.
    std::vector<trash_entry> out = read_i(dir + "/$I4OZLXW.bmp", 2);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size, 0x1a29e6u);
    EXPECT_EQ(utc_text(out[0].deleted_time), "2019-05-07 21:01:01");
    // The fixed lead is 2 backslashes, 15 characters of server name, a backslash, "somewhere" and
    // a backslash: 28 bytes.
    EXPECT_EQ(out[0].path.substr(0, 28), "\\\\WIN-163RLA0PH3N\\somewhere\\");
    // The ending is compared too, to show that the path was read through to its last characters.
    EXPECT_EQ(out[0].path.substr(out[0].path.size() - 4), ".bmp");
    // The same record cut inside its path: the units present, no more.
    out = read_i(dir + "/$IX1JBL3.djvu", 2);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].path.substr(0, 28), "\\\\WIN-163RLA0PH3N\\somewhere\\");
    // The share name starts at 18, and 10 more for it and its backslash give 28. What remains are
    // three characters of three UTF-8 bytes each, so the cut path is 37 bytes long.
    EXPECT_EQ(out[0].path.size(), out[0].path.find("somewhere") + 10 + 3 * 3);
    // A deletion time in 1990, inside the valid years.
    out = read_i(dir + "/$IW0RYW0.rtf", 2);
    ASSERT_EQ(out.size(), 1u);
    // An old date must not be taken for a damaged field: the entry stays, even though it is far
    // from the other samples' years.
    EXPECT_EQ(utc_text(out[0].deleted_time), "1990-01-01 00:00:05");
    EXPECT_EQ(out[0].path, "\\\\WIN-163RLA0PH3N\\somewhere\\hahaha.rtf");
}

// Records 64 and 69 have the same path but differ in number and time. Both are expected, so the
// reader must not merge rows by path.
TEST(FixtureRecords, Info2Sample) {
    VOK_NEED_FIXTURE(path, "recycle/INFO2-sample1");
    const std::string admin = "C:\\Documents and Settings\\Administrator\\Desktop\\";
    const std::string all = "C:\\Documents and Settings\\All Users\\Desktop\\";
    check_info2(path, {
                          {44, "2008-10-28 15:53:42", 4096, all + "\xE6\x9C\x89\xE9\x81\x93\xE6\xA1\x8C\xE9\x9D\xA2\xE8\xAF\x8D\xE5\x85\xB8.lnk"},
                          {45, "2008-11-03 15:01:59", 4096, admin + "wongsir_url.txt"},
                          {46, "2008-11-06 09:20:58", 2912256, admin + "dd-wrt.v24_mini_wrt54g.bin"},
                          {47, "2008-11-13 12:08:39", 765952, admin + "theme\\.svn"},
                          {48, "2008-11-13 12:11:33", 5812224, admin + "Config Client"},
                          {49, "2008-11-13 12:11:36", 1847296, admin + "Config Client.7z"},
                          {50, "2008-11-19 04:42:04", 4096, all + "Wireshark.lnk"},
                          {57, "2008-11-19 05:07:15", 2727936, admin + "GetDataBackforFAT-v3.63_PConline.rar"},
                          {64, "2008-11-19 05:07:35", 2727936, admin + "GetDataBackforFAT-v3.63_PConline"},
                          {65, "2008-11-19 05:17:12", 4096, admin + "360\xE4\xBF\x9D\xE9\x99\xA9\xE7\xAE\xB1.lnk"},
                          {66, "2008-11-19 05:21:37", 2732032, admin + "gdb"},
                          {67, "2008-11-19 05:21:37", 2723840, admin + "gdb.zip"},
                          {68, "2008-11-19 11:34:23", 0, admin + "recovered files"},
                          {69, "2008-11-19 18:51:45", 2727936, admin + "GetDataBackforFAT-v3.63_PConline"},
                          {70, "2008-11-19 18:51:45", 5169152, admin + "Uneraser_Setup(2).exe"},
                          {71, "2008-11-19 18:51:45", 5169152, admin + "Uneraser_Setup.exe"},
                      });
}

// These files go through the same reader as the XP ones, and check_info2 expects version 0 here
// too: the version of an entry does not tell NT from XP.
TEST(FixtureRecords, Info2OfWindowsNt) {
    VOK_NEED_FIXTURE(path, "recycle/INFO-NT-en-1");
    const std::string desk = "C:\\WINNT\\Profiles\\Administrator\\Desktop\\";
    check_info2(path, {
                          {12, "2015-05-23 01:50:28", 89355264, desk + "IE 5.5 SP2 Full"},
                          {13, "2015-05-23 01:50:31", 6048256, desk + "Firefox Setup 2[1].0.0.20.exe"},
                          {14, "2015-05-23 01:50:31", 2615296, desk + "coreftplite[1].ansi.exe"},
                          {15, "2015-05-23 01:50:31", 3682816, desk + "ie55sp2_nt.zip"},
                          {16, "2015-05-23 01:50:49", 20809216, "C:\\TEMP\\ie6"},
                          {17, "2015-05-23 01:50:49", 8637952, "C:\\TEMP\\ie6-standalone"},
                      });
}

// A file without records gives an empty list, not a row with empty fields.
TEST(FixtureRecords, Info2Empty) {
    VOK_NEED_FIXTURE(path, "recycle/INFO2-empty");
    EXPECT_TRUE(read_info2(path).empty());
}

TEST(FixtureRecords, Info2CutInsideARecord) {
    // 4015 bytes: four whole records and 795 bytes of the fifth.
    VOK_NEED_FIXTURE(path, "recycle/INFO2-trunc");
    const std::string nobody = "C:\\Documents and Settings\\Nobody\\";
    const std::string desk = nobody + "\xE6\xA1\x8C\xE9\x9D\xA2\\";
    // The fifth record begins at 20 + 4 * 800 = 3220, and 4015 - 3220 = 795. Its fixed fields and
    // short path lie within those bytes, so its row is complete. The fourth record's time in the
    // year 3000 is still accepted; the year 3001 is not.
    check_info2(path, {
                          {1, "2019-03-31 18:27:32", 4096, desk + "ABC\xE6\x96\xB0\xE5\xA2\x9E\xE6\x96\x87\xE5\xAD\x97\xE6\x96\x87\xE4\xBB\xB6.txt"},
                          {2, "2019-03-31 18:27:53", 4096, desk + "Mozilla Firefox.lnk"},
                          {3, "2019-03-31 18:32:24", 958464, nobody + digits(221) + ".bmp"},
                          {4, "3000-01-01 00:00:00", 0,
                           "C:\\temp\\\xC3\x96\x64\xC3\xBC\x6C\x6C\xC3\xBC \xE6\xB7\xB7\xE5\x90\x88\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97 "
                           "\xD8\xAA\xD8\xB4\xD9\x83\xD9\x8A\xD9\x84.doc"},
                          {5, "2019-03-31 19:42:58", 0, "C:\\temp\\\xD8\xAA\xD8\xB4\xD9\x83\xD9\x8A\xD9\x84.doc"},
                      });
}

TEST(FixtureRecords, Info2OfWindowsMeIsNotRead) {
    // 280-byte records (Windows 95 to ME): not this format.
    VOK_NEED_FIXTURE(path, "recycle/INFO2-ME-en-1");
    // The header states the record size, and is_info2_header wants 800 there. Without that test
    // 280-byte records would be stepped through at the wrong stride.
    EXPECT_TRUE(read_info2(path).empty());
}
