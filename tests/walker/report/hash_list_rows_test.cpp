// Hash-list rows: the layout, the digest cells, one row per long name.
// Each case runs in its own process, so each builds its own layout.
#include "walker/report/hash_list_rows.h"

#include <gtest/gtest.h>

#include <sstream>

#include "report_fixture.h"

namespace {

using namespace rowfx;

// The options the hash-list choice leaves: "|" between cells, no fill.
void hashfile_options(mft_entries_ctx& o, bool md5, bool sha1, bool sha256)
{
    // The host name set below returns in the hostname cell, and each wanted digest adds one column
    // at the front, so cell indexes in the tests depend on these three switches.
    o.hash_list_output = 1;
    o.want_md5 = md5;
    o.want_sha1 = sha1;
    o.want_sha256 = sha256;
    o.delimiter = "|";
    o.no_whitespace = 1;
    o.host_name = "host";
}

// Record 0x1c in use: "Long Name.txt" and its DOS name under the root,
// resident unnamed data of 2 bytes.
MFT_metadata one_file(uint16_t flags = 1)
{
    recb::record rec(0x1c, flags);
    rec.resident(0x10, 0, u"", si_bytes());
    rec.resident(0x80, 1, u"", {'h', 'i'});
    rec.resident(0x30, 2, u"", fn_bytes((2ull << 48) | 5, u"Long Name.txt", 1, k_t0 + 10 * k_sec));
    // The 8.3 name lies 10 s after the long one, so a row that took its times from the wrong name
    // would show 20 s or more in the FN cells.
    rec.resident(0x30, 3, u"", fn_bytes((2ull << 48) | 5, u"LONGNA~1.TXT", 2, k_t0 + 20 * k_sec));
    MFT_metadata m = decode(rec, 0x1c);
    set_parent_paths(m, L"[root]\\");
    // The digest must not be all zero, since that would be shown as "no data"; bytes 0 to 15 also
    // make a wrong byte order visible.
    for (uint8_t i = 0; i < 16; ++i) m.md5_digest[i] = i;
    return m;
}

// md5 alone, date and time in one column.
void md5_paired(mft_entries_ctx& o)
{
    // Pairing turns each of the eight date and time pairs into one cell, so the 25 columns of the
    // split layout become 17.
    hashfile_options(o, true, false, false);
    o.pair_datetime = 1;
}

// Record `number` in use with one byte of data, the names under their
// parents, each name's times from k_t0 + 10 s on, the MD5 not zero.
MFT_metadata data_file(uint32_t number, const std::vector<std::pair<uint64_t, std::u16string>>& names)
{
    recb::record rec(number);
    rec.resident(0x10, 0, u"", si_bytes());
    rec.resident(0x80, 1, u"", {'x'});
    // One counter serves as attribute id and as time step: ids 2 and 3 put the first name at 10 s
    // and the second at 20 s.
    uint16_t id = 2;
    // The comma makes the increment part of the loop body; each name needs its own id and its own
    // times.
    for (const auto& [parent, name] : names)
        rec.resident(0x30, id, u"", fn_bytes(parent, name, 1, k_t0 + 10 * (id - 1) * k_sec)), ++id;
    MFT_metadata m = decode(rec, number);
    m.md5_digest[0] = 1;
    return m;
}

}  // namespace

TEST(HashListRows, Md5OneResidentFile)
{
    mft_entries_ctx o;
    hashfile_options(o, true, false, false);
    MFT_metadata m = one_file();
    std::ostringstream out;
    write_entry_hashlist(m, out, o, unnamed_data(m));
    // Times are ordered modified, accessed, created, MFT-changed, while the fixture sets created
    // first, then modified, MFT-changed and accessed, one second apart. The SI seconds therefore
    // read 1, 3, 0, 2 and the FN seconds 11, 13, 10, 12. The 8.3 name gets no row.
    EXPECT_EQ(out.str(),
              "md5 hash|inode|file size|mdate (SI)| mtime-utc|adate (SI)| atime-utc|cdate (SI)| ctime-utc|"
              "mftdate (SI)| time-utc|mdate (FN)| mtime-utc|adate (FN)| atime-utc|cdate (FN)| ctime-utc|"
              "mftdate (FN)| time-utc|filename|path|hostname|valid|filter|comment\n"
              "000102030405060708090a0b0c0d0e0f|0x0000001c|0x00000002|"
              "2020-01-01| 00:00:01.000|2020-01-01| 00:00:03.000|2020-01-01| 00:00:00.000|2020-01-01| 00:00:02.000|"
              "2020-01-01| 00:00:11.000|2020-01-01| 00:00:13.000|2020-01-01| 00:00:10.000|2020-01-01| 00:00:12.000|"
              "Long Name.txt|[root]\\|host|yes||\n");
    EXPECT_EQ(split(lines(out.str())[0], "|").size(), 25u);
    // Writing the first row clears the pending flag, so later calls with these options write rows
    // only.
    EXPECT_EQ(o.header_pending, 0);
}

