// Parent paths, entry filters, time warnings and path-only lines over an
// extracted $MFT built record by record.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "ntfs/context/mft_entries_ctx.h"
#include "support/test_support.h"
#include "util/text/uni.h"
#include "walker/entry_filters.h"
#include "walker/mft_builder.h"
#include "walker/report/path_only_line.h"
#include "walker/record_lookup.h"
#include "walker/walker_paths.h"
#include "walker/signature_lists.h"

using walker_test::record_builder;
using walker_test::ref;

namespace {

constexpr uint64_t T = 132277536000000000ull;  // 2020-03-04 00:00:00 UTC
// Bit 1 stands for in use and bit 2 for directory, as in the flags of an NTFS record: 3 is a
// directory in use, 2 a deleted one.
constexpr uint16_t in_use = 1, dir = 3, deleted_dir = 2, deleted = 0;

// The image behind the tests. Records 30 and 31 make the sound path \a\b; many of the others break
// one rule each, such as a parent that loops, is no directory or has been reused. Tests expect
// exact numbers and names from here, so a changed record can affect several of them.
std::map<uint32_t, std::vector<uint8_t>> fixture_records()
{
    std::map<uint32_t, std::vector<uint8_t>> r;
    // $MFT claims far more records than the file holds.
    r[0] = record_builder(0, 1, in_use)
               .standard_info(T)
               .file_name(ref(5, 5), u"$MFT", T)
               .nonresident_data(uint64_t(1) << 40)
               .done();
    r[5] = record_builder(5, 5, dir).standard_info(T).file_name(ref(5, 5), u".", T).done();
    r[30] = record_builder(30, 1, dir).standard_info(T).file_name(ref(5, 5), u"a", T).done();
    // Sequence 2, so a reference with sequence 0 can be told from the real one once it has been
    // resolved.
    r[31] = record_builder(31, 2, dir).standard_info(T).file_name(ref(30, 1), u"b", T).done();
    // One file with three names: x.txt and its DOS name (name type 2) in \a\b, and a hard link in
    // \a. It also has a named stream beside its data.
    r[40] = record_builder(40, 1, in_use)
                .standard_info(T)
                .file_name(ref(31, 2), u"x.txt", T)
                .file_name(ref(31, 2), u"X~1.TXT", T, 2)
                .file_name(ref(30, 1), u"hard.txt", T)
                .data("hello")
                .data("[ZoneTransfer]", u"Zone.Identifier")
                .done();
    // Records 41 and 42 name each other as parent, a loop that never reaches the root.
    r[41] = record_builder(41, 1, dir).standard_info(T).file_name(ref(42, 1), u"l1", T).done();
    r[42] = record_builder(42, 1, dir).standard_info(T).file_name(ref(41, 1), u"l2", T).done();
    // A file, not a directory, yet records 44 and 53 name it as a parent.
    r[43] = record_builder(43, 1, in_use).standard_info(T).file_name(ref(5, 5), u"notdir", T).done();
    r[44] = record_builder(44, 1, in_use).standard_info(T).file_name(ref(43, 1), u"y", T).done();
    // A deleted directory: its sequence was raised by one when it was freed.
    r[45] = record_builder(45, 4, deleted_dir).standard_info(T).file_name(ref(5, 5), u"gone", T).done();
    // Names its parent by sequence 3, while record 45 has reached 4 through its deletion.
    r[46] = record_builder(46, 1, deleted).standard_info(T).file_name(ref(45, 3), u"z", T).done();
    // In use with sequence 9, whereas record 48 still asks for 8: the number has gone to another
    // directory, so the old name must not be joined to this one.
    r[47] = record_builder(47, 9, dir).standard_info(T).file_name(ref(5, 5), u"reused", T).done();
    r[48] = record_builder(48, 1, in_use).standard_info(T).file_name(ref(47, 8), u"old", T).done();
    r[49] = record_builder(49, 1, in_use).standard_info(T).file_name(ref(5, 5), u"a\nb", T).done();
    // Its own parent like the root, but not record 5, so this is a loop of one.
    r[50] = record_builder(50, 1, dir).standard_info(T).file_name(ref(50, 1), u"self", T).done();
    r[52] = record_builder(52, 1, in_use).standard_info(T).done();
    r[53] = record_builder(53, 1, in_use)
                .standard_info(T)
                .file_name(ref(5, 5), u"ok", T)
                .file_name(ref(43, 1), u"bad", T)
                .done();
    r[54] = record_builder(54, 1, in_use)
                .standard_info(T)
                .file_name(ref(30, 1), u"a.txt", T)
                .file_name(ref(31, 2), u"a.text", T)
                .done();
    r[55] = record_builder(55, 1, in_use).standard_info(0).file_name(ref(5, 5), u"n", T).done();
    r[56] = record_builder(56, 1, in_use).file_name(ref(5, 5), u"nosi", T).done();
    // An extension record: it has a base reference to record 40, and its name does not make it a
    // file of its own.
    r[57] = record_builder(57, 1, in_use, ref(40, 1)).file_name(ref(5, 5), u"ext", T).done();
    // The highest number, which makes 59 records in the file, counted from 0.
    r[58] = record_builder(58, 1, in_use).standard_info(T).file_name(ref(5, 5), u"f", 0).done();
    return r;
}

struct walker_volume : ::testing::Test {
    // Within the fixture this member hides the flag constant of the same name, which is why the
    // records are built in a function outside.
    vok_test::temp_dir dir;
    mft_entries_ctx context;

