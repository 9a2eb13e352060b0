/*
 * Loads FAT16, FAT32, exFAT and NTFS boot sectors and the FAT and exFAT allocation tables from a
 * device, then follows cluster chains through the tables. Data flows in one direction: a boot
 * sector that passed its test supplies the geometry, the table is read whole into a byte vector,
 * and the chain functions walk that vector without touching the device again. Chains come out as
 * plain cluster lists or as ranges in a cluster_range_list, and FAT32 cluster lists can then be
 * turned into file data. No state is kept between calls, so the caller must pass the boot sector,
 * table and volume offset of the same volume each time.
 */
#include "disk/fat_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "disk/boot_geometry.h"
#include "disk/raw_disk_io.h"
#include "util/text/split_join.h"
#include "util/bytes/le_read.h"

namespace {

// Table entries read without assuming the table's alignment.
uint32_t entry32(const uint32_t* fat, uint64_t i) {
    // The table is usually a byte vector seen through a cast pointer, so the entry is copied
    // instead of dereferenced. The index is not checked here; callers keep i below the entry
    // count. Bytes are taken in host order, which matches the little-endian table on a
    // little-endian machine.
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(fat) + i * 4, 4);
    return v;
}
uint16_t entry16(const uint16_t* fat, uint64_t i) {
    uint16_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(fat) + i * 2, 2);
    return v;
}

// A FAT32 entry holds a 28-bit cluster number; the top four bits are reserved and must be masked
// off before any comparison, or a set reserved bit would make a normal link look like an end mark.
constexpr uint32_t k_fat32_mask = 0x0FFFFFFF;
constexpr uint32_t k_fat32_bad = 0x0FFFFFF7;  // this and above: bad cluster or chain end
constexpr uint32_t k_fat32_end = 0x0FFFFFF8;
// FAT16 entries use all 16 bits, so they are compared with this limit unmasked.
constexpr uint16_t k_fat16_bad = 0xFFF7;

// Clusters taken by one walk: a short list searched directly, a bitmap once
// the chain grows.
class seen_clusters {
public:
    // The limit only sizes the bitmap, which is allocated when a 33rd different cluster arrives;
    // short chains cost no table-sized memory.
    explicit seen_clusters(uint64_t limit) : limit_(limit) {}
    // True when n was taken before; takes it otherwise.
    bool test_and_set(uint64_t n) {
        if (bits_.empty()) {
            for (uint64_t c : few_)
                if (c == n) return true;
            if (few_.size() < 32) {
                few_.push_back(n);
                return false;
            }
            // Rounded so that there is at least one word, which keeps bits_ from looking empty
            // again: a limit of 100 gives 164 / 64 = 2 words, enough for clusters 0 to 127. The 32
            // clusters collected so far are copied in before n itself is tested below.
            bits_.assign((limit_ + 64) / 64, 0);
            for (uint64_t c : few_) bits_[c / 64] |= 1ull << (c % 64);
        }
        uint64_t& w = bits_[n / 64];
        uint64_t b = 1ull << (n % 64);
        if (w & b) return true;
        w |= b;
        return false;
    }

private:
    uint64_t limit_;  // every n is below it
    std::vector<uint64_t> few_;
    std::vector<uint64_t> bits_;
};

bool device_ready(RAW_DISK_IO* device) { return device && device->opened; }

// The buffer must have room for 512 bytes. It is filled before the callers run their format tests,
// so its contents have changed even when those tests return false.
bool read_sector(uint8_t* buffer, RAW_DISK_IO* device, uint64_t offset) {
    if (!buffer || !device_ready(device)) return false;
    uint32_t n = 512;
    if (!device->read_checked(buffer, n, offset)) {
        report_disk_read_failure(offset);
        return false;
    }
    // read_checked leaves the number of bytes obtained in n; after a short read the rest is zeroed
    // so that the format tests don't look at stale bytes.
    if (n < 512) std::memset(buffer + n, 0, 512 - n);
    return true;
}

