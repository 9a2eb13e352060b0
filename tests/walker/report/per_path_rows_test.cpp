// Per-path rows: the layout, one row per long name, the entry's shared cells
// and the routing to the other forms. Each case runs in its own process, so
// each builds its own layout.
#include "walker/report/per_path_rows.h"

#include <gtest/gtest.h>

#include <sstream>

#include "report_fixture.h"
#include "support/test_support.h"
#include "walker/report/entry_rows.h"
#include "walker/report/path_only_line.h"

namespace {

using namespace rowfx;

// Leaves the number base at its default, which the cells below show to be hexadecimal. Without
// whitespace fill, cells can be compared exactly.
void per_path_options(mft_entries_ctx& o)
{
    o.csv_per_path_output = 1;
    o.csv = 1;
    o.delimiter = "|";
    o.no_whitespace = 1;
    o.pair_datetime = 1;
}

// Record 0x1c in use: "Long Name.txt" and its DOS name under the root,
// 2 bytes of unnamed data and a named stream of 42 bytes.
MFT_metadata one_file()
{
    // The two name bases lie 10 s and 20 s after k_t0 and fn_bytes adds 1 s for the modify time,
    // so the long name shows second 11 and the DOS name second 21. Distinct values reveal a swap
    // of the two column groups.
    recb::record rec(0x1c);
    rec.resident(0x10, 0, u"", si_bytes());
    rec.resident(0x80, 1, u"", {'h', 'i'});
    rec.resident(0x80, 4, u"ads", std::vector<uint8_t>(42, 'a'));
    rec.resident(0x30, 2, u"", fn_bytes((2ull << 48) | 5, u"Long Name.txt", 1, k_t0 + 10 * k_sec));
    rec.resident(0x30, 3, u"", fn_bytes((2ull << 48) | 5, u"LONGNA~1.TXT", 2, k_t0 + 20 * k_sec));
    MFT_metadata m = decode(rec, 0x1c);
    set_parent_paths(m, L"[root]\\");
    return m;
}

// The table takes the first line as its header, so the context must still have its header pending.
// A second call on the same context would read a data row as the header unless header_pending is
// set again. The entry is not const because writing can add to it, as the stub case shows.
table rows_of(MFT_metadata& m, mft_entries_ctx& o, const std::wstring* stream = nullptr)
{
    std::ostringstream out;
    write_entry_per_path(m, out, o, stream);
    return table(out.str(), o.delimiter);
}

}  // namespace

TEST(PerPathRows, FullLayoutAndOneRow)
{
    mft_entries_ctx o;
    per_path_options(o);
    // Unpaired times take a date and a time column each. The paired layout without optional
    // columns has 26 columns, 12 of them times (SI, FN and FN8.3, four each), so splitting them
    // gives 26 + 12 = 38.
    o.pair_datetime = 0;
    o.no_whitespace = 0;
    MFT_metadata m = one_file();
    std::ostringstream out;
    write_entry_per_path(m, out, o, nullptr);
    const auto all = lines(out.str());
    ASSERT_EQ(all.size(), 2u);
    const auto header = split(all[0], "|");
    ASSERT_EQ(header.size(), 38u);
    // Four record and parent columns, then eight SI and FN times in two columns each: 4 + 16 puts
    // the type at index 20.
    EXPECT_EQ(header[20], "type               ");
    EXPECT_EQ(header[0], "MFT entry ");
    EXPECT_EQ(header[4], "SI mdate  ");
    EXPECT_EQ(header[5], " mtime-UTC   ");
    EXPECT_EQ(header[37], std::string("summary stats") + std::string(87, ' '));
    EXPECT_EQ(split(all[1], "|").size(), 38u);
    // The header goes out once per context; the flag is cleared with it, so later entries add rows
    // only.
    EXPECT_EQ(o.header_pending, 0);
}

