// A damaged copy of the made directory volume: the $FILE_NAME parent
// references of chosen records are rewritten in the image (update sequence
// fixed up again) so that two directories name each other as parent, one
// directory names itself, one hard link of a file hangs below the cycle,
// and twenty files with two names each form a chain whose paths double at
// every level. Every upward walk must end with the path marked incomplete, in
// bounded time, and every other path must stay right.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "ntfs/dirs_volume.h"
#include "ntfs/index/dir_children.h"
#include "ntfs/paths/dir_tree.h"
#include "ntfs/paths/link_graph.h"
#include "ntfs/paths/path_lookup.h"
#include "ntfs/paths/reference_path.h"
#include "support/test_support.h"
#include "util/bytes/le_read.h"
#include "util/text/uni.h"

namespace {

constexpr uint64_t k_a = 68, k_b = 69, k_temp = 67, k_gone = 418, k_report = 378;
// \chain\n01.txt ... n20.txt, two names each.
constexpr uint64_t k_n01 = 398, k_n20 = 417;

// Runs a walk on its own thread; a walk that does not end in time fails the
// test and ends the binary instead of hanging the suite.
template <typename F>
void within_seconds(int seconds, F&& walk)
{
    std::packaged_task<void()> task(std::forward<F>(walk));
    auto done = task.get_future();
    std::thread t(std::move(task));
    if (done.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        ADD_FAILURE() << "walk did not end within " << seconds << " s";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    t.join();
    done.get();
}

// The image's bytes with its records found by number: only the $MFT holds
// FILE records at 1024-byte steps with a record number past 63.
struct image_bytes {
    std::string path;
    std::vector<uint8_t> b;

    explicit image_bytes(const std::string& p) : path(p)
    {
        std::ifstream in(p, std::ios::binary);
        b.assign(std::istreambuf_iterator<char>(in), {});
    }
    void save() const
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    size_t record_at(uint64_t record) const
    {
        size_t found = 0, hits = 0;
        for (size_t at = 0; at + 1024 <= b.size(); at += 1024)
            if (std::memcmp(b.data() + at, "FILE", 4) == 0 && le::u32(b.data() + at + 0x2C) == record) {
                found = at;
                ++hits;
            }
        EXPECT_EQ(hits, 1u) << "record " << record;
        return found;
    }
    // Sector tails back from the update-sequence array, and in again.
    void unfix(size_t at)
    {
        const uint16_t usa = le::u16(b.data() + at + 4), count = le::u16(b.data() + at + 6);
        for (uint16_t i = 1; i < count; ++i) std::memcpy(&b[at + i * 512u - 2], &b[at + usa + 2u * i], 2);
    }
    void fix(size_t at)
    {
        const uint16_t usa = le::u16(b.data() + at + 4), count = le::u16(b.data() + at + 6);
        for (uint16_t i = 1; i < count; ++i) {
            std::memcpy(&b[at + usa + 2u * i], &b[at + i * 512u - 2], 2);
            std::memcpy(&b[at + i * 512u - 2], &b[at + usa], 2);
        }
    }
    // Points the $FILE_NAMEs of record (those under `only`, when given) at
    // parent, with the sequence number the parent's record carries.
    void set_parent(uint64_t record, uint64_t parent, uint64_t only = ~0ull)
    {
        const size_t at = record_at(record), p = record_at(parent);
        const uint64_t reference = (uint64_t(le::u16(b.data() + p + 0x10)) << 48) | parent;
        unfix(at);
        size_t changed = 0;
        for (size_t a = at + le::u16(b.data() + at + 0x14); a + 24 <= at + 1024;) {
            const uint32_t type = le::u32(b.data() + a), len = le::u32(b.data() + a + 4);
            if (type == 0xFFFFFFFF || len == 0) break;
            if (type == 0x30) {
                uint8_t* v = b.data() + a + le::u16(b.data() + a + 0x14);
                if (only == ~0ull || (le::u64(v) & 0xFFFFFFFFFFFFull) == only) {
                    std::memcpy(v, &reference, 8);
                    ++changed;
                }
            }
            a += len;
        }
        EXPECT_GT(changed, 0u) << "record " << record;
        fix(at);
    }
};

struct cyclic_volume : dirs_volume_test {
    void change_image() override
    {
        image_bytes img(image);
        img.set_parent(k_a, k_b);                // \a and \a\b name each other
        img.set_parent(k_gone, k_gone);          // \gone names itself
        img.set_parent(k_report, k_a, k_temp);   // Temp\report_link.txt now below the cycle
        for (uint64_t n = k_n01; n < k_n20; ++n) img.set_parent(n, n + 1);
        img.save();
    }
};

std::wstring windows(std::string p)
{
    for (auto& c : p)
        if (c == '/') c = '\\';
    return uni::to_wide(p);
}

}  // namespace

TEST_F(cyclic_volume, InodePathsMarkTheLoop)
{
    struct row {
        uint64_t record;
        std::vector<std::wstring> paths;
    } rows[] = {
        {k_a, {L"<path corrupted>\\b\\a\\"}},
        {k_b, {L"<path corrupted>\\a\\b\\"}},
        {81, {L"<path corrupted>\\a\\b\\c\\d\\e\\deep.txt\\"}},
        {k_gone, {L"<path corrupted>\\gone\\"}},
        {420, {L"<path corrupted>\\gone\\freed_2.txt\\"}},
        // The hard link in docs keeps its path; the one moved below the
        // cycle is marked.
        {k_report, {L"docs\\report.txt\\", L"<path corrupted>\\b\\a\\report_link.txt\\"}},
    };
    within_seconds(60, [&] {
        for (const auto& r : rows) {
            std::vector<std::wstring> paths;
            EXPECT_TRUE(get_inode_paths(volume.get(), r.record, {}, paths)) << r.record;
            EXPECT_EQ(paths, r.paths) << r.record;
        }
    });
}

// Every other path fls prints is still given; those below a cycle are
// marked, with the names fls shows.
TEST_F(cyclic_volume, RestOfTheVolumeStaysRight)
{
    if (!vok_test::have_program("fls")) VOK_SKIP() << "fls (sleuthkit) is not installed";
    const auto listed = fls_allocated_paths(ntfs_test::run_tool("fls", {"-r", "-p", image}));
    ASSERT_GT(listed.size(), 250u);
    within_seconds(120, [&] {
        size_t marked = 0;
        for (const auto& [path, record] : listed) {
            // fls prints the looping directories again below themselves
            // (a/b/a, gone/gone); their own paths are checked above.
            if (record == k_report || record == k_a || record == k_gone || (record >= k_n01 && record < k_n20))
                continue;
            std::vector<std::wstring> paths;
            ASSERT_TRUE(get_inode_paths(volume.get(), record, {}, paths)) << path;
            if (path.rfind("a/", 0) == 0 || path.rfind("gone/", 0) == 0) {
                EXPECT_EQ(paths, std::vector<std::wstring>{L"<path corrupted>\\" + windows(path) + L"\\"}) << path;
                ++marked;
            } else {
                EXPECT_EQ(std::count(paths.begin(), paths.end(), windows(path) + L"\\"), 1) << path;
                for (const auto& p : paths) EXPECT_EQ(p.find(k_path_corrupted), std::wstring::npos) << path;
            }
        }
        EXPECT_EQ(marked, 7u);  // b, c, d, e, deep.txt, freed_2.txt, freed_4.txt
    });
}

TEST_F(cyclic_volume, ReferencePathsThroughTheCache)
{
    within_seconds(60, [&] {
        std::map<mft_inode_t, MFT_parents_w_name> cache;
        std::wstring path;
        EXPECT_FALSE(get_path_from_reference(path, 81, volume.get(), cache, true));
        EXPECT_EQ(path, L"[root]\\<path corrupted>\\a\\b\\c\\d\\e\\deep.txt\\");
        // Again: the walk meets the cached records and the cache grows no further.
        const size_t cached = cache.size();
        EXPECT_FALSE(get_path_from_reference(path, 81, volume.get(), cache, true));
        EXPECT_EQ(path, L"[root]\\<path corrupted>\\a\\b\\c\\d\\e\\deep.txt\\");
        EXPECT_EQ(cache.size(), cached);
        EXPECT_FALSE(get_path_from_reference(path, 420, volume.get(), cache, false));
        EXPECT_EQ(path, L"\\<path corrupted>\\gone\\freed_2.txt\\");
        EXPECT_FALSE(get_path_from_reference(path, k_gone, volume.get(), cache, false));
        EXPECT_EQ(path, L"\\<path corrupted>\\gone\\");
        // A file outside the damage still reaches the root.
        EXPECT_TRUE(get_path_from_reference(path, 75, volume.get(), cache, false));
        EXPECT_EQ(path, L"\\docs\\r\u00E9sum\u00E9.txt\\");
    });
}

TEST_F(cyclic_volume, TreeBelowAnEntryAndLinkGraph)
{
    within_seconds(60, [&] {
        // Down the indexes the tree is whole; the start's own path is marked.
        std::map<uint64_t, dir_filerecord> tree;
        ASSERT_TRUE(collect_dir_tree(tree, k_b, 1000000, volume.get(), L"C:"));
        ASSERT_EQ(tree.size(), 4u);  // b, c, d, e
        EXPECT_EQ(tree.at(k_b).path, L"C:\\<path corrupted>\\a\\b\\");
        EXPECT_EQ(tree.at(72).path, L"C:\\<path corrupted>\\a\\b\\c\\d\\e\\");
        ASSERT_TRUE(collect_dir_tree(tree, k_gone, 3, volume.get(), L""));
        EXPECT_EQ(tree.size(), 1u);
        EXPECT_EQ(tree.at(k_gone).path, L"\\<path corrupted>\\gone\\");
        // From the root every directory is reached once, by its index; a
        // directory whose names lie under another parent is named "unk".
        ASSERT_TRUE(collect_dir_tree(tree, 5, 1000000, volume.get(), L""));
        EXPECT_EQ(tree.at(72).path, L"\\unk\\b\\c\\d\\e\\");
        EXPECT_EQ(tree.at(k_gone).path, L"\\unk\\");
        EXPECT_EQ(tree.at(66).path, L"\\docs\\");

        // Downward lookups read the indexes, which the damage left alone.
        uint64_t inode = 0, parent = 0;
        std::wstring resolved;
        EXPECT_TRUE(find_inode_by_path(inode, parent, resolved, volume.get(), L"\\a\\b\\c\\d\\e\\deep.txt", true,
                                       nullptr));
        EXPECT_EQ(inode, 81u);
        EXPECT_TRUE(find_inode_by_path(inode, parent, resolved, volume.get(), L"\\Temp\\report_link.txt", true,
                                       nullptr));
        EXPECT_EQ(inode, k_report);

        // The graph from parent references holds the cycle as children
        // (and, as the path cache, now serves later lookups).
        uint64_t done = 0, total = 0;
        ASSERT_TRUE(build_directory_links(volume.get(), done, total));
        EXPECT_EQ(done, total);
        const auto& links = volume->m_dir_links;
        EXPECT_TRUE(links.at(k_a).children.count(k_b));
        EXPECT_TRUE(links.at(k_b).children.count(k_a));
        EXPECT_TRUE(links.at(k_gone).children.count(k_gone));
        EXPECT_FALSE(links.at(5).children.count(k_a));
        std::multimap<uint64_t, inode_link> by_parent;
        inode_link_map parentless;
        done = total = 0;
        EXPECT_TRUE(group_deleted_by_parent(volume.get(), done, total, by_parent, parentless));
        EXPECT_EQ(by_parent.count(k_gone), 3u);  // freed_1, 3 and 5
    });
}

// 2^20 paths asked for: the walk gives a bounded number and marks its end.
TEST_F(cyclic_volume, PathsThatDoubleAtEveryLevelAreBounded)
{
    within_seconds(60, [&] {
        std::vector<std::wstring> paths;
        EXPECT_TRUE(get_inode_paths(volume.get(), k_n01, {}, paths));
        ASSERT_EQ(paths.size(), k_max_paths + 1);
        std::wstring first = L"chain\\";
        for (int i = 20; i >= 1; --i) first += (i < 10 ? L"n0" : L"n") + std::to_wstring(i) + L".txt\\";
        EXPECT_EQ(paths.front(), first);
        EXPECT_EQ(paths.back().rfind(std::wstring(k_path_corrupted) + L"\\", 0), 0u);
        for (size_t i = 0; i + 1 < paths.size(); ++i) EXPECT_EQ(paths[i].find(L'<'), std::wstring::npos);
        // The last file of the chain is untouched.
        paths.clear();
        EXPECT_TRUE(get_inode_paths(volume.get(), k_n20, {}, paths));
        EXPECT_EQ(paths, (std::vector<std::wstring>{L"chain\\n20.txt\\", L"chain\\n20_link.txt\\"}));
        // The reference path takes first parents only.
        std::map<mft_inode_t, MFT_parents_w_name> cache;
        std::wstring path;
        EXPECT_TRUE(get_path_from_reference(path, k_n01, volume.get(), cache, false));
        EXPECT_EQ(path, L"\\" + first);
    });
}
