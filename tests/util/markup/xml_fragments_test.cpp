/*
 * Pins the text-level helpers that cut elements, attributes and bracketed parts out of strings,
 * raw buffers and files. They work by searching for tags and delimiters, not by parsing a
 * document, so the tables record where a match starts and ends on uneven input. The file tests at
 * the end check that the result reaches the right file and that a failed replacement leaves the
 * original alone.
 */
#include "util/markup/xml_fragments.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

TEST(ExtractXmlElement, TakesTheFirstElementOut)
{
    std::string element = "stale", text = "a<b x=1>c</b>d";
    EXPECT_TRUE(extract_xml_element(element, text, "b"));
    EXPECT_EQ(element, "<b x=1>c</b>");
    EXPECT_EQ(text, "ad");

    text = "a<b x=1>c</b>d";
    // A miss empties the element but must leave the text as it was, so a caller can go on with the
    // same text.
    EXPECT_FALSE(extract_xml_element(element, text, "bb"));
    EXPECT_EQ(element, "");
    EXPECT_EQ(text, "a<b x=1>c</b>d");

    text = "a<bc>x</b>y";  // the open tag is matched by its beginning
    EXPECT_TRUE(extract_xml_element(element, text, "b"));
    EXPECT_EQ(element, "<bc>x</b>");
    EXPECT_EQ(text, "ay");

    std::wstring we, wt = L"1<q>2</q>3";
    EXPECT_TRUE(extract_xml_element_wide(we, wt, L"q"));
    EXPECT_EQ(we, L"<q>2</q>");
    EXPECT_EQ(wt, L"13");
}

TEST(Parenthesized, RemoveAndGet)
{
    std::string r;
    EXPECT_TRUE(remove_parenthesized("f(x) + g(y)", r));
    EXPECT_EQ(r, "f + g");
    EXPECT_FALSE(remove_parenthesized("f(x", r));
    EXPECT_EQ(r, "f(x");
    // Nesting is not counted: the first closing bracket ends the cut, so (b(c) goes and d)e stays.
    EXPECT_TRUE(remove_parenthesized("a(b(c)d)e", r));
    EXPECT_EQ(r, "ad)e");
    // The two failures differ: an unclosed bracket hands the input back in r, while a text with no
    // bracket empties it.
    EXPECT_FALSE(remove_parenthesized("abc", r));
    EXPECT_EQ(r, "");
    // Getting, unlike removing, reaches from the first opening bracket to the last closing one.
    EXPECT_TRUE(get_parenthesized("a(b)c(d)e", r));
    EXPECT_EQ(r, "b)c(d");
    EXPECT_FALSE(get_parenthesized(")(", r));
    EXPECT_FALSE(get_parenthesized("", r));
}

struct filter_case {
    std::string in, name, out;
};

TEST(FilterXmlElement, Table)
{
    // The tail rule in numbers: the closing tag of b takes 4 bytes, so with an element that never
    // closes the last 3 bytes are too few to hold one and are copied, giving axxx. For script the
    // closing tag takes 9 bytes and the last 8 come through.
    const filter_case cases[] = {
        {"a<SCRIPT>x</script>b", "script", "ab"},
        {"a<script src=x />bcdefghijk", "script", "abcdefghijk"},
        {"a<script src=x />b", "script", "arc=x />b"},  // short tail copied once fewer bytes remain than C
        {"ab", "script", "ab"},
        {"a<b>xxxxxxxx", "b", "axxx"},
        {"1<b x=1 />2345678", "b", "12345678"},
        {"1<b>x<i/>y</b>2345", "b", "12345"},  // a child's "/>" raised the depth first
    };
    for (const auto& c : cases) {
        std::string buf = c.in;
        int32_t size = static_cast<int32_t>(buf.size());
        EXPECT_TRUE(filter_xml_element(reinterpret_cast<uint8_t*>(buf.data()), size, c.name.c_str())) << c.in;
        // The call shrinks size, not the string, so only the first size bytes are the result. It
        // returns true even when nothing was removed.
        EXPECT_EQ(buf.substr(0, static_cast<size_t>(size)), c.out) << c.in;
    }
    // The size is taken by reference, so even a refused call needs a variable here and not a
    // literal.
    int32_t zero = 0;
    uint8_t byte = 'a';
    EXPECT_FALSE(filter_xml_element(&byte, zero, "b"));
    int32_t one = 1;
    EXPECT_FALSE(filter_xml_element(nullptr, one, "b"));
}

