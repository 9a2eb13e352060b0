/*
 * Pins the path from markup to plain text: a buffer is split into text and tag segments, the tags
 * are normalised, and markup_to_text writes marks and text to a file, followed by the normalised
 * segments. The splitter and the normaliser have tables of their own, and the file tests then use
 * both functions to build the tail they expect.
 */
#include "util/markup/markup_text.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using segs = std::vector<std::string>;

TEST(SplitMarkup, Table)
{
    struct row {
        std::string in;
        bool trim;
        segs out;
    };
    // Text and tags alternate, so a tag at the very start has an empty text before it unless trim
    // is set. Text after the last tag is not returned. A bare pre tag keeps its body whole, but
    // one with an attribute has its body split like other markup.
    const row rows[] = {
        {"<b>Hi</b> there", false, {"", "<b>", "Hi", "</b>"}},
        {"<b>Hi</b> there", true, {"<b>", "Hi", "</b>"}},
        {"a<%x>y%>b<c>", false, {"a", "<%x>y%>", "b", "<c>"}},
        {"<pre>a<b>c</pre>", false, {"", "<pre>", "a<b>c", "</pre>"}},
        {"<pre class=x>a<b>c</pre>", false, {"", "<pre class=x>", "a", "<b>", "c", "</pre>"}},
        {"a>b<c>", false, {"a>b", "<c>"}},
        {"<script>if(a<b)x();</script>", false, {"", "<script>", "if(a<b)x();", "</script>"}},
        {"x<unclosed", false, {"x"}},  // the incomplete tag is dropped
        {"", false, {}},
    };
    for (const auto& r : rows) {
        segs out;
        // The return value tells whether a segment came out, so the empty input gives false.
        EXPECT_EQ(split_markup(r.in.data(), static_cast<int32_t>(r.in.size()), out, r.trim), !r.out.empty()) << r.in;
        EXPECT_EQ(out, r.out) << r.in;
    }
    segs keep{"old"};
    EXPECT_TRUE(split_markup("<a>", 3, keep, false));  // appended, never cleared
    EXPECT_EQ(keep, (segs{"old", "", "<a>"}));
}

TEST(SplitMarkup, Utf16UnitsWithOddTail)
{
    const std::u16string src = u"<p>\u00e9t\u00e9</p>";
    std::vector<uint8_t> bytes;
    // Each unit goes in low byte first, and the length passed on counts bytes: 10 units and the
    // odd one make 21.
    for (char16_t u : src) {
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    bytes.push_back('x');  // odd last byte is ignored
    std::vector<std::wstring> out;
    EXPECT_TRUE(split_markup_utf16(bytes.data(), static_cast<int32_t>(bytes.size()), out));
    EXPECT_EQ(out, (std::vector<std::wstring>{L"", L"<p>", L"\u00e9t\u00e9", L"</p>"}));
}

TEST(NormalizeMarkupTags, Table)
{
    // Tag and attribute names become lower case and unquoted values gain quotes. Blanks shrink
    // outside quotes only, and text or a tag opening with a question mark stays as it is.
    const std::pair<std::string, std::string> rows[] = {
        {"<A HREF = Page.HTML>", "<a href=\"Page.html\">"},
        {"<img  SRC=\"X.PNG\">", "<img src=\"X.PNG\">"},
        {"<?XML a=1?>", "<?XML a=1?>"},
        {"<a title=\"x  y\">", "<a title=\"x  y\">"},
        {"plain TEXT", "plain TEXT"},
    };
    for (const auto& [in, want] : rows) {
        segs s{in};
        EXPECT_TRUE(normalize_markup_tags(s));
        EXPECT_EQ(s[0], want) << in;
    }
    segs none;
    EXPECT_FALSE(normalize_markup_tags(none));
    std::vector<std::wstring> w{L"<A HREF = Page.HTML>"};
    EXPECT_TRUE(normalize_markup_tags_wide(w));
    EXPECT_EQ(w[0], L"<a href=\"Page.html\">");
}

std::string convert(const std::string& markup)
{
    vok_test::temp_dir dir;
    const std::string in = dir.write("in.html", markup);
    const std::string out = dir.file("out.txt");
    // EXPECT and not ASSERT, since a gtest ASSERT returns without a value and does not compile in
    // a function that returns a string.
    EXPECT_EQ(markup_to_text(in.c_str(), out.c_str()), 0);
    return vok_test::read_file(out);
}

// The converted text, then every normalised segment once more.
std::string with_segments(const std::string& converted, const std::string& markup)
{
    segs s;
    split_markup(markup.data(), static_cast<int32_t>(markup.size()), s, false);
    normalize_markup_tags(s);
    // For the h0 row this makes x and a line end, then the whole input again.
    std::string all = converted;
    for (const auto& x : s) all += x;
    return all;
}

TEST(MarkupToText, Table)
{
    // An li is numbered inside ol and gets a star inside ul. A heading's digits give the count of
    // equals signs: 999 is cut to 6, while 0 and -2 give none.
    const std::pair<std::string, std::string> rows[] = {
        {"<h2>Title</h2><p>Text<br/>more</p>", "==Title==\nText// more"},
        {"<ol><li>a<li>b</ol><ul><li>c</ul>", "1. a2. b*c"},
        {"<pre>a b</pre>", "[%a b%]"},
        {"<pre>a<b>c</pre>", "[%_%]"},
        {"<img src=\"a.png\" alt=\"pic\">", "[a.png, pic]"},
        {"<img alt=\"pic\">", "[, pic]"},
        {"<img class=\"c\">", "[]"},
        {"<link rel=x>", "*"},
        {"<head>", ""},
        {"<h999999999>x<p>", "======x\n"},  // three digits read, capped at six
        {"<h0>x<p>", "x\n"},
        {"<h-2>x<p>", "x\n"},
        {"<blockquote>q</blockquote><i>i</i><b>b</b><sup>1</sup><sub>2</sub><code>c</code>",
         "[\"q\"]*i*_b_^1^~2~%c%"},
    };
    for (const auto& [markup, converted] : rows) EXPECT_EQ(convert(markup), with_segments(converted, markup)) << markup;
}

TEST(MarkupToText, ReadsBeforeWritingAndReportsFailures)
{
    vok_test::temp_dir dir;
    const std::string same = dir.write("same.html", "<b>x</b>");
    EXPECT_EQ(markup_to_text(same.c_str(), same.c_str()), 0);  // read whole before the output is made
    EXPECT_EQ(vok_test::read_file(same), "_x_<b>x</b>");
    struct stat st {};
    const std::string out = dir.file("never.txt");
    EXPECT_EQ(markup_to_text(dir.file("missing.html").c_str(), out.c_str()), -1);
    EXPECT_NE(stat(out.c_str(), &st), 0);  // no output for an unreadable input
    // The input is still readable here, so this failure comes from the absent output folder alone.
    EXPECT_EQ(markup_to_text(same.c_str(), dir.file("no/dir/out").c_str()), -1);
}

}  // namespace
