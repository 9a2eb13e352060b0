// The MFT entry table and the time blocks, byte for byte.
#include <gtest/gtest.h>

#include <sstream>

#include "lister/mft_table.h"
#include "lister_rows.h"

namespace {

using lister_test::k_t1;
using lister_test::k_t2;

// A day in 100-nanosecond FILETIME ticks: 86,400 seconds times 10,000,000.
constexpr uint64_t k_day = 864000000000ull;
// Ends with an empty line, so a reader of the table meets a blank line before its first row.
// Spelled for the comma delimiter and without a hash column.
const std::string k_header =
    " mft_entry, seq ,parent_mft,type,ext , ref , size_data , mod date ,  mod time  ,"
    "           filename                          ,  data type ,    cluster runs\n\n";

// The base argument stays 0 for a record that stands alone. An extension record passes the
// reference of its base record, which then fills the ref column in place of the link count.
_test_attribute_stats summary_item(uint64_t reference, uint8_t flags, uint64_t base = 0) {
    _test_attribute_stats a;
    a.head.key.type = 0x110;
    a.head.rec.file_reference = reference;
    a.head.rec.record_flags = flags;
    a.head.rec.base_reference = base;
    return a;
}

// The parameters run created, modified, accessed, changed, while the table prints modified,
// created, accessed, changed. Keep that in mind when matching a call here to an expected row.
_test_attribute_stats si_item(uint64_t created, uint64_t modified, uint64_t accessed, uint64_t changed) {
    _test_attribute_stats a;
    a.head.key.type = 0x10;
    a.head.si.created = created;
    a.head.si.modified = modified;
    a.head.si.accessed = accessed;
    a.head.si.mft_changed = changed;
    return a;
}

_test_attribute_stats fn_item(uint64_t created, uint64_t modified, uint64_t accessed, uint64_t changed) {
    _test_attribute_stats a;
    a.head.key.type = 0x30;
    a.head.fn.created = created;
    a.head.fn.modified = modified;
    a.head.fn.accessed = accessed;
    a.head.fn.mft_changed = changed;
    return a;
}

// value_length and the value bytes are set from the same string, so the two always agree. An empty
// string gives a resident attribute of length zero.
_test_attribute_stats resident_item(uint32_t type, const std::string& name, const std::string& value) {
    _test_attribute_stats a;
    a.head.key.type = type;
    a.head.res.v.value_length = uint32_t(value.size());
    a.resident_value.assign(value.begin(), value.end());
    a.attribute_name = name;
    return a;
}

// The size is given apart from the runs and is not checked against them. The valid size equals the
// data size, so no item built here has an uninitialized tail.
_test_attribute_stats runs_item(uint32_t type, uint64_t size, std::vector<LCN_RUN_EX> runs) {
    _test_attribute_stats a;
    a.head.key.type = type;
    a.head.key.non_resident = 1;
    a.head.nr.data_size = size;
    a.head.nr.valid_size = size;
    a.runs = std::move(runs);
    return a;
}

// A file in use, record 0x40 sequence 2 below record 0x23, one link,
// modified at k_t1.
MFT_CATEGORY_ENTRY file_entry(const std::string& name) {
    MFT_CATEGORY_ENTRY e;
    // The sequence number sits in the top 16 bits and the record number in the low 48, so this
    // value prints as 0x00000040 and 0x002.
    e.file_reference = (2ull << 48) | 0x40;
    // One word packs the parent record, the flags and the link count. Tests add further flags with
    // |=, which leaves the parent and the links as they are.
    e.record_word = 0x23 | MFT_CATEGORY_ENTRY::k_read | (1ull << MFT_CATEGORY_ENTRY::k_links_shift);
    // The mask keeps the time clear of the flag bits that share this word, such as
    // k_summary_directory.
    e.summary = k_t1 & MFT_CATEGORY_ENTRY::k_time_mask;
    e.name = name;
    const size_t dot = name.rfind('.');
    // Takes at most four characters after the last dot and writes no terminator, so "big.bin" sets
    // three of them. A name ending in a dot copies nothing, because a start position equal to the
    // length is still valid for copy.
    if (dot != std::string::npos) name.copy(e.extension, std::min<size_t>(4, name.size() - dot - 1), dot + 1);
    // Tests rely on this order: they replace item 0 (the summary) or item 1 (the standard
    // information) by index and drop the $FILE_NAME item with pop_back, so new items belong after
    // these three.
    e.attributes.push_back(summary_item(e.file_reference, 0x04 | (1 << 3)));
    e.attributes.push_back(si_item(k_t1, k_t1, k_t1, k_t1));
    e.attributes.push_back(fn_item(k_t1, k_t1, k_t1, k_t1));
    return e;
}

// The size test comes first because 45 - s.size() is unsigned and would wrap for a longer name.
// Such a name is returned unpadded.
std::string pad45(const std::string& s) { return s + std::string(s.size() < 45 ? 45 - s.size() : 0, ' '); }

// With the last three switches off, a row ends at the cluster runs, without sample, warning or
// extra time columns.
std::string table(const MFT_CATEGORY_ENTRY& e, const std::string& d = ",", bool header = false) {
    std::ostringstream out;
    write_mft_table(e, out, header, d, false, false, false);
    return out.str();
}

const std::string k_head_40 = "0x00000040,0x002,0x00000023,file,";
const std::string k_t1_cols = "2020-01-02,03:04:05.678,";

}  // namespace

