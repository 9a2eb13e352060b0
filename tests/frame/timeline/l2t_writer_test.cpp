/*
 * Checks the timeline CSV writer by comparing whole output lines with expected text. An option
 * object is applied to a context, the context gets stamps and texts, and write_l2t_rows turns it
 * into one line per distinct nonzero stamp, in time order, with the letters and labels of equal
 * stamps merged. The header goes out before the first rows and is governed by a flag the caller
 * passes by reference. The context keeps a pointer to its options, so the options are declared
 * first and outlive it. Further tests cover the header alone, the context's own helpers, and lines
 * prepared in a map.
 */
#include "frame/timeline/l2t_writer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "frame/options/cmd_params.h"

namespace {

const std::string kHeader =
    "date,time,timezone,MACB,source,sourcetype,type,user,host,short,desc,version,filename,inode,notes,format,extra\n";

// FILETIMEs of 2019-12-01 10:00:00.000, 2019-12-15 11:30:00.250 and
// 2020-01-02 03:04:05.678 UTC.
constexpr uint64_t kCreated = 132196680000000000ULL;
// FILETIME counts 100 ns ticks, 10,000,000 to the second, so the trailing 2500000 is the .250 in
// the expected rows; in kDeleted the trailing 6780000 is .678.
constexpr uint64_t kAccessed = 132208830002500000ULL;
constexpr uint64_t kDeleted = 132224078456780000ULL;

// The option object as "-csvl2t" leaves it for this tool.
class csvl2t_options : public cmd_params {
public:
    // The program name ends up in the format column as "vok (brevint)", and the tool id fills the
    // sourcetype column for records that set no sourcetype themselves.
    csvl2t_options() : cmd_params(0, false)
    {
        program_name = "vok";
        tool_id = "TRASH";
        csvl2t = 1;
        set_csv_separator(",", false);
        parse_date_format(&format_descriptor, date_format, time_format, false);
    }
};

// One Recycle-Bin record as the report fills the timeline context.
void fill_record(log2timeline_context& ctx, cmd_params& opts, uint64_t m, uint64_t a, uint64_t c, uint64_t b)
{
    // The options go in first and the record's fields after them, so the row shows the record's
    // RECYCLE_BIN rather than the tool id TRASH.
    ctx.set_from_options(&opts);
    // The order is M, A, C, B. The C slot carries the deletion time here, so its label is
    // "Deleted" and its rows show the letter C.
    ctx.macb.set_labels("Last Modified", "Last Accessed", "Deleted", "Created");
    // Type 1 is used with FILETIME values throughout these tests.
    ctx.macb.set_times(m, a, c, b, 1);
    ctx.source = "TRASH";
    ctx.sourcetype = "RECYCLE_BIN";
    ctx.short_text = "C:\\Users\\ann\\report.docx";
    ctx.desc = "C:\\Users\\ann\\report.docx; size 0x3039";
    ctx.filename = "/ev/$Recycle.Bin/S-1-5-21-1/$IAB12CD.docx";
    ctx.inode = "0";
    ctx.notes = "{\"trash_file\":\"/ev/$Recycle.Bin/S-1-5-21-1/$RAB12CD.docx\"}";
    ctx.extra = "Win10";
}

const std::string kTail =
    "TRASH,RECYCLE_BIN,%TYPE%,,,C:\\Users\\ann\\report.docx,C:\\Users\\ann\\report.docx; size 0x3039,2,"
    "/ev/$Recycle.Bin/S-1-5-21-1/$IAB12CD.docx,0,"
    "{\"trash_file\":\"/ev/$Recycle.Bin/S-1-5-21-1/$RAB12CD.docx\"},vok (brevint),Win10\n";

std::string tail(const std::string& type)
{
    // Works on a copy, so the template keeps its marker for the next call. The 6 is the length of
    // "%TYPE%" and must change along with it.
    std::string t = kTail;
    t.replace(t.find("%TYPE%"), 6, type);
    return t;
}

TEST(L2tHeader, Forms)
{
    std::ostringstream a, b, c;
    write_l2t_header(a, ",", false, false);
    // The header function writes no line end of its own; the row writer adds it, hence the "\n"
    // appended for the comparison.
    EXPECT_EQ(a.str() + "\n", kHeader);
    write_l2t_header(b, ",", false, true);
    EXPECT_EQ(b.str(), "date/time,timezone,MACB,source,sourcetype,type,user,host,short,desc,version,filename,"
                       "inode,notes,format,extra");
    // The third argument appends the eight extended columns, the fourth joins date and time into
    // one. The delimiter is used between all names.
    write_l2t_header(c, "|", true, false);
    EXPECT_EQ(c.str(), "date|time|timezone|MACB|source|sourcetype|type|user|host|short|desc|version|filename|"
                       "inode|notes|format|extra|ref count|extension|size data|inode seqnum|parent inode|"
                       "parent seqnum|clusters|header info");
}

TEST(L2tRows, UnpairedRecordGivesOneDeletedLine)
{
    csvl2t_options opts;
    log2timeline_context ctx;
    // Three stamps are zero, so only the C stamp yields a line.
    fill_record(ctx, opts, 0, 0, kDeleted, 0);
    std::ostringstream out;
    bool pending = true;
    EXPECT_EQ(write_l2t_rows(pending, out, ctx), 1);
    EXPECT_FALSE(pending);
    // The local flag was passed, yet the flag inside the options must be down too, or a later call
    // using that one would repeat the header.
    EXPECT_EQ(opts.header_pending, 0);
    EXPECT_EQ(out.str(), kHeader + "2020-01-02, 03:04:05.678,UTC,..C.," + tail("Deleted"));
}

TEST(L2tRows, PairedRecordMergesEqualStamps)
{
    csvl2t_options opts;
    log2timeline_context ctx;
    // Modified at the moment of deletion; accessed and created earlier.
    fill_record(ctx, opts, kDeleted, kAccessed, kDeleted, kCreated);
    std::ostringstream out;
    bool pending = false;
    write_l2t_rows(pending, out, ctx);
    // Four stamps give three lines: C equals M, so both share "M.C." and the type "Last Modified;
    // Deleted". Lines are sorted by time, so the created line comes first although B is the last
    // argument.
    EXPECT_EQ(out.str(), "2019-12-01, 10:00:00.000,UTC,...B," + tail("Created") +
                             "2019-12-15, 11:30:00.250,UTC,.A..," + tail("Last Accessed") +
                             "2020-01-02, 03:04:05.678,UTC,M.C.," + tail("Last Modified; Deleted"));
}

TEST(L2tRows, HeaderIsWrittenOnceEvenForAnItemWithoutLines)
{
    csvl2t_options opts;
    log2timeline_context ctx;
    fill_record(ctx, opts, 0, 0, 0, 0);
    std::ostringstream out;
    // All stamps are zero, so this call writes the header and no rows. It still has to lower the
    // flag, which here is the options' own, so that the next item adds just its row.
    write_l2t_rows(opts.header_pending, out, ctx);
    EXPECT_EQ(opts.header_pending, 0);
    fill_record(ctx, opts, 0, 0, kDeleted, 0);
    write_l2t_rows(opts.header_pending, out, ctx);
    EXPECT_EQ(out.str(), kHeader + "2020-01-02, 03:04:05.678,UTC,..C.," + tail("Deleted"));
}

TEST(L2tRows, ScrubbingAndVisibleLineEnds)
{
    csvl2t_options opts;
    log2timeline_context ctx;
    ctx.set_from_options(&opts);
    ctx.macb.set_labels("", "", "Deleted", "");
    ctx.macb.set_times(0, 0, kDeleted, 0, 1);
    ctx.source = "a,b";
    ctx.short_text = "s,t";
    // Two treatments meet in this cell: the comma becomes a blank, and the line end becomes the
    // visible mark [CRLF], so the record stays on one line.
    ctx.desc = "d,e\r\n";
    ctx.filename = "f,g";
    ctx.notes = "n\n";
    ctx.extra = "x,y\r";
    std::ostringstream out;
    bool pending = false;
    write_l2t_rows(pending, out, ctx);
    // The source is not scrubbed: quoted, it stays one cell.
    EXPECT_EQ(out.str(), "2020-01-02, 03:04:05.678,UTC,..C.,\"a,b\",TRASH,Deleted,,,s t,d e[CRLF],2,f g,,n[LF],"
                         "vok (brevint),x y[CR]\n");
}

TEST(L2tRows, EveryTextCellShowsControlBytesAndReadsBackWhole)
{
    csvl2t_options opts;
    log2timeline_context ctx;
    ctx.set_from_options(&opts);
    ctx.macb.set_labels("", "", "Deleted", "");
    ctx.macb.set_times(0, 0, kDeleted, 0, 1);
    ctx.source = "FILE";
    // A hex escape in C++ takes in every hex digit that follows. It ends here because '[' is not
    // one; a letter such as 'a' in that place would change the byte.
    ctx.user = "\x1b[2Juser";
    // This text begins with a quote, so the cell is quoted and the inner quote doubled. In desc
    // the quote comes later in the text, and that cell is written without quoting.
    ctx.short_text = "\"quote\x07.txt";
    ctx.desc = "C:\\\"quote\x07.txt";
    ctx.filename = "img\x7f";
    std::ostringstream out;
    bool pending = false;
    write_l2t_rows(pending, out, ctx);
    EXPECT_EQ(out.str(), "2020-01-02, 03:04:05.678,UTC,..C.,FILE,TRASH,Deleted,[ESC][2Juser,,\"\"\"quote[BEL].txt\","
                         "C:\\\"quote[BEL].txt,2,img[DEL],,,vok (brevint),\n");
}

TEST(L2tRows, LayoutSwitches)
{
    csvl2t_options opts;
    // Drops the blank that otherwise stands before the time: "2020-01-02, 03:04:05.678" becomes
    // "2020-01-02,03:04:05.678".
    opts.no_whitespace = 1;
    opts.user_name = "examiner";
    opts.host_name = "lab1";
    log2timeline_context ctx;
    ctx.set_from_options(&opts);
    ctx.macb.set_times(0, 0, kDeleted, 0, 1);
    ctx.lower_case_macb = 1;
    // No labels are set, so the type column shows this fixed text.
    ctx.type = "fixed";
    std::ostringstream out;
    bool pending = false;
    write_l2t_rows(pending, out, ctx);
    EXPECT_EQ(out.str(), "2020-01-02,03:04:05.678,UTC,..c.,,TRASH,fixed,examiner,lab1,,,2,,,,vok (brevint),\n");
}

TEST(L2tRows, PairedDateAndTime)
{
    csvl2t_options opts;
    // Date and time share one cell, and the blank that stood before the time now stands before the
    // date.
    opts.pair_datetime = 1;
    log2timeline_context ctx;
    ctx.set_from_options(&opts);
    ctx.macb.set_times(0, 0, kDeleted, 0, 1);
    std::ostringstream out;
    bool pending = true;
    write_l2t_rows(pending, out, ctx);
    EXPECT_EQ(out.str(),
              "date/time,timezone,MACB,source,sourcetype,type,user,host,short,desc,version,filename,inode,notes,"
              "format,extra\n"
              " 2020-01-02 03:04:05.678,UTC,..C.,,TRASH,,,,,,2,,,,vok (brevint),\n");
}

TEST(L2tRows, WindowAndRowEnd)
{
    csvl2t_options opts;
    log2timeline_context ctx;
    ctx.set_from_options(&opts);
    ctx.macb.set_times(kDeleted, kAccessed, 0, kCreated, 1);
    // Both ends of the window are inclusive: with start and stop equal to kAccessed, the accessed
    // line is still written.
    ctx.window_start = ctx.window_stop = kAccessed;
    std::ostringstream out;
    bool pending = false;
    write_l2t_rows(pending, out, ctx);
    EXPECT_EQ(out.str(), "2019-12-15, 11:30:00.250,UTC,.A..,,TRASH,,,,,,2,,,,vok (brevint),\n");

    // Zero at both ends means no window, so all three lines return.
    ctx.window_start = ctx.window_stop = 0;
    // Changing the options after set_from_options still takes effect, because the writer reads the
    // row end through the context's pointer.
    opts.row_end = 0;
    std::ostringstream joined;
    write_l2t_rows(pending, joined, ctx);
    EXPECT_EQ(joined.str(), "2019-12-01, 10:00:00.000,UTC,...B,,TRASH,,,,,,2,,,,vok (brevint),"
                            "2019-12-15, 11:30:00.250,UTC,.A..,,TRASH,,,,,,2,,,,vok (brevint),"
                            "2020-01-02, 03:04:05.678,UTC,M...,,TRASH,,,,,,2,,,,vok (brevint),");
}

TEST(L2tRows, DefaultsWithoutOptions)
{
    log2timeline_context ctx;
    EXPECT_EQ(ctx.timezone, "UTC");
    EXPECT_EQ(ctx.format, "-csvl2t");
    EXPECT_EQ(ctx.delimiter, ",");
    EXPECT_EQ(ctx.version, 2u);
    ctx.macb.set_times(0, 0, kDeleted, 0, 1);
    ctx.desc = "a,b";
    std::ostringstream out;
    bool pending = false;
    write_l2t_rows(pending, out, ctx);
    // Without an option object: no blank before the time, commas scrubbed, a line end.
    EXPECT_EQ(out.str(), "2020-01-02,03:04:05.678,UTC,..C.,,,,,,,a b,2,,,,-csvl2t,\n");
}

TEST(L2tContext, InodeText)
{
    log2timeline_context ctx;
    ctx.hex_numbers = 1;
    // Hexadecimal is padded to eight digits, decimal is not padded: 0x1234 gives 0x00001234 or
    // 4660.
    format_inode_text(ctx, 0x1234);
    EXPECT_EQ(ctx.inode, "0x00001234");
    ctx.hex_numbers = 0;
    format_inode_text(ctx, 0x1234);
    EXPECT_EQ(ctx.inode, "4660");
}

TEST(L2tContext, ExtendedColumns)
{
    log2timeline_context ctx;
    ctx.macb.set_times(0, 0, kDeleted, 0, 1);
    ctx.hex_numbers = 1;
    // A parent of 48 one bits is replaced by record 5, the NTFS root directory, and the sequence
    // number 9 passed with it becomes 0. The second half of the test passes 77 and 9, and both are
    // kept.
    ctx.set_extended_columns(2, 0xFFFFFFFFFFFFULL, 9, 3, 0x1234, "txt", "c1");
    ctx.header_bytes = {0x4d, 0x5a};
    EXPECT_EQ(ctx.parent_inode, 5u);
    EXPECT_EQ(ctx.parent_seq, 0u);
    std::ostringstream out;
    bool pending = true;
    write_l2t_rows(pending, out, ctx);
    std::ostringstream h;
    write_l2t_header(h, ",", true, false);
    EXPECT_EQ(out.str(), h.str() + "\n" +
                             "2020-01-02,03:04:05.678,UTC,..C.,,,,,,,,2,,,,-csvl2t,"
                             ",0x0002,txt,0x001234,0x0003,0x00000005,0x0000,c1,4d 5a \n");

    ctx.hex_numbers = 0;
    // Null texts leave the earlier extension and cluster list in place, so "txt" and "c1" appear
    // again.
    ctx.set_extended_columns(2, 77, 9, 3, 1234, nullptr, nullptr);
    // Header bytes stay hexadecimal even with decimal numbers. Each is two wide, padded with a
    // blank, and followed by a blank, so 0x0a prints as " a ".
    ctx.header_bytes = {0x0a};
    std::ostringstream dec;
    write_l2t_rows(pending, dec, ctx);
    EXPECT_EQ(dec.str(), "2020-01-02,03:04:05.678,UTC,..C.,,,,,,,,2,,,,-csvl2t,,2,txt,1234,3,77,9,c1, a \n");
}

TEST(L2tContext, CopyAndReset)
{
    csvl2t_options opts;
    log2timeline_context a;
    a.set_from_options(&opts);
    a.macb.set_times(1, 2, 3, 4, 1);
    a.header_bytes = {1, 2};
    // The copy points to the same option object rather than to a duplicate, so opts has to outlive
    // both contexts.
    log2timeline_context b(a);
    EXPECT_EQ(b.options, &opts);
    EXPECT_EQ(b.macb.stamp_b, 4u);
    EXPECT_EQ(b.header_bytes, a.header_bytes);
    EXPECT_EQ(b.format, "vok (brevint)");
    // Reset drops the options pointer, stamps and header bytes and restores the default format,
    // but leaves the date descriptor as it was.
    b.reset();
    EXPECT_EQ(b.options, nullptr);
    EXPECT_EQ(b.macb.stamp_b, 0u);
    EXPECT_TRUE(b.header_bytes.empty());
    EXPECT_EQ(b.format, "-csvl2t");
    EXPECT_EQ(b.descriptor.flags, a.descriptor.flags);
}

TEST(L2tMapRows, WritesFlaggedLinesWithTheirOwnTexts)
{
    l2t_map_holder h;
    macb_output keep;
    keep.flag = 1;
    keep.stamp = kDeleted;
    keep.time = qe::time(kDeleted, 1u);
    keep.macb = "M...";
    // Empty texts are left out when the type is joined, so no stray separators appear: "a,1; c".
    keep.texts = {"a,1", "", "c", ""};
    // The line's own extra text is written in place of the context's "ctx,extra".
    keep.aux2 = "own extra";
    keep.filename = "f,1";
    macb_output skip = keep;
    // A copy with the flag down, under the same stamp, must leave no trace in the output.
    skip.flag = 0;
    h.lines.emplace(kDeleted, keep);
    h.lines.emplace(kDeleted, skip);
    h.context.extra = "ctx,extra";
    std::ostringstream out;
    bool pending = false;
    write_l2t_map_rows(pending, out, h);
    // The joined type text holds the delimiter: quoted, so that the line
    // keeps its column count.
    EXPECT_EQ(out.str(), "2020-01-02,03:04:05.678,UTC,M...,,,\"a,1; c\",,,,,2,f 1,,,-csvl2t,own extra\n");
}

}  // namespace
