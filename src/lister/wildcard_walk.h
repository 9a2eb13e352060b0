#pragma once
// Breadth-first walks below one directory of an open volume, level by level
// to a depth, into a multiset of listing rows: every row (pattern "" or "*")
// or the file rows whose extension matches the pattern. At level 1 the
// extension must occur inside the pattern (so "exe;dll" selects both); at
// deeper levels the pattern must occur inside the extension with its dot.
// A directory read at an earlier level of the same walk is not read again.
#include <cstdint>
#include <set>
#include <string>

#include "lister/dir_entry.h"

class CNtfs;
class cmd_params;

// From the directory's record; path: the path its rows receive. Adds to
// result; false (result unchanged) when the start directory cannot be read.
bool walk_wildcard(CNtfs* volume, std::wstring path, uint64_t dir_record, std::multiset<NTFS_DIR_TYPE>* result,
                   bool with_index_streams, int32_t depth, std::string pattern);
// From a UTF-8 path resolved on the volume (reparse points followed).
bool walk_wildcard(CNtfs* volume, const std::string& path, std::multiset<NTFS_DIR_TYPE>* result, int32_t depth,
                   const std::string& pattern, cmd_params* debug);
// Once for every path of the record; result cleared first. True when it
// holds a row at the end.
bool walk_wildcard(CNtfs* volume, uint64_t dir_record, std::multiset<NTFS_DIR_TYPE>* result, int32_t depth,
                   const std::string& pattern);
