// The tool's option parser: its own options on top of the common ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/options/trash_options.h"
#include "support/test_support.h"

namespace {

// Puts the program name first, as in a real argv, so argv_of({"-csv"}) gives {"vok", "-csv"}.
// Callers keep the result in a variable because parse_options takes the words it consumes out of
// the vector it is given.
std::vector<std::string> argv_of(std::initializer_list<const char*> words) {
    std::vector<std::string> args = {"vok"};
    for (const char* w : words) args.push_back(w);
    return args;
}

}  // namespace

// Nothing is parsed here, so each value comes from construction alone. For start_time only being
// set is checked, not its value.
TEST(TrashOptions, Defaults) {
    trash_options o;
    EXPECT_TRUE(o.partition_root.empty());
    EXPECT_TRUE(o.image_path.empty());
    EXPECT_EQ(o.image_offset, 0u);
    EXPECT_EQ(o.rawscan, 0);
    EXPECT_EQ(o.mftscan, 0);
    EXPECT_EQ(o.m_root_index, no_index);
    EXPECT_EQ(o.m_append, 1);
    EXPECT_EQ(o.m_results_stream, nullptr);
    EXPECT_EQ(o.m_record_size, 1024);
    EXPECT_NE(o.start_time, 0u);
}

TEST(TrashOptions, PartitionRoots) {
    // A drive keeps its letter's case and loses whatever follows the colon. A share keeps server
    // and name and ends in exactly one backslash, whether or not it came with one. Empty input
    // stays empty rather than turning into a bare ":\".
    const std::pair<const char*, const char*> rows[] = {
        {"C", "C:\\"},
        {"C:", "C:\\"},
        {"C:\\Users", "C:\\"},
        {"d", "d:\\"},
        {"\\\\server\\share", "\\\\server\\share\\"},
        {"\\\\server\\share\\", "\\\\server\\share\\"},
        {"", ""},
    };
    for (const auto& r : rows) EXPECT_EQ(partition_root_of(r.first), r.second) << r.first;
}

TEST(TrashOptions, EmptyVectorFails) {
    trash_options o;
    // Not even a program name, unlike argv_of({}), which holds "vok" and parses.
    std::vector<std::string> none;
    EXPECT_FALSE(o.parse_options(none, "ver: 0.37"));
}

TEST(TrashOptions, ToolIdVersionAndCsvLayout) {
    trash_options plain;
    auto a = argv_of({});
    ASSERT_TRUE(plain.parse_options(a, "ver: 0.37"));
    EXPECT_EQ(plain.tool_id, "TRASH");
    EXPECT_EQ(plain.version_text, "ver: 0.37");
    EXPECT_EQ(plain.blank_before_time, 0);

    trash_options csv;
    auto b = argv_of({"-csv"});
    ASSERT_TRUE(csv.parse_options(b, "ver: 0.37"));
    EXPECT_EQ(csv.no_whitespace, 0);
    EXPECT_EQ(csv.blank_before_time, 1);

    // A blank goes before the time only for "-csv" without "-no_whitespace"; with both, the second
    // wins.
    trash_options both;
    auto c = argv_of({"-CSV", "-no_whitespace"});
    ASSERT_TRUE(both.parse_options(c, "ver: 0.37"));
    EXPECT_EQ(both.no_whitespace, 1);
    EXPECT_EQ(both.blank_before_time, 0);
}

TEST(TrashOptions, ScanFlags) {
    // The args can't be const, since parsing removes words from them. Either "-include_" option
    // turns on mftscan and the lookup as well as its own flag; "-no_quil" clears only the lookup,
    // whether it stands before or after. "-MFTSCAN" shows that case doesn't matter.
    struct row {
        std::vector<std::string> args;
        uint8_t mftscan, lookup, unalloc, vss;
    } rows[] = {
        {argv_of({"-MFTSCAN"}), 1, 0, 0, 0},
        {argv_of({"-include_unalloc_clusters"}), 1, 1, 1, 0},
        {argv_of({"-include_vss_clusters"}), 1, 1, 0, 1},
        {argv_of({"-no_quil", "-include_vss_clusters"}), 1, 0, 0, 1},
        {argv_of({"-include_vss_clusters", "-no_quil"}), 1, 0, 0, 1},
        {argv_of({"-mftfile", "/x/mft"}), 1, 0, 0, 0},
    };
    for (row& r : rows) {
        // A new object for each row, so no flag carries over from the row before.
        trash_options o;
        ASSERT_TRUE(o.parse_options(r.args, "v"));
        EXPECT_EQ(o.mftscan, r.mftscan);
        EXPECT_EQ(o.m_use_index_lookup, r.lookup);
        EXPECT_EQ(o.include_unalloc, r.unalloc);
        EXPECT_EQ(o.include_vss, r.vss);
    }
}

