// The four listing forms on the rows of one small directory: byte-exact
// lines, the subdirectories handed back, the once-per-process headers, and
// hostile names (markup, delimiters, line ends, non-ASCII).
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "lister/listing_forms.h"
#include "lister_rows.h"
#include "support/test_support.h"
#include "time/time_format.h"

using namespace lister_test;

namespace {

// The time of the sample rows under the default formats. It is 23 characters wide (10 for the
// date, a blank, 12 for the time), and the column sums in the compact tests start from that width.
const std::string k_t1_text = "2020-01-02 03:04:05.678";
// Matched byte for byte, so the blanks count. The pieces are 23, 17, 12 and 7 characters wide, and
// "name" follows two blanks, at column 61. The blank line at the end belongs to the header.
const std::string k_compact_header =
    "  last modified [UTC]  "
    "    MFT & seq num"
    "       size "
    "       "
    "  name\n"
    "\n";
// Sixteen columns for options without split paths, name times or object ids. Date and time are
// separate columns here; pairing them or adding optional columns gives another header, which this
// constant does not match.
const std::string k_csv_header =
    "type | filename | symbolic link | size | attributes | MFT entry | sequence # | flags | "
    "cdate (stdinfo) | ctime (stdinfo) | mdate (stdinfo) | mtime (stdinfo) | "
    "MFT date (stdinfo) | MFT time (stdinfo) | adate (stdinfo) | atime (stdinfo) | \n";  // ends as the rows do

// The headers stand once per process: a test that is not the first to write
// one in its process sees none. Either way the rows follow.
std::string without(const std::string& text, const std::string& header) {
    // Only a header at the very start is cut off. A text shorter than the header simply compares
    // unequal and comes back whole, so the "no items in directory" line passes through unchanged.
    if (text.compare(0, header.size(), header) == 0) return text.substr(header.size());
    return text;
}

// opts is not const because this form clears header_pending once it has written its header. The
// result is the rows alone, whichever test of the process ran first.
std::string compact(ostrel_opts& opts, std::multiset<NTFS_DIR_TYPE>& subdirs, bool with_object_id,
                    const std::wstring& dir_path = L"\\docs") {
    std::ostringstream out;
    write_dir_listing_compact(out, subdirs, opts, dir_path, k_docs, with_object_id);
    return without(out.str(), k_compact_header);
}

std::string csv(ostrel_opts& opts, std::multiset<NTFS_DIR_TYPE>& subdirs) {
    std::ostringstream out;
    write_dir_listing_csv(out, subdirs, opts, L"\\docs", k_docs);
    // Whatever header these options give: the first test of a process writes it.
    const std::string text = out.str();
    // The header changes with the options, so it is recognised by its first cell and cut through
    // its line end. Rows open with "file", "dir", "ads" or "indx", so a row is not mistaken for
    // it.
    if (text.compare(0, 4 + opts.delimiter.size(), "type" + opts.delimiter) == 0)
        return text.substr(text.find('\n') + 1);
    return text;
}

// This form and the XML form take const options and write no once-per-process header, so both
// helpers return the output uncut and the tests can compare it from the first byte.
std::string paths(const ostrel_opts& opts, std::multiset<NTFS_DIR_TYPE>& subdirs,
                  const std::wstring& dir_path = L"\\docs") {
    std::ostringstream out;
    write_dir_listing_paths(out, subdirs, opts, dir_path, k_docs);
    return out.str();
}

std::string xml(const ostrel_opts& opts, std::multiset<NTFS_DIR_TYPE>& subdirs,
                const std::wstring& dir_path = L"\\docs") {
    std::ostringstream out;
    write_dir_listing_xml(out, subdirs, opts, dir_path, k_docs);
    return out.str();
}

}  // namespace

// Each row is the 23-wide date followed by 38 characters: record number 12, sequence number 5,
// size 13, type 6 and two blanks. Sizes are decimal here, so the index stream shows 4096 where the
// CSV form writes 0x00001000. The link has no modification time, and 23 blanks hold its column
// open. The subdirectory gets no row, because below the last level it is handed back for a listing
// of its own.
TEST(compact_form, rows_of_a_directory_and_the_subdirectory_handed_back) {
    ostrel_opts opts;
    fill_docs(opts);
    std::multiset<NTFS_DIR_TYPE> subdirs;
    const std::string expected = k_t1_text + "          40    2                dir  \\docs\\\n" +
                                 k_t1_text + "          40    2         4096  indx  \\docs:$I30\n" +
                                 k_t1_text + "          40    2           26   ads  \\docs:zone\n" +
                                 k_t1_text + "          41    1          255        \\docs\\a&b<c>.txt\n" +
                                 k_t1_text + "          41    1            4   ads  \\docs\\a&b<c>.txt:s1\n" +
                                 "                       "
                                 "          43    1            0        \\docs\\link -> \\??\\C:\\target\n";
    EXPECT_EQ(compact(opts, subdirs, false), expected);
    // ASSERT rather than EXPECT, since the next lines dereference begin(), which is undefined on
    // an empty set.
    ASSERT_EQ(subdirs.size(), 1u);
    EXPECT_EQ(subdirs.begin()->path, L"\\docs\\sub");
    EXPECT_EQ(subdirs.begin()->mft_entry, 42u);
}

