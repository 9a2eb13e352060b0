// Wildcard walks on the periphery volume against the listing find gave on
// its mount, under the two extension rules.
#include <gtest/gtest.h>

#include "lister/wildcard_walk.h"
#include "periphery_volume.h"
#include "util/text/uni.h"

namespace {

constexpr uint64_t k_walk = 65;

}  // namespace

TEST(wildcard_walk, path_front_end_against_find) {
    LISTER_NEED_VOLUME(image, volume, unpack_periphery);
    const auto found = lister_test::read_find("tests/data/lister_periphery/find.txt");
    ASSERT_FALSE(found.empty());

    for (const std::string pattern : {"", "*", "exe", "EXE", "exe;dll", "ex", "dir", "document"}) {
        for (int depth : {1, 2, 3, 9}) {
            std::multiset<NTFS_DIR_TYPE> rows;
            ASSERT_TRUE(walk_wildcard(volume.get(), std::string("/WALK"), &rows, depth, pattern, nullptr));
            EXPECT_EQ(lister_test::walk_collected(rows, k_walk),
                      lister_test::walk_expected(found, "\\walk", depth, lister_test::lower(pattern)))
                << "pattern " << pattern << " depth " << depth;
        }
    }
}

TEST(wildcard_walk, edges) {
    LISTER_NEED_VOLUME(image, volume, unpack_periphery);

    // Level 1 collects a.exe, b.ex and c.e; deeper d.exe, e.exe2 and g.exe
    // but not f.ex.
    std::multiset<NTFS_DIR_TYPE> rows;
    ASSERT_TRUE(walk_wildcard(volume.get(), L"\\walk", k_walk, &rows, false, 3, "exe"));
    std::set<std::string> names;
    for (const auto& r : rows) names.insert(uni::to_utf8(r.name));
    EXPECT_EQ(names, (std::set<std::string>{"a.exe", "b.ex", "c.e", "d.exe", "d_link.exe", "e.exe2", "g.exe"}));

    // "*" at depth 1: the start directory's own row too, nothing below.
    rows.clear();
    ASSERT_TRUE(walk_wildcard(volume.get(), L"\\walk", k_walk, &rows, false, 1, "*"));
    size_t own = 0;
    for (const auto& r : rows) {
        own += r.mft_entry == k_walk;
        EXPECT_EQ(r.is_directory() ? r.path.rfind(L"\\walk", 0) : r.path.compare(L"\\walk"), 0u) << r.path;
    }
    EXPECT_EQ(own, 1u);
    EXPECT_EQ(lister_test::walk_collected(rows, k_walk).size(), 9u);

    // Depth 0: the directory is read, nothing is collected; the result is
    // added to, never cleared.
    const size_t before = rows.size();
    EXPECT_TRUE(walk_wildcard(volume.get(), L"\\walk", k_walk, &rows, false, 0, "*"));
    EXPECT_EQ(rows.size(), before);
    // A record that is not there, and a path that does not resolve.
    EXPECT_FALSE(walk_wildcard(volume.get(), L"\\x", 100000, &rows, false, 2, "*"));
    EXPECT_FALSE(walk_wildcard(volume.get(), std::string("\\walk\\missing"), &rows, 2, "*", nullptr));
    EXPECT_EQ(rows.size(), before);
    EXPECT_FALSE(walk_wildcard(volume.get(), L"\\walk", k_walk, nullptr, false, 2, "*"));

    // A directory without subdirectories at depth 5: one level.
    rows.clear();
    ASSERT_TRUE(walk_wildcard(volume.get(), std::string("\\walk\\sub\\deeper"), &rows, 5, "", nullptr));
    EXPECT_EQ(lister_test::walk_collected(rows, 67), (std::set<std::string>{"\\walk\\sub\\deeper\\g.exe"}));

    // The entry front end: paths as the link graph gives them ("walk\"),
    // so level-1 keys hold a doubled backslash, and the deeper levels, read
    // under those keys, keep it; the result is cleared first.
    rows.clear();
    rows.insert(NTFS_DIR_TYPE());
    ASSERT_TRUE(walk_wildcard(volume.get(), k_walk, &rows, 2, "exe"));
    size_t doubled = 0;
    for (const auto& r : rows) {
        EXPECT_NE(r.mft_entry, 0u);
        doubled += r.sort_key.find(L"walk\\\\") != std::wstring::npos;
    }
    EXPECT_EQ(rows.size(), 6u);
    EXPECT_EQ(doubled, 6u);
    EXPECT_FALSE(walk_wildcard(volume.get(), uint64_t(100000), &rows, 2, "exe"));
    EXPECT_TRUE(rows.empty());
}

namespace {

uint64_t read_u64(const std::string& b, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | uint8_t(b[at + i]);
    return v;
}

// Replaces the one occurrence of `from` (8 bytes) inside record `record` by
// `to`; false when it is not there once.
bool patch_reference(std::string& image, size_t mft, uint64_t record, uint64_t from, uint64_t to) {
    const size_t start = mft + record * 1024;
    size_t hits = 0, at = 0;
    for (size_t i = start; i + 8 <= start + 1024; ++i)
        if (read_u64(image, i) == from) {
            ++hits;
            at = i;
        }
    if (hits != 1) return false;
    for (int i = 0; i < 8; ++i) image[at + i] = char(uint8_t(to >> (8 * i)));
    return true;
}

}  // namespace

TEST(wildcard_walk, a_directory_cycle_is_read_once) {
    vok_test::temp_dir dir;
    std::string why;
    const std::string clean = lister_test::unpack_periphery(dir, why);
    if (clean.empty()) VOK_SKIP() << why;
    // deeper (67)'s index names sub (66) in place of g.exe (82), and sub's
    // name says deeper holds it: sub and deeper each hold the other.
    std::string image = vok_test::read_file(clean);
    const size_t mft = lister_test::mft_byte_offset(image);
    const auto reference = [&](uint64_t record) {
        const size_t h = mft + record * 1024;
        return record | uint64_t(uint8_t(image[h + 16]) | uint8_t(image[h + 17]) << 8) << 48;
    };
    ASSERT_TRUE(patch_reference(image, mft, 67, reference(82), reference(66)));
    ASSERT_TRUE(patch_reference(image, mft, 66, reference(65), reference(67)));
    const std::string patched = dir.write("cycle.img", image);
    auto volume = lister_test::open_volume(patched);
    ASSERT_TRUE(volume);

    std::multiset<NTFS_DIR_TYPE> shallow, deep;
    ASSERT_TRUE(walk_wildcard(volume.get(), L"\\deeper", 67, &shallow, false, 3, "*"));
    ASSERT_TRUE(walk_wildcard(volume.get(), L"\\deeper", 67, &deep, false, 200, "*"));
    std::set<std::string> names;
    for (const auto& r : deep) names.insert(uni::to_utf8(r.name));
    EXPECT_TRUE(names.count("sub") && names.count("d.exe")) << deep.size();
    // Each directory is read once: deeper levels add nothing.
    EXPECT_EQ(deep.size(), shallow.size());
    EXPECT_LT(deep.size(), 20u);
}