    void SetUp() override
    {
        const std::string path = dir.write("MFT", walker_test::mft_image(fixture_records()));
        context.mft_file_path = uni::to_wide(path);
        ASSERT_TRUE(context.open_source());
    }

    // The entry with the path of each parent, as the analysis leaves it.
    MFT_metadata entry(uint64_t n)
    {
        MFT_metadata e;
        // EXPECT and not ASSERT, because the function returns a value and ASSERT works only in
        // functions returning void.
        EXPECT_TRUE(read_mft_entry(e, context, n, 1));
        for (auto& [key, parent] : e.parents) {
            uint16_t sequence = 0;
            uint32_t flags = 0;
            // The path is written into parent.note. The result is ignored on purpose: a broken
            // path still leaves its "<path corrupted>" text there, and the tests look for it.
            resolve_inode_path(parent.note, sequence, flags, key.value, context, context.parent_cache);
        }
        return e;
    }

    // Without a stream the lines hold the plain names; with one, its name follows each of them
    // after a colon.
    std::string path_lines(uint64_t n, const std::wstring* stream = nullptr)
    {
        MFT_metadata e = entry(n);
        std::ostringstream out;
        write_entry_path_only(e, out, context, stream);
        return out.str();
    }
};

}  // namespace

TEST_F(walker_volume, ParentPathsUpToTheRoot)
{
    struct path_case {
        uint64_t reference;
        std::wstring path;
        bool complete;
    };
    // Sequence 0 accepts whatever sequence the record has. Sequence 3 is accepted for record 45,
    // which is deleted and one ahead, but 8 is refused for record 47, which is in use with 9. For
    // record 41 the walk takes l1, then l2, meets 41 again and cuts there, giving "<path
    // corrupted>\l2\l1". Record 99 lies past the end of the file.
    const std::vector<path_case> cases = {
        {ref(5, 5), L"[root]\\", true},
        {ref(31, 2), L"[root]\\a\\b\\", true},
        {ref(31, 0), L"[root]\\a\\b\\", true},
        {ref(45, 3), L"[root]\\gone\\", true},
        {ref(41, 1), L"[root]\\<path corrupted>\\l2\\l1\\", false},
        {ref(43, 1), L"[root]\\<path corrupted>\\", false},
        {ref(47, 8), L"[root]\\<path corrupted>\\", false},
        {ref(50, 1), L"[root]\\<path corrupted>\\self\\", false},
        {ref(99, 1), L"[root]\\<path corrupted>\\", false},
        {~0ull, L"", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.reference);
        // A cache for each case, so no path is helped by what an earlier case has read.
        std::map<mft_inode_t, MFT_parents_w_name> cache;
        // Must be replaced even on failure: the all-ones reference is expected to leave an empty
        // path.
        std::wstring path = L"stale";
        uint16_t sequence = 0;
        uint32_t flags = 0;
        EXPECT_EQ(resolve_inode_path(path, sequence, flags, k.reference, context, cache), k.complete);
        EXPECT_EQ(path, k.path);
    }
}

