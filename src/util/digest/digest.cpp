/*
 * Computes MD5, SHA-1 and SHA-256 digests, in one call or over a message fed in pieces. Each
 * context keeps a length count and a 64-byte buffer; full blocks are compressed into the state
 * words, and the final step appends 0x80, zeros and the 64-bit bit count before writing the state
 * out as bytes. A context must be started before update, by md5_init, sha1_init or sha256_reset.
 * Only md5_final restarts its context; the other two need a new start before the next message.
 * SHA-1 and SHA-256 blocks go to faster routines when sha_cores_active says so.
 */
#include "util/digest/digest.h"
#include "util/bytes/le_read.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "util/digest/digest_cores.h"

namespace authlib {

namespace {

// n must lie between 1 and 31, as it does in every use here; 0 would make the opposite shift 32,
// which is undefined.
inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// The SHA functions take words high byte first, MD5 low byte first. Shifting single bytes makes
// both independent of the host's byte order.
inline uint32_t load_be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void store_le32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void store_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// One 0x80 byte, then 63 zeros. The longest padding taken from it is 64 bytes, when 56 bytes are
// waiting (120 - 56).
const uint8_t k_pad[64] = {0x80};

}  // namespace

// One word per round. SHA256_CTX::clear copies the table into the context, and sha256_transform
// reads that copy through ctx->k.
const uint32_t sha256_round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

namespace {

const uint32_t k_sha256_initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

}  // namespace

// ---------------------------------------------------------------- MD5

// Each step adds its message word and constant first, then the part of its
// round function that does without b (the value the step before has just
// made), so that at most two operations wait for b: F as d ^ (b & (c ^ d)),
// G, (b & d) | (c & ~d), as the sum of its halves (they share no bit), H
// with c ^ d taken first.
#define MD5_F(a, b, c, d) (a) += (d) ^ ((b) & ((c) ^ (d)))
// Expands to two statements, so it has to stand inside the braces of MD5_STEP; after a bare if,
// only the first half would be conditional.
#define MD5_G(a, b, c, d) \
    (a) += (c) & ~(d);    \
    (a) += (b) & (d)
#define MD5_H(a, b, c, d) (a) += (b) ^ ((c) ^ (d))
#define MD5_I(a, b, c, d) (a) += (c) ^ ((b) | ~(d))
// Only the first register changes. The calls pass the registers in rotating order (a b c d, then d
// a b c) instead of moving values, so the register just written serves as b in the next step.
#define MD5_STEP(f, a, b, c, d, x, s, ac)  \
    do {                                   \
        (a) += (x) + uint32_t(ac);         \
        f((a), (b), (c), (d));             \
        (a) = rol((a), (s)) + (b);         \
    } while (0)

// Works on copies of the state and adds them back at the end. It does no null tests and leaves the
// length count to its callers.
void md5_transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = le::u32(block + 4 * i);

