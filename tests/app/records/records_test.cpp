// The $I version 1, $I version 2 and INFO2 readers on built and real bytes.
#include <gtest/gtest.h>

#include <sstream>

#include "app/records/trash_entry.h"
#include "app/app_test_util.h"
#include "frame/options/cmd_params.h"
#include "support/test_support.h"

using namespace app_test;

namespace {

// Every field set here turns up in an entry: the name as src, the tag as other_info, the record
// offset as offset, and the whole as index_inode. The values are distinct and not empty, so that a
// field that was not copied shows. file_data stays empty unless a test sets it.
_inode_attributes facts_named(const std::string& name) {
    _inode_attributes f;
    f.name = name;
    f.tag = "tagged";
    f.record_offset = 0x400;
    f.full_path = "/evidence/S-1-5-21-1/" + name;
    return f;
}

// Whether a row's facts have a place for a file's bytes.
template <class F>
constexpr bool holds_bytes = requires(F f) { f.file_data; };

}  // namespace

// ---- $I version 2 -------------------------------------------------------------

TEST(IRecordV2, ReadsFieldsAndPath) {
    // The builder lays out what the reader takes apart: the version at 0, the size at 8, the
    // FILETIME at 16, the path length in units at 24 and the UTF-16 path from 28.
    bytes b = make_i_v2("C:\\Users\\x\\report.docx", 0x1234, ft_2019);
    trash_entry e;
    ASSERT_TRUE(read_i_record_v2(e, b.data(), static_cast<int32_t>(b.size())));
    EXPECT_EQ(e.version, 2u);
    EXPECT_EQ(e.size, 0x1234u);
    EXPECT_EQ(e.deleted_time, ft_2019);
    EXPECT_EQ(e.path, "C:\\Users\\x\\report.docx");
    EXPECT_STREQ(e.get_ver(), "Win10");
}

// Each row goes through check_i_record_v2 twice. The lenient form wants the version, a valid time,
// a path length in range and a first unit that is not NUL. The strict form also wants the path to
// begin with a drive letter and a colon.
TEST(IRecordV2, AcceptanceTable) {
    struct row {
        const char* what;
        bytes data;
        bool lenient;
        bool strict;
    };
    bytes high_half = make_i_v2("C:\\a");
    put32(high_half, 4, 1);  // 2 in the low half, 1 in the high half
    // The smallest record: 28 bytes of fixed fields and one path unit. It is built by hand so that
    // the length field can be set apart from the bytes present. The colon would lie at byte 30, so
    // the strict form refuses all the rows made from it.
    bytes len1(30, 0);
    put64(len1, 0, 2);
    put64(len1, 16, ft_2019);
    put32(len1, 24, 1);
    put16(len1, 28, 'C');
    // The accepted lengths are 2 to 32768 units, NUL included, and the rows sit on both sides of
    // each end. 2049 lies well inside and shows that no smaller limit applies.
    bytes len32769 = len1;
    put32(len32769, 24, 32769);
    bytes len2 = len1;
    put32(len2, 24, 2);
    bytes len2049 = len1;
    put32(len2049, 24, 2049);
    bytes len32768 = len1;
    put32(len32768, 24, 32768);
    bytes len0 = len1;
    put32(len0, 24, 0);
    bytes first_nul = make_i_v2("C:\\a");
    // A first unit of NUL means an empty path, which is refused although the length field is in
    // range.
    put16(first_nul, 28, 0);
    bytes no_time = make_i_v2("C:\\a", 1, 0);
    // This is the first instant of the year 3001: 511339 days after 1601-01-01, times 864000000000
    // units of 100 ns. It is the smallest value past the accepted years.
    bytes year_3001 = make_i_v2("C:\\a", 1, 441796896000000000ULL);
    bytes unc = make_i_v2("\\\\server\\share\\a.txt");
    bytes v1 = make_i_v2("C:\\a");
    put32(v1, 0, 1);
    bytes short29 = make_i_v2("C:\\a");
    // One byte less than 28 + 2, so the first path unit is half there.
    short29.resize(29);
    // 30 bytes hold the first path unit; the colon would lie beyond them.
    bytes short30 = make_i_v2("C:\\a");
    short30.resize(30);
    const std::vector<row> rows = {
        {"drive path", make_i_v2("C:\\a"), true, true},
        {"lower-case drive", make_i_v2("d:\\a"), true, true},
        {"version 2 in the low half", high_half, true, true},
        {"path length 1", len1, false, false},
        {"path length 2", len2, true, false},
        {"path length 2049", len2049, true, false},
        {"path length 32768", len32768, true, false},
        {"path length 32769", len32769, false, false},
        {"path length 0", len0, false, false},
        {"first unit NUL", first_nul, false, false},
        {"FILETIME 0", no_time, false, false},
        {"year 3001", year_3001, false, false},
        {"network path", unc, true, false},
        {"version 1", v1, false, false},
        {"29 bytes", short29, false, false},
        {"30 bytes, drive letter only", short30, true, false},
    };
    for (const row& r : rows) {
        const int32_t n = static_cast<int32_t>(r.data.size());
        // The length handed over is that of the data, not the one in the record; the two are at
        // odds in several rows.
        EXPECT_EQ(check_i_record_v2(r.data.data(), n, false), r.lenient) << r.what;
        EXPECT_EQ(check_i_record_v2(r.data.data(), n, true), r.strict) << r.what;
    }
}

// The field is 8 bytes wide and would read 0x0000000100000002 as a whole. The entry takes the low
// half, so get_ver() still finds its text.
TEST(IRecordV2, VersionKeepsLowHalf) {
    bytes b = make_i_v2("C:\\a");
    put32(b, 4, 1);
    trash_entry e;
    ASSERT_TRUE(read_i_record_v2(e, b.data(), static_cast<int32_t>(b.size())));
    EXPECT_EQ(e.version, 2u);
}

