// The inode record types as the run uses them, the run collection's payload
// index, host-file gathering and the pairing of records with payloads.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "app/app_test_util.h"
#include "app/collect/trash_inodes.h"
#include "app/options/trash_options.h"
#include "app/records/inode_facts.h"
#include "app/report/trash_report.h"
#include "disk/raw_disk_io.h"
#include "ntfs/inode_entries.h"
#include "support/test_support.h"

using namespace app_test;

namespace {

// Every test starts a fresh run: the indexer and report keep process-wide state.
class RunTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_trash_process_state();
        reset_trash_columns();
    }
};

// A volume-style run: the root directory "\$Recycle.Bin" (record 36) and one
// SID folder (record 40) below it.
struct volume_run {
    trash_options o;
    volume_run(const std::string& root_name = "$Recycle.Bin", const std::string& sid = "S-1-5-21-1-2-3-1001") {
        add(dir_entry(36, root_name, "[root]\\" + root_name + "\\", 5));
        o.m_root_index = 0;
        o.m_recycle_dirs.emplace(36, 0);
        add(dir_entry(40, sid, "[root]\\" + root_name + "\\" + sid + "\\", 36));
        o.m_recycle_dirs.emplace(40, 1);
    }
    uint64_t add(const _inode_attributes& e) {
        uint8_t existed = 0;
        return o.add_inode(e, existed);
    }
};

}  // namespace

// ---- inode record types -----------------------------------------------------------

TEST(InodeTypes, CopiesAreIndependent) {
    _inode_attributes a = file_entry(9, "x", 5);
    a.file_data = {1, 2, 3};
    a.si_times.set_times(1, 2, 3, 4, 1);
    a.data_runs.push_back({10, 10, 2, 0, 0});
    a.record_offset = 0x2000;
    _inode_attributes b = a;
    b.file_data[0] = 9;
    EXPECT_EQ(a.file_data[0], 1);
    EXPECT_EQ(b.parents, a.parents);
    EXPECT_EQ(b.si_times.stamp_c, 3u);
    EXPECT_EQ(b.data_runs.size(), 1u);
    EXPECT_EQ(b.record_offset, 0x2000u);
    // The facts copy leaves the file's bytes behind.
    _inode_attributes c;
    assign_facts(c, a);
    EXPECT_TRUE(c.file_data.empty());
    EXPECT_EQ(c.name, "x");
    EXPECT_EQ(c.record_offset, 0x2000u);
    // Taking the facts moves the path and runs over, and the rest as copied.
    a.full_path = "\\$Recycle.Bin\\S-1-5-21-1\\$RABC123.txt";
    _inode_attributes d;
    take_facts(d, a);
    EXPECT_EQ(d.full_path, "\\$Recycle.Bin\\S-1-5-21-1\\$RABC123.txt");
    EXPECT_EQ(d.data_runs.size(), 1u);
    EXPECT_TRUE(d.file_data.empty());
    EXPECT_EQ(d.name, "x");
    EXPECT_EQ(d.si_times.stamp_c, 3u);
    EXPECT_EQ(d.record_offset, 0x2000u);
    EXPECT_TRUE(a.full_path.empty());
    EXPECT_TRUE(a.data_runs.empty());
    EXPECT_EQ(a.name, "x");
    EXPECT_EQ(a.file_data, std::vector<uint8_t>({1, 2, 3}));
}

TEST(InodeTypes, DirectoryMapPrefersEntriesInUse) {
    for (int first_in_use = 0; first_in_use < 2; ++first_in_use) {
        _trash_inodes c;
        _inode_attributes a = dir_entry(40, "a", "", 5);
        a.sequence = 1;
        a.in_use = first_in_use;
        _inode_attributes b = dir_entry(40, "b", "", 5);
        b.sequence = 2;
        b.in_use = !first_in_use;
        uint8_t existed = 0;
        c.add_inode(a, existed);
        c.add_inode(b, existed);
        EXPECT_EQ(c.m_dir_map.at(40), first_in_use ? 0u : 1u);
    }
}

TEST(InodeTypes, SameReferenceKeepsFirstIndex) {
    _trash_inodes c;
    uint8_t existed = 0;
    const _inode_attributes e = file_entry(50, "x", 40);
    EXPECT_EQ(c.add_inode(e, existed), 0u);
    EXPECT_EQ(existed, 0);
    EXPECT_EQ(c.add_inode(e, existed), 0u);
    EXPECT_EQ(existed, 1);
    EXPECT_EQ(c.m_entries.size(), 1u);
    // Another sequence number is another reference under the same record.
    _inode_attributes other = e;
    other.sequence = 2;
    EXPECT_EQ(c.add_inode(other, existed), 1u);
    EXPECT_EQ(c.m_inode_map.count(50), 2u);
    EXPECT_EQ(c.m_ref_map.size(), 2u);
}

// ---- payload index ----------------------------------------------------------------

TEST_F(RunTest, PayloadNamesOnAVolume) {
    volume_run v;
    const uint64_t i_file = v.add(file_entry(60, "$IABC123.txt", 40));
    const uint64_t r_file = v.add(file_entry(61, "$RABC123.txt", 40));
    _inode_attributes folder = dir_entry(62, "$RXYZ", "", 40);
    const uint64_t r_dir = v.add(folder);
    v.o.m_entries[r_dir].full_path = "[root]\\$Recycle.Bin\\S-1-5-21-1-2-3-1001\\$RXYZ\\";
    const uint64_t in_dir = v.add(file_entry(63, "a.txt", 62));
    v.o.m_entries[in_dir].full_path = "[root]\\$Recycle.Bin\\S-1-5-21-1-2-3-1001\\$RXYZ\\a.txt";
    // A name of one letter is a name: filed under its payload, its path
    // built from its folder's.
    const uint64_t one_letter = v.add(file_entry(64, "b", 62));
    const uint64_t orphan = v.add(_inode_attributes());  // no parents
    v.o.m_entries[orphan].name = "$RNOPARENT";

    // The root, the SID folder and the payload folder below them.
    EXPECT_EQ(v.o.index_root_children(), 3);
    EXPECT_EQ(v.o.build_r_indexes(), 2);
    EXPECT_EQ(v.o.m_r_indexes.at("$rabc123.txt"), payload_indexes{r_file});
    EXPECT_EQ(v.o.m_r_indexes.at("$rxyz"), (payload_indexes{r_dir, in_dir, one_letter}));
    EXPECT_EQ(v.o.m_entries[one_letter].full_path, "[root]\\$Recycle.Bin\\S-1-5-21-1-2-3-1001\\$RXYZ\\b");
    EXPECT_EQ(v.o.m_entries[r_file].full_path, "[root]\\$Recycle.Bin\\S-1-5-21-1-2-3-1001\\$RABC123.txt");
    ASSERT_EQ(v.o.m_index_files.size(), 1u);
    EXPECT_EQ(v.o.m_index_files.begin()->second, i_file);
    EXPECT_EQ(v.o.m_payloads.size(), 4u);
}

// A file of several names (hard links) is one entry of one name; each other
// name where a payload may lie (a recycle folder's payload, a deleted
// folder's item) becomes an entry of its own, filed under its own payload
// name; a name elsewhere on the volume, or one that is the entry's own, adds
// none.
TEST_F(RunTest, EveryNameOfAFileOfSeveralIsFiled) {
    volume_run v;
    v.add(dir_entry(62, "$RFOLD", "[root]\\$Recycle.Bin\\S-1-5-21-1-2-3-1001\\$RFOLD\\", 40));
    v.add(dir_entry(50, "u", "[root]\\Users\\u\\", 49));
    _inode_attributes several = file_entry(70, "$RHL2.txt", 40);
    several.sequence = 3;
    several.data_size = 9;
    v.add(several);
    auto& links = v.o.m_links[mft_inode_t(3, 70).value];
    for (const auto& [parent, name] : std::vector<std::pair<uint64_t, std::string>>{
             {40, "$RHL1.txt"}, {40, "$RHL2.txt"}, {62, "inside.txt"}, {50, "elsewhere.txt"}})
        links.push_back({parent, name});
    // Another file of the same number, another sequence: not these names.
    v.add(file_entry(70, "$RNEW.txt", 40));
    EXPECT_EQ(v.o.index_root_children(), 3);
    EXPECT_EQ(v.o.build_r_indexes(), 4);
    const auto filed = [&](const std::string& name) {
        std::vector<std::pair<uint64_t, std::string>> out;
        for (const uint64_t i : v.o.m_r_indexes.at(name))
            out.emplace_back(v.o.m_entries[i].inode, v.o.m_entries[i].full_path);
        return out;
    };
    const std::string sid = "[root]\\$Recycle.Bin\\S-1-5-21-1-2-3-1001\\";
    using named = std::vector<std::pair<uint64_t, std::string>>;
    EXPECT_EQ(filed("$rhl1.txt"), (named{{70, sid + "$RHL1.txt"}}));
    EXPECT_EQ(filed("$rhl2.txt"), (named{{70, sid + "$RHL2.txt"}}));
    EXPECT_EQ(filed("$rfold"), (named{{62, sid + "$RFOLD\\"}, {70, sid + "$RFOLD\\inside.txt"}}));
    EXPECT_EQ(filed("$rnew.txt"), (named{{70, sid + "$RNEW.txt"}}));
    // Each entry of a name keeps the file's facts.
    for (const uint64_t i : v.o.m_r_indexes.at("$rhl1.txt")) EXPECT_EQ(v.o.m_entries[i].data_size, 9u);
}

