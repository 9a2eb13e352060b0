#pragma once
// Small builders for byte and unit sequences used by the text-core tests.
#include <cstdint>
#include <string>
#include <vector>

namespace text_test {

// "61 C3" -> the bytes 0x61 0xC3 as a narrow string.
inline std::string bytes(const std::string& hex) {
    std::string out;
    unsigned v = 0;
    int digits = 0;
    for (char c : hex) {
        int d = (c >= '0' && c <= '9') ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0) continue;
        v = v * 16 + static_cast<unsigned>(d);
        if (++digits == 2) {
            out.push_back(static_cast<char>(v));
            v = 0;
            digits = 0;
        }
    }
    return out;
}

inline std::vector<uint8_t> byte_vec(const std::string& hex) {
    std::string s = bytes(hex);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// UTF-16LE bytes of the given units.
inline std::vector<uint8_t> le_units(std::initializer_list<uint16_t> units) {
    std::vector<uint8_t> out;
    for (uint16_t u : units) {
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    }
    return out;
}

inline std::wstring wide(std::initializer_list<uint32_t> cps) {
    std::wstring w;
    for (uint32_t c : cps) w.push_back(static_cast<wchar_t>(c));
    return w;
}

}  // namespace text_test