TEST(IRecordV2, PathStopsAtEndOfData) {
    // The length field says 260 units; the file ends after 10.
    bytes b = make_i_v2("C:\\abcdefghijklmnop", 1, ft_2019, 260);
    // 48 bytes: the fixed fields and 10 units, which are "C:\abcdefg". No NUL is among them, so
    // the end of the data alone stops the reader.
    b.resize(28 + 2 * 10);
    trash_entry e;
    ASSERT_TRUE(read_i_record_v2(e, b.data(), static_cast<int32_t>(b.size())));
    EXPECT_EQ(e.path, "C:\\abcdefg");
    // An odd trailing byte is not half a unit.
    b.push_back('x');
    // 49 bytes leave 21 for the path, and 21 / 2 rounds down to 10 units. The entry is used a
    // second time, so this also shows that the old path is replaced and not added to.
    ASSERT_TRUE(read_i_record_v2(e, b.data(), static_cast<int32_t>(b.size())));
    EXPECT_EQ(e.path, "C:\\abcdefg");
}

// A version-2 $I holds its path length in units, the NUL included, and
// Windows writes that many: data that ends before them is a cut file,
// however few bytes are missing.
TEST(IRecordV2, CutText) {
    const bytes whole = make_i_v2("C:\\abc.txt");  // 11 units: 50 bytes
    ASSERT_EQ(whole.size(), 50u);
    EXPECT_EQ(i_v2_cut_text(whole.data(), 50), "");
    // More bytes than the path needs (a cluster's slack) are no cut.
    bytes longer = whole;
    longer.resize(64, 0);
    EXPECT_EQ(i_v2_cut_text(longer.data(), 64), "");
    // Cuts of 1 and 2 bytes touch nothing but the NUL, so the path itself is still whole, yet they
    // are reported too. The test is whether the stated units are present, not whether the text
    // looks complete.
    for (int32_t cut = 1; cut <= 8; ++cut) {
        const int32_t n = 50 - cut;
        EXPECT_EQ(i_v2_cut_text(whole.data(), n),
                  "version 2 file of " + std::to_string(n) + " bytes is cut inside its 11-unit path: its path may be "
                  "partial")
            << cut;
    }
    // No version-2 record, or a path length out of range, is said otherwise.
    EXPECT_EQ(i_v2_cut_text(make_i_v1("C:\\a").data(), 300), "");
    // Length 1 lies below the range, so there is no sound number to hold the data against. The
    // temporary record lives to the end of the full expression, so the pointer is valid during the
    // call.
    EXPECT_EQ(i_v2_cut_text(make_i_v2("C:\\a", 1, ft_2019, 1).data(), 29), "");
    // 40000 units lie above the limit of 32768. Taken at its word, this length would make a
    // damaged field look like a cut file.
    EXPECT_EQ(i_v2_cut_text(make_i_v2("C:\\a", 1, ft_2019, 40000).data(), 34), "");
    // 29 bytes do not hold one path unit, so this is no version-2 record at all, however sound its
    // fields are.
    EXPECT_EQ(i_v2_cut_text(whole.data(), 29), "");
}

// The version field of a $I is 64 bits: one whose low half reads 1 or 2 and
// whose high half does not read 0 is damaged, and said so.
TEST(IRecordV2, VersionFieldText) {
    bytes v1 = make_i_v1("C:\a.txt");
    bytes v2 = make_i_v2("C:\a.txt");
    EXPECT_EQ(i_version_text(v1.data(), static_cast<int32_t>(v1.size())), "");
    EXPECT_EQ(i_version_text(v2.data(), static_cast<int32_t>(v2.size())), "");
    // The field is little-endian, so byte 6 is the second highest: 0xAA there reads as
    // 0x00aa000000000001.
    v1[6] = 0xAA;
    // Byte 4 is the lowest of the high half, which gives 0x0000000100000002.
    v2[4] = 0x01;
    EXPECT_EQ(i_version_text(v1.data(), static_cast<int32_t>(v1.size())),
              "its version field holds 0x00aa000000000001: read as version 1");
    EXPECT_EQ(i_version_text(v2.data(), static_cast<int32_t>(v2.size())),
              "its version field holds 0x0000000100000002: read as version 2");
    // Another version is no $I of these; fewer than 8 bytes hold no field.
    bytes v3 = v2;
    // The high half is still damaged from above, but a low half of 3 decides first: no text.
    v3[0] = 3;
    EXPECT_EQ(i_version_text(v3.data(), static_cast<int32_t>(v3.size())), "");
    // One byte short of the 8-byte field; the bytes present must not be judged as if they were all
    // of it.
    EXPECT_EQ(i_version_text(v2.data(), 7), "");
}

// Windows paths run to 32,767 units; the record keeps all of them.
TEST(IRecordV2, LongestWindowsPathReadsWhole) {
    // 3 + 32764 = 32767 characters; the NUL makes 32768 units, the highest length that the
    // acceptance table lets through.
    const std::string path = "C:\\" + std::string(32767 - 3, 'a');
    bytes b = make_i_v2(path, 1, ft_2019);
    // Makes sure that the builder really wrote every unit, 65564 bytes in all, before the reader
    // is judged.
    ASSERT_EQ(b.size(), 28u + 2u * 32768u);
    trash_entry e;
    ASSERT_TRUE(read_i_record_v2(e, b.data(), static_cast<int32_t>(b.size())));
    EXPECT_EQ(e.path, path);
}

