/*
 * Computes sizes, region offsets and cluster counts from fixed byte positions of a raw boot
 * sector. The helpers in the anonymous namespace form single fields and products in 64 bits; the
 * exported functions add them up into offsets, turning away a null sector before a byte of it is
 * read. Nothing is kept between calls, so they may be made in any order. The remaining functions
 * answer signature, string-hash and partition-type questions from the bytes the caller hands over.
 */
#include "disk/boot_geometry.h"

#include "disk/ntfs_boot_sector.h"
#include "util/bytes/le_read.h"

#include <algorithm>
#include <initializer_list>

namespace {

// A size beyond 32 bits becomes 0 instead of its low half, so 0x100001000 can not pass for a
// cluster of 4096 bytes.
inline uint32_t fit32(uint64_t v) { return v > 0xFFFFFFFFull ? 0 : uint32_t(v); }
// Shifting a 64-bit value by 64 or more is undefined in C++, so such an exponent gives 0.
inline uint64_t pow2(unsigned n) { return n < 64 ? (uint64_t(1) << n) : 0; }

// Returned as 64 bits so that the products built on it below are not cut to 32.
uint64_t bps(const uint8_t* bs) { return le::u16(bs + 11); }

// Bytes per cluster with the NTFS reading of the sectors-per-cluster byte.
uint64_t ntfs_cluster64(const uint8_t* bs) { return bps(bs) * ntfs_sectors_per_cluster(bs[13]); }

// The size byte is signed: 0xF6 is -10 and gives 2^10 = 1024 bytes whatever the cluster size,
// while 2 with clusters of 4096 gives 8192. From -32 down the power no longer fits 32 bits and the
// answer is 0.
uint32_t ntfs_record_bytes(const uint8_t* bs, unsigned field) {
    if (!bs) return 0;
    int8_t n = int8_t(bs[field]);
    if (n < 0) return fit32(pow2(unsigned(-int(n))));
    return fit32(uint64_t(n) * ntfs_cluster64(bs));
}

// exFAT shifts of 32 or more give 0.
uint64_t shift_value(uint8_t shift) { return shift < 32 ? (uint64_t(1) << shift) : 0; }
// The byte is an exponent: 9 means sectors of 512 bytes.
uint64_t exfat_b(const uint8_t* bs) { return shift_value(bs[108]); }
uint64_t exfat_s(const uint8_t* bs) { return shift_value(bs[109]); }

uint64_t fat_reserved(const uint8_t* bs) { return uint64_t(le::u16(bs + 14)) * bps(bs); }
uint64_t fat_cluster(const uint8_t* bs) { return uint64_t(bs[13]) * bps(bs); }
// A FAT count other than 1, 0 included, is taken as two FATs.
uint64_t fat_count_factor(const uint8_t* bs) { return bs[16] == 1 ? 1 : 2; }
uint64_t fat16_one_fat(const uint8_t* bs) { return uint64_t(le::u16(bs + 22)) * bps(bs); }
uint64_t fat32_one_fat(const uint8_t* bs) { return uint64_t(le::u32(bs + 36)) * bps(bs); }
uint64_t fat16_area(const uint8_t* bs) { return fat_count_factor(bs) * fat16_one_fat(bs); }
uint64_t fat32_area(const uint8_t* bs) { return fat_count_factor(bs) * fat32_one_fat(bs); }
// A directory entry takes 32 bytes, so 512 root entries fill 16384.
uint64_t fat_root_entries_bytes(const uint8_t* bs) { return uint64_t(le::u16(bs + 17)) * 32; }

bool in_list(uint8_t t, std::initializer_list<uint8_t> list) {
    return std::find(list.begin(), list.end(), t) != list.end();
}

}  // namespace

// ------------------------------------------------------------------ NTFS

uint32_t ntfs_cluster_bytes(const uint8_t* bs) { return bs ? fit32(ntfs_cluster64(bs)) : 0; }
uint32_t boot_cluster_bytes(const uint8_t* bs) { return bs ? fit32(fat_cluster(bs)) : 0; }
uint32_t get_file_record_size(const uint8_t* bs) { return ntfs_record_bytes(bs, 64); }
uint32_t ntfs_index_record_bytes(const uint8_t* bs) { return ntfs_record_bytes(bs, 68); }

// ------------------------------------------------------------------ exFAT

