/*
 * Checks what a filter built from a text pattern or an inode number, plus a kind word, says about
 * itself. A table sends patterns through the constructors and compares the display texts, the
 * first stored name and the stream flag. Further tests look at default values, at copies that must
 * not share state with their source, and at assignment between chunked patterns of different
 * sizes. The last one prunes a keyed filter map in place by a single bit of the kind.
 */
#include <gtest/gtest.h>

#include "ntfs/context/filter_records.h"

TEST(FilterMetadata, DescribeTable)
{
    struct row {
        filter_metadata f;
        const char* path;
        const char* name;
        const char* description;
        std::wstring first_name;
        uint8_t stream_part;
    };
    const row rows[] = {
        {filter_metadata(L"txt", 0), "*", "*.txt", "Any file with extension", L"txt", 0},
        {filter_metadata(L"report.doc:Zone.Identifier", 0, 0, 8), "*", "report.doc:Zone.Identifier",
         "Specific filename", L"zone.identifier", 1},
        {filter_metadata(1234, L"C:\\Users\\x\\file.txt", 3), "path related to inode", "inode(1234)",
         "Specific file (C:\\Users\\x\\file.txt)", L"C:\\Users\\x\\file.txt", 0},
        {filter_metadata(77, L"dir\\file.txt:ads", 5), "path related to inode", "inode(77:dir\\file.txt:ads)",
         "dir\\file.txt:ads", L"ads", 1},
        {filter_metadata(12, L"", 5), "path related to inode", "inode(12)", "Any file in directory", L"", 0},
        {filter_metadata(L"docs\\a\\b.txt", 2), ".\\docs\\a", "b.txt", "Specific path/filename", L"docs\\a\\b.txt", 0},
        // A pattern with a drive colon keeps what follows the colon as its "stream" part.
        {filter_metadata(L"C:\\a\\b.txt", 2), "C:\\a", "b.txt", "Specific path/filename", L"\\a\\b.txt", 1},
        {filter_metadata(L"b.txt", 2), ".\\", "b.txt", "Specific path/filename", L"b.txt", 0},
        {filter_metadata(L"part", 0x8001), "*", "*part*", "Partial filename", L"part", 0},
        {filter_metadata(L"mz", 6), "*", "All executable/library files", "Any file with this signature [exe/lib]",
         L"mz", 0},
        {filter_metadata(L"C:\\Windows", 4), "C:\\Windows", "", "Any file in directory", L"\\windows", 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.description);
        EXPECT_EQ(r.f.path_text, r.path);
        EXPECT_EQ(r.f.name_text, r.name);
        EXPECT_EQ(r.f.description, r.description);
        // An empty first_name switches the name check off, as in the row for inode 12, whose
        // pattern is empty.
        if (!r.first_name.empty()) {
            ASSERT_FALSE(r.f.names.empty());
            // Case depends on the row: Zone.Identifier is expected as zone.identifier, while the
            // inode 1234 row keeps C:\Users\x\file.txt as written.
            EXPECT_EQ(*r.f.names.begin(), r.first_name);
        }
        EXPECT_EQ(r.f.has_stream_part, r.stream_part);
    }
    const filter_metadata rec(1234, L"C:\\Users\\x\\file.txt", 3);
    EXPECT_EQ(rec.whole_entry, 1);
    const filter_metadata ads(77, L"dir\\file.txt:ads", 5);
    EXPECT_EQ(ads.named_streams, 1);
    // Kind 1 without the 0x8000 bit of the table row must still turn on both substring flags.
    const filter_metadata partial(L"part", 1);
    EXPECT_EQ(partial.substring_match_a, 1);
    EXPECT_EQ(partial.substring_match_b, 1);
}

TEST(FilterMetadata, UnknownSignatureAndCopy)
{
    filter_metadata elf(L"elf", 6);
    // No bracketed suffix here, unlike "mz", which adds [exe/lib]; describe() reports the
    // unmatched signature by returning false.
    EXPECT_EQ(elf.description, "Any file with this signature");
    EXPECT_FALSE(elf.describe());
    const filter_metadata unset;
    EXPECT_EQ(unset.kind, 0x1234u);
    // All ones keeps an unset inode apart from 0, which is a real record number on NTFS.
    EXPECT_EQ(unset.inode, ~0ull);

    filter_metadata original(9, L"a\\b.txt", 3);
    filter_metadata copy(original);
    // Emptying the source after the copy shows that the copy owns its names.
    original.names.clear();
    EXPECT_EQ(copy.inode, 9u);
    EXPECT_EQ(copy.whole_entry, 1);
    EXPECT_EQ(copy.names.size(), 1u);
    EXPECT_EQ(copy.description, "Specific file (a\\b.txt)");
}

TEST(ExtendedPattern, Assignment)
{
    extended_pattern none;
    EXPECT_EQ(none.valid, 0);
    extended_pattern big, small, target;
    big.chunk_is_literal = {1, 0, 1, 1};
    big.chunks = {"ab", "", "c", "d"};
    big.gaps = {0, 65535, 2, 0};
    big.valid = 1;
    big.description = "four";
    small.chunk_is_literal = {1};
    small.chunks = {"z"};
    target = big;
    EXPECT_EQ(target.chunk_is_literal.size(), 4u);
    EXPECT_EQ(target.description, "four");
    // Taken while four elements are stored, so the check after the smaller assignment can tell
    // reused storage from a new buffer.
    const auto capacity = target.chunk_is_literal.capacity();
    target = small;
    EXPECT_EQ(target.chunk_is_literal, std::vector<uint8_t>{1});
    EXPECT_EQ(target.chunk_is_literal.capacity(), capacity);
    // Through a reference: a deliberate self-assignment that clang does not flag.
    const auto& same = target;
    target = same;
    // Self-assignment must not clear the chunks before reading them.
    EXPECT_EQ(target.chunks.size(), 1u);
}

TEST(FilterMetadata, PruneByTheMarkBit)
{
    const std::multimap<std::wstring, filter_metadata> filters = {
        {L"a", filter_metadata(L"a", filter_metadata::kind_name)},
        {L"a", filter_metadata(L"a", filter_metadata::kind_name | filter_metadata::kind_mark)},
        {L"b", filter_metadata(L"b", filter_metadata::kind_extension | filter_metadata::kind_mark)},
        {L"c", filter_metadata(L"c", filter_metadata::kind_partial_name)},
    };
    // Pruning edits the map it is given, so each direction starts from a fresh copy.
    auto marked = filters;
    prune_filter_map(marked, true);
    ASSERT_EQ(marked.size(), 2u);
    for (const auto& [key, f] : marked) EXPECT_EQ(f.kind & filter_metadata::kind_mark, 0u) << key.size();
    // Two entries share the key "a" and one is marked: pruning goes by entry, not by key, so the
    // unmarked twin stays beside "c".
    EXPECT_EQ(marked.count(L"a"), 1u);
    EXPECT_EQ(marked.count(L"c"), 1u);
    auto unmarked = filters;
    prune_filter_map(unmarked, false);
    // The opposite direction keeps the marked "a" and the marked "b".
    ASSERT_EQ(unmarked.size(), 2u);
    for (const auto& [key, f] : unmarked) EXPECT_NE(f.kind & filter_metadata::kind_mark, 0u) << key.size();
    std::multimap<std::wstring, filter_metadata> empty;
    prune_filter_map(empty, true);
    EXPECT_TRUE(empty.empty());
}
