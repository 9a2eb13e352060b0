// Record classification and update-sequence fix-up at both strides, the
// 512-byte FILE fix-up and the quick FILE record parse.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ntfs/fixup/record_fixup.h"

// Runs each fix-up path on its own writable copy of the input, so that one path's changes don't
// reach the next; only the third copy takes two passes in a row, and the quick parse gets bytes no
// fix-up has touched.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 70000) return 0;
    std::vector<uint8_t> a(data, data + size), b = a, c = a, d = a;
    uint32_t kind = 0;
    apply_fixups(kind, a.data(), int32_t(a.size()), 512);
    apply_fixups(kind, b.data(), int32_t(b.size()), 4096);
    fixup_file_record_512(c.data(), int32_t(c.size()));
    fixup_sectors(c.data(), uint32_t(c.size()), 512);
    std::string name;
    uint64_t parent = 0;
    const uint8_t* value = nullptr;
    uint32_t length = 0;
    uint8_t std_info[72];
    if (quick_parse_file_record(name, parent, value, length, std_info, d.data(), uint32_t(d.size()), size & 1) &&
        value) {
        volatile uint8_t sink = 0;
        // The volatile sink keeps the compiler from dropping these reads, so every byte of the
        // reported length is really touched.
        for (uint32_t i = 0; i < length; ++i) sink = sink ^ value[i];
    }
    return 0;
}