TEST(Attributes, QuotedNthAndElementText)
{
    std::string v, n;
    EXPECT_TRUE(get_quoted_attribute("src=\"a.png\"", 11, "src", v));
    EXPECT_EQ(v, "a.png");
    EXPECT_FALSE(get_quoted_attribute("src=a.png", 9, "src", v));
    EXPECT_TRUE(get_quoted_attribute("src=\"\"", 6, "src", v));
    EXPECT_EQ(v, "");
    EXPECT_FALSE(get_quoted_attribute("src=\"abc\"", 5, "src", v));  // closing quote past the length

    // Attributes count from 1, so 0 is refused below just as a number past the last one is. The
    // tag name has to follow the opening bracket directly.
    EXPECT_TRUE(get_nth_attribute("<a x=\"1\" y=\"2\">", 15, 2, n, v));
    EXPECT_EQ(n, "y");
    EXPECT_EQ(v, "2");
    EXPECT_TRUE(get_nth_attribute("<a x=\"1\" y=\"2\">", 15, 1, n, v));
    EXPECT_EQ(n, "x");
    EXPECT_EQ(v, "1");
    EXPECT_FALSE(get_nth_attribute("<a x=\"1\" y=\"2\">", 15, 3, n, v));
    EXPECT_FALSE(get_nth_attribute("< a x=\"1\">", 10, 1, n, v));
    EXPECT_FALSE(get_nth_attribute("<a x=\"1\">", 9, 0, n, v));
    EXPECT_FALSE(get_nth_attribute("<a x=\"1", 7, 1, n, v));

    // Inner tags are part of the text and come back with it.
    EXPECT_TRUE(get_element_text("<p>Hi <b>you</b></p>", 20, "p", v));
    EXPECT_EQ(v, "Hi <b>you</b>");
    EXPECT_FALSE(get_element_text("<p>Hi", 5, "p", v));
}

TEST(EraseFirstInBuffer, ShortensInPlace)
{
    // An array, because the buffer is shortened where it lies. Each call works on what the one
    // before left: abcdef, abef, then af.
    char buf[] = "abcdef";
    EXPECT_TRUE(erase_first_in_buffer(buf, "cd", false));
    EXPECT_STREQ(buf, "abef");
    EXPECT_FALSE(erase_first_in_buffer(buf, "zz", false));
    EXPECT_STREQ(buf, "abef");
    EXPECT_TRUE(erase_first_in_buffer(buf, "BE", true));
    EXPECT_STREQ(buf, "af");
    EXPECT_FALSE(erase_first_in_buffer(nullptr, "a", false));
}

TEST(FileFilters, StripScriptWritesOutputOrReplacesInPlace)
{
    vok_test::temp_dir dir;
    const std::string in = dir.write("in.html", "a<script>evil()</script>b<p>x</p>0123456789");
    const std::string out = dir.file("out.html");
    EXPECT_TRUE(strip_script_file(in.c_str(), out.c_str(), false));
    EXPECT_EQ(vok_test::read_file(out), "ab<p>x</p>0123456789");
    EXPECT_EQ(vok_test::read_file(in), "a<script>evil()</script>b<p>x</p>0123456789");
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // With no output path and the last argument true, the input file itself is replaced.
    EXPECT_TRUE(strip_script_file(in.c_str(), nullptr, true));
    EXPECT_EQ(vok_test::read_file(in), "ab<p>x</p>0123456789");

    EXPECT_FALSE(strip_script_file(dir.file("missing").c_str(), out.c_str(), false));
    // An output that cannot be opened is a failure, never standard output.
    EXPECT_FALSE(strip_script_file(in.c_str(), dir.file("no/such/dir/x").c_str(), false));
}

TEST(FileFilters, RemoveTextRewritesOrLeavesTheFile)
{
    vok_test::temp_dir dir;
    const std::string f = dir.write("t.txt", "one TWO two three");
    // Both spellings go but the blanks around them stay, which leaves three in a row.
    EXPECT_TRUE(remove_text_in_file(f.c_str(), "two", true));
    EXPECT_EQ(vok_test::read_file(f), "one   three");
    EXPECT_TRUE(remove_text_in_file(f.c_str(), "absent", false));  // written again, unchanged
    EXPECT_EQ(vok_test::read_file(f), "one   three");
    EXPECT_FALSE(remove_text_in_file(dir.file("missing").c_str(), "x", false));
    EXPECT_FALSE(remove_text_in_file(nullptr, "x", false));
    // A folder where the file should be replaced cannot take the new file: the
    // original stays as it was.
    const std::string ro = dir.write("ro/t.txt", "keep me");
    // Without write permission a folder takes no new or renamed entries, though the file in it can
    // still be read. Root is not held to this, hence the check of the user id.
    chmod(dir.file("ro").c_str(), 0555);
    if (geteuid() != 0) {
        // EXPECT lets the test run on after a failure, so the permission below is always given
        // back; without it the file could not be deleted.
        EXPECT_FALSE(remove_text_in_file(ro.c_str(), "keep", false));
        EXPECT_EQ(vok_test::read_file(ro), "keep me");
    }
    chmod(dir.file("ro").c_str(), 0755);
}

}  // namespace