// An extension record walked by itself holds a $FILE_NAME of its base (a
// file of many streams or names): the base, which took it in, is the one
// item; an extension record whose base is not in the run, or did not take
// it in, keeps its place.
TEST_F(RunTest, ExtensionRecordsOfABaseInTheRunAreNoItemsOfTheirOwn) {
    volume_run v;
    // The bases took their extension records in (90 and 91).
    _inode_attributes r_entry = file_entry(61, "$RABC123.txt", 40);
    r_entry.related_records.insert(90);
    _inode_attributes i_entry = file_entry(64, "$IABC123.txt", 40);
    i_entry.related_records.insert(91);
    const uint64_t base = v.add(r_entry);
    const uint64_t i_base = v.add(i_entry);
    for (const uint64_t record : {uint64_t(90), uint64_t(91)}) {
        _inode_attributes extension = file_entry(record, record == 90 ? "$RABC123.txt" : "$IABC123.txt", 40);
        extension.is_base = 0;
        extension.related_records.insert(record == 90 ? 61 : 64);
        v.add(extension);
    }
    _inode_attributes lone = file_entry(92, "$RLONE00.txt", 40);
    lone.is_base = 0;
    lone.related_records.insert(70);
    const uint64_t lone_index = v.add(lone);
    // A base reference the damage set, to a base that never took it in.
    _inode_attributes claimed = file_entry(93, "$RCLAIM0.txt", 40);
    claimed.is_base = 0;
    claimed.related_records.insert(61);
    const uint64_t claimed_index = v.add(claimed);
    v.o.index_root_children();
    v.o.build_r_indexes();
    EXPECT_EQ(v.o.m_r_indexes.at("$rabc123.txt"), payload_indexes{base});
    EXPECT_EQ(v.o.m_r_indexes.at("$rlone00.txt"), payload_indexes{lone_index});
    EXPECT_EQ(v.o.m_r_indexes.at("$rclaim0.txt"), payload_indexes{claimed_index});
    ASSERT_EQ(v.o.m_index_files.size(), 1u);
    EXPECT_EQ(v.o.m_index_files.begin()->second, i_base);
}

// Indexing the whole collection finds the marks a folder's payloads share
// once for the folder; it files every entry, in order, as indexing each
// entry by itself does, whatever the paths of the folders hold.
TEST_F(RunTest, IndexingTheCollectionFilesAsEachEntryByItself) {
    const std::string sid = "[root]\\$Recycle.Bin\\S-1-5-21-1-2-3-1001";
    struct scene {
        const char* what;
        std::function<void(volume_run&)> add;
    };
    const scene scenes[] = {
        {"payloads of one folder, its path with and without the last separator",
         [&](volume_run& v) {
             for (int i = 0; i < 5; ++i) v.add(file_entry(60 + uint64_t(i), "$RA" + std::to_string(i) + ".txt", 40));
             v.add(file_entry(70, "$IA0.txt", 40));
             v.add(dir_entry(41, "S-1-5-21-9", sid.substr(0, sid.size() - 4) + "9", 36));
             v.o.m_recycle_dirs.emplace(41, v.o.m_entries.size() - 1);
             v.add(file_entry(71, "$RB0.txt", 41));
             v.add(file_entry(72, "$rB1.TXT", 41));
             v.add(file_entry(73, "$RA0.txt", 40));
         }},
        {"below a payload folder: the mark in the folder's own path",
         [&](volume_run& v) {
             v.add(dir_entry(62, "$RXYZ", sid + "\\$RXYZ", 40));
             v.add(file_entry(63, "a.txt", 62));
             v.add(file_entry(64, "$Rb.txt", 62));
             v.add(dir_entry(65, "sub", sid + "\\$RXYZ\\sub\\", 62));
             v.add(file_entry(66, "c", 65));
         }},
        {"a folder filed after some of its entries, its path made on the way",
         [&](volume_run& v) {
             v.add(file_entry(63, "early.txt", 62));
             v.add(dir_entry(62, "$RDIR", "", 40));
             v.add(file_entry(64, "late.txt", 62));
             v.add(file_entry(65, "later.txt", 62));
         }},
        {"a marker or a mark that begins across the separator",
         [&](volume_run& v) {
             v.add(dir_entry(50, "other", "[root]\\other", 5));
             v.add(file_entry(51, "$Recycle.Bin", 50));
             v.add(dir_entry(52, "x", "[root]\\other\\$Recycle.Bin\\x\\", 50));
             v.add(file_entry(53, "$RX.txt", 52));
             v.add(dir_entry(54, "tail$", sid + "\\tail\\", 40));
             v.add(file_entry(55, "$R", 54));
             v.add(file_entry(56, "R", 54));
         }},
        {"entries whose paths the walk gave, and entries of no folder",
         [&](volume_run& v) {
             _inode_attributes given = file_entry(60, "$RGIVEN.txt", 40);
             given.full_path = sid + "\\$RGIVEN.txt\\inner";
             v.add(given);
             v.add(file_entry(61, "$RNOFOLDER.txt", 99));
             _inode_attributes corrupted = file_entry(62, "$RLOOP.txt", 40);
             corrupted.full_path = "<path corrupted>\\$RLOOP.txt";
             v.add(corrupted);
             v.add(file_entry(63, "$RAFTER.txt", 40));
         }},
    };
    for (const scene& sc : scenes) {
        for (const char* root : {"$Recycle.Bin", "RECYCLER"}) {
            SCOPED_TRACE(std::string(sc.what) + " / " + root);
            auto run = [&](bool whole) {
                reset_trash_process_state();
                auto v = std::make_unique<volume_run>(root, "S-1-5-21-1-2-3-1001");
                if (std::string(root) == "RECYCLER") {
                    // An upgraded volume holds both roots: a second marker.
                    v->add(dir_entry(37, "$Recycle.Bin", "[root]\\$Recycle.Bin\\", 5));
                    v->o.m_recycle_dirs.emplace(37, v->o.m_entries.size() - 1);
                    v->add(file_entry(80, "Dc5.txt", 40));
                }
                sc.add(*v);
                v->o.index_root_children();
                if (whole) {
                    v->o.build_r_indexes();
                } else {
                    for (uint64_t i = 0; i < v->o.m_entries.size(); ++i) v->o.index_inode(i);
                }
                return v;
            };
            const auto whole = run(true);
            const auto each = run(false);
            auto sorted = [](const auto& names) {
                return std::map<std::string, payload_indexes>(names.begin(), names.end());
            };
            EXPECT_FALSE(whole->o.m_r_indexes.empty());
            EXPECT_EQ(sorted(whole->o.m_r_indexes), sorted(each->o.m_r_indexes));
            EXPECT_EQ(whole->o.m_payloads, each->o.m_payloads);
            EXPECT_EQ(whole->o.m_index_files, each->o.m_index_files);
            ASSERT_EQ(whole->o.m_entries.size(), each->o.m_entries.size());
            for (size_t i = 0; i < whole->o.m_entries.size(); ++i)
                EXPECT_EQ(whole->o.m_entries[i].full_path, each->o.m_entries[i].full_path) << i;
        }
    }
}

TEST_F(RunTest, IndexFileNames) {
    volume_run v;
    const uint64_t info2 = v.add(file_entry(70, "INFO2", 40));
    v.add(file_entry(71, "info2", 40));
    v.add(file_entry(72, "$I1.txt", 40));
    const uint64_t long_i = v.add(file_entry(73, "$IAB12C.txt", 40));
    v.o.build_r_indexes();
    std::vector<uint64_t> index_files;
    for (const auto& f : v.o.m_index_files) index_files.push_back(f.second);
    EXPECT_EQ(index_files, (std::vector<uint64_t>{info2, long_i}));
    // The other two are payload candidates, but hold no payload marker.
    EXPECT_TRUE(v.o.m_r_indexes.empty());
}

TEST_F(RunTest, OlderLayoutPayloads) {
    volume_run v("RECYCLER");
    const uint64_t d = v.add(file_entry(80, "Dc5.txt", 40));
    v.add(file_entry(81, "$RABC.txt", 40));
    v.o.build_r_indexes();
    ASSERT_EQ(v.o.m_r_indexes.size(), 1u);
    EXPECT_EQ(v.o.m_r_indexes.at("dc5.txt"), payload_indexes{d});
}

TEST_F(RunTest, LowerCaseRecyclerIsNotTheOlderLayout) {
    volume_run v("recycler");
    v.add(file_entry(80, "Dc5.txt", 40));
    const uint64_t r = v.add(file_entry(81, "$RABC.txt", 40));
    v.o.build_r_indexes();
    ASSERT_EQ(v.o.m_r_indexes.size(), 1u);
    EXPECT_EQ(v.o.m_r_indexes.at("$rabc.txt"), payload_indexes{r});
}

TEST_F(RunTest, WithoutARootOnlyIndexFilesAreFiled) {
    trash_options o;
    uint8_t existed = 0;
    o.add_inode(file_entry(70, "INFO2", 40), existed);
    o.add_inode(file_entry(71, "$IABCDEF.txt", 40), existed);
    o.add_inode(file_entry(72, "$RABCDEF.txt", 40), existed);
    _inode_attributes no_parent;
    no_parent.inode = 73;
    no_parent.name = "$IGHIJKL.txt";
    o.add_inode(no_parent, existed);
    EXPECT_EQ(o.index_root_children(), 0);
    EXPECT_EQ(o.build_r_indexes(), 0);
    EXPECT_EQ(o.m_index_files.size(), 2u);
    EXPECT_TRUE(o.m_payloads.empty());
}

TEST_F(RunTest, AddRIndexFoldsNames) {
    trash_options o;
    std::string empty;
    o.add_r_index(empty, 1);
    EXPECT_TRUE(o.m_r_indexes.empty());
    std::string a = "$RA.txt", b = "$ra.TXT";
    o.add_r_index(a, 4);
    o.add_r_index(b, 7);
    EXPECT_EQ(a, "$ra.txt");
    EXPECT_EQ(o.m_r_indexes.at("$ra.txt"), (payload_indexes{4, 7}));
}

// ---- host files -------------------------------------------------------------------

