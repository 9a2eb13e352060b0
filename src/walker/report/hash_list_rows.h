#pragma once
// The hash-list form ("-hashfile"): one row per long name of an entry with
// the digests of one of its unnamed data streams.
#include <ostream>

#include "ntfs/context/mft_metadata.h"

class mft_entries_ctx;

// Header once while the options' header is pending, then the rows; nothing
// without $STANDARD_INFORMATION, a stream or a digest choice.
void write_entry_hashlist(const MFT_metadata& entry, std::ostream& out, mft_entries_ctx& options,
                          const NTFS_ATTRIBUTE_HEADER_EX* stream);

// "pattern(...)", "dir(...)", "inode(...)", "ext(...)", "name(...)" or
// "type(...)": the first filter kind that selected the entry, else "".
std::string entry_filter_text(const MFT_metadata& entry);
