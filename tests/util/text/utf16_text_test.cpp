/*
 * Checks the helpers that read UTF-16 from raw memory and those that build, split or filter wide
 * text. The readers mostly take a byte count, where -1 in several of them means to go on to the
 * NUL, and return the bytes they took, so the tests compare that number together with the text.
 * Lone surrogates are kept here instead of ending the conversion. The last tests follow a counted
 * string through append and clear, once with its own buffer and once with the caller's. Several
 * expected values rely on a signed char and a four-byte wchar_t.
 */
#include "util/text/utf16_text.h"

#include <gtest/gtest.h>

#include <cstring>

#include "text_test_util.h"

using text_test::bytes;
using text_test::le_units;
using text_test::wide;

namespace {

using U = std::vector<uint16_t>;

// The length ends at the first NUL, or at the end of the vector when there is none.
TEST(Utf16Units, Length) {
    EXPECT_EQ(utf16_length(U{0x41, 0x00}), 1u);
    EXPECT_EQ(utf16_length(U{0x41, 0x42}), 2u);
    EXPECT_EQ(utf16_length(U{0x00}), 0u);
    EXPECT_EQ(utf16_length(U{}), 0u);
}

TEST(Utf16Units, AsciiToUtf16z) {
    U out{9};
    // A line feed becomes CR LF and a NUL is added, so three characters give five units. The
    // pointer returned points into the vector and is no longer valid once that reallocates.
    uint16_t* p = ascii_to_utf16z(out, "a\nb");
    EXPECT_EQ(out, (U{0x61, 0x0D, 0x0A, 0x62, 0x00}));
    EXPECT_EQ(p, out.data());
    ascii_to_utf16z(out, "\xe9");
    // The char is sign-extended and not read as Latin-1, so 0xE9 becomes 0xFFE9.
    EXPECT_EQ(out, (U{0xFFE9, 0x0000}));
    EXPECT_EQ(ascii_to_utf16z(out, ""), nullptr);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(ascii_to_utf16z(out, static_cast<const char*>(nullptr)), nullptr);
    // The explicit length brings a NUL and an "x" into the string, yet conversion ends at the NUL.
    ascii_to_utf16z(out, std::string("$I30\0x", 6));
    EXPECT_EQ(out, (U{'$', 'I', '3', '0', 0}));
}

TEST(Utf16Units, FormatUtf16z) {
    U out;
    EXPECT_NE(format_utf16z(out, "%s%d", "$I", 30), nullptr);
    EXPECT_EQ(out, (U{'$', 'I', '3', '0', 0}));
    std::string long_text(100, 'q');
    format_utf16z(out, "<%s>", long_text.c_str());
    // 100 letters, two brackets and the closing NUL: long output is not cut.
    EXPECT_EQ(out.size(), 103u);
    EXPECT_EQ(out[0], '<');
    EXPECT_EQ(out[101], '>');
    EXPECT_EQ(out[102], 0);
    // An empty result is reported as a null pointer, just like a missing format, so callers cannot
    // tell the two apart.
    EXPECT_EQ(format_utf16z(out, "%s", ""), nullptr);
    EXPECT_EQ(format_utf16z(out, nullptr), nullptr);
}

TEST(Utf16Units, WstringToUtf16) {
    U out;
    wstring_to_utf16(out, L"a\n");
    // Line feeds are doubled here as well, but no NUL is added.
    EXPECT_EQ(out, (U{0x61, 0x0D, 0x0A}));
    wstring_to_utf16(out, wide({0x1F600}));
    // A value above 0xFFFF keeps only its low 16 bits and does not become a surrogate pair.
    EXPECT_EQ(out, (U{0xF600}));
    EXPECT_EQ(wstring_to_utf16(out, L""), nullptr);
    EXPECT_EQ(wstring_to_utf16(out, static_cast<const wchar_t*>(nullptr)), nullptr);
}

TEST(Utf16Units, TrimNulsAndEscape) {
    U u{0x61, 0, 0};
    EXPECT_TRUE(trim_utf16_nuls(u));
    EXPECT_EQ(u, (U{0x61}));
    u = {'a', ',', 'b', '"'};
    // Returns the number of characters escaped; each gets a backslash in front, so four units grow
    // to six.
    EXPECT_EQ(escape_utf16_chars(u, L",\""), 2);
    EXPECT_EQ(u, (U{'a', '\\', ',', 'b', '\\', '"'}));
    EXPECT_EQ(escape_utf16_chars(u, L"z"), 0);
}

TEST(Utf16ToWstring, LimitsAndFallback) {
    std::vector<uint16_t> no_nul(600, 0x41);
    std::wstring w;
    // Without a count the search for a NUL gives up after 1000 bytes, which is 500 units. The 600
    // units in the buffer show that the limit stops it and not the data.
    EXPECT_EQ(utf16_to_wstring(no_nul.data(), w, -1), 1000);
    EXPECT_EQ(w, std::wstring(500, L'A'));
    // An odd count is rounded down: 7 bytes hold three units, so 6 are reported.
    EXPECT_EQ(utf16_to_wstring(no_nul.data(), w, 7), 6);
    EXPECT_EQ(w, L"AAA");

    auto lone = le_units({0xD800, 0x41, 0x00});
    // The NUL ends the text but is not part of the returned 4 bytes.
    EXPECT_EQ(utf16_to_wstring(lone.data(), w, -1), 4);
    EXPECT_EQ(w, wide({0xD800, 0x41}));
    EXPECT_EQ(utf16_to_wstring(lone.data(), w, 6), 4);

    auto pair = le_units({0xD83D, 0xDE00, 0x62});
    EXPECT_EQ(utf16_to_wstring(pair.data(), w, 6), 6);
    EXPECT_EQ(w, wide({0x1F600, 0x62}));
    // the count cuts the pair: the decoder refuses, units come one by one
    EXPECT_EQ(utf16_to_wstring(pair.data(), w, 2), 2);
    EXPECT_EQ(w, wide({0xD83D}));

    w = L"stale";
    EXPECT_EQ(utf16_to_wstring(nullptr, w, 10), 0);
    EXPECT_EQ(w, L"");
    // Zero or one byte holds no unit, so nothing is taken.
    EXPECT_EQ(utf16_to_wstring(pair.data(), w, 0), 0);
    EXPECT_EQ(utf16_to_wstring(pair.data(), w, 1), 0);
}

TEST(Utf16ToWstring, UnalignedBuffer) {
    // The FF is filler that moves the text off an even offset. No NUL follows the name, so the
    // count of 8 alone ends it.
    std::string raw = bytes("FF 24 00 49 00 33 00 30 00");
    std::wstring w;
    EXPECT_EQ(utf16_to_wstring(raw.data() + 1, w, 8), 8);
    EXPECT_EQ(w, L"$I30");
}

// A counted name keeps a NUL unit and what follows it: "a", NUL, "b".
TEST(CountedUtf16, NulUnitsArePartOfTheName) {
    auto name = le_units({0x61, 0x00, 0x62, 0x00});
    std::wstring w = L"stale";
    // Six of the eight bytes are asked for, so the inner NUL is kept and the last one left out;
    // the call with 8 below keeps both.
    EXPECT_EQ(counted_utf16_to_wstring(name.data(), w, 6), 6);
    EXPECT_EQ(w, wide({0x61, 0x00, 0x62}));
    std::string s;
    EXPECT_EQ(counted_utf16_to_string(name.data(), s, 8), 8);
    EXPECT_EQ(s, std::string("a\0b\0", 4));
    EXPECT_EQ(counted_utf16_to_wstring(name.data(), w, 0), 0);
    EXPECT_EQ(w, L"");
    EXPECT_EQ(counted_utf16_to_string(nullptr, s, 4), 0);
    EXPECT_EQ(s, "");
}

// A text only its NUL ends is read up to that NUL and no further: the
// buffers hold nothing past it (ASan reads their ends).
TEST(Utf16ToString, TextEndedByItsNulIsNotReadPastIt) {
    struct row {
        std::vector<uint16_t> units;
        std::string text;
    };
    for (const row& r : std::vector<row>{{{'a', 'b', 0}, "ab"},
                                         {{'a', 'b', 'c', 'd', 'e', 0}, "abcde"},
                                         {{0}, ""},
                                         {{'a', 0xE9, 0}, "a\xC3\xA9"}}) {
        std::vector<uint8_t> bytes(r.units.size() * 2);
        for (size_t k = 0; k < r.units.size(); ++k) {
            bytes[2 * k] = uint8_t(r.units[k]);
            bytes[2 * k + 1] = uint8_t(r.units[k] >> 8);
        }
        std::string out;
        // The last argument asks for the terminator to be counted, yet with -1 it is left out.
        EXPECT_EQ(utf16_to_string(bytes.data(), out, -1, true), int32_t(bytes.size()) - 2) << r.text;
        EXPECT_EQ(out, r.text);
    }
}

TEST(Utf16ToString, TerminatorCounting) {
    auto ab = le_units({'a', 'b', 0});
    std::string out = "stale";
    // The terminator is counted only if the flag is set, the count is explicit and reaches the
    // NUL, and text comes before it: 6 here, but 4 with a count of 4, with -1 or with the flag
    // off.
    EXPECT_EQ(utf16_to_string(ab.data(), out, 6, true), 6);
    EXPECT_EQ(out, "ab");
    EXPECT_EQ(utf16_to_string(ab.data(), out, 4, true), 4);
    EXPECT_EQ(utf16_to_string(ab.data(), out, -1, true), 4);
    EXPECT_EQ(utf16_to_string(ab.data(), out, 6, false), 4);
    auto empty = le_units({0, 'x'});
    // A NUL in first place gives 0 even though the flag is set.
    EXPECT_EQ(utf16_to_string(empty.data(), out, 4, true), 0);
    EXPECT_EQ(out, "");

    auto path = le_units({'C', ':', '\\', 0xE9, 0xD83D, 0xDE00, 0});
    EXPECT_EQ(utf16_to_string(path.data()), "C:\\" + bytes("C3 A9 F0 9F 98 80"));
    std::string o2;
    EXPECT_EQ(&utf16_to_string(path.data(), o2), &o2);
    EXPECT_EQ(o2, "C:\\" + bytes("C3 A9 F0 9F 98 80"));

    int32_t count = 99;
    // The third argument is output only: its 99 is overwritten with the bytes taken. Eight bytes
    // are four units, the drive prefix and the accented letter.
    utf16_to_string_count(path.data(), o2, count, 8);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(o2, "C:\\" + bytes("C3 A9"));
    utf16_to_string_count(nullptr, o2, count, 8);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(o2, "");
}

// The ASCII run is read four units at a time: a NUL or a unit past 0x7F at
// every place of the first two words, and units whose one byte alone looks
// like ASCII or NUL, end it where they stand.
TEST(Utf16ToString, RunEndsWhereverItsUnitStands) {
    // A plain encoder that takes one unit at a time, as a reference for the block reader. It can
    // do without surrogate pairs because the stop values hold no surrogates.
    auto utf8 = [](const std::vector<uint16_t>& units) {
        std::string s;
        for (const uint16_t u : units) {
            if (u == 0) break;
            if (u < 0x80) {
                s += static_cast<char>(u);
            } else if (u < 0x800) {
                s += static_cast<char>(0xC0 | (u >> 6));
                s += static_cast<char>(0x80 | (u & 0x3F));
            } else {
                s += static_cast<char>(0xE0 | (u >> 12));
                s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                s += static_cast<char>(0x80 | (u & 0x3F));
            }
        }
        return s;
    };
    // 0x0100 and 0xFF00 have a zero low byte, and 0x7F7F looks like ASCII in both bytes. 0x0001 is
    // ordinary ASCII and must end nothing.
    for (const uint16_t stop : {0x0000, 0x0080, 0x00E9, 0x0100, 0x4100, 0x7F7F, 0xFF00, 0x0001}) {
        // Ten places cover two blocks of four units and a rest of two.
        for (size_t at = 0; at < 10; ++at) {
            std::vector<uint16_t> units(10);
            for (size_t k = 0; k < units.size(); ++k) units[k] = static_cast<uint16_t>('a' + k);
            units[at] = stop;
            std::vector<uint8_t> le;
            for (uint16_t u : units) le.insert(le.end(), {static_cast<uint8_t>(u & 0xFF), static_cast<uint8_t>(u >> 8)});
            const size_t taken = stop == 0 ? at : units.size();
            // 19 and 7 are odd and round down to 9 and 3 units, so the limit also falls inside a
            // block. With a NUL at place 5 and 19 bytes, min(5, 9) units make 10 bytes.
            for (const int32_t bytes : {20, 19, 8, 7}) {
                const size_t limit = static_cast<size_t>(bytes) / 2;
                const std::vector<uint16_t> within(units.begin(), units.begin() + static_cast<long>(limit));
                std::string out = "stale";
                EXPECT_EQ(utf16_to_string(le.data(), out, bytes, false), static_cast<int32_t>(2 * std::min(taken, limit)))
                    << stop << " at " << at << " of " << bytes;
                EXPECT_EQ(out, utf8(within)) << stop << " at " << at << " of " << bytes;
            }
        }
    }
}

TEST(Utf16ToString, LoneSurrogateBecomesThreeBytes) {
    // The low surrogate stands before the high one, so the two are no pair and each is encoded
    // alone.
    auto lone = le_units({'a', 0xDC00, 0xD800, 'b'});
    std::string out;
    EXPECT_EQ(utf16_to_string(lone.data(), out, 8, false), 8);
    EXPECT_EQ(out, "a" + bytes("ED B0 80 ED A0 80") + "b");
}

// One lone surrogate leaves the valid pairs around it joined: only the lone
// unit is encoded on its own.
TEST(Utf16ToString, LoneSurrogateBesidePairs) {
    struct row {
        const char* what;
        std::vector<uint16_t> units;
        std::string utf8;
        std::wstring wide_text;
    };
    // In the second row the first D800 is lone, and the next one must still join DF30 to give
    // 0x10330. A reader that skipped two units after an error would lose that pair.
    const std::vector<row> rows = {
        {"pair, e acute, lone high, .txt", {0xD800, 0xDC82, 0xE9, 0xD860, '.', 't'},
         bytes("F0 90 82 82 C3 A9 ED A1 A0") + ".t", wide({0x10082, 0xE9, 0xD860, '.', 't'})},
        {"lone high before a pair", {'C', 0xD800, 0xD800, 0xDF30}, "C" + bytes("ED A0 80 F0 90 8C B0"),
         wide({'C', 0xD800, 0x10330})},
        {"lone low then a pair", {0xDC82, 0xD860, 0xDEE2}, bytes("ED B2 82 F0 A8 8B A2"), wide({0xDC82, 0x282E2})},
        {"high surrogate last", {'a', 0xD83D, 0xDE00, 0xD83D}, "a" + bytes("F0 9F 98 80 ED A0 BD"),
         wide({'a', 0x1F600, 0xD83D})},
    };
    for (const row& r : rows) {
        std::vector<uint8_t> le;
        for (uint16_t u : r.units) le.insert(le.end(), {static_cast<uint8_t>(u & 0xFF), static_cast<uint8_t>(u >> 8)});
        le.insert(le.end(), {0, 0});
        std::string out;
        std::wstring w;
        const int32_t n = static_cast<int32_t>(le.size());
        // The count includes the NUL added above and the result leaves it out; the narrow and wide
        // readers must report the same number.
        EXPECT_EQ(utf16_to_string(le.data(), out, n, false), n - 2) << r.what;
        EXPECT_EQ(out, r.utf8) << r.what;
        EXPECT_EQ(utf16_to_wstring(le.data(), w, n), n - 2) << r.what;
        EXPECT_EQ(w, r.wide_text) << r.what;
    }
}

TEST(Utf16Paths, SplitUtf16Path) {
    auto p = le_units({'C', ':', '\\', 'R', '\\', '$', 'I', 'x', 0});
    std::wstring dir, name;
    EXPECT_TRUE(split_utf16_path(p.data(), dir, name));
    // The cut is at the last backslash, which ends up in neither part.
    EXPECT_EQ(dir, L"C:\\R");
    EXPECT_EQ(name, L"$Ix");
    EXPECT_FALSE(split_utf16_path(nullptr, dir, name));
}

TEST(Utf16Multi, SegmentsAtNuls) {
    auto m = le_units({'a', 'b', 0, 0, 'c', 'd', 0});
    std::vector<std::wstring> out{L"stale"};
    // The empty segment between the two NULs is dropped, but its bytes count as taken, so all 14
    // are returned.
    EXPECT_EQ(utf16_multi_to_wstrings(m.data(), out, 14), 14);
    EXPECT_EQ(out, (std::vector<std::wstring>{L"ab", L"cd"}));
    // 11 bytes round down to five units, and the last segment is kept although no NUL ends it.
    EXPECT_EQ(utf16_multi_to_wstrings(m.data(), out, 11), 10);
    EXPECT_EQ(out, (std::vector<std::wstring>{L"ab", L"c"}));
    // There is no open-ended mode here: a negative count takes nothing and clears the list.
    EXPECT_EQ(utf16_multi_to_wstrings(m.data(), out, -1), 0);
    EXPECT_TRUE(out.empty());
    auto bad = le_units({'x', 0, 0xD800, 'y'});
    EXPECT_EQ(utf16_multi_to_wstrings(bad.data(), out, 8), 8);
    EXPECT_EQ(out, (std::vector<std::wstring>{L"x", wide({0xD800, 'y'})}));
}

TEST(Utf16Lines, ReadLine) {
    U text{'a', 'b', 0x0D, 0x0A, 'c', 'd', 0x0A};
    const uint16_t* cur = text.data();
    int32_t left = 7;
    // Both arguments move with the reading. "ab" and its CR LF use four units, so the cursor
    // advances by 4 and left falls from 7 to 3; left counts units, not bytes.
    EXPECT_EQ(read_utf16_line(cur, left, false), "ab");
    EXPECT_EQ(cur, text.data() + 4);
    EXPECT_EQ(left, 3);
    EXPECT_EQ(read_utf16_line(cur, left, false), "cd");
    EXPECT_EQ(left, 0);
    EXPECT_EQ(read_utf16_line(cur, left, false), "");

    U cont{'a', '\\', 0x0D, 0x0A, 'b', 0x0D};
    cur = cont.data();
    left = 6;
    // With the last argument set, a backslash before the line end joins the next line and is
    // removed with the CR LF. A lone CR also ends a line.
    EXPECT_EQ(read_utf16_line(cur, left, true), "ab");
    EXPECT_EQ(left, 0);

    U open_end{'x', 'y', '\\'};
    cur = open_end.data();
    left = 3;
    // The text is returned although nothing is consumed, so a loop that waits for left to reach 0
    // must also stop when the cursor has not moved.
    EXPECT_EQ(read_utf16_line(cur, left, true), "xy\\");
    EXPECT_EQ(cur, open_end.data());  // no line end: nothing consumed
    EXPECT_EQ(left, 3);
}

TEST(Utf16Lines, SplitTextLines8Bit) {
    std::vector<std::string> out;
    std::string t = "x\r\n\ny";
    EXPECT_TRUE(split_text_lines_utf8(t.data(), static_cast<int32_t>(t.size()), false, false, out));
    // "y" has no line end and is dropped, and the CR before the first LF is removed.
    EXPECT_EQ(out, (std::vector<std::string>{"x", ""}));
    EXPECT_TRUE(split_text_lines_utf8(t.data(), static_cast<int32_t>(t.size()), false, true, out));
    EXPECT_EQ(out, (std::vector<std::string>{"x"}));
    std::string n = std::string(" a \n b ") + '\0' + "c\n";
    // The first flag trims blanks and the second, used above, drops empty lines. The NUL closes
    // the line " b " and ends the text, so "c" is not seen.
    EXPECT_TRUE(split_text_lines_utf8(n.data(), static_cast<int32_t>(n.size()), true, false, out));
    EXPECT_EQ(out, (std::vector<std::string>{"a", "b"}));
    std::string cr_only = "\r\nq\n";
    EXPECT_TRUE(split_text_lines_utf8(cr_only.data(), 4, false, false, out));
    // A CR at the very start of the text is kept as the content of the first line.
    EXPECT_EQ(out, (std::vector<std::string>{"\r", "q"}));
    EXPECT_FALSE(split_text_lines_utf8(t.data(), 1, false, false, out));
    EXPECT_FALSE(split_text_lines_utf8("no line end", 11, false, false, out));
}

TEST(Utf16Lines, SplitTextLinesUtf16) {
    auto b = le_units({'h', 0xE9, 0x0D, 0x0A, 0x0A, ' ', 'z', ' ', 0x0A, 't'});
    std::vector<std::string> out;
    // The size is in bytes, 20 for ten units, and the result is UTF-8. The unended "t" is dropped
    // here as well.
    EXPECT_TRUE(split_text_lines_utf8(b.data(), static_cast<int32_t>(b.size()), true, false, out));
    EXPECT_EQ(out, (std::vector<std::string>{"h" + bytes("C3 A9"), "", "z"}));
    EXPECT_TRUE(split_text_lines_utf8(b.data(), static_cast<int32_t>(b.size()), false, true, out));
    EXPECT_EQ(out, (std::vector<std::string>{"h" + bytes("C3 A9"), " z "}));
}

TEST(WideHelpers, WidenAndFind) {
    std::wstring w;
    widen_bytes(std::string("a\x80\xff", 3), w);
    // Widening sign-extends, so bytes from 0x80 up become values such as 0xFFFFFF80 instead of
    // Latin-1 characters.
    EXPECT_EQ(w, wide({0x61, 0xFFFFFF80, 0xFFFFFFFF}));
    uint64_t pos = 0;
    // The position is the one just after the match: "=" stands at 3, so 4 is given.
    EXPECT_TRUE(find_after_wide(pos, L"key=value", 0, L"="));
    EXPECT_EQ(pos, 4u);
    EXPECT_TRUE(find_after_wide(pos, L"ab", 0, L"ab"));
    EXPECT_EQ(pos, 2u);
    EXPECT_FALSE(find_after_wide(pos, L"ab", 0, L"zz"));
    EXPECT_EQ(pos, std::wstring::npos);
    // An empty pattern at the end of the text gives false but still sets the position to 2, so
    // npos is no substitute for the return value.
    EXPECT_FALSE(find_after_wide(pos, L"ab", 2, L""));
    EXPECT_EQ(pos, 2u);
    EXPECT_FALSE(find_after_wide(pos, L"ab", 0, nullptr));
}

TEST(WideHelpers, Utf8Lists) {
    std::vector<std::string> out{"stale"};
    to_utf8_strings(out, std::vector<std::wstring>{L"a", wide({0xE9})});
    EXPECT_EQ(out, (std::vector<std::string>{"a", bytes("C3 A9")}));
    // The same conversion with the arguments in the other order; both forms replace the old
    // contents.
    to_utf8_strings(std::vector<std::wstring>{L"b"}, out);
    EXPECT_EQ(out, (std::vector<std::string>{"b"}));
    to_utf8_strings(out, std::vector<std::wstring>{});
    EXPECT_TRUE(out.empty());

    const wchar_t* args[] = {L"vok", nullptr, L"-file"};
    out = {"first"};
    // Adds to the list instead of replacing it, and turns a null argument into an empty string so
    // that the later ones keep their places.
    EXPECT_TRUE(wide_args_to_utf8(out, 3, args));
    EXPECT_EQ(out, (std::vector<std::string>{"first", "vok", "", "-file"}));
    out.clear();
    EXPECT_FALSE(wide_args_to_utf8(out, 0, args));

    EXPECT_EQ(wcs_to_utf8(L"x\u00e9"), "x" + bytes("C3 A9"));
    std::string s = "old";
    EXPECT_EQ(wcs_to_utf8(L"y", s), "y");
}

TEST(WideHelpers, FilterXmlElement) {
    std::wstring text = L"a<B x=1>zz</b>c";
    std::vector<wchar_t> buf(text.begin(), text.end());
    // The size is in bytes, four for each wide character, and is updated by the call, which
    // shortens the text in place.
    auto size = static_cast<int32_t>(buf.size() * 4);
    // Tag names match without regard to case, and attributes are skipped. The element goes with
    // its content, leaving "ac", which is 8 bytes.
    EXPECT_TRUE(filter_xml_element_wide(buf.data(), size, L"b"));
    EXPECT_EQ(size, 8);
    EXPECT_EQ(std::wstring(buf.data(), 2), L"ac");

    text = L"<i>1</i>-<i>2</i>-tail";
    buf.assign(text.begin(), text.end());
    size = static_cast<int32_t>(buf.size() * 4);
    EXPECT_TRUE(filter_xml_element_wide(buf.data(), size, L"i"));
    EXPECT_EQ(std::wstring(buf.data(), static_cast<size_t>(size) / 4), L"--tail");

    text = L"nothing here";
    buf.assign(text.begin(), text.end());
    size = static_cast<int32_t>(buf.size() * 4);
    // Finding no element is still a success and leaves the size as it was.
    EXPECT_TRUE(filter_xml_element_wide(buf.data(), size, L"b"));
    EXPECT_EQ(size, static_cast<int32_t>(text.size() * 4));

    int32_t zero = 0;
    EXPECT_FALSE(filter_xml_element_wide(buf.data(), zero, L"b"));
    EXPECT_FALSE(filter_xml_element_wide(nullptr, size, L"b"));
}

TEST(CountedString, OwnedGrowsAndCountsNuls) {
    // This constructor counts units, so 8 gives 16 bytes, whereas Length and MaximumLength are in
    // bytes.
    _UNICODE_STRING_EX s(static_cast<uint16_t>(8));
    EXPECT_EQ(s.MaximumLength, 16);
    EXPECT_TRUE(s.owns_buffer);
    s.append("ab");
    EXPECT_EQ(s.Length, 6);
    EXPECT_EQ(U(s.Buffer, s.Buffer + 3), (U{0x61, 0x62, 0x00}));
    s.append("c");
    // Each append writes its own NUL and keeps the earlier one: 6 bytes plus two units make 10,
    // and "c" follows a zero unit.
    EXPECT_EQ(s.Length, 10);
    EXPECT_EQ(U(s.Buffer, s.Buffer + 5), (U{0x61, 0x62, 0x00, 0x63, 0x00}));
    s.append(L"defg");
    EXPECT_EQ(s.Length, 20);
    // The 10 bytes present and 10 new ones exceed 16, so the buffer grows to exactly the 20
    // needed.
    EXPECT_EQ(s.MaximumLength, 20);
    EXPECT_EQ(U(s.Buffer + 5, s.Buffer + 10), (U{'d', 'e', 'f', 'g', 0}));
    s.append("\xe9");
    EXPECT_EQ(s.Buffer[10], 0xFFE9);
    s.clear();
    EXPECT_EQ(s.Length, 0);
    // Clearing an owned string keeps the grown buffer and fills all 12 units with zeros.
    EXPECT_EQ(s.MaximumLength, 24);
    EXPECT_EQ(U(s.Buffer, s.Buffer + 12), U(12, 0));
}

TEST(CountedString, CallersBuffer) {
    uint16_t buf[4] = {0x7777, 0x7777, 0x7777, 0x7777};
    // With a caller's buffer the size is in bytes, and without a length the first unit is set to
    // NUL.
    _UNICODE_STRING_EX s(buf, static_cast<uint16_t>(8));
    EXPECT_EQ(buf[0], 0);
    EXPECT_FALSE(s.owns_buffer);
    s.append("abcd");  // needs 10 bytes: too small, left unchanged
    EXPECT_EQ(s.Length, 0);
    EXPECT_EQ(s.Buffer, buf);
    s.append("ab");
    EXPECT_EQ(s.Length, 6);
    // Clearing only lets go of a buffer that is not owned: its contents stay, and the object has
    // no storage afterwards.
    s.clear();
    EXPECT_EQ(s.Buffer, nullptr);
    EXPECT_EQ(s.MaximumLength, 0);
    EXPECT_EQ(buf[0], 'a');

    uint16_t keep[2] = {1, 2};
    // A given length marks the contents as valid, so the first unit is not zeroed.
    _UNICODE_STRING_EX v(keep, static_cast<uint16_t>(4), static_cast<uint16_t>(4));
    EXPECT_EQ(keep[0], 1);
    EXPECT_EQ(v.Length, 4);

    // A capacity of zero allocates nothing, and a later append leaves the string empty.
    _UNICODE_STRING_EX none(static_cast<uint16_t>(0));
    EXPECT_EQ(none.Buffer, nullptr);
    EXPECT_EQ(none.MaximumLength, 0);
    none.append("x");
    EXPECT_EQ(none.Length, 0);
}

}  // namespace
