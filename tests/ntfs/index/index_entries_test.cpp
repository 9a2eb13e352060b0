// Index node parsing: live entries, slack entries and child sets of byte-built
// $I30 nodes, root values and INDX blocks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ntfs/entry_list_compare.h"
#include "ntfs/index/index_entries.h"
#include "ntfs/index/index_entry_list.h"
#include "ntfs/index_builder.h"
#include "time/qe_time.h"

using idxb::entry;
using idxb::entry_spec;
using idxb::ref;

namespace {

entry_spec file(uint64_t record, uint64_t parent, const std::u16string& name)
{
    entry_spec s;
    s.reference = ref(record, 3);
    s.parent = parent;
    s.name = name;
    return s;
}

struct parsed {
    live_entries live;
    slack_entries slack;
    bool ok = false;
};

parsed parse(const std::vector<uint8_t>& node, uint64_t dir_ref = 0, bool slack = true, uint64_t base = 0)
{
    parsed p;
    p.ok = parse_index_entries(p.live, p.slack, dir_ref, node.data(), int32_t(node.size()), base, slack);
    return p;
}

}  // namespace

TEST(IndexEntries, LiveEntriesCarryTheirFieldsAndKeys)
{
    auto d = file(70, ref(64, 1), u"Sub");
    d.attributes = 0x10000000;
    const auto node = idxb::node({entry(file(80, ref(64, 1), u"Alpha.txt")), entry(d)});
    const auto p = parse(node, 0, false, 1000);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.live.size(), 2u);
    const auto& a = p.live.at("0000000064_alpha.txt");
    EXPECT_EQ(a.name, "Alpha.txt");
    EXPECT_EQ(a.allocated, 1);
    EXPECT_EQ(a.offset, 1000u + 16);
    EXPECT_EQ(a.computed_length, 82u + 18);
    EXPECT_EQ(a.source_attribute, 0xA0u);
    EXPECT_EQ(a.is_directory, 0);
    EXPECT_EQ(a.file_reference(), ref(80, 3));
    EXPECT_EQ(a.parent_reference(), ref(64, 1));
    EXPECT_EQ(a.raw[82], 'A');
    const auto& s = p.live.at("0000000064_sub");
    EXPECT_EQ(s.is_directory, 1);
    EXPECT_EQ(s.offset, 1000u + 16 + entry(file(80, 0, u"Alpha.txt")).size());
    EXPECT_TRUE(p.slack.empty());
}

TEST(IndexEntries, LiveWalkEndsPerRule)
{
    struct row {
        const char* what;
        uint16_t length;       // 0: as built
        uint16_t key_length;   // 0: as built
        uint64_t reference;    // of the second entry
        uint16_t flags;
        size_t expected;       // live entries
    };
    const row rows[] = {
        {"length 600 (a name of 255 units and a child's VCN) is parsed", 600, 0, ref(81, 1), 0, 2},
        {"length 601 ends", 601, 0, ref(81, 1), 0, 1},
        {"length 512 is parsed", 512, 0, ref(81, 1), 0, 2},
        {"key length 576 (a name of 255 units) is parsed", 600, 576, ref(81, 1), 0, 2},
        {"key length 577 ends", 600, 577, ref(81, 1), 0, 1},
        {"length past the node ends", 4000, 0, ref(81, 1), 0, 1},
        {"reference 0 ends without the end flag", 0, 0, 0, 0, 1},
        {"flags 2 end", 0, 0, ref(81, 1), 2, 1},
        {"flags 3 end", 0, 0, ref(81, 1), 3, 1},
        {"flags 1 (sub-node) is parsed", 0, 0, ref(81, 1), 1, 2},
    };
    for (const auto& r : rows) {
        auto second = entry(file(81, ref(64, 1), u"second"));
        if (r.length) {
            // A length the node can hold is the entry's own; past it, only its field says it.
            if (r.length <= 1024) second.resize(r.length, 0);
            idxb::put16(second, 8, r.length);
        }
        if (r.key_length) idxb::put16(second, 10, r.key_length);
        idxb::put64(second, 0, r.reference);
        idxb::put16(second, 12, r.flags);
        auto third = entry(file(82, ref(64, 1), u"third"));
        const auto node = idxb::node({entry(file(80, ref(64, 1), u"first")), second}, {}, true);
        const auto p = parse(node, 0, false);
        EXPECT_TRUE(p.ok) << r.what;
        EXPECT_EQ(p.live.size(), r.expected) << r.what;
    }
}

TEST(IndexEntries, NamesOfEveryLegalLengthAndTheEntriesAfterThem)
{
    // Windows names hold up to 255 UTF-16 units: an entry of 16 + 66 + 510
    // bytes, past 512, among ordinary ones in an INDX block's node.
    const uint64_t dir = ref(65, 1);
    std::vector<std::vector<uint8_t>> entries;
    const std::u16string longest = u"$R" + std::u16string(253, u'e');
    const std::u16string longer = u"$I" + std::u16string(214, u'x');
    entries.push_back(entry(file(80, dir, u"$IORD000.txt")));
    entries.push_back(entry(file(81, dir, longest)));
    entries.push_back(entry(file(82, dir, longer)));
    entries.push_back(entry(file(83, dir, u"$RORD000.txt")));
    EXPECT_EQ(entries[1].size(), 592u);
    const auto node = idxb::node(entries);
    const auto p = parse(node, 0, false);
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.live.size(), 4u);
    std::string folded(longest.begin(), longest.end());
    for (char& c : folded) c = char(std::tolower(static_cast<unsigned char>(c)));
    const auto& e = p.live.at("0000000065_" + folded);
    EXPECT_EQ(e.name.size(), 255u);
    EXPECT_EQ(e.computed_length, 82u + 510);
    EXPECT_EQ(e.file_reference(), ref(81, 3));
    EXPECT_EQ(p.live.at("0000000065_$rord000.txt").file_reference(), ref(83, 3));
    // The children walk names all four too.
    std::set<uint64_t> children;
    EXPECT_TRUE(parse_index_node_children(children, node.data(), int32_t(node.size()), false));
    EXPECT_EQ(children, (std::set<uint64_t>{80, 81, 82, 83}));
}

