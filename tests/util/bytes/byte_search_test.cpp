/*
 * Exercises searches over raw bytes: patterns on a grid or anywhere, fixed-width integers, blocks
 * that are not zero, and runs of readable text. Most tests plant known bytes, call a search, and
 * compare the offsets and the return value. The functions differ in how they treat their outputs:
 * some append to the vector, others replace it, and a miss may zero an offset or leave it alone.
 * For that reason many outputs start with a marker value, and the order of calls within a test
 * matters.
 */
#include "util/bytes/byte_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
// The pointer borrows the string's memory. A temporary such as B("FILE") lives until the end of
// the full expression, which covers the call it is passed to but not a pointer kept for later.
const uint8_t* B(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
using offs = std::vector<uint64_t>;
}  // namespace

// The copy at 100 is off the 1024-byte grid and must not be reported.
TEST(PatternOffsets, CarverFindsFileAtRecordBoundariesOnly) {
    std::vector<uint8_t> buf(4096, 0);
    for (size_t at : {size_t(0), size_t(1024), size_t(3072), size_t(100)}) std::memcpy(&buf[at], "FILE", 4);
    offs hits;
    EXPECT_TRUE(find_pattern_offsets(hits, buf.data(), 4096, B("FILE"), 4, 0, 1024, false));
    EXPECT_EQ(hits, (offs{0, 1024, 3072}));
}

TEST(PatternOffsets, LastFittingPositionIsTested) {
    // A buffer exactly as long as the pattern matches at 0, and a pattern in
    // the final bytes of a buffer is found.
    offs hits;
    EXPECT_TRUE(find_pattern_offsets(hits, B("FILE"), 4, B("FILE"), 4, 0, 1, false));
    EXPECT_EQ(hits, offs{0});
    hits.clear();
    EXPECT_TRUE(find_pattern_offsets(hits, B("xxxxxxAB"), 8, B("AB"), 2, 1, 1, false));
    EXPECT_EQ(hits, offs{6});
    hits.clear();
    std::vector<uint8_t> buf(2048, 0);
    std::memcpy(&buf[1024], "FILE", 4);
    // The length given is 1028 = 1024 + 4, so the pattern ends exactly with the buffer. A loop
    // that stopped one position early would miss it.
    EXPECT_TRUE(find_pattern_offsets(hits, buf.data(), 1028, B("FILE"), 4, 0, 1024, false));
    EXPECT_EQ(hits, offs{1024});
}

// The sixth argument is how many neighbouring positions are tested at the start of each stride:
// 512 gives 0-511, then 4096-4607 and so on, 2048 hits in all. With 1, only the start of each
// stride is tested.
TEST(PatternOffsets, StrideAndAlignmentSelectPositions) {
    // Every position holds the pattern; the hits are the positions tested.
    std::vector<uint8_t> buf(16384, 'Z');
    offs hits;
    ASSERT_TRUE(find_pattern_offsets(hits, buf.data(), 16384, B("Z"), 1, 512, 4096, false));
    offs want;
    for (uint64_t block : {0u, 4096u, 8192u, 12288u})
        for (uint64_t i = 0; i < 512; ++i) want.push_back(block + i);
    EXPECT_EQ(hits, want);

    hits.clear();
    ASSERT_TRUE(find_pattern_offsets(hits, buf.data(), 16384, B("Z"), 1, 1, 4096, false));
    EXPECT_EQ(hits, (offs{0, 4096, 8192, 12288}));
}