TEST(PerPathRows, PairedLayoutOptionalColumnsAndCells)
{
    mft_entries_ctx o;
    per_path_options(o);
    o.include_zone_info = 1;
    o.host_name = "pc";
    o.copy_files = 1;
    o.include_header = 1;
    o.copied_path = L"out\\copy.txt";
    MFT_metadata m = one_file();
    m.zone_info["ZoneId"] = "3";
    // Replaces the kept bytes only. The header data cell shows these four, while the size cell and
    // the summary still say 2, so neither is taken from the length of this buffer.
    for (auto& [key, a] : m.attributes)
        if (a.label == "unnamed data") a.data = {0x4D, 0x5A, 0x90, 0x00};
    const table t = rows_of(m, o);
    EXPECT_EQ(t.header,
              std::vector<std::string>({"MFT entry", "mft seqnum", "parent MFT", "par seqnum", "SI modify-UTC",
                                        "SI access-UTC", "SI MFTchanged-UTC", "SI created-UTC", "FN modify-UTC",
                                        "FN access-UTC", "FN MFTchanged-UTC", "FN created-UTC", "type", "ext", "size",
                                        "name", "path", "sym link", "object ID", "ADS metadata", "ZoneInfo",
                                        "Time warning", "hostname", "FN8.3 modify-UTC", "FN8.3 access-UTC",
                                        "FN8.3 MFTchanged-UTC", "FN8.3 created-UTC", "extracted file path",
                                        "summary stats", "header data"}));
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(t.at(0, "MFT entry"), "0x0000001c");
    EXPECT_EQ(t.at(0, "mft seqnum"), "0x0005");
    // The parent reference (2 << 48) | 5 is split over two cells: record 5 here, sequence 2 in the
    // next.
    EXPECT_EQ(t.at(0, "parent MFT"), "0x00000005");
    EXPECT_EQ(t.at(0, "par seqnum"), "0x0002");
    EXPECT_EQ(t.at(0, "SI modify-UTC"), "2020-01-01 00:00:01.000");
    EXPECT_EQ(t.at(0, "SI created-UTC"), "2020-01-01 00:00:00.000");
    EXPECT_EQ(t.at(0, "FN modify-UTC"), "2020-01-01 00:00:11.000");
    EXPECT_EQ(t.at(0, "FN8.3 modify-UTC"), "2020-01-01 00:00:21.000");
    EXPECT_EQ(t.at(0, "type"), "file");
    EXPECT_EQ(t.at(0, "ext"), "txt");
    EXPECT_EQ(t.at(0, "size"), "0x00000002");
    EXPECT_EQ(t.at(0, "name"), "Long Name.txt");
    EXPECT_EQ(t.at(0, "path"), "[root]\\");
    // The DOS name gets no row of its own; it is told here and through the FN8.3 time columns.
    EXPECT_EQ(t.at(0, "sym link"), "DOS_name [LONGNA~1.TXT]");
    EXPECT_EQ(t.at(0, "ADS metadata"), "ads [sz:0x2a]");
    EXPECT_EQ(t.at(0, "ZoneInfo"), "{zone_info={\"ZoneId\":\"3 [internet]\"}}");
    EXPECT_EQ(t.at(0, "hostname"), "pc");
    EXPECT_EQ(t.at(0, "extracted file path"), "out\\copy.txt");
    EXPECT_EQ(t.at(0, "header data"), "4d 5a 90 00");
    EXPECT_EQ(t.at(0, "summary stats"),
              "[unnamed data : sz: 0x0002]; [ads : ads : sz: 0x002a]; [logfile_seqnum: 0x001234]; "
              "[security_id: 0x0101]");
}

TEST(PerPathRows, AdsSizeByNumberBase)
{
    // The stream holds 42 bytes, 0x2a. Hexadecimal is padded to eight digits when whitespace fill
    // is on and unpadded when it is off; decimal is plain.
    struct row {
        uint8_t hex, no_whitespace;
        const char* text;
    } rows[] = {{1, 0, "ads [sz:0x0000002a]"}, {0, 0, "ads [sz:42]"}, {1, 1, "ads [sz:0x2a]"}};
    mft_entries_ctx o;
    per_path_options(o);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        o.hexadecimal = r.hex;
        o.no_whitespace = r.no_whitespace;
        o.delimiter = "|";
        // Each round needs a header again, because rows_of reads the first line as one.
        o.header_pending = 1;
        MFT_metadata m = one_file();
        std::string cell = rows_of(m, o).at(0, "ADS metadata");
        while (!cell.empty() && cell.back() == ' ') cell.pop_back();  // the column's fill
        EXPECT_EQ(cell, r.text);
    }
}

