/*
 * Checks the functions that cut text into lists or sets and those that join lists back into one
 * text. Lists often start with a leftover item, which shows whether a call clears, keeps or
 * appends to its output. That differs between functions, above all on empty or null input, so each
 * case is pinned down separately. The narrow and wide splitters also disagree on some empty
 * pieces, and their tables are not interchangeable.
 */
#include "util/text/split_join.h"

#include <gtest/gtest.h>

#include "text_test_util.h"

using text_test::byte_vec;
using text_test::le_units;

namespace {

using V = std::vector<std::string>;
using W = std::vector<std::wstring>;

struct split_case {
    std::string text;
    char delim;
    bool trim_items;
    bool keep_empty;
    bool ok;
    V items;
};

TEST(SplitString, Table) {
    // The strings with a NUL inside are built with a length, because the plain constructor would
    // stop at the NUL. With another delimiter the text ends at the first NUL, so "b,c" is lost;
    // with NUL as the delimiter the whole length is read. With keep_empty, " , ," gives three
    // items, including the one after the last comma.
    const split_case table[] = {
        {"a,,b", ',', false, false, true, {"a", "b"}},
        {"a,,b", ',', false, true, true, {"a", "", "b"}},
        {",a,", ',', false, true, true, {"", "a", ""}},
        {",a,", ',', false, false, true, {"a"}},
        {"a , b", ',', true, false, true, {"a", "b"}},
        {"a , b", ',', false, false, true, {"a ", " b"}},
        {" , ,", ',', true, false, true, {}},
        {" , ,", ',', true, true, true, {"", "", ""}},
        {"abc", ',', false, false, true, {"abc"}},
        {std::string("a\0b,c", 5), ',', false, false, true, {"a"}},
        {std::string("ab\0cd\0\0", 7), '\0', false, false, true, {"ab", "cd"}},
        {"", ',', false, true, false, {}},
        {"x|y|z", '|', false, false, true, {"x", "y", "z"}},
    };
    for (const auto& c : table) {
        V out{"stale"};
        EXPECT_EQ(split_string(c.text, c.delim, out, c.trim_items, c.keep_empty, false), c.ok) << c.text;
        EXPECT_EQ(out, c.items) << c.text;
    }
}

TEST(SplitString, AppendKeepsEarlierItems) {
    V out{"first"};
    EXPECT_TRUE(split_string("a,b", ',', out, false, false, true));
    EXPECT_EQ(out, (V{"first", "a", "b"}));
    // A failed call in append mode leaves the earlier items, while the empty row of the table
    // above clears the list.
    EXPECT_FALSE(split_string("", ',', out, false, false, true));
    EXPECT_EQ(out, (V{"first", "a", "b"}));
}

struct wsplit_case {
    std::wstring text;
    bool trim_items;
    bool keep_empty;
    bool ok;
    W items;
};

TEST(SplitWstring, Table) {
    // Unlike the narrow form, this one drops an empty piece at the start: ",a," gives "a" and one
    // empty item even with keep_empty. A last piece of blanks is lost too when trimming, as "a, "
    // shows.
    const wsplit_case table[] = {
        {L",a,", false, true, true, {L"a", L""}},
        {L",a,", false, false, true, {L"a"}},
        {L"a ,", true, true, true, {L"a", L""}},
        {L"a,,b", false, true, true, {L"a", L"", L"b"}},
        {L"a,,b", false, false, true, {L"a", L"b"}},
        {L"a, ", true, true, true, {L"a"}},
        {L",", false, true, true, {L""}},
        {L"\\$Recycle.Bin\\S-1-5\\$IABC", false, false, true, {}},
        {L"", false, true, false, {}},
        {std::wstring(L"a,b\0c,d", 7), false, false, true, {L"a", L"b"}},
    };
    for (const auto& c : table) {
        W out{L"stale"};
        EXPECT_EQ(split_wstring(c.text, L',', out, c.trim_items, c.keep_empty), c.ok);
        // The path row has no expected items of its own: it is marked by an empty list and a
        // backslash, and is split a second time with the default flags. The empty text also has an
        // empty list, but no backslash, so it is compared below.
        if (c.items.empty() && c.text.find(L'\\') != std::wstring::npos) {
            EXPECT_TRUE(split_wstring(c.text, L'\\', out));
            EXPECT_EQ(out, (W{L"$Recycle.Bin", L"S-1-5", L"$IABC"}));
        } else {
            EXPECT_EQ(out, c.items);
        }
    }
}

TEST(SplitFirstOf, SetOrderDecides) {
    V out{"stale"};
    // The delimiters are tried in the order of the set, not of the text: '|' wins although ';'
    // comes first in "a;b|c".
    EXPECT_EQ(split_first_of(out, "a;b|c", false, false, "|,;"), '|');
    EXPECT_EQ(out, (V{"a;b", "c"}));
    EXPECT_EQ(split_first_of(out, " a ; b ", true, false, "|,;"), ';');
    EXPECT_EQ(out, (V{"a", "b"}));
    // Without a delimiter the result is 0 and the whole text becomes one item, untrimmed even
    // though trimming is on.
    EXPECT_EQ(split_first_of(out, " a b ", true, false, "|,;"), 0);
    EXPECT_EQ(out, (V{" a b "}));
    EXPECT_EQ(split_first_of(out, "", true, false, "|,;"), 0);
    EXPECT_TRUE(out.empty());
    W wout;
    EXPECT_EQ(split_first_of_wide(wout, L"\u00e9 , x", true, false, "|,;"), ',');
    EXPECT_EQ(wout, (W{L"\u00e9", L"x"}));
}

TEST(SplitQuoted, GroupsQuotedPieces) {
    V out;
    // The text is first cut at the blanks, and pieces from an opening to a closing quote are then
    // joined again with one delimiter, quotes included.
    EXPECT_TRUE(split_string_quoted("copy \"my  file\" dest", ' ', out, true, false));
    // the empty piece between the two blanks is dropped before grouping
    EXPECT_EQ(out, (V{"copy", "\"my file\"", "dest"}));
    // With empty pieces kept, the piece between the two blanks is joined as well, so both blanks
    // come back.
    EXPECT_TRUE(split_string_quoted("copy \"my  file\" dest", ' ', out, true, true));
    EXPECT_EQ(out, (V{"copy", "\"my  file\"", "dest"}));
    EXPECT_TRUE(split_string_quoted("a \"b\" c", ' ', out, true, false));
    EXPECT_EQ(out, (V{"a", "\"b\"", "c"}));
    EXPECT_TRUE(split_string_quoted("a b", ' ', out, true, false));
    EXPECT_EQ(out, (V{"a", "b"}));
    EXPECT_FALSE(split_string_quoted("", ' ', out, true, false));
    EXPECT_TRUE(out.empty());
    // an unclosed quote keeps the rest of the line as one item
    EXPECT_TRUE(split_string_quoted("a \"b c", ' ', out, true, false));
    EXPECT_EQ(out, (V{"a", "\"b c"}));
}

TEST(SplitToSet, SortedUniqueNonEmpty) {
    std::set<std::string> s{"old"};
    EXPECT_TRUE(split_string_to_set("b, a,b,,c", ',', s, true, false));
    EXPECT_EQ(s, (std::set<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(split_string_to_set("d", ',', s, false, true));
    EXPECT_EQ(s, (std::set<std::string>{"a", "b", "c", "d"}));
    // Empty text fails and clears the set, because the last flag, which asks to keep earlier
    // entries, is off.
    EXPECT_FALSE(split_string_to_set("", ',', s, false, false));
    EXPECT_TRUE(s.empty());
}

TEST(SplitWords, GroupsAndLimits) {
    V out;
    // The return value counts words, not items: "my" and "file" count separately, so 4 words make
    // 3 items. The text inside the quotes keeps both of its blanks.
    EXPECT_EQ(split_words("copy \"my  file\" dest", 0, out, true), 4);
    EXPECT_EQ(out, (V{"copy", "my file", "dest"}));
    out.clear();
    // A single quoted word keeps its quotes, while a group of several words loses them.
    EXPECT_EQ(split_words("\"only\"", 0, out, true), 1);
    EXPECT_EQ(out, (V{"\"only\""}));
    out.clear();
    EXPECT_EQ(split_words("\"\" second", 0, out, true), 2);
    EXPECT_EQ(out, (V{"", "second"}));
    out.clear();
    // The limit of 3 ends the scan before "d"; tabs and line ends separate words just as blanks
    // do.
    EXPECT_EQ(split_words("a\tb\nc d", 3, out, false), 3);
    EXPECT_EQ(out, (V{"a", "b", "c"}));
    // Items are added to what the list holds, which is why the test clears it between calls. Null
    // text returns 0 and leaves the list alone.
    out = {"keep"};
    EXPECT_EQ(split_words(nullptr, 0, out, true), 0);
    EXPECT_EQ(out, (V{"keep"}));
    // Each lone quote counts as a word, which makes 4. The group starts at the word after the
    // opening quote, so the blank before 'y' is lost and the one behind it stays.
    EXPECT_EQ(split_words("x \" y \"", 0, out, true), 4);
    EXPECT_EQ(out, (V{"keep", "x", "y "}));
    out.clear();
    // an unclosed group still delivers its words
    EXPECT_EQ(split_words("a \"b c", 0, out, true), 3);
    EXPECT_EQ(out, (V{"a", "b c"}));
    out.clear();
    EXPECT_TRUE(split_words(std::string("one"), out));
    EXPECT_FALSE(split_words(std::string(), out));
    // Text made of blanks has no words, so it fails just like empty text.
    EXPECT_FALSE(split_words(std::string("   "), out));
}

TEST(SplitArgList, JoinsThenCuts) {
    const char* argv[] = {"vok", "-out", "my file", "x"};
    V out{"stale"};
    // The argument with a blank in it must survive the join and the cut as one item, without added
    // quotes.
    EXPECT_TRUE(split_arg_list(out, 4, argv, ' '));
    EXPECT_EQ(out, (V{"vok", "-out", "my file", "x"}));
    // Any delimiter works on the joined text "vok -out", so the cut falls inside an argument, and
    // the blank before it is not trimmed.
    EXPECT_TRUE(split_arg_list(out, 2, argv, '-'));
    EXPECT_EQ(out, (V{"vok ", "out"}));
    out = {"keep"};
    EXPECT_FALSE(split_arg_list(out, 0, argv, ' '));
    EXPECT_FALSE(split_arg_list(out, 2, nullptr, ' '));
    EXPECT_EQ(out, (V{"keep"}));
}

TEST(SplitMulti, NarrowAndUtf16) {
    V out;
    // NULs at the start, or doubled at the end, give no empty items.
    EXPECT_TRUE(split_multi_string(byte_vec("00 61 62 00 63 64 00 00"), out));
    EXPECT_EQ(out, (V{"ab", "cd"}));
    EXPECT_FALSE(split_multi_string({}, out));
    EXPECT_TRUE(out.empty());

    W wout;
    // The unpaired surrogate 0xD800 is passed on unit by unit, neither rejected nor replaced.
    EXPECT_TRUE(split_multi_string_u16({0x61, 0, 0, 0xD800, 0x62, 0}, wout));
    EXPECT_EQ(wout, (W{L"a", std::wstring{static_cast<wchar_t>(0xD800), L'b'}}));
    // The last text has no terminator but is still delivered, and the odd byte 0x99 is ignored.
    auto b = le_units({0x61, 0x62, 0, 0x63});
    b.push_back(0x99);
    EXPECT_TRUE(split_multi_string_utf16(b, wout));
    EXPECT_EQ(wout, (W{L"ab", L"c"}));
    wout = {L"keep"};
    // Empty input leaves this list as it was, while the narrow form above clears its list.
    EXPECT_FALSE(split_multi_string_utf16({}, wout));
    EXPECT_EQ(wout, (W{L"keep"}));
}

TEST(Join, StringsSetsAndSkipEmpty) {
    std::string out = "old";
    EXPECT_EQ(join_strings(out, {"a", "", "b"}, ",", false), "a,,b");
    EXPECT_EQ(join_strings(out, {"a", "", "b"}, ",", true), "a,b");
    EXPECT_EQ(join_strings(out, {"a", ""}, ",", true), "a");
    // When empty items are skipped, a separator at the end of the result is removed even if it
    // belongs to the item.
    EXPECT_EQ(join_strings(out, {"a,"}, ",", true), "a");
    EXPECT_EQ(join_strings(out, {"a", "b"}, "", true), "ab");
    EXPECT_EQ(join_strings(out, {}, ",", false), "");
    EXPECT_EQ(join_strings(out, {"x", "y"}, " | ", false), "x | y");
    std::wstring w;
    EXPECT_EQ(join_wstrings(w, {L"a", L"b"}, L"\\", false), L"a\\b");
    // The items come out sorted because the set holds them in that order.
    EXPECT_EQ(join_string_set(out, {"b", "a"}, ";", false), "a;b");
}

TEST(Join, CommandLineText) {
    std::string out = "old";
    // Only arguments with a blank are put in quotes, so "-out" stays bare.
    EXPECT_TRUE(join_args(out, {"x", "-out", "my file"}, '"'));
    EXPECT_EQ(out, "x -out \"my file\"");
    // A tab alone does not bring quotes. Double quotes inside an argument are copied as they are,
    // here within the single quotes that were asked for.
    EXPECT_TRUE(join_args(out, {"a\tb", "say \"hi\""}, '\''));
    EXPECT_EQ(out, "a\tb 'say \"hi\"'");
    EXPECT_TRUE(join_args(out, {}, '"'));
    EXPECT_EQ(out, "");
}

}  // namespace
