/*
 * Checks the decoding of NTFS mapping pairs and the work done on the resulting runs. Small
 * attribute records are put together in memory, decode_data_runs turns them into DATA_RUN rows,
 * and the conversions turn those into runs or into one element per cluster. Other tests build runs
 * by hand to check merging, sorting, VCN look-ups, totals, constructors and printed text. No disk
 * is involved, and the expected values follow directly from the bytes or runs listed in each test.
 */
#include "disk/data_run.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// Writes the lowest byte first, whatever the byte order of the host. The caller must have sized
// the buffer, since operator[] does not grow it.
void put32(bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void put64(bytes& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A non-resident $DATA attribute record whose mapping pairs start at 0x40 and
// whose length field covers exactly the pairs given (or `length` when set).
bytes make_record(const bytes& pairs, uint64_t first_vcn = 0, uint64_t last_vcn = 0xFFFF, uint32_t length = 0) {
    bytes r(0x40 + pairs.size(), 0);
    put32(r, 0, 0x80);
    // A length of 0 means "use the real size", so a record that truly claims 0 has to be patched
    // afterwards.
    put32(r, 4, length ? length : uint32_t(r.size()));
    r[8] = 1;
    put64(r, 0x10, first_vcn);
    put64(r, 0x18, last_vcn);
    // One byte is enough for the list offset; the byte above it stays 0.
    r[0x20] = 0x40;
    std::copy(pairs.begin(), pairs.end(), r.begin() + 0x40);
    return r;
}

// Here lcn is the absolute position after adding the delta, stored is the size of the delta
// without its sign, and negative holds the sign.
struct run_row {
    uint64_t lcn, stored;
    uint64_t length;
    uint64_t vcn;
    uint8_t negative;
};

void expect_runs(const std::vector<DATA_RUN>& got, const std::vector<run_row>& want) {
    // A size mismatch leaves this function before the loop could index past the end of got. ASSERT
    // returns from here only, so the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].lcn, want[i].lcn);
        EXPECT_EQ(got[i].lcn_offset, want[i].stored);
        EXPECT_EQ(got[i].length, want[i].length);
        EXPECT_EQ(got[i].vcn, want[i].vcn);
        EXPECT_EQ(got[i].offset_negative, want[i].negative);
        EXPECT_EQ(got[i].attr_type, 0x80u);
    }
}

}  // namespace

TEST(DecodeDataRuns, PlacedNegativeAndSparseEntries) {
    // The low nibble of a header byte gives the width of the length, the high nibble that of the
    // offset. 0x21 reads length 0x10 and delta 0x0100; 0x11 reads length 8 and delta 0xF0 = -16,
    // so 256 becomes 240; 0x01 has no offset and is sparse; 0x00 ends the list.
    const bytes rec = make_record({0x21, 0x10, 0x00, 0x01, 0x11, 0x08, 0xF0, 0x01, 0x04, 0x00});
    std::vector<DATA_RUN> runs;
    ASSERT_TRUE(decode_data_runs(rec.data(), uint32_t(rec.size()), runs));
    // The sparse run still shows LCN 240, the position carried on for the next delta, and is told
    // apart by its stored offset of 0.
    expect_runs(runs, {{256, 256, 16, 0, 0}, {240, 16, 8, 16, 1}, {240, 0, 4, 24, 0}});
    // Positions count from the start of the record, not of the list: 0x40, then 4 and 3 bytes
    // further.
    EXPECT_EQ(runs[0].entry_position, 0x40u);
    EXPECT_EQ(runs[1].entry_position, 0x44u);
    EXPECT_EQ(runs[2].entry_position, 0x47u);
    EXPECT_EQ(runs[0].entry_bytes, (bytes{0x21, 0x10, 0x00, 0x01}));
    EXPECT_EQ(runs[1].entry_bytes, (bytes{0x11, 0x08, 0xF0}));
    EXPECT_EQ(runs[2].entry_bytes, (bytes{0x01, 0x04}));

    std::vector<LCN_RUN_EX> lcn;
    ASSERT_TRUE(data_runs_to_lcn_runs(runs, lcn));
    // The conversion replaces the carried 240 by LCN 0 and sets the sparse flag instead.
    EXPECT_EQ(lcn, (std::vector<LCN_RUN_EX>{{256, 0, 16, false}, {240, 16, 8, false}, {0, 24, 4, true}}));
}

