/*
 * Moves bytes between raw memory, vectors and a few compact encodings. The vector fills and copies
 * turn a null source or a count that is not positive into an empty vector. Both varint decoders
 * share one byte walker and differ only in where they place each group. The counted list writes
 * its item count, then reuses the single-string writer in append mode. GUID and base64 text go
 * through small digit lookups, and no state is kept between calls.
 */
#include "util/streams/byte_vectors.h"

#include <algorithm>
#include <cstring>

#include "util/text/number_text.h"

void clear_16_bytes(_16_byte_block& v) { v.words[0] = v.words[1] = 0; }

void set_16_bytes(_16_byte_block& v, const void* p) {
    if (!p) {
        clear_16_bytes(v);
        return;
    }
    std::memcpy(v.words, p, 16);
}

void load_16_bytes(_16_byte_block& v, const void* p) { std::memcpy(v.words, p, 16); }

void copy_16_bytes(_16_byte_block& v, const std::vector<uint8_t>& bytes) {
    // A shorter vector leaves v as it was, with no sign to the caller.
    if (bytes.size() >= 16) std::memcpy(v.words, bytes.data(), 16);
}

// The pointers are overwritten, not freed, so a header that still owns storage would lose it.
void init_empty_vector(vector_header& h) { h.begin = h.end = h.capacity = nullptr; }

void zero_fill_vector(std::vector<uint8_t>& v, int32_t count) {
    try {
        // A negative count becomes 0 before the cast, which would otherwise make it a huge size. A
        // failed allocation is swallowed, so a caller that depends on the length must check
        // v.size().
        v.assign(count > 0 ? static_cast<size_t>(count) : 0, 0);
    } catch (const std::exception&) {
    }
}

void zero_fill_vector_32(std::vector<uint8_t>& v) { zero_fill_vector(v, 32); }
void zero_fill_vector_20(std::vector<uint8_t>& v) { zero_fill_vector(v, 20); }
void zero_fill_vector_16(std::vector<uint8_t>& v) { zero_fill_vector(v, 16); }

std::vector<uint8_t> make_zero_vector(int32_t count) {
    std::vector<uint8_t> v;
    zero_fill_vector(v, count);
    return v;
}

void assign_bytes(std::vector<uint8_t>& v, const void* p, int32_t count) {
    if (!p || count <= 0) {
        v.clear();
        return;
    }
    const uint8_t* b = static_cast<const uint8_t*>(p);
    v.assign(b, b + count);
}

std::vector<uint8_t> bytes_to_vector(const void* p, uint32_t count) {
    if (!p || count == 0) return {};
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + count);
}

namespace {
// Null gives an empty vector, not n zero bytes. p must have n readable bytes outside v, because v
// is cleared before the copy.
void digest_into(std::vector<uint8_t>& v, const void* p, size_t n) {
    v.clear();
    if (!p) return;
    const uint8_t* b = static_cast<const uint8_t*>(p);
    v.assign(b, b + n);
}
}  // namespace

void digest_to_vector_32(std::vector<uint8_t>& v, const void* p) { digest_into(v, p, 32); }
void digest_to_vector_20(std::vector<uint8_t>& v, const void* p) { digest_into(v, p, 20); }
void digest_to_vector_16(std::vector<uint8_t>& v, const void* p) { digest_into(v, p, 16); }

std::vector<uint8_t>& string_bytes_to_vector(std::vector<uint8_t>& v, const std::string& s) {
    v.assign(s.begin(), s.end());
    return v;
}

uint32_t remove_byte_count(std::vector<uint8_t>& v, uint8_t value) {
    const size_t before = v.size();
    // std::remove only shifts the kept bytes forward, in order; the erase then cuts the tail, and
    // the size difference is the count.
    v.erase(std::remove(v.begin(), v.end(), value), v.end());
    return static_cast<uint32_t>(before - v.size());
}

void remove_byte(std::vector<uint8_t>& v, uint8_t value) { remove_byte_count(v, value); }

bool trim_trailing_zero_bytes(std::vector<uint8_t>& v) {
    while (!v.empty() && v.back() == 0) v.pop_back();
    return true;
}

