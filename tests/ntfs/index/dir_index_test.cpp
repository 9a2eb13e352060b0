// Directory indexes of a made volume (scripts/make_ntfs_dir_images.sh):
// children and entries compared with fls, slack names with the script's list
// of removed files, names of records with DOS aliases and hard links.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

#include "ntfs/dirs_volume.h"
#include "ntfs/entry_list_compare.h"
#include "ntfs/index/dir_children.h"
#include "ntfs/index/name_lookups.h"
#include "ntfs/ntfs_images.h"
#include "ntfs/records/attribute_stats.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/record_names.h"
#include "support/test_support.h"
#include "util/bytes/le_read.h"
#include "util/text/uni.h"

namespace {

using dir_volume = dirs_volume_test;

std::set<std::string> deleted_names()
{
    std::set<std::string> out;
    std::ifstream f(vok_test::source_path("tests/data/ntfs_dirs/deleted.txt"));
    std::string line;
    while (std::getline(f, line))
        if (!line.empty()) out.insert(line);
    return out;
}

std::vector<uint8_t> read_record(CNtfs& v, uint64_t n)
{
    std::vector<uint8_t> r(v.get_mft_record_size(), 0);
    uint8_t* b = r.data();
    uint32_t len = uint32_t(r.size());
    if (!v.read_file_record(n, &b, nullptr, &len, false)) r.clear();
    return r;
}

}  // namespace

// Every folder's live children and names equal what fls lists for it.
TEST_F(dir_volume, ChildrenAndLiveEntriesMatchFls)
{
    if (!vok_test::have_program("fls")) VOK_SKIP() << "fls (sleuthkit) is not installed";
    const auto all = parse_fls(ntfs_test::run_tool("fls", {"-r", "-p", image}));
    std::set<uint64_t> dirs = {5};
    for (const auto& l : all)
        if (l.type == "d/d" && !l.deleted) dirs.insert(l.record);
    ASSERT_GE(dirs.size(), 15u);
    for (uint64_t d : dirs) {
        std::set<std::pair<std::string, uint64_t>> expected;
        std::set<uint64_t> expected_children;
        for (const auto& l : parse_fls(ntfs_test::run_tool("fls", {image, std::to_string(d)}))) {
            // "." is fls's name for the directory's own named streams.
            if (l.deleted || l.type == "V/V" || l.name.rfind(".:", 0) == 0) continue;
            // Names that differ in case only share one live key (checked below).
            if (l.name == "twin.txt") continue;
            expected.emplace(l.name.substr(0, l.name.find(':')), l.record);
            expected_children.insert(l.record);
        }
        if (d == 66) expected_children.insert(390);
        std::set<uint64_t> children;
        EXPECT_TRUE(get_children(volume.get(), d, children, false)) << d;
        children.erase(d);  // the root lists itself
        EXPECT_EQ(children, expected_children) << "directory " << d;

        live_entries live;
        slack_entries slack;
        // The junctions' own indexes are empty: no entry, false.
        EXPECT_EQ(get_index_entries(volume.get(), live, slack, d, 0, true), !expected.empty()) << d;
        std::set<std::pair<std::string, uint64_t>> got;
        for (const auto& [key, e] : live) {
            if (e.name_namespace() == 2 || e.name == ".") continue;  // DOS aliases stand apart
            if (e.name == "twin.txt") continue;
            got.emplace(e.name, reference_record(e.file_reference()));
        }
        EXPECT_EQ(got, expected) << "directory " << d;
    }
}

TEST_F(dir_volume, DosAliasesAreSeparateLiveEntries)
{
    live_entries live;
    slack_entries slack;
    ASSERT_TRUE(get_index_entries(volume.get(), live, slack, 5, 0, false));
    ASSERT_TRUE(live.count("0000000005_progra~1"));
    ASSERT_TRUE(live.count("0000000005_program files"));
    EXPECT_EQ(live.at("0000000005_progra~1").name_namespace(), 2);
    EXPECT_EQ(reference_record(live.at("0000000005_progra~1").file_reference()), 65u);
    EXPECT_EQ(live.at("0000000005_program files").is_directory, 1);
    EXPECT_TRUE(slack.empty());
    ASSERT_TRUE(get_index_entries(volume.get(), live, slack, 66, 0, false));
    ASSERT_TRUE(live.count("0000000066_twin.txt"));
    EXPECT_EQ(live.count("0000000066_Twin.txt"), 0u);
}