// Reads length bytes at offset into `out` in large requests.
bool read_table(std::vector<uint8_t>& out, RAW_DISK_IO* device, uint64_t offset, uint64_t length) {
    out.clear();
    if (!device_ready(device) || length == 0) return false;
    uint64_t end;
    // The sum is checked for overflow first, since a wrapped end could pass the comparison with
    // the disk size. Refusing here also keeps a damaged length field from causing a huge
    // allocation.
    if (__builtin_add_overflow(offset, length, &end) || end > device->disk_size()) {
        report_disk_read_failure(offset);
        return false;
    }
    try {
        out.assign(length, 0);
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
    constexpr uint64_t k_step = 16u << 20;
    // Requests are at most 16 MiB. A short read advances by what arrived and the next request
    // continues there; zero bytes count as failure, otherwise the loop would not end. A failure
    // empties the table, so callers don't see a partial one.
    for (uint64_t done = 0; done < length;) {
        uint32_t n = uint32_t(std::min(k_step, length - done));
        if (!device->read_checked(out.data() + done, n, offset + done) || n == 0) {
            report_disk_read_failure(offset + done);
            out.clear();
            return false;
        }
        done += n;
    }
    return true;
}

// Any copy value other than 2 selects the first table. The second one follows directly: with 16384
// reserved bytes and a table of 1048576 bytes it starts 1064960 bytes into the volume.
uint64_t fat_copy_offset(const uint8_t* bs, uint64_t volume_offset, uint32_t copy, uint64_t fat_bytes, bool& ok) {
    ok = true;
    if (copy != 2) return volume_offset + fat_reserved_bytes(bs);
    if (bs[16] == 1) {
        ok = false;  // one table: no second copy
        return 0;
    }
    return volume_offset + fat_reserved_bytes(bs) + fat_bytes;
}

// Rounds up without adding to length first, so lengths near the 64-bit maximum can't overflow:
// 4097 bytes in 4096-byte clusters give 1 + 1 = 2, and 0 bytes give 0. The cluster size must not
// be 0.
uint64_t ceil_clusters(uint64_t length, uint32_t cluster_size) {
    return length / cluster_size + (length % cluster_size != 0);
}

// Follows a chain from `first` into the list, one cluster at a time.
template <class Next>
void follow_into(cluster_range_list& list, uint64_t first, uint64_t limit, uint64_t bound, Next&& next) {
    // Damaged tables can link back into their own chain; the seen set ends the walk at the first
    // repeat, so it finishes even without a length limit.
    seen_clusters seen(bound);
    uint64_t taken = 0;
    for (uint64_t cur = first; cur != 0 && cur < bound && taken < limit;) {
        if (seen.test_and_set(cur)) break;
        list.add_cluster(cur);
        ++taken;
        uint64_t v;
        // The link is read after the cluster was added, so a cluster whose entry is an end mark
        // still belongs to the chain. next returns false for such marks and the walk stops.
        if (!next(cur, v)) break;
        cur = v;
    }
}

// A chain into a started list, at most as many clusters as data_length
// needs (no limit for 0); true when the list holds a cluster.
template <class Next>
bool chain_ranges(cluster_range_list& list, uint32_t first, uint64_t data_length, uint64_t bound, Next&& next) {
    // With 4096-byte clusters, 10000 bytes allow 3 clusters even if the table links more. The
    // division relies on start_ranges having made sure that the cluster size is not 0.
    uint64_t limit = data_length ? ceil_clusters(data_length, list.cluster_size) : 0xFFFFFFFFull;
    follow_into(list, first, limit, bound, next);
    list.not_backed = 0;
    return list.total_clusters() != 0;
}

// Completes a list's geometry where the caller left it 0; false when the
// chain can not start (no cluster size, a first cluster outside the table).
bool start_ranges(cluster_range_list& list, uint32_t cluster_size, uint32_t bytes_per_sector, uint64_t cluster0,
                  uint32_t first_cluster, const void* fat, uint32_t fat_length, uint64_t entries) {
    list.ranges.clear();
    if (list.cluster_size == 0) list.cluster_size = cluster_size;
    if (list.bytes_per_sector == 0) list.bytes_per_sector = bytes_per_sector;
    // Data begins at cluster 2, so the base is moved back by two clusters and cluster n lies at
    // base + n * cluster_size. With cluster 2 at 1048576 and 4096-byte clusters the base is
    // 1040384. The cluster size must be filled in before this line, and a value preset by the
    // caller takes precedence over the boot sector's.
    if (list.base == 0) list.base = cluster0 - 2ull * list.cluster_size;
    uint32_t c = list.cluster_size;
    // entries >= 2 has to be tested before entries - 2, which would wrap around for a smaller
    // table.
    return c != 0 && first_cluster >= 2 && c <= fat_length && fat && entries >= 2 && first_cluster <= entries - 2;
}

}  // namespace

