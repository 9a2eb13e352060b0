// Golden lines of the Recycle-Bin report's eleven columns, written as the
// tool writes them: header cells of type 0 with the date columns as wide as
// the date and time formats (plus one under "-csv"), one-column FILETIME
// cells and text cells with flags 0 in rows made with text cells on.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "frame/options/cmd_params.h"
#include "frame/report/variant_row.h"
#include "time/time_format.h"

namespace {

// A literal that must fill its column exactly.
#define COL(width, text)                                                              \
    ([] {                                                                             \
        static_assert(sizeof(text) - 1 == (width), "column literal of wrong width"); \
        return std::string(text);                                                     \
    }())

constexpr uint64_t unix_epoch_ft = 116444736000000000ULL;
// 2019-05-01 12:34:56.789 UTC is unix second 1556714096 plus 789 ms.
constexpr uint64_t deleted_ft = 1556714096ULL * 10000000ULL + unix_epoch_ft + 7890000ULL;
// 2021-03-04 05:06:07.008 UTC is unix second 1614834367 plus 8 ms.
constexpr uint64_t modified_ft = 1614834367ULL * 10000000ULL + unix_epoch_ft + 80000ULL;
// Year 30828: no valid time.
constexpr uint64_t invalid_ft = 0x7FFFFFFFFFFFFFFFULL;

enum class form { table, csv, csv_no_whitespace };

// The option object as the tool's parsers leave it for each form.
void configure(cmd_params& o, form f) {
    o.date_format = "yyyy-mm-dd";
    o.time_format = "hh:mm:ss.xxx";
    parse_date_format(&o.format_descriptor, o.date_format, o.time_format, false);
    o.header_pending = 1;
    o.row_end = 1;
    o.hexadecimal = 1;
    o.multiline = 0;
    o.header_cells.clear();
    switch (f) {
    case form::table:
        o.delimiter = " | ";
        o.scrub_char = '|';
        o.scrub_replacement = ';';
        o.no_whitespace = 0;
        o.blank_before_time = 0;
        o.csv = 0;
        break;
    case form::csv:
        o.delimiter = ",";
        o.scrub_char = ',';
        o.scrub_replacement = ' ';
        o.no_whitespace = 0;
        o.blank_before_time = 1;
        o.csv = 1;
        break;
    case form::csv_no_whitespace:
        o.delimiter = ",";
        o.scrub_char = ',';
        o.scrub_replacement = ' ';
        o.no_whitespace = 1;
        o.blank_before_time = 0;
        o.csv = 1;
        break;
    }
}

void register_columns(cmd_params& o) {
    const uint64_t d = o.date_format.size() + o.time_format.size() + 1 + (o.blank_before_time ? 1 : 0);
    for (const char* title : {"deleted date [UTC]", "modify date [UTC]", "access date [UTC]",
                              "mftchanged date [UTC]", "create date [UTC]"})
        o.header_cells.emplace_back(title, d);
    for (const char* title : {"size", "ver", "deleted_file", "user_sid", "source_of_data", "extra_info"})
        o.header_cells.emplace_back(title, 8);
    if (o.no_whitespace)
        for (auto& h : o.header_cells) h.width = 0;
}

struct record {
    uint64_t deleted = 0;
    bool resolved = false;
    uint64_t times[4] = {0, 0, 0, 0};
    std::string size, ver, path, sid, source, extra;
};

void write_row(std::ostream& out, cmd_params& o, const record& r) {
    variant_row row(static_cast<uint32_t>(o.header_cells.size()), 1);
    row.set_u64(0, r.deleted, 13, 0);
    if (r.resolved)
        for (int i = 0; i < 4; ++i) row.set_u64(1 + i, r.times[i], 13, 0);
    row.set_text(5, r.size, 11, 0);
    row.set_text(6, r.ver, 11, 0);
    row.set_text(7, r.path, 11, 0);
    row.set_text(8, r.sid, 11, 0);
    std::ostringstream source, extra;
    source << r.source;
    extra << r.extra;
    row.set_stream_text(9, source, 11, 0);
    row.set_stream_text(10, extra, 11, 0);
    write_variant_row(out, row, o);
}

std::string report(form f, const std::vector<record>& records) {
    cmd_params o(0, true);
    configure(o, f);
    std::ostringstream out;
    if (o.header_pending) {
        register_columns(o);
        write_header_row(out, o);
    }
    for (const auto& r : records) write_row(out, o, r);
    return out.str();
}

// An unresolved version-2 record whose path holds both delimiters and whose
// extra text holds a CR LF.
record single_file_record() {
    record r;
    r.deleted = deleted_ft;
    r.size = "0x0400";
    r.ver = "Win10";
    r.path = "C:\\Users\\x\\a,b|c.txt";
    r.sid = "S-1-5-21-1-2-3-1001";
    r.source = "{\"trash_file\":\"C:\\$Recycle.Bin\\$IAB.txt\";\"src\":\"$IAB.txt\"}";
    r.extra = "ZoneId=3\r\nx";
    return r;
}

// A resolved record with a zero deletion time, one valid, one zero and one
// invalid file time, and an empty extra text.
record payload_record() {
    record r;
    r.deleted = 0;
    r.resolved = true;
    r.times[0] = modified_ft;
    r.times[1] = 0;
    r.times[2] = invalid_ft;
    r.times[3] = deleted_ft;
    r.size = "0x0d";
    r.ver = "INFO2";
    r.path = "D1.txt";
    r.sid = "";
    r.source = "{\"trash_file\":\"Dc1.txt\";\"rec#\":\"0x01\"}";
    return r;
}

TEST(TrashReportGolden, TextTable) {
    const std::string sep = " | ";
    const std::string header = COL(23, "deleted date [UTC]     ") + sep +
                               COL(23, "modify date [UTC]      ") + sep +
                               COL(23, "access date [UTC]      ") + sep +
                               COL(23, "mftchanged date [UTC]  ") + sep +
                               COL(23, "create date [UTC]      ") + sep +
                               COL(8, "size    ") + sep + COL(8, "ver     ") + sep +
                               "deleted_file" + sep + COL(8, "user_sid") + sep + "source_of_data" +
                               sep + "extra_info" + "\n";
    const std::string blank23 = COL(23, "                       ");
    const std::string row1 = COL(23, "2019-05-01 12:34:56.789") + sep + blank23 + sep + blank23 + sep +
                             blank23 + sep + blank23 + sep + COL(8, "0x0400  ") + sep +
                             COL(8, "Win10   ") + sep + "C:\\Users\\x\\a,b;c.txt" + sep +
                             "S-1-5-21-1-2-3-1001" + sep +
                             "{\"trash_file\":\"C:\\$Recycle.Bin\\$IAB.txt\";\"src\":\"$IAB.txt\"}" + sep +
                             "ZoneId=3[CRLF]x" + "\n";  // the table marks line ends as the CSV forms do
    const std::string row2 = blank23 + sep + COL(23, "2021-03-04 05:06:07.008") + sep + blank23 + sep +
                             blank23 + sep + COL(23, "2019-05-01 12:34:56.789") + sep +
                             COL(8, "0x0d    ") + sep + COL(8, "INFO2   ") + sep + COL(8, "D1.txt  ") +
                             sep + COL(8, "        ") + sep +
                             "{\"trash_file\":\"Dc1.txt\";\"rec#\":\"0x01\"}" + sep + COL(8, "        ") +
                             "\n";
    EXPECT_EQ(report(form::table, {single_file_record(), payload_record()}), header + row1 + row2);
}

TEST(TrashReportGolden, Csv) {
    const std::string header = COL(24, "deleted date [UTC]      ") + "," +
                               COL(24, "modify date [UTC]       ") + "," +
                               COL(24, "access date [UTC]       ") + "," +
                               COL(24, "mftchanged date [UTC]   ") + "," +
                               COL(24, "create date [UTC]       ") + "," + COL(8, "size    ") + "," +
                               COL(8, "ver     ") + ",deleted_file,user_sid,source_of_data,extra_info\n";
    // A time cell is a blank, then the date and time filled to 24; a text
    // column is filled to its width without the blank.
    const std::string blank24 = COL(24, "                        ");
    const std::string row1 = COL(25, " 2019-05-01 12:34:56.789 ") + "," + blank24 + "," + blank24 + "," +
                             blank24 + "," + blank24 + "," + COL(8, "0x0400  ") + "," +
                             COL(8, "Win10   ") + "," + "C:\\Users\\x\\a b|c.txt" + "," +
                             "S-1-5-21-1-2-3-1001" + "," +
                             "{\"trash_file\":\"C:\\$Recycle.Bin\\$IAB.txt\";\"src\":\"$IAB.txt\"}" + "," +
                             "ZoneId=3[CRLF]x" + "\n";
    const std::string blank25 = COL(25, "                         ");
    const std::string row2 = blank25 + "," + COL(25, " 2021-03-04 05:06:07.008 ") + "," + blank25 + "," +
                             blank25 + "," + COL(25, " 2019-05-01 12:34:56.789 ") + "," +
                             COL(8, "0x0d    ") + "," + COL(8, "INFO2   ") + "," + COL(8, "D1.txt  ") + "," +
                             COL(8, "        ") + "," + "{\"trash_file\":\"Dc1.txt\";\"rec#\":\"0x01\"}" +
                             "," + COL(8, "        ") + "\n";
    EXPECT_EQ(report(form::csv, {single_file_record(), payload_record()}), header + row1 + row2);
}

TEST(TrashReportGolden, CsvNoWhitespace) {
    const std::string expected =
        "deleted date [UTC],modify date [UTC],access date [UTC],mftchanged date [UTC],"
        "create date [UTC],size,ver,deleted_file,user_sid,source_of_data,extra_info\n"
        "2019-05-01 12:34:56.789,,,,,0x0400,Win10,C:\\Users\\x\\a b|c.txt,S-1-5-21-1-2-3-1001,"
        "{\"trash_file\":\"C:\\$Recycle.Bin\\$IAB.txt\";\"src\":\"$IAB.txt\"},ZoneId=3[CRLF]x\n"
        " ,2021-03-04 05:06:07.008, , ,2019-05-01 12:34:56.789,0x0d,INFO2,D1.txt,,"
        "{\"trash_file\":\"Dc1.txt\";\"rec#\":\"0x01\"},\n";
    EXPECT_EQ(report(form::csv_no_whitespace, {single_file_record(), payload_record()}), expected);
}

TEST(TrashReportGolden, LineEndMarkersInEveryForm) {
    record r = single_file_record();
    r.path = "a\nb\rc";
    r.extra = "x\n\ry";
    for (form f : {form::table, form::csv, form::csv_no_whitespace}) {
        const std::string text = report(f, {r});
        EXPECT_NE(text.find("a[LF]b[CR]c"), std::string::npos);  // a lone CR beside an LF too
        EXPECT_NE(text.find("x[LFCR]y"), std::string::npos);
        // Header line and one row line: no other line ends.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    }
}

TEST(TrashReportGolden, HeaderNotPendingRegistersNothing) {
    cmd_params o(0, true);
    configure(o, form::csv_no_whitespace);
    o.header_pending = 0;
    std::ostringstream out;
    // No header cells: the row has no columns and writes nothing.
    variant_row row(static_cast<uint32_t>(o.header_cells.size()), 1);
    EXPECT_EQ(row.set_u64(0, deleted_ft, 13, 0), 1);
    write_variant_row(out, row, o);
    EXPECT_EQ(out.str(), "");
}

TEST(TrashReportGolden, PairedDateTimeOptionChangesNothing) {
    // The writer does not read the pair flag; the one-column cells stay one column.
    cmd_params o(0, true);
    configure(o, form::csv_no_whitespace);
    o.pair_datetime = 1;
    parse_date_format(&o.format_descriptor, "yyyy-mm-dd", "hh:mm:ss.xxx", true);
    register_columns(o);
    std::ostringstream out;
    write_header_row(out, o);
    write_row(out, o, single_file_record());
    EXPECT_EQ(out.str(), report(form::csv_no_whitespace, {single_file_record()}));
}

}  // namespace
