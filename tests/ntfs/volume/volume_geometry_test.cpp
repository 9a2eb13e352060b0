// Geometry computed from boot sectors and record 0 of small volumes built
// here byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ntfs/volume/ntfs_volume.h"
#include "support/test_support.h"

namespace {

void put(std::string& b, size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = char(v >> (8 * i));
}

struct layout {
    uint16_t bytes_per_sector;
    uint8_t sectors_per_cluster;
    int8_t clusters_per_record;
    uint32_t record_size;   // as record 0 says (bytes allocated, its array count)
    uint64_t mft_lcn;
    uint16_t mft_clusters;  // one $DATA run
};

// A volume of 64 clusters whose record 0 has one $DATA run and whose other
// records are empty FILE records.
std::string make_volume(const layout& l) {
    const uint64_t cluster = uint64_t(l.bytes_per_sector) * l.sectors_per_cluster;
    const uint64_t clusters = 64 > l.mft_lcn + l.mft_clusters ? 64 : l.mft_lcn + l.mft_clusters + 1;
    std::string v(size_t(clusters * cluster), '\0');
    std::memcpy(&v[3], "NTFS    ", 8);
    put(v, 11, l.bytes_per_sector, 2);
    v[13] = char(l.sectors_per_cluster);
    put(v, 40, clusters * l.sectors_per_cluster, 8);
    put(v, 48, l.mft_lcn, 8);
    put(v, 56, 2, 8);
    v[64] = char(l.clusters_per_record);
    put(v, 72, 0x1122334455667788ull, 8);
    const uint64_t mft = l.mft_lcn * cluster;
    const uint64_t records = uint64_t(l.mft_clusters) * cluster / l.record_size;
    for (uint64_t n = 0; n < records; ++n) {
        const size_t r = size_t(mft + n * l.record_size);
        std::memcpy(&v[r], "FILE", 4);
        put(v, r + 4, 48, 2);
        put(v, r + 6, l.record_size / 512 + 1, 2);
        put(v, r + 20, 72, 2);  // after an array of up to 9 entries
        put(v, r + 22, 1, 2);
        put(v, r + 28, l.record_size, 4);
        size_t a = r + 72;
        if (n == 0) {
            // $DATA, non-resident, one run of mft_clusters at mft_lcn.
            put(v, a, 0x80, 4);
            put(v, a + 4, 0x48, 4);
            v[a + 8] = 1;
            put(v, a + 0x18, l.mft_clusters - 1, 8);
            put(v, a + 0x20, 0x40, 2);
            put(v, a + 0x28, l.mft_clusters * cluster, 8);
            put(v, a + 0x30, l.mft_clusters * cluster, 8);
            put(v, a + 0x38, l.mft_clusters * cluster, 8);
            v[a + 0x40] = 0x32;
            put(v, a + 0x41, l.mft_clusters, 2);
            put(v, a + 0x43, l.mft_lcn, 3);
            a += 0x48;
        }
        put(v, a, 0xFFFFFFFF, 4);
        put(v, r + 24, a + 8 - r, 4);
        // Protect the sector tails as a volume would.
        const uint16_t usn = 7;
        put(v, r + 48, usn, 2);
        for (uint32_t s = 1; s <= l.record_size / 512; ++s) {
            std::memcpy(&v[r + 48 + 2 * s], &v[r + s * 512 - 2], 2);
            put(v, r + s * 512 - 2, usn, 2);
        }
    }
    return v;
}

TEST(VolumeGeometry, ComputedValues) {
    struct row {
        const char* name;
        layout l;
        uint32_t record_size;
        int32_t clusters_per_record;
        uint64_t records;
    };
    const row rows[] = {
        {"1 KiB records on 4 KiB clusters", {512, 8, int8_t(0xF6), 1024, 4, 4}, 1024, 0, 16},
        {"4 KiB records on 8 KiB clusters", {512, 16, int8_t(0xF4), 4096, 2, 2}, 4096, 0, 4},
        {"512-byte clusters, 1000 of them", {512, 1, int8_t(0xF6), 1024, 8, 1000}, 1024, 2, 500},
        {"record 0 larger than the boot sector says", {512, 8, int8_t(0xF6), 4096, 4, 4}, 4096, 0, 4},
        {"4096-byte sectors", {4096, 1, int8_t(0xF4), 4096, 4, 4}, 4096, 1, 4},
    };
    for (const auto& r : rows) {
        vok_test::temp_dir dir;
        const std::string path = dir.write("v.img", make_volume(r.l));
        CNtfs v(path, false, false, 33);
        uint64_t pos = 0;
        ASSERT_TRUE(v.validate(&pos)) << r.name;
        EXPECT_EQ(pos, r.l.mft_lcn * r.l.bytes_per_sector * r.l.sectors_per_cluster) << r.name;
        EXPECT_EQ(v.get_mft_record_size(), r.record_size) << r.name;
        EXPECT_EQ(v.m_mft_cluster_per_record_fixed, r.clusters_per_record) << r.name;
        EXPECT_EQ(v.get_record_count(), r.records) << r.name;
        EXPECT_EQ(v.get_serial_number(), 0x1122334455667788ull);
        // Every record of the map reads and fixes up; the next one maps nowhere.
        for (uint64_t n = 0; n < r.records; ++n) {
            uint8_t* b = nullptr;
            uint32_t len = 0;
            ASSERT_TRUE(v.read_file_record(n, &b, &pos, &len, true)) << r.name << " record " << n;
            EXPECT_EQ(b[r.record_size - 2], 0) << r.name;  // the tail came back from the array
            delete[] b;
        }
        EXPECT_EQ(v.get_record_byte_offset(r.records), 0u) << r.name;
    }
}

}  // namespace
