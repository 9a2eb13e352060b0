#pragma once
// Store blocks of a shadow copy: 16 KiB blocks opened by a 128-byte header,
// holding block-descriptor lists, store information, block ranges or bitmaps;
// their decoders and the walk of one store's descriptor chain on a volume.
#include <cstdint>
#include <map>
#include <ostream>
#include <vector>

#include "vss/vss_catalog.h"

class CNtfs;

enum : uint32_t {
    vss_type_volume_header = 1,
    vss_type_catalog = 2,
    vss_type_descriptor_list = 3,
    vss_type_store_header = 4,
    vss_type_range_list = 5,
    vss_type_bitmap = 6,
};

constexpr uint32_t vss_descriptor_size = 32;
constexpr uint32_t vss_descriptors_per_block = (vss_block_size - 128) / vss_descriptor_size;  // 508

// Descriptor flags.
enum : uint32_t {
    vss_flag_forwarder = 0x1,
    vss_flag_overlay = 0x2,
    vss_flag_not_used = 0x4,
};

// The first 128 bytes of every store block, as stored.
struct vss_store_hdr {
    uint8_t identifier[16];
    uint32_t version;
    uint32_t record_type;
    uint64_t relative_offset;
    uint64_t current_offset;
    uint64_t next_offset;
    uint64_t size;
    uint8_t reserved[72];
};
static_assert(sizeof(vss_store_hdr) == 128);

// One store block header as taken.
struct vss_store_hdr_ex {
    uint8_t version = 0;
    uint16_t record_type = 0;
    uint64_t relative_offset = 0;
    uint64_t current_offset = 0;
    uint64_t next_offset = 0;
    uint64_t size = 0;
    uint64_t next_relative_offset = 0;
    uint64_t read_offset = 0;  // where it was read (volume offset, or offset in a store file)
    uint8_t valid = 0;
};

// One block of a descriptor chain.
struct vss_store_hdr_stub {
    uint64_t relative_offset = 0;
    uint64_t current_offset = 0;
    uint64_t next_offset = 0;
    uint64_t size = 0;
    uint64_t device_offset = 0;
    uint32_t descriptor_index = 0;
};

struct vss_store_blk_descriptor_stub_ex {
    uint64_t block_offset = 0;
    uint64_t relative_store_offset = 0;
    uint64_t store_data_offset = 0;
    uint32_t flags = 0;
    uint32_t allocation_bitmap = 0;
    uint32_t block_index = 0;
    uint32_t store_index = 0;
};

struct vss_store_blk_range_stub {
    uint64_t offset = 0;
    uint64_t relative_offset = 0;
    uint64_t size = 0;
};

struct store_datarun_index {
    uint32_t store_index = 0;
    uint32_t position = 0;
};

using store_datarun_map = std::multimap<uint64_t, store_datarun_index>;

namespace vss_store_blk_descriptor {
std::string translate_flags(uint32_t flags);
}

// ---- classification (identifier and the record type at byte 20)
bool is_vss_catalog_block_header(const uint8_t* block);
bool is_vss_descriptor_block(const uint8_t* block);
bool is_vss_range_block(const uint8_t* block);
bool is_vss_bitmap_block(const uint8_t* block);
bool is_vss_store_block(const uint8_t* block);
bool has_store_info_id_a(const uint8_t* block);
bool has_store_info_id_b(const uint8_t* block);

// ---- decoders
bool parse_vss_store_block_header(vss_store_hdr_ex& out, uint64_t read_offset, const uint8_t* block);
void fill_store_hdr_stub(vss_store_hdr_stub& out, const uint8_t* block, uint64_t device_offset,
                         uint32_t descriptor_index);
// One 32-byte descriptor as stored (block and store index 0).
vss_store_blk_descriptor_stub_ex decode_vss_descriptor(const uint8_t* p);
bool parse_vss_block_descriptors(std::vector<vss_store_blk_descriptor_stub_ex>& out, const uint8_t* block,
                                 uint32_t size);
bool parse_vss_block_ranges(std::vector<vss_store_blk_range_stub>& out, const uint8_t* block, uint32_t size);

// ---- volume readers (the volume's own byte offset is added to every read)
bool has_vss_volume_header(std::vector<uint8_t>& out, CNtfs* volume);
// Walks one store's block-descriptor list. The chain is cut at a block seen
// before and after volume size / 16 KiB blocks, so a cyclic chain ends.
bool read_store_descriptor_chain(std::vector<vss_store_hdr_stub>& blocks,
                                 std::vector<vss_store_blk_descriptor_stub_ex>& descriptors,
                                 store_datarun_map& by_offset, const vss_snap_catalog_entry& entry,
                                 uint32_t store_index, CNtfs* volume, std::ostream* trace, bool append);

// Copies the 512-byte sectors whose bits are set in the bitmap.
bool apply_overlay_sectors(uint8_t* destination, const uint8_t* source, uint32_t size, uint32_t bitmap);
