#pragma once
// Facts of one inode entry copied into a row of the run's report, leaving the
// file contents where the collection keeps them.
#include "ntfs/collection/inode_collection.h"

// Copies every fact of `src` into `to` except its file contents
// (`file_data`), which records keep once in the collection rather than once
// per record.
void assign_facts(_inode_attributes& to, const _inode_attributes& src);
// The same for a record that nothing reads again: its path and runs move
// over instead of being copied; `src` keeps its identity and file contents.
void take_facts(_inode_attributes& to, _inode_attributes& src);
