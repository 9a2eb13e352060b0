// Attribute data windows and signature tests.
#include "ntfs/tools/attribute_window.h"

#include <algorithm>
#include <cstring>

#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/run_reads.h"

namespace {

bool resident_stream_type(uint32_t type) {
    switch (type) {
    case 0x50: case 0x80: case 0x90: case 0xA0: case 0xB0: case 0x100: return true;
    default: return false;
    }
}

}  // namespace

bool read_attribute_window(_test_attribute_stats& a, CNtfs* volume, uint64_t offset, uint32_t length) {
    if (length == 0 || !volume) return false;
    uint64_t status = 0;
    if (!volume->validate(&status)) return false;
    const uint64_t have = a.window_bytes.size();
    if (have >= length &&
        (a.window_start == offset || (a.window_start < offset && offset + length < a.window_start + have)))
        return true;
    if (a.head.key.non_resident) {
        const uint64_t valid = a.head.nr.valid_size, size = a.head.nr.data_size;
        if ((valid == 0 && size == 0) || valid < offset) return false;
        const uint64_t end = std::max(valid, size);
        if (offset >= end) return false;
        if (offset + length > end) length = uint32_t(end - offset);
        a.window_bytes.assign(length, 0);
        if (!a.runs.empty()) {
            uint32_t got = length;
            uint64_t flags = 0;
            if (read_runs(*volume, a.runs, offset, a.window_bytes.data(), &got, &flags)) {
                a.window_start = offset;
                return true;
            }
        }
        a.window_bytes.clear();
        return false;
    }
    if (!resident_stream_type(a.head.key.type)) return false;
    const uint64_t vlen = a.head.res.v.value_length;
    if (vlen == 0 || a.resident_value.empty() || vlen < offset) return false;
    uint64_t n = std::min<uint64_t>(length, vlen - offset);
    if (offset >= a.resident_value.size()) return false;
    n = std::min<uint64_t>(n, a.resident_value.size() - offset);
    if (n == 0) return false;
    a.window_bytes.assign(a.resident_value.begin() + int64_t(offset), a.resident_value.begin() + int64_t(offset + n));
    a.window_start = offset;
    return true;
}

bool verify_attribute_ranges(_test_attribute_stats& a, CNtfs* volume, const std::vector<filename_filter>& filters) {
    if (!volume) return false;
    bool tried = false;
    for (const auto& f : filters) {
        if (f.signature.empty()) continue;
        tried = true;
        const uint32_t n = uint32_t(f.signature.size());
        if (!read_attribute_window(a, volume, f.sig_offset, n)) continue;
        if (f.sig_offset < a.window_start) continue;
        const uint64_t at = f.sig_offset - a.window_start;
        if (at + n <= a.window_bytes.size() && std::memcmp(a.window_bytes.data() + at, f.signature.data(), n) == 0)
            return true;
    }
    return !tried;
}
