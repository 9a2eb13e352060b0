// Attribute data windows and signature tests.
#include "ntfs/tools/attribute_window.h"

#include <algorithm>
#include <cstring>

#include "ntfs/streams/stream_reader.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/run_reads.h"

namespace {

bool resident_stream_type(uint32_t type) {
    switch (type) {
    case 0x50: case 0x80: case 0x90: case 0xA0: case 0xB0: case 0x100: return true;
    default: return false;
    }
}

// A stream whose units are LZNT1-compressed, as the walker's readers judge one.
bool compressed_stream(const _test_attribute_stats& a) {
    return a.head.key.non_resident && a.head.key.flags == 1 && a.head.nr.compression_unit != 0 &&
           a.head.nr.compressed != 0;
}

// length bytes of a compressed stream's data from offset as a reader of the
// file gets them: decompressed, holes and bytes past the valid-data size as
// zeros. False when the data ends before them or a unit does not read.
bool read_decompressed(const _test_attribute_stats& a, CNtfs& volume, uint64_t offset, uint32_t length,
                       std::vector<uint8_t>& out) {
    // Copies: the packed fields cannot be bound to references.
    const uint64_t valid = a.head.nr.valid_size, data_size = a.head.nr.data_size;
    const uint64_t size = std::max(data_size, valid);
    if (offset >= size || size - offset < length) return false;
    out.clear();
    if (!read_nonresident_stream(&volume, &out, nullptr, nullptr, nullptr, a.runs, offset, length,
                                 a.head.nr.allocated, stream_sink_vector) &&
        out.size() < length)
        return false;
    // Runs that end before the data does leave its rest out: no bytes to compare.
    if (out.size() < length) return false;
    out.resize(length);
    for (uint64_t i = valid > offset ? valid - offset : 0; i < length; ++i) out[size_t(i)] = 0;
    return true;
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
        // A compressed file's data is what its units decompress to; its
        // stored bytes (and the holes after a compressed unit) are not.
        if (compressed_stream(a)) {
            thread_local std::vector<uint8_t> data;
            if (read_decompressed(a, *volume, f.sig_offset, n, data) &&
                std::memcmp(data.data(), f.signature.data(), n) == 0)
                return true;
            continue;
        }
        if (!read_attribute_window(a, volume, f.sig_offset, n)) continue;
        if (f.sig_offset < a.window_start) continue;
        const uint64_t at = f.sig_offset - a.window_start;
        if (at + n <= a.window_bytes.size() && std::memcmp(a.window_bytes.data() + at, f.signature.data(), n) == 0)
            return true;
    }
    return !tried;
}
