// User profiles, pattern trees and search-and-list on the directory and
// periphery volumes, and on a host tree.
#include <gtest/gtest.h>

#include "lister/dir_reading.h"
#include "lister/lister_options.h"
#include "lister/pattern_trees.h"
#include "lister/user_profiles.h"
#include "lister/volume_handle.h"
#include "periphery_volume.h"
#include "util/text/uni.h"

namespace {

// The directory volume of tests/data/ntfs_dirs: \Users\bob (392) holding
// a.txt (396), below \Users (391); "\Documents and Settings" a junction.
constexpr uint64_t k_users = 391;
constexpr uint64_t k_bob = 392;
constexpr uint64_t k_bob_file = 396;

std::map<uint64_t, std::wstring> paths_of(const std::map<uint64_t, dir_filerecord>& m) {
    std::map<uint64_t, std::wstring> out;
    for (const auto& [n, r] : m) out.emplace(n, r.path);
    return out;
}

}  // namespace

TEST(user_profiles, profile_from_a_path) {
    const struct {
        const char* path;
        const char* key;
        const char* username;
        const char* kept;
    } cases[] = {
        {"/Users/John Smith/", "john_smith", "John Smith", "/Users/John Smith"},
        {"Bob", "", "", "Bob"},
        {"//", "[root]", "", "/"},
        {"/", "", "", ""},
        {"", "", "", ""},
        {"/Users/Admin", "admin", "Admin", "/Users/Admin"},
        {"C:/Documents and Settings/All Users", "all_users", "All Users", "C:/Documents and Settings/All Users"},
    };
    for (const auto& c : cases) {
        const username_path_sort p(c.path);
        EXPECT_EQ(p.key, c.key) << c.path;
        EXPECT_EQ(p.username, c.username) << c.path;
        EXPECT_EQ(p.path, c.kept) << c.path;
    }
}

TEST(user_profiles, host_tree) {
    vok_test::temp_dir dir;
    for (const char* p : {"Users/Admin/x", "Users/Test User/x", "Users/Public/x", "Users/Bob/x", "Users/bob/x"})
        dir.write(p, "x");
    dir.write("Users/file.txt", "x");
    volume_handle host(nullptr, "", 0);
    std::map<std::string, username_path_sort> profiles;
    ASSERT_TRUE(list_user_profiles(&host, dir.file("Users"), &profiles));
    std::vector<std::string> keys;
    for (const auto& [k, p] : profiles) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"admin", "bob", "public", "test_user"}));
    EXPECT_EQ(profiles.at("test_user").path, dir.file("Users/Test User"));
    EXPECT_EQ(profiles.at("test_user").username, "Test User");

    EXPECT_FALSE(list_user_profiles(&host, dir.file("Users/Admin"), &profiles));  // no subdirectory
    EXPECT_TRUE(profiles.empty());
    EXPECT_FALSE(list_user_profiles(&host, "", &profiles));
    EXPECT_FALSE(list_user_profiles(&host, dir.file("missing"), &profiles));
}

TEST(user_profiles, on_a_volume) {
    vok_test::temp_dir dir;
    std::string why;
    const std::string image = lister_test::unpack_dirs(dir, why);
    if (image.empty()) VOK_SKIP() << why;
    const std::string before = vok_test::read_file(image);
    volume_handle handle(nullptr, image, 0);
    ASSERT_TRUE(handle.on_volume);

    std::string root;
    uint64_t root_entry = 1;
    bool layout = false;
    ASSERT_TRUE(find_users_root(&root, &root_entry, &layout, handle.volume, nullptr));
    EXPECT_EQ(root, "\\users");
    EXPECT_EQ(root_entry, k_users);
    EXPECT_TRUE(layout);

    std::map<std::string, username_path_sort> profiles;
    ASSERT_TRUE(list_user_profiles(&handle, "\\users", &profiles));
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles.begin()->first, "bob");
    EXPECT_EQ(profiles.begin()->second.path, "/Users/bob");
    EXPECT_FALSE(list_user_profiles(&handle, "\\users\\bob", &profiles));  // nothing below
    EXPECT_FALSE(list_user_profiles(&handle, "\\no such root", &profiles));

    std::vector<std::string> paths;
    std::vector<uint64_t> entries;
    ASSERT_TRUE(find_profiles_with_file(&paths, &entries, &layout, handle.volume, "", nullptr));
    EXPECT_EQ(paths, (std::vector<std::string>{"\\Users\\", "\\Users\\bob\\"}));
    EXPECT_EQ(entries, (std::vector<uint64_t>{k_users, k_bob}));
    ASSERT_TRUE(find_profiles_with_file(&paths, &entries, &layout, handle.volume, "A.TXT", nullptr));
    EXPECT_EQ(paths, (std::vector<std::string>{"\\Users\\bob\\"}));
    EXPECT_EQ(entries, (std::vector<uint64_t>{k_bob}));
    // A directory of that name is no file.
    EXPECT_FALSE(find_profiles_with_file(&paths, &entries, &layout, handle.volume, "bob", nullptr));
    EXPECT_FALSE(find_profiles_with_file(&paths, &entries, &layout, handle.volume, "a.txt:x", nullptr));
    EXPECT_TRUE(paths.empty() && entries.empty());
    EXPECT_FALSE(find_profiles_with_file(&paths, &entries, &layout, nullptr, "", nullptr));
    EXPECT_EQ(vok_test::read_file(image), before);
}

