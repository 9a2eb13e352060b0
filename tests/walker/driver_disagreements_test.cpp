// Copies of the acceptance volume in which two structures disagree
// (scripts/damage_ntfs_disagreements.py and scripts/damage_ntfs_image.py
// make them), through walker_driver's path-only scan and lister_driver's
// listing: each case's status, its standard error byte for byte, and its
// rows as the intact volume's with the changes the damage explains.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "walker/walker_volumes.h"

namespace {

using vok_test::process_result;
using vok_test::run_process;

std::multiset<std::string> line_set(const std::string& text)
{
    std::multiset<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.insert(line);
    return out;
}

// Lines that begin with `from` begin with `to` instead ("" drops them).
struct moved {
    moved(std::string f, std::string t, bool d = false) : from(std::move(f)), to(std::move(t)), drop(d) {}
    std::string from;
    std::string to;
    bool drop;
};

std::multiset<std::string> expected_lines(const std::string& intact, const std::vector<moved>& changes,
                                          const std::vector<std::string>& added = {})
{
    std::multiset<std::string> out(added.begin(), added.end());
    for (std::string line : line_set(intact)) {
        bool dropped = false;
        for (const moved& m : changes) {
            if (line.rfind(m.from, 0) != 0) continue;
            if (m.drop) dropped = true;
            else line = m.to + line.substr(m.from.size());
            break;
        }
        if (!dropped) out.insert(line);
    }
    return out;
}

struct run_case {
    run_case(std::vector<std::string> e = {}, std::vector<moved> r = {}, std::vector<std::string> a = {})
        : err(std::move(e)), rows(std::move(r)), added(std::move(a))
    {
    }
    std::vector<std::string> err;    // lines after the driver's prefix
    std::vector<moved> rows;         // the rows' changes from the intact volume's
    std::vector<std::string> added;  // rows the intact volume does not have
};

struct disagreement_case {
    const char* copy;
    run_case walker;  // "-filepath_only" of every record
    const char* start;
    const char* depth;
    run_case lister;  // "paths" form
};

// The lister's line for records in use naming a folder its index does not
// name them in (listed from their records, as fls lists them).
std::string unindexed(uint64_t folder, uint64_t records)
{
    return "record " + std::to_string(folder) + ": " + std::to_string(records) +
           (records == 1 ? " record in use names the folder as its own, which its index does not name: listed from "
                           "its record, marked \"[no index entry]\" in the compact form"
                         : " records in use name the folder as their own, which its index does not name: listed "
                           "from their records, marked \"[no index entry]\" in the compact form");
}

std::string said(const std::string& prefix, const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines) out += prefix + line + "\n";
    return out;
}

process_result walk(const std::string& image)
{
    return run_process(VOK_WALKER_DRIVER, {"-image", image, "-filepath_only", "-quiet"}, "", "", {"TZ=UTC"});
}

process_result list(const std::string& image, const char* start, const char* depth)
{
    return run_process(VOK_LISTER_DRIVER, {image, "0", start, depth, "paths"});
}

void check(const vok_test::temp_dir& dir, const std::string& intact, const std::vector<disagreement_case>& cases)
{
    const auto whole_walk = walk(intact);
    ASSERT_EQ(whole_walk.status, 0) << whole_walk.err;
    for (const disagreement_case& c : cases) {
        SCOPED_TRACE(c.copy);
        const std::string image = dir.file(c.copy);
        const std::string before = vok_test::read_file(image);
        ASSERT_FALSE(before.empty());
        const auto w = walk(image);
        EXPECT_EQ(w.status, c.walker.err.empty() ? 0 : 1);
        EXPECT_EQ(w.err, said("prob reading $MFT of " + image + ": ", c.walker.err));
        EXPECT_EQ(line_set(w.out), expected_lines(whole_walk.out, c.walker.rows, c.walker.added));
        const auto whole_list = list(intact, c.start, c.depth);
        ASSERT_EQ(whole_list.status, 0) << whole_list.err;
        const auto l = list(image, c.start, c.depth);
        EXPECT_EQ(l.status, c.lister.err.empty() ? 0 : 1);
        EXPECT_EQ(l.err, said("prob reading volume: " + image + ": ", c.lister.err));
        EXPECT_EQ(line_set(l.out), expected_lines(whole_list.out, c.lister.rows, c.lister.added));
        EXPECT_TRUE(vok_test::read_file(image) == before) << "the copy changed";
    }
}

bool make_copies(const vok_test::temp_dir& dir, const std::vector<disagreement_case>& cases, std::string& why)
{
    std::vector<std::string> ours, theirs;
    for (const disagreement_case& c : cases) {
        const std::string name = c.copy;
        (name == "acceptance_parent_cycles.img" ? theirs : ours).push_back(name);
    }
    std::vector<std::string> args = {vok_test::source_path("scripts/damage_ntfs_disagreements.py"), dir.path()};
    args.insert(args.end(), ours.begin(), ours.end());
    auto made = run_process("python3", args);
    if (made.status == 0 && !theirs.empty()) made = vok_test::damaged_copies(dir, theirs);
    why = made.err;
    return made.status == 0;
}

// The intact acceptance volume unpacked into dir and the cases' copies made
// beside it; "" and why when that cannot be done.
std::string prepared(const vok_test::temp_dir& dir, const std::vector<disagreement_case>& cases, std::string& why)
{
    if (!vok_test::have_program("python3")) {
        why = "python3 absent";
        return std::string();
    }
    const std::string intact = walker_test::unpack_xz(dir, "tests/data/walker/acceptance.img.xz", &why);
    if (intact.empty()) return intact;
    if (!make_copies(dir, cases, why)) {
        why = "the damaged copies could not be made: " + why;
        return std::string();
    }
    return intact;
}

const std::string corrupted = "\\<path corrupted>\\";

}  // namespace

