/*
 * Pins how links are found in a markup buffer: tags are collected with their places, an attribute
 * is looked up inside one tag, and the extract functions build maps and lists of quoted href and
 * src values. Tag positions count from 1 and value offsets from 0. The expected numbers are
 * counted from the literals and shift with an edit to them.
 */
#include "util/markup/markup_links.h"

#include <gtest/gtest.h>

namespace {

TEST(CollectMarkupTags, PositionsAndStrayBrackets)
{
    std::vector<markup_tag> tags;
    const std::string buf = "x <a href=\"p.html\">";
    EXPECT_TRUE(collect_markup_tags(buf.data(), static_cast<int32_t>(buf.size()), tags));
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0], markup_tag("<a href=\"p.html\">", 3));

    tags.clear();
    EXPECT_TRUE(collect_markup_tags("a > b", 5, tags));
    EXPECT_EQ(tags, (std::vector<markup_tag>{{"", 0}}));

    tags.clear();
    EXPECT_TRUE(collect_markup_tags("<a <b>", 6, tags));  // position restarts, text does not
    EXPECT_EQ(tags, (std::vector<markup_tag>{{"<a <b>", 4}}));

    tags.clear();
    EXPECT_FALSE(collect_markup_tags("<a", 2, tags));  // incomplete tag dropped
    EXPECT_FALSE(collect_markup_tags(nullptr, 3, tags));
    EXPECT_FALSE(collect_markup_tags("<a>", 0, tags));
}

TEST(FindTagAttribute, ValueOffsetAndSize)
{
    string_offset_size r;
    // The tag opens at 0-based byte 2 and its value begins 8 bytes further on, so the offset is
    // 10; the size of 8 is six letters and both quotes.
    EXPECT_TRUE(find_tag_attribute({"<a href=\"p.html\">", 3}, 17, "href", r));
    EXPECT_EQ(r.text, "p.html");
    EXPECT_EQ(r.offset, 10u);
    EXPECT_EQ(r.size, 8u);

    // Offset and size cover what follows the equals sign: blank, quote, p and quote make 4, though
    // the text is p alone.
    EXPECT_TRUE(find_tag_attribute({"href = \"p\"", 1}, 10, "href", r));
    EXPECT_EQ(r.text, "p");
    EXPECT_EQ(r.offset, 1u + 5u);
    EXPECT_EQ(r.size, 4u);

    EXPECT_FALSE(find_tag_attribute({std::string(300, 'a'), 1}, 300, std::string(257, 'a').c_str(), r));
}

TEST(GetAttributeValue, Table)
{
    struct row {
        std::string tag, name;
        bool ok;
        std::string value;
    };
    // A name matches by its beginning, so src finds srcset. An unquoted value must end at a blank:
    // without one the call fails, yet leaves the rest of the tag in the value, as an unclosed
    // quote does.
    const row rows[] = {
        {"HREF=\"p\"", "href", true, "p"},
        {"srcset=\"a 2x\"", "src", true, "a 2x"},
        {"<img src=pic.png>", "src", false, "pic.png>"},
        {"<img src=pic.png alt=x>", "src", true, "pic.png"},
        {"<a title=\"it's\">", "title", true, "it's"},
        {"<a href=\"x\r\ny\">", "href", true, "xy"},
        {"<a href=\"x>", "href", false, "x>"},
        {"<a href='q\"r'>", "href", true, "q\"r"},
        {"<a>", "href", false, ""},
    };
    for (const auto& r : rows) {
        std::string v = "stale";
        EXPECT_EQ(get_attribute_value(r.tag.c_str(), r.tag.size(), r.name.c_str(), v), r.ok) << r.tag;
        EXPECT_EQ(v, r.value) << r.tag;
    }
}

TEST(ExtractLinks, MapAndValueLists)
{
    const std::string buf = "<a href=\"x.html\">1</a><img src=\"i.png\"><a href=\"x.html\">2</a><img src=bad>";
    link_map links;
    EXPECT_TRUE(extract_links(buf.data(), static_cast<int32_t>(buf.size()), links));
    // Three, not four: the last image's value is unquoted and runs into the bracket.
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links.count("x.html"), 2u);
    auto range = links.equal_range("x.html");
    EXPECT_EQ(range.first->second, std::make_pair(8, 8));  // in buffer order
    // The second anchor starts at 39, after 17 + 5 + 17 bytes.
    EXPECT_EQ(std::next(range.first)->second, std::make_pair(39 + 8, 8));

    std::vector<std::string> v;
    EXPECT_TRUE(extract_href_values(buf.data(), static_cast<int32_t>(buf.size()), v));
    EXPECT_EQ(v, (std::vector<std::string>{"x.html", "x.html"}));
    v.clear();
    EXPECT_TRUE(extract_src_values(buf.data(), static_cast<int32_t>(buf.size()), v));
    EXPECT_EQ(v, (std::vector<std::string>{"i.png"}));
    v.clear();
    EXPECT_TRUE(extract_link_values(buf.data(), static_cast<int32_t>(buf.size()), v));
    EXPECT_EQ(v, (std::vector<std::string>{"x.html", "i.png", "x.html"}));
    v.clear();
    EXPECT_FALSE(extract_link_values("<p>", 3, v));
}

}  // namespace
