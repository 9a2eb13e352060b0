/*
 * Checks how a key specification with embedded "!" markers is split into a plain key name, a set
 * of flag bits and the arguments of the markers. Parsing rewrites the text it is given and fills
 * the filter's fields, some of which are shared: the field name is set by !CT, !AFN and !CFN, and
 * the bracketed text by !CT and !SC. Unfinished markers are dropped without failing the parse. The
 * path helpers turn a bit mask into a run of folder names, which !AP puts before the key.
 */
#include "util/keyname/keyname_filter.h"

#include <gtest/gtest.h>

namespace {

keyname_filter parsed(std::string text) {
    keyname_filter f;
    // parse_spec changes the string it is passed, so it works on a copy and the original text
    // stays available for the failure message.
    std::string copy = text;
    EXPECT_TRUE(f.parse_spec(copy));
    EXPECT_EQ(copy, f.m_key_name) << text;  // the caller's text holds the key name too
    EXPECT_EQ(f.m_parsed, 1);
    return f;
}

}  // namespace

TEST(KeynameFilter, MarkersKeysFlagsAndArguments) {
    // For markers with a number, the first digit says how many characters follow it: !TS212key
    // takes 2, then reads "12" and leaves "key", and !TS15key takes 1 and reads 5. In !BP2xykey
    // the two characters are consumed although they are no number, so the argument stays 0.
    struct Case {
        const char* text;
        const char* key;
        uint64_t flags;
        uint32_t arg;
    } cases[] = {
        {"Software\\Vendor !DM!DA", "Software\\Vendor", kn::DM | kn::DA, 0},
        {"!AN  abc ", "abc", kn::AN, 0},
        {"!AN abc !DM !TS212", "abc !DM !TS212", kn::AN, 0},  // a mode stops marker parsing
        {"!AFx", "x", kn::AF, 0},
        {"!AP3", "Library/Preferences/", kn::AP, 0},
        {"!AP0", "0", kn::AP, 0},
        {"!APa/b", "a/b", kn::AP, 0},
        {"!AP63", "Library/Preferences/SyncedPreferences/Calendars/Safari/SystemConfiguration/", kn::AP, 0},
        {"!TS212key", "key", kn::TS, 12},
        {"!TS0key", "key", kn::TS, 0},
        {"!TSkey", "key", kn::TS, 0},
        {"!TS15key", "key", kn::TS, 5},
        {"!TS15!TS27", "!TS27", kn::TS, 5},  // only the first occurrence is consumed
        {"!BP2xykey", "key", kn::BP, 0},     // digits that do not read leave 0
        {"!TAH!TMZ19k", "k", kn::TAH | kn::TMZ, 9},
        {"k!TU1", "k", kn::TU, 0},  // marker at the end: only what is there
        {"k!TU2", "k", kn::TU, 0},
        {"k!TU27", "k", kn::TU, 7},
        {"k!SP", "k", kn::SP, 0},
        {"k!SP7", "k", kn::SP, 7},
        {"x!CT(Name:Value)", "x", kn::CT, 0},
        {"x!CT", "x", kn::CT, 0},
        {"x!CT(Name!R", "x", kn::R, 0},
        {"x!CT junk!DM", "x", kn::CT | kn::DM, 0},
        {"!SKVa!SKb", "ab", kn::SKV | kn::SK, 0},
        {"!SKa!SKVb", "aVb", kn::SK, 0},  // the later !SKV leaves its V behind
        {"!JC!R!WP!NR!SS!B64!Z k", "k", kn::JC | kn::R | kn::WP | kn::NR | kn::SS | kn::B64 | kn::Z, 0},
        {"!L2TS!DC!DB!DE k", "k", kn::L2TS | kn::DC | kn::DB | kn::DE, 0},
        {"(all dates)", "(all dates)", kn::ALL_DATES, 0},
        {"(other fields)", "(other fields)", kn::OTHER_FIELDS, 0},
        {"(unnamed) key", "(unnamed) key", kn::UNNAMED, 0},
        {"  a\\nb\\n \t\r\n", "ab\\n", 0, 0},  // trimmed, first backslash-n pair gone
        {"", "", 0, 0},
        {"!", "!", 0, 0},
    };
    // !AP63 sets all six low bits and yields every folder, while the zero in !AP0 selects none and
    // stays in the key as ordinary text.
    for (const auto& c : cases) {
        keyname_filter f = parsed(c.text);
        EXPECT_EQ(f.m_key_name, c.key) << c.text;
        EXPECT_EQ(f.m_flags, c.flags) << c.text;
        EXPECT_EQ(f.m_arg, c.arg) << c.text;
    }
}

