#pragma once
// Stand-alone INDX files (4096-byte $I30 index blocks copied out of a
// volume) parsed without a volume, and the output step shared by the INDX
// readers: one of the two result collections, narrowed by the options'
// selection members, written entry by entry.
#include <cstdint>
#include <ostream>
#include <string>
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

// What the reading of an INDX file could not take whole, one line per kind,
// for the blocks that parse_indx_file read (`blocks_read` of them; `raw` the
// file's bytes as read, `fixed` as parse_indx_file left them): blocks whose
// update sequence does not cover their eight sectors (those sectors' last
// two bytes were read as stored) or whose sector ends do not hold its
// number (torn, or the array is not where the header says), blocks whose
// node or entries fail their checks before the entry flagged last, or whose
// last entry does not end the node (what follows was not read as entries),
// and bytes after the last whole block that are not all zero (a block cut
// short, not read). Empty when every entry of the blocks read was read as an
// intact file reads.
std::vector<std::string> indx_file_gaps(const uint8_t* raw, const uint8_t* fixed, uint64_t size, uint32_t blocks_read);

// Walks by_key (indx_by_key) or by_time and writes the selected entries:
// only slack (indx_slack_only), else only live (indx_live_only), else all.
// Root entries are shown against root_data, the others against
// allocation_data. Returns the number written.
int write_indx_entries(std::ostream& out, const indx_entries_by_time& by_time, const indx_entries_by_key& by_key,
                       const std::vector<uint8_t>& root_data, const std::vector<uint8_t>& allocation_data,
                       mft_entries_ctx& ctx);