TEST(IndexEntries, TotalsOfZeroAndFourKilobytesGiveNoEntries)
{
    for (uint32_t total : {0u, 4096u}) {
        auto node = idxb::node({entry(file(80, ref(64, 1), u"a"))});
        idxb::put32(node, 4, total);
        node.resize(4200, 0);
        const auto p = parse(node);
        EXPECT_TRUE(p.ok) << total;
        EXPECT_TRUE(p.live.empty()) << total;
    }
}

TEST(IndexEntries, CaseTwinsKeepTheFirstAndDosNamesStandApart)
{
    auto dos = file(80, ref(64, 1), u"ALPHA~1.TXT");
    dos.name_space = 2;
    const auto node = idxb::node({entry(file(80, ref(64, 1), u"Alpha.txt")), entry(file(81, ref(64, 1), u"ALPHA.TXT")),
                                  entry(dos)});
    const auto p = parse(node, 0, false);
    ASSERT_EQ(p.live.size(), 2u);
    EXPECT_EQ(p.live.at("0000000064_alpha.txt").name, "Alpha.txt");
    EXPECT_EQ(p.live.at("0000000064_alpha~1.txt").name_namespace(), 2);
}

TEST(IndexEntries, KeysOutOfOrderAcrossNodesKeepTheFirstOfEach)
{
    // Nodes met in any order, names whose index order is not the key's ('_'
    // sorts after the letters in upper case and before them in lower case),
    // and keys repeated within a node and across nodes: the map holds each
    // key once, from the entry met first.
    const uint64_t dir = ref(64, 1);
    const auto one = idxb::node({entry(file(80, dir, u"B.txt")), entry(file(81, dir, u"D.txt")),
                                 entry(file(82, dir, u"Z_.txt")), entry(file(83, dir, u"Za.txt"))});
    const auto two = idxb::node({entry(file(90, dir, u"A.txt")), entry(file(91, dir, u"C.txt")),
                                 entry(file(92, dir, u"d.TXT")), entry(file(93, dir, u"d.txt"))});
    const auto three = idxb::node({entry(file(95, dir, u"B.TXT")), entry(file(96, dir, u"E.txt")),
                                   entry(file(97, ref(63, 1), u"A.txt"))});
    live_entries live;
    slack_entries slack;
    for (const auto* node : {&one, &two, &three})
        ASSERT_TRUE(parse_index_entries(live, slack, 0, node->data(), int32_t(node->size()), 0, false));
    const std::vector<std::pair<std::string, uint64_t>> expected = {
        {"0000000063_a.txt", 97},  {"0000000064_a.txt", 90},  {"0000000064_b.txt", 80},  {"0000000064_c.txt", 91},
        {"0000000064_d.txt", 81},  {"0000000064_e.txt", 96},  {"0000000064_z_.txt", 82}, {"0000000064_za.txt", 83}};
    std::vector<std::pair<std::string, uint64_t>> got;
    for (const auto& [key, e] : live) got.emplace_back(key, reference_record(e.file_reference()));
    EXPECT_EQ(got, expected);
}

TEST(IndexEntries, ParentNameKeys)
{
    const struct {
        uint64_t parent;
        std::string name, key;
    } cases[] = {
        {0, "A", "0000000000_a"},
        {5, "", "0000000005_"},
        {999999999, "MiXeD_Case.TXT", "0999999999_mixed_case.txt"},
        {1234567890, "x", "1234567890_x"},
        {12345678901ull, "Y", "12345678901_y"},
        {(uint64_t(1) << 48) - 1, "\xc3\x84" "B", "281474976710655_\xc3\x84" "b"},
        {~0ull, "Q", "18446744073709551615_q"},
    };
    std::string reused = "left over from before";
    for (const auto& c : cases) {
        EXPECT_EQ(indx_parent_name_key(c.parent, c.name), c.key) << c.parent;
        indx_parent_name_key(reused, c.parent, c.name);
        EXPECT_EQ(reused, c.key) << c.parent;
    }
}

TEST(IndexEntries, SlackTimeValidityIsQeTimes)
{
    // Bounds of the years the check takes without the calendar, the first
    // second of 1970, and values on either side of each.
    const uint64_t y1900 = 94354848000000000ull, y3001 = 441796896000000000ull, y1970 = 116444736000000000ull;
    std::vector<uint64_t> values = {0, 1, 10000000, y1900 - 1, y1900, y1900 + 1, y1970 - 1, y1970, y1970 + 1,
                                    y1970 + 9999999, y1970 + 10000000, indx_slack_time_low(), indx_slack_time_high(),
                                    y3001 - 1, y3001, y3001 + 1, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull,
                                    ~0ull};
    for (uint64_t v = 12345; v < 0x7FFF000000000000ull; v = v * 3 + 7777) values.push_back(v);
    for (uint64_t v : values) {
        qe::time t;
        t.set_filetime(v, false);
        EXPECT_EQ(indx_slack_time_valid(v), t.valid()) << v;
    }
}

TEST(IndexEntries, NamelessLiveEntryIsMarked)
{
    const auto node = idxb::node({entry(file(80, ref(64, 1), u""))});
    const auto p = parse(node, 0, false);
    ASSERT_EQ(p.live.size(), 1u);
    EXPECT_EQ(p.live.begin()->second.name, "<name not present>");
    EXPECT_EQ(p.live.begin()->second.computed_length, 82u);
}

