/*
 * Checks the text forms of network addresses, decimals and durations against fixed tables. IPv6
 * text is also tested by round trip: the bytes are formatted, then read back by parse_ipv6_text
 * and, where python3 can be run, by Python's ipaddress module. The second reader matters because a
 * mistake shared by our writer and reader would cancel out in the first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "util/text/address_text.h"
#include "util/text/hex_parse.h"

TEST(AddressText, NetAddresses) {
    const uint8_t b[8] = {192, 168, 0, 1, 0xAB, 0x0C, 0xFF, 0x10};
    std::string out = "x";
    // The length picks the form: 4 bytes give dotted decimals, 6 and 8 give hex pairs with colons.
    // A length of 5 fails and clears the output.
    EXPECT_FALSE(net_address_to_text(b, 5, out));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(net_address_to_text(b, 4, out));
    EXPECT_EQ(out, "192.168.0.1");
    EXPECT_TRUE(net_address_to_text(b, 6, out));
    EXPECT_EQ(out, "c0:a8:00:01:ab:0c");
    EXPECT_TRUE(net_address_to_text(b, 8, out));
    EXPECT_EQ(out, "c0:a8:00:01:ab:0c:ff:10");
    EXPECT_TRUE(ipv4_to_text(0xC0A80001u, out));
    EXPECT_EQ(out, "192.168.0.1");
    std::wstring w = L"old";
    EXPECT_TRUE(ipv4_to_text_wide(0x0A000001u, w));
    EXPECT_EQ(w, L"10.0.0.1");
}

TEST(AddressText, Ipv6Compression) {
    const struct {
        std::vector<uint16_t> groups;
        const char* text;
    } cases[] = {
        {{0x2001, 0x0db8, 0, 0, 0, 0, 0, 1}, "2001:db8::1"},
        {{0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
        {{0xfe80, 0, 0, 0, 1, 2, 3, 4}, "fe80::1:2:3:4"},
        {{1, 0, 2, 0, 3, 4, 5, 6}, "1::2:0:3:4:5:6"},
        {{1, 2, 3, 4, 5, 6, 7, 0}, "1:2:3:4:5:6:7::"},
        {{0, 0, 0, 0, 0, 0, 0, 0}, "::"},
        {{1, 0}, "1::"},
        {{0xffff, 0xabcd, 1, 2, 3, 4, 5, 6}, "ffff:abcd:1:2:3:4:5:6"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes;
        // Groups are stored high byte first, as in network order: 0x0db8 becomes 0d b8.
        for (uint16_t g : c.groups) bytes.insert(bytes.end(), {uint8_t(g >> 8), uint8_t(g)});
        std::string out;
        EXPECT_TRUE(ipv6_to_text(bytes.data(), int32_t(bytes.size()), out));
        EXPECT_EQ(out, c.text);
        // Shorter inputs are left out of the round trip because the reader expands "::" to eight
        // groups: "1::" made from four bytes would come back as sixteen.
        if (bytes.size() == 16) {  // and our reader takes it back
            std::vector<uint8_t> back;
            EXPECT_TRUE(parse_ipv6_text(out, back));
            EXPECT_EQ(back, bytes) << c.text;
        }
    }
    std::string out = "keep";
    EXPECT_FALSE(ipv6_to_text(nullptr, 16, out));
    const uint8_t one[1] = {1};
    EXPECT_FALSE(ipv6_to_text(one, 0, out));
    EXPECT_EQ(out, "keep");
    // A single byte is no whole group, so the call succeeds with empty text; the null and
    // zero-length calls above fail and leave the output alone.
    EXPECT_TRUE(ipv6_to_text(one, 1, out));
    EXPECT_EQ(out, "");
}

// Python's ipaddress module as an independent reader of our text.
TEST(AddressText, Ipv6TextReadByPython) {
    if (std::system("python3 -c 'import ipaddress' >/dev/null 2>&1") != 0) VOK_SKIP() << "python3 not available";
    const std::vector<std::vector<uint8_t>> addresses = {
        {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4},
        {0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 4, 0, 5, 0, 6},
        {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 0},
        std::vector<uint8_t>(16, 0),
        {0xff, 0xff, 0xab, 0xcd, 0, 0, 0, 0, 0x12, 0x34, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& a : addresses) {
        std::string text;
        ASSERT_TRUE(ipv6_to_text(a.data(), 16, text));
        std::string cmd = "python3 -c 'import ipaddress,sys; print(ipaddress.IPv6Address(sys.argv[1]).packed.hex())' '" +
                          text + "'";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        // The reply is 32 hex digits and the newline that print adds, 33 characters in all.
        char buf[64] = {};
        size_t got = fread(buf, 1, sizeof buf - 1, p);
        pclose(p);
        std::string hex;
        for (uint8_t b : a) {
            char h[3];
            std::snprintf(h, sizeof h, "%02x", b);
            hex += h;
        }
        EXPECT_EQ(std::string(buf, got), hex + "\n") << text;
    }
}

TEST(AddressText, DecimalsDurationsDashes) {
    EXPECT_EQ(double_to_text_fixed2(3.14159), "3.14");
    EXPECT_EQ(double_to_text_fixed2(2), "2.00");
    // 2.345 has no exact binary form, so the expected value repeats the rounding in float instead
    // of naming a decimal that might fall on the other side.
    EXPECT_DOUBLE_EQ(round_to_hundredths(2.345), double(std::floor(2.345f * 100.0f + 0.5f)) / 100.0);
    EXPECT_DOUBLE_EQ(round_to_hundredths(1.0), 1.0);
    std::string out;
    EXPECT_EQ(double_to_text(out, 6, 3.25), "3.25");
    EXPECT_EQ(double_to_text(out, 1, 3.5), "3.5");
    // Trailing zeros go, and the decimal point with them when nothing follows it.
    EXPECT_EQ(double_to_text(out, 6, 7.0), "7");
    EXPECT_EQ(double_to_text(out, 6, 2.0), "2");
    EXPECT_EQ(double_to_text(out, 6, 0.125), "0.125");

    // Units that are zero are left out: 172861 = 2 * 86400 + 60 + 1 has no hours. Both 0 and
    // 0xFFFFFFFF give empty text.
    const struct {
        uint32_t s;
        const char* text;
    } durations[] = {{90061, "1 day 1 hour 1 min 1 sec"}, {7200, "2 hours"}, {172861, "2 days 1 min 1 sec"},
                     {59, "59 secs"}, {60, "1 min"}, {86400, "1 day"}, {3600, "1 hour"}, {0, ""}, {0xFFFFFFFF, ""}};
    for (const auto& d : durations) EXPECT_EQ(duration_text(d.s), d.text) << d.s;
    EXPECT_EQ(dash_line(3), "---");
    EXPECT_EQ(dash_line(0), "");
}
