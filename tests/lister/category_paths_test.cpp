// Paths rebuilt from parent references, on maps made by hand.
#include <gtest/gtest.h>

#include "lister/category_paths.h"

namespace {

using components = std::vector<std::string>;

// Both references are bare record numbers, so reference_record and parent() give them back
// unchanged and they can serve as map keys.
MFT_CATEGORY_ENTRY entry(uint64_t record, uint64_t parent, const std::string& name) {
    MFT_CATEGORY_ENTRY e;
    e.file_reference = record;
    e.record_word = parent;
    e.name = name;
    return e;
}

// a (10) below the root, b (11) below a, c (12) below b; 20 below the absent
// 19; 30 its own parent; 40 and 41 each other's parents; 50 below 40.
std::map<uint64_t, MFT_CATEGORY_ENTRY> entries() {
    std::map<uint64_t, MFT_CATEGORY_ENTRY> m;
    for (const auto& e : {entry(10, 5, "a"), entry(11, 10, "b"), entry(12, 11, "c"), entry(20, 19, "orphan"),
                          entry(30, 30, "self"), entry(40, 41, "x"), entry(41, 40, "y"), entry(50, 40, "z")})
        m.emplace(reference_record(e.file_reference), e);
    return m;
}

// Components run from the nearest parent outwards and end in "[root]"; the entry's own name is
// absent unless a cycle leads back to it. For 50 the walk goes 40 "x", 41 "y", then meets 40 again
// and ends with the corrupted mark. For 20 the parent 19 is absent, so the mark comes at once.
const std::map<uint64_t, components> k_want = {
    {10, {"[root]"}},
    {11, {"a", "[root]"}},
    {12, {"b", "a", "[root]"}},
    {20, {"<path corrupted>", "[root]"}},
    {30, {"self", "<path corrupted>", "[root]"}},
    {40, {"y", "x", "<path corrupted>", "[root]"}},
    {41, {"x", "y", "<path corrupted>", "[root]"}},
    {50, {"x", "y", "<path corrupted>", "[root]"}},
};

// Reduces the entries to number, parent and name, the lookup form that build_all_paths and
// build_path_from_parents take.
std::map<uint64_t, MFT_w_name> names_of(const std::map<uint64_t, MFT_CATEGORY_ENTRY>& m) {
    std::map<uint64_t, MFT_w_name> names;
    for (const auto& [n, e] : m) names.emplace(n, MFT_w_name{n, e.parent(), e.name});
    return names;
}

void expect_paths(const std::map<uint64_t, MFT_CATEGORY_ENTRY>& m, const char* builder) {
    for (const auto& [n, want] : k_want) EXPECT_EQ(m.at(n).path_components, want) << builder << " " << n;
}

}  // namespace

TEST(category_paths, four_builders_agree) {
    // Every builder starts from a fresh map, because a walk appends to the components already
    // there and a reused map would hold each path twice.
    auto in_map = entries();
    ASSERT_TRUE(build_paths_in_map(in_map));
    expect_paths(in_map, "in map");

    auto from_map = entries();
    // The lookup is a second, constant map, so parents are found there while the paths are written
    // to from_map.
    const auto lookup = entries();
    ASSERT_TRUE(build_paths_from_map(lookup, from_map));
    expect_paths(from_map, "from map");

    auto all = entries();
    ASSERT_TRUE(build_all_paths(names_of(all), all));
    expect_paths(all, "all");

    auto one = entries();
    const auto names = names_of(one);
    for (auto& [n, e] : one) ASSERT_TRUE(build_path_from_parents(e, names));
    expect_paths(one, "one by one");
}

TEST(category_paths, walks_append_and_empty_maps_change_nothing) {
    const auto names = names_of(entries());
    MFT_CATEGORY_ENTRY c = entry(12, 11, "c");
    ASSERT_TRUE(build_path_from_parents(c, names));
    // The second walk doesn't clear the first result, so a caller wanting a single path must walk
    // an entry once or empty its components beforehand.
    ASSERT_TRUE(build_path_from_parents(c, names));
    EXPECT_EQ(c.path_components, (components{"b", "a", "[root]", "b", "a", "[root]"}));

    MFT_CATEGORY_ENTRY untouched = entry(12, 11, "c");
    // With no names to look up, the call returns false and adds nothing, not even the corrupted
    // mark that a missing parent gives in a filled map.
    EXPECT_FALSE(build_path_from_parents(untouched, {}));
    EXPECT_TRUE(untouched.path_components.empty());

    auto m = entries();
    EXPECT_FALSE(build_all_paths({}, m));
    EXPECT_FALSE(build_paths_from_map({}, m));
    std::map<uint64_t, MFT_CATEGORY_ENTRY> none;
    EXPECT_FALSE(build_all_paths(names, none));
    EXPECT_FALSE(build_paths_from_map(entries(), none));
    EXPECT_FALSE(build_paths_in_map(none));
    // m was the target of two refused calls, so its entries must still have no components.
    for (const auto& [n, e] : m) EXPECT_TRUE(e.path_components.empty()) << n;
}

TEST(category_paths, a_long_cycle_ends) {
    // 2,000 records in one ring, then one entry hanging below it.
    std::map<uint64_t, MFT_w_name> names;
    // Records 100 to 2099 each point to the next, and 2099 points back to 100, which closes the
    // ring.
    for (uint64_t n = 100; n < 2100; ++n) names.emplace(n, MFT_w_name{n, n == 2099 ? 100 : n + 1, "r"});
    MFT_CATEGORY_ENTRY e = entry(7, 100, "leaf");
    ASSERT_TRUE(build_path_from_parents(e, names));
    // The walk visits 2,000 names, returns to 100 and stops: 2,000 + mark + root = 2,002. It is an
    // ASSERT so that the indexes below stay in range.
    ASSERT_EQ(e.path_components.size(), 2002u);
    EXPECT_EQ(e.path_components[1999], "r");
    EXPECT_EQ(e.path_components[2000], "<path corrupted>");
    EXPECT_EQ(e.path_components[2001], "[root]");
}