TEST(PerPathRows, HardLinksAndHiddenDosNames)
{
    mft_entries_ctx o;
    per_path_options(o);
    // Hiding the DOS name times removes their four columns: 26 - 4 = 22.
    o.hide_dos_fn_times = 1;
    recb::record rec(0x30);
    rec.resident(0x10, 0, u"", si_bytes());
    // The name contains the delimiter. It has to come out as "a;b.txt", or the row would gain a
    // cell and shift those after it.
    rec.resident(0x30, 2, u"", fn_bytes((1ull << 48) | 0x40, u"a|b.txt", 1, k_t0 + 10 * k_sec));
    rec.resident(0x30, 3, u"", fn_bytes((1ull << 48) | 0x41, u"c.log", 1, k_t0 + 20 * k_sec));
    rec.resident(0x30, 4, u"", fn_bytes((1ull << 48) | 0x41, u"C~1.LOG", 2, k_t0));
    MFT_metadata m = decode(rec, 0x30);
    m.parents.at(mft_inode_t((1ull << 48) | 0x40)).note = L"[root]\\one\\";
    m.parents.at(mft_inode_t((1ull << 48) | 0x41)).note = L"<path corrupted>";
    const table t = rows_of(m, o);
    EXPECT_EQ(t.header.size(), 22u);
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(t.at(0, "name"), "a;b.txt");
    EXPECT_EQ(t.at(0, "ext"), "txt");
    EXPECT_EQ(t.at(0, "parent MFT"), "0x00000040");
    EXPECT_EQ(t.at(0, "path"), "[root]\\one\\");
    EXPECT_EQ(t.at(0, "FN modify-UTC"), "2020-01-01 00:00:11.000");
    EXPECT_EQ(t.at(1, "name"), "c.log");
    EXPECT_EQ(t.at(1, "ext"), "log");
    EXPECT_EQ(t.at(1, "parent MFT"), "0x00000041");
    EXPECT_EQ(t.at(1, "path"), "<path corrupted>");
    EXPECT_EQ(t.at(1, "FN modify-UTC"), "2020-01-01 00:00:21.000");
    // Both rows carry the entry's totals. There are three names, but the DOS name is not counted,
    // so the number is 2; the two parents 0x40 and 0x41 give the roots.
    for (size_t r = 0; r < 2; ++r) EXPECT_EQ(t.at(r, "sym link"), "multinames [2]; multiroots [2]");
    EXPECT_EQ(t.at(0, "SI modify-UTC"), t.at(1, "SI modify-UTC"));
}

