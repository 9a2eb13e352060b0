/*
 * Pins down the case folding, caseless comparison and search, and trimming helpers for narrow and
 * wide text. Many of them work in place on the caller's string, so the tests check the arguments
 * after the call as well as the result. Folding changes ASCII letters only and so never alters a
 * length, which keeps positions found in folded text valid for the original. The trim helpers
 * differ in what their bool means, so the tables record it beside the text.
 */
#include "util/text/case_trim.h"

#include <gtest/gtest.h>

#include "text_test_util.h"

using text_test::bytes;
using text_test::wide;

namespace {

TEST(CaseFold, OnlyAsciiLettersChange) {
    std::string s = "AbC-" + bytes("C3 89") + "Z\xff";
    std::string& r = to_lower(s);
    EXPECT_EQ(&r, &s);
    EXPECT_EQ(s, "abc-" + bytes("C3 89") + "z\xff");
    to_upper(s);
    EXPECT_EQ(s, "ABC-" + bytes("C3 89") + "Z\xff");
    std::string empty;
    EXPECT_EQ(to_lower(empty), "");
}

TEST(CaseFold, WideFoldLeavesNonAsciiAndHugeValues) {
    // 0x110041 has the low 16 bits of 'A', so a fold that cut the value short would change it.
    std::wstring w = wide({'A', 0xC9, 0x110041, 0xFFFFFFFF, 'z'});
    to_lower_wide(w);
    EXPECT_EQ(w, wide({'a', 0xC9, 0x110041, 0xFFFFFFFF, 'z'}));
    to_upper_wide(w);
    EXPECT_EQ(w, wide({'A', 0xC9, 0x110041, 0xFFFFFFFF, 'Z'}));
    EXPECT_EQ(to_lower_char(L'Q'), L'q');
    EXPECT_EQ(to_upper_char(L'q'), L'Q');
    EXPECT_EQ(to_lower_char(static_cast<wchar_t>(0x100)), static_cast<wchar_t>(0x100));
}

TEST(CaseFold, CharsListAndAssign) {
    char buf[] = "ABCD";
    to_lower_chars(buf, 2);
    EXPECT_STREQ(buf, "abCD");
    to_lower_chars(buf, 0);
    to_lower_chars(nullptr, 3);
    EXPECT_STREQ(buf, "abCD");

    std::vector<std::string> list{"A", "bC"};
    to_lower_list(list);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "bc"}));

    std::string out = "old";
    // The old content is replaced, and a null source gives an empty string.
    EXPECT_EQ(assign_lower(out, "MiX"), "mix");
    EXPECT_EQ(assign_lower(out, nullptr), "");
}

TEST(CaseFold, Utf16zToLowerStopsAtNulOr768Units) {
    // No NUL is present, so the limit of 768 units ends the copy. In the short array the NUL ends
    // it before 0x43, and the lone surrogate 0xD800 passes through as one character.
    std::vector<uint16_t> units(1000, 0x41);
    EXPECT_EQ(utf16z_to_lower_wide(units.data()), std::wstring(768, L'a'));
    uint16_t short_units[] = {0x41, 0xD800, 0x42, 0, 0x43};
    EXPECT_EQ(utf16z_to_lower_wide(short_units), wide({'a', 0xD800, 'b'}));
}

TEST(NocaseCompare, EqualsNocaseWideFoldsOnlyWhenLengthsMatch) {
    std::wstring a = L"ABC", b = L"abd";
    // With equal lengths both arguments are folded in place even though the answer is false. With
    // different lengths, as in the next case, the call returns before it touches them.
    EXPECT_FALSE(equals_nocase_wide(a, b));
    EXPECT_EQ(a, L"abc");
    EXPECT_EQ(b, L"abd");
    a = L"ABC";
    b = L"abcd";
    EXPECT_FALSE(equals_nocase_wide(a, b));
    EXPECT_EQ(a, L"ABC");
    b = L"aBc";
    EXPECT_TRUE(equals_nocase_wide(a, b));
}