// The refusals are, in order: null buffer, null pattern, empty buffer, empty pattern, zero stride,
// and a pattern longer than the buffer. None of them touches the 99 already in the vector.
TEST(PatternOffsets, RefusalsAppendAndFirstOnly) {
    offs hits{99};
    EXPECT_FALSE(find_pattern_offsets(hits, nullptr, 10, B("A"), 1, 0, 1, false));
    EXPECT_FALSE(find_pattern_offsets(hits, B("AAAA"), 4, nullptr, 1, 0, 1, false));
    EXPECT_FALSE(find_pattern_offsets(hits, B("AAAA"), 0, B("A"), 1, 0, 1, false));
    EXPECT_FALSE(find_pattern_offsets(hits, B("AAAA"), 4, B("A"), 0, 0, 1, false));
    EXPECT_FALSE(find_pattern_offsets(hits, B("AAAA"), 4, B("A"), 1, 0, 0, false));
    EXPECT_FALSE(find_pattern_offsets(hits, B("AAA"), 3, B("AAAA"), 4, 0, 1, false));
    EXPECT_EQ(hits, offs{99});
    // Appends; true while the vector holds something, also from before.
    EXPECT_TRUE(find_pattern_offsets(hits, B("xAxA"), 4, B("A"), 1, 0, 1, false));
    EXPECT_EQ(hits, (offs{99, 1, 3}));
    // Nothing matches here, yet the result is true because of the earlier hits. A caller that
    // wants to know about this call alone must pass an empty vector.
    EXPECT_TRUE(find_pattern_offsets(hits, B("zzzz"), 4, B("A"), 1, 0, 1, false));
    offs first;
    EXPECT_TRUE(find_pattern_offsets(first, B("xAxA"), 4, B("A"), 1, 0, 1, true));
    EXPECT_EQ(first, offs{1});
}

// Both scan methods have to give the same answers, so each check runs with the skip flag off and
// on. Unlike find_pattern_offsets, this function replaces the old contents: the 7 is gone after
// the first call.
TEST(PatternAll, FirstOnlyBaseAndNonOverlapping) {
    for (bool skip : {false, true}) {
        SCOPED_TRACE(skip);
        offs hits{7};
        EXPECT_TRUE(find_pattern_all(B("xxABxxAB"), 8, B("AB"), 2, hits, 0, skip, true));
        EXPECT_EQ(hits, offs{2});
        // The base is added to the reported offset only: 100 + 2.
        EXPECT_TRUE(find_pattern_all(B("xxABxxAB"), 8, B("AB"), 2, hits, 100, skip, true));
        EXPECT_EQ(hits, offs{102});
        EXPECT_TRUE(find_pattern_all(B("ABAB"), 4, B("AB"), 2, hits, 0, skip, false));
        EXPECT_EQ(hits, (offs{0, 2}));
        // After a hit the scan moves on by the pattern length, so it finds 0 and 2 but not 1 or 3.
        // At 4 only one byte is left.
        EXPECT_TRUE(find_pattern_all(B("AAAAA"), 5, B("AA"), 2, hits, 0, skip, false));
        EXPECT_EQ(hits, (offs{0, 2}));
        EXPECT_TRUE(find_pattern_all(B("FILE"), 4, B("FILE"), 4, hits, 0, skip, false));
        EXPECT_EQ(hits, offs{0});
        EXPECT_FALSE(find_pattern_all(B("abc"), 3, B("abcd"), 4, hits, 0, skip, false));
        EXPECT_TRUE(hits.empty());
        std::vector<uint8_t> pat{'A', 'B'};
        // The vector form takes no first-only flag and reports both hits, 10 + 0 and 10 + 3.
        EXPECT_TRUE(find_pattern_all(B("ABxAB"), 5, pat, hits, 10, skip));
        EXPECT_EQ(hits, (offs{10, 13}));
        EXPECT_FALSE(find_pattern_all(B("ABxAB"), 5, std::vector<uint8_t>{}, hits, 0, skip));
        EXPECT_FALSE(find_pattern_all(nullptr, 5, pat, hits, 0, skip));
    }
}

TEST(PatternAll, HorspoolAgreesWithPlainScanOnMixedBuffer) {
    std::string text;
    uint32_t x = 7;
    for (int i = 0; i < 20000; ++i) {
        // The multiplication wraps modulo 2^32, which is well defined for unsigned values, so the
        // text is the same in each run. The letter comes from the top byte because the low bits of
        // such a generator repeat quickly.
        x = x * 1664525u + 1013904223u;
        text.push_back("ABCab"[(x >> 24) % 5]);
    }
    // "aba" and "bbbb" can overlap themselves, which tests the step after a hit. The text has no
    // lower-case c, so the last pattern checks that both scans find nothing.
    for (const std::string pat : {"A", "ab", "aba", "ABCab", "bbbb", "aAbBc"}) {
        offs plain, skip;
        find_pattern_all(B(text), uint32_t(text.size()), B(pat), uint32_t(pat.size()), plain, 0, false, false);
        find_pattern_all(B(text), uint32_t(text.size()), B(pat), uint32_t(pat.size()), skip, 0, true, false);
        EXPECT_EQ(plain, skip) << pat;
        // Every hit really is the pattern, and hits do not overlap.
        for (size_t i = 0; i < plain.size(); ++i) {
            // Two scans could agree on the same wrong offset, so each hit is also compared with
            // the text itself.
            EXPECT_EQ(text.compare(plain[i], pat.size(), pat), 0);
            if (i) {
                EXPECT_GE(plain[i], plain[i - 1] + pat.size());
            }
        }
    }
}

