/*
 * Computes CRC-32 and Adler-32 in one call or piece by piece, joins the checksums of adjoining
 * pieces, and adds a 32-bit hash, word conversions and a comparison of "major.minor" texts.
 * crc32_update refuses a context until crc32_build_table has filled it, while an Adler context
 * works from its default value. Both contexts hold a finished checksum after each update, so more
 * data can follow, and the result functions only render it as text.
 */
#include "util/digest/checksum.h"

#include <new>

#include "util/digest/digest_cores.h"

#include "util/text/number_parse.h"
#include "util/text/number_text.h"

namespace authlib {

namespace {

const uint32_t k_adler_base = 65521;
// Largest n such that 255 n (n + 1) / 2 + (n + 1) (BASE - 1) fits 32 bits:
// the sums may run this many bytes before they need reducing.
const uint32_t k_adler_nmax = 5552;

std::string hex8(uint32_t v) { return number_to_text(v, true, 8); }

}  // namespace

CRC32_CTX::CRC32_CTX() = default;

bool crc32_build_table(CRC32_CTX* ctx) {
    if (!ctx) return false;
    // Dropped first and set again last, so a failed allocation leaves a context that crc32_update
    // refuses.
    ctx->tab = nullptr;
    try {
        ctx->table.resize(256);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Entry n is what eight single-bit steps make of the byte n. For 0x80, seven steps only shift
    // it down to 1 and the eighth yields 0xEDB88320.
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        ctx->table[n] = c;
    }
    ctx->tab = ctx->table.data();
    return true;
}

bool crc32_update(CRC32_CTX* ctx, const uint8_t* data, int32_t length) {
    if (!ctx || !ctx->tab) return false;
    if (length <= 0) return true;
    if (!data) return false;
    const uint32_t* t = ctx->tab;
    // crc is stored inverted; inverting it back restores the running register, so pieces chain. A
    // fresh 0 becomes 0xFFFFFFFF.
    uint32_t c = ~ctx->crc;
#if VOK_DIGEST_X86
    if (crc32_core_active()) {
        ctx->crc = ~crc32_register_fast(c, data, size_t(length), t);
        return true;
    }
#endif
    for (int32_t i = 0; i < length; ++i) c = (c >> 8) ^ t[(c ^ data[i]) & 0xFF];
    ctx->crc = ~c;
    return true;
}

uint32_t crc32_result_text(CRC32_CTX* ctx) {
    if (!ctx) return 0;
    ctx->text = hex8(ctx->crc);
    return ctx->crc;
}

// 0 comes back alike for an empty buffer, refused null data and a failed table.
uint32_t crc32_buffer(const uint8_t* data, int32_t length) {
    CRC32_CTX ctx;
    if (!crc32_build_table(&ctx)) return 0;
    crc32_update(&ctx, data, length);
    return crc32_result_text(&ctx);
}

// mat has one column per bit of vec, and the columns of the set bits are XORed: vec = 5 gives
// mat[0] ^ mat[2].
uint32_t gf2_matrix_times(const uint32_t* mat, uint32_t vec) {
    uint32_t sum = 0;
    while (vec) {
        if (vec & 1) sum ^= *mat;
        vec >>= 1;
        ++mat;
    }
    return sum;
}

// Applying mat to its own columns doubles the distance it covers. square must be another array,
// since mat is still read while square fills.
uint32_t gf2_matrix_square(uint32_t* square, const uint32_t* mat) {
    for (int n = 0; n < 32; ++n) square[n] = gf2_matrix_times(mat, mat[n]);
    return 32;
}

// Moves crc1 past length2 zero bytes by matrices, then XORs crc2 in. The inversions cancel, so
// both arguments are finished checksums.
uint32_t crc32_combine(uint32_t crc1, uint32_t crc2, int64_t length2) {
    if (length2 < 1) return crc1;
    uint32_t even[32];
    uint32_t odd[32];
    // Operator for one zero bit.
    odd[0] = 0xEDB88320u;
    uint32_t row = 1;
    for (int n = 1; n < 32; ++n) {
        odd[n] = row;
        row <<= 1;
    }
    gf2_matrix_square(even, odd);  // two zero bits
    gf2_matrix_square(odd, even);  // four zero bits
    uint64_t len = static_cast<uint64_t>(length2);
    // The first squaring here gives the operator for eight zero bits, one byte, and each later one
    // doubles it. For length2 = 5 the one-byte and four-byte operators are applied and the
    // two-byte one is skipped.
    do {
        gf2_matrix_square(even, odd);
        if (len & 1) crc1 = gf2_matrix_times(even, crc1);
        len >>= 1;
        if (len == 0) break;
        gf2_matrix_square(odd, even);
        if (len & 1) crc1 = gf2_matrix_times(odd, crc1);
        len >>= 1;
    } while (len != 0);
    return crc1 ^ crc2;
}

bool adler32_init(ADLER32_CTX* ctx) {
    if (!ctx) return false;
    ctx->value = 1;
    return true;
}

static uint32_t adler32_run(uint32_t value, const uint8_t* data, uint64_t length) {
    uint32_t s1 = value & 0xFFFF;
    uint32_t s2 = value >> 16;
    // Values outside the modulus (a hand-set context) are reduced first so
    // that the deferred reduction below can not overflow.
    s1 %= k_adler_base;
    s2 %= k_adler_base;
    while (length > 0) {
        uint32_t n = length < k_adler_nmax ? uint32_t(length) : k_adler_nmax;
        length -= n;
        for (uint32_t i = 0; i < n; ++i) {
            s1 += data[i];
            s2 += s1;
        }
        data += n;
        s1 %= k_adler_base;
        s2 %= k_adler_base;
    }
    return (s2 << 16) | s1;
}

// An empty piece gives false and a negative length with data gives true; neither changes the
// value.
bool adler32_update(ADLER32_CTX* ctx, const uint8_t* data, int32_t length) {
    if (!ctx || !data || length == 0) return false;
    if (length < 0) return true;
    ctx->value = adler32_run(ctx->value, data, uint64_t(length));
    return true;
}

uint32_t adler32_result_text(ADLER32_CTX* ctx) {
    if (!ctx) return 0;
    ctx->text = hex8(ctx->value);
    return ctx->value;
}

uint32_t adler32_buffer(const uint8_t* data, uint64_t length) {
    if (!data || length == 0) return 1;
    return adler32_run(1, data, length);
}

// Both pieces started with s1 = 1, so one is taken off; the first s1 also enters s2 once per byte
// of the second piece. "a" (0x00620062) and "b" (0x00630063) with length2 = 1 give sums 196 and
// 294, so 0x012600C4.
uint32_t adler32_combine(uint32_t adler1, uint32_t adler2, int64_t length2) {
    if (length2 < 0) return 0xFFFFFFFFu;
    const uint64_t base = k_adler_base;
    uint64_t rem = uint64_t(length2) % base;
    uint64_t sum1 = adler1 & 0xFFFF;
    uint64_t sum2 = (rem * sum1) % base;
    // Adding base before subtracting keeps the unsigned sums from going below zero; the
    // conditional subtractions below then bring them under base.
    sum1 += (adler2 & 0xFFFF) + base - 1;
    sum2 += ((adler1 >> 16) & 0xFFFF) + ((adler2 >> 16) & 0xFFFF) + base - rem;
    if (sum1 >= base) sum1 -= base;
    if (sum1 >= base) sum1 -= base;
    if (sum2 >= (base << 1)) sum2 -= (base << 1);
    if (sum2 >= base) sum2 -= base;
    return uint32_t((sum2 << 16) | sum1);
}

uint32_t superfast_hash(const uint8_t* data, uint64_t length) {
    uint32_t len = uint32_t(length);
    if (!data || len == 0) return len;
    auto get16 = [](const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); };
    uint32_t h = len;
    uint32_t rem = len & 3;
    // Seven bytes make one pass here and leave three for the switch.
    for (uint32_t blocks = len >> 2; blocks > 0; --blocks) {
        h += get16(data);
        uint32_t t = (get16(data + 2) << 11) ^ h;
        h = (h << 16) ^ t;
        data += 4;
        h += h >> 11;
    }
    switch (rem) {
        case 3:
            h += get16(data);
            h ^= h << 16;
            h ^= uint32_t(data[2]) << 18;
            h += h >> 11;
            break;
        case 2:
            h += get16(data);
            h ^= h << 11;
            h += h >> 17;
            break;
        case 1:
            h += data[0];
            h ^= h << 10;
            h += h >> 1;
            break;
        default:
            break;
    }
    h ^= h << 3;
    h += h >> 5;
    h ^= h << 4;
    h += h >> 17;
    h ^= h << 25;
    h += h >> 6;
    return h;
}

