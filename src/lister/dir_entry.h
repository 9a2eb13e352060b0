#pragma once
// One row of a directory listing: an entry, or one stream of an entry, with
// its names, times, size and flags. Listings keep rows in a multiset ordered
// by the lower-case sort key; equal keys keep the order of insertion.
#include <cstdint>
#include <string>
#include <vector>

#include "ntfs/records/file_names.h"

struct NTFS_DIR_TYPE {
    static constexpr uint32_t k_file = 1;
    static constexpr uint32_t k_directory = 0x10;
    static constexpr uint32_t k_index_stream = 0x100;
    static constexpr uint32_t k_data_stream = 0x1000;
    static constexpr uint16_t k_flag_directory = 0x0002;

    std::vector<_NTFS_FILE_NAME_EX> file_names;
    std::wstring path;             // the directory holding the entry, as passed
    uint32_t type = 0;
    uint64_t object_id[2] = {0, 0};
    uint64_t size = 0;
    std::wstring symlink;
    uint64_t mft_entry = 0;
    uint16_t seq_num = 0;
    uint16_t record_flags = 0;
    uint64_t parent_entry = 0;
    std::wstring name;
    std::wstring sort_key;
    uint64_t si_create_time = 0;
    uint64_t si_modify_time = 0;
    uint64_t si_mft_change_time = 0;
    uint64_t si_access_time = 0;
    uint32_t si_attributes = 0;
    // Named by no entry of its folder's index: found by the folder reference
    // its record gives.
    bool unindexed = false;
    // Named only by an entry of an index block its folder's bitmap marks
    // free (a folder that shrank), its record not in use: a file the folder
    // once held, listed as deleted and never descended into.
    bool deleted = false;

    NTFS_DIR_TYPE() = default;
    NTFS_DIR_TYPE(const NTFS_DIR_TYPE&) = default;
    NTFS_DIR_TYPE& operator=(const NTFS_DIR_TYPE&) = default;
    ~NTFS_DIR_TYPE() = default;

    // Every field to its default but file_names, which keeps its contents.
    void clear();
    // file_names from a name map, in key order; times marked when null, never
    // as lying in the future.
    void populate(const file_name_ptr_map& names);
    // file_names of one name's rows among all of an entry's names under its
    // parent: the long name at `at`, with the short names that go with it.
    void keep_own_names(const std::vector<_NTFS_FILE_NAME_EX>& all, size_t at);

    bool is_directory() const { return (record_flags & k_flag_directory) != 0; }
    bool has_object_id() const { return object_id[0] != 0 || object_id[1] != 0; }
    // Multiset order: sort keys compared code point by code point.
    bool operator<(const NTFS_DIR_TYPE& other) const { return sort_key < other.sort_key; }
};