TEST(compact_form, last_level_writes_subdirectories_and_object_ids) {
    ostrel_opts opts;
    fill_docs(opts);
    // On the last level nothing descends further, so the subdirectory is written as a row of its
    // own and the set handed back stays empty.
    opts.last_level = 1;
    std::multiset<NTFS_DIR_TYPE> subdirs;
    // A leftover row from an earlier directory must not survive the call, or a caller reusing the
    // set would list that directory again.
    subdirs.insert(NTFS_DIR_TYPE());  // emptied first
    const std::string text = compact(opts, subdirs, true);
    EXPECT_TRUE(subdirs.empty());
    // The id follows the name after two blanks. In GUID text the first three groups are
    // little-endian numbers and the rest are bytes in order, so the bytes 00 to 0f read
    // 03020100-0504-0706-0809-0a0b0c0d0e0f.
    EXPECT_NE(text.find(k_t1_text + "          41    1          255        \\docs\\a&b<c>.txt"
                                    "  [objid 03020100-0504-0706-0809-0a0b0c0d0e0f]\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(k_t1_text + "          42    3                dir  \\docs\\sub\\\n"), std::string::npos)
        << text;
    // A null object id adds nothing.
    EXPECT_NE(text.find("\\docs\\a&b<c>.txt:s1\n"), std::string::npos);
}

TEST(compact_form, text_starts_at_the_date_width_plus_38) {
    // Names start at column W + 38 of every row, where "name" of the header stands.
    ostrel_opts opts;
    fill_docs(opts);
    std::multiset<NTFS_DIR_TYPE> subdirs;
    // The first backslash of a line marks the start of its text, because dates, numbers and type
    // words contain none. On the link's row that is the backslash of its own path, not the one of
    // its target.
    std::istringstream lines(compact(opts, subdirs, false));
    std::string line;
    while (std::getline(lines, line)) EXPECT_EQ(line.find('\\'), 23u + 38u) << line;
    EXPECT_EQ(k_compact_header.find("name"), 23u + 38u);
    // "num" ends where the sequence number ends: 12 columns for the record number, a blank and 4
    // for the sequence number after the date, which makes column 40.
    EXPECT_EQ(k_compact_header.find("num") + 3, 23u + 12u + 1u + 4u);
}

TEST(compact_form, date_width_follows_the_formats) {
    ostrel_opts opts;
    opts.date_format = "mm/dd/yyyy";
    opts.time_format = "hh:mm:ss";
    std::string message;
    // The form writes dates through the descriptor, so it has to be rebuilt after the two format
    // strings change. The date then takes 19 characters instead of 23, and the columns after it
    // keep their widths.
    build_format_descriptor(&opts.format_descriptor, opts.date_format, opts.time_format, false, &message);
    opts.entries.insert(make_row(1, 1, 41, 1, 7, L"f.txt", L"\\docs\\f.txt"));
    std::multiset<NTFS_DIR_TYPE> subdirs;
    std::ostringstream out;
    write_dir_listing_compact(out, subdirs, opts, L"", k_docs, false);
    // An empty directory path lists the names below a single backslash.
    const std::string row = "01/02/2020 03:04:05          41    1            7        \\f.txt\n";
    // Only the tail is compared, so it does not matter whether this call also wrote a header.
    const std::string text = out.str();
    // Without this check a shorter text would make the subtraction wrap round, and substr would
    // throw instead of the test failing with a message.
    ASSERT_GE(text.size(), row.size());
    EXPECT_EQ(text.substr(text.size() - row.size()), row);
}

TEST(compact_form, empty_directory_writes_one_line_and_no_header) {
    ostrel_opts opts;
    std::multiset<NTFS_DIR_TYPE> subdirs;
    subdirs.insert(NTFS_DIR_TYPE());
    std::ostringstream out;
    write_dir_listing_compact(out, subdirs, opts, L"\\docs", k_docs, true);
    EXPECT_EQ(out.str(), "no items in directory\n");
    EXPECT_TRUE(subdirs.empty());
    // The header stays pending, so the next directory that has rows still gets it.
    EXPECT_EQ(opts.header_pending, 1);
}

// Its own CTest case, so its process writes no compact header before it.
TEST(compact_form_fresh_process, header_stands_once_before_the_first_rows) {
    ostrel_opts opts;
    fill_docs(opts);
    std::multiset<NTFS_DIR_TYPE> subdirs;
    std::ostringstream out;
    write_dir_listing_compact(out, subdirs, opts, L"\\docs", k_docs, false);
    // The header state belongs to the process and no test can reset it. When another test has used
    // it up, there is nothing left to check here, so the test skips instead of failing.
    if (out.str().compare(0, k_compact_header.size(), k_compact_header) != 0)
        VOK_SKIP() << "an earlier test of this process wrote the compact header; run this test alone";
    EXPECT_EQ(opts.header_pending, 0);
    const std::string first = out.str();
    // The second listing goes to the same stream. The search below starts at position 1, so the
    // header at position 0 is passed over and only a second copy would be found.
    write_dir_listing_compact(out, subdirs, opts, L"\\docs\\sub", k_docs, false);
    EXPECT_EQ(out.str().find(k_compact_header, 1), std::string::npos);
    EXPECT_EQ(out.str().substr(0, first.size()), first);
    // A CSV listing of the same process still writes its own header.
    std::ostringstream csv_out;
    // The CSV header is tracked apart from the compact one: it appears here although
    // header_pending of these same options is already 0.
    write_dir_listing_csv(csv_out, subdirs, opts, L"\\docs", k_docs);
    EXPECT_EQ(csv_out.str().substr(0, k_csv_header.size()), k_csv_header);
}

TEST(path_list_form, one_line_per_row) {
    ostrel_opts opts;
    fill_docs(opts);
    std::multiset<NTFS_DIR_TYPE> subdirs;
    // The list holds a path per row with no columns. A directory's own row ends in a backslash,
    // the index stream leaves an empty line, and a link shows its target text instead of its own
    // path.
    EXPECT_EQ(paths(opts, subdirs),
              "\\docs\\\n"
              "\n"  // the named index stream
              "\\docs:zone\n"
              "\\docs\\a&b<c>.txt\n"
              "\\docs\\a&b<c>.txt:s1\n"
              "\\??\\C:\\target\n");
    ASSERT_EQ(subdirs.size(), 1u);
    EXPECT_EQ(subdirs.begin()->path, L"\\docs\\sub");

    opts.last_level = 1;
    // The directory path already ends in a backslash and no second one is added. The leading line
    // end in the search text below pins the match to the start of a line.
    const std::string last = paths(opts, subdirs, L"\\docs\\");
    EXPECT_TRUE(subdirs.empty());
    EXPECT_NE(last.find("\n\\docs\\sub\\\n"), std::string::npos) << last;
}

TEST(path_list_form, names_unchanged_but_line_ends_marked) {
    ostrel_opts opts;
    opts.entries.insert(make_row(1, 1, 50, 1, 1, L"p|q,&r\u00e9", L"a"));
    opts.entries.insert(make_row(1, 1, 51, 1, 1, L"two\nlines\r", L"b"));
    opts.entries.insert(make_row(1, 1, 52, 1, 1, L"cr\ronly", L"c"));
    std::multiset<NTFS_DIR_TYPE> subdirs;
    EXPECT_EQ(paths(opts, subdirs, L"/x/"),
              "/x/p|q,&r\xc3\xa9\n"
              "/x/two[LF]lines[CR]\n"
              "/x/cr[CR]only\n");
}

TEST(path_list_form, empty_directory) {
    ostrel_opts opts;
    std::multiset<NTFS_DIR_TYPE> subdirs;
    subdirs.insert(NTFS_DIR_TYPE());
    // The call also empties the set on this early path, so a caller does not descend into rows
    // left from the directory before.
    EXPECT_EQ(paths(opts, subdirs), "no items in directory\n");
    EXPECT_TRUE(subdirs.empty());
}

namespace {
// A date cell and a time cell. The time keeps a leading blank, which is why two blanks stand
// before it.
const std::string k_t1_cells = "2020-01-02 |  03:04:05.678 | ";
// A zero time leaves both cells empty but keeps that leading blank: " | ", one blank, " | ". That
// makes three blanks between the bars.
const std::string k_zero_cells = " |   | ";
// The four times of one group, in the header's order: creation, modification, MFT change and
// access.
std::string four(const std::string& cells) { return cells + cells + cells + cells; }
}  // namespace

TEST(csv_form, rows_in_hex_with_the_default_delimiter) {
    ostrel_opts opts;
    fill_docs(opts);
    std::multiset<NTFS_DIR_TYPE> subdirs;
    // Size, attributes and record number are padded to 8 hex digits, sequence number and flags to
    // 4: record 40 is 0x00000028 and the stream of 26 bytes is 0x0000001a. Stream rows repeat the
    // times of the entry they belong to. The link's second time pair is empty because its
    // modification time is zero.
    const std::string expected =
        "dir | \\docs\\ |  | 0x00000000 | 0x00000000 | 0x00000028 | 0x0002 | 0x0003 | " + four(k_t1_cells) + "\n" +
        "indx | \\docs:$I30 |  | 0x00001000 | 0x00000000 | 0x00000028 | 0x0002 | 0x0003 | " + four(k_t1_cells) +
        "\n" + "ads | \\docs:zone |  | 0x0000001a | 0x00000000 | 0x00000028 | 0x0002 | 0x0003 | " +
        four(k_t1_cells) + "\n" +
        "file | \\docs\\a&b<c>.txt |  | 0x000000ff | 0x00000020 | 0x00000029 | 0x0001 | 0x0001 | " +
        four(k_t1_cells) + "\n" +
        "ads | \\docs\\a&b<c>.txt:s1 |  | 0x00000004 | 0x00000000 | 0x00000029 | 0x0001 | 0x0001 | " +
        four(k_t1_cells) + "\n" +
        "file | \\docs\\link | \\??\\C:\\target | 0x00000000 | 0x00000000 | 0x0000002b | 0x0001 | 0x0001 | " +
        k_t1_cells + k_zero_cells + k_t1_cells + k_t1_cells + "\n";
    EXPECT_EQ(csv(opts, subdirs), expected);
    ASSERT_EQ(subdirs.size(), 1u);
    EXPECT_EQ(subdirs.begin()->path, L"\\docs\\sub");
}

TEST(csv_form, decimal_paired_times_and_object_id) {
    ostrel_opts opts;
    opts.hexadecimal = 0;
    opts.pair_datetime = 1;
    opts.show_object_id = 1;
    NTFS_DIR_TYPE file = make_row(1, 1, 5, 1, 255, L"f", L"f");
    file.si_attributes = 0x20;
    file.object_id[0] = k_oid_low;
    file.object_id[1] = k_oid_high;
    file.si_access_time = 0;
    opts.entries.insert(file);
    opts.entries.insert(make_row(1, 1, 6, 1, 1, L"g", L"g"));
    std::multiset<NTFS_DIR_TYPE> subdirs;
    // Pairing puts date and time into one cell that starts with a blank. For a zero time both
    // texts are empty and two blanks remain before the delimiter, hence the "   | " in the first
    // row.
    const std::string paired = " 2020-01-02 03:04:05.678 | ";
    // An object id is the last cell and has no delimiter after it, while a row without one still
    // ends in the delimiter of its last time. The attributes 0x20 appear as 32 in base 10.
    EXPECT_EQ(csv(opts, subdirs),
              "file | \\docs\\f |  | 255 | 32 | 5 | 1 | 1 | " + paired + paired + paired +
                  "   | 03020100-0504-0706-0809-0a0b0c0d0e0f\n" +
                  "file | \\docs\\g |  | 1 | 0 | 6 | 1 | 1 | " + four(paired) + "\n");
}

TEST(csv_form, file_name_times_with_and_without_a_dos_name) {
    ostrel_opts opts;
    opts.show_fn_times = 1;
    NTFS_DIR_TYPE both = make_row(1, 1, 7, 1, 0, L"LongName.txt", L"1");
    // The long-name cells come from the name created at k_t1, because the long name before it has
    // no creation time and is passed over. The DOS name fills the short-name cells although it
    // stands first in the list.
    both.file_names = {file_name(k_t2, true), file_name(0, false), file_name(k_t1, false)};
    NTFS_DIR_TYPE long_only = make_row(1, 1, 8, 1, 0, L"x", L"2");
    long_only.file_names = {file_name(k_t1, false)};
    // An entry without names still gets sixteen empty cells. If they were dropped, the row would
    // have fewer columns than the header.
    NTFS_DIR_TYPE none = make_row(1, 1, 9, 1, 0, L"y", L"3");
    opts.entries.insert(both);
    opts.entries.insert(long_only);
    opts.entries.insert(none);
    std::multiset<NTFS_DIR_TYPE> subdirs;
    const std::string t2_cells = "2019-12-31 |  23:59:58.001 | ";
    // Eight bare delimiters for a missing name. Unlike a zero time, a missing name leaves no blank
    // of its own in the time cell.
    const std::string empty8 = " |  |  |  |  |  |  |  | ";
    const std::string text = csv(opts, subdirs);
    EXPECT_EQ(text,
              "file | \\docs\\LongName.txt |  | 0x00000000 | 0x00000000 | 0x00000007 | 0x0001 | 0x0001 | " +
                  four(k_t1_cells) + four(k_t1_cells) + four(t2_cells) + "\n" +
                  "file | \\docs\\x |  | 0x00000000 | 0x00000000 | 0x00000008 | 0x0001 | 0x0001 | " +
                  four(k_t1_cells) + four(k_t1_cells) + empty8 + "\n" +
                  "file | \\docs\\y |  | 0x00000000 | 0x00000000 | 0x00000009 | 0x0001 | 0x0001 | " +
                  four(k_t1_cells) + empty8 + empty8 + "\n");
}

TEST(csv_form, scrubbing_follows_the_delimiter_and_spares_link_texts) {
    struct case_t {
        const char* option;
        std::string expected;
    };
    // Only the character that would split a cell is replaced. With the default delimiter "|"
    // becomes ";" and the comma stays; with -csv the comma becomes a blank and "|" stays.
    // Directory path and name are both treated so.
    const case_t cases[] = {
        {nullptr, "file | \\d;x\\p;q,r |  | "},
        {"-csv", "file,\\d|x\\p|q r,\"a|b,c\","},  // the link keeps its comma, quoted
    };
    for (const auto& c : cases) {
        ostrel_opts opts;
        if (c.option) {
            std::vector<std::string> args{c.option};
            ASSERT_TRUE(opts.parse_common_options(args));
        }
        NTFS_DIR_TYPE row = make_row(1, 1, 5, 1, 0, L"p|q,r", L"k");
        if (c.option) row.symlink = L"a|b,c";
        opts.entries.insert(row);
        std::multiset<NTFS_DIR_TYPE> subdirs;
        std::ostringstream out;
        // The directory record is 0, which differs from the row's record 5, so the row counts as
        // an entry of the directory and not as the directory itself.
        write_dir_listing_csv(out, subdirs, opts, L"\\d|x", 0);
        const std::string text = out.str();
        EXPECT_NE(text.find(c.expected), std::string::npos) << (c.option ? c.option : "default") << "\n"
                                                                    << text;
    }
}

TEST(csv_form, split_path_cells_split_on_slash_only) {
    ostrel_opts opts;
    opts.split_pathfile = 1;
    opts.entries.insert(make_row(1, 1, 5, 1, 0, L"f.txt", L"1"));
    std::multiset<NTFS_DIR_TYPE> subdirs;
    struct case_t {
        std::wstring dir;
        std::string cells;
    };
    // The joined path is cut at its last "/". "/docs/in" and "f.txt" join to "/docs/in\\f.txt",
    // which gives the name "in\\f.txt" and the path "/docs". Without a "/" the whole path stays in
    // the filename cell and the path cell is empty.
    const case_t cases[] = {
        {L"\\docs", "file | \\docs\\f.txt |  |  | "},
        {L"/docs/in", "file | in\\f.txt | /docs |  | "},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        write_dir_listing_csv(out, subdirs, opts, c.dir, 0);
        EXPECT_NE(out.str().find(c.cells), std::string::npos) << out.str();
    }
    // A directory text ending in "/" names "." below the rest.
    opts.entries.clear();
    opts.entries.insert(make_row(0x10, 3, 5, 1, 0, L"d", L"1"));
    std::ostringstream out;
    // Record 5 is both the listed directory and the row, so the row stands for the directory
    // itself.
    write_dir_listing_csv(out, subdirs, opts, L"/top/", 5);
    EXPECT_NE(out.str().find("dir | . | /top |  | "), std::string::npos) << out.str();
}

TEST(csv_form, empty_directory) {
    ostrel_opts opts;
    std::multiset<NTFS_DIR_TYPE> subdirs;
    subdirs.insert(NTFS_DIR_TYPE());
    std::ostringstream out;
    write_dir_listing_csv(out, subdirs, opts, L"\\docs", k_docs);
    // Compared without the csv helper, to show that the message comes alone, with no header before
    // it.
    EXPECT_EQ(out.str(), "no items in directory\n");
    EXPECT_TRUE(subdirs.empty());
}

// Its own CTest case, so its process writes no CSV header before it.
TEST(csv_form_fresh_process, header_stands_once) {
    ostrel_opts opts;
    fill_docs(opts);
    std::multiset<NTFS_DIR_TYPE> subdirs;
    std::ostringstream out;
    write_dir_listing_csv(out, subdirs, opts, L"\\docs", k_docs);
    if (out.str().compare(0, k_csv_header.size(), k_csv_header) != 0)
        VOK_SKIP() << "an earlier test of this process wrote the CSV header; run this test alone";
    EXPECT_EQ(opts.header_pending, 0);
    std::ostringstream second;
    write_dir_listing_csv(second, subdirs, opts, L"\\docs", k_docs);
    EXPECT_EQ(second.str().find("type"), std::string::npos);
    // The second listing reuses the same subdirs set and still gives the same rows, so nothing but
    // the header depends on an earlier call.
    EXPECT_EQ(second.str(), out.str().substr(k_csv_header.size()));
}

// Its own CTest case: every optional column, paired times, split paths.
TEST(csv_form_fresh_process, header_with_every_optional_column) {
    ostrel_opts opts;
    opts.split_pathfile = 1;
    opts.pair_datetime = 1;
    opts.show_fn_times = 1;
    opts.show_object_id = 1;
    opts.entries.insert(make_row(1, 1, 5, 1, 0, L"f", L"f"));
    std::multiset<NTFS_DIR_TYPE> subdirs;
    std::ostringstream out;
    write_dir_listing_csv(out, subdirs, opts, L"\\docs", k_docs);
    if (out.str().compare(0, 4, "type") != 0)
        VOK_SKIP() << "an earlier test of this process wrote the CSV header; run this test alone";
    // 22 columns: nine leading ones with the path, three groups of four paired times, and the
    // object id. The id closes the header without a delimiter, just as it closes a row.
    EXPECT_EQ(out.str().substr(0, out.str().find('\n') + 1),
              "type | filename | path | symbolic link | size | attributes | MFT entry | sequence # | flags | "
              "cdate (stdinfo) | mdate (stdinfo) | MFT date (stdinfo) | adate (stdinfo) | "
              "cdate (fn) | mdate (fn) | MFT date (fn) | adate (fn) | "
              "cdate (short fn) | mdate (short fn) | MFT date (short fn) | adate (short fn) | object ID\n");
}

namespace {
// The standard times as the XML form writes them. Date and time have an element each, and the time
// has no leading blank as it has in CSV.
const std::string k_si_elements =
    "<file_create_date>2020-01-02</file_create_date><file_create_time>03:04:05.678</file_create_time>"
    "<file_altered_date>2020-01-02</file_altered_date><file_altered_time>03:04:05.678</file_altered_time>"
    "<file_mft_changed_date>2020-01-02</file_mft_changed_date>"
    "<file_mft_changed_time>03:04:05.678</file_mft_changed_time>"
    "<file_accessed_date>2020-01-02</file_accessed_date><file_accessed_time>03:04:05.678</file_accessed_time>";
}  // namespace

TEST(xml_form, records_of_a_directory) {
    ostrel_opts opts;
    fill_docs(opts);
    std::multiset<NTFS_DIR_TYPE> subdirs;
    const std::string text = xml(opts, subdirs, L"\\docs\\");
    // The directory's own rows carry the name "." and an empty size. The index stream and the
    // named stream of the directory use the same record, so the text repeats and does not tell the
    // three apart.
    const std::string dir_record = "<data_entry><directory>\\docs\\</directory>\n"
                                   "<filename>.</filename><dir>true</dir><size/><sym_link/>" +
                                   k_si_elements + "<object_id/></data_entry>\n";
    // Sizes are 8 hex digits without the 0x of the CSV form. Names have their markup characters
    // escaped.
    const std::string file_record = "<data_entry><directory>\\docs\\</directory>\n"
                                    "<filename>a&amp;b&lt;c&gt;.txt</filename><dir/><size>000000ff</size><sym_link/>" +
                                    k_si_elements +
                                    "<object_id>03020100-0504-0706-0809-0a0b0c0d0e0f</object_id></data_entry>\n";
    // A zero time gives an opening and a closing tag with nothing between, not the short form that
    // a missing link or object id gets. The comparison is exact, so the two are not
    // interchangeable here.
    const std::string link_record =
        "<data_entry><directory>\\docs\\</directory>\n"
        "<filename>link</filename><dir/><size>00000000</size><sym_link>\\??\\C:\\target</sym_link>"
        "<file_create_date>2020-01-02</file_create_date><file_create_time>03:04:05.678</file_create_time>"
        "<file_altered_date></file_altered_date><file_altered_time></file_altered_time>"
        "<file_mft_changed_date>2020-01-02</file_mft_changed_date>"
        "<file_mft_changed_time>03:04:05.678</file_mft_changed_time>"
        "<file_accessed_date>2020-01-02</file_accessed_date><file_accessed_time>03:04:05.678</file_accessed_time>"
        "<object_id/></data_entry>\n";
    // The directory's own three rows, then the file, its stream and the link.
    EXPECT_EQ(text.substr(0, dir_record.size()), dir_record);
    // The second record must start right where the first one ends, which shows that nothing is
    // written between records.
    EXPECT_EQ(text.find(dir_record, dir_record.size()), dir_record.size());
    EXPECT_NE(text.find(file_record), std::string::npos) << text;
    EXPECT_NE(text.find(link_record), std::string::npos) << text;
    EXPECT_NE(text.find("<filename>a&amp;b&lt;c&gt;.txt:s1</filename><dir/><size>00000004</size>"),
              std::string::npos);
    // Three records of the directory, then the file, its stream and the link make six. The
    // subdirectory is handed back and gets no record.
    size_t records = 0;
    for (size_t at = text.find("<data_entry>"); at != std::string::npos; at = text.find("<data_entry>", at + 1))
        ++records;
    EXPECT_EQ(records, 6u);
    ASSERT_EQ(subdirs.size(), 1u);
    EXPECT_EQ(subdirs.begin()->path, L"\\docs\\sub");
}

TEST(xml_form, last_level_subdirectory_and_path_forms) {
    ostrel_opts opts;
    opts.last_level = 1;
    opts.entries.insert(make_row(0x10, 3, 42, 3, 0, L"s&t", L"s"));
    struct case_t {
        std::wstring dir;
        std::string directory;
    };
    // A subdirectory's record names the joined path as its directory, with a closing backslash. A
    // separator is added only if the path does not end in one: "/a/" gives "/a/s&amp;t\\" and an
    // empty path gives a single leading backslash.
    const case_t cases[] = {
        {L"\\a&b", "\\a&amp;b\\s&amp;t\\"},
        {L"/a/", "/a/s&amp;t\\"},
        {L"", "\\s&amp;t\\"},
    };
    for (const auto& c : cases) {
        std::multiset<NTFS_DIR_TYPE> subdirs;
        const std::string text = xml(opts, subdirs, c.dir);
        const std::string head =
            "<data_entry><directory>" + c.directory + "</directory>\n<filename>.</filename><dir>true</dir>";
        EXPECT_EQ(text.substr(0, head.size()), head) << text;
        EXPECT_TRUE(subdirs.empty());
    }
}

TEST(xml_form, sizes_escapes_and_link_text) {
    ostrel_opts opts;
    NTFS_DIR_TYPE big = make_row(1, 1, 5, 1, 1ull << 32, L"caf\u00e9\x01", L"1");
    big.symlink = L"\\??\\C:\\a&b<x>";
    opts.entries.insert(big);
    std::multiset<NTFS_DIR_TYPE> subdirs;
    const std::string text = xml(opts, subdirs, L"\\r&d");
    EXPECT_NE(text.find("<directory>\\r&amp;d\\</directory>\n<filename>caf%c3%a9%01</filename><dir/>"
                        "<size>100000000</size><sym_link>\\??\\C:\\a&amp;b&lt;x&gt;</sym_link>"),
              std::string::npos)
        << text;
    opts.hexadecimal = 0;
    // The earlier entry has to go first, or the search below would run over two records.
    opts.entries.clear();
    opts.entries.insert(make_row(1, 1, 5, 1, 255, L"f", L"1"));
    EXPECT_NE(xml(opts, subdirs).find("<size>255</size>"), std::string::npos);
}

TEST(xml_form, file_name_time_groups) {
    ostrel_opts opts;
    opts.show_fn_times = 1;
    NTFS_DIR_TYPE long_only = make_row(1, 1, 5, 1, 0, L"a", L"1");
    long_only.file_names = {file_name(k_t2, false)};
    NTFS_DIR_TYPE with_dos = make_row(1, 1, 6, 1, 0, L"b", L"2");
    // The DOS name stands first in the list, but the output puts the long-name group first in
    // every case, so the order of the names does not decide the order of the groups.
    with_dos.file_names = {file_name(k_t1, true), file_name(k_t2, false)};
    NTFS_DIR_TYPE no_names = make_row(1, 1, 7, 1, 0, L"c", L"3");
    opts.entries.insert(long_only);
    opts.entries.insert(with_dos);
    opts.entries.insert(no_names);
    std::multiset<NTFS_DIR_TYPE> subdirs;
    const std::string text = xml(opts, subdirs);
    const std::string long_group =
        "<name_create_date>2019-12-31</name_create_date><name_create_time>23:59:58.001</name_create_time>"
        "<name_altered_date>2019-12-31</name_altered_date><name_altered_time>23:59:58.001</name_altered_time>"
        "<name_mft_changed_date>2019-12-31</name_mft_changed_date>"
        "<name_mft_changed_time>23:59:58.001</name_mft_changed_time>"
        "<name_accessed_date>2019-12-31</name_accessed_date><name_accessed_time>23:59:58.001</name_accessed_time>";
    // With a long name but no DOS name the short group is still written, as empty elements. The
    // single blank between the two altered elements is part of the exact text.
    const std::string empty_short =
        "<shortname_create_date/><shortname_create_time/>"
        "<shortname_altered_date/> <shortname_altered_time/>"
        "<shortname_mft_changed_date/><shortname_mft_changed_time/>"
        "<shortname_accessed_date/><shortname_accessed_time/>";
    const std::string dos_group =
        "<shortname_create_date>2020-01-02</shortname_create_date>"
        "<shortname_create_time>03:04:05.678</shortname_create_time>"
        "<shortname_altered_date>2020-01-02</shortname_altered_date>"
        "<shortname_altered_time>03:04:05.678</shortname_altered_time>"
        "<shortname_mft_changed_date>2020-01-02</shortname_mft_changed_date>"
        "<shortname_mft_changed_time>03:04:05.678</shortname_mft_changed_time>"
        "<shortname_accessed_date>2020-01-02</shortname_accessed_date>"
        "<shortname_accessed_time>03:04:05.678</shortname_accessed_time>";
    EXPECT_NE(text.find("<filename>a</filename>"), std::string::npos);
    EXPECT_NE(text.find(k_si_elements + long_group + empty_short + "<object_id/>"), std::string::npos) << text;
    EXPECT_NE(text.find(k_si_elements + long_group + dos_group + "<object_id/>"), std::string::npos) << text;
    // No names: neither group.
    EXPECT_NE(text.find("<filename>c</filename><dir/><size>00000000</size><sym_link/>" + k_si_elements +
                        "<object_id/>"),
              std::string::npos)
        << text;
}

TEST(xml_form, long_name_times_without_a_creation_time_come_from_the_last_long_name) {
    ostrel_opts opts;
    opts.show_fn_times = 1;
    // A long name whose creation time is zero and whose other times are t.
    auto uncreated = [](uint64_t t) {
        _NTFS_FILE_NAME_EX n = file_name(t, false);
        // In an NTFS file name attribute the creation time is the 8 bytes after the 8-byte parent
        // reference. Clearing just these leaves the other three times at t, which later show the
        // name the group was taken from.
        std::memset(n.value + 8, 0, 8);
        return n;
    };
    const std::string t1_altered =
        "<name_altered_date>2020-01-02</name_altered_date><name_altered_time>03:04:05.678</name_altered_time>";
    const std::string t2_altered =
        "<name_altered_date>2019-12-31</name_altered_date><name_altered_time>23:59:58.001</name_altered_time>";
    const std::string no_creation = "<name_create_date></name_create_date><name_create_time></name_create_time>";
    const std::string t1_creation =
        "<name_create_date>2020-01-02</name_create_date><name_create_time>03:04:05.678</name_create_time>";
    struct name_case {
        const char* what;
        std::vector<_NTFS_FILE_NAME_EX> names;
        std::string group_start;
    };
    // The first long name with a creation time supplies the whole group; if there is none, the
    // last long name does. So {uncreated k_t1, uncreated k_t2} gives empty creation elements and
    // the other times of k_t2, and a DOS name at the end does not change that.
    const name_case cases[] = {
        {"none created: the last long name", {uncreated(k_t1), uncreated(k_t2)}, no_creation + t2_altered},
        {"a DOS name after them is no long name", {uncreated(k_t1), uncreated(k_t2), file_name(k_t1, true)},
         no_creation + t2_altered},
        {"the first created one wins over a later uncreated one", {file_name(k_t1, false), uncreated(k_t2)},
         t1_creation + t1_altered},
        {"a created one wins over an uncreated one before it", {uncreated(k_t2), file_name(k_t1, false)},
         t1_creation + t1_altered},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.what);
        NTFS_DIR_TYPE row = make_row(1, 1, 5, 1, 0, L"a", L"1");
        row.file_names = c.names;
        opts.entries.clear();
        opts.entries.insert(row);
        std::multiset<NTFS_DIR_TYPE> subdirs;
        const std::string text = xml(opts, subdirs);
        // The creation elements alone could not tell two uncreated names apart. The altered time
        // does, so the search text runs through it up to the next element.
        EXPECT_NE(text.find(k_si_elements + c.group_start + "<name_mft_changed_date>"), std::string::npos) << text;
    }
}

TEST(xml_form, empty_directory) {
    ostrel_opts opts;
    std::multiset<NTFS_DIR_TYPE> subdirs;
    EXPECT_EQ(xml(opts, subdirs), "no items in directory\n");
    EXPECT_TRUE(subdirs.empty());
}
