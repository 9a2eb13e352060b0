/*
 * Builds boot sectors in memory, field by field, and checks the sizes and byte offsets that the
 * geometry functions derive from them for NTFS, exFAT, FAT16 and FAT32. The helpers fill a zeroed
 * 512-byte buffer and the tests pass its raw bytes on, so no disk or image is needed. Expected
 * offsets are mostly written as sums of their parts, which shows the on-disk layout being assumed.
 * Unusable input, such as a null pointer, a zero field or a size too large for 32 bits, is
 * expected to give 0 or false. The later tests cover signatures, string hashes and partition type
 * bytes.
 */
#include "disk/boot_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The buffer starts zeroed, so a field that a test does not set reads as 0. The setters store the
// lowest byte first, as boot sectors do, whatever the byte order of the host. They do not check
// the offset: the whole value must fit within the 512 bytes.
struct sector {
    uint8_t b[512] = {};
    void u8(size_t at, uint8_t v) { b[at] = v; }
    void u16(size_t at, uint16_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    }
    void u32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    }
};

sector ntfs(uint16_t bps, uint8_t spc, uint8_t per_record, uint8_t per_index) {
    sector s;
    // Copies eight bytes, without the terminating null, so the name ends just before the sector
    // size at offset 11.
    std::memcpy(s.b + 3, "NTFS    ", 8);
    s.u16(11, bps);
    s.u8(13, spc);
    s.u8(64, per_record);
    s.u8(68, per_index);
    return s;
}

// FAT boot sector: bytes per sector, sectors per cluster, reserved sectors,
// number of FATs, root entries, FAT16 size, heads, total sectors, FAT32 size, root cluster.
sector fat(uint16_t bps, uint8_t spc, uint16_t reserved, uint8_t fats, uint16_t root_entries, uint16_t fat16,
           uint16_t heads, uint32_t total, uint32_t fat32, uint32_t root_cluster) {
    // The bytes 0x55 0xAA at the end of the sector are not set, so the plausibility check has to
    // accept a sector without them.
    sector s;
    s.u16(11, bps);
    s.u8(13, spc);
    s.u16(14, reserved);
    s.u8(16, fats);
    s.u16(17, root_entries);
    s.u16(22, fat16);
    s.u16(26, heads);
    s.u32(32, total);
    s.u32(36, fat32);
    s.u32(44, root_cluster);
    return s;
}

}  // namespace

TEST(BootGeometry, NtfsClusterAndRecordSizes) {
    // Read as signed bytes, 0xF4 is -12 and 0xF6 is -10, and a negative value stands for a power
    // of two. The cluster is 2^12 sectors of 512 bytes, 2097152, and the file record is 2^10 =
    // 1024 bytes. boot_cluster_bytes takes the same byte as a plain count instead: 244 * 512 =
    // 124928.
    sector big = ntfs(512, 0xF4, 0xF6, 1);
    EXPECT_EQ(ntfs_cluster_bytes(big.b), 2097152u);
    EXPECT_EQ(boot_cluster_bytes(big.b), 124928u);
    EXPECT_EQ(get_file_record_size(big.b), 1024u);
    EXPECT_EQ(ntfs_index_record_bytes(big.b), 2097152u);

    // Small positive record sizes count clusters, so 2 gives 2 * 4096 = 8192 bytes. The index size
    // 0xF4 is a power of two in bytes, 2^12, and does not depend on the cluster size.
    sector plain = ntfs(512, 8, 2, 0xF4);
    EXPECT_EQ(ntfs_cluster_bytes(plain.b), 4096u);
    EXPECT_EQ(get_file_record_size(plain.b), 8192u);
    EXPECT_EQ(ntfs_index_record_bytes(plain.b), 4096u);
    // Values no 32-bit size can hold come out as 0; zero fields give 0.
    // (0x81 is 2^127 sectors; 0x80 is 128 sectors, the 64 KiB cluster
    // Windows and mkntfs write.)
    sector wild = ntfs(512, 0x81, 0x80, 0x7F);
    EXPECT_EQ(ntfs_cluster_bytes(wild.b), 0u);
    EXPECT_EQ(get_file_record_size(wild.b), 0u);
    EXPECT_EQ(ntfs_index_record_bytes(wild.b), 0u);
    EXPECT_EQ(ntfs_cluster_bytes(ntfs(512, 0x80, 0xF6, 1).b), 65536u);
    // 0xF8 is -8, so the cluster has 2^8 = 256 sectors, or 131072 bytes. 0x80 in the line before
    // stays a plain count of 128.
    EXPECT_EQ(ntfs_cluster_bytes(ntfs(512, 0xF8, 0xF6, 1).b), 131072u);
    sector zero;
    EXPECT_EQ(ntfs_cluster_bytes(zero.b), 0u);
    EXPECT_EQ(get_file_record_size(nullptr), 0u);
}