// A folder reference that cannot be followed to the root: a file, a record
// past the $MFT's end, a cycle, a folder whose sequence number moved on (its
// index entry with it). The walker writes "<path corrupted>" where the chain
// broke, as it always did, and now says where and why, status 1; the lister,
// which reads the folders' indexes down from the root, says the same stale
// folder reference in the same words.
TEST(Disagreements, ParentsThatCannotBeFollowedAreSaid)
{
    const std::string stale = " names record 71 as its folder with sequence number 1, yet record 71 has sequence "
                              "number 2";
    const std::string walker_tail = ": paths through it begin with <path corrupted>";
    const std::string lister_tail = ": it is listed where the folder's index names it";
    const std::string loop = ", whose own folders lead back to record ";
    // \docs and what it holds, \docs\readme_link.txt's target among them.
    const std::vector<moved> lost_docs = {{"\\docs\\", "", true}, {"C:\\docs\\", "", true}};
    const std::vector<disagreement_case> cases = {
        // \docs (record 71) names \Program Files\app.exe (record 120) as its folder.
        {"acceptance_parent_file.img",
         {{"record 71 names record 120 as its folder, which is not a folder" + walker_tail},
          {{"\\docs\\", corrupted + "docs\\"}}},
         "\\", "20",
         {{"1 index entry names a record that holds no name in its folder"}, lost_docs}},
        {"acceptance_parent_past_mft.img",
         {{"record 71 names record 1048576 as its folder, which cannot be read" + walker_tail},
          {{"\\docs\\", corrupted + "docs\\"}}},
         "\\", "20",
         {{"1 index entry names a record that holds no name in its folder"}, lost_docs}},
        // Each file of \docs names the folder with its old sequence number.
        {"acceptance_folder_sequence.img",
         {{"record 119" + stale + walker_tail, "record 123" + stale + walker_tail, "record 124" + stale + walker_tail,
           "record 138" + stale + walker_tail},
          {{"\\docs\\", corrupted}}},
         "\\docs", "1",
         {{"record 119" + stale + lister_tail, "record 123" + stale + lister_tail, "record 124" + stale + lister_tail,
           "record 138" + stale + lister_tail},
          {}}},
        // \docs names the root with sequence number 6 (the root's is 5):
        // stale as any other folder's reference.
        {"acceptance_root_sequence.img",
         {{"record 71 names record 5 as its folder with sequence number 6, yet record 5 has sequence number 5" +
           walker_tail},
          {{"\\docs\\", corrupted + "docs\\"}}},
         "\\", "1",
         {{"record 71 names record 5 as its folder with sequence number 6, yet record 5 has sequence number 5" +
           lister_tail},
          {}}},
        // Only the short name of \docs\LongFileName.document (record 119)
        // gives \docs sequence number 2: its row is written, its path broken.
        {"acceptance_short_name_stale.img",
         {{"record 119 names record 71 as its folder with sequence number 2, yet record 71 has sequence number 1" +
           walker_tail},
          {{"\\docs\\LONGFI~1.DOC", corrupted + "LONGFI~1.DOC"}}},
         "\\docs", "1",
         {{"record 119 names record 71 as its folder with sequence number 2, yet record 71 has sequence number 1" +
           lister_tail},
          {}}},
        // \pcycle\x (85) -> z (87) -> y (86) -> x, \pcycle\self (88) its own
        // parent, \pcycle\u (89) and v (90) each other's: each walk breaks
        // where it meets a folder a second time.
        {"acceptance_parent_cycles.img",
         {{"record 85 names record 87 as its folder" + loop + "85" + walker_tail,
           "record 86 names record 85 as its folder" + loop + "86" + walker_tail,
           "record 87 names record 86 as its folder" + loop + "87" + walker_tail,
           "record 88 names itself as its folder" + walker_tail,
           "record 89 names record 90 as its folder" + loop + "89" + walker_tail,
           "record 90 names record 89 as its folder" + loop + "90" + walker_tail},
          {{"\\pcycle\\x\\", corrupted + "z\\x\\"},
           {"\\pcycle\\self\\", corrupted + "self\\"},
           {"\\pcycle\\u\\", corrupted + "u\\v\\u\\"},
           {"\\pcycle\\v\\", corrupted + "v\\u\\v\\"}}},
         "\\pcycle", "5",
         {{"4 index entries name records that hold no name in their folders"},
          {{"\\pcycle\\x\\", "", true},
           {"\\pcycle\\self\\", "", true},
           {"\\pcycle\\u\\", "", true},
           {"\\pcycle\\v\\", "", true}}}},
    };
    vok_test::temp_dir dir;
    std::string why;
    const std::string intact = prepared(dir, cases, why);
    if (intact.empty()) VOK_SKIP() << why;
    check(dir, intact, cases);
}

// A record's folder flag against the index root a folder holds, and a short
// (8.3) name against the long names beside which Windows writes it: a
// file's record flagged a folder is shown as one (as sleuthkit shows it, by
// the flag), and its missing index said; a short name whose folder reference
// names another folder is shown there and said, by both drivers alike.
TEST(Disagreements, FolderFlagsAndShortNamesAgainstTheRecordAreSaid)
{
    const std::string apart = "record 119 holds a short (8.3) name in folder 5, where it holds no long name";
    const std::vector<disagreement_case> cases = {
        // \docs\readme.txt (record 123) flagged a folder: a path-only scan
        // writes files only; the lister shows it as a folder.
        {"acceptance_file_flagged_folder.img",
         {{"the index of folder 123 could not be read: it holds no $I30 root, so any entries the root held are "
           "missing"},
          {{"\\docs\\readme.txt", "", true}}},
         "\\docs", "2",
         {{"the index of folder 123 could not be read: it holds no $I30 root, so any entries the root held are "
           "missing"},
          {{"\\docs\\readme.txt", "\\docs\\readme.txt\\"}},
          {"\\docs\\readme.txt\\"}}},
        // The short name of \docs\LongFileName.document names the root.
        {"acceptance_short_name_moved.img",
         {{apart}, {{"\\docs\\LONGFI~1.DOC", "\\LONGFI~1.DOC"}}},
         "\\docs", "1",
         {{"record 119 does not hold the name LONGFI~1.DOC its folder's index entry gives: the entry's file is "
           "missing",
           apart},
          {}}},
    };
    vok_test::temp_dir dir;
    std::string why;
    const std::string intact = prepared(dir, cases, why);
    if (intact.empty()) VOK_SKIP() << why;
    check(dir, intact, cases);
}

