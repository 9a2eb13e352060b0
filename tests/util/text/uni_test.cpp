/*
 * Pins down how the uni conversions between UTF-8, UTF-16, code points and wide strings treat
 * valid, damaged and empty input. Two parameterized suites run one table row through several
 * sibling functions, so their differing failure results can be seen side by side: some keep the
 * prefix decoded so far, others return nothing. Single tests then cover the encoders, byte and
 * list helpers, byte order marks, block edges and length cuts. The expected wide strings need a
 * wchar_t of 32 bits, since one element holds values such as 0x1F600.
 */
#include "util/text/uni.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text_test_util.h"
#include "util/text/utf16_text.h"

using text_test::byte_vec;
using text_test::bytes;
using text_test::le_units;
using text_test::wide;

namespace {

// One row serves both kinds of function: decoded is the full text when ok is true and the prefix
// before the first bad sequence otherwise.
struct utf8_case {
    const char* name;
    std::string input;
    bool ok;
    std::wstring decoded;  // what utf8_to_wide leaves in its output
};

class Utf8Decode : public ::testing::TestWithParam<utf8_case> {};

// Starting from junk shows that the output is replaced even on failure. For 61 C3, utf8_to_wide
// returns false and leaves "a", utf8_to_code_points leaves one value, and to_wide and utf8_length
// give an empty string and 0.
TEST_P(Utf8Decode, Utf8ToWideKeepsPrefixAndToWideIsAllOrNothing) {
    const auto& c = GetParam();
    std::wstring out = L"junk";
    EXPECT_EQ(uni::utf8_to_wide(out, c.input), c.ok);
    EXPECT_EQ(out, c.decoded);
    EXPECT_EQ(uni::to_wide(c.input), c.ok ? c.decoded : std::wstring());
    std::vector<uint32_t> cps;
    EXPECT_EQ(uni::utf8_to_code_points(cps, c.input), c.ok);
    EXPECT_EQ(cps.size(), c.decoded.size());
    EXPECT_EQ(uni::utf8_length(c.input), c.ok ? static_cast<int32_t>(c.decoded.size()) : 0);
}

// Empty input counts as failure. The decoder checks structure and not the value: C0 80 gives 0, ED
// A0 80 gives the surrogate 0xD800, and F7 BF BF BF gives 0x1FFFFF, although that lies above
// Unicode. After a bad sequence it does not resume, so 61 E2 41 AC yields only "a".
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Decode,
    ::testing::Values(
        utf8_case{"empty", "", false, L""},
        utf8_case{"ascii", "abc", true, L"abc"},
        utf8_case{"two_byte", bytes("C3 A9"), true, wide({0xE9})},
        utf8_case{"three_byte", bytes("E2 82 AC"), true, wide({0x20AC})},
        utf8_case{"four_byte", bytes("F0 9F 98 80"), true, wide({0x1F600})},
        utf8_case{"truncated_two_byte", bytes("61 C3"), false, wide({0x61})},
        utf8_case{"lone_continuation", bytes("80"), false, L""},
        utf8_case{"continuation_after_text", bytes("61 62 BF"), false, L"ab"},
        utf8_case{"lead_F8", bytes("61 F8 80 80 80 80"), false, L"a"},
        utf8_case{"lead_FF", bytes("FF"), false, L""},
        utf8_case{"bad_continuation", bytes("61 E2 41 AC"), false, L"a"},
        utf8_case{"truncated_four_byte", bytes("F0 9F 98"), false, L""},
        utf8_case{"overlong_nul", bytes("C0 80"), true, wide({0})},
        utf8_case{"encoded_surrogate", bytes("ED A0 80"), true, wide({0xD800})},
        utf8_case{"above_unicode", bytes("F7 BF BF BF"), true, wide({0x1FFFFF})},
        utf8_case{"embedded_nul", std::string("a\0b", 3), true, wide({0x61, 0, 0x62})}),
    [](const auto& info) { return std::string(info.param.name); });

