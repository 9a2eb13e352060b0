/*
 * Indexes the bitmap blocks of several stores under one 64-bit key and answers whether the bit for
 * a volume offset is set. Chunks must be added in chain order, because a per-store counter, not a
 * field of the block, decides which range a chunk covers. A query rounds its offset down to a
 * range start, builds the same key and lets test_key find the page, whose bytes were kept on
 * adding or are read from the source at first use.
 */
#include "vss/vss_store_bitmaps.h"

#include "frame/io/fileio.h"
#include "util/bytes/le_read.h"

namespace {
constexpr uint32_t k_counter_count = 100;
constexpr uint64_t k_largest_store_index = 50;
}  // namespace

snap_voloffset_ulong64 make_bitmap_key(bool previous, uint64_t store_index, uint64_t base) {
    return (uint64_t(previous) << 63) + ((store_index << 56) & 0x7F00000000000000ULL) + (base & 0x00FFFFFFFFFFFFFFULL);
}

vss_store_bitmap_collection::vss_store_bitmap_collection(uni::fileio* source_file) {
    clear();
    // Set after clear(), which drops the source along with the pages.
    source = source_file;
    has_source = source_file && source_file->is_open() ? 1 : 0;
}

void vss_store_bitmap_collection::clear() {
    pages.clear();
    pages.reserve(k_counter_count);
    keys.clear();
    source = nullptr;
    has_source = 0;
    counters.assign(k_counter_count, 0);
}

bool vss_store_bitmap_collection::add_bitmap_chunk(const uint8_t* block, uint32_t size,
                                                   const vss_snap_catalog_entry& entry, bool keep_bytes) {
    // An index of at most 50 fits both the 100 counters and the 7 index bits of the key.
    if (!block || size < 128 || entry.store_index > k_largest_store_index) return false;
    if (!is_vss_identifier(block)) return false;
    const uint32_t type = le::u32(block + 20);
    if (type < 3 || type > 6) return false;
    vss_store_bitmap_page page;
    page.block_offset = le::u64(block + 32);
    page.next_offset = le::u64(block + 40);
    page.previous = entry.previous_bitmap_offset != 0 && entry.previous_bitmap_offset <= page.block_offset;
    const uint32_t n = counters[entry.store_index]++;
    page.base = uint64_t(n) * vss_bitmap_coverage;
    page.store_index = uint32_t(entry.store_index);
    if (keep_bytes) page.bytes.assign(block, block + size);
    const snap_voloffset_ulong64 key = make_bitmap_key(page.previous, entry.store_index, page.base);
    pages.push_back(std::move(page));
    return keys.emplace(key, uint32_t(pages.size() - 1)).second;
}

// A false return means that no bit could be looked up, not that the bit is clear; answer is then
// left as the caller set it.
bool vss_store_bitmap_collection::test_key(bool& answer, snap_voloffset_ulong64 key, uint64_t offset, bool invert) {
    if (keys.empty()) return false;
    if (has_source && !(source && source->is_open())) return false;
    auto found = keys.find(key);
    if (found == keys.end()) return false;
    vss_store_bitmap_page& page = pages[found->second];
    if (has_source && page.bytes.empty()) {
        // The bytes stay in the page for later queries; a failed read empties them so that the
        // next query tries again.
        if (!source->read_at(page.bytes, 16384, page.block_offset)) {
            page.bytes.clear();
            return false;
        }
    }
    if (page.bytes.size() < 129) return false;
    const uint64_t d = offset - page.base;
    // One byte covers 128 KiB, after the 128-byte header. For d = 0x24000 this is byte 129, and
    // the bit is 9 & 7 = 1.
    const uint64_t byte = 128 + (d >> 17);
    if (byte >= page.bytes.size()) return false;
    const bool bit = (page.bytes[byte] >> ((d >> 14) & 7)) & 1;
    answer = bit != invert;
    return true;
}

bool vss_store_bitmap_collection::is_set_look_only_at_this_snap(bool& answer, uint32_t snapshot, uint64_t offset,
                                                                bool invert) {
    answer = false;
    return test_key(answer, make_bitmap_key(false, snapshot, offset - offset % vss_bitmap_coverage), offset, invert);
}

// Snapshot 3 is looked up under store index 4 with bit 63 set.
bool vss_store_bitmap_collection::is_set_look_at_prev_bitmap_on_next_snap(bool& answer, uint32_t snapshot,
                                                                          uint64_t offset, bool invert) {
    answer = false;
    return test_key(answer, make_bitmap_key(true, uint64_t(snapshot) + 1, offset - offset % vss_bitmap_coverage),
                    offset, invert);
}