// A record's in-use flag against its bit in the $MFT's bitmap, both ways:
// a deleted file's record flagged in use again or its bit set, a live file's
// record flagged free or its bit cleared; and a folder freed with its bit,
// whose files are in use. The rows follow the flag, as
// sleuthkit's do (istat says "Allocated File" by the flag alone); the
// disagreement is said in the same words by both drivers, status 1. The
// lister lists only what the folders' indexes name: the deleted file's
// record is none of them.
TEST(Disagreements, InUseFlagsAgainstTheMftBitmapAreSaid)
{
    // \deleted\gone_small.txt is record 349, \docs\readme.txt 123.
    const std::string flagged = "record 349 is marked in use, yet the $MFT's bitmap calls it free: its rows are of a "
                                "file in use";
    const std::string live = "record 123 is marked in use, yet the $MFT's bitmap calls it free: its rows are of a "
                             "file in use";
    const std::string freed = " is not marked in use, yet the $MFT's bitmap calls it in use: its rows are of a "
                              "deleted file";
    const std::string in_freed = " is in use, yet its folder, record 64, is not: the rows show each as its flag says";
    const std::vector<disagreement_case> cases = {
        // Its folder's index names it no more: the lister lists it by its
        // folder reference, as fls does.
        {"acceptance_freed_in_use.img", {{flagged}, {}}, "\\deleted", "1",
         {{unindexed(77, 1), flagged}, {}, {"\\deleted\\gone_small.txt"}}},
        {"acceptance_freed_bit_set.img", {{"record 349" + freed}, {}}, "\\deleted", "1", {{}, {}}},
        {"acceptance_live_freed.img", {{"record 123" + freed}, {}}, "\\docs", "1",
         {{"record 123 is not in use, yet a live index entry names it: its rows are of a deleted file",
           "record 123" + freed},
          {}}},
        {"acceptance_live_bit_clear.img", {{live}, {}}, "\\docs", "1", {{live}, {}}},
        // \frag (record 64) flagged not in use and its bit cleared with it:
        // the two agree, while its files (91, 92) are in use.
        {"acceptance_folder_freed.img", {{"record 91" + in_freed, "record 92" + in_freed}, {}}, "\\", "2",
         {{"record 64 is not in use, yet a live index entry names it: its rows are of a deleted file",
           "record 91" + in_freed, "record 92" + in_freed},
          {}}},
    };
    vok_test::temp_dir dir;
    std::string why;
    const std::string intact = prepared(dir, cases, why);
    if (intact.empty()) VOK_SKIP() << why;
    check(dir, intact, cases);
    // The "-csv" rows give the type the flag gives: a deleted file's
    // ("del") for record 123 once flagged free, a file's for record 349 once
    // flagged in use.
    const auto csv = [](const std::string& image) {
        return run_process(VOK_WALKER_DRIVER, {"-image", image, "-csv", "-quiet"}, "", "", {"TZ=UTC"});
    };
    const auto freed_rows = csv(dir.file("acceptance_live_freed.img"));
    const auto flagged_rows = csv(dir.file("acceptance_freed_in_use.img"));
    EXPECT_NE(freed_rows.out.find("\n0x0000007b,1,0x00000047,1,del,txt,"), std::string::npos);
    EXPECT_EQ(freed_rows.out.find("\n0x0000007b,1,0x00000047,1,file,"), std::string::npos);
    EXPECT_NE(flagged_rows.out.find("\n0x0000015d,2,0x0000004d,1,file,txt,"), std::string::npos);
    EXPECT_EQ(flagged_rows.out.find("\n0x0000015d,2,0x0000004d,1,del,"), std::string::npos);
}

// The $MFT's run list and its three sizes halved together, consistent with
// each other: 180 records are left to walk, while the $MFT's bitmap and the
// folders' indexes still name the 169 in use past them. The walker reads
// what the $MFT holds and says what its bitmap names past its end; the
// lister says the records its indexes name that do not read. Each line the
// rows lose is a file fls places in a record past the cut.
TEST(Disagreements, MftCutShortWithItsSizesIsSaid)
{
    if (!vok_test::comparison_tool("fls")) return;
    const std::vector<disagreement_case> cases = {{"acceptance_mft_halved.img", {}, "\\", "20", {}}};
    vok_test::temp_dir dir;
    std::string why;
    const std::string intact = prepared(dir, cases, why);
    if (intact.empty()) VOK_SKIP() << why;
    const std::string image = dir.file("acceptance_mft_halved.img");
    // The names fls gives the records from 180 on (a stream's line is its
    // file's name with ":stream").
    const auto fls = vok_test::run_reader_cached("fls", {"-r", "-p", intact}, intact);
    ASSERT_EQ(fls.status, 0) << fls.err;
    std::set<std::string> past;
    std::istringstream in(fls.out);
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t'), space = line.find(' ');
        if (tab == std::string::npos || space == std::string::npos) continue;
        const std::string address = line.substr(space + 1, tab - space - 1);
        const size_t digits = address.find_first_not_of("* ");
        if (std::stoull(address.substr(digits)) < 180) continue;
        std::string path = "\\" + line.substr(tab + 1);
        std::replace(path.begin(), path.end(), '/', '\\');
        past.insert(path.substr(0, path.find(':', path.rfind('\\'))));
    }
    const auto is_past = [&past](const std::string& line) {
        std::string path = line.substr(0, line.find(':', line.rfind('\\')));
        while (path.size() > 1 && path.back() == '\\') path.pop_back();
        return past.count(path) != 0;
    };
    const auto lost = [&is_past](const std::string& whole, const std::string& damaged) {
        size_t n = 0;
        std::multiset<std::string> left = line_set(damaged);
        for (const std::string& line : line_set(whole)) {
            const auto it = left.find(line);
            if (it != left.end()) {
                left.erase(it);
                continue;
            }
            EXPECT_TRUE(is_past(line)) << line;
            ++n;
        }
        EXPECT_TRUE(left.empty()) << *left.begin();
        return n;
    };
    const auto w = walk(image);
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(w.err, "prob reading $MFT of " + image +
                         ": its bitmap calls 169 records past its last record, 179, in use: they are not read\n");
    EXPECT_GT(lost(walk(intact).out, w.out), 150u);
    const auto l = list(image, "\\", "20");
    EXPECT_EQ(l.status, 1);
    EXPECT_EQ(l.err, "prob reading volume: " + image +
                         ": 169 child records named by directory indexes could not be read\n");
    EXPECT_GT(lost(list(intact, "\\", "20").out, l.out), 150u);
}