// The encoder is stricter than the decoder about range, since 0x110000 ends the output, yet it
// still writes a lone surrogate as three bytes.
TEST(UniToUtf8, StopsAtFirstValueOutsideUnicode) {
    EXPECT_EQ(uni::to_utf8(wide({0x61, 0x62, 0x110000, 0x63})), "ab");
    // On a signed 32-bit wchar_t this value is -1, so a range check made on the signed value would
    // let it through.
    EXPECT_EQ(uni::to_utf8(wide({0x61, 0xFFFFFFFF, 0x63})), "a");
    EXPECT_EQ(uni::to_utf8(wide({0xD800})), bytes("ED A0 80"));
    EXPECT_EQ(uni::to_utf8(std::wstring()), "");
    // Both sides of each change in length: 0x7F takes one byte and 0x80 two, 0x7FF two and 0x800
    // three, 0xFFFF three and 0x10000 four.
    EXPECT_EQ(uni::to_utf8(wide({0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF})),
              bytes("7F C2 80 DF BF E0 A0 80 EF BF BF F0 90 80 80 F4 8F BF BF"));
}

// Empty input must still clear the old text, or a reused string would carry the previous result.
TEST(UniToUtf8, OutParameterFormsClearFirst) {
    std::string out = "old";
    uni::to_utf8(out, std::wstring());
    EXPECT_EQ(out, "");
    out = "old";
    uni::to_utf8(out, L"x");
    EXPECT_EQ(out, "x");
    out = "old";
    uni::wide_to_utf8(out, std::wstring());
    EXPECT_EQ(out, "");
    uni::utf32_to_utf8(out, {0x41, 0x110000, 0x42});
    EXPECT_EQ(out, "A");
}

struct utf16_case {
    const char* name;
    std::vector<uint8_t> input;
    bool ok;
    std::string utf8;  // output of utf16_to_utf8 (prefix on failure)
};

class Utf16Decode : public ::testing::TestWithParam<utf16_case> {};

// The pointer and vector forms must agree and keep the prefix on failure, while utf16_to_wide and
// utf16_bytes_to_utf8 give an empty result.
TEST_P(Utf16Decode, Utf16ToUtf8) {
    const auto& c = GetParam();
    std::string out = "junk";
    EXPECT_EQ(uni::utf16_to_utf8(out, c.input.data(), static_cast<int32_t>(c.input.size())), c.ok);
    EXPECT_EQ(out, c.utf8);
    std::string out2;
    EXPECT_EQ(uni::utf16_to_utf8(out2, c.input), c.ok);
    EXPECT_EQ(out2, c.utf8);
    std::wstring w;
    bool wok = uni::utf16_to_wide(w, c.input);
    EXPECT_EQ(wok, c.ok);
    // The expected wide text is derived from the UTF-8 column; this works for the lone low
    // surrogate too, because to_wide accepts ED B0 80.
    EXPECT_EQ(w, c.ok ? uni::to_wide(c.utf8) : std::wstring());
    EXPECT_EQ(uni::utf16_bytes_to_utf8(c.input), c.ok ? c.utf8 : std::string());
}

