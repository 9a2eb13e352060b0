// Records to paths on the made directory volume: every path of a record, the
// link graph, the reference path cache, the directory tree below an entry,
// tree entries of records and of free records.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "ntfs/dirs_volume.h"
#include "ntfs/paths/dir_tree.h"
#include "ntfs/index/name_lookups.h"
#include "ntfs/paths/link_graph.h"
#include "ntfs/paths/path_lookup.h"
#include "ntfs/paths/reference_path.h"
#include "ntfs/tree/tree_entries.h"
#include "ntfs/volume/record_names.h"
#include "support/test_support.h"
#include "util/text/uni.h"

using graph_volume = dirs_volume_test;

// Each row gives the whole expected list, so a missing, extra or reordered path fails too. Paths
// start without a backslash and end with one. The root is one empty string, which differs from an
// empty list. Record 378 has hard links in two directories and so yields two paths.
TEST_F(graph_volume, InodePaths)
{
    struct row {
        uint64_t record;
        bool ok;
        std::vector<std::wstring> paths;
    } rows[] = {
        {378, true, {L"docs\\report.txt\\", L"Temp\\report_link.txt\\"}},
        {81, true, {L"a\\b\\c\\d\\e\\deep.txt\\"}},
        {376, true, {L"Program Files\\app.exe\\"}},  // through the long name only
        {5, true, {L""}},
        {78, true, {L"docs\\smile_\U0001F600.txt\\"}},
    };
    for (const auto& r : rows) {
        std::vector<std::wstring> paths;
        EXPECT_EQ(get_inode_paths(volume.get(), r.record, {}, paths), r.ok) << r.record;
        EXPECT_EQ(paths, r.paths) << r.record;
    }
    // The list starts with an entry so that the comparison below also shows that old content is
    // replaced, not appended to.
    std::vector<std::string> utf8 = {"stale"};
    ASSERT_TRUE(get_inode_paths_utf8(volume.get(), 75, {}, utf8));
    EXPECT_EQ(utf8, std::vector<std::string>{"docs\\r\xC3\xA9sum\xC3\xA9.txt\\"});
    std::vector<std::wstring> none;
    // An unknown record number gives false and no entry at all, unlike the root, whose list holds
    // one empty string.
    EXPECT_FALSE(get_inode_paths(volume.get(), 999999, {}, none));
    EXPECT_TRUE(none.empty());
}

// Every allocated path fls prints is among the paths of its record.
TEST_F(graph_volume, InodePathsMatchFls)
{
    if (!vok_test::have_program("fls")) VOK_SKIP() << "fls (sleuthkit) is not installed";
    size_t checked = 0;
    // The pair is taken by copy because the loop rewrites the path in place, from the slashes of
    // fls to backslashes.
    for (auto [path, record] : fls_allocated_paths(ntfs_test::run_tool("fls", {"-r", "-p", image}))) {
        for (auto& c : path)
            if (c == '/') c = '\\';
        std::vector<std::string> paths;
        ASSERT_TRUE(get_inode_paths_utf8(volume.get(), record, {}, paths)) << path;
        // The check is for membership, not equality: a record with hard links returns all its
        // paths, while one line of fls shows just one of them.
        EXPECT_NE(std::find(paths.begin(), paths.end(), path + "\\"), paths.end()) << path;
        ++checked;
    }
    // run_tool gives "" when the program fails, and the loop would then pass without checking
    // anything. This floor turns that into a failure.
    EXPECT_GT(checked, 250u);
}

TEST_F(graph_volume, NameAndParentName)
{
    std::string name, parent;
    ASSERT_TRUE(get_name_and_parent_name_utf8(volume.get(), 81, name, parent));
    EXPECT_EQ(name, "deep.txt");
    EXPECT_EQ(parent, "e");
    EXPECT_FALSE(get_name_and_parent_name_utf8(volume.get(), 999999, name, parent));
    // The name still held "deep.txt" from the first call, so an empty string here shows that a
    // failed call clears it.
    EXPECT_TRUE(name.empty());
}

