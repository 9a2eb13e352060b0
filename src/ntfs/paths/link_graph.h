#pragma once
// From records to names and paths: every full path of a record through the
// parent references of its names, the first name with its parent's first
// name, and the link graph of a whole volume (directories in m_dir_links,
// other records in m_file_links, each directory knowing its children).
//
// Parent references of a damaged volume can form cycles: a record met again
// on the branch being built, or a branch deeper than k_max_path_depth, ends
// that branch with the names gathered so far topped by k_path_corrupted
// ("<path corrupted>\b\a\x.txt\"), so that the examiner sees the path is
// incomplete rather than losing the name. Past k_max_path_visits records
// visited or k_max_paths paths given (NTFS allows a file 1,024 links) the
// walk of one record ends with one such marked path.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ntfs/volume/inode_link.h"

class CNtfs;

inline constexpr uint32_t k_max_path_depth = 1024;
inline constexpr uint64_t k_max_path_visits = 1 << 16;
inline constexpr uint64_t k_max_paths = 4096;
inline constexpr const wchar_t* k_path_corrupted = L"<path corrupted>";

// Appends every path of the record ("Users\bob\a.txt\": relative to the root,
// each name followed by "\"); true when the record was read and has a name.
// Callers pass an empty chain.
bool get_inode_paths(CNtfs* volume, uint64_t record_number, const std::vector<std::wstring>& chain,
                     std::vector<std::wstring>& paths);
bool get_inode_paths_utf8(CNtfs* volume, uint64_t record_number, const std::vector<std::string>& chain_utf8,
                          std::vector<std::string>& paths_utf8);
bool get_all_file_names(file_name_ptr_map& names, CNtfs* volume, uint64_t record_number, const uint8_t* record);
bool get_name_and_parent_name(CNtfs* volume, uint64_t record_number, std::wstring& name, std::wstring& parent_name);
bool get_name_and_parent_name_utf8(CNtfs* volume, uint64_t record_number, std::string& name,
                                   std::string& parent_name);

// One link per record that reads and fixes up (deleted ones included).
// done counts records visited and passes; total, when 0, is set to the
// number of units the operation will count.
bool load_inode_links(CNtfs* volume, uint64_t& done, uint64_t& total, inode_link_map& dirs, inode_link_map& files);
bool link_children_to_parents(CNtfs* volume, uint64_t& done, uint64_t& total, inode_link_map& dirs,
                              inode_link_map& files);
// Rebuilds m_dir_links with every directory and its children.
bool build_directory_links(CNtfs* volume, uint64_t& done, uint64_t& total);
// Deleted records under each parent directory, and those that name no parent.
bool group_deleted_by_parent(CNtfs* volume, uint64_t& done, uint64_t& total,
                             std::multimap<uint64_t, inode_link>& by_parent, inode_link_map& parentless);
bool find_parentless_deleted(CNtfs* volume, uint64_t& done, uint64_t& total, inode_link_map& parentless);