// A high surrogate needs a low one after it, or decoding stops there; a low one on its own passes
// as three bytes. The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf16Decode,
    ::testing::Values(
        utf16_case{"ascii", le_units({0x41, 0x42}), true, "AB"},
        utf16_case{"pair", le_units({0xD83D, 0xDE00}), true, bytes("F0 9F 98 80")},
        utf16_case{"high_then_letter", le_units({0x41, 0xD83D, 0x41}), false, "A"},
        utf16_case{"high_last", le_units({0x41, 0xD83D}), false, "A"},
        utf16_case{"lone_low", le_units({0xDC00}), true, bytes("ED B0 80")},
        utf16_case{"nul_unit", le_units({0x0000}), true, std::string(1, '\0')},
        utf16_case{"max_pair", le_units({0xDBFF, 0xDFFF}), true, bytes("F4 8F BF BF")},
        utf16_case{"bmp_edges", le_units({0xD7FF, 0xE000, 0xFFFF}), true,
                   bytes("ED 9F BF EE 80 80 EF BF BF")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UniUtf16ToUtf8, OddCountIgnoresLastByte) {
    auto b = le_units({0x61, 0x62});
    b.push_back(0x63);
    std::string out;
    // Five bytes hold two whole units, and the last byte is dropped without an error.
    EXPECT_TRUE(uni::utf16_to_utf8(out, b.data(), 5));
    EXPECT_EQ(out, "ab");
}

// With 0 or 1 bytes the call fails and leaves the output alone, but a negative count clears it. A
// caller that reuses its string after a failure must know which case it had.
TEST(UniUtf16ToUtf8, ShortCountsLeaveOutputOrClearIt) {
    uint8_t b[2] = {0x41, 0};
    std::string out = "keep";
    EXPECT_FALSE(uni::utf16_to_utf8(out, b, 1));
    EXPECT_EQ(out, "keep");
    EXPECT_FALSE(uni::utf16_to_utf8(out, b, 0));
    EXPECT_EQ(out, "keep");
    EXPECT_FALSE(uni::utf16_to_utf8(out, b, -1));
    EXPECT_EQ(out, "");
    out = "keep";
    EXPECT_FALSE(uni::utf16_to_utf8(out, std::string("A")));
    EXPECT_EQ(out, "keep");
    EXPECT_FALSE(uni::utf16_to_utf8(out, std::vector<uint8_t>{0x41}));
    EXPECT_EQ(out, "keep");
}

TEST(UniUtf16ToUtf8, ReadsUnalignedBuffers) {
    // The first byte is filler, so the units start one byte into the array, where reading them
    // through a uint16_t pointer could be misaligned. The rest is 0x0061, 0xD83D, 0xDE00.
    uint8_t raw[7] = {0xEE, 0x61, 0x00, 0x3D, 0xD8, 0x00, 0xDE};
    std::string out;
    EXPECT_TRUE(uni::utf16_to_utf8(out, raw + 1, 6));
    EXPECT_EQ(out, "a" + bytes("F0 9F 98 80"));
}

TEST(UniUtf16ToWide, NulUnitAndShortInput) {
    std::wstring w = L"x";
    EXPECT_TRUE(uni::utf16_to_wide(w, byte_vec("00 00")));
    EXPECT_EQ(w, wide({0}));
    // Unlike utf16_to_utf8, the wide form clears its output when the input is shorter than one
    // unit.
    EXPECT_FALSE(uni::utf16_to_wide(w, byte_vec("41")));
    EXPECT_EQ(w, L"");
    auto odd = le_units({0x41});
    odd.push_back(0x42);
    EXPECT_TRUE(uni::utf16_to_wide(w, odd));
    EXPECT_EQ(w, L"A");
}

TEST(UniCodePoints, Utf16EncoderTable) {
    std::vector<uint16_t> u;
    // 0x10000 is the first value that needs a pair. For 0x10FFFF the offset is 0xFFFFF, whose two
    // 10-bit halves give 0xDBFF and 0xDFFF.
    EXPECT_TRUE(uni::code_points_to_utf16(u, {0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x10FFFF}));
    EXPECT_EQ(u, (std::vector<uint16_t>{0xD7FF, 0xE000, 0xFFFF, 0xD800, 0xDC00, 0xDBFF, 0xDFFF}));
    // The encoder refuses surrogate values and keeps the units written before them.
    EXPECT_FALSE(uni::code_points_to_utf16(u, {0x41, 0xD800, 0x42}));
    EXPECT_EQ(u, (std::vector<uint16_t>{0x41}));
    EXPECT_FALSE(uni::code_points_to_utf16(u, {0x110000}));
    EXPECT_TRUE(u.empty());
    EXPECT_FALSE(uni::code_points_to_utf16(u, {}));
}

TEST(UniCodePoints, Utf16DecoderForms) {
    std::vector<uint32_t> cps;
    // The last unit is a low surrogate without a partner and is passed through as its own code
    // point.
    EXPECT_TRUE(uni::utf16_to_code_points(cps, std::vector<uint16_t>{0x41, 0xD83D, 0xDE00, 0xDC00}));
    EXPECT_EQ(cps, (std::vector<uint32_t>{0x41, 0x1F600, 0xDC00}));
    EXPECT_FALSE(uni::utf16_to_code_points(cps, std::vector<uint16_t>{0x41, 0xD83D}));
    EXPECT_EQ(cps, (std::vector<uint32_t>{0x41}));
    EXPECT_FALSE(uni::utf16_to_code_points(cps, std::vector<uint16_t>{}));
    EXPECT_TRUE(uni::utf16_to_code_points(cps, le_units({0x20AC})));
    EXPECT_EQ(cps, (std::vector<uint32_t>{0x20AC}));
    // The byte form refuses an odd size outright and clears the output, where utf16_to_utf8 would
    // ignore the extra byte.
    EXPECT_FALSE(uni::utf16_to_code_points(cps, byte_vec("AC 20 00")));  // odd
    EXPECT_TRUE(cps.empty());
}

TEST(UniUtf8ToUtf16, BothForms) {
    std::vector<uint16_t> u;
    EXPECT_TRUE(uni::utf8_to_utf16(u, bytes("61 F0 9F 98 80")));
    EXPECT_EQ(u, (std::vector<uint16_t>{0x61, 0xD83D, 0xDE00}));
    EXPECT_FALSE(uni::utf8_to_utf16(u, bytes("ED A0 80")));  // decodes, cannot encode
    EXPECT_FALSE(uni::utf8_to_utf16(u, std::string()));
    EXPECT_TRUE(uni::utf8_to_utf16(u, byte_vec("C3 A9")));
    EXPECT_EQ(u, (std::vector<uint16_t>{0xE9}));
    EXPECT_FALSE(uni::utf8_to_utf16(u, byte_vec("C3")));
    EXPECT_TRUE(u.empty());
}

TEST(UniUnits, BytesToUnitsAndBack) {
    std::vector<uint16_t> u{9, 9};
    uint8_t b3[3] = {0x34, 0x12, 0x99};
    // The low byte comes first, so 34 12 makes 0x1234, and the third byte is no whole unit.
    uni::bytes_to_utf16_units(u, b3, 3);
    EXPECT_EQ(u, (std::vector<uint16_t>{0x1234}));
    uni::bytes_to_utf16_units(u, b3, 1);
    EXPECT_TRUE(u.empty());
    u = {7};
    // A null pointer or a count of zero leaves the old units in place, while a single byte or an
    // empty vector clears them.
    uni::bytes_to_utf16_units(u, nullptr, 4);
    EXPECT_EQ(u, (std::vector<uint16_t>{7}));
    uni::bytes_to_utf16_units(u, b3, 0);
    EXPECT_EQ(u, (std::vector<uint16_t>{7}));
    uni::bytes_to_utf16_units(u, std::vector<uint8_t>{});
    EXPECT_TRUE(u.empty());
    // Units are copied one to one in both directions: surrogates are not joined, and 0x1F600 is
    // cut to its low 16 bits, 0xF600, instead of becoming a pair.
    EXPECT_EQ(uni::to_wide(std::vector<uint16_t>{0xD83D, 0x41}), wide({0xD83D, 0x41}));
    EXPECT_EQ(uni::wide_to_units(wide({0x1F600, 0x41})), (std::vector<uint16_t>{0xF600, 0x41}));
}

TEST(UniUtf16Bytes, Utf8BytesForm) {
    std::vector<uint8_t> out{1};
    EXPECT_TRUE(uni::utf16_to_utf8_bytes(out, le_units({0x41, 0xE9})));
    EXPECT_EQ(out, byte_vec("41 C3 A9"));
    EXPECT_FALSE(uni::utf16_to_utf8_bytes(out, le_units({0xD800})));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(uni::utf16_to_utf8_bytes(out, byte_vec("41")));
}

// Each input keeps its place in the result: a string that fails leaves its decoded prefix, perhaps
// empty, and the call still returns true. Only an empty list gives false.
TEST(UniLists, ToUtf8ListAndToWideList) {
    std::vector<std::string> n{"old"};
    EXPECT_FALSE(uni::to_utf8_list(n, {}));
    EXPECT_TRUE(n.empty());
    EXPECT_TRUE(uni::to_utf8_list(n, {L"", wide({0x61}), wide({0x62, 0x110000, 0x63})}));
    EXPECT_EQ(n, (std::vector<std::string>{"", "a", "b"}));
    std::vector<std::wstring> w{L"old"};
    EXPECT_FALSE(uni::to_wide_list(w, {}));
    EXPECT_TRUE(w.empty());
    EXPECT_TRUE(uni::to_wide_list(w, {bytes("61"), bytes("C3"), bytes("62 C3")}));
    EXPECT_EQ(w, (std::vector<std::wstring>{L"a", L"", L"b"}));
}

TEST(UniBytes, StringsLatin1AndConvertIntoList) {
    std::vector<uint8_t> v{5};
    EXPECT_FALSE(uni::string_to_bytes(v, ""));
    EXPECT_TRUE(v.empty());
    EXPECT_TRUE(uni::string_to_bytes(v, std::string("a\0b", 3)));
    EXPECT_EQ(v, byte_vec("61 00 62"));
    EXPECT_EQ(uni::bytes_to_string(v), std::string("a\0b", 3));
    EXPECT_EQ(uni::bytes_to_string({}), "");

    std::string out = "x";
    EXPECT_TRUE(uni::latin1_to_utf8(out, bytes("E9")));
    EXPECT_EQ(out, bytes("C3 A9"));
    // Bytes from 0x80 up take two bytes: 0xFF gives C0 | 3 = C3 and 80 | 3F = BF.
    EXPECT_TRUE(uni::latin1_to_utf8(out, bytes("41 80 FF")));
    EXPECT_EQ(out, bytes("41 C2 80 C3 BF"));
    EXPECT_FALSE(uni::latin1_to_utf8(out, ""));
    EXPECT_EQ(out, "");

    // The result ends with a zero byte that the input does not have.
    EXPECT_TRUE(uni::convert_into_list(v, wide({0x61, 0x2F, 0x62})));
    EXPECT_EQ(v, byte_vec("61 2F 62 00"));
    EXPECT_FALSE(uni::convert_into_list(v, L""));
    EXPECT_TRUE(v.empty());
}

TEST(UniBom, EachMarkAppendsWithoutClearing) {
    struct bom {
        std::vector<uint8_t>& (*fn)(std::vector<uint8_t>&);
        const char* hex;
    };
    const bom table[] = {
        {uni::add_bom_utf8, "EF BB BF"},       {uni::add_bom_utf16le, "FF FE"},
        {uni::add_bom_utf16be, "FE FF"},       {uni::add_bom_utf32le, "FF FE 00 00"},
        {uni::add_bom_utf32be, "00 00 FE FF"}, {uni::add_bom_utf7, "2B 2F 76"},
        {uni::add_bom_utf_ebcdic, "DD 73 66 73"}, {uni::add_bom_scsu, "0E FE FF"},
        {uni::add_bom_bocu1, "FB EE 28"},
    };
    for (const auto& b : table) {
        std::vector<uint8_t> v;
        std::vector<uint8_t>& r = b.fn(v);
        EXPECT_EQ(&r, &v);
        // The second call on the same vector shows that the mark is added to the contents and does
        // not replace them.
        b.fn(v);
        auto once = byte_vec(b.hex);
        auto twice = once;
        twice.insert(twice.end(), once.begin(), once.end());
        EXPECT_EQ(v, twice) << b.hex;
    }
}

TEST(UniLocale, InstanceStartsZeroed) {
    EXPECT_EQ(uni::utf8_locale_instance.m_field1, 0);
    EXPECT_EQ(uni::utf8_locale_instance.m_field2, 0);
}

}  // namespace