TEST(mft_table, rows_of_entries) {
    // A "<bad filerecord>" entry: no attribute items at all.
    MFT_CATEGORY_ENTRY bad;
    // No sequence bits are set, so the sequence column reads 0x000, and the record word below
    // carries no link count, so ref reads 0.
    bad.file_reference = 7;
    bad.record_word = 5 | MFT_CATEGORY_ENTRY::k_deleted;
    bad.name = "<bad filerecord>";

    MFT_CATEGORY_ENTRY empty_data = file_entry("empty.txt");
    empty_data.attributes.push_back(resident_item(0x80, "", ""));

    MFT_CATEGORY_ENTRY three_runs = file_entry("big.bin");
    // Each run gives its first cluster, its offset within the file, its length and whether it is
    // sparse. Two clusters from 0x100 print as 0x000100 -> 0x000101, a single cluster prints
    // without an arrow, and the sparse run of three counts from zero.
    three_runs.attributes.push_back(
        runs_item(0x80, 0x5000, {LCN_RUN_EX(0x100, 0, 2, false), LCN_RUN_EX(0x2000, 2, 1, false),
                                 LCN_RUN_EX(0, 3, 3, true)}));

    MFT_CATEGORY_ENTRY zone = file_entry("setup.exe");
    zone.attributes.push_back(resident_item(0x80, "", "MZ"));
    // A second $DATA gives the entry a second row, with the stream name after a colon. The value
    // is 26 bytes long, hence 0x00000001a in the size column.
    zone.attributes.push_back(resident_item(0x80, "Zone.Identifier", "[ZoneTransfer]\r\nZoneId=3\r\n"));

    MFT_CATEGORY_ENTRY dir = file_entry("data.old");
    // file_entry took "old" from the name, but the expected directory row has "none" in the
    // extension column, so the field is emptied again.
    std::memset(dir.extension, 0, 4);
    dir.record_word |= MFT_CATEGORY_ENTRY::k_directory;
    dir.summary |= MFT_CATEGORY_ENTRY::k_summary_directory;
    // The index root yields no row of its own; the one expected row comes from the 0xB0 bitmap
    // below, with its 8 bytes as the size.
    dir.attributes.push_back(resident_item(0x90, "$I30", std::string(48, '\0')));
    dir.attributes.push_back(resident_item(0xB0, "$I30", std::string(8, '\1')));

    MFT_CATEGORY_ENTRY extension = file_entry("");
    extension.record_word |= MFT_CATEGORY_ENTRY::k_has_base;
    // The base reference is sequence 3, record 0x41, and the ref column shows it whole as
    // 0x3000000000041. The empty name is replaced by the "<additional attributes for base mft>"
    // text.
    extension.attributes[0] = summary_item(extension.file_reference, 0x84, (3ull << 48) | 0x41);
    extension.attributes.push_back(runs_item(0x80, 0x1000, {LCN_RUN_EX(0x77, 0, 1, false)}));

    MFT_CATEGORY_ENTRY comma = file_entry("a,b.txt");
    comma.attributes.push_back(resident_item(0x80, "", "x"));
    comma.path_components = {"docs", "[root]"};

    // The line feed must come out as [LF], or one entry would spread over two lines of the table.
    MFT_CATEGORY_ENTRY line_end = file_entry("two\nlines");
    line_end.attributes.push_back(resident_item(0x80, "", "x"));

    MFT_CATEGORY_ENTRY hashed = file_entry("h.dat");
    hashed.hash_text = "0123456789abcdef0123456789abcdef";

    const struct {
        const char* what;
        // A reference, not a copy, so the entries above have to be named locals that outlive the
        // array.
        const MFT_CATEGORY_ENTRY& entry;
        std::string d;
        std::string want;
    } cases[] = {
        {"bad record", bad, ",",
         "0x00000007,0x000,0x00000005,del ,none,    0,0x000000000,<no date> ,<no time>   ," +
             pad45("<bad filerecord>") + ",            ,<no data> \n"},
        {"empty resident data gives the fallback row", empty_data, ",",
         k_head_40 + "txt ,    1,0x000000000," + k_t1_cols + pad45("empty.txt") + ",            ,<no data> \n"},
        {"three runs", three_runs, ",",
         k_head_40 + "bin ,    1,0x000005000," + k_t1_cols + pad45("big.bin") +
             ",unnamed data,0x000100 -> 0x000101; 0x002000; 0x000000 -> 0x000002\n"},
        {"resident streams", zone, ",",
         k_head_40 + "exe ,    1,0x000000002," + k_t1_cols + pad45("setup.exe") +
             ",unnamed data,<data in MFT entry>\n" + k_head_40 + "exe ,    1,0x00000001a," + k_t1_cols +
             pad45("setup.exe:Zone.Identifier") + ",named data  ,<data in MFT entry>\n"},
        {"directory bitmap", dir, ",",
         "0x00000040,0x002,0x00000023,dir ,none,    1,0x000000008," + k_t1_cols + pad45("data.old:$I30") +
             ",bitmap data ,<data in MFT entry>\n"},
        {"extension record", extension, ",",
         "0x00000040,0x002,0x00000023,base,none,0x3000000000041,0x000001000," + k_t1_cols +
             pad45("<additional attributes for base mft>") + ",unnamed data,0x000077\n"},
        {"comma delimiter", comma, ",",
         k_head_40 + "txt ,    1,0x000000001," + k_t1_cols + pad45("[root]\\docs\\a_b.txt") +
             ",unnamed data,<data in MFT entry>\n"},
        {"other delimiter", comma, "|",
         "0x00000040|0x002|0x00000023|file|txt |    1|0x000000001|2020-01-02|03:04:05.678|" +
             pad45("[root]\\docs\\a,b.txt") + "|unnamed data|<data in MFT entry>\n"},
        {"line end in a name", line_end, ",",
         k_head_40 + "none,    1,0x000000001," + k_t1_cols + pad45("two[LF]lines") +
             ",unnamed data,<data in MFT entry>\n"},
        {"hash text", hashed, ",",
         k_head_40 + "dat ,    1,0x000000000," + k_t1_cols + "0123456789abcdef0123456789abcdef," + pad45("h.dat") +
             ",            ,<no data> \n"},
    };
    for (const auto& c : cases) EXPECT_EQ(table(c.entry, c.d), c.want) << c.what;
}

