// Files inside a snapshot: where a byte of a file the runs place lies on the
// volume, counted in 64 bits over runs of 2^32 clusters and more.
#include <gtest/gtest.h>

#include <vector>

#include "ntfs/volume/ntfs_volume.h"
#include "vss/vss_container.h"

namespace {

_cluster_run placed(int64_t lcn, uint64_t length, uint64_t vcn) {
    _cluster_run r;
    r.lcn = lcn;
    r.offset = uint64_t(lcn);
    r.length = length;
    r.vcn = vcn;
    return r;
}

}  // namespace

TEST(VssSnapshotFiles, RecordPlacesBehindALongRun) {
    vss_container c;
    c.volume = new CNtfs();
    c.volume->m_cluster_size = 4096;
    ASSERT_EQ(c.volume->get_mft_record_size(), 1024u);
    const uint64_t long_run = (1ull << 32) + 2;
    const std::vector<_cluster_run> runs = {placed(10, long_run, 0), placed(1000, 5, long_run)};
    struct row {
        uint64_t record;
        bool found;
        uint64_t at;
    } rows[] = {
        // Four records to a cluster: cluster 2^32 + 1 is the long run's last.
        {4 * ((1ull << 32) + 1) + 1, true, (10 + (1ull << 32) + 1) * 4096 + 1024},
        // Cluster 2^32 + 3 is the second run's second: taken low, it would be
        // the long run's cluster 3.
        {4 * ((1ull << 32) + 3), true, 1001ull * 4096},
        {4 * (long_run + 5), false, 0},
        {~0ull / 2, false, 0},
    };
    for (const row& r : rows) {
        uint64_t at = 7;
        EXPECT_EQ(vss_file_offset_to_volume_offset(c, at, r.record, runs), r.found) << r.record;
        if (r.found) {
            EXPECT_EQ(at, r.at) << r.record;
        }
    }
}
