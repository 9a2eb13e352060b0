/*
 * Pins what variant_row stores and what the row writers print from it, down to single blanks.
 * Tests fill cells through the setters, whose return value normally tells the caller how many
 * columns to move on, then pass the row with a cmd_params to a writer. The options carry the
 * header cells, which give the column widths, and the pending-header state that the first write
 * uses up. Writing can also change the row, since scrubbed text is stored back. The last part runs
 * the same rows through plain_row_writer and write_variant_row and demands equal bytes.
 */
#include "frame/report/variant_row.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iomanip>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "frame/options/cmd_params.h"
#include "time/time_format.h"

namespace {

// FILETIME counts 100 ns ticks from 1601-01-01; this is 1970-01-01 on that scale, so unix seconds
// times 10000000 plus this constant give a FILETIME.
constexpr uint64_t unix_epoch_ft = 116444736000000000ULL;
// 2019-05-01 12:34:56.789 UTC.
constexpr uint64_t sample_ft = 1556714096ULL * 10000000ULL + unix_epoch_ft + 7890000ULL;
constexpr uint64_t mac_epoch_ft = 126227808000000000ULL;  // 2001-01-01

// ---- rows and setters --------------------------------------------------------

TEST(VariantRow, ColumnCountBounds) {
    // 0 and 256 lie just outside the accepted range of 1 to 255 columns. A refused row has no
    // cells, so the plain setters report one column and store nothing, while set_from_template
    // reports -1.
    for (uint32_t n : {0u, 256u, 100000u}) {
        variant_row row(n, 1);
        EXPECT_EQ(row.valid, 0u) << n;
        EXPECT_TRUE(row.cells.empty());
        EXPECT_EQ(row.set_u64(0, 1, 4, 0), 1);
        EXPECT_EQ(row.set_text(0, "x", 11, 0), 1);
        EXPECT_EQ(row.set_from_template(0, "x", {qe_variant_lite()}, nullptr, nullptr, nullptr), -1);
        EXPECT_TRUE(row.cells.empty());
    }
    variant_row full(255, 1);
    EXPECT_EQ(full.valid, 1u);
    ASSERT_EQ(full.cells.size(), 255u);
    for (const auto& c : full.cells) {
        EXPECT_EQ(c.type, 11);
        EXPECT_TRUE(c.text.empty());
        EXPECT_EQ(c.flags, 0u);
    }
    // The second argument picks the type of untouched cells: 1 gives empty text cells (type 11), 0
    // gives type 0, for which the writer prints nothing, not even padding.
    variant_row plain(3, 0);
    EXPECT_EQ(plain.cells[2].type, 0);
    EXPECT_EQ(variant_row().valid, 0u);
}

TEST(VariantRow, IgnoredCalls) {
    variant_row row(2, 1);
    // Kept to prove that bad columns, type numbers out of range, a null buffer and a zero length
    // leave both cells as they were. The return value is still 1, so it does not tell an ignored
    // call from a stored one.
    const variant_row before = row;
    EXPECT_EQ(row.set_u64(-1, 5, 4, 0), 1);
    EXPECT_EQ(row.set_u64(2, 5, 4, 0), 1);
    EXPECT_EQ(row.set_u64(0, 5, 32, 0), 1);
    EXPECT_EQ(row.set_text(-1, "x", 11, 0), 1);
    EXPECT_EQ(row.set_stream_text(0, std::ostringstream("5"), 40, 0), 1);
    EXPECT_EQ(row.set_time_text(5, 0, 13, 0, nullptr), 1);
    EXPECT_EQ(row.set_buffer(0, nullptr, 3, 28, 0), 1);
    const uint8_t b = 1;
    EXPECT_EQ(row.set_buffer(0, &b, 0, 28, 0), 1);
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(row.cells[i], before.cells[i]);
}

TEST(VariantRow, TwoColumnTimeClearsTheNextCell) {
    variant_row six(6, 1);
    // The old text must vanish: a type 12 stamp in column 4 prints its time in column 5, and the
    // call returns 2 so that the caller goes on at column 6.
    six.set_text(5, "old", 11, 0);
    EXPECT_EQ(six.set_u64(4, sample_ft, 12, 0), 2);
    EXPECT_EQ(six.cells[5], qe_variant_lite());
    EXPECT_EQ(six.cells[4].type, 12);
    EXPECT_EQ(six.cells[4].value, sample_ft);
    variant_row five(5, 1);
    // In the last column there is no neighbour to clear, so the same call takes one column.
    EXPECT_EQ(five.set_u64(4, sample_ft, 12, 0), 1);
    EXPECT_EQ(six.set_u64(0, sample_ft, 13, 0), 1);
    EXPECT_EQ(six.cells[1].type, 11);
}

TEST(VariantRow, QuotingRule) {
    variant_row row(1, 1);
    // Text shaped like a JSON object is left unwrapped. The opening brace and quote alone, tried
    // below, are not enough and get wrapped like plain text.
    row.set_text(0, "{\"a\":1}", 11, 0x8000);
    EXPECT_EQ(row.cells[0].text, "{\"a\":1}");
    row.set_text(0, "ab", 11, 0x8000);
    EXPECT_EQ(row.cells[0].text, "\"ab\"");
    row.set_text(0, "{\"", 11, 0x8000);
    EXPECT_EQ(row.cells[0].text, "\"{\"\"");
    row.set_text(0, "a\"b", 11, 0x8000);
    EXPECT_EQ(row.cells[0].text, "\"a\"b\"");  // inner quotes are not doubled
    row.set_text(0, "ab", 11, 0);
    EXPECT_EQ(row.cells[0].text, "ab");
    EXPECT_EQ(row.cells[0].flags, 0u);
}

// Flag 0x10000 turns line ends into markers in set_text and set_wide_text when it stands alone.
// Together with 0x8000 the text is quoted and its CR LF stays; set_string ignores the flag.
TEST(VariantRow, LineEndRuleOnlyForExactlyTheFlag) {
    variant_row row(1, 1);
    row.set_text(0, "a\r\nb", 11, 0x10000);
    EXPECT_EQ(row.cells[0].text, "a[CRLF]b");
    row.set_text(0, "a\r\nb", 11, 0x18000);
    EXPECT_EQ(row.cells[0].text, "\"a\r\nb\"");
    row.set_string(0, "a\nb", 0x10000);
    EXPECT_EQ(row.cells[0].text, "a\nb");  // no line-end rule here
    row.set_wide_text(0, L"\x00e9\n", 11, 0x10000);
    EXPECT_EQ(row.cells[0].text, "\xC3\xA9[LF]");
}

TEST(VariantRow, DefaultFlagsAreAdded) {
    // The third argument is a set of flags that the ordinary setters OR into the ones they are
    // given, so 0x1 ends as 0x8001 and a call with 0 still quotes.
    variant_row row(3, 1, 0x8000);
    row.set_text(0, "a", 11, 0);
    EXPECT_EQ(row.cells[0].text, "\"a\"");
    EXPECT_EQ(row.cells[0].flags, 0x8000u);
    row.set_u64(1, 7, 4, 0x1);
    EXPECT_EQ(row.cells[1].flags, 0x8001u);
    qe_variant_lite tmpl{std::string()};
    // A template brings its own flags: the cell ends with 0x20, without the row's 0x8000, and its
    // text is not quoted.
    tmpl.flags = 0x20;
    EXPECT_EQ(row.set_from_template(2, "t", {tmpl, tmpl, tmpl}, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(row.cells[2].text, "t");
    EXPECT_EQ(row.cells[2].flags, 0x20u);
}

TEST(VariantRow, WideTextQuotingLooksAtTheWideText) {
    variant_row row(1, 1);
    row.set_wide_text(0, L"{\"\x00e9\"}", 11, 0x8000);
    EXPECT_EQ(row.cells[0].text, "{\"\xC3\xA9\"}");
    row.set_wide_text(0, L"\x00e9", 11, 0x8000);
    EXPECT_EQ(row.cells[0].text, "\"\xC3\xA9\"");
}

TEST(VariantRow, SetDouble) {
    variant_row row(3, 1);
    // Type 8 keeps the whole part, so 1.5 is stored as 1.
    EXPECT_EQ(row.set_double(0, 1.5, 8, 0), 1);
    EXPECT_EQ(row.cells[0].value, 1u);
    EXPECT_EQ(row.cells[0].type, 8);
    // Types 21 and 22 read seconds since 2001 and are stored as FILETIME cells of type 12 and 13:
    // 1.5 becomes the 2001 epoch plus 15000000 ticks. Flag 0x40000, which marks a value holding
    // the bits of a double, must be off because the value is now a tick count.
    EXPECT_EQ(row.set_double(0, 1.5, 21, 0), 2);
    EXPECT_EQ(row.cells[0].type, 12);
    EXPECT_EQ(row.cells[0].value, mac_epoch_ft + 15000000ULL);
    EXPECT_EQ(row.cells[0].flags & 0x40000, 0u);
    EXPECT_EQ(row.set_double(2, 2.0, 22, 0), 1);
    EXPECT_EQ(row.cells[2].type, 13);
    EXPECT_EQ(row.cells[2].value, mac_epoch_ft + 20000000ULL);
    // Values an unsigned cell cannot hold are clamped rather than undefined.
    row.set_double(1, std::nan(""), 8, 0);
    EXPECT_EQ(row.cells[1].value, 0u);
    row.set_double(1, 1e30, 8, 0);
    EXPECT_EQ(row.cells[1].value, UINT64_MAX);
}

TEST(VariantRow, SetU64List) {
    variant_row row(3, 1);
    EXPECT_EQ(row.set_u64_list(0, {}, 13, 0), 1);
    EXPECT_EQ(row.cells[0].values, std::vector<uint64_t>{0});
    EXPECT_EQ(row.cells[0].value, 0u);
    // The list is sorted whatever the input order. The single value is its last entry, 9, and bit
    // 0x1 selects the first, 3.
    row.set_u64_list(0, {9, 3}, 13, 0x2000);
    EXPECT_EQ(row.cells[0].values, (std::vector<uint64_t>{3, 9}));
    EXPECT_EQ(row.cells[0].value, 9u);
    row.set_u64_list(0, {9, 3}, 13, 0x2001);
    EXPECT_EQ(row.cells[0].value, 3u);
    row.set_text(1, "next", 11, 0);
    EXPECT_EQ(row.set_u64_list(0, {1}, 12, 0), 2);
    EXPECT_EQ(row.cells[1], qe_variant_lite());
    EXPECT_EQ(row.set_u64_list(2, {1}, 12, 0), 1);
}

TEST(VariantRow, SetStreamText) {
    variant_row row(2, 1);
    std::ostringstream s;
    s << "0x1f";
    // The text is parsed as a number, with 0x read as hexadecimal, so 0x1f is stored as 31.
    EXPECT_EQ(row.set_stream_text(0, s, 8, 0), 1);
    EXPECT_EQ(row.cells[0].value, 31u);
    EXPECT_EQ(row.set_stream_text(0, s, 19, 0), 0);
    EXPECT_EQ(row.cells[0], qe_variant_lite());
    EXPECT_EQ(row.set_stream_text(0, s, 31, 0), 0);
    std::ostringstream word;
    word << "nope";
    // Text that is no number is stored as 0 and still returns 1, so the result does not tell it
    // from a real zero.
    EXPECT_EQ(row.set_stream_text(0, word, 4, 0), 1);
    EXPECT_EQ(row.cells[0].value, 0u);
    EXPECT_EQ(row.cells[0].type, 4);
    row.set_text(1, "keep", 11, 0);
    EXPECT_EQ(row.set_stream_text(0, s, 12, 0), 1);  // the next cell is not touched
    EXPECT_EQ(row.cells[1].text, "keep");
    std::ostringstream t;
    t << "a\rb";
    EXPECT_EQ(row.set_stream_text(0, t, 30, 0x10000), 1);
    EXPECT_EQ(row.cells[0].text, "a[CR]b");
    EXPECT_EQ(row.cells[0].type, 30);
}

TEST(VariantRow, SetTimeText) {
    variant_row row(2, 1);
    // A zero stamp is not rendered; it stays a type 13 cell with value 0, and the writer decides
    // how to show it.
    EXPECT_EQ(row.set_time_text(0, 0, 13, 0, nullptr), 1);
    EXPECT_EQ(row.cells[0].type, 13);
    EXPECT_EQ(row.cells[0].value, 0u);
    // A real stamp is turned into text at once and the cell becomes type 11. A null descriptor
    // means the default pattern, year to millisecond.
    EXPECT_EQ(row.set_time_text(0, sample_ft, 13, 0, nullptr), 1);
    EXPECT_EQ(row.cells[0].type, 11);
    EXPECT_EQ(row.cells[0].text, "2019-05-01 12:34:56.789");
    EXPECT_EQ(row.cells[0].flags, 0u);
    time_format_descriptor d;
    parse_date_format(&d, "dd/mm/yyyy", "hh:mm:ss", false);
    EXPECT_EQ(row.set_time_text(0, sample_ft, 13, 0x8000, &d), 1);
    EXPECT_EQ(row.cells[0].text, "\"01/05/2019 12:34:56\"");
    EXPECT_EQ(row.set_time_text(0, 1556714096, 16, 0, &d), 1);
    EXPECT_EQ(row.cells[0].text, "01/05/2019 12:34:56");
    // Type 12 is refused with -1 and the cell is emptied. A plain number of type 8 also gives -1
    // but keeps type and value, so -1 alone does not say what the cell holds.
    EXPECT_EQ(row.set_time_text(0, sample_ft, 12, 0, &d), -1);
    EXPECT_EQ(row.cells[0], qe_variant_lite());
    EXPECT_EQ(row.set_time_text(0, 5, 8, 0, &d), -1);
    EXPECT_EQ(row.cells[0].type, 8);
    EXPECT_EQ(row.cells[0].value, 5u);
}

void upper(std::string& out, const std::string& in) {
    out = in;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (auto& c : out) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
}
void stars(std::string& out, const std::string& in) { out = "*" + in + "*"; }

// Each column takes the template with its own index, which gives type and flags; the raw text is
// then rendered by that type. Flag 0x100 selects the first callback and 0x20000 the second; a null
// callback leaves the text as given.
TEST(VariantRow, SetFromTemplate) {
    time_format_descriptor d;
    parse_date_format(&d, "yyyy-mm-dd", "hh:mm:ss", false);
    std::vector<qe_variant_lite> t(6);
    t[0].type = 13;
    t[1].type = 27;
    t[2].type = 28;
    t[3].type = 11;
    t[3].flags = 0x100;
    t[4].type = 11;
    t[4].flags = 0x20000;
    t[5].type = 22;
    t[5].flags = 0x40000 | 0x8000;
    // Payload in the template must not leak into the row, so the bytes and values set here have to
    // be gone from the filled cell.
    t[0].bytes = {1};
    t[0].values = {2};
    variant_row row(7, 1);
    // A time column shows the raw number, a colon and the rendered stamp; a raw 0 stays as it is.
    EXPECT_EQ(row.set_from_template(0, std::to_string(sample_ft), t, &d, upper, stars), 1);
    EXPECT_EQ(row.cells[0].text, std::to_string(sample_ft) + ": 2019-05-01 12:34:56");
    EXPECT_TRUE(row.cells[0].bytes.empty());
    EXPECT_TRUE(row.cells[0].values.empty());
    EXPECT_EQ(row.set_from_template(0, "0", t, &d, upper, stars), 1);
    EXPECT_EQ(row.cells[0].text, "0");

    // The length is given because the first byte is NUL, which would end a plain literal at once.
    // The GUID's first three groups are little-endian, so bytes 00 01 02 03 print as 03020100,
    // while the last eight keep their order.
    const std::string guid_bytes("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16);
    row.set_from_template(1, guid_bytes, t, &d, nullptr, nullptr);
    EXPECT_EQ(row.cells[1].text, "03020100-0504-0706-0809-0a0b0c0d0e0f");
    row.set_from_template(1, "short", t, &d, nullptr, nullptr);
    EXPECT_EQ(row.cells[1].text, "short");

    row.set_from_template(2, "AB", t, &d, nullptr, nullptr);
    EXPECT_EQ(row.cells[2].text, "41 42");
    EXPECT_TRUE(row.cells[2].bytes.empty());

    row.set_from_template(3, "abc", t, &d, upper, stars);
    EXPECT_EQ(row.cells[3].text, "ABC");
    row.set_from_template(4, "abc", t, &d, upper, stars);
    EXPECT_EQ(row.cells[4].text, "*abc*");
    row.set_from_template(4, "abc", t, &d, upper, nullptr);
    EXPECT_EQ(row.cells[4].text, "abc");

    // With 0x40000 the text is read as a double: 1.5 seconds after 2001-01-01 prints as 00:00:01,
    // since this pattern has no fraction. The quotes then enclose the whole result.
    row.set_from_template(5, "1.5", t, &d, nullptr, nullptr);
    EXPECT_EQ(row.cells[5].text, "\"1.5: 2001-01-01 00:00:01\"");

    EXPECT_EQ(row.set_from_template(6, "x", t, &d, nullptr, nullptr), -1);  // no template 6
    std::vector<qe_variant_lite> bad(1);
    bad[0].type = 40;
    EXPECT_EQ(row.set_from_template(0, "x", bad, &d, nullptr, nullptr), -1);
    EXPECT_EQ(row.cells[0].type, 40);  // copied before the refusal
}

TEST(VariantRow, ClearCells) {
    variant_row row(2, 1);
    row.set_u64(0, 5, 4, 0);
    row.clear_cells();
    // The row stays valid and keeps its two columns, so it can be filled again; an invalid row is
    // not made valid by clearing.
    EXPECT_EQ(row.valid, 1u);
    EXPECT_EQ(row.cells[0], qe_variant_lite());
    EXPECT_EQ(row.cells[1], qe_variant_lite());  // empty text cells become empty cells
    variant_row bad;
    bad.clear_cells();
    EXPECT_EQ(bad.valid, 0u);
}

// ---- header lines ------------------------------------------------------------

cmd_params table_options() {
    // Sets options explicitly, so that the tests do not hang on constructor defaults. The header
    // is not pending here; tests that want a header line turn it on and supply the cells.
    cmd_params o(0, true);
    parse_date_format(&o.format_descriptor, "yyyy-mm-dd", "hh:mm:ss.xxx", false);
    o.delimiter = " | ";
    o.scrub_char = '|';
    o.scrub_replacement = ';';
    o.no_whitespace = 0;
    o.blank_before_time = 0;
    o.hexadecimal = 1;
    o.row_end = 1;
    o.header_pending = 0;
    o.multiline = 0;
    o.csv = 0;
    o.header_cells.clear();
    return o;
}

TEST(HeaderRow, PaddedAndDelimited) {
    cmd_params o = table_options();
    o.header_pending = 1;
    // Width excludes the delimiter: an 18-character title filled to 24 gets 6 blanks, and the
    // seventh blank in the expected line belongs to the delimiter.
    o.header_cells = {qe_variant_lite("deleted date [UTC]", 24), qe_variant_lite("size", 8),
                      qe_variant_lite("ver", 8)};
    std::ostringstream out;
    write_header_row(out, o);
    EXPECT_EQ(out.str(), "deleted date [UTC]       | size     | ver     \n");
    EXPECT_EQ(o.header_pending, 0);

    std::ostringstream csv;
    for (auto& h : o.header_cells) h.width = 0;
    write_header_cells(csv, o.header_cells, ",", 0, 1);
    EXPECT_EQ(csv.str(), "deleted date [UTC],size,ver\n");
}

TEST(HeaderRow, NoCellsGiveAnEmptyLine) {
    cmd_params o = table_options();
    o.header_pending = 1;
    std::ostringstream out;
    write_header_row(out, o);
    EXPECT_EQ(out.str(), "\n");
    EXPECT_EQ(o.header_pending, 0);
}

TEST(HeaderRow, CentringAndBlankBeforeTimeTitles) {
    std::ostringstream out;
    // Flag 0x2000000 centres: 4 letters in 9 leave 5 blanks, 2 before and 3 after. Titles of time
    // types (13, 24 and 18 here) get one more blank in front, outside the width, when the
    // blank-before-time argument is 1, so that they line up with their stamps.
    write_header_cells(out,
                       {qe_variant_lite("size", 9, 0, 0x2000000), qe_variant_lite("when", 6, 13, 0),
                        qe_variant_lite("t", 2, 24, 0), qe_variant_lite("x", 3, 18, 0x2000000)},
                       "|", 1, 0);
    EXPECT_EQ(out.str(), "  size   | when  | t |  x \n");
    std::ostringstream flat;
    write_header_cells(flat, {qe_variant_lite("size", 9, 0, 0x2000000), qe_variant_lite("when", 6, 13, 0)},
                       ",", 0, 1);
    EXPECT_EQ(flat.str(), "size,when\n");
    std::ostringstream longer;
    write_header_cells(longer, {qe_variant_lite("longer", 3, 0, 0x2000000)}, "|", 0, 0);
    EXPECT_EQ(longer.str(), "longer\n");
}

TEST(HeaderRow, RowSinkDropsTheLine) {
    cmd_params o = table_options();
    // The sink needs no more than an address here. With it on, neither header nor row reaches the
    // stream, yet the header still counts as written.
    int sink = 0;
    o.row_sink_on = 1;
    o.row_sink = &sink;
    o.header_pending = 1;
    o.header_cells = {qe_variant_lite("a", 3)};
    std::ostringstream out;
    variant_row row(1, 1);
    row.set_text(0, "v", 11, 0);
    write_variant_row(out, row, o);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(o.header_pending, 0);
}

// ---- the writer ----------------------------------------------------------------

std::string write(cmd_params& o, variant_row& row) {
    // Both arguments are passed by reference because a write clears the pending header and can
    // rewrite cells; a test that writes twice sees the state the first write left.
    std::ostringstream out;
    write_variant_row(out, row, o);
    return out.str();
}

TEST(WriteRow, TableExample) {
    cmd_params o = table_options();
    o.header_cells = {qe_variant_lite("time", 23), qe_variant_lite("size", 8), qe_variant_lite("name", 8)};
    variant_row row(3, 1);
    row.set_u64(0, sample_ft, 13, 0);
    row.set_text(1, "1024", 11, 0);
    row.set_text(2, "a|b", 11, 0);
    EXPECT_EQ(write(o, row), "2019-05-01 12:34:56.789 | 1024     | a;b     \n");
    EXPECT_EQ(row.cells[2].text, "a;b");  // scrubbed in the row itself
}

TEST(WriteRow, DelimitedExample) {
    cmd_params o = table_options();
    o.header_cells = {qe_variant_lite("time", 0), qe_variant_lite("size", 0), qe_variant_lite("name", 0)};
    o.delimiter = ",";
    o.scrub_char = ',';
    o.scrub_replacement = ' ';
    o.no_whitespace = 1;
    // With whitespace off a zero stamp still leaves one blank in its cell.
    for (uint64_t ft : {sample_ft, uint64_t{0}}) {
        variant_row row(3, 1);
        row.set_u64(0, ft, 13, 0);
        row.set_text(1, "1024", 11, 0);
        row.set_text(2, "a,b", 11, 0);
        EXPECT_EQ(write(o, row), ft ? "2019-05-01 12:34:56.789,1024,a b\n" : " ,1024,a b\n");
    }
}

// Every cell and header label that holds the separator is quoted whole, so
// that each line reads back with the header's column count.
TEST(WriteRow, OneCharacterSeparatorsQuoteTheCellsThatHoldThem) {
    struct row_case {
        const char* separator;
        const char* header;
        const char* line;
    };
    const row_case table[] = {
        {",", "deleted date [UTC],size,name\n", "2019-05-01 12:34:56.789,0x00000400,a:b c\n"},
        {":", "deleted date [UTC]:size:name\n", "\"2019-05-01 12:34:56.789\":0x00000400:\"a:b c\"\n"},
        {" ", "\"deleted date [UTC]\" size name\n", "\"2019-05-01 12:34:56.789\" 0x00000400 \"a:b c\"\n"},
        {".", "deleted date [UTC].size.name\n", "\"2019-05-01 12:34:56.789\".0x00000400.a:b c\n"},
        {"0", "deleted date [UTC]0size0name\n", "\"2019-05-01 12:34:56.789\"0\"0x00000400\"0a:b c\n"},
        {"x", "deleted date [UTC]xsizexname\n", "2019-05-01 12:34:56.789x\"0x00000400\"xa:b c\n"},
        {"-", "deleted date [UTC]-size-name\n", "\"2019-05-01 12:34:56.789\"-0x00000400-a:b c\n"},
        {"e", "\"deleted date [UTC]\"e\"size\"e\"name\"\n", "2019-05-01 12:34:56.789e0x00000400ea:b c\n"},
        {"\t", "deleted date [UTC]\tsize\tname\n", "2019-05-01 12:34:56.789\t0x00000400\ta:b c\n"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.separator);
        cmd_params o = table_options();
        o.csv = 1;
        o.no_whitespace = 1;
        // Scrubbing is off, so a separator inside a cell survives and has to be quoted. For a dot
        // just the stamp is quoted, because of its fraction; for x just the hexadecimal number,
        // because of its 0x.
        o.scrub_char = 0;
        o.delimiter = c.separator;
        o.header_pending = 1;
        o.header_cells = {qe_variant_lite("deleted date [UTC]", 0, 13, 0), qe_variant_lite("size", 0),
                          qe_variant_lite("name", 0)};
        variant_row row(3, 1);
        row.set_u64(0, sample_ft, 13, 0);
        row.set_u64(1, 1024, 4, 0);
        row.set_text(2, "a:b c", 11, 0);
        std::ostringstream out;
        write_variant_row(out, row, o);
        EXPECT_EQ(out.str(), std::string(c.header) + c.line);
    }
}

// Padding and the blank before a time belong to their cell: with a blank as
// the separator they go inside its quotes.
TEST(WriteRow, BlankSeparatorKeepsPaddingInsideTheCell) {
    cmd_params o = table_options();
    o.delimiter = " ";
    o.scrub_char = 0;
    o.blank_before_time = 1;
    o.header_pending = 1;
    // The stamp's cell is one blank plus 23 characters filled to 25, so 26 characters stand
    // between the quotes, for the title as well.
    o.header_cells = {qe_variant_lite("when", 25, 13, 0), qe_variant_lite("size", 6), qe_variant_lite("name", 6)};
    variant_row row(3, 1);
    row.set_u64(0, sample_ft, 13, 0);
    row.set_text(1, "0x10", 11, 0);
    row.set_text(2, "a b", 11, 0);
    std::ostringstream out;
    write_variant_row(out, row, o);
    EXPECT_EQ(out.str(),
              "\" when                     \" \"size  \" \"name  \"\n"
              "\" 2019-05-01 12:34:56.789  \" \"0x10  \" \"a b   \"\n");
}

TEST(WriteRow, MultilineExample) {
    cmd_params o = table_options();
    o.header_pending = 1;
    o.header_cells = {qe_variant_lite("time", 23), qe_variant_lite("size", 8), qe_variant_lite("name", 8)};
    variant_row row(3, 1);
    row.set_u64(0, sample_ft, 13, 0);
    row.set_text(1, "1024", 11, 0);
    row.set_text(2, "a|b", 11, 0);
    std::ostringstream out;
    // This call switches the options to the one-value-a-line form itself: the title width becomes
    // the longest title plus colon and blank, here 4 + 2 = 6, and scrubbing goes off, so a|b keeps
    // its bar. The options stay changed for later rows.
    write_variant_row_multiline(out, row, o);
    EXPECT_EQ(out.str(), "time: 2019-05-01 12:34:56.789\nsize: 1024\nname: a|b\n");
    EXPECT_EQ(o.header_cells[0].text, "time:");
    EXPECT_EQ(o.header_cells[0].width, 6u);
    EXPECT_EQ(o.multiline, 1);
    EXPECT_EQ(o.no_whitespace, 1);
    EXPECT_EQ(o.scrub_char, 0);
    EXPECT_EQ(o.row_end, 0);
}

TEST(WriteRow, MultilineFormWithRowEnd) {
    // As "-multiline" leaves the options: fill kept, a blank line after each row.
    cmd_params o = table_options();
    o.multiline = 1;
    o.delimiter.clear();
    o.scrub_char = 0;
    o.scrub_replacement = 0;
    o.header_pending = 1;
    o.header_cells = {qe_variant_lite("a", 8), qe_variant_lite("raw", 8, 30, 0), qe_variant_lite("keep", 9, 31, 0),
                      qe_variant_lite("n", 3)};
    variant_row row(4, 1);
    row.set_text(0, "x|y", 11, 0);
    row.set_text(1, "<raw>", 30, 0);
    row.set_text(2, "k", 11, 0);
    // Flag 0x40000000 forces decimal although the options ask for hexadecimal; the 7 is
    // right-aligned in the 5 characters of its column.
    row.set_u64(3, 7, 4, 0x40000000);
    // Titles get a colon and width 4 + 1 (the longest titled "raw:"); "keep" is
    // left alone, "raw" gets no title line; the raw cell has no line end.
    EXPECT_EQ(write(o, row), "a:   x|y  \n<raw>keep     k        \nn:       7\n\n");
    EXPECT_EQ(o.header_cells[1].text, "raw:");
    EXPECT_EQ(o.header_cells[1].width, 5u);
    EXPECT_EQ(o.header_cells[2].text, "keep");
    EXPECT_EQ(o.header_cells[2].width, 9u);
}

TEST(WriteRow, InvalidRowWritesOnlyThePendingHeader) {
    cmd_params o = table_options();
    o.header_pending = 1;
    // A default-constructed row is invalid. The first write still prints the pending header, an
    // empty line since there are no titles; the second prints nothing, not even a row end.
    variant_row row;
    EXPECT_EQ(write(o, row), "\n");
    EXPECT_EQ(o.header_pending, 0);
    EXPECT_EQ(write(o, row), "");
}

TEST(WriteRow, EmptyCellWritesNothing) {
    cmd_params o = table_options();
    o.header_cells = {qe_variant_lite("a", 5)};
    variant_row row(1, 0);
    EXPECT_EQ(write(o, row), "\n");
    o.row_end = 0;
    EXPECT_EQ(write(o, row), "");
    // Flag 0x10000000 prints an arrow and 0x20000000 a blank after it, and they appear even when
    // the cell has no rendering.
    row.cells[0].flags = 0x30000000;  // only the prefix
    EXPECT_EQ(write(o, row), "-> ");
}

TEST(WriteRow, ColumnsPastTheLastHeaderCellHaveNoWidth) {
    cmd_params o = table_options();
    // One width for three columns: the other two print unpadded instead of reading past the header
    // cells.
    o.header_cells = {qe_variant_lite("a", 4)};
    variant_row row(3, 1);
    row.set_text(0, "x", 11, 0);
    row.set_text(1, "y", 11, 0);
    row.set_u64(2, 5, 4, 0x40000000);
    EXPECT_EQ(write(o, row), "x    | y | 5\n");
}

TEST(WriteRow, TwoColumnTimes) {
    cmd_params o = table_options();
    o.header_cells = {qe_variant_lite("d", 12), qe_variant_lite("t", 14), qe_variant_lite("x", 2)};
    variant_row row(3, 1);
    // One stamp fills two columns, each with its own width: the date 10 characters in 12, the time
    // 12 in 14. The blank before a time goes in front of the time part, not the date, and comes on
    // top of the 14.
    row.set_u64(0, sample_ft, 12, 0);
    row.set_text(2, "z", 11, 0);
    EXPECT_EQ(write(o, row), "2019-05-01   | 12:34:56.789   | z \n");
    o.blank_before_time = 1;
    variant_row again(3, 1);
    again.set_u64(0, sample_ft, 12, 0);
    again.set_text(2, "z", 11, 0);
    EXPECT_EQ(write(o, again), "2019-05-01   |  12:34:56.789   | z \n");

    variant_row last(3, 1);
    // In the last column the date is printed with the delimiter after it, but the time has no
    // column and is left out.
    last.set_u64(2, sample_ft, 12, 0);
    o.blank_before_time = 0;
    EXPECT_EQ(write(o, last), std::string(12, ' ') + " | " + std::string(14, ' ') + " | 2019-05-01 | \n");
}

TEST(WriteRow, DateAndTimeOnlyCells) {
    cmd_params o = table_options();
    o.no_whitespace = 1;
    o.delimiter = ",";
    o.header_cells = {qe_variant_lite("d", 0), qe_variant_lite("t", 0), qe_variant_lite("u", 0),
                      qe_variant_lite("v", 0), qe_variant_lite("w", 0)};
    variant_row row(5, 1);
    row.set_u64(0, sample_ft, 23, 0);
    row.set_u64(1, sample_ft, 24, 0);
    row.set_u64(2, 1556714096, 25, 0);
    row.set_u64(3, 1556714096, 26, 0);
    row.set_u64(4, 1556714096, 16, 0);
    // The date-only cells bring their own delimiter and the normal one follows;
    // unix seconds never show a fraction.
    EXPECT_EQ(write(o, row),
              "2019-05-01,,12:34:56.789,2019-05-01,,12:34:56,2019-05-01 12:34:56\n");
}

TEST(WriteRow, WholeSecondsAndRightAlignment) {
    cmd_params o = table_options();
    o.header_cells = {qe_variant_lite("t", 22), qe_variant_lite("u", 4)};
    variant_row row(2, 1);
    // Flag 0x8000000 drops the fraction and 0x80000 aligns right: 19 characters in 22 leave 3
    // blanks in front.
    row.set_u64(0, sample_ft, 13, 0x8000000 | 0x80000);
    row.set_text(1, "ab", 11, 0x80000);
    EXPECT_EQ(write(o, row), "   2019-05-01 12:34:56 |   ab\n");

    // An unconfigured descriptor renders the default patterns.
    o.format_descriptor = time_format_descriptor{};
    variant_row plain(2, 1);
    plain.set_u64(0, sample_ft, 13, 0x8000000);
    plain.set_u64(1, sample_ft, 13, 0);
    EXPECT_EQ(write(o, plain), "2019-05-01 12:34:56    | 2019-05-01 12:34:56.789\n");
}

TEST(WriteRow, OneColumnTimeTypes) {
    cmd_params o = table_options();
    o.no_whitespace = 1;
    o.delimiter = ",";
    o.header_cells.assign(5, qe_variant_lite("h", 0));
    variant_row row(5, 1);
    // The same instant on other scales. Type 18 counts microseconds from 1601, so the ticks since
    // 1970 divided by 10 are moved by 11644473600000000, the microseconds between 1601 and 1970.
    row.set_u64(0, (sample_ft - 116444736000000000ULL) / 10 + 11644473600000000ULL, 18, 0);  // Chrome
    row.set_u64(1, (sample_ft - 116444736000000000ULL) / 10, 20, 0);  // microseconds since 1970
    row.set_u64(2, 1556714096, 16, 0);
    double secs = 1.25;
    uint64_t bits;
    std::memcpy(&bits, &secs, 8);
    // With 0x40000 the value holds the bit pattern of a double, copied with memcpy since a cast
    // would convert the number. Without the flag the same type takes whole seconds.
    row.set_u64(3, bits, 22, 0x40000);
    row.set_u64(4, 2, 22, 0);
    EXPECT_EQ(write(o, row),
              "2019-05-01 12:34:56.789,2019-05-01 12:34:56.789,2019-05-01 12:34:56,2001-01-01 00:00:01.250,"
              "2001-01-01 00:00:02.000\n");
}

TEST(WriteRow, TimeLists) {
    cmd_params o = table_options();
    o.header_cells = {qe_variant_lite("a", 0), qe_variant_lite("b", 0), qe_variant_lite("c", 3)};
    variant_row row(3, 1);
    // Flag 0x4000 prints the whole list with semicolons. Sorting puts the zero first, where it
    // shows as blanks. The type 12 list in the last column prints nothing, not even its width of
    // 3.
    row.set_u64_list(0, {sample_ft, 0}, 13, 0x4000);
    row.set_u64_list(2, {sample_ft}, 12, 0x4000);
    EXPECT_EQ(write(o, row), "   ; 2019-05-01 12:34:56.789 |  | \n");
    o.blank_before_time = 1;
    variant_row one(1, 1);
    one.set_u64_list(0, {sample_ft}, 24, 0x4000);
    EXPECT_EQ(write(o, one), " 2019-05-01 12:34:56.789\n");
    variant_row flagged(1, 1);
    flagged.set_u64_list(0, {sample_ft, sample_ft + 10000000}, 13, 0x4001);  // not exactly: one stamp
    EXPECT_EQ(write(o, flagged), " 2019-05-01 12:34:56.789\n");
}

struct number_case {
    uint16_t type;
    uint64_t value;
    uint32_t flags;
    uint8_t hex;
    uint8_t no_whitespace;
    uint64_t width;
    const char* out;
};

TEST(WriteRow, NumberForms) {
    // With the hexadecimal option the fewest digits are 2 for type 1, 4 for type 2 and 8 for type
    // 4; larger values are not cut. Flag 0x100000 adds the decimal in brackets, 0x80000000 prints
    // digits without 0x, and 0x4000000 shows zero as blanks. With 0x400000 zeros fill the column:
    // width 6 less 0x leaves 4 digits, 0x00ff. Prefix flags take their room from the width, so an
    // arrow and a blank leave 3 of 6 for the 7.
    const number_case table[] = {
        {4, 31, 0, 1, 0, 10, "0x0000001f"},
        {4, 31, 0x40000000, 1, 0, 10, "        31"},
        {4, 31, 0x100000, 1, 1, 10, "0x0000001f [31]"},
        {4, 31, 0x100000, 0, 0, 6, "0x001f [31]"},
        {4, 31, 0, 0, 0, 10, "        31"},
        {4, 31, 0, 0, 1, 10, "31"},
        {1, 5, 0, 1, 1, 0, "0x05"},
        {2, 5, 0, 1, 1, 0, "0x0005"},
        {3, 5, 0, 1, 1, 0, "0x5"},
        {4, 5, 0, 1, 1, 0, "0x00000005"},
        {8, 0x123456789, 0, 1, 1, 0, "0x123456789"},
        {8, 5, 0, 1, 0, 1, "0x00000005"},
        {2, 0xABCDE, 0, 1, 0, 4, "0xabcde"},
        {4, 255, 0x80000000, 1, 0, 6, "    ff"},
        {4, 255, 0x80000000 | 0x400000, 1, 0, 6, "    ff"},
        {4, 255, 0x400000, 0, 0, 6, "0x00ff"},
        {4, 255, 0x400000, 0, 1, 6, "0xff"},
        {1, 0, 0x4000000, 1, 0, 5, "     "},
        {1, 0, 0x4000000, 1, 1, 5, ""},
        {1, 0, 0x4000000 | 0x10000000, 1, 0, 5, "->   "},
        {4, 7, 0x10000000 | 0x20000000, 0, 0, 6, "->   7"},
        {4, 7, 0x20000000 | 0x400000, 0, 0, 6, " 0x007"},
        {14, 31, 0, 1, 0, 20, "0x000000000000001f  "},
        {14, 31, 0, 0, 0, 4, "31  "},
        {14, 31, 0x400000, 0, 1, 4, "0x000000000000001f"},
        {14, 31, 0x400001, 0, 1, 4, "31"},
    };
    for (const auto& c : table) {
        cmd_params o = table_options();
        o.blank_before_time = 0;
        o.hexadecimal = c.hex;
        o.no_whitespace = c.no_whitespace;
        o.row_end = 0;
        o.header_cells = {qe_variant_lite("n", c.width)};
        variant_row row(1, 1);
        // For type 14, flag 0x400000 switches to hexadecimal when it is the sole flag; 0x400001
        // falls back to decimal 31.
        row.set_u64(0, c.value, c.type, c.flags);
        EXPECT_EQ(write(o, row), c.out) << "type " << c.type << " flags 0x" << std::hex << c.flags;
    }
}

TEST(WriteRow, ZeroShownBlankBecomesATextCell) {
    cmd_params o = table_options();
    o.header_cells = {qe_variant_lite("n", 5)};
    variant_row row(1, 1);
    row.set_u64(0, 0, 1, 0x4000000);
    EXPECT_EQ(write(o, row), "     \n");
    // The write replaced the number by an empty text cell and dropped the flag, so the row no
    // longer holds the number afterwards.
    EXPECT_EQ(row.cells[0].type, 11);
    EXPECT_EQ(row.cells[0].flags, 0u);
}

TEST(WriteRow, Type14WithBlankBeforeTime) {
    cmd_params o = table_options();
    o.blank_before_time = 1;
    o.hexadecimal = 0;
    o.header_cells = {qe_variant_lite("n", 4)};
    variant_row row(1, 1);
    row.set_u64(0, 12, 14, 0);
    EXPECT_EQ(write(o, row), " 12  \n");
}

TEST(WriteRow, TextForms) {
    cmd_params o = table_options();
    o.row_end = 0;
    o.header_cells = {qe_variant_lite("t", 10)};
    variant_row cut(1, 1);
    // Flag 0x1000000 cuts long text, but not at the width: a column of 10 lets 20 bytes through.
    cut.set_text(0, "abcdefghijklmnopqrstuvwxy", 11, 0x1000000);
    EXPECT_EQ(write(o, cut), "abcdefghijklmnopqrst");
    variant_row centred(1, 1);
    centred.set_text(0, "abc", 11, 0x2000000);
    EXPECT_EQ(write(o, centred), "   abc    ");
    variant_row arrow(1, 1);
    // The arrow and its blank use 3 of the 10 characters; abc is centred in the remaining 7, with
    // 2 blanks on each side.
    arrow.set_text(0, "abc", 11, 0x2000000 | 0x10000000 | 0x20000000);
    EXPECT_EQ(write(o, arrow), "->   abc  ");
    variant_row longer(1, 1);
    longer.set_text(0, "much longer text", 11, 0);
    EXPECT_EQ(write(o, longer), "much longer text");
    variant_row utf8(1, 1);
    // The two-byte character spans bytes 20 and 21, so the cut at 20 moves back to 19.
    utf8.set_text(0, std::string(19, 'a') + "\xC3\xA9z", 11, 0x1000000);
    EXPECT_EQ(write(o, utf8), std::string(19, 'a'));  // never half a character
    variant_row raw(1, 1);
    // Type 30 is raw: no scrubbing, no line-end markers and no padding, under CSV too.
    raw.set_text(0, "a|b\r\n", 30, 0);
    o.csv = 1;
    EXPECT_EQ(write(o, raw), "a|b\r\n");
}

TEST(WriteRow, ScrubAndLineEndsChangeTheRow) {
    cmd_params o = table_options();
    o.header_cells = {qe_variant_lite("t", 0)};
    o.scrub_char = 0;
    variant_row row(1, 1);
    row.set_text(0, "a|b\nc", 11, 0);
    EXPECT_EQ(write(o, row), "a|b[LF]c\n");  // no scrub; markers in every form
    for (int which = 0; which < 4; ++which) {
        cmd_params c = table_options();
        c.header_cells = {qe_variant_lite("t", 0)};
        c.csv = which == 0;
        c.csvl2t = which == 1;
        c.csvgen = which == 2;
        c.bodyfile = which == 3;
        variant_row r(1, 1);
        r.set_text(0, "a|b\r\nc", 11, 0);
        EXPECT_EQ(write(c, r), "a;b[CRLF]c\n") << which;
        EXPECT_EQ(r.cells[0].text, "a;b[CRLF]c");
    }
}

TEST(WriteRow, ControlBytesShowInEveryForm) {
    for (int which = 0; which < 3; ++which) {
        cmd_params c = table_options();
        c.header_cells = {qe_variant_lite("t", 0)};
        c.csv = which == 1;
        c.multiline = 0;
        if (which == 2) c.delimiter = "\t";
        variant_row r(1, 1);
        // Printed by name, an escape sequence no longer reaches the terminal as one. The tab
        // becomes [TAB], so with a tab delimiter the cell needs no quotes.
        r.set_text(0, "\x1b[2J\x1b]0;x\x07\x7f\t", 11, 0);
        EXPECT_EQ(write(c, r), "[ESC][2J[ESC]]0;x[BEL][DEL][TAB]\n") << which;
    }
}

// Three unpadded, unscrubbed columns a, b and c between commas.
cmd_params comma_options() {
    cmd_params o = table_options();
    o.header_cells = {qe_variant_lite("a", 0), qe_variant_lite("b", 0), qe_variant_lite("c", 0)};
    o.delimiter = ",";
    o.scrub_char = 0;
    o.no_whitespace = 1;
    return o;
}

// A delimited row reads back cell for cell: a cell that begins with a quote
// or holds the delimiter is quoted, its quotes doubled; others stay as they are.
TEST(WriteRow, DelimitedCellsReadBackWhole) {
    cmd_params o = comma_options();
    variant_row row(3, 1);
    // The leading quote makes quoting necessary: the cell becomes three quotes, lead,in and one
    // quote. A quote in the middle, as in the second cell, changes nothing.
    row.set_text(0, "\"lead,in", 11, 0);
    row.set_text(1, "mid\"quote", 11, 0);
    row.set_text(2, "x,y", 11, 0);
    EXPECT_EQ(write(o, row), "\"\"\"lead,in\",mid\"quote,\"x,y\"\n");
    // The table's own delimiter leaves its cells alone.
    cmd_params t = table_options();
    t.header_cells = {qe_variant_lite("a", 0)};
    variant_row plain(1, 1);
    plain.set_text(0, "\"a | b", 11, 0);
    EXPECT_EQ(write(t, plain), "\"a ; b\n");
    // Cells quoted by the option keep their wrapping quotes; inner ones double.
    o.quoted_fields = 1;
    variant_row quoted(3, 1, cell_flag::quote);
    quoted.set_text(0, "say \"hi\"", 11, 0);
    quoted.set_text(1, "\"", 11, 0);
    quoted.set_text(2, "plain", 11, 0);
    EXPECT_EQ(write(o, quoted), "\"say \"\"hi\"\"\",\"\"\"\",\"plain\"\n");
}

// The cells of a delimited line are sealed once the line is whole: a line
// whose only delimiters are those between its cells is looked at once, any
// other (a raw cell that holds the delimiter) cell by cell; either way each
// cell reads back as when it was sealed on its own.
TEST(WriteRow, CellsSealedOnceTheLineIsWhole) {
    cmd_params o = comma_options();
    o.csv = 1;
    variant_row lead(3, 1);
    lead.set_text(0, "plain", 11, 0);
    lead.set_text(1, "\"q", 11, 0);
    lead.set_text(2, "end", 11, 0);
    EXPECT_EQ(write(o, lead), "plain,\"\"\"q\",end\n");
    variant_row raw(3, 1);
    // The raw cell is not quoted, so the line holds one more comma than its column borders; the
    // other two cells must still come out quoted.
    raw.set_text(0, "r,aw", cell_type::raw_text, 0);
    raw.set_text(1, "a,b", 11, 0);
    raw.set_text(2, "\"c", 11, 0);
    EXPECT_EQ(write(o, raw), "r,aw,\"a,b\",\"\"\"c\"\n");
    variant_row pair(3, 1);
    // A pair cell fills two columns, and its date and time are quoted separately: with a colon the
    // time alone needs quotes. The second write prints x,y bare, so quoting is applied to the line
    // and not stored in the row.
    pair.set_u64(0, sample_ft, cell_type::filetime_pair, 0);
    pair.set_text(2, "x,y", 11, 0);
    EXPECT_EQ(write(o, pair), "2019-05-01,12:34:56.789,\"x,y\"\n");
    o.delimiter = ":";
    EXPECT_EQ(write(o, pair), "2019-05-01:\"12:34:56.789\":x,y\n");
}

TEST(WriteRow, GuidAndByteArrays) {
    cmd_params o = table_options();
    o.row_end = 0;
    std::vector<uint8_t> twenty(20);
    for (int i = 0; i < 20; ++i) twenty[i] = static_cast<uint8_t>(i);
    o.header_cells = {qe_variant_lite("b", 12)};
    variant_row row(1, 1);
    // Type 28 prints bytes with blanks and ends a cut list with three dots. Width 12 has room for
    // 3 bytes and the dots; width 0 still stops after 17 bytes.
    row.set_bytes(0, twenty, 28, 0);
    EXPECT_EQ(write(o, row), "00 01 02 ...");
    o.header_cells = {qe_variant_lite("b", 0)};
    row.set_bytes(0, twenty, 28, 0);
    EXPECT_EQ(write(o, row), "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 ...");
    o.header_cells = {qe_variant_lite("b", 3)};  // L = -1 cuts nothing
    row.set_bytes(0, {0xAB, 0xCD}, 28, 0);
    EXPECT_EQ(write(o, row), "ab cd");
    o.header_cells = {qe_variant_lite("b", 6)};
    row.set_bytes(0, {}, 28, 0);
    EXPECT_EQ(write(o, row), "      ");
    // Type 29 has no blanks and no cut: 20 bytes give 40 digits in a column of 6.
    row.set_bytes(0, twenty, 29, 0);
    EXPECT_EQ(write(o, row), "000102030405060708090a0b0c0d0e0f10111213");
    row.set_bytes(0, {0xAB}, 29, 0x80000);
    EXPECT_EQ(write(o, row), "    ab");

    o.header_cells = {qe_variant_lite("g", 40)};
    row.set_buffer(0, twenty.data(), 16, 27, 0);
    EXPECT_EQ(write(o, row), "03020100-0504-0706-0809-0a0b0c0d0e0f    ");
    row.set_buffer(0, twenty.data(), 15, 27, 0);
    EXPECT_EQ(write(o, row), std::string(40, ' '));
    row.set_bytes(0, {'h', 'i'}, 11, 0x8000);
    EXPECT_EQ(row.cells[0].text, "\"hi\"");
}

TEST(WriteRow, NoRenderingTypesWriteNothing) {
    cmd_params o = table_options();
    o.header_cells.assign(6, qe_variant_lite("h", 3));
    variant_row row(6, 0);
    // These types have no printed form: the cells are empty without padding to 3, but the five
    // delimiters stay, so the column count holds.
    const uint16_t types[] = {0, 5, 6, 7, 9, 31};
    for (int i = 0; i < 6; ++i) row.set_u64(i, 1, types[i], 0);
    EXPECT_EQ(write(o, row), " |  |  |  |  | \n");
}

TEST(WriteRows, OnlyValidRows) {
    cmd_params o = table_options();
    o.header_cells = {qe_variant_lite("h", 0)};
    // The middle row is not initialised and stays invalid, so it is skipped without an empty line.
    std::vector<variant_row> rows(3);
    rows[0].init(1, 1);
    rows[0].set_text(0, "a", 11, 0);
    rows[2].init(1, 1);
    rows[2].set_text(0, "c", 11, 0);
    std::ostringstream out;
    write_variant_rows(out, rows, o);
    EXPECT_EQ(out.str(), "a\nc\n");
}

TEST(FormatVariantCell, RendersOneStampAndAdvancesPastTwoColumns) {
    cmd_params o = table_options();
    o.header_cells = {qe_variant_lite("d", 0), qe_variant_lite("t", 0)};
    variant_row row(2, 1);
    row.set_u64(0, sample_ft, 12, 0);
    std::ostringstream line;
    // The column index is passed by reference and moves from 0 to 1 after a two-column stamp, so a
    // loop's own increment then reaches the next free column. The call writes the delimiter
    // between date and time itself; for a text cell it prints nothing and the index stays.
    int32_t c = 0;
    format_variant_cell(line, c, row, o);
    EXPECT_EQ(line.str(), "2019-05-01 | 12:34:56.789");
    EXPECT_EQ(c, 1);
    std::ostringstream none;
    row.set_text(0, "x", 11, 0);
    c = 0;
    format_variant_cell(none, c, row, o);
    EXPECT_EQ(none.str(), "");
    EXPECT_EQ(c, 0);
}

TEST(WriteRow, StreamSettingsAreLeftAsTheWriterSetsThem) {
    cmd_params o = table_options();
    o.header_cells = {qe_variant_lite("h", 0)};
    variant_row row(1, 1);
    row.set_text(0, "a", 11, 0);
    std::ostringstream out;
    // The writer does not restore the stream: the hexadecimal base, right alignment and star fill
    // set here are gone afterwards, and 10 prints as decimal, left-aligned and filled with a
    // blank. Callers who share the stream must set their format again.
    out << std::hex << std::right;
    out.fill('*');
    write_variant_row(out, row, o);
    out << std::setw(3) << 10;
    EXPECT_EQ(out.str(), "a\n10 ");
}

// ---- rows of one shape: the plain row writer against write_variant_row,
// which it must match byte for byte over every form the options make -----

constexpr uint64_t ticks = 10000000ULL;  // a second
constexpr uint64_t day = 86400ULL * ticks;

// One cell: a stamp, a text, or nothing (an empty text cell).
struct cell {
    // Empty means that no call is made for the column; a stamp of 0 is still a call.
    std::optional<uint64_t> stamp;
    std::optional<std::string> text;
};
using row_cells = std::vector<cell>;

cell at(uint64_t ft) { return {ft, std::nullopt}; }
cell txt(std::string t) { return {std::nullopt, std::move(t)}; }
cell none() { return {}; }

// Seven columns, the stamps first as the Recycle-Bin report has them.
cmd_params base_options() {
    cmd_params o = table_options();
    // A stamp cell is thus 25 characters wide, one blank and then 24, while an omitted stamp
    // column is an empty text cell of 24. Both writers have to keep that difference.
    o.blank_before_time = 1;
    o.header_cells = {qe_variant_lite("deleted date [UTC]", 24), qe_variant_lite("modify date [UTC]", 24),
                      qe_variant_lite("size", 8),
                      qe_variant_lite("ver", 8),
                      qe_variant_lite("deleted_file", 8),
                      qe_variant_lite("source_of_data", 8),
                      qe_variant_lite("extra_info", 8)};
    return o;
}

// The reference side. The options come by value, since a write changes them, and a new row is
// built for each line because scrubbing alters its cells.
std::string through_variant_rows(cmd_params o, const std::vector<row_cells>& rows) {
    std::ostringstream out;
    for (const row_cells& cells : rows) {
        variant_row row(static_cast<uint32_t>(o.header_cells.size()), 1);
        for (size_t c = 0; c < cells.size(); ++c) {
            if (cells[c].stamp) row.set_u64(static_cast<int32_t>(c), *cells[c].stamp, cell_type::filetime, 0);
            // The pointer is tested because the cases with no columns or with 256 make rows
            // without cells.
            if (cells[c].text)
                if (std::string* t = row.text_cell(static_cast<int32_t>(c))) *t = *cells[c].text;
        }
        write_variant_row(out, row, o);
    }
    return out.str();
}

std::string through_plain_writer(cmd_params o, const std::vector<row_cells>& rows) {
    std::ostringstream out;
    plain_row_writer writer(o);
    EXPECT_TRUE(writer.usable());
    for (const row_cells& cells : rows) {
        for (size_t c = 0; c < cells.size(); ++c) {
            if (cells[c].stamp) writer.stamp(static_cast<int32_t>(c), *cells[c].stamp);
            if (cells[c].text) writer.text(static_cast<int32_t>(c), *cells[c].text);
        }
        writer.end_row(out);
    }
    // The writer holds rows back; without finish the last ones could be missing from the stream.
    writer.finish(out);
    return out.str();
}

// Every stamp and text worth a look, each in the columns of its kind.
std::vector<row_cells> sample_rows() {
    const uint64_t may_2019 = 1556714096ULL * ticks + unix_epoch_ft + 7890123ULL;
    // The values sit at edges: zero, dates before 1970, neighbouring ticks and days, far years,
    // and bit 63, where a signed reading would turn negative.
    const std::vector<uint64_t> stamps = {
        0,
        1,                                   // 1601
        unix_epoch_ft - day * 365 * 70,      // 1900
        unix_epoch_ft - ticks,               // 1969-12-31 23:59:59
        unix_epoch_ft,                       // the first second of 1970
        unix_epoch_ft + ticks / 2,           // still in it
        unix_epoch_ft + ticks,               // 1970-01-01 00:00:01
        may_2019,
        may_2019 + 1,                        // the same day, the next tick
        may_2019 + day,                      // the next day
        unix_epoch_ft + day * 365 * 1030,    // 2999
        unix_epoch_ft + day * 376200,        // after 3000
        0x7FFFFFFFFFFFFFFFULL,
        0x8000000000000000ULL,               // bit 63
        UINT64_MAX,
    };
    const std::vector<std::string> texts = {
        "",
        "a",
        "0x03e8",
        "Win10",
        "C:\\Users\\u\\file00000.txt",
        "with,comma",
        "with;semicolon",
        "with|pipe",
        "\"starts with a quote",
        "inner \"quote\" here",
        "tab\there",
        "line\r\nend",
        "lf\nonly",
        "esc\x1b[2Jx",
        "del\x7f",
        std::string("nul\0byte", 8),
        "caf\xc3\xa9 na\xc3\xafve",
        "\xff\xfe invalid",
        "c1 \xc2\x9b control",
        "surrogate \xed\xa0\x80 unit",
        "a:b",
        "2019-05-01",
        "two words",
        "1234567",           // 7, 8, 15, 16, 17 and 33 bytes: every step of the looks
        "12345678",
        "123456789012345",
        "1234567890123456",
        "12345678901234567",
        "123456789012345678901234567890,23",
        "{[root]\\$Recycle.Bin\\S-1-5-21-1-1001\\$R000000.txt=[\"inode\":\"0x042d\";\"parent_inode\":\"0x042b\"];"
        "\"src\":\"$I000000.txt\";\"offset\":\"0x10b400\"}",
        std::string(300, 'x'),
        "ends with comma,",
        "ends with tab\t",
        "-",
        "/",
        ".",
        " ",
    };
    std::vector<row_cells> rows;
    for (size_t i = 0; i < std::max(stamps.size(), texts.size()); ++i) {
        const uint64_t s = stamps[i % stamps.size()];
        const std::string& t = texts[i % texts.size()];
        // Stepping by 7 through 37 texts visits each one, as the two numbers share no factor, so
        // this column also sees the whole list; for i = 0 it is text 3.
        const std::string& u = texts[(i * 7 + 3) % texts.size()];
        rows.push_back({at(s), at(stamps[(i * 5 + 1) % stamps.size()]), txt(t), txt(u), txt(t + u), txt(u + t),
                        txt("")});
        // Columns left out: stamps not given (an unresolved row), a text
        // not given, nothing after the third column.
        rows.push_back({at(s), none(), txt(t), none(), txt(u)});
        rows.push_back({none(), none(), txt(u)});
    }
    // Stamps one after another in one column, across the bounds a rendered
    // text holds for: the tick, the millisecond, the second, the day, the
    // first second of 1970, 1900, and back again.
    const uint64_t ms = 10000;
    // Each base sits on such a bound; day * 25567 back from 1970 is 1900-01-01. The offsets step
    // from just over a millisecond before it to a second after and then return, and the second
    // column runs half a millisecond ahead so that it crosses at other rows.
    for (const uint64_t b : {may_2019 - may_2019 % ticks, unix_epoch_ft, unix_epoch_ft + ticks,
                             unix_epoch_ft - day * 25567, may_2019 - may_2019 % day})
        for (const uint64_t s : {b - ms - 1, b - ms, b - 1, b, b + 1, b + ms - 1, b + ms, b + ticks - 1, b + ticks,
                                 b, b - 1})
            rows.push_back({at(s), at(s + ms / 2), txt("")});
    rows.push_back({});
    return rows;
}

struct option_case {
    const char* name;
    std::function<void(cmd_params&)> set;
};

const std::vector<option_case>& option_cases() {
    static const std::vector<option_case> cases = {
        {"table", [](cmd_params&) {}},
        {"table no blank before time", [](cmd_params& o) { o.blank_before_time = 0; }},
        {"table no whitespace",
         [](cmd_params& o) {
             o.no_whitespace = 1;
             for (auto& h : o.header_cells) h.width = 0;
         }},
        {"csv comma",
         [](cmd_params& o) {
             o.csv = 1;
             o.set_csv_separator(",", false);
         }},
        {"csv comma to semicolon",
         [](cmd_params& o) {
             o.csv = 1;
             o.set_csv_separator(",", true);
         }},
        {"csv pipe",
         [](cmd_params& o) {
             o.csv = 1;
             o.set_csv_separator("|", false);
         }},
        {"csv quoted fields",
         [](cmd_params& o) {
             o.csv = 1;
             // The rows are made without the quote flag, so the option acts alone here.
             o.quoted_fields = 1;
             o.set_csv_separator(",", false);
         }},
        {"tsv",
         [](cmd_params& o) {
             o.csv = 1;
             o.set_csv_separator("tab", false);
         }},
        {"csv no whitespace",
         [](cmd_params& o) {
             o.csv = 1;
             o.set_csv_separator(",", false);
             o.no_whitespace = 1;
             for (auto& h : o.header_cells) h.width = 0;
         }},
        {"semicolon, a one-character table", [](cmd_params& o) { o.delimiter = ";"; }},
        {"colon (in the stamps)", [](cmd_params& o) { o.delimiter = ":"; }},
        {"dash (in the dates)", [](cmd_params& o) { o.delimiter = "-"; }},
        {"dot (in the fraction)", [](cmd_params& o) { o.delimiter = "."; }},
        {"slash (not in these dates)", [](cmd_params& o) { o.delimiter = "/"; }},
        {"a digit", [](cmd_params& o) { o.delimiter = "1"; }},
        {"a letter", [](cmd_params& o) { o.delimiter = "a"; }},
        {"blank", [](cmd_params& o) { o.delimiter = " "; }},
        {"double quote", [](cmd_params& o) { o.delimiter = "\""; }},
        {"a two-byte character", [](cmd_params& o) { o.delimiter = "\xc2\xa7"; }},
        {"csv of two bytes",
         [](cmd_params& o) {
             o.csv = 1;
             o.delimiter = ";;";
         }},
        {"no scrubbing", [](cmd_params& o) { o.scrub_char = 0; }},
        {"scrub to a control",
         [](cmd_params& o) {
             o.delimiter = ",";
             // The replacement is itself a control byte, so both writers must agree on whether
             // scrubbing or the control markers come first.
             o.scrub_char = 'a';
             o.scrub_replacement = '\x01';
         }},
        {"no row end", [](cmd_params& o) { o.row_end = 0; }},
        {"header pending",
         [](cmd_params& o) {
             o.header_pending = 1;
             o.csv = 1;
             o.set_csv_separator(",", false);
         }},
        {"row sink",
         [](cmd_params& o) {
             // Static because the options keep its address after the lambda has returned.
             static int sink;
             o.row_sink_on = 1;
             o.row_sink = &sink;
         }},
        {"unconfigured date pattern", [](cmd_params& o) { o.format_descriptor = time_format_descriptor{}; }},
        {"day month-name year with commas",
         [](cmd_params& o) {
             o.csv = 1;
             o.set_csv_separator(",", false);
             parse_date_format(&o.format_descriptor, "dd mmm yyyy", "hh:mm:ss", false);
         }},
        {"month day, year (comma)",
         [](cmd_params& o) {
             o.csv = 1;
             o.set_csv_separator(",", false);
             // This pattern puts the delimiter inside the stamps, so they have to be quoted too;
             // nine fraction digits go beyond the seven a FILETIME holds.
             parse_date_format(&o.format_descriptor, "mmm dd, yyyy", "hh:mm:ss.xxxxxxxxx", false);
         }},
        {"slashes and two-digit years",
         [](cmd_params& o) {
             o.delimiter = "/";
             parse_date_format(&o.format_descriptor, "mm/dd/yy", "hh:mm:ss.xxxxxx", false);
         }},
        {"month names, letter delimiter",
         [](cmd_params& o) {
             o.delimiter = "J";
             // J begins Jan, Jun and Jul but does not occur in May, so some stamps hold the
             // delimiter and others do not.
             parse_date_format(&o.format_descriptor, "dd-mmm-yyyy", "hh:mm:ss", false);
         }},
        {"no columns", [](cmd_params& o) { o.header_cells.clear(); }},
        {"too many columns", [](cmd_params& o) { o.header_cells.assign(256, qe_variant_lite("c", 8)); }},
    };
    return cases;
}

TEST(PlainRowWriter, MatchesTheRowWriterInEveryForm) {
    // Three rounds: the writer keeps a few rows at a time.
    std::vector<row_cells> rows;
    for (int round = 0; round < 3; ++round) {
        const std::vector<row_cells> more = sample_rows();
        rows.insert(rows.end(), more.begin(), more.end());
    }
    for (const option_case& c : option_cases()) {
        cmd_params a = base_options(), b = base_options();
        c.set(a);
        c.set(b);
        const std::string expected = through_variant_rows(a, rows);
        const std::string got = through_plain_writer(b, rows);
        EXPECT_EQ(got, expected) << c.name;
        EXPECT_EQ(a.header_pending, b.header_pending) << c.name;
    }
}

// A few rows written out in full: the comparison above holds only if the
// row writer itself is right, so pin its common forms here.
TEST(PlainRowWriter, CommonRows) {
    const uint64_t may_2019 = 1556714096ULL * ticks + unix_epoch_ft + 7890000ULL;
    cmd_params o = base_options();
    o.csv = 1;
    o.set_csv_separator(",", false);
    o.header_cells.resize(4);
    std::ostringstream out;
    plain_row_writer writer(o);
    // Column 1 is skipped, so it prints 24 blanks; in the next row its stamp of 0 is given and
    // prints 25, the extra one being the blank before a time.
    writer.stamp(0, may_2019);
    writer.text(2, "a,b|c");
    // The three characters are filled to 8 before the quotes are doubled and the cell is wrapped,
    // which leaves five blanks inside the closing quote.
    writer.text(3, "\"q\"");
    writer.end_row(out);
    writer.stamp(1, 0);
    writer.text(2, "line\r\nend");
    writer.end_row(out);
    writer.finish(out);
    // A blank before the stamp, then its 23 characters in a field of 24;
    // the comma scrubbed to a blank; a text that begins with a double quote
    // quoted with its padding; no stamp as three blanks in the field.
    const std::string sp24(24, ' ');
    EXPECT_EQ(out.str(), " 2019-05-01 12:34:56.789 ," + sp24 + ",a b|c   ,\"\"\"q\"\"     \"\n" + sp24 + "," +
                             std::string(25, ' ') + ",line[CRLF]end," + std::string(8, ' ') + "\n");
}

TEST(PlainRowWriter, TheOneValueALineFormIsNotItsOwn) {
    cmd_params o = base_options();
    // In this form the writer declares itself not usable, so a caller has to ask before giving
    // cells and use write_variant_row instead.
    o.multiline = 1;
    plain_row_writer writer(o);
    EXPECT_FALSE(writer.usable());
}

TEST(PlainRowWriter, CellsOutOfOrderOrOutsideTheRowTakeNothing) {
    cmd_params o = base_options();
    o.header_cells.resize(3);
    o.delimiter = ",";
    std::ostringstream out;
    plain_row_writer writer(o);
    // Giving column 1 first settles column 0 as empty. From then on a column can move forward
    // within the row and not back: the late value for column 0, the negative and too large columns
    // and the second value for column 1 are dropped without changing the line.
    writer.text(1, "b");
    writer.text(0, "a");   // before one given
    writer.text(-1, "x");  // not registered
    writer.text(3, "y");   // past the row
    writer.text(1, "c");   // given already
    writer.end_row(out);
    writer.finish(out);
    EXPECT_EQ(out.str(), std::string(24, ' ') + ",b" + std::string(23, ' ') + "," + std::string(8, ' ') + "\n");
}

}  // namespace
