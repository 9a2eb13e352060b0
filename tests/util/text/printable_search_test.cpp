/*
 * Checks the text helpers that work on raw bytes: printable tests and filters, small conversions,
 * device serial parsing, and searches that report offsets. Output variables are often filled with
 * junk or reused between calls, so a result also proves that the old content was overwritten. The
 * search functions take a start position or a base offset, and the checks pin down which of the
 * two is added to the result. Several pairs of functions differ on empty input or on failure, so
 * the expected values should not be carried over from one to another.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/text/printable.h"
#include "util/text/text_search.h"

namespace {
std::vector<uint8_t> B(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
// Puts a zero after each character, low byte first, which is valid UTF-16 only for ASCII input.
std::vector<uint8_t> utf16(const std::string& s) {
    std::vector<uint8_t> v;
    for (char c : s) v.insert(v.end(), {uint8_t(c), 0});
    return v;
}
}  // namespace

TEST(Printable, TestsAndFilters) {
    // Tab, carriage return and line feed pass here, while printable_prefix_length below stops at
    // the tab in "abc\td" and returns 3. An empty text does not count as printable.
    EXPECT_TRUE(is_printable_text("ab\t\r\n"));
    EXPECT_FALSE(is_printable_text(""));
    EXPECT_FALSE(is_printable_text("a\x7f"));
    EXPECT_FALSE(is_printable_text("a\xc3"));
    EXPECT_TRUE(is_printable_bytes(B("x y")));
    EXPECT_FALSE(is_printable_bytes({}));
    EXPECT_EQ(printable_prefix_length(B("abc\td")), 3);
    EXPECT_EQ(printable_prefix_length({}), 0);

    std::string out = "junk";
    // The limit of 10 is larger than the array, so the copy depends on stopping at the tab.
    EXPECT_EQ(copy_printable_prefix(reinterpret_cast<const uint8_t*>("abc\td"), out, 10), 3);
    EXPECT_EQ(out, "abc");
    EXPECT_EQ(copy_printable_prefix(reinterpret_cast<const uint8_t*>("abcdef"), out, 2), 2);
    EXPECT_EQ(out, "ab");
    EXPECT_EQ(copy_printable_prefix(nullptr, out, 2), 0);

    // A zero byte ends the text, so the 'c' behind it is not reached. The byte 1 becomes the
    // replacement character, or is dropped when the replacement is 0.
    const uint8_t mixed[] = {'a', 1, 'b', 0, 'c'};
    EXPECT_TRUE(filter_printable(out, mixed, 5, false, '.'));
    EXPECT_EQ(out, "a.b");
    EXPECT_TRUE(filter_printable(out, mixed, 5, false, 0));
    EXPECT_EQ(out, "ab");
    // The flag keeps line ends only: the tab, byte 9, is still replaced.
    const uint8_t lines[] = {'a', '\r', '\n', 9};
    EXPECT_TRUE(filter_printable(out, lines, 4, true, '?'));
    EXPECT_EQ(out, "a\r\n?");
    EXPECT_FALSE(filter_printable(out, nullptr, 4, true, '?'));
    EXPECT_FALSE(filter_printable(out, lines, 0, true, '?'));
}

TEST(Printable, CountsBlanksIdentifiers) {
    EXPECT_EQ(count_char("a,b,,c", ','), 3);
    EXPECT_EQ(count_char("", ','), 0);
    // An empty list counts as all empty, and an empty vector as all zero.
    EXPECT_TRUE(all_strings_empty({}));
    EXPECT_TRUE(all_strings_empty({"", ""}));
    EXPECT_FALSE(all_strings_empty({"", "x"}));
    EXPECT_TRUE(is_all_zero({}));
    EXPECT_TRUE(is_all_zero(std::vector<uint8_t>(16, 0)));
    // The lengths 16, 15 and 17 lie around a 16-byte block, and the nonzero byte is placed last,
    // so a scan that works in blocks must also look at the tail.
    std::vector<uint8_t> z(16, 0);
    z[15] = 1;
    EXPECT_FALSE(is_all_zero(z));
    z.resize(15);
    EXPECT_TRUE(is_all_zero(z));
    z.push_back(0);
    z.push_back(2);
    EXPECT_FALSE(is_all_zero(z));

    std::string out;
    EXPECT_EQ(make_blanks(out, 3), "   ");
    EXPECT_EQ(make_blanks(out, -1), "");

    // A run of unsuitable characters becomes one underscore, so the two bytes of the accented
    // letter give "a_z". At either end nothing is put in, which leaves "///" empty.
    const struct {
        const char* in;
        const char* out;
    } ids[] = {{"  my file/name?.txt ", "my_file_name_.txt"},
               {"///", ""},
               {"a\xc3\xa9z", "a_z"},
               {"-._09AZaz", "-._09AZaz"},
               {"", ""}};
    for (const auto& c : ids) EXPECT_EQ(to_identifier(out, c.in), c.out) << c.in;
}

TEST(Printable, ConversionsWithoutCharacterSet) {
    std::string out;
    // Only the low byte of each character survives: U+0142 becomes 0x42, the letter B.
    wide_to_low_bytes(L"A\u0142", out);
    EXPECT_EQ(out, std::string("A\x42"));
    // The size passed in leaves out the terminator: 3 characters need all 4 places of the buffer.
    // If the text does not fit, the result is null and the buffer holds an empty string, not a cut
    // one.
    wchar_t buf[4] = {L'x', L'x', L'x', L'x'};
    EXPECT_EQ(copy_to_wbuffer("abc", buf, 3), buf);
    EXPECT_EQ(std::wstring(buf), L"abc");
    EXPECT_EQ(copy_to_wbuffer("abc", buf, 2), nullptr);
    EXPECT_EQ(std::wstring(buf), L"");

    EXPECT_EQ(bytes_to_u64_le({1, 2}), 0x0201u);
    // Bytes after the eighth are ignored.
    EXPECT_EQ(bytes_to_u64_le({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 0x0807060504030201ull);
    EXPECT_EQ(bytes_to_u64_le({}), 0u);
    // 0x41 and 0 form one unit; the single byte after it has no partner and is not counted.
    EXPECT_EQ(utf16_trimmed_byte_length({0x41, 0, 0}), 2u);
    EXPECT_EQ(utf16_trimmed_byte_length({0, 0}), 0u);
    EXPECT_EQ(utf16_trimmed_byte_length({}), 0u);
    std::vector<uint8_t> v(100, 1);
    clear_byte_vector(v);
    EXPECT_TRUE(v.empty());
    // Clearing keeps the memory, so the vector can be filled again without a new allocation.
    EXPECT_GE(v.capacity(), 100u);

    std::string name;
    uint8_t suffix = 9;
    // Each pair of letters holds one byte, with 'A' standing for 0: "FE" is 5 and 4, so 0x54, the
    // letter T. "CA" is a blank, and the blanks that pad the name to 15 characters are kept. The
    // final "AA" is the sixteenth byte, the suffix 0.
    EXPECT_TRUE(decode_netbios_name("FEEFFDFECACACACACACACACACACACAAA", name, suffix));
    EXPECT_EQ(name, "TEST" + std::string(11, ' '));
    EXPECT_EQ(suffix, 0);
}

TEST(Printable, DeviceSerials) {
    // An empty sep_in asks the function to find the separator, and '#' is chosen even where
    // backslashes come first. In the rows that succeed the serial is the third piece, so the
    // "{guid}" behind it is ignored. The base drops a closing "&0", but "7&2a3b4c&0", with '&' as
    // its second character, stays whole. A separator can be reported even when no serial is found,
    // as for "/".
    const struct {
        const char* id;
        const char* sep_in;
        bool ok;
        const char* serial;
        const char* base;
        const char* sep_out;
    } cases[] = {
        {"USB\\VID_1234&PID_5678\\ABC123", "", true, "ABC123", "ABC123", "\\"},
        {"USB\\VID_1234&PID_5678\\0123456789&0", "", true, "0123456789&0", "0123456789", "\\"},
        {"USB\\VID_1234&PID_5678\\7&2a3b4c&0", "", true, "7&2a3b4c&0", "7&2a3b4c&0", "\\"},
        {"USB/VID_1/SER9/", "", true, "SER9", "SER9", "/"},
        {"\\\\?\\USBSTOR#Disk&Ven_X&Prod_Y&Rev_1.0#SN42&0#{guid}", "", true, "SN42&0", "SN42", "#"},
        {"USBSTOR#Disk&Ven_X&Prod_Y#", "", false, "", "", "#"},
        {"plain", "", false, "", "", ""},
        {"a|b|c", "|", true, "c", "c", "|"},
        {"", "", false, "", "", ""},
        {"/", "", false, "", "", "/"},
    };
    for (const auto& c : cases) {
        std::string serial = "x", base = "y", sep = c.sep_in;
        EXPECT_EQ(parse_device_serial(serial, base, sep, c.id), c.ok) << c.id;
        EXPECT_EQ(serial, c.serial) << c.id;
        EXPECT_EQ(base, c.base) << c.id;
        EXPECT_EQ(sep, c.sep_out) << c.id;
    }
}

TEST(TextSearch, PositionsAndBytes) {
    uint64_t pos = 0;
    // The result is the position behind the match: '=' is at 3, so 4. find_from below reports
    // where the match starts.
    EXPECT_TRUE(find_after(pos, "key=value", 0, "="));
    EXPECT_EQ(pos, 4u);
    EXPECT_FALSE(find_after(pos, "key=value", 0, "#"));
    EXPECT_EQ(pos, std::string::npos);
    EXPECT_FALSE(find_after(pos, "abc", 3, ""));
    EXPECT_FALSE(find_after(pos, "abc", 99, "a"));
    EXPECT_TRUE(find_from(pos, "abcabc", 1, "abc"));
    EXPECT_EQ(pos, 3u);
    EXPECT_FALSE(find_from(pos, "abcabc", 4, "abc"));
    EXPECT_TRUE(find_from_wide(pos, L"abcabc", 1, L"abc"));
    EXPECT_EQ(pos, 3u);

    // The last argument is a base added to the match position, 2 + 100. On failure the position is
    // 0 here, not npos, so only the return value tells a miss from a match at 0.
    EXPECT_TRUE(find_text_in_bytes(pos, B("xxFILEyy"), "FILE", 100));
    EXPECT_EQ(pos, 102u);
    EXPECT_FALSE(find_text_in_bytes(pos, B("xxFILyy"), "FILE", 100));
    EXPECT_EQ(pos, 0u);
    EXPECT_TRUE(find_text_in_bytes(pos, B("x"), "", 7));
    EXPECT_EQ(pos, 7u);
    EXPECT_FALSE(find_text_in_bytes(pos, {}, "", 7));

    // The second pattern must start after the first one ends: "cd" covers the only 'd', so that
    // search fails. One empty pattern is left out of the test, but two empty ones fail.
    EXPECT_FALSE(contains_in_order(B("abcdef"), B("cd"), B("ab")));
    EXPECT_TRUE(contains_in_order(B("abcdef"), B("ab"), B("ef")));
    EXPECT_FALSE(contains_in_order(B("abcdef"), B("cd"), B("d")));
    EXPECT_TRUE(contains_in_order(B("abcdef"), {}, B("d")));
    EXPECT_TRUE(contains_in_order(B("abcdef"), B("f"), {}));
    EXPECT_FALSE(contains_in_order(B("abcdef"), {}, {}));
    EXPECT_FALSE(contains_in_order(B("ab"), B("abc"), {}));
}

TEST(TextSearch, WordsInTextRuns) {
    std::vector<uint64_t> offs;
    // The text starts at odd offset 1, so the search cannot assume that units lie on even
    // addresses.
    std::vector<uint8_t> b = {0xFF, 'F', 0, 'i', 0, 'l', 0, 'e', 0, 0xFF};
    EXPECT_TRUE(find_utf16_text_offsets("file", b.data(), b.size(), offs, 0, false));
    EXPECT_EQ(offs, (std::vector<uint64_t>{1}));

    // The words start at characters 3 and 8, so at bytes 6 and 16. The run is found whether a
    // foreign byte or the end of the buffer closes it.
    std::vector<uint8_t> t = utf16("ab file file");
    std::vector<uint8_t> closed = t;
    closed.push_back(0xFF);
    EXPECT_TRUE(find_utf16_text_offsets("FILE", closed.data(), closed.size(), offs, 0, false));
    EXPECT_EQ(offs, (std::vector<uint64_t>{6, 16}));
    EXPECT_TRUE(find_utf16_text_offsets("file", t.data(), t.size(), offs, 0, false));
    EXPECT_EQ(offs, (std::vector<uint64_t>{6, 16}));
    EXPECT_TRUE(find_utf16_text_offsets("file", t.data(), t.size(), offs, 100, true));  // appends
    EXPECT_EQ(offs, (std::vector<uint64_t>{6, 16, 106, 116}));
    // A printable last byte has no partner: it ends the run, it is not part of it.
    std::vector<uint8_t> cut = utf16("abc");
    cut.push_back('d');
    // The call returns true with no offsets, so the list has to be read to know whether the word
    // was there.
    EXPECT_TRUE(find_utf16_text_offsets("abcd", cut.data(), cut.size(), offs, 0, false));
    EXPECT_TRUE(offs.empty());
    std::vector<uint8_t> lead = utf16("  x");  // leading blanks of a run are skipped
    EXPECT_TRUE(find_utf16_text_offsets("x", lead.data(), lead.size(), offs, 0, false));
    EXPECT_EQ(offs, (std::vector<uint64_t>{4}));
    EXPECT_FALSE(find_utf16_text_offsets("x", nullptr, 4, offs, 0, false));

    std::vector<uint8_t> a = B("xx  Data data");
    a.push_back(0);
    EXPECT_TRUE(find_ascii_text_offsets("DATA", a.data(), a.size(), offs, 1000, false));
    EXPECT_EQ(offs, (std::vector<uint64_t>{1004, 1009}));
    // The miss also clears the offsets of the search before it, because appending is off.
    EXPECT_FALSE(find_ascii_text_offsets("zzz", a.data(), a.size(), offs, 1000, false));
    EXPECT_TRUE(offs.empty());
    // The run reaches the end of the buffer without a closing byte. The blanks after the escape
    // also keep the compiler from reading the letters 'a' as further hex digits.
    std::vector<uint8_t> open_run = B("\x01  aaaa");
    EXPECT_TRUE(find_ascii_text_offsets("aa", open_run.data(), open_run.size(), offs, 0, false));
    EXPECT_EQ(offs, (std::vector<uint64_t>{3, 5}));  // no overlap
}
