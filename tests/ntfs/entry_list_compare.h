#pragma once
// The lean entry list held against the maps of the same index: its live
// items are the live map's entries in the map's order (reference, parent,
// folder flag, name, namespace), its other items the slack multimap's
// (parent, reference, folder flag; by parent, in the order met).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "disk/file_reference.h"
#include "ntfs/index/index_entries.h"
#include "ntfs/index/index_entry_list.h"

namespace entry_lists {

using live_row = std::tuple<uint64_t, uint64_t, int, std::string, int>;
using slack_row = std::tuple<uint64_t, uint64_t, int>;

inline std::vector<live_row> live_rows(const live_entries& live)
{
    std::vector<live_row> out;
    for (const auto& [key, e] : live)
        out.emplace_back(e.file_reference(), reference_record(e.parent_reference()), e.is_directory, e.name,
                         e.name_namespace());
    return out;
}

inline std::vector<live_row> live_rows(const index_entry_list& list)
{
    std::vector<live_row> out;
    for (const auto& i : list.live())
        out.emplace_back(i.reference, i.parent, i.folder, std::string(list.name(i)), i.name_space);
    return out;
}

inline std::vector<slack_row> slack_rows(const slack_entries& slack)
{
    std::vector<slack_row> out;
    for (const auto& [parent, e] : slack) out.emplace_back(parent, e.file_reference(), e.is_directory);
    return out;
}

inline std::vector<slack_row> slack_rows(const index_entry_list& list)
{
    std::vector<index_entry_list::item> items = list.slack();
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.parent < b.parent; });
    std::vector<slack_row> out;
    for (const auto& i : items) out.emplace_back(i.parent, i.reference, i.folder);
    return out;
}

inline void expect_same(const live_entries& live, const slack_entries& slack, const index_entry_list& list)
{
    EXPECT_EQ(live_rows(list), live_rows(live));
    EXPECT_EQ(slack_rows(list), slack_rows(slack));
    EXPECT_EQ(list.empty(), live.empty() && slack.empty());
}

}  // namespace entry_lists
