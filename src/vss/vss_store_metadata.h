#pragma once
// Everything known about one shadow copy's store: its block headers, every
// block descriptor with the indexes the block rebuild looks them up by, and
// its current and previous bitmaps.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vss/vss_catalog.h"
#include "vss/vss_store_bitmaps.h"
#include "vss/vss_store_blocks.h"

using descriptor_index_map = std::map<uint64_t, std::vector<uint32_t>>;

class vss_store_metadata {
public:
    std::string path;  // store file; empty when read from the volume
    uint32_t store_index = 0;
    uint8_t invert_overlay_bitmaps = 0;
    std::vector<vss_store_hdr_ex> headers;
    std::map<uint64_t, uint64_t> header_by_relative_offset;
    std::multimap<uint32_t, uint64_t> headers_by_type;
    std::vector<uint32_t> descriptor_list_blocks;  // type 3
    std::vector<uint32_t> store_header_blocks;     // type 4
    std::vector<uint32_t> range_list_blocks;       // type 5
    std::vector<uint32_t> bitmap_blocks;           // type 6
    std::vector<vss_store_blk_descriptor_stub_ex> descriptors;
    descriptor_index_map by_block_offset;
    descriptor_index_map by_store_offset;  // forwarders under their relative store offset
    descriptor_index_map forwarders;
    descriptor_index_map overlays;
    descriptor_index_map odd_flags;  // flags value 3 or more
    uint32_t count_type3 = 0;
    uint32_t count_type4 = 0;
    uint32_t count_type5 = 0;
    uint32_t count_type6 = 0;
    uint8_t keep_bitmap_bytes = 0;
    vss_store_bitmap_collection current_bitmaps;
    vss_store_bitmap_collection previous_bitmaps;

    vss_store_metadata() { clear(); }

    // Containers grow as blocks are read: a hostile store cannot make the
    // reader reserve more than it really holds.
    void clear();
    void add_store_block(const uint8_t* block, uint32_t size, uint64_t offset, const vss_snap_catalog_entry& entry,
                         bool route_bitmaps);
    bool index_descriptor_block(const uint8_t* block, uint32_t size, uint32_t slots_before, uint32_t index);
    bool load_store_file(const std::string& utf8_path, const vss_snap_catalog_entry& entry);
};
