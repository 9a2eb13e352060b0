#pragma once
// The default table and "-csv" form: per parent directory and holding record
// of an entry's names, one row per distinct timestamp and name with its MACB
// letters and the entry's notes. Also the switch to the per-path and
// path-only forms.
#include <ostream>
#include <string>

#include "ntfs/context/mft_metadata.h"

class mft_entries_ctx;

// stream_name (may be null) is handed on to the per-path and path-only forms
// only. A nameless entry gets the placeholder entries (kept in it).
void write_entry_row(MFT_metadata& entry, std::ostream& out, mft_entries_ctx& options,
                     const std::wstring* stream_name);

// "none", or the lower-cased text after the last '.' of the first name that
// the entry's own record holds (not for directories; not for a leading '.').
std::string entry_extension(const MFT_metadata& entry);
