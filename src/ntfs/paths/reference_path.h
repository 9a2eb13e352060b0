#pragma once
// The path of one file reference, walked up through the first parent of each
// record to the root and memoised in a caller's cache of records met, so
// that paths of many files in one directory read each directory once. A
// chain whose sequence numbers disagree, or that meets a record again, is
// marked "<path corrupted>".
#include <cstdint>
#include <map>
#include <string>

#include "disk/file_reference.h"
#include "ntfs/collection/inode_collection.h"

class CNtfs;

// out: "\Users\bob\a.txt\" ("[root]\Users\..." with the root marker). True
// when the walk reached the root; the path is built in every case except
// for the reference all ones.
bool get_path_from_reference(std::wstring& out, uint64_t reference, CNtfs* volume,
                             std::map<mft_inode_t, MFT_parents_w_name>& cache, bool root_marker);
