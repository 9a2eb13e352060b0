// Body-file lines and the MACB flag context. Expected lines are written
// from the body-file layout; mactime (sleuthkit) reads a written file back.
#include "frame/timeline/bodyfile.h"

#include <gtest/gtest.h>

#include <sstream>

#include "frame/options/cmd_params.h"
#include "support/test_support.h"

namespace {

// The four stamps are distinct and don't follow column order, so a swapped column shows up in the
// expected line. The row lists access, modify, change, birth, which here gives 3|1|2|4.
bodyfile_v3_context example_item() {
    bodyfile_v3_context ctx;
    ctx.name = "a|b";
    ctx.inode = 42;
    ctx.mode = "r/rrwxrwxrwx";
    ctx.size = 10;
    ctx.macb.stamp_a = 3;
    ctx.macb.stamp_m = 1;
    ctx.macb.stamp_c = 2;
    ctx.macb.stamp_b = 4;
    return ctx;
}

}  // namespace

TEST(BodyFile, ExampleLine) {
    bodyfile_v3_context ctx = example_item();
    bool pending = false;
    std::ostringstream out;
    // An empty md5 is written as "0". The bar in the name would split the row into an extra
    // column, so the writer turns it into a semicolon, and it does so in the caller's context, as
    // the check on ctx.name shows.
    EXPECT_EQ(write_bodyfile_row(pending, out, ctx), 1);
    EXPECT_EQ(out.str(), "0|a;b|42|r/rrwxrwxrwx|0|0|10|3|1|2|4\n");
    EXPECT_EQ(ctx.name, "a;b");
}

TEST(BodyFile, FreshContext) {
    bodyfile_v3_context ctx;
    EXPECT_EQ(ctx.macb.time_type, 8u);
    EXPECT_EQ(ctx.timezone, "UTC");
    EXPECT_EQ(ctx.options, nullptr);
    ctx.md5 = "x";
    ctx.timezone = "CET";
    ctx.spare = 9;
    // Clearing puts the defaults back rather than emptying every field: the timezone returns to
    // "UTC", not to an empty text.
    ctx.clear();
    EXPECT_TRUE(ctx.md5.empty());
    EXPECT_EQ(ctx.timezone, "UTC");
    EXPECT_EQ(ctx.spare, 0u);
}

TEST(BodyFile, HeaderOnceAndRowEndFromOptions) {
    cmd_params opts(0, false);
    bodyfile_v3_context ctx = example_item();
    ctx.options = &opts;
    ctx.md5 = "d41d8cd98f00b204e9800998ecf8427e";
    // The flag is a uint8_t here and a bool in the other tests; the writer takes either by
    // reference and clears it, so the second call writes no header.
    uint8_t pending = 1;
    std::ostringstream out;
    write_bodyfile_row(pending, out, ctx);
    write_bodyfile_row(pending, out, ctx);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(opts.header_pending, 0);
    const std::string line = "d41d8cd98f00b204e9800998ecf8427e|a;b|42|r/rrwxrwxrwx|0|0|10|3|1|2|4";
    EXPECT_EQ(out.str(),
              "md5|name|inode|mode as string|uid|gid|size|access time|modify time|mft time|create time\n" + line +
                  "\n" + line + "\n");

    // The row end is read from the option object at each call. With 0 the rows run together, and
    // as pending is already 0 no header comes before them.
    opts.row_end = 0;
    std::ostringstream joined;
    write_bodyfile_row(pending, joined, ctx);
    write_bodyfile_row(pending, joined, ctx);
    EXPECT_EQ(joined.str(), line + line);
}

// A two-byte line end becomes one mark, in either byte order: "\n\r" gives [LFCR], not [LF][CR].
TEST(BodyFile, LineEndsInNamesStayOnOneLine) {
    struct row {
        const char* name;
        const char* shown;
    } rows[] = {{"a\r\nb", "a[CRLF]b"}, {"a\nb", "a[LF]b"}, {"a\rb", "a[CR]b"}, {"a\n\rb", "a[LFCR]b"}};
    for (const auto& r : rows) {
        bodyfile_v3_context ctx;
        ctx.name = r.name;
        bool pending = false;
        std::ostringstream out;
        write_bodyfile_row(pending, out, ctx);
        // After the name come inode 0, the empty mode between two bars, then seven zeros for uid,
        // gid, size and the four times.
        EXPECT_EQ(out.str(), std::string("0|") + r.shown + "|0||0|0|0|0|0|0|0\n");
    }
}