// \docs\readme.txt's record (123) copied whole into slot 27, which never
// held a file, and over \docs\empty.txt's record (138): the copy's own
// record-number field still says 123 (in one copy into slot 27 it was made
// 27), and the copy holds a name record 123 holds too. Sleuthkit lists the copy as a file of
// its slot; so do the drivers, saying the disagreement. The lister lists
// only what an index names: slot 27 is none, record 138 is, under a name the
// copy does not hold.
TEST(Disagreements, RecordsCopiedIntoOtherSlotsAreSaid)
{
    const std::string over = "record 138 gives its own record number as 123: its rows are shown as record 138's";
    const std::string twice = ", both in use, hold the name readme.txt in folder 71: one is a copy of the other; the "
                              "rows show both";
    const std::vector<disagreement_case> cases = {
        {"acceptance_copy_free_slot.img",
         {{"record 27 gives its own record number as 123: its rows are shown as record 27's",
           "records 27 and 123" + twice},
          {},
          {"\\docs\\readme.txt"}},
         "\\docs", "1",
         {{unindexed(71, 1), "record 27 gives its own record number as 123: its rows are shown as record 27's"},
          {},
          {"\\docs\\readme.txt"}}},
        // The copy's number field made its slot's, its bit set: only the
        // name it holds twice tells it.
        {"acceptance_copy_renumbered.img", {{"records 27 and 123" + twice}, {}, {"\\docs\\readme.txt"}}, "\\docs", "1",
         {{unindexed(71, 1)}, {}, {"\\docs\\readme.txt"}}},
        {"acceptance_copy_over_file.img",
         {{over, "records 123 and 138" + twice}, {{"\\docs\\empty.txt", "\\docs\\readme.txt"}}},
         "\\docs", "1",
         {{"record 138 does not hold the name empty.txt its folder's index entry gives: the entry's file is missing",
           over},
          {{"\\docs\\empty.txt", "\\docs\\readme.txt"}}}},
    };
    vok_test::temp_dir dir;
    std::string why;
    const std::string intact = prepared(dir, cases, why);
    if (intact.empty()) VOK_SKIP() << why;
    check(dir, intact, cases);
}

// A copy among the 1,500 files of one folder (the big-folder volume): the
// scan's record of names is appended to in batches and put in buckets of
// buckets, and a name held twice is found among them all.
TEST(Disagreements, CopyAmongManyNamesIsSaid)
{
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    vok_test::temp_dir dir;
    const std::string image = dir.file("copy.img");
    const auto made = run_process(
        "python3", {vok_test::source_path("scripts/ntfs_field_sweep.py"), "--family", "forgery", "--copy",
                    "forgery: record 1562 copied over file record 1564, its number field made 1564", image, "-", "-",
                    vok_test::source_path("tests/data/walker/bigdir.img.xz")});
    ASSERT_EQ(made.status, 0) << made.err;
    const auto w = walk(image);
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(w.err, "prob reading $MFT of " + image +
                         ": records 1562 and 1564, both in use, hold the name "
                         "file_1497_with_a_rather_long_name.txt in folder 64: one is a copy of the other; the rows "
                         "show both\n");
}

// One byte of the type code of \docs\readme.txt's $STANDARD_INFORMATION
// (0x10 read as 0x110) or $FILE_NAME (0x30 as 0x130) changed: the attribute
// is read as no attribute, and both drivers say so in the same words. Its
// loss costs what the readers make it cost (no $FILE_NAME: no path line and no
// listing row; no $STANDARD_INFORMATION: no "-csv" row and no listing row),
// which the lister says in its own words as well.
TEST(Disagreements, AttributeTypeCodesNoAttributeHasAreSaid)
{
    const std::string unknown = "record 123 holds an attribute of type 0x";
    const std::string read_as_none = ", which is no NTFS attribute type: what it holds is read as no attribute";
    const std::vector<disagreement_case> cases = {
        {"acceptance_si_type.img", {{unknown + "110" + read_as_none}, {}}, "\\docs", "1",
         {{"1 child record named by directory indexes could not be read", unknown + "110" + read_as_none},
          {{"\\docs\\readme.txt", "", true}}}},
        {"acceptance_fn_type.img", {{unknown + "130" + read_as_none}, {{"\\docs\\readme.txt", "", true}}}, "\\docs",
         "1",
         {{"1 index entry names a record that holds no name in its folder", unknown + "130" + read_as_none},
          {{"\\docs\\readme.txt", "", true}}}},
    };
    vok_test::temp_dir dir;
    std::string why;
    const std::string intact = prepared(dir, cases, why);
    if (intact.empty()) VOK_SKIP() << why;
    check(dir, intact, cases);
    // "-csv" gives no row of a record without $STANDARD_INFORMATION.
    const auto csv = run_process(VOK_WALKER_DRIVER, {"-image", dir.file("acceptance_si_type.img"), "-csv", "-quiet"},
                                 "", "", {"TZ=UTC"});
    EXPECT_EQ(csv.status, 1);
    EXPECT_EQ(csv.out.find("\n0x0000007b,"), std::string::npos);
    EXPECT_NE(csv.out.find("\n0x0000007c,"), std::string::npos);
}

// Entries of \many_links's attribute list (record 99) that name a record
// not holding the attribute they name: the eight entries of extension
// record 100's names turned to name record 99 itself (four of them name an
// id record 99 holds already: a second entry for one attribute), or one
// entry naming an id record 100 no longer gives its name. Both drivers say
// it in the same words. The walker reads an extension record whole once an
// entry leads to it, the lister collects its names once one of its entries
// holds: so the second copy loses nothing, while the first loses the eight
// names record 100 holds, which the lister also says one by one.
TEST(Disagreements, AttributeListEntriesNamingTheWrongRecordAreSaid)
{
    const std::string held = " which does not hold them: the rows show what the records the list leads to hold";
    std::vector<moved> names_lost;
    std::vector<std::string> misnamed;
    for (const char* n : {"000", "006", "007", "008", "009", "010", "011", "012"}) {
        names_lost.emplace_back(std::string("\\many_links\\name_") + n + ".txt", "", true);
        misnamed.push_back(std::string("record 99 does not hold the name name_") + n +
                           ".txt its folder's index entry gives: the entry's file is missing");
    }
    std::vector<std::string> lister_said = misnamed;
    lister_said.push_back("the attribute list of record 99 names 8 attributes in record 99," + held);
    const std::string one = "the attribute list of record 99 names 1 attribute in record 100, which does not hold "
                            "it: the rows show what the records the list leads to hold";
    const std::vector<disagreement_case> cases = {
        {"acceptance_list_names_base.img",
         {{"the attribute list of record 99 names 8 attributes in record 99," + held}, names_lost}, "\\many_links",
         "1", {lister_said, names_lost}},
        {"acceptance_extension_lost_name.img", {{one}, {}}, "\\many_links", "1", {{one}, {}}},
    };
    vok_test::temp_dir dir;
    std::string why;
    const std::string intact = prepared(dir, cases, why);
    if (intact.empty()) VOK_SKIP() << why;
    check(dir, intact, cases);
}

