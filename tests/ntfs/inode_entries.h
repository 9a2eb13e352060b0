#pragma once
// Inode entries of a collection built in a test: a directory or a file in
// use under one parent.
#include <cstdint>
#include <string>

#include "ntfs/collection/inode_collection.h"

inline _inode_attributes dir_entry(uint64_t inode, const std::string& name, const std::string& path, uint64_t parent) {
    _inode_attributes e;
    e.inode = inode;
    e.name = name;
    e.full_path = path;
    e.is_dir = 1;
    e.in_use = 1;
    e.parents.insert(parent);
    return e;
}

inline _inode_attributes file_entry(uint64_t inode, const std::string& name, uint64_t parent) {
    _inode_attributes e;
    e.inode = inode;
    e.name = name;
    e.in_use = 1;
    e.parents.insert(parent);
    return e;
}
