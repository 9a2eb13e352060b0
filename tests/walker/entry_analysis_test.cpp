// The per-record analysis of the walker's scans over an extracted $MFT built
// record by record: which records it reports, what it leaves in the entry and
// in the directory cache.
#include "walker/entry_analysis.h"

#include <gtest/gtest.h>

#include <functional>

#include "ntfs/context/mft_entries_ctx.h"
#include "support/test_support.h"
#include "util/text/uni.h"
#include "walker/mft_builder.h"
#include "walker/walker_volumes.h"

using walker_test::put16;
using walker_test::put32;
using walker_test::record_builder;
using walker_test::ref;

namespace {

constexpr uint64_t T = 132277536000000000ull;  // 2020-03-04 00:00:00 UTC
// One day in the 100-nanosecond units that T is counted in: 86,400 seconds times 10,000,000.
constexpr uint64_t k_day = 864000000000ull;
// Values for the flags field of a record header. Bit 0 marks a record in use and bit 1 a
// directory, so a live directory is 1 + 2 = 3 and a deleted file is 0.
constexpr uint16_t in_use = 1, dir = 3, deleted = 0;

// Builds a small tree: root (5) holds a (30), a holds b (31), and b holds x.txt (40). A reference
// pairs a record number with a sequence number, so ref(31, 2) has to agree with the sequence 2
// given to record 31. Change both together, or the paths expected below no longer resolve.
std::map<uint32_t, std::vector<uint8_t>> analysis_records()
{
    std::map<uint32_t, std::vector<uint8_t>> r;
    // 64 KiB of data is 64 records of 1024 bytes, which covers the highest record used here, 45.
    r[0] = record_builder(0, 1, in_use).standard_info(T).file_name(ref(5, 5), u"$MFT", T).nonresident_data(
        64 * 1024).done();
    r[5] = record_builder(5, 5, dir).standard_info(T).file_name(ref(5, 5), u".", T).done();
    r[30] = record_builder(30, 1, dir).standard_info(T).file_name(ref(5, 5), u"a", T).done();
    r[31] = record_builder(31, 2, dir).standard_info(T).file_name(ref(30, 1), u"b", T).done();
    // Two names in two directories give this record two parents, so one analysis has to resolve
    // two paths.
    r[40] = record_builder(40, 1, in_use)
                .standard_info(T)
                .file_name(ref(31, 2), u"x.txt", T)
                .file_name(ref(30, 1), u"hard.txt", T)
                .data("hello")
                .done();
    r[41] = record_builder(41, 3, deleted).standard_info(T).file_name(ref(5, 5), u"old.txt", T).done();
    // The fourth argument is the base record's reference, which makes 42 an extension of record
    // 40. It carries no $STANDARD_INFORMATION of its own.
    r[42] = record_builder(42, 1, in_use, ref(40, 1)).file_name(ref(5, 5), u"ext.txt", T).done();
    // Shares the name x.txt with record 40 but has times of 1, so a name filter can match it while
    // a time window around T rejects it.
    r[43] = record_builder(43, 1, in_use).standard_info(1).file_name(ref(5, 5), u"x.txt", 1).done();
    // A name under a parent that is no directory.
    r[44] = record_builder(44, 1, in_use).standard_info(T).file_name(ref(40, 1), u"y", T).done();
    // Only $STANDARD_INFORMATION lies a day ahead; the name keeps T. With a limit of T + 1 the
    // warning can therefore come from "si" alone.
    r[45] = record_builder(45, 1, in_use).standard_info(T + k_day).file_name(ref(5, 5), u"later", T).done();
    return r;
}

struct analysis : ::testing::Test {
    // Members are destroyed in reverse order, so the context goes before the directory that its
    // source file was written to. Keep dir declared first.
    vok_test::temp_dir dir;
    mft_entries_ctx context;
    // Shared by the calls to record(); each one overwrites it, so a reference from an earlier call
    // then shows the newer record.
    std::vector<uint8_t> bytes;

    void SetUp() override
    {
        const std::string path = dir.write("MFT", walker_test::mft_image(analysis_records()));
        // The path has to be in the context before open_source(), which opens the image it names.
        context.mft_file_path = uni::to_wide(path);
        ASSERT_TRUE(context.open_source());
    }

    // The record fixed up as a scan hands it over.
    std::vector<uint8_t>& record(uint64_t n)
    {
        bool baad = false;
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // method must return one.
        EXPECT_TRUE(read_mft_record(bytes, &baad, context, n));
        return bytes;
    }

