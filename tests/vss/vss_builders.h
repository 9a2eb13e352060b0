#pragma once
// Byte builders of catalog files and store blocks for the shadow-copy tests.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vss/vss_catalog.h"

namespace vss_test {

inline void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    for (int i = 0; i < 2; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
inline void put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A GUID whose stored bytes are all `seed`, text "ssssssss-ssss-...".
inline std::vector<uint8_t> guid_of(uint8_t seed) { return std::vector<uint8_t>(16, seed); }

// A catalog (or store) block header at `at`: identifier and record type.
inline void put_header(std::vector<uint8_t>& b, size_t at, uint32_t type) {
    std::memcpy(b.data() + at, vss_identifier, 16);
    put32(b, at + 16, 1);
    put32(b, at + 20, type);
}

inline void put_record(std::vector<uint8_t>& b, size_t at, uint64_t type, uint8_t guid_seed) {
    put64(b, at, type);
    std::memset(b.data() + at + 16, guid_seed, 16);
}

// Type 2: volume size, store index, creation time.
inline void put_type2(std::vector<uint8_t>& b, size_t at, uint8_t guid_seed, uint64_t volume_size,
                      uint64_t store_index, uint64_t creation) {
    put_record(b, at, 2, guid_seed);
    put64(b, at + 8, volume_size);
    put64(b, at + 32, store_index);
    put64(b, at + 40, 0x40);
    put64(b, at + 48, creation);
}

// Type 3: block list, store header, range list, bitmap, file reference,
// allocated size, previous bitmap, further value.
inline void put_type3(std::vector<uint8_t>& b, size_t at, uint8_t guid_seed, uint64_t list, uint64_t header,
                      uint64_t ranges, uint64_t bitmap, uint64_t file_ref, uint64_t previous_bitmap = 0,
                      uint64_t extra = 0) {
    put_record(b, at, 3, guid_seed);
    put64(b, at + 8, list);
    put64(b, at + 32, header);
    put64(b, at + 40, ranges);
    put64(b, at + 48, bitmap);
    put64(b, at + 56, file_ref);
    put64(b, at + 64, 0x100000);
    put64(b, at + 72, previous_bitmap);
    put64(b, at + 80, extra);
}

inline std::vector<uint8_t> empty_catalog(size_t size = 1024) {
    std::vector<uint8_t> b(size, 0);
    put_header(b, 0, 2);
    return b;
}

// A store block of `type` with its offsets.
inline std::vector<uint8_t> store_block(uint32_t type, uint64_t current, uint64_t next, uint64_t relative = 0) {
    std::vector<uint8_t> b(16384, 0);
    put_header(b, 0, type);
    put64(b, 24, relative);
    put64(b, 32, current);
    put64(b, 40, next);
    return b;
}

inline void put_descriptor(std::vector<uint8_t>& b, uint32_t slot, uint64_t block, uint64_t relative,
                           uint64_t data, uint32_t flags, uint32_t bitmap) {
    const size_t at = 128 + size_t(slot) * 32;
    put64(b, at, block);
    put64(b, at + 8, relative);
    put64(b, at + 16, data);
    put32(b, at + 24, flags);
    put32(b, at + 28, bitmap);
}

}  // namespace vss_test