// The conversions take the ASCII run at the start in blocks; a non-ASCII
// character at every place around the block edges must come out the same
// as one character at a time.
TEST(UniAsciiRuns, NonAsciiAtEveryPlaceAroundBlockEdges) {
    // The lengths lie around multiples of 4, 8 and 16, and 33 leaves one character after several
    // whole blocks.
    for (size_t length : {1u, 3u, 4u, 7u, 8u, 9u, 15u, 16u, 17u, 33u}) {
        // The last round, at == length, puts in no accent and so covers the pure ASCII run.
        for (size_t at = 0; at <= length; ++at) {
            SCOPED_TRACE("length " + std::to_string(length) + ", non-ASCII at " + std::to_string(at));
            // "é" (U+00E9) at `at` (none when at == length), ASCII elsewhere.
            std::wstring w;
            std::string utf8;
            std::vector<uint16_t> units;
            for (size_t k = 0; k < length; ++k) {
                const wchar_t c = k == at ? L'\u00e9' : static_cast<wchar_t>('a' + k % 26);
                w += c;
                units.push_back(static_cast<uint16_t>(c));
                if (k == at) {
                    utf8 += "\xC3\xA9";
                } else {
                    utf8 += static_cast<char>(c);
                }
            }
            EXPECT_EQ(uni::to_utf8(w), utf8);
            std::wstring back;
            EXPECT_TRUE(uni::utf8_to_wide(back, utf8));
            EXPECT_EQ(back, w);
            std::vector<uint8_t> le;
            for (uint16_t u : units) {
                le.push_back(static_cast<uint8_t>(u));
                le.push_back(static_cast<uint8_t>(u >> 8));
            }
            std::string from16;
            EXPECT_TRUE(uni::utf16_to_utf8(from16, le));
            EXPECT_EQ(from16, utf8);
            // Adds a NUL unit; the count passed includes it, but the returned 2 * length does not.
            le.push_back(0);
            le.push_back(0);
            std::string nul_ended;
            EXPECT_EQ(utf16_to_string(le.data(), nul_ended, static_cast<int32_t>(le.size()), false),
                      static_cast<int32_t>(2 * length));
            EXPECT_EQ(nul_ended, utf8);
        }
    }
    // A unit whose high byte is set but whose low byte looks like ASCII.
    const std::vector<uint8_t> high = {'a', 0, 'b', 0, 0x41, 0x01, 'c', 0, 'd', 0, 0, 0};
    std::string out;
    utf16_to_string(high.data(), out, static_cast<int32_t>(high.size()), false);
    // The literal is split because "c" and "d" are hex digits and would be taken into the \x81
    // escape. 0x0141 encodes as C5 81.
    EXPECT_EQ(out, "ab\xC5\x81" "cd");
}

