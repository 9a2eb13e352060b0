/*
 * Checks LZNT1 decoding from the inside out: copy tokens and single chunks, then whole units, then
 * files of units and their chunk listing. Input comes either from hand-written bytes, where each
 * size can be worked out, or from an encoder fed with seeded sample data that the decoded output
 * must match. The unit tests mostly go through one helper that picks the vector sink and compares
 * the reported byte count with what arrived. Flags tell the unit decoder where the bytes came
 * from, and they decide whether the same input is decoded or handed over as stored.
 */
#include "ntfs/compression/lznt1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frame/io/fileio.h"
#include "ntfs/lznt1_encoder.h"
#include "support/test_support.h"

namespace {

using bytes = std::vector<uint8_t>;

// Compressible but not trivial: words drawn from a small vocabulary.
bytes sample_text(size_t n, uint32_t seed) {
    // The modulus in the loop below must match the number of words here. A seed gives the same
    // text on each call, which lets tests build the expected bytes again instead of keeping them.
    static const char* words[] = {"alpha ", "bravo ", "charlie ", "delta ", "echo\n", "foxtrot ", "golf "};
    std::mt19937 rng(seed);
    bytes out;
    while (out.size() < n) {
        const char* w = words[rng() % 7];
        out.insert(out.end(), w, w + std::strlen(w));
    }
    // The loop stops after a whole word and may pass n, so the surplus is cut off.
    out.resize(n);
    return out;
}

// Noise that LZNT1 cannot shorten, used to make the encoder store raw chunks.
bytes random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    bytes out(n);
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

struct unit_result {
    bool ok = false;
    bytes out;
};

// Runs one unit into a fresh vector. The sink bit is added here, so callers pass only the flags
// that steer the raw or compressed decision. The count is compared on failure too: a refused unit
// must report as many bytes as it left in the vector.
unit_result decode(const bytes& in, uint64_t limit, uint64_t flags) {
    unit_result r;
    uint32_t produced = 0;
    r.ok = lznt1_decompress_unit(&r.out, &produced, in.data(), uint32_t(in.size()), limit, flags | lznt1_sink_vector);
    EXPECT_EQ(produced, r.out.size());
    return r;
}

bytes chunk(std::initializer_list<uint8_t> b) { return bytes(b); }

}  // namespace

TEST(Lznt1Chunk, LiteralsThenZerosUpToWanted) {
    // A zero flag byte announces eight literals. The input ends after them, and the other 4088 of
    // the 4096 bytes wanted must be written as zeros.
    const bytes in = chunk({0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
    uint8_t buf[4096];
    // A non-zero fill shows that the decoder itself writes the trailing zeros.
    std::memset(buf, 0xEE, sizeof buf);
    uint8_t* out = buf;
    uint32_t cap = sizeof buf;
    ASSERT_TRUE(lznt1_decompress_chunk(in.data(), int32_t(in.size()), &out, &cap, 4096, false));
    EXPECT_EQ(cap, 4096u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 8), "abcdefgh");
    EXPECT_EQ(bytes(buf + 8, buf + 4096), bytes(4088, 0));
}

TEST(Lznt1Chunk, OverlappingCopyRepeatsPattern) {
    // Flag byte 0x02 means a literal, then a copy token. Token 0x0001 at position 1 gives
    // displacement 1 and length 1 + 3 = 4, so 1 + 4 = 5 bytes come out. The source overlaps the
    // bytes being written, so the copy has to go forward one byte at a time.
    const bytes in = chunk({0x02, 'a', 0x01, 0x00});
    uint8_t* out = nullptr;
    uint32_t cap = 0;
    ASSERT_TRUE(lznt1_decompress_chunk(in.data(), int32_t(in.size()), &out, &cap, 5, true));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(cap, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), "aaaaa");
    // The allocating form hands the array to the caller, who frees it with delete[].
    delete[] out;
}