// \frag\left.bin's (record 91) data size, or its allocated size, set past
// the 98,304 bytes of its clusters: "-csv" and the listing show the sizes as
// stored (istat does too) and both drivers say the disagreement in the same
// words; "-md5" still says the data it cannot hash.
TEST(Disagreements, SizesPastTheClustersAreSaid)
{
    vok_test::temp_dir dir;
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    struct size_case {
        const char* label;
        const char* kind;
    };
    const std::vector<size_case> cases = {{"record 91 attribute 3 (0x80) data size = 0x4000000000000000", "data"},
                                          {"record 91 attribute 3 (0x80) allocated size = 0x4000000000000000",
                                           "allocated"}};
    const auto made = vok_test::field_damaged_copies_of(dir, cases);
    ASSERT_EQ(made.status, 0) << made.err;
    for (size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE(cases[n].label);
        const std::string image = dir.file(vok_test::field_copy_name(n));
        const std::string said = std::string("stream $DATA of record 91: its ") + cases[n].kind +
                                 " size, 4611686018427387904, runs past the 98304 bytes of its clusters: the rows "
                                 "show it as stored\n";
        const auto csv = run_process(VOK_WALKER_DRIVER, {"-image", image, "-csv", "-quiet"}, "", "", {"TZ=UTC"});
        EXPECT_EQ(csv.status, 1);
        EXPECT_EQ(csv.err, "prob reading $MFT of " + image + ": " + said);
        const bool data = std::string(cases[n].kind) == "data";
        // The row's attribute text gives the larger of the data and valid-data sizes.
        EXPECT_EQ(csv.out.find("[unnamed data : sz: 0x4000000000000000") != std::string::npos, data);
        const auto md5 = run_process(VOK_WALKER_DRIVER, {"-image", image, "-csv", "-md5", "-quiet"}, "", "", {"TZ=UTC"});
        EXPECT_EQ(md5.status, 1);
        EXPECT_NE(md5.err.find("prob reading $MFT of " + image + ": " + said), std::string::npos) << md5.err;
        EXPECT_EQ(md5.err.find("not hashed") != std::string::npos, data) << md5.err;
        const auto listed = run_process(VOK_LISTER_DRIVER, {image, "0", "\\frag", "1", "compact"});
        EXPECT_EQ(listed.status, 1);
        EXPECT_EQ(listed.err, "prob reading volume: " + image + ": " + said);
        // The compact form shows a non-resident stream's allocated size.
        EXPECT_EQ(listed.out.find(" 4611686018427387904 ") != std::string::npos, !data) << listed.out;
    }
}

// What a single damaged field leaves the rows showing unchecked is said,
// in the same words by both drivers where both read it:
// - \frag\left.bin's (record 91) allocated size made 1, below its data
//   size (the listing shows the allocated size);
// - the root's $I30 allocation given 4,097 bytes of its 4,096: the start
//   folder's own streams are judged as any listed child's;
// - the deleted folder \deleted\gone_dir (record 352) flagged neither in
//   use nor a folder: its deleted file's path breaks, which no freeing does;
// - record 91's $STANDARD_INFORMATION type code made $OBJECT_ID's: "-csv",
//   whose rows take their times from it, says the rows it leaves out; a
//   path-only scan shows every path and has nothing to say.
TEST(Disagreements, FieldsTheRowsWouldShowUncheckedAreSaid)
{
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    struct field_case {
        const char* label;
        const char* csv_said;    // "-csv"
        const char* paths_said;  // "-filepath_only"
        const char* folder;      // the lister's listing, to depth 1
        const char* lister_said;
    };
    const std::vector<field_case> cases = {
        {"record 91 attribute 3 (0x80) allocated size = 0x1",
         "stream $DATA of record 91: its allocated size, 1, is less than its data size, 98304: the rows show it as "
         "stored",
         "", "\\frag",
         "stream $DATA of record 91: its allocated size, 1, is less than its data size, 98304: the rows show it as "
         "stored"},
        {"record 5 attribute 4 (0xa0) allocated size = 0x1001",
         "stream $I30 of record 5: its allocated size, 4097, runs past the 4096 bytes of its clusters: the rows show "
         "it as stored",
         "", "\\",
         "stream $I30 of record 5: its allocated size, 4097, runs past the 4096 bytes of its clusters: the rows show "
         "it as stored"},
        {"record 352 flags = 0x0",
         "record 353 names record 352 as its folder, which is not a folder: paths through it begin with <path "
         "corrupted>",
         "record 353 names record 352 as its folder, which is not a folder: paths through it begin with <path "
         "corrupted>",
         nullptr, nullptr},
        {"record 91 flips 0x38^0x50",
         "record 91 holds names but no $STANDARD_INFORMATION: its rows, which take their times from it, are missing",
         "", nullptr, nullptr},
    };
    vok_test::temp_dir dir;
    const auto made = vok_test::field_damaged_copies_of(dir, cases);
    ASSERT_EQ(made.status, 0) << made.err;
    for (size_t n = 0; n < cases.size(); ++n) {
        const field_case& k = cases[n];
        SCOPED_TRACE(k.label);
        const std::string image = dir.file(vok_test::field_copy_name(n));
        const auto said = [&image](const std::string& prefix, const std::string& line) {
            return line.empty() ? std::string() : prefix + image + ": " + line + "\n";
        };
        const auto csv = run_process(VOK_WALKER_DRIVER, {"-image", image, "-csv", "-quiet"}, "", "", {"TZ=UTC"});
        EXPECT_EQ(csv.status, 1);
        EXPECT_EQ(csv.err, said("prob reading $MFT of ", k.csv_said));
        const auto paths =
            run_process(VOK_WALKER_DRIVER, {"-image", image, "-filepath_only", "-quiet"}, "", "", {"TZ=UTC"});
        EXPECT_EQ(paths.status, std::string(k.paths_said).empty() ? 0 : 1);
        EXPECT_EQ(paths.err, said("prob reading $MFT of ", k.paths_said));
        if (!k.folder) continue;
        const auto listed = run_process(VOK_LISTER_DRIVER, {image, "0", k.folder, "1", "compact"}, "", "", {"TZ=UTC"});
        EXPECT_EQ(listed.status, 1);
        EXPECT_EQ(listed.err, said("prob reading volume: ", k.lister_said));
    }
}

