#pragma once
// One entry of a directory-tree listing of a volume (TREE_ENTRY_STATS),
// filled from an MFT record; the walks of the MFT bitmap for records not in
// use; the one-line text form of entries; and their listing order.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ntfs/records/attr_records.h"

class CNtfs;

struct TREE_ENTRY_STATS {
    uint64_t inode = 0;
    uint64_t parent = 0;           // parent record, or the filter the entry was filled with
    uint64_t record_position = 0;  // 0 when read from an extracted $MFT file
    uint8_t is_dir = 0;
    uint8_t is_tagged = 0;         // shown as "T"
    uint32_t count_a = 1;
    uint32_t count_b = 1;
    std::string text_a;
    uint8_t is_deleted = 0;
    uint8_t flag_a = 0;
    uint8_t is_reparse = 0;
    std::string link_target;       // UTF-8 print name of a reparse point
    uint8_t has_streams = 0;
    std::set<std::wstring> streams;
    uint64_t si_times[4] = {};     // creation, modification, MFT change, access
    std::wstring path;
    int32_t depth = 0;
    std::string text_b;
    uint8_t flag_b = 0;
    std::vector<_NTFS_FILE_NAME_EX> file_names;
    std::string text_c;
    std::wstring name;             // first name in key order
    uint64_t values[4] = {};

    TREE_ENTRY_STATS() { clear(); }
    void clear();
};

using tree_entry_map = std::multimap<uint64_t, TREE_ENTRY_STATS>;

// parent_filter ~0 takes the names under every parent.
bool fill_tree_entry_stats(CNtfs* volume, uint64_t record_number, TREE_ENTRY_STATS& entry, uint64_t parent_filter);
// From a record already in memory (record_size bytes); the entry is not
// cleared and flags are only ever set. Always true.
bool fill_tree_entry_stats_from_record(CNtfs* volume, const uint8_t* record, uint64_t record_number,
                                       TREE_ENTRY_STATS& entry, uint64_t parent_filter, uint32_t record_size = 1024);

// Records the MFT bitmap marks free, as entries filed under their parent field.
bool collect_unallocated_entries(CNtfs* volume, tree_entry_map& entries);
// Names of the free records, and names still readable in the raw bytes of
// parents that no longer read as records.
bool collect_deleted_names(CNtfs* volume, std::vector<std::pair<uint64_t, std::wstring>>& names,
                           std::vector<std::pair<uint64_t, std::wstring>>& lost_parents);

// "[%8llu] [%8llu] [A.D.] path ads=[ a b ]" on standard output, led by depth blanks.
void print_tree_entry(const TREE_ENTRY_STATS& entry);
void print_tree_entries(const tree_entry_map& entries);
// Depth first below key; an entry met again on the way down is not descended.
void print_tree_children(const tree_entry_map& entries, uint64_t key);
// The line print_tree_entry writes, without the leading blanks' output.
std::string tree_entry_line(const TREE_ENTRY_STATS& entry);

// Listing order: true when a belongs after b (no name last, "$" names first
// by record number, then directories, then files, by lower-cased name).
bool tree_entry_sorts_after(const TREE_ENTRY_STATS* a, const TREE_ENTRY_STATS* b);