    MD5_STEP(MD5_F, a, b, c, d, x[0], 7, 0xd76aa478);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 12, 0xe8c7b756);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 17, 0x242070db);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 22, 0xc1bdceee);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 7, 0xf57c0faf);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 12, 0x4787c62a);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 17, 0xa8304613);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 22, 0xfd469501);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 7, 0x698098d8);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 12, 0x8b44f7af);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 17, 0xffff5bb1);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 22, 0x895cd7be);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 7, 0x6b901122);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 12, 0xfd987193);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 17, 0xa679438e);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 22, 0x49b40821);

    // Each round uses every message word once, in its own order. Here the index goes up by 5
    // modulo 16 from 1: 1, 6, 11, 0.
    MD5_STEP(MD5_G, a, b, c, d, x[1], 5, 0xf61e2562);
    MD5_STEP(MD5_G, d, a, b, c, x[6], 9, 0xc040b340);
    MD5_STEP(MD5_G, c, d, a, b, x[11], 14, 0x265e5a51);
    MD5_STEP(MD5_G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
    MD5_STEP(MD5_G, a, b, c, d, x[5], 5, 0xd62f105d);
    MD5_STEP(MD5_G, d, a, b, c, x[10], 9, 0x02441453);
    MD5_STEP(MD5_G, c, d, a, b, x[15], 14, 0xd8a1e681);
    MD5_STEP(MD5_G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
    MD5_STEP(MD5_G, a, b, c, d, x[9], 5, 0x21e1cde6);
    MD5_STEP(MD5_G, d, a, b, c, x[14], 9, 0xc33707d6);
    MD5_STEP(MD5_G, c, d, a, b, x[3], 14, 0xf4d50d87);
    MD5_STEP(MD5_G, b, c, d, a, x[8], 20, 0x455a14ed);
    MD5_STEP(MD5_G, a, b, c, d, x[13], 5, 0xa9e3e905);
    MD5_STEP(MD5_G, d, a, b, c, x[2], 9, 0xfcefa3f8);
    MD5_STEP(MD5_G, c, d, a, b, x[7], 14, 0x676f02d9);
    MD5_STEP(MD5_G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

    // The index goes up by 3 modulo 16 from 5: 5, 8, 11, 14, 1.
    MD5_STEP(MD5_H, a, b, c, d, x[5], 4, 0xfffa3942);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 11, 0x8771f681);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 16, 0x6d9d6122);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 23, 0xfde5380c);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 4, 0xa4beea44);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 11, 0x4bdecfa9);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 16, 0xf6bb4b60);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 23, 0xbebfbc70);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 4, 0x289b7ec6);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 11, 0xeaa127fa);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 16, 0xd4ef3085);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 23, 0x04881d05);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 4, 0xd9d4d039);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 11, 0xe6db99e5);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 16, 0x1fa27cf8);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 23, 0xc4ac5665);

    // The index goes up by 7 modulo 16 from 0: 0, 7, 14, 5.
    MD5_STEP(MD5_I, a, b, c, d, x[0], 6, 0xf4292244);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 10, 0x432aff97);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 15, 0xab9423a7);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 21, 0xfc93a039);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 6, 0x655b59c3);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 10, 0x8f0ccc92);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 15, 0xffeff47d);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 21, 0x85845dd1);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 6, 0x6fa87e4f);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 15, 0xa3014314);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 21, 0x4e0811a1);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 6, 0xf7537e82);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 10, 0xbd3af235);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 21, 0xeb86d391);

    // The step count is a multiple of four, so the rotating names are back in place and a to d
    // match state[0] to state[3]. Adding, not assigning, carries the earlier blocks forward.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I
#undef MD5_STEP

void md5_init_state(MD5_CTX* ctx) {
    ctx->count[0] = ctx->count[1] = 0;
    std::memset(ctx->buffer, 0, sizeof ctx->buffer);
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
    ctx->started = true;
}

bool md5_init(MD5_CTX* ctx) {
    if (!ctx) return false;
    md5_init_state(ctx);
    return true;
}

// The absorbing step without the argument tests, so that the final step can
// feed its padding through it.
static void md5_absorb(MD5_CTX* ctx, const uint8_t* data, uint32_t length) {
    // The count is in bits, so dropping three bits and keeping the next six gives the bytes
    // waiting in the buffer. It has to be read before the count changes.
    uint32_t index = (ctx->count[0] >> 3) & 0x3F;
    uint32_t bits = length << 3;
    ctx->count[0] += bits;
    // The bit count is split over two words. A sum below its addend has wrapped and carries one;
    // length >> 29 restores the bits lost by length << 3. A piece of 0x20000000 bytes adds 0 to
    // the low word and 1 to the high one.
    if (ctx->count[0] < bits) ctx->count[1] += 1;
    ctx->count[1] += length >> 29;

    uint32_t part = 64 - index;
    uint32_t i = 0;
    // With 60 bytes waiting and 70 new ones, 4 complete the buffered block, 64 are compressed
    // straight from the input and 2 go to the start of the buffer.
    if (length >= part) {
        std::memcpy(ctx->buffer + index, data, part);
        md5_transform(ctx->state, ctx->buffer);
        for (i = part; i + 63 < length; i += 64) md5_transform(ctx->state, data + i);
        index = 0;
    }
    // Also serves a piece too short to fill the block: i is then 0 and the bytes are appended at
    // index.
    std::memcpy(ctx->buffer + index, data + i, length - i);
}