// The removed files of \many are still named in the slack of its INDX blocks.
TEST_F(dir_volume, RemovedNamesAppearInSlack)
{
    const auto removed = deleted_names();
    ASSERT_EQ(removed.size(), 100u);
    live_entries live;
    slack_entries slack;
    ASSERT_TRUE(get_index_entries(volume.get(), live, slack, 64, 0, true));
    EXPECT_EQ(live.size(), 200u);
    // The folder's reference given with its sequence number finds what the
    // live entries' parent references give; one of another record is not taken.
    const std::vector<uint8_t> folder = read_record(*volume, 64);
    ASSERT_GE(folder.size(), 0x30u);
    const uint64_t reference = (uint64_t(le::u16(folder.data() + 0x10)) << 48) | 64;
    for (const uint64_t given : {reference, (uint64_t(7) << 48) | 65}) {
        live_entries live_again;
        slack_entries slack_again;
        ASSERT_TRUE(get_index_entries(volume.get(), live_again, slack_again, 64, given, true));
        EXPECT_EQ(live_again.size(), live.size());
        ASSERT_EQ(slack_again.size(), slack.size());
        auto it = slack.begin();
        for (const auto& [parent, e] : slack_again) EXPECT_EQ(e.name, (it++)->second.name);
    }
    std::set<std::string> slack_names;
    for (const auto& [parent, e] : slack) {
        EXPECT_EQ(e.allocated, 0);
        slack_names.insert(e.name);
    }
    // Names whose index bytes were written over are gone for every reader:
    // each name still held whole by an INDX block of the image must be found
    // (a name across a sector end is broken in the raw bytes by the fix-up).
    std::ifstream f(image, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t still_there = 0;
    for (const auto& n : removed) {
        std::string utf16;
        for (char c : n) utf16 += std::string{c, '\0'};
        bool in_index = false;
        for (size_t at = 0; !in_index && at + 4096 <= bytes.size(); at += 4096)
            in_index = bytes.compare(at, 4, "INDX") == 0 &&
                       std::string_view(bytes).substr(at, 4096).find(utf16) != std::string_view::npos;
        if (!in_index) continue;
        ++still_there;
        EXPECT_TRUE(slack_names.count(n)) << n;
    }
    EXPECT_GE(still_there, 80u);
    for (const auto& [key, e] : live) EXPECT_FALSE(removed.count(e.name)) << e.name;
}

TEST_F(dir_volume, EntryForChildIsLiveOnly)
{
    _NTFS_INDX_ENTRY_EXX e;
    EXPECT_TRUE(find_index_entry_for_child(volume.get(), e, 65, 5, 0, true));
    EXPECT_EQ(reference_record(e.file_reference()), 65u);
    EXPECT_FALSE(find_index_entry_for_child(volume.get(), e, 999999, 5, 0, true));
}

TEST_F(dir_volume, NamesOfRecords)
{
    // LongFileName.document (377) carries a DOS alias.
    auto r = read_record(*volume, 377);
    ASSERT_FALSE(r.empty());
    file_name_ptr_map names;
    ASSERT_TRUE(get_file_names(names, volume.get(), 377, r.data(), false, k_any_parent));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names.begin()->second.name, L"LongFileName.document");
    EXPECT_EQ(names.begin()->first, "00000042_LongFileName.document_00000179");
    ASSERT_TRUE(get_file_names(names, volume.get(), 377, r.data(), true, k_any_parent));
    EXPECT_EQ(names.size(), 2u);

    // report.txt (378) has a second link in \Temp (67): two names, by parent.
    r = read_record(*volume, 378);
    ASSERT_TRUE(get_file_names(names, volume.get(), 378, r.data(), false, k_any_parent));
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names.begin()->second.name, L"report.txt");
    EXPECT_EQ(std::next(names.begin())->second.name, L"report_link.txt");
    ASSERT_TRUE(get_file_names(names, volume.get(), 378, r.data(), false, 67));
    EXPECT_EQ(names.size(), 1u);
    EXPECT_FALSE(get_file_names(names, volume.get(), 378, r.data(), false, 99));

    std::wstring first;
    std::set<uint64_t> parents;
    EXPECT_TRUE(get_first_file_name(r.data(), first, parents));
    EXPECT_EQ(first, L"report.txt");
    EXPECT_EQ(parents, (std::set<uint64_t>{66, 67}));

    // A name outside the BMP comes back whole.
    std::string name8;
    uint64_t holder = k_any_parent;
    uint8_t header[42];
    ASSERT_TRUE(get_first_name_of_inode(volume.get(), 78, name8, holder, header));
    EXPECT_EQ(name8, "smile_\xF0\x9F\x98\x80.txt");
    EXPECT_EQ(holder, 78u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 4), "FILE");
}