// The $MFT's data size cut to 200 records while its bitmap calls records
// past them in use, and $Bitmap's cut to 64 bytes of the 256 the volume's
// clusters need: "-csv" shows each size as stored and says it short
// of what the volume fixes; a path-only scan, which shows no size, reads
// every record as the intact volume's and has nothing to say.
TEST(Disagreements, SizesTheVolumeFixesAreSaidWhereShown)
{
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    struct fixed_case {
        const char* copy;
        const char* said;
        const char* row;
    };
    const std::vector<fixed_case> cases = {
        {"acceptance_mft_size_short.img",
         "stream $DATA of record 0: its data size, 204800, is short of the 357376 bytes of the records its bitmap "
         "calls in use: the rows show it as stored\n",
         ",$MFT,[root]\\,[unnamed data : sz: 0x32000]"},
        {"acceptance_bitmap_cut.img",
         "stream $DATA of record 6: its data size, 64, is short of the 256 bytes the volume's clusters need: the rows "
         "show it as stored\n",
         ",$Bitmap,[root]\\,[unnamed data : sz: 0x0040]"},
    };
    vok_test::temp_dir dir;
    std::vector<std::string> names;
    for (const auto& k : cases) names.push_back(k.copy);
    const auto made = vok_test::damaged_copies(dir, names);
    ASSERT_EQ(made.status, 0) << made.err;
    std::string why;
    const std::string intact = vok_test::unpack_xz(dir, "tests/data/walker/acceptance.img.xz", &why);
    if (intact.empty()) VOK_SKIP() << why;
    const auto whole = run_process(VOK_WALKER_DRIVER, {"-image", intact, "-filepath_only", "-quiet"}, "", "", {"TZ=UTC"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.copy);
        const std::string image = dir.file(k.copy);
        const auto csv = run_process(VOK_WALKER_DRIVER, {"-image", image, "-csv", "-quiet"}, "", "", {"TZ=UTC"});
        EXPECT_EQ(csv.status, 1);
        EXPECT_EQ(csv.err, "prob reading $MFT of " + image + ": " + k.said);
        EXPECT_NE(csv.out.find(k.row), std::string::npos) << csv.out;
        const auto paths = run_process(VOK_WALKER_DRIVER, {"-image", image, "-filepath_only", "-quiet"}, "", "",
                                       {"TZ=UTC"});
        EXPECT_EQ(paths.status, 0) << paths.err;
        EXPECT_EQ(paths.err, "");
        EXPECT_EQ(line_set(paths.out), line_set(whole.out));
    }
}

