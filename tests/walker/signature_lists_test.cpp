/*
 * Turns wildcard text, hex text and signature lists into extended_pattern objects and compares
 * them with chunks, flags and gaps worked out by hand. The lists are parsed from strings in memory
 * first, then loaded from files in a temporary folder, where the records are also sorted into
 * three vectors by their place. Output arguments often hold stale values before a call, so a test
 * also shows that the call replaced them. The tests share helpers but no state, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "walker/byte_signatures.h"
#include "walker/signature_lists.h"

namespace {

// Expected form of a pattern as three parallel lists: entry i holds a chunk, whether its bytes are
// to be matched, and how many bytes of any value follow it. A chunk "-" with flag 0 is a
// placeholder that carries a gap with no matched bytes before it.
struct shape {
    std::vector<std::string> chunks;
    std::vector<uint8_t> literal;
    std::vector<uint16_t> gaps;
};

void expect_shape(const extended_pattern& p, const shape& s, const std::string& what)
{
    EXPECT_EQ(p.chunks, s.chunks) << what;
    EXPECT_EQ(p.chunk_is_literal, s.literal) << what;
    EXPECT_EQ(p.gaps, s.gaps) << what;
}

// Fits ASCII text only: each char becomes one byte and a zero, so "ab" gives 61 00 62 00.
std::vector<uint8_t> utf16(const std::string& ascii)
{
    std::vector<uint8_t> out;
    for (char c : ascii) out.insert(out.end(), {uint8_t(c), 0});
    return out;
}

// The length comes from the string and not from a terminator, so the parser is told exactly where
// the text ends.
std::vector<extended_pattern> parse_list(const std::string& text, bool all, bool* result = nullptr)
{
    std::vector<extended_pattern> out = {extended_pattern()};  // must be cleared
    const bool r = parse_signature_list(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), all, out);
    if (result) *result = r;
    return out;
}

}  // namespace

TEST(PatternFromWildcard, NarrowTable)
{
    struct row {
        std::string text;
        shape expected;
        uint32_t minimum;
        bool valid;
    };
    const std::vector<row> rows = {
        {"a?c", {{"a", "c"}, {1, 1}, {1, 0}}, 3, true},
        {"??ab", {{"-", "ab"}, {0, 1}, {2, 0}}, 4, true},
        {"ab??", {{"ab"}, {1}, {2}}, 4, true},
        {"???", {{}, {}, {}}, 0, false},
        {"", {{}, {}, {}}, 0, false},
        {"*.txt", {{"*.txt"}, {1}, {0}}, 5, true},
        {"a??b?", {{"a", "b"}, {1, 1}, {2, 1}}, 5, true},
    };
    for (const auto& r : rows) {
        extended_pattern p;
        // These stale values have to be gone after the call, on the refused rows as well.
        p.match_place = 3;
        p.description = "old";
        EXPECT_EQ(pattern_from_wildcard(r.text, p), r.valid) << r.text;
        expect_shape(p, r.expected, r.text);
        EXPECT_EQ(p.minimum_length(), r.minimum) << r.text;
        EXPECT_EQ(p.valid, r.valid ? 1 : 0) << r.text;
        EXPECT_EQ(p.match_place, 0u) << r.text;
        EXPECT_EQ(p.description, "") << r.text;
    }
}

TEST(PatternFromWildcard, StarIsALiteral)
{
    extended_pattern p;
    ASSERT_TRUE(pattern_from_wildcard(std::string("*b"), p));
    uint32_t offset = 0;
    const std::string plain = "aab", star = "a*b";
    // Were '*' a wildcard, "aab" would match. Taken as itself, "*b" occurs only in "a*b", at
    // offset 1.
    EXPECT_FALSE(find_pattern(reinterpret_cast<const uint8_t*>(plain.data()), 3, p, offset));
    EXPECT_TRUE(find_pattern(reinterpret_cast<const uint8_t*>(star.data()), 3, p, offset));
    EXPECT_EQ(offset, 1u);
}

TEST(PatternFromWildcard, WideForUtf16Names)
{
    extended_pattern p;
    ASSERT_TRUE(pattern_from_wildcard(std::wstring(L"a?c"), p));
    // The explicit length 2 keeps the zero high byte, which a plain literal would lose. Each "?"
    // stands for a 16-bit unit, so the gap is 2 bytes and not 1.
    expect_shape(p, {{std::string("a\0", 2), std::string("c\0", 2)}, {1, 1}, {2, 0}}, "a?c");
    // In "xabc" the 'a' is the second unit, at byte 2, and the starting 9 shows that the offset
    // was written. In "abbc" the unit after the skipped one is 'b' where 'c' is wanted.
    uint32_t offset = 9;
    const auto abc = utf16("xabc"), abbc = utf16("abbc");
    EXPECT_TRUE(find_pattern(abc.data(), uint32_t(abc.size()), p, offset));
    EXPECT_EQ(offset, 2u);
    EXPECT_FALSE(find_pattern(abbc.data(), uint32_t(abbc.size()), p, offset));

    ASSERT_TRUE(pattern_from_wildcard(std::wstring(L"\u00e9?"), p));  // low 16 bits, low byte first
    expect_shape(p, {{std::string("\xe9\0", 2)}, {1}, {2}}, "e-acute");
    ASSERT_TRUE(pattern_from_wildcard(std::wstring(L"??\u20ac"), p));
    // Two "?" make a gap of 4 bytes, and U+20AC is stored as AC 20.
    expect_shape(p, {{"-", "\xac\x20"}, {0, 1}, {4, 0}}, "euro");
}

TEST(ParseHexPattern, Table)
{
    struct row {
        std::string text;
        bool hex;
        shape expected;
        bool valid;
    };
    // With hex set, "123" is 0x123 cut to its low byte 0x23, and "zz" reads as 0. Without it a
    // bare number is decimal: "4D" stops at 4 and "50" is 0x32, while "x41" and "o101" both give
    // 'A' and -1 gives 0xFF. A tab separates tokens here, unlike inside a signature list.
    const std::vector<row> rows = {
        {"4D 5A ?? ?? 50 45", true, {{"MZ", "PE"}, {1, 1}, {2, 0}}, true},
        {"0x4d\t0X5a ?x", true, {{"MZ"}, {1}, {1}}, true},
        {"zz 123", true, {{std::string("\0\x23", 2)}, {1}, {0}}, true},
        {"4D 50 ZZ", false, {{std::string("\x04\x32\0", 3)}, {1}, {0}}, true},
        {"x41 o101 'C' -1", false, {{"AAC\xff"}, {1}, {0}}, true},
        {"?? 01", true, {{"-", "\x01"}, {0, 1}, {1, 0}}, true},
        {"?? ??", true, {{}, {}, {}}, false},
        {"   ", true, {{}, {}, {}}, false},
        {"", true, {{}, {}, {}}, false},
    };
    for (const auto& r : rows) {
        extended_pattern p;
        EXPECT_EQ(parse_hex_pattern(r.text, r.hex, p), r.valid) << r.text;
        expect_shape(p, r.expected, r.text);
    }
}

TEST(ParseSignatureList, RecordsAndPlaces)
{
    struct row {
        const char* what;
        std::string text;
        bool all;
        std::vector<std::string> names;
        std::vector<uint32_t> places;
    };
    // The ep_only value sets the place: true is 2, false is 5, other text is 1, and without the
    // all flag just place 2 is kept. Signature and place may come in either order, but a record
    // still without a place at the end is dropped. A line lacking its "=" stops the reading, and
    // the records finished before it stay.
    const std::vector<row> rows = {
        {"place after", "[UPX -> x]\nsignature = 60 BE ?? ??\nep_only = true\n", false, {"UPX -> x"}, {2}},
        {"place before", "[UPX]\nep_only = true\nsignature = 60 BE\n", false, {"UPX"}, {2}},
        {"false dropped without all", "[A]\nsignature = 4D\nep_only = false\n", false, {}, {}},
        {"false kept with all", "[A]\nsignature = 4D\nep_only = false\n", true, {"A"}, {5}},
        {"other value is place 1", "[A]\nsignature = 4D\nep_only = maybe\n", true, {"A"}, {1}},
        {"other value dropped without all", "[A]\nsignature = 4D\nep_only = maybe\n", false, {}, {}},
        {"place read once", "[A]\nep_only = true\nep_only = false\nsignature = 4D\n", false, {"A"}, {2}},
        {"place line without = ends the list",
         "[A]\nsignature = 4D\nep_only = true\n[B]\nsignature = 5A\nep_only true\n[C]\nsignature = 01\nep_only = true\n",
         false, {"A"}, {2}},
        {"signature without = ends the list", "[A]\nsignature 4D\nep_only = true\n", false, {}, {}},
        {"empty signature ignored", "[A]\nsignature =   \nsignature = 4D\nep_only = true\n", false, {"A"}, {2}},
        {"record in progress at the end dropped", "[A]\nsignature = 4D\n", true, {}, {}},
        {"comments and blanks", "; x\n\n  [ A ]  \n;signature = 01\nsignature = 4D\nep_only = true\n", false, {"A"}, {2}},
        {"later name replaces", "[A]\n[B]\nsignature = 4D\nep_only = true\n", false, {"B"}, {2}},
        {"case matters", "[A]\nSignature = 4D\nEP_ONLY = true\nsignature = 01\nep_only = true\n", false, {"A"}, {2}},
        {"other line completes", "[A]\nep_only = true\nsignature = 01\n[B]\nsignature = 02\nxyz\nep_only = true\n",
         false, {"A", "B"}, {2, 2}},
    };
    for (const auto& r : rows) {
        bool result = false;
        const auto out = parse_list(r.text, r.all, &result);
        EXPECT_EQ(result, !r.names.empty()) << r.what;
        // Must stop the test on a mismatch, since the loop below indexes the expected names and
        // places by the size of out.
        ASSERT_EQ(out.size(), r.names.size()) << r.what;
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].description, r.names[i]) << r.what;
            EXPECT_EQ(out[i].match_place, r.places[i]) << r.what;
            EXPECT_EQ(out[i].valid, 1) << r.what;
        }
    }
}

TEST(ParseSignatureList, TokensOfOneRecord)
{
    // The token "4d5A" is read as one number, 0x4D5A, and only its low byte 0x5A is kept. Both
    // signature lines add to the same record.
    const auto out = parse_list("[two lines]\nsignature = 60 BE ?? 0x12\t34 ??\nsignature = ?? 4d5A\nep_only = true\n", false);
    ASSERT_EQ(out.size(), 1u);
    // The tab joins "0x12\t34" into one token that reads 0x12; each line
    // starts its own run, so its leading wildcard is a placeholder.
    expect_shape(out[0], {{"\x60\xbe", "\x12", "-", "\x5a"}, {1, 1, 0, 1}, {1, 1, 1, 0}}, "two lines");
}

TEST(ParseSignatureList, LineEnds)
{
    const std::string body = "[A]\nsignature = 4D 5A\nep_only = true\n[B]\nsignature = 50\nep_only = true\n";
    // Rewrites each "\n" of the body with the line end under test, so the four lists differ in
    // nothing else.
    auto with = [&](const std::string& end) {
        std::string t;
        for (char c : body) t += c == '\n' ? end : std::string(1, c);
        return t;
    };
    for (const std::string end : {"\r\n", "\n", "\r", "\n\r"}) {
        const auto out = parse_list(with(end), false);
        ASSERT_EQ(out.size(), 2u) << int(end[0]) << " " << end.size();
        EXPECT_EQ(out[0].description, "A");
        EXPECT_EQ(out[0].chunks, std::vector<std::string>{"MZ"});
        EXPECT_EQ(out[1].description, "B");
    }
    bool result = true;
    // A line of 1023 characters is passed over and both records follow; one of 1025 characters
    // leaves no record at all.
    EXPECT_TRUE(parse_list(";" + std::string(1022, 'x') + "\n" + body, false).size() == 2);
    EXPECT_TRUE(parse_list(";" + std::string(1024, 'x') + "\n" + body, false, &result).empty());
    EXPECT_FALSE(result);
    EXPECT_TRUE(parse_list("[A] signature = 4D ep_only = true", true, &result).empty());
    EXPECT_FALSE(result);
    std::vector<extended_pattern> out(1);
    // A length of 0 fails even with a valid pointer, and the element already in out is removed.
    EXPECT_FALSE(parse_signature_list(reinterpret_cast<const uint8_t*>("x"), 0, true, out));
    EXPECT_TRUE(out.empty());
}

TEST(SignatureFiles, LoadAndSortByPlace)
{
    vok_test::temp_dir dir;
    const std::string list = dir.write("sigs.txt",
                                       "[entry]\nsignature = 55 8B EC\nep_only = true\n"
                                       "[anywhere]\nsignature = 50 45\nep_only = false\n"
                                       "[start]\nsignature = 4D 5A\nep_only = ?\n");
    std::vector<extended_pattern> out;
    ASSERT_TRUE(load_signature_file(list.c_str(), out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].description, "entry");
    // Three records and not four: the one from the load before is replaced, not added to.
    ASSERT_TRUE(load_signature_file(list, out, true));
    EXPECT_EQ(out.size(), 3u);
    EXPECT_FALSE(load_signature_file(std::string(), out, true));
    EXPECT_FALSE(load_signature_file(static_cast<const char*>(nullptr), out));
    EXPECT_FALSE(load_signature_file(dir.file("absent.txt"), out, true));
    EXPECT_TRUE(out.empty());

    // Each vector starts with one default element, so the sizes of 1 below show that it was
    // cleared.
    std::vector<extended_pattern> at_entry(1), anywhere(1), at_start(1);
    ASSERT_TRUE(load_signature_patterns(at_entry, anywhere, at_start, list, true, false));
    ASSERT_EQ(at_entry.size(), 1u);
    ASSERT_EQ(anywhere.size(), 1u);
    ASSERT_EQ(at_start.size(), 1u);
    EXPECT_EQ(at_entry[0].description, "entry");
    EXPECT_EQ(anywhere[0].description, "anywhere");
    EXPECT_EQ(at_start[0].description, "start");
    // With the two flags swapped, just the ep_only = true record is read and the old contents
    // stay: at_entry grows from 1 to 2 while anywhere keeps its 1.
    ASSERT_TRUE(load_signature_patterns(at_entry, anywhere, at_start, list, false, true));
    EXPECT_EQ(at_entry.size(), 2u);
    EXPECT_EQ(anywhere.size(), 1u);
    EXPECT_FALSE(load_signature_patterns(at_entry, anywhere, at_start, dir.file("absent.txt"), true, false));
    EXPECT_TRUE(at_entry.empty() && anywhere.empty() && at_start.empty());
}

TEST(SignatureFiles, SizeLimits)
{
    vok_test::temp_dir dir;
    std::vector<extended_pattern> out(1);
    const std::string empty = dir.write("empty.txt", std::string());
    EXPECT_FALSE(load_signature_file(empty, out, true));
    EXPECT_TRUE(out.empty());
    // One byte over 256 MiB, sparse: refused on its size, never read.
    const std::string big = dir.write("big.txt", "[A]\nsignature = 4D\nep_only = true\n");
    // The file still begins with a complete record, so the refusal cannot come from its text.
    ASSERT_EQ(truncate(big.c_str(), 0x10000001), 0);
    EXPECT_FALSE(load_signature_file(big, out, true));
}