// \listed (123): a non-resident attribute list, its $FILE_NAME in extension
// record 126 and its $INDEX_ROOT in 291 beside the $INDEX_ALLOCATION kept in
// the base record.
TEST_F(dir_volume, AttributesMovedToExtensionRecords)
{
    std::set<uint64_t> from_base, from_extension;
    ASSERT_TRUE(get_children(volume.get(), 123, from_base, false));
    EXPECT_EQ(from_base.size(), 40u);
    ASSERT_TRUE(get_children(volume.get(), 126, from_extension, false));
    EXPECT_EQ(from_extension, from_base);

    auto r = read_record(*volume, 123);
    ASSERT_FALSE(r.empty());
    file_name_ptr_map names;
    ASSERT_TRUE(get_file_names(names, volume.get(), 123, r.data(), false, k_any_parent));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names.begin()->second.name, L"listed");
    EXPECT_EQ(names.begin()->second.record, 126u);
    // The record alone holds no name.
    EXPECT_FALSE(collect_all_file_names(names, r.data(), uint32_t(r.size())));

    std::set<std::wstring> streams;
    uint64_t parent = 1;
    // Seven named streams stayed in the base record; the list is not resident.
    EXPECT_TRUE(collect_data_stream_names(r.data(), streams, parent, uint32_t(r.size())));
    EXPECT_EQ(streams.size(), 7u);
    EXPECT_TRUE(streams.count(L"stream_01"));
    EXPECT_EQ(parent, 0u);
    live_entries live;
    slack_entries slack;
    ASSERT_TRUE(get_index_entries(volume.get(), live, slack, 123, 0, true));
    EXPECT_EQ(live.size(), 40u);
}

TEST_F(dir_volume, NameLookups)
{
    uint64_t child = 0;
    EXPECT_TRUE(lookup_child_by_name(volume.get(), 5, std::string("recycler"), child));
    EXPECT_EQ(child, 105u);
    EXPECT_FALSE(lookup_child_by_name(volume.get(), 5, std::string("progra~1"), child));
    EXPECT_FALSE(lookup_child_by_name(volume.get(), 5, std::string(""), child));
    EXPECT_FALSE(has_users_public_dir(volume.get()));
    EXPECT_FALSE(has_default_user_dir(volume.get()));

    uint64_t record = 9;
    uint8_t header[42] = {};
    EXPECT_TRUE(resolve_path_components(volume.get(), 5, std::string("\\\\a\\B\\\\c\\"), record, header));
    EXPECT_EQ(record, 70u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 4), "FILE");
    EXPECT_TRUE(resolve_path_components(volume.get(), 5, std::string("docs\\report.txt:Zone.Identifier"), record,
                                        header));
    EXPECT_EQ(record, 378u);
    EXPECT_FALSE(resolve_path_components(volume.get(), 5, std::string("a\\missing"), record, header));
    EXPECT_EQ(record, 0u);
    EXPECT_FALSE(resolve_path_components(volume.get(), 5, std::string("\\\\"), record, header));

    std::vector<std::pair<uint64_t, std::wstring>> free_names;
    EXPECT_TRUE(list_free_record_names(volume.get(), free_names));
    std::set<std::wstring> gone;
    for (const auto& [r, n] : free_names)
        if (!n.empty()) gone.insert(n);
    EXPECT_EQ(gone, (std::set<std::wstring>{L"freed_1.txt", L"freed_3.txt", L"freed_5.txt"}));

    uint64_t base = 7;
    EXPECT_TRUE(get_base_record_reference(volume.get(), 126, base));
    EXPECT_EQ(reference_record(base), 123u);
    EXPECT_TRUE(get_base_record_reference(volume.get(), 123, base));
    EXPECT_EQ(base, 0u);
}