TEST_F(RunTest, HostPathsInAFileList) {
    vok_test::temp_dir tmp;
    const std::string i_file = tmp.write("$Recycle.Bin/S-1-5-21-1/$IABC.txt", make_i_v2("C:\\a"));
    const std::string r_file = tmp.write("$Recycle.Bin/S-1-5-21-1/$RABC.txt", "payload");
    const std::string ini = tmp.write("$Recycle.Bin/S-1-5-21-1/desktop.ini", "x");
    trash_options o;
    // An index file and the payloads are kept apart from the entries, each
    // at its place in its own store.
    const uint64_t i_place = o.add_file_path(i_file, 0);
    EXPECT_EQ(i_place, host_index_bit | 0);
    EXPECT_EQ(o.add_file_path(r_file, 0), host_payload_bit | 0);
    // Below "$Recycle.Bin" its "$R" makes the settings file a payload, without a name.
    EXPECT_EQ(o.add_file_path(ini, 0), host_payload_bit | 1);
    // Outside a recycle folder a name that is neither is nothing at all.
    EXPECT_EQ(o.add_file_path(tmp.path() + "/S-1-5-21-1/notes.txt", 0), no_index);
    EXPECT_EQ(o.add_file_path("", 0), no_index);

    EXPECT_TRUE(o.m_entries.empty());
    std::string_view name;
    const std::string* path = nullptr;
    ASSERT_TRUE(o.index_file_texts(i_place, name, path));
    EXPECT_EQ(name, "$IABC.txt");
    EXPECT_EQ(*path, i_file);
    ASSERT_EQ(o.m_host_index_files.size(), 1u);
    EXPECT_EQ(o.m_host_index_files[0]->file_data, make_i_v2("C:\\a"));
    // Their stores are their lists: the maps of the entries list neither.
    EXPECT_TRUE(o.m_index_files.empty());
    EXPECT_TRUE(o.m_payloads.empty());
    EXPECT_EQ(o.index_file_count(), 1u);
    EXPECT_TRUE(o.host_road());
    EXPECT_EQ(o.m_r_indexes.size(), 1u);
    EXPECT_EQ(o.m_r_indexes.at("$rabc.txt"), payload_indexes{host_payload_bit | 0});
    ASSERT_EQ(o.m_host_payloads.size(), 2u);
    EXPECT_EQ(o.m_host_payloads[0]->name, "$RABC.txt");
    EXPECT_EQ(o.m_host_payloads[0]->full_path, r_file);
    EXPECT_EQ(o.m_host_payloads[0]->data_size, 7u);
    EXPECT_NE(o.m_host_payloads[0]->si_times.stamp_m, 0u);
    EXPECT_EQ(o.m_host_payloads[0]->si_times.stamp_c, 0u);
    EXPECT_NE(o.m_host_payloads[0]->si_times.stamp_b, 0u);
    EXPECT_EQ(o.m_host_payloads[1]->data_size, 0u);
    EXPECT_EQ(o.m_host_payloads[1]->si_times.stamp_m, 0u);
    // Nothing else of a record is made up for them.
    EXPECT_EQ(o.m_host_payloads[0]->inode, 0u);
    EXPECT_EQ(o.m_host_payloads[0]->has_parent, 0u);
    EXPECT_TRUE(o.m_host_payloads[0]->tag.empty());
}

TEST_F(RunTest, HostIndexFileRightBelowTheRoot) {
    // One leading separator: the name is what follows it.
    for (const char* path : {"/$IABC.txt", "\\$IABC.txt"}) {
        trash_options o;
        const uint64_t place = o.add_file_path(path, 0);
        EXPECT_EQ(place, host_index_bit | 0) << path;
        std::string_view name;
        const std::string* kept = nullptr;
        ASSERT_TRUE(o.index_file_texts(place, name, kept)) << path;
        EXPECT_EQ(name, "$IABC.txt") << path;
        EXPECT_EQ(*kept, path);
        EXPECT_EQ(o.index_file_count(), 1u) << path;
    }
}

TEST_F(RunTest, HostNamesHoldingInfo2) {
    vok_test::temp_dir tmp;
    trash_options o;
    const std::string named = tmp.write("old_INFO2.bak", "x");
    EXPECT_EQ(o.add_file_path(named, 0), host_index_bit | 0);
    EXPECT_EQ(o.index_file_count(), 1u);
}

TEST_F(RunTest, HostFolderWalk) {
    // As a walk of "X/$Recycle.Bin" hands them: the folder itself, the SID
    // folder, a payload folder with a file, an index file.
    trash_options o;
    const std::string base = "/ev/$Recycle.Bin";
    EXPECT_EQ(o.add_file_path(base, 1), no_index);  // the walked folder is not stored
    const uint64_t root = o.add_file_path(base + "/S-1-5-21-9/", 1);
    ASSERT_NE(root, no_index);
    EXPECT_EQ(o.m_root_index, root);
    EXPECT_EQ(o.m_entries[root].name, ".");
    const uint64_t folder = o.add_file_path(base + "/S-1-5-21-9/$RXYZ/", 1);
    const uint64_t inside = o.add_file_path(base + "/S-1-5-21-9/$RXYZ/a.txt", 0);
    o.add_file_path(base + "/S-1-5-21-9/$IXYZ", 0);
    EXPECT_EQ(o.m_r_indexes.at("$rxyz"), (payload_indexes{folder, inside}));
    // The first directory stored stays the one under the host key.
    EXPECT_EQ(o.m_recycle_dirs.size(), 1u);
    EXPECT_EQ(o.m_recycle_dirs.at(host_file_key), root);
    EXPECT_EQ(o.index_file_count(), 1u);
}

TEST_F(RunTest, OlderFolderWalkStoresIndexFilesOnly) {
    trash_options o;
    const std::string base = "/ev/RECYCLER";
    o.add_file_path(base, 1);
    o.add_file_path(base + "/S-1-5-21-9", 1);
    EXPECT_EQ(o.add_file_path(base + "/S-1-5-21-9/Dc1.txt", 0), no_index);
    EXPECT_NE(o.add_file_path(base + "/S-1-5-21-9/INFO2", 0), no_index);
    EXPECT_EQ(o.index_file_count(), 1u);
    EXPECT_TRUE(o.m_payloads.empty());
}

// ---- pairing ----------------------------------------------------------------------

namespace {

// A host-style run with index files and payloads given directly.
struct pairing_run {
    trash_options o;
    std::ostringstream out;
    uint64_t index_file(const std::string& path, const bytes& data) {
        _inode_attributes e;
        e.full_path = path;
        e.name = path.substr(path.find_last_of("\\/") + 1);
        e.file_data = data;
        o.m_entries.push_back(e);
        o.m_index_files.emplace(host_file_key, o.m_entries.size() - 1);
        return o.m_entries.size() - 1;
    }
    uint64_t payload(const std::string& name, const std::string& path, uint64_t size = 0) {
        _inode_attributes e;
        e.full_path = path;
        e.name = path.substr(path.find_last_of("\\/") + 1);
        if (e.name.empty()) e.name = ".";
        e.data_size = size;
        o.m_entries.push_back(e);
        std::string n = name;
        o.add_r_index(n, o.m_entries.size() - 1);
        return o.m_entries.size() - 1;
    }
    std::vector<std::pair<std::string, trash_entry>> rows() {
        o.process_and_report(out, 0, o);
        return {o.m_results.begin(), o.m_results.end()};
    }
};

}  // namespace

TEST_F(RunTest, IndexFileKeyAndSid) {
    pairing_run p;
    p.index_file("/x/S-1-5-21-1-2-3-1001/$IABC123.txt", make_i_v2("C:\\a.txt"));
    const auto rows = p.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].first, "S-1-5-21-1-2-3-1001/$IABC123.txt");
    EXPECT_EQ(rows[0].second.user_sid, "S-1-5-21-1-2-3-1001");
    EXPECT_EQ(rows[0].second.resolved, 0);
    EXPECT_EQ(rows[0].second.payload_inode.full_path, "/x/S-1-5-21-1-2-3-1001/$IABC123.txt");
    // It names its index file, whose bytes a row has no place for.
    EXPECT_EQ(rows[0].second.payload_inode.name, "$IABC123.txt");
    EXPECT_TRUE(p.o.m_records.empty());
}

TEST_F(RunTest, PathsWithFewSeparatorsKeepTheirRow) {
    for (const std::string path : {"$IABC123.txt", "/$IABC123.txt"}) {
        reset_trash_columns();
        pairing_run p;
        _inode_attributes e;
        e.full_path = path;
        e.name = "$IABC123.txt";
        e.file_data = make_i_v2("C:\\a.txt");
        p.o.m_entries.push_back(e);
        p.o.m_index_files.emplace(host_file_key, 0);
        const auto rows = p.rows();
        ASSERT_EQ(rows.size(), 1u) << path;
        EXPECT_EQ(rows[0].first, path);
        EXPECT_EQ(rows[0].second.user_sid, "");
    }
}

TEST_F(RunTest, Info2PayloadNames) {
    struct row {
        uint32_t drive, rec;
        std::string path, name, bare;
    } rows[] = {
        {2, 5, "C:\\Docs\\Report.DOC", "dc5.doc", "dc5"},
        {2, 5, "C:\\Docs.old\\Report", "dc5", ""},
        {0, 5, "A:\\x.txt", "da5.txt", "da5"},
        {3, 12, "D:/unix/style.tar.GZ", "dd12.gz", "dd12"},
    };
    for (const row& r : rows) {
        trash_entry e;
        e.drive_num = r.drive;
        e.rec_num = r.rec;
        e.path = r.path;
        std::string bare;
        EXPECT_EQ(info2_payload_name(e, bare), r.name) << r.path;
        EXPECT_EQ(bare, r.bare) << r.path;
    }
    EXPECT_EQ(i_payload_name("$IABC123.txt"), "$rabc123.txt");
}

