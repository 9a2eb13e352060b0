/*
 * Checks random bytes, strings and words by the properties every draw must have, such as length,
 * range and character set, since the values themselves cannot be predicted. Loops repeat the draws
 * to make a rare value outside the bounds more likely to appear.
 */
#include "util/kv/random_values.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace {

// Also true for an empty string, so it says nothing about length.
bool all_of(const std::string& s, const char* set)
{
    return s.find_first_not_of(set) == std::string::npos;
}

TEST(RandomValues, ByteBoundsInEitherOrder)
{
    std::set<uint32_t> seen;
    for (int i = 0; i < 500; ++i) {
        uint32_t a = random_byte(9, 3), b = random_byte(3, 9);
        EXPECT_GE(a, 3u);
        EXPECT_LE(a, 9u);
        EXPECT_GE(b, 3u);
        EXPECT_LE(b, 9u);
        seen.insert(a);
        EXPECT_EQ(random_byte(5, 5), 5u);
        EXPECT_LE(random_byte(0, 255), 255u);
        // Only the low byte of a bound counts: 0x105 becomes 5.
        EXPECT_EQ(random_byte(0x105, 0x105), 5u);  // taken as bytes
    }
    // Seven values are possible, so 500 draws that show three or fewer point to a stuck generator,
    // not to chance.
    EXPECT_GT(seen.size(), 3u);
}

TEST(RandomValues, Strings)
{
    for (int i = 0; i < 50; ++i) {
        std::string p = random_printable_string(40);
        EXPECT_EQ(p.size(), 40u);
        for (char c : p) EXPECT_TRUE(c >= '!' && c <= '~');
        std::string h = random_hex_string(8);
        EXPECT_EQ(h.size(), 8u);
        EXPECT_TRUE(all_of(h, "0123456789abcdef")) << h;
        std::string a = random_alnum_string(30);
        EXPECT_EQ(a.size(), 30u);
        EXPECT_TRUE(all_of(a, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) << a;
        std::string u = random_upper_string(12);
        EXPECT_TRUE(all_of(u, "ABCDEFGHIJKLMNOPQRSTUVWXYZ")) << u;
        std::string d3 = random_digit_string(3);
        int n = std::atoi(d3.c_str());
        // The first digit is never zero, so three digits give at least 100.
        EXPECT_GE(n, 100);
        EXPECT_LE(n, 999);
        // Length 0 still gives one digit here, while the other string makers return an empty
        // string for it.
        std::string d0 = random_digit_string(0);
        ASSERT_EQ(d0.size(), 1u);
        EXPECT_TRUE(d0[0] >= '1' && d0[0] <= '9');
    }
    EXPECT_EQ(random_printable_string(0), "");
    EXPECT_EQ(random_hex_string(-3), "");
    EXPECT_EQ(random_alnum_string(0), "");
    EXPECT_EQ(random_upper_string(-1), "");
}

TEST(RandomValues, Word)
{
    std::set<uint32_t> seen;
    for (int i = 0; i < 20; ++i) seen.insert(random_u32());
    EXPECT_GT(seen.size(), 1u);
}

}  // namespace
