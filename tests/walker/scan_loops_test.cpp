// The walker's record loops over an extracted $MFT built record by record and
// over small volumes: which records a scan visits, where it stops on damaged
// or forged input, its answer, its progress lines and the source it leaves.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/records/damage_text.h"
#include "ntfs/volume/ntfs_volume.h"
#include "frame/console/std_capture.h"
#include "support/test_support.h"
#include "util/text/uni.h"
#include "walker/mft_builder.h"
#include "walker/scan_loops.h"
#include "walker/walker_volumes.h"

using walker_test::put32;
using walker_test::record_builder;
using walker_test::ref;

namespace {

constexpr uint64_t T = 132277536000000000ull;  // 2020-03-04 00:00:00 UTC
constexpr uint16_t in_use = 1, dir = 3;
constexpr uint32_t k_records = 120;

std::vector<uint8_t> root_file(uint32_t n, const std::u16string& name)
{
    return record_builder(n, 1, in_use).standard_info(T).file_name(ref(5, 5), name, T).data("x").done();
}

// Record 0 claims mft_size bytes; records 0, 5 (root), 7 (directory "d"), 8
// ("d\inner") and 100 to 119 ("f100" ...) are FILE records, the rest zeros.
std::map<uint32_t, std::vector<uint8_t>> range_records(uint64_t mft_size)
{
    std::map<uint32_t, std::vector<uint8_t>> r;
    r[0] = record_builder(0, 1, in_use)
               .standard_info(T)
               .file_name(ref(5, 5), u"$MFT", T)
               .nonresident_data(mft_size)
               .done();
    r[5] = record_builder(5, 5, dir).standard_info(T).file_name(ref(5, 5), u".", T).done();
    r[7] = record_builder(7, 1, dir).standard_info(T).file_name(ref(5, 5), u"d", T).done();
    r[8] = record_builder(8, 1, in_use).standard_info(T).file_name(ref(7, 1), u"inner", T).data("y").done();
    for (uint32_t n = 100; n < k_records; ++n) {
        const std::string name = "f" + std::to_string(n);
        r[n] = root_file(n, std::u16string(name.begin(), name.end()));
    }
    return r;
}

std::string lines_of(uint64_t from, uint64_t to)
{
    std::string out;
    for (uint64_t n = from; n < to; ++n) out += "\\f" + std::to_string(n) + "\n";
    return out;
}

using scan_fn = std::function<bool(std::ostream&, mft_entries_ctx&)>;

struct mft_file_scan : ::testing::Test {
    vok_test::temp_dir dir;

    std::string write_mft(const std::map<uint32_t, std::vector<uint8_t>>& records)
    {
        return dir.write("MFT", walker_test::mft_image(records));
    }

