/*
 * Recognises 16 KiB store blocks by identifier and record type, and decodes their headers,
 * descriptors and ranges from little-endian bytes. The parse functions check the block before they
 * decode, while fill_store_hdr_stub and decode_vss_descriptor trust the caller to pass enough
 * bytes. read_store_descriptor_chain joins the two low-level decoders into a walk over a volume,
 * and apply_overlay_sectors merges sectors picked by a descriptor-style bitmap into a block.
 */
#include "vss/vss_store_blocks.h"

#include <cstring>
#include <set>

#include "ntfs/volume/ntfs_volume.h"
#include "util/bytes/le_read.h"

namespace {

// The block must hold at least 24 bytes, as the type is read from bytes 20 to 23; there is no size
// to check against.
bool has_type(const uint8_t* block, uint32_t type) {
    return block && is_vss_identifier(block) && le::u32(block + 20) == type;
}

// {f12142b4-9a4b-49af-a851-700c42fdc2be} and {e5de7d45-49f2-40a4-817c-7dc82b72587f} in stored order.
const uint8_t k_store_info_a[16] = {0xb4, 0x42, 0x21, 0xf1, 0x4b, 0x9a, 0xaf, 0x49,
                                    0xa8, 0x51, 0x70, 0x0c, 0x42, 0xfd, 0xc2, 0xbe};
const uint8_t k_store_info_b[16] = {0x45, 0x7d, 0xde, 0xe5, 0xf2, 0x49, 0xa4, 0x40,
                                    0x81, 0x7c, 0x7d, 0xc8, 0x2b, 0x72, 0x58, 0x7f};

}  // namespace

bool is_vss_catalog_block_header(const uint8_t* block) { return has_type(block, vss_type_catalog); }
bool is_vss_descriptor_block(const uint8_t* block) { return has_type(block, vss_type_descriptor_list); }
bool is_vss_range_block(const uint8_t* block) { return has_type(block, vss_type_range_list); }
bool is_vss_bitmap_block(const uint8_t* block) { return has_type(block, vss_type_bitmap); }

// Accepts types 3 to 6, so volume headers and catalog blocks are refused even though they carry
// the same identifier.
bool is_vss_store_block(const uint8_t* block) {
    if (!block || !is_vss_identifier(block)) return false;
    const uint32_t t = le::u32(block + 20);
    return t >= vss_type_descriptor_list && t <= vss_type_bitmap;
}

// Compares bytes 128 to 143, just past the header, so the block must hold at least 144 bytes.
bool has_store_info_id_a(const uint8_t* block) { return block && std::memcmp(block + 128, k_store_info_a, 16) == 0; }
bool has_store_info_id_b(const uint8_t* block) { return block && std::memcmp(block + 128, k_store_info_b, 16) == 0; }

bool parse_vss_store_block_header(vss_store_hdr_ex& out, uint64_t read_offset, const uint8_t* block) {
    // Reset first, so a refused block leaves valid at 0 and no values from an earlier call.
    out = vss_store_hdr_ex{};
    if (!is_vss_store_block(block)) return false;
    out.version = block[16];
    // Two bytes are enough, because the full 32-bit type was already found to lie between 3 and 6.
    out.record_type = le::u16(block + 20);
    out.relative_offset = le::u64(block + 24);
    out.current_offset = le::u64(block + 32);
    out.next_offset = le::u64(block + 40);
    out.size = le::u64(block + 48);
    // Carries the distance between the two volume offsets over to the relative offset: current
    // 0x104000, relative 0x4000 and next 0x108000 give 0x8000. A next block that lies lower on the
    // volume works too, since the unsigned wrap cancels out. At the chain's end the field stays 0.
    if (out.next_offset != 0) out.next_relative_offset = out.next_offset - out.current_offset + out.relative_offset;
    out.read_offset = read_offset;
    out.valid = 1;
    return true;
}

void fill_store_hdr_stub(vss_store_hdr_stub& out, const uint8_t* block, uint64_t device_offset,
                         uint32_t descriptor_index) {
    out.relative_offset = le::u64(block + 24);
    out.current_offset = le::u64(block + 32);
    out.next_offset = le::u64(block + 40);
    out.size = le::u64(block + 48);
    out.device_offset = device_offset;
    out.descriptor_index = descriptor_index;
}

vss_store_blk_descriptor_stub_ex decode_vss_descriptor(const uint8_t* p) {
    vss_store_blk_descriptor_stub_ex d;
    d.block_offset = le::u64(p);
    d.relative_store_offset = le::u64(p + 8);
    d.store_data_offset = le::u64(p + 16);
    d.flags = le::u32(p + 24);
    d.allocation_bitmap = le::u32(p + 28);
    return d;
}