TEST(pattern_trees, expansions) {
    LISTER_NEED_VOLUME(image, volume, unpack_dirs);

    std::map<uint64_t, dir_filerecord> out;
    // No wildcard: the entry itself, no record bytes, the pattern as path.
    ASSERT_TRUE(collect_tree_for_pattern(&out, 0, L"\\Users\\bob\\a.txt", volume.get(), nullptr));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.begin()->first, k_bob_file);
    EXPECT_TRUE(out.begin()->second.record_bytes.empty());
    EXPECT_EQ(out.begin()->second.path, L"\\Users\\bob\\a.txt");

    // \Users\*: the subdirectories with their own records, not \Users.
    out.clear();
    ASSERT_TRUE(collect_tree_for_pattern(&out, 0, L"\\Users\\*", volume.get(), nullptr));
    EXPECT_EQ(paths_of(out), (std::map<uint64_t, std::wstring>{{k_bob, L"\\Users\\bob\\"}}));
    EXPECT_EQ(out.at(k_bob).record_bytes.size(), 1024u);

    // Without the leading backslash \Users itself is matched too.
    out.clear();
    ASSERT_TRUE(collect_tree_for_pattern(&out, 0, L"Users\\*", volume.get(), nullptr));
    EXPECT_EQ(paths_of(out),
              (std::map<uint64_t, std::wstring>{{k_users, L"\\Users\\"}, {k_bob, L"\\Users\\bob\\"}}));

    // The rest resolved below each: keyed by the file, the profile's bytes.
    out.clear();
    ASSERT_TRUE(collect_tree_for_pattern(&out, 0, L"\\Users\\*\\A.TXT", volume.get(), nullptr));
    EXPECT_EQ(paths_of(out), (std::map<uint64_t, std::wstring>{{k_bob_file, L"\\Users\\bob\\A.TXT"}}));
    std::map<uint64_t, dir_filerecord> bob;
    ASSERT_TRUE(collect_tree_for_pattern(&bob, 0, L"\\Users\\*", volume.get(), nullptr));
    EXPECT_EQ(out.at(k_bob_file).record_bytes, bob.at(k_bob).record_bytes);

    // Nothing under the wildcard resolves: one step answers true with
    // nothing added; every wildcard answers false when its first step
    // finds nothing.
    out.clear();
    EXPECT_TRUE(collect_tree_for_pattern(&out, 0, L"\\Users\\*\\none.txt", volume.get(), nullptr));
    EXPECT_TRUE(out.empty());
    out.emplace(1, dir_filerecord{});
    EXPECT_FALSE(collect_tree_for_pattern(&out, L"\\Users\\*\\none.txt", volume.get(), nullptr));
    EXPECT_TRUE(out.empty());

    // Failures.
    EXPECT_FALSE(collect_tree_for_pattern(&out, 0, L"", volume.get(), nullptr));
    EXPECT_FALSE(collect_tree_for_pattern(&out, 0, L"\\missing\\*", volume.get(), nullptr));
    EXPECT_FALSE(collect_tree_for_pattern(&out, 0, L"\\missing", volume.get(), nullptr));
    EXPECT_FALSE(collect_tree_for_pattern(&out, 0, L"\\Users\\*", nullptr, nullptr));
    EXPECT_FALSE(collect_tree_for_pattern(&out, L"\\missing\\*", volume.get(), nullptr));

    // Two wildcards, each expanded in its round.
    ASSERT_TRUE(collect_tree_for_pattern(&out, L"\\a\\*\\c\\*", volume.get(), nullptr));
    EXPECT_EQ(paths_of(out).size(), 1u);
    EXPECT_EQ(out.begin()->second.path, L"\\a\\b\\c\\d\\");
    ASSERT_TRUE(collect_tree_for_pattern(&out, L"\\*\\bob\\*", volume.get(), nullptr));
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(collect_tree_for_pattern(&out, L"\\*\\bob\\a.txt", volume.get(), nullptr));
    EXPECT_EQ(paths_of(out), (std::map<uint64_t, std::wstring>{{k_bob_file, L"\\Users\\bob\\a.txt"}}));
}

