/*
 * Checks byte-pattern matching from the bottom up: building a pattern, finding it once, finding
 * its repeats, turning a PE entry point into a file offset, and matching lists of patterns at set
 * places. A pattern is a run of elements, each some literal bytes or a placeholder, followed by a
 * gap of bytes to skip. Buffers and PE images are built in memory. Many checks preload the output
 * variables, since the functions differ in whether a failure resets them or leaves them alone, and
 * callers can depend on that.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "walker/byte_signatures.h"

namespace {

using bytes = std::vector<uint8_t>;

// Each pair is an element's bytes and the gap behind it; empty bytes make a placeholder. The place
// becomes match_place: in these tests 1 ties a pattern to the buffer's start, 2 to the entry
// point, and 5 lets it match anywhere.
extended_pattern make(std::initializer_list<std::pair<bytes, int>> elements, uint32_t place = 0)
{
    extended_pattern p;
    for (const auto& [b, gap] : elements) p.append_chunk(b, gap);
    p.match_place = place;
    return p;
}

bytes filled(size_t n, uint8_t v = 0x78) { return bytes(n, v); }

}  // namespace

TEST(ExtendedPattern, AppendChunkAndCopies)
{
    extended_pattern p;
    // An element with neither bytes nor gap would match nothing, so it is refused and the pattern
    // stays empty.
    EXPECT_FALSE(p.append_chunk({}, 0));
    EXPECT_TRUE(p.chunks.empty());
    EXPECT_TRUE(p.append_chunk({}, 3));
    // A placeholder is stored as "-", so chunk_is_literal is what separates it from a real 0x2D
    // byte. The three vectors run in parallel, one entry per element.
    EXPECT_EQ(p.chunks, std::vector<std::string>{"-"});
    EXPECT_EQ(p.chunk_is_literal, std::vector<uint8_t>{0});
    EXPECT_EQ(p.gaps, std::vector<uint16_t>{3});
    EXPECT_TRUE(p.append_chunk({0x41, 0x00}, 0x10005));  // gap kept in 16 bits
    // The explicit length keeps the zero byte; built from a plain C string, the expected value
    // would stop after "A".
    EXPECT_EQ(p.chunks[1], std::string("A\0", 2));
    EXPECT_EQ(p.chunk_is_literal[1], 1);
    EXPECT_EQ(p.gaps[1], 5);
    EXPECT_EQ(p.minimum_length(), 3u + 2u + 5u);

    p.reserved_a = 7;
    p.reserved_b = 9;
    const extended_pattern copy(p);
    extended_pattern assigned;
    assigned = p;
    for (const extended_pattern* q : {&copy, static_cast<const extended_pattern*>(&assigned)}) {
        EXPECT_EQ(q->reserved_a, 7u);
        EXPECT_EQ(q->reserved_b, 9u);
        EXPECT_EQ(q->gaps, p.gaps);
    }
    p.reset();
    EXPECT_TRUE(p.chunks.empty());
    EXPECT_EQ(p.reserved_a, 0u);
    EXPECT_EQ(p.match_place, 0u);
}

TEST(FindPattern, Table)
{
    const extended_pattern fixed = make({{{0x41, 0x42}, 2}, {{0x43, 0x44}, 0}});
    const extended_pattern holes = make({{{}, 2}, {{}, 3}});
    // The minimum length is 2 + 10 = 12, which the 20-byte buffer satisfies. The match at 15 is
    // still accepted although its trailing gap would reach 27, so a final gap is not held to the
    // buffer's end.
    const extended_pattern tail_gap = make({{{0x41, 0x42}, 10}});
    struct row {
        const char* what;
        const extended_pattern* pattern;
        bytes buffer;
        bool found;
        uint32_t offset;
    };
    bytes tail = filled(20);
    tail[15] = 0x41;
    tail[16] = 0x42;
    // In "second start wins" the try at 0 skips two bytes and meets 0 at position 4, so it fails.
    // The try at 2 finds 43 44 at position 6.
    const std::vector<row> rows = {
        {"fixed gap", &fixed, {0x78, 0x78, 0x41, 0x42, 0x7A, 0x7A, 0x43, 0x44, 0x78, 0x78}, true, 2},
        {"gap one short", &fixed, {0x78, 0x78, 0x41, 0x42, 0x7A, 0x43, 0x44, 0x78, 0x78}, false, 0},
        {"second start wins", &fixed, {0x41, 0x42, 0x41, 0x42, 0, 0, 0x43, 0x44}, true, 2},
        {"placeholders only", &holes, filled(5), true, 0},
        {"placeholders longer than buffer", &holes, filled(4), false, 0},
        {"trailing gap past the end", &tail_gap, tail, true, 15},
        {"buffer shorter than the pattern", &fixed, {0x41, 0x42, 0, 0, 0x43}, false, 0},
    };
    for (const auto& r : rows) {
        // Starts at a value no row expects, which shows that a failed search writes 0 instead of
        // leaving the old offset.
        uint32_t offset = 99;
        EXPECT_EQ(find_pattern(r.buffer.data(), uint32_t(r.buffer.size()), *r.pattern, offset), r.found) << r.what;
        EXPECT_EQ(offset, r.offset) << r.what;
    }
    uint32_t offset = 5;
    EXPECT_FALSE(find_pattern(nullptr, 10, fixed, offset));
    EXPECT_EQ(offset, 0u);
    EXPECT_FALSE(find_pattern(tail.data(), 20, extended_pattern(), offset));
}

TEST(FindPattern, AnyLengthGap)
{
    // A gap of 65535 stands for any length, yet minimum_length adds it as a plain number: 2 +
    // 65535 + 2 = 65539. A buffer shorter than that is refused even when both literals are present
    // in order, as in the 100-byte case.
    const extended_pattern p = make({{{0x41, 0x42}, 65535}, {{0x43, 0x44}, 0}});
    EXPECT_EQ(p.minimum_length(), 65539u);
    uint32_t offset = 0;
    bytes small = filled(100);
    small[10] = 0x41, small[11] = 0x42, small[50] = 0x43, small[51] = 0x44;
    EXPECT_FALSE(find_pattern(small.data(), uint32_t(small.size()), p, offset));

    bytes big = filled(70000);
    big[10] = 0x41, big[11] = 0x42;    // first 41 42
    big[300] = 0x41, big[301] = 0x42;  // a later one
    big[69000] = 0x43, big[69001] = 0x44;
    // The second literal lies 68988 bytes behind the end of the first, more than 65535, so the gap
    // is not capped at that number. The earliest start is reported, not the nearer one at 300.
    ASSERT_TRUE(find_pattern(big.data(), uint32_t(big.size()), p, offset));
    EXPECT_EQ(offset, 10u);

    bytes none = filled(70000);
    none[10] = 0x41, none[11] = 0x42;
    none[5] = 0x43, none[6] = 0x44;  // only before the first 41 42
    EXPECT_FALSE(find_pattern(none.data(), uint32_t(none.size()), p, offset));
    EXPECT_EQ(offset, 0u);
}

// The matcher against a plain search that tries every start and, behind an
// any-length gap, every later position.
TEST(FindPattern, AgreesWithNaiveSearchOnFixedGaps)
{
    uint32_t seed = 12345;
    // A fixed seed makes each round repeatable, so the round number in a failure message is enough
    // to rebuild its input. The value returned is the upper part of the updated state.
    auto next = [&]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int round = 0; round < 2000; ++round) {
        bytes buffer(next() % 64);
        // Three byte values and chunks of at most two bytes make chance matches frequent; with
        // random bytes over the full range nearly all rounds would expect no match.
        for (auto& b : buffer) b = uint8_t(0x41 + next() % 3);
        extended_pattern p;
        const int elements = 1 + int(next() % 3);
        for (int e = 0; e < elements; ++e) {
            bytes chunk(next() % 3);
            for (auto& b : chunk) b = uint8_t(0x41 + next() % 3);
            p.append_chunk(chunk, int(next() % 3));
        }
        const uint32_t m = p.minimum_length();
        bool expect = false;
        uint32_t expect_at = 0;
        // The pattern can be empty here, when each drawn element had neither bytes nor gap and was
        // refused; no match is expected then.
        if (!p.chunks.empty() && m <= buffer.size()) {
            for (uint32_t s = 0; s < buffer.size() && !expect; ++s) {
                uint64_t at = s;
                bool ok = true;
                for (size_t i = 0; i < p.chunks.size() && ok; ++i) {
                    // With fixed gaps an element sits at a constant distance from the start, so
                    // once it falls at or past the end, each later start would push it further.
                    // This applies to placeholders too.
                    if (at >= buffer.size()) {
                        ok = false;
                        s = uint32_t(buffer.size());  // the search ends
                        break;
                    }
                    if (p.chunk_is_literal[i]) {
                        const auto& c = p.chunks[i];
                        ok = at + c.size() <= buffer.size() && std::memcmp(buffer.data() + at, c.data(), c.size()) == 0;
                        at += c.size();
                    }
                    // Added after the bounds test, so a gap behind the last element can run past
                    // the end without spoiling the match.
                    at += p.gaps[i];
                }
                if (ok && s < buffer.size()) {
                    expect = true;
                    expect_at = s;
                }
            }
        }
        uint32_t offset = 0;
        ASSERT_EQ(find_pattern(buffer.data(), uint32_t(buffer.size()), p, offset), expect) << "round " << round;
        ASSERT_EQ(offset, expect_at) << "round " << round;
    }
}

TEST(FindAllPatternMatches, NonOverlappingWithBase)
{
    const extended_pattern aa = make({{{0x41, 0x41}, 0}});
    const bytes five(5, 0x41);
    std::vector<uint64_t> offsets = {7};
    // The search resumes behind each match: hits at 0 and 2 become 100 and 102 with the base
    // added, and the single byte left at 4 is too short. The old entry 7 is dropped.
    ASSERT_TRUE(find_all_pattern_matches(five.data(), 5, aa, offsets, 100));
    EXPECT_EQ(offsets, (std::vector<uint64_t>{100, 102}));

    const bytes none = filled(8);
    EXPECT_FALSE(find_all_pattern_matches(none.data(), 8, aa, offsets, 0));
    EXPECT_TRUE(offsets.empty());
    offsets = {1};
    EXPECT_FALSE(find_all_pattern_matches(five.data(), 1, aa, offsets, 0));  // pattern longer than buffer
    EXPECT_EQ(offsets, std::vector<uint64_t>{1});                          // refused before clearing
}

namespace {

// A PE image: MZ header with the PE offset at 60, a file header, an optional
// header of 224 (PE32) or 240 (PE32+) bytes and the section table.
struct section_spec {
    const char* name;
    uint32_t virtual_size, virtual_address, raw_pointer;
};

// Writes are not checked against size, so the caller must leave room for the table: it begins at
// 0x178 for PE32 or 0x188 for PE32+ and takes 40 bytes a section.
bytes pe_image(bool plus, uint32_t entry, const std::vector<section_spec>& sections, uint32_t size = 0x400)
{
    bytes b(size, 0);
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); };
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    b[0] = 'M', b[1] = 'Z';
    const uint32_t h = 0x80;
    put32(60, h);
    std::memcpy(b.data() + h, "PE\0\0", 4);
    put16(h + 6, uint16_t(sections.size()));
    const uint32_t optional = h + 24;
    // The file header's optional-header size stays 0, so the expected offsets can be reached only
    // by a reader that judges the table's position from this magic.
    put16(optional, plus ? 0x20B : 0x10B);
    put32(optional + 16, entry);
    uint32_t at = optional + (plus ? 240 : 224);
    for (const auto& s : sections) {
        // The name field is 8 bytes and gets no terminator when full, as with ".textbss". A longer
        // name would spill into the fields written next.
        std::memcpy(b.data() + at, s.name, std::strlen(s.name));
        put32(at + 8, s.virtual_size);
        put32(at + 12, s.virtual_address);
        put32(at + 20, s.raw_pointer);
        at += 40;
    }
    return b;
}

}  // namespace

TEST(PeEntryPoint, Table)
{
    struct row {
        const char* what;
        bytes image;
        bool found;
        uint32_t offset;
    };
    // The offset is entry minus virtual address plus raw pointer: 0x1010 - 0x1000 + 0x200 = 0x210.
    // A name beginning with ".text" wins without a range test, hence 0x2004 - 0x1000 + 0x100 =
    // 0x1104 in the third row. An offset equal to the image length is accepted, so a caller must
    // check it before reading there.
    const std::vector<row> rows = {
        {"PE32 entry in .text", pe_image(false, 0x1010, {{".text", 0x200, 0x1000, 0x200}}), true, 0x210},
        {"PE32+ reads the table behind 240 bytes", pe_image(true, 0x1010, {{".text", 0x200, 0x1000, 0x200}}), true,
         0x210},
        {".text chosen though the entry lies later",
         pe_image(false, 0x2004, {{".textbss", 0x100, 0x1000, 0x100}, {".data", 0x100, 0x2000, 0x300}}, 0x2000), true,
         0x1104},
        {"range holds the entry", pe_image(false, 0x2004, {{"CODE", 0x100, 0x1000, 0x100}, {"DATA", 0x100, 0x2000, 0x300}}),
         true, 0x304},
        {"entry at the range end counts", pe_image(false, 0x1100, {{"CODE", 0x100, 0x1000, 0x100}}), true, 0x200},
        {"no section holds the entry", pe_image(false, 0x5000, {{"CODE", 0x100, 0x1000, 0x100}}), false, 0},
        {"no sections", pe_image(false, 0x1000, {}), false, 0},
        {"offset past the end", pe_image(false, 0x1000, {{".text", 0x100, 0x1000, 0x800}}), false, 0},
        {"offset equal to the length", pe_image(false, 0x1000, {{".text", 0x100, 0x1000, 0x400}}), true, 0x400},
    };
    for (const auto& r : rows) {
        uint32_t offset = 77;
        EXPECT_EQ(pe::get_pe_entrypoint(r.image.data(), uint32_t(r.image.size()), offset), r.found) << r.what;
        // On failure the offset keeps its earlier value, unlike find_pattern, which zeroes it.
        EXPECT_EQ(offset, r.found ? r.offset : 77u) << r.what;
    }
}

TEST(PeEntryPoint, BoundsOfHeaderAndTable)
{
    uint32_t offset = 1;
    bytes image = pe_image(false, 0x1010, {{".text", 0x200, 0x1000, 0x100}});
    // The PE offset occupies bytes 60 to 63, so 64 bytes are the least that can hold it.
    EXPECT_FALSE(pe::get_pe_entrypoint(image.data(), 63, offset));
    EXPECT_FALSE(pe::get_pe_entrypoint(nullptr, 0x400, offset));
    // The first section header must end before the buffer does.
    const uint32_t table_end = 0x80 + 224 + 64;
    // table_end is 416: the table starts at 376 and its one header takes 40 bytes. A buffer ending
    // exactly there is refused, and one more byte is enough.
    EXPECT_FALSE(pe::get_pe_entrypoint(image.data(), table_end, offset));
    EXPECT_TRUE(pe::get_pe_entrypoint(image.data(), table_end + 1, offset));
    // A PE offset near 2^32 must not wrap into the buffer.
    image[60] = 0xF0, image[61] = 0xFF, image[62] = 0xFF, image[63] = 0xFF;
    // The field now reads 0xFFFFFFF0; adding the 24 bytes up to the optional header in 32 bits
    // would give 8, a position inside the buffer.
    EXPECT_FALSE(pe::get_pe_entrypoint(image.data(), uint32_t(image.size()), offset));
    // A huge section count stops at the buffer's end.
    image = pe_image(false, 0x9000, {{"A", 0x10, 0x1000, 0}}, 0x200);
    // The count claims 65535 sections, but only three whole headers fit between 0x178 and 0x200.
    // The blank ones cover no range that holds 0x9000.
    image[0x80 + 6] = 0xFF, image[0x80 + 7] = 0xFF;
    EXPECT_FALSE(pe::get_pe_entrypoint(image.data(), uint32_t(image.size()), offset));
    // Left from the one successful call above, 0x1010 - 0x1000 + 0x100; the failures after it did
    // not touch it.
    EXPECT_EQ(offset, 0x110u);
}

TEST(MatchPatterns, PlacesAndOrder)
{
    const extended_pattern mz_start = make({{{0x4D, 0x5A}, 0}}, 1);
    const extended_pattern mz_anywhere = make({{{0x4D, 0x5A}, 0}}, 5);
    bytes head = filled(16);
    head[0] = 0x4D, head[1] = 0x5A;
    bytes later = filled(16);
    later[5] = 0x4D, later[6] = 0x5A;

    uint32_t offset = 9, index = 9;
    ASSERT_TRUE(match_patterns(head.data(), 16, {mz_start}, offset, index));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(offset, 0u);
    EXPECT_FALSE(match_patterns(later.data(), 16, {mz_start}, offset, index));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(offset, 0u);
    // Patterns are tried in list order and the index names the one that matched: the first is tied
    // to offset 0 and fails, the second finds the bytes at 5.
    ASSERT_TRUE(match_patterns(later.data(), 16, {mz_start, mz_anywhere}, offset, index));
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(offset, 5u);

    offset = 9, index = 9;
    // An empty buffer or an empty list is turned down before the outputs are written, so both keep
    // their 9.
    EXPECT_FALSE(match_patterns(head.data(), 0, {mz_start}, offset, index));
    EXPECT_FALSE(match_patterns(head.data(), 16, {}, offset, index));
    EXPECT_EQ(offset, 9u);
    EXPECT_EQ(index, 9u);
}

TEST(MatchPatterns, EntryPointPatterns)
{
    bytes image = pe_image(false, 0x1010, {{".text", 0x200, 0x1000, 0x200}});
    image[0x210] = 0x55, image[0x211] = 0x8B, image[0x212] = 0xEC;
    const extended_pattern push_ebp = make({{{0x55}, 0}}, 2);
    const extended_pattern push_mov = make({{{0x55, 0x8B}, 1}}, 2);
    const extended_pattern other = make({{{0x90}, 0}}, 2);
    const extended_pattern pe_text = make({{{'P', 'E'}, 0}}, 5);
    uint32_t offset = 0, index = 0;
    ASSERT_TRUE(match_patterns(image.data(), uint32_t(image.size()), {other, push_mov}, offset, index));
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(offset, 0x210u);

    bytes broken = image;
    // The PE offset becomes 0xFFFF, past the 0x400-byte image. The two entry-point patterns are
    // passed over, and the search still goes on to the third.
    broken[60] = 0xFF, broken[61] = 0xFF;  // no entry point to be had
    ASSERT_TRUE(match_patterns(broken.data(), uint32_t(broken.size()), {push_ebp, push_mov, pe_text}, offset, index));
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(offset, 0x80u);

    std::vector<uint32_t> offsets, indexes;
    const std::vector<extended_pattern> list = {pe_text, push_ebp, other, make({{{0x4D}, 0}}, 1)};
    ASSERT_TRUE(match_all_patterns(image.data(), uint32_t(image.size()), image.data(), image.data() + 0x210, list,
                                   offsets, indexes));
    // Results follow the list's order, not ascending offsets, and the two vectors pair up by
    // position. Index 2 is absent because the entry point does not hold 0x90.
    EXPECT_EQ(offsets, (std::vector<uint32_t>{0x80, 0x210, 0}));
    EXPECT_EQ(indexes, (std::vector<uint32_t>{0, 1, 3}));
    // Without an entry point the patterns tied to it drop out, while those for the start or
    // anywhere still count.
    ASSERT_TRUE(match_all_patterns(image.data(), uint32_t(image.size()), image.data(), nullptr, list, offsets, indexes));
    EXPECT_EQ(indexes, (std::vector<uint32_t>{0, 3}));
    // An entry point before the image base, or one whose window runs past the end.
    EXPECT_TRUE(match_all_patterns(image.data(), uint32_t(image.size()), image.data() + 8, image.data(), list,
                                   offsets, indexes));
    EXPECT_EQ(indexes, (std::vector<uint32_t>{0, 3}));
    EXPECT_TRUE(match_all_patterns(image.data(), uint32_t(image.size()), image.data(),
                                   image.data() + image.size(), list, offsets, indexes));
    EXPECT_EQ(indexes, (std::vector<uint32_t>{0, 3}));
    EXPECT_FALSE(match_all_patterns(nullptr, 5, nullptr, nullptr, list, offsets, indexes));
    // A null buffer empties the earlier results, whereas find_all_pattern_matches keeps its old
    // list when the pattern is too long.
    EXPECT_TRUE(offsets.empty());
}

TEST(MaxPatternLength, Table)
{
    EXPECT_EQ(max_pattern_length({}), 0u);
    // The totals are 2 + 3 = 5, 0 + 9 = 9 and 1, so a placeholder's gap can decide the maximum.
    EXPECT_EQ(max_pattern_length({make({{{1, 2}, 3}}), make({{{}, 9}}), make({{{1}, 0}})}), 9u);
    // The any-length marker is added as its plain value, 1 + 65535, so one such pattern makes the
    // maximum at least that large.
    EXPECT_EQ(max_pattern_length({make({{{1}, 65535}})}), 65536u);
}
