/*
 * Checks helpers that edit a wide argument vector in place, tidy string lists, map version and
 * build numbers to names and codes, and print system facts. Many of them report through reference
 * arguments as well as a return value, so the tests look at both, including what a refused call
 * leaves behind. In the argument tests argc and the pointer array carry state from one call to the
 * next, so the order of the calls matters. The last test compares against a child process and so
 * depends on the machine it runs on.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "util/text/string_lists.h"
#include "util/text/wargv_options.h"
#include "util/text/windows_version.h"

using strings = std::vector<std::string>;

TEST(WargvOptions, TakeOptionsAndValues) {
    wchar_t p[] = L"prog", X[] = L"-X", five[] = L"5", y[] = L"-y";
    // Taking an option closes the gap in this pointer array: -X and 5 go, argc falls from 4 to 2,
    // and -y moves from index 3 to index 1. Case is ignored, so -x finds -X.
    wchar_t* argv[] = {p, X, five, y};
    int32_t argc = 4;
    std::wstring v = L"old";
    EXPECT_TRUE(get_option_value_wargv(L"-x", v, argc, argv));
    EXPECT_EQ(v, L"5");
    EXPECT_EQ(argc, 2);
    EXPECT_EQ(std::wstring(argv[1]), L"-y");

    wchar_t pair[] = L"-pair", a[] = L"a";
    wchar_t* argv2[] = {p, pair, a};
    argc = 3;
    std::wstring v1 = L"u1", v2 = L"u2";
    // Two values are wanted but one follows, so nothing may change; the one-value call below
    // relies on -pair still being in place.
    EXPECT_FALSE(get_option_value2_wargv(L"-pair", v1, v2, argc, argv2));
    EXPECT_EQ(argc, 3);
    EXPECT_EQ(v1, L"u1");
    EXPECT_TRUE(get_option_value_wargv(L"-PAIR", v, argc, argv2));
    EXPECT_EQ(v, L"a");
    EXPECT_EQ(argc, 1);

    wchar_t* argv3[] = {p};
    argc = 1;
    EXPECT_FALSE(take_option_wargv(L"prog", argc, argv3));  // entry 0 is never matched
    // A missing option empties v, which still held "a" from the call on argv2. The two-value form
    // above differs: it keeps u1 when values run short.
    EXPECT_FALSE(get_option_value_wargv(L"-q", v, argc, argv3));
    EXPECT_EQ(v, L"");

    wchar_t o[] = L"-o", one[] = L"1", two[] = L"2", b[] = L"b", c[] = L"c", d[] = L"d";
    wchar_t* argv4[] = {p, o, one, o, two, b, c, d};
    argc = 8;
    // A call takes the first match still in the vector, so repeating it walks through duplicates:
    // 8 entries become 6, then 4.
    EXPECT_TRUE(get_option_value_wargv(L"-o", v, argc, argv4));
    EXPECT_EQ(v, L"1");
    EXPECT_TRUE(get_option_value_wargv(L"-o", v, argc, argv4));  // the second occurrence
    EXPECT_EQ(v, L"2");
    EXPECT_EQ(argc, 4);
    std::wstring v3, v4;
    wchar_t* argv5[] = {p, o, one, two, b, c, d};
    argc = 7;
    // The option goes together with its four values, 7 - 5 = 2, which brings d to index 1.
    EXPECT_TRUE(get_option_value4_wargv(L"-o", v1, v2, v3, v4, argc, argv5));
    EXPECT_EQ(v1 + v2 + v3 + v4, L"12bc");
    EXPECT_EQ(argc, 2);
    EXPECT_EQ(std::wstring(argv5[1]), L"d");
    wchar_t* argv6[] = {p, b, o, one, two, c};
    argc = 6;
    // With the option in the middle, the entry before it must keep its place: b is still at index
    // 1 for the lookup of B below.
    EXPECT_TRUE(get_option_value3_wargv(L"-o", v1, v2, v3, argc, argv6));
    EXPECT_EQ(v1 + v2 + v3, L"12c");
    EXPECT_EQ(argc, 2);
    EXPECT_TRUE(take_option_wargv(L"B", argc, argv6));
    EXPECT_EQ(argc, 1);
}

TEST(StringLists, Operations) {
    strings out;
    // An empty value means a name without a value, so its slot is dropped instead of leaving an
    // empty string in the list.
    EXPECT_TRUE(interleave_names_values(out, {"-a", "-b"}, {"1", ""}));
    EXPECT_EQ(out, (strings{"-a", "1", "-b"}));
    // An empty name fails the whole call and also discards the result of the previous one.
    EXPECT_FALSE(interleave_names_values(out, {"-a", ""}, {"1", "2"}));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(interleave_names_values(out, {"-a"}, {}));

    strings d = {"b", "a", "b", "B"};
    // The first occurrence stays and the order is kept; b and B count as different strings.
    dedupe_strings(d);
    EXPECT_EQ(d, (strings{"b", "a", "B"}));
    std::vector<std::wstring> w = {L"x", L"x"};
    dedupe_wstrings(w);
    EXPECT_EQ(w, (std::vector<std::wstring>{L"x"}));

    strings left;
    // Removal is by value, but duplicates that survive are not merged: both a entries remain.
    EXPECT_TRUE(subtract_string_list({"b", "a", "c", "a"}, {"c"}, left, false));
    EXPECT_EQ(left, (strings{"b", "a", "a"}));
    EXPECT_TRUE(subtract_string_list({"B", "x"}, {"b"}, left, true));
    EXPECT_EQ(left, (strings{"b", "a", "a", "x"}));  // appended

    // Zero comes back for usable and unusable lists alike, so lists_set is what tells them apart.
    // Two empty lists or lists of 2 and 3 items leave it false; lists of equal, non-zero length
    // set it.
    named_list_pair pair;
    EXPECT_EQ(set_name_and_lists(pair, "n", {}, {}), 0);
    EXPECT_EQ(set_name_and_lists(pair, "n", {"1", "2"}, {"1", "2", "3"}), 0);
    EXPECT_FALSE(pair.lists_set);
    EXPECT_EQ(set_name_and_lists(pair, "n", {"1"}, {"x"}), 0);
    EXPECT_TRUE(pair.lists_set);
    EXPECT_EQ(pair.name, "n");
    EXPECT_EQ(pair.second, (strings{"x"}));

    EXPECT_TRUE(is_locale_name_valid("C"));
    EXPECT_FALSE(is_locale_name_valid("xx_NOT.A-LOCALE"));
    EXPECT_FALSE(is_locale_name_valid(nullptr));
}

TEST(WindowsVersion, NamesAndCodes) {
    // Just the low 16 bits of the build count, so 65536 + 2600 still gives WinXP. Values between
    // known builds, such as 100, have no name.
    const struct {
        uint32_t build;
        const char* name;
    } builds[] = {{2600, "WinXP"},       {3790, "Win03"},        {6002, "Vista"}, {7601, "Win7"},
                  {9600, "Win8"},        {19045, "Win10"},       {19046, "post Win10"},
                  {22000, "post Win10"}, {65536 + 2600, "WinXP"}, {100, "<unk>"}};
    for (const auto& b : builds) EXPECT_EQ(windows_name_from_build(b.build), b.name) << b.build;

    // The columns a, b and c choose the variant. In the 6.x and 10.0 rows the double name appears
    // where a is set along with b or c; the 6.1 row with a alone stays Win7 but has its own code.
    // An unknown pair of numbers gives code 1.
    const struct {
        uint32_t platform, major, minor;
        bool a, b, c;
        uint32_t build;
        const char* name;
        uint32_t code;
    } versions[] = {
        {1, 6, 1, false, false, false, 0, "Win9x", 2},
        {2, 6, 1, true, false, true, 7601, "Win7 or Win2008/R2", 0x1018},
        {2, 6, 1, true, false, false, 7601, "Win7", 0x1017},
        {2, 6, 1, false, false, false, 7600, "Win7", 0x1013},
        {2, 6, 0, true, true, false, 6000, "Vista or Win2008", 0x1006},
        {2, 6, 0, false, false, false, 0, "Vista", 0x1000},
        {2, 5, 1, true, true, false, 0, "WinXP", 0x102},
        {2, 5, 2, true, false, false, 0, "Win03", 0x105},
        {2, 5, 0, true, true, true, 0, "Win2k", 0x11},
        {2, 5, 3, false, false, false, 0, "<unk>", 1},
        {2, 4, 9, false, false, false, 0, "NT4", 0x10},
        {2, 6, 3, true, true, false, 0, "Win8.1 or Win2012/R2", 0x102A},
        {2, 6, 4, false, false, false, 0, "<unk>", 1},
        {2, 10, 0, true, false, true, 0, "Win10 or Win2016", 0x1032},
        {2, 10, 1, true, true, true, 0, "Post Win10", 22000},
        {2, 7, 0, false, false, false, 0, "<unk>", 1},
    };
    for (const auto& v : versions) {
        std::string name;
        EXPECT_EQ(windows_version_name(name, v.platform, v.major, v.minor, v.a, v.b, v.c, v.build), v.code)
            << v.name;
        EXPECT_EQ(name, v.name);
    }
    std::string name;
    EXPECT_EQ(windows_version_name(name, 2, 6, 2, true), 0x1022u);  // short form: variant 2
    EXPECT_EQ(name, "Win8 or Win2012/R1");

    // The argument is lowercased in place, which is why it has to be a variable. Text after a
    // known name is tolerated, as in win10pro, but the long spelling "Windows 8.1" gives the
    // unknown code 1.
    std::string k = "Windows 8.1";
    EXPECT_EQ(windows_version_code(k), 1u);
    k = "WIN8.1";
    EXPECT_EQ(windows_version_code(k), 0x1028u);
    EXPECT_EQ(k, "win8.1");
    k = "win10pro";
    EXPECT_EQ(windows_version_code(k), 0x1030u);

    // The limits differ from those of the name lookup: 19045 is still Win10 there but gives 1
    // here, and 22000 is returned as its own code.
    const struct {
        uint32_t build, code;
    } codes[] = {{2600, 0x100},  {3790, 0x104},  {6002, 0x1000}, {7601, 0x1010},
                 {9600, 0x1020}, {19044, 0x1030}, {19045, 1},     {21999, 1},
                 {22000, 22000}, {65536 + 2600, 0x100}, {100, 1}};
    for (const auto& c : codes) EXPECT_EQ(windows_code_from_build(c.build), c.code) << c.build;
}

TEST(SystemInfo, LinesAndUname) {
    system_info info;
    info.os_name = "OS";
    info.version = "#1 SMP";
    info.build = "6.1";
    info.is_64bit = 1;
    std::ostringstream os;
    write_system_info(info, os);
    EXPECT_EQ(os.str(), "os       : OS\nversion  : #1 SMP\nbuild    : 6.1\nmachine  : 64 bit\n");
    // The nodename line is printed when the name is set; the first output, with an empty name,
    // leaves the whole line out.
    info.node_name = "host";
    info.is_64bit = 0;
    std::ostringstream os2;
    write_system_info(info, os2);
    EXPECT_EQ(os2.str(), "os       : OS\nnodename : host\nversion  : #1 SMP\nbuild    : 6.1\nmachine  : 32 bit\n");

    // The machine's own facts against uname(1) as an independent reader.
    system_info real;
    ASSERT_TRUE(load_system_info(real));
    FILE* p = popen("uname -n -r -v", "r");
    if (!p) VOK_SKIP() << "uname not available";
    char buf[1024] = {};
    // The read stops one byte short of the zeroed buffer. The newline uname prints is kept, hence
    // the "\n" in the expected text.
    size_t got = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    if (got == 0) VOK_SKIP() << "uname printed nothing";
    EXPECT_EQ(std::string(buf, got), real.node_name + " " + real.build + " " + real.version + "\n");
    EXPECT_FALSE(real.os_name.empty());
}
