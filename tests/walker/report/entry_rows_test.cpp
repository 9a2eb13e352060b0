// Default table and CSV rows: groups per parent and holding record, the
// MACB letters of each timestamp and the notes of the entry.
#include "walker/report/entry_rows.h"

#include <gtest/gtest.h>

#include <sstream>

#include "report_fixture.h"

namespace {

using namespace rowfx;

// With no padding and one date/time column, cells can be compared as exact strings. The delimiter
// set here is also the one rows_of() hands to the table parser, so both sides stay in step.
void csv_options(mft_entries_ctx& o)
{
    o.csv = 1;
    o.delimiter = ",";
    o.no_whitespace = 1;
    o.pair_datetime = 1;
}

// Record 0x1c: "Report.PDF" and its 8.3 name under the root, all SI times
// k_t0, all FN times k_t0 + 10 s.
MFT_metadata named_file(uint16_t flags = 1)
{
    recb::record rec(0x1c, flags);
    rec.resident(0x10, 0, u"", recb::std_info_value(k_t0, k_t0, k_t0, k_t0));
    rec.resident(0x80, 1, u"", {'x'});
    // A file reference keeps the sequence number in its top 16 bits and the record number in the
    // low 48, so (2 << 48) | 5 must come back as parent 0x00000005 with sequence 2.
    std::vector<uint8_t> fn = recb::fn_value((2ull << 48) | 5, u"Report.PDF", 1, k_t0 + 10 * k_sec);
    std::vector<uint8_t> dos = recb::fn_value((2ull << 48) | 5, u"REPORT~1.PDF", 2, k_t0 + 10 * k_sec);
    // Offsets 8, 0x10, 0x18 and 0x20 of a $FILE_NAME value are its created, modified, MFT-changed
    // and accessed times. Making all four equal folds them into a single row with the full [macb]
    // set.
    for (auto* v : {&fn, &dos})
        for (uint32_t at : {8u, 0x10u, 0x18u, 0x20u}) recb::put64(*v, at, k_t0 + 10 * k_sec);
    rec.resident(0x30, 2, u"", fn);
    rec.resident(0x30, 3, u"", dos);
    MFT_metadata m = decode(rec, 0x1c);
    set_parent_paths(m, L"[root]\\");
    return m;
}

// The header goes out once per options object and cells are looked up by column title, so each
// call needs options whose header is still pending.
table rows_of(MFT_metadata& m, mft_entries_ctx& o)
{
    std::ostringstream out;
    write_entry_row(m, out, o, nullptr);
    return table(out.str(), o.delimiter);
}

}  // namespace

TEST(EntryRows, LongAndDosNameAtTwoTimes)
{
    for (uint8_t hide : {0, 1}) {
        mft_entries_ctx o;
        csv_options(o);
        o.hide_dos_fn_times = hide;
        MFT_metadata m = named_file();
        const table t = rows_of(m, o);
        EXPECT_EQ(t.header, std::vector<std::string>({"mft entry", "mft seqnum", "parent mft", "par seqnum", "type",
                                                      "ext", "ref", "date/time-utc", "MACB", "other info", "name",
                                                      "path", "various data types"}));
        // Two names at two distinct times give four rows; hiding the 8.3 times leaves the long
        // name's two.
        ASSERT_EQ(t.rows.size(), hide ? 2u : 4u);
        struct want {
            const char* time;
            const char* macb;
            const char* type;
            const char* name;
        };
        // The long name and its 8.3 twin share one group, so rows run by time first and by name
        // within a time. The SI time is repeated for both names.
        const std::vector<want> all = {{"2020-01-01 00:00:00.000", "si:[macb]", "file", "Report.PDF"},
                                       {"2020-01-01 00:00:00.000", "si:[macb]", "file (FN 8.3)", "REPORT~1.PDF"},
                                       {"2020-01-01 00:00:10.000", "fn:[macb]", "file", "Report.PDF"},
                                       {"2020-01-01 00:00:10.000", "fn8.3[macb]", "file (FN 8.3)", "REPORT~1.PDF"}};
        std::vector<want> wanted = all;
        if (hide) wanted = {all[0], all[2]};
        for (size_t i = 0; i < wanted.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(t.at(i, "date/time-utc"), wanted[i].time);
            EXPECT_EQ(t.at(i, "MACB"), wanted[i].macb);
            EXPECT_EQ(t.at(i, "type"), wanted[i].type);
            EXPECT_EQ(t.at(i, "name"), wanted[i].name);
            EXPECT_EQ(t.at(i, "mft entry"), "0x0000001c");
            EXPECT_EQ(t.at(i, "mft seqnum"), "5");
            EXPECT_EQ(t.at(i, "parent mft"), "0x00000005");
            EXPECT_EQ(t.at(i, "par seqnum"), "2");
            // The extension comes out in lower case, and the 8.3 row shows the same one as the
            // long name.
            EXPECT_EQ(t.at(i, "ext"), "pdf");
            EXPECT_EQ(t.at(i, "path"), "[root]\\");
            EXPECT_EQ(t.at(i, "various data types"),
                      "[unnamed data : sz: 0x0001]; [logfile_seqnum: 0x001234]; [security_id: 0x0101]");
        }
    }
}

