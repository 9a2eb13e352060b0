#pragma once
// The log2timeline form ("-csvl2t"): per name of an entry the lines of its
// $STANDARD_INFORMATION times (names of base records) and of its own
// $FILE_NAME times, one line per distinct timestamp.
#include <ostream>

#include "ntfs/context/mft_metadata.h"

class mft_entries_ctx;

// A nameless entry gets the placeholder entries (kept in it).
void write_entry_l2t(MFT_metadata& entry, std::ostream& out, mft_entries_ctx& options);

// The "extra" text: attribute text with digests, owner SID and, with the
// header options, the captured bytes of the unnamed data as "[bytes: ...]"
// or "[strings: ...]".
std::string entry_l2t_extra(const MFT_metadata& entry, mft_entries_ctx& options);
