#pragma once
// One directory-index entry, live or carved from slack, written in the form
// the walker's options select: log2timeline lines, a body-file line, a table
// row (CSV) or a labelled text block with an optional hex view of its bytes.
#include <cstdint>
#include <ostream>
#include <vector>

#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/index/index_entries.h"

// index_data holds the bytes the entry was parsed from (the $INDEX_ROOT
// value, or the $INDEX_ALLOCATION stream or INDX file); only the hex view of
// the text block reads it. The first call that writes a header clears the
// options' header flag; the table form also leaves its header cells there.
void write_indx_entry(std::ostream& out, const _NTFS_INDX_ENTRY_EXX& entry, const std::vector<uint8_t>& index_data,
                      mft_entries_ctx& options);