TEST(KeynameFilter, BracketedTextsAndPairs) {
    keyname_filter f = parsed("x!CT(Name:Value)");
    EXPECT_EQ(f.m_field_name, "Name");
    EXPECT_EQ(f.m_sc_text, "Value");

    // For a repeated name the first pair stays, so a keeps 1 and the later a:2 is consumed without
    // effect. Texts given with !SR are instead collected in order.
    f = parsed("x!S(a:1)!S(a:2)!S(b:3)");
    EXPECT_EQ(f.m_key_name, "x");
    EXPECT_EQ(f.m_pairs, (std::map<std::string, std::string>{{"a", "1"}, {"b", "3"}}));
    EXPECT_EQ(f.m_flags, kn::S);

    f = parsed("x!SR(one)!SR(two)");
    EXPECT_EQ(f.m_sr_texts, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(f.m_flags, kn::SR);

    // With no closing bracket and no later marker, everything from the marker on is removed and
    // its flag is not set.
    f = parsed("!SC(abc");
    EXPECT_EQ(f.m_key_name, "");
    EXPECT_EQ(f.m_flags, 0u);
    EXPECT_EQ(f.m_sc_text, "");

    f = parsed("k!SC(abc!DM");  // unfinished: removed up to the next marker
    EXPECT_EQ(f.m_key_name, "k");
    EXPECT_EQ(f.m_flags, kn::DM);

    f = parsed("k!SC(a b)!AFN(field)");
    EXPECT_EQ(f.m_sc_text, "a b");
    EXPECT_EQ(f.m_field_name, "field");
    EXPECT_EQ(f.m_flags, kn::SC | kn::AFN);

    f = parsed("k!CFN(cf)");
    EXPECT_EQ(f.m_field_name, "cf");
    EXPECT_EQ(f.m_flags, kn::CFN);

    // The x between the two pieces is lost as well, because removal of the first runs up to the
    // next marker.
    f = parsed("k!S(a1)x!S(b:");  // no ':' / no ')' drop the unfinished pieces
    EXPECT_EQ(f.m_key_name, "k");
    EXPECT_TRUE(f.m_pairs.empty());

    f = parsed("k!SR(a)!SR(b");
    EXPECT_EQ(f.m_sr_texts, (std::vector<std::string>{"a"}));
    EXPECT_EQ(f.m_key_name, "k");
}

TEST(KeynameFilter, ClearCopyAndCommonPaths) {
    keyname_filter f = parsed("x!CT(N:V)!S(a:1)");
    // Set by hand to values other than the defaults, so that the copy and clear checks can tell a
    // field that was missed. The cleared index is -1, since 0 is a usable position.
    f.m_index = 4;
    f.m_count = 2;
    keyname_filter copy(f);
    EXPECT_EQ(copy.m_pairs, f.m_pairs);
    EXPECT_EQ(copy.m_index, 4);
    f.clear();
    EXPECT_EQ(f.m_index, -1);
    EXPECT_EQ(f.m_flags, 0u);
    EXPECT_EQ(f.m_parsed, 0);
    EXPECT_EQ(f.m_count, 0u);
    EXPECT_TRUE(f.m_field_name.empty() && f.m_sc_text.empty() && f.m_pairs.empty());
    EXPECT_EQ(copy.m_field_name, "N");

    EXPECT_EQ(preferences_path(3), "Library/Preferences/");
    EXPECT_EQ(preferences_path(0), "");
    EXPECT_EQ(preferences_path(0x28 | 0x40), "Calendars/Safari/");  // fixed order, other bits ignored
    // The mask is also read from text with a 0x prefix: 0x11 is bits 1 and 0x10. Text that is no
    // number gives an empty path.
    EXPECT_EQ(keyname_filter::get_common_path("0x11"), "Library/SystemConfiguration/");
    EXPECT_EQ(keyname_filter::get_common_path("abc"), "");
}
