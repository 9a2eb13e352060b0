// Content rules over real files: extension, size, time threshold and the
// header, block and tail pattern searches.
#include "frame/dir/content_filter.h"

#include <gtest/gtest.h>

#include "dir_test_tree.h"

using qeportdir::file_content_rule;
using qeportdir::filter_files_by_content;

namespace {

// Runs filter_files_by_content over files written to a temporary folder, with byte patterns placed
// at the edges of the searched ranges. The call trims the path list it is given and returns
// whether a path is left, so both are checked and the list is refilled between runs. Rules mostly
// start from open_rule and get the one condition under test; pattern turns text into the bytes
// such a rule searches for.
std::vector<uint8_t> pattern(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A fresh rule has max_size 0, which lets only empty files through. Raising it to the largest
// value leaves the outcome to the conditions a test adds.
file_content_rule open_rule() {
    file_content_rule r;
    r.max_size = UINT64_MAX;
    return r;
}

}  // namespace

TEST(ContentFilter, EmptyListsAndPlainExtensionRule) {
    vok_test::temp_dir tmp;
    std::vector<std::string> none;
    EXPECT_FALSE(filter_files_by_content(none, {open_rule()}));
    // "gone.txt" is only a path and is never created. With no rules it stays in the list, since
    // nothing is checked; under the txt rule it drops out. "d.TXT" drops out too, so the extension
    // is compared with case.
    std::vector<std::string> paths = {tmp.write("b.txt", "x"), tmp.write("a.log", "x"), tmp.file("gone.txt"),
                                      tmp.write("c.txt", ""), tmp.write("d.TXT", "x")};
    std::vector<std::string> copy = paths;
    EXPECT_TRUE(filter_files_by_content(copy, {}));
    EXPECT_EQ(copy, paths);

    file_content_rule txt = open_rule();
    txt.extension = L"txt";
    EXPECT_TRUE(filter_files_by_content(paths, {txt}));
    EXPECT_EQ(paths, (std::vector<std::string>{tmp.file("b.txt"), tmp.file("c.txt")}));

    file_content_rule empty_only;  // max_size 0
    // The assignment yields paths itself, so the call trims that variable and the next line can
    // look at it.
    EXPECT_FALSE(filter_files_by_content(paths = {tmp.file("b.txt")}, {empty_only}));
    EXPECT_TRUE(paths.empty());
    paths = {tmp.file("b.txt"), tmp.file("c.txt")};
    EXPECT_TRUE(filter_files_by_content(paths, {empty_only}));
    EXPECT_EQ(paths, std::vector<std::string>{tmp.file("c.txt")});
}

TEST(ContentFilter, TimeThresholdNeedsOneOfTwoTimes) {
    vok_test::temp_dir tmp;
    const std::string path = tmp.write("f.bin", "x");
    // This sets the modify and access times only; the system stamps the status-change time with
    // the current time. The two times therefore lie on either side of the first threshold.
    dir_test::set_mtime(path, 1000000000);
    file_content_rule r = open_rule();
    // The status-change time is now, so a threshold between passes.
    r.changed_since = 1200000000;
    std::vector<std::string> paths = {path};
    EXPECT_TRUE(filter_files_by_content(paths, {r}));
    r.changed_since = 4000000000ULL;  // after both
    EXPECT_FALSE(filter_files_by_content(paths, {r}));
}

TEST(ContentFilter, HeaderBlockAndTailPatterns) {
    vok_test::temp_dir tmp;
    std::string bytes(4096, '.');
    // HEAD covers bytes 100 to 103, BLK 1026 to 1028 and TAIL 4086 to 4089; the ranges below are
    // chosen to just hold or just cut these.
    bytes.replace(100, 4, "HEAD");
    bytes.replace(1024 + 2, 3, "BLK");  // within the first bytes of block 2
    bytes.replace(4096 - 10, 4, "TAIL");
    const std::string path = tmp.write("f.bin", bytes);

    struct row {
        const char* what;
        file_content_rule rule;
        bool stays;
    };
    std::vector<row> rows;
    auto add = [&](const char* what, auto edit, bool stays) {
        file_content_rule r = open_rule();
        edit(r);
        rows.push_back({what, r, stays});
    };
    add("header in range", [](file_content_rule& r) { r.header_end = 200, r.header_pattern = pattern("HEAD"); }, true);
    // header_end is exclusive: with 103 the last byte searched is 102, which leaves only "HEA".
    add("header cut off", [](file_content_rule& r) { r.header_end = 103, r.header_pattern = pattern("HEAD"); }, false);
    add("header start past size", [](file_content_rule& r) {
        r.header_start = 5000, r.header_end = 6000, r.header_pattern = pattern("HEAD"); }, false);
    add("header end 0", [](file_content_rule& r) { r.header_pattern = pattern("HEAD"); }, false);
    add("block", [](file_content_rule& r) { r.block_length = 8, r.block_pattern = pattern("BLK"); }, true);
    // From 1024, four bytes end at 1027 and hold only "BL", while the eight of the row above reach
    // 1031.
    add("block too short", [](file_content_rule& r) { r.block_length = 4, r.block_pattern = pattern("BLK"); }, false);
    add("block length 512", [](file_content_rule& r) { r.block_length = 512, r.block_pattern = pattern("BLK"); }, false);
    // The last ten bytes begin at 4086, exactly on the T; nine begin at 4087 and see only "AIL".
    add("tail", [](file_content_rule& r) { r.tail_length = 10, r.tail_pattern = pattern("TAIL"); }, true);
    add("tail too short", [](file_content_rule& r) { r.tail_length = 9, r.tail_pattern = pattern("TAIL"); }, false);
    add("all three", [](file_content_rule& r) {
        r.header_end = 4096, r.header_pattern = pattern("HEAD");
        r.block_length = 8, r.block_pattern = pattern("BLK");
        r.tail_length = 100, r.tail_pattern = pattern("TAIL"); }, true);
    // HEAD is found but NOPE is not, so one missing pattern is enough to drop the file.
    add("one of three missing", [](file_content_rule& r) {
        r.header_end = 4096, r.header_pattern = pattern("HEAD");
        r.tail_length = 100, r.tail_pattern = pattern("NOPE"); }, false);
    for (const auto& r : rows) {
        std::vector<std::string> paths = {path};
        EXPECT_EQ(filter_files_by_content(paths, {r.rule}), r.stays) << r.what;
        EXPECT_EQ(paths.size(), r.stays ? 1u : 0u) << r.what;
    }

    // Every rule must pass.
    file_content_rule plain = open_rule(), failing = open_rule();
    // HEAD is in the file but not in its last ten bytes, so this rule fails while the plain one
    // passes.
    failing.tail_length = 10;
    failing.tail_pattern = pattern("HEAD");
    std::vector<std::string> paths = {path};
    EXPECT_FALSE(filter_files_by_content(paths, {plain, failing}));
}

TEST(ContentFilter, HeaderPiecesOverlapSoBoundaryMatchesCount) {
    vok_test::temp_dir tmp;
    std::string bytes(40000, '.');
    bytes.replace(16383, 2, "XY");  // straddles the first 16384-byte piece
    // Covers 32764 to 32769 and so crosses 32768, the end of the second 16384 bytes. Separate
    // pieces would show "LONG" in one and "ER" in the next.
    bytes.replace(32764, 6, "LONGER");
    const std::string path = tmp.write("big.bin", bytes);
    for (const char* p : {"XY", "LONGER"}) {
        file_content_rule r = open_rule();
        r.header_end = 40000;
        r.header_pattern = pattern(p);
        std::vector<std::string> paths = {path};
        EXPECT_TRUE(filter_files_by_content(paths, {r})) << p;
    }
    file_content_rule absent = open_rule();
    absent.header_end = 40000;
    // Guards against a search that accepts any large file: these bytes occur nowhere in it.
    absent.header_pattern = pattern("ZZ");
    std::vector<std::string> paths = {path};
    EXPECT_FALSE(filter_files_by_content(paths, {absent}));
}
