#pragma once
// The body-file form ("-bodyfile", the lines mactime reads): per name of an
// entry its $STANDARD_INFORMATION and $FILE_NAME times, with a note saying
// which times a line holds.
#include <ostream>

#include "ntfs/context/mft_metadata.h"

class mft_entries_ctx;

// stream: one attribute of the entry or null. Its lines carry the file's
// plain name only when it is the file's content (the unnamed $DATA, a
// folder's $I30 index); else the name is followed by ":" and the stream's
// or index's name, or the attribute's type ("$MFT:$BITMAP"). A nameless
// entry gets the placeholder entries (kept in it).
void write_entry_bodyfile(MFT_metadata& entry, std::ostream& out, mft_entries_ctx& options,
                          const NTFS_ATTRIBUTE_HEADER_EX* stream);
