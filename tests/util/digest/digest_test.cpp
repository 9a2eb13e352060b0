/*
 * Checks MD5, SHA-1 and SHA-256 against fixed hexadecimal digests, through the streaming calls,
 * the one-shot buffer calls and the bare block transforms. The md5_of, sha1_of and sha256_of
 * helpers start a context, feed a message in pieces of a chosen size and return the digest as
 * text, so one expected string serves for differently cut input. Later tests call the functions
 * directly to pin refused arguments, reuse after a final call and copied contexts. A context must
 * be started before it accepts data: by md5_init, sha1_init or, for SHA-256, clear() or
 * sha256_reset.
 */
#include "util/digest/digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace authlib;

namespace {

std::string hex(const uint8_t* d, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(digits[d[i] >> 4]);
        s.push_back(digits[d[i] & 15]);
    }
    return s;
}

// The pointer borrows the string's storage. With bytes("abc") the temporary string lives only to
// the end of the full expression, so the pointer must be used within that call and not kept.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Feeds the message in pieces of `piece` bytes (0: one piece).
std::string md5_of(const std::string& msg, size_t piece) {
    MD5_CTX ctx;
    EXPECT_TRUE(md5_init(&ctx));
    // An empty message skips the loop altogether, which matters because an update of zero bytes
    // answers false and would fail the check.
    size_t step = piece ? piece : (msg.empty() ? 1 : msg.size());
    for (size_t i = 0; i < msg.size(); i += step)
        EXPECT_TRUE(md5_update(&ctx, bytes(msg) + i, uint32_t(std::min(step, msg.size() - i))));
    uint8_t d[16];
    EXPECT_TRUE(md5_final(d, &ctx));
    return hex(d, 16);
}

std::string sha1_of(const std::string& msg, size_t piece) {
    SHA1_CTX ctx;
    EXPECT_TRUE(sha1_init(&ctx));
    size_t step = piece ? piece : (msg.empty() ? 1 : msg.size());
    for (size_t i = 0; i < msg.size(); i += step)
        EXPECT_TRUE(sha1_update(&ctx, bytes(msg) + i, uint32_t(std::min(step, msg.size() - i))));
    uint8_t d[20];
    EXPECT_TRUE(sha1_final(d, &ctx));
    return hex(d, 20);
}

std::string sha256_of(const std::string& msg, size_t piece) {
    SHA256_CTX ctx;
    ctx.clear();
    size_t step = piece ? piece : (msg.empty() ? 1 : msg.size());
    for (size_t i = 0; i < msg.size(); i += step)
        EXPECT_TRUE(sha256_update(&ctx, bytes(msg) + i, uint32_t(std::min(step, msg.size() - i))));
    uint8_t d[32];
    EXPECT_TRUE(sha256_final(&ctx, d));
    return hex(d, 32);
}

// The members are filled by position, so their order must match the rows of standard_vectors().
// The test skips a hash whose expected text is empty.
struct vector_case {
    std::string message;
    std::string md5, sha1, sha256;  // empty: not given by the standard's suite
};

// Its 56 bytes leave too little of a 64-byte block for the 0x80 marker and the 8-byte length, so
// the padding spills into a second block.
const std::string k_abc448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

std::vector<vector_case> standard_vectors() {
    return {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"a", "0cc175b9c0f1b6a831c399e269772661", "", ""},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", "", ""},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b", "", ""},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f", "",
         ""},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a", "", ""},
        {k_abc448, "", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
}

}  // namespace

TEST(Digest, StandardVectorsInPiecesOf1_7_64AndWhole) {
    for (const auto& v : standard_vectors()) {
        // Size 7 does not divide 64, so the tenth piece puts one byte in the first block and six
        // in the second. Size 64 hands over whole blocks while enough input remains, and 0 passes
        // the message at once.
        for (size_t piece : {size_t(1), size_t(7), size_t(64), size_t(0)}) {
            SCOPED_TRACE("len " + std::to_string(v.message.size()) + " piece " + std::to_string(piece));
            if (!v.md5.empty()) {
                EXPECT_EQ(md5_of(v.message, piece), v.md5);
            }
            if (!v.sha1.empty()) {
                EXPECT_EQ(sha1_of(v.message, piece), v.sha1);
            }
            if (!v.sha256.empty()) {
                EXPECT_EQ(sha256_of(v.message, piece), v.sha256);
            }
        }
    }
}

