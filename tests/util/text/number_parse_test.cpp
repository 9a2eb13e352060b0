/*
 * Pins down how a family of text-to-number parsers treats prefixes, blanks, signs, trailing text,
 * overflow and null. The parsers look alike but differ on purpose-relevant points: some write zero
 * when they refuse, others leave the output alone, and some rewrite their string argument. Output
 * variables are therefore preset to odd values, so that a value written by the call can be told
 * from one left untouched. Later tests cover byte lists, GUID text, byte patterns and tokens,
 * where several calls append to or build on the contents left by an earlier one.
 */
#include "util/text/number_parse.h"

#include <gtest/gtest.h>

#include <cstring>

#include "util/text/number_text.h"
#include "text_test_util.h"

using text_test::byte_vec;

namespace {

// For refused text, value is what the output must hold afterwards, which is 0 in this table
// because parse_uint overwrites it even when it fails.
struct uint_case {
    const char* text;
    bool ok;
    uint32_t value;
};

TEST(ParseUint, Table) {
    // An x switches to hex and an o to octal, and the digits are taken from behind that letter:
    // 1x10 gives 16 and o17 gives 1 * 8 + 7 = 15. A single quoted character gives its unsigned
    // byte value, so '\xe9' is 233 and not negative. A minus wraps modulo 2^32, and trailing text
    // ends the number without an error.
    const uint_case table[] = {
        {"0x1F", true, 31},
        {"0X1f", true, 31},
        {"x1f", true, 31},
        {"1x10", true, 16},
        {"o17", true, 15},
        {"42", true, 42},
        {" 42 ", true, 42},
        {"\t42\r\n", true, 42},
        {"+7", true, 7},
        {"'A'", true, 65},
        {"'a'", true, 97},
        {"'\xe9'", true, 0xE9},
        {"-1", true, 0xFFFFFFFFu},
        {"4294967295", true, 0xFFFFFFFFu},
        {"0xffffffff", true, 0xFFFFFFFFu},
        {"12abc", true, 12},
        // refused: no digit after the prefix, or more than 32 bits
        {"abc", false, 0},
        {"0x", false, 0},
        {"x", false, 0},
        {"o", false, 0},
        {"o9", false, 0},
        {"-", false, 0},
        {"0xg", false, 0},
        {"4294967296", false, 0},
        {"0x100000000", false, 0},
        {"99999999999999999999999", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"'ab'", false, 0},
    };
    for (const auto& c : table) {
        uint32_t v = 12345;
        EXPECT_EQ(parse_uint(c.text, v), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(v, c.value) << '"' << c.text << '"';
        // Set back to the odd value, because the pointer form above has already stored the
        // expected result and would hide a string form that writes nothing.
        v = 12345;
        EXPECT_EQ(parse_uint(std::string(c.text), v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    uint32_t v = 7;
    // The cast names the pointer overload for the null. Null is refused like empty text, and the 7
    // is replaced by 0.
    EXPECT_FALSE(parse_uint(static_cast<const char*>(nullptr), v));
    EXPECT_EQ(v, 0u);
}

TEST(ParseUint, WideForms) {
    uint32_t v = 0;
    EXPECT_TRUE(parse_uint_wide(L"0x10", v));
    EXPECT_EQ(v, 16u);
    // narrowing keeps the low byte: U+0131 becomes '1'
    EXPECT_TRUE(parse_uint_wide(std::wstring{static_cast<wchar_t>(0x131), L'2'}, v));
    EXPECT_EQ(v, 12u);
    EXPECT_TRUE(parse_uint_wide_cstr(L" 9 ", v));
    EXPECT_EQ(v, 9u);
    EXPECT_FALSE(parse_uint_wide_cstr(nullptr, v));
    EXPECT_EQ(v, 0u);
}

// Here the value for refused text is the preset 99: unlike parse_uint, parse_int keeps the output
// when it fails.
struct int_case {
    const char* text;
    bool ok;
    int32_t value;
};

TEST(ParseInt, Table) {
    // Finding an x or o is enough for success even if no digit follows, so max and forty both give
    // true and 0, while abc has neither letter nor digit and is refused. 0xFFFFFFFF fills all 32
    // bits and reads as -1.
    const int_case table[] = {
        {"max", true, 0},  // an 'x' with nothing after it
        {"forty", true, 0},
        {"-5", true, -5},
        {"0o17", true, 15},
        {" +7", true, 7},
        {"0x7fffffff", true, 0x7FFFFFFF},
        {"0xFFFFFFFF", true, -1},
        {"12", true, 12},
        {"abc", false, 99},
        {"", false, 99},
    };
    for (const auto& c : table) {
        int32_t v = 99;
        EXPECT_EQ(parse_int(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    // The unsigned overload stores the same bits as the signed one: -5 becomes 2^32 - 5. The null
    // call after it leaves them in place.
    uint32_t u = 5;
    EXPECT_TRUE(parse_int("-5", u));
    EXPECT_EQ(u, 0xFFFFFFFBu);
    EXPECT_FALSE(parse_int(static_cast<const char*>(nullptr), u));
    EXPECT_EQ(u, 0xFFFFFFFBu);
    int32_t w = 0;
    EXPECT_TRUE(parse_int_wide(L"x10", w));
    EXPECT_EQ(w, 16);
    EXPECT_FALSE(parse_int_wide_cstr(nullptr, w));
    EXPECT_EQ(w, 16);
}

TEST(ParseLong, WorksInPlaceOnStringForm) {
    // The string form trims, lowercases and cuts the prefix in the caller's own string, so the
    // text shrinks to 1f before it is converted.
    std::string s = " 0X1F ";
    int64_t v = 0;
    EXPECT_TRUE(parse_long(s, v));
    EXPECT_EQ(s, "1f");
    EXPECT_EQ(v, 31);
    // The string is rewritten even when the parse fails; just the number keeps its old value.
    s = " Abc ";
    v = 3;
    EXPECT_FALSE(parse_long(s, v));
    EXPECT_EQ(s, "abc");
    EXPECT_EQ(v, 3);
    // The pointer form leaves its text alone. The value needs more than 32 bits, which shows that
    // nothing is cut on the way.
    const char* c = "-9000000000";
    EXPECT_TRUE(parse_long(c, v));
    EXPECT_EQ(v, -9000000000LL);
    EXPECT_STREQ(c, "-9000000000");
    // Too large a number is clamped to INT64_MAX and still reported as success, where parse_uint
    // refuses it.
    EXPECT_TRUE(parse_long("99999999999999999999", v));
    EXPECT_EQ(v, INT64_MAX);
    EXPECT_TRUE(parse_long_wide(L"o777", v));
    EXPECT_EQ(v, 511);
    std::string empty;
    EXPECT_FALSE(parse_long(empty, v));
}

// The text is a std::string because some rows are built from repeated characters.
struct u64_case {
    std::string text;
    bool ok;
    uint64_t value;
};

TEST(ParseU64Text, Table) {
    // Leading blanks are allowed but a blank after the first digit is refused. Length counts too,
    // blanks included: 25 blanks and 5 digits make 30 characters and pass, 26 and 5 make 31 and
    // fail. The octal row with 22 digits is 2 * 8^21 = 2^64, one more than the largest value.
    const u64_case table[] = {
        {"0xffffffffffffffff", true, 0xFFFFFFFFFFFFFFFFull},
        {"0x1ffffffffffffffff", false, 0},  // 17 digits
        {" 123", true, 123},
        {"12 3", false, 0},
        {"123 ", false, 0},
        {std::string(31, '1'), false, 0},
        {std::string(25, ' ') + "12345", true, 12345},
        {std::string(26, ' ') + "12345", false, 0},
        {"x10", true, 16},
        {"X10", true, 16},
        {"0X1f", true, 31},
        {"o777", true, 511},
        {"O17", true, 15},
        {"18446744073709551615", true, 0xFFFFFFFFFFFFFFFFull},
        {"-5", true, 0xFFFFFFFFFFFFFFFBull},
        {"42abc", true, 42},
        // refused: no digit or beyond 64 bits
        {"0x", false, 0},
        {"x", false, 0},
        {"o", false, 0},
        {"abc", false, 0},
        {"18446744073709551616", false, 0},
        {"99999999999999999999", false, 0},
        {"999999999999999999999", false, 0},  // 21 digits
        {"o2000000000000000000000", false, 0},  // 22 digits, beyond 64 bits
        {"", false, 0},
        {"    ", false, 0},
    };
    for (const auto& c : table) {
        uint64_t v = 777;
        EXPECT_EQ(parse_u64_text(c.text, v), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    }
    uint64_t v = 1;
    EXPECT_FALSE(parse_u64_text(static_cast<const char*>(nullptr), v));
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(parse_u64_text_wide(L"0x10", v));
    EXPECT_EQ(v, 16u);
}

// Option values: the whole text is the number, or it is refused.
TEST(ParseU64Whole, WholeTextOnly) {
    // Stricter than parse_u64_text: blanks, signs and trailing text are refused, so 42abc-like
    // input and -5 fail here though they pass there. Leading zeros do not count as overflow.
    const struct {
        const char* text;
        bool ok;
        uint64_t value;
    } table[] = {
        {"0", true, 0},
        {"1048576", true, 1048576},
        {"0x100000", true, 0x100000},
        {"X1F", true, 0x1F},
        {"o17", true, 15},
        {"00000000000000000000000042", true, 42},
        {"18446744073709551615", true, UINT64_MAX},
        {"0xFFFFFFFFFFFFFFFF", true, UINT64_MAX},
        {"1048576abc", false, 0},
        {"abc", false, 0},
        {"", false, 0},
        {"0x", false, 0},
        {"o8", false, 0},
        {" 12", false, 0},
        {"12 ", false, 0},
        {"-5", false, 0},
        {"+5", false, 0},
        {"18446744073709551616", false, 0},
        {"0x10000000000000000", false, 0},
    };
    for (const auto& c : table) {
        uint64_t v = 777;
        EXPECT_EQ(parse_u64_whole(c.text, v), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    }
}

TEST(TextToU64, BaseFlags) {
    // The flags follow the stream rules: with no base flag the prefix decides, so 017 is octal 15,
    // and two base flags together fall back to decimal.
    EXPECT_EQ(text_to_u64("17", std::ios_base::oct), 15u);
    EXPECT_EQ(text_to_u64("ff", std::ios_base::hex), 255u);
    EXPECT_EQ(text_to_u64("0x1f", std::ios_base::fmtflags()), 31u);
    EXPECT_EQ(text_to_u64("017", std::ios_base::fmtflags()), 15u);
    EXPECT_EQ(text_to_u64("17", std::ios_base::dec), 17u);
    EXPECT_EQ(text_to_u64("17", std::ios_base::hex | std::ios_base::oct), 17u);
    // There is no success flag, so a caller cannot tell unreadable or overflowing text from a real
    // 0.
    EXPECT_EQ(text_to_u64("zz", std::ios_base::dec), 0u);
    EXPECT_EQ(text_to_u64("99999999999999999999", std::ios_base::dec), 0u);
    EXPECT_EQ(text_to_u64_wide(L"ff", std::ios_base::hex), 255u);
}

TEST(ParseFloating, DoubleAndFloat) {
    double d = 5;
    // Empty text is refused and d keeps its 5, but text without a number counts as success and
    // gives 0.0. The exact comparisons hold because 2.5, -1.25 and 0.5 have exact binary forms.
    EXPECT_FALSE(parse_double("", d));
    EXPECT_EQ(d, 5);
    EXPECT_TRUE(parse_double("2.5", d));
    EXPECT_EQ(d, 2.5);
    EXPECT_TRUE(parse_double("abc", d));
    EXPECT_EQ(d, 0.0);
    EXPECT_TRUE(parse_double_wide_cstr(L"-1.25", d));
    EXPECT_EQ(d, -1.25);
    EXPECT_FALSE(parse_double_wide_cstr(nullptr, d));
    float f = 3;
    // Unlike parse_double, the float form accepts empty text and stores 0; null is still refused.
    EXPECT_TRUE(parse_float("", f));
    EXPECT_EQ(f, 0.0f);
    EXPECT_FALSE(parse_float(nullptr, f));
    EXPECT_TRUE(parse_float_wide_cstr(L"0.5", f));
    EXPECT_EQ(f, 0.5f);
}

TEST(ParseFloating, HexDouble) {
    // Digits behind the point are sixteenths, so 0x1.8 is 1 + 8/16 = 1.5, and p gives a power of
    // two: 0X1.8P3 is 1.5 * 8 = 12.
    const std::pair<const char*, double> ok[] = {
        {"0x10", 16.0}, {"0x1.8", 1.5}, {"0x1.8p1", 3.0}, {"-0x1.8", -1.5},
        {"0x1p-2", 0.25}, {"0X1.8P3", 12.0}, {"0x.8", 0.5},
    };
    for (const auto& c : ok) {
        std::string s = c.first;
        double d = 9;
        EXPECT_TRUE(parse_hex_double(s, d)) << c.first;
        EXPECT_EQ(d, c.second) << c.first;
    }
    // The 0x is required, a leading plus is refused although a minus is accepted, and a refusal
    // stores 0.0 instead of keeping the 9.
    for (const char* bad : {"0xg", "1.5", "0x", "+0x1", "0x1.g"}) {
        std::string s = bad;
        double d = 9;
        EXPECT_FALSE(parse_hex_double(s, d)) << bad;
        EXPECT_EQ(d, 0.0) << bad;
    }
    // The parser works in the caller's string: the prefix is gone and the rest is lowercase
    // afterwards.
    std::string s = "0X1P4";
    double d;
    parse_hex_double(s, d);
    EXPECT_EQ(s, "1p4");
}

TEST(ParseByteList, DecimalAndHexItems) {
    // The 9 must vanish: each call replaces the list. The last argument makes bare items hex.
    std::vector<uint8_t> out{9};
    EXPECT_EQ(parse_byte_list(out, "1, 0x10, o17, 255", ',', false), byte_vec("01 10 0F FF"));
    EXPECT_EQ(parse_byte_list(out, "4d 5a 90", ' ', true), byte_vec("4D 5A 90"));
    // Empty items are skipped, but an unreadable item such as zz still takes a place as 00. Values
    // above a byte keep the low eight bits: 300 is 0x12C and gives 2C.
    EXPECT_EQ(parse_byte_list(out, "1,,2", ',', false), byte_vec("01 02"));
    EXPECT_EQ(parse_byte_list(out, "300", ',', false), byte_vec("2C"));
    EXPECT_EQ(parse_byte_list(out, "zz,0x4d", ',', true), byte_vec("00 4D"));
    EXPECT_EQ(parse_byte_list(out, "abc", ',', false), byte_vec("00"));
    EXPECT_TRUE(parse_byte_list(out, "", ',', false).empty());
}

TEST(ParseGuid, TextForms) {
    const uint8_t g[16] = {0xe0, 0x04, 0x25, 0x3f, 0x89, 0x4f, 0x11, 0xd3,
                           0x9a, 0x0c, 0x03, 0x05, 0xe8, 0x2c, 0x33, 0x01};
    uint8_t out[16];
    std::memset(out, 0xAA, 16);
    // Dashed text stores its first three fields low byte first, so this round trip gives back the
    // same 16 bytes.
    parse_guid_text(out, guid_to_string(g));
    EXPECT_EQ(0, std::memcmp(out, g, 16));

    std::memset(out, 0xAA, 16);
    // Braces are not accepted. The refusal shows as 16 zero bytes, and the 0xAA fill proves that
    // the call wrote them.
    parse_guid_text(out, "{" + guid_to_string(g) + "}");
    EXPECT_EQ(std::vector<uint8_t>(out, out + 16), std::vector<uint8_t>(16, 0));

    // Without dashes the digits are plain bytes in written order, with no swapping of fields; the
    // same goes for blank-separated pairs.
    parse_guid_text(out, "000102030405060708090a0b0c0d0e0f");
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], i);

    parse_guid_text(out, "0f 0e 0d 0c 0b 0a 09 08 07 06 05 04 03 02 01 00");
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], 15 - i);

    std::memset(out, 0xAA, 16);
    parse_guid_text(out, "nonsense");
    EXPECT_EQ(std::vector<uint8_t>(out, out + 16), std::vector<uint8_t>(16, 0));
}

TEST(ParseGuid, FieldsStopAtFirstBadField) {
    uint8_t out[16];
    std::memset(out, 0xAA, 16);
    // With too few fields the output is not touched at all.
    EXPECT_FALSE(parse_guid_fields("3f2504e0-4f89", out));
    EXPECT_EQ(out[0], 0xAA);
    // Five fields are enough for true, even if one cannot be read. The fields before the bad one
    // are stored, 11d3 as d3 11, and the rest is zero.
    EXPECT_TRUE(parse_guid_fields("3f2504e0-4f89-11d3-zz0c-0305e82c3301", out));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), byte_vec("e0 04 25 3f 89 4f d3 11"));
    EXPECT_EQ(std::vector<uint8_t>(out + 8, out + 16), std::vector<uint8_t>(8, 0));
    // 14f89 does not fit in 16 bits, so reading stops after the first field and the bytes left by
    // the call above are cleared.
    EXPECT_TRUE(parse_guid_fields("3f2504e0-14f89-11d3-9a0c-0305e82c3301", out));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 16),
              byte_vec("e0 04 25 3f 00 00 00 00 00 00 00 00 00 00 00 00"));
}

TEST(ParsePatterns, Wildcard) {
    std::vector<uint16_t> c;
    EXPECT_TRUE(parse_wildcard_pattern("4d ?? *10 5a ??", c));
    EXPECT_EQ(c, (std::vector<uint16_t>{0x4D, 0xFFFF, 0xFFFE, 0x10, 0x5A}));
    c.clear();
    EXPECT_TRUE(parse_wildcard_pattern("4d *10", c));
    EXPECT_EQ(c, (std::vector<uint16_t>{0x4D}));
    c.clear();
    EXPECT_FALSE(parse_wildcard_pattern("*10 ?? 4d", c));
    c.clear();
    EXPECT_FALSE(parse_wildcard_pattern("??", c));
    c.clear();
    EXPECT_FALSE(parse_wildcard_pattern("4", c));
    c.clear();
    // A refused pattern can leave the elements read so far, so the vector has to be cleared before
    // it is used again.
    EXPECT_FALSE(parse_wildcard_pattern("4d *123", c));
    EXPECT_EQ(c, (std::vector<uint16_t>{0x4D, 0xFFFE}));
    c.clear();
    EXPECT_FALSE(parse_wildcard_pattern("", c));
    // Elements are appended. A pattern may not begin with a wildcard, but here 0x41 already comes
    // first, so the star is accepted; without a number it stores 0.
    c = {0x41};
    EXPECT_TRUE(parse_wildcard_pattern("* 42", c));
    EXPECT_EQ(c, (std::vector<uint16_t>{0x41, 0xFFFE, 0x00, 0x42}));
}

TEST(ParsePatterns, Bytes) {
    std::vector<uint8_t> b;
    // The 0xFFFF marker does not fit a byte and takes two FF elements here.
    EXPECT_TRUE(parse_byte_pattern("4d ?? 5a", b));
    EXPECT_EQ(b, byte_vec("4D FF FF 5A"));
    b.clear();
    EXPECT_FALSE(parse_byte_pattern("4d5a", b));
    EXPECT_TRUE(b.empty());
    // An empty pattern is fine in this form, while the wildcard form refuses it.
    EXPECT_TRUE(parse_byte_pattern("", b));
    EXPECT_TRUE(parse_byte_pattern("1 zz", b));
    EXPECT_EQ(b, byte_vec("01 00"));
}

TEST(ParseTokens, ReadAndTake) {
    std::string tok = "old";
    EXPECT_FALSE(read_first_token("", tok));
    // Blank text succeeds without finding a token, so tok keeps its old content; a caller must not
    // take true as proof of a new token.
    EXPECT_TRUE(read_first_token("   ", tok));
    EXPECT_EQ(tok, "old");
    EXPECT_TRUE(read_first_token("  copy a b", tok));
    EXPECT_EQ(tok, "copy");
    // Just the token's own characters are cut out. The blanks on both sides remain, which gives
    // the two leading spaces, and the later copy is left alone.
    std::string text = " copy a copy";
    EXPECT_TRUE(take_first_token(text, tok));
    EXPECT_EQ(tok, "copy");
    EXPECT_EQ(text, "  a copy");
    std::string empty;
    EXPECT_FALSE(take_first_token(empty, tok));
}

}  // namespace