TEST(NocaseCompare, PrefixEqualsAlwaysFolds) {
    std::string a = "ABCD", b = "abxy";
    EXPECT_TRUE(prefix_equals_nocase(a, b, 2));
    EXPECT_EQ(a, "abcd");
    a = "ABCD";
    b = "ABXY";
    // A count beyond the end of the strings gives false instead of comparing what is there, but
    // both strings have been folded by then.
    EXPECT_FALSE(prefix_equals_nocase(a, b, 5));
    EXPECT_EQ(a, "abcd");
    EXPECT_EQ(b, "abxy");
    EXPECT_FALSE(prefix_equals_nocase(a, b, 3));
    EXPECT_TRUE(prefix_equals_nocase(a, b, 0));
    std::wstring wa = L"XY", wb = L"xz";
    EXPECT_TRUE(prefix_equals_nocase_wide(wa, wb, 1));
    EXPECT_EQ(wa, L"xy");
    EXPECT_FALSE(prefix_equals_nocase_wide(wa, wb, 2));
}

TEST(NocaseCompare, BuffersEqualNocaseKeepsCallerBytes) {
    // The zero in the middle does not end the comparison: the length does, and the last array
    // differs from the first just at that byte.
    char a[] = {'A', 0, 'b'};
    char b[] = {'a', 0, 'B'};
    EXPECT_TRUE(buffers_equal_nocase(a, b, 3));
    EXPECT_EQ(a[0], 'A');
    EXPECT_TRUE(buffers_equal_nocase(a, "zz", 0));
    char c[] = {'a', 1, 'B'};
    EXPECT_FALSE(buffers_equal_nocase(a, c, 3));
}

TEST(NocaseSearch, FindText) {
    std::string h = "Hello World", n = "WORLD";
    EXPECT_EQ(find_text(h, n, false), std::string::npos);
    EXPECT_EQ(h, "Hello World");
    // The caseless search folds both arguments in place, the text searched as well as the word.
    EXPECT_EQ(find_text(h, n, true), 6u);
    EXPECT_EQ(h, "hello world");
    EXPECT_EQ(n, "world");
    std::string empty, none;
    EXPECT_EQ(find_text(h, none, false), 0u);
    // An empty word is found at 0 in a text that has characters but not in an empty one, where
    // std::string::find would answer 0.
    EXPECT_EQ(find_text(empty, none, false), std::string::npos);
    std::wstring wh = L"aBc", wn = L"C";
    EXPECT_EQ(find_text_wide(wh, wn, true), 2u);
}

TEST(NocaseSearch, FindNocasePointsIntoCallersText) {
    const char* h = "xxFooBAR";
    // The result points at the caller's own "BAR", index 5, with its case kept.
    EXPECT_EQ(find_nocase(h, "bar"), h + 5);
    EXPECT_EQ(find_nocase(h, ""), h);
    EXPECT_EQ(find_nocase(h, "zz"), nullptr);
    EXPECT_EQ(find_nocase(nullptr, "a"), nullptr);
    EXPECT_EQ(find_nocase(h, nullptr), nullptr);
    const wchar_t* wh = L"abCD";
    EXPECT_EQ(find_nocase_wide(wh, L"cd"), wh + 2);
    EXPECT_EQ(find_nocase_wide(wh, nullptr), nullptr);
}

TEST(NocaseCompare, CompareStringsNullsAndCase) {
    EXPECT_EQ(compare_strings(nullptr, "a", false), -1);
    EXPECT_EQ(compare_strings("a", nullptr, false), 1);
    EXPECT_EQ(compare_strings(nullptr, nullptr, true), 0);
    EXPECT_EQ(compare_strings("ABC", "abc", true), 0);
    EXPECT_LT(compare_strings("ABC", "abc", false), 0);
    EXPECT_EQ(compare_wstrings(L"ABC", L"abc", true), 0);
    // Null sorts before every string, even the empty one.
    EXPECT_LT(compare_wstrings(nullptr, L"", false), 0);
    EXPECT_GT(compare_wstrings(L"b", L"A", true), 0);
}

