/*
 * Tests checksum helpers against known values and against each other. The CRC-32 and Adler-32
 * parts share a pattern: a context collects data over several updates and must end at the value
 * the one-call function gives, and the combine functions must reach the same value from two
 * partial checksums and the second part's length. A CRC context needs its table built before the
 * first update. The rest covers a short hash, word and byte-order helpers, and version numbers
 * read out of text.
 */
#include "util/digest/checksum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace authlib;

namespace {
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The same seed always yields the same bytes, so a failure can be repeated. The byte comes from
// bits 16 to 23 because the low bits of such a generator repeat after short periods.
std::string sample(size_t n, uint32_t seed) {
    std::string s;
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s.push_back(char(x >> 16));
    }
    return s;
}
}  // namespace

TEST(Crc32, StandardCheckValue) {
    // These nine digits are the customary check input for CRC-32.
    EXPECT_EQ(crc32_buffer(bytes("123456789"), 9), 0xCBF43926u);
}

TEST(Crc32, EmptyBufferAndUnbuiltTable) {
    EXPECT_EQ(crc32_buffer(bytes(""), 0), 0u);
    CRC32_CTX ctx;
    EXPECT_EQ(ctx.tab, nullptr);
    // The update refuses to run without a table and leaves the checksum at 0.
    EXPECT_FALSE(crc32_update(&ctx, bytes("123"), 3));
    EXPECT_EQ(ctx.crc, 0u);
    EXPECT_FALSE(crc32_update(nullptr, bytes("123"), 3));
    EXPECT_FALSE(crc32_build_table(nullptr));
    EXPECT_EQ(crc32_result_text(nullptr), 0u);
}

TEST(Crc32, IncrementalUpdatesEqualOneShot) {
    CRC32_CTX ctx;
    // An assertion that ends the test, since the lines below index into the table.
    ASSERT_TRUE(crc32_build_table(&ctx));
    EXPECT_EQ(ctx.table.size(), 256u);
    EXPECT_EQ(ctx.table[1], 0x77073096u);
    EXPECT_EQ(ctx.table[255], 0x2D02EF8Du);
    EXPECT_TRUE(crc32_update(&ctx, bytes("1234"), 4));
    EXPECT_TRUE(crc32_update(&ctx, bytes("x"), 0));   // nothing added
    EXPECT_TRUE(crc32_update(&ctx, bytes("x"), -3));  // nothing added
    EXPECT_TRUE(crc32_update(&ctx, bytes("56789"), 5));
    // The call does two jobs: it returns the checksum and stores its text form in the context.
    EXPECT_EQ(crc32_result_text(&ctx), 0xCBF43926u);
    EXPECT_EQ(ctx.text, "0xcbf43926");
}

TEST(Crc32, ResultTextIsEightZeroFilledDigits) {
    CRC32_CTX ctx;
    ctx.crc = 0x1A;
    EXPECT_EQ(crc32_result_text(&ctx), 0x1Au);
    EXPECT_EQ(ctx.text, "0x0000001a");
}

TEST(Crc32, CombineEqualsOneShot) {
    const std::string a = sample(777, 1);
    // Combine sees the length of the second part but none of its bytes. The lengths range from one
    // byte to one that needs more than 16 bits.
    for (size_t n : {size_t(1), size_t(2), size_t(3), size_t(1000), size_t(70000)}) {
        const std::string b = sample(n, uint32_t(n));
        uint32_t ca = crc32_buffer(bytes(a), int32_t(a.size()));
        uint32_t cb = crc32_buffer(bytes(b), int32_t(b.size()));
        std::string ab = a + b;
        EXPECT_EQ(crc32_combine(ca, cb, int64_t(n)), crc32_buffer(bytes(ab), int32_t(ab.size()))) << n;
    }
    uint32_t ca = crc32_buffer(bytes(a), int32_t(a.size()));
    // A second length of zero or less returns the first checksum and ignores the second, whatever
    // its value.
    EXPECT_EQ(crc32_combine(ca, 0x12345678, 0), ca);
    EXPECT_EQ(crc32_combine(ca, 0x12345678, -5), ca);
}

TEST(Crc32, Gf2MatrixHelpers) {
    // Entry i is the column for bit i. Multiplying XORs the columns picked by the set bits of the
    // vector, so this matrix returns its input and its square is itself.
    uint32_t identity[32];
    for (int i = 0; i < 32; ++i) identity[i] = 1u << i;
    EXPECT_EQ(gf2_matrix_times(identity, 0xDEADBEEF), 0xDEADBEEFu);
    EXPECT_EQ(gf2_matrix_times(identity, 0), 0u);
    uint32_t sq[32];
    EXPECT_EQ(gf2_matrix_square(sq, identity), 32u);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(sq[i], identity[i]);
}

TEST(Adler32, KnownValuesAndEmpty) {
    // The byte values add up to 919; with the starting 1 that is 920, or 0x0398, in the low half.
    // The high half, 0x11E6, is the sum of the running totals.
    EXPECT_EQ(adler32_buffer(bytes("Wikipedia"), 9), 0x11E60398u);
    EXPECT_EQ(adler32_buffer(bytes(""), 0), 1u);
    ADLER32_CTX ctx;
    EXPECT_TRUE(adler32_init(&ctx));
    EXPECT_TRUE(adler32_update(&ctx, bytes("Wiki"), 4));
    EXPECT_TRUE(adler32_update(&ctx, bytes("pedia"), 5));
    EXPECT_EQ(adler32_result_text(&ctx), 0x11E60398u);
    EXPECT_EQ(ctx.text, "0x11e60398");
}