TEST(Lznt1Chunk, Refusals) {
    const bytes in = chunk({0x00, 'a'});
    uint8_t buf[16];
    uint8_t* out = buf;
    uint32_t cap = sizeof buf;
    // A copy token as the first token has nothing to copy from.
    const bytes first_token = chunk({0x01, 0x00, 0x00});
    EXPECT_FALSE(lznt1_decompress_chunk(first_token.data(), 3, &out, &cap, 16, false));
    EXPECT_EQ(cap, 0u);
    // The failed call set the capacity to 0. It is restored so that the next refusal is not simply
    // due to lack of room.
    cap = sizeof buf;
    EXPECT_FALSE(lznt1_decompress_chunk(nullptr, 2, &out, &cap, 16, false));
    EXPECT_FALSE(lznt1_decompress_chunk(in.data(), 2, &out, &cap, 16385, false));
    uint32_t zero = 0;
    EXPECT_FALSE(lznt1_decompress_chunk(in.data(), 2, &out, &zero, 16, false));
    uint8_t* none = nullptr;
    EXPECT_FALSE(lznt1_decompress_chunk(in.data(), 2, &none, &cap, 16, false));
    // The allocating form takes at most one chunk of input.
    bytes big(4097, 0);
    uint8_t* alloc = nullptr;
    EXPECT_FALSE(lznt1_decompress_chunk(big.data(), 4097, &alloc, &cap, 16, true));
    EXPECT_EQ(alloc, nullptr);
}

// Each row breaks one bound. Token 0x1000 at position 1 has displacement 1 + 1 = 2, one byte
// before the output. Token 0x0005 has length 5 + 3 = 8, which after one literal needs 9 bytes of
// 8. The last row has three literals for 2 bytes of room. Whatever was written before the error,
// the reported size must be 0.
TEST(Lznt1Chunk, OverrunsAreErrors) {
    uint8_t buf[8];
    struct row {
        const char* what;
        bytes in;
        uint32_t capacity;
    } rows[] = {
        {"token cut by the input end", chunk({0x02, 'a', 0x01}), 8},
        {"displacement before the output start", chunk({0x02, 'a', 0x00, 0x10}), 8},
        {"copy past the output room", chunk({0x02, 'a', 0x05, 0x00}), 8},
        {"literal past the output room", chunk({0x00, 'a', 'b', 'c'}), 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        uint8_t* out = buf;
        uint32_t cap = r.capacity;
        EXPECT_FALSE(lznt1_decompress_chunk(r.in.data(), int32_t(r.in.size()), &out, &cap, int32_t(r.capacity), false));
        EXPECT_EQ(cap, 0u);
    }
}

// The 16 token bits are shared between displacement - 1 on top and length - 3 below, and the
// border moves as output grows. At position 16 the split is 4 and 12 bits, so 0xF000 gives 15 + 1
// = 16 and 0 + 3 = 3. At 17 it is 5 and 11, so 0xF800 gives 31 + 1 = 32, more than the 17 bytes
// written so far. Encoder and decoder must move the border at the same position or later tokens
// are misread.
TEST(Lznt1Chunk, CopyTokenSplitFollowsOutputPosition) {
    struct row {
        uint16_t token;
        uint32_t position, displacement, length;
        bool ok;
    } rows[] = {
        {0x0001, 1, 1, 4, true},         // 12 length bits up to position 16
        {0xF000, 16, 16, 3, true},
        {0x0000, 17, 1, 3, true},        // 17: one displacement bit more
        {0xF800, 17, 32, 3, false},      // passes the output start
        {0x07FF, 17, 1, 0x7FF + 3, true},
        {0xFFFF, 4096, 4096, 3 + 0xF, true},  // 12 displacement bits, 4 length bits
        {0x0000, 65537, 0, 0, false},    // no displacement bits left
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.position);
        // No row expects 99, so both outputs must be written even when the split is refused.
        uint32_t d = 99, l = 99;
        EXPECT_EQ(lznt1_split_copy_token(r.token, r.position, d, l), r.ok);
        EXPECT_EQ(d, r.displacement);
        EXPECT_EQ(l, r.length);
    }
    // The result counts the bits up to the highest one set: 0 has none, and 0x100 has bit 8 set,
    // which makes 9.
    uint32_t bits = 7;
    bit_length(0, bits);
    EXPECT_EQ(bits, 0u);
    bit_length(0x100, bits);
    EXPECT_EQ(bits, 9u);
}

