#pragma once
// Index entries and INDX blocks made byte by byte for the INDX tests.
#include <cstring>
#include <string>
#include <vector>

#include "ntfs/index/index_entries.h"
#include "ntfs/index_builder.h"

namespace indxf {

inline std::string ascii(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s) out.push_back(char(c));
    return out;
}

// A decoded entry as the node parser gives it.
inline _NTFS_INDX_ENTRY_EXX entry(const idxb::entry_spec& s, bool live, uint64_t offset = 0x100)
{
    const auto bytes = idxb::entry(s);
    _NTFS_INDX_ENTRY_EXX e;
    std::memcpy(e.raw, bytes.data(), bytes.size() < 84 ? bytes.size() : 84);
    e.name = ascii(s.name);
    e.allocated = live ? 1 : 0;
    e.offset = offset;
    e.computed_length = 82 + 2 * uint32_t(s.name.size());
    e.is_directory = (s.attributes & 0x10) || (s.attributes & 0x10000000) ? 1 : 0;
    return e;
}

// A 4096-byte INDX block as a volume holds it: node header at 24 with the
// first entry at node offset 0x28 (block offset 0x40), the update-sequence
// array at 0x28 with 9 entries, and the last two bytes of each sector
// replaced by the sequence number (their true bytes kept in the array).
inline std::vector<uint8_t> protected_block(const std::vector<std::vector<uint8_t>>& entries,
                                            const std::vector<uint8_t>& slack = {}, uint16_t count = 9,
                                            uint16_t array = 0x28)
{
    std::vector<uint8_t> b(4096, 0);
    std::memcpy(b.data(), "INDX", 4);
    idxb::put16(b, 4, array);
    idxb::put16(b, 6, count);
    size_t at = 0x40;
    for (const auto& e : entries) {
        std::memcpy(b.data() + at, e.data(), e.size());
        at += e.size();
    }
    const auto end = idxb::end_entry();
    std::memcpy(b.data() + at, end.data(), end.size());
    at += end.size();
    idxb::put32(b, 24, 0x28);
    idxb::put32(b, 24 + 4, uint32_t(at - 24));
    idxb::put32(b, 24 + 8, 4096 - 24);
    if (!slack.empty()) std::memcpy(b.data() + at, slack.data(), slack.size() < 4096 - at ? slack.size() : 4096 - at);
    if (count >= 2 && array + 2u * 9u <= 4096u) {
        const uint16_t usn = 0x0707;
        idxb::put16(b, array, usn);
        for (uint32_t k = 1; k <= 8 && k < count; ++k) {
            std::memcpy(b.data() + array + 2 * k, b.data() + k * 512 - 2, 2);
            idxb::put16(b, k * 512 - 2, usn);
        }
    }
    return b;
}

}  // namespace indxf