// The false for an empty piece leaves the context as it was, so the message can go on.
bool md5_update(MD5_CTX* ctx, const uint8_t* data, uint32_t length) {
    if (!ctx || !data || length == 0 || !ctx->started) return false;
    md5_absorb(ctx, data, length);
    return true;
}

bool md5_final(uint8_t digest[16], MD5_CTX* ctx) {
    if (!ctx || !digest || !ctx->started) return false;
    // The length is saved before padding, because md5_absorb counts the padding as well.
    uint8_t bits[8];
    store_le32(bits, ctx->count[0]);
    store_le32(bits + 4, ctx->count[1]);
    uint32_t index = (ctx->count[0] >> 3) & 0x3F;
    // Padding stops at byte 56 of a block, leaving eight for the length. With 3 bytes waiting it
    // is 53 (3 + 53 + 8 = 64); with 60 waiting it is 60, and the total of 128 takes a second
    // block.
    uint32_t pad = index < 56 ? 56 - index : 120 - index;
    md5_absorb(ctx, k_pad, pad);
    md5_absorb(ctx, bits, 8);
    for (int i = 0; i < 4; ++i) store_le32(digest + 4 * i, ctx->state[i]);
    // The context is ready for a new message at once; another md5_final straight after this gives
    // the digest of an empty message.
    md5_init_state(ctx);
    return true;
}

// Empty input is refused with digest untouched, although md5_init followed by md5_final does
// digest an empty message.
bool md5_buffer(const uint8_t* data, uint32_t length, uint8_t digest[16]) {
    if (!data || length == 0 || !digest) return false;
    MD5_CTX ctx;
    md5_init_state(&ctx);
    md5_absorb(&ctx, data, length);
    return md5_final(digest, &ctx);
}

// ---------------------------------------------------------------- SHA-1

#define SHA1_W(i) (w[(i) & 15] = rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))
// z gathers the result of the round, and wv is rotated only after the comma, once its old value
// has been used. Rounds 0 to 15 read the block's own words directly.
#define SHA1_R0(v, wv, x, y, z, i) z += ((wv & (x ^ y)) ^ y) + w[i] + 0x5A827999 + rol(v, 5), wv = rol(wv, 30)
// Same round function as SHA1_R0, but SHA1_W derives the word from those 3, 8, 14 and 16 rounds
// back and stores it over the oldest. Each round must therefore expand it exactly once, in rising
// order, which lets 16 words stand in for a schedule of 80.
#define SHA1_R1(v, wv, x, y, z, i) z += ((wv & (x ^ y)) ^ y) + SHA1_W(i) + 0x5A827999 + rol(v, 5), wv = rol(wv, 30)
#define SHA1_R2(v, wv, x, y, z, i) z += (wv ^ x ^ y) + SHA1_W(i) + 0x6ED9EBA1 + rol(v, 5), wv = rol(wv, 30)
// The majority of wv, x and y: a bit is set when at least two of them have it.
#define SHA1_R3(v, wv, x, y, z, i) z += (((wv | x) & y) | (wv & x)) + SHA1_W(i) + 0x8F1BBCDC + rol(v, 5), wv = rol(wv, 30)
#define SHA1_R4(v, wv, x, y, z, i) z += (wv ^ x ^ y) + SHA1_W(i) + 0xCA62C1D6 + rol(v, 5), wv = rol(wv, 30)

