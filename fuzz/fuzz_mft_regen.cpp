// $MFT regeneration over a volume made of the input bytes: the raw walk of
// every record-sized slot (and every cluster when clusters are smaller than a
// record), the choice of one copy per record number, the outlier limit from
// $MFT's own runs and the reads of records split between two runs.
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "memory_device.h"
#include "ntfs/collection/mft_walks.h"
#include "util/bytes/le_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 512 || size > (1u << 20)) return 0;
    memory_device device(data, size);
    if (!device.get()) return 0;
    std::vector<uint8_t> image;
    if (collect_volume_inodes(image, device.get(), 0, nullptr)) {
        // Never more records than the volume has room for.
        check(image.size() <= size);
        const int8_t per_record = static_cast<int8_t>(data[64]);
        const uint32_t rs = per_record < 0 ? 1u << -per_record
                                           : le::u16(data + 11) * uint32_t(per_record) * data[13] & 0xFFFF;
        check(rs != 0 && image.size() % rs == 0);
    } else {
        check(image.empty());
    }
    check(device.get()->mapping.cluster_size == 0);
    return 0;
}
