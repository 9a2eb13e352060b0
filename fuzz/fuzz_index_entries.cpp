// $I30 index nodes: the entry parser with its slack scan on the input taken
// as an $INDEX_ROOT value, as an INDX block (in use and free) and as a bare
// node, the lookup's lean list of the same walks held against its maps, and
// the children walks in both modes on the same bytes.
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "disk/file_reference.h"
#include "fuzz_check.h"
#include "ntfs/index/index_entries.h"
#include "ntfs/index/index_entry_list.h"

namespace {

void check_entries(const live_entries& live, const slack_entries& slack, uint64_t base, uint64_t span)
{
    for (const auto& [key, e] : live) {
        check(e.allocated == 1);
        check(e.offset >= base && e.offset < base + span);
        check(e.computed_length == 82u + 2u * e.name_length());
    }
    for (const auto& [parent, e] : slack) {
        check(e.allocated == 0);
        check(parent == reference_record(e.parent_reference()));
        check(e.offset >= base && e.offset < base + span);
        check(!e.name.empty() && e.name_length() > 0);
    }
}

// The lean list of the same walk keeps the maps' entries: the live ones in
// the map's order, the others by parent in the order met.
void check_list(const live_entries& live, const slack_entries& slack, index_entry_list& list)
{
    list.finish();
    check(list.live().size() == live.size());
    auto item = list.live().begin();
    for (const auto& [key, e] : live) {
        check(item->reference == e.file_reference() && item->folder == e.is_directory);
        check(item->parent == reference_record(e.parent_reference()) && item->name_space == e.name_namespace());
        check(list.name(*item) == e.name);
        ++item;
    }
    std::vector<index_entry_list::item> others = list.slack();
    std::stable_sort(others.begin(), others.end(), [](const auto& a, const auto& b) { return a.parent < b.parent; });
    check(others.size() == slack.size());
    auto other = others.begin();
    for (const auto& [parent, e] : slack) {
        check(other->parent == parent && other->reference == e.file_reference() && other->folder == e.is_directory);
        ++other;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Layout: u8 flags, u64 directory reference, then the node bytes.
    if (size < 9 || size > 3 * 4096) return 0;
    const uint8_t flags = data[0];
    uint64_t dir_ref = 0;
    std::memcpy(&dir_ref, data + 1, 8);
    const std::vector<uint8_t> bytes(data + 9, data + size);
    const int32_t n = int32_t(bytes.size());
    const bool slack = (flags & 1) != 0;

    live_entries live;
    slack_entries slack_map;
    if (n >= 16 && parse_index_root_entries(live, slack_map, dir_ref, bytes.data(), n - 16, 0, slack))
        check_entries(live, slack_map, 0, uint64_t(n));
    live.clear();
    slack_map.clear();
    std::vector<uint8_t> block(bytes);
    block.resize(4096, 0);
    index_entry_list list;
    if (parse_indx_block_entries(live, slack_map, dir_ref, block.data(), 4096, 4096, slack))
        check_entries(live, slack_map, 4096, 4096);
    walk_indx_block(list, dir_ref, block.data(), 4096, 4096, slack, true);
    check_list(live, slack_map, list);
    live.clear();
    slack_map.clear();
    list.clear();
    // The same block as one its index's bitmap marks free: slack alone.
    if (parse_free_indx_block_entries(slack_map, dir_ref, block.data(), 4096, 4096, slack))
        check_entries(live, slack_map, 4096, 4096);
    walk_indx_block(list, dir_ref, block.data(), 4096, 4096, slack, false);
    check_list(live, slack_map, list);
    live.clear();
    slack_map.clear();
    list.clear();
    if (parse_index_entries(live, slack_map, dir_ref, bytes.data(), n, 0, slack)) check_entries(live, slack_map, 0, uint64_t(n));
    walk_index_node(list, dir_ref, bytes.data(), n, 0, slack, true);
    check_list(live, slack_map, list);

    std::set<uint64_t> strict, lenient;
    const bool s = parse_index_node_children(strict, bytes.data(), n, false);
    const bool l = parse_index_node_children(lenient, bytes.data(), n, true);
    check(s == l);
    for (uint64_t c : strict) check(lenient.count(c) == 1);
    std::set<uint64_t> root, blk;
    parse_index_root_children(root, bytes.data(), uint32_t(n));
    parse_indx_block_children(blk, block.data(), 4096, (flags & 2) != 0);
    return 0;
}