namespace {
// Hands each group to take(index, bits, width): seven bits a byte while the
// top bit says another follows, the whole ninth byte (width 8) last.
template <class Take>
bool walk_varint(const uint8_t* buffer, int32_t length, Take take) {
    if (!buffer || length <= 0) return false;
    const int32_t n = std::min(length, 9);
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t b = buffer[i];
        // Eight groups of seven bits make 56; the ninth byte adds 8 to fill 64 exactly, so its top
        // bit is data and not a continuation mark.
        if (i == 8) {
            take(i, static_cast<uint64_t>(b), 8);
            break;
        }
        take(i, static_cast<uint64_t>(b & 0x7F), 7);
        if (!(b & 0x80)) break;
    }
    return true;
}
}  // namespace

bool decode_varint_be(uint64_t& value, const uint8_t* buffer, int32_t length) {
    value = 0;
    // Each group pushes the earlier ones up: 0x81 0x02 gives 1, then (1 << 7) | 2 = 130. The ninth
    // needs a shift of 8, hence the width.
    return walk_varint(buffer, length,
                       [&](int32_t, uint64_t bits, int width) { value = (value << width) | bits; });
}

bool decode_varint_le(uint64_t& value, const uint8_t* buffer, int32_t length) {
    value = 0;
    // Later groups land higher: 0x81 0x02 gives 1 | (2 << 7) = 257. The ninth starts at bit 56,
    // where its eight bits just fit.
    return walk_varint(buffer, length, [&](int32_t i, uint64_t bits, int) { value |= bits << (7 * i); });
}

void wstrings_to_multi_sz(const std::vector<std::wstring>& list, std::vector<uint8_t>& out) {
    out.clear();
    for (const auto& s : list) {
        for (wchar_t c : s) {
            const uint32_t u = static_cast<uint32_t>(c) & 0xFFFF;
            out.push_back(static_cast<uint8_t>(u & 0xFF));
            out.push_back(static_cast<uint8_t>(u >> 8));
        }
        out.push_back(0);
        out.push_back(0);
    }
    // An empty list stays zero bytes long instead of becoming a lone terminator.
    if (!out.empty()) {
        out.push_back(0);
        out.push_back(0);
    }
}

namespace {
// n must be below 32768, which both callers check first; a larger value would spill out of the 15
// bits. 300 (0x12C) is written as 0x81 0x2C.
void append_prefix(std::vector<uint8_t>& out, size_t n) {
    if (n < 128) {
        out.push_back(static_cast<uint8_t>(n));
    } else {
        out.push_back(static_cast<uint8_t>(0x80 | (n >> 8)));
        out.push_back(static_cast<uint8_t>(n & 0xFF));
    }
}
}  // namespace

bool append_counted_string(std::vector<uint8_t>& out, const std::string& s, bool append) {
    if (!append) out.clear();
    if (s.size() >= 32768) return false;
    append_prefix(out, s.size());
    out.insert(out.end(), s.begin(), s.end());
    return true;
}

bool append_counted_string_list(std::vector<uint8_t>& out, const std::vector<std::string>& items,
                                bool append) {
    if (!append) out.clear();
    if (items.size() >= 32768) return false;
    append_prefix(out, items.size());
    bool all = true;
    // Each string must be appended: passing false would wipe the count and the strings already
    // written.
    for (const auto& s : items)
        if (!append_counted_string(out, s, true)) all = false;
    return all;
}