TEST(IRecordV2, PathStopsAtStoredLength) {
    // The last argument overrides the stored length. The first four units are "C:\a" and hold no
    // NUL, so it is the length field that ends the path although more text follows.
    bytes b = make_i_v2("C:\\abcdef", 1, ft_2019, 4);
    trash_entry e;
    ASSERT_TRUE(read_i_record_v2(e, b.data(), static_cast<int32_t>(b.size())));
    EXPECT_EQ(e.path, "C:\\a");
}

TEST(IRecordV2, FactsVariantCopiesIndexFacts) {
    bytes b = make_i_v2("C:\\a");
    _inode_attributes f = facts_named("$IABC.txt");
    // The facts carry the file's bytes here, so the copy into the entry is tried in the case where
    // those bytes would matter.
    f.file_data = b;
    trash_entry e;
    // This form needs both the data and the facts: without either it returns false, even where the
    // given length is positive. The same entry then serves for the call that succeeds.
    EXPECT_FALSE(read_i_record_v2(e, b.data(), static_cast<int32_t>(b.size()), nullptr));
    EXPECT_FALSE(read_i_record_v2(e, nullptr, 100, &f));
    ASSERT_TRUE(read_i_record_v2(e, b.data(), static_cast<int32_t>(b.size()), &f));
    EXPECT_EQ(e.src, "$IABC.txt");
    EXPECT_EQ(e.other_info, "tagged");
    EXPECT_EQ(e.offset, 0x400u);
    EXPECT_EQ(e.index_inode.name, "$IABC.txt");
    EXPECT_EQ(e.index_inode.full_path, f.full_path);
    // The record does not carry a copy of its index file's bytes.
    static_assert(!holds_bytes<decltype(e.index_inode)> && !holds_bytes<decltype(e.payload_inode)>);
}

TEST(IRecordV2, AddAppendsOrReplaces) {
    bytes b = make_i_v2("C:\\a");
    _inode_attributes f = facts_named("$IABC.txt");
    // Two default entries stand for earlier results, so that appending, replacing and leaving
    // alone give different sizes.
    std::vector<trash_entry> list(2);
    // Missing facts are found before the list is touched: the two entries survive even though the
    // call asks to replace.
    EXPECT_FALSE(add_i_record_v2(list, b.data(), static_cast<int32_t>(b.size()), false, nullptr));
    EXPECT_EQ(list.size(), 2u);  // untouched without facts
    // With true the record goes behind the entries already there: 2 + 1 = 3.
    EXPECT_TRUE(add_i_record_v2(list, b.data(), static_cast<int32_t>(b.size()), true, &f));
    EXPECT_EQ(list.size(), 3u);
    // With false the list is emptied first, so the three entries give way to one.
    EXPECT_TRUE(add_i_record_v2(list, b.data(), static_cast<int32_t>(b.size()), false, &f));
    EXPECT_EQ(list.size(), 1u);
    bytes bad = b;
    put32(bad, 0, 7);
    // The list is emptied before the record is judged. A caller that passes false must not count
    // on its old entries after a failure.
    EXPECT_FALSE(add_i_record_v2(list, bad.data(), static_cast<int32_t>(bad.size()), false, &f));
    EXPECT_TRUE(list.empty());
}

// ---- $I version 1 -------------------------------------------------------------

TEST(IRecordV1, ReadsFieldsAndPath) {
    // Version 1 has no length field: the path lies in a fixed field of 260 units from byte 24, and
    // the builder always writes that field whole.
    bytes b = make_i_v1("C:\\Users\\student\\Desktop\\a.rtf", 155, ft_2019);
    trash_entry e;
    ASSERT_TRUE(read_i_record_v1(e, b.data(), static_cast<int32_t>(b.size())));
    EXPECT_EQ(e.version, 1u);
    EXPECT_EQ(e.size, 155u);
    EXPECT_EQ(e.deleted_time, ft_2019);
    EXPECT_EQ(e.path, "C:\\Users\\student\\Desktop\\a.rtf");
    EXPECT_STREQ(e.get_ver(), "Win7 or 8");
}

TEST(IRecordV1, AcceptanceTable) {
    bytes b543 = make_i_v1("C:\\a");
    // The full size is 24 + 2 * 260 = 544. Unlike version 2, which is read as far as its bytes go,
    // a version-1 record must have its whole path field.
    b543.resize(543);
    bytes first_nul = make_i_v1("C:\\a");
    // The path starts at 24 here and not at 28, as there is no length field before it.
    put16(first_nul, 24, 0);
    bytes no_time = make_i_v1("C:\\a", 1, 0);
    bytes v2 = make_i_v1("C:\\a");
    put32(v2, 0, 2);
    struct row {
        const char* what;
        bytes data;
        bool lenient;
        bool strict;
    } rows[] = {
        {"drive path", make_i_v1("C:\\a"), true, true},
        {"543 bytes", b543, false, false},
        {"first unit NUL", first_nul, false, false},
        {"FILETIME 0", no_time, false, false},
        {"version 2", v2, false, false},
        {"network path", make_i_v1("\\\\srv\\a"), true, false},
    };
    for (const row& r : rows) {
        const int32_t n = static_cast<int32_t>(r.data.size());
        EXPECT_EQ(check_i_record_v1(r.data.data(), n, false), r.lenient) << r.what;
        EXPECT_EQ(check_i_record_v1(r.data.data(), n, true), r.strict) << r.what;
        trash_entry e;
        // The reader accepts exactly what the lenient check accepts, so a network path is read
        // although the strict form turns it down.
        EXPECT_EQ(read_i_record_v1(e, r.data.data(), n), r.lenient) << r.what;
    }
}

