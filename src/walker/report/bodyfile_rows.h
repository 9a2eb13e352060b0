#pragma once
// The body-file form ("-bodyfile", the lines mactime reads): per name of an
// entry its $STANDARD_INFORMATION and $FILE_NAME times, with a note saying
// which times a line holds.
#include <ostream>

#include "ntfs/context/mft_metadata.h"

class mft_entries_ctx;

// stream: one data stream of the entry or null. A nameless entry gets the
// placeholder entries (kept in it).
void write_entry_bodyfile(MFT_metadata& entry, std::ostream& out, mft_entries_ctx& options,
                          const NTFS_ATTRIBUTE_HEADER_EX* stream);