namespace {
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The `digits` hex digits at `pos` as bytes, most significant first.
bool read_hex_field(const std::string& text, size_t pos, size_t digits, std::vector<uint8_t>& bytes) {
    // digits must be even, since each pass reads two characters and the bounds check covers only
    // pos + digits. On failure, bytes may hold the pairs read so far.
    bytes.clear();
    if (pos + digits > text.size()) return false;
    for (size_t i = 0; i < digits; i += 2) {
        const int hi = hex_digit(text[pos + i]);
        const int lo = hex_digit(text[pos + i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}
}  // namespace

bool guid_text_to_bytes(const std::string& text, std::vector<uint8_t>& out) {
    if (text.size() < 22) return false;
    out.assign(16, 0);
    // Field start, digit count, first byte, stored little-endian.
    struct field {
        size_t pos, digits, at;
        bool little;
    };
    // The first three fields are integers stored low byte first, so "00112233" becomes 33 22 11
    // 00; the last two keep their text order. The gaps between positions skip the dashes.
    static const field fields[] = {{0, 8, 0, true},   {9, 4, 4, true},   {14, 4, 6, true},
                                   {19, 4, 8, false}, {24, 12, 10, false}};
    std::vector<uint8_t> bytes;
    for (const auto& f : fields) {
        if (!read_hex_field(text, f.pos, f.digits, bytes)) break;
        if (f.little) std::reverse(bytes.begin(), bytes.end());
        std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(f.at));
    }
    return true;
}

const char base64_alphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 63 is the value of '/' but also the answer for every character outside the alphabet, so callers
// must filter the input and test for '=' themselves.
uint32_t base64_value(int c) {
    const unsigned char u = static_cast<unsigned char>(c & 0xFF);
    if (u >= 'A' && u <= 'Z') return u - 'A';
    if (u >= 'a' && u <= 'z') return u - 'a' + 26;
    if (u >= '0' && u <= '9') return u - '0' + 52;
    if (u == '+') return 62;
    return 63;
}

namespace {
bool in_alphabet(char c) { return c != '\0' && std::memchr(base64_alphabet, c, 64) != nullptr; }
}  // namespace

bool is_base64_text(const char* buffer, int32_t length, bool check_chars) {
    if (!buffer || length < 4) return false;
    const int32_t r = length % 3;
    if (r == 2 && buffer[length - 1] != '=') return false;
    if (r == 1 && buffer[length - 1] != '=' && buffer[length - 2] != '=') return false;
    if (check_chars)
        for (int32_t i = 0; i < length - r; ++i)
            if (!in_alphabet(buffer[i])) return false;
    return true;
}

bool base64_decode(const char* text, int32_t length, std::vector<uint8_t>& out) {
    if (!text || length <= 0) return false;
    std::string kept;
    // Line breaks and other foreign characters are dropped before grouping, so they cannot shift
    // the groups of four. A NUL ends the text early.
    for (int32_t i = 0; i < length && text[i] != 0; ++i)
        if (in_alphabet(text[i]) || text[i] == '=') kept += text[i];
    std::vector<uint8_t> bytes;
    size_t i = 0;
    for (; i + 4 <= kept.size(); i += 4) {
        // Four 6-bit values make three bytes. "TWFu" is 19, 22, 5, 46: 19 * 4 + 22 / 16 = 77, (22
        // * 16 + 5 / 4) & 0xFF = 97, (5 * 64 + 46) & 0xFF = 110, which is "Man".
        const uint32_t a = base64_value(kept[i]), b = base64_value(kept[i + 1]);
        const uint32_t c = base64_value(kept[i + 2]), d = base64_value(kept[i + 3]);
        bytes.push_back(static_cast<uint8_t>((a * 4 + b / 16) & 0xFF));
        if (kept[i + 2] != '=') bytes.push_back(static_cast<uint8_t>((b * 16 + c / 4) & 0xFF));
        if (kept[i + 3] != '=') bytes.push_back(static_cast<uint8_t>((c * 64 + d) & 0xFF));
    }
    // A last group of two or three characters without padding gives the
    // bytes those characters hold, nothing invented.
    const size_t rest = kept.size() - i;
    // Two characters hold one whole byte and three hold two, so "TWE" gives "Ma". A single
    // leftover character has only six bits and is ignored.
    if (rest >= 2 && kept[i] != '=' && kept[i + 1] != '=') {
        const uint32_t a = base64_value(kept[i]), b = base64_value(kept[i + 1]);
        bytes.push_back(static_cast<uint8_t>((a * 4 + b / 16) & 0xFF));
        if (rest == 3 && kept[i + 2] != '=') {
            const uint32_t c = base64_value(kept[i + 2]);
            bytes.push_back(static_cast<uint8_t>((b * 16 + c / 4) & 0xFF));
        }
    }
    // out is replaced only here, so a false return leaves it alone.
    out = std::move(bytes);
    return true;
}

std::string _16_byte_block::to_string(bool raw) const {
    if (!raw) return guid_to_string(words);
    std::string out;
    bytes_to_hex_list(out, words, 16, "", false);
    return out;
}
