#include "util/markup/markup_escape.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

struct xml_case {
    std::string in, out;
};

TEST(EscapeXmlText, EntitiesAndHexEscapes)
{
    const xml_case cases[] = {
        {"a<b & c", "a&lt;b &amp; c"},
        {"a&amp;b", "a&amp;amp;b"},  // entities already there are not recognised
        {"x\ty", "x%09y"},
        {"\x7f", "%7f"},
        {"caf\xc3\xa9", "caf%c3%a9"},
        {"a\r\nb", "a%0d%0ab"},           // a name's line end stays inside its record
        {"%c3%a9", "%25c3%25a9"},         // a '%' of the name never reads as an escape
        {"\x1b[2J\x07", "%1b[2J%07"},
        {"", ""},
        {"<>&", "&lt;&gt;&amp;"},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_xml_text(c.in.c_str()), c.out) << c.in;
    EXPECT_EQ(escape_xml_text(std::string("a<\0b", 4)), "a&lt;%00b");  // a NUL is a byte of the name
}

TEST(EscapeHtmlText, EntitiesAndLineBreaks)
{
    const xml_case cases[] = {
        {"x\r\ny", "x<br />y"},
        {"x\ny", "x\ny"},
        {"x\ry", "x\ry"},
        {"\"ab'c\"", "&quot;ab&#39;c&quot;"},
        {"a\tb", "a\tb"},
        {"<&>", "&lt;&amp;&gt;"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(escape_html_text(out, c.in), c.out) << c.in;
        EXPECT_EQ(out, c.out);
    }
}

TEST(ReplaceByTable, FirstEntryWinsAndMatchesAreSkippedWhole)
{
    std::string out = "stale";
    EXPECT_TRUE(replace_by_table("aab", 3, {"ab", "a"}, {"1", "2"}, out, false, false));
    EXPECT_EQ(out, "21");
    EXPECT_TRUE(replace_by_table("a", 1, {"ab"}, {"1"}, out, false, false));
    EXPECT_EQ(out, "a");  // an entry running past the end does not match
    EXPECT_TRUE(replace_by_table("AB", 2, {"ab"}, {"x"}, out, true, false));
    EXPECT_EQ(out, "x");
    EXPECT_TRUE(replace_by_table("AB", 2, {"ab"}, {"x"}, out, false, false));
    EXPECT_EQ(out, "AB");
    // Only the given bytes are read, the text needs no terminator.
    EXPECT_TRUE(replace_by_table("abXYZ", 2, {"b"}, {"!"}, out, false, false));
    EXPECT_EQ(out, "a!");
}

TEST(ReplaceByTable, Refusals)
{
    std::string out = "stale";
    EXPECT_FALSE(replace_by_table("a", 1, {"a", "b"}, {"x"}, out, false, false));
    EXPECT_EQ(out, "");
    out = "stale";
    EXPECT_FALSE(replace_by_table("a", 1, {}, {}, out, false, false));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(replace_by_table(nullptr, 1, {"a"}, {"b"}, out, false, false));
    EXPECT_FALSE(replace_by_table("a", 0, {"a"}, {"b"}, out, false, false));
    out = "stale";
    EXPECT_FALSE(replace_by_table("a", -1, {"a"}, {"b"}, out, false, false));
    EXPECT_EQ(out, "");
}

TEST(ReplaceByTableWide, LowEightBitsDecideTheHexEscape)
{
    EXPECT_EQ(escape_xml_text_wide(L"a\u0109b"), L"a%09b");
    EXPECT_EQ(escape_xml_text_wide(L"\u0141<"), L"\u0141&lt;");  // low byte 0x41 is not escaped
    EXPECT_EQ(escape_xml_text_wide(L""), L"");
    EXPECT_EQ(escape_xml_text_wide(L"%\n"), L"%25%0a");
    std::wstring out;
    EXPECT_TRUE(replace_by_table_wide(L"Ab", 2, {L"ab"}, {L"x"}, out, true, false));
    EXPECT_EQ(out, L"x");
}

// Independent readers: Python's html and xml parsers read our escapes back.
TEST(MarkupEscape, PythonReadsEscapesBack)
{
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    std::string printable;
    for (int c = 32; c < 127; ++c) printable.push_back(static_cast<char>(c));
    std::string html;
    escape_html_text(html, printable);
    auto r = vok_test::run_process(
        "python3", {"-c", "import sys,html; sys.stdout.write(html.unescape(sys.stdin.read()))"}, html);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, printable);

    // The XML text reads back whole once its entities and its %xx escapes
    // are undone: a '%' of the name included, and a name's line ends, ESC and NUL.
    const std::string name = printable + "caf\xc3\xa9 %c3%a9\r\n\x1b\x07" + std::string(1, '\0') + "end";
    const std::string xml = "<r>" + escape_xml_text(name) + "</r>";
    r = vok_test::run_process("python3",
                              {"-c", "import sys,urllib.parse as U,xml.etree.ElementTree as E; "
                                     "sys.stdout.buffer.write(U.unquote_to_bytes(E.fromstring(sys.stdin.read()).text))"},
                              xml);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, name);
}

}  // namespace
