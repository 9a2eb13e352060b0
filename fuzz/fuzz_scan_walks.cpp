// The seed volume with sectors from the input: the free-cluster walk in every
// mode, the MFT entry scans raw and decoded, and the slack scan.
#include <cstdint>

#include "frame/options/cmd_params.h"
#include "ntfs/scans/scan_walks.h"
#include "ntfs/volume/ntfs_volume.h"
#include "seed_volume.h"

namespace {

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
    const seed_overlay seed(data, size);
    if (!seed.ready()) return 0;
    {
        CNtfs v(seed.path(), uint64_t(0), false, false, ntfs_source_path);
        if (v.is_valid()) {
            cmd_params options(0, false);
            options.progress = 0;
            for_each_unalloc_cluster(&v, touch, &options, nullptr, unalloc_scan_read, nullptr, 0, "");
            // Position mode calls once per free cluster without reading: only
            // volumes no larger than 16 times the seed's, so that a claimed
            // 2^32 free clusters does not stall the run.
            if (v.m_total_clusters <= int64_t(16 * seed_volume::get().bytes().size() / seed_volume::k_sector))
                for_each_unalloc_cluster(&v, touch, &options, nullptr, unalloc_scan_position, nullptr, 0, "");
            for_each_unalloc_cluster(&v, touch_runs, &options, nullptr, unalloc_scan_runs, nullptr, 0, "");
            for_each_mft_entry(&v, touch, &options, 0, 128, nullptr, entry_scan_raw, nullptr, 0, "");
            for_each_mft_entry(&v, touch_map, &options, 0, 128, nullptr, entry_scan_decoded, nullptr, 0, "");
            for_each_mft_entry_slack(&v, touch, &options, 0, 128, nullptr, "");
        }
    }
    return 0;
}
