/*
 * Checks small text readers and one writer: key=value lines, URL queries, arrays of objects cut
 * into one text per object, and quoted pairs. The readers replace what their output containers
 * held, and return false when they find nothing to deliver. The outputs are reused from call to
 * call on purpose, so that leftovers of an earlier call would show up in the next comparison.
 */
#include "util/kv/key_values.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(KeyValues, ZoneIdentifierStream)
{
    key_value_map m;
    EXPECT_TRUE(parse_key_values(m, bytes("[ZoneTransfer]\r\nZoneId=3\r\n"
                                          "ReferrerUrl=https://example.org/get?id=7&lang=en\r\n")));
    // Lines without an equals sign, such as the section header, are skipped. Only the first one on
    // a line splits it, so the URL keeps its own id=7 and lang=en.
    EXPECT_EQ(m, (key_value_map{{"ZoneId", "3"}, {"ReferrerUrl", "https://example.org/get?id=7&lang=en"}}));
}

TEST(KeyValues, BlanksStayAndTheFirstKeyWins)
{
    key_value_map m;
    EXPECT_TRUE(parse_key_values(m, bytes("a = 1\n")));
    EXPECT_EQ(m, (key_value_map{{"a ", " 1"}}));
    EXPECT_TRUE(parse_key_values(m, bytes("k=1\nk=2\n")));
    // The key "a " of the call before is gone: the map is emptied for each parse, and the
    // first-key rule holds within one input only.
    EXPECT_EQ(m, (key_value_map{{"k", "1"}}));
    EXPECT_TRUE(parse_key_values(m, bytes("=x\n")));
    EXPECT_EQ(m, (key_value_map{{"", "x"}}));
    EXPECT_TRUE(parse_key_values(m, bytes("v=\n")));
    EXPECT_EQ(m, (key_value_map{{"v", ""}}));
}

TEST(KeyValues, MissingFinalLineEnd)
{
    key_value_map m;
    EXPECT_TRUE(parse_key_values(m, bytes("[ZoneTransfer]\r\nZoneId=3")));
    EXPECT_EQ(m, (key_value_map{{"ZoneId", "3"}}));
    EXPECT_TRUE(parse_key_values(m, bytes("ZoneId=4")));
    EXPECT_EQ(m, (key_value_map{{"ZoneId", "4"}}));
}

TEST(KeyValues, NothingToRead)
{
    key_value_map m{{"old", "1"}};
    EXPECT_FALSE(parse_key_values(m, {}));
    EXPECT_TRUE(m.empty());
    m = {{"old", "1"}};
    EXPECT_FALSE(parse_key_values(m, bytes("[ZoneTransfer]\r\n\r\nno pairs here\r\n")));
    EXPECT_TRUE(m.empty());
    // The length is given because a string built from the bare literal would stop at the first
    // zero and be empty, repeating the earlier case.
    EXPECT_FALSE(parse_key_values(m, bytes(std::string("\0\0\0", 3))));
}

TEST(UrlQuery, KeysAndValues)
{
    std::vector<std::string> k{"stale"}, v{"stale"};
    // Keys and values are parallel lists. Both "b" and "c=" add an empty value, so the two cannot
    // be told apart afterwards.
    EXPECT_TRUE(parse_url_query(k, v, "x?a=1&b&c="));
    EXPECT_EQ(k, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(v, (std::vector<std::string>{"1", "", ""}));

    EXPECT_TRUE(parse_url_query(k, v, "http://h/p?q=a%20b&x=y=z#frag"));
    EXPECT_EQ(k, (std::vector<std::string>{"q", "x"}));
    // Escapes are decoded, the first equals sign splits, and a fragment is not cut off but stays
    // in the last value.
    EXPECT_EQ(v, (std::vector<std::string>{"a b", "y=z#frag"}));

    EXPECT_TRUE(parse_url_query(k, v, "u?a&&b"));
    // The empty piece between the two ampersands keeps its place as an empty key with an empty
    // value.
    EXPECT_EQ(k, (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(v.size(), 3u);
}

TEST(UrlQuery, Refusals)
{
    std::vector<std::string> k, v;
    EXPECT_FALSE(parse_url_query(k, v, "no query here"));
    EXPECT_FALSE(parse_url_query(k, v, "x?"));
    EXPECT_FALSE(parse_url_query(k, v, ""));
    EXPECT_TRUE(k.empty() && v.empty());
}

TEST(ObjectArray, Splits)
{
    std::list<std::string> out;
    // Braces are counted, so the inner {b:1} stays part of the first object and a cut comes only
    // where the outer brace closes.
    EXPECT_TRUE(split_object_array(out, "[{a:{b:1}},{c:2}]"));
    EXPECT_EQ(out, (std::list<std::string>{"{a:{b:1}}", "{c:2}"}));
    EXPECT_TRUE(split_object_array(out, "{a:[1]}"));
    EXPECT_EQ(out, (std::list<std::string>{"{a:[1]}"}));
    // Text that does not open with a bracket is passed on whole as a single item, whether or not
    // it is an object.
    EXPECT_TRUE(split_object_array(out, "plain text"));
    EXPECT_EQ(out, (std::list<std::string>{"plain text"}));
    EXPECT_FALSE(split_object_array(out, "[1,2]"));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(split_object_array(out, ""));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(split_object_array(out, "[{a:1"));  // never closed
    EXPECT_TRUE(split_object_array(out, "[}{x}]"));   // a stray closing brace is passed over
    EXPECT_EQ(out, (std::list<std::string>{"{x}"}));
    std::vector<int> records;
    EXPECT_TRUE(split_object_array(records, out, "[{1},{2}]"));
    EXPECT_EQ(out.size(), 2u);
}

TEST(QuotedPairs, Writes)
{
    std::ostringstream os;
    write_quoted_map_pairs(os, {{"b", "2"}, {"a", "1"}}, ',');
    // The map's order decides, so a comes before b, and a blank follows each separator.
    EXPECT_EQ(os.str(), "\"a\":\"1\", \"b\":\"2\"");
    std::ostringstream empty;
    write_quoted_map_pairs(empty, {}, ',');
    EXPECT_EQ(empty.str(), "");
}

}  // namespace
