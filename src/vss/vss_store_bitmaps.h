#pragma once
// Store bitmaps: chains of type-6 store blocks with one bit per 16 KiB block
// of the volume. Each block covers 16256 × 8 blocks (0x7F000000 bytes); the
// k-th block met for a store covers the range from k × 0x7F000000.
#include <cstdint>
#include <map>
#include <vector>

#include "vss/vss_catalog.h"

namespace uni {
class fileio;
}

constexpr uint64_t vss_bitmap_coverage = 0x7F000000ULL;

// Bit 63: previous bitmap; bits 56..62: store index; bits 0..55: first volume
// byte offset covered.
using snap_voloffset_ulong64 = uint64_t;

struct vss_store_bitmap_page {
    uint64_t block_offset = 0;
    uint64_t next_offset = 0;
    uint64_t base = 0;
    uint32_t store_index = 0;
    std::vector<uint8_t> bytes;
    uint8_t previous = 0;
};

class vss_store_bitmap_collection {
public:
    std::vector<vss_store_bitmap_page> pages;
    std::map<snap_voloffset_ulong64, uint32_t> keys;
    uni::fileio* source = nullptr;  // borrowed
    uint8_t has_source = 0;
    std::vector<uint32_t> counters;

    explicit vss_store_bitmap_collection(uni::fileio* source_file = nullptr);

    void clear();
    bool add_bitmap_chunk(const uint8_t* block, uint32_t size, const vss_snap_catalog_entry& entry, bool keep_bytes);
    bool is_set_look_only_at_this_snap(bool& answer, uint32_t snapshot, uint64_t offset, bool invert);
    bool is_set_look_at_prev_bitmap_on_next_snap(bool& answer, uint32_t snapshot, uint64_t offset, bool invert);

private:
    bool test_key(bool& answer, snap_voloffset_ulong64 key, uint64_t offset, bool invert);
};

snap_voloffset_ulong64 make_bitmap_key(bool previous, uint64_t store_index, uint64_t base);
