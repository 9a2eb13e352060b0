// FAT chain walks over a table from the input: the first 512 bytes are the
// boot sector, the next 4 the first cluster, the rest the table.
#include <cstdint>
#include <cstring>
#include <vector>

#include "disk/fat_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;  // nothing to copy from
    uint8_t bs[512] = {};
    std::memcpy(bs, data, std::min<size_t>(size, 512));
    uint32_t first = 0;
    if (size > 512) std::memcpy(&first, data + 512, std::min<size_t>(size - 512, 4));
    std::vector<uint8_t> table;
    if (size > 516) table.assign(data + 516, data + size);
    // Tables of whole entries, as readers hand them over.
    std::vector<uint32_t> t32(table.size() / 4 + 1, 0);
    std::vector<uint16_t> t16(table.size() / 2 + 1, 0);
    if (!table.empty()) {
        std::memcpy(t32.data(), table.data(), table.size() / 4 * 4);
        std::memcpy(t16.data(), table.data(), table.size() / 2 * 2);
    }
    uint32_t len32 = uint32_t(table.size() / 4 * 4), len16 = uint32_t(table.size() / 2 * 2);

    std::vector<uint32_t> chain;
    uint64_t min_count = first >> 20;
    fat32_cluster_chain(chain, first & 0xFFFFF, t32.data(), len32, min_count);
    fat16_cluster_chain(chain, first & 0xFFFF, t16.data(), len16, min_count);
    exfat_cluster_chain(bs, chain, first & 0xFFFFF, uint64_t(first) << 8, t32.data(), len32);
    std::vector<std::vector<uint64_t>> chains;
    fat_chains(chains, t32.data(), len32, 4);

    cluster_range_list l;
    fat32_chain_to_ranges(bs, l, first & 0xFFFFF, first >> 12, t32.data(), len32, 0);
    l = cluster_range_list();
    fat16_chain_to_ranges(bs, l, first & 0xFFFF, first >> 12, t16.data(), len16, 0);
    l = cluster_range_list();
    exfat_chain_to_ranges(bs, l, first & 0xFFFFF, first >> 12, t32.data(), len32, 1 << 20);
    exfat_volume_flags_text(bs);
    fat16_cluster_limit(bs);
    fat_total_sectors(bs);
    return 0;
}
