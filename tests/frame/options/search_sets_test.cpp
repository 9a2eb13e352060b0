/*
 * Exercises a byte search, two operations on 64-bit sets and the removal of an XML element from a
 * file. The search is checked against fixed rows and then against std::string::find on random
 * buffers. The set calls are judged by their return value and by the sorted list they leave, and
 * the file calls by reading the result back from a temporary directory.
 */
#include "frame/options/search_sets.h"

#include <sys/stat.h>

#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

bool search(const std::string& hay, const std::string& needle, uint64_t& pos)
{
    return find_bytes_horspool(pos, reinterpret_cast<const uint8_t*>(hay.data()), hay.size(),
                               reinterpret_cast<const uint8_t*>(needle.data()), static_cast<int32_t>(needle.size()));
}

TEST(FindBytesHorspool, Table)
{
    struct row {
        std::string hay, needle;
        bool found;
        uint64_t pos;
    };
    const row rows[] = {
        {"abcdef", "abc", true, 0},       {"abcdef", "def", true, 3},  {"abc", "abcd", false, 0},
        {"xxabab", "abab", true, 2},      {"aabaab", "baab", true, 2}, {"abcabc", "cab", true, 2},
        {"hello", "", false, 0},          {"", "a", false, 0},         {std::string("a\0b", 3), std::string("\0b", 2), true, 1},
    };
    for (const auto& r : rows) {
        // Starts at 99 so that rows with no match show the search itself setting the position to
        // 0.
        uint64_t pos = 99;
        EXPECT_EQ(search(r.hay, r.needle, pos), r.found) << r.hay << "/" << r.needle;
        EXPECT_EQ(pos, r.pos) << r.hay << "/" << r.needle;
    }
    uint64_t pos = 0;
    EXPECT_FALSE(find_bytes_horspool(pos, nullptr, 4, reinterpret_cast<const uint8_t*>("a"), 1));
}

// Random buffers against a naive search: the first occurrence, always.
TEST(FindBytesHorspool, AgreesWithANaiveSearch)
{
    // The fixed seed makes a failing round repeat on the next run.
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        // The needle has 1 to 5 bytes and is not empty, since find would report an empty needle at
        // 0 while the search is expected to refuse it. Three letters make partial matches
        // frequent.
        std::string hay(rng() % 64, '\0'), needle(1 + rng() % 5, '\0');
        for (auto& c : hay) c = static_cast<char>('a' + rng() % 3);
        for (auto& c : needle) c = static_cast<char>('a' + rng() % 3);
        uint64_t pos = 0;
        const size_t want = hay.find(needle);
        EXPECT_EQ(search(hay, needle, pos), want != std::string::npos);
        if (want != std::string::npos) {
            EXPECT_EQ(pos, want);
        }
    }
}

TEST(SetDifferences, Table)
{
    std::vector<uint64_t> out;
    EXPECT_TRUE(set_difference_u64(out, {1, 2}, {1, 2, 3}));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(set_difference_u64(out, {1, 4}, {1}));
    EXPECT_EQ(out, std::vector<uint64_t>{4});
    // An empty first set returns false although nothing is left over, so false does not prove that
    // the list has entries.
    EXPECT_FALSE(set_difference_u64(out, {}, {1}));
    EXPECT_FALSE(set_difference_u64(out, {3, 1}, {}));
    EXPECT_EQ(out, (std::vector<uint64_t>{1, 3}));

    // True means no differences: {1, 2} against {2, 3} leaves 1 and 3.
    EXPECT_TRUE(set_symmetric_difference_u64(out, {}, {}));
    EXPECT_FALSE(set_symmetric_difference_u64(out, {1, 2}, {2, 3}));
    EXPECT_EQ(out, (std::vector<uint64_t>{1, 3}));
    EXPECT_FALSE(set_symmetric_difference_u64(out, {}, {5, 4}));
    EXPECT_EQ(out, (std::vector<uint64_t>{4, 5}));
    EXPECT_TRUE(set_symmetric_difference_u64(out, {7}, {7}));
}

std::string utf16le(const std::u16string& s, bool bom)
{
    std::string out = bom ? std::string("\xFF\xFE") : std::string();
    // Low byte first, then high byte: U+00E9 becomes E9 00.
    for (char16_t u : s) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

TEST(StripXmlElementFromFile, NarrowWideInPlaceAndFailures)
{
    vok_test::temp_dir dir;
    // The upper-case start tag and lower-case end tag both match the name b.
    const std::string in = dir.write("a.xml", "a<B x=1>zz</b>c<keep/>0123456789");
    const std::string out = dir.file("b.xml");
    EXPECT_TRUE(strip_xml_element_from_file(in.c_str(), out.c_str(), "b"));
    EXPECT_EQ(vok_test::read_file(out), "ac<keep/>0123456789");
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_TRUE(strip_xml_element_from_file(in.c_str(), nullptr, "b"));  // in place
    EXPECT_EQ(vok_test::read_file(in), "ac<keep/>0123456789");

    const std::string wide = dir.write("w.xml", utf16le(u"a<B x=1>\u00e9\u00e9</b>c---------", true));
    EXPECT_TRUE(strip_xml_element_from_file(wide.c_str(), nullptr, "b"));
    EXPECT_EQ(vok_test::read_file(wide), utf16le(u"ac---------", true));

    EXPECT_FALSE(strip_xml_element_from_file(dir.file("missing").c_str(), out.c_str(), "b"));
    EXPECT_FALSE(strip_xml_element_from_file(in.c_str(), out.c_str(), nullptr));
    // A target that cannot be created must leave the input as it was.
    const std::string keep = vok_test::read_file(in);
    EXPECT_FALSE(strip_xml_element_from_file(in.c_str(), dir.file("no/dir/x").c_str(), "b"));
    EXPECT_EQ(vok_test::read_file(in), keep);
}

}  // namespace
