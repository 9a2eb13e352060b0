#pragma once
// Builders of index-file bytes and small helpers shared by the app tests.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace app_test {

using bytes = std::vector<uint8_t>;

inline void put16(bytes& b, size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = v & 0xFF;
    b[at + 1] = v >> 8;
}
inline void put32(bytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}
inline void put64(bytes& b, size_t at, uint64_t v) {
    if (b.size() < at + 8) b.resize(at + 8);
    for (int i = 0; i < 8; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}
// ASCII text as UTF-16LE units at `at` (no terminator written).
inline void put_utf16(bytes& b, size_t at, const std::string& ascii) {
    for (size_t i = 0; i < ascii.size(); ++i) put16(b, at + 2 * i, static_cast<uint8_t>(ascii[i]));
}

// 2019-05-01 12:34:56.789 UTC
constexpr uint64_t ft_2019 = 132011876967890000ULL;

inline uint64_t filetime_of_unix(int64_t seconds) {
    return static_cast<uint64_t>(seconds) * 10000000ULL + 116444736000000000ULL;
}

// "YYYY-MM-DD HH:MM:SS" of a FILETIME, UTC.
inline std::string utc_text(uint64_t ft) {
    const time_t secs = static_cast<time_t>((ft - 116444736000000000ULL) / 10000000ULL);
    struct tm t {};
    gmtime_r(&secs, &t);
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &t);
    return buf;
}

// A $I version-2 file: header, `units` as the stored path length, then the
// path units and a NUL.
inline bytes make_i_v2(const std::string& path, uint64_t size = 1234, uint64_t ft = ft_2019,
                       int64_t units = -1) {
    bytes b(28, 0);
    put64(b, 0, 2);
    put64(b, 8, size);
    put64(b, 16, ft);
    put32(b, 24, units < 0 ? static_cast<uint32_t>(path.size() + 1) : static_cast<uint32_t>(units));
    put_utf16(b, 28, path);
    put16(b, 28 + 2 * path.size(), 0);
    return b;
}

// A $I version-1 file of 544 bytes.
inline bytes make_i_v1(const std::string& path, uint64_t size = 1234, uint64_t ft = ft_2019) {
    bytes b(544, 0);
    put64(b, 0, 1);
    put64(b, 8, size);
    put64(b, 16, ft);
    put_utf16(b, 24, path.substr(0, 260));
    return b;
}

struct info2_rec {
    std::string wide_path;  // UTF-16 field (ASCII here)
    std::string ansi_path;
    uint32_t rec_num = 1;
    uint32_t drive = 2;
    uint64_t ft = ft_2019;
    uint32_t size = 4096;
};

// One 800-byte INFO2 record.
inline bytes make_info2_record(const info2_rec& r) {
    bytes b(800, 0);
    for (size_t i = 0; i < r.ansi_path.size() && i < 259; ++i) b[i] = static_cast<uint8_t>(r.ansi_path[i]);
    put32(b, 260, r.rec_num);
    put32(b, 264, r.drive);
    put64(b, 268, r.ft);
    put32(b, 276, r.size);
    put_utf16(b, 280, r.wide_path.substr(0, 259));
    return b;
}

// A whole INFO2 file: the 20-byte header (record size 800 at byte 12), then
// the records.
inline bytes make_info2(const std::vector<info2_rec>& recs, uint32_t record_size = 800) {
    bytes b(20, 0);
    put32(b, 0, 5);
    put32(b, 12, record_size);
    for (const info2_rec& r : recs) {
        bytes one = make_info2_record(r);
        b.insert(b.end(), one.begin(), one.end());
    }
    return b;
}

}  // namespace app_test
