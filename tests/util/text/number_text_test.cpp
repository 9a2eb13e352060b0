/*
 * Checks the exact text produced for numbers, byte runs, GUIDs and SIDs, down to padding,
 * separators and line ends. Most expectations are whole strings, so a change in a single blank
 * fails a test. Where a helper fills a string passed to it, the string often starts with old
 * content, to show whether a call replaces it, appends to it, or leaves it alone when it refuses.
 * The GUID tests share one 16-byte constant and compare its different layouts.
 */
#include "util/text/number_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "text_test_util.h"

using text_test::byte_vec;
using text_test::bytes;

namespace {

struct width_case {
    uint64_t value;
    bool hex;
    uint32_t width;
    std::string text;
};

TEST(NumberToText, WidthTable) {
    // Width 0 picks 2, 4, 6 or 8 digits, and the all-ones value of a size already moves to the
    // next: 0xfe but 0x00ff. Longer values are written without padding. A given width is a minimum
    // that does not count the 0x, and decimal ignores it.
    const width_case table[] = {
        {0, true, 0, "0x00"},
        {0x0A, true, 0, "0x0a"},
        {0xFE, true, 0, "0xfe"},
        {0xFF, true, 0, "0x00ff"},
        {0x100, true, 0, "0x0100"},
        {0xFFFE, true, 0, "0xfffe"},
        {0xFFFF, true, 0, "0x00ffff"},
        {0x12345, true, 0, "0x012345"},
        {0xFFFFFE, true, 0, "0xfffffe"},
        {0xFFFFFF, true, 0, "0x00ffffff"},
        {0x12345678, true, 0, "0x12345678"},
        {0x123456789ull, true, 0, "0x123456789"},
        {0xFFFFFFFFFFFFFFFFull, true, 0, "0xffffffffffffffff"},
        {0x1234, true, 2, "0x1234"},
        {0x5, true, 4, "0x0005"},
        {0xABC, true, 16, "0x0000000000000abc"},
        // Widths past what a fixed buffer of digits would hold.
        {0x1, true, 31, "0x0000000000000000000000000000001"},
        {0x1, true, 32, "0x00000000000000000000000000000001"},
        {0x1, true, 33, "0x000000000000000000000000000000001"},
        {0xFFFFFFFFFFFFFFFFull, true, 40, "0x000000000000000000000000ffffffffffffffff"},
        {0xABC, true, 100, "0x" + std::string(97, '0') + "abc"},
        {255, false, 8, "255"},
        {0, false, 0, "0"},
        {18446744073709551615ull, false, 0, "18446744073709551615"},
    };
    for (const auto& c : table) {
        EXPECT_EQ(number_to_text(c.value, c.hex, c.width), c.text) << c.value << " " << c.width;
        // The append form must keep what is already in the string.
        std::string after = "size ";
        append_number_text(after, c.value, c.hex, c.width);
        EXPECT_EQ(after, "size " + c.text) << c.value << " " << c.width;
    }
}

TEST(NumberToText, U64ToText) {
    // Text goes through a parse first, and input it refuses, such as an inner blank or 31 digits,
    // becomes NaN. The text 255 turns into 0x00ff by the same width rule as a number.
    EXPECT_EQ(u64_to_text("", true, 0), "NaN");
    EXPECT_EQ(u64_to_text("1 2", true, 0), "NaN");
    EXPECT_EQ(u64_to_text(std::string(31, '1'), false, 0), "NaN");
    EXPECT_EQ(u64_to_text("abc", false, 0), "NaN");  // no digit is refused
    EXPECT_EQ(u64_to_text("0x1f", true, 0), "0x1f");
    EXPECT_EQ(u64_to_text("255", true, 0), "0x00ff");
    EXPECT_EQ(u64_to_text("0x10", false, 0), "16");
}

TEST(NumberToText, StreamFormatAndLabels) {
    std::ostringstream os;
    // The call sets up the stream and returns the prefix without writing it. A stream width lasts
    // for one insertion, so 7 is padded to three places and 8 is not; the fill also has to return
    // from zeros to blanks.
    EXPECT_EQ(set_number_format(os, true, 4), "0x");
    os << 0xAB << '|';
    EXPECT_EQ(set_number_format(os, false, 3), "");
    os << 7 << '|' << 8;
    EXPECT_EQ(os.str(), "00ab|  7|8");

    std::ostringstream ls;
    // The value appears twice after the label. A null label writes nothing, since the second call
    // with 1 adds no text.
    write_labeled_hex(ls, "flags", 0x1F);
    write_labeled_hex(ls, nullptr, 1);
    EXPECT_EQ(ls.str(), "flags: 0x1f/0x1f");

    std::string s = "x";
    EXPECT_TRUE(int_to_text(-42, s));
    EXPECT_EQ(s, "-42");
    EXPECT_TRUE(u64_to_decimal_text(18446744073709551615ull, s));
    EXPECT_EQ(s, "18446744073709551615");
}

TEST(BytesText, HexForms) {
    const uint8_t b[] = {0x4D, 0x5A, 0x00, 0xFF};
    std::string out = "old";
    EXPECT_EQ(bytes_to_hex(out, b, 4, false), "4d5a00ff");
    EXPECT_EQ(bytes_to_hex(out, b, 4, true), "4d 5a 00 ff");
    EXPECT_EQ(bytes_to_hex(out, b, 0, true), "");
    // Null with a non-zero count gives an empty string here; the list form below refuses it
    // instead.
    EXPECT_EQ(bytes_to_hex(out, nullptr, 3, true), "");

    out = "old";
    EXPECT_TRUE(bytes_to_hex_list(out, b, 2, ", ", true));
    EXPECT_EQ(out, "0x4d, 0x5a");
    out = "old";
    // A count of 0 or null data is refused and keeps out, while a negative count succeeds and
    // empties it. The vector form differs again: an empty vector is refused, yet out is cleared.
    EXPECT_FALSE(bytes_to_hex_list(out, b, 0, ",", false));
    EXPECT_EQ(out, "old");
    EXPECT_FALSE(bytes_to_hex_list(out, nullptr, 2, ",", false));
    EXPECT_EQ(out, "old");
    EXPECT_TRUE(bytes_to_hex_list(out, b, -1, ",", false));
    EXPECT_EQ(out, "");
    out = "old";
    EXPECT_FALSE(bytes_to_hex_list(out, std::vector<uint8_t>{}, ",", false));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(bytes_to_hex_list(out, byte_vec("01 02"), "-", false));
    EXPECT_EQ(out, "01-02");

    EXPECT_EQ(hex_list_text(byte_vec("0a 0b"), ":"), "0a:0b");
    EXPECT_EQ(hex_list_text({}, ":"), "");
    // Nothing is written before or after the items, so the empty second call leaves the stream as
    // it was.
    std::ostringstream os;
    write_hex_list(byte_vec("de ad be ef"), os);
    write_hex_list({}, os);
    EXPECT_EQ(os.str(), "de ad be ef");
}

TEST(BytesText, HexDumpLines) {
    // 20 bytes make one full row and a row of 4. The short row is filled with 12 * 3 = 36 blanks
    // so that its text column lines up. Bytes 00 and 7F are shown as dots, while 20 and 7E print
    // as themselves.
    std::string data = "ABCDEFGHIJKLMNOP" + bytes("00 7F 20 7E");
    std::string out = ">";
    hex_dump_text(out, data.data(), 20, false);
    std::string expected =
        ">41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50   ABCDEFGHIJKLMNOP\n"
        "00 7f 20 7e " + std::string(36, ' ') + "  .. ~";
    EXPECT_EQ(out, expected);

    out.clear();
    // A full row ends its own line, so the final flag adds a second newline. With no data at all
    // that newline is the sole output.
    hex_dump_text(out, data.data(), 16, true);
    EXPECT_EQ(out, "41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50   ABCDEFGHIJKLMNOP\n\n");

    out = "x";
    hex_dump_text(out, data.data(), 0, true);
    EXPECT_EQ(out, "x\n");
    hex_dump_text(out, data.data(), -3, false);
    EXPECT_EQ(out, "x\n");
}

TEST(BytesText, CByteArray) {
    std::string out = "old";
    EXPECT_TRUE(c_byte_array_text("sig", byte_vec("4D 5A"), out));
    EXPECT_EQ(out, "const byte sig[] = {0x4d, 0x5a};");
    EXPECT_TRUE(c_byte_array_text("one", byte_vec("07"), out));
    EXPECT_EQ(out, "const byte one[] = {0x07};");
    // An empty byte list or a null name is refused and leaves out as it was.
    out = "old";
    EXPECT_FALSE(c_byte_array_text("sig", {}, out));
    EXPECT_FALSE(c_byte_array_text(nullptr, byte_vec("01"), out));
    EXPECT_EQ(out, "old");
}

// Bytes in stored order. The first three fields are little-endian, so e0 04 25 3f reads 3f2504e0
// and 11 d3 reads d311; the last eight bytes are printed as they stand.
const uint8_t kGuid[16] = {0xe0, 0x04, 0x25, 0x3f, 0x89, 0x4f, 0x11, 0xd3,
                           0x9a, 0x0c, 0x03, 0x05, 0xe8, 0x2c, 0x33, 0x01};

TEST(GuidText, TextForm) {
    EXPECT_EQ(guid_to_string(kGuid), "3f2504e0-4f89-d311-9a0c-0305e82c3301");
    const uint8_t zero[16] = {};
    EXPECT_EQ(guid_to_string(zero), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(guid_to_string(nullptr), "");
    std::string out = "old";
    EXPECT_TRUE(get_guid_text(out, kGuid));
    EXPECT_EQ(out, "3f2504e0-4f89-d311-9a0c-0305e82c3301");
    // Null clears the output instead of keeping the old text.
    EXPECT_FALSE(get_guid_text(out, nullptr));
    EXPECT_EQ(out, "");
}

TEST(GuidText, CharsBuffer) {
    char buf[64];
    std::memset(buf, '#', sizeof buf);
    // The text has 36 characters and needs one more for the terminator, so 36 is too small and the
    // buffer stays untouched, while 37 is enough.
    EXPECT_FALSE(guid_to_chars(buf, 36, kGuid));
    EXPECT_EQ(buf[0], '#');
    EXPECT_FALSE(guid_to_chars(nullptr, 40, kGuid));
    EXPECT_TRUE(guid_to_chars(buf, 37, kGuid));
    EXPECT_STREQ(buf, "3f2504e0-4f89-d311-9a0c-0305e82c3301");
    // The first four bytes are also shown as characters, with a dot for the unprintable 01. That
    // takes 36 + 1 + 4 = 41 characters and the terminator, exactly the 42 passed in.
    const uint8_t fourcc[16] = {'v', 'm', 'd', 0x01};
    EXPECT_TRUE(guid_to_chars(buf, 42, fourcc));
    EXPECT_EQ(std::strlen(buf), 41u);
    EXPECT_STREQ(buf, "01646d76-0000-0000-0000-000000000000 vmd.");
}

TEST(GuidText, SixteenByteLayouts) {
    std::array<uint8_t, 16> b;
    std::memcpy(b.data(), kGuid, 16);
    std::string out;
    // Layout 1 swaps the first three fields as the dashed text does; 2 and 3 list the bytes in
    // stored order. Numbers without a layout, here 7 and 0, fall back to the dashed text.
    EXPECT_TRUE(format_16_byte_block(out, b, 1));
    EXPECT_EQ(out, "0x3f2504e0, 0x4f89, 0xd311, 0x9a, 0x0c, 0x03, 0x05, 0xe8, 0x2c, 0x33, 0x01");
    EXPECT_TRUE(format_16_byte_block(out, b, 2));
    EXPECT_EQ(out, "e0 04 25 3f 89 4f 11 d3 9a 0c 03 05 e8 2c 33 01");
    EXPECT_TRUE(format_16_byte_block(out, b, 3));
    EXPECT_EQ(out, "0xe0, 0x04, 0x25, 0x3f, 0x89, 0x4f, 0x11, 0xd3, 0x9a, 0x0c, 0x03, 0x05, 0xe8, "
                   "0x2c, 0x33, 0x01");
    EXPECT_TRUE(format_16_byte_block(out, b, 7));
    EXPECT_EQ(out, "3f2504e0-4f89-d311-9a0c-0305e82c3301");
    EXPECT_TRUE(format_16_byte_block(out, b, 0));
    EXPECT_EQ(out, "3f2504e0-4f89-d311-9a0c-0305e82c3301");
    EXPECT_TRUE(guid_struct_text(out, kGuid, 12));
    EXPECT_EQ(out, "0x3f2504e0, 0x4f89, 0xd311, 0x9a, 0x0c, 0x03, 0x05, 0xe8, 0x2c, 0x33, 0x01, 12");
}

TEST(SidText, StoredForm) {
    // The second byte is the number of 32-bit parts, the next six hold the authority with the high
    // byte first, and the parts are little-endian: 12 00 00 00 is 18. The length needed is 8 + 4 *
    // count, here 12.
    std::string local_system = bytes("01 01 00 00 00 00 00 05 12 00 00 00");
    std::string out = "old";
    EXPECT_TRUE(sid_to_string(out, local_system.data(), 12));
    EXPECT_EQ(out, "S-1-5-18");
    EXPECT_EQ(sid_to_string(local_system.data(), 12), "S-1-5-18");

    // Five parts need 8 + 20 = 28 bytes. The ff ff ff ff part shows that parts are printed
    // unsigned, and e9 03 is 0x3e9 = 1001.
    std::string user = bytes("01 05 00 00 00 00 00 05 15 00 00 00 a1 b2 c3 d4 "
                             "05 06 07 08 ff ff ff ff e9 03 00 00");
    EXPECT_TRUE(sid_to_string(out, user.data(), static_cast<uint32_t>(user.size())));
    EXPECT_EQ(out, "S-1-5-21-3569595041-134678021-4294967295-1001");

    // Two parts are announced, which needs 16 bytes, but 12 are given: the call must refuse before
    // reading past the end, and it empties out.
    std::string two = bytes("01 02 00 00 00 00 00 05 12 00 00 00");
    EXPECT_FALSE(sid_to_string(out, two.data(), 12));
    EXPECT_EQ(out, "");
    EXPECT_EQ(sid_to_string(two.data(), 12), "");
    EXPECT_FALSE(sid_to_string(out, local_system.data(), 11));
    EXPECT_FALSE(sid_to_string(out, nullptr, 12));

    // Four bytes follow the 12 that the SID needs. The plain form ignores them, and the exact form
    // refuses any length other than the computed one.
    std::string padded = local_system + bytes("00 00 00 00");
    EXPECT_TRUE(sid_to_string(out, padded.data(), 16));
    EXPECT_EQ(out, "S-1-5-18");
    EXPECT_FALSE(sid_to_string_exact(out, padded.data(), 16));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(sid_to_string_exact(out, local_system.data(), 12));
    EXPECT_EQ(out, "S-1-5-18");
}

}  // namespace
