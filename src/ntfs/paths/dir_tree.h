#pragma once
// The directories below a directory of a volume, level by level through the
// $I30 indexes down to a depth, each with a copy of its record and its full
// path.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CNtfs;

struct dir_filerecord {
    std::vector<uint8_t> record_bytes;  // fixed up, one record size
    std::wstring path;                  // full path, ending with "\"
    uint64_t entry = 0;                 // record number
};

// depth 0: the start directory and its subdirectories; each unit one level
// more (at most k_max_path_depth levels); negative: the start directory
// alone. True when the result holds a directory.
bool collect_dir_tree(std::map<uint64_t, dir_filerecord>& out, uint64_t start_record, int32_t depth, CNtfs* volume,
                      const std::wstring& prefix);
