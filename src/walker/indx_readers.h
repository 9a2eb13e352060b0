#pragma once
// The $I30 index of one directory of a volume as classified index entries:
// its $INDEX_ROOT node and the 4096-byte INDX blocks of its
// $INDEX_ALLOCATION, live entries and (optionally) those carved from slack,
// delivered as result collections, to the option object's event callback,
// or sorted by file reference.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/records/attr_records.h"
#include "walker/indx_records.h"

// One index attribute (attribute_type 0x90 or 0xA0) of the directory's
// record. raw_index_data receives the root node (0x90) or, with hexdump,
// every INDX block (0xA0). Bit 0 of record_flags is the record's in-use
// flag: without it the live entries count as slack. True when entries were
// classified or by_time holds any.
bool parse_dir_index(std::vector<uint8_t>& raw_index_data, indx_entries_by_time& by_time, indx_entries_by_key& by_key,
                     uint64_t directory_reference, mft_entries_ctx& ctx, const NTFS_ATTRIBUTE_HEADER_EX& attribute,
                     uint32_t attribute_type, uint32_t record_flags, bool scan_slack);

// Every $INDEX_ROOT and $INDEX_ALLOCATION of the directory's record, in
// attribute order. True when by_time holds an entry at the end.
bool read_dir_index_attributes(std::vector<uint8_t>& allocation_data, std::vector<uint8_t>& root_data,
                               indx_entries_by_time& by_time, indx_entries_by_key& by_key, mft_entries_ctx& ctx,
                               uint64_t directory_reference, uint32_t record_flags, bool scan_slack);

// Each entry, in modification-time order, filled into ctx.log_rec and handed
// to the event callback as (callback context, &tree_root_path_utf8,
// caller_value, &counter, &log_rec, null). True when there was an entry.
bool report_dir_index_entries(uint64_t caller_value, mft_entries_ctx& ctx, const std::string& directory_path,
                              uint64_t directory_reference, uint32_t record_flags, bool scan_slack);

// ctx.log_rec from one entry below directory_path.
void set_current_item_from_indx(mft_entries_ctx& ctx, const _NTFS_INDX_ENTRY_EXX& entry,
                                const std::string& directory_path);

// Live and slack entries keyed by file reference, and the directory itself
// registered in directories (once). sequence 0 takes the record's; another
// value must match it. With neither include flag only the registration is
// done.
bool collect_dir_index_entries(std::multimap<mft_inode_t, _NTFS_INDX_ENTRY_EXX>& live_out,
                               std::multimap<mft_inode_t, _NTFS_INDX_ENTRY_EXX>& slack_out,
                               std::map<mft_inode_t, MFT_parents_w_name>& directories, uint32_t& record_flags,
                               mft_entries_ctx& ctx, uint64_t directory_record, uint16_t& sequence,
                               bool include_live, bool include_slack);
