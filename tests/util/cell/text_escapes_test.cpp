/*
 * Pins the exact output of helpers that turn characters into UTF-8, escape, replace and cut text,
 * decode percent sequences, encode and decode quoted-printable, shorten string streams and split
 * message templates. The cases feed literals to one helper and compare the resulting text, often
 * together with the returned bool. Output objects are reused between calls or preset to "old", so
 * content left over from before shows up as a mismatch. Quoted-printable is also tested as a round
 * trip, where the encoder's output becomes the decoder's input.
 */
#include "util/cell/text_escapes.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8Of, CodePointsAndLatin1) {
    EXPECT_EQ(latin1_char_to_utf8(0x41), "A");
    // Values from 0x80 up take two bytes: 0xFF splits into 0xC0 | 3 and 0x80 | 0x3F, which gives
    // C3 BF.
    EXPECT_EQ(latin1_char_to_utf8(0xFF), "\xC3\xBF");
    EXPECT_EQ(latin1_char_to_utf8(0xE9), "\xC3\xA9");
    EXPECT_EQ(code_point_to_utf8(0x20AC), "\xE2\x82\xAC");
    // 0x7FF is the largest value that fits two bytes and 0x7F the largest that fits one, so these
    // two rows hold the limits between the lengths.
    EXPECT_EQ(code_point_to_utf8(0x7FF), "\xDF\xBF");
    EXPECT_EQ(code_point_to_utf8(0x7F), "\x7F");
    // 0x1F600 is cut to 0xF600 and then written as a three-byte sequence, EF 98 80.
    EXPECT_EQ(code_point_to_utf8(0x1F600), "\xEF\x98\x80");  // only the low 16 bits count
    EXPECT_EQ(latin1_cstr_to_utf8("caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(latin1_cstr_to_utf8(nullptr), "");
}

TEST(EscapeChars, OneBackslashPerCharacter) {
    std::string t = "say \"hi\" now";
    // The set names the quote twice, yet each quote in the text gets a single backslash; one pass
    // per set entry would escape the first backslashes again.
    escape_chars(t, "\"\"");
    EXPECT_EQ(t, "say \\\"hi\\\" now");
    std::string u = "a;b";
    escape_chars(u, "");
    EXPECT_EQ(u, "a;b");
    std::wstring w = L"x'y";
    escape_chars_wide(w, L"'x");
    EXPECT_EQ(w, L"\\x\\'y");
}

TEST(ReplaceFirstWide, CaseAndEdges) {
    std::wstring t = L"xabcx";
    std::wstring find = L"ABC";
    // With the last argument true the search ignores case. The pattern is a non-const argument
    // that the call changes, so it can't be shared with code that needs its original spelling.
    EXPECT_TRUE(replace_first_wide(t, find, L"Z", true));
    EXPECT_EQ(t, L"xZx");
    EXPECT_EQ(find, L"abc");  // lowercased in place

    std::wstring keep = L"XaBcX";
    std::wstring f2 = L"abc";
    EXPECT_TRUE(replace_first_wide(keep, f2, L"-", true));
    // The text itself is not lowercased: the capitals around the match survive.
    EXPECT_EQ(keep, L"X-X");

    std::wstring none = L"abc";
    std::wstring f3 = L"ABC";
    EXPECT_FALSE(replace_first_wide(none, f3, L"-", false));
    EXPECT_EQ(none, L"abc");

    std::wstring front = L"abc";
    std::wstring empty;
    // An empty pattern matches at position 0, so the replacement is inserted in front. An empty
    // text returns false even for that pattern.
    EXPECT_TRUE(replace_first_wide(front, empty, L">", false));
    EXPECT_EQ(front, L">abc");
    std::wstring nothing;
    EXPECT_FALSE(replace_first_wide(nothing, empty, L">", false));

    std::wstring n = L"Path\\TO\\x";
    const wchar_t* what = L"to";
    EXPECT_TRUE(replace_first_nocase_wide(n, what, L"from"));
    EXPECT_EQ(n, L"Path\\from\\x");
    EXPECT_STREQ(what, L"to");
}

TEST(ReplaceAllCopy, Table) {
    std::string out = "old";
    // Inserted text is not searched again; "=3D" contains the "=" being replaced, so a rescan
    // would never finish.
    EXPECT_EQ(replace_all(out, "a==b", "=", "=3D"), "a=3D=3Db");
    // Matches are taken from the left without overlap: the first two letters become "b" and the
    // single "a" left over stays.
    EXPECT_EQ(replace_all(out, "aaa", "aa", "b"), "ba");
    EXPECT_EQ(replace_all(out, "abc", "b", ""), "ac");
    EXPECT_EQ(replace_all(out, "abc", "", "x"), "");   // not a copy of the text
    EXPECT_EQ(replace_all(out, "", "a", "x"), "");
    EXPECT_EQ(replace_all(out, "abc", "z", "x"), "abc");
}

TEST(TextBetween, Extracts) {
    std::string out = "old";
    EXPECT_TRUE(text_between("key: [value] rest", nullptr, "[", "]", out));
    EXPECT_EQ(out, "value");
    // The search for the opening mark starts after the key, so "[a]" is passed over. A null key,
    // as above, searches from the start of the text.
    EXPECT_TRUE(text_between("[a] key [b]", "key", "[", "]", out));
    EXPECT_EQ(out, "b");
    EXPECT_FALSE(text_between("[a]", "nope", "[", "]", out));
    // A failed search empties the output; the "b" from the previous call is gone.
    EXPECT_EQ(out, "");
    EXPECT_FALSE(text_between("no open", nullptr, "[", "]", out));
    EXPECT_FALSE(text_between("[no close", nullptr, "[", "]", out));
    EXPECT_FALSE(text_between(nullptr, nullptr, "[", "]", out));
    EXPECT_FALSE(text_between("x", nullptr, nullptr, "]", out));
    EXPECT_TRUE(text_between("<<v>>", nullptr, "<<", ">>", out));
    EXPECT_EQ(out, "v");
}

TEST(UnderscoreNonLetters, EverythingButLetters) {
    std::string t = "a1 B-\xC3\xA9z";
    underscore_non_letters(t);
    // The helper works on bytes, not characters: the two UTF-8 bytes of the accented letter give
    // two underscores, and with the "-" before them that makes three in a row.
    EXPECT_EQ(t, "a__B___z");
}

TEST(PercentDecode, Table) {
    struct row {
        std::string in;
        bool ok;
        std::string out;
    };
    // The result tells whether the input holds a '%', not whether something was decoded: "ab%"
    // returns true unchanged, while "abc" returns false with an empty output. A decoded '%' takes
    // part in further decoding, so "%2541" becomes "%41" and then "A"; "%2500" stops at "%00"
    // because the value 0 is not printable.
    const row table[] = {
        {"a%20b", true, "a b"},
        {"%41", true, "A"},
        {"abc", false, ""},
        {"", false, ""},
        {"ab%", true, "ab%"},
        {"x%0d", true, "x%0d"},
        {"%0a", true, "%0a"},
        {"%2541", true, "A"},
        {"%2500", true, "%00"},
        {"%25", true, "%"},
        {"%4G", true, "%4G"},   // reads as 4: not printable, kept
        {"%G4", true, "%G4"},
        {"a%4", true, "a%4"},   // one character after the '%' stays
        {"%7e%7E!", true, "~~!"},
        {"x%2C%2cy", true, "x;;y"},  // the special character gets the replacement
    };
    for (const auto& r : table) {
        std::string out = "old";
        EXPECT_EQ(percent_decode(out, r.in, ',', ";"), r.ok) << r.in;
        EXPECT_EQ(out, r.out) << r.in;
    }
}

TEST(QuotedPrintable, EncodeBreaksLinesAt75) {
    std::string out;
    // A soft break, "=" plus CR LF, follows 75 output characters when more text comes after them.
    quoted_printable_encode(out, std::string(80, 'a'));
    EXPECT_EQ(out, std::string(75, 'a') + "=\r\n" + std::string(5, 'a'));
    quoted_printable_encode(out, std::string(160, 'b'));
    EXPECT_EQ(out, std::string(75, 'b') + "=\r\n" + std::string(75, 'b') + "=\r\n" + std::string(10, 'b'));
    quoted_printable_encode(out, "a=b\nc");
    EXPECT_EQ(out, "a=3Db\nc");
    // A newline in the text restarts the count, so 74 and 75 characters on separate lines need no
    // soft break.
    quoted_printable_encode(out, std::string(74, 'x') + "\n" + std::string(75, 'y'));
    EXPECT_EQ(out, std::string(74, 'x') + "\n" + std::string(75, 'y'));
    quoted_printable_encode(out, "");
    EXPECT_EQ(out, "");
}

TEST(QuotedPrintable, DecodeUndoesEncode) {
    std::string enc, dec;
    const std::string text = std::string(100, 'q') + "=x=\n" + std::string(90, '=');
    quoted_printable_encode(enc, text);
    EXPECT_EQ(quoted_printable_decode(dec, enc), text);
    // A soft break that falls inside "=3D".
    const std::string split = std::string(74, 'a') + "=b";
    // The 74 letters and the "=" of "=3D" fill the 75 columns, so the break separates "=" from
    // "3D". The decoder has to remove the break before it reads the two digits.
    quoted_printable_encode(enc, split);
    EXPECT_EQ(enc, std::string(74, 'a') + "==\r\n3Db");
    EXPECT_EQ(quoted_printable_decode(dec, enc), split);
    quoted_printable_encode(enc, std::string(73, 'a') + "=b");
    EXPECT_EQ(enc, std::string(73, 'a') + "=3=\r\nDb");
    EXPECT_EQ(quoted_printable_decode(dec, enc), std::string(73, 'a') + "=b");
    // Incomplete or non-hex sequences pass through unchanged.
    EXPECT_EQ(quoted_printable_decode(dec, "a=4"), "a=4");
    EXPECT_EQ(quoted_printable_decode(dec, "a="), "a=");
    EXPECT_EQ(quoted_printable_decode(dec, "=zz"), "=zz");
    EXPECT_EQ(quoted_printable_decode(dec, "soft=\nbreak"), "softbreak");
}

TEST(EraseStreamTail, MovesOrRebuilds) {
    std::ostringstream s;
    s << "a b ";
    EXPECT_TRUE(erase_stream_tail(s, 1, true));
    EXPECT_EQ(s.str(), "a b");
    s << "!";
    EXPECT_EQ(s.str(), "a b!");

    std::ostringstream t;
    t << "abc";
    EXPECT_TRUE(erase_stream_tail(t, 10, true));
    EXPECT_EQ(t.str(), "");

    std::ostringstream u;
    u << "abcd";
    // With false the write position moves back from 4 to 2 and the content stays, so the next "X"
    // replaces the "c".
    EXPECT_TRUE(erase_stream_tail(u, 2, false));
    EXPECT_EQ(u.str(), "abcd");  // old characters stay until overwritten
    u << "X";
    EXPECT_EQ(u.str(), "abXd");

    std::ostringstream v;
    v << std::string("ab\0cd", 5);
    // Dropping one of five characters leaves "ab", a zero and "c"; the rebuilt content ends at the
    // zero.
    EXPECT_TRUE(erase_stream_tail(v, 1, true));
    EXPECT_EQ(v.str(), "ab");

    std::ostringstream bad;
    bad.setstate(std::ios::failbit);
    EXPECT_FALSE(erase_stream_tail(bad, 1, true));

    std::wostringstream w;
    w << L"x, ";
    EXPECT_TRUE(erase_stream_tail_wide(w, 2, true));
    EXPECT_EQ(w.str(), L"x");
}

TEST(WriteQuotedPairs, Pairs) {
    std::ostringstream s;
    // The names decide how many pairs are written: a missing value becomes an empty string, and
    // surplus values are ignored.
    write_quoted_pairs(s, {"a", "b"}, {"1"}, ',');
    EXPECT_EQ(s.str(), "\"a\":\"1\", \"b\":\"\"");
    std::ostringstream e;
    write_quoted_pairs(e, {}, {"1"}, ',');
    EXPECT_EQ(e.str(), "");
}

TEST(SplitTemplate, Pieces) {
    std::vector<std::string> pieces;
    std::multimap<int, int> num;
    std::multimap<char, int> let;
    // The maps lead from a placeholder's number or letter to its index in the pieces, here 1 and
    // 3.
    EXPECT_TRUE(split_template(pieces, num, let, "File %1 has %s bytes"));
    EXPECT_EQ(pieces, (std::vector<std::string>{"File ", "%1", " has ", "%s", " bytes"}));
    EXPECT_EQ(num, (std::multimap<int, int>{{1, 1}}));
    EXPECT_EQ(let, (std::multimap<char, int>{{'s', 3}}));

    // A literal piece precedes each placeholder even when it is empty, which keeps the
    // placeholders at odd indices.
    EXPECT_TRUE(split_template(pieces, num, let, "%1%2"));
    EXPECT_EQ(pieces, (std::vector<std::string>{"", "%1", "", "%2"}));
    EXPECT_EQ(num, (std::multimap<int, int>{{1, 1}, {2, 3}}));

    // At most two digits belong to a number, so the 3 starts the next literal.
    EXPECT_TRUE(split_template(pieces, num, let, "%123"));
    EXPECT_EQ(pieces, (std::vector<std::string>{"", "%12", "3"}));
    EXPECT_TRUE(split_template(pieces, num, let, "abc%"));
    EXPECT_EQ(pieces, (std::vector<std::string>{"abc"}));
    EXPECT_TRUE(split_template(pieces, num, let, "%10"));
    EXPECT_EQ(pieces, (std::vector<std::string>{"", "%10"}));
    EXPECT_EQ(num, (std::multimap<int, int>{{10, 1}}));
    EXPECT_TRUE(split_template(pieces, num, let, "100%% %1 %1"));
    EXPECT_EQ(pieces, (std::vector<std::string>{"100", "%%", " ", "%1", " ", "%1"}));
    // A placeholder may repeat, so one number can lead to several indices, here 3 and 5.
    EXPECT_EQ(num.count(1), 2u);
    EXPECT_EQ(let, (std::multimap<char, int>{{'%', 1}}));
    EXPECT_TRUE(split_template(pieces, num, let, "plain"));
    EXPECT_EQ(pieces, (std::vector<std::string>{"plain"}));
    EXPECT_FALSE(split_template(pieces, num, let, ""));
    EXPECT_TRUE(pieces.empty());
}

}  // namespace