static void sha1_compress(uint32_t state[5], const uint8_t block[64]) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

    // The names shift by one place per round in place of the values: the z of one call is the v of
    // the next, and after five rounds the order repeats.
    SHA1_R0(a, b, c, d, e, 0); SHA1_R0(e, a, b, c, d, 1); SHA1_R0(d, e, a, b, c, 2); SHA1_R0(c, d, e, a, b, 3);
    SHA1_R0(b, c, d, e, a, 4); SHA1_R0(a, b, c, d, e, 5); SHA1_R0(e, a, b, c, d, 6); SHA1_R0(d, e, a, b, c, 7);
    SHA1_R0(c, d, e, a, b, 8); SHA1_R0(b, c, d, e, a, 9); SHA1_R0(a, b, c, d, e, 10); SHA1_R0(e, a, b, c, d, 11);
    SHA1_R0(d, e, a, b, c, 12); SHA1_R0(c, d, e, a, b, 13); SHA1_R0(b, c, d, e, a, 14); SHA1_R0(a, b, c, d, e, 15);
    SHA1_R1(e, a, b, c, d, 16); SHA1_R1(d, e, a, b, c, 17); SHA1_R1(c, d, e, a, b, 18); SHA1_R1(b, c, d, e, a, 19);
    SHA1_R2(a, b, c, d, e, 20); SHA1_R2(e, a, b, c, d, 21); SHA1_R2(d, e, a, b, c, 22); SHA1_R2(c, d, e, a, b, 23);
    SHA1_R2(b, c, d, e, a, 24); SHA1_R2(a, b, c, d, e, 25); SHA1_R2(e, a, b, c, d, 26); SHA1_R2(d, e, a, b, c, 27);
    SHA1_R2(c, d, e, a, b, 28); SHA1_R2(b, c, d, e, a, 29); SHA1_R2(a, b, c, d, e, 30); SHA1_R2(e, a, b, c, d, 31);
    SHA1_R2(d, e, a, b, c, 32); SHA1_R2(c, d, e, a, b, 33); SHA1_R2(b, c, d, e, a, 34); SHA1_R2(a, b, c, d, e, 35);
    SHA1_R2(e, a, b, c, d, 36); SHA1_R2(d, e, a, b, c, 37); SHA1_R2(c, d, e, a, b, 38); SHA1_R2(b, c, d, e, a, 39);
    SHA1_R3(a, b, c, d, e, 40); SHA1_R3(e, a, b, c, d, 41); SHA1_R3(d, e, a, b, c, 42); SHA1_R3(c, d, e, a, b, 43);
    SHA1_R3(b, c, d, e, a, 44); SHA1_R3(a, b, c, d, e, 45); SHA1_R3(e, a, b, c, d, 46); SHA1_R3(d, e, a, b, c, 47);
    SHA1_R3(c, d, e, a, b, 48); SHA1_R3(b, c, d, e, a, 49); SHA1_R3(a, b, c, d, e, 50); SHA1_R3(e, a, b, c, d, 51);
    SHA1_R3(d, e, a, b, c, 52); SHA1_R3(c, d, e, a, b, 53); SHA1_R3(b, c, d, e, a, 54); SHA1_R3(a, b, c, d, e, 55);
    SHA1_R3(e, a, b, c, d, 56); SHA1_R3(d, e, a, b, c, 57); SHA1_R3(c, d, e, a, b, 58); SHA1_R3(b, c, d, e, a, 59);
    SHA1_R4(a, b, c, d, e, 60); SHA1_R4(e, a, b, c, d, 61); SHA1_R4(d, e, a, b, c, 62); SHA1_R4(c, d, e, a, b, 63);
    SHA1_R4(b, c, d, e, a, 64); SHA1_R4(a, b, c, d, e, 65); SHA1_R4(e, a, b, c, d, 66); SHA1_R4(d, e, a, b, c, 67);
    SHA1_R4(c, d, e, a, b, 68); SHA1_R4(b, c, d, e, a, 69); SHA1_R4(a, b, c, d, e, 70); SHA1_R4(e, a, b, c, d, 71);
    SHA1_R4(d, e, a, b, c, 72); SHA1_R4(c, d, e, a, b, 73); SHA1_R4(b, c, d, e, a, 74); SHA1_R4(a, b, c, d, e, 75);
    SHA1_R4(e, a, b, c, d, 76); SHA1_R4(d, e, a, b, c, 77); SHA1_R4(c, d, e, a, b, 78); SHA1_R4(b, c, d, e, a, 79);

    // Eighty rounds are a multiple of five, so a to e are back in their starting places here.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

