// Version-1 UUID fields in the Windows GUID layout, checked against values
// worked out by hand and against Python's uuid module when it is present.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "time/uuid_time.h"

namespace {

// Python: uuid.UUID(fields=(0x1d2c3b4a, 0x5e6f, 0x11e9, 0x9a, 0xbc, 0x0123456789ab)).bytes_le
const std::vector<uint8_t> sample = {74, 59, 44, 29, 111, 94, 233, 17, 154, 188, 1, 35, 69, 103, 137, 171};

// The first three fields are stored little-endian (74, 59, 44, 29 is 0x1d2c3b4a), while the clock
// sequence and node keep their written order. The outputs start at 1 so that a value left
// unwritten would show.
TEST(UuidTime, VersionOneFields) {
    uint64_t ft = 1;
    uint16_t seq = 1;
    std::vector<uint8_t> node;
    ASSERT_TRUE(uuid_v1_fields(ft, seq, node, sample.data()));
    // 60-bit stamp 137745094935329610 less the ticks from 1582-10-15 to 1601.
    EXPECT_EQ(ft, 137745094935329610ULL - 5748192000000000ULL);
    // 0x9abc without its top two bits is 0x1abc.
    EXPECT_EQ(seq, 0x1abc);  // variant bits dropped
    EXPECT_EQ(node, (std::vector<uint8_t>{0x01, 0x23, 0x45, 0x67, 0x89, 0xab}));

    // Only eight bytes are given and the rest are zero, so the sequence is 0 and the node is six
    // zero bytes. Zero variant bits are accepted, so only the version decides here. The stamp is
    // midnight UTC on 1 January 2015.
    const uint8_t y2015[16] = {0x00, 0x40, 0xFC, 0x20, 0x49, 0x91, 0xE4, 0x11};
    ASSERT_TRUE(uuid_v1_fields(ft, seq, node, y2015));
    EXPECT_EQ(ft, 130645440000000000ULL);
    EXPECT_EQ(seq, 0);
    EXPECT_EQ(node.size(), 6u);
}

// The version sits in the high half of byte 7: 0x41 is version 4. The second case is version 1
// with stamp 0, which is in 1582; taking off the ticks up to 1601 would wrap below zero. Outputs
// start nonzero to prove they are cleared.
TEST(UuidTime, RefusalsClearEveryOutput) {
    struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"version 4", {0x00, 0x40, 0xFC, 0x20, 0x49, 0x91, 0xE4, 0x41, 0x9a, 0xbc, 1, 2, 3, 4, 5, 6}},
        {"before 1601", {0, 0, 0, 0, 0, 0, 0x00, 0x10, 0x9a, 0xbc, 1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        uint64_t ft = 7;
        uint16_t seq = 7;
        std::vector<uint8_t> node{1};
        EXPECT_FALSE(uuid_v1_fields(ft, seq, node, c.bytes.data())) << c.what;
        EXPECT_EQ(ft, 0u) << c.what;
        EXPECT_EQ(seq, 0u) << c.what;
        EXPECT_TRUE(node.empty()) << c.what;
    }
}

TEST(UuidTime, AtOffsetAndBrace) {
    uint64_t ft = 0;
    uint16_t seq = 0;
    std::vector<uint8_t> node;
    std::vector<uint8_t> braced(1 + sample.size(), '{');
    std::copy(sample.begin(), sample.end(), braced.begin() + 1);
    EXPECT_TRUE(uuid_v1_fields_at(ft, seq, node, braced, 0));  // 17 bytes: bytes 1-16
    EXPECT_EQ(seq, 0x1abc);
    // Sixteen bytes would do for a bare GUID, but the brace uses up one of them.
    std::vector<uint8_t> short_braced(braced.begin(), braced.begin() + 16);
    EXPECT_FALSE(uuid_v1_fields_at(ft, seq, node, short_braced, 0));  // 15 after the brace
    EXPECT_TRUE(node.empty());
    EXPECT_TRUE(uuid_v1_fields_at(ft, seq, node, sample, 0));
    // Starting past the brace leaves exactly 16 bytes, and offset 2 leaves 15. Offset 4000 lies
    // beyond the end, where an unsigned size minus offset would wrap to a huge length.
    EXPECT_TRUE(uuid_v1_fields_at(ft, seq, node, braced, 1));
    EXPECT_FALSE(uuid_v1_fields_at(ft, seq, node, braced, 2));
    EXPECT_FALSE(uuid_v1_fields_at(ft, seq, node, braced, 4000));
}

TEST(UuidTime, AgreesWithPythonUuid) {
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 not installed";
    // Fixed fields spread over the ranges, printed as GUID bytes and the
    // module's own time, clock_seq and node.
    const char* script =
        "import uuid\n"
        "for f in [(0x1d2c3b4a,0x5e6f,0x11e9,0x9a,0xbc,0x0123456789ab),(0xffffffff,0xffff,0x1fff,0xbf,0xff,0xffffffffffff),"
        "(0x13814000,0x1dd2,0x11b2,0x80,0,1),(0x20fc4000,0x9149,0x11e4,0xc1,0x23,0xa0b0c0d0e0f0)]:\n"
        "    u=uuid.UUID(fields=f)\n"
        "    print(u.bytes_le.hex(), u.time, u.clock_seq, u.node)\n";
    auto r = vok_test::run_process("python3", {"-c", script});
    ASSERT_EQ(r.status, 0) << r.err;
    char hex[40];
    unsigned long long t, seq, node_value;
    int lines = 0;
    const char* p = r.out.c_str();
    int used = 0;
    // %n stores how far the scan got but is not counted in the result, so a full row returns 4.
    // The end of the text returns something else and stops the loop.
    while (std::sscanf(p, "%32s %llu %llu %llu\n%n", hex, &t, &seq, &node_value, &used) == 4) {
        p += used;
        ++lines;
        std::vector<uint8_t> bytes(16);
        for (int i = 0; i < 16; ++i) bytes[i] = (uint8_t)std::stoul(std::string(hex + 2 * i, 2), nullptr, 16);
        uint64_t ft = 0;
        uint16_t cs = 0;
        std::vector<uint8_t> node;
        ASSERT_TRUE(uuid_v1_fields(ft, cs, node, bytes.data())) << hex;
        EXPECT_EQ(ft + 5748192000000000ULL, t) << hex;
        EXPECT_EQ(cs, seq) << hex;
        uint64_t n = 0;
        // The first node byte is the most significant, as in Python's integer.
        for (uint8_t b : node) n = (n << 8) | b;
        EXPECT_EQ(n, node_value) << hex;
    }
    // Catches a loop that stopped early on a row it could not parse.
    EXPECT_EQ(lines, 4);
}

}  // namespace
