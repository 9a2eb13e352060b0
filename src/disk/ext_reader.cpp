/*
 * Maps the data of an ext inode into a cluster_range_list in logical block order.
 * ext_inode_to_ranges tests superblock and inode, sets up the list and hands the 60-byte block
 * area at inode offset 40 to a block_mapper, which reads it as an extent tree or as block
 * pointers, depending on its first two bytes. Both paths place blocks through one cursor,
 * logical_, and gather holes until the next data block or the end, so neighbouring holes go into
 * the list together. The other functions load headers and inode records or format a time.
 */
#include "disk/ext_reader.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <unordered_set>
#include <vector>

#include "disk/fat_reader.h"
#include "disk/raw_disk_io.h"
#include "time/qe_time.h"
#include "time/time_text.h"
#include "util/bytes/le_read.h"

namespace {

constexpr uint32_t k_max_log_block = 6;   // 64 KiB blocks
constexpr uint16_t k_max_tree_depth = 4;  // five levels
constexpr uint16_t k_unwritten_base = 32768;

void report_block_failure(uint64_t offset) {
    std::fprintf(stderr, "prob reading blk at offset 0x%08llx\n", static_cast<unsigned long long>(offset));
}

// One object serves one walk: logical_, visited_ and stopped_ are never reset, so a second map
// call would carry on where the first ended.
class block_mapper {
public:
    block_mapper(cluster_range_list& list, RAW_DISK_IO* device, uint64_t volume_offset, uint32_t block_size,
                 uint64_t blocks)
        : list_(list), device_(device), volume_offset_(volume_offset), block_size_(block_size), blocks_(blocks) {}

    void map_extents(const uint8_t* root) {
        // The root's 60 bytes are a 12-byte header and four 12-byte entries.
        walk_extent_node(root, 60, -1);
        fill_to_end();
    }

    // Bytes 0 to 47 hold twelve direct pointers; bytes 48, 52 and 56 hold the single, double and
    // triple indirect ones. Only holes already counted are flushed at the end, so a walk cut short
    // by a failed read is not padded to the file size.
    void map_block_pointers(const uint8_t* block_area) {
        for (int i = 0; i < 12 && logical_ < blocks_ && !stopped_; ++i) data_block(le::u32(block_area + 4 * i));
        for (int level = 1; level <= 3 && logical_ < blocks_ && !stopped_; ++level)
            indirect(le::u32(block_area + 48 + 4 * (level - 1)), level);
        flush_holes();
    }

private:
    // Reads one block; false (after the caller's message) when it can not be had.
    bool read_block(uint64_t block, std::vector<uint8_t>& out, uint64_t& offset) {
        uint64_t rel;
        if (__builtin_mul_overflow(block, uint64_t(block_size_), &rel) ||
            __builtin_add_overflow(rel, volume_offset_, &offset)) {
            // A damaged pointer can overflow the byte offset; all ones then gives the caller's
            // message a value to print.
            offset = ~0ull;
            return false;
        }
        out.assign(block_size_, 0);
        uint32_t n = block_size_;
        return device_ && device_->read_checked(out.data(), n, offset) && n == block_size_;
    }

    // Advances the cursor at once but delays the list entry, so logical_ already includes the
    // pending holes.
    void holes(uint64_t count) {
        pending_holes_ += count;
        logical_ += count;
    }
    void flush_holes() {
        if (pending_holes_) list_.append_sparse(pending_holes_);
        pending_holes_ = 0;
    }

    // ---- block maps
    void data_block(uint32_t block) {
        if (logical_ >= blocks_) return;
        if (block == 0) {
            holes(1);
            return;
        }
        // Pending holes must enter the list before the data, or the block would land too early in
        // the file.
        flush_holes();
        list_.append(block, 1);
        ++logical_;
    }

    // Data blocks reached through one pointer of this level: with 4096-byte blocks, 1024 at level
    // 1, 1048576 at level 2 and 1073741824 at level 3.
    uint64_t span(int level) const {
        uint64_t per = block_size_ / 4, s = 1;
        for (int i = 0; i < level; ++i) s *= per;
        return s;
    }