TEST(EntryRows, HardLinksGroupPerParent)
{
    mft_entries_ctx o;
    csv_options(o);
    recb::record rec(0x30);
    rec.resident(0x10, 0, u"", recb::std_info_value(k_t0, k_t0, k_t0, k_t0));
    rec.resident(0x30, 2, u"", fn_bytes((1ull << 48) | 0x40, u"a.txt", 1, k_t0));
    rec.resident(0x30, 3, u"", fn_bytes((1ull << 48) | 0x41, u"b.txt", 1, k_t0));
    MFT_metadata m = decode(rec, 0x30);
    // Parents are keyed by the whole 64-bit reference, sequence number included; at() throws if
    // decoding did not record that parent. Two different notes let the path column prove which
    // parent a row belongs to.
    m.parents.at(mft_inode_t((1ull << 48) | 0x40)).note = L"[root]\\one\\";
    m.parents.at(mft_inode_t((1ull << 48) | 0x41)).note = L"[root]\\two\\";
    m.zone_info["ZoneId"] = "3";
    const table t = rows_of(m, o);
    ASSERT_EQ(t.rows.size(), 8u);  // per name: k_t0 (SI and FN b) and three more FN times
    EXPECT_EQ(t.at(0, "name"), "a.txt");
    EXPECT_EQ(t.at(0, "path"), "[root]\\one\\");
    EXPECT_EQ(t.at(0, "parent mft"), "0x00000040");
    // Rows 0 to 3 belong to "a.txt" and rows 4 to 7 to "b.txt": a group is finished before the
    // next parent starts.
    EXPECT_EQ(t.at(4, "name"), "b.txt");
    EXPECT_EQ(t.at(4, "path"), "[root]\\two\\");
    // The name's creation time equals k_t0, where all four SI times also lie, so both sources
    // share the row; the name's other three times fall on later rows.
    EXPECT_EQ(t.at(0, "MACB"), "si:[macb]; fn:[...b]");
    EXPECT_EQ(t.at(0, "other info"), "multinames [2]; multiroots [2]; ZoneInfo {'ZoneId':'3 [internet]'}");
    // This record has no $DATA attribute, and the cell is then wholly empty, without even the
    // sequence number and security id seen for named_file().
    EXPECT_EQ(t.at(0, "various data types"), "");
}

// Two names of one record in one folder: each keeps its own MACB letters at a
// time they share ("b.txt" changed later than "a.txt", not at its time).
TEST(EntryRows, HardLinksInOneFolderKeepTheirOwnTimes)
{
    mft_entries_ctx o;
    csv_options(o);
    recb::record rec(0x30);
    rec.resident(0x10, 0, u"", recb::std_info_value(k_t0, k_t0, k_t0, k_t0));
    std::vector<uint8_t> a = recb::fn_value((1ull << 48) | 0x40, u"a.txt", 1);
    std::vector<uint8_t> b = recb::fn_value((1ull << 48) | 0x40, u"b.txt", 1);
    for (auto* v : {&a, &b})
        for (uint32_t at : {8u, 0x10u, 0x18u, 0x20u}) recb::put64(*v, at, k_t0 + 10 * k_sec);
    // Offset 0x18 is the MFT-changed time, so "b.txt" loses its "c" at 10 s, giving [ma.b], and
    // gains a row of its own at 20 s, giving [..c.].
    recb::put64(b, 0x18, k_t0 + 20 * k_sec);
    rec.resident(0x30, 2, u"", a);
    rec.resident(0x30, 3, u"", b);
    MFT_metadata m = decode(rec, 0x30);
    set_parent_paths(m, L"[root]\\one\\");
    const table t = rows_of(m, o);
    struct want {
        const char* time;
        const char* macb;
        const char* name;
    };
    const std::vector<want> wanted = {{"2020-01-01 00:00:00.000", "si:[macb]", "a.txt"},
                                      {"2020-01-01 00:00:10.000", "fn:[macb]", "a.txt"},
                                      {"2020-01-01 00:00:00.000", "si:[macb]", "b.txt"},
                                      {"2020-01-01 00:00:10.000", "fn:[ma.b]", "b.txt"},
                                      {"2020-01-01 00:00:20.000", "fn:[..c.]", "b.txt"}};
    // "a.txt" has two distinct times and "b.txt" three, hence five rows, grouped by name even
    // though the folder is the same.
    ASSERT_EQ(t.rows.size(), wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.at(i, "date/time-utc"), wanted[i].time);
        EXPECT_EQ(t.at(i, "MACB"), wanted[i].macb);
        EXPECT_EQ(t.at(i, "name"), wanted[i].name);
        EXPECT_EQ(t.at(i, "parent mft"), "0x00000040");
        EXPECT_EQ(t.at(i, "path"), "[root]\\one\\");
        // Both names have one parent, so only the name count is noted and "multiroots" stays away.
        EXPECT_EQ(t.at(i, "other info"), "multinames [2]");
    }
}

