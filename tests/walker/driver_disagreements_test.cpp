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
    std::string from;
    std::string to;
    bool drop = false;
};

std::multiset<std::string> expected_lines(const std::string& intact, const std::vector<moved>& changes)
{
    std::multiset<std::string> out;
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
    std::vector<std::string> err;  // lines after the driver's prefix
    std::vector<moved> rows;       // the rows' changes from the intact volume's
};

struct disagreement_case {
    const char* copy;
    run_case walker;  // "-filepath_only" of every record
    const char* start;
    const char* depth;
    run_case lister;  // "paths" form
};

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
        EXPECT_EQ(line_set(w.out), expected_lines(whole_walk.out, c.walker.rows));
        const auto whole_list = list(intact, c.start, c.depth);
        ASSERT_EQ(whole_list.status, 0) << whole_list.err;
        const auto l = list(image, c.start, c.depth);
        EXPECT_EQ(l.status, c.lister.err.empty() ? 0 : 1);
        EXPECT_EQ(l.err, said("prob reading volume: " + image + ": ", c.lister.err));
        EXPECT_EQ(line_set(l.out), expected_lines(whole_list.out, c.lister.rows));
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
    vok_test::temp_dir dir;
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    std::string why;
    const std::string intact = walker_test::unpack_xz(dir, "tests/data/walker/acceptance.img.xz", &why);
    if (intact.empty()) VOK_SKIP() << why;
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
    if (!make_copies(dir, cases, why)) VOK_SKIP() << "the damaged copies could not be made: " << why;
    check(dir, intact, cases);
}
