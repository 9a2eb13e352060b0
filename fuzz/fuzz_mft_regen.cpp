// $MFT regeneration over the seed volume with sectors from the input: the raw
// walk of every record-sized slot (and every cluster when clusters are
// smaller than a record), the choice of one copy per record number, the
// outlier limit from $MFT's own runs and the reads of records split between
// two runs.
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "disk/ntfs_boot_sector.h"
#include "disk/raw_disk_io.h"
#include "ntfs/collection/mft_walks.h"
#include "seed_volume.h"
#include "util/bytes/le_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const seed_overlay seed(data, size);
    if (!seed.ready()) return 0;
    RAW_DISK_IO device(seed.path());
    if (!device.opened) return 0;
    uint8_t boot[seed_volume::k_sector];
    if (!seed_volume::get().read(0, boot, sizeof boot)) return 0;
    std::vector<uint8_t> image;
    if (collect_volume_inodes(image, &device, 0, nullptr)) {
        // Never more records than the volume has room for.
        check(image.size() <= seed_volume::get().bytes().size());
        // The record size as the walk reads it: byte 13 from 0x81 up counts
        // 2^(256 - byte) sectors a cluster.
        const int8_t per_record = static_cast<int8_t>(boot[64]);
        const uint32_t rs = per_record < 0
                                ? (per_record >= -16 ? 1u << -per_record : 0)
                                : le::u16(boot + 11) * uint32_t(per_record) * ntfs_sectors_per_cluster(boot[13]) & 0xFFFF;
        check(rs != 0 && image.size() % rs == 0);
    } else {
        check(image.empty());
    }
    check(device.mapping.cluster_size == 0);
    return 0;
}
