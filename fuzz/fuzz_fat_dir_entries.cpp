// FAT directory entries: the input's first 512 bytes are a boot sector, the
// rest a directory cluster that is carved and read slot by slot.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "disk/fat_dir_entry.h"

// Carves the whole cluster with both carvers, then copies it out in 32-byte slots and puts each
// through the name, date, plausibility and record functions. The directory bytes double as the
// allocation table, so record building meets arbitrary table values. Nothing is compared; a
// failure shows as a crash or sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;  // nothing to copy from
    uint8_t bs[512] = {};
    std::memcpy(bs, data, std::min<size_t>(size, 512));
    const uint8_t* buf = size > 512 ? data + 512 : data;
    uint32_t length = uint32_t(size > 512 ? size - 512 : 0);
    const uint64_t lo = 0, hi = ~0ull;

    std::vector<FAT32_directory_entry_SFN> entries;
    std::vector<uint64_t> offsets;
    carve_fat32_dir_entries(entries, offsets, bs, buf, length, lo, hi, false, 0);
    std::vector<std::string> names;
    std::vector<std::vector<uint8_t>> groups;
    carve_fat16_dir_entries(names, groups, offsets, bs, buf, length, lo, hi, false, 0);

    // The table for record building is the directory bytes themselves.
    std::vector<uint16_t> t16(length / 2 + 1, 0);
    // The extra element keeps the table non-empty at length 0. With 70 bytes there are 18
    // elements, and 68 bytes are copied.
    std::vector<uint32_t> t32(length / 4 + 1, 0);
    std::memcpy(t16.data(), buf, length / 2 * 2);
    std::memcpy(t32.data(), buf, length / 4 * 4);
    std::string lfn;
    // A partial last slot is skipped: 70 bytes give offsets 0 and 32.
    for (uint32_t off = 0; off + 32 <= length; off += 32) {
        FAT32_directory_entry_SFN e;
        std::memcpy(&e, buf + off, 32);
        sfn_to_text(e);
        sfn_to_text_printable(e);
        e.compute_checksum();
        // The name grows across slots, so the cap bounds it.
        if (lfn.size() < 4096) lfn_piece_to_text(lfn, e, (off & 32) != 0);
        is_plausible_dir_entry(e, true);
        is_plausible_short_entry(e, false);
        std::string d, t;
        fat_datetime_text(d, t, e.write_date, e.write_time);
        fat_file_record r;
        r.m_clusters = cluster_range_list(0x10000, 4096, 512);
        fat_record_from_entry16(r, e, "n", t16.data(), uint32_t(length / 2 * 2));
        std::vector<uint32_t> starts, counts;
        fat_record_range_lists(r, starts, counts);
        // Reuses the record the 16-bit builder has already filled.
        fat_record_from_entry32(r, e, "dir/n", t32.data(), uint32_t(length / 4 * 4));
        fat_record_clusters(r, starts);
        fat_record_split_path(r, d, t, (off & 64) != 0);
    }
    return 0;
}