void report_disk_read_failure(uint64_t offset) {
    // The cast makes the argument match %llx on platforms where uint64_t is unsigned long.
    std::fprintf(stderr, "prob reading disk at offset 0x%08llx\n", static_cast<unsigned long long>(offset));
}

// ------------------------------------------------------------ boot sectors

bool read_exfat_boot_sector(uint8_t* buffer, RAW_DISK_IO* device, uint64_t offset) {
    if (!read_sector(buffer, device, offset)) return false;
    // The sector size is stored as a power of two: 9 means 512 bytes, the smallest accepted here.
    // The remainder keeps the shift count within the width of the type.
    uint64_t bps = 1ull << (buffer[108] % 32);
    return bps >= 512 && buffer[510] == 0x55 && buffer[511] == 0xAA;
}

bool read_ntfs_boot_sector(uint8_t* buffer, RAW_DISK_IO* device, uint64_t offset) {
    if (!read_sector(buffer, device, offset)) return false;
    uint32_t bps = le::u16(buffer + 11);
    uint32_t spc = buffer[13];
    uint64_t total = le::u64(buffer + 40);
    // spc must be known to be non-zero before the division below.
    if (bps < 512 || spc == 0 || total < 256) return false;
    uint64_t clusters = total / spc;
    // The starting clusters of the MFT and of its mirror must both lie inside the volume. With
    // 2048000 sectors and 8 sectors per cluster there are 256000 clusters, so a start at 256000 or
    // above is rejected.
    return le::u64(buffer + 48) < clusters && le::u64(buffer + 56) < clusters;
}

bool read_fat16_boot_sector(uint8_t* buffer, RAW_DISK_IO* device, uint64_t offset) {
    if (!read_sector(buffer, device, offset)) return false;
    // The type label in the boot sector alone decides; the 0x55 0xAA signature is not looked at.
    return std::memcmp(buffer + 54, "FAT16", 5) == 0;
}

bool read_fat32_boot_sector(uint8_t* buffer, RAW_DISK_IO* device, uint64_t offset) {
    if (!read_sector(buffer, device, offset)) return false;
    return std::memcmp(buffer + 82, "FAT32", 5) == 0;
}

uint64_t fat_total_sectors(const uint8_t* bs) {
    uint32_t total = le::u32(bs + 32);
    return total ? total : le::u16(bs + 19);
}

uint64_t fat16_cluster_limit(const uint8_t* bs) {
    uint64_t c = boot_cluster_bytes(bs);
    uint64_t total = fat_total_sectors(bs) * le::u16(bs + 11);
    uint64_t data = fat16_data_offset(bs);
    // Tested before the subtraction, which would wrap when the data area starts at or beyond the
    // end of the volume.
    if (c == 0 || total <= data) return 0;
    // Numbering starts at 2, hence the addition. For 10291200 bytes in total, data from 51200 and
    // 2048-byte clusters, 10240000 / 2048 = 5000 clusters are numbered 2 to 5001 and the result is
    // 5002. A partial cluster at the end is dropped by the division.
    return (total - data) / c + 2;
}

