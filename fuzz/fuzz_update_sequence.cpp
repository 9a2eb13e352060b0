// Arbitrary bytes given the update-sequence protection at a few strides: it
// never writes outside the buffer, changes nothing when it refuses, and the
// readers' fix-up of what it protected gives the bytes back.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "ntfs/fixup/record_fixup.h"
#include "ntfs/tools/volume_writes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 70000) return 0;
    static const uint32_t strides[] = {0, 2, 256, 512, 1024, 4096, 3, 511};
    const uint32_t stride = strides[data[0] & 7];
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (data[0] & 0x10) {
        static const char* sigs[] = {"FILE", "INDX", "RCRD", "RSTR"};
        if (bytes.size() >= 4) std::memcpy(bytes.data(), sigs[(data[0] >> 5) & 3], 4);
    }
    const std::vector<uint8_t> before = bytes;
    const bool ok = protect_update_sequence(bytes.data(), uint32_t(bytes.size()), stride);
    if (!ok) check(bytes == before);
    if (ok && bytes != before) {
        // The layout as it was: with strides below 10 a sector tail can land
        // on the header's own offset and count.
        const uint32_t usa = record_usa_offset(before.data());
        const uint32_t count = record_usa_count(before.data());
        // Undo: the tails come back from the array, unless the array, a sector
        // tail and the header's offset and count share bytes.
        if (usa < 8 && usa + 2ull * count > 4) return 0;
        for (uint32_t i = 1; i < count; ++i) {
            const uint64_t tail = uint64_t(i) * stride - 2;
            if (tail + 2 > usa && tail < usa + 2ull * count) return 0;
            if (tail < 8 && tail + 2 > 4) return 0;
        }
        check(fixup_sectors(bytes.data(), uint32_t(bytes.size()), stride));
        for (uint32_t i = 0; i < bytes.size(); ++i) {
            const bool in_array = i >= usa && i < usa + 2ull * count;
            if (!in_array) check(bytes[i] == before[i]);
        }
    }
    return 0;
}