TEST_F(RunTest, Info2RecordsPairByDriveAndNumber) {
    pairing_run p;
    info2_rec a;
    a.wide_path = "C:\\Docs\\Report.DOC";
    a.rec_num = 5;
    info2_rec b = a;  // builds the same payload name
    info2_rec c;
    c.wide_path = "C:\\Docs.old\\Report";
    c.rec_num = 6;
    p.index_file("/ev/RECYCLER/S-1-5-21-1/INFO2", make_info2({a, b, c}));
    const uint64_t doc = p.payload("dc5.doc", "/ev/RECYCLER/S-1-5-21-1/Dc5.doc", 300);
    const uint64_t bare = p.payload("dc6", "/ev/RECYCLER/S-1-5-21-1/Dc6", 400);
    const auto rows = p.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].second.resolved, 1);
    EXPECT_EQ(rows[0].second.payload_inode.full_path, "/ev/RECYCLER/S-1-5-21-1/Dc5.doc");
    EXPECT_EQ(rows[0].second.payload_inode.data_size, p.o.m_entries[doc].data_size);
    EXPECT_EQ(rows[0].second.shown_sub_path(), "C:\\Docs\\Report.DOC");
    EXPECT_EQ(rows[1].second.resolved, 0);  // the name was used up
    EXPECT_EQ(rows[2].second.resolved, 1);
    EXPECT_EQ(rows[2].second.payload_inode.full_path, "/ev/RECYCLER/S-1-5-21-1/Dc6");
    EXPECT_EQ(rows[2].second.payload_inode.data_size, p.o.m_entries[bare].data_size);
    EXPECT_TRUE(p.o.m_r_indexes.empty());
}

// Payloads that no record claims and no SID folder holds share one key:
// their rows come in the order of their names, whatever order the names
// were filed in, and the entries of one name in the order they were met.
TEST_F(RunTest, UnclaimedPayloadsComeInNameOrder) {
    pairing_run p;
    p.payload("$rzz.txt", "/ev/$Recycle.Bin/$RZZ.txt");
    p.payload("$rab", "/ev/$Recycle.Bin/$RAB");
    p.payload("$rmm.txt", "/ev/$Recycle.Bin/$RMM.txt");
    p.payload("$rab", "/ev/$Recycle.Bin/$RAB/inner.txt");
    p.payload("d", "/ev/$Recycle.Bin/D");
    const auto rows = p.rows();
    const std::vector<std::string> expected = {"/ev/$Recycle.Bin/$RAB", "/ev/$Recycle.Bin/$RAB/inner.txt",
                                               "/ev/$Recycle.Bin/$RMM.txt", "/ev/$Recycle.Bin/$RZZ.txt",
                                               "/ev/$Recycle.Bin/D"};
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].first, "") << i;
        EXPECT_EQ(rows[i].second.path, expected[i]) << i;
    }
}

TEST_F(RunTest, DeletedFolderRows) {
    pairing_run p;
    p.index_file("/ev/S-1-5-21-1/$IXYZ", make_i_v2("C:\\Users\\x\\Proj"));
    p.payload("$rxyz", "/ev/S-1-5-21-1/$RXYZ\\");
    p.payload("$rxyz", "/ev/S-1-5-21-1/$RXYZ\\a.txt");
    p.payload("$rxyz", "/ev/S-1-5-21-1/$RXYZ");
    const auto rows = p.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].second.shown_sub_path(), "C:\\Users\\x\\Proj\\");
    EXPECT_EQ(rows[1].second.shown_sub_path(), "C:\\Users\\x\\Proj\\a.txt");
    EXPECT_EQ(rows[2].second.shown_sub_path(), "C:\\Users\\x\\Proj");
    for (const auto& r : rows) EXPECT_EQ(r.first, "S-1-5-21-1/$IXYZ");
    // The folder's own row shows its path: a row holds it once.
    EXPECT_EQ(rows[2].second.sub_path_is_path, 1);
    EXPECT_TRUE(rows[2].second.sub_path.empty());
    EXPECT_EQ(rows[1].second.sub_path_is_path, 0);
}

TEST_F(RunTest, UnpairedPayloadRows) {
    pairing_run p;
    p.index_file("/ev/S-1-5-21-1/$IB", make_i_v1("C:\\b"));
    p.index_file("/ev/S-1-5-21-1/$IA", make_i_v2("C:\\a"));
    p.payload("$rxyz", "/ev/$Recycle.Bin/S-1-5-21-1/$RXYZ\\sub\\a.txt", 9);
    p.payload("$rnosid", "/ev/elsewhere/$RNOSID", 5);
    p.payload("$rend", "/ev/S-1-5-21-7", 1);
    p.o.m_source_label = "files from stdin";
    const auto rows = p.rows();
    ASSERT_EQ(rows.size(), 5u);
    // No "S-1-5-" component: the empty key, listed first.
    EXPECT_EQ(rows[0].first, "");
    EXPECT_EQ(rows[0].second.user_sid, "");
    EXPECT_EQ(rows[0].second.shown_sub_path(), "");
    EXPECT_EQ(rows[0].second.path, "/ev/elsewhere/$RNOSID");
    // The version of the row with the smallest key ($IA, version 2).
    EXPECT_EQ(rows[0].second.version, 2u);
    EXPECT_EQ(rows[1].first, "S-1-5-21-1/$IA");
    EXPECT_EQ(rows[2].first, "S-1-5-21-1/$IB");
    EXPECT_EQ(rows[3].first, "S-1-5-21-1/$RXYZ");
    EXPECT_EQ(rows[3].second.user_sid, "S-1-5-21-1");
    EXPECT_EQ(rows[3].second.shown_sub_path(), "<unk path - $RXYZ>\\sub\\a.txt");
    EXPECT_EQ(rows[3].second.size, 9u);
    EXPECT_EQ(rows[3].second.deleted_time, 0u);
    EXPECT_EQ(rows[3].second.other_info, "files from stdin");
    EXPECT_EQ(rows[3].second.resolved, 1);
    EXPECT_EQ(rows[4].first, "S-1-5-21-7");
    EXPECT_EQ(rows[4].second.shown_sub_path(), "<unk path - >");
}

// A SID folder is a folder whose whole name is a SID: local and domain
// accounts (S-1-5-21-...), Entra ID ones (S-1-12-1-...), any authority.
TEST(SidFolders, WholeNamesOfNumbers) {
    struct row {
        std::string path;
        std::string sid;  // empty: none
    };
    const std::vector<row> rows = {
        {"/ev/$Recycle.Bin/S-1-5-21-1-2-3-1001/$RA", "S-1-5-21-1-2-3-1001"},
        {"\\$Recycle.Bin\\S-1-12-1-1111111111-2222222222-3333333333-4444444444\\$RA",
         "S-1-12-1-1111111111-2222222222-3333333333-4444444444"},
        {"C:\\$Recycle.Bin/S-1-5-18/$RA", "S-1-5-18"},
        {"/ev/s-1-5-21-7", "s-1-5-21-7"},
        // Not a whole name of numbers: passed over for the next.
        {"/ev/xS-1-5-21-1/S-1-5-21-2/$RA", "S-1-5-21-2"},
        {"/ev/S-1-5-21-1.old/$RA", ""},
        {"/ev/S-1-5--21/$RA", ""},
        {"/ev/S-1-5-/$RA", ""},
        {"/ev/S-1-/$RA", ""},
        {"/ev/S-2-5-21/$RA", ""},
        {"", ""},
    };
    for (const row& r : rows) {
        size_t end = 0;
        const size_t at = find_sid_folder(r.path, end);
        if (r.sid.empty()) {
            EXPECT_EQ(at, std::string::npos) << r.path;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << r.path;
        EXPECT_EQ(r.path.substr(at, end - at), r.sid);
    }
}

// An Entra ID account's unpaired payload is said by its name and SID, as a
// local account's is.
TEST_F(RunTest, UnpairedPayloadOfAnEntraIdAccount) {
    pairing_run p;
    p.payload("$rzz99zz.docx", "/ev/$RECYCLE.BIN/S-1-12-1-11-22-33-44/$RZZ99ZZ.docx", 6);
    const auto rows = p.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].first, "S-1-12-1-11-22-33-44/$RZZ99ZZ.docx");
    EXPECT_EQ(rows[0].second.user_sid, "S-1-12-1-11-22-33-44");
    EXPECT_EQ(rows[0].second.shown_sub_path(), "<unk path - $RZZ99ZZ.docx>");
}

// A folder's SID is one text for all its rows, however each row was filed
// (a $I file's, each record of an INFO2, an unpaired payload): the rows hold
// the one copy, and a row of no folder holds none. The road's label, which
// unpaired payloads show, is one copy too.
TEST_F(RunTest, RowsOfAFolderShareOneSidText) {
    pairing_run p;
    p.o.m_source_label = "files from stdin";
    p.index_file("/ev/S-1-5-21-1/$IA", make_i_v2("C:\\a"));
    p.index_file("/ev/S-1-5-21-1/$IB", make_i_v1("C:\\b"));
    info2_rec r;
    r.wide_path = "C:\\c.txt";
    r.rec_num = 1;
    info2_rec s = r;
    s.rec_num = 2;
    p.index_file("/ev/S-1-5-21-1/INFO2", make_info2({r, s}));
    p.payload("$rxyz", "/ev/S-1-5-21-1/$RXYZ", 1);
    p.index_file("/ev/S-1-5-21-2/$IC", make_i_v2("C:\\c"));
    p.payload("$rnosid", "/ev/elsewhere/$RNOSID", 5);
    const auto rows = p.rows();
    ASSERT_EQ(rows.size(), 7u);
    const interned_text one("S-1-5-21-1");
    const interned_text label("files from stdin");
    size_t in_one = 0, labelled = 0;
    for (const auto& [key, row] : rows) {
        if (!row.other_info.empty()) {
            ++labelled;
            EXPECT_EQ(&row.other_info.get(), &label.get()) << key;
        }
        if (key.rfind("S-1-5-21-1/", 0) == 0) {
            ++in_one;
            EXPECT_EQ(row.user_sid, "S-1-5-21-1") << key;
            EXPECT_EQ(&row.user_sid.get(), &one.get()) << key;
        } else if (key == "S-1-5-21-2/$IC") {
            EXPECT_EQ(row.user_sid, "S-1-5-21-2");
            EXPECT_NE(&row.user_sid.get(), &one.get());
        } else {
            EXPECT_EQ(key, "");
            EXPECT_TRUE(row.user_sid.empty());
            EXPECT_STREQ(row.user_sid.c_str(), "");
        }
    }
    EXPECT_EQ(in_one, 5u);
    EXPECT_EQ(labelled, 2u);  // $RXYZ and $RNOSID
}