TEST(DecodeDataRuns, MappingPairsTable) {
    // Deltas are signed and relative to the last position: 0xF000 in two bytes is -0x1000, so
    // 0x1000 goes back to 0. A sparse run moves the VCN but not the position, so after 0x20 and a
    // hole the delta 0x10 gives 0x30. A nine-byte offset keeps its low eight bytes; in the last
    // row these are all 0xFF, hence -1, and 0 - 1 wraps to all ones.
    const struct {
        const char* what;
        bytes pairs;
        uint64_t first_vcn;
        bool result;
        std::vector<run_row> runs;
    } rows[] = {
        {"first header byte 0", {0x00, 0x31, 0x01}, 0, true, {}},
        {"first VCN carries into the runs", {0x11, 0x02, 0x05, 0x00}, 100, true, {{5, 5, 2, 100, 0}}},
        {"two-byte negative delta", {0x21, 0x04, 0x00, 0x10, 0x21, 0x02, 0x00, 0xF0, 0x00}, 0, true,
         {{0x1000, 0x1000, 4, 0, 0}, {0x0000, 0x1000, 2, 4, 1}}},
        {"delta of -1 in one byte", {0x11, 0x01, 0x0A, 0x11, 0x01, 0xFF, 0x00}, 0, true,
         {{10, 10, 1, 0, 0}, {9, 1, 1, 1, 1}}},
        {"sparse run between placed ones", {0x11, 0x02, 0x20, 0x01, 0x05, 0x11, 0x03, 0x10, 0x00}, 0, true,
         {{0x20, 0x20, 2, 0, 0}, {0x20, 0, 5, 2, 0}, {0x30, 0x10, 3, 7, 0}}},
        {"leading sparse run keeps LCN 0", {0x01, 0x08, 0x11, 0x01, 0x07, 0x00}, 0, true,
         {{0, 0, 8, 0, 0}, {7, 7, 1, 8, 0}}},
        {"entry one byte longer than the record", {0x11, 0x01, 0x05, 0x21, 0x01, 0x05}, 0, true,
         {{5, 5, 1, 0, 0}}},
        {"header claims 8-byte fields at the buffer end", {0x11, 0x01, 0x05, 0x88}, 0, true, {{5, 5, 1, 0, 0}}},
        {"list runs to the record end without terminator", {0x11, 0x01, 0x05}, 0, true, {{5, 5, 1, 0, 0}}},
        {"offset field wider than 8 bytes keeps its low 64 bits",
         {0x91, 0x01, 0x05, 0, 0, 0, 0, 0, 0, 0, 0x77, 0x00}, 0, true, {{5, 5, 1, 0, 0}}},
        {"a length of 2^32 clusters is kept whole", {0x15, 0, 0, 0, 0, 0x01, 0x11, 0x11, 0x02, 0x05, 0x00}, 0, true,
         {{17, 17, 1ull << 32, 0, 0}, {22, 5, 2, 1ull << 32, 0}}},
        {"a placed run of 2^40 + 3 clusters and the VCN after it",
         {0x16, 0x03, 0, 0, 0, 0, 0x01, 0x04, 0x11, 0x01, 0x01, 0x00}, 0, true,
         {{4, 4, (1ull << 40) + 3, 0, 0}, {5, 1, 1, (1ull << 40) + 3, 0}}},
        {"a run that carries the VCNs past 2^64 ends the list",
         {0x11, 0x01, 0x05, 0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x11, 0x01, 0x05, 0x00}, 0, true,
         {{5, 5, 1, 0, 0}}},
        {"sign bit of a 9-byte offset is bit 7", {0x91, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00},
         0, true, {{~0ull, 1, 1, 0, 1}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // The last VCN stays at 0xFFFF even in rows with runs of 2^32 clusters or more, so the
        // decoder does not cut runs to it.
        const bytes rec = make_record(r.pairs, r.first_vcn);
        std::vector<DATA_RUN> runs;
        // A broken entry ends the list without making the call fail: the runs before it are kept
        // and the answer is still true. Callers cannot tell such a list from a properly terminated
        // one by the result.
        EXPECT_EQ(decode_data_runs(rec.data(), uint32_t(rec.size()), runs), r.result);
        expect_runs(runs, r.runs);
    }
}

TEST(DecodeDataRuns, RecordHeaderChecks) {
    std::vector<DATA_RUN> runs;
    bytes rec = make_record({0x11, 0x01, 0x05, 0x00});
    EXPECT_FALSE(decode_data_runs(nullptr, 100, runs));
    // Too short to hold the header fields.
    EXPECT_FALSE(decode_data_runs(rec.data(), 0x21, runs));
    // The record claims more bytes than the caller holds.
    EXPECT_FALSE(decode_data_runs(rec.data(), uint32_t(rec.size() - 1), runs));
    bytes zero_len = rec;
    put32(zero_len, 4, 0);
    // The length field bounds the walk, so a record that claims 0 bytes is an error and not an
    // empty list.
    EXPECT_FALSE(decode_data_runs(zero_len.data(), uint32_t(zero_len.size()), runs));
    // A list offset at or beyond the record length decodes to nothing.
    bytes far = rec;
    // The offset now equals the record length, the first value that points past the last byte.
    far[0x20] = uint8_t(rec.size());
    EXPECT_TRUE(decode_data_runs(far.data(), uint32_t(far.size()), runs));
    far[0x20] = 0xFF;
    EXPECT_TRUE(decode_data_runs(far.data(), uint32_t(far.size()), runs));
    EXPECT_TRUE(runs.empty());
    // A length field shorter than the buffer bounds the walk.
    bytes shorter = make_record({0x11, 0x01, 0x05, 0x11, 0x01, 0x05, 0x00}, 0, 0xFFFF, 0x43);
    EXPECT_TRUE(decode_data_runs(shorter.data(), uint32_t(shorter.size()), runs));
    // 0x43 is 0x40 + 3, the end of the first entry. The second lies in the buffer but outside the
    // record.
    EXPECT_EQ(runs.size(), 1u);
}

TEST(DecodeDataRuns, FollowingBytesOnlyWhenThreeRemain) {
    std::vector<DATA_RUN> runs;
    bytes two_after = make_record({0x11, 0x01, 0x05, 0x00, 0xAA});
    ASSERT_TRUE(decode_data_runs(two_after.data(), uint32_t(two_after.size()), runs));
    ASSERT_EQ(runs.size(), 1u);
    // After the entry two bytes remain, 0x00 and 0xAA. Fewer than three are not kept in part.
    EXPECT_TRUE(runs[0].following_bytes.empty());
    // Emptied so that runs[0] below is surely the run of the second record.
    runs.clear();
    bytes four_after = make_record({0x11, 0x01, 0x05, 0x00, 0xAA, 0xBB, 0xCC});
    ASSERT_TRUE(decode_data_runs(four_after.data(), uint32_t(four_after.size()), runs));
    // Three bytes are taken, starting with the terminator itself; 0xCC is left out.
    EXPECT_EQ(runs[0].following_bytes, (bytes{0x00, 0xAA, 0xBB}));
}

TEST(DataRunsToLcnRuns, ExplicitZeroOffsetPlacesOnlyTheFirstRun) {
    bytes rec = make_record({0x11, 0x05, 0x00, 0x11, 0x02, 0x00, 0x00});
    std::vector<DATA_RUN> runs;
    ASSERT_TRUE(decode_data_runs(rec.data(), uint32_t(rec.size()), runs));
    std::vector<LCN_RUN_EX> lcn;
    data_runs_to_lcn_runs(runs, lcn);
    // Both entries have an offset field with the value 0, unlike a sparse entry that has none. For
    // the first run that means LCN 0; for a later one a delta of 0 is read as sparse.
    EXPECT_EQ(lcn, (std::vector<LCN_RUN_EX>{{0, 0, 5, false}, {0, 5, 2, true}}));
    std::vector<LCN_RUN> clusters;
    data_runs_to_cluster_list(runs, clusters);
    ASSERT_EQ(clusters.size(), 7u);
    for (size_t i = 0; i < clusters.size(); ++i) {
        // The two conversions differ here: the cluster list marks the first five clusters as
        // sparse as well, though the run list above placed them.
        EXPECT_TRUE(clusters[i].sparse);
        EXPECT_EQ(clusters[i].vcn, i);
    }
    // A run not read from an entry is always placed.
    std::vector<DATA_RUN> placed{DATA_RUN(uint64_t(0), 3, 0x80, std::string("x"))};
    lcn.clear();
    data_runs_to_lcn_runs(placed, lcn);
    EXPECT_EQ(lcn, (std::vector<LCN_RUN_EX>{{0, 0, 3, false}}));
}

TEST(ClusterList, OneElementPerCluster) {
    std::vector<DATA_RUN> runs{DATA_RUN(100, 100, 2, 0, 0x80, 0, ""), DATA_RUN(7, 0, 2, 2, 0x80, 0, "")};
    // The element already in the output must still be there afterwards, as the conversion appends.
    std::vector<LCN_RUN> out{LCN_RUN(1, 1, true)};
    ASSERT_TRUE(data_runs_to_cluster_list(runs, out));
    // The second run has a stored offset of 0, so its LCN 7 is dropped and its clusters are listed
    // with LCN 0, while the VCNs go on counting.
    std::vector<LCN_RUN> want{LCN_RUN(1, 1, true), LCN_RUN(100, 0, false), LCN_RUN(101, 1, false),
                              LCN_RUN(0, 2, true), LCN_RUN(0, 3, true)};
    EXPECT_EQ(out, want);
}

TEST(MergeAndSort, MapKeyedByVcnThenRenumbered) {
    std::vector<LCN_RUN_EX> target{{500, 0, 3, false}, {600, 10, 2, false}};
    std::vector<LCN_RUN_EX> source{{900, 0, 8, false}, {700, 5, 4, false}};
    ASSERT_TRUE(merge_lcn_runs(source, target));
    // At VCN 0 the target's own run wins over the source's. The run at VCN 5 slots in between, and
    // then the VCNs are recounted from the lengths: 0, 0 + 3 = 3, 3 + 4 = 7. The old VCNs 5 and 10
    // are gone.
    EXPECT_EQ(target, (std::vector<LCN_RUN_EX>{{500, 0, 3, false}, {700, 3, 4, false}, {600, 7, 2, false}}));

    std::vector<LCN_RUN_EX> list{{200, 8, 2, false}, {100, 0, 4, false}, {0, 4, 4, true}, {300, 8, 9, false}};
    std::vector<LCN_RUN_EX> copy = list;
    ASSERT_TRUE(sort_lcn_runs(copy));
    // Two runs claim VCN 8, and the one that came first in the list is kept.
    EXPECT_EQ(copy, (std::vector<LCN_RUN_EX>{{100, 0, 4, false}, {0, 4, 4, true}, {200, 8, 2, false}}));
    ASSERT_TRUE(sort_lcn_runs_nonsparse(list));
    // With the sparse run dropped the VCNs close up, so LCN 200 moves from 8 to 4. These VCNs no
    // longer give positions in the original data.
    EXPECT_EQ(list, (std::vector<LCN_RUN_EX>{{100, 0, 4, false}, {200, 4, 2, false}}));
}

TEST(Lookups, RunlistLookupVcn) {
    // 16 clusters at 256, 8 at 240, 4 sparse; the record covers VCN 0..27.
    const bytes rec = make_record({0x21, 0x10, 0x00, 0x01, 0x11, 0x08, 0xF0, 0x01, 0x04, 0x00}, 0, 27);
    const uint32_t n = uint32_t(rec.size());
    uint64_t lcn = 99, count = 99;
    ASSERT_TRUE(runlist_lookup_vcn(rec.data(), n, 0, lcn, count));
    EXPECT_EQ(lcn, 256u);
    EXPECT_EQ(count, 16u);
    ASSERT_TRUE(runlist_lookup_vcn(rec.data(), n, 18, lcn, count));
    // The second run covers VCN 16 to 23. 18 is 2 into it, so the LCN is 240 + 2 and 24 - 18 = 6
    // clusters are left, counting this one.
    EXPECT_EQ(lcn, 242u);
    EXPECT_EQ(count, 6u);
    ASSERT_TRUE(runlist_lookup_vcn(rec.data(), n, 25, lcn, count));
    // A sparse run is found and answered with LCN 0; the call succeeds and the count still tells
    // how far the hole goes on.
    EXPECT_EQ(lcn, 0u);
    EXPECT_EQ(count, 3u);
    // 28 is past the last VCN given in the record header.
    EXPECT_FALSE(runlist_lookup_vcn(rec.data(), n, 28, lcn, count));
    EXPECT_FALSE(runlist_lookup_vcn(nullptr, n, 0, lcn, count));
    EXPECT_FALSE(runlist_lookup_vcn(rec.data(), n - 1, 0, lcn, count));
    // Within the VCN range but past the runs: the terminator ends the walk.
    const bytes rec2 = make_record({0x11, 0x02, 0x05, 0x00}, 0, 27);
    EXPECT_FALSE(runlist_lookup_vcn(rec2.data(), uint32_t(rec2.size()), 5, lcn, count));
    // A truncated entry before the VCN is an error.
    const bytes rec3 = make_record({0x11, 0x02, 0x05, 0x88}, 0, 27);
    EXPECT_FALSE(runlist_lookup_vcn(rec3.data(), uint32_t(rec3.size()), 5, lcn, count));
}

TEST(Lookups, RunlistLookupVcnDeepInsideALongRun) {
    // One run of 2^33 clusters at LCN 0x10; the VCN lies 2^32 + 5 into it.
    const bytes rec = make_record({0x15, 0x00, 0x00, 0x00, 0x00, 0x02, 0x10, 0x00}, 0, (1ull << 33) - 1);
    uint64_t lcn = 0, count = 0;
    ASSERT_TRUE(runlist_lookup_vcn(rec.data(), uint32_t(rec.size()), (1ull << 32) + 5, lcn, count));
    EXPECT_EQ(lcn, 0x10u + (1ull << 32) + 5);
    EXPECT_EQ(count, (1ull << 32) - 5);  // the clusters left, never more than the run holds
    ASSERT_TRUE(runlist_lookup_vcn(rec.data(), uint32_t(rec.size()), (1ull << 33) - 1, lcn, count));
    EXPECT_EQ(count, 1u);
}

TEST(Lookups, LcnRunsVcnToLcn) {
    std::vector<LCN_RUN> runs{{100, 0, 4, false}, {0, 4, 4, true}, {50, 8, 2, false}};
    // Both outputs start at 9, a value no look-up below gives, so a missed write would show.
    uint32_t idx = 9;
    uint64_t lcn = 9;
    ASSERT_TRUE(lcn_runs_vcn_to_lcn(runs, 9, idx, lcn));
    EXPECT_EQ(idx, 2u);
    EXPECT_EQ(lcn, 51u);
    ASSERT_TRUE(lcn_runs_vcn_to_lcn(runs, 5, idx, lcn));
    EXPECT_EQ(idx, 1u);
    // A hole also answers true with LCN 0, so a caller needs the index to see that the run is
    // sparse.
    EXPECT_EQ(lcn, 0u);
    EXPECT_FALSE(lcn_runs_vcn_to_lcn(runs, 10, idx, lcn));
    // Failure sets both outputs to 0, which are valid values as well; the return value alone tells
    // the cases apart.
    EXPECT_EQ(idx, 0u);
    EXPECT_EQ(lcn, 0u);
}

TEST(Totals, BytesAndClusters) {
    std::vector<LCN_RUN_EX> ex{{100, 0, 4, false}, {0, 4, 4, true}, {50, 8, 2, false}};
    EXPECT_EQ(lcn_runs_total_bytes(ex, 4096, false), 10u * 4096);
    // The last argument leaves out sparse runs: 4 + 2 clusters instead of 10.
    EXPECT_EQ(lcn_runs_total_bytes(ex, 4096, true), 6u * 4096);
    EXPECT_EQ(lcn_runs_total_bytes(std::vector<LCN_RUN>{}, 4096, false), 0u);
    std::vector<LCN_RUN> big{{0, 0, 0xFFFFFFFF, false}, {0, 0, 0xFFFFFFFF, false}};
    EXPECT_EQ(lcn_runs_total_bytes(big, 65536, false), 2ull * 0xFFFFFFFF * 65536);
    // 2^33 + 1 clusters of 2 GiB are 2^64 + 2^31 bytes: wrapped, a mere
    // 2 GiB. The total stays at the largest value instead.
    const std::vector<LCN_RUN_EX> huge{{1, 0, 0xFFFFFFFFu, false}, {0, 0, 9, true},
                                       {1, 0, 0xFFFFFFFFu, false}, {1, 0, 3, false}};
    EXPECT_EQ(lcn_runs_total_bytes(huge, 0x80000000u, true), ~0ull);
    EXPECT_EQ(lcn_runs_total_bytes(huge, 0x80000000u, false), ~0ull);
    // With one-byte clusters nothing overflows and the plain sum shows: 2 * (2^32 - 1) + 3 = 2^33
    // + 1 placed clusters, plus 9 sparse.
    EXPECT_EQ(lcn_runs_total_bytes(huge, 1, false), (1ull << 33) + 10);

    std::vector<DATA_RUN> runs{DATA_RUN(5, 5, 3, 0, 0x80, 0, ""), DATA_RUN(~0ull, 7, 0x80, std::string())};
    EXPECT_EQ(data_runs_total_clusters(runs, false), 10u);
    // The run whose LCN is all ones is left out when the flag is set, so 3 of the 10 clusters
    // count.
    EXPECT_EQ(data_runs_total_clusters(runs, true), 3u);
    EXPECT_EQ(data_runs_total_clusters({}, true), 0u);
}

// The clusters a walk may visit: each run counted with its part on the
// source only, the sum never past the source.
TEST(Totals, ClustersOnTheSource) {
    // The source holds clusters 0 to 2047. A placed run at LCN 4 can have at most 2048 - 4 = 2044
    // of them, one that starts at 2048 or later has none, and sparse runs add nothing. The sum is
    // capped as well, so overlapping runs cannot push it past 2048, and a length of all ones does
    // not wrap it.
    const uint64_t held = 2048;
    const struct {
        const char* what;
        std::vector<LCN_RUN_EX> runs;
        uint64_t clusters;
    } rows[] = {
        {"no runs", {}, 0},
        {"one run inside the source", {{4, 0, 91, false}}, 91},
        {"a run that reaches past the end counts up to it", {{4, 0, 0xFFFFFFFFu, false}}, 2044},
        {"2^40 clusters from the first", {{0, 0, 1ull << 40, false}}, 2048},
        {"a long run past the source before a real one", {{67583, 0, 1ull << 23, false}, {4, 1ull << 23, 91, false}},
         91},
        {"a long sparse run and an empty one after a real one",
         {{4, 0, 91, false}, {0, 91, 1ull << 29, true}, {4, 91 + (1ull << 29), 0, false}}, 91},
        {"runs of the whole source many times over stay at the source",
         {{0, 0, 2048, false}, {0, 2048, 2048, false}, {0, 4096, ~0ull, false}}, 2048},
        {"a run at the source's last cluster", {{2047, 0, 5, false}}, 1},
        {"a run starting at the source's end", {{2048, 0, 5, false}}, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(lcn_runs_clusters_on_source(r.runs, held), r.clusters);
    }
    EXPECT_EQ(lcn_runs_clusters_on_source({{0, 0, 5, false}}, 0), 0u);
}

TEST(EntryAccessors, SizesLengthsOffsetsWithinBounds) {
    // Header 0x32 gives 2 length bytes and 3 offset bytes, so the entry takes 1 + 2 + 3 = 6.
    const uint8_t e[] = {0x32, 0x34, 0x12, 0x78, 0x56, 0xF0};
    EXPECT_EQ(runlist_entry_size(e), 6u);
    EXPECT_EQ(runlist_entry_length(e, 6), 0x1234u);
    // The offset comes back as raw bits: 0xF0 has its top bit set, yet no sign is extended. A
    // caller that needs the delta must do that itself.
    EXPECT_EQ(runlist_entry_offset(e, 6), 0xF05678u);
    EXPECT_EQ(runlist_entry_length(e, 5), 0u);  // the entry does not fit
    EXPECT_EQ(runlist_entry_offset(e, 5), 0u);
    const uint8_t sparse[] = {0x01, 0x09};
    // 0 is the answer both for a missing offset field and for an entry that does not fit.
    EXPECT_EQ(runlist_entry_offset(sparse, 2), 0u);
    EXPECT_EQ(runlist_entry_length(sparse, 2), 9u);
    EXPECT_EQ(runlist_entry_size(nullptr), 0u);
    EXPECT_EQ(runlist_entry_length(nullptr, 10), 0u);
}

TEST(BufferIsZero, WordAndByteForms) {
    // 17 bytes are two 8-byte words and one left over, so both lengths below end on different
    // paths.
    uint8_t b[17] = {};
    EXPECT_TRUE(buffer_is_zero(b, 16));
    EXPECT_TRUE(buffer_is_zero(b, 17));
    EXPECT_TRUE(buffer_is_zero(nullptr, 10));
    b[16] = 1;
    // The byte at index 16 lies just past a length of 16 and must not be looked at.
    EXPECT_TRUE(buffer_is_zero(b, 16));
    EXPECT_FALSE(buffer_is_zero(b, 17));
    b[9] = 1;
    EXPECT_FALSE(buffer_is_zero(b, 16));
}

TEST(DataRunConstructors, FormsAndClear) {
    DATA_RUN placed(300, 4, 0x80, std::string("name"));
    // All ones means that no offset was read from an entry; 0 would look like a sparse one.
    EXPECT_EQ(placed.lcn_offset, ~0ull);
    EXPECT_EQ(placed.vcn, 0u);
    EXPECT_EQ(placed.attr_name, "name");
    const uint8_t data[] = {1, 2, 3};
    DATA_RUN res(data, 3, 0x80, std::string());
    EXPECT_EQ(res.resident, 1);
    EXPECT_EQ(res.resident_data, (bytes{1, 2, 3}));
    EXPECT_EQ(res.lcn_offset, ~0ull);
    // Resident data occupies no clusters, so the length in clusters is 0 and the bytes are held in
    // the run itself.
    EXPECT_EQ(res.length, 0u);
    DATA_RUN with_bytes(9, 1, 0x80, bytes{0x11, 0x01, 0x09}, std::string());
    EXPECT_EQ(with_bytes.entry_bytes.size(), 3u);
    with_bytes.clear();
    EXPECT_TRUE(with_bytes.entry_bytes.empty());
    EXPECT_EQ(with_bytes.attr_type, 0u);
    // clear drops the entry bytes and the type but keeps the position and length, so a cleared run
    // is not the same as a new one.
    EXPECT_EQ(with_bytes.lcn, 9u);
    EXPECT_EQ(with_bytes.length, 1u);
}

TEST(RunText, LcnRunForms) {
    std::ostringstream os;
    std::vector<LCN_RUN_EX> runs{{0x1234, 0x10, 8, false}, {0, 0x18, 4, true}};
    print_lcn_runs(os, runs);
    EXPECT_EQ(os.str(), "vcn: 0x00000010, lcn: 0x00001234\nvcn: 0x00000018, lcn: 0x00000000 (sparse)\n");
    os.str("");
    print_lcn_run(os, LCN_RUN(0x123456789ull, 0x100000002ull, 1, false));
    // Eight hex digits are printed from the low 32 bits, so 0x100000002 shows as 0x00000002.
    EXPECT_EQ(os.str(), "vcn: 0x00000002, lcn: 0x23456789");
    os.str("");
    print_lcn_run_ranges(os, runs);
    // The end is inclusive: 4660 + 8 - 1 = 4667. A sparse run is printed from its LCN 0, so 0->3
    // here names no real clusters.
    EXPECT_EQ(os.str(), "4660->4667, 0->3\n");
    os.str("");
    // The number base comes from the stream. os.str("") clears the text but not the format flags,
    // so hex stays on from here.
    os << std::hex;
    print_lcn_run_ranges(os, runs);
    EXPECT_EQ(os.str(), "1234->123b, 0->3\n");
    os.str("");
    print_lcn_run_ranges(os, {});
    EXPECT_EQ(os.str(), "\n");
}

TEST(RunText, DataRunForms) {
    std::vector<DATA_RUN> runs{DATA_RUN(256, 256, 16, 0, 0x80, 0, ""), DATA_RUN(240, 0, 4, 24, 0x80, 0, "")};
    std::ostringstream os;
    print_data_runs(os, runs);
    // The last LCN is 256 + 16 - 1 = 271. The second run has a stored offset of 0, so its LCN
    // lines are left out and the note is printed instead.
    EXPECT_EQ(os.str(),
              "lcn (start):       0x100 (256)\n"
              "lcn (stop):        0x10f (271)\n"
              "num_clusters:      0x10\n"
              "\n"
              "num_clusters:      0x4\n"
              "sparse cluster doesn't add to the LCN's but adds to the VCN\n"
              "\n");
    const uint8_t data[] = {'h', 'i'};
    os.str("");
    print_data_run(os, DATA_RUN(data, 2, 0x80, std::string()));
    // The 14 missing bytes of the 16-byte row are padded with three spaces each, which keeps the
    // text column in place.
    EXPECT_EQ(os.str(), "Data is Resident\n0000 0000:  68 69" + std::string(3 * 14 + 1, ' ') + "  hi\n");
    os.str("");
    print_data_run(os, DATA_RUN(nullptr, 0, 0x80, std::string()));
    // Without resident bytes the heading stands alone; no empty dump row follows.
    EXPECT_EQ(os.str(), "Data is Resident\n");
}
