#pragma once
// The path-only form ("-filepath_only"): one line per name of a file entry,
// its full path and nothing else.
#include <ostream>
#include <string>

#include "ntfs/context/mft_metadata.h"

class mft_entries_ctx;

// stream_name may be null; a non-empty one follows each name after ':'.
void write_entry_path_only(const MFT_metadata& entry, std::ostream& out, mft_entries_ctx& ctx,
                           const std::wstring* stream_name);