TEST(Lznt1Unit, RoundTripsEncodedUnits) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        const bytes plain = sample_text(65536, seed);
        const bytes unit = lznt1_test::encode_unit(plain, 65536);
        // Zero bytes are left out of the count so that filler after the chunks does not hide how
        // much the text shrank.
        ASSERT_LT(unit.size() - std::count(unit.begin(), unit.end(), 0), 65536u);
        // With the sparse flag beside the runs flag the unit is decoded; the runs flag alone means
        // raw, as the next test shows.
        const auto r = decode(unit, 65536, lznt1_unit_from_runs | lznt1_unit_sparse);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.out, plain);
    }
    // Short last unit of a stream: the limit ends it.
    const bytes plain = sample_text(5000, 9);
    const auto r = decode(lznt1_test::encode_unit(plain, 65536), 5000, lznt1_unit_sparse);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.out, plain);
}

// The same bytes can be valid chunks or plain data, so the flags have to settle it. Each part
// below decodes one buffer under different flags, or with one byte changed, and expects the other
// outcome.
TEST(Lznt1Unit, RawDecision) {
    bytes random = random_bytes(65536, 5);
    // Read whole through the runs without sparse clusters: raw, whatever it holds.
    bytes looks_compressed = lznt1_test::encode_unit(sample_text(65536, 4), 65536);
    auto r = decode(looks_compressed, 65536, lznt1_unit_from_runs);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.out, looks_compressed);
    // Even when it begins like a raw chunk: raw data starting with FF 3F is data.
    random.resize(15 * 4096);
    bytes ff3f = lznt1_test::encode_unit(random, 0);
    // These two bytes are the little-endian header 0x3FFF. The check makes sure the encoder stored
    // the noise raw; otherwise the cases below would not test the ambiguous start.
    ASSERT_EQ(ff3f[0], 0xFF);
    ASSERT_EQ(ff3f[1], 0x3F);
    ff3f.resize(65536);
    r = decode(ff3f, 65536, lznt1_unit_from_runs);
    EXPECT_EQ(r.out, ff3f);
    // Without that flag FF 3F means chunks: 4096 bytes after each header.
    r = decode(ff3f, 65536, lznt1_unit_sparse);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.out, random);
    // Probing the tail: a non-zero word at 0x200 of the last 4096 bytes means raw.
    bytes probe = lznt1_test::encode_unit(sample_text(8192, 6), 16384);
    // This is offset 12800, inside the zero filler after the chunks. One non-zero byte there is
    // enough to make the unit count as raw.
    probe[16384 - 4096 + 0x200] = 1;
    r = decode(probe, 16384, lznt1_unit_probe_tail);
    EXPECT_EQ(r.out, probe);
    probe[16384 - 4096 + 0x200] = 0;
    r = decode(probe, 16384, lznt1_unit_probe_tail);
    EXPECT_EQ(r.out, sample_text(8192, 6)) << "tail zero: decoded";
}

TEST(Lznt1Unit, ZeroUnitAndLimits) {
    // A unit of zeros (all sparse) holds only filler: nothing, and success.
    auto r = decode(bytes(65536, 0), 65536, lznt1_unit_from_runs | lznt1_unit_sparse);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.out.empty());
    const bytes plain = sample_text(65536, 11);
    r = decode(lznt1_test::encode_unit(plain, 65536), 100, lznt1_unit_sparse);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.out, bytes(plain.begin(), plain.begin() + 100));
    // Refusals: no sink bit, limit 0, empty input, null sink.
    bytes sink;
    uint32_t produced = 9;
    // The vector is a valid target, but without a sink bit the decoder cannot know what the
    // pointer refers to.
    EXPECT_FALSE(lznt1_decompress_unit(&sink, &produced, plain.data(), 10, 10, lznt1_unit_sparse));
    EXPECT_EQ(produced, 0u);
    EXPECT_FALSE(lznt1_decompress_unit(&sink, &produced, plain.data(), 10, 0, lznt1_sink_vector));
    EXPECT_FALSE(lznt1_decompress_unit(&sink, &produced, plain.data(), 0, 10, lznt1_sink_vector));
    EXPECT_FALSE(lznt1_decompress_unit(nullptr, &produced, plain.data(), 10, 10, lznt1_sink_vector));
}