// $Bitmap's sizes claim 2^40 bits through a long sparse run, on a volume of
// 2047 clusters: the free-cluster scan reads the 256 bytes the volume's
// clusters need (no more memory than the volume calls for) and finds the
// record planted in a free cluster, as the intact volume's scan would.
TEST(Disagreements, FreeClusterScanReadsWhatTheVolumeHolds)
{
    const std::vector<disagreement_case> cases = {{"acceptance_bitmap_claims_more.img", {}, "\\", "1", {}}};
    vok_test::temp_dir dir;
    std::string why;
    const std::string intact = prepared(dir, cases, why);
    if (intact.empty()) VOK_SKIP() << why;
    const auto r = run_process(VOK_WALKER_DRIVER,
                               {"--unalloc", "-image", dir.file(cases[0].copy), "-filepath_only", "-quiet"}, "", "",
                               {"TZ=UTC"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "\\docs\\readme.txt\n");
}

// The root folder's first index block holds its first entry ($AttrDef)
// twice: the lister lists the file once, as fls does, and says the repeat;
// the walker reads no index on this scan, and its rows are whole.
TEST(Disagreements, RepeatedIndexEntriesAreSaid)
{
    const std::vector<disagreement_case> cases = {
        {"acceptance_index_entry_repeated.img", {}, "\\", "1",
         {{"record 5: 1 of the folder's index entries repeats another: the file it names is listed once"}, {}}},
    };
    vok_test::temp_dir dir;
    std::string why;
    const std::string intact = prepared(dir, cases, why);
    if (intact.empty()) VOK_SKIP() << why;
    check(dir, intact, cases);
}

// A start path looked up through a folder whose index did not read whole
// (\hundreds's second index block lost its signature): the lister says the
// folder with "not found", for the path may lie in the block lost; a path
// through sound indexes is only not found.
TEST(Disagreements, PathLookupsThroughDamagedIndexesSayIt)
{
    vok_test::temp_dir dir;
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    const auto made = vok_test::damaged_copies(dir, {"acceptance_index_block.img"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string image = dir.file("acceptance_index_block.img");
    struct lookup_case {
        const char* start;
        std::string err;
    };
    const std::vector<lookup_case> cases = {
        {"\\hundreds\\file_020.txt", "; the index of folder 76 could not be read whole: the path may lie in what was "
                                     "lost"},
        {"\\docs\\nothere.txt", ""},
    };
    for (const lookup_case& c : cases) {
        SCOPED_TRACE(c.start);
        const auto r = list(image, c.start, "1");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("prob finding path: ") + c.start + ": not found on the volume" + c.err + "\n");
    }
    // A file its index still names is found, and listed.
    const auto found = list(image, "\\hundreds\\file_001.txt", "1");
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, "\\hundreds\\file_001.txt\n");
}

namespace {

// One damaged copy of a sweep volume through the walker's path-only scan and
// the lister's listing of `folder` to depth 1: each says `said`, the lister
// its own line first when it has one, with status 1.
struct placed_case {
    const char* label;
    const char* folder;
    const char* said;
    const char* lister_first;  // "" none
};

// Each case's damaged copy of the volume, handed to `each` with the case
// and its place in the list.
template <typename F>
void each_placed_copy(const std::vector<placed_case>& cases, const std::string& volume, F each)
{
    vok_test::temp_dir dir;
    const auto made = vok_test::field_damaged_copies_of(dir, cases, volume);
    ASSERT_EQ(made.status, 0) << made.err;
    for (size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE(cases[n].label);
        each(cases[n], n, dir.file(vok_test::field_copy_name(n)));
    }
}

void check_placed(const std::vector<placed_case>& cases, const std::string& volume)
{
    each_placed_copy(cases, volume, [](const placed_case& c, size_t, const std::string& image) {
        const std::string before = vok_test::read_file(image);
        const auto w = walk(image);
        EXPECT_EQ(w.status, 1);
        EXPECT_EQ(w.err, said("prob reading $MFT of " + image + ": ", {c.said}));
        std::vector<std::string> lister_said = {c.said};
        if (*c.lister_first) lister_said.insert(lister_said.begin(), c.lister_first);
        const auto l = list(image, c.folder, "1");
        EXPECT_EQ(l.status, 1);
        EXPECT_EQ(l.err, said("prob reading volume: " + image + ": ", lister_said));
        EXPECT_TRUE(vok_test::read_file(image) == before) << "the copy changed";
    });
}

}  // namespace

// A type code or name changed into one no writer puts in that record, which
// both drivers read in silence: a file's $SECURITY_DESCRIPTOR made
// $VOLUME_INFORMATION or $VOLUME_NAME, which only the $Volume file holds;
// a file's $FILE_NAME made $OBJECT_ID, leaving a file in use its folder's
// index names without a name (the lister also says the entry it cannot
// hold to the record). Copies of the big-folder volume.
TEST(Disagreements, AttributesNoWriterPutsThereAreSaid)
{
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    const std::string elsewhere = ", which only the $Volume file, record 3, holds: its type code is damaged, and what "
                                  "it held is missing";
    const std::string info = "record 1210 holds an attribute of type 0x70" + elsewhere;
    const std::string name = "record 1364 holds an attribute of type 0x60" + elsewhere;
    const std::vector<placed_case> cases = {
        {"record 1210 flips 0x128^0x20", "\\big", info.c_str(), ""},
        {"record 1364 flips 0x128^0x30", "\\big", name.c_str(), ""},
        {"record 1371 flips 0x80^0x70", "\\big",
         "record 1371 is in use, yet holds no $FILE_NAME: its name and path are missing",
         "1 index entry names a record that holds no name in its folder"},
    };
    check_placed(cases, vok_test::source_path("tests/data/walker/bigdir.img.xz"));
}

// $Secure's $INDEX_ALLOCATION, or its $BITMAP, of the $SDH index given a
// name length of 1 on the Windows-made volume: the part is named "$", and no
// $INDEX_ROOT is; the lister listed "$Secure:$" as an index stream in silence.
TEST(Disagreements, IndexPartsWithoutTheirRootAreSaid)
{
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    VOK_NEED_RAW_IMAGE(volume, "vsstest");
    const std::string tail = " named $ but no $INDEX_ROOT of that name: its name or type code is damaged, and the rows "
                             "show it as stored";
    const std::string allocation = "record 9 holds an $INDEX_ALLOCATION" + tail;
    const std::string bitmap = "record 9 holds a $BITMAP" + tail;
    const std::vector<placed_case> cases = {
        {"record 9 attribute 5 (0xa0) name length = 0x1", "\\", allocation.c_str(), ""},
        {"record 9 attribute 6 (0xb0) name length = 0x1", "\\", bitmap.c_str(), ""},
    };
    check_placed(cases, volume);
}

namespace {

// One field-damaged copy of a volume, made in dir: its path.
std::string one_copy(const vok_test::temp_dir& dir, const char* label, const std::string& volume)
{
    const std::vector<placed_case> cases = {{label, "", "", ""}};
    const auto made = vok_test::field_damaged_copies_of(dir, cases, volume);
    EXPECT_EQ(made.status, 0) << made.err;
    return made.status == 0 ? dir.file(vok_test::field_copy_name(0)) : std::string();
}

process_result walk_csv(const std::string& image)
{
    return run_process(VOK_WALKER_DRIVER, {"-image", image, "-csv", "-quiet"}, "", "", {"TZ=UTC"});
}

}  // namespace

// The root folder's record damaged where no other structure of the root is:
// in use without its folder flag (the walker showed the root as a file),
// and a sequence number of 0 that every reference to the root contradicts
// (0 was taken for a number not known, by both drivers). Copies of the
// big-folder volume.
TEST(Disagreements, RootRecordFlagsAndSequenceAreSaid)
{
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    const std::vector<placed_case> flags = {
        {"record 5 flags = 0x1", "\\", "record 5, the root folder's, is not marked a folder", ""},
    };
    check_placed(flags, vok_test::source_path("tests/data/walker/bigdir.img.xz"));

    vok_test::temp_dir dir;
    const std::string image =
        one_copy(dir, "record 5 sequence = 0x0", vok_test::source_path("tests/data/walker/bigdir.img.xz"));
    ASSERT_FALSE(image.empty());
    // Records 0 to 11 and 64 are the root's files; the walker also follows
    // the root's own name to itself.
    std::vector<std::string> walker_lines, lister_lines;
    for (const int record : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 64}) {
        const std::string line = "record " + std::to_string(record) +
                                 " names record 5 as its folder with sequence number 5, yet record 5 has sequence "
                                 "number 0: ";
        walker_lines.push_back(line + "paths through it begin with <path corrupted>");
        if (record != 5) lister_lines.push_back(line + "it is listed where the folder's index names it");
    }
    const auto w = walk(image);
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(w.err, said("prob reading $MFT of " + image + ": ", walker_lines));
    const auto l = list(image, "\\", "1");
    EXPECT_EQ(l.status, 1);
    EXPECT_EQ(l.err, said("prob reading volume: " + image + ": ", lister_lines));
}

