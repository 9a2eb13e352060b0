// The record callback of the volume walks: which records a run keeps, which
// directories become recycle directories, and which contents stay.
#include <gtest/gtest.h>

#include "app/collect/trash_inodes.h"
#include "app/options/trash_options.h"
#include "ntfs/record_builder.h"

namespace {

_inode_attributes entry(const std::string& name, uint64_t parent, bool dir) {
    _inode_attributes e;
    e.name = name;
    e.is_dir = dir ? 1 : 0;
    e.parents.insert((uint64_t(1) << 48) | parent);
    return e;
}

}  // namespace

TEST(VolumeFilter, KeepsAndDropsByPlaceAndLookup) {
    struct row {
        const char* what;
        std::string name;
        uint64_t parent;
        bool dir;
        bool lookup;
        int32_t answer;
        bool recycle_dir;  // the record became a recycle directory
    };
    // Record 100 is a directory found through the index lookup; 36 is the
    // recycle root once it was met.
    const std::vector<row> rows = {
        // One UTF-16 unit is a name; only none is "no name read".
        {"no name", "", 36, false, false, -1, false},
        {"one-letter file in a recycle directory", "a", 36, false, true, 0, false},
        {"one-letter file anywhere, lookup off", "a", 700, false, false, 0, false},
        {"one-letter folder below a recycle directory", "x", 36, true, false, 0, true},
        {"two-byte name anywhere, lookup off", "ab", 700, false, false, 0, false},
        {"root in mixed case", "$ReCyClE.bIn", 5, true, false, 0, true},
        {"old root in lower case", "recycler", 5, true, true, 0, true},
        {"root name below the root", "$Recycle.Bin", 77, true, false, 0, false},
        {"other root-level directory, lookup on", "Users", 5, true, true, -1, false},
        {"other root-level directory, lookup off", "Users", 5, true, false, 0, false},
        {"directory below a looked-up one", "sub", 100, true, true, 0, true},
        {"directory deeper elsewhere", "docs", 700, true, true, 0, false},
        {"file in a looked-up directory", "$IABC123.txt", 100, false, true, 0, false},
        {"file elsewhere, lookup on", "notes.txt", 700, false, true, -1, false},
    };
    for (const row& r : rows) {
        trash_options o;
        o.m_recycle_dirs.emplace(36, 0);
        o.m_use_index_lookup = r.lookup ? 1 : 0;
        o.m_lookup_dirs.insert(100);
        _inode_attributes e = entry(r.name, r.parent, r.dir);
        EXPECT_EQ(trash_inode_filter(&o, e, 7, 200), r.answer) << r.what;
        EXPECT_EQ(o.m_recycle_dirs.count(200), r.recycle_dir ? 1u : 0u) << r.what;
    }
    _inode_attributes e = entry("ab", 5, false);
    EXPECT_EQ(trash_inode_filter(nullptr, e, 0, 1), -1);
}

// A payload of several names (hard links) keeps, of the names its record
// holds, the one in a recycle folder: the walk's last name (another folder's)
// would leave it unpaired. A file of one name keeps its own.
TEST(VolumeFilter, AFileOfSeveralNamesTakesItsNameInARecycleFolder) {
    recb::record r{80};
    r.resident(0x10, 0, u"", recb::std_info_value(1, 2, 3, 4));
    r.resident(0x30, 1, u"", recb::fn_value(36, u"$RLINKS0.txt", 1));
    r.resident(0x30, 2, u"", recb::fn_value(90, u"LINK00~1.TXT", 2));
    r.resident(0x30, 3, u"", recb::fn_value(90, u"link 000.txt", 1));
    trash_options o;
    o.m_recycle_dirs.emplace(36, 0);
    o.m_offered_record = r.b.data();
    o.m_record_size = static_cast<uint16_t>(r.b.size());
    _inode_attributes linked = entry("link 000.txt", 90, false);
    linked.parents.insert((uint64_t(1) << 48) | 36);
    EXPECT_EQ(trash_inode_filter(&o, linked, 7, 80), 0);
    EXPECT_EQ(linked.name, "$RLINKS0.txt");
    _inode_attributes single = entry("link 000.txt", 90, false);
    EXPECT_EQ(trash_inode_filter(&o, single, 7, 80), 0);
    EXPECT_EQ(single.name, "link 000.txt");
}