TEST(mft_table, header_and_time_columns) {
    MFT_CATEGORY_ENTRY e = file_entry("a.txt");
    // Creation and MFT change lie two days before the $FILE_NAME times while the other two match
    // them. That gap is what puts *** in the warning column.
    e.attributes[1] = si_item(k_t1 - 2 * k_day, k_t1, k_t1, k_t1 - 2 * k_day);
    std::ostringstream out;
    write_mft_table(e, out, true, ";", true, true, true);
    const std::string t1 = "2020-01-02;03:04:05.678;";
    const std::string t1_less_2 = "2019-12-31;03:04:05.678;";
    EXPECT_EQ(out.str(),
              " mft_entry; seq ;parent_mft;type;ext ; ref ; size_data ; si mdate ; si mtime   ; si crdate; si crtime  ;"
              " si adate ; si atime   ;si mftdate; si mfttime ; fn mdate ; fn mtime   ; fn crdate; fn crtime  ;"
              " fn adate ; fn atime   ;fn mftdate;fn mfttime ;warning;           filename                          ;"
              "  data type ;    cluster runs;sample data\n\n"
              "0x00000040;0x002;0x00000023;file;txt ;    1;0x000000000;" + t1 + t1_less_2 + t1 + t1_less_2 + t1 + t1 +
                  t1 + t1 + "  ***  ;" + pad45("a.txt") + ";            ;<no data> ;\n");

    // One of the compared times zero, and no $FILE_NAME at all.
    MFT_CATEGORY_ENTRY unk = file_entry("b.txt");
    // file_entry adds the $FILE_NAME item last, so this removes that one and the four fn column
    // pairs print as missing.
    unk.attributes.pop_back();
    std::ostringstream row;
    // Called with no attribute, the row stops after the name and its delimiter; data type and
    // cluster runs are absent.
    write_mft_table_row(unk, nullptr, 0, row, ",", true, true);
    const std::string none = "<no date> ,<no time>   ,";
    EXPECT_EQ(row.str(), k_head_40 + "txt ,    1,0x000000000," + k_t1_cols + k_t1_cols + k_t1_cols + k_t1_cols + none +
                             none + none + none + "  unk  ," + pad45("b.txt") + ",");

    // Times less than a day apart: no warning.
    MFT_CATEGORY_ENTRY calm = file_entry("c");
    std::ostringstream calm_row;
    write_mft_table_row(calm, nullptr, 0, calm_row, ",", true, true);
    // Seven blanks between two delimiters are the empty warning column; the standard information
    // and $FILE_NAME times are equal here.
    EXPECT_NE(calm_row.str().find(",       ,"), std::string::npos) << calm_row.str();
}

