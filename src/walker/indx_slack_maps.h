#pragma once
// Directory-index entries grouped by parent directory: for each parent, its
// children by file reference, as full index-entry records or as compact
// contexts. Children with equal references keep their insertion order.
#include <cstdint>
#include <map>

#include "ntfs/index/index_entries.h"
#include "disk/file_reference.h"

struct mft_inode_quil_entry {
    mft_inode_t reference;
    _NTFS_INDX_ENTRY_EXX entry;
    uint64_t value = 0;

    mft_inode_quil_entry() = default;
    mft_inode_quil_entry(mft_inode_t child, uint64_t value_) : reference(child), value(value_) {}
};

struct mft_inode_cntx_t {
    mft_inode_t reference;
    uint64_t value = 0;
    uint8_t flag = 0;
};

using indx_child_entries = std::map<mft_inode_t, std::multimap<mft_inode_t, mft_inode_quil_entry>>;
using indx_child_contexts = std::map<mft_inode_t, std::multimap<mft_inode_t, mft_inode_cntx_t>>;

// Adds the child under its parent; nothing is replaced. Always true.
bool insert_child_entry(indx_child_entries& map, mft_inode_t parent, mft_inode_t child, uint64_t value);
bool insert_child_context(indx_child_contexts& map, mft_inode_t parent, mft_inode_t child, uint64_t value);
