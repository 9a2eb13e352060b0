#include "util/digest/digest_cores.h"

#include <atomic>

#if VOK_DIGEST_X86
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace authlib {

namespace {

struct cpu_offer {
    bool sha = false;
    bool clmul = false;
};

cpu_offer ask_processor() {
    cpu_offer offer;
#if VOK_DIGEST_X86
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return offer;
    const bool ssse3 = c & (1u << 9);
    const bool sse41 = c & (1u << 19);
    const bool pclmul = c & (1u << 1);
    unsigned a7 = 0, b7 = 0, c7 = 0, d7 = 0;
    const bool sha = __get_cpuid_max(0, nullptr) >= 7 && __get_cpuid_count(7, 0, &a7, &b7, &c7, &d7) &&
                     (b7 & (1u << 29));
    offer.sha = sha && ssse3 && sse41;
    offer.clmul = pclmul && ssse3 && sse41;
#endif
    return offer;
}

const cpu_offer& processor() {
    static const cpu_offer offer = ask_processor();
    return offer;
}

std::atomic<bool> portable_forced{false};

}  // namespace

void use_digest_cores(digest_cores which) {
    portable_forced.store(which == digest_cores::portable, std::memory_order_relaxed);
}

bool sha_cores_available() { return processor().sha; }
bool crc32_core_available() { return processor().clmul; }

bool sha_cores_active() { return processor().sha && !portable_forced.load(std::memory_order_relaxed); }
bool crc32_core_active() { return processor().clmul && !portable_forced.load(std::memory_order_relaxed); }

#if VOK_DIGEST_X86

namespace {

inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The SHA-1 instructions take a block in fewer cycles than the memory takes
// to deliver one the processor did not see coming, and its own prefetcher
// stays behind on large mapped files (a hash of one from the page cache ran at
// about half the speed of the same bytes in cache): the bytes are asked for
// this many blocks ahead. (SHA-256 spends enough longer on a block that the
// same measured no gain.)
constexpr size_t blocks_ahead = 8;

inline void ask_ahead(const uint8_t* data, size_t blocks) {
    if (blocks > blocks_ahead) _mm_prefetch(reinterpret_cast<const char*>(data + 64 * blocks_ahead), _MM_HINT_T0);
}

}  // namespace

// SHA-1: the state as ABCD (A in the top lane) and E in the top lane of its
// own register; each group is four rounds over four message words.
#define SHA1_GROUP(g, f)                                                                                   \
    do {                                                                                                   \
        if ((g) < 4)                                                                                       \
            w[(g) & 3] = _mm_shuffle_epi8(load16(data + 16 * (g)), reverse);                               \
        else                                                                                               \
            w[(g) & 3] = _mm_sha1msg2_epu32(                                                               \
                _mm_xor_si128(_mm_sha1msg1_epu32(w[(g) & 3], w[((g) + 1) & 3]), w[((g) + 2) & 3]),         \
                w[((g) + 3) & 3]);                                                                         \
        const __m128i ew = (g) == 0 ? _mm_add_epi32(e, w[0]) : _mm_sha1nexte_epu32(before, w[(g) & 3]);    \
        before = abcd;                                                                                     \
        abcd = _mm_sha1rnds4_epu32(abcd, ew, f);                                                           \
    } while (0)

__attribute__((target("sha,ssse3,sse4.1"))) void sha1_blocks_fast(uint32_t state[5], const uint8_t* data,
                                                                   size_t blocks) {
    const __m128i reverse = _mm_set_epi64x(0x0001020304050607ll, 0x08090a0b0c0d0e0fll);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e = _mm_set_epi32(int(state[4]), 0, 0, 0);
    for (; blocks > 0; --blocks, data += 64) {
        ask_ahead(data, blocks);
        const __m128i abcd_kept = abcd;
        const __m128i e_kept = e;
        __m128i w[4];
        __m128i before = abcd;
        SHA1_GROUP(0, 0); SHA1_GROUP(1, 0); SHA1_GROUP(2, 0); SHA1_GROUP(3, 0); SHA1_GROUP(4, 0);
        SHA1_GROUP(5, 1); SHA1_GROUP(6, 1); SHA1_GROUP(7, 1); SHA1_GROUP(8, 1); SHA1_GROUP(9, 1);
        SHA1_GROUP(10, 2); SHA1_GROUP(11, 2); SHA1_GROUP(12, 2); SHA1_GROUP(13, 2); SHA1_GROUP(14, 2);
        SHA1_GROUP(15, 3); SHA1_GROUP(16, 3); SHA1_GROUP(17, 3); SHA1_GROUP(18, 3); SHA1_GROUP(19, 3);
        e = _mm_sha1nexte_epu32(before, e_kept);
        abcd = _mm_add_epi32(abcd, abcd_kept);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = uint32_t(_mm_extract_epi32(e, 3));
}

#undef SHA1_GROUP

// SHA-256: the state as ABEF and CDGH, each pair of rounds turning one into
// the other's successor.
__attribute__((target("sha,ssse3,sse4.1"))) void sha256_blocks_fast(uint32_t state[8], const uint8_t* data,
                                                                     size_t blocks) {
    const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll);
    const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    const __m128i hgfe = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(dcba, hgfe, 8);
    __m128i cdgh = _mm_blend_epi16(hgfe, dcba, 0xF0);
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abef_kept = abef;
        const __m128i cdgh_kept = cdgh;
        __m128i w[4];
        for (int g = 0; g < 16; ++g) {
            if (g < 4) {
                w[g] = _mm_shuffle_epi8(load16(data + 16 * g), swap);
            } else {
                const __m128i seven = _mm_alignr_epi8(w[(g + 3) & 3], w[(g + 2) & 3], 4);
                w[g & 3] = _mm_sha256msg2_epu32(
                    _mm_add_epi32(_mm_sha256msg1_epu32(w[g & 3], w[(g + 1) & 3]), seven), w[(g + 3) & 3]);
            }
            __m128i k = _mm_add_epi32(w[g & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                     sha256_round_constants + 4 * g)));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
            k = _mm_shuffle_epi32(k, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, k);
        }
        abef = _mm_add_epi32(abef, abef_kept);
        cdgh = _mm_add_epi32(cdgh, cdgh_kept);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

namespace {

uint32_t table_run(uint32_t reg, const uint8_t* data, size_t length, const uint32_t table[256]) {
    for (size_t i = 0; i < length; ++i) reg = (reg >> 8) ^ table[(reg ^ data[i]) & 0xFF];
    return reg;
}

// x^(n) mod P for the distances folded here, in the reflected order the
// multiplications take: the low half of a 128-bit remainder is carried 64
// bits further than its high half.
constexpr long long fold_by_64_low = 0x154442bd4ll;
constexpr long long fold_by_64_high = 0x1c6e41596ll;
constexpr long long fold_by_16_low = 0x1751997d0ll;
constexpr long long fold_by_16_high = 0x0ccaa009ell;

__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

}  // namespace

// Four 16-byte remainders carried 64 bytes at a time, joined into one, that
// one carried 16 bytes at a time; its 16 bytes have the CRC of everything
// folded into them, and the table finishes them and the tail.
__attribute__((target("pclmul,sse4.1"))) uint32_t crc32_register_fast(uint32_t reg, const uint8_t* data,
                                                                       size_t length, const uint32_t table[256]) {
    if (length < 64) return table_run(reg, data, length, table);
    const __m128i by64 = _mm_set_epi64x(fold_by_64_high, fold_by_64_low);
    const __m128i by16 = _mm_set_epi64x(fold_by_16_high, fold_by_16_low);
    __m128i a0 = _mm_xor_si128(load16(data), _mm_cvtsi32_si128(int(reg)));
    __m128i a1 = load16(data + 16);
    __m128i a2 = load16(data + 32);
    __m128i a3 = load16(data + 48);
    size_t at = 64;
    for (; length - at >= 64; at += 64) {
        a0 = fold(a0, by64, load16(data + at));
        a1 = fold(a1, by64, load16(data + at + 16));
        a2 = fold(a2, by64, load16(data + at + 32));
        a3 = fold(a3, by64, load16(data + at + 48));
    }
    __m128i x = fold(fold(fold(a0, by16, a1), by16, a2), by16, a3);
    for (; length - at >= 16; at += 16) x = fold(x, by16, load16(data + at));
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
    return table_run(table_run(0, rest, 16, table), data + at, length - at, table);
}

#endif

}  // namespace authlib