uint32_t exfat_bytes_per_sector(const uint8_t* bs) { return bs ? fit32(exfat_b(bs)) : 0; }
uint32_t exfat_sectors_per_cluster(const uint8_t* bs) { return bs ? fit32(exfat_s(bs)) : 0; }
uint32_t exfat_cluster_bytes(const uint8_t* bs) {
    // The two shifts are judged by their sum, since each may be below 32 while the product is not.
    // Shifts of 9 and 3 give 4096.
    if (!bs || unsigned(bs[108]) + unsigned(bs[109]) >= 32) return 0;
    return (uint32_t(1) << bs[109]) << bs[108];
}
uint64_t exfat_boot_regions_end(uint64_t offset) { return offset + 24 * 512; }
// The field counts sectors from the start of the volume; base moves the result to the volume's
// place on the device. A null sector gives 0, not base.
uint64_t exfat_fat_offset(const uint8_t* bs, uint64_t base) {
    return bs ? uint64_t(le::u32(bs + 80)) * exfat_b(bs) + base : 0;
}
uint64_t exfat_fat_bytes(const uint8_t* bs) { return bs ? uint64_t(le::u32(bs + 84)) * exfat_b(bs) : 0; }
uint64_t exfat_heap_offset(const uint8_t* bs, uint64_t base) {
    return bs ? uint64_t(le::u32(bs + 88)) * exfat_b(bs) + base : 0;
}
uint64_t exfat_root_dir_offset(const uint8_t* bs, uint64_t base) {
    if (!bs) return 0;
    uint64_t root = le::u32(bs + 96);
    if (root < 2) return 0;  // no data cluster: (root - 2) would wrap to just before the heap
    // Cluster 2 is the first of the heap. With 512-byte sectors, 8 sectors a cluster, the heap at
    // sector 4096 and the root at cluster 5, this is 2097152 + 3 * 4096 = 2109440, plus base.
    return uint64_t(le::u32(bs + 88)) * exfat_b(bs) + (root - 2) * exfat_s(bs) * exfat_b(bs) + base;
}
// Takes no base, so the offset counts from the start of the volume, unlike the exFAT offsets
// above.
uint64_t exfat_cluster_offset(const uint8_t* bs, uint32_t cluster) {
    if (!bs || cluster < 2) return 0;
    return uint64_t(le::u32(bs + 88)) * exfat_b(bs) + uint64_t(cluster - 2) * exfat_cluster_bytes(bs);
}

// ------------------------------------------------------------------ FAT

bool fat_boot_sector_plausible(const uint8_t* bs, uint8_t expected) {
    if (!bs) return false;
    uint8_t s = bs[13];
    // Bytes 26 and 27 hold the head count of the FAT parameter block; zero there or in the
    // sectors-per-cluster byte rules the sector out.
    if (le::u16(bs + 26) == 0 || s == 0) return false;
    // An expected value of 0 accepts whatever nonzero cluster size the sector has.
    return expected == 0 || s == expected;
}
uint64_t fat_total_bytes(const uint8_t* bs) { return bs ? uint64_t(le::u32(bs + 32)) * bps(bs) : 0; }
uint64_t fat_reserved_bytes(const uint8_t* bs) { return bs ? fat_reserved(bs) : 0; }
uint64_t fat16_fat_bytes(const uint8_t* bs) { return bs ? fat16_one_fat(bs) : 0; }
uint64_t fat32_fat_bytes(const uint8_t* bs) { return bs ? fat32_one_fat(bs) : 0; }
uint64_t fat16_second_fat_offset(const uint8_t* bs) {
    // With a single FAT there is no second one to point to, so the answer is 0.
    if (!bs || bs[16] == 1) return 0;
    return fat_reserved(bs) + fat16_one_fat(bs);
}
uint64_t fat32_second_fat_offset(const uint8_t* bs) {
    if (!bs || bs[16] == 1) return 0;
    return fat_reserved(bs) + fat32_one_fat(bs);
}
uint64_t fat16_root_dir_offset(const uint8_t* bs) { return bs ? fat_reserved(bs) + fat16_area(bs) : 0; }
uint64_t fat16_data_offset(const uint8_t* bs) {
    // The fixed root directory lies between the FATs and cluster 2. One reserved sector of 512
    // bytes, two FATs of 200 sectors and 512 entries give 512 + 204800 + 16384 = 221696.
    return bs ? fat16_root_dir_offset(bs) + fat_root_entries_bytes(bs) : 0;
}
uint64_t fat32_data_offset(const uint8_t* bs) { return bs ? fat_reserved(bs) + fat32_area(bs) : 0; }
uint64_t fat32_root_dir_offset(const uint8_t* bs) {
    if (!bs) return 0;
    uint64_t root = le::u32(bs + 44);
    if (root < 2) return 0;  // 0 and 1 name no data cluster
    return fat32_data_offset(bs) + (root - 2) * bs[13] * bps(bs);
}
uint64_t fat32_cluster_base(const uint8_t* bs, uint64_t base) {
    if (!bs) return 0;
    // The place cluster 0 would have, so that base + n * cluster size is right for a cluster
    // number n used as it stands. With data at 1048576 and clusters of 4096 this is 1040384, and
    // cluster 2 lands on 1048576 again. Should the subtraction wrap, adding n clusters in 64 bits
    // wraps it back.
    return base + fat32_data_offset(bs) - 2 * fat_cluster(bs);
}
uint64_t fat32_cluster_count(const uint8_t* bs) {
    if (!bs) return 0;
    uint64_t c = fat_cluster(bs);
    if (c == 0) return 0;
    // Two clusters are added so that the quotient counts the reserved numbers 0 and 1: 100
    // clusters of space with 10 of metadata give 92.
    uint64_t total = fat_total_bytes(bs) + 2 * c;
    uint64_t meta = fat_reserved(bs) + fat32_area(bs);
    // Tested before the subtraction, which would wrap to a huge count.
    if (meta > total) return 0;
    return (total - meta) / c;
}
uint64_t fat32_cluster_offset(const uint8_t* bs, uint32_t cluster) {
    if (!bs || cluster < 2) return 0;
    return fat_reserved(bs) + fat32_area(bs) + uint64_t(cluster - 2) * fat_cluster(bs);
}
uint64_t fat16_cluster_offset(const uint8_t* bs, uint32_t cluster) {
    if (!bs || cluster < 2) return 0;
    return fat_reserved(bs) + fat16_area(bs) + fat_root_entries_bytes(bs) + uint64_t(cluster - 2) * fat_cluster(bs);
}
// The number is stored in two halves, the high one at 20 and the low one at 26: 0x0001 and 0x0005
// give 0x00010005.
uint32_t fat_dir_entry_first_cluster(const uint8_t* entry) {
    if (!entry) return 0;
    return (uint32_t(le::u16(entry + 20)) << 16) + le::u16(entry + 26);
}