TEST(BootGeometry, Exfat) {
    sector s;
    s.u32(80, 2048);   // FAT offset
    s.u32(84, 100);    // FAT length
    s.u32(88, 4096);   // cluster heap
    s.u32(96, 5);      // root directory cluster
    // exFAT stores both sizes as shifts: 2^9 = 512 bytes per sector and 2^3 = 8 sectors per
    // cluster.
    s.u8(108, 9);
    s.u8(109, 3);
    EXPECT_EQ(exfat_bytes_per_sector(s.b), 512u);
    EXPECT_EQ(exfat_sectors_per_cluster(s.b), 8u);
    EXPECT_EQ(exfat_cluster_bytes(s.b), 4096u);
    // The argument is the start of the volume in bytes; two boot regions of 12 sectors add 24 *
    // 512 = 12288.
    EXPECT_EQ(exfat_boot_regions_end(1000), 13288u);
    EXPECT_EQ(exfat_fat_offset(s.b, 7), 2048u * 512 + 7);
    EXPECT_EQ(exfat_fat_bytes(s.b), 51200u);
    EXPECT_EQ(exfat_heap_offset(s.b, 1), 4096u * 512 + 1);
    EXPECT_EQ(exfat_heap_offset(s.b), 4096u * 512);
    // The first data cluster has number 2, so root cluster 5 lies three clusters past the start of
    // the heap.
    EXPECT_EQ(exfat_root_dir_offset(s.b, 0), 4096u * 512 + 3 * 4096);
    EXPECT_EQ(exfat_cluster_offset(s.b, 2), 4096u * 512);
    EXPECT_EQ(exfat_cluster_offset(s.b, 0), 0u);
    EXPECT_EQ(exfat_cluster_offset(s.b, 1), 0u);
    // Root clusters 0 and 1 are no data clusters; (root - 2) would wrap to
    // the clusters before the heap.
    s.u32(96, 1);
    EXPECT_EQ(exfat_root_dir_offset(s.b, 0), 0u);
    s.u32(96, 0);
    EXPECT_EQ(exfat_root_dir_offset(s.b, 7), 0u);
    s.u32(96, 5);
    // Beyond 4 GiB.
    EXPECT_EQ(exfat_cluster_offset(s.b, 2000000), 4096ull * 512 + 1999998ull * 4096);
    // A shift of 40 would give a sector size beyond 32 bits, so it comes out as 0, and the cluster
    // size built on it does too.
    s.u8(108, 40);
    EXPECT_EQ(exfat_bytes_per_sector(s.b), 0u);
    EXPECT_EQ(exfat_cluster_bytes(s.b), 0u);
}