// A cut of at most n bytes ends before a character that does not fit whole:
// two-, three- and four-byte characters across the cut, and text that fits
// or is cut at a character's end, kept as it is.
TEST(UniUtf8Cut, NeverInsideACharacter) {
    const std::string e_acute = "\xC3\xA9", cjk = "\xE6\x96\x87", emoji = "\xF0\x9F\x98\x80";
    std::string cjk70;
    for (int i = 0; i < 70; ++i) cjk70 += cjk;
    const struct {
        std::string text;
        size_t max, kept;
    } cases[] = {
        {std::string(199, 'a') + e_acute + "bbbbbbbbbb.txt", 200, 199},
        {std::string(198, 'a') + e_acute + "b", 200, 200},
        {cjk70 + ".txt", 200, 198},
        {cjk70, 201, 201},
        {std::string(197, 'a') + emoji, 200, 197},
        {std::string(197, 'a') + emoji, 201, 201},
        {"short", 200, 5},
        {"", 0, 0},
        {cjk, 2, 0},
        {"abc", 0, 0},
    };
    // The function gives a length and leaves the cutting to the caller. With 70 three-byte
    // characters and a limit of 200, 66 fit whole, which is 198 bytes; a first character that is
    // too long gives 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.text.size()) + " bytes cut at " + std::to_string(c.max));
        EXPECT_EQ(uni::utf8_cut_length(c.text, c.max), c.kept);
    }
}