    // Reads the record anew before each analysis, so nothing an earlier call did to the buffer
    // carries over. The length is passed separately from the buffer.
    bool analyze(MFT_metadata& entry, uint64_t n, int length = 1024)
    {
        return analyze_mft_entry(entry, record(n).data(), length, n, context);
    }
};

}  // namespace

TEST_F(analysis, DecodesTheRecordAndResolvesItsParents)
{
    context.source_description = L"evidence.E01";
    MFT_metadata entry;
    ASSERT_TRUE(analyze(entry, 40));
    EXPECT_EQ(entry.source_text, L"evidence.E01");
    EXPECT_EQ(entry.record_number, 40u);
    EXPECT_EQ(entry.sequence_number, 1u);
    EXPECT_EQ(entry.is_extension, 0);
    EXPECT_EQ(entry.header[0], 'F');
    EXPECT_EQ(entry.standard_info.size(), 1u);
    EXPECT_EQ(entry.file_names.size(), 2u);
    EXPECT_EQ(entry.has_unnamed_data, 1);
    ASSERT_EQ(entry.parents.size(), 2u);
    // The note is the directory's path with a trailing backslash, without the file's own name.
    // From ref(31, 2) the chain runs b, then a through ref(30, 1), then the root through ref(5,
    // 5).
    EXPECT_EQ(entry.parents.at(mft_inode_t(ref(31, 2))).note, L"[root]\\a\\b\\");
    EXPECT_EQ(entry.parents.at(mft_inode_t(ref(30, 1))).note, L"[root]\\a\\");
    EXPECT_EQ(entry.entry_time_warning, 0);
    // The directories the paths went through stay cached for later entries.
    EXPECT_EQ(context.parent_cache.count(mft_inode_t(ref(31, 2))), 1u);
    EXPECT_EQ(context.parent_cache.count(mft_inode_t(ref(30, 1))), 1u);

    // A broken chain leaves the resolver's marked path; the entry is reported.
    ASSERT_TRUE(analyze(entry, 44));
    EXPECT_EQ(entry.parents.at(mft_inode_t(ref(40, 1))).note, L"[root]\\<path corrupted>\\");
}

