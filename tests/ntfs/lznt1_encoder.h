#pragma once
// A plain LZNT1 compressor for the tests: greedy longest matches, written
// from the published format, so that decoded units can be compared with the
// bytes that went in.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace lznt1_test {

inline uint32_t bits_of(uint32_t v) {
    uint32_t n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// One chunk of at most 4096 bytes: a compressed chunk, or a raw one (FF 3F
// header) when a full chunk does not shrink.
inline std::vector<uint8_t> encode_chunk(const uint8_t* data, uint32_t n) {
    std::vector<uint8_t> body;
    uint32_t p = 0;
    while (p < n) {
        const size_t flag_at = body.size();
        body.push_back(0);
        for (int bit = 0; bit < 8 && p < n; ++bit) {
            const uint32_t k = p > 16 ? bits_of((p - 1) >> 4) : 0;
            const uint32_t max_disp = 1u << (4 + k);
            const uint32_t max_len = (0xFFFu >> k) + 3;
            uint32_t best_len = 0, best_disp = 0;
            for (uint32_t d = 1; d <= p && d <= max_disp; ++d) {
                uint32_t len = 0;
                while (len < max_len && p + len < n && data[p + len] == data[p + len - d]) ++len;
                if (len > best_len) {
                    best_len = len;
                    best_disp = d;
                }
            }
            if (best_len >= 3) {
                const uint16_t token = uint16_t(((best_disp - 1) << (12 - k)) | (best_len - 3));
                body[flag_at] |= uint8_t(1u << bit);
                body.push_back(uint8_t(token));
                body.push_back(uint8_t(token >> 8));
                p += best_len;
            } else {
                body.push_back(data[p++]);
            }
        }
    }
    std::vector<uint8_t> out;
    if (n == 4096 && body.size() >= 4096) {
        out.assign(2 + n, 0);
        out[0] = 0xFF;
        out[1] = 0x3F;
        std::copy(data, data + n, out.begin() + 2);
        return out;
    }
    const uint16_t header = uint16_t(0xB000 | (body.size() - 1));
    out.assign(2 + body.size(), 0);
    out[0] = uint8_t(header);
    out[1] = uint8_t(header >> 8);
    std::copy(body.begin(), body.end(), out.begin() + 2);
    return out;
}

// The chunks of data (at most one unit), then zeros up to pad_to bytes.
inline std::vector<uint8_t> encode_unit(const std::vector<uint8_t>& data, size_t pad_to = 0) {
    std::vector<uint8_t> out;
    for (size_t at = 0; at < data.size(); at += 4096) {
        const uint32_t n = uint32_t(data.size() - at < 4096 ? data.size() - at : 4096);
        const auto chunk = encode_chunk(data.data() + at, n);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    if (out.size() < pad_to) out.resize(pad_to, 0);
    return out;
}

}  // namespace lznt1_test