TEST(TrashOptions, ImageOffsetAndMftfile) {
    vok_test::temp_dir tmp;
    // The file has to exist, as a missing image fails the parse (the last case below). Its 512
    // bytes end well before offset 0x100000 (1048576), and the parse still succeeds: the offset
    // isn't held against the file's size here.
    const std::string image = tmp.write("img.dd", std::string(512, '\0'));
    trash_options o;
    std::vector<std::string> a = {"vok", "-image", image, "-offset", "0x100000"};
    ASSERT_TRUE(o.parse_options(a, "v"));
    EXPECT_EQ(o.image_path, image);
    EXPECT_EQ(o.image_offset, 0x100000u);
    EXPECT_EQ(o.image_mode, 1);
    EXPECT_EQ(o.m_use_index_lookup, 1);
    EXPECT_EQ(a.size(), 1u);  // every consumed word is gone

    trash_options m;
    std::vector<std::string> b = {"vok", "-image", image, "-mftfile", "/x/mft"};
    ASSERT_TRUE(m.parse_options(b, "v"));
    // The same image as above, but "-mftfile" turns the lookup off.
    EXPECT_EQ(m.m_use_index_lookup, 0);
    EXPECT_EQ(m.m_source_path, "/x/mft");
    EXPECT_EQ(m.mftscan, 1);

    trash_options bad;
    std::vector<std::string> c = {"vok", "-image", tmp.file("missing.dd")};
    EXPECT_FALSE(bad.parse_options(c, "v"));
}

TEST(TrashOptions, RawscanClusterSize) {
    trash_options o;
    std::vector<std::string> a = {"vok", "-rawscan", "-cluster_size", "4096"};
    ASSERT_TRUE(o.parse_options(a, "v"));
    EXPECT_EQ(o.rawscan, 1);
    EXPECT_EQ(o.m_cluster_bytes, 4096u);
    EXPECT_EQ(o.m_cluster_bytes_set, 1);

    trash_options hex;
    // 0x200 is 512: the size may be given in hex as well as in decimal.
    std::vector<std::string> b = {"vok", "-rawscan", "-cluster_size", "0x200"};
    ASSERT_TRUE(hex.parse_options(b, "v"));
    EXPECT_EQ(hex.m_cluster_bytes, 512u);

    // Without "-rawscan" the value stays in the vector, unread.
    trash_options ignored;
    std::vector<std::string> c = {"vok", "-cluster_size", "4096"};
    ASSERT_TRUE(ignored.parse_options(c, "v"));
    EXPECT_EQ(ignored.m_cluster_bytes, 0u);
    EXPECT_EQ(c.size(), 3u);
}

TEST(TrashOptions, PartitionKeepsImageUnconsumed) {
    vok_test::temp_dir tmp;
    // A backslash is an ordinary character in a POSIX file name, so "C:\$Recycle.Bin" is one
    // folder directly under the temporary one.
    tmp.write("C:\\$Recycle.Bin/S-1-5-21-1/x", "x");
    const std::string image = tmp.write("img.dd", "x");
    // The drive root is looked for relative to the current folder.
    char here[4096];
    // The current folder belongs to the whole process, so it is saved here and put back before the
    // results are checked.
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    trash_options o;
    std::vector<std::string> a = {"vok", "-partition", "C", "-image", image, "-mftscan"};
    // Kept in a variable, not asserted on the spot: a failed ASSERT returns at once and would
    // leave later tests in the temporary folder.
    const bool ok = o.parse_options(a, "v");
    trash_options r;
    std::vector<std::string> b = {"vok", "-partition", "C"};
    // Parsed before going back, because this "-partition" needs the relative drive folder too.
    const bool ok_r = r.parse_options(b, "v");
    ASSERT_EQ(chdir(here), 0);
    ASSERT_TRUE(ok);
    EXPECT_EQ(o.partition_root, "C:\\");
    EXPECT_EQ(o.recycle_dir, "C:\\$Recycle.Bin");
    EXPECT_EQ(o.partition_mode, 1);
    EXPECT_EQ(o.m_use_index_lookup, 1);  // "-mftscan" was set by then
    EXPECT_TRUE(o.image_path.empty());
    // "-partition", its value and "-mftscan" are consumed; "-image" and its path stay, in order.
    EXPECT_EQ(a, (std::vector<std::string>{"vok", "-image", image}));
    ASSERT_TRUE(ok_r);
    // The same partition without "-mftscan" leaves the lookup off.
    EXPECT_EQ(r.m_use_index_lookup, 0);
}