// ------------------------------------------------------------ tables

bool read_exfat_fat(const uint8_t* bs, std::vector<uint8_t>& fat, RAW_DISK_IO* device, uint64_t volume_offset) {
    fat.clear();
    if (!bs || !device_ready(device)) return false;
    return read_table(fat, device, exfat_fat_offset(bs, volume_offset), exfat_fat_bytes(bs));
}

bool read_fat32_fat(const uint8_t* bs, std::vector<uint8_t>& fat, RAW_DISK_IO* device, uint64_t volume_offset,
                    uint32_t copy) {
    fat.clear();
    if (!bs || !device_ready(device)) return false;
    uint64_t length = fat32_fat_bytes(bs);
    bool ok;
    // ok is false only when copy 2 is asked of a volume with a single table; the offset must not
    // be used then.
    uint64_t offset = fat_copy_offset(bs, volume_offset, copy, length, ok);
    if (!ok) return false;
    return read_table(fat, device, offset, length);
}

bool read_fat16_fat(const uint8_t* bs, std::vector<uint8_t>& fat, RAW_DISK_IO* device, uint64_t volume_offset,
                    uint32_t copy) {
    fat.clear();
    if (!bs || !device_ready(device)) return false;
    uint64_t length = fat16_fat_bytes(bs);
    bool ok;
    uint64_t offset = fat_copy_offset(bs, volume_offset, copy, length, ok);
    if (!ok) return false;
    return read_table(fat, device, offset, length);
}

// ------------------------------------------------------------ chains into lists

bool exfat_cluster_chain(const uint8_t* bs, std::vector<uint32_t>& out, uint32_t first_cluster,
                         uint64_t data_length, const uint32_t* fat, uint64_t fat_length) {
    out.clear();
    if (!bs) return false;
    uint32_t c = exfat_cluster_bytes(bs);
    uint64_t e = fat_length / 4;
    if (c == 0 || first_cluster < 2 || c > fat_length || !fat || e < 2 || first_cluster > e - 2) return false;
    // The boot sector's cluster count plus 2 is the highest cluster number + 1; the smaller of
    // that and the table's entry count limits a contiguous file.
    uint64_t bound = std::min<uint64_t>(e, uint64_t(le::u32(bs + 92)) + 2);
    // A zero entry for the first cluster is taken to mean that the file is stored contiguously,
    // with no chain in the table. The length is then the only source for the cluster count, so a
    // data_length of 0 yields an empty list and false, whereas in a linked chain 0 means no limit.
    if (entry32(fat, first_cluster) == 0) {
        uint64_t n = ceil_clusters(data_length, c);
        for (uint64_t k = 0; k < n && first_cluster + k < bound; ++k) out.push_back(uint32_t(first_cluster + k));
        return !out.empty();
    }
    uint64_t limit = data_length ? ceil_clusters(data_length, c) : 0xFFFFFFFFull;
    seen_clusters seen(e);
    // exFAT entries are used at their full 32 bits without a mask; the end mark 0xFFFFFFFF fails
    // the comparison with 0x0FFFFFFF.
    for (uint64_t cur = first_cluster; cur != 0 && cur < 0x0FFFFFFF && cur < e && out.size() < limit;) {
        if (seen.test_and_set(cur)) break;
        out.push_back(uint32_t(cur));
        cur = entry32(fat, cur);
    }
    return !out.empty();
}

