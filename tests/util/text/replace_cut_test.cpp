/*
 * Checks the functions that replace, remove, escape or cut text, in narrow, wide and raw buffer
 * forms. Most of them edit their first argument in place, so the tests reset the text between
 * calls. What varies is how case is ignored: some functions lower the caller's search string, some
 * leave it alone, and truncate_at expects a marker that is lower case already. Empty patterns also
 * mean different things, from no change to a match at the start.
 */
#include "util/text/replace_cut.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ReplaceAll, NeverRescansInsertedText) {
    // The row that turns "b" into "bb" would not end if inserted text were searched again. In
    // "aaa" the first two letters are used up, which leaves one over.
    const std::tuple<std::string, std::string, std::string, std::string> table[] = {
        {"aaa", "aa", "b", "ba"},
        {"abc", "b", "bb", "abbc"},
        {"a|b|c", "|", "", "abc"},
        {"abc", "", "x", "abc"},
        {"", "a", "x", ""},
        {"xyz", "q", "r", "xyz"},
    };
    for (const auto& [text, from, to, expected] : table) {
        std::string s = text;
        EXPECT_EQ(replace_all(s, from, to), expected) << text;
    }
    std::string s = "ab";
    // The pairs run one after the other over the whole text, so a later pair does see earlier
    // results: "ab" becomes "bb" and then "cc". Lists of different length change nothing.
    EXPECT_EQ(replace_all_list(s, {"a", "b"}, {"b", "c"}), "cc");
    s = "ab";
    EXPECT_EQ(replace_all_list(s, {"a", "b"}, {"b"}), "ab");
}

TEST(ReplaceFirst, CaseModes) {
    // The search text is a variable because the function lowers it in place when case is ignored,
    // which the check for "world" pins down.
    std::string text = "Hello World", what = "WORLD";
    EXPECT_TRUE(replace_first(text, what, "There", true));
    EXPECT_EQ(text, "Hello There");
    EXPECT_EQ(what, "world");
    text = "abc";
    std::string empty;
    // An empty search text matches at position 0, so the new text goes in front. An empty subject
    // fails instead.
    EXPECT_TRUE(replace_first(text, empty, "X", false));
    EXPECT_EQ(text, "Xabc");
    std::string none;
    std::string w = "a";
    EXPECT_FALSE(replace_first(none, w, "X", false));
    text = "aXa";
    w = "x";
    EXPECT_FALSE(replace_first(text, w, "y", false));
    EXPECT_TRUE(replace_first(text, w, "y", true));
    EXPECT_EQ(text, "aya");
    text = "C:\\SYSTEMROOT\\x";
    // This form takes a pointer to constant text, so the caller's word must keep its case.
    const char* cw = "SystemRoot";
    EXPECT_TRUE(replace_first_nocase(text, cw, "Windows"));
    EXPECT_EQ(text, "C:\\Windows\\x");
    EXPECT_STREQ(cw, "SystemRoot");
}

TEST(ReplaceChars, BothCasesOnce) {
    std::string s = "a|b|c";
    replace_chars(s, '|', ';', false);
    EXPECT_EQ(s, "a;b;c");
    s = "aAa";
    replace_chars(s, 'a', 'A', true);
    EXPECT_EQ(s, "AAA");
    s = "aAa";
    replace_chars(s, 'a', 'b', false);
    EXPECT_EQ(s, "bAb");
    s = "xyAza";  // the other case first
    replace_chars(s, 'a', '-', true);
    EXPECT_EQ(s, "xy-z-");
    s = "no match here";
    replace_chars(s, '|', ';', false);
    EXPECT_EQ(s, "no match here");
    std::wstring w = L"x\\y";
    // A replacement equal to the character sought must leave the text as it is and still end.
    replace_chars_wide(w, L'\\', L'\\', true);
    EXPECT_EQ(w, L"x\\y");
    replace_chars_wide(w, L'\\', L'/', false);
    EXPECT_EQ(w, L"x/y");
    char buf[] = "aAbA";
    // The length of 3 stops the change before the last 'A', although both cases are asked for.
    replace_char_in_buffer(buf, 3, 'a', '_', true);
    EXPECT_STREQ(buf, "__bA");
    replace_char_in_buffer(buf, 0, 'A', '_', false);
    EXPECT_STREQ(buf, "__bA");
    wchar_t wbuf[] = L"QqQ";
    replace_char_in_buffer_wide(wbuf, 3, L'q', L'z', false);
    EXPECT_EQ(std::wstring(wbuf), L"QzQ");
}

TEST(RemoveEscape, Characters) {
    std::string s = "a\"b\"";
    EXPECT_EQ(remove_char(s, '"'), 2);
    EXPECT_EQ(s, "ab");
    EXPECT_EQ(remove_char(s, 'z'), 0);
    std::wstring w = L"\r\nx\r";
    EXPECT_EQ(remove_char_wide(w, L'\r'), 2);
    EXPECT_EQ(w, L"\nx");
    // A text made up only of the character comes back unchanged rather than empty.
    EXPECT_EQ(without_char("xxx", 'x'), "xxx");
    EXPECT_EQ(without_char("x-y", '-'), "xy");
    EXPECT_EQ(without_char("", '-'), "");
    s = "a\"b\"";
    escape_char(s, '"', '\\');
    EXPECT_EQ(s, "a\\\"b\\\"");
    // An escape character already in the text is not doubled; only the chosen character gets one
    // in front.
    s = "a\\b";
    escape_char(s, '"', '\\');
    EXPECT_EQ(s, "a\\b");
    w = L"1,2";
    escape_char_wide(w, L',', L'\\');
    EXPECT_EQ(w, L"1\\,2");
}

