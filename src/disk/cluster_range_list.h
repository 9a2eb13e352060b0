#pragma once
// Sets of clusters of one volume kept as ranges (first cluster, count) with
// the volume's placement on its device, and the reads, copies and hashes of
// the data they cover. The FAT, exFAT and ext readers keep file chains in
// them and the NTFS code reads bitmaps through them.
//
// A list without ranges or with cluster size 0 is unusable: its queries
// answer 0, all ones or false and its readers refuse it. Byte offsets are
// cluster size x cluster + base, formed in 64 bits.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "disk/data_run.h"

class RAW_DISK_IO;
namespace uni {
class fileio;
}

// Low 60 bits: clusters; bits 60..63: flags.
inline constexpr uint64_t k_range_count_mask = (1ull << 60) - 1;
inline constexpr uint64_t k_range_sparse = 1ull << 60;  // no place on disk

struct _simple_cluster_range {
    uint64_t start = 0;        // first LCN, 0 for a sparse range
    uint64_t count_flags = 0;  // count | flags

    uint64_t count() const { return count_flags & k_range_count_mask; }
    bool sparse() const { return (count_flags & k_range_sparse) != 0; }
    bool operator==(const _simple_cluster_range&) const = default;
};

class cluster_range_list {
public:
    uint64_t base = 0;  // byte offset of cluster 0 inside the device
    uint32_t bytes_per_sector = 0;
    uint32_t cluster_size = 0;
    std::vector<_simple_cluster_range> ranges;  // in the order added
    uint8_t not_backed = 0;  // more clusters than the content needs

    cluster_range_list() = default;
    cluster_range_list(uint64_t base_, uint32_t cluster_size_, uint32_t bytes_per_sector_)
        : base(base_), bytes_per_sector(bytes_per_sector_), cluster_size(cluster_size_) {}
    cluster_range_list(const std::vector<_cluster_run>& runs, uint64_t base_, uint32_t cluster_size_,
                       uint32_t bytes_per_sector_);

    bool usable() const { return cluster_size != 0 && !ranges.empty(); }

    // ---- building
    // Joins onto the last range when it ends exactly at a non-zero start, is
    // placed (not sparse) and the two counts stay within 32 bits.
    bool append(uint64_t start, uint64_t count);
    bool append_sparse(uint64_t count);
    bool add_cluster(uint64_t lcn);
    bool append_clusters(const std::vector<uint32_t>& clusters);
    bool append_clusters(const std::vector<uint64_t>& clusters);
    bool append_runs(const std::vector<_cluster_run>& runs);
    // True when some cluster was taken out.
    bool remove(const _simple_cluster_range& range);
    // True when the other list is empty or some cluster was taken out.
    bool remove_list(const cluster_range_list& other);

    // ---- queries
    uint64_t cluster_offset(uint64_t lcn) const;
    uint64_t total_clusters() const;
    uint64_t total_bytes() const;
    uint64_t first_lcn() const;
    uint64_t first_offset() const;
    uint64_t first_sector() const;
    bool get_range(uint64_t& byte_offset, uint64_t& start, uint64_t& count, uint32_t index) const;
    // The place of data cluster `index` (counted across the ranges in order).
    bool locate(uint64_t& byte_offset, uint64_t& lcn, uint64_t index) const;
    bool contains(uint64_t lcn) const;
    bool to_cluster_numbers(std::vector<uint64_t>& out) const;
    bool to_vectors(std::vector<uint64_t>& offsets, std::vector<uint64_t>& starts, std::vector<uint64_t>& counts,
                    uint64_t first_data_cluster) const;
    // The ranges from data cluster `first` on (the first one cut); false
    // when no range holds it.
    bool ranges_from(std::vector<_simple_cluster_range>& out, uint64_t first) const;

    bool read_first_sector(std::vector<uint8_t>& out, RAW_DISK_IO* device) const;
    void to_text(std::ostream& os, const std::string& separator, bool with_offsets, bool hex) const;

    // Text forms that this list does not have.
    bool name_text(std::string& out) const;
    bool path_text(const std::string& text) const;
};

uint64_t cluster_runs_total_bytes(const std::vector<_cluster_run>& runs, uint32_t cluster_size);

// Free and bad clusters of an allocation map: entry width 1 (a cluster
// bitmap), 16 (FAT16) or 32 (FAT32) bits; at most entry_limit entries.
bool build_free_cluster_lists(cluster_range_list& free_list, cluster_range_list& bad_list,
                              const std::vector<uint8_t>& map, uint32_t entry_width, uint64_t base,
                              uint32_t cluster_size, uint32_t bytes_per_sector, uint64_t entry_limit);

// ---- reading, copying and hashing. size: bytes, all ones for the whole
// list. Sparse ranges read as zeros and are never collected as zero clusters.
inline constexpr uint64_t k_whole_list = ~0ull;

bool read_cluster_range_data(const cluster_range_list& list, uni::fileio* out_file, std::vector<uint8_t>* buffer,
                             cluster_range_list* zero_clusters, RAW_DISK_IO* device, uint32_t first_data_cluster,
                             uint64_t size, bool collect_zero_clusters, bool no_buffer);
bool read_cluster_range_to_buffer(const cluster_range_list& list, std::vector<uint8_t>& buffer, RAW_DISK_IO* device,
                                  uint32_t first_data_cluster, uint64_t size);
bool copy_cluster_range_to_file(const cluster_range_list& list, uni::fileio& out_file, RAW_DISK_IO* device,
                                uint32_t first_data_cluster, uint64_t size);
bool read_cluster_range_with_zero_map(const cluster_range_list& list, cluster_range_list& zero_clusters,
                                      std::vector<uint8_t>& buffer, RAW_DISK_IO* device,
                                      uint32_t first_data_cluster, uint64_t size);
bool copy_cluster_range_with_zero_map(const cluster_range_list& list, cluster_range_list& zero_clusters,
                                      uni::fileio& out_file, RAW_DISK_IO* device, uint32_t first_data_cluster,
                                      uint64_t size);
bool find_zero_clusters(const cluster_range_list& list, cluster_range_list& zero_clusters, RAW_DISK_IO* device,
                        uint32_t first_data_cluster, uint64_t size);
// One device request per range (large requests are split at the buffer size).
bool read_cluster_range_data_whole(const cluster_range_list& list, uni::fileio* out_file,
                                   std::vector<uint8_t>& buffer, RAW_DISK_IO* device, uint32_t first_data_cluster,
                                   uint64_t size);

enum : uint32_t {
    k_hash_md5 = 1,
    k_hash_sha1 = 2,
    k_hash_sha256 = 4,
    k_hash_copy = 0x20,
};
bool hash_cluster_range_data(const cluster_range_list& list, uint8_t md5[16], std::vector<uint8_t>& sha1,
                             std::vector<uint8_t>& sha256, uint32_t flags, RAW_DISK_IO* device, uint64_t size);
bool hash_and_copy_cluster_range_data(const cluster_range_list& list, uni::fileio* out_file, uint8_t md5[16],
                                      std::vector<uint8_t>& sha1, std::vector<uint8_t>& sha256, uint32_t flags,
                                      RAW_DISK_IO* device, uint64_t size, uint64_t unused);