TEST(IndexEntries, StaleKeyBehindTheEndHeaderIsRebuilt)
{
    // A node that once held two entries; the second was removed and the end
    // header now lies over the start of its entry.
    const auto first = entry(file(80, ref(64, 1), u"kept.txt"));
    auto gone = entry(file(81, ref(64, 1), u"removed_file.txt"));
    auto slack = gone;
    std::memcpy(slack.data(), idxb::end_entry().data(), 16);
    std::vector<std::vector<uint8_t>> entries = {first};
    auto node = idxb::node(entries, {}, false);
    node.insert(node.end(), slack.begin(), slack.end());
    idxb::put32(node, 4, uint32_t(16 + first.size() + 16));
    idxb::put32(node, 8, uint32_t(node.size()));
    const auto p = parse(node, 0, true, 100);
    ASSERT_EQ(p.live.size(), 1u);
    ASSERT_EQ(p.slack.size(), 1u);
    const auto& s = p.slack.begin()->second;
    EXPECT_EQ(p.slack.begin()->first, 64u);
    EXPECT_EQ(s.name, "removed_file.txt");
    EXPECT_EQ(s.allocated, 0);
    EXPECT_EQ(s.file_reference(), 0u);
    EXPECT_EQ(s.offset, 100u + 16 + first.size());
}

TEST(IndexEntries, SlackEntriesWholeBehindTheLiveList)
{
    const auto a = entry(file(90, ref(64, 2), u"old_one.txt"));
    const auto b = entry(file(91, ref(64, 2), u"old_two.txt"));
    std::vector<uint8_t> tail = a;
    tail.insert(tail.end(), b.begin(), b.end());
    const auto node = idxb::node({entry(file(80, ref(64, 2), u"live.txt"))}, tail);
    const auto p = parse(node);
    ASSERT_EQ(p.slack.size(), 2u);
    auto it = p.slack.begin();
    EXPECT_EQ(it->second.name, "old_one.txt");
    EXPECT_EQ(it->second.file_reference(), ref(90, 3));
    ++it;
    EXPECT_EQ(it->second.name, "old_two.txt");
    EXPECT_LT(p.slack.begin()->second.offset, it->second.offset);
}

TEST(IndexEntries, SlackCandidatesFailValidation)
{
    // Times that do not make the pass-2 shortcut (access time 0), so every
    // candidate goes through validation.
    struct row {
        const char* what;
        size_t name_units;
        uint64_t real;
        std::u16string name;
        size_t expected;
    };
    const row rows[] = {
        {"a 64-unit name passes", 64, 1, u"", 1},
        {"a 65-unit name fails", 65, 1, u"", 0},
        {"real size above allocated fails", 8, 5000, u"", 0},
        {"a blank name is dropped after trimming", 0, 1, u"   ", 0},
    };
    for (const auto& r : rows) {
        auto s = file(90, ref(64, 2), r.name.empty() ? std::u16string(r.name_units, u'x') : r.name);
        s.times[3] = 0;
        s.real = r.real;
        const auto node = idxb::node({entry(file(80, ref(64, 2), u"live.txt"))}, entry(s));
        const auto p = parse(node, ref(64, 2));
        EXPECT_EQ(p.slack.size(), r.expected) << r.what;
    }
}

TEST(IndexEntries, SlackUntouchedWithoutScanOrWithoutSlackArea)
{
    const auto stale = entry(file(90, ref(64, 2), u"old.txt"));
    auto node = idxb::node({entry(file(80, ref(64, 2), u"live.txt"))}, stale);
    EXPECT_TRUE(parse(node, 0, false).slack.empty());
    // The walk stops at the node's end: no slack area.
    auto exact = idxb::node({entry(file(80, ref(64, 2), u"live.txt"))}, {}, false);
    EXPECT_TRUE(parse(exact).slack.empty());
}

TEST(IndexEntries, DirectoryReferenceSearchNeedsTheSequence)
{
    // No live entry: a reference without its sequence number cannot match a
    // stale parent reference through pass 1; pass 2 still finds the entry.
    auto s = file(90, ref(64, 2), u"only_slack.txt");
    auto node = idxb::node({}, entry(s));
    const auto p = parse(node, 64);
    ASSERT_EQ(p.slack.size(), 1u);
    EXPECT_EQ(p.slack.begin()->second.name, "only_slack.txt");
}