// An index allocation whose run list goes on far past the volume: the blocks
// that are there give their children, and nothing past the volume is read,
// nor sized for.
TEST_F(dir_volume, IndexAllocationClaimingMoreThanTheVolume)
{
    const std::vector<uint8_t> r = read_record(*volume, 64);
    ASSERT_GE(r.size(), 48u);
    const uint8_t* a = nullptr;
    const std::vector<uint16_t> i30 = {u'$', u'I', u'3', u'0', 0};
    ASSERT_TRUE(find_attribute(r.data(), uint32_t(r.size()), 0xA0, &a, i30, uint32_t(r.size())));
    const uint32_t length = le::u32(a + 4), runs_at = le::u16(a + 0x20);
    ASSERT_LT(runs_at, length);
    std::set<uint64_t> real;
    ASSERT_TRUE(collect_indx_block_children(real, *volume, 0, a, length, false));
    ASSERT_FALSE(real.empty());

    // The same runs, then 2^31 - 1 clusters 2^28 clusters further on.
    std::vector<uint8_t> forged(a, a + runs_at);
    size_t at = runs_at;
    while (at < length && a[at] != 0) {
        const size_t n = 1 + (a[at] & 0xF) + (a[at] >> 4);
        forged.insert(forged.end(), a + at, a + at + n);
        at += n;
    }
    for (uint8_t b : {0x44, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x10, 0x00}) forged.push_back(b);
    forged.resize((forged.size() + 7) / 8 * 8, 0);
    const uint32_t forged_length = uint32_t(forged.size());
    std::memcpy(forged.data() + 4, &forged_length, 4);
    std::set<uint64_t> children;
    ASSERT_TRUE(collect_indx_block_children(children, *volume, 0, forged.data(), forged_length, false));
    EXPECT_EQ(children, real);
    EXPECT_GT(volume_index_blocks(*volume), 0u);
    EXPECT_LT(volume_index_blocks(*volume), uint64_t(0x7FFFFFFF) / 8);
    // Given the folder's record, an allocation whose blocks cannot even be
    // located is noted against it for the lookups through it; a sound one,
    // or one read without the folder's record, is not.
    EXPECT_TRUE(volume->m_indexes_not_whole.empty());
    ASSERT_TRUE(collect_indx_block_children(children, *volume, 64, a, length, false));
    EXPECT_TRUE(volume->m_indexes_not_whole.empty());
    std::vector<uint8_t> resident(a, a + length);
    resident[8] = 0;
    EXPECT_FALSE(collect_indx_block_children(children, *volume, 0, resident.data(), length, false));
    EXPECT_TRUE(volume->m_indexes_not_whole.empty());
    EXPECT_FALSE(collect_indx_block_children(children, *volume, 64, resident.data(), length, false));
    EXPECT_EQ(volume->m_indexes_not_whole, std::set<uint64_t>{64});
}

// The lookup's lean list of every folder of the made volumes (the record
// numbers that are no folder too) against get_index_entries: the same
// entries, the same answer, the same note of an index not read whole.
TEST_F(dir_volume, EntryListsOfEveryFolderAreTheMaps)
{
    std::vector<std::string> images = {image};
    const std::pair<const char*, const char*> others[] = {{"vok_volume", "volume"},
                                                          {"vok_big_folders", "folders"},
                                                          {"vok_big_folders", "killed"},
                                                          {"vok_big_folders", "links"},
                                                          {"vok_aged", "aged"}};
    for (const auto& [folder, name] : others) {
        std::string why;
        const std::string path = ntfs_test::unpack_image_in(dir, folder, name, 0, &why);
        ASSERT_FALSE(path.empty()) << why;
        images.push_back(path);
    }
    size_t folders = 0, entries = 0;
    for (const std::string& path : images) {
        SCOPED_TRACE(path);
        CNtfs mapped(path, uint64_t(0), false, false, ntfs_source_path);
        CNtfs listed(path, uint64_t(0), false, false, ntfs_source_path);
        uint64_t mft = 0;
        ASSERT_TRUE(mapped.validate(&mft));
        ASSERT_TRUE(listed.validate(&mft));
        index_entry_list list;
        for (uint64_t record = 0; record < mapped.get_record_count(); ++record) {
            for (const bool scan_slack : {false, true}) {
                SCOPED_TRACE(record);
                live_entries live;
                slack_entries slack;
                const bool read = get_index_entries(&mapped, live, slack, record, 0, scan_slack);
                EXPECT_EQ(get_index_entry_list(&listed, list, record, 0, scan_slack), read);
                entry_lists::expect_same(live, slack, list);
                EXPECT_EQ(listed.m_indexes_not_whole.count(record), mapped.m_indexes_not_whole.count(record));
                folders += read ? 1 : 0;
                entries += live.size() + slack.size();
            }
        }
    }
    EXPECT_GT(folders, 50u);
    EXPECT_GT(entries, 5000u);
}
