#pragma once
// FAT16, FAT32 and exFAT volume structures read through RAW_DISK_IO: boot
// sectors, allocation tables, cluster chains into cluster lists or range
// lists, cluster data and free clusters that still hold data.
//
// Every operation takes the byte offset of the volume on its device, so a
// volume inside a disk image is read in place. Boot sectors are the raw 512
// bytes; allocation tables are the raw table bytes, read unaligned. Read
// failures are said on standard error as "prob reading disk at offset ...".
#include <cstdint>
#include <string>
#include <vector>

#include "disk/cluster_range_list.h"

class RAW_DISK_IO;

// ---- boot sectors (512 bytes into `buffer`; true when the sector passes its test)
bool read_exfat_boot_sector(uint8_t* buffer, RAW_DISK_IO* device, uint64_t offset);
bool read_ntfs_boot_sector(uint8_t* buffer, RAW_DISK_IO* device, uint64_t offset);
bool read_fat16_boot_sector(uint8_t* buffer, RAW_DISK_IO* device, uint64_t offset);
bool read_fat32_boot_sector(uint8_t* buffer, RAW_DISK_IO* device, uint64_t offset);

// Total sectors of a FAT boot sector: the 32-bit field, or the 16-bit one at
// 19 that small volumes use instead.
uint64_t fat_total_sectors(const uint8_t* bs);
// Highest cluster number + 1 of a FAT16 volume (fat32_cluster_count is the
// FAT32 one); 0 when the boot sector gives no cluster size or no room for data.
uint64_t fat16_cluster_limit(const uint8_t* bs);

// ---- allocation tables. A table that lies outside the device is refused
// before anything is allocated. copy 2 reads the second table; a volume with
// one table has none, and that request is false.
bool read_exfat_fat(const uint8_t* bs, std::vector<uint8_t>& fat, RAW_DISK_IO* device, uint64_t volume_offset);
bool read_fat32_fat(const uint8_t* bs, std::vector<uint8_t>& fat, RAW_DISK_IO* device, uint64_t volume_offset,
                    uint32_t copy);
bool read_fat16_fat(const uint8_t* bs, std::vector<uint8_t>& fat, RAW_DISK_IO* device, uint64_t volume_offset,
                    uint32_t copy);

// ---- chains into cluster lists (emptied first; true when a cluster was taken)
bool exfat_cluster_chain(const uint8_t* bs, std::vector<uint32_t>& out, uint32_t first_cluster,
                         uint64_t data_length, const uint32_t* fat, uint64_t fat_length);
// 16-bit chains end at 0, at 0xFFF7 and above, at a value naming no entry and
// at a cluster met before. min_count extends the chain contiguously, never
// past the table.
bool fat16_cluster_chain(std::vector<uint32_t>& out, uint32_t first_cluster, const uint16_t* fat,
                         uint32_t fat_length, uint64_t min_count);
bool fat32_cluster_chain(std::vector<uint32_t>& out, uint32_t first_cluster, const uint32_t* fat,
                         uint32_t fat_length, uint64_t min_count);

// Every chain of a 32-bit table rebuilt backwards from its end mark, highest
// end cluster first; each chain as runs packed first | count << 32.
bool fat_chains(std::vector<std::vector<uint64_t>>& out, const uint32_t* fat, uint32_t fat_length,
                uint32_t entry_width);
bool fat_chains_by_end(std::vector<std::vector<uint64_t>>& out, const uint32_t* fat, uint32_t fat_length);

// ---- chains into a range list. The list's geometry is completed when its
// cluster size or cluster-0 offset is 0. data_length 0: no length limit.
bool fat32_chain_to_ranges(const uint8_t* bs, cluster_range_list& list, uint32_t first_cluster,
                           uint64_t data_length, const uint32_t* fat, uint32_t fat_length, uint64_t volume_offset);
bool fat16_chain_to_ranges(const uint8_t* bs, cluster_range_list& list, uint32_t first_cluster,
                           uint64_t data_length, const uint16_t* fat, uint32_t fat_length, uint64_t volume_offset);
bool exfat_chain_to_ranges(const uint8_t* bs, cluster_range_list& list, uint32_t first_cluster,
                           uint64_t data_length, const uint32_t* fat, uint32_t fat_length, uint64_t volume_offset);

// ---- cluster data
bool read_fat32_clusters(const uint8_t* bs, std::vector<uint8_t>& out, const std::vector<uint32_t>& clusters,
                         RAW_DISK_IO* device, uint64_t volume_offset);
// Device byte offsets of the free clusters whose first 512 bytes are not all zero.
bool fat32_free_cluster_data(const uint8_t* bs, std::vector<uint64_t>& out, RAW_DISK_IO* device,
                             uint64_t volume_offset);

std::string exfat_volume_flags_text(const uint8_t* bs);

// Writes "prob reading disk at offset 0x%08llx\n" to standard error.
void report_disk_read_failure(uint64_t offset);
