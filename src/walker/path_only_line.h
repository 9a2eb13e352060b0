#pragma once
// The "-filepath_only" form: one line per file name of an entry, the full
// path and nothing else.
#include <ostream>
#include <string>

class MFT_metadata;
class mft_entries_ctx;

// Directories, extension records and entries without names write nothing;
// so does a name whose parent path is missing or corrupted. CR and LF in a
// line are marked, so that one name is always one line.
void write_entry_path_only(MFT_metadata& entry, std::ostream& out, mft_entries_ctx& context,
                           const std::wstring* stream_name);