// Index files whose folder record is damaged name it in their SID's place,
// all of that folder's rows in one text; a file of no known folder names none.
TEST_F(RunTest, RowsOfADamagedFolderShareItsText) {
    pairing_run p;
    for (const char* name : {"$IA", "$IB", "$IC"}) {
        _inode_attributes e;
        e.full_path = name;
        e.name = name;
        // $IC's folder was read whole: there is nothing to say of it.
        e.parents = {std::string_view(name) == "$IC" ? uint64_t(66) : uint64_t(1) << 48 | 65};
        e.file_data = make_i_v2("C:\\x");
        p.o.m_entries.push_back(e);
        p.o.m_index_files.emplace(host_file_key, p.o.m_entries.size() - 1);
    }
    p.o.m_damaged_records.insert(65);
    const auto rows = p.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].second.user_sid, "<unk sid - folder record 65 is damaged>");
    EXPECT_EQ(rows[0].second.user_sid, rows[1].second.user_sid);
    EXPECT_EQ(&rows[0].second.user_sid.get(), &rows[1].second.user_sid.get());
    EXPECT_TRUE(rows[2].second.user_sid.empty());
}

TEST(RecycleRoots, NamesInAnyCase) {
    for (const char* name : {"$Recycle.Bin", "$RECYCLE.BIN", "$recycle.bin", "RECYCLER", "Recycler", "recycler"})
        EXPECT_TRUE(recycle_root_name(name)) << name;
    for (const char* name : {"$Recycle.Bin2", "RECYCLED", "Recycle.Bin", "", "$Recycle Bin"})
        EXPECT_FALSE(recycle_root_name(name)) << name;
}

TEST_F(RunTest, UnpairedPayloadInAnEmptyRunHasVersionZero) {
    pairing_run p;
    p.payload("$rxyz", "/ev/S-1-5-21-1/$RXYZ", 9);
    const auto rows = p.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].second.version, 0u);
}

// A carving pass's label names what it carved: a payload the walk met keeps
// no label, one carved from free clusters (its tag) carries it. Payloads
// named as INFO2 ones are WinXP rows with the numbers their names give, never
// the version of a $I file beside them.
TEST_F(RunTest, UnpairedPayloadsTakeTheirOwnLayoutAndTheirCarvingPass) {
    pairing_run p;
    p.o.m_tag = "info2";
    p.index_file("/ev/S-1-5-21-1/$IA", make_i_v2("C:\\a"));
    const uint64_t walked = p.payload("$rwalk", "/ev/S-1-5-21-1/$RWALK", 1);
    const uint64_t carved = p.payload("$rcarve", "/ev/S-1-5-21-1/$RCARVE", 2);
    p.payload("dc44.lnk", "/ev/S-1-5-21-2/Dc44.lnk", 3);
    p.payload("desktop.ini", "/ev/S-1-5-21-2/desktop.ini", 4);
    p.o.m_entries[walked].tag = "info2";
    p.o.m_entries[carved].tag = "unalloc scan";
    p.o.m_source_label = "unalloc scan";
    p.o.m_label_from_pass = 1;
    const auto rows = p.rows();
    ASSERT_EQ(rows.size(), 5u);
    std::map<std::string, const trash_entry*> by_path;
    for (const auto& row : rows) by_path[row.second.path] = &row.second;
    const trash_entry& w = *by_path.at("/ev/S-1-5-21-1/$RWALK");
    EXPECT_EQ(w.other_info, "");
    EXPECT_EQ(w.version, 2u);
    EXPECT_EQ(by_path.at("/ev/S-1-5-21-1/$RCARVE")->other_info, "unalloc scan");
    const trash_entry& old = *by_path.at("/ev/S-1-5-21-2/Dc44.lnk");
    EXPECT_EQ(old.version, 0u);
    EXPECT_EQ(old.drive_num, 2u);
    EXPECT_EQ(old.rec_num, 44u);
    EXPECT_EQ(old.other_info, "");
    // A name of no INFO2 payload form keeps the run's version.
    EXPECT_EQ(by_path.at("/ev/S-1-5-21-2/desktop.ini")->version, 2u);
}

TEST(TrashEntry, Info2PayloadNumbers) {
    struct named {
        const char* name;
        bool ok;
        uint32_t drive, number;
    };
    const named cases[] = {
        {"dc44.lnk", true, 2, 44}, {"da5", true, 0, 5},          {"dz4294967295.x", true, 25, 4294967295u},
        {"dc", false, 0, 0},       {"dc4294967296", false, 0, 0}, {"desktop.ini", false, 0, 0},
        {"dc4x.txt", false, 0, 0}, {"$rabc.txt", false, 0, 0},    {"d1.txt", false, 0, 0},
    };
    for (const named& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t drive = 99, number = 99;
        EXPECT_EQ(info2_payload_numbers(c.name, drive, number), c.ok);
        if (c.ok) {
            EXPECT_EQ(drive, c.drive);
            EXPECT_EQ(number, c.number);
        }
    }
}

// Clusters read whole hold an INFO2's data and what lies behind it: records
// past the data size are marked as lying past the file's end.
TEST_F(RunTest, Info2RecordsPastTheDataSizeAreMarked) {
    pairing_run p;
    std::vector<info2_rec> recs(3);
    for (uint32_t i = 0; i < recs.size(); ++i) {
        recs[i].wide_path = "C:\\f" + std::to_string(i) + ".txt";
        recs[i].rec_num = i + 1;
    }
    const uint64_t at = p.index_file("/ev/S-1-5-21-1/INFO2", make_info2(recs));
    p.o.m_entries[at].data_size = 20 + 800;  // one record
    const auto rows = p.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].second.path, "C:\\f0.txt");
    EXPECT_EQ(rows[0].second.src, "INFO2");
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(rows[i].second.path, "C:\\f" + std::to_string(i) + ".txt");
        EXPECT_EQ(rows[i].second.src, "INFO2 [past the file's end]");
        EXPECT_EQ(rows[i].second.index_inode.name, "INFO2");
    }
}

namespace {

// An index file of a volume in use, as its walk keeps it.
uint64_t volume_index_file(pairing_run& p, uint64_t number, const std::string& path, const bytes& data) {
    const uint64_t at = p.index_file(path, data);
    p.o.m_index_files.clear();
    _inode_attributes& e = p.o.m_entries[at];
    e.inode = number;
    e.in_use = 1;
    p.o.m_index_files.emplace(number, at);
    return at;
}

}  // namespace

// A volume's INFO2 whose own data ends before its records, by its data size
// or by the end of its valid data: the records its clusters still hold past
// that end are marked, and an end inside the 20-byte header is said.
TEST_F(RunTest, Info2RecordsPastItsDataSizeOrValidData) {
    const std::string path = "[root]\\RECYCLER\\S-1-5-21-1\\INFO2";
    const std::string cut = "prob reading index file: " + path + ": INFO2 file of ";
    const std::string past = " bytes is cut inside its header: its records lie past its end\n";
    struct row {
        const char* what;
        uint64_t data_size, valid_size;
        size_t own;  // records before the end
        std::string said;
    } rows[] = {
        {"data size 0", 0, 0, 0, cut + "0" + past},
        {"data size 19", 19, 2420, 0, cut + "19" + past},
        {"valid data 0", 2420, 0, 0, cut + "0" + past},
        {"valid data of one record", 2420, 820, 1, ""},
        {"valid data past the data size", 820, 9999, 1, ""},
        {"whole", 2420, 2420, 3, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        reset_trash_process_state();
        reset_trash_columns();
        pairing_run p;
        std::vector<info2_rec> recs(3);
        for (uint32_t i = 0; i < recs.size(); ++i) {
            recs[i].wide_path = "C:\\f" + std::to_string(i) + ".txt";
            recs[i].rec_num = i + 1;
        }
        const uint64_t at = volume_index_file(p, 104, path, make_info2(recs));
        p.o.m_entries[at].sizes_from_data = 1;
        p.o.m_entries[at].data_size = r.data_size;
        p.o.m_entries[at].valid_size = r.valid_size;
        testing::internal::CaptureStderr();
        const auto rows = p.rows();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.said);
        ASSERT_EQ(rows.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(rows[i].second.path, "C:\\f" + std::to_string(i) + ".txt");
            EXPECT_EQ(rows[i].second.src, i < r.own ? "INFO2" : "INFO2 [past the file's end]") << i;
        }
        EXPECT_EQ(p.o.m_cut_records, r.said.empty() ? 0u : 1u);
    }
}

// An index file of a volume that gave no data: with no unnamed $DATA met
// (its type or name damaged) nothing says it is empty, and it is said so;
// with an unnamed $DATA of 0 bytes it is an empty file. Both are skipped.
TEST_F(RunTest, IndexFileWithoutUnnamedDataIsNoEmptyFile) {
    const std::string path = "[root]\\$Recycle.Bin\\S-1-5-21-1\\$IABCDEF.txt";
    for (const bool has_data : {false, true}) {
        SCOPED_TRACE(has_data);
        reset_trash_process_state();
        reset_trash_columns();
        pairing_run p;
        const uint64_t at = volume_index_file(p, 75, path, {});
        p.o.m_entries[at].sizes_from_data = has_data ? 1 : 0;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(p.rows().empty());
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "prob reading index file: " + path + ": " +
                      (has_data ? "empty file" : "its record holds no unnamed $DATA attribute") + ", skipped\n");
        EXPECT_EQ(p.o.m_skipped_index_files, 1u);
    }
}