TEST_F(graph_volume, DirectoryLinksAndDeletedRecords)
{
    // The counter starts at 7 to show that the build sets it anew: counting on from 7 would leave
    // done above total at the end.
    uint64_t done = 7, total = 0;
    ASSERT_TRUE(build_directory_links(volume.get(), done, total));
    // The total is two more than the number of records, so it is a measure of progress and not a
    // record count.
    EXPECT_EQ(total, volume->get_record_count() + 2);
    EXPECT_EQ(done, total);
    // This has to be checked before the deleted records are grouped, because that step fills
    // m_file_links.
    EXPECT_TRUE(volume->m_file_links.empty());
    // Links are looked up by the directory's record number. at() throws when the directory is
    // absent, which fails the test instead of quietly adding an empty entry.
    const auto& root = volume->m_dir_links.at(5);
    EXPECT_TRUE(root.children.count(5));  // the root names itself as parent
    EXPECT_TRUE(root.children.count(66));
    const auto& many = volume->m_dir_links.at(64);
    EXPECT_GE(many.children.size(), 200u);
    EXPECT_TRUE(volume->m_dir_links.at(67).children.count(378));  // the second link

    // The graph's children serve the path resolution, which names them.
    uint64_t inode = 0, parent = 0;
    std::wstring resolved;
    ASSERT_TRUE(find_inode_by_path(inode, parent, resolved, volume.get(), L"\\Temp\\report_link.txt", false, nullptr));
    EXPECT_EQ(inode, 378u);

    // Several deleted records can share a parent, so this is a multimap from the parent's record
    // number to the link.
    std::multimap<uint64_t, inode_link> by_parent;
    inode_link_map parentless;
    done = total = 0;
    EXPECT_TRUE(group_deleted_by_parent(volume.get(), done, total, by_parent, parentless));
    // Grouping counts four units beyond the records, against two for the build above.
    EXPECT_EQ(total, volume->get_record_count() + 4);
    EXPECT_EQ(done, total);
    for (const auto& [p, link] : by_parent) EXPECT_TRUE(link.is_deleted);
    EXPECT_FALSE(volume->m_file_links.empty());
    inode_link_map only;
    done = total = 0;
    find_parentless_deleted(volume.get(), done, total, only);
    // The separate search for parentless records must agree with the grouping. Just the number of
    // entries is compared here, not their keys.
    EXPECT_EQ(only.size(), parentless.size());
}

// On 4096-byte sectors the records are still fixed up every 512 bytes: a
// copy of s4096 (scripts/damage_ntfs_image.py) whose \docs\a.txt (record 67)
// keeps its only name in extension record 27, and whose \many\file_7.txt
// (record 75) is deleted.
TEST(LinkGraphOnLargeSectors, NamesInExtensionRecordsAndDeletedFiles)
{
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    vok_test::temp_dir dir;
    const auto made = vok_test::damaged_copies(dir, {"s4096_extension_name.img"});
    ASSERT_EQ(made.status, 0) << made.err;
    // The folder is declared before the volume, so the volume is destroyed first and its image
    // file outlives it.
    CNtfs volume(dir.file("s4096_extension_name.img"), uint64_t(0), false, false, ntfs_source_path);
    uint64_t mft = 0;
    ASSERT_TRUE(volume.validate(&mft));
    // The checks below mean something only on large sectors, so the test stops here if the image
    // has another sector size.
    ASSERT_EQ(volume.get_bytes_per_sector(), 4096u);

    std::string name, parent;
    ASSERT_TRUE(get_name_and_parent_name_utf8(&volume, 67, name, parent));
    EXPECT_EQ(name, "a.txt");
    EXPECT_EQ(parent, "docs");
    std::vector<std::string> paths;
    ASSERT_TRUE(get_inode_paths_utf8(&volume, 67, {}, paths));
    EXPECT_EQ(paths, std::vector<std::string>{"docs\\a.txt\\"});

    uint64_t done = 0, total = 0;
    ASSERT_TRUE(build_directory_links(&volume, done, total));
    // Record numbers differ from the other made volume: here 64 is \docs and 66 is \many, there it
    // is the other way round.
    EXPECT_EQ(volume.m_dir_links.at(5).children.count(64), 1u);
    EXPECT_EQ(volume.m_dir_links.at(64).children.count(67), 1u);  // by the name in record 27
    // The 40 children include the deleted file_7.txt, so the graph holds names of deleted records
    // as well as live ones.
    EXPECT_EQ(volume.m_dir_links.at(66).children.size(), 40u);   // file_7.txt's name stays

    std::multimap<uint64_t, inode_link> by_parent;
    inode_link_map parentless;
    done = total = 0;
    ASSERT_TRUE(group_deleted_by_parent(&volume, done, total, by_parent, parentless));
    std::vector<std::pair<uint64_t, uint64_t>> deleted;
    // Flattened into pairs of parent and record, the whole content can be compared at once: one
    // deleted record, 75, filed under \many, 66.
    for (const auto& [p, link] : by_parent) deleted.emplace_back(p, link.inode);
    EXPECT_EQ(deleted, (std::vector<std::pair<uint64_t, uint64_t>>{{66, 75}}));
    // The parent of record 75 still exists, so the record must not be counted as parentless as
    // well.
    EXPECT_EQ(parentless.count(75), 0u);
    inode_link_map only;
    done = total = 0;
    find_parentless_deleted(&volume, done, total, only);
    EXPECT_EQ(only.size(), parentless.size());
    EXPECT_EQ(only.count(75), 0u);
}

