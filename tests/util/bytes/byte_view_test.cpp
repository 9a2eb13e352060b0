/*
 * Checks the bounds rules of byte_view over one shared ten-byte array: loads that fit, loads that
 * do not, and windows cut from the view. The loads u8 to u64 return a bool and write through a
 * reference, while the _or forms return the value or a fallback. In the failing cases both forms
 * are run at the same offset, since they must agree on where the view ends.
 */
#include "util/bytes/byte_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {
// The byte at index i holds i + 1, so a loaded value shows which offsets it came from: 0x0302
// means offsets 1 and 2, low byte first.
const uint8_t bytes[10] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
}

TEST(ByteView, LoadsAreLittleEndian) {
    const byte_view v(bytes, sizeof bytes);
    uint8_t b = 0;
    uint16_t h = 0;
    uint32_t w = 0;
    uint64_t q = 0;
    ASSERT_TRUE(v.u8(9, b));
    ASSERT_TRUE(v.u16(1, h));
    ASSERT_TRUE(v.u32(6, w));
    ASSERT_TRUE(v.u64(2, q));
    EXPECT_EQ(b, 0x0A);
    EXPECT_EQ(h, 0x0302);
    EXPECT_EQ(w, 0x0A090807u);
    EXPECT_EQ(q, 0x0A09080706050403ull);
}

// A load that reaches one byte past the view fails and leaves the value as
// it was; offsets near the top of size_t do not wrap into the view.
TEST(ByteView, LoadsPastTheEndFail) {
    const byte_view v(bytes, sizeof bytes);
    struct load_case {
        size_t offset;
        int width;
    };
    // For the last four cases offset + width wraps: SIZE_MAX - 3 + 4 is 0, which would pass a
    // plain offset + width <= size check.
    for (const load_case c : {load_case{10, 1}, {9, 2}, {7, 4}, {3, 8}, {SIZE_MAX, 1}, {SIZE_MAX - 1, 2},
                              {SIZE_MAX - 3, 4}, {SIZE_MAX - 7, 8}}) {
        SCOPED_TRACE(testing::Message() << c.offset << " width " << c.width);
        uint8_t b = 0xEE;
        uint16_t h = 0xEEEE;
        uint32_t w = 0xEEEEEEEEu;
        uint64_t q = 0xEEEEEEEEEEEEEEEEull;
        switch (c.width) {
            case 1: EXPECT_FALSE(v.u8(c.offset, b)); EXPECT_EQ(b, 0xEE); EXPECT_EQ(v.u8_or(c.offset, 7), 7); break;
            case 2: EXPECT_FALSE(v.u16(c.offset, h)); EXPECT_EQ(h, 0xEEEE); EXPECT_EQ(v.u16_or(c.offset, 7), 7); break;
            case 4: EXPECT_FALSE(v.u32(c.offset, w)); EXPECT_EQ(w, 0xEEEEEEEEu); EXPECT_EQ(v.u32_or(c.offset), 0u); break;
            default: EXPECT_FALSE(v.u64(c.offset, q)); EXPECT_EQ(q, 0xEEEEEEEEEEEEEEEEull); EXPECT_EQ(v.u64_or(c.offset), 0u);
        }
    }
    // The last loads that still fit.
    EXPECT_EQ(v.u16_or(8), 0x0A09);
    EXPECT_EQ(v.u64_or(2), 0x0A09080706050403ull);
}

TEST(ByteView, WindowsStayInside) {
    const byte_view v(bytes, sizeof bytes);
    byte_view w;
    ASSERT_TRUE(v.sub(4, 6, w));
    EXPECT_EQ(w.size(), 6u);
    EXPECT_EQ(w.u8_or(0), 0x05);
    EXPECT_FALSE(w.holds(0, 7));
    // 4 + 7 is 11, one past the end. The refused call must also empty w, which still held the
    // six-byte window.
    EXPECT_FALSE(v.sub(4, 7, w));
    EXPECT_TRUE(w.empty());
    // A start of 11 is refused even for zero bytes, while 10, exactly the end, gives a valid empty
    // window.
    EXPECT_FALSE(v.sub(11, 0, w));
    EXPECT_FALSE(v.sub(2, SIZE_MAX, w));
    EXPECT_TRUE(v.sub(10, 0, w));
    EXPECT_TRUE(w.empty());
    EXPECT_EQ(v.tail(8).size(), 2u);
    EXPECT_TRUE(v.tail(10).empty());
    EXPECT_TRUE(v.tail(SIZE_MAX).empty());
    EXPECT_EQ(v.head(3).size(), 3u);
    EXPECT_EQ(v.head(99).size(), 10u);
    EXPECT_TRUE(v.equals(1, "\x02\x03", 2));
    EXPECT_FALSE(v.equals(9, "\x0A\x0B", 2));
    // A null pointer is an empty view whatever size it is given.
    const byte_view none(nullptr, 100);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.u8_or(0, 3), 3);
}
