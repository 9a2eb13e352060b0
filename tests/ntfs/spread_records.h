#pragma once
// Files whose attributes are spread over several records, laid into a real
// volume: its $MFT is read into memory, the made records appended past its
// last record, and the volume reads records from that image (its clusters
// stay the image's). So an attribute list can name extents of any layout
// while the index blocks and data they place are the volume's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ntfs/record_builder.h"
#include "ntfs/volume/ntfs_volume.h"

namespace spread {

// One entry of an $ATTRIBUTE_LIST value.
struct list_entry {
    uint32_t type = 0;
    std::u16string name;
    uint64_t start_vcn = 0;
    uint64_t record = 0;
    uint16_t sequence = 5;
    uint16_t id = 0;
};

inline std::vector<uint8_t> list_value(const std::vector<list_entry>& entries)
{
    std::vector<uint8_t> v;
    for (const list_entry& e : entries) {
        const size_t at = v.size();
        const size_t length = (26 + 2 * e.name.size() + 7) & ~size_t(7);
        v.resize(at + length, 0);
        recb::put32(v, at, e.type);
        recb::put16(v, at + 4, uint16_t(length));
        v[at + 6] = uint8_t(e.name.size());
        v[at + 7] = 26;
        recb::put64(v, at + 8, e.start_vcn);
        recb::put64(v, at + 16, (uint64_t(e.sequence) << 48) | e.record);
        recb::put16(v, at + 24, e.id);
        const auto units = recb::utf16(e.name);
        for (size_t i = 0; i < units.size(); ++i) v[at + 26 + i] = units[i];
    }
    return v;
}

// Mapping pairs of runs (clusters, LCN), each offset from the one before.
inline std::vector<uint8_t> pairs(const std::vector<std::pair<uint64_t, uint64_t>>& runs)
{
    std::vector<uint8_t> out;
    int64_t last = 0;
    for (const auto& [count, lcn] : runs) {
        const int64_t delta = int64_t(lcn) - last;
        last = int64_t(lcn);
        out.push_back(0x44);
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(count >> (8 * i)));
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint64_t(delta) >> (8 * i)));
    }
    return out;
}

// The volume's records as stored, to which made records are appended.
struct mft_image {
    std::vector<uint8_t> bytes;
    uint32_t record_size = 1024;

    bool load(CNtfs& volume)
    {
        record_size = volume.get_mft_record_size();
        std::vector<uint8_t> record;
        uint64_t position = 0;
        for (uint64_t n = 0; n < volume.get_record_count(); ++n) {
            if (!volume.read_record_vector(record, &position, n) || record.size() != record_size) return false;
            bytes.insert(bytes.end(), record.begin(), record.end());
        }
        return true;
    }
    uint64_t next_number() const { return bytes.size() / record_size; }
    // Places a record at its number (past the end: the image grows).
    void put(uint64_t number, const recb::record& r)
    {
        if (bytes.size() < (number + 1) * record_size) bytes.resize(size_t((number + 1) * record_size), 0);
        std::copy(r.b.begin(), r.b.end(), bytes.begin() + std::ptrdiff_t(number * record_size));
    }
};

}  // namespace spread
