// Listings of hostile names as other programs read them: Python's xml.etree
// reads every XML listing, Python's csv finds the header's column count in
// every CSV row, and no name or link text splits a row over two lines.
#include <gtest/gtest.h>

#include <sstream>

#include "lister/listing_forms.h"
#include "lister_rows.h"
#include "support/test_support.h"

using namespace lister_test;

namespace {

// Names that break markup, delimiters and lines.
void fill_hostile(ostrel_opts& opts) {
    // These seven rows, two for each of the eleven names and one link make the 30 entries that the
    // tests below count on.
    fill_docs(opts);
    const wchar_t* names[] = {L"a&b", L"x<y>z", L"p|q", L"c,d", L"two\nlines", L"cr\rlf\r\n", L"caf\u00e9 \u65e5",
                              L"q\"uote'", L"]]>", L"ctl\x01\x1f", L"&amp;"};
    // Numbering starts at 100 to stay clear of the records 40 to 43 that the sample directory
    // uses.
    uint64_t record = 100;
    for (const wchar_t* name : names) {
        NTFS_DIR_TYPE row = make_row(1, 1, record++, 1, 3, name, std::wstring(L"\\docs\\") + name);
        // Both kinds of name are given, so the long and the short time groups are filled when name
        // times are switched on.
        row.file_names = {file_name(k_t1, false), file_name(k_t2, true)};
        opts.entries.insert(row);
        NTFS_DIR_TYPE sub = make_row(0x10, 3, record++, 1, 0, name, std::wstring(L"\\docs\\d") + name);
        opts.entries.insert(sub);
    }
    NTFS_DIR_TYPE link = make_row(1, 1, record++, 1, 0, L"l", L"\\docs\\l");
    link.symlink = L"\\??\\C:\\<data_entry>&\n";
    opts.entries.insert(link);
    // Subdirectories are written as rows instead of being handed back, so the number of rows
    // equals the number of entries.
    opts.last_level = 1;
}

size_t line_count(const std::string& text) {
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

}  // namespace

TEST(listing_readers, python_reads_every_xml_listing) {
    ostrel_opts opts;
    fill_hostile(opts);
    std::multiset<NTFS_DIR_TYPE> subdirs;
    vok_test::temp_dir dir;
    for (int fn_times = 0; fn_times < 2; ++fn_times) {
        opts.show_fn_times = static_cast<uint8_t>(fn_times);
        std::ostringstream out;
        // The form writes bare records, and an XML document needs a single root element, so the
        // test adds one around the three listings.
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<logdata>\n";
        for (const wchar_t* path : {L"\\docs", L"\\r&d<1>", L"\\caf\u00e9\n"})
            write_dir_listing_xml(out, subdirs, opts, path, k_docs);
        out << "</logdata>\n";
        const std::string file = dir.write("listing.xml", out.str());
        // The program prints the number of records, of files named "a&b" and of matching link
        // texts. The directory of the same name does not count, because its record is named ".".
        // Each listing adds one file and one link, which makes 3 of each.
        const auto read = vok_test::run_process(
            "python3", {"-c",
                        "import sys, urllib.parse as U, xml.etree.ElementTree as E\n"
                        "root = E.parse(sys.argv[1]).getroot()\n"
                        "rows = root.findall('data_entry')\n"
                        "print(len(rows), sum(1 for r in rows if r.find('filename').text == 'a&b'),\n"
                        "      sum(1 for r in rows if U.unquote(r.find('sym_link').text or '') == "
                        "'\\\\??\\\\C:\\\\<data_entry>&\\n'))\n",
                        file});
        ASSERT_EQ(read.status, 0) << read.err;
        // 3 listings of 30 rows; the file "a&b" and the link text (its line
        // end %-escaped) read back as written.
        EXPECT_EQ(read.out, "90 3 3\n") << out.str();
    }
}

TEST(listing_readers, python_csv_rows_have_the_header_column_count) {
    struct case_t {
        std::vector<std::string> options;
        uint8_t fn_times;
        uint8_t object_id;
    };
    const case_t cases[] = {
        {{"-csv"}, 0, 0},
        {{"-csv"}, 1, 1},
        {{"-csv", "-split_pathfile"}, 1, 0},
        {{"-csv", "-pair_datetime"}, 1, 1},
        {{"-csv", "-pair_datetime", "-split_pathfile", "-base10"}, 0, 1},
    };
    vok_test::temp_dir dir;
    for (const auto& c : cases) {
        ostrel_opts opts;
        std::vector<std::string> args = c.options;
        ASSERT_TRUE(opts.parse_common_options(args));
        fill_hostile(opts);
        opts.show_fn_times = c.fn_times;
        opts.show_object_id = c.object_id;
        std::multiset<NTFS_DIR_TYPE> subdirs;
        std::ostringstream out;
        // The directory path holds a comma and a bar itself, so the count also fails if the path
        // is not scrubbed as the names are.
        write_dir_listing_csv(out, subdirs, opts, L"\\r,d|x", k_docs);
        std::string rows = out.str();
        if (rows.compare(0, 5, "type,") == 0) rows.erase(0, rows.find('\n') + 1);
        // A name with a raw line end would add a line here, even if the reader still accepted the
        // row.
        EXPECT_EQ(line_count(rows), opts.entries.size());
        // The header of these options, column by column.
        const bool pair = opts.pair_datetime != 0;
        // Type and filename, an optional path, then six cells from link to flags, then the times.
        // Plain -csv gives 2 + 6 + 8 = 16; with name times and an object id it is 16 + 16 + 1 =
        // 33.
        const size_t columns = 2 + (opts.split_pathfile ? 1 : 0) + 6 + (pair ? 4 : 8) +
                               (c.fn_times ? (pair ? 8 : 16) : 0) + (c.object_id ? 1 : 0);
        const std::string file = dir.write("rows.csv", rows);
        // Rows end in the delimiter unless an object id closes them: one empty
        // field more than the header then.
        const auto read = vok_test::run_process(
            "python3", {"-c",
                        "import csv, sys\n"
                        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                        "    rows = list(csv.reader(f, quoting=csv.QUOTE_NONE))\n"
                        "print(len(rows), sorted(set(len(r) if r[-1] else -len(r) for r in rows)))\n",
                        file});
        ASSERT_EQ(read.status, 0) << read.err;
        std::ostringstream expected;
        expected << opts.entries.size() << " [";
        // The reader prints a negative count for a row whose last field is empty. With 33 columns
        // the rows without an id give -33 and those with one give 33, and both have the full
        // width.
        if (c.object_id) {
            // Rows with an object id end in it; those without end in the delimiter.
            expected << "-" << columns << ", " << columns;
        } else {
            // The closing delimiter opens one more empty field, so 16 columns are read as 17
            // fields and printed as -17.
            expected << "-" << columns + 1;
        }
        expected << "]\n";
        EXPECT_EQ(read.out, expected.str()) << c.options.size() << " options\n" << rows;
    }
}

TEST(listing_readers, path_and_compact_rows_stay_on_one_line) {
    ostrel_opts opts;
    fill_hostile(opts);
    std::multiset<NTFS_DIR_TYPE> subdirs;
    std::ostringstream path_list;
    // The directory path carries line ends as well, so each row that contains it is tested on both
    // parts.
    write_dir_listing_paths(path_list, subdirs, opts, L"\\two\nlines\r", k_docs);
    EXPECT_EQ(line_count(path_list.str()), opts.entries.size());
    EXPECT_NE(path_list.str().find("\\two[LF]lines[CR]\\two[LF]lines\n"), std::string::npos) << path_list.str();
    EXPECT_NE(path_list.str().find("\\??\\C:\\<data_entry>&[LF]\n"), std::string::npos);

    std::ostringstream table;
    write_dir_listing_compact(table, subdirs, opts, L"\\two\nlines\r", k_docs, true);
    std::string rows = table.str();
    // The header ends in a blank line, so everything through the first double line end goes. Rows
    // hold no empty line that could be taken for it.
    if (rows.compare(0, 7, "  last ") == 0) rows.erase(0, rows.find("\n\n") + 2);
    EXPECT_EQ(line_count(rows), opts.entries.size());
    // CR followed by LF becomes the one mark [CRLF], while the lone CR earlier in the same name
    // becomes [CR].
    EXPECT_NE(rows.find("\\two[LF]lines[CR]\\cr[CR]lf[CRLF]\n"), std::string::npos) << rows;
}
