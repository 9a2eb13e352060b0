// Argument vectors: presence tests, flags and options with values, the raw
// array and wide forms, and building vectors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/options/args.h"

namespace {

using words = std::vector<std::string>;
using wwords = std::vector<std::wstring>;

// Name and value are removed together, so the vector shrinks by two and later searches no longer
// see either.
TEST(Args, ValueIsTakenCaseInsensitively) {
    words v = {"prog", "-OUT", "r.txt", "-csv"};
    std::string out;
    EXPECT_TRUE(get_option_value("-out", out, v));
    EXPECT_EQ(out, "r.txt");
    EXPECT_EQ(v, (words{"prog", "-csv"}));
}

// A name in last place has no value to give. Neither out nor the vector is touched, so a default
// in out survives and has_option can still find the name.
TEST(Args, MissingValueChangesNothing) {
    words v = {"prog", "-out"};
    std::string out = "kept";
    EXPECT_FALSE(get_option_value("-out", out, v));
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(v, (words{"prog", "-out"}));
    EXPECT_TRUE(has_option("-out", v));
}

TEST(Args, NamesMustHaveTheSameLength) {
    words v = {"prog", "-outfile", "x"};
    std::string out;
    EXPECT_FALSE(get_option_value("-out", out, v));
    // A null name simply matches nothing; the cast gives the null a definite pointer type.
    EXPECT_FALSE(get_option_value(static_cast<const char*>(nullptr), out, v));
    EXPECT_EQ(v.size(), 3u);
}

// Each call removes one match, so a repeated flag can be counted by calling until false comes
// back. A third argument of true reports the flag but leaves it in place.
TEST(Args, FlagsAreTakenOneAtATime) {
    words v = {"prog", "-csv", "-csv"};
    EXPECT_TRUE(take_option("-csv", v));
    EXPECT_EQ(v, (words{"prog", "-csv"}));
    EXPECT_TRUE(take_option("-csv", v, true));  // kept
    EXPECT_EQ(v.size(), 2u);
    EXPECT_TRUE(take_option("-csv", v));
    EXPECT_FALSE(take_option("-csv", v));
    EXPECT_EQ(v, (words{"prog"}));
}

// True skips index 0, the usual place of the program name; false searches from the first element.
TEST(Args, PresenceFromIndexOne) {
    const words v = {"-csv", "x"};
    EXPECT_FALSE(has_option("-csv", v, true));
    EXPECT_TRUE(has_option("-csv", v, false));
}

TEST(Args, PackedNames) {
    words v = {"prog", "-CSV"};
    // The number holds the letters from the high byte down, without the dash, and the match
    // ignores case.
    EXPECT_TRUE(take_packed_option(0x637376, v));  // 'c' 's' 'v'
    EXPECT_EQ(v, (words{"prog"}));
    words w = {"prog", "-ab"};
    EXPECT_TRUE(take_packed_option(0x615F3162, w));  // 'a' '_' '1' 'b': digits and '_' go
    EXPECT_EQ(w, (words{"prog"}));
}

TEST(Args, OptionTextAndSeveralValues) {
    words v = {"prog", "-Mode", "-pair", "a", "b", "-three", "1", "2", "3", "tail"};
    std::string text;
    EXPECT_TRUE(take_option_text("-mode", text, v));
    // The text comes back as it was spelled in the vector, not as it was searched for.
    EXPECT_EQ(text, "-Mode");
    std::string a, b, c;
    // Peeking removes nothing, which is why the next call still finds "-pair" with both of its
    // values.
    EXPECT_TRUE(peek_option_value("-pair", a, v));
    EXPECT_EQ(a, "a");
    EXPECT_TRUE(get_option_values("-pair", a, b, v));
    EXPECT_EQ(a + b, "ab");
    EXPECT_TRUE(get_option_values("-three", a, b, c, v));
    EXPECT_EQ(a + b + c, "123");
    EXPECT_EQ(v, (words{"prog", "tail"}));
    words short_v = {"prog", "-three", "1", "2"};
    // Three values are needed and two follow, so the call fails and all four elements stay.
    EXPECT_FALSE(get_option_values("-three", a, b, c, short_v));
    EXPECT_EQ(short_v.size(), 4u);
}

// The word after the name is taken whatever it looks like, so "-csv" is consumed here and no
// longer counts as a flag.
TEST(Args, ValueMayLookLikeAnOption) {
    words v = {"prog", "-signal", "-csv"};
    std::string out;
    EXPECT_TRUE(get_option_value("-signal", out, v));
    EXPECT_EQ(out, "-csv");
}

TEST(Args, NonAsciiLettersDoNotFold) {
    // The literal is split because a hex escape would otherwise take the following 'B' as another
    // digit.
    words v = {"prog", "-\xC3\x84" "B"};
    EXPECT_FALSE(take_option("-\xC3\xA4" "b", v));
    EXPECT_TRUE(take_option("-\xC3\x84" "b", v));
}

TEST(Args, SameOptionName) {
    struct name_case {
        std::string a, b;
        bool same;
    };
    // '[' and '{' differ only in bit 0x20, just as 'A' and 'a' do, so folding must be limited to
    // letters. The pair with NULs differs only after the NUL, so the whole length has to be
    // compared.
    const name_case cases[] = {
        {"-Filter", "-filter", true},
        {"-filter", "-filters", false},
        {"", "", true},
        {"-a\xC3\x89", "-a\xC3\xA9", false},  // only ASCII letters fold
        {std::string("-a\0b", 4), std::string("-a\0c", 4), false},
        {"-[", "-{", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " ~ " + c.b);
        EXPECT_EQ(same_option_name(c.a, c.b), c.same);
        EXPECT_EQ(same_option_name(c.b, c.a), c.same);
    }
}

TEST(Args, ArgumentArrays) {
    char p0[] = "prog", p1[] = "-offset", p2[] = "512";
    char* argv[] = {p0, p1, p2};
    int32_t count = 3;
    std::string out;
    EXPECT_TRUE(peek_option_value_argv("-OFFSET", out, &count, argv));
    EXPECT_EQ(count, 3);
    // count is both input and output: removing the name and its value takes it from 3 to 1.
    EXPECT_TRUE(get_option_value_argv("-offset", out, &count, argv));
    EXPECT_EQ(out, "512");
    EXPECT_EQ(count, 1);

    char q0[] = "-x", q1[] = "-x", q2[] = "a", q3[] = "b", q4[] = "c", q5[] = "d";
    char* argv2[] = {q0, q1, q2, q3, q4, q5};
    count = 6;
    EXPECT_TRUE(has_option_argv("-x", &count, argv2));
    EXPECT_EQ(count, 6);
    std::string a, b, c, d;
    // The match is at index 1, so the values are "a" to "d"; five entries go and count drops from
    // 6 to 1.
    EXPECT_TRUE(get_option_values_argv("-x", a, b, c, d, &count, argv2));  // index 0 never matches
    EXPECT_EQ(a + b + c + d, "abcd");
    EXPECT_EQ(count, 1);
    // Only the "-x" at index 0 is left, and the search does not look there.
    EXPECT_FALSE(take_option_argv("-x", &count, argv2));
}

TEST(Args, WideVectors) {
    wwords v = {L"prog", L"-VMDK", L"a.vmdk", L"-two", L"1", L"2"};
    EXPECT_TRUE(has_option_wide("-vmdk", v));
    EXPECT_FALSE(has_option_wide("-prog", v, true));
    std::wstring out, out2;
    EXPECT_TRUE(get_option_value_wide("-vmdk", out, v));
    EXPECT_EQ(out, L"a.vmdk");
    EXPECT_TRUE(get_option_values_wide("-two", out, out2, v));
    EXPECT_EQ(out + out2, L"12");
    EXPECT_EQ(v, (wwords{L"prog"}));
    wwords f = {L"-Flag"};
    // Unlike the array forms, this one also matches at index 0, which leaves the vector empty.
    EXPECT_TRUE(take_packed_option_wide(0x666C6167, f));  // "flag"
    EXPECT_TRUE(f.empty());
}

TEST(Args, BuildingVectors) {
    const char* argv[] = {"prog", nullptr, "x"};
    words v;
    EXPECT_TRUE(args_to_vector(v, 3, argv));
    // A null entry becomes an empty string, so the later arguments keep their positions.
    EXPECT_EQ(v, (words{"prog", "", "x"}));
    // Valid indexes run from 0 to size - 1; 3 equals the size and is refused, as is -1.
    EXPECT_FALSE(erase_arg(3, v));
    EXPECT_FALSE(erase_arg(-1, v));
    EXPECT_TRUE(erase_arg(1, v));
    EXPECT_EQ(v, (words{"prog", "x"}));
    words none;
    EXPECT_FALSE(args_to_vector(none, 0, argv));

    wwords w;
    args_to_wide(words{"a", "\xC3\xA4"}, w);
    EXPECT_EQ(w, (wwords{L"a", L"\u00E4"}));
    wwords w2 = {L"old"};
    strings_to_wide(w2, words{});
    // An empty source leaves the target as it was, while a non-empty one replaces its contents.
    EXPECT_EQ(w2, (wwords{L"old"}));
    strings_to_wide(w2, words{"b", "c"});
    EXPECT_EQ(w2, (wwords{L"b", L"c"}));
    wwords w3;
    EXPECT_TRUE(args_to_wide_vector(w3, 3, argv));
    EXPECT_EQ(w3, (wwords{L"prog", L"", L"x"}));
    EXPECT_TRUE(erase_arg_wide(0, w3));
    EXPECT_EQ(w3.size(), 2u);

    std::wstring wide = L"kept";
    widen_cstring("", wide);
    EXPECT_EQ(wide, L"kept");
    widen_cstring("a\xC3", wide);
    // Each byte is widened on its own as a signed char, so 0xC3 becomes 195 - 256 = -61.
    // args_to_wide above decodes UTF-8 instead.
    EXPECT_EQ(wide, (std::wstring{L'a', static_cast<wchar_t>(-61)}));

    std::string x = "ABC", y = "abc";
    // The comparison changes its argument, so a caller that still needs the original spelling must
    // pass a copy.
    EXPECT_TRUE(equals_nocase(x, y));
    EXPECT_EQ(x, "abc");  // lower-cased in place
}

}  // namespace
