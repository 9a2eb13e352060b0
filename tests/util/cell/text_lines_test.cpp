/*
 * Fixes how the line and field splitters cut raw byte and wide-character buffers, and what they do
 * with blanks, empty pieces, unfinished last lines and unusable input. The helpers differ in these
 * rules, so each group of cases records one helper's contract and can't be read as a rule for the
 * others. Some empty the output list first and some append to it; lists preset to "old", "keep" or
 * "kept" make that visible. Small converters at the top turn string literals into the byte buffers
 * that the splitters take.
 */
#include "util/cell/text_lines.h"

#include <gtest/gtest.h>

namespace {

using lines = std::vector<std::string>;
using wlines = std::vector<std::wstring>;

std::vector<uint8_t> B(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
// The pointer looks into the string's own storage, so the string must outlive its use. A temporary
// argument is good only until the end of the full expression.
const uint8_t* P(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Writes each code unit as two bytes, low byte first: 'a' becomes 61 00.
std::vector<uint8_t> utf16(const std::u16string& s) {
    std::vector<uint8_t> out;
    for (char16_t c : s) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    return out;
}

TEST(BufferToLines, Table) {
    struct row {
        std::string in;
        lines out;
    };
    // Lines are cut at LF and trimmed on both sides. Empty lines are kept, and so is a last line
    // without a line end.
    const row table[] = {
        {"[ZoneTransfer]\r\nZoneId=3\r\n", {"[ZoneTransfer]", "ZoneId=3"}},
        {"a\nbc", {"a", "bc"}},
        {"a\nb", {"a", "b"}},  // a one-byte last line is kept
        {"\n\n", {"", ""}},
        {"  x  ", {"x"}},
        {"   ", {""}},
        {"a\n\r", {"a"}},      // the CR of an LF CR end is no line
        {"a\n\r\nb\n\r", {"a", "", "b"}},
        {" a \n b ", {"a", "b"}},
    };
    for (const auto& r : table) {
        lines out = {"old"};
        EXPECT_TRUE(buffer_to_lines(B(r.in), out));
        EXPECT_EQ(out, r.out) << r.in;
    }
    lines out = {"old"};
    // An empty buffer fails, but the output is still emptied.
    EXPECT_FALSE(buffer_to_lines({}, out));
    EXPECT_TRUE(out.empty());
}

TEST(SplitLines, CompleteLinesOnly) {
    uint32_t consumed = 99;
    lines out;
    const std::string s = "x\r\ny";
    // Consumed counts the bytes up to and including the last line end: "x", CR and LF make 3. The
    // "y" is left out, so a caller can keep it until more data arrives.
    EXPECT_TRUE(split_lines(consumed, out, P(s), 4, false, false));
    EXPECT_EQ(out, lines{"x"});
    EXPECT_EQ(consumed, 3u);

    const std::string t = "\r\ra\r\n\r\n  b \n\ntail";
    EXPECT_TRUE(split_lines(consumed, out, P(t), static_cast<uint32_t>(t.size()), false, false));
    // The leading CRs vanish while blanks and empty lines stay; "tail" has no line end and
    // accounts for the 4 bytes not consumed.
    EXPECT_EQ(out, (lines{"a", "", "  b ", ""}));
    EXPECT_EQ(consumed, t.size() - 4);
    // With both flags set, lines are trimmed and the empty ones dropped.
    EXPECT_TRUE(split_lines(consumed, out, P(t), static_cast<uint32_t>(t.size()), true, true));
    EXPECT_EQ(out, (lines{"a", "b"}));

    const std::string none = "no end";
    // Without a line end nothing is consumed and the list is emptied, unlike the zero-size call
    // below, which leaves both outputs as they were.
    EXPECT_FALSE(split_lines(consumed, out, P(none), 6, false, false));
    EXPECT_EQ(consumed, 0u);
    EXPECT_TRUE(out.empty());

    out = {"keep"};
    consumed = 5;
    EXPECT_FALSE(split_lines(consumed, out, P(s), 0, false, false));
    EXPECT_EQ(out, lines{"keep"});
    EXPECT_EQ(consumed, 5u);
}

TEST(SplitBufferLines, DetectsTheLineEnd) {
    struct row {
        std::string in;
        bool ok;
        lines out;
    };
    // The whole buffer must agree on one line end: CR LF, LF, CR or LF CR. A buffer with no line
    // end or with mixed ones fails and leaves the list empty.
    const row table[] = {
        {"a\r\nb\r\n", true, {"a", "b"}},
        {"a\nb", true, {"a", "b"}},
        {"a\rb\r", true, {"a", "b"}},
        {"a\n\rb\n\r", true, {"a", "b"}},
        {"a\r\nb\nc", false, {}},            // mixed within the window
        {"one line", false, {}},
        {"x", false, {}},
        {"a\n \nb", true, {"a", "", "b"}},   // emptied by trimming only: kept
        {"a\n\nb", true, {"a", "b"}},        // empty pieces are not delivered
        {"ab\n", true, {"ab"}},
    };
    for (const auto& r : table) {
        lines out = {"old"};
        EXPECT_EQ(split_buffer_lines(P(r.in), static_cast<int32_t>(r.in.size()), out), r.ok) << r.in;
        EXPECT_EQ(out, r.out) << r.in;
    }
    lines out;
    EXPECT_FALSE(split_buffer_lines(nullptr, 5, out));
    EXPECT_FALSE(split_buffer_lines(P("a\n"), 0, out));
}

TEST(SplitBufferLines, WindowIsTheFirst1024Bytes) {
    // A different line end after the window does not make the buffer mixed.
    std::string s(1022, 'a');
    // CR and LF take indices 1022 and 1023 and so fill the window exactly. The LF between "b" and
    // "c" lies outside it and doesn't count as a mix, but it still cuts the line.
    s += "\r\n";
    s += "b\nc";
    lines out;
    EXPECT_TRUE(split_buffer_lines(P(s), static_cast<int32_t>(s.size()), out));
    EXPECT_EQ(out, (lines{std::string(1022, 'a'), "b", "c"}));

    std::string t(1021, 'a');
    t += "\r\nb\nc";  // the lone LF at index 1024 is outside, at 1023 inside
    EXPECT_TRUE(split_buffer_lines(P(t), static_cast<int32_t>(t.size()), out));
    std::string u(1020, 'a');
    u += "\r\nb\nc";
    EXPECT_FALSE(split_buffer_lines(P(u), static_cast<int32_t>(u.size()), out));
}

TEST(SplitBufferAt, PiecesAndCount) {
    lines out = {"kept"};
    uint32_t count = 99;
    const std::string s = ",a,,b , c,";
    // The pieces are appended after "kept", and the return value is the size of the buffer. The
    // count gives the separators found, 5 here, not the three pieces delivered, because empty
    // pieces are left out.
    EXPECT_EQ(split_buffer_at(P(s), static_cast<int32_t>(s.size()), ',', out, count, false),
              static_cast<int32_t>(s.size()));
    EXPECT_EQ(out, (lines{"kept", "a", "b ", " c"}));
    EXPECT_EQ(count, 5u);
    out.clear();
    split_buffer_at(P(s), static_cast<int32_t>(s.size()), ',', out, count, true);
    EXPECT_EQ(out, (lines{"a", "b", "c"}));
    const std::string blanks = "a, ,b";
    out.clear();
    // A piece that trimming leaves empty is dropped too.
    split_buffer_at(P(blanks), 5, ',', out, count, true);
    EXPECT_EQ(out, (lines{"a", "b"}));
    count = 7;
    // A null buffer or zero size returns 0 before the count is touched.
    EXPECT_EQ(split_buffer_at(nullptr, 4, ',', out, count, false), 0);
    EXPECT_EQ(split_buffer_at(P(s), 0, ',', out, count, false), 0);
    EXPECT_EQ(count, 7u);
}

TEST(SplitWbufferAt, WidePieces) {
    const std::wstring s = L";\x00e9;x ;";
    wlines out;
    uint32_t count = 0;
    EXPECT_EQ(split_wbuffer_at(s.data(), static_cast<int32_t>(s.size()), L';', out, count, true),
              static_cast<int32_t>(s.size()));
    EXPECT_EQ(out, (wlines{L"\x00e9", L"x"}));
    EXPECT_EQ(count, 3u);
}

TEST(SplitBufferAtPair, CutsAtTheBytePair) {
    const std::string s = "ab\r\n\r\ncd\r\ne\r";
    lines out;
    // The low byte of the pair comes first in the buffer, so 0x0A0D means CR followed by LF. The
    // empty piece between the two adjacent pairs is not delivered.
    EXPECT_EQ(split_buffer_at_pair(P(s), static_cast<uint32_t>(s.size()), 0x0A0D, out, false),
              s.size());
    EXPECT_EQ(out, (lines{"ab", "cd", "e\r"}));  // a last lone byte stays in the piece
    out.clear();
    const std::string t = " x |y";
    // This pair is '|' then a blank, which the text doesn't contain, so it comes back as one
    // trimmed piece. With the bytes swapped, the next call finds the blank and '|' at index 2 and
    // cuts there.
    split_buffer_at_pair(P(t), 5, static_cast<uint16_t>('|' | (' ' << 8)), out, true);
    EXPECT_EQ(out, (lines{"x |y"}));
    split_buffer_at_pair(P(t), 5, static_cast<uint16_t>(' ' | ('|' << 8)), out, true);
    EXPECT_EQ(out, (lines{"x |y", "x", "y"}));
    EXPECT_EQ(split_buffer_at_pair(nullptr, 3, 0x0A0D, out, false), 0u);
}

TEST(SplitTextLines, EightBitAndUtf16) {
    wlines out;
    const auto u = utf16(u"ab\r\ncd");
    // The size is in bytes, not characters, and the buffer has no byte order mark: the helper
    // tells UTF-16 from 8-bit text by its content.
    EXPECT_TRUE(split_text_lines(u.data(), static_cast<uint32_t>(u.size()), out));
    EXPECT_EQ(out, (wlines{L"ab", L"cd"}));

    const std::string s = "x\r\ny \xc3\xa9\r\n";
    // Text in 8-bit form is read as UTF-8, so the bytes C3 A9 come out as one wide character.
    EXPECT_TRUE(split_text_lines(P(s), static_cast<uint32_t>(s.size()), out));
    EXPECT_EQ(out, (wlines{L"x", L"y \x00e9"}));

    const auto lfcr = utf16(u"p\n\rq\n\r");
    EXPECT_TRUE(split_text_lines(lfcr.data(), static_cast<uint32_t>(lfcr.size()), out));
    EXPECT_EQ(out, (wlines{L"p", L"q"}));

    const auto mixed = utf16(u"p\r\nq\nr");
    EXPECT_FALSE(split_text_lines(mixed.data(), static_cast<uint32_t>(mixed.size()), out));
    EXPECT_FALSE(split_text_lines(P(s), 1, out));
    EXPECT_FALSE(split_text_lines(nullptr, 8, out));
}

TEST(Utf16BufferToLines, LfEndedLinesOnly) {
    wlines out;
    // "rest" has no LF after it and is not delivered.
    EXPECT_TRUE(utf16_buffer_to_lines(utf16(u"\r\rab \r\n\ncd\nrest"), out));
    EXPECT_EQ(out, (wlines{L"ab ", L"", L"cd"}));  // trim_wide drops trailing CRs after blanks
    EXPECT_FALSE(utf16_buffer_to_lines(utf16(u"no end"), out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(utf16_buffer_to_lines({0x0A}, out));
    auto odd = utf16(u"a\n");
    odd.push_back(0x0A);  // an odd last byte is ignored
    EXPECT_TRUE(utf16_buffer_to_lines(odd, out));
    EXPECT_EQ(out, wlines{L"a"});
}

TEST(FindPrefixedLines, MatchesWithoutCase) {
    // The zero at the end is part of the size passed in, yet it doesn't show up in the lines
    // found.
    const std::string s = std::string("Host: a\r\nhOST: b\r\nother\r\n") + '\0';
    lines out = {"kept"};
    // With false the search stops at the first match, so "hOST: b" is missing from the list.
    EXPECT_TRUE(find_prefixed_lines(P(s), static_cast<uint32_t>(s.size()), "host:", out, false));
    EXPECT_EQ(out, (lines{"kept", "Host: a"}));
    out.clear();
    EXPECT_TRUE(find_prefixed_lines(P(s), static_cast<uint32_t>(s.size()), "HOST:", out, true));
    EXPECT_EQ(out, (lines{"Host: a", "hOST: b"}));
    out.clear();
    // An empty prefix matches each line.
    EXPECT_TRUE(find_prefixed_lines(P(s), static_cast<uint32_t>(s.size()), "", out, true));
    EXPECT_EQ(out, (lines{"Host: a", "hOST: b", "other"}));

    const std::string lf = std::string("k=1\nkey=2") + '\0';
    out.clear();
    // The last line is found although only the zero follows it.
    EXPECT_TRUE(find_prefixed_lines(P(lf), static_cast<uint32_t>(lf.size()), "key", out, true));
    EXPECT_EQ(out, lines{"key=2"});
    EXPECT_FALSE(find_prefixed_lines(P(lf), static_cast<uint32_t>(lf.size()), "zz", out, true));

    const std::string none = std::string("no separator") + '\0';
    // Without a line end in the buffer the search fails, even with the empty prefix that matches
    // elsewhere.
    EXPECT_FALSE(find_prefixed_lines(P(none), static_cast<uint32_t>(none.size()), "", out, true));
    EXPECT_FALSE(find_prefixed_lines(P(s), static_cast<uint32_t>(s.size()), nullptr, out, true));
    EXPECT_FALSE(find_prefixed_lines(nullptr, 4, "a", out, true));
}

}  // namespace
