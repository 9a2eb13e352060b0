/*
 * Exercises small free functions for byte swapping, comparing, little-endian reading, UTF-16 text,
 * NetBIOS names, table measuring and system names. The functions share no state, so the tests can
 * run in any order. Most of the cases sit on limits: null pointers, zero lengths, the last valid
 * index, one unit over a cap. Several functions report through both a bool and reference
 * arguments, and both are checked.
 */
#include "util/bytes/primitives.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <map>
#include <vector>

TEST(Primitives, SwapsSplitsJoins) {
    EXPECT_EQ(swap_bytes16(0x1122), 0x2211);
    EXPECT_EQ(swap_bytes32(0x11223344u), 0x44332211u);
    EXPECT_EQ(swap_bytes64(0x0102030405060708ull), 0x0807060504030201ull);
    uint32_t out = 0;
    EXPECT_TRUE(swap_bytes32_to(0x11223344u, out));
    EXPECT_EQ(out, 0x44332211u);
    uint32_t hi = 0, lo = 0;
    split_u64(0x0102030405060708ull, hi, lo);
    EXPECT_EQ(hi, 0x01020304u);
    EXPECT_EQ(lo, 0x05060708u);
    uint64_t joined = 0;
    // The joined value is returned and also stored through the third argument; 1 and 2 give
    // 0x0000000100000002.
    EXPECT_EQ(join_u64(1, 2, joined), (1ull << 32) + 2);
    EXPECT_EQ(joined, (1ull << 32) + 2);
    EXPECT_EQ(join_u64(0xFFFFFFFF00000001ull, 0, joined), 1ull << 32);  // only the low half of high
}

TEST(Primitives, FirstMismatch) {
    EXPECT_EQ(first_mismatch("abc", "abd", 3), 2u);
    // All ones means that no difference was found in the compared length: the strings differ at
    // index 2, outside the first two bytes. A null pointer or a zero length gives 0 instead, so 0
    // does not prove that the first bytes differ.
    EXPECT_EQ(first_mismatch("abc", "abd", 2), ~uint64_t(0));
    EXPECT_EQ(first_mismatch(nullptr, "abd", 2), 0u);
    EXPECT_EQ(first_mismatch("abc", "abd", 0), 0u);
}

