#pragma once
// One MFT record seen as a member of the directory tree: its parents, its
// children and, once a path resolution has listed it, its children by
// lower-cased name. The volume keeps directories and files in two maps of
// these (the path cache and the link graph).
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ntfs/records/file_names.h"

struct name_to_dirnode {
    std::wstring name;
    uint64_t parent = 0;  // record number of the directory that holds the name
};

struct inode_link {
    uint64_t inode = 0;
    std::set<NTFS_MFT_SEGMENT_REFERENCE> parents;  // {0} when no parent is known
    uint8_t is_dir = 0;
    uint8_t is_deleted = 0;
    std::set<uint64_t> children;
    std::vector<name_to_dirnode> names;
    std::map<std::string, uint64_t> child_names;  // lower-cased UTF-8 name -> child record

    inode_link() = default;
    inode_link(uint64_t inode, const std::set<NTFS_MFT_SEGMENT_REFERENCE>& parents, bool is_dir, bool is_deleted);
    // Parents from every name's stored parent reference (sequence included);
    // with keep_names each name is kept with its parent record number.
    inode_link(uint64_t inode, const file_name_ptr_map& names, bool is_dir, bool is_deleted, bool keep_names);
    void clear();
};

using inode_link_map = std::map<uint64_t, inode_link>;
