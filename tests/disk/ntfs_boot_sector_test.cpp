/*
 * Checks the sizes and counts worked out from an NTFS boot sector, using sectors built in memory.
 * Each boot holds the few fields the reader needs, and its view goes to read_ntfs_boot_geometry,
 * whose result is compared with figures worked out by hand. The one-byte cluster size code is also
 * tested by itself.
 */
#include "disk/ntfs_boot_sector.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Bytes not set here stay zero, the last two of the sector included, and the reads below still
// succeed.
struct boot {
    uint8_t b[512] = {};
    boot(uint16_t bps, uint8_t spc, uint8_t per_record, uint8_t per_index) {
        std::memcpy(b + 3, "NTFS    ", 8);
        b[11] = uint8_t(bps);
        b[12] = uint8_t(bps >> 8);
        b[13] = spc;
        b[64] = per_record;
        b[68] = per_index;
        const uint64_t total = 0x100000, mft = 4, mirr = 2;
        // Low byte first: 0x100000 puts 0x10 into b[42] and leaves the other seven bytes of that
        // field zero.
        for (int i = 0; i < 8; ++i) {
            b[40 + i] = uint8_t(total >> (8 * i));
            b[48 + i] = uint8_t(mft >> (8 * i));
            b[56 + i] = uint8_t(mirr >> (8 * i));
        }
    }
    byte_view view() const { return byte_view(b, sizeof b); }
};

}  // namespace

// The byte mkntfs and Windows write for each cluster size: a count up to
// 0x80, a power of two above it.
TEST(NtfsBootSector, SectorsPerClusterByte) {
    struct spc_case {
        uint8_t byte;
        uint32_t sectors;
    };
    // Above 0x80 the byte is a negative signed exponent: 0xF8 is -8, so 2^8 = 256 sectors. 0xE1
    // gives 2^31, the largest that fits 32 bits; 0xE0 and 0x81 would go beyond and give 0.
    for (const spc_case c : {spc_case{0, 0}, {1, 1}, {8, 8}, {0x40, 0x40}, {0x80, 128}, {0xF8, 256}, {0xF7, 512},
                             {0xF4, 4096}, {0xE1, 1u << 31}, {0xE0, 0}, {0x81, 0}, {0xFF, 2}}) {
        SCOPED_TRACE(int(c.byte));
        EXPECT_EQ(ntfs_sectors_per_cluster(c.byte), c.sectors);
    }
}

TEST(NtfsBootSector, GeometryOfEachClusterSize) {
    struct geometry_case {
        uint16_t bps;
        uint8_t spc;
        uint8_t per_record, per_index;
        uint64_t cluster;
        uint32_t record, index;
    };
    // Record and index bytes below 0x80 count clusters: 0x7F of 1024 bytes is 130048. From 0x80 up
    // they are exponents of a size in bytes, so 0xF6 (-10) is 1024 for any cluster size.
    for (const geometry_case c : {geometry_case{512, 8, 0xF6, 1, 4096, 1024, 4096},
                                  {512, 0x80, 0xF6, 0xF4, 65536, 1024, 4096},
                                  {512, 0xF8, 0xF6, 0xF4, 131072, 1024, 4096},
                                  {512, 0xF7, 0xF6, 0xF4, 262144, 1024, 4096},
                                  {512, 0xF4, 0xF6, 0xF4, 2097152, 1024, 4096},
                                  {4096, 1, 0xF4, 1, 4096, 4096, 4096},
                                  {512, 2, 2, 0x7F, 1024, 2048, 130048},
                                  {512, 8, 0x80, 0xE0, 4096, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.bps << " " << int(c.spc));
        const boot s(c.bps, c.spc, c.per_record, c.per_index);
        ntfs_boot_geometry g;
        // Succeeds for the last row too, so a true result doesn't promise sizes other than zero.
        ASSERT_TRUE(read_ntfs_boot_geometry(s.view(), g));
        EXPECT_EQ(g.bytes_per_sector, c.bps);
        EXPECT_EQ(g.cluster_bytes, c.cluster);
        EXPECT_EQ(g.record_bytes, c.record);
        EXPECT_EQ(g.index_block_bytes, c.index);
        EXPECT_EQ(g.total_sectors, 0x100000u);
        EXPECT_EQ(g.total_clusters, 0x100000u / g.sectors_per_cluster);
        EXPECT_EQ(g.mft_lcn, 4u);
        EXPECT_EQ(g.mftmirr_lcn, 2u);
    }
}

TEST(NtfsBootSector, RefusesShortOrForeignSectors) {
    boot s(512, 8, 0xF6, 1);
    ntfs_boot_geometry g;
    EXPECT_FALSE(read_ntfs_boot_geometry(byte_view(s.b, 511), g));
    EXPECT_EQ(g.cluster_bytes, 0u);
    std::memcpy(s.b + 3, "EXFAT   ", 8);
    EXPECT_FALSE(read_ntfs_boot_geometry(s.view(), g));
    // The constructor still writes the NTFS name, so this sector is accepted, and a cluster size
    // of zero has to give zero clusters, not a division by zero.
    boot zero(0, 0, 0, 0);
    ASSERT_TRUE(read_ntfs_boot_geometry(zero.view(), g));
    EXPECT_EQ(g.cluster_bytes, 0u);
    EXPECT_EQ(g.total_clusters, 0u);
}