bool parse_vss_block_descriptors(std::vector<vss_store_blk_descriptor_stub_ex>& out, const uint8_t* block,
                                 uint32_t size) {
    out.clear();
    if (!block || size <= 4095 || !has_type(block, vss_type_descriptor_list)) return false;
    out.reserve(vss_descriptors_per_block);
    // A 16384-byte block has 508 slots, a 4096-byte one 124.
    const uint32_t count = (size - 128) / vss_descriptor_size;
    for (uint32_t i = 0; i < count; ++i) {
        vss_store_blk_descriptor_stub_ex d = decode_vss_descriptor(block + 128 + i * vss_descriptor_size);
        // All three offsets must be zero to end the list; a descriptor with just a zero
        // block_offset is kept.
        if (d.block_offset == 0 && d.relative_store_offset == 0 && d.store_data_offset == 0) break;
        d.block_index = i + 1;
        out.push_back(d);
    }
    return !out.empty();
}

bool parse_vss_block_ranges(std::vector<vss_store_blk_range_stub>& out, const uint8_t* block, uint32_t size) {
    out.clear();
    if (size < 152 || !block || !has_type(block, vss_type_range_list)) return false;
    out.reserve(200);
    // The sum is widened to 64 bits so that it can't wrap for a size near the 32-bit limit. A
    // 152-byte block holds exactly one range.
    for (uint32_t at = 128; uint64_t(at) + 24 <= size; at += 24) {
        vss_store_blk_range_stub r;
        r.offset = le::u64(block + at);
        r.relative_offset = le::u64(block + at + 8);
        r.size = le::u64(block + at + 16);
        if (r.size == 0) break;
        out.push_back(r);
    }
    return !out.empty();
}

bool has_vss_volume_header(std::vector<uint8_t>& out, CNtfs* volume) {
    // Sized before the checks, so out holds 16 bytes even when the result is false.
    out.resize(16);
    if (!volume || !volume->is_valid()) return false;
    uint32_t got = 16;
    if (!volume->read_device(0x1E00, out.data(), &got) || got != 16) return false;
    return is_vss_identifier(out.data());
}

// Returns true once the walk may start, even if the first read fails, so callers must look at
// blocks to learn whether anything was found. With append, positions continue from the descriptors
// already present.
bool read_store_descriptor_chain(std::vector<vss_store_hdr_stub>& blocks,
                                 std::vector<vss_store_blk_descriptor_stub_ex>& descriptors,
                                 store_datarun_map& by_offset, const vss_snap_catalog_entry& entry,
                                 uint32_t store_index, CNtfs* volume, std::ostream* /*trace*/, bool append) {
    if (!append) {
        blocks.clear();
        descriptors.clear();
        by_offset.clear();
    }
    if (!volume || !entry.has_type3) return false;
    RAW_DISK_IO* disk = volume->get_disk();
    const uint64_t device_size = disk ? disk->disk_size() : 0;
    // Without a disk the size counts as 0 and the limit is 1, so a single block is read.
    const uint64_t limit = device_size / vss_block_size + 1;
    std::vector<uint8_t> block(vss_block_size);
    std::set<uint64_t> visited;
    uint64_t at = entry.store_block_list_offset;
    while (visited.size() < limit && visited.insert(at).second) {
        uint32_t got = vss_block_size;
        if (!volume->read_device(at, block.data(), &got) || got != vss_block_size) break;
        if (le::u32(block.data() + 20) != vss_type_descriptor_list) break;
        vss_store_hdr_stub stub;
        // Stores the position of the block's first descriptor, so this must run before the loop
        // below adds any.
        fill_store_hdr_stub(stub, block.data(), volume->get_volume_offset() + at, uint32_t(descriptors.size()));
        blocks.push_back(stub);
        for (uint32_t i = 0; i < vss_descriptors_per_block; ++i) {
            vss_store_blk_descriptor_stub_ex d = decode_vss_descriptor(block.data() + 128 + i * vss_descriptor_size);
            // An empty slot is skipped rather than ending the list, unlike in
            // parse_vss_block_descriptors.
            if (d.block_offset == 0) continue;
            by_offset.emplace(d.block_offset, store_datarun_index{store_index, uint32_t(descriptors.size())});
            descriptors.push_back(d);
        }
        at = le::u64(block.data() + 40);
        if (at == 0) break;
    }
    return true;
}

bool apply_overlay_sectors(uint8_t* destination, const uint8_t* source, uint32_t size, uint32_t bitmap) {
    if (!destination || !source || size < vss_block_size) return false;
    // 32 sectors of 512 bytes make up the 16 KiB block. A bitmap of 0x5 copies bytes 0 to 511 and
    // 1024 to 1535, leaving the rest of the destination as it was.
    for (uint32_t i = 0; i < 32; ++i)
        if (bitmap & (1u << i)) std::memcpy(destination + 512 * i, source + 512 * i, 512);
    return true;
}
