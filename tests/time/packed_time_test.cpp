// Reading back packed time sets, and the low-byte appenders.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "time/time_convert.h"

namespace {

constexpr uint64_t base = 130645440000000000ULL;  // 2015-01-01 00:00:00 UTC

// Byte 0 holds the count minus one in bits 0-2, the base's index in bits 3-5 and the milliseconds
// flag in bit 6, so 0x09 means two values with the base at index 1. The next eight bytes are the
// base, little-endian, with the difference width minus one in bits 60-62: 0x31 gives width 4 and a
// top base byte of 0x01. The last four bytes are 10000000, one second to subtract, and 1 + 8 + 4
// makes 13.
TEST(PackedTime, TwoValuesAroundTheBase) {
    std::vector<uint8_t> set = {0x09, 0x00, 0x80, 0xB9, 0xE2, 0x55, 0x25, 0xD0, 0x31, 0x80, 0x96, 0x98, 0x00};
    std::vector<uint64_t> times;
    EXPECT_EQ(unpack_time_set(set.data(), (uint32_t)set.size(), times), 13u);
    EXPECT_EQ(times, (std::vector<uint64_t>{base - 10000000, base}));
    set[0] = 0x49;  // the difference counts milliseconds
    EXPECT_EQ(unpack_time_set(set.data(), (uint32_t)set.size(), times), 13u);
    EXPECT_EQ(times, (std::vector<uint64_t>{base - 10000000ULL * 10000, base}));
    set[0] = 0x89;  // bit 7 alone is read as the milliseconds flag too
    unpack_time_set(set.data(), (uint32_t)set.size(), times);
    EXPECT_EQ(times[0], base - 10000000ULL * 10000);
    set[8] |= 0x80;  // bit 63 of the base word is ignored
    set[0] = 0x09;
    unpack_time_set(set.data(), (uint32_t)set.size(), times);
    EXPECT_EQ(times, (std::vector<uint64_t>{base - 10000000, base}));
}

TEST(PackedTime, RefusesShortOrMissingInput) {
    std::vector<uint8_t> set = {0x09, 0x00, 0x80, 0xB9, 0xE2, 0x55, 0x25, 0xD0, 0x31, 0x80, 0x96, 0x98, 0x00};
    std::vector<uint64_t> times{1, 2};
    // A plausible length does not help a null pointer. Each refusal returns 0 and also empties the
    // vector, so old values cannot pass for new ones.
    EXPECT_EQ(unpack_time_set(nullptr, 13, times), 0u);
    EXPECT_TRUE(times.empty());
    times = {1};
    // Eight bytes cannot hold even the header byte and the base word, which take nine.
    EXPECT_EQ(unpack_time_set(set.data(), 8, times), 0u);
    EXPECT_TRUE(times.empty());
    // The difference needs four more bytes than twelve hold.
    EXPECT_EQ(unpack_time_set(set.data(), 12, times), 0u);
    EXPECT_TRUE(times.empty());
    // Eight values of width 8 need 65 bytes.
    std::vector<uint8_t> eight(65, 0);
    // 0x07 asks for eight values with the base at index 0, and 0x70 in the top base byte sets
    // width 8, so 9 + 7 * 8 = 65.
    eight[0] = 0x07;
    eight[8] = 0x70;
    EXPECT_EQ(unpack_time_set(eight.data(), 64, times), 0u);
    EXPECT_EQ(unpack_time_set(eight.data(), 65, times), 65u);
    EXPECT_EQ(times.size(), 8u);
}

TEST(PackedTime, OddWidthsAndAnAbsentBase) {
    // Width 3 (never written): stepped over, no value for it.
    std::vector<uint8_t> odd = {0x01, 0, 0, 0, 0, 0, 0, 0, 0x20, 1, 2, 3};
    std::vector<uint64_t> times;
    // The three bytes of the unread difference still count as consumed, 9 + 3 = 12, which keeps a
    // caller's position right.
    EXPECT_EQ(unpack_time_set(odd.data(), (uint32_t)odd.size(), times), 12u);
    EXPECT_EQ(times, (std::vector<uint64_t>{0}));
    // Base index 7 with two values: both entries are differences.
    std::vector<uint8_t> absent = {0x39, 100, 0, 0, 0, 0, 0, 0, 0x00, 1, 2};
    EXPECT_EQ(unpack_time_set(absent.data(), (uint32_t)absent.size(), times), 11u);
    // 0x39 holds index 7 and count 2. The base of 100 only serves as the reference: 100 - 1 and
    // 100 - 2.
    EXPECT_EQ(times, (std::vector<uint64_t>{99, 98}));
    // Width 6: a u32 then a u16 for bits 32-47.
    std::vector<uint8_t> six = {0x01, 0, 0, 0, 0, 0, 0, 0, 0x50, 0, 0, 0, 0, 1, 0};
    six[1] = 0;
    six[6] = 0x01;  // base 1 << 40
    EXPECT_EQ(unpack_time_set(six.data(), (uint32_t)six.size(), times), 15u);
    EXPECT_EQ(times, (std::vector<uint64_t>{1ULL << 40, (1ULL << 40) - (1ULL << 32)}));
}

TEST(PackedTime, ReadsBackWhatIsPacked) {
    // The differences are picked to need different widths: 1 fits one byte, 70000 needs more than
    // two, 5000000000 more than four, and the gap down to 10000000 takes eight. The third set has
    // its largest value in the middle, and the last has eight values, the most that three count
    // bits can express.
    const std::vector<std::vector<uint64_t>> sets = {
        {base},
        {base, base - 1},
        {base - 300, base, base - 70000},
        {base, base - 5000000000ULL, 10000000},
        {base, base - (1ULL << 40), base - 3, base - 4, base - 5, base - 6, base - 7, base - 8},
    };
    for (const auto& in : sets) {
        for (bool ms : {false, true}) {
            std::vector<uint8_t> out{0xEE};  // packing appends
            uint16_t n = pack_time_set(in, out, ms);
            ASSERT_GT(n, 0);
            std::vector<uint64_t> back;
            // Reading starts after the 0xEE marker, and the byte count returned by packing must
            // match the one consumed. These are ASSERTs because the loop below indexes back by the
            // size of in.
            ASSERT_EQ(unpack_time_set(out.data() + 1, n, back), n);
            ASSERT_EQ(back.size(), in.size());
            for (size_t i = 0; i < in.size(); ++i) {
                // Cutting a difference down makes the restored time equal or later, by less than
                // 10000 ticks: base - 300 comes back as base. A restored time that was too early
                // would wrap to a huge unsigned number and fail as well.
                if (ms)  // the sub-millisecond part of each difference is lost
                    EXPECT_LT(back[i] - in[i], 10000u) << i;
                else
                    EXPECT_EQ(back[i], in[i]) << i;
            }
        }
    }
}

TEST(PackedTime, LowBytesBigEndian) {
    const uint8_t four[4] = {0x12, 0x34, 0x56, 0x78};
    const uint8_t eight[8] = {1, 2, 3, 4, 0x12, 0x34, 0x56, 0x78};
    struct {
        uint32_t count;
        std::vector<uint8_t> expect;
    } cases[] = {{1, {0x78}}, {2, {0x56, 0x78}}, {3, {0x34, 0x56, 0x78}}, {4, {0x12, 0x34, 0x56, 0x78}},
                 {0, {0x12, 0x34, 0x56, 0x78}}, {9, {0x12, 0x34, 0x56, 0x78}}};
    // Both forms take the last count bytes of a big-endian value. Counts outside 1 to 4 give four
    // bytes, even from the eight-byte source, and the 0xAA in front shows that existing content
    // survives.
    for (const auto& c : cases) {
        std::vector<uint8_t> out{0xAA};
        EXPECT_TRUE(append_low_bytes_be32(four, out, c.count));
        std::vector<uint8_t> expect{0xAA};
        expect.insert(expect.end(), c.expect.begin(), c.expect.end());
        EXPECT_EQ(out, expect) << c.count;
        out = {0xAA};
        EXPECT_TRUE(append_low_bytes_be64(eight, out, c.count));
        EXPECT_EQ(out, expect) << c.count;
    }
}

}  // namespace
