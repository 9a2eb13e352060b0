// The lister's periphery on the profile volumes of
// scripts/make_profile_images.sh (\Users with four profiles; \Documents and
// Settings with a profile named "*") and on their byte-patched copies with
// parent cycles, against istat, ifind, fls and the recorded find.
#include <gtest/gtest.h>

#include "lister/category_paths.h"
#include "lister/mft_categories.h"
#include "lister/pattern_trees.h"
#include "lister/user_profiles.h"
#include "lister/volume_handle.h"
#include "lister/wildcard_walk.h"
#include "ntfs/paths/path_lookup.h"
#include "periphery_volume.h"

namespace lister_test {

inline std::string unpack_profiles(const vok_test::temp_dir& dir, std::string& why) {
    return unpack_image(dir, "tests/data/lister/profiles.img.xz", why);
}
inline std::string unpack_docs_settings(const vok_test::temp_dir& dir, std::string& why) {
    return unpack_image(dir, "tests/data/lister/docs_settings.img.xz", why);
}

}  // namespace lister_test

namespace {

// ifind -n: the record a path names, -1 when it names none.
int64_t ifind(const std::string& image, const std::string& path) {
    const auto r = vok_test::run_process("ifind", {"-n", path, image});
    // Output that does not start with a digit is a message, not a record, and std::stoll would
    // throw on it. The -1 stands apart from each real record number, record 0 included.
    if (r.status != 0 || r.out.empty() || r.out[0] < '0' || r.out[0] > '9') return -1;
    return std::stoll(r.out);
}

// Drops the records and keeps their numbers, so that a result can be compared with the numbers
// ifind gives, whatever order those were asked in.
std::set<uint64_t> keys_of(const std::map<uint64_t, dir_filerecord>& m) {
    std::set<uint64_t> out;
    for (const auto& [n, r] : m) out.insert(n);
    return out;
}

}  // namespace

TEST(profile_volumes, users_profiles) {
    LISTER_NEED_VOLUME(image, volume, unpack_profiles);
    // A second opening of the same image: list_user_profiles works through a handle, while
    // find_profiles_with_file below takes the macro's volume directly.
    volume_handle handle(nullptr, image, 0);
    ASSERT_TRUE(handle.on_volume);
    std::map<std::string, username_path_sort> profiles;
    // The root is given in lower case and with a backslash, yet the paths come back with forward
    // slashes and in the case stored on the volume.
    ASSERT_TRUE(list_user_profiles(&handle, "\\users", &profiles));
    std::vector<std::string> keys;
    for (const auto& [k, p] : profiles) keys.push_back(k);
    // Keys are the folder names in lower case with spaces as underscores, so "Test User" becomes
    // "test_user". The map hands them out sorted, which is why this list must be in byte order.
    EXPECT_EQ(keys, (std::vector<std::string>{"admin", "guest", "public", "test_user"}));
    EXPECT_EQ(profiles.at("test_user").path, "/Users/Test User");

    std::vector<std::string> paths;
    std::vector<uint64_t> entries;
    // Starts as the opposite of the expected answer, so the check below fails if the call leaves
    // it unset.
    bool layout = false;
    // The name is asked for in lower case while the volume holds NTUSER.DAT: the match ignores
    // case.
    ASSERT_TRUE(find_profiles_with_file(&paths, &entries, &layout, volume.get(), "ntuser.dat", nullptr));
    EXPECT_TRUE(layout);
    // The paths are those of the profile folders, with a closing backslash, not those of the
    // files. Guest and Public are profiles too, but hold no such file.
    EXPECT_EQ(paths, (std::vector<std::string>{"\\Users\\Admin\\", "\\Users\\Test User\\"}));
    if (vok_test::comparison_tool("ifind")) {
        for (const std::string user : {"Admin", "Guest", "Test User", "Public"}) {
            const bool holds = ifind(image, "/Users/" + user + "/NTUSER.DAT") >= 0;
            const int64_t dir = ifind(image, "/Users/" + user);
            // The entries are the records of the folders, so the folder's number is counted, not
            // the file's. A count of exactly 1 also rules out a folder reported twice.
            EXPECT_EQ(std::count(entries.begin(), entries.end(), uint64_t(dir)), holds ? 1 : 0) << user;
        }
    }
}

TEST(profile_volumes, wildcard_paths_against_ifind) {
    LISTER_NEED_VOLUME(image, volume, unpack_profiles);
    const struct {
        const wchar_t* pattern;
        std::vector<std::string> paths;  // for ifind -n
    } cases[] = {
        {L"\\Users\\*\\NTUSER.DAT", {"/Users/Admin/NTUSER.DAT", "/Users/Test User/NTUSER.DAT"}},
        {L"\\Users\\*\\AppData\\*\\Temp",
         {"/Users/Admin/AppData/Local/Temp", "/Users/Guest/AppData/Local/Temp", "/Users/Public/AppData/Local/Temp",
          "/Users/Test User/AppData/Local/Temp"}},
    };
    for (const auto& c : cases) {
        std::map<uint64_t, dir_filerecord> out;
        // This overload takes no step number and expands each wildcard of the pattern in turn. In
        // the second case the inner wildcard tries the subfolders of each AppData, and just the
        // one Temp per profile is left, four in all.
        ASSERT_TRUE(collect_tree_for_pattern(&out, c.pattern, volume.get(), nullptr));
        EXPECT_EQ(out.size(), c.paths.size());
        if (!vok_test::comparison_tool("ifind")) continue;
        std::set<uint64_t> want;
        // A path ifind cannot find gives -1, which turns into the largest uint64_t and makes the
        // comparison fail instead of passing unnoticed.
        for (const auto& p : c.paths) want.insert(uint64_t(ifind(image, p)));
        EXPECT_EQ(keys_of(out), want);
    }
}