    // The walker's command line over an $MFT file, progress off.
    void parse(mft_entries_ctx& context, const std::string& mft, std::vector<std::string> extra)
    {
        std::vector<std::string> args = {"walker", "-mftfile", mft, "-filepath_only"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_EQ(context.parse_options(args, "test", ""), 0);
        context.progress = 0;
    }
};

}  // namespace

TEST_F(mft_file_scan, RangesOfBothRangeScans)
{
    struct range_case {
        const char* what;
        std::vector<std::string> args;
        uint64_t start_set, range_set;  // set directly after the parse when start_set is non-zero
        uint64_t mft_size;
        std::string lines;
        bool result;
        uint64_t range_after;
    };
    const uint64_t full = uint64_t(k_records) * 1024;
    const std::vector<range_case> cases = {
        {"start alone", {"-mftstart", "100"}, 0, 0, full, lines_of(100, 101), false, 1},
        {"start and range", {"-mftstart", "100", "-mftrange", "5"}, 0, 0, full, lines_of(100, 105), false, 5},
        {"neither", {}, 0, 0, full, "\\$MFT\n\\d\\inner\n" + lines_of(100, k_records), true, k_records},
        {"start with range 0 set directly", {}, 100, 0, full, lines_of(100, k_records), false, k_records},
        {"range past the total", {"-mftstart", "115", "-mftrange", "10"}, 0, 0, full, lines_of(115, k_records), false,
         10},
        {"range over a directory", {"-mftstart", "7", "-mftrange", "2"}, 0, 0, full, "\\d\\inner\n", true, 2},
        {"range beyond the source", {"-mftstart", "1000", "-mftrange", "0x7fffffffffffffff"}, 0, 0, full, "", false,
         0x7fffffffffffffffull},
        // A forged $MFT size walks what the file holds, not 2^30 records.
        {"forged size", {}, 0, 0, uint64_t(1) << 40, "\\$MFT\n\\d\\inner\n" + lines_of(100, k_records), true,
         k_records},
    };
    const std::vector<std::pair<const char*, scan_fn>> scans = {{"range", scan_inode_range},
                                                                {"inline", scan_entries_inline}};
    for (const auto& [scan_name, scan] : scans) {
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(scan_name) + ": " + k.what);
            const std::string mft = write_mft(range_records(k.mft_size));
            mft_entries_ctx context;
            parse(context, mft, k.args);
            if (k.start_set) {
                context.mft_start = k.start_set;
                context.mft_range = k.range_set;
            }
            std::ostringstream out;
            EXPECT_EQ(scan(out, context), k.result);
            EXPECT_EQ(out.str(), k.lines);
            EXPECT_EQ(context.mft_range, k.range_after);
            // The scan closed its source.
            EXPECT_EQ(context.attached, 0);
            EXPECT_EQ(context.mft_file, nullptr);
        }
    }
}

TEST_F(mft_file_scan, RecordTotalFromRecordZero)
{
    struct total_case {
        const char* what;
        uint64_t mft_size;
        bool zero_record_0;
        uint64_t total;
        size_t cut = 0;  // file cut to this many bytes; 0 keeps it whole
    };
    const std::vector<total_case> cases = {
        {"size of the file", uint64_t(k_records) * 1024, false, k_records},
        {"smaller claim", 50 * 1024, false, 50},
        {"forged size", uint64_t(1) << 40, false, k_records},
        {"no size", 0, false, 0},
        {"record 0 unreadable", uint64_t(k_records) * 1024, true, 0},
        // Shorter than one record: nothing to walk, however large the claim.
        {"file shorter than a record", uint64_t(1) << 40, false, 0, 831},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        auto records = range_records(k.mft_size);
        std::string image = walker_test::mft_image(records);
        if (k.cut) image.resize(k.cut);
        mft_entries_ctx context;
        if (k.zero_record_0 || k.cut) {
            // The record size is learned from record 0 when the source opens:
            // give it first, then break record 0's signature.
            context.record_size = 1024;
            context.record_size_learned = 1;
            if (k.zero_record_0) image.replace(0, 4, "XXXX");
        }
        context.mft_file_path = uni::to_wide(dir.write("MFT", image));
        context.progress = 0;
        EXPECT_EQ(count_mft_records(context), k.total);
        // A failing total ends every range scan without output.
        if (k.total == 0) {
            std::ostringstream out;
            context.mft_range = 0;
            EXPECT_FALSE(scan_entries_inline(out, context));
            EXPECT_FALSE(scan_inode_range(out, context));
            EXPECT_FALSE(scan_filtered_inodes(out, context));
            EXPECT_EQ(out.str(), "");
        }
    }
}