// Extending by min_count serves files whose chain was cut short: a chain 5, 6 with min_count 4
// becomes 5, 6, 7, 8 if the table has an entry 8. A min_count of 0 leaves the chain as the table
// gives it.
bool fat16_cluster_chain(std::vector<uint32_t>& out, uint32_t first_cluster, const uint16_t* fat,
                         uint32_t fat_length, uint64_t min_count) {
    out.clear();
    uint64_t e = fat_length / 2;
    // The 512-byte minimum means at least 256 entries, so e - 2 can't wrap.
    if (first_cluster < 2 || fat_length < 512 || !fat || first_cluster > e - 2) return false;
    seen_clusters seen(e);
    for (uint64_t cur = first_cluster; cur != 0 && cur < k_fat16_bad && cur < e;) {
        if (seen.test_and_set(cur)) break;
        out.push_back(uint32_t(cur));
        cur = entry16(fat, cur);
    }
    while (!out.empty() && out.size() < min_count && uint64_t(out.back()) + 1 < e) out.push_back(out.back() + 1);
    return !out.empty();
}

bool fat32_cluster_chain(std::vector<uint32_t>& out, uint32_t first_cluster, const uint32_t* fat,
                         uint32_t fat_length, uint64_t min_count) {
    out.clear();
    uint64_t e = fat_length / 4;
    if (first_cluster < 2 || fat_length < 512 || !fat || first_cluster > e - 2) return false;
    seen_clusters seen(e);
    // The start is masked like each link, since directory entries can carry reserved high bits
    // too. A bad-cluster mark ends the chain just as an end mark does.
    for (uint64_t cur = first_cluster & k_fat32_mask; cur != 0 && cur < k_fat32_bad && cur < e;) {
        if (seen.test_and_set(cur)) break;
        out.push_back(uint32_t(cur));
        cur = entry32(fat, cur) & k_fat32_mask;
    }
    while (!out.empty() && out.size() < min_count && uint64_t(out.back()) + 1 < e) out.push_back(out.back() + 1);
    return !out.empty();
}

bool fat_chains(std::vector<std::vector<uint64_t>>& out, const uint32_t* fat, uint32_t fat_length,
                uint32_t entry_width) {
    out.clear();
    // Only 4-byte entries are supported; any other width gives an empty result and false.
    if (!fat || fat_length < 512 || entry_width != 4) return false;
    return fat_chains_by_end(out, fat, fat_length);
}

// Links only point forward, so the table is inverted into pairs sorted by target and each chain is
// traced from its end to its start. With 2 -> 3, 3 -> 7 and 7 an end mark, the pairs are (3,2) and
// (7,3), the trace gives 7, 3, 2, and reversing it gives 2, 3, 7. Chains that reach no end mark
// are not reported.
bool fat_chains_by_end(std::vector<std::vector<uint64_t>>& out, const uint32_t* fat, uint32_t fat_length) {
    out.clear();
    if (!fat) return false;
    uint64_t e = fat_length / 4;
    // Entries 0 and 1 describe no cluster; fewer than three entries leave nothing to scan, and e -
    // 2 below must not wrap.
    if (e < 3) return false;
    // (next value, cluster), sorted: the first match of a value is its lowest cluster.
    std::vector<std::pair<uint32_t, uint32_t>> by_value;
    std::vector<uint32_t> ends;
    by_value.reserve(e - 2);
    for (uint64_t i = 2; i < e; ++i) {
        uint32_t v = entry32(fat, i) & k_fat32_mask;
        if (v >= k_fat32_end)
            ends.push_back(uint32_t(i));
        else if (v >= 2 && v < e)
            by_value.emplace_back(v, uint32_t(i));
    }
    std::sort(by_value.begin(), by_value.end());
    std::vector<uint32_t> chain;
    for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
        chain.clear();
        chain.push_back(*it);
        // Built back to front; a cluster has one successor, so no cluster
        // can come twice.
        for (uint32_t front = *it;;) {
            // Searching for (front, 0) lands on the first pair with that target. If clusters 4 and
            // 9 both link to 10, the chain continues through 4 and the branch through 9 is left
            // out.
            auto hit = std::lower_bound(by_value.begin(), by_value.end(), std::make_pair(front, uint32_t(0)));
            if (hit == by_value.end() || hit->first != front) break;
            front = hit->second;
            chain.push_back(front);
        }
        std::reverse(chain.begin(), chain.end());
        std::vector<uint64_t> runs;
        uint64_t first = chain[0], count = 1;
        for (size_t k = 1; k < chain.size(); ++k) {
            // Clusters that follow one another are merged: 2, 3, 7 becomes a run of 2 from cluster
            // 2 (0x0000000200000002) and a run of 1 from cluster 7 (0x0000000100000007).
            if (chain[k] == first + count) {
                ++count;
                continue;
            }
            runs.push_back(first | count << 32);
            first = chain[k];
            count = 1;
        }
        // The loop stores a run only when a gap follows it, so the last one is still open here.
        runs.push_back(first | count << 32);
        out.push_back(std::move(runs));
    }
    return !out.empty();
}

