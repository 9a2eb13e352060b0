/*
 * Checks the one-line summary written for a zone stream, from the raw text through the key-value
 * parser to the output. Pairs are written in the map's sorted order with semicolons between them,
 * and a known zone number can get its name in brackets. An empty map writes nothing at all, not
 * even the leading label.
 */
#include "util/kv/zone_info.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

std::string zone_text(const std::string& stream_text, bool names = true)
{
    key_value_map m;
    // The result is not needed: a stream without pairs leaves the map empty, and the writer then
    // adds nothing.
    parse_key_values(m, std::vector<uint8_t>(stream_text.begin(), stream_text.end()));
    std::ostringstream os;
    write_zone_info(os, m, names);
    return os.str();
}

TEST(ZoneInfo, StreamWithHostUrl)
{
    EXPECT_EQ(zone_text("[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://example.org/dl\r\n"
                        "HostUrl=https://cdn.example.org/file.zip\r\n"),
              "zone_info={\"HostUrl\":\"https://cdn.example.org/file.zip\";"
              "\"ReferrerUrl\":\"https://example.org/dl\";\"ZoneId\":\"3 [internet]\"}");
}

TEST(ZoneInfo, StreamWithoutHostUrl)
{
    EXPECT_EQ(zone_text("[ZoneTransfer]\r\nZoneId=3\r\n"), "zone_info={\"ZoneId\":\"3 [internet]\"}");
}

TEST(ZoneInfo, StreamWithoutFinalLineEnd)
{
    EXPECT_EQ(zone_text("[ZoneTransfer]\r\nZoneId=4\r\nHostUrl=about:internet"),
              "zone_info={\"HostUrl\":\"about:internet\";\"ZoneId\":\"4 [untrusted]\"}");
}

TEST(ZoneInfo, EmptyMapWritesNothing)
{
    std::ostringstream os;
    os << "x";
    write_zone_info(os, {}, true);
    EXPECT_EQ(os.str(), "x");
    EXPECT_EQ(zone_text("[ZoneTransfer]\r\n"), "");
}

TEST(ZoneInfo, ZoneNames)
{
    struct zcase {
        std::string key, value, shown;
    };
    // The key is matched by its beginning and with case, so ZoneIdX gets a name and zoneid does
    // not. The value is read as a number, 0x3 included, but shown as it was written; numbers above
    // 4 and text that is no number stay bare.
    const zcase cases[] = {
        {"ZoneId", "0", "0 [local machine]"}, {"ZoneId", "1", "1 [intranet]"}, {"ZoneId", "2", "2 [trusted]"},
        {"ZoneId", "3", "3 [internet]"},      {"ZoneId", "4", "4 [untrusted]"}, {"ZoneId", "5", "5"},
        {"ZoneId", "255", "255"},             {"ZoneId", "", ""},               {"ZoneId", "abc", "abc"},
        {"ZoneId", "0x3", "0x3 [internet]"},  {"ZoneIdX", "2", "2 [trusted]"},  {"zoneid", "3", "3"},
        {"Other", "3", "3"},
    };
    for (const auto& c : cases) {
        std::ostringstream os;
        write_zone_info(os, {{c.key, c.value}}, true);
        EXPECT_EQ(os.str(), "zone_info={\"" + c.key + "\":\"" + c.shown + "\"}") << c.key << "=" << c.value;
    }
}

TEST(ZoneInfo, NamesOff)
{
    EXPECT_EQ(zone_text("ZoneId=3\r\n", false), "zone_info={\"ZoneId\":\"3\"}");
}

TEST(ZoneInfo, SortedByteWiseAndWrittenUnchanged)
{
    std::ostringstream os;
    // Quotes, braces and line ends are not escaped, so the output cannot be split back reliably.
    // Byte order puts B (0x42) before a (0x61).
    write_zone_info(os, {{"b", "x\"y;}"}, {"B", "1"}, {"a", "\r\n"}}, true);
    EXPECT_EQ(os.str(), "zone_info={\"B\":\"1\";\"a\":\"\r\n\";\"b\":\"x\"y;}\"}");
}

}  // namespace