// Damaged units: the chunks before the damage are withdrawn and the unit is
// delivered as stored, unless its last 4096 bytes are zero.
TEST(Lznt1Unit, DamagedUnitsFallBackToRaw) {
    // Each damaged unit starts with this sound chunk, so 4096 bytes have already been decoded when
    // the damage is met. That makes the withdrawal visible in the output.
    const bytes good = lznt1_test::encode_chunk(sample_text(4096, 21).data(), 4096);
    auto with_good = [&](const bytes& tail) {
        bytes u = good;
        u.insert(u.end(), tail.begin(), tail.end());
        return u;
    };
    // A header's low 12 bits plus 3 give the chunk size with its header. 0xB020 therefore claims
    // 0x20 + 3 = 35 bytes where 4 are left, and 0x3FFF claims 4098. A lone 0x10 is half a header,
    // and 0x3010 is neither a compressed nor a raw chunk header.
    struct row {
        const char* what;
        bytes unit;
    } rows[] = {
        {"header past the input", with_good({0x10})},
        {"chunk size past the input", with_good({0x20, 0xB0, 0x00, 'a'})},
        {"raw chunk past the input", with_good({0xFF, 0x3F, 'a', 'b'})},
        {"token past the output", with_good({0x04, 0xB0, 0x02, 'a', 0xFF, 0x0F})},
        {"token before the output", with_good({0x03, 0xB0, 0x01, 0x00, 0x00})},
        {"zero-length chunk", with_good({0x00, 0xB0, 0x00})},
        {"unknown header", with_good({0x10, 0x30, 0x00})},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto got = decode(r.unit, 65536, lznt1_unit_sparse);
        ASSERT_TRUE(got.ok);
        // The output must equal the stored unit from its first byte. Decoded text left in front of
        // it would show that the first chunk was not withdrawn. This fallback still counts as
        // success.
        EXPECT_EQ(got.out, r.unit);
        // A limit met before the damage ends the unit there, decoded.
        const bytes plain = sample_text(4096, 21);
        got = decode(r.unit, 10, lznt1_unit_sparse);
        EXPECT_EQ(got.out, bytes(plain.begin(), plain.begin() + 10));
    }
    // The same damage with a zero tail (a compressed unit whose sparse
    // clusters follow): false, nothing delivered.
    bytes unit = with_good({0x04, 0xB0, 0x02, 'a', 0xFF, 0x0F});
    // Token 0x0FFF asks for 0xFFF + 3 = 4098 bytes after one literal, more than the 4096 a chunk
    // may produce. The zeros added here fill the last 4096 bytes, so the stored form is not
    // accepted as raw data.
    unit.resize(65536, 0);
    const auto got = decode(unit, 65536, lznt1_unit_sparse);
    EXPECT_FALSE(got.ok);
    EXPECT_TRUE(got.out.empty());
}

TEST(Lznt1Unit, StreamFormCountsWhatItWrote) {
    // These 4464 bytes need two chunks, one full and one of 368 bytes. Since the limit below is
    // not reached, the second is filled up to 4096 and the total is 8192.
    const bytes plain = sample_text(70000 - 65536, 31);
    const bytes unit = lznt1_test::encode_unit(plain, 65536);
    std::ostringstream os;
    uint64_t written = 0;
    ASSERT_TRUE(lznt1_decompress_unit_to_stream(unit.data(), uint32_t(unit.size()), os, 0xFFFFFFFF, written,
                                                lznt1_unit_sparse));
    // Chunks stand for 4096 bytes each; the last one ends in zeros.
    ASSERT_EQ(written, 8192u);
    EXPECT_EQ(os.str().substr(0, plain.size()), std::string(plain.begin(), plain.end()));
    EXPECT_EQ(os.str().substr(plain.size()), std::string(8192 - plain.size(), '\0'));
    std::ostringstream other;
    uni::fileio mem;
    ASSERT_TRUE(mem.open_memory(0, true, false));
    uint32_t produced = 0;
    // The sink is passed as a bare pointer and the flag bits say what it is. With both bits set
    // the stream bit must win, because the object here is a stream and not a vector.
    ASSERT_TRUE(lznt1_decompress_unit(&other, &produced, unit.data(), uint32_t(unit.size()), 1000,
                                      lznt1_sink_ostream | lznt1_sink_vector | lznt1_unit_sparse));
    EXPECT_EQ(other.str(), std::string(plain.begin(), plain.begin() + 1000));
    ASSERT_TRUE(lznt1_decompress_unit(&mem, &produced, unit.data(), uint32_t(unit.size()), 1000,
                                      lznt1_sink_fileio | lznt1_unit_sparse));
    EXPECT_EQ(mem.buffer, bytes(plain.begin(), plain.begin() + 1000));
}

