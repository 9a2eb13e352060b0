#pragma once
// Builds small VMware sparse extents in memory for the tests: a header, a
// descriptor, a grain directory, its tables and the grains asked for.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace vmdk_test {

struct extent_spec {
    uint64_t capacity = 128;       // sectors
    uint64_t grain = 16;           // sectors: the smallest grain the format allows
    uint32_t entries = 4;          // per grain table
    std::string cid = "0000000a";
    std::string parent_cid = "ffffffff";
    std::string hint;              // parentFileNameHint, written as given
    std::string extra_lines;       // more descriptor text
    uint32_t flags = 3;
    // grain index -> contents (cut or zero-padded to the grain)
    std::map<uint64_t, std::vector<uint8_t>> grains;
};

inline void put_le(std::vector<uint8_t>& b, size_t at, uint64_t v, unsigned n) {
    if (b.size() < at + n) b.resize(at + n, 0);
    for (unsigned i = 0; i < n; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

inline uint64_t get_le(const std::vector<uint8_t>& b, size_t at, unsigned n) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v |= uint64_t(b[at + i]) << (8 * i);
    return v;
}

// Header field offsets.
enum : size_t {
    at_capacity = 12, at_grain = 20, at_desc_off = 28, at_desc_size = 36, at_entries = 44,
    at_rgd = 48, at_gd = 56, at_overhead = 64,
};

constexpr uint64_t k_desc_sector = 1, k_desc_sectors = 2, k_dir_sector = 3;

inline uint64_t table_count(const extent_spec& s) {
    const uint64_t span = s.grain * s.entries;
    return (s.capacity + span - 1) / span;
}

inline uint64_t table_sector(const extent_spec& s, uint64_t t) {
    const uint64_t dir_sectors = (table_count(s) * 4 + 511) / 512;
    const uint64_t table_sectors = (uint64_t(s.entries) * 4 + 511) / 512;
    return k_dir_sector + dir_sectors + t * table_sectors;
}

inline std::vector<uint8_t> build_extent(const extent_spec& s) {
    std::vector<uint8_t> b(512, 0);
    put_le(b, 0, 0x564d444b, 4);
    put_le(b, 4, 1, 4);
    put_le(b, 8, s.flags, 4);
    put_le(b, at_capacity, s.capacity, 8);
    put_le(b, at_grain, s.grain, 8);
    put_le(b, at_desc_off, k_desc_sector, 8);
    put_le(b, at_desc_size, k_desc_sectors, 8);
    put_le(b, at_entries, s.entries, 4);
    put_le(b, at_rgd, 0, 8);
    put_le(b, at_gd, k_dir_sector, 8);
    b[73] = '\n';
    b[74] = ' ';
    b[75] = '\r';
    b[76] = '\n';
    std::string desc = "# Disk DescriptorFile\nversion=1\nCID=" + s.cid + "\nparentCID=" + s.parent_cid +
                       "\ncreateType=\"monolithicSparse\"\n";
    if (!s.hint.empty()) desc += "parentFileNameHint=" + s.hint + "\n";
    desc += s.extra_lines;
    b.resize(size_t((k_desc_sector + k_desc_sectors) * 512), 0);
    std::memcpy(b.data() + 512, desc.data(), desc.size() < 1024 ? desc.size() : 1024);
    const uint64_t tables = table_count(s);
    for (uint64_t t = 0; t < tables; ++t) put_le(b, size_t(k_dir_sector * 512 + 4 * t), table_sector(s, t), 4);
    uint64_t overhead = table_sector(s, tables);
    // Grains start on a grain boundary, as VMware lays them out.
    overhead = (overhead + s.grain - 1) / s.grain * s.grain;
    put_le(b, at_overhead, overhead, 8);
    b.resize(size_t(overhead * 512), 0);
    for (const auto& g : s.grains) {
        const uint64_t sector = b.size() / 512;
        const uint64_t t = g.first / s.entries, e = g.first % s.entries;
        put_le(b, size_t(table_sector(s, t) * 512 + 4 * e), sector, 4);
        std::vector<uint8_t> data = g.second;
        data.resize(size_t(s.grain * 512), 0);
        b.insert(b.end(), data.begin(), data.end());
    }
    return b;
}

// Bytes of the default grain.
constexpr size_t k_grain_bytes = 16 * 512;

inline std::vector<uint8_t> filled(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }

}  // namespace vmdk_test
