// The MFT MACB table as plain delimited lines (no fill, decimal numbers), so
// that each expected line follows from the column table alone.
#include "frame/timeline/mft_macb_csv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "frame/options/cmd_params.h"

namespace {

constexpr uint64_t s1 = 130645440000000000ULL;  // 2015-01-01 00:00:00 UTC
// One day after s1: 86,400 seconds of 10,000,000 ticks make a difference of 864,000,000,000.
constexpr uint64_t s2 = 130646304000000000ULL;  // 2015-01-02 00:00:00 UTC

class plain_options : public cmd_params {
public:
    // Turns off blanks, hexadecimal and scrubbing, so that cells come out just as they were filled
    // in.
    plain_options() : cmd_params(0, false) {
        delimiter = ",";
        no_whitespace = 1;
        blank_before_time = 0;
        hexadecimal = 0;
        scrub_char = 0;
        parse_date_format(&format_descriptor, "yyyy-mm-dd", "hh:mm:ss.xxx", false);
    }
};

void fill_entry(log2timeline_context& ctx, cmd_params& opts) {
    // The pointer is set directly instead of through set_from_options, so the context's texts are
    // those given below.
    ctx.options = &opts;
    ctx.inode = "64";
    ctx.notes = "file";
    ctx.desc = "data";
    ctx.extra = "x";
    // The arguments are reference count, parent record, parent sequence, own sequence, size,
    // extension and clusters; the table shows them in another order, as 3,5,5 and then txt,1,10.
    ctx.set_extended_columns(1, 5, 5, 3, 10, "txt", "c1");
}

// Two stamps but three rows: s1 holds a long and a short name, s2 a long name only. The path is
// filled in by hand because add_macb_times takes none.
macb_context_map entry_stamps() {
    macb_context_map map;
    add_macb_times(map, macb_kind::si, s1, s2, s1, s2, L"a.txt", false);
    add_macb_times(map, macb_kind::fn, s1, 0, 0, 0, L"a.txt", false);
    add_macb_times(map, macb_kind::fn83, 0, 0, s1, 0, L"A~1.TXT", true);
    for (auto& e : map) e.second.path = "/d";
    return map;
}

const std::string header =
    "mft entry,mft seqnum,parent mft,par seqnum,type,ext,ref,size data,date,time-utc,MACB,data type,other info,"
    "name,path,various data types\n";

}  // namespace

TEST(MftMacbCsv, HeaderLongAndShortNameRows) {
    plain_options opts;
    log2timeline_context ctx;
    fill_entry(ctx, opts);
    macb_context_map map = entry_stamps();
    uint8_t pending = 1;
    std::ostringstream out;
    EXPECT_EQ(write_mft_macb_csv(pending, out, map, ctx), 1);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(opts.header_pending, 0);
    // Names at one stamp get separate rows with the same SI letters. The long-name row adds the FN
    // group; the short-name row adds the FN 8.3 group and marks its type with "(FN 8.3)".
    EXPECT_EQ(out.str(), header +
                             "64,3,5,5,file,txt,1,10,2015-01-01,00:00:00.000,si:[m.c.]; fn:[m...],data,x,a.txt,/d,c1\n"
                             "64,3,5,5,file (FN 8.3),txt,1,10,2015-01-01,00:00:00.000,si:[m.c.]; fn8.3[..c.],data,x,"
                             "A~1.TXT,/d,c1\n"
                             "64,3,5,5,file,txt,1,10,2015-01-02,00:00:00.000,si:[.a.b],data,x,a.txt,/d,c1\n");

    // Later entries reuse the registered columns: no second header.
    std::ostringstream again;
    // The flag is 0 after the first call, so just the three rows follow.
    write_mft_macb_csv(pending, again, map, ctx);
    const std::string rows = again.str();
    EXPECT_EQ(rows.find("mft entry"), std::string::npos);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 3);
}

TEST(MftMacbCsv, PairedTimeCompactDigestsAndSuffix) {
    plain_options opts;
    opts.pair_datetime = 1;
    log2timeline_context ctx;
    fill_entry(ctx, opts);
    // The compact layout leaves out the "size data" and "data type" columns; the digest column
    // comes before the name.
    ctx.compact_columns = 1;
    ctx.has_sha256 = 1;
    ctx.sha256 = std::string(64, 'e');
    macb_context_map map;
    add_macb_times(map, macb_kind::si, s1, 0, 0, 0, L"a", false);
    // An empty name yields no row, so the one row expected is for "a". The suffix is attached to
    // it with a colon, giving "a:x".
    map[s1].long_names.insert("");
    map[s1].name_suffix = "x";
    uint8_t pending = 1;
    std::ostringstream out;
    write_mft_macb_csv(pending, out, map, ctx);
    EXPECT_EQ(out.str(),
              "mft entry,mft seqnum,parent mft,par seqnum,type,ext,ref,date/time-utc,MACB,other info,SHA256 hash,"
              "name,path,various data types\n"
              "64,3,5,5,file,txt,1,2015-01-01 00:00:00.000,si:[m...],x," +
                  std::string(64, 'e') + ",a:x,,c1\n");
    ASSERT_FALSE(opts.header_cells.empty());
    // Counted from zero in the compact layout with paired date and time, the digest is cell 10;
    // without the pairing it would move by one.
    EXPECT_EQ(opts.header_cells[10].text, "SHA256 hash");
    EXPECT_EQ(opts.header_cells[10].width, 0u);  // no-whitespace zeroes every width
}

TEST(MftMacbCsv, WindowAndHeaderBytes) {
    plain_options opts;
    log2timeline_context ctx;
    fill_entry(ctx, opts);
    ctx.header_bytes_on = 1;
    ctx.header_bytes = {0x4d, 0x5a, 0x90};
    // Start and stop are both s2 and inclusive, so the two rows at s1 drop out and the s2 row
    // stays.
    ctx.window_start = s2;
    ctx.window_stop = s2;
    macb_context_map map = entry_stamps();
    uint8_t pending = 1;
    std::ostringstream out;
    write_mft_macb_csv(pending, out, map, ctx);
    // The extra column goes before the header's line end, so that character is cut off first. The
    // bytes are parted by blanks with none after the last.
    EXPECT_EQ(out.str(), header.substr(0, header.size() - 1) + ",header info\n" +
                             "64,3,5,5,file,txt,1,10,2015-01-02,00:00:00.000,si:[.a.b],data,x,a.txt,/d,c1,4d 5a 90\n");
}

TEST(MftMacbCsv, QuotedTextsAndNoOptionObject) {
    plain_options opts;
    opts.quoted_fields = 1;
    log2timeline_context ctx;
    fill_entry(ctx, opts);
    macb_context_map map;
    add_macb_times(map, macb_kind::si, s1, 0, 0, 0, L"a", false);
    uint8_t pending = 1;
    std::ostringstream out;
    write_mft_macb_csv(pending, out, map, ctx);
    // Text cells are quoted, numbers and dates are not. The entry number is quoted because the
    // context holds it as text. The leading "\n" ties the match to the start of the row after the
    // header.
    EXPECT_NE(out.str().find("\n\"64\",3,5,5,\"file\",\"txt\",1,10,2015-01-01,00:00:00.000,\"si:[m...]\""),
              std::string::npos)
        << out.str();

    // Without options the call still returns 1 and lowers the flag, but writes neither header nor
    // rows. A caller can't tell from the result that nothing came out.
    ctx.options = nullptr;
    pending = 1;
    std::ostringstream none;
    EXPECT_EQ(write_mft_macb_csv(pending, none, map, ctx), 1);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(none.str(), "");
}
