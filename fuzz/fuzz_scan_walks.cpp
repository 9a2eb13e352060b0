// A small volume from the input: the free-cluster walk in every mode, the MFT
// entry scans raw and decoded, and the slack scan. The input lists the
// volume's non-zero sectors (u32 sector number, then 512 bytes, repeated), so
// that seeds stay small while the volume keeps its real layout; the volume
// ends at the highest sector listed (at most 8 MiB).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/options/cmd_params.h"
#include "ntfs/scans/scan_walks.h"
#include "ntfs/volume/ntfs_volume.h"

namespace {

constexpr uint64_t k_sector = 512;
constexpr uint64_t k_max_sectors = (8u << 20) / k_sector;

int32_t touch(scan_callback_data* d) {
    volatile uint8_t x = 0;
    if (d->data && d->length) x = x ^ d->data[0] ^ d->data[d->length - 1];
    if (d->record) x = x ^ d->record[0];
    if (d->data_end > d->length) __builtin_trap();
    (void)x;
    return 0;
}

int32_t touch_runs(scan_callback_data* d) {
    uint64_t n = 0;
    for (const LCN_RUN& r : d->run_list()) n += r.count;
    if (d->run_list().size() != d->length) __builtin_trap();
    return int32_t(n & 1);
}

int32_t touch_map(scan_callback_data* d) {
    size_t n = 0;
    for (const auto& [key, a] : d->attribute_map()) n += a.raw.size();
    return int32_t(n & 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::pair<uint32_t, const uint8_t*>> sectors;
    uint64_t end = 0;
    for (size_t at = 0; at + 4 + k_sector <= size; at += 4 + k_sector) {
        uint32_t n = 0;
        std::memcpy(&n, data + at, 4);
        if (n >= k_max_sectors) continue;
        sectors.emplace_back(n, data + at + 4);
        end = std::max<uint64_t>(end, n + 1);
    }
    if (sectors.empty()) return 0;
    const int fd = memfd_create("fuzz_scan_walks", 0);
    if (fd < 0) return 0;
    if (ftruncate(fd, off_t(end * k_sector)) != 0) {
        close(fd);
        return 0;
    }
    for (const auto& [n, bytes] : sectors) (void)!pwrite(fd, bytes, k_sector, off_t(n * k_sector));

    {
        CNtfs v("/proc/self/fd/" + std::to_string(fd), uint64_t(0), false, false, ntfs_source_path);
        if (v.is_valid()) {
            cmd_params options(0, false);
            options.progress = 0;
            for_each_unalloc_cluster(&v, touch, &options, nullptr, unalloc_scan_read, nullptr, 0, "");
            // Position mode calls once per free cluster without reading: only
            // volumes of a size the input can describe, so that a claimed
            // 2^32 free clusters does not stall the run.
            if (v.m_total_clusters <= int64_t(k_max_sectors))
                for_each_unalloc_cluster(&v, touch, &options, nullptr, unalloc_scan_position, nullptr, 0, "");
            for_each_unalloc_cluster(&v, touch_runs, &options, nullptr, unalloc_scan_runs, nullptr, 0, "");
            for_each_mft_entry(&v, touch, &options, 0, 64, nullptr, entry_scan_raw, nullptr, 0, "");
            for_each_mft_entry(&v, touch_map, &options, 0, 64, nullptr, entry_scan_decoded, nullptr, 0, "");
            for_each_mft_entry_slack(&v, touch, &options, 0, 64, nullptr, "");
        }
    }
    close(fd);
    return 0;
}
