/*
 * Compares the text that the hex viewer and the hex dumper write, character for character, with
 * expected strings. A viewer line holds an offset, up to sixteen byte values with a wider gap
 * after the eighth, and the characters, which start at the same column however short the line is.
 * The same layout is reached through a stream, a string and a variant that calls back per line.
 * The dumper either joins byte pairs or picks out readable ASCII and UTF-16LE runs.
 */
#include "util/hexview/hex_view.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

TEST(HexView, SixteenBytesLineLayout) {
    std::vector<uint8_t> b;
    for (uint8_t c = 0x41; c <= 0x50; ++c) b.push_back(c);
    std::ostringstream os;
    hex_view_buffer(b.data(), 16, os, 0, 0x1230);
    EXPECT_EQ(os.str(), "0000 1230:  41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50  ABCDEFGHIJKLMNOP\n");
}

TEST(HexView, ShortSecondLineIsPaddedToTheCharacterColumn) {
    std::vector<uint8_t> b(20);
    // Byte 17 is the second of the second line, and 0x7F is shown as a dot. The others count on
    // from 'a', so the line reads q (0x71), dot, s, t.
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i == 17 ? 0x7F : 'a' + i);
    std::ostringstream os;
    hex_view_buffer(b.data(), 20, os, 0, 0x7C00);
    EXPECT_EQ(os.str(),
              "0000 7c00:  61 62 63 64 65 66 67 68  69 6a 6b 6c 6d 6e 6f 70  abcdefghijklmnop\n"
              "0000 7c10:  71 7f 73 74                                       q.st\n");
}

TEST(HexView, StartIndexAndNineByteLine) {
    std::vector<uint8_t> b(13, 0x00);
    std::ostringstream os;
    // Index 4 up to the end at 13 gives nine bytes. The offset 0x10 labels the first byte shown,
    // not the start of the buffer, so the line says 0010 and not 0014.
    hex_view_buffer(b.data(), 13, os, 4, 0x10);
    // Seven missing bytes at three columns each make the 21 blanks.
    EXPECT_EQ(os.str(), "0000 0010:  00 00 00 00 00 00 00 00  00" + std::string(1 + 21 + 1, ' ') + ".........\n");
}

TEST(HexView, UpperOffsetGroupsUseOnlyNeededDigits) {
    const uint8_t b[1] = {0x20};
    const struct {
        uint64_t offset;
        const char* prefix;
    } rows[] = {
        {0x100000000ull, "1 0000 0000:  "},
        {0xAB00000010ull, "ab 0000 0010:  "},
        {0x123400000000ull, "1234 0000 0000:  "},
        {0x0001000200030004ull, "0001 0002 0003 0004:  "},
    };
    // The third group drops its leading zeros while the top group is zero (ab 0000 0010). Once the
    // top group is in use, both are written with four digits (0001 0002 ...).
    for (const auto& r : rows) {
        std::string out;
        hex_view_to_string(out, b, 0, 1, r.offset, true);
        // Fifteen missing bytes take 45 columns and the middle gap one more, hence 46. The last
        // blank before the newline is the byte 0x20 itself.
        EXPECT_EQ(out, std::string(r.prefix) + "20" + std::string(1 + 46 + 1, ' ') + " \n") << r.prefix;
    }
    std::string out;
    hex_view_to_string(out, b, 0, 1, 0, false);
    EXPECT_EQ(out, "20" + std::string(48, ' ') + " \n");
}

TEST(HexView, CallbackPerLineAndEmptyInputs) {
    std::vector<uint8_t> b(40, 1);
    // The lambda captures nothing, yet it can reach a static local. Being static, the vector
    // outlives one run of the test, so it is cleared before use.
    static std::vector<uint64_t> calls;
    calls.clear();
    std::string out;
    hex_view_buffer_text(b.data(), 40, out, 0, 0, [](uint64_t ctx, uint64_t start, uint64_t end) {
        calls.push_back(ctx);
        calls.push_back(start);
        calls.push_back(end);
    }, 7);
    // Forty bytes make lines at 0, 16 and 32. Each call passes the context 7, the start of its
    // line and the end of the whole range, not of the line.
    EXPECT_EQ(calls, (std::vector<uint64_t>{7, 0, 40, 7, 16, 40, 7, 32, 40}));

    std::ostringstream os;
    hex_view_buffer(nullptr, 10, os, 0, 0);
    hex_view_buffer(b.data(), 0, os, 0, 0);
    hex_view_buffer(b.data(), 40, os, 40, 0);
    EXPECT_EQ(os.str(), "");
}

TEST(HexView, SizeLimitMessage) {
    // The message path looks at no byte of the buffer.
    const uint8_t one = 0;
    std::ostringstream os;
    hex_view_buffer(&one, 0x1000001, os, 0, 0);
    EXPECT_EQ(os.str(), "size to big to output: size 0x1000001\n");
}

TEST(HexDump, PairsWithoutStrings) {
    const uint8_t b[] = {0x01, 0xab, 0xff};
    std::ostringstream os;
    EXPECT_TRUE(hex_dump(os, b, 3, false, 5, ","));
    EXPECT_EQ(os.str(), "01 ab ff");
    os << 255;  // the stream is left in hexadecimal
    EXPECT_EQ(os.str(), "01 ab ffff");
    std::ostringstream none;
    EXPECT_FALSE(hex_dump(none, nullptr, 3, false, 5, ","));
    EXPECT_FALSE(hex_dump(none, b, 0, false, 5, ","));
    EXPECT_EQ(none.str(), "");
}

TEST(HexDump, StringsInOffsetOrder) {
    // A UTF-16LE run at 2, an ASCII run at 20, a TAB-broken ASCII run too short on each side.
    std::vector<uint8_t> b = {0xFF, 0xFF};
    // Each letter takes two bytes, so "Hello" fills 2 to 11, the 0xFF bytes 12 to 19, "world!" 20
    // to 25 and the TAB-broken text 27 to 33. The slices below rely on these positions.
    for (char c : std::string("Hello")) b.insert(b.end(), {uint8_t(c), 0});
    b.insert(b.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    for (char c : std::string("world!")) b.push_back(uint8_t(c));
    b.push_back(0);
    for (char c : std::string("abc\tdef")) b.push_back(uint8_t(c));
    b.push_back(0xFF);
    std::ostringstream os;
    EXPECT_TRUE(hex_dump(os, b.data(), uint32_t(b.size()), true, 5, " | "));
    EXPECT_EQ(os.str(), "Hello | world!");

    std::ostringstream only_ascii;
    EXPECT_TRUE(hex_dump(only_ascii, b.data() + 20, 7, true, 5, "|"));
    EXPECT_EQ(only_ascii.str(), "world!");

    std::ostringstream short_buffer, no_runs;
    EXPECT_FALSE(hex_dump(short_buffer, b.data(), 4, true, 5, "|"));  // below the minimum length
    EXPECT_FALSE(hex_dump(no_runs, b.data() + 27, 8, true, 5, "|"));  // "abc" TAB "def": no run of 5
    EXPECT_EQ(short_buffer.str() + no_runs.str(), "");
}