TEST(BootGeometry, Fat16OneAndTwoFats) {
    sector one = fat(512, 4, 4, 1, 512, 200, 255, 409600, 0, 0);
    // An expected value of 0 passes here, 4 agrees with the sector and 8 does not.
    EXPECT_TRUE(fat_boot_sector_plausible(one.b, 0));
    EXPECT_TRUE(fat_boot_sector_plausible(one.b, 4));
    EXPECT_FALSE(fat_boot_sector_plausible(one.b, 8));
    EXPECT_EQ(fat_total_bytes(one.b), 409600ull * 512);
    EXPECT_EQ(fat_reserved_bytes(one.b), 2048u);
    EXPECT_EQ(fat16_fat_bytes(one.b), 102400u);
    // With a single FAT there is no second copy, and 0 says so. The root directory then follows
    // the first FAT directly.
    EXPECT_EQ(fat16_second_fat_offset(one.b), 0u);
    EXPECT_EQ(fat16_root_dir_offset(one.b), 2048u + 102400);
    // The root directory of FAT16 has a fixed size, 512 entries of 32 bytes, and cluster 2 begins
    // right after it.
    EXPECT_EQ(fat16_data_offset(one.b), 2048u + 102400 + 512 * 32);
    EXPECT_EQ(fat16_cluster_offset(one.b, 2), 2048u + 102400 + 512 * 32);
    EXPECT_EQ(fat16_cluster_offset(one.b, 3), 2048u + 102400 + 512 * 32 + 2048);
    EXPECT_EQ(fat16_cluster_offset(one.b, 0), 0u);

    sector two = fat(512, 4, 4, 2, 512, 200, 255, 409600, 0, 0);
    EXPECT_EQ(fat16_second_fat_offset(two.b), 2048u + 102400);
    EXPECT_EQ(fat16_root_dir_offset(two.b), 2048u + 2 * 102400);

    // Differs from the sector before only in its head count of 0, which is enough to make it
    // implausible.
    sector headless = fat(512, 4, 4, 2, 512, 200, 0, 409600, 0, 0);
    EXPECT_FALSE(fat_boot_sector_plausible(headless.b, 0));
    EXPECT_FALSE(fat_boot_sector_plausible(nullptr, 0));
}

TEST(BootGeometry, Fat32OffsetsAndCounts) {
    // 8 sectors per cluster, 32 reserved, 2 FATs of 1000 sectors, root cluster 2.
    sector s = fat(512, 8, 32, 2, 0, 0, 255, 20000000, 1000, 2);
    const uint64_t data = 32 * 512 + 2 * 1000 * 512;
    EXPECT_EQ(fat32_fat_bytes(s.b), 512000u);
    EXPECT_EQ(fat32_second_fat_offset(s.b), 32u * 512 + 512000);
    EXPECT_EQ(fat32_data_offset(s.b), data);
    EXPECT_EQ(fat32_root_dir_offset(s.b), data);
    // The base lies two clusters before the data area, so that base + n * 4096 gives the start of
    // cluster n without subtracting 2 first.
    EXPECT_EQ(fat32_cluster_base(s.b, 100), 100 + data - 2 * 4096);
    EXPECT_EQ(fat32_cluster_base(s.b), data - 2 * 4096);
    EXPECT_EQ(fat32_cluster_offset(s.b, 2), data);
    // Beyond 4 GiB the products stay exact.
    EXPECT_EQ(fat32_cluster_offset(s.b, 2000000), data + 1999998ull * 4096);
    // The two extra clusters stand for the unused numbers 0 and 1. The result here is 2499748,
    // which is one past the highest cluster number rather than the number of data clusters.
    EXPECT_EQ(fat32_cluster_count(s.b), (20000000ull * 512 - data + 2 * 4096) / 4096);
    s.u32(44, 0);
    EXPECT_EQ(fat32_root_dir_offset(s.b), 0u);
    s.u32(44, 1);
    EXPECT_EQ(fat32_root_dir_offset(s.b), 0u) << "not the cluster before the data area";
    s.u32(44, 7);
    EXPECT_EQ(fat32_root_dir_offset(s.b), data + 5 * 4096);
    // No cluster size, or metadata larger than the volume: no count.
    sector none = fat(512, 0, 32, 2, 0, 0, 255, 20000, 1000, 2);
    EXPECT_EQ(fat32_cluster_count(none.b), 0u);
    // 100 sectors are 51200 bytes, less than the 1040384 bytes before the data area, so an
    // unsigned subtraction would wrap to a huge count.
    sector tiny = fat(512, 8, 32, 2, 0, 0, 255, 100, 1000, 2);
    EXPECT_EQ(fat32_cluster_count(tiny.b), 0u);

    uint8_t entry[32] = {};
    // A directory entry splits the cluster number: the high half is at offset 20 and the low half
    // at 26, both with the lowest byte first.
    entry[20] = 0x34;
    entry[21] = 0x12;
    entry[26] = 0x78;
    entry[27] = 0x56;
    EXPECT_EQ(fat_dir_entry_first_cluster(entry), 0x12345678u);
}

