#include "util/cell/line_ends.h"

#include <gtest/gtest.h>

namespace {

TEST(ShowLineEndings, Markers) {
    struct row {
        std::string in, out;
    };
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
        {"caf\xc3\xa9 \x80", "caf\xc3\xa9 \x80"},  // bytes above DEL are text
        {"", ""},
    };
    for (const auto& r : table) {
        std::string t = r.in;
        EXPECT_EQ(&show_line_endings(t), &t);
        EXPECT_EQ(t, r.out) << "input of " << r.in.size() << " bytes";
    }
}

TEST(ShowLineEndings, WideFormUsesTheSameRules) {
    std::wstring t = L"x\r\ny\n\rz\nw";
    EXPECT_EQ(show_line_endings_wide(t), L"x[CRLF]y[LFCR]z[LF]w");
    std::wstring cr = L"\x00e9\r";
    EXPECT_EQ(show_line_endings_wide(cr), L"\x00e9[CR]");
    std::wstring controls = std::wstring(L"\x1b]0;x\x07\x7f") + L'\0';
    EXPECT_EQ(show_line_endings_wide(controls), L"[ESC]]0;x[BEL][DEL][NUL]");
}

TEST(HoldsControlBytes, SameTestAsTheMarkers) {
    for (const std::string& t : {std::string("a\x1b"), std::string("\x7f"), std::string("x\0", 2), std::string("\n")})
        EXPECT_TRUE(holds_control_bytes(t));
    for (const std::string& t : {std::string(""), std::string("caf\xc3\xa9 ~"), std::string("\x80\xff")})
        EXPECT_FALSE(holds_control_bytes(t));
}

TEST(QuoteCsvCell, OnlyCellsAReaderWouldMisread) {
    struct row {
        std::string in, delimiter, out;
    };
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

TEST(DoubleInnerQuotes, KeepsTheWrappingQuotes) {
    struct row {
        std::string in, out;
    };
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
    out = "untouched";
    EXPECT_FALSE(run("a\nb\r\n", out));
    EXPECT_FALSE(run("abc", out));
    EXPECT_FALSE(run("a\r\nb", out));
    EXPECT_FALSE(run("a\n\rb", out));
    EXPECT_FALSE(run("a\rb", out));
    EXPECT_EQ(out, "untouched");
    EXPECT_FALSE(lf_to_crlf(reinterpret_cast<const uint8_t*>("x"), 0, out));
    EXPECT_FALSE(lf_to_crlf(nullptr, 3, out));
}

TEST(JoinArgs, Quoted) {
    std::string out;
    int32_t count = -1;
    EXPECT_TRUE(join_args_quoted(out, count, {"prog", "my file", "-x"}));
    EXPECT_EQ(out, "prog \"my file\" -x");
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(join_args_quoted(out, count, {"", "a"}));
    EXPECT_EQ(out, "a");
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(join_args_quoted(out, count, {"a", "", "b"}));
    EXPECT_EQ(out, "a b");
    EXPECT_TRUE(join_args_quoted(out, count, {"say \"hi\" now"}));
    EXPECT_EQ(out, "\"say \"hi\" now\"");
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
    EXPECT_TRUE(join_args_requoted(out, count, {"prog", "-out", "x.csv", "-q"}, true));
    EXPECT_EQ(out, "prog -out \"x.csv\" -q");
    EXPECT_TRUE(join_args_requoted(out, count, {"prog", "-out", "x.csv", "-q"}, false));
    EXPECT_EQ(out, "prog -out x.csv -q");
    EXPECT_TRUE(join_args_requoted(out, count, {"prog", "-f", "\"my file\""}, false));
    EXPECT_EQ(out, "prog -f \"my file\"");
    EXPECT_TRUE(join_args_requoted(out, count, {"my \"prog\"", "v"}, true));
    EXPECT_EQ(out, "\"my prog\" \"v\"");
    EXPECT_FALSE(join_args_requoted(out, count, {}, true));
}

}  // namespace