#undef SHA1_W
#undef SHA1_R0
#undef SHA1_R1
#undef SHA1_R2
#undef SHA1_R3
#undef SHA1_R4

// Both paths take the state words and whole 64-byte blocks; partial blocks have to be gathered by
// the caller.
static void sha1_blocks(uint32_t state[5], const uint8_t* data, size_t blocks) {
#if VOK_DIGEST_X86
    if (sha_cores_active()) {
        sha1_blocks_fast(state, data, blocks);
        return;
    }
#endif
    for (; blocks > 0; --blocks, data += 64) sha1_compress(state, data);
}

// Touches the state only. A block passed here is not in the byte count, so sha1_final leaves it
// out of the length it appends.
void sha1_transform(SHA1_CTX* ctx, const uint8_t block[64]) {
    if (!ctx || !block) return;
    sha1_blocks(ctx->state, block, 1);
}

bool sha1_init(SHA1_CTX* ctx) {
    if (!ctx) return false;
    *ctx = SHA1_CTX();
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xEFCDAB89;
    ctx->state[2] = 0x98BADCFE;
    ctx->state[3] = 0x10325476;
    ctx->state[4] = 0xC3D2E1F0;
    ctx->started = true;
    return true;
}

static void sha1_absorb(SHA1_CTX* ctx, const uint8_t* data, uint32_t length) {
    // This count is in bytes, not bits as for MD5, so its low six bits are the fill of the buffer.
    uint32_t index = ctx->count_low & 0x3F;
    uint32_t low = ctx->count_low + length;
    // A sum below the old count has wrapped: 0xFFFFFFF0 + 0x20 gives 0x10 and carries one into the
    // high word.
    if (low < ctx->count_low) ctx->count_high += 1;
    ctx->count_low = low;

    uint32_t i = 0;
    // Waiting bytes come first in the message, so their block is completed before any input is
    // compressed directly. If the piece is too short for that, index stays nonzero, the next test
    // fails and the bytes are only appended.
    if (index != 0 && length >= 64 - index) {
        i = 64 - index;
        std::memcpy(ctx->buffer + index, data, i);
        sha1_blocks(ctx->state, ctx->buffer, 1);
        index = 0;
    }
    if (index == 0 && length - i >= 64) {
        const uint32_t whole = (length - i) / 64;
        sha1_blocks(ctx->state, data + i, whole);
        i += whole * 64;
    }
    std::memcpy(ctx->buffer + index, data + i, length - i);
}

bool sha1_update(SHA1_CTX* ctx, const uint8_t* data, uint32_t length) {
    if (!ctx || !data || length == 0 || !ctx->started) return false;
    sha1_absorb(ctx, data, length);
    return true;
}

bool sha1_final(uint8_t digest[20], SHA1_CTX* ctx) {
    if (!ctx || !digest || !ctx->started) return false;
    // Taken before the padding goes through sha1_absorb, which would add to the count; the shift
    // turns bytes into bits.
    uint64_t bit_count = ((uint64_t(ctx->count_high) << 32) | ctx->count_low) << 3;
    uint8_t bits[8];
    store_be32(bits, uint32_t(bit_count >> 32));
    store_be32(bits + 4, uint32_t(bit_count));
    uint32_t index = ctx->count_low & 0x3F;
    uint32_t pad = index < 56 ? 56 - index : 120 - index;
    sha1_absorb(ctx, k_pad, pad);
    sha1_absorb(ctx, bits, 8);
    for (int i = 0; i < 5; ++i) store_be32(digest + 4 * i, ctx->state[i]);
    return true;
}