// ------------------------------------------------------------------ other

uint64_t ceil_div(uint64_t a, uint32_t b) {
    if (b == 0) return 0;
    // Adding the remainder's 1 afterwards avoids the overflow that a + b - 1 could have near the
    // top of 64 bits. 10 / 4 gives 3.
    return a / b + (a % b ? 1 : 0);
}

bool is_ntfs_boot_sector(const uint8_t* bytes, uint64_t length) {
    return bytes && length >= 12 && std::memcmp(bytes + 3, "NTFS    ", 8) == 0;
}
// An empty vector has length 0 and answers false without a byte being read.
bool is_ntfs_boot_sector(const std::vector<uint8_t>& bytes) { return is_ntfs_boot_sector(bytes.data(), bytes.size()); }

// 11080 is 0x2B48, which in little-endian order is the bytes 'H' and '+'; 22600 below is 0x5848,
// 'H' and 'X'.
bool is_hfsplus_signature(const uint8_t* s) { return s && le::u16(s) == 11080; }
bool is_hfsx_signature(const uint8_t* s) { return s && le::u16(s) == 22600; }
bool is_hfs_signature(const uint8_t* s) { return is_hfsplus_signature(s) || is_hfsx_signature(s); }

uint32_t string_hash(const char* chars, int32_t length) {
    uint32_t h = 314159;
    if (!chars) return h;
    // Characters count as signed, so byte 0xFF adds -1, and the sum wraps modulo 2^32. "A" gives
    // 314159 * 37 + 65 = 11623948. string_hash_by8 must keep both rules to give equal values.
    for (int32_t i = 0; i < length; ++i) h = h * 37 + uint32_t(int32_t(int8_t(chars[i])));
    return h;
}

uint32_t string_hash_by8(const char* chars, int32_t length) {
    uint32_t h = 314159;
    if (!chars || length < 1) return h;
    uint32_t p[9] = {1};
    for (int i = 1; i <= 8; ++i) p[i] = p[i - 1] * 37;
    int32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        // Eight steps of h * 37 + c multiplied out: the old hash is weighted by 37^8, the first
        // character by 37^7 and the eighth by 1. Wrapping modulo 2^32 does not disturb the
        // equality.
        uint32_t step = h * p[8];
        for (int j = 0; j < 8; ++j) step += uint32_t(int32_t(int8_t(chars[i + j]))) * p[7 - j];
        h = step;
    }
    // The last one to seven characters take the plain step.
    for (; i < length; ++i) h = h * 37 + uint32_t(int32_t(int8_t(chars[i])));
    return h;
}