TEST(Digest, BlockBoundaryLengthsAgreeAcrossPiecesAndOneShot) {
    // 55 bytes need one final block, 56 need two; 63, 64 and 65 straddle a block.
    struct row {
        size_t n;
        const char *md5, *sha1, *sha256;
    } rows[] = {
        {55, "52c0e574e1198de5fe3f8f11440dcb1b", "ddf57317ef34bfee3b6df83d359098930eb278bc",
         "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
        {56, "46c9907fc908ee68b1e7b8e71286a518", "a0d492bb0fc889d0eca3bc137066ab6f4f74f369",
         "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
        {63, "a62f6d59e837867693f042f5b8f5a236", "c55856749bef509bdfe6bfebfc7bf4e793e82132",
         "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
        {64, "7160b8fb5e9e4023d549c3971fbaeead", "bede92be29c3874e1b54ddc77988d606fc857a8e",
         "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
        {65, "70bd662e7aefbda85a0f7244167b7897", "b05a80522b053d6dc7e0a517d0e70212c7dad11f",
         "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
    };
    for (const auto& r : rows) {
        std::string msg;
        // The bytes run 3, 10, 17 and on, wrapping from 255 at index 36 to 6 at index 37. No value
        // repeats within 65 bytes, so a byte put in the wrong place changes the input.
        for (size_t i = 0; i < r.n; ++i) msg.push_back(char((i * 7 + 3) & 0xff));
        for (size_t piece : {size_t(1), size_t(7), size_t(64), size_t(0)}) {
            SCOPED_TRACE("len " + std::to_string(r.n) + " piece " + std::to_string(piece));
            EXPECT_EQ(md5_of(msg, piece), r.md5);
            EXPECT_EQ(sha1_of(msg, piece), r.sha1);
            EXPECT_EQ(sha256_of(msg, piece), r.sha256);
        }
        uint8_t d1[16], d2[20], d3[32];
        ASSERT_TRUE(md5_buffer(bytes(msg), uint32_t(msg.size()), d1));
        ASSERT_TRUE(sha1_buffer(bytes(msg), uint32_t(msg.size()), d2));
        ASSERT_TRUE(sha256_buffer(bytes(msg), uint32_t(msg.size()), d3));
        EXPECT_EQ(hex(d1, 16), r.md5);
        EXPECT_EQ(hex(d2, 20), r.sha1);
        EXPECT_EQ(hex(d3, 32), r.sha256);
    }
}

TEST(Digest, OneShotFormsRefuseEmptyInputAndLeaveDigestAlone) {
    uint8_t d[32];
    // A known pattern over 32 bytes, the width of the largest digest, reveals a write by any of
    // the six refused calls.
    std::memset(d, 0xAB, sizeof d);
    const uint8_t x = 1;
    EXPECT_FALSE(md5_buffer(&x, 0, d));
    EXPECT_FALSE(sha1_buffer(&x, 0, d));
    EXPECT_FALSE(sha256_buffer(&x, 0, d));
    EXPECT_FALSE(md5_buffer(nullptr, 5, d));
    EXPECT_FALSE(sha1_buffer(nullptr, 5, d));
    EXPECT_FALSE(sha256_buffer(nullptr, 5, d));
    for (uint8_t b : d) EXPECT_EQ(b, 0xAB);
}

TEST(Digest, Md5FinalResetsContextForNextMessage) {
    MD5_CTX ctx;
    ASSERT_TRUE(md5_init(&ctx));
    ASSERT_TRUE(md5_update(&ctx, bytes("abc"), 3));
    uint8_t d[16];
    ASSERT_TRUE(md5_final(d, &ctx));
    EXPECT_EQ(hex(d, 16), "900150983cd24fb0d6963f7d28e17f72");
    // No md5_init comes before this second call, yet it gives the digest of the empty message, so
    // md5_final must put the starting state back after writing its result.
    ASSERT_TRUE(md5_final(d, &ctx));
    EXPECT_EQ(hex(d, 16), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Digest, Sha1SecondFinalWithoutInitIsNotEmptyDigest) {
    SHA1_CTX ctx;
    ASSERT_TRUE(sha1_init(&ctx));
    ASSERT_TRUE(sha1_update(&ctx, bytes("abc"), 3));
    uint8_t d[20];
    ASSERT_TRUE(sha1_final(d, &ctx));
    EXPECT_EQ(hex(d, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Unlike MD5, this succeeds but gives neither the digest of the empty message nor that of
    // "abc" again. A context reused for a new message needs sha1_init first, and the true result
    // does not show that it was missed.
    ASSERT_TRUE(sha1_final(d, &ctx));
    EXPECT_NE(hex(d, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_NE(hex(d, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Digest, NullArgumentsAndZeroLengthsAnswerFalseWithoutChange) {
    uint8_t d[32];
    std::memset(d, 0x5A, sizeof d);
    EXPECT_FALSE(md5_init(nullptr));
    EXPECT_FALSE(md5_final(d, nullptr));
    EXPECT_FALSE(sha1_init(nullptr));
    EXPECT_FALSE(sha1_final(d, nullptr));
    EXPECT_FALSE(sha256_final(nullptr, d));
    EXPECT_FALSE(md5_update(nullptr, bytes("a"), 1));
    EXPECT_FALSE(sha1_update(nullptr, bytes("a"), 1));
    EXPECT_FALSE(sha256_update(nullptr, bytes("a"), 1));
    for (uint8_t b : d) EXPECT_EQ(b, 0x5A);
    sha256_reset(nullptr);  // nothing happens

    MD5_CTX m;
    md5_init(&m);
    // Refused updates must leave the context untouched: the final call after them still gives the
    // digest of the empty message.
    EXPECT_FALSE(md5_update(&m, nullptr, 3));
    EXPECT_FALSE(md5_update(&m, bytes("a"), 0));
    ASSERT_TRUE(md5_final(d, &m));
    EXPECT_EQ(hex(d, 16), "d41d8cd98f00b204e9800998ecf8427e");

    SHA256_CTX s;
    s.clear();
    EXPECT_FALSE(sha256_update(&s, nullptr, 3));
    EXPECT_FALSE(sha256_update(&s, bytes("a"), 0));
    ASSERT_TRUE(sha256_final(&s, d));
    EXPECT_EQ(hex(d, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Digest, ContextsNeverStartedReportFailure) {
    uint8_t d[32];
    std::memset(d, 0x11, sizeof d);
    MD5_CTX m;
    EXPECT_FALSE(md5_update(&m, bytes("abc"), 3));
    EXPECT_FALSE(md5_final(d, &m));
    SHA1_CTX s1;
    EXPECT_FALSE(sha1_update(&s1, bytes("abc"), 3));
    EXPECT_FALSE(sha1_final(d, &s1));
    SHA256_CTX s2;
    EXPECT_EQ(s2.k, nullptr);
    EXPECT_FALSE(sha256_update(&s2, bytes("abc"), 3));
    EXPECT_FALSE(sha256_final(&s2, d));
    for (uint8_t b : d) EXPECT_EQ(b, 0x11);
}

TEST(Digest, Sha256ClearRestartsAndCopiesKeepTheirOwnTable) {
    SHA256_CTX a;
    sha256_reset(&a);
    ASSERT_NE(a.k, nullptr);
    EXPECT_EQ(a.k_table.size(), 64u);
    sha256_update(&a, bytes("ab"), 2);
    SHA256_CTX b(a);
    // A plain copy of the pointer would leave b.k aimed at a's table, and dangling once a is gone.
    // The copy also carries the state after "ab", so adding "c" completes "abc".
    EXPECT_EQ(b.k, b.k_table.data());
    sha256_update(&b, bytes("c"), 1);
    uint8_t d[32];
    ASSERT_TRUE(sha256_final(&b, d));
    EXPECT_EQ(hex(d, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Clearing partway through a message drops the "ab" fed earlier, hence the empty-message
    // digest below.
    a.clear();
    ASSERT_TRUE(sha256_final(&a, d));
    EXPECT_EQ(hex(d, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Digest, TransformsCompressOneBlockOfTheStartingState) {
    // One compression of the padded block of "abc" is the whole digest.
    uint8_t block[64] = {'a', 'b', 'c', 0x80};
    uint32_t st[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    // The message is 3 bytes, hence 24 bits. Bytes 56 to 63 hold the length: MD5 stores its low
    // byte first, in byte 56, while SHA stores it last, in byte 63.
    block[56] = 24;  // MD5 length in bits, little-endian
    md5_transform(st, block);
    // MD5 words are written out low byte first, so 0x98500190 becomes 90 01 50 98, the start of
    // the digest of "abc". The SHA words below already read in digest order.
    EXPECT_EQ(st[0], 0x98500190u);

    uint8_t be[64] = {'a', 'b', 'c', 0x80};
    be[63] = 24;  // SHA length in bits, big-endian
    SHA1_CTX c1;
    sha1_init(&c1);
    sha1_transform(&c1, be);
    EXPECT_EQ(c1.state[0], 0xa9993e36u);
    sha1_transform(nullptr, be);  // no effect, no crash

    SHA256_CTX c2;
    sha256_transform(&c2, be);  // no constants: no effect
    EXPECT_EQ(c2.state[0], 0u);
    c2.clear();
    sha256_transform(&c2, be);
    EXPECT_EQ(c2.state[0], 0xba7816bfu);
}