TEST(IndexEntries, WindowBoundsAreMidnightUtc)
{
    EXPECT_EQ(indx_slack_time_low(), 121493952000000000ull);
    EXPECT_EQ(indx_slack_time_high(), 157469184000000000ull);
    // The same dates read under another time zone give the same instants.
    const char* saved = std::getenv("TZ");
    const std::string before = saved ? saved : "";
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    EXPECT_EQ(qe::time("01/01/1986", true).filetime, 121493952000000000ull);
    EXPECT_EQ(qe::time("01/01/2100", true).filetime, 157469184000000000ull);
    if (saved)
        setenv("TZ", before.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(IndexEntries, RootAndBlockWrappers)
{
    const auto node = idxb::node({entry(file(80, ref(64, 1), u"a.txt"))});
    auto root = idxb::root(node);
    live_entries live;
    slack_entries slack;
    EXPECT_TRUE(parse_index_root_entries(live, slack, 0, root.data(), int32_t(node.size()), 0, true));
    EXPECT_EQ(live.size(), 1u);
    idxb::put32(root, 0, 0x80);
    EXPECT_FALSE(parse_index_root_entries(live, slack, 0, root.data(), int32_t(node.size()), 0, true));
    idxb::put32(root, 0, 0x30);
    idxb::put32(root, 8, 0);
    EXPECT_FALSE(parse_index_root_entries(live, slack, 0, root.data(), int32_t(node.size()), 0, true));

    live.clear();
    const auto block = idxb::block(node);
    EXPECT_TRUE(parse_indx_block_entries(live, slack, 0, block.data(), 4096, 8192, true));
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live.begin()->second.offset, 8192u + 24 + 16);
    EXPECT_FALSE(parse_indx_block_entries(live, slack, 0, nullptr, 4096, 0, true));
}

// A block its index's bitmap marks free keeps the entries the folder held
// before it shrank: every one, the listed ones and those behind the end
// entry, is slack; none is live.
TEST(IndexEntries, EntriesOfAFreeBlockAreSlack)
{
    const auto stale = entry(file(82, ref(64, 1), u"old.txt"));
    const auto node = idxb::node({entry(file(80, ref(64, 1), u"a.txt")), entry(file(81, ref(64, 1), u"b.txt"))}, stale);
    const auto block = idxb::block(node);
    slack_entries slack;
    EXPECT_TRUE(parse_free_indx_block_entries(slack, ref(64, 1), block.data(), 4096, 8192, true));
    std::vector<std::pair<std::string, uint64_t>> got;
    for (const auto& [parent, e] : slack) {
        EXPECT_EQ(parent, 64u);
        EXPECT_EQ(e.allocated, 0);
        got.emplace_back(e.name, reference_record(e.file_reference()));
    }
    // In the order they lie in the block.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, uint64_t>>{{"a.txt", 80}, {"b.txt", 81}, {"old.txt", 82}}));
    EXPECT_EQ(slack.begin()->second.offset, 8192u + 24 + 16);
    // Without the slack scan nothing is taken; a block in use is read live.
    slack.clear();
    EXPECT_TRUE(parse_free_indx_block_entries(slack, ref(64, 1), block.data(), 4096, 8192, false));
    EXPECT_TRUE(slack.empty());
    EXPECT_FALSE(parse_free_indx_block_entries(slack, 0, nullptr, 4096, 0, true));
    live_entries live;
    EXPECT_TRUE(parse_indx_block_entries(live, slack, ref(64, 1), block.data(), 4096, 8192, true));
    EXPECT_EQ(live.size(), 2u);
}

// A slack name is kept when its trimmed text is not empty: the units up to
// the first NUL are the name, and only ASCII blanks are trimmed.
TEST(IndexEntries, SlackNamesKeptAsTheirTrimmedText)
{
    struct row {
        const char* what;
        std::u16string name;
        const char* kept;  // null: dropped
    };
    const row rows[] = {
        {"blanks of every kind", u" \t\r\n", nullptr},
        {"a NUL first", std::u16string(u"\0abc", 4), nullptr},
        {"blanks, then a NUL", std::u16string(u" \0x", 3), nullptr},
        {"a NUL after the name", std::u16string(u"ab\0", 3), "ab"},
        {"blanks around a name", u" a ", "a"},
        {"an ideographic space is no ASCII blank", u"\u3000", "\xe3\x80\x80"},
        {"a lone surrogate is kept as it is", u"\xd800", "\xed\xa0\x80"},
        {"a blank and a wide letter", u" \u00e9", "\xc3\xa9"},
        {"a unit whose low byte is a blank", u"\u0120", "\xc4\xa0"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto s = file(90, ref(64, 2), r.name);
        s.times[3] = 0;
        const auto node = idxb::node({entry(file(80, ref(64, 2), u"live.txt"))}, entry(s));
        const auto p = parse(node, ref(64, 2));
        ASSERT_EQ(p.slack.size(), r.kept ? 1u : 0u);
        if (r.kept) {
            EXPECT_EQ(p.slack.begin()->second.name, r.kept);
        }
        index_entry_list list;
        ASSERT_TRUE(walk_index_node(list, ref(64, 2), node.data(), int32_t(node.size()), 0, true, true));
        list.finish();
        entry_lists::expect_same(p.live, p.slack, list);
    }
}

// The lookup's lean list against the maps of the same nodes: which entries
// count (live, freed and slack, the walk's stop rules), the map's key order
// and its first of equal keys.
TEST(IndexEntries, EntryListKeepsWhatTheMapsKeep)
{
    const uint64_t dir = ref(64, 1);
    auto named = [&](uint64_t record, uint64_t parent, const std::u16string& name, uint32_t attributes = 0x20) {
        auto s = file(record, parent, name);
        s.attributes = attributes;
        return entry(s);
    };
    auto dos = file(81, dir, u"ALPHA~1.TXT");
    dos.name_space = 2;
    auto cut_name = named(85, dir, u"cut.txt");
    cut_name[80] = 200;  // the name reaches past the node
    auto long_entry = named(86, dir, u"long.txt");
    idxb::put16(long_entry, 8, 600);
    // Stale entries behind the end entry: one whole, one under a forged end
    // header, one blank, one that fails validation.
    auto stale = named(90, dir, u"old.txt");
    auto under_end = named(91, dir, u"under_end.txt");
    std::memcpy(under_end.data(), idxb::end_entry().data(), 16);
    auto blank_spec = file(92, dir, u"   ");
    blank_spec.times[3] = 0;
    auto bad_spec = file(93, dir, u"bad.txt");
    bad_spec.times[3] = 0;
    bad_spec.real = 1u << 20;
    std::vector<uint8_t> forged = stale;
    for (const auto& e : {entry(blank_spec), entry(bad_spec)}) forged.insert(forged.end(), e.begin(), e.end());
    std::vector<uint8_t> behind_end = idxb::node({named(80, dir, u"kept.txt")}, {}, false);
    behind_end.insert(behind_end.end(), under_end.begin(), under_end.end());
    idxb::put32(behind_end, 4, uint32_t(behind_end.size() - under_end.size() + 16));
    idxb::put32(behind_end, 8, uint32_t(behind_end.size()));

    struct node_case {
        std::vector<uint8_t> node;
        bool in_use;
    };
    struct row {
        const char* what;
        std::vector<node_case> nodes;
        uint64_t dir_reference;
        bool scan_slack;
    };
    std::vector<row> rows = {
        {"case twins, a DOS name and a folder",
         {{idxb::node({named(80, dir, u"Alpha.txt"), named(82, dir, u"ALPHA.TXT"), entry(dos),
                       named(83, dir, u"Sub", 0x10000000), named(84, dir, u"Dir", 0x10)}),
           true}},
         0, false},
        {"keys repeated and out of order across nodes",
         {{idxb::node({named(80, dir, u"B.txt"), named(81, dir, u"D.txt"), named(82, dir, u"Z_.txt"),
                       named(83, dir, u"Za.txt")}),
           true},
          {idxb::node({named(90, dir, u"A.txt"), named(91, dir, u"C.txt"), named(92, dir, u"d.TXT"),
                       named(93, dir, u"d.txt")}),
           true},
          {idxb::node({named(95, dir, u"B.TXT"), named(96, dir, u"E.txt"), named(97, ref(63, 1), u"A.txt")}), true}},
         0, true},
        {"names alike in their first eight bytes",
         {{idxb::node({named(80, dir, u"abcdefghij"), named(81, dir, u"ABCDEFGH"), named(82, dir, u"abcdefghi"),
                       named(83, dir, u"abcdefgh"), named(84, dir, std::u16string(u"abcdefgh\0", 9)),
                       named(85, dir, u"abcdefg"), named(86, dir, u"ABCDEFGHIJ")}),
           true}},
         0, false},
        {"names past ASCII order by their UTF-8 bytes",
         {{idxb::node({named(80, dir, u"\u00e9t\u00e9"), named(81, dir, u"z.txt"), named(82, dir, u"\u00c9T\u00c9"),
                       named(83, dir, u"\U0001F600"), named(84, dir, u"~"), named(85, dir, u"")}),
           true}},
         0, false},
        {"parents of more than ten digits order by their text",
         {{idxb::node({named(80, ref(12345678901ull, 1), u"a"), named(81, ref(9999999999ull, 1), u"a"),
                       named(82, ref(5, 1), u"a"), named(83, ref(10000000000ull, 1), u"a"),
                       named(84, ref(99999999999ull, 1), u"b"), named(85, ref(1000000000ull, 1), u"a")}),
           true}},
         0, false},
        {"parents of ten digits or fewer order by value",
         {{idxb::node({named(80, ref(70, 1), u"b"), named(81, ref(6, 1), u"b"), named(82, ref(70, 1), u"a"),
                       named(83, ref(1u << 20, 1), u"a"), named(84, ref(6, 1), u"a")}),
           true}},
         0, false},
        {"an entry whose name is cut ends the walk",
         {{idxb::node({named(80, dir, u"first.txt"), cut_name, named(87, dir, u"after.txt")}), true}}, dir, true},
        {"an entry longer than a live one can be ends the walk",
         {{idxb::node({named(80, dir, u"first.txt"), long_entry, named(87, dir, u"after.txt")}), true}}, dir, true},
        {"stale and forged entries behind the live list",
         {{idxb::node({named(80, dir, u"live.txt")}, forged), true}}, dir, true},
        {"a stale key under the node's end header", {{behind_end, true}}, 0, true},
        {"the same slack unread without the scan", {{idxb::node({named(80, dir, u"live.txt")}, forged), true}}, dir,
         false},
        {"a free block: its listed entries and its slack",
         {{idxb::node({named(80, dir, u"a.txt"), named(81, dir, u"b.txt", 0x10000000)}, stale), false},
          {idxb::node({named(82, dir, u"c.txt")}), true}},
         dir, true},
        {"a free block without the scan", {{idxb::node({named(80, dir, u"a.txt")}, stale), false}}, dir, false},
    };
    // Noise: nodes of random bytes with plausible headers.
    std::srand(11);
    for (int round = 0; round < 60; ++round) {
        std::vector<uint8_t> n(4072);
        for (auto& b : n) b = uint8_t(std::rand());
        idxb::put32(n, 0, 16);
        idxb::put32(n, 4, uint32_t(std::rand() % 4200));
        rows.push_back({"noise", {{n, round % 3 != 0}}, round % 2 ? dir : 0, true});
    }
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        live_entries live;
        slack_entries slack;
        index_entry_maps maps(live, slack);
        index_entry_list list;
        for (const auto& n : r.nodes) {
            const bool mapped = walk_index_node(maps, r.dir_reference, n.node.data(), int32_t(n.node.size()), 512,
                                                r.scan_slack, n.in_use);
            EXPECT_EQ(walk_index_node(list, r.dir_reference, n.node.data(), int32_t(n.node.size()), 512, r.scan_slack,
                                      n.in_use),
                      mapped);
            // The map parsers are the same walk.
            if (n.in_use) {
                live_entries own_live;
                slack_entries own_slack;
                EXPECT_EQ(parse_index_entries(own_live, own_slack, r.dir_reference, n.node.data(),
                                              int32_t(n.node.size()), 512, r.scan_slack),
                          mapped);
            }
        }
        list.finish();
        entry_lists::expect_same(live, slack, list);
        // A list cleared and filled again holds the same.
        list.clear();
        for (const auto& n : r.nodes)
            walk_index_node(list, r.dir_reference, n.node.data(), int32_t(n.node.size()), 512, r.scan_slack, n.in_use);
        list.finish();
        entry_lists::expect_same(live, slack, list);
    }
}

// Asked, the list keeps the names of a key that differ in case alone (a
// case-sensitive folder's files), each spelling once, after the first met.
TEST(IndexEntries, EntryListKeepsCaseTwinsWhenAsked)
{
    const uint64_t dir = ref(64, 1);
    auto dos = file(81, dir, u"ALPHA~1.TXT");
    dos.name_space = 2;
    const auto first = idxb::node({entry(file(80, dir, u"Alpha.txt")), entry(file(82, dir, u"ALPHA.TXT")),
                                   entry(dos), entry(file(85, dir, u"beta"))});
    // A second node repeats two spellings (as a node met twice does) and
    // adds a third.
    const auto second = idxb::node({entry(file(82, dir, u"ALPHA.TXT")), entry(file(84, dir, u"alpha.txt")),
                                    entry(file(80, dir, u"Alpha.txt"))});
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        index_entry_list list;
        list.keep_case_twins(keep);
        for (const auto* n : {&first, &second})
            walk_index_node(list, dir, n->data(), int32_t(n->size()), 0, false, true);
        list.finish();
        std::vector<std::pair<uint64_t, std::string>> got;
        for (const auto& i : list.live()) got.emplace_back(i.reference, std::string(list.name(i)));
        std::vector<std::pair<uint64_t, std::string>> want = {{ref(80, 3), "Alpha.txt"}};
        if (keep) {
            want.emplace_back(ref(82, 3), "ALPHA.TXT");
            want.emplace_back(ref(84, 3), "alpha.txt");
        }
        want.emplace_back(ref(81, 3), "ALPHA~1.TXT");
        want.emplace_back(ref(85, 3), "beta");
        EXPECT_EQ(got, want);
    }
}

