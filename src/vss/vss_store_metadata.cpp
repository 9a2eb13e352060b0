/*
 * Builds an in-memory index of one store from its blocks. load_store_file clears the old state,
 * reads the file in 16 KiB steps and hands the blocks to add_store_block, which records the header
 * and sorts the block by type. Descriptor lists go on to index_descriptor_block, and bitmap blocks
 * may go to one of two bitmap collections. The lookup tables hold positions in headers and
 * descriptors, so those vectors must not be reordered or have entries removed.
 */
#include "vss/vss_store_metadata.h"

#include "frame/io/fileio.h"
#include "util/bytes/le_read.h"

// Also returns invert_overlay_bitmaps to 0, so that flag has to be set after this call and before
// descriptors are added.
void vss_store_metadata::clear() {
    path.clear();
    store_index = 0;
    invert_overlay_bitmaps = 0;
    headers.clear();
    header_by_relative_offset.clear();
    headers_by_type.clear();
    descriptor_list_blocks.clear();
    store_header_blocks.clear();
    range_list_blocks.clear();
    bitmap_blocks.clear();
    descriptors.clear();
    by_block_offset.clear();
    by_store_offset.clear();
    forwarders.clear();
    overlays.clear();
    odd_flags.clear();
    count_type3 = count_type4 = count_type5 = count_type6 = 0;
    keep_bitmap_bytes = 0;
    current_bitmaps.clear();
    previous_bitmaps.clear();
}

void vss_store_metadata::add_store_block(const uint8_t* block, uint32_t size, uint64_t offset,
                                         const vss_snap_catalog_entry& entry, bool route_bitmaps) {
    // Other blocks are passed over without an error, so a caller may feed in a whole file.
    if (!block || size < 4096 || !is_vss_store_block(block)) return;
    vss_store_hdr_ex header;
    parse_vss_store_block_header(header, offset, block);
    const uint64_t position = headers.size();
    headers.push_back(header);
    header_by_relative_offset.emplace(header.relative_offset, position);
    headers_by_type.emplace(header.record_type, position);
    switch (header.record_type) {
        case vss_type_descriptor_list:
            descriptor_list_blocks.push_back(uint32_t(position));
            // The type 3 count must still exclude this block. For the third full-size block, 2 ×
            // 508 slots come before it, so its first descriptor gets block_index 1017.
            index_descriptor_block(block, size, count_type3 * ((size - 128) / vss_descriptor_size),
                                   uint32_t(entry.store_index));
            ++count_type3;
            break;
        case vss_type_store_header:
            ++count_type4;
            store_header_blocks.push_back(uint32_t(position));
            break;
        case vss_type_range_list:
            ++count_type5;
            range_list_blocks.push_back(uint32_t(position));
            break;
        // Type 6 is what remains, as is_vss_store_block let through only 3 to 6.
        default:
            ++count_type6;
            bitmap_blocks.push_back(uint32_t(position));
            if (route_bitmaps) {
                // add_bitmap_chunk makes the same test for bit 63 of the key. The two collections
                // count separately, so covered ranges start from 0 in both.
                const bool previous =
                    entry.previous_bitmap_offset != 0 && entry.previous_bitmap_offset <= header.current_offset;
                (previous ? previous_bitmaps : current_bitmaps)
                    .add_bitmap_chunk(block, size, entry, keep_bitmap_bytes != 0);
            }
            break;
    }
}

bool vss_store_metadata::index_descriptor_block(const uint8_t* block, uint32_t size, uint32_t slots_before,
                                                uint32_t index) {
    if (!block || size < 4096 || !is_vss_descriptor_block(block)) return true;
    const uint32_t count = (size - 128) / vss_descriptor_size;
    for (uint32_t i = 0; i < count; ++i) {
        vss_store_blk_descriptor_stub_ex d = decode_vss_descriptor(block + 128 + i * vss_descriptor_size);
        if (d.block_offset == 0 && d.relative_store_offset == 0 && d.store_data_offset == 0) break;
        d.block_index = slots_before + 1 + i;
        d.store_index = index;
        const bool forwarder = d.flags & vss_flag_forwarder;
        const bool overlay = d.flags & vss_flag_overlay;
        // Flipped before it is stored, so readers of descriptors see the final bitmap: 0x0000000F
        // becomes 0xFFFFFFF0.
        if (overlay && invert_overlay_bitmaps) d.allocation_bitmap = ~d.allocation_bitmap;
        const uint32_t p_index = uint32_t(descriptors.size());
        descriptors.push_back(d);
        by_block_offset[d.block_offset].push_back(p_index);
        // Forwarders are filed under their relative store offset, other descriptors under their
        // data offset.
        by_store_offset[forwarder ? d.relative_store_offset : d.store_data_offset].push_back(p_index);
        if (forwarder) forwarders[d.block_offset].push_back(p_index);
        if (overlay) overlays[d.block_offset].push_back(p_index);
        // Catches forwarder and overlay together (3) and any higher flag; plain 1 and 2 stay out.
        if (d.flags >= 3) odd_flags[d.block_offset].push_back(p_index);
    }
    return true;
}

bool vss_store_metadata::load_store_file(const std::string& utf8_path, const vss_snap_catalog_entry& entry) {
    clear();
    if (utf8_path.empty()) return false;
    uni::fileio file(utf8_path, false, false);
    if (!file.is_open()) return false;
    path = utf8_path;
    store_index = uint32_t(entry.store_index);
    // The file is closed before the return, so bitmap bytes must be kept now for later queries.
    keep_bitmap_bytes = 1;
    const uint64_t size = file.size();
    std::vector<uint8_t> block;
    // The size test comes first because the unsigned subtraction would wrap for a short file. With
    // 40000 bytes, blocks at 0 and 16384 are read and the tail is ignored.
    for (uint64_t at = 0; size >= vss_block_size && at <= size - vss_block_size; at += vss_block_size) {
        if (!file.read_at(block, vss_block_size, at) || block.size() != vss_block_size) break;
        add_store_block(block.data(), vss_block_size, at, entry, true);
    }
    file.close();
    return true;
}
