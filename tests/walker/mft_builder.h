#pragma once
// FILE records of 1024 bytes built byte by byte for the walker tests, and an
// extracted $MFT file made of them (record N at byte N x 1024).
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace walker_test {

inline void put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
inline void put64(std::vector<uint8_t>& b, size_t at, uint64_t v)
{
    for (int i = 0; i < 8; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Bytes as lower-case hexadecimal digits, as the digest tools print them.
inline std::string hex_text(const uint8_t* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

inline uint64_t ref(uint64_t record, uint16_t sequence) { return (uint64_t(sequence) << 48) | record; }

struct record_builder {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1024, 0);
    size_t next = 56;
    uint16_t next_id = 0;

    // flags: bit 0 in use, bit 1 directory.
    record_builder(uint32_t number, uint16_t sequence, uint16_t flags, uint64_t base = 0)
    {
        std::memcpy(bytes.data(), "FILE", 4);
        put16(bytes, 4, 48);
        put16(bytes, 6, 3);
        put16(bytes, 16, sequence);
        put16(bytes, 18, 1);
        put16(bytes, 20, 56);
        put16(bytes, 22, flags);
        put32(bytes, 28, 1024);
        put64(bytes, 32, base);
        put32(bytes, 44, number);
    }

    // A resident attribute with an optional UTF-16 name.
    record_builder& resident(uint32_t type, const std::vector<uint8_t>& value, const std::u16string& name = u"")
    {
        const size_t name_at = 24, value_at = (name_at + name.size() * 2 + 7) & ~size_t(7);
        const size_t length = (value_at + value.size() + 7) & ~size_t(7);
        put32(bytes, next, type);
        put32(bytes, next + 4, uint32_t(length));
        bytes[next + 9] = uint8_t(name.size());
        put16(bytes, next + 10, uint16_t(name_at));
        put16(bytes, next + 14, next_id++);
        put32(bytes, next + 16, uint32_t(value.size()));
        put16(bytes, next + 20, uint16_t(value_at));
        for (size_t i = 0; i < name.size(); ++i) put16(bytes, next + name_at + 2 * i, uint16_t(name[i]));
        if (!value.empty()) std::memcpy(bytes.data() + next + value_at, value.data(), value.size());
        next += length;
        return *this;
    }

    // A non-resident $DATA of the given allocated size with an empty run list.
    record_builder& nonresident_data(uint64_t size)
    {
        put32(bytes, next, 0x80);
        put32(bytes, next + 4, 72);
        bytes[next + 8] = 1;
        put16(bytes, next + 10, 64);
        put16(bytes, next + 14, next_id++);
        put16(bytes, next + 32, 64);
        put64(bytes, next + 40, size);
        put64(bytes, next + 48, size);
        put64(bytes, next + 56, size);
        next += 72;
        return *this;
    }

    // $STANDARD_INFORMATION with all four times equal to t.
    record_builder& standard_info(uint64_t t)
    {
        std::vector<uint8_t> v(72, 0);
        for (int i = 0; i < 4; ++i) put64(v, 8 * i, t);
        return resident(0x10, v);
    }

    // $FILE_NAME; namespace 1 (Win32), 2 (DOS) or 3.
    record_builder& file_name(uint64_t parent, const std::u16string& name, uint64_t t, uint8_t space = 1)
    {
        std::vector<uint8_t> v(66 + name.size() * 2, 0);
        put64(v, 0, parent);
        for (int i = 0; i < 4; ++i) put64(v, 8 + 8 * i, t);
        v[64] = uint8_t(name.size());
        v[65] = space;
        for (size_t i = 0; i < name.size(); ++i) put16(v, 66 + 2 * i, uint16_t(name[i]));
        return resident(0x30, v);
    }

    record_builder& data(const std::string& content, const std::u16string& name = u"")
    {
        return resident(0x80, std::vector<uint8_t>(content.begin(), content.end()), name);
    }

    // The end marker, the used size and the update-sequence fix-up.
    std::vector<uint8_t> done()
    {
        put32(bytes, next, 0xFFFFFFFF);
        put32(bytes, 24, uint32_t(next + 8));
        put16(bytes, 40, next_id);
        const uint16_t usn = 0x0101;
        put16(bytes, 48, usn);
        for (int s = 0; s < 2; ++s) {
            const size_t end = 512 * (s + 1) - 2;
            bytes[50 + 2 * s] = bytes[end];
            bytes[51 + 2 * s] = bytes[end + 1];
            put16(bytes, end, usn);
        }
        return bytes;
    }
};

// Records by number into one $MFT image; missing slots stay zero.
inline std::string mft_image(const std::map<uint32_t, std::vector<uint8_t>>& records)
{
    const uint32_t last = records.empty() ? 0 : records.rbegin()->first;
    std::string out(size_t(last + 1) * 1024, '\0');
    for (const auto& [n, r] : records) std::memcpy(out.data() + size_t(n) * 1024, r.data(), 1024);
    return out;
}

}  // namespace walker_test