TEST(profile_volumes, search_and_list_against_fls) {
    LISTER_NEED_VOLUME(image, volume, unpack_profiles);
    if (!vok_test::comparison_tool("fls")) return;
    for (int depth : {1, 2, 3, 6}) {
        std::map<uint64_t, std::string> found;
        const bool any = search_and_list(&found, std::string("\\Users"), {}, uint32_t(depth), volume.get());
        // The answer is held against the map rather than expected to be true: true has to mean at
        // least one file and false none, so a depth that reaches no file is still checked.
        EXPECT_EQ(any, !found.empty());
        lister_test::expect_files_of_fls(found, image, "Users", depth);
    }
}

TEST(profile_volumes, walks_against_the_recorded_find) {
    LISTER_NEED_VOLUME(image, volume, unpack_profiles);
    const auto found = lister_test::read_find("tests/data/lister/profiles.find.txt");
    // An empty record of the tree would leave nothing to expect for any pattern, so the test stops
    // here.
    ASSERT_FALSE(found.empty());
    uint64_t users = 0, parent = 0;
    std::string resolved;
    // Only the record number of \Users is used further on, as the starting point from which
    // walk_collected reads the rows; parent and resolved are required outputs.
    ASSERT_TRUE(find_inode_by_utf8_path(users, parent, resolved, volume.get(), "\\Users", false, nullptr));
    // Empty, "*", single extensions and a list split by semicolons, each at six depths: 8 patterns
    // make 48 walks.
    for (const std::string pattern : {"", "*", "txt", "c", "docx;jsonl;backup", "archive", "dat", "tmp"}) {
        for (int depth : {1, 2, 3, 4, 5, 8}) {
            std::multiset<NTFS_DIR_TYPE> rows;
            // The walk has to answer true for each pattern and depth, whether or not a row
            // matches; what it found is judged by the comparison alone.
            ASSERT_TRUE(walk_wildcard(volume.get(), std::string("\\Users"), &rows, depth, pattern, nullptr));
            EXPECT_EQ(lister_test::walk_collected(rows, users),
                      lister_test::walk_expected(found, "\\Users", depth, lister_test::lower(pattern)))
                << "pattern " << pattern << " depth " << depth;
        }
    }
}

TEST(profile_volumes, categories_against_the_readers) {
    LISTER_NEED_VOLUME(image, volume, unpack_profiles);
    std::map<uint64_t, MFT_CATEGORY_ENTRY> map;
    // The map holds one entry per record, keyed by record number. With records of 1,024 bytes,
    // 112,640 bytes make 110 entries.
    ASSERT_TRUE(categorize_all_mft_entries(volume.get(), map));
    // istat: $MFT's $DATA of 112,640 bytes.
    EXPECT_EQ(map.size(), 110u);
    // Has to follow the categorizing, since it works on the filled map and completes
    // path_components for the loop below.
    ASSERT_TRUE(build_paths_in_map(map));
    if (!vok_test::comparison_tool("fls")) return;
    for (const auto& [n, paths] : lister_test::fls_paths(image)) {
        const auto& e = map.at(n);
        std::string path;
        // The components run from the parent up to "[root]" and leave out the entry's own name.
        // Starting one past rbegin skips "[root]", so {"admin", "users", "[root]"} gives
        // "users/admin/".
        for (auto p = e.path_components.rbegin() + 1; p != e.path_components.rend(); ++p) path += *p + "/";
        // A record with several hard links has several paths in fls but one name in the map, so it
        // is enough that the built path is among them.
        EXPECT_TRUE(paths.count(path + e.name)) << n << " " << path << e.name;
    }
}

