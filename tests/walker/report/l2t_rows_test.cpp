// log2timeline rows of decoded entries: which names and times give lines,
// and their notes.
#include "walker/report/l2t_rows.h"

#include <gtest/gtest.h>

#include <sstream>

#include "report_fixture.h"

namespace {

using namespace rowfx;

// The header is switched off so that row indexes start at 0; a test that wants it sets the flag
// again. Commas inside values are to become spaces, as rows_of() splits on every comma and expects
// 16 cells.
void l2t_options(mft_entries_ctx& o)
{
    o.csvl2t = 1;
    o.delimiter = ",";
    o.scrub_char = ',';
    o.scrub_replacement = ' ';
    o.program_name = "vok";
    o.host_name = "host";
    o.pair_datetime = 1;
    o.header_pending = 0;
}

// Record 0x1c: "Long Name.txt" and "LONGNA~1.TXT" under the root, SI at
// k_t0 + 0..3 s, the long name at k_t0 + 10 s, the 8.3 name at + 20 s.
MFT_metadata one_file(uint16_t flags = 1)
{
    recb::record rec(0x1c, flags);
    rec.resident(0x10, 0, u"", si_bytes());
    rec.resident(0x30, 2, u"", fn_bytes((2ull << 48) | 5, u"Long Name.txt", 1, k_t0 + 10 * k_sec));
    rec.resident(0x30, 3, u"", fn_bytes((2ull << 48) | 5, u"LONGNA~1.TXT", 2, k_t0 + 20 * k_sec));
    MFT_metadata m = decode(rec, 0x1c);
    set_parent_paths(m, L"[root]\\");
    return m;
}

std::vector<std::vector<std::string>> rows_of(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    for (const auto& line : lines(text)) rows.push_back(split(line, ","));
    return rows;
}

}  // namespace

TEST(L2tRows, HeaderAndOneLine)
{
    mft_entries_ctx o;
    l2t_options(o);
    o.header_pending = 1;
    o.hide_dos_fn_times = 1;
    MFT_metadata m = one_file();
    std::ostringstream out;
    write_entry_l2t(m, out, o);
    const auto rows = lines(out.str());
    // One header, four $SI lines and four $FN lines; the 8.3 name is hidden.
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0],
              "date/time,timezone,MACB,source,sourcetype,type,user,host,short,desc,version,filename,inode,notes,format,"
              "extra");
    // Each time has a line of its own, with a dot for every letter that does not apply. The first
    // is the creation time at k_t0; row 8 is the long name's access time, 10 + 3 s.
    EXPECT_EQ(rows[1],
              " 2020-01-01 00:00:00.000,UTC,...B,FILE,NTFS$MFT,$SI: [...B],,host,Long Name.txt,[root]\\Long Name.txt,2,,"
              "0x0000001c,file,vok (brevint),");
    EXPECT_EQ(rows[8],
              " 2020-01-01 00:00:13.000,UTC,.A..,FILE,NTFS$MFT,$FN: [.A..],,host,Long Name.txt,[root]\\Long Name.txt,2,,"
              "0x0000001c,file,vok (brevint),");
    EXPECT_EQ(o.header_pending, 0);
}

// Each name repeats the SI lines; the 8.3 name's lines are "$FN8.3:" with
// the note "FN8.3"; "-hide_dos_fntimes" drops them all.
TEST(L2tRows, LongAndDosNames)
{
    for (uint8_t hide : {0, 1}) {
        mft_entries_ctx o;
        l2t_options(o);
        o.hide_dos_fn_times = hide;
        MFT_metadata m = one_file();
        std::ostringstream out;
        write_entry_l2t(m, out, o);
        const auto rows = rows_of(out.str());
        ASSERT_EQ(rows.size(), hide ? 8u : 16u);
        std::vector<std::string> types, shorts, notes;
        for (const auto& r : rows) {
            ASSERT_EQ(r.size(), 16u);
            // Only the part before the first space is kept, so "$SI: [...B]" compares as "$SI:"
            // whatever letters follow.
            types.push_back(r[5].substr(0, r[5].find(' ')));
            shorts.push_back(r[8]);
            notes.push_back(r[13]);
        }
        if (hide) {
            EXPECT_EQ(types, std::vector<std::string>({"$SI:", "$SI:", "$SI:", "$SI:", "$FN:", "$FN:", "$FN:", "$FN:"}));
            continue;
        }
        // "LONGNA~1.TXT" sorts before "Long Name.txt" in the name map.
        EXPECT_EQ(types, std::vector<std::string>({"$SI:", "$SI:", "$SI:", "$SI:", "$FN8.3:", "$FN8.3:", "$FN8.3:",
                                                   "$FN8.3:", "$SI:", "$SI:", "$SI:", "$SI:", "$FN:", "$FN:", "$FN:",
                                                   "$FN:"}));
        // Upper-case "O" (0x4f) comes before lower-case "o" (0x6f), which puts the 8.3 name's
        // eight lines at 0 to 7 and the long name's at 8 to 15.
        EXPECT_EQ(shorts[0], "LONGNA~1.TXT");
        EXPECT_EQ(shorts[8], "Long Name.txt");
        EXPECT_EQ(notes[0], "file; FN8.3");
        EXPECT_EQ(notes[8], "file");
    }
}