TEST(mft_table, sample_column_holds_the_window_bytes) {
    MFT_CATEGORY_ENTRY e = file_entry("s.bin");
    _test_attribute_stats data = resident_item(0x80, "", "AB");
    // The second byte differs from the "B" (0x42) of the value, so the expected 41 0f can come
    // from the window bytes alone. 0x0f also checks the leading zero.
    data.window_bytes = {0x41, 0x0f};
    e.attributes.push_back(data);
    std::ostringstream out;
    write_mft_table(e, out, false, ",", true, false, false);
    EXPECT_EQ(out.str(), k_head_40 + "bin ,    1,0x000000002," + k_t1_cols + pad45("s.bin") +
                             ",unnamed data,<data in MFT entry>,41 0f \n");
    // The stream is left in hexadecimal, zero-filled and right-aligned.
    out.str("");
    // Clearing the text keeps the format flags and the fill character. 255 prints as ff, and 1 in
    // a width of four as 0001.
    out << 255 << std::setw(4) << 1;
    EXPECT_EQ(out.str(), "ff0001");
}

TEST(mft_table, orders_of_the_whole_map) {
    std::map<uint64_t, MFT_CATEGORY_ENTRY> map;
    const struct {
        uint64_t record;
        const char* name;
        uint64_t modified;
    } files[] = {{0x10, "one.exe", k_t1}, {0x11, "two.dll", k_t2}, {0x12, "three", k_t1 + 1}};
    for (const auto& f : files) {
        MFT_CATEGORY_ENTRY e = file_entry(f.name);
        // Replaces the reference after file_entry has built the items, so the summary item still
        // holds record 0x40. The records read back below come from this field.
        e.file_reference = f.record;
        e.summary = f.modified;
        map.emplace(f.record, e);
    }
    const auto order_of = [&](int32_t order) {
        std::ostringstream out;
        EXPECT_TRUE(write_mft_table_for_categories(out, order, map, ","));
        std::string records;
        std::istringstream lines(out.str());
        std::string line;
        int headers = 0;
        while (std::getline(lines, line)) {
            if (line.rfind(" mft_entry", 0) == 0) ++headers;
            // The eight characters of "0x000000" are skipped and the last two digits of the record
            // number kept, so 0x00000011 gives "11". Without $DATA each entry has one row, hence
            // one number.
            if (line.rfind("0x000000", 0) == 0) records += line.substr(8, 2) + " ";
        }
        EXPECT_EQ(headers, 1);
        return records;
    };
    EXPECT_EQ(order_of(0), "10 11 12 ");
    EXPECT_EQ(order_of(2), "10 11 12 ");
    // Ascending by modification time: k_t2 falls on 2019-12-31, before k_t1, and record 12 is one
    // tick after record 10.
    EXPECT_EQ(order_of(1), "11 10 12 ");
    // No extension first, then exe before dll: the third characters weigh most.
    EXPECT_EQ(order_of(3), "12 10 11 ");

    std::ostringstream out;
    EXPECT_FALSE(write_mft_table_for_categories(out, 0, {}, ","));
    out.setstate(std::ios::badbit);
    EXPECT_FALSE(write_mft_table_for_categories(out, 0, map, ","));
    // Covers both refused calls: an empty map does not even get a header.
    EXPECT_EQ(out.str(), "");
}

