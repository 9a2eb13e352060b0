#pragma once
// Builders of SIDs, ACEs, ACLs and self-relative security descriptors for
// the tests, laid out as the published structures say.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace sd_test {

using bytes = std::vector<uint8_t>;

inline void put16(bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void put32(bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
inline void put64(bytes& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// S-1-<authority>-<subs...>
inline bytes sid(uint8_t authority, std::initializer_list<uint32_t> subs) {
    bytes b(8 + 4 * subs.size(), 0);
    b[0] = 1;
    b[1] = uint8_t(subs.size());
    b[7] = authority;
    size_t at = 8;
    for (uint32_t s : subs) {
        put32(b, at, s);
        at += 4;
    }
    return b;
}

inline bytes ace(uint8_t type, uint8_t flags, uint32_t mask, const bytes& s) {
    bytes b(8 + s.size(), 0);  // sized once: g++ reads an insert here as a write past the header
    b[0] = type;
    b[1] = flags;
    put32(b, 4, mask);
    std::copy(s.begin(), s.end(), b.begin() + 8);
    put16(b, 2, uint32_t(b.size()));
    return b;
}

inline bytes acl(std::initializer_list<bytes> aces) {
    bytes b(8, 0);
    b[0] = 2;
    for (const auto& a : aces) b.insert(b.end(), a.begin(), a.end());
    put16(b, 2, uint32_t(b.size()));
    put16(b, 4, uint32_t(aces.size()));
    return b;
}

// Parts laid out in the order owner, group, SACL, DACL after the header;
// an empty part is absent (offset 0).
inline bytes descriptor(const bytes& owner, const bytes& group, const bytes& sacl, const bytes& dacl,
                        uint16_t control = 0x8004) {
    bytes d(20, 0);
    d[0] = 1;
    put16(d, 2, control);
    const bytes* parts[4] = {&owner, &group, &sacl, &dacl};
    for (int i = 0; i < 4; ++i) {
        if (parts[i]->empty()) continue;
        put32(d, 4 + 4 * i, uint32_t(d.size()));
        d.insert(d.end(), parts[i]->begin(), parts[i]->end());
    }
    return d;
}

// An $SDS entry: header then descriptor; length counts both.
inline bytes sds_entry(uint32_t hash, uint32_t id, uint64_t offset, const bytes& d) {
    bytes e(20 + d.size(), 0);  // sized once, as ace's
    put32(e, 0, hash);
    put32(e, 4, id);
    put64(e, 8, offset);
    put32(e, 16, uint32_t(20 + d.size()));
    std::copy(d.begin(), d.end(), e.begin() + 20);
    return e;
}

}  // namespace sd_test