TEST(HashListRows, Md5PairedDateTime)
{
    mft_entries_ctx o;
    md5_paired(o);
    // Decimal output affects the inode and size cells: 0x1c becomes 28 and the size a plain 2,
    // both without zero fill.
    o.hexadecimal = 0;
    MFT_metadata m = one_file();
    std::ostringstream out;
    write_entry_hashlist(m, out, o, unnamed_data(m));
    EXPECT_EQ(out.str(),
              "md5 hash|inode|file size| Modify UTC [SI]| Access UTC [SI]| Create UTC [SI]| MFT Change UTC [SI]|"
              " Modify UTC [FN]| Access UTC [FN]| Create UTC [FN]| MFT Change UTC {FN]|filename|path|hostname|valid|"
              "filter|comment\n"
              "000102030405060708090a0b0c0d0e0f|28|2|2020-01-01 00:00:01.000|2020-01-01 00:00:03.000|"
              "2020-01-01 00:00:00.000|2020-01-01 00:00:02.000|2020-01-01 00:00:11.000|2020-01-01 00:00:13.000|"
              "2020-01-01 00:00:10.000|2020-01-01 00:00:12.000|Long Name.txt|[root]\\|host|yes||\n");
    EXPECT_EQ(split(lines(out.str())[0], "|").size(), 17u);
}

TEST(HashListRows, EmptyOrUncomputedDataShowsNoData)
{
    mft_entries_ctx o;
    hashfile_options(o, true, true, true);
    recb::record rec(0x1c);
    rec.resident(0x10, 0, u"", si_bytes());
    rec.resident(0x80, 1, u"", {});
    rec.resident(0x30, 2, u"", fn_bytes((2ull << 48) | 5, u"empty", 1, k_t0));
    MFT_metadata m = decode(rec, 0x1c);
    for (uint8_t i = 0; i < 16; ++i) m.md5_digest[i] = 0xAA;  // a size of 0 wins over any digest
    m.sha1_digest.assign(20, 0x11);
    std::ostringstream out;
    write_entry_hashlist(m, out, o, unnamed_data(m));
    const auto rows = lines(out.str());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].substr(0, 36), "md5 hash|sha1 hash|sha256 hash|inode");
    const auto cells = split(rows[1], "|");
    // The MD5-only split layout has 25 cells; two more digests make 27.
    ASSERT_EQ(cells.size(), 27u);
    EXPECT_EQ(cells[0], "no data");
    EXPECT_EQ(cells[1], "no data");
    EXPECT_EQ(cells[2], "no data");

    // Data present but the digests left all zero: still no data.
    MFT_metadata two = one_file();
    // Three forms of an uncomputed digest are covered here: a zeroed array, a zeroed vector and an
    // empty vector.
    std::fill(two.md5_digest, two.md5_digest + 16, uint8_t(0));
    two.sha1_digest.assign(20, 0);
    two.sha256_digest.clear();
    std::ostringstream second;
    write_entry_hashlist(two, second, o, unnamed_data(two));
    // The header was already written by the first call with the same options, so this output is a
    // single row and can be split directly.
    const auto c2 = split(second.str(), "|");
    EXPECT_EQ(c2[0], "no data");
    EXPECT_EQ(c2[1], "no data");
    EXPECT_EQ(c2[2], "no data");
}

