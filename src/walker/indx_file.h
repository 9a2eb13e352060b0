#pragma once
// Stand-alone INDX files (4096-byte $I30 index blocks copied out of a
// volume) parsed without a volume, and the output step shared by the INDX
// readers: one of the two result collections, narrowed by the options'
// selection members, written entry by entry.
#include <cstdint>
#include <ostream>
#include <vector>

#include "ntfs/context/mft_entries_ctx.h"
#include "walker/indx_records.h"

// Fixes up and parses every block from the start up to the first that does
// not begin with "INDX"; trailing bytes after the last whole block are
// ignored. The fix-up changes data in place. False (and nothing written)
// when no entry is found. directory_reference 0 takes the directory from the
// first live entry. *blocks_read, when given, receives the number of blocks
// from the start whose entries were read, so that a caller can tell index
// blocks left unread behind a block that ended the reading.
bool parse_indx_file(std::ostream& out, uint64_t directory_reference, mft_entries_ctx& ctx, uint8_t* data,
                     uint32_t size, bool scan_slack, uint32_t* blocks_read = nullptr);

// Walks by_key (indx_by_key) or by_time and writes the selected entries:
// only slack (indx_slack_only), else only live (indx_live_only), else all.
// Root entries are shown against root_data, the others against
// allocation_data. Returns the number written.
int write_indx_entries(std::ostream& out, const indx_entries_by_time& by_time, const indx_entries_by_key& by_key,
                       const std::vector<uint8_t>& root_data, const std::vector<uint8_t>& allocation_data,
                       mft_entries_ctx& ctx);