TEST_F(mft_file_scan, InlineAttributeWalkStopsAtDamage)
{
    // Record 100: $STANDARD_INFORMATION, a 24-byte attribute whose length
    // field is damaged, then the $FILE_NAME a path line needs.
    struct damage_case {
        const char* what;
        bool patch_length;
        uint32_t length;     // of the middle attribute, when patched
        uint16_t first;      // first-attribute offset; 0 keeps it
        bool line;
    };
    const std::vector<damage_case> cases = {
        {"intact", false, 0, 0, true},
        {"zero length", true, 0, 0, false},
        {"longer than a record", true, 2048, 0, false},
        {"past the record's end", true, 1000, 0, false},
        {"first attribute past half the record", false, 0, 600, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        auto records = range_records(uint64_t(k_records) * 1024);
        record_builder b(100, 1, in_use);
        b.standard_info(T);
        const size_t middle = b.next;
        b.resident(0x40, std::vector<uint8_t>(0, 0));
        b.file_name(ref(5, 5), u"f100", T);
        if (k.patch_length) put32(b.bytes, middle + 4, k.length);
        if (k.first) walker_test::put16(b.bytes, 20, k.first);
        records[100] = b.done();
        mft_entries_ctx context;
        parse(context, write_mft(records), {"-mftstart", "100"});
        std::ostringstream out;
        scan_entries_inline(out, context);
        EXPECT_EQ(out.str(), k.line ? "\\f100\n" : "");
    }
}

TEST_F(mft_file_scan, ProgressCadence)
{
    struct cadence_case {
        bool header;
        std::vector<std::string> shown, not_shown;
    };
    const std::vector<cadence_case> cases = {
        {false, {"analyzing entry 106 of 120"}, {"analyzing entry 104 of", "analyzing entry 117 of"}},
        {true, {"analyzing entry 104 of 120", "analyzing entry 117 of 120"}, {"analyzing entry 106 of"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.header);
        mft_entries_ctx context;
        parse(context, write_mft(range_records(uint64_t(k_records) * 1024)), {"-mftstart", "100", "-mftrange", "20"});
        context.progress = 1;
        context.include_header = k.header;
        std::ostringstream out;
        // Progress is drawn on a terminal only.
        vok_test::fd_capture capture(stderr, vok_test::onto_terminal);
        if (!capture.ok()) VOK_SKIP() << capture.why();
        scan_entries_inline(out, context);
        const std::string err = capture.text();
        for (const auto& text : k.shown) EXPECT_NE(err.find(text), std::string::npos) << text;
        for (const auto& text : k.not_shown) EXPECT_EQ(err.find(text), std::string::npos) << text;
    }
}

TEST_F(mft_file_scan, FilteredAndClusterScansWithoutTheirInput)
{
    const std::string mft = write_mft(range_records(uint64_t(k_records) * 1024));
    {
        // No inode filter: nothing visited.
        mft_entries_ctx context;
        parse(context, mft, {});
        std::ostringstream out;
        EXPECT_FALSE(scan_filtered_inodes(out, context));
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(context.mft_range, k_records);
    }
    {
        // Free clusters need a volume.
        mft_entries_ctx context;
        parse(context, mft, {});
        context.parent_cache.emplace(mft_inode_t(ref(7, 1)), MFT_parents_w_name());
        std::ostringstream out;
        EXPECT_FALSE(scan_unallocated_clusters(out, context));
        EXPECT_TRUE(context.parent_cache.empty());
        EXPECT_EQ(out.str(), "");
    }
}

TEST(walker_volume_scan, LentVolumeStaysAliveAndDetached)
{
    vok_test::temp_dir dir;
    std::string why;
    const std::string image = walker_test::unpack_xz(dir, "tests/data/ntfs/plain.img.xz", &why);
    if (image.empty()) VOK_SKIP() << why;
    walker_test::opened_volume v;
    ASSERT_TRUE(v.open(image));
    v.ctx->filepath_only_output = 1;
    v.ctx->progress = 0;
    std::ostringstream out;
    EXPECT_TRUE(scan_entries_inline(out, *v.ctx));
    EXPECT_NE(out.str().find("\\docs\\deep\\big.bin\n"), std::string::npos) << out.str();
    EXPECT_EQ(v.ctx->volume, nullptr);
    EXPECT_EQ(v.ctx->attached, 0);
    // Still usable by its owner.
    EXPECT_TRUE(v.volume->is_ready());
    uint64_t mft = 0;
    EXPECT_TRUE(v.volume->validate(&mft));
    // Closed: a second scan has no source.
    EXPECT_FALSE(scan_entries_inline(out, *v.ctx));
}

// A record spans two 512-byte clusters: the free ones are read in runs of two
// (no FILE record lies in them: blkls finds none), nothing is said.
TEST(walker_volume_scan, ClustersSmallerThanARecordAreReadInRuns)
{
    vok_test::temp_dir dir;
    std::string why;
    const std::string image = walker_test::unpack_xz(dir, "tests/data/ntfs/c512.img.xz", &why);
    if (image.empty()) VOK_SKIP() << why;
    walker_test::opened_volume v;
    ASSERT_TRUE(v.open(image));
    ASSERT_EQ(v.volume->m_cluster_size, 512);
    v.ctx->progress = 0;
    std::ostringstream out;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(scan_unallocated_clusters(out, *v.ctx));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(out.str(), "");
}

// Scans skip descriptor texts while they run and leave the context's switch
// as they found it.
TEST_F(mft_file_scan, DescriptorSwitchGivenBack)
{
    const std::string mft = write_mft(range_records(uint64_t(k_records) * 1024));
    const scan_fn scans[] = {scan_inode_range, scan_entries_inline, scan_filtered_inodes, scan_unallocated_clusters};
    for (const uint8_t was : {0, 1})
        for (const auto& scan : scans) {
            mft_entries_ctx context;
            parse(context, mft, {});
            context.describe_security = was;
            std::ostringstream out;
            scan(out, context);
            EXPECT_EQ(context.describe_security, was);
        }
}

// The switches a scan sets while it runs (names-only decoding, the parent
// path memo) are given back too.
TEST_F(mft_file_scan, DecodeSwitchesGivenBack)
{
    const std::string mft = write_mft(range_records(uint64_t(k_records) * 1024));
    const scan_fn scans[] = {scan_inode_range, scan_entries_inline, scan_filtered_inodes, scan_unallocated_clusters};
    for (const auto& scan : scans) {
        mft_entries_ctx context;
        parse(context, mft, {});
        std::ostringstream out;
        scan(out, context);
        EXPECT_EQ(context.decode_types, k_all_attribute_types);
        EXPECT_EQ(context.path_memo, nullptr);
    }
}

// Path-only lines of files in folders met before, after and between them in
// record order: each line is the file's own path whatever the scan learned of
// the folders in between; a file whose parent is gone under "<path corrupted>".
TEST_F(mft_file_scan, PathOnlyFoldersInAnyOrder)
{
    constexpr uint16_t folder = 3;  // in use, directory
    std::map<uint32_t, std::vector<uint8_t>> r;
    r[0] = record_builder(0, 1, in_use)
               .standard_info(T)
               .file_name(ref(5, 5), u"$MFT", T)
               .nonresident_data(40 * 1024)
               .done();
    r[5] = record_builder(5, 5, folder).standard_info(T).file_name(ref(5, 5), u".", T).done();
    r[7] = record_builder(7, 1, folder).standard_info(T).file_name(ref(5, 5), u"d", T).done();
    r[8] = record_builder(8, 1, in_use).standard_info(T).file_name(ref(7, 1), u"a", T).data("1").done();
    r[9] = record_builder(9, 1, in_use).standard_info(T).file_name(ref(7, 1), u"b", T).data("2").done();
    r[10] = record_builder(10, 1, in_use).standard_info(T).file_name(ref(30, 2), u"late", T).data("3").done();
    r[11] = record_builder(11, 1, folder).standard_info(T).file_name(ref(7, 1), u"e", T).done();
    r[12] = record_builder(12, 1, in_use).standard_info(T).file_name(ref(7, 1), u"c", T).data("4").done();
    r[13] = record_builder(13, 1, in_use).standard_info(T).file_name(ref(11, 1), u"deep", T).data("5").done();
    r[14] = record_builder(14, 1, in_use).standard_info(T).file_name(ref(30, 2), u"late2", T).data("6").done();
    r[15] = record_builder(15, 1, in_use).standard_info(T).file_name(ref(7, 1), u"x", T).file_name(ref(11, 1), u"y", T)
                .data("7")
                .done();
    r[16] = record_builder(16, 1, in_use).standard_info(T).file_name(ref(31, 1), u"lost", T).data("8").done();
    r[30] = record_builder(30, 2, folder).standard_info(T).file_name(ref(7, 1), u"z", T).done();
    const std::string mft = write_mft(r);
    const std::string expected =
        "\\$MFT\n\\d\\a\n\\d\\b\n\\d\\z\\late\n\\d\\c\n\\d\\e\\deep\n\\d\\z\\late2\n\\d\\x\n\\d\\e\\y\n"
        "\\<path corrupted>\\lost\n";
    for (const auto& scan : {scan_fn(scan_inode_range), scan_fn(scan_entries_inline)}) {
        mft_entries_ctx context;
        parse(context, mft, {});
        std::ostringstream out;
        scan(out, context);
        EXPECT_EQ(out.str(), expected);
    }
}

// With a time window a path-only scan still decodes $STANDARD_INFORMATION:
// a file whose $SI time alone lies in the window is listed.
TEST_F(mft_file_scan, PathOnlyTimeWindowSeesStandardInformation)
{
    constexpr uint64_t other = T + 1000000000ull;
    std::map<uint32_t, std::vector<uint8_t>> r = range_records(uint64_t(k_records) * 1024);
    r[100] = record_builder(100, 1, in_use).standard_info(T).file_name(ref(5, 5), u"si_in", other).data("x").done();
    r[101] = record_builder(101, 1, in_use).standard_info(other).file_name(ref(5, 5), u"fn_in", T).data("x").done();
    for (uint32_t n = 102; n < k_records; ++n)
        r[n] = record_builder(n, 1, in_use).standard_info(other).file_name(ref(5, 5), u"out", other).data("x").done();
    r[8] = record_builder(8, 1, in_use).standard_info(other).file_name(ref(7, 1), u"inner", other).data("y").done();
    const std::string mft = write_mft(r);
    mft_entries_ctx context;
    parse(context, mft, {});
    context.filter_start_time = T - 10;
    context.filter_stop_time = T + 10;
    std::ostringstream out;
    scan_inode_range(out, context);
    EXPECT_EQ(out.str(), "\\$MFT\n\\si_in\n\\fn_in\n");
}

// An $MFT holding thousands of copies of one record (its number field kept,
// as a copy's is) and two records sharing a name in another folder: each
// copy is said against the first holder of the name, by both range scans.
// (The ledger sorts its entries; bench/ shows that the time grows as n log n.)
TEST_F(mft_file_scan, ManyCopiesOfOneRecordAreEachSaid)
{
    constexpr uint32_t copies = 3000, first = 100;
    std::map<uint32_t, std::vector<uint8_t>> r = range_records(uint64_t(first + copies) * 1024);
    const std::vector<uint8_t> copy =
        record_builder(first, 1, in_use).standard_info(T).file_name(ref(5, 5), u"same.txt", T).data("x").done();
    for (uint32_t n = first; n < first + copies; ++n) r[n] = copy;
    r[9] = record_builder(9, 1, in_use).standard_info(T).file_name(ref(7, 1), u"twin", T).done();
    r[10] = record_builder(10, 1, in_use).standard_info(T).file_name(ref(7, 1), u"twin", T).done();
    const std::string mft = write_mft(r);
    std::set<duplicate_name> expected = {{9, 10, ref(7, 1), "twin"}};
    for (uint32_t n = first + 1; n < first + copies; ++n) expected.insert({first, n, ref(5, 5), "same.txt"});
    for (const auto& scan : {scan_fn(scan_inode_range), scan_fn(scan_entries_inline)}) {
        mft_entries_ctx context;
        parse(context, mft, {});
        std::ostringstream out;
        scan(out, context);
        EXPECT_EQ(context.duplicate_names, expected);
        EXPECT_EQ(duplicate_name_text(*context.duplicate_names.begin()),
                  "records 9 and 10, both in use, hold the name twin in folder 7: one is a copy of the other; the "
                  "rows show both");
    }
}
