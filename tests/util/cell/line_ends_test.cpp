/*
 * Tests the functions that make text fit to show, to write as CSV or to join as a command line.
 * Markers replace line ends, control characters and malformed UTF-8 with bracketed names, in a
 * byte form and a wide form that must agree. The CSV tests cover when a cell needs quotes and how
 * they are added, and the rest cover LF to CR LF conversion and argument joining. Most functions
 * change their argument or fill an output argument, so the tests check the returned value and the
 * changed text together.
 */
#include "util/cell/line_ends.h"

#include <gtest/gtest.h>

namespace {

TEST(ShowLineEndings, Markers) {
    struct row {
        std::string in, out;
    };
    // Matching runs left to right and prefers a pair to a single byte. In "a\r\r\nb" the first CR
    // has no LF after it and is marked alone, then the next two bytes make one CRLF. A C1 control
    // is named only when well encoded: C2 9B gives [CSI], while 9B alone belongs to no sequence
    // and gives [0x9b].
    const row table[] = {
        {"a\r\nb", "a[CRLF]b"},
        {"a\n\rb", "a[LFCR]b"},
        {"a\nb", "a[LF]b"},
        {"a\rb", "a[CR]b"},
        {"a\rb\n", "a[CR]b[LF]"},         // a lone CR is marked beside an LF too
        {"a\r\r\nb", "a[CR][CRLF]b"},
        {"a\n\r\nb", "a[LFCR][LF]b"},     // the CR belongs to the first pair only
        {"\n", "[LF]"},
        {"\r\r", "[CR][CR]"},
        {"\r\n\r\n", "[CRLF][CRLF]"},
        {"plain", "plain"},
        // Every other control byte gets its ASCII name: an escape sequence
        // in a name must not reach the examiner's terminal.
        {"\x1b[2J\x07", "[ESC][2J[BEL]"},
        {std::string("a\0b", 3), "a[NUL]b"},
        {"\t\x0b\x0c\x1f\x7f", "[TAB][VT][FF][US][DEL]"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x90\x82\x82", "caf\xc3\xa9 \xe2\x82\xac \xf0\x90\x82\x82"},
        // C1 controls by their abbreviations, as C0 controls are marked.
        {"a\xc2\x9b" "2J\xc2\x80\xc2\x85\xc2\x9f\xc2\xa0", "a[CSI]2J[PAD][NEL][APC]\xc2\xa0"},
        // Bytes of no valid UTF-8 sequence, one marker each.
        {"\x9b" "2J", "[0x9b]2J"},
        {"BAD\xe9.txt", "BAD[0xe9].txt"},
        {"\xc3", "[0xc3]"},                                   // cut short
        {"\xc0\xaf\xe0\x80\xaf", "[0xc0][0xaf][0xe0][0x80][0xaf]"},  // overlong forms
        {"\xf4\x90\x80\x80\xff", "[0xf4][0x90][0x80][0x80][0xff]"},  // above U+10FFFF
        // A lone UTF-16 surrogate, as the decoders keep it, shows its unit:
        // no UTF-8 reader takes its three bytes.
        {"\xed\xa0\x80", "[U+D800]"},
        {"a\xed\xb0\x80" "b\xed\xbf\xbf", "a[U+DC00]b[U+DFFF]"},
        {"\xed\x9f\xbf\xee\x80\x80", "\xed\x9f\xbf\xee\x80\x80"},      // U+D7FF and U+E000 are characters
        {"\xed\xa0", "[0xed][0xa0]"},                                    // cut short
        {"\xed\xa0\x80\xed\xb0\x80", "[U+D800][U+DC00]"},               // a pair encoded unit by unit
        {"\x1b\xc2\x9b\x80", "[ESC][CSI][0x80]"},
        {"", ""},
    };
    for (const auto& r : table) {
        std::string t = r.in;
        // The text is edited in place and the result refers to the same string, so calls can be
        // nested; a returned copy would fail this address check.
        EXPECT_EQ(&show_line_endings(t), &t);
        EXPECT_EQ(t, r.out) << "input of " << r.in.size() << " bytes";
    }
}

TEST(ShowLineEndings, WideFormUsesTheSameRules) {
    std::wstring t = L"x\r\ny\n\rz\nw";
    EXPECT_EQ(show_line_endings_wide(t), L"x[CRLF]y[LFCR]z[LF]w");
    std::wstring cr = L"\x00e9\r";
    EXPECT_EQ(show_line_endings_wide(cr), L"\x00e9[CR]");
    // The terminating NUL is appended as a character because building a wstring from a literal
    // stops at the first NUL.
    std::wstring controls = std::wstring(L"\x1b]0;x\x07\x7f") + L'\0';
    EXPECT_EQ(show_line_endings_wide(controls), L"[ESC]]0;x[BEL][DEL][NUL]");
    // The literal is split because a hex escape takes as many hex digits as follow: \x009b2 would
    // be read as one character.
    std::wstring c1 = L"a\x009b" L"2J\x0080\x009f\x00a0";
    EXPECT_EQ(show_line_endings_wide(c1), L"a[CSI]2J[PAD][APC]\x00a0");
    // Each wide character is taken as a whole code point, so D800 next to DFFF is marked as two
    // surrogates and not joined. The value 0x10000 needs a wchar_t wider than 16 bits.
    std::wstring lone = {L'a', wchar_t(0xD800), wchar_t(0xDFFF), wchar_t(0xD7FF), wchar_t(0x10000)};
    EXPECT_EQ(show_line_endings_wide(lone), std::wstring(L"a[U+D800][U+DFFF]") + wchar_t(0xD7FF) + wchar_t(0x10000));
}

TEST(MarkInvalidUtf8, OnlyBytesOfNoSequence) {
    struct row {
        std::string in, out;
    };
    const row table[] = {
        {"$IBAD02\xe9.txt", "$IBAD02[0xe9].txt"},
        {"$I\x9b" "BAD01.txt", "$I[0x9b]BAD01.txt"},
        {"caf\xc3\xa9\n\x1b", "caf\xc3\xa9\n\x1b"},  // controls are not its business
        {"\xc2\x9b", "\xc2\x9b"},
        {"\xed\xa0\x80", "\xed\xa0\x80"},
        {"\xe2\x82", "[0xe2][0x82]"},
        {"", ""},
    };
    for (const auto& r : table) {
        std::string t = r.in;
        // Marks are again made in place. This function leaves controls and encoded surrogates as
        // they are, so it differs from show_line_endings in what it touches and not just in what
        // it prints.
        EXPECT_EQ(&mark_invalid_utf8(t), &t);
        EXPECT_EQ(t, r.out);
    }
    // Here the line feed, the escape and the invalid byte are all marked, so text taken from a
    // file name cannot start a line of its own and pass for a message of the program.
    EXPECT_EQ(shown_evidence_text("C:\\a\nnote: all index files read cleanly\x1b[8m\xe9"),
              "C:\\a[LF]note: all index files read cleanly[ESC][8m[0xe9]");
}

TEST(HoldsControlBytes, SameTestAsTheMarkers) {
    for (const std::string& t : {std::string("a\x1b"), std::string("\x7f"), std::string("x\0", 2), std::string("\n")})
        EXPECT_TRUE(holds_control_bytes(t));
    // None of these has a byte below 0x20. They count because 80 FF is not valid UTF-8, C2 9B is a
    // C1 control and ED A0 80 is a lone surrogate.
    for (const std::string& t : {std::string("\x80\xff"), std::string("\xc2\x9b"), std::string("\xed\xa0\x80")})
        EXPECT_TRUE(holds_control_bytes(t));
    // C2 A0 is U+00A0, the first character after the C1 range, so it is the nearest text that must
    // not count.
    for (const std::string& t : {std::string(""), std::string("caf\xc3\xa9 ~"), std::string("\xc2\xa0")})
        EXPECT_FALSE(holds_control_bytes(t));
}

TEST(QuoteCsvCell, OnlyCellsAReaderWouldMisread) {
    struct row {
        std::string in, delimiter, out;
    };
    // A cell is wrapped when it begins with a quote or holds the delimiter or a line end, and its
    // own quotes are then doubled. The cell "lead, with its opening quote, becomes one wrapping
    // quote, two for the original, the word and a closing quote. An empty delimiter matches
    // nothing, but a leading quote still forces the wrapping.
    const row table[] = {
        {"plain", ",", "plain"},
        {"quote\"inside", ",", "quote\"inside"},  // a reader keeps a quote inside an unquoted cell
        {"\"lead", ",", "\"\"\"lead\""},
        {"\"a\",\"b", ",", "\"\"\"a\"\",\"\"b\""},
        {"a,b", ",", "\"a,b\""},
        {"a|b", "|", "\"a|b\""},
        {"a,b", "|", "a,b"},
        {"a\nb", ",", "\"a\nb\""},
        {"", ",", ""},
        {"\"", "", "\"\"\"\""},
    };
    for (const auto& r : table) {
        std::string t = r.in;
        EXPECT_EQ(&quote_csv_cell(t, r.delimiter), &t);
        EXPECT_EQ(t, r.out) << r.in;
    }
}

TEST(CsvCellNeedsQuotes, ASplittingByteAnywhereInTheCell) {
    // The cell is searched eight bytes a step: each byte that splits a cell
    // is found at every place, in cells of every length around the steps.
    const std::string delimiters[] = {",", "|", " ", "\t", "\xC3", "\x80", "\x7F", ";;", "\xC3\xA9"};
    const char fillers[] = {'a', '\xC3', '\xFF', '\x01', ',', ' '};
    for (const std::string& delimiter : delimiters) {
        for (const char filler : fillers) {
            // A filler equal to a one-byte delimiter makes even the plain cell need quotes. A
            // longer delimiter has to match whole, so a run of C3 does not match C3 A9.
            const bool filler_splits = delimiter.size() == 1 && filler == delimiter[0];
            for (size_t size = 1; size <= 40; ++size) {
                const std::string plain(size, filler);
                EXPECT_EQ(csv_cell_needs_quotes(plain, delimiter), filler_splits) << size << " " << delimiter;
                for (size_t at = 1; at < size; ++at) {
                    for (const std::string& split : {std::string("\n"), std::string("\r"), delimiter}) {
                        // Replacing past the end would lengthen the cell: two bytes placed at 39
                        // in a cell of 40 would make 41, so such places are skipped to keep the
                        // size under test.
                        if (at + split.size() > size) continue;
                        std::string cell = plain;
                        cell.replace(at, split.size(), split);
                        EXPECT_TRUE(csv_cell_needs_quotes(cell, delimiter)) << size << " " << at << " " << delimiter;
                    }
                }
            }
        }
    }
    EXPECT_TRUE(csv_cell_needs_quotes("\"abcdefghij", ","));
    // A quote matters only as the first byte; further in, the cell is left unquoted.
    EXPECT_FALSE(csv_cell_needs_quotes("abcdefgh\"ij", ","));
    EXPECT_FALSE(csv_cell_needs_quotes("", ","));
    EXPECT_FALSE(csv_cell_needs_quotes("abc,def", ""));
    // An empty delimiter splits nothing, but line ends still do, and this CR lies beyond the first
    // eight bytes.
    EXPECT_TRUE(csv_cell_needs_quotes("abcdefghijk\r", ""));
}

TEST(DoubleInnerQuotes, KeepsTheWrappingQuotes) {
    struct row {
        std::string in, out;
    };
    // The first and last quotes are taken as the wrapping and left single, and those between are
    // doubled. The input may thus be a cell that is already wrapped but not yet escaped; two
    // quotes alone have nothing between them.
    const row table[] = {
        {"\"plain\"", "\"plain\""}, {"\"a\"b\"", "\"a\"\"b\""}, {"\"\"lead\"", "\"\"\"lead\""}, {"\"\"", "\"\""},
    };
    for (const auto& r : table) {
        std::string t = r.in;
        EXPECT_EQ(double_inner_quotes(t), r.out) << r.in;
    }
}

TEST(LfToCrlf, OnlySingleLfTexts) {
    auto run = [](const std::string& in, std::string& out) {
        return lf_to_crlf(reinterpret_cast<const uint8_t*>(in.data()), static_cast<uint32_t>(in.size()), out);
    };
    std::string out = "untouched";
    EXPECT_TRUE(run("a\nb\n", out));
    EXPECT_EQ(out, "a\r\nb\r\n");
    EXPECT_TRUE(run("abc\n", out));
    EXPECT_EQ(out, "abc\r\n");
    // The mark is set again so that the refusals below can show they leave out alone. Mixed ends,
    // CR LF, LF CR, a lone CR and text without a line end are refused.
    out = "untouched";
    EXPECT_FALSE(run("a\nb\r\n", out));
    EXPECT_FALSE(run("abc", out));
    EXPECT_FALSE(run("a\r\nb", out));
    EXPECT_FALSE(run("a\n\rb", out));
    EXPECT_FALSE(run("a\rb", out));
    EXPECT_EQ(out, "untouched");
    // Zero length is refused even with a valid pointer, as is a null pointer with a length.
    EXPECT_FALSE(lf_to_crlf(reinterpret_cast<const uint8_t*>("x"), 0, out));
    EXPECT_FALSE(lf_to_crlf(nullptr, 3, out));
}

TEST(JoinArgs, Quoted) {
    std::string out;
    int32_t count = -1;
    EXPECT_TRUE(join_args_quoted(out, count, {"prog", "my file", "-x"}));
    EXPECT_EQ(out, "prog \"my file\" -x");
    EXPECT_EQ(count, 3);
    // An empty argument adds neither text nor a space, yet it is counted: the text is "a" and the
    // count 2.
    EXPECT_TRUE(join_args_quoted(out, count, {"", "a"}));
    EXPECT_EQ(out, "a");
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(join_args_quoted(out, count, {"a", "", "b"}));
    EXPECT_EQ(out, "a b");
    // The spaces cause the wrapping, and quotes already inside the argument are passed through
    // unchanged.
    EXPECT_TRUE(join_args_quoted(out, count, {"say \"hi\" now"}));
    EXPECT_EQ(out, "\"say \"hi\" now\"");
    // An empty list fails, and it also clears the text and count left by the call before.
    EXPECT_FALSE(join_args_quoted(out, count, {}));
    EXPECT_EQ(out, "");
    EXPECT_EQ(count, 0);
}

TEST(JoinArgs, QuotedWide) {
    std::wstring out;
    int32_t count = 0;
    EXPECT_TRUE(join_args_quoted_wide(out, count, {L"prog", L"a b", L"", L"c"}));
    EXPECT_EQ(out, L"prog \"a b\" c");
    EXPECT_EQ(count, 4);
}

TEST(JoinArgs, Requoted) {
    std::string out;
    int32_t count = 0;
    // With the flag set, a value is quoted even without a space. The program name and the
    // arguments that begin with a dash stay bare.
    EXPECT_TRUE(join_args_requoted(out, count, {"prog", "-out", "x.csv", "-q"}, true));
    EXPECT_EQ(out, "prog -out \"x.csv\" -q");
    EXPECT_TRUE(join_args_requoted(out, count, {"prog", "-out", "x.csv", "-q"}, false));
    EXPECT_EQ(out, "prog -out x.csv -q");
    // Quotes already on the argument are dropped first and added back because of the space, so
    // they are not doubled.
    EXPECT_TRUE(join_args_requoted(out, count, {"prog", "-f", "\"my file\""}, false));
    EXPECT_EQ(out, "prog -f \"my file\"");
    // The inner quotes are dropped and the space then wraps the program name, while v is quoted
    // because the flag is set.
    EXPECT_TRUE(join_args_requoted(out, count, {"my \"prog\"", "v"}, true));
    EXPECT_EQ(out, "\"my prog\" \"v\"");
    EXPECT_FALSE(join_args_requoted(out, count, {}, true));
}

}  // namespace