TEST(BootGeometry, CeilDivAndSignatures) {
    EXPECT_EQ(ceil_div(4097, 4096), 2u);
    EXPECT_EQ(ceil_div(4096, 4096), 1u);
    EXPECT_EQ(ceil_div(0, 4096), 0u);
    // A divisor of 0 gives 0 instead of a division fault.
    EXPECT_EQ(ceil_div(123, 0), 0u);

    sector n = ntfs(512, 8, 0xF6, 1);
    EXPECT_TRUE(is_ntfs_boot_sector(n.b, 512));
    EXPECT_TRUE(is_ntfs_boot_sector(n.b, 12));
    // The name ends at byte 10, yet 11 bytes are refused and 12 accepted; the vector form keeps
    // the same limit.
    EXPECT_FALSE(is_ntfs_boot_sector(n.b, 11));
    EXPECT_FALSE(is_ntfs_boot_sector(nullptr, 512));
    EXPECT_TRUE(is_ntfs_boot_sector(std::vector<uint8_t>(n.b, n.b + 12)));
    EXPECT_FALSE(is_ntfs_boot_sector(std::vector<uint8_t>(n.b, n.b + 11)));

    const uint8_t hp[2] = {'H', '+'}, hx[2] = {'H', 'X'}, other[2] = {'+', 'H'};
    EXPECT_TRUE(is_hfs_signature(hp));
    EXPECT_TRUE(is_hfs_signature(hx));
    EXPECT_FALSE(is_hfs_signature(other));
    EXPECT_TRUE(is_hfsplus_signature(hp));
    EXPECT_FALSE(is_hfsplus_signature(hx));
    EXPECT_TRUE(is_hfsx_signature(hx));
    EXPECT_FALSE(is_hfsx_signature(hp));
    EXPECT_FALSE(is_hfs_signature(nullptr));
}

TEST(BootGeometry, StringHashes) {
    // The hash starts from 314159 and, for each character, multiplies by 37 and adds it. An empty
    // or negative length leaves the start value.
    EXPECT_EQ(string_hash("", 0), 314159u);
    EXPECT_EQ(string_hash("abc", -1), 314159u);
    EXPECT_EQ(string_hash("a", 1), 314159u * 37 + 97);
    // Bytes above 0x7F count as negative.
    EXPECT_EQ(string_hash("\xFF", 1), 314159u * 37 - 1);
    EXPECT_EQ(string_hash_mod("", 0), 0u);
    // The expected product wraps in 32 bits to 408678021 before the modulus is taken, so computing
    // it in 64 bits would give another result.
    EXPECT_EQ(string_hash_mod("a", 1), (97u * 314159269u) % 1000000007u);
    const std::string text = "The quick brown fox jumps over the lazy \xE9 dog, twice over";
    // The lengths fall below, on and just past multiples of 8, so both whole blocks and leftover
    // characters are compared with the plain hash.
    for (int32_t n : {1, 7, 8, 9, 16, 17, 40}) {
        EXPECT_EQ(string_hash_by8(text.data(), n), string_hash(text.data(), n)) << n;
    }
    EXPECT_EQ(parents_record_size(2, 3, 10, 4), 144u + 40 + 10 + 4);
    // Declared without an initializer, so the zeros have to come from the types themselves.
    zeroed_record_32 r32;
    zeroed_record_64 r64;
    for (uint8_t b : r32.bytes) EXPECT_EQ(b, 0);
    for (uint8_t b : r64.bytes) EXPECT_EQ(b, 0);
}