TEST(NocaseCompare, ByteVectorLess) {
    using V = std::vector<uint8_t>;
    // Only the common length is compared, so a vector and its own prefix are equivalent: neither
    // is less. The operator< of std::vector would put the shorter one first.
    EXPECT_FALSE(byte_vector_less(V{1, 2}, V{1, 2, 3}));
    EXPECT_FALSE(byte_vector_less(V{1, 2, 3}, V{1, 2}));
    EXPECT_FALSE(byte_vector_less(V{1, 3}, V{1, 2, 9}));
    EXPECT_TRUE(byte_vector_less(V{1, 2, 9}, V{1, 3}));
    EXPECT_TRUE(byte_vector_less(V{0x7F}, V{0x80}));
}

TEST(NocaseTraits, NarrowOrdersBytesSigned) {
    // Bytes compare as signed values here: 0xE9 is -23 and sorts before 'a', 97. byte_vector_less
    // above compares them unsigned.
    EXPECT_TRUE(nocase_char_traits::lt('\xE9', 'a'));
    EXPECT_FALSE(nocase_char_traits::lt('a', '\xE9'));
    EXPECT_TRUE(nocase_char_traits::eq('a', 'A'));
    EXPECT_TRUE(nocase_char_traits::eq_int_type('q', 'Q'));
    EXPECT_EQ(nocase_char_traits::compare("abC", "ABd", 3), -1);
    EXPECT_EQ(nocase_char_traits::compare("abD", "ABc", 3), 1);
    EXPECT_EQ(nocase_char_traits::compare("abc", "ABC", 3), 0);
    const char* t = "xyZ";
    EXPECT_EQ(nocase_char_traits::find(t, 3, 'z'), t + 2);
    EXPECT_EQ(nocase_char_traits::find(t, 2, 'z'), nullptr);
    using nocase_string = std::basic_string<char, nocase_char_traits>;
    EXPECT_TRUE(nocase_string("Recycler") == nocase_string("RECYCLER"));
}

TEST(NocaseTraits, Wide) {
    EXPECT_TRUE(nocase_wchar_traits::eq(L'a', L'A'));
    EXPECT_TRUE(nocase_wchar_traits::lt(L'a', L'B'));
    EXPECT_EQ(nocase_wchar_traits::compare(L"ab", L"AC", 2), -1);
    const wchar_t* t = L"abc";
    EXPECT_EQ(nocase_wchar_traits::find(t, 3, L'C'), t + 2);
}

// One row of the narrow table; ok is the expected return value, false when no text is left.
struct trim_case {
    std::string in;
    bool ok;
    std::string out;
};