TEST(PerPathRows, StubObjectIdsAndParentZero)
{
    mft_entries_ctx o;
    per_path_options(o);
    recb::record rec(0x1c);
    rec.resident(0x10, 0, u"", si_bytes());
    // An entry without any name still gets one row, with parent 5, sequence 0 and empty name
    // cells. The writer does this by adding a "stub" name and a parent under the all-ones
    // reference, and both remain in the entry afterwards.
    MFT_metadata stub = decode(rec, 0x1c);
    table t = rows_of(stub, o);
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(t.at(0, "parent MFT"), "0x00000005");
    EXPECT_EQ(t.at(0, "par seqnum"), "0x0000");
    for (const char* c : {"type", "ext", "name", "path", "size", "summary stats"}) EXPECT_EQ(t.at(0, c), "") << c;
    EXPECT_TRUE(stub.file_names.count("stub"));
    EXPECT_TRUE(stub.parents.count(mft_inode_t(~0ull)));

    recb::record ids(0x1d);
    ids.resident(0x10, 0, u"", si_bytes());
    ids.resident(0x40, 1, u"", std::vector<uint8_t>(16, 0));
    std::vector<uint8_t> a(16, 0), b(16, 0);
    // The first GUID group is stored little-endian, so byte 0 = 1 reads 00000001, while byte 15
    // gives the last two digits, ab. The all-zero ID added before these two is left out of the
    // cell.
    a[0] = 1, b[15] = 0xAB;
    ids.resident(0x40, 2, u"", a);
    ids.resident(0x40, 3, u"", b);
    // A parent reference of 0 is shown as record 5, the root.
    ids.resident(0x30, 4, u"", fn_bytes(0, u"orphan", 1, k_t0));
    MFT_metadata m = decode(ids, 0x1d);
    mft_entries_ctx second;  // a header again, for the table
    per_path_options(second);
    t = rows_of(m, second);
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(t.at(0, "object ID"), "00000001-0000-0000-0000-000000000000; 00000000-0000-0000-0000-0000000000ab");
    EXPECT_EQ(t.at(0, "parent MFT"), "0x00000005");
    EXPECT_EQ(t.at(0, "path"), "");
}

TEST(PerPathRows, NameInAnExtensionRecord)
{
    // Only the first of the two names is merged into the base, so there is one row, yet the count
    // is 2: the other name is found through the attached source. The entry cell names the holding
    // record 0x2b (43), and refinode gives the base 0x2a (42).
    const extension_source source({u"far.txt", u"far2.txt"}, k_t0);
    for (uint8_t hex : {1, 0}) {
        mft_entries_ctx o;
        per_path_options(o);
        source.attach(o);
        o.hexadecimal = hex;
        MFT_metadata m = source.base();
        const table t = rows_of(m, o);
        ASSERT_EQ(t.rows.size(), 1u);
        EXPECT_EQ(t.at(0, "MFT entry"), hex ? "0x0000002b" : "43");
        EXPECT_EQ(t.at(0, "sym link"), hex ? "multinames [2]; refinode: [0x2a]" : "multinames [2]; refinode: [42]");
    }
}

TEST(PerPathRows, RoutesToTheOtherForms)
{
    const std::wstring stream = L"ads";
    for (int form = 0; form < 2; ++form) {
        mft_entries_ctx a, b;
        a.filepath_only_output = b.filepath_only_output = form;
        // Each side gets its own entry and context, since writing can change both and the second
        // output would then differ.
        MFT_metadata m1 = one_file(), m2 = one_file();
        std::ostringstream via, direct;
        write_entry_per_path(m1, via, a, &stream);
        if (form) write_entry_path_only(m2, direct, b, &stream);
        else write_entry_row(m2, direct, b, &stream);
        // Two empty outputs would also be equal, so this rules out a comparison that proves
        // nothing.
        EXPECT_FALSE(direct.str().empty());
        EXPECT_EQ(via.str(), direct.str());
    }
    mft_entries_ctx o;
    per_path_options(o);
    MFT_metadata m = one_file();
    EXPECT_EQ(rows_of(m, o, &stream).at(0, "name"), "Long Name.txt:ads");
}

// Under another form's header no layout of this form exists yet: its cells
// are all dropped, the row holds the other header's count of empty cells.
// The positions are process-wide, so the case needs a process of its own
// (CTest gives each case one).
TEST(PerPathRows, NoLayoutNoCells)
{
    if (::testing::UnitTest::GetInstance()->test_to_run_count() > 1)
        VOK_SKIP() << "needs a process of its own: run it alone or through CTest";
    mft_entries_ctx o;
    per_path_options(o);
    // With no header pending the per-path layout is never built. The two cells registered below
    // stand for the other form's header, and two empty cells are one delimiter and a line end.
    o.header_pending = 0;
    o.header_cells.emplace_back("a", 0);
    o.header_cells.emplace_back("b", 0);
    MFT_metadata m = one_file();
    std::ostringstream out;
    write_entry_per_path(m, out, o, nullptr);
    EXPECT_EQ(out.str(), "|\n");
}