// A folder of many entries in many nodes: the list sorts them by radix and
// keeps the first of every repeated key, as the map does.
TEST(IndexEntries, EntryListOfAManyNodeFolder)
{
    const uint64_t dir = ref(64, 1);
    live_entries live;
    slack_entries slack;
    index_entry_maps maps(live, slack);
    index_entry_list list;
    std::srand(5);
    for (int node = 0; node < 40; ++node) {
        std::vector<std::vector<uint8_t>> entries;
        for (int k = 0; k < 30; ++k) {
            // Names that repeat across nodes, in both cases, some sharing a
            // long prefix.
            const int n = std::rand() % 500;
            std::string text = (n % 3 ? "$I" : "$r") + std::string(n % 7 ? "0000" : "000000000") + std::to_string(n);
            if (std::rand() % 4 == 0) text += ".TXT";
            const uint64_t parent = std::rand() % 8 == 0 ? ref(65, 1) : dir;
            auto s = file(100 + uint64_t(node * 30 + k), parent, std::u16string(text.begin(), text.end()));
            entries.push_back(entry(s));
        }
        const auto n = idxb::node(entries);
        walk_index_node(maps, dir, n.data(), int32_t(n.size()), 0, true, true);
        walk_index_node(list, dir, n.data(), int32_t(n.size()), 0, true, true);
    }
    list.finish();
    ASSERT_GT(live.size(), 100u);
    ASSERT_LT(live.size(), 1200u);
    entry_lists::expect_same(live, slack, list);
}