uint32_t string_hash_mod(const char* chars, int32_t length) {
    if (!chars || length < 1) return 0;
    // Starts from 0, not from 314159, so its values can not be compared with those of string_hash.
    uint32_t h = 0;
    for (int32_t i = 0; i < length; ++i) h = h * 37 + uint32_t(int32_t(int8_t(chars[i])));
    // The product wraps at 32 bits before the remainder is taken, and widening it would change the
    // values. For "A", 65 * 314159269 wraps to 3240483301 and leaves 240483280.
    return (h * 314159269u) % 1000000007u;
}

uint64_t parents_record_size(uint64_t parent_refs, uint64_t map_entries, uint64_t utf8_name_bytes,
                             uint64_t wide_name_chars) {
    // One parent, two map entries, 10 name bytes and 5 wide characters give 144 + 24 + 10 + 5 =
    // 183.
    return 144 + 8 * (parent_refs + map_entries) + utf8_name_bytes + wide_name_chars;
}

// ------------------------------------------------------------------ types

bool is_fat12_type(uint8_t t) { return in_list(t, {0x01, 0x11}); }
// 0x11 is also in the FAT12 and NTFS lists and 0x86 in the Linux family, so the order in which a
// caller asks decides the answer.
bool is_fat16_type(uint8_t t) {
    return in_list(t, {0x04, 0x06, 0x08, 0x0E, 0x11, 0x14, 0x16, 0x1E, 0x24, 0x56, 0x64, 0x66,
                       0x74, 0x76, 0x79, 0x7A, 0x7B, 0x84, 0x86, 0x90, 0x92, 0x9A, 0xB6, 0xC4,
                       0xC6, 0xCE, 0xD4, 0xD6, 0xDE, 0xE4, 0xE5, 0xE6, 0xF2, 0xF4, 0xF6});
}
// 0x98 is in the extended list too.
bool is_fat32_type(uint8_t t) {
    return in_list(t, {0x0B, 0x0C, 0x12, 0x1B, 0x1C, 0x7C, 0x7D, 0x8B, 0x8C, 0x97, 0x98, 0xBB, 0xBC, 0xCB, 0xCC, 0xD8});
}
bool is_ntfs_type(uint8_t t) { return in_list(t, {0x07, 0x11, 0x27, 0x87, 0xB7, 0xC7}); }
bool is_efi_type(uint8_t t) { return t == 0xEF; }
bool is_apple_type(uint8_t t) { return in_list(t, {0xA8, 0xAB, 0xAC}); }
bool is_hfs_type(uint8_t t) { return t == 0xAF; }
bool is_vmware_type(uint8_t t) { return in_list(t, {0xFB, 0xFC}); }
bool is_linux_family_type(uint8_t t) {
    return in_list(t, {0x27, 0x41, 0x42, 0x43, 0x80, 0x81, 0x82, 0x83, 0x85, 0x86, 0x88,
                       0x8E, 0x93, 0xC2, 0xC3, 0xCD, 0xE8, 0xF0, 0xF9, 0xFD, 0xFE});
}
bool is_linux_type(uint8_t t) { return t == 0x83; }
bool is_extended_type(uint8_t t) { return in_list(t, {0x05, 0x0F, 0x15, 0x1F, 0x91, 0x98, 0xC5, 0xCF, 0xD5}); }

// The overloads from here on take a partition entry; a null one belongs to no family.
bool is_fat12_type(const uint8_t* e) { return e && is_fat12_type(e[4]); }
bool is_fat16_type(const uint8_t* e) { return e && is_fat16_type(e[4]); }
bool is_fat32_type(const uint8_t* e) { return e && is_fat32_type(e[4]); }
bool is_ntfs_type(const uint8_t* e) { return e && is_ntfs_type(e[4]); }
bool is_efi_type(const uint8_t* e) { return e && is_efi_type(e[4]); }
bool is_apple_type(const uint8_t* e) { return e && is_apple_type(e[4]); }
bool is_hfs_type(const uint8_t* e) { return e && is_hfs_type(e[4]); }
bool is_vmware_type(const uint8_t* e) { return e && is_vmware_type(e[4]); }
bool is_linux_family_type(const uint8_t* e) { return e && is_linux_family_type(e[4]); }
bool is_extended_type(const uint8_t* e) { return e && is_extended_type(e[4]); }