TEST(IRecordV1, LongestPathsKeptWhole) {
    // 259 characters and the terminator fill the 260-unit field; 260
    // characters without a terminator are read up to the field's end.
    for (size_t len : {258u, 259u, 260u}) {
        // The drive prefix is 3 characters, so len counts the whole path. At 260 the field has no
        // room for a NUL, and the reader must stop at byte 544 by itself.
        const std::string path = "C:\\" + std::string(len - 3, 'p');
        bytes b = make_i_v1(path);
        trash_entry e;
        ASSERT_TRUE(read_i_record_v1(e, b.data(), static_cast<int32_t>(b.size())));
        EXPECT_EQ(e.path, path) << len;
    }
}

// ---- INFO2 --------------------------------------------------------------------

TEST(Info2, HeaderMark) {
    bytes b = make_info2({});
    EXPECT_TRUE(is_info2_header(b.data(), static_cast<int32_t>(b.size())));
    // The mark takes in the record size at bytes 12 to 15, so 16 bytes are the least that can be
    // judged.
    EXPECT_FALSE(is_info2_header(b.data(), 15));
    EXPECT_FALSE(is_info2_header(nullptr, 20));
    // Same header, other record size: 800 is replaced by the 280 of the older format, and that
    // alone must turn the file down.
    put32(b, 12, 280);
    EXPECT_FALSE(is_info2_header(b.data(), static_cast<int32_t>(b.size())));
}

TEST(Info2, ReadsThreeRecords) {
    std::vector<info2_rec> recs(3);
    for (uint32_t i = 0; i < 3; ++i) {
        recs[i].rec_num = i + 1;
        // The two paths differ in case, so the comparison below shows which was taken: the UTF-16
        // one wins where both are whole.
        recs[i].wide_path = "C:\\dir\\file" + std::to_string(i) + ".txt";
        recs[i].ansi_path = "C:\\DIR\\FILE" + std::to_string(i) + ".TXT";
        recs[i].size = 100 * (i + 1);
    }
    bytes b = make_info2(recs);
    // 20 bytes come before the first record and the stride is 800. Tests below find a record's
    // fields from these two numbers.
    ASSERT_EQ(b.size(), 20u + 800 * 3);
    _inode_attributes f = facts_named("INFO2");
    std::vector<trash_entry> out;
    ASSERT_TRUE(add_info2_records(out, b.data(), static_cast<int32_t>(b.size()), false, &f, false));
    ASSERT_EQ(out.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].version, 0u);
        EXPECT_EQ(out[i].rec_num, i + 1);
        EXPECT_EQ(out[i].drive_num, 2u);
        EXPECT_EQ(out[i].size, 100u * (i + 1));
        EXPECT_EQ(out[i].deleted_time, ft_2019);
        EXPECT_EQ(out[i].path, recs[i].wide_path);
        EXPECT_EQ(out[i].src, "INFO2");
        EXPECT_EQ(out[i].other_info, "tagged");
        EXPECT_EQ(out[i].offset, 0x400u);
        EXPECT_EQ(out[i].carved, 0);
        EXPECT_STREQ(out[i].get_ver(), "WinXP");
    }
    // The last record without its last 4 bytes (never read) still counts.
    b.resize(b.size() - 4);
    // The list still holds the first run's rows. As append is false, the count is 3 again and not
    // 6.
    ASSERT_TRUE(add_info2_records(out, b.data(), static_cast<int32_t>(b.size()), false, &f, false));
    EXPECT_EQ(out.size(), 3u);
}

TEST(Info2, RejectedFiles) {
    info2_rec r;
    r.wide_path = "C:\\a.txt";
    bytes b = make_info2({r});
    _inode_attributes f = facts_named("INFO2");
    std::vector<trash_entry> out;
    bytes b815 = b;
    // The file header and first record need 820 bytes, of which the last 4 may be missing: 816. At
    // 815 the first record is cut, and with no valid record before it nothing is read.
    b815.resize(815);
    EXPECT_FALSE(add_info2_records(out, b815.data(), 815, false, &f, false));
    // The header states 400 bytes per record, so the file is refused at its header.
    bytes b400 = make_info2({r}, 400);
    EXPECT_FALSE(add_info2_records(out, b400.data(), static_cast<int32_t>(b400.size()), false, &f, false));
    EXPECT_FALSE(add_info2_records(out, b.data(), static_cast<int32_t>(b.size()), false, nullptr, false));
    EXPECT_FALSE(add_info2_records(out, nullptr, 1000, false, &f, false));
    EXPECT_TRUE(out.empty());
}