TEST(PartitionTypes, FamiliesByTypeByte) {
    struct family {
        const char* name;
        // This pointer type selects the overload that takes a type byte; the same names also
        // accept a pointer to a partition entry.
        bool (*test)(uint8_t);
        std::vector<uint8_t> types;
    };
    // The families overlap: 0x11 is listed for FAT12, FAT16 and NTFS, and 0x27 for NTFS and the
    // Linux family. A caller that tests several families therefore gets a result that depends on
    // its order.
    const family families[] = {
        {"fat12", is_fat12_type, {0x01, 0x11}},
        {"fat16", is_fat16_type, {0x04, 0x06, 0x08, 0x0E, 0x11, 0x14, 0x16, 0x1E, 0x24, 0x56, 0x64, 0x66,
                                  0x74, 0x76, 0x79, 0x7A, 0x7B, 0x84, 0x86, 0x90, 0x92, 0x9A, 0xB6, 0xC4,
                                  0xC6, 0xCE, 0xD4, 0xD6, 0xDE, 0xE4, 0xE5, 0xE6, 0xF2, 0xF4, 0xF6}},
        {"fat32", is_fat32_type, {0x0B, 0x0C, 0x12, 0x1B, 0x1C, 0x7C, 0x7D, 0x8B, 0x8C, 0x97, 0x98, 0xBB, 0xBC,
                                  0xCB, 0xCC, 0xD8}},
        {"ntfs", is_ntfs_type, {0x07, 0x11, 0x27, 0x87, 0xB7, 0xC7}},
        {"efi", is_efi_type, {0xEF}},
        {"apple", is_apple_type, {0xA8, 0xAB, 0xAC}},
        {"hfs", is_hfs_type, {0xAF}},
        {"vmware", is_vmware_type, {0xFB, 0xFC}},
        {"linux family", is_linux_family_type, {0x27, 0x41, 0x42, 0x43, 0x80, 0x81, 0x82, 0x83, 0x85, 0x86, 0x88,
                                                0x8E, 0x93, 0xC2, 0xC3, 0xCD, 0xE8, 0xF0, 0xF9, 0xFD, 0xFE}},
        {"linux", is_linux_type, {0x83}},
        {"extended", is_extended_type, {0x05, 0x0F, 0x15, 0x1F, 0x91, 0x98, 0xC5, 0xCF, 0xD5}},
    };
    // Every byte value: true exactly for the listed types.
    for (const auto& f : families) {
        // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
        for (int t = 0; t < 256; ++t) {
            bool listed = std::find(f.types.begin(), f.types.end(), uint8_t(t)) != f.types.end();
            EXPECT_EQ(f.test(uint8_t(t)), listed) << f.name << " " << t;
        }
    }
}

TEST(PartitionTypes, EntryFormReadsTheTypeAtOffsetFour) {
    // Byte 0 holds 0x80, which is no NTFS type, so reading the wrong byte would fail the first
    // check.
    uint8_t entry[16] = {0x80, 0, 0, 0, 0x07};
    EXPECT_TRUE(is_ntfs_type(entry));
    EXPECT_FALSE(is_fat32_type(entry));
    entry[4] = 0x0C;
    EXPECT_TRUE(is_fat32_type(entry));
    entry[4] = 0x01;
    EXPECT_TRUE(is_fat12_type(entry));
    entry[4] = 0x0E;
    EXPECT_TRUE(is_fat16_type(entry));
    entry[4] = 0xEF;
    EXPECT_TRUE(is_efi_type(entry));
    entry[4] = 0xAB;
    EXPECT_TRUE(is_apple_type(entry));
    entry[4] = 0xAF;
    EXPECT_TRUE(is_hfs_type(entry));
    entry[4] = 0xFB;
    EXPECT_TRUE(is_vmware_type(entry));
    entry[4] = 0x82;
    EXPECT_TRUE(is_linux_family_type(entry));
    entry[4] = 0x0F;
    EXPECT_TRUE(is_extended_type(entry));
    // A null entry belongs to no family and must not be read.
    const uint8_t* none = nullptr;
    EXPECT_FALSE(is_ntfs_type(none));
}