// The two forms treat a miss differently: the raw one sets the offset to 0, the vector one leaves
// it as it was. Since 0 is also a valid hit, callers have to go by the return value.
TEST(PatternFirst, RawAndVectorForms) {
    uint64_t off = 55;
    EXPECT_TRUE(find_first_pattern_raw(B("..xyz..xyz"), 10, B("xyz"), 3, off, false));
    EXPECT_EQ(off, 2u);
    EXPECT_FALSE(find_first_pattern_raw(B("......"), 6, B("xyz"), 3, off, true));
    EXPECT_EQ(off, 0u);

    off = 55;
    std::vector<uint8_t> pat{'x', 'y', 'z'};
    EXPECT_FALSE(find_first_pattern(B("......"), 6, pat, off, 1000, false));
    EXPECT_EQ(off, 55u);
    EXPECT_TRUE(find_first_pattern(B("...xyz"), 6, pat, off, 1000, true));
    // The base of 1000 plus the match at 3.
    EXPECT_EQ(off, 1003u);

    std::vector<uint32_t> o32;
    EXPECT_TRUE(find_pattern_all_u32(B("xyzxyz"), 6, B("xyz"), 3, o32, false, false));
    EXPECT_EQ(o32, (std::vector<uint32_t>{0, 3}));
    // The length is signed here, and a negative one is refused instead of being read as a huge
    // size.
    EXPECT_FALSE(find_pattern_all_u32(B("xyzxyz"), -1, B("xyz"), 3, o32, false, false));
}

// At 0 both "ABC" and "AB" match, and the one listed first is reported. At 7 only two bytes are
// left, so "ABC" no longer fits but "AB" must still be tried. The empty pattern matches nowhere;
// otherwise position 3 would appear too.
TEST(PatternsAligned, FirstPatternOfListWinsAndShortPatternsAtEnd) {
    std::vector<std::vector<uint8_t>> pats{{'A', 'B', 'C'}, {'A', 'B'}, {}};
    offs pos;
    std::vector<uint32_t> idx{9};
    EXPECT_TRUE(find_patterns_aligned(pos, idx, B("ABCxABxAB"), 9, pats, 0, 1, false));
    EXPECT_EQ(pos, (offs{0, 4, 7}));
    EXPECT_EQ(idx, (std::vector<uint32_t>{0, 1, 1}));
    EXPECT_TRUE(find_patterns_aligned(pos, idx, B("ABCxABxAB"), 9, pats, 0, 1, true));
    EXPECT_EQ(pos, offs{0});
    // A zero stride is refused, and the hits from the call before are cleared as well.
    EXPECT_FALSE(find_patterns_aligned(pos, idx, B("ABCxABxAB"), 9, pats, 0, 0, false));
    EXPECT_TRUE(pos.empty());
    EXPECT_FALSE(find_patterns_aligned(pos, idx, B("zzzz"), 4, pats, 0, 1, false));
}

TEST(PatternLast, WindowAndLastFittingPosition) {
    uint64_t off = 9;
    // "AB" at 0 and in the very last two bytes.
    EXPECT_TRUE(find_last_pattern(B("ABxxxxAB"), 8, B("AB"), 2, 8, off));
    EXPECT_EQ(off, 6u);
    // The window is measured back from the end: 8 - 3 = 5, which just includes the match.
    EXPECT_TRUE(find_last_pattern(B("ABxxxABx"), 8, B("AB"), 2, 3, off));
    EXPECT_EQ(off, 5u);
    // Outside the window: not found.
    EXPECT_FALSE(find_last_pattern(B("ABxxxxxx"), 8, B("AB"), 2, 4, off));
    // A miss sets the offset to 0, the same value as the real hit at position 0 checked next, so
    // only the return value tells them apart.
    EXPECT_EQ(off, 0u);
    // A window wider than the buffer reaches position 0.
    EXPECT_TRUE(find_last_pattern(B("ABxxxxxx"), 8, B("AB"), 2, 100, off));
    EXPECT_EQ(off, 0u);
    EXPECT_FALSE(find_last_pattern(B("AB"), 2, B("ABC"), 3, 2, off));
    EXPECT_FALSE(find_last_pattern(B("AB"), 2, B("AB"), 2, 0, off));
}

