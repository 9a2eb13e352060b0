#include <algorithm>
#include <cstring>
#include <new>

#include "ntfs/fixup/record_fixup.h"
#include "ntfs/volume/ntfs_volume.h"

bool read_volume_bytes(RAW_DISK_IO* device, uint64_t base, uint64_t offset, uint8_t* buffer, uint32_t* length) {
    if (!device || !buffer || !length || *length == 0) return false;
    uint64_t at = 0;
    if (__builtin_add_overflow(base, offset, &at)) return false;
    uint32_t got = *length;
    if (!device->read(buffer, got, at, false)) return false;
    *length = got;
    return got > 0;
}

bool read_open_volume_bytes(RAW_DISK_IO* device, uint64_t base, uint64_t offset, uint8_t* buffer,
                            uint32_t* length) {
    if (!device || !device->opened) return false;
    return read_volume_bytes(device, base, offset, buffer, length);
}

bool read_drive_bytes(uint32_t drive_number, int64_t base, int64_t offset, uint8_t* buffer, uint32_t* length) {
    if (drive_number > 0x7FFFFFFF) return false;
    RAW_DISK_IO device(int32_t(drive_number), false, false, 0, 0, RAW_DISK_IO::kind_physical);
    if (!device.opened || !buffer || !length || *length == 0 || base < 0 || offset < 0) return false;
    return read_volume_bytes(&device, uint64_t(base), uint64_t(offset), buffer, length);
}

// ---------------------------------------------------------------- clusters

bool CNtfs::read_clusters(uint64_t lcn, uint8_t* buffer, uint32_t* length) {
    if (!m_Validated || !get_disk() || !buffer || !length || m_cluster_size <= 0) return false;
    const uint32_t cs = uint32_t(m_cluster_size);
    if (*length == 0 || *length % cs != 0) return false;
    uint64_t pos = 0;
    if (__builtin_mul_overflow(lcn, uint64_t(cs), &pos)) return false;
    return read_device(pos, buffer, length);
}

bool CNtfs::read_cluster_alloc(uint64_t lcn, uint8_t** buffer, uint32_t* length, uint64_t* position) {
    if (buffer) *buffer = nullptr;
    if (position) *position = 0;
    if (!m_Validated || !get_disk() || !buffer || !length || m_cluster_size <= 0) return false;
    const uint32_t cs = uint32_t(m_cluster_size);
    uint64_t pos = 0;
    if (__builtin_mul_overflow(lcn, uint64_t(cs), &pos)) return false;
    if (position) *position = pos;
    if (*length < cs) *length = cs;
    uint8_t* b = new (std::nothrow) uint8_t[*length]();
    if (!b) return false;
    *buffer = b;
    return read_device(pos, b, length);
}

bool CNtfs::read_mft_cluster_alloc(int64_t vcn, uint8_t** buffer, uint32_t* length, uint64_t* lcn,
                                   uint64_t* position) {
    if (buffer) *buffer = nullptr;
    if (!m_Validated || !get_disk() || !buffer || !length || vcn < 0 || m_cluster_size <= 0) return false;
    size_t index = 0;
    uint64_t start = 0;
    if (!mft_run_for_vcn(uint64_t(vcn), index, start)) return false;
    const uint64_t l = uint64_t(vcn) - start + m_mft_stats.data_runs[index].lcn;
    const uint32_t cs = uint32_t(m_cluster_size);
    if (lcn) *lcn = l;
    if (position) *position = l * cs;
    *length = cs;
    uint8_t* b = new (std::nothrow) uint8_t[cs]();
    if (!b) return false;
    *buffer = b;
    return read_device(l * cs, b, length);
}

// ---------------------------------------------------------------- index blocks