    void indirect(uint32_t block, int level) {
        if (logical_ >= blocks_ || stopped_) return;
        // Clamped to what is left of the file: a zero level 1 pointer with 300 blocks to go adds
        // 300 holes, not 1024.
        uint64_t covers = std::min(span(level), blocks_ - logical_);
        // A block named twice is damage, never followed again: its blocks are holes.
        if (block == 0 || !visited_.insert(block).second) {
            holes(covers);
            return;
        }
        std::vector<uint8_t> buf;
        uint64_t offset;
        if (!read_block(block, buf, offset)) {
            report_disk_read_failure(offset);
            // A block map gives a logical place only by position, so the pointer loops stop here.
            // An extent walk can go on after a failed read because each leaf states its own
            // logical block.
            stopped_ = true;
            return;
        }
        uint32_t per = block_size_ / 4;
        for (uint32_t k = 0; k < per && logical_ < blocks_ && !stopped_; ++k) {
            uint32_t v = le::u32(buf.data() + 4 * k);
            if (level == 1)
                data_block(v);
            else
                indirect(v, level - 1);
        }
    }

    // ---- extent trees
    // parent_depth -1: the root in the inode.
    void walk_extent_node(const uint8_t* node, uint32_t length, int parent_depth) {
        if (length < 12 || le::u16(node) != k_extent_magic) return;
        uint16_t depth = le::u16(node + 6);
        // Depth must fall by exactly one per step, which bounds the recursion by the root's depth:
        // below a root of depth 2 only a node of depth 1 is accepted, then leaves of depth 0.
        if (parent_depth < 0 ? depth > k_max_tree_depth : depth != parent_depth - 1) return;
        // The stored count is capped by what fits: 4 entries in the inode, 340 in a 4096-byte
        // block.
        uint32_t entries = std::min<uint32_t>(le::u16(node + 2), (length - 12) / 12);
        for (uint32_t k = 0; k < entries; ++k) {
            const uint8_t* e = node + 12 + 12 * k;
            if (depth == 0) {
                leaf(e);
                continue;
            }
            uint64_t child = uint64_t(le::u32(e + 4)) | uint64_t(le::u16(e + 8)) << 32;
            if (!visited_.insert(child).second) continue;
            std::vector<uint8_t> buf;
            uint64_t offset;
            if (!read_block(child, buf, offset)) {
                report_block_failure(offset);
                // The lost subtree needs no holes here; the next leaf or fill_to_end covers the
                // gap.
                continue;
            }
            walk_extent_node(buf.data(), block_size_, depth);
        }
    }

    void leaf(const uint8_t* e) {
        uint64_t first = le::u32(e);
        uint64_t count = le::u16(e + 4);
        uint64_t physical = uint64_t(le::u32(e + 8)) | uint64_t(le::u16(e + 6)) << 32;
        // A stored length above 32768 marks an unwritten extent, which reads as a hole: 32773
        // means 5 such blocks, while 32768 itself is a written extent of full length.
        bool unwritten = count > k_unwritten_base;
        if (unwritten) count -= k_unwritten_base;
        if (count == 0) return;
        // Extents out of order or overlapping keep only what lies after the
        // blocks already placed.
        if (first + count <= logical_) return;
        // With logical_ at 10, an extent of 5 blocks at logical 8 and physical 100 is cut to 3
        // blocks at logical 10 and physical 102.
        if (first < logical_) {
            uint64_t skip = logical_ - first;
            first += skip;
            physical += skip;
            count -= skip;
        }
        if (first > logical_) holes(first - logical_);
        if (unwritten) {
            holes(count);
            return;
        }
        flush_holes();
        list_.append(physical, count);
        logical_ += count;
    }

    // leaf does not clamp to the file size, so extents may run past blocks_; they stay in the list
    // and not_backed is set.
    void fill_to_end() {
        if (logical_ < blocks_) holes(blocks_ - logical_);
        flush_holes();
        if (logical_ > blocks_) list_.not_backed = 1;
    }