TEST(ValueSearch, StridesRoundDownAndLastPositionCounts) {
    std::vector<uint8_t> buf(40, 0);
    const uint64_t v = 0x1122334455667788ull;
    for (size_t at : {size_t(8), size_t(20), size_t(32)}) std::memcpy(&buf[at], &v, 8);  // little-endian host
    offs hits;
    // A stride of 12 is rounded down to a multiple of the value's size, here 8. That is why the
    // copy at 20 is passed over, while the one at 32, ending exactly at byte 40, is found.
    EXPECT_TRUE(find_u64_offsets(hits, buf.data(), 40, v, 12, false));  // tests 0, 8, 16, 24, 32
    EXPECT_EQ(hits, (offs{8, 32}));
    hits.clear();
    EXPECT_TRUE(find_u64_offsets(hits, buf.data(), 40, v, 8, true));
    EXPECT_EQ(hits, offs{8});
    hits.clear();
    // 7 rounds down to 0, which would never advance, so it is refused.
    EXPECT_FALSE(find_u64_offsets(hits, buf.data(), 40, v, 7, false));
    EXPECT_FALSE(find_u64_offsets(hits, buf.data(), 7, v, 8, false));
    EXPECT_FALSE(find_u64_offsets(hits, nullptr, 40, v, 8, false));
    // Steps of 4 bytes also reach 20, which is a multiple of 4 but not of 8.
    EXPECT_TRUE(find_u64_at_u32_steps(hits, buf.data(), 40, v, false));
    EXPECT_EQ(hits, (offs{8, 20, 32}));
    hits.clear();
    EXPECT_FALSE(find_u64_at_u32_steps(hits, buf.data(), 3, v, false));

    const uint8_t w[10] = {0x78, 0x56, 0x34, 0x12, 0, 0, 0x78, 0x56, 0x34, 0x12};
    EXPECT_TRUE(find_u32_offsets(hits, w, 10, 0x12345678, 4, false));
    EXPECT_EQ(hits, offs{0});  // 6 is not a multiple of 4
    hits.clear();
    EXPECT_TRUE(find_u16_offsets(hits, w, 10, 0x5678, 2));
    EXPECT_EQ(hits, (offs{0, 6}));
    hits.clear();
    // A stride of 1 is below the two-byte value size and also rounds down to 0.
    EXPECT_FALSE(find_u16_offsets(hits, w, 10, 0x5678, 1));
}

TEST(ValueSearch, ListFormsOneVectorPerValue) {
    const uint8_t w[16] = {1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0};
    std::vector<std::vector<uint64_t>> out{{5}};
    // The old contents are replaced by one vector per searched value, in the order of the list; 9
    // does not occur and keeps an empty vector.
    EXPECT_TRUE(find_value_offsets_u32(out, w, 16, {1, 3, 9}, 4, false));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], (offs{0, 8}));
    EXPECT_EQ(out[1], offs{12});
    EXPECT_TRUE(out[2].empty());
    // First-only: the first position where a value matches, then stop.
    EXPECT_TRUE(find_value_offsets_u32(out, w, 16, {3, 2}, 4, true));
    // The position decides, not the order of the list: 2 at offset 4 comes before 3 at offset 12,
    // so the vector for 3 stays empty.
    EXPECT_TRUE(out[0].empty());
    EXPECT_EQ(out[1], offs{4});
    // The two refusals leave different shapes. A bad stride still gives one empty vector per
    // value, while a buffer too short for a single value leaves no vectors, so indexing the result
    // after a failure is not valid.
    EXPECT_FALSE(find_value_offsets_u32(out, w, 16, {1}, 2, false));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].empty());
    EXPECT_FALSE(find_value_offsets_u32(out, w, 3, {1}, 4, false));
    EXPECT_TRUE(out.empty());
    // Read as little-endian, the bytes 1, 0, 0, 0, 2, 0, 0, 0 are 0x0000000200000001, so the
    // second value is found at 0 and the first at 8.
    EXPECT_TRUE(find_value_offsets_u64(out, w, 16, {0x0000000300000001ull, 0x0000000200000001ull}, 8, false));
    EXPECT_EQ(out[0], offs{8});
    EXPECT_EQ(out[1], offs{0});
}