TEST_F(RunTest, SingleFileRunReadsAnIndexFileItHasNoBytesOf) {
    // An INFO2 of 50 records (40,020 bytes): read whole, as every host index
    // file is, not cut after its first 32 KiB.
    vok_test::temp_dir tmp;
    std::vector<info2_rec> recs(50);
    for (uint32_t i = 0; i < recs.size(); ++i) {
        recs[i].wide_path = "C:\\f" + std::to_string(i) + ".txt";
        recs[i].rec_num = i + 1;
    }
    const std::string path = tmp.write("S-1-5-21-1/INFO2", make_info2(recs));
    pairing_run p;
    p.o.run_mode_bits |= 1;
    p.index_file(path, bytes());
    const auto rows = p.rows();
    ASSERT_EQ(rows.size(), 50u);
    EXPECT_EQ(rows.back().second.rec_num, 50u);
    EXPECT_EQ(rows.back().second.path, "C:\\f49.txt");
}

TEST_F(RunTest, SameKeyTwiceOnlyFirstPairs) {
    pairing_run p;
    p.index_file("/ev/S-1-5-21-1/$IABC", make_i_v2("C:\\first"));
    p.index_file("/old/S-1-5-21-1/$IABC", make_i_v2("C:\\second"));
    p.payload("$rabc", "/ev/S-1-5-21-1/$RABC");
    const auto rows = p.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].first, rows[1].first);
    EXPECT_EQ(rows[0].second.path, "C:\\first");
    EXPECT_EQ(rows[0].second.resolved, 1);
    EXPECT_EQ(rows[1].second.resolved, 0);
}

TEST_F(RunTest, SharedPayloadNameStaysInItsFolder) {
    // Two folders hold "$IABC", one of them its payload: that folder's record
    // takes it, whichever is listed first; the other stays unpaired.
    for (const bool own_first : {false, true}) {
        SCOPED_TRACE(own_first);
        reset_trash_process_state();
        reset_trash_columns();
        pairing_run p;
        if (own_first) p.index_file("/ev/S-1-5-21-1/$IABC", make_i_v2("C:\\own"));
        p.index_file("/ev/S-1-5-21-2/$IABC", make_i_v2("C:\\other"));
        if (!own_first) p.index_file("/ev/S-1-5-21-1/$IABC", make_i_v2("C:\\own"));
        p.payload("$rabc", "/ev/S-1-5-21-1/$RABC", 7);
        const auto rows = p.rows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].first, "S-1-5-21-1/$IABC");
        EXPECT_EQ(rows[0].second.path, "C:\\own");
        EXPECT_EQ(rows[0].second.resolved, 1);
        EXPECT_EQ(rows[0].second.payload_inode.data_size, 7u);
        EXPECT_EQ(rows[1].first, "S-1-5-21-2/$IABC");
        EXPECT_EQ(rows[1].second.resolved, 0);
    }
}

// Payload names that differ in case alone stand in a case-sensitive folder
// (POSIX names): each $I takes the payload of its own spelling, in either
// order; where no payload has its spelling, it takes the one of its name in
// any case.
TEST_F(RunTest, CaseTwinsPairByTheirOwnSpellingFirst) {
    for (const bool upper_first : {true, false}) {
        SCOPED_TRACE(upper_first);
        reset_trash_process_state();
        reset_trash_columns();
        pairing_run p;
        const std::string upper = "/ev/S-1-5-21-1/$IABC.txt", lower = "/ev/S-1-5-21-1/$Iabc.txt";
        p.index_file(upper_first ? upper : lower, make_i_v2(upper_first ? "C:\\UPPER" : "C:\\lower"));
        p.index_file(upper_first ? lower : upper, make_i_v2(upper_first ? "C:\\lower" : "C:\\UPPER"));
        p.index_file("/ev/S-1-5-21-1/$Ixyz.txt", make_i_v2("C:\\xyz"));
        p.payload("$rabc.txt", "/ev/S-1-5-21-1/$Rabc.txt", 8);
        p.payload("$rabc.txt", "/ev/S-1-5-21-1/$RABC.txt", 4);
        p.payload("$rxyz.txt", "/ev/S-1-5-21-1/$RXYZ.txt", 3);
        std::map<std::string, std::pair<std::string, uint64_t>> got;
        for (const auto& [key, row] : p.rows()) {
            EXPECT_EQ(row.resolved, 1) << key;
            got[row.path] = {row.payload_inode.name, row.payload_inode.data_size};
        }
        const std::map<std::string, std::pair<std::string, uint64_t>> want = {
            {"C:\\UPPER", {"$RABC.txt", 4}}, {"C:\\lower", {"$Rabc.txt", 8}}, {"C:\\xyz", {"$RXYZ.txt", 3}}};
        EXPECT_EQ(got, want);
    }
}

TEST_F(RunTest, Info2RecordsOfTwoFoldersPairWithTheirOwnPayloads) {
    // Each SID folder numbers its INFO2's records from 1: Dc1.txt of each
    // folder goes with the record of its own folder.
    pairing_run p;
    for (const char* folder : {"S-1-5-21-1", "S-1-5-21-2"}) {
        info2_rec r;
        r.wide_path = std::string("C:\\") + folder + "\\a.txt";
        r.rec_num = 1;
        p.index_file(std::string("/ev/RECYCLER/") + folder + "/INFO2", make_info2({r}));
    }
    p.payload("dc1.txt", "/ev/RECYCLER/S-1-5-21-2/Dc1.txt", 22);
    p.payload("dc1.txt", "/ev/RECYCLER/S-1-5-21-1/Dc1.txt", 11);
    const auto rows = p.rows();
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.first);
        EXPECT_EQ(row.second.resolved, 1);
        const bool first = row.first == "S-1-5-21-1/INFO2";
        EXPECT_EQ(row.second.path, first ? "C:\\S-1-5-21-1\\a.txt" : "C:\\S-1-5-21-2\\a.txt");
        EXPECT_EQ(row.second.payload_inode.data_size, first ? 11u : 22u);
    }
    EXPECT_TRUE(p.o.m_r_indexes.empty());
}

TEST_F(RunTest, IndexFilesListedOutOfOrderPairWithTheirOwnPayloads) {
    pairing_run p;
    for (const char* id : {"C3", "A1", "B2"}) {
        p.index_file(std::string("/ev/S-1-5-21-1/$I") + id, make_i_v2(std::string("C:\\") + id));
        p.payload(std::string("$r") + (id[0] == 'C' ? "c3" : id[0] == 'A' ? "a1" : "b2"),
                  std::string("/ev/S-1-5-21-1/$R") + id, 100 + id[1] - '0');
    }
    const auto rows = p.rows();
    ASSERT_EQ(rows.size(), 3u);
    const char* ids[] = {"A1", "B2", "C3"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].first, std::string("S-1-5-21-1/$I") + ids[i]);
        EXPECT_EQ(rows[i].second.path, std::string("C:\\") + ids[i]);
        EXPECT_EQ(rows[i].second.resolved, 1);
        EXPECT_EQ(rows[i].second.payload_inode.data_size, 100u + (ids[i][1] - '0'));
    }
}

// Host index files are decoded in the order they were read, so that what
// they held comes free in the order it was made; what is said of them still
// comes in the order of their keys, and nothing of them, nor of the payloads
// their rows took, stays beside the rows.
TEST_F(RunTest, HostIndexFilesAreSaidInKeyOrderAndLetGoOfWhatTheyHeld) {
    vok_test::temp_dir tmp;
    const std::string folder = "$Recycle.Bin/S-1-5-21-1/";
    const bytes whole = make_i_v2("C:\\cut\\a.txt");
    ASSERT_EQ(whole.size(), 54u);  // 28 bytes, then 13 units of path
    const std::string c = tmp.write(folder + "$ICCCCCC.txt", std::string(40, '\x07'));
    const std::string a = tmp.write(folder + "$IAAAAAA.txt", bytes(whole.begin(), whole.begin() + 40));
    const std::string b = tmp.write(folder + "$IBBBBBB.txt", make_i_v2("C:\\b.txt"));
    const std::string rb = tmp.write(folder + "$RBBBBBB.txt", "payload");
    trash_options o;
    host_files_below(std::string());
    {
        host_file_batch batch(o);
        for (const std::string& path : {c, rb, a, b}) batch.add(std::string(path), nullptr);
        batch.load();
    }
    o.build_r_indexes();
    testing::internal::CaptureStderr();
    o.process_rows(0, o);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "prob reading index file: " + a +
                       ": version 2 file of 40 bytes is cut inside its 13-unit path: its path may be partial\n"
                       "prob reading index file: " + c + ": unknown version 506381209866536711, skipped\n");
    ASSERT_EQ(o.m_results.size(), 2u);
    auto row = o.m_results.begin();
    EXPECT_EQ(row->first, "S-1-5-21-1/$IAAAAAA.txt");
    ++row;
    EXPECT_EQ(row->first, "S-1-5-21-1/$IBBBBBB.txt");
    EXPECT_EQ(row->second.path, "C:\\b.txt");
    EXPECT_EQ(row->second.payload_inode.full_path, rb);
    EXPECT_EQ(row->second.payload_inode.data_size, 7u);
    for (const auto& kept : o.m_host_index_files) EXPECT_EQ(kept, nullptr);
    ASSERT_EQ(o.m_host_payloads.size(), 1u);
    EXPECT_EQ(o.m_host_payloads[0], nullptr);
}