TEST(Truncate, MarkerIsNotFolded) {
    std::string s = "svchost.exe -k netsvcs";
    EXPECT_TRUE(truncate_at(s, " -k", false));
    EXPECT_EQ(s, "svchost.exe");
    s = "ABC";
    // Only the text is lowered for the comparison, so an upper-case marker cannot match when case
    // is ignored. The part that is kept has its original case.
    EXPECT_FALSE(truncate_at(s, "B", true));
    EXPECT_EQ(s, "ABC");
    EXPECT_TRUE(truncate_at(s, "b", true));
    EXPECT_EQ(s, "A");
    s = "abc";
    // An empty marker matches at 0 and empties the text; on a text that is empty already the call
    // fails.
    EXPECT_TRUE(truncate_at(s, "", false));
    EXPECT_EQ(s, "");
    EXPECT_FALSE(truncate_at(s, "", false));
    s = "a.b.c";
    EXPECT_TRUE(truncate_at_char(s, '.', false));
    EXPECT_EQ(s, "a");
    std::wstring w = L"X:\\Dir";
    EXPECT_TRUE(truncate_at_wide(w, L"\\d", true));
    EXPECT_EQ(w, L"X:");
}

TEST(EraseFirst, Forms) {
    std::string s = "xABy", what = "ab";
    EXPECT_TRUE(erase_first(s, what, true));
    EXPECT_EQ(s, "xy");
    what = "AB";
    s = "xABy";
    EXPECT_TRUE(erase_first(s, what, true));
    EXPECT_EQ(what, "ab");
    what = "zz";
    EXPECT_FALSE(erase_first(s, what, false));
    std::wstring w = L"aXbXc", ww = L"X";
    EXPECT_TRUE(erase_first_wide(w, ww, false));
    EXPECT_EQ(w, L"abXc");

    // The buffer is an array because the rest of the text is moved left inside it. The target
    // points to a literal, which must not be written to.
    wchar_t buf[] = L"C:\\Windows\\System32";
    const wchar_t* target = L"\\WINDOWS";
    EXPECT_TRUE(erase_first_in_wbuffer(buf, target, true));
    EXPECT_EQ(std::wstring(buf), L"C:\\System32");
    EXPECT_EQ(std::wstring(target), L"\\WINDOWS");
    EXPECT_FALSE(erase_first_in_wbuffer(buf, L"zz", true));
    EXPECT_EQ(std::wstring(buf), L"C:\\System32");
    EXPECT_FALSE(erase_first_in_wbuffer(nullptr, L"a", false));
}

TEST(RemoveAllFromBuffer, ReplacesBufferOnlyWhenSomethingWent) {
    // Pointer and size are both passed by reference, since a removal can install a shorter buffer:
    // 6 bytes become 2. The caller owns the buffer it ends up with and frees it with delete[].
    uint32_t size = 6;
    auto* buf = new uint8_t[6];
    std::memcpy(buf, "abcabc", 6);
    EXPECT_TRUE(remove_all_from_buffer(buf, size, "BC", true));
    EXPECT_EQ(size, 2u);
    // The result has no terminator, so the string is built from the size.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size), "aa");
    delete[] buf;

    size = 6;
    buf = new uint8_t[6];
    std::memcpy(buf, "abcabc", 6);
    uint8_t* before = buf;
    // True does not mean that something was removed: without a match the call succeeds and keeps
    // the same pointer.
    EXPECT_TRUE(remove_all_from_buffer(buf, size, "zz", false));
    EXPECT_EQ(buf, before);
    EXPECT_EQ(size, 6u);
    EXPECT_TRUE(remove_all_from_buffer(buf, size, "", false));
    EXPECT_EQ(size, 6u);
    EXPECT_FALSE(remove_all_from_buffer(buf, size, nullptr, false));
    uint32_t zero = 0;
    EXPECT_FALSE(remove_all_from_buffer(buf, zero, "a", false));
    // a tail shorter than the pattern is copied as it is
    EXPECT_TRUE(remove_all_from_buffer(buf, size, "cab", false));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size), "abc");
    delete[] buf;
}

TEST(ValueAfter, KeyAndDelimiters) {
    // The value runs from behind the key to the first delimiter, or to the end of the text. A
    // missing key gives an empty string, the same as an empty value would.
    std::string delims = ";";
    EXPECT_EQ(value_after("a=1;b=2", "b=", delims, false), "2");
    EXPECT_EQ(value_after("a=1;b=2", "a=", delims, false), "1");
    EXPECT_EQ(value_after("a=1;b=2", "c=", delims, false), "");
    EXPECT_EQ(value_after("name=x;PID=42;y", "pid=", delims, false), "");
    EXPECT_EQ(value_after("name=x;PID=42;y", "pid=", delims, true), "42");
    std::string upper_delims = "X";
    // Ignoring case lowers the caller's delimiters, so they have to be a variable. The value
    // itself keeps its case: the result is "A", not "a".
    EXPECT_EQ(value_after("k=AxBXc", "K=", upper_delims, true), "A");
    EXPECT_EQ(upper_delims, "x");
    EXPECT_EQ(value_after("", "k", delims, false), "");
    EXPECT_EQ(value_after("k", nullptr, delims, false), "");
}

}  // namespace