TEST(EntryRows, StubAndDeletedDirectory)
{
    mft_entries_ctx o;
    csv_options(o);
    // Flag 2 alone is a directory that is not in use, so the type cell must say "del".
    recb::record rec(0x1c, 2);
    rec.resident(0x10, 0, u"", si_bytes());
    MFT_metadata m = decode(rec, 0x1c);
    const table t = rows_of(m, o);
    ASSERT_EQ(t.rows.size(), 4u);
    // The first entry has no attributes: the full column set.
    EXPECT_EQ(t.header, std::vector<std::string>({"mft entry", "mft seqnum", "parent mft", "par seqnum", "type",
                                                  "ext", "ref", "size data", "date/time-utc", "MACB", "data type",
                                                  "other info", "name", "path", "various data types"}));
    EXPECT_EQ(t.at(0, "name"), "<no filename attribute>");
    // Without a name there is no parent reference to read; the row still shows record 5, the root,
    // with sequence 0 and an empty path.
    EXPECT_EQ(t.at(0, "parent mft"), "0x00000005");
    EXPECT_EQ(t.at(0, "par seqnum"), "0");
    EXPECT_EQ(t.at(0, "path"), "");
    EXPECT_EQ(t.at(0, "type"), "del");
    EXPECT_EQ(t.at(0, "ext"), "none");
    EXPECT_EQ(t.at(0, "MACB"), "si:[...b]");
    // The entry itself is changed: after the rows are written, its name map holds a "stub" key.
    EXPECT_TRUE(m.file_names.count("stub"));
}

TEST(EntryRows, Extensions)
{
    // Only text after the last dot counts, in lower case, so "x.tar.GZ" gives "gz". A leading dot
    // starts no extension, and a directory (flags 3) has none even when its name contains a dot.
    struct row {
        const char16_t* name;
        uint16_t flags;
        const char* ext;
    } rows[] = {{u".profile", 1, "none"}, {u"a.b", 3, "none"}, {u"Report.PDF", 1, "pdf"}, {u"noext", 1, "none"},
                {u"x.tar.GZ", 0, "gz"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.ext);
        recb::record rec(0x1c, r.flags);
        rec.resident(0x30, 2, u"", fn_bytes((2ull << 48) | 5, r.name, 1, k_t0));
        EXPECT_EQ(entry_extension(decode(rec, 0x1c)), r.ext);
    }
}

TEST(EntryRows, ExtensionNameAndNothingWithoutSi)
{
    const extension_source source({u"far.txt"}, k_t0 + 7 * k_sec);
    mft_entries_ctx o;
    csv_options(o);
    source.attach(o);
    MFT_metadata m = source.base();
    MFT_metadata no_si = m;
    // Only the copy loses its $STANDARD_INFORMATION; m stays complete for the second half. The
    // skipped entry must not use up the header either, because rows_of() below reuses the same
    // options.
    no_si.standard_info.clear();
    std::ostringstream nothing;
    write_entry_row(no_si, nothing, o, nullptr);
    EXPECT_EQ(nothing.str(), "");
    const table t = rows_of(m, o);
    ASSERT_EQ(t.rows.size(), 8u);
    // The row carries the number of the extension record that holds the name, 0x2b, and the note
    // leads back to the base record 0x2a.
    EXPECT_EQ(t.at(0, "mft entry"), "0x0000002b");
    EXPECT_EQ(t.at(0, "other info"), "refinode [0x2a]");
}

TEST(EntryRows, LineEndsInNamesStayInTheirRow)
{
    mft_entries_ctx o;  // the padded table
    recb::record rec(0x1c);
    rec.resident(0x10, 0, u"", recb::std_info_value(k_t0, k_t0, k_t0, k_t0));
    rec.resident(0x30, 2, u"", fn_bytes((2ull << 48) | 5, u"two\nlines", 1, k_t0));
    MFT_metadata m = decode(rec, 0x1c);
    set_parent_paths(m, L"[root]\\a\r\nb\\");
    std::ostringstream out;
    write_entry_row(m, out, o, nullptr);
    const auto all = lines(out.str());
    // One header and four rows: the name's first time coincides with the SI times at k_t0, the
    // other three stand alone. A raw line end would raise this count.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_NE(all[1].find("two[LF]lines"), std::string::npos);
    // A CR LF pair becomes one marker, not two.
    EXPECT_NE(all[1].find("[root]\\a[CRLF]b\\"), std::string::npos);
    // Equal cell counts show that the replaced text did not shift or add columns.
    EXPECT_EQ(split(all[1], " | ").size(), split(all[0], " | ").size());
}