TEST_F(analysis, EdgeCases)
{
    // A filter for an entire record. The option lambdas below capture it by reference, so it must
    // outlive the loop that calls them.
    filter_metadata whole;
    whole.whole_entry = 1;
    // One run of the analysis: damage edits the record's bytes, options edits the context, and
    // both are applied before the call. The check sees the entry even when the record is not
    // reported.
    struct analysis_case {
        const char* what;
        uint64_t record;
        int length;
        std::function<void(std::vector<uint8_t>&)> damage;
        std::function<void(mft_entries_ctx&)> options;
        bool reported;
        std::function<void(const MFT_metadata&)> check;
    };
    // The generic parameter lets this one lambda fill both the damage and the options slot, whose
    // argument types differ.
    const auto none = [](auto&) {};
    const auto nothing = [](const MFT_metadata&) {};
    // A short length changes just the argument; the buffer still holds the whole record. In the
    // second case the offset of the first attribute, stored at byte 20, becomes 1000, which leaves
    // 1024 - 1000 = 24 bytes, under the 72 needed.
    const std::vector<analysis_case> cases = {
        {"empty record", 40, 0, none, none, false,
         [](const MFT_metadata& e) { EXPECT_TRUE(e.attributes.empty()); }},
        {"first attribute leaves less than 72 bytes", 40, 1024, [](auto& b) { put16(b, 20, 1000); }, none, false,
         [](const MFT_metadata& e) { EXPECT_TRUE(e.attributes.empty()); }},
        // $STANDARD_INFORMATION at 56 cut to its 48-byte form: 72 bytes, the
        // whole room the record leaves.
        {"first attribute leaves exactly 72 bytes", 40, 56 + 72,
         [](auto& b) {
             // The attribute's total length: a 24-byte resident header plus 48 bytes of content.
             // It ends at 56 + 72 = 128, exactly the length passed in.
             put32(b, 56 + 4, 72);
             // The content length at offset 16 has to agree with the total length set above.
             put32(b, 56 + 16, 48);
         },
         none, true, [](const MFT_metadata& e) { EXPECT_EQ(e.standard_info.size(), 1u); }},
        {"first attribute past the record's length", 40, 40, none, none, false, nothing},
        {"record shorter than its header", 40, 8, none, none, false,
         [](const MFT_metadata& e) { EXPECT_EQ(e.sequence_number, 0u); }},
        // $STANDARD_INFORMATION at 56 (96 bytes), then the first $FILE_NAME.
        {"second attribute longer than a record", 40, 1024, [](auto& b) { put32(b, 56 + 96 + 4, 2000); }, none, true,
         [](const MFT_metadata& e) {
             // The bad length sits at 56 + 96 + 4 = 156, in the second attribute. What was decoded
             // before it is kept and the record is still reported, whereas the same kind of damage
             // in the first attribute leaves nothing to report.
             EXPECT_EQ(e.standard_info.size(), 1u);
             EXPECT_TRUE(e.file_names.empty());
         }},
        {"attribute longer than a record", 40, 1024, [](auto& b) { put32(b, 56 + 4, 1032); }, none, false,
         [](const MFT_metadata& e) { EXPECT_TRUE(e.attributes.empty()); }},
        {"record cut short inside an attribute", 40, 200, none, none, true,
         [](const MFT_metadata& e) {
             // $STANDARD_INFORMATION ends at 56 + 96 = 152, leaving 48 of the 200 bytes, too few
             // for the $FILE_NAME that follows.
             EXPECT_EQ(e.standard_info.size(), 1u);
             EXPECT_TRUE(e.file_names.empty());
         }},
        {"in use, deleted-files filter alone", 40, 1024, none, [](auto& c) { c.filter_deleted = 1; }, false,
         nothing},
        {"in use, deleted-files filter with deleted only", 40, 1024, none,
         [&](auto& c) {
             // With deleted_only set, a record in use is dropped even though the record filter
             // names it.
             c.filter_deleted = 1;
             c.deleted_only = 1;
             c.inode_filters.emplace(40, whole);
         },
         false, nothing},
        {"in use, deleted-files filter beside a record filter", 40, 1024, none,
         [&](auto& c) {
             // Without deleted_only the record filter is enough to report the record, and
             // deleted_match stays 0.
             c.filter_deleted = 1;
             c.inode_filters.emplace(40, whole);
         },
         true, [](const MFT_metadata& e) { EXPECT_EQ(e.deleted_match, 0); }},
        {"deleted, deleted-files filter", 41, 1024, none, [](auto& c) { c.filter_deleted = 1; }, true,
         [](const MFT_metadata& e) { EXPECT_EQ(e.deleted_match, 1); }},
        {"record filter matches", 40, 1024, none, [&](auto& c) { c.inode_filters.emplace(40, whole); }, true,
         [](const MFT_metadata& e) { EXPECT_EQ(e.inode_match, 1); }},
        {"other record, record filter set", 41, 1024, none, [&](auto& c) { c.inode_filters.emplace(40, whole); },
         true,
         [](const MFT_metadata& e) {
             // A record that no filter selects is still reported, fully decoded, with its match
             // flags at 0. Callers have to read the flags and not rely on the return value alone.
             EXPECT_EQ(e.inode_match, 0);
             EXPECT_EQ(e.name_match, 0);
             EXPECT_EQ(e.file_names.size(), 1u);
         }},
        {"other record, record filter set, a name filter matches", 41, 1024, none,
         [&](auto& c) {
             c.inode_filters.emplace(40, whole);
             c.name_filters.emplace(L"old.txt", filter_metadata());
         },
         true, [](const MFT_metadata& e) { EXPECT_EQ(e.name_match, 1); }},
        {"other record, record filter set, deleted only", 41, 1024, none,
         [&](auto& c) {
             // The difference from the two cases above is deleted_only, which turns the missed
             // record filter into a rejection. Record 41 is itself deleted, so that alone does not
             // get it reported.
             c.inode_filters.emplace(40, whole);
             c.deleted_only = 1;
         },
         false, nothing},
        {"name filter fails, deleted only", 40, 1024, none,
         [](auto& c) {
             c.name_filters.emplace(L"nothing.txt", filter_metadata());
             c.deleted_only = 1;
         },
         false, nothing},
        {"times outside the window, name filter matches", 43, 1024, none,
         [](auto& c) {
             // The name matches record 43, but its times of 1 lie far below T - 10, and the window
             // decides.
             c.name_filters.emplace(L"x.txt", filter_metadata());
             c.filter_start_time = T - 10;
             c.filter_stop_time = T + 10;
         },
         false, nothing},
        {"times inside the window", 40, 1024, none,
         [](auto& c) {
             // Start and stop are the same instant and times equal to T still match, so both
             // bounds are inclusive.
             c.filter_start_time = T;
             c.filter_stop_time = T;
         },
         true, [](const MFT_metadata& e) { EXPECT_EQ(e.time_match, 1); }},
        {"extension record", 42, 1024, none, none, true,
         [](const MFT_metadata& e) {
             // An extension record is reported in its own right and keeps the full reference to
             // its base, sequence number included. Lacking $STANDARD_INFORMATION raises no time
             // warning.
             EXPECT_EQ(e.is_extension, 1);
             EXPECT_EQ(e.base_reference, ref(40, 1));
             EXPECT_EQ(e.entry_time_warning_text, "");
         }},
        {"$STANDARD_INFORMATION past the options' limit", 45, 1024, none, [](auto& c) { c.future_limit = T + 1; },
         true, [](const MFT_metadata& e) { EXPECT_EQ(e.entry_time_warning_text, "si:time future"); }},
        {"no limit set", 45, 1024, none, none, true,
         [](const MFT_metadata& e) { EXPECT_EQ(e.entry_time_warning, 0); }},
        {"no attribute at all", 40, 1024, [](auto& b) { put32(b, 56, 0xFFFFFFFF); }, none, false, nothing},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // A new context for each case keeps filters and cached directories from leaking into the
        // next one.
        mft_entries_ctx options;
        options.mft_file_path = context.mft_file_path;
        ASSERT_TRUE(options.open_source());
        k.options(options);
        // Copied after the record was read successfully, so the damage reaches the analysis
        // directly and cannot make the read fail first.
        std::vector<uint8_t> b = record(k.record);
        k.damage(b);
        MFT_metadata entry;
        EXPECT_EQ(analyze_mft_entry(entry, b.data(), k.length, k.record, options), k.reported);
        // Holds for rejected records too, even with a length of 0 where no byte of the header may
        // be used.
        EXPECT_EQ(entry.record_number, k.record);
        k.check(entry);
    }
}