TEST(Lznt1File, DecompressesUnitsOfAFile) {
    vok_test::temp_dir dir;
    const bytes a = sample_text(65536, 41), b = sample_text(3000, 42);
    bytes file = lznt1_test::encode_unit(a, 65536);
    const bytes second = lznt1_test::encode_unit(b, 0);  // last unit short: padded by the tool
    file.insert(file.end(), second.begin(), second.end());
    const std::string in = dir.write("units.bin", file);
    ASSERT_TRUE(lznt1_decompress_file(in, dir.file("out.bin"), 0, ~0ull));
    const std::string out = vok_test::read_file(dir.file("out.bin"));
    // The short second unit is one chunk, and no limit cuts it to 3000 bytes, so it yields a full
    // 4096.
    ASSERT_EQ(out.size(), 65536u + 4096u);
    EXPECT_EQ(out.substr(0, 65536), std::string(a.begin(), a.end()));
    EXPECT_EQ(out.substr(65536, 3000), std::string(b.begin(), b.end()));
    // A start beyond the end of the input is refused, as is an input that does not exist.
    EXPECT_FALSE(lznt1_decompress_file(in, dir.file("x.bin"), file.size() + 1, ~0ull));
    EXPECT_FALSE(lznt1_decompress_file(dir.file("absent"), dir.file("x.bin"), 0, ~0ull));
}

TEST(Lznt1File, ChunkListing) {
    vok_test::temp_dir dir;
    // Header 0xB002 has the top bit set for compressed, signature 3 in the next three bits and
    // size field 2, so the chunk spans 2 + 3 = 5 bytes. The listing therefore goes on at offset 5,
    // in the filler.
    bytes file = chunk({0x02, 0xB0, 0x00, 'a', 'b'});  // compressed, 5 bytes
    file.resize(4096, 0);                              // filler to the next 4096
    const bytes raw(4096, 'r');
    file.push_back(0xFF);
    file.push_back(0x3F);
    file.insert(file.end(), raw.begin(), raw.end());
    file.push_back(0x05);  // unknown header
    file.push_back(0x00);
    file.push_back(0x00);
    const std::string in = dir.write("chunks.bin", file);
    // The raw chunk at 0x1000 spans 0xFFF + 3 = 0x1002 bytes, which puts the unknown header at
    // 0x2002. The result is false because of that header, yet the lines up to and including it are
    // still written.
    EXPECT_FALSE(dump_lznt1_chunks(in, dir.file("list.txt")));
    EXPECT_EQ(vok_test::read_file(dir.file("list.txt")),
              "01: offset: 0x00000000, raw: 0xb002, flag: 1, sig: 0x03, chunk-3: 0x0002, chunk: 0x0005 [compressed]\n"
              "jumping to non zero data - skipping\n"
              "01: offset: 0x00000005, raw: 0x0000, flag: 0, sig: 0x00, chunk-3: 0x0000, chunk: 0x0003 [skipping zeros]\n"
              "01: offset: 0x00001000, raw: 0x3fff, flag: 0, sig: 0x03, chunk-3: 0x0fff, chunk: 0x1002 [uncompressed]\n"
              "unknown data [error condition]\n"
              "01: offset: 0x00002002, raw: 0x0005, flag: 0, sig: 0x00, chunk-3: 0x0005, chunk: 0x0008 [error condition]\n");
    // The cut leaves the compressed chunk and its zero filler. Filler alone is no error, so the
    // listing now succeeds.
    file.resize(4096);
    const std::string clean = dir.write("clean.bin", file);
    EXPECT_TRUE(dump_lznt1_chunks(clean, dir.file("list2.txt")));
    EXPECT_FALSE(dump_lznt1_chunks(dir.file("absent"), dir.file("list3.txt")));
}
