/*
 * Fills and empties the tree entry of one MFT record. Both constructors put a single 0 into an
 * empty parent set, so a built entry has at least one parent, while clear() leaves the set empty.
 */
#include "ntfs/volume/inode_link.h"

#include "util/bytes/le_read.h"

inode_link::inode_link(uint64_t inode_, const std::set<NTFS_MFT_SEGMENT_REFERENCE>& parents_, bool is_dir_,
                       bool is_deleted_)
{
    inode = inode_;
    is_dir = is_dir_ ? 1 : 0;
    is_deleted = is_deleted_ ? 1 : 0;
    parents = parents_;
    if (parents.empty()) parents.insert(0);
}

inode_link::inode_link(uint64_t inode_, const file_name_ptr_map& map, bool is_dir_, bool is_deleted_, bool keep_names)
{
    inode = inode_;
    is_dir = is_dir_ ? 1 : 0;
    is_deleted = is_deleted_ ? 1 : 0;
    for (const auto& [key, n] : map) {
        // The whole reference, sequence number included, goes into parents; names keep just the
        // record number.
        const uint64_t parent = le::u64(n.value);
        parents.insert(parent);
        if (keep_names) names.push_back({n.name, reference_record(parent)});
    }
    if (parents.empty()) parents.insert(0);
}

void inode_link::clear()
{
    inode = 0;
    parents.clear();
    is_dir = is_deleted = 0;
    children.clear();
    names.clear();
    child_names.clear();
}