TEST_F(RunTest, FileListReadTogetherEqualsOneByOne) {
    // Files of several folders read after the listing: each entry gets its own bytes.
    vok_test::temp_dir tmp;
    std::vector<std::string> paths;
    for (int i = 0; i < 1500; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "%05X", i);
        const std::string folder = std::string("$Recycle.Bin/S-1-5-21-") + std::to_string(i % 3) + "/";
        paths.push_back(tmp.write(folder + "$I" + id + ".txt", make_i_v2("C:\\f" + std::to_string(i), i)));
        if (i % 2 == 0) paths.push_back(tmp.write(folder + "$R" + id + ".txt", std::string(i % 50, 'r')));
    }
    trash_options one, together;
    for (const std::string& path : paths) one.add_file_path(path, 0);
    reset_trash_process_state();
    host_file_batch batch(together);
    for (const std::string& path : paths) batch.add(std::string(path), &together);
    batch.load();
    EXPECT_TRUE(together.m_entries.empty());
    ASSERT_EQ(one.m_host_index_files.size(), 1500u);
    ASSERT_EQ(together.m_host_index_files.size(), one.m_host_index_files.size());
    for (size_t i = 0; i < one.m_host_index_files.size(); ++i) {
        const auto& a = *one.m_host_index_files[i];
        const auto& b = *together.m_host_index_files[i];
        ASSERT_EQ(b.full_path, a.full_path);
        EXPECT_EQ(b.name_at, a.name_at);
        EXPECT_EQ(b.file_data, a.file_data) << a.full_path;
    }
    ASSERT_EQ(one.m_host_payloads.size(), 750u);
    ASSERT_EQ(together.m_host_payloads.size(), one.m_host_payloads.size());
    for (size_t i = 0; i < one.m_host_payloads.size(); ++i) {
        const row_payload_facts& a = *one.m_host_payloads[i];
        const row_payload_facts& b = *together.m_host_payloads[i];
        ASSERT_EQ(b.full_path, a.full_path);
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.data_size, a.data_size) << a.full_path;
        EXPECT_EQ(b.si_times.stamp_m, a.si_times.stamp_m) << a.full_path;
        EXPECT_EQ(b.si_times.stamp_b, a.si_times.stamp_b) << a.full_path;
    }
    EXPECT_FALSE(together.m_host_index_files[0]->file_data.empty());
    EXPECT_EQ(together.m_host_payloads[1]->data_size, 2u);  // "$R00002.txt"
    EXPECT_EQ(together.m_index_files, one.m_index_files);
    EXPECT_EQ(together.m_payloads, one.m_payloads);
    EXPECT_EQ(together.m_r_indexes, one.m_r_indexes);
}

// A list's entries take the room of the files it files, no more: the count
// taken beforehand is the count filed, whatever else the list names.
TEST_F(RunTest, AListsRoomIsTheFilesItFiles) {
    const std::vector<std::string> paths = {
        "/case/$Recycle.Bin/S-1-5-21-1/$IABC.txt",   // an index file
        "/case/$Recycle.Bin/S-1-5-21-1/$RABC.txt",   // its payload
        "/case/$Recycle.Bin/S-1-5-21-1/desktop.ini", // below "$Recycle.Bin": a payload without a name
        "/case/RECYCLER/S-1-5-21-1/INFO2",           // an index file
        "/case/RECYCLER/S-1-5-21-1/Dc1.txt",         // no "$R" anywhere: nothing
        "/case/notes/$iabc.txt",                     // an index file in either case
        "/case/notes/report.INFO2.bak",              // holds "INFO2"
        "/case/notes",                               // a folder of the list
        "",
        "/",
    };
    trash_options o;
    host_file_batch batch(o);
    for (const std::string& path : paths) batch.add(std::string(path), nullptr);
    const host_file_batch::room room = host_file_batch::kept_of(paths);
    EXPECT_EQ(room.index_files, o.m_host_index_files.size());
    EXPECT_EQ(room.payloads, o.m_host_payloads.size());
    EXPECT_EQ(o.m_host_index_files.size(), 4u);
    EXPECT_EQ(o.m_host_payloads.size(), 2u);
    EXPECT_TRUE(o.m_entries.empty());  // both kept apart
}

// What a listed host file is filed as by its name and place: index files
// and payloads in either case (an export whose short names were folded),
// and below a folder deleted whole nothing but the folder's own files.
TEST_F(RunTest, HostNamesInEitherCaseAndTheTreeOfADeletedFolder) {
    enum class kept { index_file, payload };
    struct case_t {
        const char* path;
        kept as;
        const char* payload_name;  // the name it is filed under, "" for none
    };
    const case_t cases[] = {
        {"/case/$Recycle.Bin/S-1-5-21-1/$iabc123.doc", kept::index_file, ""},
        {"/case/RECYCLER/S-1-5-21-1/info2", kept::index_file, ""},
        {"/case/RECYCLER/S-1-5-21-1/Info2.bak", kept::index_file, ""},
        {"/case/$Recycle.Bin/S-1-5-21-1/$rabc123.doc", kept::payload, "$rabc123.doc"},
        {"/case/$RECYCLE.BIN/S-1-5-21-1/$RABC123.DOC", kept::payload, "$rabc123.doc"},
        // A deleted folder's tree: the user's own names.
        {"/case/$Recycle.Bin/S-1-5-21-1/$R000000.txt/$Install", kept::payload, "$r000000.txt"},
        {"/case/$Recycle.Bin/S-1-5-21-1/$R000000.txt/$Id.txt", kept::payload, "$r000000.txt"},
        {"/case/$Recycle.Bin/S-1-5-21-1/$R000000.txt/INFO2.old", kept::payload, "$r000000.txt"},
        {"/case/$Recycle.Bin/S-1-5-21-1/$R000000.txt/INFO2 backup/INFO2", kept::payload, "$r000000.txt"},
        {"/case/$recycle.bin/s-1-5-21-1/$r000000/$iabc.txt", kept::payload, "$r000000"},
        // A recycle folder copied without its SID folder.
        {"/case/$Recycle.Bin/$R000000.txt/$IABC.txt", kept::payload, "$r000000.txt"},
        // The index file beside the folder, and one in an examiner's own
        // folder whose name begins with "$R": no deleted folder is there.
        {"/case/$Recycle.Bin/S-1-5-21-1/$I000000.txt", kept::index_file, ""},
        {"/case/$Rescued/$IABC.txt", kept::index_file, ""},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.path);
        reset_trash_process_state();
        trash_options o;
        host_file_batch batch(o);
        const uint64_t place = batch.add(std::string(c.path), nullptr);
        const host_file_batch::room room = host_file_batch::kept_of({c.path});
        if (c.as == kept::index_file) {
            EXPECT_EQ(place, host_index_bit | 0);
            EXPECT_EQ(room.index_files, 1u);
            EXPECT_TRUE(o.m_r_indexes.empty());
            continue;
        }
        EXPECT_EQ(place, host_payload_bit | 0);
        EXPECT_EQ(room.payloads, 1u);
        ASSERT_EQ(o.m_r_indexes.size(), 1u);
        EXPECT_EQ(o.m_r_indexes.begin()->first, c.payload_name);
    }
}

TEST_F(RunTest, CarvedWindowGoesToTheLiveInfo2ItStartsAt) {
    for (uint64_t image_offset : {0ULL, 0x100000ULL}) {
        reset_trash_columns();
        pairing_run p;
        p.o.m_cluster_bytes = 4096;
        info2_rec r;
        r.wide_path = "C:\\carved.txt";
        _inode_attributes e = file_entry(90, "INFO2", 40);
        e.full_path = "[root]\\RECYCLER\\S-1-5-21-1\\INFO2";
        e.data_runs.push_back({10, 10, 1, 0, 0});
        p.o.m_entries.push_back(e);
        p.o.m_index_files.emplace(90, 0);
        trash_entry window;
        window.carved = 1;
        window.carved_data = make_info2({r});
        window.offset = 10 * 4096 + image_offset;
        window.index_inode.name = "carve from cluster";
        p.o.m_carved.push_back(window);
        p.o.process_and_report(p.out, image_offset, p.o);
        ASSERT_EQ(p.o.m_results.size(), 1u);
        EXPECT_EQ(p.o.m_results.begin()->first, "S-1-5-21-1\\INFO2");
        EXPECT_EQ(p.o.m_results.begin()->second.path, "C:\\carved.txt");
        EXPECT_TRUE(p.o.m_carved.empty());
    }
}

// A live INFO2 whose data the walk read through its runs: the window carved
// at its first cluster is the same bytes and gives no second set of rows.
TEST_F(RunTest, CarvedWindowOfAnInfo2ThatHasItsDataIsDropped) {
    reset_trash_columns();
    pairing_run p;
    p.o.m_cluster_bytes = 4096;
    info2_rec r;
    r.wide_path = "C:\\read.txt";
    _inode_attributes e = file_entry(90, "INFO2", 40);
    e.full_path = "[root]\\RECYCLER\\S-1-5-21-1\\INFO2";
    e.data_runs.push_back({10, 10, 1, 0, 0});
    e.file_data = make_info2({r});
    p.o.m_entries.push_back(e);
    p.o.m_index_files.emplace(90, 0);
    trash_entry window;
    window.carved = 1;
    info2_rec other;
    other.wide_path = "C:\\carved.txt";
    window.carved_data = make_info2({other});
    window.offset = 10 * 4096;
    window.index_inode.name = "carve from cluster";
    p.o.m_carved.push_back(window);
    window.offset = 11 * 4096;  // elsewhere: decoded on its own
    window.index_inode.record_offset = 11 * 4096;
    p.o.m_carved.push_back(window);
    p.o.process_and_report(p.out, 0, p.o);
    ASSERT_EQ(p.o.m_results.size(), 2u);
    auto row = p.o.m_results.begin();
    EXPECT_EQ(row->first, "S-1-5-21-1\\INFO2");
    EXPECT_EQ(row->second.path, "C:\\read.txt");
    ++row;
    EXPECT_EQ(row->second.path, "C:\\carved.txt");
    EXPECT_EQ(row->second.offset, 11u * 4096);
}