// ------------------------------------------------------------ chains into ranges

bool fat32_chain_to_ranges(const uint8_t* bs, cluster_range_list& list, uint32_t first_cluster,
                           uint64_t data_length, const uint32_t* fat, uint32_t fat_length, uint64_t volume_offset) {
    list.ranges.clear();
    if (!bs) return false;
    uint64_t e = fat_length / 4;
    if (!start_ranges(list, boot_cluster_bytes(bs), le::u16(bs + 11), volume_offset + fat32_data_offset(bs),
                      first_cluster, fat, fat_length, e))
        return false;
    // The walk is held to both the table and the volume, so a link to an entry in the table's
    // padding beyond the last cluster ends the chain.
    return chain_ranges(list, first_cluster, data_length, std::min(e, fat32_cluster_count(bs)),
                        [&](uint64_t cur, uint64_t& v) {
                            v = entry32(fat, cur) & k_fat32_mask;
                            return v < k_fat32_bad;
                        });
}

bool fat16_chain_to_ranges(const uint8_t* bs, cluster_range_list& list, uint32_t first_cluster,
                           uint64_t data_length, const uint16_t* fat, uint32_t fat_length, uint64_t volume_offset) {
    list.ranges.clear();
    if (!bs) return false;
    uint64_t e = fat_length / 2;
    if (!start_ranges(list, boot_cluster_bytes(bs), le::u16(bs + 11), volume_offset + fat16_data_offset(bs),
                      first_cluster, fat, fat_length, e))
        return false;
    // When the boot sector gives no usable cluster limit the bound is 0, nothing is taken and the
    // result is false.
    return chain_ranges(list, first_cluster, data_length, std::min(e, fat16_cluster_limit(bs)),
                        [&](uint64_t cur, uint64_t& v) {
                            v = entry16(fat, cur);
                            return v < k_fat16_bad;
                        });
}

bool exfat_chain_to_ranges(const uint8_t* bs, cluster_range_list& list, uint32_t first_cluster,
                           uint64_t data_length, const uint32_t* fat, uint32_t fat_length, uint64_t volume_offset) {
    list.ranges.clear();
    if (!bs) return false;
    uint64_t e = fat_length / 4;
    if (!start_ranges(list, exfat_cluster_bytes(bs), exfat_bytes_per_sector(bs), exfat_heap_offset(bs, volume_offset),
                      first_cluster, fat, fat_length, e))
        return false;
    uint32_t c = list.cluster_size;
    uint64_t bound = std::min<uint64_t>(e, uint64_t(le::u32(bs + 92)) + 2);
    if (entry32(fat, first_cluster) == 0) {
        // No chain in the table: the clusters follow one another.
        uint64_t n = ceil_clusters(data_length, c);
        // Cuts the run at the end of the volume: first cluster 10, bound 12 and 5 clusters needed
        // leave 2, clusters 10 and 11. The test comes first because bound - first_cluster would
        // wrap otherwise.
        if (first_cluster < bound) n = std::min(n, bound - first_cluster);
        else n = 0;
        if (n) list.append(first_cluster, n);
        return list.total_clusters() != 0;
    }
    return chain_ranges(list, first_cluster, data_length, bound, [&](uint64_t cur, uint64_t& v) {
        v = entry32(fat, cur);
        return v < 0x0FFFFFFF;
    });
}