TEST(Trim, Table) {
    const trim_case table[] = {
        {" \tx\r\n", true, "x"},
        {"   ", false, ""},
        {"", false, ""},
        {"a b", true, "a b"},
        {"\n\ra\t", true, "a"},
    };
    for (const auto& c : table) {
        std::string s = c.in;
        EXPECT_EQ(trim(s), c.ok) << c.in;
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST(Trim, KeepSpaces) {
    std::string s = "x  \n";
    EXPECT_TRUE(trim_keep_spaces(s, true));
    EXPECT_EQ(s, "x  ");
    s = "x  \n";
    EXPECT_TRUE(trim_keep_spaces(s, false));
    EXPECT_EQ(s, "x");
    // A text of blanks alone is emptied even when spaces are to be kept.
    s = " \t ";
    EXPECT_FALSE(trim_keep_spaces(s, true));
    EXPECT_EQ(s, "");
    s = "";
    EXPECT_FALSE(trim_keep_spaces(s, false));
}

struct wtrim_case {
    std::wstring in;
    bool ok;
    std::wstring out;
};

TEST(Trim, WidePasses) {
    // Each character is stripped in a pass of its own, '\r' before '\n' at the end and ' ' before
    // '\t' at the start. In "a\r\n" the '\r' pass sees '\n' last and does nothing; the '\n' pass
    // then uncovers the '\r', which stays. The rows "\r" and "\r\n\n" come back unchanged.
    const wtrim_case table[] = {
        {L"a\r\n", true, L"a\r"},
        {L"a\n\r", true, L"a"},
        {L"\r", true, L"\r"},
        {L"\r\n\n", true, L"\r\n\n"},
        {L"\t\t", false, L""},
        {L"   ", false, L""},
        {L"", false, L""},
        {L"\t a", true, L" a"},
        {L" \ta", true, L"a"},
        {L" a b ", true, L"a b"},
    };
    for (const auto& c : table) {
        std::wstring s = c.in;
        EXPECT_EQ(trim_wide(s), c.ok);
        EXPECT_EQ(s, c.out);
    }
}

TEST(Trim, CrlfQuotesAndLineEnds) {
    std::string s = "\r\nab\r\n";
    trim_crlf(s);
    EXPECT_EQ(s, "ab");
    s = "\r\n\n";
    trim_crlf(s);
    EXPECT_EQ(s, "");

    // The quotes need not match or come in pairs: "x' loses both marks and 'abc its single one.
    // Blanks outside them go too. True does not promise remaining text, as the rows with empty
    // results show.
    const std::pair<std::string, std::string> quotes[] = {
        {"\"", ""}, {"'abc", "abc"}, {"\"x'", "x"}, {"  \"a b\"  ", "a b"}, {"   ", ""}, {"x", "x"},
    };
    for (const auto& q : quotes) {
        std::string t = q.first;
        EXPECT_TRUE(strip_quotes(t)) << q.first;
        EXPECT_EQ(t, q.second) << q.first;
    }
    std::string e;
    EXPECT_FALSE(strip_quotes(e));

    s = "ab\r\n\r";
    // The result is the number of characters removed, here '\r', '\n' and '\r'.
    EXPECT_EQ(strip_line_end(s), 3);
    EXPECT_EQ(s, "ab");
    EXPECT_EQ(strip_line_end(s), 0);
}

TEST(Trim, NulsSlashesAndDrop) {
    std::string s(3, '\0');
    EXPECT_TRUE(strip_trailing_nuls(s));
    EXPECT_EQ(s, "");
    std::wstring w = std::wstring(L"a") + L'\0';
    EXPECT_TRUE(strip_trailing_nuls_wide(w));
    EXPECT_EQ(w, L"a");

    s = "/";
    // False here means that nothing is left, although a slash was removed.
    EXPECT_FALSE(strip_trailing_slashes(s));
    EXPECT_EQ(s, "");
    s = "a\\/";
    EXPECT_TRUE(strip_trailing_slashes(s));
    EXPECT_EQ(s, "a");
    w = L"c:\\x\\\\";
    EXPECT_TRUE(strip_trailing_slashes_wide(w));
    EXPECT_EQ(w, L"c:\\x");

    s = "abc";
    // The result tells whether anything was dropped: a count of 0 or an empty string gives false,
    // while 5 out of 3 characters empties the string and gives true.
    EXPECT_FALSE(drop_last_chars(s, 0));
    EXPECT_EQ(s, "abc");
    EXPECT_TRUE(drop_last_chars(s, 1));
    EXPECT_EQ(s, "ab");
    s = "abc";
    EXPECT_TRUE(drop_last_chars(s, 3));
    EXPECT_EQ(s, "");
    s = "abc";
    EXPECT_TRUE(drop_last_chars(s, 5));
    EXPECT_EQ(s, "");
    EXPECT_FALSE(drop_last_chars(s, 1));
    w = L"abc";
    EXPECT_TRUE(drop_last_chars_wide(w, 2));
    EXPECT_EQ(w, L"a");
}

}  // namespace
