#pragma once
// Single additions to an inode collection (an entry, hard-link names and
// parents, a change-journal record), lookups by file reference or directory
// record number, and the lookups over name maps keyed by file reference.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "disk/usn_record.h"
#include "ntfs/collection/inode_collection.h"

// Fills the identity of `entry` from its parts (the rest of it stays).
bool set_inode_from_parts(_inode_attributes& entry, uint64_t record, uint16_t seq,
                          const std::set<NTFS_MFT_SEGMENT_REFERENCE>& parent_set, const std::wstring& wide_name,
                          uint32_t flags);
// A fresh entry from a change-journal record.
void set_inode_from_usn_entry(_inode_attributes& entry, const usn_entry& record);

bool find_parents_entry(MFT_parents_w_name& out, uint64_t reference,
                        const std::map<mft_inode_t, MFT_parents_w_name>& names);
// Every key (or key and record) of one record number, sequences below 0xFFFF.
bool collect_inode_keys(std::set<mft_inode_t>& out, uint64_t record,
                        const std::map<mft_inode_t, MFT_parents_w_name>& names);
bool collect_inode_entries(std::map<mft_inode_t, MFT_parents_w_name>& out, uint64_t record,
                           const std::map<mft_inode_t, MFT_parents_w_name>& names);