namespace {

constexpr uint64_t k_block = 4096;
// Index allocations of real directories stay far below this; a request for
// more blocks is cut here rather than sized from a hostile count.
constexpr uint64_t k_max_blocks = 1u << 18;
// Most bytes of index blocks read at once: the clusters of a run side by side.
constexpr uint64_t k_stretch_bytes = 256u << 10;

template <typename Run>
bool read_blocks(CNtfs& v, std::vector<uint8_t>& out, uint64_t* count, const std::vector<Run>& runs,
                 uint64_t first, std::vector<uint64_t>* unfixed) {
    if (unfixed) unfixed->clear();
    if (!count || runs.empty() || v.m_cluster_size <= 0) {
        out.clear();
        return false;
    }
    const uint64_t c = uint64_t(v.m_cluster_size);
    const uint64_t total_bytes = lcn_runs_total_bytes(runs, uint32_t(c), true);
    if (total_bytes == 0 || total_bytes == ~0ull) {
        out.clear();
        return false;
    }
    const uint64_t clusters = total_bytes / c;
    uint64_t per_block = 1, blocks_per_cluster = 1, total_blocks = 0, first_cluster = 0;
    if (c < k_block) {
        per_block = k_block / c;
        total_blocks = clusters / per_block;
        first_cluster = per_block * first;
    } else {
        blocks_per_cluster = c / k_block;
        total_blocks = clusters * blocks_per_cluster;
        first_cluster = first / blocks_per_cluster;
    }
    if (total_blocks <= first) {
        out.clear();
        return false;
    }
    if (*count >= total_blocks - first) *count = total_blocks - first;
    if (*count > k_max_blocks) *count = k_max_blocks;
    const uint64_t want = *count;
    // The buffer a caller reuses from chunk to chunk is not zeroed whole:
    // every share is read or zeroed below, and what the runs do not reach
    // is zeroed at the end.
    try {
        out.resize(size_t(want * k_block));
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
    // Clusters larger than a block pass through here.
    std::vector<uint8_t> cluster(c > k_block ? static_cast<size_t>(c) : 0);
    auto fix = [&](uint64_t block) {
        uint8_t* b = out.data() + block * k_block;
        if (std::memcmp(b, "INDX", 4) != 0) return;
        // A sector that does not end with the update sequence number was not
        // written with the block (lost, or cut): told before the fix-up
        // overwrites the ends.
        const bool torn = torn_block_sector(b, uint32_t(k_block), fixup_stride) >= 0;
        if ((!fixup_sectors(b, uint32_t(k_block), fixup_stride) || torn) && unfixed) unfixed->push_back(block);
    };
    // The clusters of the allocation in stream order (sparse runs hold none):
    // cluster k of the allocation is the k-th placed cluster.
    uint64_t k = 0;        // placed clusters passed
    uint64_t block = 0;    // next block of out to fill
    uint64_t slot = first % blocks_per_cluster;
    // Zeroes what the reads did not fill, from the next share on.
    const auto zero_rest = [&]() {
        const uint64_t from = block * k_block + (c <= k_block && k >= first_cluster ? (k - first_cluster) % per_block * c : 0);
        if (from < out.size()) std::memset(out.data() + from, 0, out.size() - size_t(from));
    };
    for (const auto& r : runs) {
        if (block >= want) break;
        if (r.sparse) continue;
        const uint64_t n = r.count;
        if (k + n <= first_cluster) {
            k += n;
            continue;
        }
        uint64_t j = first_cluster > k ? first_cluster - k : 0;
        k += j;
        for (; j < n && block < want; ++j, ++k) {
            if (!v.m_Validated || !v.get_disk()) {
                zero_rest();
                return true;
            }
            uint32_t got = uint32_t(c);
            const bool inside = v.m_total_clusters > 0 && r.lcn + j < uint64_t(v.m_total_clusters);
            if (c <= k_block) {
                // The clusters of a run that the volume holds and the blocks
                // still want are read in one go: a big folder's index is
                // thousands of blocks, most of them side by side.
                const uint64_t wanted = want * per_block - (k - first_cluster);
                uint64_t stretch = inside ? std::min({n - j, wanted, k_stretch_bytes / c,
                                                      uint64_t(v.m_total_clusters) - (r.lcn + j)})
                                          : 0;
                uint32_t whole = uint32_t(stretch * c);
                uint8_t* from = out.data() + block * k_block + (k - first_cluster) % per_block * c;
                if (stretch > 1 && v.read_device((r.lcn + j) * c, from, &whole) && whole == stretch * c) {
                    for (uint64_t s = 0; s < stretch; ++s, ++k) {
                        if ((k - first_cluster) % per_block + 1 == per_block) {
                            fix(block);
                            ++block;
                        }
                    }
                    j += stretch - 1;
                    --k;
                    continue;
                }
                // One at a time otherwise (one cluster left, a read that
                // failed or fell short), each in place: a failed read leaves
                // its share zero, the part a short one did not give too, and
                // the blocks after it keep their places.
                if (stretch < 1) stretch = 1;
                for (uint64_t s = 0; s < stretch; ++s, ++j, ++k) {
                    const bool held = v.m_total_clusters > 0 && r.lcn + j < uint64_t(v.m_total_clusters);
                    const uint64_t in_block = (k - first_cluster) % per_block;
                    uint8_t* share = out.data() + block * k_block + in_block * c;
                    got = uint32_t(c);
                    if (!held || !v.read_device((r.lcn + j) * c, share, &got))
                        std::memset(share, 0, size_t(c));
                    else if (got < c)
                        std::memset(share + got, 0, size_t(c - got));
                    if (in_block + 1 == per_block) {
                        fix(block);
                        ++block;
                    }
                }
                --j;
                --k;
                continue;
            }
            std::memset(cluster.data(), 0, size_t(c));
            // A failed read leaves this cluster's share zero; the blocks after
            // it keep their places.
            if (inside) v.read_device((r.lcn + j) * c, cluster.data(), &got);
            for (; slot < blocks_per_cluster && block < want; ++slot, ++block) {
                std::memcpy(out.data() + block * k_block, cluster.data() + slot * k_block, size_t(k_block));
                fix(block);
            }
            slot = 0;
        }
    }
    zero_rest();
    return true;
}

}  // namespace

bool read_indx_blocks(CNtfs& volume, std::vector<uint8_t>& out, uint64_t* count, const std::vector<LCN_RUN>& runs,
                      uint64_t first) {
    return read_blocks(volume, out, count, runs, first, nullptr);
}

bool read_indx_blocks(CNtfs& volume, std::vector<uint8_t>& out, uint64_t* count,
                      const std::vector<LCN_RUN_EX>& runs, uint64_t first, std::vector<uint64_t>* unfixed) {
    return read_blocks(volume, out, count, runs, first, unfixed);
}

bool read_first_indx_blocks(CNtfs& volume, std::vector<uint8_t>& out, const std::vector<LCN_RUN>& runs,
                            uint32_t count) {
    uint64_t n = count;
    return read_indx_blocks(volume, out, &n, runs, 0);
}

bool read_first_indx_blocks(CNtfs& volume, std::vector<uint8_t>& out, const std::vector<LCN_RUN_EX>& runs,
                            uint32_t count) {
    uint64_t n = count;
    return read_indx_blocks(volume, out, &n, runs, 0);
}