TEST(Adler32, RefusalsAndNegativeLength) {
    ADLER32_CTX ctx;
    EXPECT_FALSE(adler32_init(nullptr));
    EXPECT_FALSE(adler32_update(nullptr, bytes("a"), 1));
    EXPECT_FALSE(adler32_update(&ctx, nullptr, 1));
    EXPECT_FALSE(adler32_update(&ctx, bytes("a"), 0));
    // A negative length is accepted and adds nothing, while length 0 is refused. The value is
    // still its starting 1, although adler32_init was not called on this context.
    EXPECT_TRUE(adler32_update(&ctx, bytes("a"), -1));
    EXPECT_EQ(ctx.value, 1u);
    EXPECT_EQ(adler32_result_text(nullptr), 0u);
}

TEST(Adler32, CombineEqualsOneShotAlsoBeyondModulus) {
    for (size_t na : {size_t(1), size_t(100), size_t(70000)}) {
        // Adler-32 works modulo 65521, so these lengths reduce to 1, 0, 1 and 3437 and cover both
        // sides of the wrap.
        for (size_t nb : {size_t(1), size_t(65521), size_t(65522), size_t(200000)}) {
            const std::string a = sample(na, 3), b = sample(nb, 4);
            std::string ab = a + b;
            uint32_t va = adler32_buffer(bytes(a), a.size());
            uint32_t vb = adler32_buffer(bytes(b), b.size());
            EXPECT_EQ(adler32_combine(va, vb, int64_t(nb)), adler32_buffer(bytes(ab), ab.size())) << na << " " << nb;
        }
    }
    // A negative length has no valid result and is reported as all one bits.
    EXPECT_EQ(adler32_combine(5, 6, -1), 0xFFFFFFFFu);
    // A large buffer fed in one update equals many small ones.
    const std::string big = std::string(300000, char(0xFF));
    ADLER32_CTX c;
    // 300 updates of 1000 bytes; 0xFF bytes make the sums grow as fast as they can, which tests
    // the reduction.
    for (size_t i = 0; i < big.size(); i += 1000) adler32_update(&c, bytes(big) + i, 1000);
    EXPECT_EQ(c.value, adler32_buffer(bytes(big), big.size()));
}

TEST(SuperFastHash, TailsAndNull) {
    // With a null pointer the length comes back unchanged.
    EXPECT_EQ(superfast_hash(nullptr, 5), 5u);
    EXPECT_EQ(superfast_hash(bytes("abc"), 0), 0u);
    // One row per tail rule (3, 2, 1 bytes) and whole blocks only.
    const struct { const char* text; uint32_t hash; } rows[] = {
        {"a", 0x115ea782u}, {"ab", 0x516b8b44u}, {"abc", 0xd2be198au}, {"abcd", 0xdad8b8dbu}, {"abcdefg", 0xf071c3edu}};
    for (const auto& r : rows) {
        const std::string s = r.text;
        EXPECT_EQ(superfast_hash(bytes(s), s.size()), r.hash) << s;
    }
    // Only the low 32 bits of the length count.
    EXPECT_EQ(superfast_hash(bytes("abcd"), 0x100000004ull), superfast_hash(bytes("abcd"), 4));
}

TEST(WordHelpers, RotateAndByteOrder) {
    EXPECT_EQ(rotl32(0x80000001u, 1), 0x00000003u);
    // A negative count turns the other way: one step right moves the low bit to the top. Counts
    // work modulo 32, so 32 changes nothing and 36 equals 4.
    EXPECT_EQ(rotl32(0x80000001u, -1), 0xC0000000u);
    EXPECT_EQ(rotl32(0x12345678u, 32), 0x12345678u);
    EXPECT_EQ(rotl32(0x12345678u, 36), rotl32(0x12345678u, 4));

    const uint8_t in[8] = {1, 2, 3, 4, 0xAA, 0xBB, 0xCC, 0xDD};
    uint32_t w[2];
    // The last argument counts bytes, so 8 fills two words, with the first byte in the lowest
    // position.
    bytes_to_words_le(w, in, 8);
    EXPECT_EQ(w[0], 0x04030201u);
    EXPECT_EQ(w[1], 0xDDCCBBAAu);
    uint8_t out[8] = {};
    words_to_bytes_le(out, w, 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 8), std::string(reinterpret_cast<const char*>(in), 8));

    uint8_t a[16], b[16], c[16], x[16];
    for (int i = 0; i < 16; ++i) {
        a[i] = uint8_t(i);
        b[i] = uint8_t(0xF0);
        c[i] = uint8_t(i * 3);
    }
    EXPECT_TRUE(xor_blocks16(x, a, b, c));
    // For i = 5 this is 0x05 ^ 0xF0 ^ 0x0F = 0xFA.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(x[i], uint8_t(i ^ 0xF0 ^ (i * 3)));
}

TEST(VersionText, ValuesAndComparison) {
    EXPECT_EQ(version_text_value(""), 0);
    // The major number goes into the high byte and the minor into the low one: 5 and 12 give
    // 0x050C. Without a dot the value is 0.
    EXPECT_EQ(version_text_value("tool 5.12"), 0x050C);
    EXPECT_EQ(version_text_value("3.1"), 0x0301);
    EXPECT_EQ(version_text_value("tool 5"), 0);
    // The result is 1 for equal versions, 2 when the first is newer and 0 when it is older; the
    // words before the number don't count.
    EXPECT_EQ(compare_version_texts("v 2.3", "w 2.3"), 1);
    EXPECT_EQ(compare_version_texts("v 2.4", "v 2.3"), 2);
    EXPECT_EQ(compare_version_texts("v 3.0", "v 2.9"), 2);
    EXPECT_EQ(compare_version_texts("v 2.2", "v 2.3"), 0);
    // A text without a version has the value 0 and so ranks below 2.3.
    EXPECT_EQ(compare_version_texts("nothing", "v 2.3"), 0);
}