bool sha1_buffer(const uint8_t* data, uint32_t length, uint8_t digest[20]) {
    if (!data || length == 0 || !digest) return false;
    SHA1_CTX ctx;
    sha1_init(&ctx);
    sha1_absorb(&ctx, data, length);
    return sha1_final(digest, &ctx);
}

// ---------------------------------------------------------------- SHA-256

SHA256_CTX::SHA256_CTX() = default;
SHA256_CTX::~SHA256_CTX() = default;

SHA256_CTX::SHA256_CTX(const SHA256_CTX& other) { *this = other; }

SHA256_CTX& SHA256_CTX::operator=(const SHA256_CTX& other) {
    // k is cleared before other.k is read, so without this test a self-assignment would lose the
    // table pointer.
    if (this == &other) return *this;
    std::memcpy(block, other.block, sizeof block);
    fill = other.fill;
    bits_low = other.bits_low;
    bits_high = other.bits_high;
    std::memcpy(state, other.state, sizeof state);
    // Stays null until the table has been copied, so after a failed allocation the copy is refused
    // by sha256_update and sha256_final.
    k = nullptr;
    try {
        k_table = other.k_table;
        // k has to point into this context's own table; the other's pointer would dangle once that
        // context is gone. A source without k gives a copy without it.
        if (other.k && k_table.size() == 64) k = k_table.data();
    } catch (const std::bad_alloc&) {
        k_table.clear();
    }
    return *this;
}

void SHA256_CTX::clear() {
    std::memset(block, 0, sizeof block);
    fill = 0;
    bits_low = bits_high = 0;
    std::memcpy(state, k_sha256_initial, sizeof state);
    // k doubles as the ready mark. clear returns nothing, so a k left null is the only sign that
    // the allocation failed.
    k = nullptr;
    try {
        k_table.resize(64);
    } catch (const std::bad_alloc&) {
        return;
    }
    std::memcpy(k_table.data(), sha256_round_constants, sizeof sha256_round_constants);
    k = k_table.data();
}

void sha256_reset(SHA256_CTX* ctx) {
    if (ctx) ctx->clear();
}