TEST(IndexChildren, StrictAndLenientWalks)
{
    std::vector<uint8_t> tail = entry(file(95, ref(64, 1), u"behind.txt"));
    auto node = idxb::node({entry(file(80, ref(64, 1), u"a")), entry(file(81, ref(64, 1), u"b"))}, tail);
    // Count the bytes behind the end entry into the total, as a damaged or
    // stale node can.
    idxb::put32(node, 4, uint32_t(node.size()));
    std::set<uint64_t> strict, lenient;
    EXPECT_TRUE(parse_index_node_children(strict, node.data(), int32_t(node.size()), false));
    EXPECT_EQ(strict, (std::set<uint64_t>{80, 81}));
    EXPECT_TRUE(parse_index_node_children(lenient, node.data(), int32_t(node.size()), true));
    EXPECT_EQ(lenient, (std::set<uint64_t>{80, 81, 95}));
}

TEST(IndexChildren, TotalMustBeOneToFourKilobytes)
{
    auto node = idxb::node({entry(file(80, ref(64, 1), u"a"))});
    node.resize(4200, 0);
    struct row {
        uint32_t total;
        bool ok;
    } rows[] = {{0, false}, {1, true}, {4096, true}, {4097, false}};
    for (const auto& r : rows) {
        idxb::put32(node, 4, r.total);
        std::set<uint64_t> c;
        EXPECT_EQ(parse_index_node_children(c, node.data(), int32_t(node.size()), false), r.ok) << r.total;
        if (r.total == 4096) {
            EXPECT_TRUE(c.empty());
        }
    }
}

TEST(IndexChildren, RootAndBlockForms)
{
    const auto node = idxb::node({entry(file(80, ref(64, 1), u"a")), entry(file(81, ref(64, 1), u"b"))});
    const auto root = idxb::root(node);
    std::set<uint64_t> c;
    EXPECT_TRUE(parse_index_root_children(c, root.data(), uint32_t(root.size())));
    EXPECT_EQ(c, (std::set<uint64_t>{80, 81}));
    EXPECT_FALSE(parse_index_root_children(c, root.data(), 20));
    const auto block = idxb::block(node);
    std::set<uint64_t> b;
    EXPECT_TRUE(parse_indx_block_children(b, block.data(), 4096, false));
    EXPECT_EQ(b, (std::set<uint64_t>{80, 81}));
}