TEST_F(analysis, DirectoriesAreCachedOnce)
{
    MFT_metadata entry;
    ASSERT_TRUE(analyze(entry, 30));
    // One element: the root, though it is the parent of a, is not added by this analysis.
    ASSERT_EQ(context.parent_cache.size(), 1u);
    const auto& cached = context.parent_cache.begin()->second;
    // The key includes the sequence number, so a reused record number would be a different
    // directory.
    EXPECT_EQ(context.parent_cache.begin()->first, mft_inode_t(ref(30, 1)));
    EXPECT_EQ(cached.inode, 30u);
    EXPECT_EQ(cached.sequence, 1);
    EXPECT_EQ(cached.wname.get(), L"a");
    EXPECT_EQ(cached.record_flags, 3u);
    EXPECT_EQ(cached.parents, (std::set<NTFS_MFT_SEGMENT_REFERENCE>{ref(5, 5)}));
    // Meeting it again changes nothing; a file adds no element of its own.
    context.parent_cache.begin()->second.wname = std::wstring(L"kept");
    ASSERT_TRUE(analyze(entry, 30));
    ASSERT_TRUE(analyze(entry, 41));
    ASSERT_EQ(context.parent_cache.size(), 1u);
    EXPECT_EQ(context.parent_cache.begin()->second.wname.get(), L"kept");
}

TEST_F(analysis, FilteredOutDirectoriesAreStillCached)
{
    // A window of 1 to 2 excludes T, so the directory is not reported. It must still be cached,
    // since files below it may pass the filters and need its name for their paths.
    context.filter_start_time = 1;
    context.filter_stop_time = 2;
    MFT_metadata entry;
    EXPECT_FALSE(analyze(entry, 31));
    EXPECT_EQ(context.parent_cache.count(mft_inode_t(ref(31, 2))), 1u);
}

// The $MFT record of a volume formatted by Windows has $STANDARD_INFORMATION
// times of 0 (which a 32-bit conversion shows as 2076): "null" is the mark,
// and it wins over "future".
TEST(analysis_volume, NullTimesOfWindowsVolume)
{
    VOK_NEED_RAW_IMAGE(image, "windows_volume");
    walker_test::opened_volume v;
    ASSERT_TRUE(v.open(image));
    v.ctx->future_limit = 134774640000000000ull;  // 2028-01-31 UTC
    std::vector<uint8_t> bytes;
    bool baad = false;
    ASSERT_TRUE(read_mft_record(bytes, &baad, *v.ctx, 0));
    MFT_metadata entry;
    // The length is the size actually read from the volume, not the fixed 1024 of the built image.
    ASSERT_TRUE(analyze_mft_entry(entry, bytes.data(), int(bytes.size()), 0, *v.ctx));
    ASSERT_EQ(entry.standard_info.size(), 1u);
    EXPECT_EQ(entry.standard_info.begin()->second.created(), 0u);
    EXPECT_EQ(entry.entry_time_warning, 1);
    EXPECT_EQ(entry.entry_time_warning_text, "si:time null");
    EXPECT_EQ(entry.parents.begin()->second.note, L"[root]\\");
}
