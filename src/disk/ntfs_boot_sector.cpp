/*
 * Decodes the size fields of an NTFS boot sector into counts and byte sizes, working out the
 * cluster size before the record sizes that depend on it and giving 0 where no size can be
 * represented.
 */
#include "disk/ntfs_boot_sector.h"

uint32_t ntfs_sectors_per_cluster(uint8_t byte13) {
    if (byte13 <= 0x80) return byte13;
    // A byte of 0xF8 gives a shift of 8, so 256 sectors.
    const unsigned shift = 256u - byte13;
    return shift < 32 ? (uint32_t(1) << shift) : 0;
}

uint32_t ntfs_clusters_field_bytes(int8_t field, uint64_t cluster_bytes) {
    uint64_t bytes = 0;
    if (field < 0) {
        // 0xF6 is -10 as a signed byte and gives 1024 bytes; widening to int first lets -128 be
        // negated.
        const unsigned shift = unsigned(-int(field));
        bytes = shift < 32 ? (uint64_t(1) << shift) : 0;
    } else if (cluster_bytes <= 0xFFFFFFFFull) {
        bytes = uint64_t(field) * cluster_bytes;
    }
    return bytes > 0xFFFFFFFFull ? 0 : uint32_t(bytes);
}

bool read_ntfs_boot_geometry(byte_view s, ntfs_boot_geometry& g) {
    g = ntfs_boot_geometry();
    if (s.size() < 512 || !s.equals(3, "NTFS    ", 8)) return false;
    g.bytes_per_sector = s.u16_or(11);
    g.sectors_per_cluster = ntfs_sectors_per_cluster(s.u8_or(13));
    g.cluster_bytes = uint64_t(g.bytes_per_sector) * g.sectors_per_cluster;
    g.record_bytes = ntfs_clusters_field_bytes(int8_t(s.u8_or(64)), g.cluster_bytes);
    g.index_block_bytes = ntfs_clusters_field_bytes(int8_t(s.u8_or(68)), g.cluster_bytes);
    g.total_sectors = s.u64_or(40);
    g.mft_lcn = s.u64_or(48);
    g.mftmirr_lcn = s.u64_or(56);
    g.total_clusters = g.sectors_per_cluster ? g.total_sectors / g.sectors_per_cluster : 0;
    return true;
}