// The same record is judged in two ways. In a named INFO2 file one usable path and a valid time
// are enough. In carved data the UTF-16 path must begin with a drive letter and a colon, since
// there is no file name to vouch for the bytes.
TEST(Info2, RecordTests) {
    info2_rec good;
    good.wide_path = "C:\\a.txt";
    good.ansi_path = "C:\\A.TXT";
    info2_rec drive0 = good;
    // Drive number 0 is a real drive, A:, and must not be read as an empty field.
    drive0.drive = 0;
    info2_rec ansi_only = good;
    ansi_only.wide_path.clear();
    info2_rec unc = good;
    unc.wide_path = "\\\\server\\share\\a.txt";
    info2_rec no_path = good;
    no_path.wide_path.clear();
    no_path.ansi_path.clear();
    info2_rec no_time = good;
    no_time.ft = 0;
    struct row {
        const char* what;
        info2_rec rec;
        bool named;   // a record of a named INFO2 file
        bool carved;  // a record of carved data
        std::string path;
    } rows[] = {
        {"drive path", good, true, true, "C:\\a.txt"},
        {"drive number 0 (A:)", drive0, true, true, "C:\\a.txt"},
        {"ANSI path only", ansi_only, true, false, "C:\\A.TXT"},
        {"network path", unc, true, false, "\\\\server\\share\\a.txt"},
        {"no path", no_path, false, false, ""},
        {"FILETIME 0", no_time, false, false, ""},
    };
    _inode_attributes f = facts_named("INFO2");
    for (const row& r : rows) {
        bytes b = make_info2({r.rec});
        const int32_t n = static_cast<int32_t>(b.size());
        std::vector<trash_entry> out;
        EXPECT_EQ(add_info2_records(out, b.data(), n, false, &f, false), r.named) << r.what;
        if (r.named) {
            ASSERT_EQ(out.size(), 1u) << r.what;
            EXPECT_EQ(out[0].path, r.path) << r.what;
        }
        // The same list is used again, and append is false, so what it holds afterwards comes from
        // this call alone.
        EXPECT_EQ(add_info2_records(out, b.data(), n, false, &f, true), r.carved) << r.what;
        if (r.carved) { EXPECT_EQ(out[0].carved, 1) << r.what; }
        // A slot starts 4 bytes before its record, at 16 and not 20, and the length handed over
        // counts from there. The last argument asks for the strict test, which is the one that
        // carved data gets.
        EXPECT_EQ(check_info2_record(b.data() + 16, n - 16, true), r.carved) << r.what;
        EXPECT_EQ(check_info2_record(b.data() + 16, n - 16, false), r.named) << r.what;
    }
}

TEST(Info2, SkipsBadRecordAndGoesOn) {
    info2_rec a, bad, c;
    a.wide_path = "C:\\a";
    bad.wide_path = "C:\\bad";
    // No time makes the middle record invalid while the ones on both sides stay good.
    bad.ft = 0;
    c.wide_path = "C:\\c";
    c.rec_num = 3;
    bytes b = make_info2({a, bad, c});
    _inode_attributes f = facts_named("INFO2");
    std::vector<trash_entry> out;
    ASSERT_TRUE(add_info2_records(out, b.data(), static_cast<int32_t>(b.size()), false, &f, false));
    // The reader steps by the fixed stride whatever it finds: records start at 20, 820 and 1620,
    // so a bad one costs its own row and does not shift the next. The call succeeds as long as a
    // row was added.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].path, "C:\\a");
    EXPECT_EQ(out[1].path, "C:\\c");
}

TEST(Info2, TrailingPartialRecord) {
    info2_rec a, tail;
    a.wide_path = "C:\\first.txt";
    tail.wide_path = "C:\\" + std::string(200, 'x');
    tail.rec_num = 2;
    bytes b = make_info2({a, tail});
    // The UTF-16 path starts at byte 280 of a record, so 300 bytes leave 20 for it: the 10 units
    // of "C:\xxxxxxx".
    b.resize(20 + 800 + 300);  // 300 bytes of the second record: 10 path units
    _inode_attributes f = facts_named("INFO2");
    std::vector<trash_entry> out;
    ASSERT_TRUE(add_info2_records(out, b.data(), static_cast<int32_t>(b.size()), false, &f, false));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].rec_num, 2u);
    EXPECT_EQ(out[1].path, "C:\\xxxxxxx");
    EXPECT_EQ(out[1].src, "INFO2");

    // The same tail after an invalid first record (no deletion time) yields nothing.
    put64(b, 20 + 268, 0);
    EXPECT_FALSE(add_info2_records(out, b.data(), static_cast<int32_t>(b.size()), false, &f, false));
    EXPECT_TRUE(out.empty());

    // A named file's tail is read once its fixed fields are whole (280
    // record bytes, 284 from its slot); carved data keeps its stricter
    // minimum of 289 from the slot (the drive letter and colon).
    tail.ansi_path = "C:\\ansi.txt";
    bytes shorter = make_info2({a, tail});
    // 16 + 800 + 284 is the same as 20 + 800 + 280: the number, drive, time and size are whole and
    // not one byte of the UTF-16 path is there.
    shorter.resize(16 + 800 + 284);
    ASSERT_TRUE(add_info2_records(out, shorter.data(), static_cast<int32_t>(shorter.size()), false, &f, false));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].rec_num, 2u);
    EXPECT_EQ(out[1].path, "C:\\ansi.txt");  // no UTF-16 unit there
    // One byte less cuts the size field, and the tail gives no row; the first record is not
    // affected.
    shorter.resize(16 + 800 + 283);
    ASSERT_TRUE(add_info2_records(out, shorter.data(), static_cast<int32_t>(shorter.size()), false, &f, false));
    EXPECT_EQ(out.size(), 1u);
    // More than a named file would need, but one byte below the minimum for carved data, so the
    // tail is dropped in that mode.
    shorter.resize(16 + 800 + 288);
    ASSERT_TRUE(add_info2_records(out, shorter.data(), static_cast<int32_t>(shorter.size()), false, &f, true));
    EXPECT_EQ(out.size(), 1u);
}