uint32_t rotl32(uint32_t value, int32_t count) {
    // Brings negative counts into range: -1 becomes 31. Zero returns early because a shift by 32
    // is undefined.
    uint32_t n = uint32_t(((count % 32) + 32) % 32);
    if (n == 0) return value;
    return (value << n) | (value >> (32 - n));
}

void bytes_to_words_le(uint32_t* out, const uint8_t* bytes, uint32_t length) {
    if (!out || !bytes) return;
    for (uint32_t k = 0; k < length / 4; ++k) {
        const uint8_t* p = bytes + 4 * k;
        // Built byte by byte, so neither host byte order nor alignment matters: 78 56 34 12 gives
        // 0x12345678.
        out[k] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }
}

void words_to_bytes_le(uint8_t* out, const uint32_t* words, uint32_t length) {
    if (!out || !words) return;
    for (uint32_t k = 0; k < length / 4; ++k) {
        uint32_t w = words[k];
        out[4 * k] = uint8_t(w);
        out[4 * k + 1] = uint8_t(w >> 8);
        out[4 * k + 2] = uint8_t(w >> 16);
        out[4 * k + 3] = uint8_t(w >> 24);
    }
}

bool xor_blocks16(uint8_t out[16], const uint8_t a[16], const uint8_t b[16], const uint8_t c[16]) {
    for (int i = 0; i < 16; ++i) out[i] = a[i] ^ b[i] ^ c[i];
    return true;
}

uint16_t version_text_value(const std::string& text) {
    if (text.empty()) return 0;
    std::string rest = text;
    size_t blank = rest.find(' ');
    if (blank != std::string::npos) rest = rest.substr(blank + 1);
    size_t dot = rest.find('.');
    if (dot == std::string::npos) return 0;
    uint32_t major = 0;
    if (!parse_uint(rest.substr(0, dot), major)) return 0;
    size_t end = dot + 1;
    while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9') ++end;
    uint32_t minor = 0;
    // The minor number ends at the first non-digit: "5.12.3" gives 12, and "5.x" gives 0, so
    // 0x0500.
    if (end > dot + 1 && !parse_uint(rest.substr(dot + 1, end - dot - 1), minor)) minor = 0;
    return uint16_t(((major & 0xFF) << 8) | (minor & 0xFF));
}

int compare_version_texts(const std::string& a, const std::string& b) {
    uint16_t va = version_text_value(a);
    uint16_t vb = version_text_value(b);
    // Tested before equality, so two texts without a value give 0, not 1; "0.0" also counts as
    // having none.
    if (va == 0 || vb == 0) return 0;
    if (va == vb) return 1;
    // High byte first, then low byte: plain comparison of the 16-bit values.
    return va > vb ? 2 : 0;
}

}  // namespace authlib