    cluster_range_list& list_;
    RAW_DISK_IO* device_;
    uint64_t volume_offset_;
    uint32_t block_size_;
    uint64_t blocks_;
    uint64_t logical_ = 0;
    uint64_t pending_holes_ = 0;
    bool stopped_ = false;
    // Holds pointer blocks and tree nodes only; data blocks are not recorded.
    std::unordered_set<uint64_t> visited_;
};

}  // namespace

// True says only that enough bytes were given: the magic is stored unchecked, and the four entries
// stay raw little-endian bytes.
bool _ext4_extent_hdr_set::load(const uint8_t* block_area, uint32_t length) {
    if (!block_area || length < 60) return false;
    header.magic = le::u16(block_area);
    header.entries = le::u16(block_area + 2);
    header.max = le::u16(block_area + 4);
    header.depth = le::u16(block_area + 6);
    header.generation = le::u32(block_area + 8);
    std::memcpy(entries, block_area + 12, sizeof entries);
    return true;
}

uint32_t ext_block_size(const uint8_t* superblock) {
    if (!superblock) return 0;
    uint32_t shift = le::u32(superblock + 24);
    if (shift > k_max_log_block) return 0;
    return 1024u << shift;
}

uint64_t ext_inode_size(const uint8_t* inode) {
    return inode ? uint64_t(le::u32(inode + 108)) << 32 | le::u32(inode + 4) : 0;
}

bool load_ext_inode_record(ext_inode_record& record, const uint8_t* superblock, const uint8_t* inode,
                           uint32_t length, uint64_t inode_number) {
    if (!superblock || le::u16(superblock + 56) != k_ext_magic || !inode || length < 128) return false;
    record.inode_size = le::u16(superblock + 88);
    // 256 is the size of record.inode, so this guards the copy below at both its source and its
    // target.
    if (record.inode_size > 256 || record.inode_size > length) return false;
    record.inode_number = inode_number;
    uint32_t incompat = le::u32(superblock + 96);
    record.extended_features = (incompat & (0x8 | 0x40 | 0x80 | 0x200)) ? 1 : uint8_t((incompat & 0x8000) ? 1 : 0);
    record.block_size = ext_block_size(superblock);
    std::memset(record.inode, 0, sizeof record.inode);
    std::memcpy(record.inode, inode, record.inode_size);
    return true;
}

bool ext_inode_to_ranges(const uint8_t* inode, cluster_range_list& list, RAW_DISK_IO* device, uint64_t volume_offset,
                         const uint8_t* superblock) {
    uint32_t block_size = ext_block_size(superblock);
    bool qualifies = inode && superblock && le::u16(superblock + 56) == k_ext_magic && block_size != 0;
    if (qualifies) {
        uint16_t mode = le::u16(inode);
        uint16_t type = mode & 0xF000;
        // Wants a link count, a nonzero first word in the block area, a valid time at byte 12, and
        // a regular file or directory; a symbolic link is refused.
        qualifies = mode != 0 && le::u16(inode + 26) != 0 && le::u32(inode + 40) != 0 &&
                    qe::time(uint64_t(le::u32(inode + 12)), 8u).valid() && (type == 0x8000 || type == 0x4000);
    }
    // Cleared before the refusal, so a false return never leaves ranges of an earlier inode.
    list.ranges.clear();
    if (!qualifies) return false;
    list.base = volume_offset;
    list.bytes_per_sector = 512;
    list.cluster_size = block_size;
    list.not_backed = 0;
    uint64_t size = ext_inode_size(inode);
    // Rounds up without the overflow that adding first could cause: 4097 bytes in 4096-byte blocks
    // make 2.
    uint64_t blocks = size / block_size + (size % block_size != 0);
    block_mapper mapper(list, device, volume_offset, block_size, blocks);
    if (le::u16(inode + 40) == k_extent_magic)
        mapper.map_extents(inode + 40);
    else
        mapper.map_block_pointers(inode + 40);
    return true;
}

std::string unix_time_text(uint32_t unix_seconds) {
    std::ostringstream os;
    write_date_time(os, qe::time(uint64_t(unix_seconds), 8u));
    return os.str();
}
