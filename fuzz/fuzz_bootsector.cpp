// Boot-sector geometry, signature tests and partition-type families over
// arbitrary sector bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "disk/boot_geometry.h"

// Feeds arbitrary bytes to the boot-sector helpers and checks no result, so a fault shows only as
// a crash, a hang or a sanitizer report. The signature and hash calls see the input at its own
// length, while the geometry and partition-type calls see a fixed 512-byte copy.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    is_ntfs_boot_sector(data, size);
    is_ntfs_boot_sector(std::vector<uint8_t>(data, data + size));
    if (size >= 2) {
        // This call takes no length, so the guard above keeps shorter inputs away from it.
        is_hfs_signature(data);
        string_hash_by8(reinterpret_cast<const char*>(data), int32_t(size));
        string_hash_mod(reinterpret_cast<const char*>(data), int32_t(size));
    }

    // The geometry functions read a whole 512-byte sector.
    uint8_t bs[512] = {};
    // Short input leaves the rest of the sector zero: 100 bytes fill bs[0] to bs[99].
    if (size) std::memcpy(bs, data, size < sizeof bs ? size : sizeof bs);
    uint32_t cluster = 0;
    if (size > 512) std::memcpy(&cluster, data + 512, size - 512 < 4 ? size - 512 : 4);

    // Volatile storage keeps the compiler from dropping calls whose results are otherwise unused.
    volatile uint64_t sink = 0;
    sink = sink + ntfs_cluster_bytes(bs) + boot_cluster_bytes(bs) + get_file_record_size(bs) +
           ntfs_index_record_bytes(bs);
    sink = sink + exfat_bytes_per_sector(bs) + exfat_sectors_per_cluster(bs) + exfat_cluster_bytes(bs) +
           exfat_fat_offset(bs, 0) + exfat_fat_bytes(bs) + exfat_heap_offset(bs) + exfat_root_dir_offset(bs, 0) +
           exfat_cluster_offset(bs, cluster);
    // bs[13] is passed as it comes, so ceil_div also meets a zero divisor.
    sink = sink + fat_boot_sector_plausible(bs, bs[13]) + fat_total_bytes(bs) + fat_reserved_bytes(bs) +
           fat16_fat_bytes(bs) + fat32_fat_bytes(bs) + fat16_second_fat_offset(bs) + fat32_second_fat_offset(bs) +
           fat16_root_dir_offset(bs) + fat16_data_offset(bs) + fat32_data_offset(bs) + fat32_root_dir_offset(bs) +
           fat32_cluster_base(bs, 0) + fat32_cluster_count(bs) + fat32_cluster_offset(bs, cluster) +
           fat16_cluster_offset(bs, cluster) + fat_dir_entry_first_cluster(bs) + ceil_div(cluster, bs[13]);

    // The four entries of an MBR partition table.
    for (int i = 0; i < 4; ++i) {
        // The table starts at byte 446 with 16 bytes per entry, so the last entry covers 494 to
        // 509 and stays inside bs. Byte 4 of an entry is its type.
        const uint8_t* entry = bs + 446 + 16 * i;
        sink = sink + is_fat12_type(entry) + is_fat16_type(entry) + is_fat32_type(entry) + is_ntfs_type(entry) +
               is_efi_type(entry) + is_apple_type(entry) + is_hfs_type(entry) + is_vmware_type(entry) +
               is_linux_family_type(entry) + is_extended_type(entry) + is_linux_type(entry[4]);
    }
    (void)sink;
    return 0;
}