TEST_F(graph_volume, PathFromReferenceUsesTheCache)
{
    // One cache serves all the calls below, so their order matters: later walks meet what earlier
    // ones stored.
    std::map<mft_inode_t, MFT_parents_w_name> cache;
    std::wstring path;
    EXPECT_TRUE(get_path_from_reference(path, 81, volume.get(), cache, false));
    EXPECT_EQ(path, L"\\a\\b\\c\\d\\e\\deep.txt\\");
    // The path has six names, five directories and the file, and one walk leaves six entries.
    EXPECT_EQ(cache.size(), 6u);
    EXPECT_TRUE(get_path_from_reference(path, 81, volume.get(), cache, true));
    EXPECT_EQ(path, L"[root]\\a\\b\\c\\d\\e\\deep.txt\\");
    EXPECT_TRUE(get_path_from_reference(path, 5, volume.get(), cache, true));
    EXPECT_EQ(path, L"[root]\\");
    EXPECT_FALSE(get_path_from_reference(path, ~0ull, volume.get(), cache, true));
    // The path held "[root]\" before this call, so an invalid reference clears it and does not
    // mark it as corrupted.
    EXPECT_TRUE(path.empty());
    // A reference whose sequence number the record no longer carries.
    EXPECT_FALSE(get_path_from_reference(path, (uint64_t(77) << 48) | 66, volume.get(), cache, true));
    EXPECT_EQ(path, L"[root]\\<path corrupted>\\");
    // Two cached directories that name each other.
    MFT_parents_w_name a, b;
    a.inode = 900;
    a.wname = std::wstring(L"x");
    a.parents = {901};
    b.inode = 901;
    b.wname = std::wstring(L"y");
    b.parents = {900};
    cache.emplace(mft_inode_t(900), a);
    cache.emplace(mft_inode_t(901), b);
    // The walk takes x from 900, goes on to 901 for y and is sent back to 900. It has to stop
    // there, with the marker standing for the part above y.
    EXPECT_FALSE(get_path_from_reference(path, 900, volume.get(), cache, true));
    EXPECT_EQ(path, L"[root]\\<path corrupted>\\y\\x\\");
}

TEST_F(graph_volume, DirectoryTree)
{
    std::map<uint64_t, dir_filerecord> tree;
    // The depth counts levels below the direct children: -1 gives the start alone, 0 adds its
    // children, and 1 adds their children too. From record 68 a depth of 1 therefore gives a, b
    // and c.
    ASSERT_TRUE(collect_dir_tree(tree, 68, 1, volume.get(), L"C:"));
    ASSERT_EQ(tree.size(), 3u);  // a, b and c
    EXPECT_EQ(tree.at(68).path, L"C:\\a\\");
    EXPECT_EQ(tree.at(70).path, L"C:\\a\\b\\c\\");
    EXPECT_EQ(tree.at(70).entry, 70u);
    EXPECT_EQ(std::string(tree.at(70).record_bytes.begin(), tree.at(70).record_bytes.begin() + 4), "FILE");
    // The map is reused without clearing, so the sizes 5, 1 and then 0 show that each call
    // replaces its content, even the one that fails.
    ASSERT_TRUE(collect_dir_tree(tree, 68, 1000000, volume.get(), L""));
    EXPECT_EQ(tree.size(), 5u);
    ASSERT_TRUE(collect_dir_tree(tree, 68, -1, volume.get(), L""));
    EXPECT_EQ(tree.size(), 1u);
    EXPECT_FALSE(collect_dir_tree(tree, 81, 3, volume.get(), L""));  // a file
    EXPECT_TRUE(tree.empty());
    ASSERT_TRUE(collect_dir_tree(tree, 5, 0, volume.get(), L""));
    EXPECT_EQ(tree.at(5).path, L"\\");
    EXPECT_EQ(tree.at(65).path, L"\\Program Files\\");
    EXPECT_EQ(tree.at(84).path, L"\\$Recycle.Bin\\");
}