TEST_F(walker_volume, ReferenceWithoutSequenceIsCachedWithTheRecords)
{
    std::map<mft_inode_t, MFT_parents_w_name> cache;
    std::wstring path;
    uint16_t sequence = 0;
    uint32_t flags = 0;
    ASSERT_TRUE(resolve_inode_path(path, sequence, flags, ref(31, 0), context, cache));
    // The caller asked with sequence 0 and gets back the one in the record, along with the flags 3
    // for a directory in use.
    EXPECT_EQ(sequence, 2);
    EXPECT_EQ(flags, 3u);
    // The entry is stored under the full reference with sequence 2, not under the one asked for,
    // so a later walk with the right sequence finds it.
    EXPECT_EQ(cache.count(mft_inode_t(ref(31, 2))), 1u);
    // The parent met on the way is cached too.
    EXPECT_EQ(cache.count(mft_inode_t(ref(30, 1))), 1u);
    // A second walk is served by the cache and gives the same path.
    ASSERT_TRUE(resolve_inode_path(path, sequence, flags, ref(31, 2), context, cache));
    EXPECT_EQ(path, L"[root]\\a\\b\\");
}

static extended_pattern wide_pattern(const std::wstring& text)
{
    extended_pattern p;
    EXPECT_TRUE(pattern_from_wildcard(text, p));
    return p;
}

