#pragma once
// Byte-built FILE records for the record decoder tests: a header, attributes
// appended one by one, and the end marker. Records are stored as NTFS stores
// them: the update-sequence array at 0x30 (one entry per 512-byte sector and
// the sequence number) holds each sector's last two bytes, and every sector
// ends with the sequence number; end() keeps them so. A test that sets an
// array of its own at another place or count keeps it.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace recb {

inline void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
inline void put64(std::vector<uint8_t>& b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); }

inline std::vector<uint8_t> utf16(const std::u16string& s)
{
    std::vector<uint8_t> out;
    for (char16_t c : s) {
        out.push_back(uint8_t(c & 0xFF));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

struct record {
    static constexpr uint16_t sequence_number = 0xC3A5;
    std::vector<uint8_t> b;
    uint32_t pos = 0x38;
    uint16_t next_id = 0;
    std::vector<uint16_t> tails;  // the last two bytes of each sector as the record holds them

    explicit record(uint32_t number = 0, uint16_t flags = 1, uint64_t base = 0, uint32_t size = 1024)
        : b(size, 0), tails(size / 512, 0)
    {
        const uint32_t count = size / 512 + 1;
        pos = (0x30 + 2 * count + 7) & ~7u;
        std::memcpy(b.data(), "FILE", 4);
        put16(b, 4, 0x30);
        put16(b, 6, uint16_t(count));
        put64(b, 8, 0x1234);
        put16(b, 0x10, 5);   // sequence
        put16(b, 0x12, 1);   // links
        put16(b, 0x14, uint16_t(pos));
        put16(b, 0x16, flags);
        put32(b, 0x1C, size);
        put64(b, 0x20, base);
        put32(b, 44, number);
        for (size_t i = 1; i <= tails.size(); ++i) put16(b, i * 512 - 2, sequence_number);
        end();
    }

    void end()
    {
        put32(b, pos, 0xFFFFFFFF);
        put32(b, 0x18, pos + 8);
        put16(b, 0x28, next_id);
        protect();
    }

    // What was written at a sector's end since goes into the array, and the
    // sector ends with the sequence number again.
    void protect()
    {
        uint16_t offset = 0, count = 0;
        std::memcpy(&offset, b.data() + 4, 2);
        std::memcpy(&count, b.data() + 6, 2);
        if (offset != 0x30 || count != tails.size() + 1) return;
        put16(b, 0x30, sequence_number);
        for (size_t i = 1; i <= tails.size(); ++i) {
            uint16_t now = 0;
            std::memcpy(&now, b.data() + i * 512 - 2, 2);
            if (now != sequence_number) tails[i - 1] = now;
            put16(b, i * 512 - 2, sequence_number);
            put16(b, 0x30 + 2 * i, tails[i - 1]);
        }
    }

    // Appends a resident attribute; returns its offset.
    uint32_t resident(uint32_t type, uint16_t id, const std::u16string& name, const std::vector<uint8_t>& value,
                      uint8_t indexed = 0)
    {
        const uint32_t at = pos;
        const uint32_t name_off = 0x18;
        const uint32_t value_off = (name_off + uint32_t(name.size()) * 2 + 7) & ~7u;
        const uint32_t len = (value_off + uint32_t(value.size()) + 7) & ~7u;
        put32(b, at, type);
        put32(b, at + 4, len);
        b[at + 8] = 0;
        b[at + 9] = uint8_t(name.size());
        put16(b, at + 0x0A, uint16_t(name.empty() ? 0 : name_off));
        put16(b, at + 0x0E, id);
        put32(b, at + 0x10, uint32_t(value.size()));
        put16(b, at + 0x14, uint16_t(value_off));
        b[at + 0x16] = indexed;
        const auto n = utf16(name);
        if (!n.empty()) std::memcpy(b.data() + at + name_off, n.data(), n.size());
        if (!value.empty()) std::memcpy(b.data() + at + value_off, value.data(), value.size());
        pos += len;
        if (id >= next_id) next_id = uint16_t(id + 1);
        end();
        return at;
    }

    // Appends a non-resident attribute with the given mapping pairs.
    uint32_t non_resident(uint32_t type, uint16_t id, const std::u16string& name, const std::vector<uint8_t>& pairs,
                          uint64_t start_vcn, uint64_t last_vcn, uint64_t allocated, uint64_t size,
                          uint16_t flags = 0, uint8_t compression_unit = 0)
    {
        const uint32_t at = pos;
        const uint32_t header = compression_unit ? 0x48 : 0x40;
        const uint32_t name_off = header;
        const uint32_t pairs_off = (name_off + uint32_t(name.size()) * 2 + 7) & ~7u;
        const uint32_t len = (pairs_off + uint32_t(pairs.size()) + 1 + 7) & ~7u;
        put32(b, at, type);
        put32(b, at + 4, len);
        b[at + 8] = 1;
        b[at + 9] = uint8_t(name.size());
        put16(b, at + 0x0A, uint16_t(name.empty() ? 0 : name_off));
        put16(b, at + 0x0C, flags);
        put16(b, at + 0x0E, id);
        put64(b, at + 0x10, start_vcn);
        put64(b, at + 0x18, last_vcn);
        put16(b, at + 0x20, uint16_t(pairs_off));
        b[at + 0x22] = compression_unit;
        put64(b, at + 0x28, allocated);
        put64(b, at + 0x30, size);
        put64(b, at + 0x38, size);
        const auto n = utf16(name);
        if (!n.empty()) std::memcpy(b.data() + at + name_off, n.data(), n.size());
        if (!pairs.empty()) std::memcpy(b.data() + at + pairs_off, pairs.data(), pairs.size());
        pos += len;
        if (id >= next_id) next_id = uint16_t(id + 1);
        end();
        return at;
    }
};

inline std::vector<uint8_t> std_info_value(uint64_t c, uint64_t m, uint64_t ch, uint64_t a, uint32_t flags = 0x20,
                                     uint32_t length = 72)
{
    std::vector<uint8_t> v(length, 0);
    put64(v, 0, c);
    put64(v, 8, m);
    put64(v, 16, ch);
    put64(v, 24, a);
    put32(v, 32, flags);
    if (length >= 56) put32(v, 52, 0x101);
    return v;
}

inline std::vector<uint8_t> fn_value(uint64_t parent, const std::u16string& name, uint8_t name_space,
                                     uint64_t t = 0x01D0000000000000ull, uint64_t real_size = 0)
{
    std::vector<uint8_t> v(0x42 + name.size() * 2, 0);
    put64(v, 0, parent);
    put64(v, 8, t);
    put64(v, 0x10, t + 1);
    put64(v, 0x18, t + 2);
    put64(v, 0x20, t + 3);
    put64(v, 0x28, (real_size + 4095) & ~4095ull);
    put64(v, 0x30, real_size);
    put32(v, 0x38, 0x20);
    v[0x40] = uint8_t(name.size());
    v[0x41] = name_space;
    const auto n = utf16(name);
    if (!n.empty()) std::memcpy(v.data() + 0x42, n.data(), n.size());
    return v;
}

}  // namespace recb