TEST_F(graph_volume, TreeEntries)
{
    TREE_ENTRY_STATS e;
    ASSERT_TRUE(fill_tree_entry_stats(volume.get(), 123, e, k_any_parent));
    EXPECT_EQ(e.inode, 123u);
    EXPECT_EQ(e.is_dir, 1);
    EXPECT_EQ(e.name, L"listed");
    EXPECT_EQ(e.path, L"listed");
    EXPECT_EQ(e.has_streams, 1);
    EXPECT_EQ(e.streams.size(), 7u);
    EXPECT_NE(e.record_position, 0u);
    EXPECT_NE(e.si_times[0], 0u);
    // Record 378 has no name under parent 99, so no name is kept. The entry still held record
    // 123's data, so the empty fields also show that it is reset.
    ASSERT_TRUE(fill_tree_entry_stats(volume.get(), 378, e, 99));
    EXPECT_TRUE(e.file_names.empty());
    EXPECT_TRUE(e.name.empty());
    EXPECT_EQ(e.parent, 0u);
    ASSERT_TRUE(fill_tree_entry_stats(volume.get(), 378, e, k_any_parent));
    EXPECT_EQ(e.file_names.size(), 2u);

    tree_entry_map free_entries;
    ASSERT_TRUE(collect_unallocated_entries(volume.get(), free_entries));
    std::vector<std::pair<uint64_t, std::wstring>> names, lost;
    ASSERT_TRUE(collect_deleted_names(volume.get(), names, lost));
    // The three files removed from \gone left their records free with names.
    std::set<std::wstring> removed;
    for (const auto& [r, n] : names) {
        // The free records lie between records still in use, such as 420 for freed_2.txt, so a
        // walk that is off by one would be caught.
        EXPECT_TRUE(r == 419 || r == 421 || r == 423) << r;
        removed.insert(n);
    }
    EXPECT_EQ(removed, (std::set<std::wstring>{L"freed_1.txt", L"freed_3.txt", L"freed_5.txt"}));
    EXPECT_TRUE(lost.empty());  // their directory still reads as a record
    size_t named = 0;
    for (const auto& [key, t] : free_entries) {
        EXPECT_EQ(t.is_deleted, 1);
        if (!t.name.empty()) {
            EXPECT_EQ(key, k_any_parent);
            ++named;
        }
    }
    EXPECT_EQ(named, 3u);
}

TEST(TreeEntryLines, FlagsStreamsAndDepth)
{
    TREE_ENTRY_STATS d;
    d.inode = 40;
    d.parent = 5;
    d.depth = 2;
    d.is_dir = 1;
    d.has_streams = 1;
    d.streams = {L"a", L"b"};
    d.path = L"dir";
    // Depth 2 gives two leading blanks, the parent comes before the record, each padded to eight
    // places, and the flags show A for streams, D for a directory and X for deleted.
    EXPECT_EQ(tree_entry_line(d), "  [       5] [      40] [A.D.] dir ads=[ a b ]\n");
    TREE_ENTRY_STATS f;
    f.inode = 41;
    f.parent = 40;
    f.is_deleted = 1;
    f.path = L"gone.txt";
    EXPECT_EQ(tree_entry_line(f), "[      40] [      41] [...X] gone.txt\n");

    tree_entry_map m;
    m.emplace(5, d);
    m.emplace(40, f);
    TREE_ENTRY_STATS loop = f;
    loop.inode = 40;  // files itself under its own record: printed, not descended
    m.emplace(40, loop);
    testing::internal::CaptureStdout();
    // Printing starts at key 5 with d, then goes to key 40, d's own record number, for the other
    // two. The indent comes from the stored depth, so f has none although it lies a level lower.
    print_tree_children(m, 5);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, tree_entry_line(d) + tree_entry_line(f) + tree_entry_line(loop));
}