// A trailing record the data cuts is kept and told of; where its UTF-16
// path is cut and its ANSI path is whole, the entry takes the ANSI one.
TEST(Info2, CutTrailingRecordIsToldAndTakesTheWholePath) {
    struct row {
        const char* what;
        std::string ansi;
        size_t present;  // bytes of the second record
        std::string path;
    };
    const std::string wide = "C:\\" + std::string(200, 'x');
    // The wide path has 203 characters, 204 units with its NUL, and so ends at byte 280 + 408 =
    // 688 of the record. A cut at 300 falls inside it; cuts at 693 and 795 do not. An ANSI path of
    // 259 bytes and its NUL fill bytes 0 to 259, whole even at 300.
    const std::vector<row> rows = {
        {"UTF-16 path cut, no ANSI path", "", 300, "C:\\xxxxxxx"},
        {"UTF-16 path cut, ANSI path whole", "C:\\ansi.txt", 300, "C:\\ansi.txt"},
        {"ANSI path of 259 bytes: whole within its field", "C:\\" + std::string(256, 'a'), 300,
         "C:\\" + std::string(256, 'a')},
        {"UTF-16 path ends before the cut", "C:\\ansi.txt", 285 + 2 * 204, wide},
        {"all but the last 5 bytes", "C:\\ansi.txt", 795, wide},
    };
    _inode_attributes f = facts_named("INFO2");
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        info2_rec a, tail;
        a.wide_path = "C:\\first.txt";
        tail.wide_path = wide;
        tail.ansi_path = r.ansi;
        tail.rec_num = 7;
        bytes b = make_info2({a, tail});
        b.resize(20 + 800 + r.present);
        std::vector<trash_entry> out;
        info2_cut_record cut;
        // The cut is told through the last argument. The call still returns true, because the rows
        // are good as far as they go.
        ASSERT_TRUE(add_info2_records(out, b.data(), static_cast<int32_t>(b.size()), false, &f, false, &cut));
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[1].path, r.path);
        // The record counts as kept even where its path turned out whole: the text says that the
        // path may be partial, not that it is.
        EXPECT_TRUE(cut.kept);
        EXPECT_EQ(cut.rec_num, 7u);
        EXPECT_EQ(cut.bytes, static_cast<int32_t>(r.present));
        EXPECT_EQ(info2_cut_text(cut), "record 7 is cut after " + std::to_string(r.present) +
                                           " of its 800 bytes: its path may be partial");
    }
    // Whole records only, or a tail of zeros (no record there): nothing is
    // told.
    info2_rec a;
    a.wide_path = "C:\\first.txt";
    for (size_t extra : {size_t(0), size_t(100)}) {
        bytes b = make_info2({a});
        // resize fills the new bytes with zeros, which makes the 100-byte tail blank.
        b.resize(20 + 800 + extra);
        std::vector<trash_entry> out;
        info2_cut_record cut;
        // Both flags start as true, so the test passes only if the reader clears them itself; a
        // caller may so use one object for several files.
        cut.kept = cut.cut = true;
        ASSERT_TRUE(add_info2_records(out, b.data(), static_cast<int32_t>(b.size()), false, &f, false, &cut));
        EXPECT_FALSE(cut.kept) << extra;
        EXPECT_FALSE(cut.cut) << extra;
    }
}

// A trailing record too short for a row is told all the same, with what is
// left of it; carved data, which ends where its clusters do, tells nothing.
TEST(Info2, CutRecordTooShortForARowIsTold) {
    struct row {
        size_t present;  // bytes of the second record
        std::string said;
    };
    // A field is reported once its last byte is present. The ANSI path is 13 bytes, so with its
    // NUL it is complete at 14, and at 12 just its first bytes are quoted. The number at 260
    // appears from 264 bytes, the drive at 264 from 268. 279 is one byte short of the 280 that a
    // row needs.
    const std::vector<row> rows = {
        {1, "record is cut after 1 of its 800 bytes: no row; what is left holds the first 1 bytes of its path \"D\""},
        {12, "record is cut after 12 of its 800 bytes: no row; what is left holds the first 12 bytes of its path "
             "\"D:\\old\\n[0xe9].tx\""},
        {14, "record is cut after 14 of its 800 bytes: no row; what is left holds the path \"D:\\old\\n[0xe9].txt\""},
        {263, "record is cut after 263 of its 800 bytes: no row; what is left holds the path \"D:\\old\\n[0xe9].txt\""},
        {264, "record 9 is cut after 264 of its 800 bytes: no row; what is left holds the path \"D:\\old\\n[0xe9].txt\""},
        {268, "record 9 is cut after 268 of its 800 bytes: no row; what is left holds the path \"D:\\old\\n[0xe9].txt\" "
              "and drive number 3"},
        {279, "record 9 is cut after 279 of its 800 bytes: no row; what is left holds the path \"D:\\old\\n[0xe9].txt\" "
              "and drive number 3"},
    };
    info2_rec a, tail;
    a.wide_path = "C:\\first.txt";
    tail.wide_path = "D:\\old\\n\xe9.txt";
    tail.ansi_path = "D:\\old\\n\xe9.txt";  // cp1252 0xE9: shown as its byte
    tail.rec_num = 9;
    tail.drive = 3;
    _inode_attributes f = facts_named("INFO2");
    for (const row& r : rows) {
        bytes b = make_info2({a, tail});
        b.resize(20 + 800 + r.present);
        std::vector<trash_entry> out;
        info2_cut_record cut;
        // True, because the whole first record gives its row; the failure of the tail is seen in
        // the cut object alone.
        ASSERT_TRUE(add_info2_records(out, b.data(), static_cast<int32_t>(b.size()), false, &f, false, &cut));
        EXPECT_EQ(out.size(), 1u) << r.present;
        EXPECT_FALSE(cut.kept) << r.present;
        EXPECT_TRUE(cut.cut) << r.present;
        EXPECT_EQ(info2_cut_text(cut), r.said);
        info2_cut_record carved;
        // The same bytes taken as carved data, with a fresh object, so that nothing from the call
        // above can show through.
        ASSERT_TRUE(add_info2_records(out, b.data(), static_cast<int32_t>(b.size()), false, &f, true, &carved));
        EXPECT_FALSE(carved.cut) << r.present;
    }
    // A tail whose fixed fields are whole but whose time is no time: no
    // row, told.
    tail.ft = 0;
    bytes b = make_info2({a, tail});
    b.resize(20 + 800 + 300);
    std::vector<trash_entry> out;
    info2_cut_record cut;
    ASSERT_TRUE(add_info2_records(out, b.data(), static_cast<int32_t>(b.size()), false, &f, false, &cut));
    EXPECT_EQ(out.size(), 1u);
    EXPECT_TRUE(cut.cut);
    EXPECT_EQ(info2_cut_text(cut), "record 9 is cut after 300 of its 800 bytes: no row; what is left holds the path "
                                   "\"D:\\old\\n[0xe9].txt\" and drive number 3");
}