// An entry of the root's index whose length reaches over the next entry, on
// the Windows-made volume: the lister lost $Bitmap from the root's listing in
// silence; it is listed again by its folder reference, as fls lists it, and
// both are said. The walker reads no folder index on a path scan.
TEST(Disagreements, IndexEntryLongerThanItsKeyIsSaid)
{
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    VOK_NEED_RAW_IMAGE(volume, "vsstest");
    vok_test::temp_dir dir;
    const std::string image = one_copy(dir, "record 5 index block 0 entry 1 length = 0xc8", volume);
    ASSERT_FALSE(image.empty());
    const auto l = list(image, "\\", "1");
    EXPECT_EQ(l.status, 1);
    EXPECT_EQ(l.err, said("prob reading volume: " + image + ": ", {"1 index entry failed its checks", unindexed(5, 1)}));
    EXPECT_NE(l.out.find("\\$Bitmap\n"), std::string::npos) << "the hidden entry's file was not listed";
}

// A folder whose names an attribute list holds ("listed" on the folders
// volume): the sizes of its index allocation were not judged by the lister,
// which showed a damaged allocated size in silence (the walker says them
// where its rows show sizes); with a valid data size of 0 its index blocks
// read as none, and the lister dropped its 39 files in silence (now listed by
// the folder reference their records give, as fls lists them, and said).
TEST(Disagreements, ListedFolderIndexSizesAreSaid)
{
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    const std::string volume = vok_test::source_path("tests/data/ntfs_dirs/dirs.img.xz");
    const std::vector<placed_case> cases = {
        {"record 123 attribute 10 (0xa0) allocated size = 0x0", "\\",
         "stream $I30 of record 123: its allocated size, 0, is less than its data size, 8192: the rows show it as "
         "stored",
         ""},
        {"record 123 attribute 10 (0xa0) allocated size = 0x2001", "\\",
         "stream $I30 of record 123: its allocated size, 8193, runs past the 8192 bytes of its clusters: the rows "
         "show it as stored",
         ""},
        {"record 123 attribute 10 (0xa0) initialized size = 0x0", "\\listed",
         "record 123: 2 of the folder's index blocks could not be read", ""},
    };
    each_placed_copy(cases, volume, [](const placed_case& c, size_t n, const std::string& image) {
        const auto l = list(image, c.folder, "1");
        EXPECT_EQ(l.status, 1);
        std::vector<std::string> lines = {c.said};
        if (n == 2) lines.push_back(unindexed(123, 39));
        EXPECT_EQ(l.err, said("prob reading volume: " + image + ": ", lines));
        if (n < 2) {
            const auto w = walk_csv(image);
            EXPECT_EQ(w.status, 1);
            EXPECT_EQ(w.err, said("prob reading $MFT of " + image + ": ", {c.said}));
        }
    });
}

// A reparse point whose target does not read (here a mount point's
// substitute-name length made huge) is still shown as the record's reparse
// point, its size kept: it vanished from the row, hiding that the folder is
// a junction.
TEST(Disagreements, ReparsePointWithoutATargetStaysInTheRow)
{
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    vok_test::temp_dir dir;
    const std::string image =
        one_copy(dir, "record 393 flips 0x1e3^0x18", vok_test::source_path("tests/data/ntfs_dirs/dirs.img.xz"));
    ASSERT_FALSE(image.empty());
    const auto w = walk_csv(image);
    EXPECT_EQ(w.status, 0) << w.err;
    const size_t at = w.out.find(",Documents and Settings,[root]\\,");
    ASSERT_NE(at, std::string::npos) << w.out;
    const std::string row = w.out.substr(at, w.out.find('\n', at) - at);
    EXPECT_EQ(row, ",Documents and Settings,[root]\\,[security descr : sz: 0x0050]; [$I30 : indx root : sz: 0x0030]; "
                   "[reparse point : sz: 0x003c]");
}

// $BadClus:$Bad spans the volume: a data size of 0 is short of what the
// volume's clusters fix, said where "-csv" shows stream sizes (it was shown
// as stored in silence).
TEST(Disagreements, BadClusterStreamShortOfTheVolumeIsSaid)
{
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    vok_test::temp_dir dir;
    const std::string image = one_copy(dir, "record 8 attribute 3 (0x80) data size = 0x0",
                                       vok_test::source_path("tests/data/walker/acceptance.img.xz"));
    ASSERT_FALSE(image.empty());
    const auto w = walk_csv(image);
    EXPECT_EQ(w.status, 1);
    // 2047 clusters of 4096 bytes.
    EXPECT_EQ(w.err, "prob reading $MFT of " + image +
                         ": stream $Bad of record 8: its data size, 0, is short of the 8384512 bytes the volume's "
                         "clusters need: the rows show it as stored\n");
}

// Records overwritten as an acquisition leaves sectors it could not read:
// \docs\readme.txt (123, in use) zeroed whole, the first sector of the
// deleted \deleted\gone_small.txt (349) zeroed and of \deleted\gone_big.bin
// (350) filled with a pattern. Every slot of the $MFT's data carries a
// record header, so none of them is a free slot: both drivers say the three
// by number (the walker dropped the two deleted files' rows in silence);
// the lister, which reads 123 as a child of \docs, says that child too.
TEST(Disagreements, SlotsWithoutARecordAreSaidByNumber)
{
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    vok_test::temp_dir dir;
    std::string why;
    const std::string intact = walker_test::unpack_xz(dir, "tests/data/walker/acceptance.img.xz", &why);
    if (intact.empty()) VOK_SKIP() << why;
    const std::string image = dir.file("slots.img");
    const auto made = run_process("python3", {vok_test::source_path("scripts/fill_record_sectors.py"), intact, image,
                                              "123:all:00", "349:0:00", "350:0:deadbeef"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string slots =
        "3 slots of the $MFT's data hold no record header: 123, 349 and 350: what they held is missing";
    const auto whole_walk = walk(intact), w = walk(image);
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(w.err, said("prob reading $MFT of " + image + ": ", {slots}));
    EXPECT_EQ(line_set(w.out), expected_lines(whole_walk.out, {{"\\docs\\readme.txt", "", true},
                                                              {"\\deleted\\gone_small.txt", "", true},
                                                              {"\\deleted\\gone_big.bin", "", true}}));
    const auto l = list(image, "\\docs", "1");
    EXPECT_EQ(l.status, 1);
    EXPECT_EQ(l.err, said("prob reading volume: " + image + ": ",
                          {"1 child record named by directory indexes could not be read", slots}));
    // A listing that reads none of the three still says them.
    const auto other = list(image, "\\frag", "1");
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.err, said("prob reading volume: " + image + ": ", {slots}));
}