TEST(profile_volumes, documents_and_settings_with_a_star_profile) {
    LISTER_NEED_VOLUME(image, volume, unpack_docs_settings);
    std::string root;
    uint64_t root_entry = 0;
    // Starts true because this volume must set it to false: true stands for \Users, false for
    // \Documents and Settings.
    bool layout = true;
    ASSERT_TRUE(find_users_root(&root, &root_entry, &layout, volume.get(), nullptr));
    EXPECT_EQ(root, "\\documents and settings");
    EXPECT_FALSE(layout);

    volume_handle handle(nullptr, image, 0);
    std::map<std::string, username_path_sort> profiles;
    ASSERT_TRUE(list_user_profiles(&handle, root, &profiles));
    std::vector<std::string> keys;
    for (const auto& [k, p] : profiles) keys.push_back(k);
    // "*" is an ordinary folder name here and sorts before the letters.
    EXPECT_EQ(keys, (std::vector<std::string>{"*", "administrator", "all_users"}));

    std::vector<std::string> paths;
    std::vector<uint64_t> entries;
    ASSERT_TRUE(find_profiles_with_file(&paths, &entries, &layout, volume.get(), "NTUSER.DAT", nullptr));
    // Compared as sets, so the order in which the folders are met does not matter.
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()),
              (std::set<std::string>{"\\Documents and Settings\\Administrator\\", "\\Documents and Settings\\*\\"}));

    // The profile named "*" keeps a wildcard in its candidate: the rounds
    // end with the pattern's one wildcard.
    std::map<uint64_t, dir_filerecord> out;
    ASSERT_TRUE(collect_tree_for_pattern(&out, L"\\Documents and Settings\\*\\NTUSER.DAT", volume.get(), nullptr));
    // The known record numbers serve where ifind is not installed; otherwise its answers replace
    // them.
    std::set<uint64_t> want{77, 78};
    if (vok_test::comparison_tool("ifind"))
        want = {uint64_t(ifind(image, "/Documents and Settings/Administrator/NTUSER.DAT")),
                uint64_t(ifind(image, "/Documents and Settings/*/NTUSER.DAT"))};
    EXPECT_EQ(keys_of(out), want);
    // This overload replaces what the map held, so the two files found above cannot make the check
    // below pass.
    ASSERT_TRUE(collect_tree_for_pattern(&out, L"\\Documents and Settings\\*\\Local Settings\\*", volume.get(),
                                         nullptr));
    EXPECT_FALSE(out.empty());
}

TEST(profile_volumes, a_forged_mft_size_is_capped) {
    vok_test::temp_dir dir;
    if (!vok_test::comparison_tool("python3")) return;
    auto volume = lister_test::damaged_copy(dir, "acceptance_mft_size.img");
    ASSERT_TRUE(volume);
    // Record 0 claims 1 TiB of records; its runs hold the volume's count.
    std::map<uint64_t, MFT_CATEGORY_ENTRY> map;
    ASSERT_TRUE(categorize_all_mft_entries(volume.get(), map));
    EXPECT_EQ(map.size(), volume->get_record_count());
    // The equality above would also hold if get_record_count itself believed the forged size. With
    // 1,024-byte records 1 TiB would mean 1,073,741,824 entries, so this bound catches that case.
    EXPECT_LT(map.size(), 100000u);
}

TEST(profile_volumes, parent_cycles_end) {
    vok_test::temp_dir dir;
    if (!vok_test::comparison_tool("python3")) return;
    auto volume = lister_test::damaged_copy(dir, "profiles_parent_cycles.img");
    ASSERT_TRUE(volume);
    std::map<uint64_t, MFT_CATEGORY_ENTRY> map;
    ASSERT_TRUE(categorize_all_mft_entries(volume.get(), map));
    // With parents that form a loop, the first thing tested is that this call returns at all.
    ASSERT_TRUE(build_paths_in_map(map));
    // AppData's parent is its own Local\Temp; Guest's Local is its own parent.
    uint64_t app = 0, temp = 0, local = 0, parent = 0;
    std::string resolved;
    // Lookups walk the indexes, which the patch left alone.
    ASSERT_TRUE(find_inode_by_utf8_path(app, parent, resolved, volume.get(), "\\Users\\Admin\\AppData", false, nullptr));
    ASSERT_TRUE(find_inode_by_utf8_path(temp, parent, resolved, volume.get(), "\\Users\\Admin\\AppData\\Local\\Temp",
                                        false, nullptr));
    ASSERT_TRUE(find_inode_by_utf8_path(local, parent, resolved, volume.get(), "\\Users\\Guest\\AppData\\Local",
                                        false, nullptr));
    const std::vector<std::string> tail{"<path corrupted>", "[root]"};
    // The climb from Temp goes through local, appdata and temp itself; the next parent would be
    // local again, so the marker takes its place and "[root]" closes the path. Guest's Local lists
    // itself once and stops at the first repeat in the same way.
    EXPECT_EQ(map.at(temp).path_components, (std::vector<std::string>{"local", "appdata", "temp", tail[0], tail[1]}));
    EXPECT_EQ(map.at(local).path_components, (std::vector<std::string>{"local", tail[0], tail[1]}));
    // Entries outside the loops are held to the same rule: no path is empty and each ends in
    // "[root]", which code that strips the last component relies on.
    for (const auto& [n, e] : map) {
        ASSERT_FALSE(e.path_components.empty());
        EXPECT_EQ(e.path_components.back(), "[root]");
    }
    std::multiset<NTFS_DIR_TYPE> rows;
    // The rows are not compared. The walk just has to finish and answer true, with a depth limit
    // that leaves room for a loop to show.
    EXPECT_TRUE(walk_wildcard(volume.get(), std::string("\\Users"), &rows, 50, "*", nullptr));
}