// The header is settled by the first entry, which has no hash, so it lacks the hash column
// although the second entry's row carries one.
TEST(mft_table, header_hash_column_follows_the_first_entry) {
    std::map<uint64_t, MFT_CATEGORY_ENTRY> map;
    map.emplace(1, file_entry("a"));
    MFT_CATEGORY_ENTRY hashed = file_entry("b");
    hashed.hash_text = "h";
    map.emplace(2, hashed);
    std::ostringstream out;
    ASSERT_TRUE(write_mft_table_for_categories(out, 0, map, ","));
    EXPECT_EQ(out.str().substr(0, k_header.size()), k_header);
    EXPECT_NE(out.str().find("03:04:05.678,h," + pad45("b")), std::string::npos);
}

TEST(mft_table, time_blocks) {
    NTFS_DIR_TYPE row = lister_test::make_row(NTFS_DIR_TYPE::k_file, 0, 64, 1, 0, L"a", L"\\a");
    row.si_access_time = k_t2;
    // A zero time prints as empty text, but the space between date and time remains, so the
    // created line ends in one blank more than its label has.
    row.si_create_time = 0;
    std::ostringstream si;
    write_si_times_block(row, si);
    EXPECT_EQ(si.str(),
              "Standard Info Times:\n"
              "  modified:  2020-01-02 03:04:05.678\n"
              "  accessed:  2019-12-31 23:59:58.001\n"
              "  created:    \n"
              "  mft mod:   2020-01-02 03:04:05.678\n");

    std::ostringstream none;
    row.file_names.clear();
    write_fn_times_block(row, none);
    EXPECT_EQ(none.str(), "Filename Attrib Times:\n");

    // The DOS set stands in only when the long name's creation time is zero.
    const std::string t1_lines =
        "  modified:  2020-01-02 03:04:05.678\n  accessed:  2020-01-02 03:04:05.678\n"
        "  created:   2020-01-02 03:04:05.678\n  mft mod:   2020-01-02 03:04:05.678\n";
    const std::string t2_lines =
        "  modified:  2019-12-31 23:59:58.001\n  accessed:  2019-12-31 23:59:58.001\n"
        "  created:   2019-12-31 23:59:58.001\n  mft mod:   2019-12-31 23:59:58.001\n";
    // In the last case the DOS name comes first and a long name with a zero creation time follows,
    // yet the later long name with k_t1 wins. Position in the list does not decide; a usable long
    // name goes before the DOS one.
    const struct {
        std::vector<_NTFS_FILE_NAME_EX> names;
        std::string lines;
    } cases[] = {
        {{lister_test::file_name(k_t1, false), lister_test::file_name(k_t2, true)}, t1_lines},
        {{lister_test::file_name(0, false), lister_test::file_name(k_t2, true)}, t2_lines},
        {{lister_test::file_name(k_t2, true), lister_test::file_name(0, false), lister_test::file_name(k_t1, false)},
         t1_lines},
    };
    for (const auto& c : cases) {
        row.file_names = c.names;
        std::ostringstream fn;
        write_fn_times_block(row, fn);
        EXPECT_EQ(fn.str(), "Filename Attrib Times:\n" + c.lines);
    }
}
