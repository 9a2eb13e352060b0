/*
 * Checks the text that write_indx_entry produces for an index entry in four forms: a text block, a
 * table row, timeline lines and a body file line. The context selects the form through its flags
 * and also carries state between calls, such as whether the header is still due, so cases that
 * write several entries with one context depend on the order of the calls. Entries are built by
 * hand with their labels set directly, and the output is mostly compared with full expected text.
 * Python's csv module and mactime read some of it back as outside judges of the format.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "indx_fixtures.h"
#include "support/test_support.h"
#include "walker/indx_report.h"

namespace {

using idxb::ref;

// One hour in the 100-nanosecond units of NTFS times: 3600 seconds times 10,000,000.
constexpr uint64_t k_hour = 36000000000ull;

// Takes whole references, record and sequence together, so that a case can set either part to 0.
idxb::entry_spec spec(const std::u16string& name, uint64_t reference = ref(40, 3), uint64_t parent = ref(5, 5))
{
    idxb::entry_spec s;
    s.reference = reference;
    s.parent = parent;
    s.name = name;
    return s;
}

// Sets the label by hand, so these cases do not depend on parse_indx_records. The offset 0x1040,
// or 4160, is the one that the offset fields and the hex view below expect.
_NTFS_INDX_ENTRY_EXX slack_entry(const idxb::entry_spec& s, const std::string& comment = "deleted")
{
    auto e = indxf::entry(s, false, 0x1040);
    e.comment = comment;
    return e;
}

// ctx is not const because a call can change it, for example by using up the pending header. The
// same entry can therefore give different text on a second call.
std::string write(const _NTFS_INDX_ENTRY_EXX& e, mft_entries_ctx& ctx, const std::vector<uint8_t>& data = {})
{
    std::ostringstream out;
    write_indx_entry(out, e, data, ctx);
    return out.str();
}

// The default times of a spec are all equal, hence one timestamp four times. The block prints
// modify, access, MFT change and create, which is not the order of the times array.
const std::string k_times =
    "Modify time:          2024-03-04 04:26:40.000 [UTC]\n"
    "Access time:          2024-03-04 04:26:40.000 [UTC]\n"
    "MFTChanged time:      2024-03-04 04:26:40.000 [UTC]\n"
    "Create time:          2024-03-04 04:26:40.000 [UTC]\n";
const std::string k_sizes =
    "Size allocated:       0x00001000 [4096]\n"
    "Size used:            0x00000064 [100]\n";

}  // namespace

namespace {

// The lines of a text block that vary between the cases below; the others
// are those of record 40 (sequence 3) in directory 5 (sequence 5).
struct block_lines {
    // The cases set these fields with designated initializers, which must follow the order of
    // declaration; moving a field can stop them from compiling.
    std::string name = "";
    std::string entry = "valid";
    std::string mft_entry = "0x000000000028 [40]";
    std::string mft_sequence = "0x0003 [3]";
    std::string times = k_times;
    std::string sizes = k_sizes;
    std::string type = "0x00000020 [ARCHIVE]";
    std::string source = "indx alloc";
    std::string tail = "";  // the lines after "Source type"
    // Declared last but printed between the sizes and the type.
    std::string offset_line = "";
};

// The last newline supplies the empty line that ends a block.
std::string block(const block_lines& l)
{
    return "Name:                 " + l.name + "\n"
           "MFT Entry:            " + l.mft_entry + "\n"
           "MFT Sequence:         " + l.mft_sequence + "\n"
           "Parent Entry:         0x000000000005 [5]\n"
           "Parent Sequence:      0x0005 [5]\n"
           "Entry:                " + l.entry + "\n" + l.times + l.sizes + l.offset_line +
           "Type entry:           " + l.type + "\n"
           "Source type:          " + l.source + "\n" + l.tail + "\n";
}

}  // namespace

TEST(IndxTextBlock, Goldens)
{
    auto dir = spec(u"sub");
    dir.attributes = 0x10000000;
    auto dir_entry = indxf::entry(dir, true);
    // 0x80 is neither of the two sources with a name here, 0x90 (root) and 0xA0 (alloc), so it
    // prints as "unk".
    dir_entry.source_attribute = 0x80;
    auto live = indxf::entry(spec(u"live.txt"), true, 0x88);
    live.comment = "never shown";
    auto root = slack_entry(spec(u"r"), "");
    root.source_attribute = 0x90;
    auto no_times = spec(u"t");
    for (auto& t : no_times.times) t = 0;
    auto no_attributes = spec(u"n");
    no_attributes.attributes = 0;
    const std::string empty_times =
        "Modify time:            [UTC]\n"
        "Access time:            [UTC]\n"
        "MFTChanged time:        [UTC]\n"
        "Create time:            [UTC]\n";
    struct row {
        const char* what;
        _NTFS_INDX_ENTRY_EXX entry;
        std::string expected;
    };
    // The reference rows show how zeros are judged. Record 0 named $MFT prints as 0, though its
    // sequence 0 is marked corrupted; under another name record 0 is corrupted but sequence 1
    // stands; record 41 with sequence 0 loses both. A directory has no size lines, and a CR LF
    // pair becomes one [CRLF] mark.
    const std::vector<row> rows = {
        {"slack with label", slack_entry(spec(u"gone.txt")),
         block({.name = "C:\\dir\\gone.txt", .entry = "slack, deleted"})},
        {"live: no comment shown", live, block({.name = "C:\\dir\\live.txt"})},
        {"root slack without label", root, block({.name = "C:\\dir\\r", .entry = "slack", .source = "indx root"})},
        {"directory, other source", dir_entry,
         block({.name = "C:\\dir\\sub", .sizes = "", .type = "0x10000000 [DIRECTORY]", .source = "unk"})},
        {"$MFT at record 0", indxf::entry(spec(u"$MFT", ref(0, 0)), true),
         block({.name = "C:\\dir\\$MFT", .mft_entry = "0x000000000000 [0]", .mft_sequence = "<corrupted>"})},
        {"record 0 with another name", indxf::entry(spec(u"x", ref(0, 1)), true),
         block({.name = "C:\\dir\\x", .mft_entry = "<corrupted>", .mft_sequence = "0x0001 [1]"})},
        {"sequence 0", indxf::entry(spec(u"y", ref(41, 0)), true),
         block({.name = "C:\\dir\\y", .mft_entry = "<corrupted>", .mft_sequence = "<corrupted>"})},
        {"line ends in the name", indxf::entry(spec(u"a\nb\r\n"), true), block({.name = "C:\\dir\\a[LF]b[CRLF]"})},
        {"times that are no time", indxf::entry(no_times, true), block({.name = "C:\\dir\\t", .times = empty_times})},
        {"no attributes", indxf::entry(no_attributes, true),
         block({.name = "C:\\dir\\n", .type = "0x00000000 [none set]"})},
    };
    for (const auto& r : rows) {
        // A fresh context for each row, so that no state carries over between cases.
        mft_entries_ctx ctx;
        ctx.tree_root_path_utf8 = "C:\\dir\\";
        EXPECT_EQ(write(r.entry, ctx), r.expected) << r.what;
    }
}

TEST(IndxTextBlock, IndxFileUserHostAndEmptyPath)
{
    mft_entries_ctx ctx;
    // An index file path adds the relative offset line. With no tree root path set, the name
    // stands without a directory.
    ctx.indx_file_path = "dir.indx";
    ctx.user_name = "alice";
    ctx.host_name = "pc1";
    EXPECT_EQ(write(slack_entry(spec(u"gone.txt"), "modified [.a..]"), ctx),
              block({.name = "gone.txt",
                     .entry = "slack, modified [.a..]",
                     .tail = "Username:             alice\nHostname:             pc1\n",
                     .offset_line = "Relative Offset:      0x00001040 [4160]\n"}));
    // The root path goes before the name as it is. No separator is added, so a root that lacks its
    // trailing backslash runs into the name.
    ctx.tree_root_path_utf8 = "C:\\no_separator";
    const std::string text = write(slack_entry(spec(u"g")), ctx);
    EXPECT_EQ(text.substr(0, text.find('\n')), "Name:                 C:\\no_separatorg");
}

TEST(IndxTextBlock, HexView)
{
    std::vector<uint8_t> data(0x1080);
    // Each byte equals the low byte of its offset, so the row at 0x1040 starts with 40 and a view
    // taken from the wrong place shows at once.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
    // The entry would run to 0x10a2 but the data ends at 0x1080, which leaves four full rows of
    // 16. Byte 7f is not printable and appears as a dot.
    const std::string view =
        "0000 1040:  40 41 42 43 44 45 46 47  48 49 4a 4b 4c 4d 4e 4f  @ABCDEFGHIJKLMNO\n"
        "0000 1050:  50 51 52 53 54 55 56 57  58 59 5a 5b 5c 5d 5e 5f  PQRSTUVWXYZ[\\]^_\n"
        "0000 1060:  60 61 62 63 64 65 66 67  68 69 6a 6b 6c 6d 6e 6f  `abcdefghijklmno\n"
        "0000 1070:  70 71 72 73 74 75 76 77  78 79 7a 7b 7c 7d 7e 7f  pqrstuvwxyz{|}~.\n";
    mft_entries_ctx ctx;
    const auto entry = slack_entry(spec(u"gone.txt"));  // 98 bytes from 0x1040, cut at the end
    const std::string plain = write(entry, ctx, data);
    ctx.hexdump = 1;
    const std::string with = write(entry, ctx, data);
    ASSERT_EQ(with.size(), plain.size() + view.size());
    // The view goes in before the empty line that closes the block, hence one character short of
    // the plain size.
    EXPECT_EQ(with.substr(plain.size() - 1, view.size()), view);
    ctx.hexdump = 0;
    // Either flag alone turns the view on, with the same result.
    ctx.indx_hexdump = 1;
    EXPECT_EQ(write(entry, ctx, data), with);

    auto short_entry = slack_entry(spec(u"ab"));  // 86 bytes
    short_entry.offset = 0x10;
    const std::string six = write(short_entry, ctx, data);
    // 0x10 plus 86 bytes ends at 0x66, so the last row holds six bytes and no row at 0x70 follows.
    EXPECT_NE(six.find("0000 0060:  60 61 62 63 64 65  "), std::string::npos) << six;
    EXPECT_EQ(six.find("0000 0070:"), std::string::npos);

    // Offset 0, the first offset past the data and one far beyond it must all give the block
    // without a view.
    for (const uint64_t offset : {uint64_t(0), uint64_t(0x1080), uint64_t(0x5000)}) {
        auto e = entry;
        e.offset = offset;
        ctx.indx_hexdump = 0;
        const std::string without = write(e, ctx, data);
        ctx.indx_hexdump = 1;
        EXPECT_EQ(write(e, ctx, data), without) << offset;
    }
    // The flag is still on from the loop; empty data gives no view either.
    EXPECT_EQ(write(entry, ctx, {}), plain);
}

namespace {

// Rows of CSV text as Python's csv module reads them: the cell count of
// every line.
std::vector<int> csv_cell_counts(const std::string& text)
{
    vok_test::temp_dir dir;
    const std::string path = dir.write("rows.csv", text);
    // newline='' hands line ends to the csv module unchanged, so that module alone decides where a
    // row ends. The script prints one number per row; if it prints nothing, the result is empty
    // and the caller's comparison fails.
    const auto r = vok_test::run_process(
        "python3", {"-c", "import csv,sys\nfor row in csv.reader(open(sys.argv[1], newline='')): print(len(row))", path});
    std::vector<int> counts;
    std::istringstream in(r.out);
    for (int n; in >> n;) counts.push_back(n);
    return counts;
}

}  // namespace

TEST(IndxTable, HeaderAndRows)
{
    mft_entries_ctx ctx;
    ctx.tree_root_path_utf8 = "C:\\dir\\";
    ctx.csv = 1;
    ctx.delimiter = ",";
    ctx.command_line_w = L"walker -csv";
    // Record 0 and parent sequence 0 both give blank cells, padded to the full ten characters so
    // the columns still line up.
    auto mft = spec(u"$MFT", ref(0, 1), ref(5, 0));
    auto dir = spec(u"sub");
    // 0x10 marks a directory just as 0x10000000 does in the text cases. Unlike the text block, the
    // table keeps the sizes of a directory.
    dir.attributes = 0x10;
    // Three calls share one context, so the command line and the header come with the first one
    // only.
    std::string text = write(slack_entry(spec(u"gone.txt")), ctx);
    text += write(indxf::entry(mft, true), ctx);
    text += write(indxf::entry(dir, true), ctx);
    EXPECT_EQ(text,
              "walker -csv\n"
              "mft entry ,mft seqnum,parent mft,par seqnum,type ,file mdate, time-UTC    ,file adate, time-UTC    ,"
              "mftdate   , time-UTC    ,file cdate, time-UTC    ,dir/file,size resv ,size used ,flags     ,"
              "name                          ,slack comment  \n"
              "0x00000028,0x00000003,0x00000005,0x00000005,slack,2024-03-04, 04:26:40.000,2024-03-04, 04:26:40.000,"
              "2024-03-04, 04:26:40.000,2024-03-04, 04:26:40.000,file    ,0x00001000,0x00000064,0x00000020,"
              "C:\\dir\\gone.txt               ,deleted        \n"
              "          ,0x00000001,0x00000005,          ,valid,2024-03-04, 04:26:40.000,2024-03-04, 04:26:40.000,"
              "2024-03-04, 04:26:40.000,2024-03-04, 04:26:40.000,file    ,0x00001000,0x00000064,0x00000020,"
              "C:\\dir\\$MFT                   ,               \n"
              "0x00000028,0x00000003,0x00000005,0x00000005,valid,2024-03-04, 04:26:40.000,2024-03-04, 04:26:40.000,"
              "2024-03-04, 04:26:40.000,2024-03-04, 04:26:40.000,dir     ,0x00001000,0x00000064,0x00000010,"
              "C:\\dir\\sub                    ,               \n");
    EXPECT_EQ(ctx.header_cells.size(), 19u);
    // Drops the command line, which is not part of the table; the header and the three rows must
    // then agree on 19 cells.
    const auto counts = csv_cell_counts(text.substr(text.find('\n') + 1));
    EXPECT_EQ(counts, (std::vector<int>{19, 19, 19, 19}));
}

TEST(IndxTable, ColumnSets)
{
    struct row {
        const char* what;
        bool pair, file, user;
        size_t cells;
    };
    // Pairing joins four dates with their times, 19 - 4 = 15; an index file adds the offset, 19 +
    // 1 = 20; user and host add two, 19 + 2 = 21. All together give 19 - 4 + 1 + 2 = 18.
    const std::vector<row> rows = {
        {"plain", false, false, false, 19},
        {"paired date and time", true, false, false, 15},
        {"indx file offset", false, true, false, 20},
        {"user and host", false, false, true, 21},
        {"all", true, true, true, 18},
    };
    for (const auto& r : rows) {
        mft_entries_ctx ctx;
        ctx.csv = 1;
        ctx.no_whitespace = 1;
        ctx.delimiter = ",";
        // The root path and the first name contain commas, which would split cells without quotes,
        // so the counts test the quoting too.
        ctx.quoted_fields = 1;
        ctx.pair_datetime = r.pair;
        if (r.file) ctx.indx_file_path = "dir.indx";
        if (r.user) ctx.user_name = "alice", ctx.host_name = "pc 1";
        ctx.tree_root_path_utf8 = "C:\\a, b\\";
        std::string text = write(slack_entry(spec(u"x,y.txt")), ctx);
        text += write(slack_entry(spec(u"z")), ctx);
        EXPECT_EQ(ctx.header_cells.size(), r.cells) << r.what;
        EXPECT_EQ(text.substr(0, 1), "\n") << r.what;  // an empty command line still stands before the header
        const auto counts = csv_cell_counts(text.substr(1));
        EXPECT_EQ(counts, std::vector<int>(3, int(r.cells))) << r.what << "\n" << text;
        // The offset is the first column, ahead of the record number.
        if (r.file) {
            EXPECT_EQ(text.substr(1, 7), "offset,") << r.what;
        }
    }
}

TEST(IndxTimeline, Lines)
{
    // This context is changed step by step through the case, so each expected text depends on the
    // settings and the header state left by the steps before.
    mft_entries_ctx ctx;
    ctx.tree_root_path_utf8 = "C:\\dir\\";
    ctx.csvl2t = 1;
    ctx.tool_id = "NTFS$MFT";
    ctx.program_name = "walker";
    ctx.delimiter = ",";
    const std::string header = "date,time,timezone,MACB,source,sourcetype,type,user,host,short,desc,version,filename,"
                               "inode,notes,format,extra\n";
    // All four times are equal, so they fold into one line with the letters MACB and the four type
    // names joined.
    EXPECT_EQ(write(slack_entry(spec(u"gone.txt")), ctx),
              header +
                  "2024-03-04, 04:26:40.000,UTC,MACB,INDX,NTFS$MFT-slack,Last Modified; Last Access; MFT Change; "
                  "Created,,,C:\\dir\\gone.txt,C:\\dir\\gone.txt (file size: 0x00000064) (parent inode 0x00000005),2,,"
                  "0x00000028,slack file entry,walker (brevint),\n");

    // A directory at the root of nothing: no size and no parent parts; four
    // different times give four lines; the header only once.
    auto dir = spec(u"sub", ref(0, 1), ref(0, 0));
    // Record 0 under a name other than $MFT leaves the inode cell empty.
    dir.attributes = 0x10;
    // Slot i moves by i hours: created 04:26, modified 05:26, MFT change 06:26 and last access
    // 07:26.
    for (int i = 0; i < 4; ++i) dir.times[i] += uint64_t(i) * k_hour;
    // Without a tool id the source type falls back to INDX before the "-valid" or "-slack" part.
    ctx.tool_id.clear();
    ctx.indx_file_path = "dir.indx";
    // Turns the offset in the last cell to decimal, 4160 for 0x1040.
    ctx.hexadecimal = 0;
    const std::string lines = write(indxf::entry(dir, true, 0x1040), ctx);
    EXPECT_EQ(lines,
              "2024-03-04, 04:26:40.000,UTC,...B,INDX,INDX-valid,Created,,,C:\\dir\\sub,C:\\dir\\sub,2,dir.indx,,"
              "valid dir entry,walker (brevint),indx offset: 4160\n"
              "2024-03-04, 05:26:40.000,UTC,M...,INDX,INDX-valid,Last Modified,,,C:\\dir\\sub,C:\\dir\\sub,2,dir.indx,,"
              "valid dir entry,walker (brevint),indx offset: 4160\n"
              "2024-03-04, 06:26:40.000,UTC,..C.,INDX,INDX-valid,MFT Change,,,C:\\dir\\sub,C:\\dir\\sub,2,dir.indx,,"
              "valid dir entry,walker (brevint),indx offset: 4160\n"
              "2024-03-04, 07:26:40.000,UTC,.A..,INDX,INDX-valid,Last Access,,,C:\\dir\\sub,C:\\dir\\sub,2,dir.indx,,"
              "valid dir entry,walker (brevint),indx offset: 4160\n");

    // $MFT at record 0 keeps its inode; zero times give no line at all; a
    // line end in the name stays inside its line.
    auto mft = spec(u"$MF\nT", ref(0, 0));
    for (auto& t : mft.times) t = 0;
    EXPECT_EQ(write(indxf::entry(mft, true), ctx), "");
    // Makes the header due again: it is written even when the entry itself yields no line.
    ctx.header_pending = 1;
    EXPECT_EQ(write(indxf::entry(mft, true), ctx), header);
    auto mft_named = spec(u"$MFT", ref(0, 0));
    ctx.hexadecimal = 1;
    ctx.indx_file_path.clear();
    const std::string line = write(indxf::entry(mft_named, true), ctx);
    // The filename cell before the inode is empty because the index file path was cleared.
    EXPECT_NE(line.find(",2,,0x00000000,valid file entry,"), std::string::npos) << line;
    auto lf = spec(u"a\nb");
    const std::string one = write(indxf::entry(lf, true), ctx);
    // The name stands twice in a line, as the short text and in the description, and its line end
    // must be replaced in both.
    EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 1) << one;
    EXPECT_NE(one.find(",C:\\dir\\a[LF]b,C:\\dir\\a[LF]b (file size"), std::string::npos) << one;
}

TEST(IndxBodyFile, LinesAndMactime)
{
    mft_entries_ctx ctx;
    ctx.tree_root_path_utf8 = "C:\\dir\\";
    ctx.bodyfile = 1;
    // The vertical bar separates body file fields, so the one in the name is written as a
    // semicolon.
    auto renamed = spec(u"a|b.txt", ref(0, 0));
    // Only the access time moves, and it is the first of the four time fields: 1709526400 + 3600 =
    // 1709530000 in Unix seconds.
    renamed.times[3] += k_hour;
    std::string text = write(slack_entry(spec(u"gone.txt")), ctx);
    text += write(indxf::entry(renamed, true), ctx);
    EXPECT_EQ(text,
              "md5|name|inode|mode as string|uid|gid|size|access time|modify time|mft time|create time\n"
              "0|C:\\dir\\gone.txt (slack)|40||0|0|100|1709526400|1709526400|1709526400|1709526400\n"
              "0|C:\\dir\\a;b.txt|0||0|0|100|1709530000|1709526400|1709526400|1709526400\n");
    // The offset goes into the name field, ahead of the slack mark, as the line has no field of
    // its own for it.
    ctx.indx_file_path = "dir.indx";
    EXPECT_EQ(write(slack_entry(spec(u"g")), ctx),
              "0|C:\\dir\\g; indx offset: 0x1040 (slack)|40||0|0|100|1709526400|1709526400|1709526400|1709526400\n");
    // Only the offset follows this setting; inode and size are decimal either way.
    ctx.hexadecimal = 0;
    EXPECT_EQ(write(slack_entry(spec(u"g")), ctx),
              "0|C:\\dir\\g; indx offset: 4160 (slack)|40||0|0|100|1709526400|1709526400|1709526400|1709526400\n");

    // The text checks above do not need the tool; only the reading back below is skipped without
    // it.
    if (!vok_test::have_program("mactime")) VOK_SKIP() << "mactime (sleuthkit) is not installed";
    vok_test::temp_dir dir;
    // text was built before the index file path was set, so its names carry no offset.
    const std::string body = dir.write("body.txt", text);
    // A fixed UTC zone and ISO 8601 dates (-y) keep the expected time the same on machines in
    // other time zones.
    const auto r = vok_test::run_process("mactime", {"-b", body, "-z", "UTC", "-y"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("C:\\dir\\gone.txt (slack)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("C:\\dir\\a;b.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2024-03-04T04:26:40Z"), std::string::npos) << r.out;
}
