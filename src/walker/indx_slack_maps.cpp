/*
 * Files each child under its parent, whose group is created on first use; a repeated child is
 * added once more.
 */
#include "walker/indx_slack_maps.h"

bool insert_child_entry(indx_child_entries& map, mft_inode_t parent, mft_inode_t child, uint64_t value)
{
    map[parent].emplace(child, mft_inode_quil_entry(child, value));
    return true;
}

bool insert_child_context(indx_child_contexts& map, mft_inode_t parent, mft_inode_t child, uint64_t value)
{
    map[parent].emplace(child, mft_inode_cntx_t{child, value, 0});
    return true;
}