TEST(NonzeroBlocks, WordIndexOffsetsAndFirstOnly) {
    std::vector<uint64_t> words(1024 / 8 + 3, 0);  // 1048 bytes: a 24-byte remainder is ignored
    // Byte 17 of the block lies in its word 17 / 8 = 2.
    reinterpret_cast<uint8_t*>(words.data())[512 + 17] = 1;  // word 2 of block 1
    words.back() = 5;
    offs hits;
    // A hit is the base plus the block's byte offset plus the index of the word, not its byte
    // position: 1000 + 512 + 2. Block sizes of 0 and 100 both act as 512 here.
    EXPECT_TRUE(find_nonzero_blocks(hits, words.data(), 1048, 0, false, 1000));
    EXPECT_EQ(hits, offs{1000 + 512 + 2});
    EXPECT_TRUE(find_nonzero_blocks(hits, words.data(), 1048, 100, true, 0));
    EXPECT_EQ(hits, offs{512 + 2});
    // 400 bytes do not fill one block of 512, so nothing is examined.
    EXPECT_FALSE(find_nonzero_blocks(hits, words.data(), 400, 512, false, 0));
    EXPECT_FALSE(find_nonzero_blocks(hits, nullptr, 1024, 512, false, 0));
}

TEST(Compare, SixteenBytesAndVectors) {
    // The elements not listed are zero, so a and c differ in the third byte alone.
    uint8_t a[16] = {1, 2, 3}, b[16] = {1, 2, 3}, c[16] = {1, 2, 4};
    EXPECT_TRUE(equals_16_bytes(a, b));
    EXPECT_FALSE(differs_16_bytes(a, b));
    EXPECT_TRUE(differs_16_bytes(a, c));
    EXPECT_FALSE(equals_16_bytes(a, c));
    EXPECT_TRUE(bytes_equal({1, 2}, {1, 2}));
    // A shared prefix is not enough; the lengths must match too.
    EXPECT_FALSE(bytes_equal({1, 2}, {1, 2, 0}));
    EXPECT_FALSE(bytes_equal({1, 2}, {1, 3}));
}

TEST(XmlText, DeclarationAndComments) {
    // Without a leading comment the declaration has to come first, so the <html> row fails. After
    // a comment other text may stand before it, as the x does. A comment that is not closed hides
    // the marker inside it.
    const struct {
        std::string text;
        bool xml;
    } rows[] = {
        {"<?xml version=\"1.0\"?><a/>", true},
        {"<?xml version=1", false},  // 15 bytes
        {"<!-- c -->\n<?xml version", true},
        {"<!-- a --><!-- b -->x<?xml version", true},
        {"<!-- never closed <?xml version", false},
        {"<html><?xml version=\"1.0\"?>", false},
        {"<!-- c --> <?xml v", false},  // marker cut by the end
    };
    for (const auto& r : rows) EXPECT_EQ(is_xml_text(B(r.text), uint32_t(r.text.size())), r.xml) << r.text;
    EXPECT_FALSE(is_xml_text(nullptr, 100));
}

// The table points into the caller's strings and copies nothing, so it is valid only while the
// list lives and is not changed. An empty string gives a null pointer with length 0.
TEST(StringPointerTable, AddressesAndLengths) {
    std::vector<std::string> list{"abc", "", "hello"};
    std::vector<const char*> addr{nullptr};
    std::vector<uint32_t> len;
    EXPECT_TRUE(string_pointer_table(addr, len, list));
    ASSERT_EQ(addr.size(), 3u);
    EXPECT_EQ(addr[0], list[0].data());
    EXPECT_EQ(addr[1], nullptr);
    EXPECT_EQ(addr[2], list[2].data());
    EXPECT_EQ(len, (std::vector<uint32_t>{3, 0, 5}));
    EXPECT_FALSE(string_pointer_table(addr, len, {}));
    EXPECT_TRUE(addr.empty());
}