TEST_F(walker_volume, FiltersLeaveTheirMatchInTheEntry)
{
    // check looks at the marks left in the entry. It runs for the cases that do not pass as well,
    // since a refused entry must stay unmarked.
    struct filter_case {
        const char* name;
        uint64_t record;
        std::function<void(mft_entries_ctx&)> set;
        bool passes;
        std::function<void(const MFT_metadata&)> check;
    };
    const std::vector<filter_case> cases = {
        {"no filter", 40, [](mft_entries_ctx&) {}, true,
         [](const MFT_metadata& e) {
             EXPECT_EQ(e.name_match | e.ext_match | e.dir_match | e.inode_match | e.wildcard_match, 0);
         }},
        {"a name pattern, lowercased name, text as stored", 40,
         [](mft_entries_ctx& c) { c.wildcard_filters.push_back(wide_pattern(L"x?1.t")); }, true,
         [](const MFT_metadata& e) {
             // The pattern x?1.t finds a part of the lowercased name "x~1.txt", while the text
             // kept for the report has the stored capitals.
             EXPECT_EQ(e.wildcard_match, 1);
             EXPECT_EQ(e.wildcard_match_text, L"X~1.TXT");
         }},
        {"a name pattern needs a character for each ?", 40,
         [](mft_entries_ctx& c) { c.wildcard_filters.push_back(wide_pattern(L"h?.txt")); }, false,
         [](const MFT_metadata& e) { EXPECT_EQ(e.wildcard_match, 0); }},
        {"name patterns are tried before name filters", 40,
         [](mft_entries_ctx& c) {
             // The pattern finds "ard" in hard.txt. The name filter would fit x.txt, but
             // name_match stays 0 because the pattern has already decided.
             c.wildcard_filters.push_back(wide_pattern(L"ard"));
             c.name_filters.emplace(L"x.t", filter_metadata(L"x.t", 1, 1, 1));
         },
         true,
         [](const MFT_metadata& e) {
             EXPECT_EQ(e.wildcard_match_text, L"hard.txt");
             EXPECT_EQ(e.name_match, 0);
         }},
        {"a part of a name", 40,
         [](mft_entries_ctx& c) { c.name_filters.emplace(L"x.t", filter_metadata(L"x.t", 1, 1, 1)); }, true,
         [](const MFT_metadata& e) {
             EXPECT_EQ(e.name_match, 1);
             EXPECT_EQ(e.name_match_text, L"x.t");
         }},
        {"a full name, any case", 40,
         [](mft_entries_ctx& c) { c.name_filters.emplace(L"hard.txt", filter_metadata(L"hard.txt", 0, 0, 8)); },
         true, [](const MFT_metadata& e) { EXPECT_EQ(e.name_match_text, L"hard.txt"); }},
        {"a full name is no part", 40,
         [](mft_entries_ctx& c) { c.name_filters.emplace(L"x.tx", filter_metadata(L"x.tx", 0, 0, 8)); }, false,
         [](const MFT_metadata& e) { EXPECT_EQ(e.name_match, 0); }},
        {"only the first dotted name counts: txt", 54, [](mft_entries_ctx& c) { c.filter_exts = {L"txt"}; }, true,
         [](const MFT_metadata& e) { EXPECT_EQ(e.ext_match_text, L"txt"); }},
        {"only the first dotted name counts: text", 54, [](mft_entries_ctx& c) { c.filter_exts = {L"text"}; },
         false, [](const MFT_metadata& e) { EXPECT_EQ(e.ext_match, 0); }},
        {"a whole record", 40,
         [](mft_entries_ctx& c) {
             filter_metadata f;
             f.whole_entry = 1;
             c.inode_filters.emplace(40, f);
         },
         true, [](const MFT_metadata& e) { EXPECT_EQ(e.inode_match_text, L"40"); }},
        {"a listed stream of a record", 40,
         [](mft_entries_ctx& c) {
             // Stream names are listed in lowercase and still find "Zone.Identifier". The text
             // joins the record number and the listed name.
             filter_metadata f;
             f.named_streams = 1;
             f.names.insert(L"zone.identifier");
             c.inode_filters.emplace(40, f);
         },
         true, [](const MFT_metadata& e) { EXPECT_EQ(e.inode_match_text, L"40:zone.identifier"); }},
        {"a directory by its path", 40,
         [](mft_entries_ctx& c) {
             // Keyed by the record number without its sequence. With no pattern given, the text is
             // the resolved path of the directory.
             filter_metadata f;
             f.whole_entry = 1;
             c.dir_filters.emplace(31, f);
         },
         true,
         [](const MFT_metadata& e) {
             EXPECT_EQ(e.dir_match, 1);
             EXPECT_EQ(e.dir_match_text, L"[root]\\a\\b\\");
         }},
        {"a directory by its text", 40,
         [](mft_entries_ctx& c) {
             filter_metadata f;
             f.whole_entry = 1;
             // A pattern given with the filter is reported as it stands, in place of the resolved
             // path.
             f.pattern = L"\\a\\b";
             c.dir_filters.emplace(31, f);
         },
         true, [](const MFT_metadata& e) { EXPECT_EQ(e.dir_match_text, L"\\a\\b"); }},
        {"a directory that does not resolve", 44,
         [](mft_entries_ctx& c) {
             // Record 43 is a file, so there is no path to report. The filter matches all the
             // same, and the text falls back to the number.
             filter_metadata f;
             f.whole_entry = 1;
             c.dir_filters.emplace(43, f);
         },
         true, [](const MFT_metadata& e) { EXPECT_EQ(e.dir_match_text, L"dir_inode(43)"); }},
        {"a listed stream of the files of a directory", 40,
         [](mft_entries_ctx& c) {
             filter_metadata f;
             f.named_streams = 1;
             f.names.insert(L"zone.identifier");
             // Record 30 holds the file only through its hard link, which is enough for a match.
             c.dir_filters.emplace(30, f);
         },
         true,
         [](const MFT_metadata& e) {
             EXPECT_EQ(e.dir_match, 1);
             EXPECT_EQ(e.dir_match_text, L"30:zone.identifier");
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        MFT_metadata e = entry(k.record);
        // A context of its own for each case holds just the filter under test.
        mft_entries_ctx c;
        c.mft_file_path = context.mft_file_path;
        ASSERT_TRUE(c.open_source());
        k.set(c);
        EXPECT_EQ(match_entry_filters(e, c), k.passes);
        k.check(e);
    }
}

TEST_F(walker_volume, DeletedAndRecordFilters)
{
    MFT_metadata live = entry(40), gone = entry(46);
    mft_entries_ctx c;
    // Without filters everything passes, and passing that way leaves no mark.
    EXPECT_TRUE(entry_passes_deleted_or_inode_filter(live, c));
    EXPECT_EQ(live.inode_match, 0);

    filter_metadata whole;
    whole.whole_entry = 1;
    c.inode_filters.emplace(40, whole);
    EXPECT_TRUE(entry_passes_deleted_or_inode_filter(live, c));
    EXPECT_EQ(live.inode_match, 1);
    // The filter names record 40 alone, so record 46 is held back.
    EXPECT_FALSE(entry_passes_deleted_or_inode_filter(gone, c));

    // The deleted-files filter does not look at the record filters.
    c.filter_deleted = 1;
    // Record 40 was let through by its record filter a moment ago; now only its state counts, and
    // it is in use.
    EXPECT_FALSE(entry_passes_deleted_or_inode_filter(live, c));
    EXPECT_TRUE(entry_passes_deleted_or_inode_filter(gone, c));
    EXPECT_EQ(gone.deleted_match, 1);

    mft_entries_ctx streams_only;
    filter_metadata named;
    named.named_streams = 1;
    streams_only.inode_filters.emplace(40, named);
    // Here a filter for named streams does not let the record through; in the case above it was
    // whole_entry that did.
    EXPECT_FALSE(entry_passes_deleted_or_inode_filter(live, streams_only));
}

TEST_F(walker_volume, TimeWindowIncludesBothEnds)
{
    struct window_case {
        uint64_t start, stop;
        bool passes;
        uint8_t marked;
    };
    // The times of record 40 are all T. The pair {0, 0} means no window and passes without a mark;
    // {T, T} is one tick wide and still passes. Moving the start to T + 1 or the end to T - 1
    // misses by a single tick.
    const std::vector<window_case> cases = {
        {0, 0, true, 0}, {T, T, true, 1}, {T, ~0ull, true, 1}, {0, T, true, 1}, {T + 1, ~0ull, false, 0},
        {0, T - 1, false, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.start);
        // Read anew for each case, because the mark stays in the entry.
        MFT_metadata e = entry(40);
        mft_entries_ctx c;
        c.filter_start_time = k.start;
        c.filter_stop_time = k.stop;
        EXPECT_EQ(in_filter_time_range(e, c), k.passes);
        EXPECT_EQ(e.time_match, k.marked);
    }
}

TEST_F(walker_volume, TimeWarnings)
{
    // Record 57 has no standard information either, like 56, but as an extension record it gets no
    // warning.
    const std::vector<std::pair<uint64_t, std::string>> cases = {
        {40, ""}, {52, "fn:time absent"}, {55, "si:time null"}, {56, "si:time absent"}, {57, ""},
        {58, "fn:time null"},
    };
    for (const auto& [n, text] : cases) {
        SCOPED_TRACE(n);
        MFT_metadata e = entry(n);
        // Set beforehand, so the cases without a text show that make_time_warning itself takes the
        // flag back to 0.
        e.entry_time_warning = 1;
        make_time_warning(e, context);
        EXPECT_EQ(e.entry_time_warning_text, text);
        EXPECT_EQ(e.entry_time_warning, text.empty() ? 0 : 1);
    }
}

TEST_F(walker_volume, OutputFieldsReset)
{
    // Each field gets a value it would not have after the reset; what is left over here would turn
    // up in the output of the next entry.
    context.entry_unallocated = 1;
    context.copied_path = L"a";
    context.entry_text_b = L"b";
    context.inline_scan_text = L"c";
    reset_output_fields(context);
    EXPECT_EQ(context.entry_unallocated, 0);
    EXPECT_TRUE(context.copied_path.empty() && context.entry_text_b.empty() && context.inline_scan_text.empty());
}

// The lines come in the order of the parents and then of the names, capitals first: \a before
// \a\b, and X~1.TXT before x.txt although it is stored after it.
TEST_F(walker_volume, PathOnlyLines)
{
    // Every name a line of its own, the DOS name and the hard link included.
    EXPECT_EQ(path_lines(40), "\\a\\hard.txt\n\\a\\b\\X~1.TXT\n\\a\\b\\x.txt\n");
    const std::wstring stream = L"Zone.Identifier";
    EXPECT_EQ(path_lines(40, &stream), "\\a\\hard.txt:Zone.Identifier\n\\a\\b\\X~1.TXT:Zone.Identifier\n"
                                       "\\a\\b\\x.txt:Zone.Identifier\n");
    // The file and its directory are both deleted, and the path is still whole. The lines leave
    // out the "[root]" that resolved paths begin with.
    EXPECT_EQ(path_lines(46), "\\gone\\z\n");
    // One name, one line.
    EXPECT_EQ(path_lines(49), "\\a[LF]b\n");
    // A broken path is listed under "<path corrupted>", as the CSV rows show it.
    EXPECT_EQ(path_lines(53), "\\ok\n\\<path corrupted>\\bad\n");
    EXPECT_EQ(path_lines(44), "\\<path corrupted>\\y\n");
    EXPECT_EQ(path_lines(48), "\\<path corrupted>\\old\n");
    // Directories, extension records and entries without names write nothing.
    EXPECT_EQ(path_lines(31), "");
    EXPECT_EQ(path_lines(57), "");
    EXPECT_EQ(path_lines(52), "");
}

TEST_F(walker_volume, DirectoriesAndTheirTree)
{
    std::map<mft_inode_t, MFT_parents_w_name> files, dirs;
    // The count is compared with a fixed number below, so earlier reads must not be in it.
    context.record_count = 0;
    ASSERT_TRUE(collect_directories(files, dirs, context, false));
    // Only the records the file holds were read.
    EXPECT_EQ(context.record_count, 59u);
    std::vector<uint64_t> dir_keys, file_keys;
    for (const auto& [key, d] : dirs) dir_keys.push_back(key.value);
    for (const auto& [key, f] : files) file_keys.push_back(key.value);
    // The order goes by record number first, so 5 with sequence 5 comes before 30 with sequence 1.
    // The deleted directory 45 is among them.
    EXPECT_EQ(dir_keys, (std::vector<uint64_t>{ref(5, 5), ref(30, 1), ref(31, 2), ref(41, 1), ref(42, 1), ref(45, 4),
                                               ref(47, 9), ref(50, 1)}));
    // Record 52 is in neither list, as it has no name, while the extension record 57 is listed
    // with the files.
    EXPECT_EQ(file_keys, (std::vector<uint64_t>{ref(0, 1), ref(40, 1), ref(43, 1), ref(44, 1), ref(46, 1), ref(48, 1),
                                                ref(49, 1), ref(53, 1), ref(54, 1), ref(55, 1), ref(56, 1), ref(57, 1),
                                                ref(58, 1)}));
    EXPECT_EQ(dirs.at(mft_inode_t(ref(31, 2))).wname.get(), L"b");

    ASSERT_TRUE(build_dir_tree(dirs, files, context));
    auto children = [&](uint64_t key) {
        std::vector<uint64_t> out;
        for (const auto& c : dirs.at(mft_inode_t(key)).children.get()) out.push_back(c.value);
        return out;
    };
    // b is a child directory; 40 is here through hard.txt and 54 through a.txt.
    EXPECT_EQ(children(ref(30, 1)), (std::vector<uint64_t>{ref(31, 2), ref(40, 1), ref(54, 1)}));
    // Record 40 has two names in this directory, the long and the DOS one, and still appears once.
    EXPECT_EQ(children(ref(31, 2)), (std::vector<uint64_t>{ref(40, 1), ref(54, 1)}));
    // A parent reference with an outdated sequence attaches nothing.
    EXPECT_TRUE(children(ref(47, 9)).empty());
    // Record 46 asks for sequence 3 and the key has 4. Path resolution accepts that step for a
    // deleted directory; the tree does not.
    EXPECT_TRUE(children(ref(45, 4)).empty());

    std::map<mft_inode_t, MFT_parents_w_name> no_files, only_dirs;
    // With true as the last argument the files are left out and the directories stay the same.
    ASSERT_TRUE(collect_directories(no_files, only_dirs, context, true));
    EXPECT_TRUE(no_files.empty());
    EXPECT_EQ(only_dirs.size(), dirs.size());
    std::map<mft_inode_t, MFT_parents_w_name> none;
    // Without directories there is no tree to build, and that is reported as a failure.
    EXPECT_FALSE(build_dir_tree(none, files, context));
}

TEST_F(walker_volume, PathToRecordInAnMftFile)
{
    struct lookup_case {
        std::wstring path;
        bool found;
        uint64_t record;
        uint16_t sequence;
    };
    // Case, the kind of slash and a drive letter make no difference. A path that names something
    // but finds no file leaves record 5 and sequence 0, the same values as the root itself, so the
    // return value has to be checked. An empty path or slashes alone leave 0.
    const std::vector<lookup_case> cases = {
        {L"\\a\\hard.txt", true, 40, 1},
        {L"C:/A/HARD.TXT", true, 40, 1},
        {L"c:\\ok", true, 53, 1},
        // Every name of a record leads to it: its other hard link and its DOS name.
        {L"\\a\\b\\x.txt", true, 40, 1},
        {L"/A/B/x~1.txt", true, 40, 1},
        {L"\\a\\b\\a.text", true, 54, 1},
        {L"\\a\\a.text", false, 5, 0},  // a name under another parent
        {L"\\a\\b\\a.txt", false, 5, 0},
        // The deleted directory's file names it by its sequence before deletion.
        {L"/gone/z", false, 5, 0},
        {L".", true, 5, 0},
        {L"C:", true, 5, 0},
        {L"\\a\\b", false, 5, 0},  // a directory is no file
        {L"\\a\\nope.txt", false, 5, 0},
        {L"\\nope\\x.txt", false, 5, 0},
        {L"", false, 0, 0},
        {L"//", false, 0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(uni::to_utf8(k.path));
        uint64_t record = 0;
        uint16_t sequence = 0;
        context.progress = 0;
        EXPECT_EQ(resolve_path_to_record(&record, &sequence, k.path, context, false), k.found);
        EXPECT_EQ(record, k.record);
        EXPECT_EQ(sequence, k.sequence);
        // The path is kept as it was given, for failed lookups too.
        EXPECT_EQ(context.tree_root_path, k.path);
    }
    uint64_t record = 0;
    // The sequence is optional and may be null. With true as the last argument the source is
    // closed afterwards, as the two checks below show, so this lookup comes last.
    ASSERT_TRUE(resolve_path_to_record(&record, nullptr, L"\\a\\hard.txt", context, true));
    EXPECT_EQ(context.attached, 0);
    EXPECT_EQ(context.mft_file, nullptr);
}

// Chains deeper than a real tree: one reaching the root whole, one closed
// into a loop that is cut where it closes, read from the records and again
// from the cache.
TEST(walker_deep_paths, LongChainsAndLongLoops)
{
    // The chain takes records 100 to 249 and the loop 300 to 449, so the two do not overlap.
    constexpr uint32_t depth = 150, chain = 100, loop = 300;
    std::map<uint32_t, std::vector<uint8_t>> r;
    r[0] = record_builder(0, 1, in_use)
               .standard_info(T)
               .file_name(ref(5, 5), u"$MFT", T)
               .nonresident_data(uint64_t(1) << 30)
               .done();
    r[5] = record_builder(5, 5, dir).standard_info(T).file_name(ref(5, 5), u".", T).done();
    // Both expected texts grow along with the records, from the top directory down.
    std::wstring whole = L"[root]\\", looped = L"[root]\\<path corrupted>\\";
    for (uint32_t k = 0; k < depth; ++k) {
        const std::string name = "c" + std::to_string(k);
        r[chain + k] = record_builder(chain + k, 1, dir)
                           .standard_info(T)
                           .file_name(k ? ref(chain + k - 1, 1) : ref(5, 5), std::u16string(name.begin(), name.end()), T)
                           .done();
        whole += uni::to_wide(name) + L"\\";
        const std::string in_loop = "l" + std::to_string(k);
        // The first record of the loop has the last as its parent, 300 pointing to 449, which
        // closes the ring; the others point to the number before.
        r[loop + k] = record_builder(loop + k, 1, dir)
                          .standard_info(T)
                          .file_name(ref(k ? loop + k - 1 : loop + depth - 1, 1),
                                     std::u16string(in_loop.begin(), in_loop.end()), T)
                          .done();
        looped += uni::to_wide(in_loop) + L"\\";
    }
    // Hides the flag constant dir from here on, so the records that use the flag must be built
    // above.
    vok_test::temp_dir dir;
    mft_entries_ctx context;
    context.mft_file_path = uni::to_wide(dir.write("MFT", walker_test::mft_image(r)));
    ASSERT_TRUE(context.open_source());

    std::map<mft_inode_t, MFT_parents_w_name> cache;
    std::wstring path;
    uint16_t sequence = 0;
    uint32_t flags = 0;
    // The first pass reads the 150 records, the second finds them in the cache, and both must give
    // the same path.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_TRUE(resolve_inode_path(path, sequence, flags, ref(chain + depth - 1, 1), context, cache));
        EXPECT_EQ(path, whole);
    }
    // Starts at 449 and climbs to 300, whose parent is 449 again. The cut falls there, so each
    // name appears once.
    EXPECT_FALSE(resolve_inode_path(path, sequence, flags, ref(loop + depth - 1, 1), context, cache));
    EXPECT_EQ(path, looped);
    // From the cache the walk meets its start once more before the cut.
    EXPECT_FALSE(resolve_inode_path(path, sequence, flags, ref(loop + depth - 1, 1), context, cache));
    // 24 is the length of "[root]\<path corrupted>\". The expected text puts l149 between that and
    // the names from l0 to l149.
    EXPECT_EQ(path, L"[root]\\<path corrupted>\\l" + std::to_wstring(depth - 1) + L"\\" + looped.substr(24));
}
