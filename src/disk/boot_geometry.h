#pragma once
// Sizes and byte offsets computed from raw NTFS, exFAT and FAT boot sectors,
// MBR partition-type families and a few small signature and hash helpers.
//
// Boot-sector functions read the 512-byte sector at `bs` in its published
// little-endian layout and do not judge it; a null sector gives 0. Byte counts
// and offsets are formed in 64 bits. Sizes that can not be represented (a
// shift of 32 or more, a 32-bit size that overflows) come out as 0.
#include <cstdint>
#include <cstring>
#include <vector>

// ---- NTFS
uint32_t ntfs_cluster_bytes(const uint8_t* bs);       // byte 13 as ntfs_sectors_per_cluster reads it
uint32_t boot_cluster_bytes(const uint8_t* bs);       // the FAT rule: the byte unsigned
uint32_t get_file_record_size(const uint8_t* bs);     // -n: 2^n bytes, else n clusters
uint32_t ntfs_index_record_bytes(const uint8_t* bs);  // -n: 2^n bytes, else n clusters

// ---- exFAT
uint32_t exfat_bytes_per_sector(const uint8_t* bs);
uint32_t exfat_sectors_per_cluster(const uint8_t* bs);
uint32_t exfat_cluster_bytes(const uint8_t* bs);
uint64_t exfat_boot_regions_end(uint64_t offset);  // the main and backup boot regions: 24 sectors of 512
uint64_t exfat_fat_offset(const uint8_t* bs, uint64_t base);
uint64_t exfat_fat_bytes(const uint8_t* bs);
uint64_t exfat_heap_offset(const uint8_t* bs, uint64_t base = 0);
// 0 when the root cluster is 0 or 1, which name no data cluster.
uint64_t exfat_root_dir_offset(const uint8_t* bs, uint64_t base);
// 0 for the non-data cluster numbers 0 and 1.
uint64_t exfat_cluster_offset(const uint8_t* bs, uint32_t cluster);

// ---- FAT (the FAT area is one FAT long with one FAT, two otherwise)
bool fat_boot_sector_plausible(const uint8_t* bs, uint8_t expected_sectors_per_cluster);
uint64_t fat_total_bytes(const uint8_t* bs);
uint64_t fat_reserved_bytes(const uint8_t* bs);
uint64_t fat16_fat_bytes(const uint8_t* bs);
uint64_t fat32_fat_bytes(const uint8_t* bs);
uint64_t fat16_second_fat_offset(const uint8_t* bs);
uint64_t fat32_second_fat_offset(const uint8_t* bs);
uint64_t fat16_root_dir_offset(const uint8_t* bs);
uint64_t fat16_data_offset(const uint8_t* bs);
uint64_t fat32_data_offset(const uint8_t* bs);
uint64_t fat32_root_dir_offset(const uint8_t* bs);  // 0 for a root cluster of 0 or 1
uint64_t fat32_cluster_base(const uint8_t* bs, uint64_t base = 0);
// Data clusters plus the two reserved numbers; 0 for a zero cluster size or
// metadata larger than the volume.
uint64_t fat32_cluster_count(const uint8_t* bs);
uint64_t fat32_cluster_offset(const uint8_t* bs, uint32_t cluster);
uint64_t fat16_cluster_offset(const uint8_t* bs, uint32_t cluster);
uint32_t fat_dir_entry_first_cluster(const uint8_t* entry);  // a 32-byte directory entry

// ---- other helpers
uint64_t ceil_div(uint64_t a, uint32_t b);
bool is_ntfs_boot_sector(const uint8_t* bytes, uint64_t length);
bool is_ntfs_boot_sector(const std::vector<uint8_t>& bytes);
bool is_hfs_signature(const uint8_t* two_bytes);  // "H+" or "HX"
bool is_hfsplus_signature(const uint8_t* two_bytes);
bool is_hfsx_signature(const uint8_t* two_bytes);
uint32_t string_hash(const char* chars, int32_t length);
uint32_t string_hash_by8(const char* chars, int32_t length);  // eight characters a step, same values
uint32_t string_hash_mod(const char* chars, int32_t length);
// Memory estimate of one parents-with-name record from its parts.
uint64_t parents_record_size(uint64_t parent_refs, uint64_t map_entries, uint64_t utf8_name_bytes,
                             uint64_t wide_name_chars);

struct zeroed_record_32 {
    zeroed_record_32() { std::memset(bytes, 0, sizeof bytes); }
    uint8_t bytes[32];
};
struct zeroed_record_64 {
    zeroed_record_64() { std::memset(bytes, 0, sizeof bytes); }
    uint8_t bytes[64];
};

// ---- MBR partition types: a type byte, or a 16-byte partition entry whose
// type byte is at offset 4. Families overlap; callers ask in their own order.
bool is_fat12_type(uint8_t type);
bool is_fat12_type(const uint8_t* entry);
bool is_fat16_type(uint8_t type);
bool is_fat16_type(const uint8_t* entry);
bool is_fat32_type(uint8_t type);
bool is_fat32_type(const uint8_t* entry);
bool is_ntfs_type(uint8_t type);
bool is_ntfs_type(const uint8_t* entry);
bool is_efi_type(uint8_t type);
bool is_efi_type(const uint8_t* entry);
bool is_apple_type(uint8_t type);
bool is_apple_type(const uint8_t* entry);
bool is_hfs_type(uint8_t type);
bool is_hfs_type(const uint8_t* entry);
bool is_vmware_type(uint8_t type);
bool is_vmware_type(const uint8_t* entry);
bool is_linux_family_type(uint8_t type);
bool is_linux_family_type(const uint8_t* entry);
bool is_linux_type(uint8_t type);
bool is_extended_type(uint8_t type);
bool is_extended_type(const uint8_t* entry);
