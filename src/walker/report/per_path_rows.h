#pragma once
// The per-path form ("-csvperpath"): one row per long name of an entry with
// the path of its directory, its $FILE_NAME times and the entry's facts.
#include <ostream>
#include <string>

#include "ntfs/context/mft_metadata.h"

class mft_entries_ctx;

// Hands the entry to write_entry_row unless "-csvperpath" or
// "-filepath_only" is set, and to write_entry_path_only with the latter.
// stream_name (may be null): a non-empty one follows each name after ':'.
void write_entry_per_path(MFT_metadata& entry, std::ostream& out, mft_entries_ctx& options,
                          const std::wstring* stream_name);
