#pragma once
// ext2/3/4 inodes: loading one from its raw bytes and mapping its data
// blocks (extent tree or block map) into a cluster_range_list whose clusters
// are file-system blocks.
//
// Holes read as sparse ranges at their logical place, so a sparse file reads
// back through the list with its data where it belongs. Walks are bounded by
// the file's block count and by the blocks that the tree names; a block named
// twice is not followed again.
#include <cstdint>
#include <string>

#include "disk/cluster_range_list.h"

class RAW_DISK_IO;

struct ext_inode_record {
    uint8_t inode[256] = {};  // as many bytes as the inode size
    uint64_t inode_number = 0;
    uint8_t extended_features = 0;  // extents, 64-bit or flex_bg; else the inline-data bit
    uint16_t inode_size = 0;
    uint32_t block_size = 0;
};

// Extent-tree node header and entry, as stored (little-endian).
struct _ext4_extent_header {
    uint16_t magic = 0;  // 0xF30A
    uint16_t entries = 0;
    uint16_t max = 0;
    uint16_t depth = 0;
    uint32_t generation = 0;
};

// The root node held in an inode's 60-byte block area: a header and four entries.
struct _ext4_extent_hdr_set {
    _ext4_extent_header header;
    uint8_t entries[4][12] = {};

    // False when fewer than 60 bytes are given.
    bool load(const uint8_t* block_area, uint32_t length);
};

inline constexpr uint16_t k_ext_magic = 0xEF53;
inline constexpr uint16_t k_extent_magic = 0xF30A;

// Block size of a superblock (1024 << s_log_block_size); 0 for a shift above 6.
uint32_t ext_block_size(const uint8_t* superblock);
// i_size_high << 32 | i_size_lo.
uint64_t ext_inode_size(const uint8_t* inode);

bool load_ext_inode_record(ext_inode_record& record, const uint8_t* superblock, const uint8_t* inode,
                           uint32_t length, uint64_t inode_number);
// inode: at least 128 bytes. True when the inode qualified and was walked,
// also when a failed read ended the walk early.
bool ext_inode_to_ranges(const uint8_t* inode, cluster_range_list& list, RAW_DISK_IO* device, uint64_t volume_offset,
                         const uint8_t* superblock);
std::string unix_time_text(uint32_t unix_seconds);