TEST(TreeEntryOrder, ListingOrder)
{
    auto entry = [](const wchar_t* name, uint64_t inode, bool dir) {
        TREE_ENTRY_STATS e;
        e.name = name;
        e.inode = inode;
        e.is_dir = dir ? 1 : 0;
        return e;
    };
    const auto mft = entry(L"$MFT", 0, false), bitmap = entry(L"$Bitmap", 6, false), a = entry(L"a", 70, true),
               zeta = entry(L"Zeta", 71, true), alpha = entry(L"alpha", 72, false), none = entry(L"", 73, false);
    // System files go by record number: by name, $Bitmap would come before $MFT.
    EXPECT_FALSE(tree_entry_sorts_after(&mft, &bitmap));
    EXPECT_TRUE(tree_entry_sorts_after(&bitmap, &mft));
    EXPECT_FALSE(tree_entry_sorts_after(&bitmap, &a));
    // Directories come before files, whatever their names; by name alone alpha would be first.
    EXPECT_TRUE(tree_entry_sorts_after(&alpha, &zeta));
    EXPECT_FALSE(tree_entry_sorts_after(&zeta, &alpha));
    // Case is ignored here: by character code the capital Z would put Zeta before a.
    EXPECT_TRUE(tree_entry_sorts_after(&zeta, &a));
    EXPECT_TRUE(tree_entry_sorts_after(&none, &alpha));
    EXPECT_FALSE(tree_entry_sorts_after(&alpha, &none));
    EXPECT_TRUE(tree_entry_sorts_after(nullptr, &alpha));
}

// A copy whose $MFT run claims 2^32 - 1 clusters on a volume said to hold
// 2^40 sectors (scripts/damage_ntfs_image.py): the graph and the free names
// are read from the records the 8 MiB copy holds, as on the intact volume
// (with the mirror's copies the run places among them), and their walks end.
TEST(LinkGraphOnForgedRuns, RecordsPastTheSourceAreNotWalked)
{
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    vok_test::temp_dir dir;
    const auto made = vok_test::damaged_copies(dir, {"acceptance_mft_long_run.img"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string why;
    const std::string intact_path = vok_test::unpack_xz(dir, "tests/data/walker/acceptance.img.xz", &why);
    if (intact_path.empty()) VOK_SKIP() << why;
    CNtfs intact(intact_path, uint64_t(0), false, false, ntfs_source_path);
    CNtfs forged(dir.file("acceptance_mft_long_run.img"), uint64_t(0), false, false, ntfs_source_path);
    ASSERT_TRUE(intact.is_valid());
    ASSERT_TRUE(forged.is_valid());
    // Four records of 1024 bytes fit a cluster, so the claimed run gives (2^32 - 1) * 4 records. A
    // walk bound by this count would not end in reasonable time.
    ASSERT_EQ(forged.get_record_count(), 17179869180u);

    uint64_t done = 0, total = 0;
    ASSERT_TRUE(build_directory_links(&intact, done, total));
    done = total = 0;
    ASSERT_TRUE(build_directory_links(&forged, done, total));
    // The 2,044 clusters from $MFT's cluster 4 to the copy's end.
    EXPECT_EQ(total, 8176u + 2);
    std::vector<std::pair<uint64_t, std::set<uint64_t>>> a, b;
    for (const auto& [n, link] : intact.m_dir_links) a.emplace_back(n, link.children);
    for (const auto& [n, link] : forged.m_dir_links) b.emplace_back(n, link.children);
    // The $MFTMirr at cluster 1023 reads as records 4,076 to 4,079, copies of
    // records 0 to 3, whose parent is the root.
    ASSERT_EQ(a.front().first, 5u);
    // Cluster 1023 is 1019 clusters past the start of $MFT, and 1019 * 4 = 4076 is the first
    // record number it is read as.
    for (uint64_t n = 4076; n < 4080; ++n) a.front().second.insert(n);
    EXPECT_EQ(a, b);

    std::vector<std::pair<uint64_t, std::wstring>> intact_free, forged_free;
    EXPECT_TRUE(list_free_record_names(&intact, intact_free));
    EXPECT_TRUE(list_free_record_names(&forged, forged_free));
    // The mirror's copies need no correction here, since records 0 to 3 are in use and add no free
    // names.
    EXPECT_EQ(intact_free, forged_free);
}