TEST(BodyFile, MactimeReadsItBack) {
    if (!vok_test::have_program("mactime")) VOK_SKIP() << "mactime (sleuthkit) not installed";
    vok_test::temp_dir dir;
    std::ostringstream body;
    bool pending = false;
    bodyfile_v3_context ctx;
    ctx.name = "/x/a|b";
    ctx.inode = 42;
    ctx.mode = "r/rrwxrwxrwx";
    ctx.size = 10;
    // The arguments run m, a, c, b. Modify and change share 1400000000, so mactime should report
    // three lines for four stamps, with "m.c." on the shared one.
    ctx.macb.set_times(1400000000, 1500000000, 1400000000, 1300000000, 8);
    write_bodyfile_row(pending, body, ctx);
    const std::string path = dir.write("body.txt", body.str());
    // The zone is fixed to UTC so that the expected dates don't depend on the machine's own
    // timezone.
    vok_test::process_result r = vok_test::run_process("mactime", {"-b", path, "-d", "-y", "-z", "UTC"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Date,Size,Type,Mode,UID,GID,Meta,File Name\n"
              "2011-03-13T07:06:40Z,10,...b,r/rrwxrwxrwx,0,0,42,\"/x/a;b\"\n"
              "2014-05-13T16:53:20Z,10,m.c.,r/rrwxrwxrwx,0,0,42,\"/x/a;b\"\n"
              "2017-07-14T02:40:00Z,10,.a..,r/rrwxrwxrwx,0,0,42,\"/x/a;b\"\n");
}

TEST(MacbContext, SettersAndPrint) {
    macb_context m;
    EXPECT_EQ(m.si_text, "....");
    m.set_si_m();
    m.set_c(macb_kind::si);
    m.set_fn_b();
    m.set_fn83_a();
    m.set_a(7);  // no such kind
    EXPECT_EQ(m.si_text, "m.c.");
    EXPECT_EQ(m.fn_text, "...b");
    EXPECT_EQ(m.fn83_text, ".a..");

    std::ostringstream all, si_fn83, nothing;
    // With all three switches on, every group and the line end are printed. The next call turns
    // the first and third off and loses the fn group and the line end.
    m.print(all, true, true, true);
    EXPECT_EQ(all.str(), "si:[m.c.]; fn:[...b]; fn8.3[.a..]\n");
    m.print(si_fn83, false, true, false);
    EXPECT_EQ(si_fn83.str(), "si:[m.c.]; fn8.3[.a..]");

    macb_context fn_only;
    fn_only.set_fn_m();
    // This context has an FN letter but no SI letter, and with these switches the result is empty,
    // without even an "si:[....]" group.
    fn_only.print(nothing, true, true, false);
    EXPECT_EQ(nothing.str(), "");

    m.long_names.insert("x");
    m.path = "/p";
    // Resetting the flags keeps names and path, so the context can be flagged afresh for the same
    // item; clear() drops those as well.
    m.reset_flags();
    EXPECT_EQ(m.si_text, "....");
    EXPECT_EQ(m.si_present, 0);
    EXPECT_EQ(m.long_names.size(), 1u);
    m.clear();
    EXPECT_TRUE(m.long_names.empty());
    EXPECT_TRUE(m.path.empty());
}

TEST(MacbContext, AddTimesMergesByStamp) {
    macb_context_map map;
    // A zero stamp means no time and creates no map entry.
    add_macb_times(map, macb_kind::si, 0, 0, 0, 0, L"a", false);
    EXPECT_TRUE(map.empty());

    add_macb_times(map, macb_kind::si, 5, 7, 5, 7, L"a.txt", false);
    // The size is asserted before the lookups because map[...] would itself insert a missing key
    // and hide the error.
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[5].si_text, "m.c.");
    EXPECT_EQ(map[7].si_text, ".a.b");
    EXPECT_EQ(map[5].long_names, std::set<std::string>{"a.txt"});

    // Stamp 5 already exists, so the FN letter joins that entry beside its SI letters; only 9 is a
    // new key. The final argument of the next call, true, files the name under short_names.
    add_macb_times(map, macb_kind::fn, 5, 0, 0, 9, L"a.txt", false);
    add_macb_times(map, macb_kind::fn83, 0, 0, 5, 0, L"A~1.TXT", true);
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map[5].fn_text, "m...");
    EXPECT_EQ(map[5].fn_present, 1);
    EXPECT_EQ(map[5].fn83_text, "..c.");
    EXPECT_EQ(map[5].short_names.count("A~1.TXT"), 1u);
    EXPECT_EQ(map[9].fn_text, "...b");
    EXPECT_EQ(map[9].si_present, 0);
}

TEST(MacbValue, StoresByCode) {
    macb_value_record r;
    set_macb_value(r, 1, 11, "");
    set_macb_value(r, 2, 12, "");
    // 0x104 & 0xFF is 4, the code for c, so 13 lands there. Codes up to 16 store the number, while
    // 32 and 64 store the text.
    set_macb_value(r, 0x104, 13, "");  // only the low byte counts
    set_macb_value(r, 8, 14, "");
    set_macb_value(r, 16, 15, "");
    set_macb_value(r, 32, 0, "one");
    set_macb_value(r, 64, 0, "two");
    // Code 3 is not treated as 1 and 2 combined: m and a keep 11 and 12.
    set_macb_value(r, 3, 99, "no");
    EXPECT_EQ(r.m, 11u);
    EXPECT_EQ(r.a, 12u);
    EXPECT_EQ(r.c, 13u);
    EXPECT_EQ(r.b, 14u);
    EXPECT_EQ(r.value, 15u);
    EXPECT_EQ(r.text1, "one");
    EXPECT_EQ(r.text2, "two");
}