TEST(HashListRows, HardLinksGiveOneRowEach)
{
    mft_entries_ctx o;
    md5_paired(o);
    MFT_metadata m = data_file(0x30, {{(1ull << 48) | 0x40, u"a.txt"}, {(1ull << 48) | 0x41, u"b.txt"}});
    m.parents.at(mft_inode_t((1ull << 48) | 0x40)).note = L"[root]\\one\\";
    m.parents.at(mft_inode_t((1ull << 48) | 0x41)).note = L"[root]\\two\\";
    std::ostringstream out;
    write_entry_hashlist(m, out, o, unnamed_data(m));
    const auto rows = lines(out.str());
    ASSERT_EQ(rows.size(), 3u);
    const auto a = split(rows[1], "|"), b = split(rows[2], "|");
    // Cell 7 is the FN modified time, one second after each name's base time: 10 + 1 for "a.txt"
    // and 20 + 1 for "b.txt".
    EXPECT_EQ(a[7], "2020-01-01 00:00:11.000");
    EXPECT_EQ(b[7], "2020-01-01 00:00:21.000");
    EXPECT_EQ(a[11], "a.txt");
    EXPECT_EQ(a[12], "[root]\\one\\");
    EXPECT_EQ(b[11], "b.txt");
    EXPECT_EQ(b[12], "[root]\\two\\");
    // Cells 0 to 6 hold the digest, inode, size and the four SI times, which belong to the record
    // and so must match on both rows.
    for (int i : {0, 1, 2, 3, 4, 5, 6}) EXPECT_EQ(a[i], b[i]) << i;
}

// A name held by extension record 0x2b of base record 0x2a.
TEST(HashListRows, NameInExtensionRecord)
{
    for (uint8_t hex : {1, 0}) {
        mft_entries_ctx o;
        hashfile_options(o, true, false, false);
        o.pair_datetime = 1;
        o.hexadecimal = hex;
        recb::record rec(0x2a);
        rec.resident(0x10, 0, u"", si_bytes());
        rec.resident(0x80, 1, u"", {'x'});
        MFT_metadata m = decode(rec, 0x2a);
        // The third argument makes 0x2a the base of record 0x2b.
        recb::record ext(0x2b, 1, 0x2a);
        // resident() returns the offset of the attribute inside the record, needed below to point
        // the parser straight at it.
        const uint32_t at = ext.resident(0x30, 0, u"", fn_bytes((1ull << 48) | 5, u"far.txt", 1, k_t0));
        uint8_t list = 0;
        // The name is parsed into the base entry's metadata but with 0x2b as the record it came
        // from; that number is what separates the inode cell from the reference in the comment
        // cell.
        ASSERT_TRUE(parse_mft_attribute(m, nullptr, 0x2b, ext.b.data(), 1024, ext.b.data() + at, &list, 0));
        // The base record has no $FILE_NAME of its own, so there is a parent to label only once
        // the extension's attribute has been parsed.
        set_parent_paths(m, L"[root]\\");
        m.md5_digest[0] = 1;
        std::ostringstream out;
        write_entry_hashlist(m, out, o, unnamed_data(m));
        const auto rows = lines(out.str());
        ASSERT_EQ(rows.size(), 2u);
        const auto c = split(rows[1], "|");
        // The inode cell names the holding record, 0x2b or 43, and the last cell points to the
        // base, 0x2a or 42.
        EXPECT_EQ(c[1], hex ? "0x0000002b" : "43");
        EXPECT_EQ(c[11], "far.txt");
        EXPECT_EQ(c[16], hex ? "refinode=[0x0000002a]" : "refinode=[42]");
    }
}

TEST(HashListRows, ValidAndFilterTexts)
{
    struct row {
        uint16_t flags;
        int mark;  // 0 none, 1 pattern and name, 2 dir, 3 inode, 4 ext, 5 name, 6 type
        const char* valid;
        const char* filter;
    } rows[] = {
        {1, 0, "yes", ""},
        {0, 0, "deleted", ""},
        {1, 1, "yes", "pattern(Long Name.txt)"},
        {1, 2, "yes", "dir(docs)"},
        {1, 3, "yes", "inode(0x1c)"},
        {3, 4, "yes", "ext(txt)"},
        {2, 5, "deleted", "name(long name.txt)"},
        {1, 6, "yes", "type(exe)"},
    };
    // One options object serves all cases. A first entry sends the header to a separate stream, so
    // each case below yields exactly one row.
    mft_entries_ctx o;
    md5_paired(o);
    std::ostringstream header;
    MFT_metadata first = one_file();
    write_entry_hashlist(first, header, o, unnamed_data(first));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.filter);
        // A fresh entry per case keeps one mark from leaking into the next. Bit 1 of the flags
        // decides "yes" or "deleted"; a directory in use (3) is still "yes".
        MFT_metadata m = one_file(r.flags);
        // Both a pattern and a name match are set here, and the pattern must win the filter cell.
        if (r.mark == 1) m.wildcard_match = 1, m.wildcard_match_text = L"Long Name.txt", m.name_match = 1;
        if (r.mark == 2) m.dir_match = 1, m.dir_match_text = L"docs";
        if (r.mark == 3) m.inode_match = 1, m.inode_match_text = L"0x1c";
        if (r.mark == 4) m.ext_match = 1, m.ext_match_text = L"txt";
        if (r.mark == 5) m.name_match = 1, m.name_match_text = L"long name.txt";
        if (r.mark == 6) m.match_value = 1, m.match_note = L"exe";
        std::ostringstream out;
        write_entry_hashlist(m, out, o, unnamed_data(m));
        const auto c = split(out.str(), "|");
        // The text is split without removing its line end, which stays in the last cell; cells 14
        // and 15 are unaffected.
        ASSERT_EQ(c.size(), 17u);
        EXPECT_EQ(c[14], r.valid);
        EXPECT_EQ(c[15], r.filter);
    }
}

