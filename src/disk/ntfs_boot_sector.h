#pragma once
// The NTFS boot sector read once into its geometry. Every reader of an NTFS
// boot sector takes its sizes from here, so that no two readers disagree about
// the same bytes.
//
// Sectors per cluster (byte 13): 1 to 0x80 is the count itself (0x80 is the
// 64 KiB cluster of 512-byte sectors); a byte n above 0x80 means 2^(256 - n)
// sectors, which Windows writes for clusters of 128 KiB to 2 MiB. Clusters
// per FILE record and per index block (bytes 64 and 68, signed): a negative
// n means 2^-n bytes, else n clusters.
#include <cstdint>

#include "util/bytes/byte_view.h"

// The largest NTFS cluster Windows formats.
constexpr uint64_t max_ntfs_cluster_bytes = 2 * 1024 * 1024;

// Decoded sectors per cluster; 0 for a byte of 0 and for a power above 2^31.
uint32_t ntfs_sectors_per_cluster(uint8_t byte13);
// Bytes of a FILE record or index block from the signed byte at 64 or 68 and
// the cluster size; 0 when no 32-bit size can hold it.
uint32_t ntfs_clusters_field_bytes(int8_t field, uint64_t cluster_bytes);

struct ntfs_boot_geometry {
    uint32_t bytes_per_sector = 0;     // u16 at 11
    uint32_t sectors_per_cluster = 0;  // byte 13 decoded
    uint64_t cluster_bytes = 0;        // bytes_per_sector x sectors_per_cluster
    uint32_t record_bytes = 0;         // byte 64 decoded; 0 when unrepresentable
    uint32_t index_block_bytes = 0;    // byte 68 decoded; 0 when unrepresentable
    uint64_t total_sectors = 0;        // u64 at 40
    uint64_t mft_lcn = 0;              // u64 at 48
    uint64_t mftmirr_lcn = 0;          // u64 at 56
    uint64_t total_clusters = 0;       // total_sectors / sectors_per_cluster; 0 for no cluster
};

// True when the view holds at least 512 bytes beginning with an "NTFS    "
// OEM id; the geometry is filled then, whatever its values (judging them is
// the caller's: a dump shows them, a volume opener refuses them).
bool read_ntfs_boot_geometry(byte_view sector, ntfs_boot_geometry& out);
