#pragma once
// The UTF-8 and UTF-16 codecs behind the uni conversions and the UTF-16
// helpers; internal to the text core.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace uni::detail {

// Appends the UTF-8 form of cp; false (nothing appended) for 0x110000 and up.
inline bool encode_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x110000) {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        return false;
    }
    return true;
}

// Lenient UTF-8 decoder: overlong forms, encoded surrogates and values up to
// 0x1FFFFF pass as they stand; only broken sequence structure is refused.
// Calls emit(cp) per code point; false at the first malformed sequence.
template <class Emit>
inline bool decode_utf8(const uint8_t* p, size_t n, Emit emit) {
    size_t i = 0;
    while (i < n) {
        uint32_t b = p[i];
        if (b < 0x80) {
            emit(b);
            ++i;
            continue;
        }
        size_t extra;
        uint32_t cp;
        if (b >= 0xC0 && b <= 0xDF) {
            extra = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF7) {
            extra = 3;
            cp = b & 0x07;
        } else {
            return false;  // stray continuation byte or F8..FF
        }
        if (n - i - 1 < extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            uint32_t c = p[i + k];
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        emit(cp);
        i += extra + 1;
    }
    return true;
}

// Length of the well-formed UTF-8 sequence at p (n bytes left), or 0 for a
// byte that begins none: a stray continuation, an overlong form, a value
// above U+10FFFF or a sequence cut short. An encoded surrogate (ED A0..BF)
// counts only with `surrogates`.
inline size_t utf8_sequence_length(const uint8_t* p, size_t n, bool surrogates) {
    const auto continuation = [](uint8_t c) { return (c & 0xC0) == 0x80; };
    const uint8_t c = p[0];
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return n >= 2 && continuation(p[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (n < 3 || !continuation(p[1]) || !continuation(p[2])) return 0;
        if (c == 0xE0 && p[1] < 0xA0) return 0;
        return c == 0xED && p[1] >= 0xA0 && !surrogates ? 0 : 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (n < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])) return 0;
        if (c == 0xF0 && p[1] < 0x90) return 0;
        return c == 0xF4 && p[1] > 0x8F ? 0 : 4;
    }
    return 0;
}

// Length of the ASCII run at the start of n bytes, taken 8 at a time.
inline size_t ascii_bytes(const uint8_t* p, size_t n) {
    size_t i = 0;
    for (uint64_t v; i + 8 <= n; i += 8) {
        std::memcpy(&v, p + i, 8);
        if (v & 0x8080808080808080ULL) break;
    }
    while (i < n && p[i] < 0x80) ++i;
    return i;
}

// Length of the ASCII run at the start of n UTF-16LE units, 4 at a time.
inline size_t ascii_units(const uint8_t* p, size_t n) {
    size_t k = 0;
    for (uint64_t v; k + 4 <= n; k += 4) {
        std::memcpy(&v, p + 2 * k, 8);
        if (v & 0xFF80FF80FF80FF80ULL) break;
    }
    while (k < n && p[2 * k] < 0x80 && p[2 * k + 1] == 0) ++k;
    return k;
}

// Length of the ASCII run at the start of n wide characters, 4 at a time.
inline size_t ascii_wide(const wchar_t* w, size_t n) {
    auto u = [&](size_t k) { return static_cast<uint32_t>(w[k]); };
    size_t k = 0;
    for (; k + 4 <= n; k += 4)
        if ((u(k) | u(k + 1) | u(k + 2) | u(k + 3)) >= 0x80) break;
    while (k < n && u(k) < 0x80) ++k;
    return k;
}

inline uint16_t unit_at(const uint8_t* p, size_t k) {
    return static_cast<uint16_t>(p[2 * k] | (p[2 * k + 1] << 8));
}

// UTF-16 decoder over a unit accessor: pairs surrogates, passes lone low
// surrogates, fails at a high surrogate without its low partner.
template <class Unit, class Emit>
inline bool decode_utf16(size_t units, Unit unit, Emit emit) {
    for (size_t k = 0; k < units; ++k) {
        uint32_t u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (k + 1 >= units) return false;
            uint32_t lo = unit(k + 1);
            if (lo < 0xDC00 || lo > 0xDFFF) return false;
            emit(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
            ++k;
        } else {
            emit(u);
        }
    }
    return true;
}

// The same for text read from evidence: valid pairs are joined and a lone
// surrogate is emitted as the character of its value, so one bad unit
// neither loses a name nor changes how the rest of it reads.
template <class Unit, class Emit>
inline void decode_utf16_keeping_lone(size_t units, Unit unit, Emit emit) {
    for (size_t k = 0; k < units; ++k) {
        const uint32_t u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            const uint32_t lo = unit(k + 1);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                emit(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++k;
                continue;
            }
        }
        emit(u);
    }
}

}  // namespace uni::detail