// A whole record keeps its UTF-16 path as its field gives it, even where the
// data ends with its slot: only a trailing record the data cuts takes the
// ANSI path instead.
TEST(Info2, WholeRecordKeepsItsUtf16Path) {
    info2_rec r;
    r.wide_path = "C:\\" + std::string(256, 'q');  // 259 characters
    r.ansi_path = "C:\\short.txt";
    bytes b = make_info2({r});
    // 516 bytes of the path field remain, 258 units: the NUL and the last character are lost. The
    // slot, which runs from 16 to 816, is complete, so the record counts as whole.
    b.resize(16 + 800);  // the record's last 4 bytes, past its slot, are gone
    _inode_attributes f = facts_named("INFO2");
    std::vector<trash_entry> out;
    info2_cut_record cut;
    ASSERT_TRUE(add_info2_records(out, b.data(), static_cast<int32_t>(b.size()), false, &f, false, &cut));
    ASSERT_EQ(out.size(), 1u);
    // The path loses its last character, and the complete ANSI path is not used in its place.
    EXPECT_EQ(out[0].path, r.wide_path.substr(0, 258));
    EXPECT_FALSE(cut.kept);
}

// Why an INFO2 gives no record: a file cut inside its header or its first
// record is named so, and never taken for an emptied bin.
TEST(Info2, ProblemOfACutFile) {
    info2_rec r;
    r.wide_path = "C:\\a.txt";
    r.ansi_path = "C:\\a.txt";
    r.rec_num = 3;
    const bytes whole = make_info2({r});
    struct row {
        size_t length;
        std::string why;
        bool cut;
    };
    // The lengths are those of the file, hence the 20 for the header. The record number can be
    // named from 264 record bytes on, when the field at 260 is complete; at 100 the text leaves it
    // out.
    const std::vector<row> rows = {
        {1, "INFO2 file of 1 bytes is cut inside its header", true},
        {15, "INFO2 file of 15 bytes is cut inside its header", true},
        {19, "INFO2 file of 19 bytes is cut inside its header", true},
        {20 + 100, "record is cut after 100 of its 800 bytes", true},
        {20 + 264, "record 3 is cut after 264 of its 800 bytes", true},
        {20 + 795, "record 3 is cut after 795 of its 800 bytes", true},
        // A header and zeros: an emptied bin, no problem.
        {20, "", false},
    };
    for (const row& w : rows) {
        // Starts as the opposite of what is expected, so a function that left the flag alone would
        // fail in every row.
        bool cut = !w.cut;
        EXPECT_EQ(index_file_problem("INFO2", whole.data(), static_cast<int32_t>(w.length), &cut), w.why) << w.length;
        EXPECT_EQ(cut, w.cut) << w.length;
        // The two answers exclude each other: a file that is told as cut must not also pass for
        // one without records.
        EXPECT_FALSE(info2_holds_no_record(whole.data(), static_cast<int32_t>(w.length)) && w.cut) << w.length;
    }
    const bytes zeros = make_info2({});
    EXPECT_TRUE(info2_holds_no_record(zeros.data(), 20));
    // A header one byte short can't show that the bin is empty, even though every byte present
    // matches.
    EXPECT_FALSE(info2_holds_no_record(zeros.data(), 19));
    // A sound header followed by 300 zero bytes. The tail is shorter than a record, but it holds
    // nothing that could have been cut, so it counts as empty and gives no problem text.
    bytes empty_record(20 + 300, 0);
    std::copy(zeros.begin(), zeros.end(), empty_record.begin());
    EXPECT_TRUE(info2_holds_no_record(empty_record.data(), static_cast<int32_t>(empty_record.size())));
    EXPECT_EQ(index_file_problem("INFO2", empty_record.data(), static_cast<int32_t>(empty_record.size())), "");
}

TEST(Info2, SizeIsUnsigned) {
    info2_rec r;
    r.wide_path = "C:\\big";
    // The largest value of the 32-bit field. Read as signed it would be -1, and widened to 64 bits
    // a huge number instead of 4294967295.
    r.size = 0xFFFFFFFFu;
    bytes b = make_info2({r});
    trash_entry e;
    // The record is passed from its slot at 16, not from 20. The 800 bytes counted from there
    // leave out the record's last 4.
    ASSERT_TRUE(read_info2_record(e, b.data() + 16, 800));
    EXPECT_EQ(e.size, 4294967295ULL);
    // Without a length the caller answers for the record being there; the result must be the same.
    ASSERT_TRUE(read_info2_record(e, b.data() + 16));
    EXPECT_EQ(e.size, 4294967295ULL);
}

TEST(Info2, LongestPathKeptWhole) {
    info2_rec r;
    // 259 characters and the NUL fill the 260-unit field. All 820 bytes are present here, so
    // unlike the file that ends with its slot this one keeps the last character.
    r.wide_path = "C:\\" + std::string(256, 'q');  // 259 characters
    bytes b = make_info2({r});
    _inode_attributes f = facts_named("INFO2");
    std::vector<trash_entry> out;
    ASSERT_TRUE(add_info2_records(out, b.data(), static_cast<int32_t>(b.size()), false, &f, false));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].path, r.wide_path);
}

