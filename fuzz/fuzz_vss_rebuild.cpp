// Store blocks from arbitrary bytes (descriptor lists, bitmaps, anything)
// given to three stores of a small volume, then every block of the volume
// rebuilt for each snapshot: no fault, no hang, forwarder loops cut.
#include <cstring>

#include "fuzz_check.h"
#include "fuzz_vss_volume.h"
#include "ntfs/volume/ntfs_volume.h"
#include "vss/vss_container.h"

// Deals the input out to the stores of a container, then reads the volume back through every
// snapshot. The first two bytes choose the options and the number of stores; the rest is cut into
// blocks handed to the stores in turn. Each rebuilt block must come out at full size, whatever the
// stores claim.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 6 * 16384) return 0;
    const std::string& path = vss_fuzz::scratch_volume();
    if (path.empty()) return 0;
    static CNtfs* volume = new CNtfs(path, 0, false, false, ntfs_source_path);
    if (!volume->is_valid()) return 0;
    vss_container c;
    c.volume = volume;
    c.image_path = path;
    c.invert_store_bitmaps = data[0] & 1;
    c.invert_overlay_bitmaps = (data[0] >> 1) & 1;
    const uint32_t stores = 1 + data[1] % 3;
    for (uint32_t n = 1; n <= stores; ++n) {
        vss_snap_catalog_entry e;
        e.store_index = n;
        e.volume_size = 4u << 20;
        e.previous_bitmap_offset = (data[0] & 4) ? 0x4000 : 0;
        c.snapshots[std::to_string(n)] = e;
        c.store_files[n] = 100 + n;
        c.stores[n].store_index = n;
        c.stores[n].invert_overlay_bitmaps = c.invert_overlay_bitmaps;
        c.stores[n].keep_bitmap_bytes = 1;
    }
    c.store_count = stores;
    std::vector<uint8_t> block(16384);
    uint32_t k = 0;
    for (size_t at = 2; at < size; at += 16384, ++k) {
        // Cleared each time, so that a short last block ends in zeros and not in bytes of the
        // block before it.
        std::fill(block.begin(), block.end(), 0);
        std::memcpy(block.data(), data + at, std::min<size_t>(16384, size - at));
        // With three stores, blocks 0, 1, 2 and 3 go to stores 1, 2, 3 and 1.
        const uint32_t n = 1 + k % stores;
        c.stores[n].add_store_block(block.data(), 16384, uint64_t(k) * 16384, c.snapshots[std::to_string(n)], true);
    }
    std::vector<uint8_t> out;
    // Stores are numbered from 1, so index 0 asks for one that has no snapshot entry.
    for (uint32_t s = 0; s <= stores; ++s)
        for (uint64_t b = 0; b < (4u << 20); b += 16384) {
            c.read_snapshot_block(out, s, b);
            check(out.size() == 16384);
            uint32_t count = 0;
            // Blocks 0, 37, 74 and so on up to 222 are also read raw, from an offset that is not
            // block aligned.
            if ((b >> 14) % 37 == 0) c.read_data_raw(out, count, s, b + 100, true);
        }
    c.volume = nullptr;  // shared by every run
    return 0;
}