TEST(HashListRows, Md5AndSha256Columns)
{
    mft_entries_ctx o;
    hashfile_options(o, true, false, true);
    o.pair_datetime = 1;
    MFT_metadata m = one_file();
    m.sha256_digest.assign(32, 0xAB);
    std::ostringstream out;
    write_entry_hashlist(m, out, o, unnamed_data(m));
    const auto rows = lines(out.str());
    ASSERT_EQ(rows.size(), 2u);
    // A digest that is not wanted loses its whole column: sha256 follows md5 directly, with no
    // empty sha1 cell between them.
    EXPECT_EQ(rows[0].substr(0, 27), "md5 hash|sha256 hash|inode|");
    std::string sha256;
    for (int i = 0; i < 32; ++i) sha256 += "ab";
    EXPECT_EQ(split(rows[1], "|")[1], sha256);
}

TEST(HashListRows, HeaderOnceNamesWithLineEndsAndNothingToWrite)
{
    mft_entries_ctx o;
    md5_paired(o);
    MFT_metadata m = one_file();
    std::ostringstream out;
    MFT_metadata no_si = m;
    no_si.standard_info.clear();
    // Three calls must write nothing: an entry without $STANDARD_INFORMATION, one with no data
    // attribute, and options that ask for no hash list. The first gets valid data, so the missing
    // times alone must stop it.
    write_entry_hashlist(no_si, out, o, unnamed_data(m));
    write_entry_hashlist(m, out, o, nullptr);
    mft_entries_ctx none;
    none.delimiter = "|";
    write_entry_hashlist(m, out, none, unnamed_data(m));
    EXPECT_EQ(out.str(), "");
    // Calls that write no row must leave the header for the first real one; otherwise the list
    // would start without column titles.
    EXPECT_EQ(o.header_pending, 1);

    MFT_metadata lf = data_file(0x1c, {{(2ull << 48) | 5, u"two\nlines"}});
    set_parent_paths(lf, L"[root]\\a\rb\\");
    write_entry_hashlist(m, out, o, unnamed_data(m));
    write_entry_hashlist(lf, out, o, unnamed_data(lf));
    const auto rows = lines(out.str());
    // One header and two rows: the second entry adds no header, and its line ends in name and path
    // add no line.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].substr(0, 9), "md5 hash|");
    const auto c = split(rows[2], "|");
    EXPECT_EQ(c[11], "two[LF]lines");
    EXPECT_EQ(c[12], "[root]\\a[CR]b\\");
}

// No $FILE_NAME: the base row alone, names and path empty; names whose
// parents are unknown write nothing.
TEST(HashListRows, BaseRowWithoutNames)
{
    mft_entries_ctx o;
    md5_paired(o);
    MFT_metadata m = data_file(0x1c, {});
    std::ostringstream out;
    write_entry_hashlist(m, out, o, unnamed_data(m));
    const auto rows = lines(out.str());
    ASSERT_EQ(rows.size(), 2u);
    const auto c = split(rows[1], "|");
    ASSERT_EQ(c.size(), 17u);
    for (int i : {7, 8, 9, 10}) EXPECT_EQ(c[i], " ") << i;  // an empty one-cell time
    EXPECT_EQ(c[11], "");
    EXPECT_EQ(c[12], "");

    // The names are still there, but no parent matches them, so the entry is dropped instead of
    // falling back to the base row above. The header is already out, which makes an empty stream
    // the exact result.
    MFT_metadata orphan = one_file();
    orphan.parents.clear();
    std::ostringstream none;
    write_entry_hashlist(orphan, none, o, unnamed_data(orphan));
    EXPECT_EQ(none.str(), "");
}