TEST(Primitives, Less16BytesIsStoredByteOrder) {
    uint8_t a[16] = {}, b[16] = {};
    EXPECT_FALSE(less_16_bytes(a, b));  // equal
    // The difference is in the last byte, so a comparison that stopped after the first eight would
    // still call the blocks equal.
    b[15] = 1;
    EXPECT_TRUE(less_16_bytes(a, b));
    EXPECT_FALSE(less_16_bytes(b, a));
    a[0] = 0x80;  // unsigned: 0x80 sorts above 0x00 whatever follows
    EXPECT_FALSE(less_16_bytes(a, b));
    EXPECT_TRUE(less_16_bytes(b, a));

    // Maps keyed by the block follow the stored bytes, not the GUID text:
    // 48465300-... is stored 00 53 46 48, BC13C2FF-... is stored FF C2 13 BC.
    const uint8_t apple[16] = {0x00, 0x53, 0x46, 0x48, 0, 0, 0xAA, 0x11, 0xAA, 0x11, 0x00, 0x30, 0x65, 0x43, 0xEC, 0xAC};
    const uint8_t linux_home[16] = {0xFF, 0xC2, 0x13, 0xBC, 0xE6, 0x59, 0x62, 0x42, 0xA3, 0x52, 0xB2, 0x75, 0xFD, 0x6F, 0x71, 0x72};
    const uint8_t basic[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44, 0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
    std::map<_16_byte_block, int> m;
    _16_byte_block k;
    load_16_bytes(k, linux_home);
    m[k] = 3;
    load_16_bytes(k, apple);
    m[k] = 1;
    load_16_bytes(k, basic);
    m[k] = 2;
    std::vector<int> order;
    for (auto& e : m) order.push_back(e.second);
    // The map iterates in key order, decided here by the first stored bytes 00, A2 and FF. Signed
    // bytes would put A2 and FF before 00 and give 2, 3, 1.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(Primitives, LittleEndianReadAndWordSum) {
    const uint8_t b3[] = {1, 2, 3};
    EXPECT_EQ(read_le_uint(b3, 3), 0x030201u);
    uint8_t b12[12];
    for (int i = 0; i < 12; ++i) b12[i] = uint8_t(i + 1);
    // Twelve bytes do not fit in 64 bits: the first eight make the value and bytes 9 to 12 are
    // ignored.
    EXPECT_EQ(read_le_uint(b12, 12), 0x0807060504030201ull);
    EXPECT_EQ(read_le_uint(b12, 0), 0u);
    EXPECT_EQ(read_le_uint(b12, -1), 0u);
    EXPECT_EQ(read_le_uint(nullptr, 4), 0u);

    EXPECT_EQ(sum_u64_words(b12, 8), 0x0807060504030201ull);
    // The ninth byte has no full word of its own, so it is added as a zero-extended value, here 9.
    EXPECT_EQ(sum_u64_words(b12, 9), 0x0807060504030201ull + 9);
    const uint8_t ff[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2};
    // 0xFFFFFFFFFFFFFFFF + 2 is 2^64 + 1, of which 64 bits keep 1.
    EXPECT_EQ(sum_u64_words(ff, 16), 1u);  // wraps
    EXPECT_EQ(sum_u64_words(nullptr, 8), 0u);
    EXPECT_EQ(sum_u64_words(ff, 0), 0u);
}

TEST(Primitives, RemoveAtAndHexDigit) {
    uint64_t v[4] = {10, 20, 30, 40};
    uint32_t n = 4;
    EXPECT_TRUE(remove_at(1, n, v));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(v[0], 10u);
    EXPECT_EQ(v[1], 30u);
    EXPECT_EQ(v[2], 40u);
    // Index 2 is the last of three elements, so nothing has to move and the count drops to 2. The
    // same index is then out of range and leaves the count alone.
    EXPECT_TRUE(remove_at(2, n, v));
    EXPECT_EQ(n, 2u);
    EXPECT_FALSE(remove_at(2, n, v));
    EXPECT_FALSE(remove_at(-1, n, v));
    EXPECT_EQ(n, 2u);

    // 0x100 + 'a' passes because bits above the low byte do not count.
    for (int c : {int('0'), int('9'), int('a'), int('f'), int('A'), int('F'), 0x100 + 'a'}) EXPECT_TRUE(is_hex_digit(c)) << c;
    for (int c : {int('g'), int('G'), int('/'), int(':'), int(' '), 0}) EXPECT_FALSE(is_hex_digit(c)) << c;
}

TEST(Primitives, Utf16LengthsAndLineEnds) {
    std::vector<uint16_t> t(513, 'a');
    t.push_back(0);
    // A text over the cap gives 0, not a length cut to 512, so callers cannot tell it from an
    // empty or null one by the result.
    EXPECT_EQ(utf16_length_max512(t.data()), 0u);  // 513 units
    EXPECT_EQ(utf16_length_z(t.data()), 513u);
    t[512] = 0;
    EXPECT_EQ(utf16_length_max512(t.data()), 512u);
    EXPECT_EQ(utf16_length_max512(nullptr), 0u);
    EXPECT_EQ(utf16_length_z(nullptr), 0u);

    // The expected kinds are 1 for CR LF, 2 for CR, 3 for LF, 4 for LF CR, 6 for a mixture and 7
    // for no line end. The pair is matched before its parts: "\r\n\n" is one CR LF and one LF,
    // hence 6.
    const struct {
        std::string text;
        uint32_t kind;
    } kinds[] = {{"a\r\nb\r\n", 1}, {"a\nb\r\n", 6}, {"a\n", 3}, {"abc", 7}, {"a\rb\r", 2},
                 {"a\n\rb\n\r", 4}, {"a\r", 2},      {"", 7},    {"\r\n\n", 6}};
    for (const auto& k : kinds) {
        EXPECT_EQ(line_ending_kind(reinterpret_cast<const uint8_t*>(k.text.data()), uint32_t(k.text.size())), k.kind)
            << k.text;
        std::vector<uint16_t> u(k.text.begin(), k.text.end());
        // The wide form takes its length in bytes, not units, hence the doubling.
        EXPECT_EQ(line_ending_kind_utf16(u.data(), uint32_t(u.size() * 2)), k.kind) << k.text;
    }

    const uint16_t abc[] = {'a', 'b', '\n', 'c'};
    const uint16_t* p = abc;
    uint32_t n = 4;
    // The pointer moves past the line feed and the count falls by the same three units, from 4 to
    // 1, so the two stay in step.
    EXPECT_TRUE(skip_line_utf16(p, n));
    EXPECT_EQ(p, abc + 3);
    EXPECT_EQ(n, 1u);
    const uint16_t crlf[] = {'x', '\r', '\n', 'y'};
    p = crlf;
    n = 4;
    EXPECT_TRUE(skip_line_utf16(p, n));
    EXPECT_EQ(*p, 'y');
    const uint16_t lone_cr[] = {'x', '\r', '\n'};
    p = lone_cr;
    n = 2;  // the CR LF pair does not lie inside the count
    EXPECT_FALSE(skip_line_utf16(p, n));
    EXPECT_EQ(p, lone_cr);
    EXPECT_EQ(n, 2u);
}

TEST(Primitives, NetbiosAndTableMeasures) {
    char out[32];
    EXPECT_TRUE(encode_netbios_name(reinterpret_cast<const uint8_t*>("AB"), 2, 0x20, out));
    std::string pad;
    // A name is padded with spaces to 15 bytes and the suffix byte makes 16; each byte becomes two
    // letters, 'A' plus each half. 'A' is 0x41, giving "EB", and a space is 0x20, giving "CA". Two
    // letters of name leave 13 spaces.
    for (int i = 0; i < 13; ++i) pad += "CA";
    EXPECT_EQ(std::string(out, 32), "EBEC" + pad + "CA");
    EXPECT_TRUE(encode_netbios_name(nullptr, 0, 0x1B, out));
    // No name means 15 spaces, 13 from pad and two more, then the suffix 0x1B as "BL".
    EXPECT_EQ(std::string(out, 32), pad + "CACABL");
    EXPECT_FALSE(encode_netbios_name(reinterpret_cast<const uint8_t*>("0123456789abcdef"), 16, 0, out));

    uint32_t lines = 0;
    int32_t longest = -1;
    EXPECT_TRUE(text_line_stats(lines, longest, "ab\nabcd\n"));
    // Text after the last line feed counts as a line even when it is empty, which is why empty
    // text has one line too.
    EXPECT_EQ(lines, 3u);
    EXPECT_EQ(longest, 4);
    EXPECT_TRUE(text_line_stats(lines, longest, ""));
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(longest, 0);

    std::vector<uint32_t> widths = {9};
    EXPECT_FALSE(column_widths(widths, {}));
    EXPECT_TRUE(widths.empty());
    // Rows may differ in length, and each column takes its longest cell: the first is the largest
    // of 1, 2 and 0.
    EXPECT_TRUE(column_widths(widths, {{"a", "bbb"}, {"cc"}, {"", "", "dddd"}}));
    EXPECT_EQ(widths, (std::vector<uint32_t>{2, 3, 4}));
    widths.clear();
    // The last argument caps a width, so the nine-character cell counts as 5.
    EXPECT_TRUE(update_column_widths(widths, {"abc", "abcdefghi"}, 5));
    EXPECT_EQ(widths, (std::vector<uint32_t>{3, 5}));
    // Widths grow but do not shrink: 1 and 2 leave 3 and 5 in place, and the third cell adds a
    // column.
    EXPECT_TRUE(update_column_widths(widths, {"a", "ab", "xyz"}, 5));
    EXPECT_EQ(widths, (std::vector<uint32_t>{3, 5, 3}));
    EXPECT_FALSE(update_column_widths(widths, {}, 5));
}

TEST(Primitives, SystemQueries) {
    std::wstring path = executable_path_wide();
    ASSERT_FALSE(path.empty());
    // The path must contain test_util, so renaming the test executable breaks this check.
    EXPECT_NE(path.find(L"test_util"), std::wstring::npos);
    std::string host = host_name();
    EXPECT_FALSE(host.empty());
    char buf[256] = {};
    // The buffer starts zeroed and its last byte is withheld from the call, so the name is
    // terminated even if it fills the rest.
    if (gethostname(buf, sizeof buf - 1) == 0) {
        EXPECT_EQ(host, buf);
    }
}