// Updates the state only; fill and bit count belong to the callers. With k null it returns without
// a sign, so update and final test k first.
void sha256_transform(SHA256_CTX* ctx, const uint8_t block[64]) {
    if (!ctx || !ctx->k || !block) return;
    const uint32_t* K = ctx->k;
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
    // Each word needs those 2, 7, 15 and 16 places before it, so the schedule is filled upwards.
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = ror(w[i - 15], 7) ^ ror(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = ror(w[i - 2], 17) ^ ror(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3];
    uint32_t e = ctx->state[4], f = ctx->state[5], g = ctx->state[6], h = ctx->state[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t s1 = ror(e, 6) ^ ror(e, 11) ^ ror(e, 25);
        // Where a bit of e is 1 the bit of f is taken, otherwise that of g; maj below takes the
        // majority of a, b and c.
        uint32_t ch = (e & f) ^ (~e & g);
        uint32_t t1 = h + s1 + ch + K[i] + w[i];
        uint32_t s0 = ror(a, 2) ^ ror(a, 13) ^ ror(a, 22);
        uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        uint32_t t2 = s0 + maj;
        // Moved from the h end so that each register is read before it is overwritten: e needs the
        // old d, and b the old a.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    ctx->state[0] += a;
    ctx->state[1] += b;
    ctx->state[2] += c;
    ctx->state[3] += d;
    ctx->state[4] += e;
    ctx->state[5] += f;
    ctx->state[6] += g;
    ctx->state[7] += h;
}

// Bits of `blocks` more compressed blocks.
static void sha256_add_blocks(SHA256_CTX* ctx, uint64_t blocks) {
    // Joining the halves lets the carry pass by itself. Only compressed message blocks are counted
    // here; bytes still waiting are added in sha256_final.
    const uint64_t bits = ((uint64_t(ctx->bits_high) << 32) | ctx->bits_low) + blocks * 512;
    ctx->bits_low = uint32_t(bits);
    ctx->bits_high = uint32_t(bits >> 32);
}

// Leaves the bit count alone, so sha256_final can compress its padding without counting it.
static void sha256_compress(SHA256_CTX* ctx, const uint8_t* data, size_t blocks) {
#if VOK_DIGEST_X86
    if (sha_cores_active()) {
        sha256_blocks_fast(ctx->state, data, blocks);
        return;
    }
#endif
    for (size_t n = 0; n < blocks; ++n) sha256_transform(ctx, data + 64 * n);
}

// Whole blocks straight from the caller's bytes.
static void sha256_blocks(SHA256_CTX* ctx, const uint8_t* data, size_t blocks) {
    sha256_compress(ctx, data, blocks);
    sha256_add_blocks(ctx, blocks);
}

bool sha256_update(SHA256_CTX* ctx, const uint8_t* data, uint32_t length) {
    if (!ctx || !ctx->k) return false;
    if (!data || length == 0) return false;
    uint32_t i = 0;
    if (ctx->fill != 0) {
        // Takes what the block lacks, or the whole piece if that is less; in that case nothing is
        // compressed yet.
        i = std::min<uint32_t>(64 - ctx->fill, length);
        std::memcpy(ctx->block + ctx->fill, data, i);
        ctx->fill += i;
        if (ctx->fill < 64) return true;
        sha256_blocks(ctx, ctx->block, 1);
        ctx->fill = 0;
    }
    // With 50 bytes waiting and 100 new ones, 14 complete the first block, one whole block follows
    // from the input and 22 bytes stay, with 1024 bits counted.
    const uint32_t whole = (length - i) / 64;
    if (whole) sha256_blocks(ctx, data + i, whole);
    i += whole * 64;
    // fill is 0 whenever this is reached, so the tail goes to the start of the block. It is
    // shorter than 64 bytes, so fill stays below 64 between calls.
    std::memcpy(ctx->block, data + i, length - i);
    ctx->fill = length - i;
    return true;
}

bool sha256_final(SHA256_CTX* ctx, uint8_t digest[32]) {
    if (!ctx || !ctx->k || !digest) return false;
    uint32_t fill = ctx->fill & 63;
    ctx->block[fill] = 0x80;
    // Up to 55 waiting bytes leave room for 0x80 and the length in this block. With 3, the 52
    // bytes from 4 to 55 are zeroed; with 55 there is nothing to zero.
    if (fill < 56) {
        std::memset(ctx->block + fill + 1, 0, 55 - fill);
    } else {
        // From 56 bytes on, the length no longer fits: this block is zeroed to its end and
        // compressed, and a further one starts with 56 zeros.
        std::memset(ctx->block + fill + 1, 0, 63 - fill);
        sha256_compress(ctx, ctx->block, 1);
        std::memset(ctx->block, 0, 56);
    }
    // Adds the waiting bytes to the count of whole blocks: 128 bytes compressed and 22 waiting
    // give 1024 + 176 = 1200 bits.
    const uint64_t bits = ((uint64_t(ctx->bits_high) << 32) | ctx->bits_low) + fill * 8;
    ctx->bits_low = uint32_t(bits);
    ctx->bits_high = uint32_t(bits >> 32);
    store_be32(ctx->block + 56, ctx->bits_high);
    store_be32(ctx->block + 60, ctx->bits_low);
    sha256_compress(ctx, ctx->block, 1);
    for (int i = 0; i < 8; ++i) store_be32(digest + 4 * i, ctx->state[i]);
    return true;
}

bool sha256_buffer(const uint8_t* data, uint32_t length, uint8_t digest[32]) {
    if (!data || length == 0 || !digest) return false;
    SHA256_CTX ctx;
    ctx.clear();
    // clear shows a failed allocation only through k; returning here leaves digest untouched.
    if (!ctx.k) return false;
    sha256_update(&ctx, data, length);
    return sha256_final(&ctx, digest);
}

}  // namespace authlib
