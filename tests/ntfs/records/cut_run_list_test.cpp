// A run list whose last entry runs past its attribute: every reader that
// decodes it keeps the runs before the damage.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "disk/data_run.h"
#include "ntfs/collection/file_record_parse.h"
#include "ntfs/record_builder.h"
#include "ntfs/records/attr_records.h"
#include "ntfs/records/attribute_stats.h"
#include "ntfs/tools/record_dumps.h"
#include "ntfs/volume/run_reads.h"

namespace {

// A non-resident $DATA attribute of 6 clusters: LCN 100 for 4, LCN 116 for
// 2, then (when cut) an entry whose header claims 5 more bytes than the
// attribute holds.
std::vector<uint8_t> data_attribute(bool cut) {
    // In each entry the header's low digit is the number of length bytes and its high digit the
    // number of offset bytes. 0x11 0x04 0x64 is 4 clusters at LCN 100. The next offset is relative
    // to the run before: 100 + 0x10 gives 116.
    std::vector<uint8_t> pairs = {0x11, 0x04, 0x64, 0x11, 0x02, 0x10};
    if (cut) {
        // 0x32 asks for 2 length bytes and 3 offset bytes, but only 0x01 follows.
        pairs.push_back(0x32);
        pairs.push_back(0x01);
    } else {
        // A zero header byte ends a run list. Two bytes are added here as in the cut case, so both
        // attributes are 0x48 bytes long and differ only in how the list ends.
        pairs.push_back(0x00);
        pairs.push_back(0x00);
    }
    std::vector<uint8_t> a(0x40 + pairs.size(), 0);
    recb::put32(a, 0, 0x80);
    recb::put32(a, 4, uint32_t(a.size()));
    a[8] = 1;
    // The last VCN: 6 clusters are numbered 0 to 5.
    recb::put64(a, 0x18, 5);
    recb::put16(a, 0x20, 0x40);
    recb::put64(a, 0x28, 6 * 4096);
    recb::put64(a, 0x30, 6 * 4096);
    recb::put64(a, 0x38, 6 * 4096);
    std::copy(pairs.begin(), pairs.end(), a.begin() + 0x40);
    return a;
}

const std::vector<LCN_RUN_EX> first_runs = {{100, 0, 4, false}, {116, 4, 2, false}};

}  // namespace

TEST(CutRunList, EveryDecoderKeepsTheRunsBeforeTheDamage) {
    for (const bool cut : {true, false}) {
        SCOPED_TRACE(cut ? "cut mid-entry" : "ended cleanly");
        const std::vector<uint8_t> a = data_attribute(cut);
        const uint32_t n = uint32_t(a.size());

        std::vector<DATA_RUN> runs;
        // Starts as the opposite of what is expected, so the check below fails if the decoder
        // leaves the flag untouched, whether the list is cut or whole.
        bool said_cut = !cut;
        ASSERT_TRUE(decode_data_runs(a.data(), n, runs, said_cut));
        EXPECT_EQ(said_cut, cut);
        std::vector<LCN_RUN_EX> lcn;
        data_runs_to_lcn_runs(runs, lcn);
        EXPECT_EQ(lcn, first_runs);
        runs.clear();
        EXPECT_TRUE(decode_data_runs(a.data(), n, runs));
        EXPECT_EQ(runs.size(), 2u);

        std::vector<DATA_RUN> volume_runs;
        // No volume is passed, so the runs have to come from the attribute's bytes alone.
        ASSERT_TRUE(decode_runlist(nullptr, a.data(), n, volume_runs, 0x80, true));
        ASSERT_EQ(volume_runs.size(), 2u);
        EXPECT_EQ(volume_runs[1].lcn, 116u);
        EXPECT_EQ(volume_runs[1].length, 2u);

        std::vector<_cluster_run> cluster_runs;
        ASSERT_TRUE(decode_cluster_runs(a.data(), n, cluster_runs));
        std::vector<LCN_RUN_EX> from_clusters;
        _cluster_run::_generate_lcn_list(cluster_runs, from_clusters);
        EXPECT_EQ(from_clusters, first_runs);

        _test_attribute_stats stats;
        ASSERT_TRUE(attribute_stats_from_header(stats, 0, 0, a.data(), n));
        EXPECT_EQ(stats.runs, first_runs);

        const NTFS_ATTRIBUTE_HEADER_EX header(a.data(), n);
        EXPECT_EQ(header.runs, first_runs);

        std::ostringstream dump;
        dump_attribute_runs(dump, a.data(), n);
        EXPECT_NE(dump.str().find("lcn (start):       0x64 (100)\n"), std::string::npos) << dump.str();
        EXPECT_NE(dump.str().find("lcn (start):       0x74 (116)\n"), std::string::npos) << dump.str();
    }
}