TEST(ReadableText, AsciiStrings) {
    // The length is given explicitly because the text contains zero bytes, where the plain
    // constructor would stop.
    const std::string buf("ab\0  hello\0", 11);
    std::vector<std::string> s{"old"};
    offs o{1};
    EXPECT_TRUE(extract_ascii_strings(B(buf), int32_t(buf.size()), 4, s, o, 0, false, false));
    EXPECT_EQ(s, std::vector<std::string>{"hello"});
    // The two blanks before the word are trimmed, and the offset moves with them from 3 to 5.
    EXPECT_EQ(o, offs{5});
    // The last flag keeps the earlier results and adds to them; the base of 100 applies only to
    // the new offsets.
    EXPECT_TRUE(extract_ascii_strings(B(buf), int32_t(buf.size()), 2, s, o, 100, false, true));
    EXPECT_EQ(s, (std::vector<std::string>{"hello", "ab", "hello"}));
    EXPECT_EQ(o, (offs{5, 100, 105}));
    // A run at the very end is kept; controls join runs only when asked.
    const std::string t("one\ttwo");
    EXPECT_TRUE(extract_ascii_strings(B(t), int32_t(t.size()), 3, s, o, 0, false, false));
    EXPECT_EQ(s, (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(extract_ascii_strings(B(t), int32_t(t.size()), 3, s, o, 0, true, false));
    EXPECT_EQ(s, std::vector<std::string>{"one\ttwo"});
    EXPECT_FALSE(extract_ascii_strings(B(t), 0, 3, s, o, 0, true, false));
}

// A run made only of blanks and line breaks is dropped, but one visible character keeps the whole
// run, line breaks included. The call returns true even when nothing is extracted, so callers must
// check the vector.
TEST(ReadableText, AsciiTextNeedsVisibleCharacterAndPunctuationRule) {
    std::vector<std::string> s;
    offs o;
    const std::string blanks("\x01x\r\n \r\n", 7);
    EXPECT_TRUE(extract_ascii_text(B(blanks), int32_t(blanks.size()), 3, s, o, true, false));
    EXPECT_EQ(s, std::vector<std::string>{"x\r\n \r\n"});
    const std::string only("\x01\r\n \r\n", 6);
    EXPECT_TRUE(extract_ascii_text(B(only), int32_t(only.size()), 1, s, o, true, false));
    EXPECT_TRUE(s.empty());
    const std::string punct("--=abc {x");
    // The last flag strips punctuation from the start of a run, so "--=" goes and the offset
    // becomes 3. The brace further in stays.
    EXPECT_TRUE(extract_ascii_text(B(punct), int32_t(punct.size()), 1, s, o, false, true));
    EXPECT_EQ(s, (std::vector<std::string>{"abc {x"}));
    EXPECT_EQ(o, offs{3});
}

TEST(ReadableText, Utf16Runs) {
    std::vector<std::string> s;
    offs o;
    const std::string dash("-\0x\0", 4);
    EXPECT_TRUE(extract_utf16_text(B(dash), 4, 1, s, o, false, true));
    EXPECT_EQ(s, std::vector<std::string>{"x"});
    // Offsets count bytes, not characters: x is the second character but starts at byte 2.
    EXPECT_EQ(o, offs{2});
    EXPECT_TRUE(extract_utf16_text(B(dash), 4, 1, s, o, false, false));
    EXPECT_EQ(s, std::vector<std::string>{"-x"});
    // Odd positions are found too; the last byte alone never starts a character.
    const std::string odd("\x05h\0i\0\x01", 6);
    EXPECT_TRUE(extract_utf16_strings(B(odd), 6, 2, s, o, 50, false, false));
    EXPECT_EQ(s, std::vector<std::string>{"hi"});
    EXPECT_EQ(o, offs{51});
    EXPECT_FALSE(extract_utf16_strings(nullptr, 6, 2, s, o, 0, false, false));
}
