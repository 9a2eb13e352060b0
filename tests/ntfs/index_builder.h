#pragma once
// Byte-built $I30 index entries and nodes for the index parser tests.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace idxb {

inline void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
inline void put64(std::vector<uint8_t>& b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); }

inline constexpr uint64_t k_time = 133540000000000000ull;  // 2024-03-06, inside the slack window

struct entry_spec {
    uint64_t reference = 0;
    uint64_t parent = 0;
    std::u16string name;
    uint8_t name_space = 1;
    uint16_t flags = 0;
    uint32_t attributes = 0x20;
    uint64_t times[4] = {k_time, k_time, k_time, k_time};  // B, M, C, A
    uint64_t allocated = 4096;
    uint64_t real = 100;
};

inline uint64_t ref(uint64_t record, uint16_t sequence) { return (uint64_t(sequence) << 48) | record; }

// One entry: header, $FILE_NAME key, name, padded to 8 bytes.
inline std::vector<uint8_t> entry(const entry_spec& s)
{
    const size_t n = s.name.size();
    const size_t key = 66 + 2 * n;
    const size_t len = (16 + key + 7) & ~size_t(7);
    std::vector<uint8_t> b(len, 0);
    put64(b, 0, s.reference);
    put16(b, 8, uint16_t(len));
    put16(b, 10, uint16_t(key));
    put16(b, 12, s.flags);
    put64(b, 16, s.parent);
    for (int i = 0; i < 4; ++i) put64(b, 24 + 8 * size_t(i), s.times[i]);
    put64(b, 56, s.allocated);
    put64(b, 64, s.real);
    put32(b, 72, s.attributes);
    b[80] = uint8_t(n);
    b[81] = s.name_space;
    for (size_t i = 0; i < n; ++i) put16(b, 82 + 2 * i, uint16_t(s.name[i]));
    return b;
}

inline std::vector<uint8_t> end_entry()
{
    std::vector<uint8_t> b(16, 0);
    put16(b, 8, 16);
    put16(b, 12, 2);
    return b;
}

// A node header followed by the entries and an end entry; total and
// allocated sizes as a node writer sets them, then `slack` appended behind
// (and counted in the allocated size only).
inline std::vector<uint8_t> node(const std::vector<std::vector<uint8_t>>& entries,
                                 const std::vector<uint8_t>& slack = {}, bool with_end = true)
{
    std::vector<uint8_t> b(16, 0);
    for (const auto& e : entries) b.insert(b.end(), e.begin(), e.end());
    if (with_end) {
        const auto e = end_entry();
        b.insert(b.end(), e.begin(), e.end());
    }
    const uint32_t total = uint32_t(b.size());
    b.insert(b.end(), slack.begin(), slack.end());
    put32(b, 0, 16);
    put32(b, 4, total);
    put32(b, 8, uint32_t(b.size()));
    return b;
}

// An $INDEX_ROOT value around a node.
inline std::vector<uint8_t> root(const std::vector<uint8_t>& node_bytes)
{
    // Sized once and copied into: g++ reads an insert into a 16-byte vector
    // as a write past it (-Warray-bounds).
    std::vector<uint8_t> b(16 + node_bytes.size(), 0);
    put32(b, 0, 0x30);
    put32(b, 4, 1);
    put32(b, 8, 4096);
    b[12] = 1;
    std::copy(node_bytes.begin(), node_bytes.end(), b.begin() + 16);
    return b;
}

// A 4096-byte INDX block (already fixed up) around a node; the node's
// allocated size becomes 4072.
inline std::vector<uint8_t> block(const std::vector<uint8_t>& node_bytes, uint64_t vcn = 0)
{
    std::vector<uint8_t> b(4096, 0);
    std::memcpy(b.data(), "INDX", 4);
    put16(b, 4, 0x28);
    put16(b, 6, 9);
    put64(b, 16, vcn);
    std::memcpy(b.data() + 24, node_bytes.data(), node_bytes.size() < 4072 ? node_bytes.size() : 4072);
    put32(b, 24 + 8, 4072);
    return b;
}

}  // namespace idxb