TEST(Info2, ManyRecordsShareNoFileCopy) {
    // The file is 20 + 2000 * 800 = 1600020 bytes. If every entry carried a copy of it, the list
    // would need about 3.2 GB.
    std::vector<info2_rec> recs(2000);
    for (uint32_t i = 0; i < recs.size(); ++i) {
        recs[i].rec_num = i;
        recs[i].wide_path = "C:\\f" + std::to_string(i);
    }
    _inode_attributes f = facts_named("INFO2");
    f.file_data = make_info2(recs);
    std::vector<trash_entry> out;
    // The bytes read are the ones that the facts themselves hold, as they are when a caller loads
    // a file into its facts.
    ASSERT_TRUE(add_info2_records(out, f.file_data.data(), static_cast<int32_t>(f.file_data.size()), false, &f, false));
    ASSERT_EQ(out.size(), recs.size());
    static_assert(!holds_bytes<decltype(out[0].index_inode)>);
    for (const trash_entry& e : out) ASSERT_EQ(e.index_inode.name, "INFO2");
}

// ---- short and truncated input --------------------------------------------------

TEST(RecordReaders, ShortInputGivesNothing) {
    bytes v2 = make_i_v2("C:\\a");
    bytes v1 = make_i_v1("C:\\a");
    info2_rec r;
    r.wide_path = "C:\\a";
    bytes info2 = make_info2({r});
    _inode_attributes f = facts_named("x");
    // Starts at -1, since the lengths are signed and a negative one must be refused. It stops
    // before 16, where the INFO2 header would be accepted.
    for (int32_t n = -1; n < 16; ++n) {
        // Copies of exactly n bytes, so that the sanitizer sees any overread.
        bytes a(v2.begin(), v2.begin() + std::max(0, n));
        bytes b(v1.begin(), v1.begin() + std::max(0, n));
        bytes c(info2.begin(), info2.begin() + std::max(0, n));
        std::vector<trash_entry> out;
        // n is passed as it is, so at -1 and 0 the reader gets an empty vector, whose pointer must
        // not be followed.
        EXPECT_FALSE(add_i_record_v2(out, a.data(), n, false, &f)) << n;
        EXPECT_FALSE(add_i_record_v1(out, b.data(), n, false, &f)) << n;
        EXPECT_FALSE(add_info2_records(out, c.data(), n, false, &f, false)) << n;
        EXPECT_FALSE(is_info2_header(c.data(), n)) << n;
        EXPECT_TRUE(out.empty());
    }
}

// Tries every length from 0 to the full 1620 bytes, so each field boundary of the header and of
// both records is crossed one byte at a time.
TEST(RecordReaders, EveryCutOfAnInfo2FileStaysInBounds) {
    std::vector<info2_rec> recs(2);
    recs[0].wide_path = "C:\\a";
    recs[1].wide_path = "C:\\" + std::string(255, 'b');
    bytes full = make_info2(recs);
    _inode_attributes f = facts_named("INFO2");
    for (size_t n = 0; n <= full.size(); ++n) {
        // A fresh copy of exactly n bytes. Passing the full buffer with a smaller length would
        // hide an overread, because the bytes behind it would still be valid memory.
        bytes cut(full.begin(), full.begin() + n);
        std::vector<trash_entry> out;
        // The result is not checked, as it rightly changes with n; what counts is that no read
        // leaves the copy.
        add_info2_records(out, cut.data(), static_cast<int32_t>(n), false, &f, false);
        EXPECT_LE(out.size(), 2u);
    }
}

// ---- text forms -----------------------------------------------------------------

TEST(TrashEntry, VersionTexts) {
    trash_entry e;
    const std::pair<uint32_t, const char*> rows[] = {{0, "WinXP"}, {1, "Win7 or 8"}, {2, "Win10"}, {3, "unk"}};
    for (const auto& r : rows) {
        e.version = r.first;
        EXPECT_STREQ(e.get_ver(), r.second);
    }
}

TEST(TrashEntry, ResetKeepsIndexFacts) {
    trash_entry e;
    e.path = "x";
    e.size = 5;
    e.resolved = 1;
    e.index_inode.name = "$IABC";
    e.payload_inode.name = "$RABC";
    e.payload_inode.full_path = "p";
    // Clears what was read from a record and what was found of its payload. The index file's facts
    // stay, so an entry can be filled again without setting them a second time.
    e.reset();
    EXPECT_TRUE(e.path.empty());
    EXPECT_EQ(e.size, 0u);
    EXPECT_EQ(e.resolved, 0);
    EXPECT_EQ(e.index_inode.name, "$IABC");
    EXPECT_TRUE(e.payload_inode.name.empty());
    EXPECT_TRUE(e.payload_inode.full_path.empty());
}

// Compares the whole text, so spacing, line order and the final line break are part of what is
// fixed here.
TEST(TrashEntry, DumpText) {
    trash_entry e;
    e.version = 1;
    e.path = "C:\\a.txt";
    e.rec_num = 7;
    e.drive_num = 2;
    // The value counts 100 ns units, so its last seven digits, 7890000, are the fraction .789 of a
    // second in the expected text.
    e.deleted_time = ft_2019;
    // 300 is 0x12c and is printed with zeros to eight hex digits.
    e.size = 300;
    std::ostringstream out;
    dump_trash_entry(e, out, nullptr);
    EXPECT_EQ(out.str(),
              "type:  Post WinXP, Pre Win10\n"
              "name:  C:\\a.txt\n"
              "rec#:  7\n"
              "drv#:  2\n"
              "time:  132011876967890000 [2019-05-01 12:34:56.789]\n"
              "size:  300 [0x0000012c]\n");
}