TEST(search_and_list, against_fls) {
    LISTER_NEED_VOLUME(image, volume, unpack_periphery);
    for (int depth : {1, 2, 3}) {
        std::map<uint64_t, std::string> found;
        ASSERT_TRUE(search_and_list(&found, std::string("\\walk"), {}, uint32_t(depth), volume.get()));
        if (vok_test::comparison_tool("fls")) lister_test::expect_files_of_fls(found, image, "walk", depth);
    }
    // The stream of a.exe adds nothing: one entry with the plain path.
    std::map<uint64_t, std::wstring> wide;
    ASSERT_TRUE(search_and_list(&wide, L"\\walk", {}, 1, volume.get()));
    EXPECT_EQ(wide.at(75), L"\\walk\\a.exe");
    // The two links of d.exe: the one met first stays.
    EXPECT_EQ(wide.at(79), L"\\walk\\d_link.exe");

    EXPECT_FALSE(search_and_list(&wide, L"\\walk", {}, 0, volume.get()));
    EXPECT_TRUE(wide.empty());
    EXPECT_FALSE(search_and_list(&wide, L"\\walk\\a.exe", {}, 3, volume.get()));
    EXPECT_FALSE(search_and_list(&wide, L"\\walk\\missing", {}, 3, volume.get()));
    EXPECT_FALSE(search_and_list(&wide, L"", {}, 3, volume.get()));
    EXPECT_FALSE(search_and_list(&wide, L"\\walk", {}, 3, nullptr));
}

TEST(search_and_list, callback_contract) {
    ostrel_opts opts;
    NTFS_DIR_TYPE own, file, sub;
    own.mft_entry = 10;
    own.record_flags = NTFS_DIR_TYPE::k_flag_directory;
    own.sort_key = L"\\d";
    file.mft_entry = 11;
    file.name = L"f.txt";
    file.sort_key = L"\\d\\f.txt";
    sub.mft_entry = 12;
    sub.record_flags = NTFS_DIR_TYPE::k_flag_directory;
    sub.type = NTFS_DIR_TYPE::k_directory;
    sub.name = L"s";
    sub.path = L"\\d\\";
    sub.sort_key = L"\\d\\s";
    opts.entries = {own, file, sub};
    std::map<uint64_t, std::wstring> found{{11, L"kept"}};
    std::multiset<NTFS_DIR_TYPE> subdirs;
    const std::wstring path = L"\\d";
    const uint64_t record = 10;
    CNtfs* volume = reinterpret_cast<CNtfs*>(&opts);  // never dereferenced
    EXPECT_EQ(collect_entry_callback(&found, &opts, volume, subdirs, &path, &record), 1);
    EXPECT_EQ(found.at(11), L"kept");
    ASSERT_EQ(subdirs.size(), 1u);
    EXPECT_EQ(subdirs.begin()->path, L"\\d\\s");

    found.clear();
    subdirs.clear();
    const std::wstring empty;
    EXPECT_EQ(collect_entry_callback(&found, &opts, volume, subdirs, &empty, &record), 1);
    EXPECT_EQ(found.at(11), L"\\f.txt");
    EXPECT_EQ(collect_entry_callback(&found, nullptr, volume, subdirs, &path, &record), 0);
    EXPECT_EQ(collect_entry_callback(&found, &opts, nullptr, subdirs, &path, &record), 0);
    EXPECT_EQ(collect_entry_callback(&found, &opts, volume, subdirs, nullptr, &record), 0);
    EXPECT_EQ(collect_entry_callback(&found, &opts, volume, subdirs, &path, nullptr), 0);
}

namespace {

// Renames the one-character name 'from' of a $FILE_NAME or index key inside
// a record to 'to' (name length 1, a namespace byte, then the UTF-16 unit).
size_t rename_in_record(std::string& image, size_t at, char from, char to) {
    size_t hits = 0;
    for (size_t i = at; i + 4 <= at + 1024; ++i)
        if (image[i] == 1 && uint8_t(image[i + 1]) <= 3 && image[i + 2] == from && image[i + 3] == 0) {
            image[i + 2] = to;
            ++hits;
        }
    return hits;
}

}  // namespace

TEST(pattern_trees, a_directory_named_star_ends) {
    vok_test::temp_dir dir;
    std::string why;
    const std::string clean = lister_test::unpack_dirs(dir, why);
    if (clean.empty()) VOK_SKIP() << why;
    // \a\b becomes \a\* (record 69 and the key in \a's index, record 68).
    std::string image = vok_test::read_file(clean);
    const size_t mft = lister_test::mft_byte_offset(image);
    ASSERT_EQ(rename_in_record(image, mft + 69 * 1024, 'b', '*'), 1u);
    ASSERT_EQ(rename_in_record(image, mft + 68 * 1024, 'b', '*'), 1u);
    auto volume = lister_test::open_volume(dir.write("star.img", image));
    ASSERT_TRUE(volume);

    // The candidate \a\*\c still holds a wildcard after its one step: the
    // rounds end when the pattern's own wildcard is spent.
    std::map<uint64_t, dir_filerecord> out;
    ASSERT_TRUE(collect_tree_for_pattern(&out, L"\\a\\*\\c", volume.get(), nullptr));
    EXPECT_EQ(paths_of(out), (std::map<uint64_t, std::wstring>{{70, L"\\a\\*\\c"}}));
    // Two wildcards, two rounds: the name "*" is taken for the first one
    // again in the second round, and what is left then is returned.
    ASSERT_TRUE(collect_tree_for_pattern(&out, L"\\a\\*\\c\\*", volume.get(), nullptr));
    EXPECT_EQ(paths_of(out), (std::map<uint64_t, std::wstring>{{69, L"\\a\\*\\c\\*"}}));
}
