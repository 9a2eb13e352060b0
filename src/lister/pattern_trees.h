#pragma once
// Entries under a volume path: a path whose "\*" wildcards stand each for
// any one subdirectory, expanded into the matching directories and entries;
// and a start path listed to a depth into a map of its files.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frame/options/file_stats.h"
#include "lister/dir_entry.h"
#include "ntfs/paths/dir_tree.h"

class CNtfs;
class cmd_params;
struct ostrel_opts;

// One step: the first wildcard expanded (start_entry 0: the path before it
// looked up). Adds to out (an entry there keeps its record).
bool collect_tree_for_pattern(std::map<uint64_t, dir_filerecord>* out, uint64_t start_entry, std::wstring pattern,
                              CNtfs* volume, cmd_params* debug);
// Every wildcard, one step a round, never more rounds than the pattern holds
// wildcards (a directory may be named "*"); out cleared first.
bool collect_tree_for_pattern(std::map<uint64_t, dir_filerecord>* out, const std::wstring& pattern, CNtfs* volume,
                              cmd_params* debug);

// The files below start_path to depth levels that pass the filters, by
// record number (the first path met stays). True when any was found.
bool search_and_list(std::map<uint64_t, std::wstring>* out, const std::wstring& start_path,
                     const std::vector<filename_filter>& filters, uint32_t depth, CNtfs* volume);
bool search_and_list(std::map<uint64_t, std::string>* out, const std::string& start_path,
                     const std::vector<filename_filter>& filters, uint32_t depth, CNtfs* volume);

// The listing callback of search_and_list: the directory's file rows into
// the context map, its subdirectories into subdirs. Returns the file rows met.
int32_t collect_entry_callback(void* context, ostrel_opts* opts, CNtfs* volume, std::multiset<NTFS_DIR_TYPE>& subdirs,
                               const std::wstring* dir_path, const uint64_t* dir_record);
