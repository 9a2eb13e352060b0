/*
 * Checks the parsers that turn text or raw buffers into bytes, numbers and string lists. The cases
 * concentrate on what differs between similar helpers: which base a number is read in, whether a
 * bad piece fails the call or is dropped, and whether the output is replaced, appended to or left
 * alone. Several tests reuse one output vector on purpose, so the order of the calls is part of
 * what they check. In the list splitters, lengths count bytes even where the data are 16-bit
 * units.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/text/hex_parse.h"
#include "util/text/nul_lists.h"
#include "util/text/number_lists.h"

using bytes = std::vector<uint8_t>;

TEST(HexParse, Ipv6AndIpv4) {
    const struct {
        const char* text;
        bytes out;
    } v6[] = {
        {"1::2", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}},
        {"::1", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"", bytes(16, 0)},
        {"fe80::1:2:3:4", {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4}},
        {"2001:db8:0:0:0:0:0:1", {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"1:2", {0, 1, 0, 2}},  // fewer groups, two bytes each
        {"1:2:3:4:5:6:7::", {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 0}},  // "::" for one group
        {"::2:3:4:5:6:7:8", {0, 0, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8}},
        {"12345::", {0x23, 0x45, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // low 16 bits
    };
    for (const auto& c : v6) {
        // The parser rewrites its argument, so each case works on a copy. The 9 in the output
        // shows that old content is replaced.
        std::string t = c.text;
        bytes out = {9};
        EXPECT_TRUE(parse_ipv6_text(t, out)) << c.text;
        EXPECT_EQ(out, c.out) << c.text;
    }
    std::string t = "1::2";
    bytes out;
    parse_ipv6_text(t, out);
    // Eight groups need seven separators, so "::" between two given groups grows until there are
    // seven colons.
    EXPECT_EQ(t, "1:::::::2");  // the caller's text is widened

    uint32_t v = 7;
    EXPECT_TRUE(parse_ipv4_text("10.0.0.1", v, false));
    EXPECT_EQ(v, 0x0A000001u);
    EXPECT_TRUE(parse_ipv4_text("10.0.0.1", v, true));
    EXPECT_EQ(v, 0x0100000Au);
    // Each part carries its own base: 0x0a is 10 and o10 is octal 8, giving 0A 00 00 08. Dashes
    // separate as well as dots.
    EXPECT_TRUE(parse_ipv4_text("0x0a-0-0-o10", v, false));
    EXPECT_EQ(v, 0x0A000008u);
    EXPECT_FALSE(parse_ipv4_text("1.2.3", v, false));
    EXPECT_EQ(v, 0u);
    EXPECT_FALSE(parse_ipv4_text("1.2.x.4", v, false));
    EXPECT_FALSE(parse_ipv4_text("1234", v, false));
    EXPECT_FALSE(parse_ipv4_text(nullptr, v, false));
}

TEST(HexParse, ByteLists) {
    for (const char* t : {"4d 5a", "4d,5a", "4d:5a", "0x4d,0x5a", "4d-5a"}) {
        bytes out;
        EXPECT_TRUE(parse_hex_bytes(t, out)) << t;
        EXPECT_EQ(out, (bytes{0x4d, 0x5a})) << t;
    }
    bytes out = {1, 2};
    // Digits without a separator are not split into pairs here; parse_hex_digits below does that.
    EXPECT_FALSE(parse_hex_bytes("4d5a", out));
    EXPECT_EQ(out, (bytes{1, 2}));  // untouched
    EXPECT_TRUE(parse_hex_bytes("ff", out));
    EXPECT_EQ(out, (bytes{0xff}));
    EXPECT_TRUE(parse_hex_bytes("x1ff", out));
    EXPECT_EQ(out, (bytes{0xff}));  // low 8 bits

    EXPECT_TRUE(parse_hex_digits("4d5a90", out));
    EXPECT_EQ(out, (bytes{0x4d, 0x5a, 0x90}));
    // With an odd number of digits the last one forms a byte by itself, 05 and not 50.
    EXPECT_TRUE(parse_hex_digits("4d5", out));
    EXPECT_EQ(out, (bytes{0x4d, 0x05}));
    EXPECT_FALSE(parse_hex_digits("", out));

    EXPECT_TRUE(parse_hex_list("00:1a:2b", out));
    EXPECT_EQ(out, (bytes{0x00, 0x1a, 0x2b}));
    // Between dots plain numbers are decimal, so 10 is 10 and not 0x10, while 1a between colons is
    // hex.
    EXPECT_TRUE(parse_hex_list("192.168.1.10", out));
    EXPECT_EQ(out, (bytes{192, 168, 1, 10}));
    EXPECT_TRUE(parse_hex_list("0x10-0x20", out));
    EXPECT_EQ(out, (bytes{0x10, 0x20}));
    EXPECT_FALSE(parse_hex_list(std::string(81, '1').c_str(), out));
    EXPECT_FALSE(parse_hex_list("1.2.z", out));
    EXPECT_FALSE(parse_hex_list("12", out));

    uint8_t buf[3] = {7, 7, 7};
    // Two values for three places fail, and the buffer keeps its 7s.
    EXPECT_FALSE(parse_hex_list_exact("1.2", buf, 3));
    EXPECT_EQ(buf[0], 7);
    EXPECT_TRUE(parse_hex_list_exact("1.2.3", buf, 3));
    EXPECT_EQ(buf[2], 3);
    EXPECT_TRUE(parse_hex_list_exact_wide(L"a.b.c", buf, 3));
    EXPECT_EQ(buf[0], 0x0a);

    EXPECT_EQ(hex_pairs_to_bytes(out, "abc"), (bytes{0xab, 0x0c}));
    // A bad pair becomes a zero byte instead of failing the call, so bad input cannot be told from
    // "00".
    EXPECT_EQ(hex_pairs_to_bytes(out, "zz01"), (bytes{0x00, 0x01}));
    EXPECT_EQ(hex_pairs_to_bytes(out, ""), bytes{});
}

TEST(HexParse, DumpColumnAndGuid) {
    std::string dump =
        "00000000  41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50  ABCDEFGHIJKLMNOP\n"
        "00000010  51 52 53 54 55 56 57 58 59 5a 61 62 63 64 65 66  QRSTUVWXYZabcdef\n";
    bytes out;
    EXPECT_TRUE(parse_hex_dump_text(out, dump));
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(out[0], 0x41);
    EXPECT_EQ(out[31], 0x66);
    // Two blanks end the hex column, so the extra gap after the eighth byte makes the reader take
    // the rest of the line as text: 8 bytes, not 16.
    std::string split = "00000000  41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50  ABCDEFGHIJKLMNOP\n";
    EXPECT_TRUE(parse_hex_dump_text(out, split));
    EXPECT_EQ(out, (bytes{0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48}));
    EXPECT_TRUE(parse_hex_dump_text(out, dump + "trailer\n"));  // a short last line ends the walk
    EXPECT_EQ(out.size(), 32u);
    EXPECT_FALSE(parse_hex_dump_text(out, "no columns here"));
    EXPECT_FALSE(parse_hex_dump_text(out, ""));

    guid_record g;
    std::string text = "00112233445566778899aabbccddeeff";
    parse_guid_hex32(g, text);
    EXPECT_EQ(g.data1, 0x00112233u);
    EXPECT_EQ(g.data2, 0x4455);
    EXPECT_EQ(g.data3, 0x6677);
    EXPECT_EQ(bytes(g.data4, g.data4 + 8), (bytes{0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}));
    guid_record untouched;
    untouched.data1 = 5;
    std::string shorter = "0011";
    parse_guid_hex32(untouched, shorter);
    EXPECT_EQ(untouched.data1, 5u);
    // The digits cut off at zz leave data2 with just 44, which is stored as 0x44 and not as
    // 0x4400.
    std::string bad = "0011223344zz66778899aabbccddeeff";
    parse_guid_hex32(untouched, bad);
    EXPECT_EQ(untouched.data1, 0x00112233u);
    EXPECT_EQ(untouched.data2, 0x44);  // reading stops at the first bad digit
    EXPECT_EQ(untouched.data3, 0);
}

TEST(NumberLists, ListsAndRanges) {
    std::vector<uint64_t> v;
    // The order of the separator characters decides, not their order in the text: the first one
    // that occurs splits the whole list and is returned. With ",;" that is ',', with ";," it is
    // ';'. If none occurs the result is 0, and the text is read as a single value.
    EXPECT_EQ(parse_u64_list_first_of(v, "1,2;3", false, false, ",;"), ',');
    EXPECT_EQ(v.front(), 1u);
    EXPECT_EQ(parse_u64_list_first_of(v, "1,2;3", false, false, ";,"), ';');
    EXPECT_EQ(v.back(), 3u);
    EXPECT_EQ(parse_u64_list_first_of(v, "0x10", false, false, ",;"), 0);
    EXPECT_EQ(v, (std::vector<uint64_t>{16}));
    EXPECT_EQ(parse_u64_list_first_of(v, "", false, false, ","), 0);
    EXPECT_TRUE(v.empty());

    std::vector<std::pair<uint64_t, uint64_t>> r;
    EXPECT_TRUE(parse_u64_ranges(r, "1-3, 7 ,0x10-0x1f", ',', '-'));
    // A single number becomes a range with equal ends, 7 to {7, 7}. The reversed pair 9-5 in the
    // next case is kept as written and not swapped.
    EXPECT_EQ(r, (std::vector<std::pair<uint64_t, uint64_t>>{{1, 3}, {7, 7}, {16, 31}}));
    EXPECT_TRUE(parse_u64_ranges(r, "5 - 9,9-5,x-4,4-", ',', '-'));  // sides trimmed; unreadable pieces dropped
    EXPECT_EQ(r, (std::vector<std::pair<uint64_t, uint64_t>>{{5, 9}, {9, 5}}));
    EXPECT_FALSE(parse_u64_ranges(r, "", ',', '-'));

    std::vector<int64_t> l;
    EXPECT_TRUE(parse_long_list("5,z,-2", l, ','));
    EXPECT_EQ(l, (std::vector<int64_t>{5, -2}));
    EXPECT_TRUE(parse_long_list("0x10", l, ','));
    EXPECT_EQ(l, (std::vector<int64_t>{5, -2, 16}));  // appends
    // The blank as separator also changes what happens to the output: the three values gathered so
    // far are replaced, while a comma adds to them.
    EXPECT_TRUE(parse_long_list("1 2", l, ' '));
    EXPECT_EQ(l, (std::vector<int64_t>{1, 2}));  // blank: replaces
    // The quoted "2 3" is one word and not a number, so it is dropped as a whole.
    EXPECT_TRUE(parse_long_words("1 \"2 3\" 4", l));
    EXPECT_EQ(l, (std::vector<int64_t>{1, 2, 4}));
    EXPECT_FALSE(parse_long_words("", l));

    bytes b;
    // Words are decimal unless marked 0x, and the low 8 bits are kept: 300 = 0x12C gives 0x2C.
    EXPECT_TRUE(parse_byte_words("0x41 66 300", b));
    EXPECT_EQ(b, (bytes{0x41, 0x42, 0x2c}));
    EXPECT_FALSE(parse_byte_words("zz", b));
}

TEST(NulLists, NulSeparatedAndMultiStrings) {
    std::vector<std::string> s;
    const uint8_t ab[] = {'a', 'b', 0, 0, 'c'};
    // Each NUL ends a string, so the second of two in a row yields an empty one. A tail without a
    // NUL still counts, but nothing is added after a final NUL. Results are appended, hence the
    // clear calls.
    split_nul_separated(ab, s, 5);
    EXPECT_EQ(s, (std::vector<std::string>{"ab", "", "c"}));
    s.clear();
    // A length of -1 means text that ends at its first NUL.
    split_nul_separated(ab, s, -1);
    EXPECT_EQ(s, (std::vector<std::string>{"ab"}));
    const uint8_t ends[] = {'a', 0, 0, 0};
    s.clear();
    split_nul_separated(ends, s, 4);
    EXPECT_EQ(s, (std::vector<std::string>{"a", "", ""}));
    const uint8_t utf8[] = {0xc3, 0xa9, 0, 'x'};
    s.clear();
    split_nul_separated(utf8, s, 4);
    EXPECT_EQ(s, (std::vector<std::string>{"\xc3\xa9", "x"}));
    split_nul_separated(nullptr, s, 4);
    split_nul_separated(utf8, s, 0);
    EXPECT_EQ(s.size(), 2u);

    const uint16_t units[] = {'a', 0, 'b', 0, 0, 'c'};
    std::vector<std::wstring> w;
    // The 12 bytes are six units. With the flag set the empty string ends the list; without it the
    // walk skips the empty one and goes on to "c".
    split_utf16_multi_sz(units, w, 12, true);
    EXPECT_EQ(w, (std::vector<std::wstring>{L"a", L"b"}));
    split_utf16_multi_sz(units, w, 12, false);
    EXPECT_EQ(w, (std::vector<std::wstring>{L"a", L"b", L"c"}));
    split_utf16_multi_sz(units, w, 11, false);  // odd byte count: 5 units
    EXPECT_EQ(w, (std::vector<std::wstring>{L"a", L"b"}));
    const uint16_t lead[] = {0, 'z'};
    // An empty string at the very start is kept, unlike the one in the middle above.
    split_utf16_multi_sz(lead, w, 4, false);
    EXPECT_EQ(w, (std::vector<std::wstring>{L"", L"z"}));

    std::vector<uint16_t> long_units(600, 'q');
    // 0xFFFFFFFF stands for an unknown length: the text must then end with a NUL, and the one at
    // unit 512 gives a single string of 512 characters.
    EXPECT_FALSE(split_utf16_nul_list(w, long_units.data(), 0xFFFFFFFFu));
    long_units[512] = 0;
    EXPECT_TRUE(split_utf16_nul_list(w, long_units.data(), 0xFFFFFFFFu));
    EXPECT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].size(), 512u);
    // With a real length this splitter keeps the empty string that split_utf16_multi_sz drops.
    EXPECT_TRUE(split_utf16_nul_list(w, units, 12));
    EXPECT_EQ(w, (std::vector<std::wstring>{L"a", L"b", L"", L"c"}));
    EXPECT_FALSE(split_utf16_nul_list(w, units, 0));
}

TEST(NulLists, CountedListsAndMarkup) {
    std::vector<std::string> s;
    const uint8_t two[] = {0x02, 0x02, 'h', 'i', 0x01, 'x'};
    // The result is the number of bytes consumed: 1 for the count, 1 + 2 for "hi" and 1 + 1 for
    // "x".
    EXPECT_EQ(read_counted_string_list(s, two, 6), 6u);
    EXPECT_EQ(s, (std::vector<std::string>{"hi", "x"}));
    // The count uses the same two-byte form as string lengths, so 0x81 0x00 announces 256 strings.
    // The ten bytes that follow could not hold even their prefixes, so only the count is consumed.
    std::vector<uint8_t> big = {0x81, 0x00};
    big.resize(12, 0);
    EXPECT_EQ(read_counted_string_list(s, big.data(), 12), 2u);
    EXPECT_TRUE(s.empty());
    // The first string runs past the end: it stays empty, only its prefix counts.
    const uint8_t past[] = {0x02, 0x05, 0x01, 'b'};
    // Five bytes are announced and two remain. Reading goes on right after that prefix, so "b" is
    // still found: 1 + 1 + 2 = 4.
    EXPECT_EQ(read_counted_string_list(s, past, 4), 4u);
    EXPECT_EQ(s, (std::vector<std::string>{"", "b"}));
    EXPECT_EQ(read_counted_string_list(s, two, 0), 0u);
    const uint8_t cut_prefix[] = {0x81};
    EXPECT_EQ(read_counted_string_list(s, cut_prefix, 1), 0u);

    std::vector<std::string> tags;
    std::string m = "a<b>c</b>";
    EXPECT_TRUE(collect_markup_tag_texts(reinterpret_cast<const uint8_t*>(m.data()), int32_t(m.size()), tags));
    EXPECT_EQ(tags, (std::vector<std::string>{"<b>", "</b>"}));
    tags.clear();
    // A '>' with no open tag adds an empty entry, while the unfinished "<open" adds none.
    m = "x>y<open";
    EXPECT_TRUE(collect_markup_tag_texts(reinterpret_cast<const uint8_t*>(m.data()), int32_t(m.size()), tags));
    EXPECT_EQ(tags, (std::vector<std::string>{""}));
    std::vector<std::string> texts;
    // A text is taken when the next tag begins and is trimmed, so "three", with no tag after it,
    // is not reported.
    m = " one <b> two </b> three";
    EXPECT_TRUE(collect_markup_texts(reinterpret_cast<const uint8_t*>(m.data()), int32_t(m.size()), texts));
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(collect_markup_texts(nullptr, 3, texts));
    std::vector<std::string> none;
    EXPECT_FALSE(collect_markup_texts(reinterpret_cast<const uint8_t*>("abc"), 3, none));
}