// A strict walk counts a node whose header does not read, a node whose walk
// stops at an entry that fails its checks before the end entry (what came
// before that entry is still a child), an entry whose flags no file system
// sets and one longer than its key. Lenient walks count nothing.
TEST(IndexChildren, FaultsOfStrictWalksAreCounted)
{
    const auto a = entry(file(80, ref(64, 1), u"a")), b = entry(file(81, ref(64, 1), u"b"));
    const auto whole = idxb::node({a, b});
    const size_t second = 16 + a.size();
    auto patched = [&](size_t at, uint32_t value, int width) {
        auto n = whole;
        if (width == 2) idxb::put16(n, at, uint16_t(value));
        else if (width == 4) idxb::put32(n, at, value);
        else idxb::put64(n, at, value);
        return n;
    };
    struct row {
        const char* what;
        std::vector<uint8_t> node;
        bool lenient;
        bool ok;
        std::set<uint64_t> children;
        uint64_t nodes, entries;
    } rows[] = {
        {"whole", whole, false, true, {80, 81}, 0, 0},
        {"first entry of length 0", patched(16 + 8, 0, 2), false, true, {}, 0, 1},
        {"second entry of length 0", patched(second + 8, 0, 2), false, true, {80}, 0, 1},
        {"second entry longer than the node", patched(second + 8, 4000, 2), false, true, {80}, 0, 1},
        {"second entry naming record 0", patched(second, 0, 8), false, true, {80}, 0, 1},
        {"second entry flagged last before the index length", patched(second + 12, 2, 4), false, true, {80}, 0, 1},
        // Flags beyond has-subnode and last: a damaged entry, counted once
        // where it also ends the walk; the 16 bits after the flags are not
        // flags.
        {"second entry with a flag no file system sets", patched(second + 12, 4, 4), false, true, {80, 81}, 0, 1},
        {"second entry with every flag set", patched(second + 12, 0xFFFFFFFF, 4), false, true, {80}, 0, 1},
        {"end entry with a flag no file system sets", patched(second + b.size() + 12, 0x8002, 4), false, true,
         {80, 81}, 0, 1},
        {"bits past the flags' 16", patched(second + 12, 0x10000, 4), false, true, {80, 81}, 0, 0},
        // A length past what the key needs hides the entries it passes over,
        // though the walk then meets the end entry where it should.
        {"first entry's length over the second", patched(16 + 8, uint32_t(a.size() + b.size()), 2), false, true, {80},
         0, 1},
        {"lenient, first entry's length over the second", patched(16 + 8, uint32_t(a.size() + b.size()), 2), true,
         true, {80}, 0, 0},
        {"lenient, second entry with a flag no file system sets", patched(second + 12, 4, 4), true, true, {80, 81}, 0,
         0},
        {"index length ends before the second entry", patched(4, uint32_t(a.size()), 4), false, true, {80}, 0, 1},
        {"index length 0", patched(4, 0, 4), false, false, {}, 1, 0},
        {"first entry past the node", patched(0, 4000, 4), false, false, {}, 1, 0},
        {"lenient, first entry of length 0", patched(16 + 8, 0, 2), true, true, {}, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        index_children got;
        EXPECT_EQ(node_children(got, r.node.data(), int32_t(r.node.size()), r.lenient), r.ok);
        std::set<uint64_t> children;
        got.add_records_to(children);
        EXPECT_EQ(children, r.children);
        EXPECT_EQ(got.faults.nodes, r.nodes);
        EXPECT_EQ(got.faults.entries, r.entries);
        // The record-number form gives the same children and answer.
        std::set<uint64_t> plain;
        EXPECT_EQ(parse_index_node_children(plain, r.node.data(), int32_t(r.node.size()), r.lenient), r.ok);
        EXPECT_EQ(plain, r.children);
    }
    // Roots and blocks count the same, into one result; a root that indexes
    // no file names is a node that does not read.
    index_children got;
    auto root = idxb::root(patched(second + 8, 0, 2));
    EXPECT_TRUE(root_value_children(got, root.data(), uint32_t(root.size())));
    idxb::put32(root, 0, 0x80);
    EXPECT_FALSE(root_value_children(got, root.data(), uint32_t(root.size())));
    const auto block = idxb::block(patched(16 + 8, 0, 2));
    EXPECT_TRUE(indx_block_children(got, block.data(), 4096, false));
    std::set<uint64_t> children;
    got.add_records_to(children);
    EXPECT_EQ(children, (std::set<uint64_t>{80}));
    EXPECT_EQ(got.faults.nodes, 1u);
    EXPECT_EQ(got.faults.entries, 2u);
}

// The children walk and the entry walk hold entries to one limit, that of a
// name of 255 units: a node of names of 215 to 255 units reads whole in
// both, and an entry longer than that limit ends both walks at the same
// place, the children walk counting what it lost.
TEST(IndexChildren, EveryWalkTakesNamesOf255UnitsAndNoLonger)
{
    std::vector<std::vector<uint8_t>> entries;
    std::set<uint64_t> records;
    for (uint32_t units = 215; units <= 255; units += 8) {
        entries.push_back(entry(file(80 + units, ref(64, 1), std::u16string(units, u'n'))));
        records.insert(80 + units);
    }
    auto longest = file(79, ref(64, 1), std::u16string(255, u'l'));
    entries.insert(entries.begin() + 2, entry(longest));
    records.insert(79);
    for (const bool too_long : {false, true}) {
        SCOPED_TRACE(too_long ? "an entry 8 bytes past the limit" : "the longest entries");
        auto listed = entries;
        if (too_long) {
            listed[2].resize(k_file_name_entry_max + 8, 0);
            idxb::put16(listed[2], 8, uint16_t(listed[2].size()));
        }
        const auto node = idxb::node(listed);
        index_children got;
        ASSERT_TRUE(node_children(got, node.data(), int32_t(node.size()), false));
        live_entries live;
        slack_entries slack;
        ASSERT_TRUE(parse_index_entries(live, slack, ref(64, 1), node.data(), int32_t(node.size()), 0, false));
        std::set<uint64_t> children, lived;
        got.add_records_to(children);
        for (const auto& [key, e] : live) lived.insert(reference_record(e.file_reference()));
        EXPECT_EQ(children, lived);
        EXPECT_EQ(got.faults.nodes, 0u);
        if (too_long) {
            EXPECT_EQ(children, (std::set<uint64_t>{80 + 215, 80 + 223}));
            EXPECT_EQ(got.faults.entries, 1u);
        } else {
            EXPECT_EQ(children, records);
            EXPECT_EQ(got.faults.entries, 0u);
        }
    }
}

// Each child keeps the whole file reference its entry holds, so a reader can
// hold the entry's sequence number to the record's: one record named by two
// entries with two sequence numbers is two references.
TEST(IndexChildren, ReferencesKeepTheEntrysSequenceNumber)
{
    auto stale = file(81, ref(64, 1), u"b");
    stale.reference = ref(81, 7);
    auto again = file(81, ref(64, 1), u"c");
    const auto node = idxb::node({entry(file(80, ref(64, 1), u"a")), entry(stale), entry(again)});
    index_children got;
    ASSERT_TRUE(node_children(got, node.data(), int32_t(node.size()), false));
    EXPECT_EQ(got.children, (std::set<mft_inode_t>{mft_inode_t(3, 80), mft_inode_t(3, 81), mft_inode_t(7, 81)}));
    EXPECT_EQ(got.faults.nodes + got.faults.entries + got.faults.unread, 0u);
    std::set<uint64_t> records;
    EXPECT_TRUE(parse_index_node_children(records, node.data(), int32_t(node.size()), false));
    EXPECT_EQ(records, (std::set<uint64_t>{80, 81}));
}

// Entries that repeat another (same reference, folder and name) are counted
// once each, whether a reference has a few keys or the hundreds a forged
// index can give it (sorted by name then, not compared pair by pair).
TEST(IndexChildren, RepeatedEntriesCountedAmongFewAndManyKeys)
{
    struct repeat_case {
        const char* what;
        int names;   // distinct names of record 80
        int copies;  // entries naming each
        uint64_t repeated;
    };
    const repeat_case cases[] = {
        {"one name twice", 1, 2, 1},
        {"two names, one entry each", 2, 1, 0},
        {"sixteen keys, eight names twice", 8, 2, 8},
        {"120 names thrice", 120, 3, 240},
        {"300 names once", 300, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        index_children got;
        std::vector<std::vector<uint8_t>> entries;
        // Names spread over the nodes so that a name's copies are not met
        // side by side.
        for (int k = 0; k < c.copies; ++k)
            for (int n = 0; n < c.names; ++n) {
                const std::string text = "n" + std::to_string(n);
                entries.push_back(entry(file(80, ref(64, 1), std::u16string(text.begin(), text.end()))));
            }
        entries.push_back(entry(file(81, ref(64, 1), u"other")));
        for (size_t from = 0; from < entries.size(); from += 30) {
            const std::vector<std::vector<uint8_t>> part(entries.begin() + from,
                                                         entries.begin() + std::min(entries.size(), from + 30));
            const auto node = idxb::node(part);
            ASSERT_TRUE(node_children(got, node.data(), int32_t(node.size()), false));
        }
        got.sort_keys();
        EXPECT_EQ(got.faults.repeated, c.repeated);
        EXPECT_EQ(got.keys.size(), entries.size());
        const auto [first, last] = got.keys_of_record(80);
        EXPECT_EQ(size_t(last - first), entries.size() - 1);
    }
}

// Damaged nodes: every row must end quickly with the documented result and
// never read outside the node (the sanitizer build checks the reads).
TEST(IndexDamage, ByteBuiltNodes)
{
    const auto good = entry(file(80, ref(64, 1), u"good.txt"));
    struct row {
        const char* what;
        std::vector<uint8_t> node;
        bool entries_ok;
        size_t live;
        bool children_ok;
        size_t children;
    };
    std::vector<row> rows;
    {
        auto e = good;
        idxb::put16(e, 8, 0);
        rows.push_back({"entry length 0", idxb::node({e}), true, 0, true, 0});
    }
    {
        auto e = good;
        idxb::put16(e, 8, 8);
        rows.push_back({"entry length below a header", idxb::node({e}), true, 0, true, 0});
    }
    {
        auto n = idxb::node({good});
        idxb::put16(n, 16 + 8, 400);  // past the node's end
        rows.push_back({"length past the node", n, true, 0, true, 0});
    }
    {
        auto n = idxb::node({good});
        idxb::put32(n, 0, uint32_t(n.size() + 8));
        rows.push_back({"first entry outside", n, false, 0, false, 0});
    }
    {
        auto n = idxb::node({good});
        idxb::put32(n, 0, 0x80000000u);
        rows.push_back({"first entry offset negative", n, false, 0, false, 0});
    }
    {
        auto e = good;
        idxb::put16(e, 10, 300);  // key past the entry and the node
        rows.push_back({"key past the entry", idxb::node({e}), true, 0, true, 0});
    }
    {
        auto e = good;
        e[80] = 200;  // name past the node
        rows.push_back({"name past the node", idxb::node({e}), true, 0, true, 1});
    }
    {
        std::vector<uint8_t> n(8, 0);
        idxb::put32(n, 4, 100);
        rows.push_back({"header only", n, true, 0, true, 0});
    }
    for (auto& r : rows) {
        const auto start = std::chrono::steady_clock::now();
        live_entries live;
        slack_entries slack;
        EXPECT_EQ(parse_index_entries(live, slack, 0, r.node.data(), int32_t(r.node.size()), 0, true), r.entries_ok)
            << r.what;
        EXPECT_EQ(live.size(), r.live) << r.what;
        std::set<uint64_t> c;
        EXPECT_EQ(parse_index_node_children(c, r.node.data(), int32_t(r.node.size()), false), r.children_ok) << r.what;
        EXPECT_EQ(c.size(), r.children) << r.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << r.what;
    }
    live_entries live;
    slack_entries slack;
    EXPECT_FALSE(parse_index_entries(live, slack, 0, nullptr, 100, 0, true));
}

// A 4 KiB node of random bytes must never take long, whatever it holds.
TEST(IndexDamage, NoiseStaysBounded)
{
    std::srand(7);
    std::vector<uint8_t> n(4072);
    for (int round = 0; round < 200; ++round) {
        for (auto& b : n) b = uint8_t(std::rand());
        idxb::put32(n, 0, 16);
        idxb::put32(n, 4, uint32_t(std::rand() % 4200));
        live_entries live;
        slack_entries slack;
        parse_index_entries(live, slack, ref(64, 1), n.data(), int32_t(n.size()), 0, true);
        std::set<uint64_t> c;
        parse_index_node_children(c, n.data(), int32_t(n.size()), round % 2 == 0);
    }
    SUCCEED();
}