// Only index files are read again after the walk: every other record gives
// its resident contents back at once, so a walk over millions of small files
// does not hold them all.
TEST(VolumeFilter, OnlyIndexFilesKeepTheirContents) {
    for (const auto& [name, kept] : std::vector<std::pair<std::string, bool>>{
             {"$IABC123.txt", true}, {"$IABC123", true}, {"$IABC12", false}, {"INFO2", true}, {"$RABC123.txt", false},
             {"notes.txt", false}, {"$I1", false}, {"info2", false}}) {
        trash_options o;
        _inode_attributes e = entry(name, 40, false);
        e.file_data.assign(600, 'x');
        EXPECT_EQ(trash_inode_filter(&o, e, 0, 300), 0) << name;
        EXPECT_EQ(e.file_data.size(), kept ? 600u : 0u) << name;
        EXPECT_EQ(is_index_name(name), kept) << name;
    }
}

// One test of an index file's name on every step of a volume road: the
// walk's filter, the indexer and the pairing read the same names, in the
// case Windows writes them; another case is another file.
TEST(VolumeFilter, IndexNamesTakeOneCaseRule) {
    const std::vector<std::pair<std::string, index_name_kind>> names = {
        {"$IABC123.txt", index_name_kind::i_file}, {"$IABC123", index_name_kind::i_file},
        {"$iABC123.txt", index_name_kind::none},   {"$IABC12", index_name_kind::none},
        {"INFO2", index_name_kind::info2},          {"info2", index_name_kind::none},
        {"Info2", index_name_kind::none},           {"INFO2.bak", index_name_kind::none},
        {"INFO", index_name_kind::none},            {"", index_name_kind::none},
    };
    for (const auto& [name, kind] : names) {
        EXPECT_EQ(index_name_of(name), kind) << name;
        // With the lookup on, an INFO2 stays wherever it lies; a file of
        // another case stays only in a folder that can hold payloads.
        trash_options o;
        o.m_use_index_lookup = 1;
        o.m_lookup_dirs.insert(100);
        _inode_attributes e = entry(name, 700, false);
        EXPECT_EQ(trash_inode_filter(&o, e, 0, 300), kind == index_name_kind::info2 ? 0 : -1) << name;
    }
}

// What the live index entries name, kept for the checks after the walk: by
// number, each number with the first of its longest long names (a short
// alias only where no long name is indexed), and every name whole.
TEST(VolumeFilter, LiveItemsKeepEachNumbersLongestName) {
    _trash_inodes::indexed_items items;
    items.reserve(2);
    const std::string long_name(765, 'n');  // 255 units of three bytes each, at most
    items.add(90, "$RAB12~1.TXT", false, true, 41);
    items.add(70, "$IAB12CD.txt", false, false, 41);
    items.add(90, "$RAB12CD.txt", false, false, 41);
    items.add(90, "$RAB12CE.txt", false, false, 42);
    items.add(80, "S-1-5-21-1-1001", true, false, 36);
    items.add(60, "DOSNAME~1", false, true, 41);
    items.add(50, long_name, false, false, 41);
    items.add(100, "short.txt", false, false, 41);
    items.add(100, "longer-name.txt", false, false, 41);
    items.finish();
    struct row {
        uint64_t number;
        std::string name;
        bool is_dir, short_name;
        uint64_t folder;
    };
    const std::vector<row> expected = {
        {50, long_name, false, false, 41},
        {60, "DOSNAME~1", false, true, 41},
        {70, "$IAB12CD.txt", false, false, 41},
        {80, "S-1-5-21-1-1001", true, false, 36},
        {90, "$RAB12CD.txt", false, false, 41},
        {100, "longer-name.txt", false, false, 41},
    };
    ASSERT_EQ(size_t(items.end() - items.begin()), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const row& r = expected[i];
        const _trash_inodes::indexed_item& item = items.begin()[i];
        EXPECT_EQ(item.number, r.number);
        EXPECT_EQ(items.name(item), r.name) << r.number;
        EXPECT_EQ(item.is_dir != 0, r.is_dir) << r.number;
        EXPECT_EQ(item.short_name != 0, r.short_name) << r.number;
        EXPECT_EQ(item.folder, r.folder) << r.number;
        EXPECT_EQ(items.find(r.number), &item);
    }
    EXPECT_EQ(items.find(55), nullptr);
    items.clear();
    EXPECT_EQ(items.begin(), items.end());
    EXPECT_EQ(items.find(50), nullptr);
}