TEST_F(RunTest, CarvedWindowOnItsOwn) {
    pairing_run p;
    info2_rec r;
    r.wide_path = "C:\\Docs\\lost.doc";
    r.rec_num = 4;
    trash_entry window;
    window.carved = 1;
    window.carved_data = make_info2({r});
    window.offset = 0x5000;
    window.index_inode.name = "carve from cluster";
    window.index_inode.tag = "unalloc scan";
    window.index_inode.record_offset = 0x5000;
    p.o.m_carved.push_back(window);
    const auto rows = p.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].first, "dc4.doc");
    EXPECT_EQ(rows[0].second.src, "carve from cluster");
    EXPECT_EQ(rows[0].second.other_info, "unalloc scan");
    EXPECT_EQ(rows[0].second.offset, 0x5000u);
    EXPECT_EQ(rows[0].second.payload_inode.full_path, "C:\\Docs\\lost.doc");
    EXPECT_EQ(rows[0].second.payload_inode.in_use, 0);
}

// ---- report texts -----------------------------------------------------------------

TEST(ReportTexts, SourceOfData) {
    trash_entry e;
    e.version = 2;
    e.src = "$IABC";
    e.payload_inode.full_path = "/ev/$RABC";
    EXPECT_EQ(trash_source_text(e, true), "{\"trash_file\":\"/ev/$RABC\";\"src\":\"$IABC\"}");
    e.version = 0;
    e.rec_num = 255;
    e.drive_num = 2;
    e.offset = 0x1000;
    EXPECT_EQ(trash_source_text(e, true),
              "{\"trash_file\":\"/ev/$RABC\";\"rec#\":\"0x00ff\";\"vol#\":\"0x02\";\"src\":\"$IABC\";\"offset\":\"0x1000\"}");
    EXPECT_EQ(trash_source_text(e, false),
              "{\"trash_file\":\"/ev/$RABC\";\"rec#\":\"255\";\"vol#\":\"2\";\"src\":\"$IABC\";\"offset\":\"4096\"}");
    // A payload with an MFT record: its path, record, parent and offset.
    e.payload_inode.inode = 0x41;
    e.payload_inode.set_parents({(1ULL << 48) | 0x28});
    e.payload_inode.record_offset = 0xc0010400;
    e.src.clear();
    EXPECT_EQ(trash_source_text(e, true),
              "{/ev/$RABC=[\"inode\":\"0x41\";\"parent_inode\":\"0x28\"];\"rec#\":\"0x00ff\";\"vol#\":\"0x02\";"
              "\"offset\":\"0xc0010400\"}");
}

TEST(ReportTexts, ExtraInfo) {
    trash_entry e;
    EXPECT_EQ(trash_extra_text(e), "");
    e.other_info = "files from stdin";
    EXPECT_EQ(trash_extra_text(e), "{\"other_info\":\"files from stdin\"}");
    const std::string zone = "[ZoneTransfer]\r\nZoneId=3\r\n";
    e.payload_inode.zone_data.assign(zone.begin(), zone.end());
    EXPECT_EQ(trash_extra_text(e), "{zone_info={\"ZoneId\":\"3 [internet]\"};\"other_info\":\"files from stdin\"}");
    e.other_info.clear();
    EXPECT_EQ(trash_extra_text(e), "{zone_info={\"ZoneId\":\"3 [internet]\"};}");
}

TEST_F(RunTest, HeaderNotPendingRegistersNoColumn) {
    trash_options o;
    o.header_pending = 0;
    trash_results results;
    trash_entry e;
    e.path = "C:\\x";
    e.deleted_time = ft_2019;
    results.emplace("k", e);
    std::ostringstream out;
    write_trash_rows(out, results, o);
    EXPECT_EQ(out.str(), "");
}

TEST(InodeTypes, ClearingForgetsALentDevice) {
    vok_test::temp_dir tmp;
    const std::string image = tmp.write("img.dd", std::string(4096, 'x'));
    RAW_DISK_IO device(image);
    {
        _trash_inodes c;
        c.m_source = &device;
        c.m_owns_source = 0;
        c.clear();
        EXPECT_EQ(c.m_source, nullptr);
        c.m_source = &device;
    }  // destroyed while holding the lent device
    EXPECT_EQ(device.opened, 1);
    // An owned device goes with the collection.
    _trash_inodes owner;
    owner.m_source = new RAW_DISK_IO(image);
    owner.m_owns_source = 1;
    owner.clear();
    EXPECT_EQ(owner.m_source, nullptr);
    EXPECT_EQ(owner.m_owns_source, 0);
}

// ---- library facilities -------------------------------------------------------

TEST_F(RunTest, AddInodeToIndexFilesByKind) {
    trash_options o;
    const uint64_t a = o.add_inode_to_index(file_entry(60, "$IABC123.txt", 40), true);
    const uint64_t b = o.add_inode_to_index(file_entry(61, "$RABC123.txt", 40), false);
    EXPECT_EQ(o.add_inode_to_index(file_entry(60, "$IABC123.txt", 40), false), a);
    EXPECT_EQ(o.m_index_files.size(), 1u);
    EXPECT_EQ(o.m_payloads.size(), 1u);
    EXPECT_EQ(o.m_payloads.begin()->second, b);
}

TEST_F(RunTest, ParseTrashFileByContent) {
    vok_test::temp_dir tmp;
    trash_options o;
    info2_rec r;
    r.wide_path = "C:\\a.txt";
    struct row {
        std::string name;
        bytes data;
        size_t records;
    } rows[] = {
        {"one_v2", make_i_v2("C:\\x"), 1},
        {"one_v1", make_i_v1("C:\\y"), 1},
        {"info2", make_info2({r, r}), 2},
        {"short", bytes(29, 2), 0},
        {"other", bytes(600, 7), 0},
    };
    for (const row& x : rows) {
        const std::string path = tmp.write(x.name, x.data);
        o.m_records.assign(3, trash_entry());
        EXPECT_EQ(parse_trash_file(path, &o), x.records > 0) << x.name;
        if (x.records) {
            EXPECT_EQ(o.m_records.size(), x.records) << x.name;
            EXPECT_EQ(o.m_records[0].src, path) << x.name;
        }
    }
    EXPECT_FALSE(parse_trash_file("", &o));
    EXPECT_FALSE(parse_trash_file(tmp.file("missing"), &o));
    // An INFO2 header whose first record does not parse (no deletion time).
    bytes bad = make_info2({r});
    put64(bad, 20 + 268, 0);
    const std::string bad_path = tmp.write("bad_info2", bad);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(parse_trash_file(bad_path, &o));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("prob parsing file: " + bad_path + "\n"), std::string::npos);
}

TEST_F(RunTest, DirectListingOfPairs) {
    pairing_run p;
    p.index_file("/ev/S-1-5-21-1/$IXYZ", make_i_v2("C:\\Users\\x\\Proj"));
    p.index_file("/ev/S-1-5-21-1/$IGONE", make_i_v2("C:\\gone"));
    p.payload("$rxyz", "/ev/S-1-5-21-1/$RXYZ\\a.txt");
    std::ostringstream out;
    p.o.parse_all_index_inodes(out);
    EXPECT_EQ(out.str(), "/ev/S-1-5-21-1/$RXYZ\\a.txt | C:\\Users\\x\\Proj\\a.txt\n");
    EXPECT_TRUE(p.o.m_results.empty());
    EXPECT_EQ(p.o.m_r_indexes.size(), 1u);
}

// A walked $I/$R pair and two carved copies of both, each copy's records
// side by side in a block of its own (the second copy's $R filed first): one
// row per copy, each index record with the payload of its own copy. A
// walked $I never takes a carved $R.
TEST_F(RunTest, EachCopyPairsWithinItself) {
    pairing_run p;
    p.o.m_tag = "info2";
    p.o.m_record_size = 1024;
    auto add = [&p](bool index, const std::string& name, uint64_t number, uint64_t offset, const std::string& tag) {
        _inode_attributes e;
        e.full_path = "[root]\\$Recycle.Bin\\S-1-5-21-1\\" + name;
        e.name = name;
        e.inode = number;
        e.record_offset = offset;
        e.tag = tag;
        if (index) e.file_data = make_i_v2("C:\\a.txt");
        p.o.m_entries.push_back(e);
        const uint64_t at = p.o.m_entries.size() - 1;
        if (index) {
            p.o.m_index_files.emplace(number, at);
        } else {
            std::string n = name;
            p.o.add_r_index(n, at);
        }
    };
    add(true, "$IABC.txt", 40, 40 * 1024, "info2");
    add(false, "$RABC.txt", 41, 41 * 1024, "info2");
    add(true, "$IABC.txt", 40, 0x100000, "unalloc scan");
    add(false, "$RABC.txt", 41, 0x200400, "unalloc scan");
    add(true, "$IABC.txt", 40, 0x200000, "unalloc scan");
    add(false, "$RABC.txt", 41, 0x100400, "unalloc scan");
    const auto rows = p.rows();
    ASSERT_EQ(rows.size(), 3u);
    const struct {
        uint64_t index, payload;
        const char* label;
    } expect[] = {{40 * 1024, 41 * 1024, ""}, {0x100000, 0x100400, "unalloc scan"}, {0x200000, 0x200400, "unalloc scan"}};
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].first, "S-1-5-21-1\\$IABC.txt");
        EXPECT_EQ(rows[i].second.resolved, 1);
        EXPECT_EQ(rows[i].second.index_inode.record_offset, expect[i].index);
        EXPECT_EQ(rows[i].second.payload_inode.record_offset, expect[i].payload);
        EXPECT_EQ(rows[i].second.other_info, expect[i].label);
    }
}