TEST(L2tRows, NotesOfDeletedAndUnknownParents)
{
    // Bit 1 means in use and bit 2 directory. With neither set, the note depends on whether other
    // bits remain: 0 gives a bare "deleted", 4 gives "deleted (file)".
    struct row {
        uint16_t flags;
        const char* note;
    } rows[] = {{1, "file"}, {3, "dir"}, {0, "deleted"}, {2, "deleted (dir)"}, {4, "deleted (file)"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.note);
        mft_entries_ctx o;
        l2t_options(o);
        o.hide_dos_fn_times = 1;
        MFT_metadata m = one_file(r.flags);
        m.parents.begin()->second.note = L"x";
        // The parent is copied before clear() destroys it, then stored under reference 9, which
        // the name does not refer to. The map is thus not empty, but the lookup still has to fail.
        const auto parent = m.parents.begin()->second;
        m.parents.clear();
        m.parents.emplace(mft_inode_t(9), parent);
        std::ostringstream out;
        write_entry_l2t(m, out, o);
        const auto lines_ = rows_of(out.str());
        ASSERT_EQ(lines_.size(), 8u);
        EXPECT_EQ(lines_[0][13], r.note);
        // An unresolved parent falls back to "[root]/" with a forward slash; the note "x" on the
        // unrelated parent must not show up.
        EXPECT_EQ(lines_[0][9], "[root]/Long Name.txt");
    }
}

TEST(L2tRows, StubWithZoneAndWarning)
{
    mft_entries_ctx o;
    l2t_options(o);
    recb::record rec(0x1c);
    rec.resident(0x10, 0, u"", si_bytes());
    MFT_metadata m = decode(rec, 0x1c);
    m.zone_info["ZoneId"] = "3";
    std::ostringstream out;
    write_entry_l2t(m, out, o);
    auto rows = rows_of(out.str());
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][5], "$SI: [...B]");
    EXPECT_EQ(rows[0][8], "");
    EXPECT_EQ(rows[0][9], "");
    // With no name there is no "file" text, but the zone note keeps its leading "; ".
    EXPECT_EQ(rows[0][13], "; ZoneInfo {'ZoneId':'3 [internet]'}");

    // Decoding again gives an entry without the zone data, so the warning stands alone, and unlike
    // the zone note it has no separator in front.
    MFT_metadata warned = decode(rec, 0x1c);
    warned.entry_time_warning = 1;
    warned.entry_time_warning_text = "fn:time absent";
    std::ostringstream second;
    write_entry_l2t(warned, second, o);
    rows = rows_of(second.str());
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][13], "fn:time absent");
}

TEST(L2tRows, HeaderBytesAndSourceText)
{
    mft_entries_ctx o;
    l2t_options(o);
    o.hide_dos_fn_times = 1;
    o.include_header = 1;
    // Both ends of the window count: the name's creation at 10 s and its modification at 11 s
    // stay, while the SI times at 0 to 3 s and the name's times at 12 and 13 s fall out.
    o.filter_start_time = k_t0 + 10 * k_sec;
    o.filter_stop_time = k_t0 + 11 * k_sec;
    recb::record rec(0x1c);
    rec.resident(0x10, 0, u"", si_bytes());
    rec.resident(0x80, 1, u"", {'M', 'Z', 0x90, 0});
    rec.resident(0x30, 2, u"", fn_bytes((2ull << 48) | 5, u"a.exe", 1, k_t0 + 10 * k_sec));
    MFT_metadata m = decode(rec, 0x1c);
    set_parent_paths(m, L"[root]\\");
    // The four content bytes are placed in the decoded attribute by hand; they are what the
    // "[bytes: ...]" group in the last cell prints.
    for (auto& [key, a] : m.attributes)
        if (a.label == "unnamed data") a.data = {'M', 'Z', 0x90, 0};
    // This text fills the filename column, which is empty in the rows checked in HeaderAndOneLine.
    m.source_text = L"image.dd";
    std::ostringstream out;
    write_entry_l2t(m, out, o);
    const auto rows = rows_of(out.str());
    ASSERT_EQ(rows.size(), 2u);  // the window keeps the $FN times at +10 s and +11 s
    EXPECT_EQ(rows[0][2], "...B");
    EXPECT_EQ(rows[1][2], "M...");
    EXPECT_EQ(rows[0][11], "image.dd");
    EXPECT_EQ(rows[0][15],
              "[unnamed data : sz: 0x0004]; [logfile_seqnum: 0x001234]; [security_id: 0x0101]; [bytes: 4d 5a 90 00]");
}

// A name held by extension record 0x2b of base 0x2a: its $FN lines only.
TEST(L2tRows, NameInAnExtensionRecord)
{
    const extension_source source({u"far.txt"}, k_t0);
    for (uint8_t hex : {1, 0}) {
        mft_entries_ctx o;
        l2t_options(o);
        source.attach(o);
        o.hexadecimal = hex;
        MFT_metadata m = source.base();
        std::ostringstream out;
        write_entry_l2t(m, out, o);
        const auto rows = rows_of(out.str());
        // The record's $SI times are not repeated for a name held in an extension record, so only
        // its four $FN lines remain.
        ASSERT_EQ(rows.size(), 4u);
        for (const auto& r : rows) {
            EXPECT_EQ(r[5].substr(0, 4), "$FN:");
            // The inode cell is padded to eight hex digits, but the reference in the note is not:
            // 0x0000002b beside 0x2a, or 43 beside 42 in decimal.
            EXPECT_EQ(r[12], hex ? "0x0000002b" : "43");
            EXPECT_EQ(r[13], hex ? "file; ref inode [0x2a]" : "file; ref inode [42]");
        }
    }
}
