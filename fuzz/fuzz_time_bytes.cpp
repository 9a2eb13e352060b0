// Time values read out of raw bytes: every type code at offsets in and past
// the buffer, version-1 UUIDs, packed time sets, counter readings and
// doubles under masks.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "time/qe_time.h"
#include "time/time_convert.h"
#include "time/uuid_time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 4096) return 0;
    // Header: the offset as a u16, then the rest is the value buffer.
    uint32_t offset = (uint32_t)data[0] | (uint32_t)data[1] << 8;
    if (data[2] & 1) offset |= 0xFFFF0000u;  // far past the end as well
    std::vector<uint8_t> bytes(data + 4, data + size);

    for (int bit = 0; bit < 20; ++bit) {
        qe::time t;
        bool ok = t.set_from_bytes(bytes, offset, 1u << bit);
        if (ok != t.valid()) std::abort();
    }
    uint64_t ft = 0;
    uint16_t seq = 0;
    std::vector<uint8_t> node;
    if (uuid_v1_fields_at(ft, seq, node, bytes, offset) != (node.size() == 6)) std::abort();
    if (seq > 0x3FFF) std::abort();

    std::vector<uint64_t> times;
    uint32_t used = unpack_time_set(bytes.data(), (uint32_t)bytes.size(), times);
    if (used > bytes.size() || times.size() > 8 || (used == 0 && !times.empty())) std::abort();

    if (bytes.size() >= 32) {
        uint64_t v[4];
        std::memcpy(v, bytes.data(), sizeof v);
        for (uint32_t type : {4096u, 8192u, 1u}) qe::time(v[0], v[1], v[2], v[3], type);
        double d;
        std::memcpy(&d, bytes.data(), sizeof d);
        qe::time t;
        uint32_t type = 0;
        t.set_from_type_mask(&type, (uint16_t)v[1], (uint16_t)(v[1] >> 16), d, (uint32_t)v[2]);
    }
    return 0;
}