// ------------------------------------------------------------ cluster data

bool read_fat32_clusters(const uint8_t* bs, std::vector<uint8_t>& out, const std::vector<uint32_t>& clusters,
                         RAW_DISK_IO* device, uint64_t volume_offset) {
    // Requests refused here or for a missing cluster size leave out as it was; only after that is
    // it replaced.
    if (!bs || clusters.empty() || !device_ready(device)) return false;
    uint64_t c = boot_cluster_bytes(bs);
    if (c == 0) return false;
    try {
        out.assign(clusters.size() * c, 0);
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
    uint64_t data = volume_offset + fat32_data_offset(bs);
    for (size_t k = 0; k < clusters.size(); ++k) {
        // Clusters are placed in out in list order, one after another, whatever their position on
        // the device. For a number below 2 this offset has no meaning; the test below stops before
        // reading from it.
        uint64_t offset = data + (uint64_t(clusters[k]) - 2) * c;
        uint32_t n = uint32_t(c);
        if (clusters[k] < 2 || !device->read_checked(out.data() + k * c, n, offset)) {
            // The first failure ends the whole request, but out keeps its full size with the
            // earlier clusters in it, so callers must check the result before using the data.
            report_disk_read_failure(offset);
            return false;
        }
    }
    return true;
}

bool fat32_free_cluster_data(const uint8_t* bs, std::vector<uint64_t>& out, RAW_DISK_IO* device,
                             uint64_t volume_offset) {
    out.clear();
    if (!bs || !device_ready(device)) return false;
    std::vector<uint8_t> fat;
    if (!read_fat32_fat(bs, fat, device, volume_offset, 1)) return false;
    uint64_t c = boot_cluster_bytes(bs);
    // Without a cluster size no offsets can be computed; this counts as success with an empty
    // result.
    if (c == 0) return true;
    uint64_t e = std::min<uint64_t>(fat.size() / 4, fat32_cluster_count(bs));
    uint64_t data = volume_offset + fat32_data_offset(bs);
    const uint32_t* table = reinterpret_cast<const uint32_t*>(fat.data());
    uint8_t head[512];
    uint32_t want = uint32_t(std::min<uint64_t>(512, c));
    for (uint64_t n = 2; n < e; ++n) {
        // An entry of 0 after masking marks a free cluster, so reserved bits alone don't make it
        // count as used.
        if ((entry32(table, n) & k_fat32_mask) != 0) continue;
        uint64_t offset = data + (n - 2) * c;
        uint32_t got = want;
        if (!device->read_checked(head, got, offset)) {
            report_disk_read_failure(offset);
            // An unreadable cluster is reported and skipped, so one bad spot doesn't end the scan
            // and the result is still true.
            continue;
        }
        bool nonzero = false;
        // Only the bytes actually obtained are tested; after a short read the rest of head may
        // hold data from an earlier cluster.
        for (uint32_t i = 0; i < got && !nonzero; ++i) nonzero = head[i] != 0;
        if (nonzero) out.push_back(offset);
    }
    return true;
}

std::string exfat_volume_flags_text(const uint8_t* bs) {
    if (!bs) return {};
    uint16_t flags = le::u16(bs + 106);
    std::vector<std::string> names;
    if (flags & 1) names.emplace_back("active fat");
    if (flags & 2) names.emplace_back("vol dirty");
    if (flags & 4) names.emplace_back("media fail");
    if (flags & 8) names.emplace_back("clear zero");
    // Any bit above the four named ones adds this entry once: 0x12 yields "vol dirty" and
    // "reserved non-zero".
    if (flags > 0xF) names.emplace_back("reserved non-zero");
    std::string out;
    join_strings(out, names, ";", false);
    return out;
}
