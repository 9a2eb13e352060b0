#pragma once
// From an accepted entry to its rows: per attribute, extraction or hashing of
// the data streams, the per-entry output fields kept current, then the row
// writer of the chosen form.
#include <ostream>

class MFT_metadata;
class mft_entries_ctx;
struct _NTFS_STANDARD_INFO_EX;
struct NTFS_ATTRIBUTE_HEADER_EX;

// Default table, "-csv", "-csvperpath" and "-filepath_only".
void output_entry_default(MFT_metadata& entry, std::ostream& out, mft_entries_ctx& context);
void output_entry_l2t(MFT_metadata& entry, std::ostream& out, mft_entries_ctx& context);
void output_entry_bodyfile(MFT_metadata& entry, std::ostream& out, mft_entries_ctx& context);
void output_entry_hashlist(MFT_metadata& entry, std::ostream& out, mft_entries_ctx& context);

// The digests of a non-empty $DATA attribute into the entry, the data itself
// discarded. False without SI value or attribute, or when it cannot be read.
// Each try at a non-empty stream counts in context.digests_tried, each that
// could not be read in context.digests_failed.
bool hash_entry_data(MFT_metadata& entry, mft_entries_ctx& context, const _NTFS_STANDARD_INFO_EX* standard_info,
                     const NTFS_ATTRIBUTE_HEADER_EX* attribute);

// The attribute extracted below "-action_copy_files"'s directory; true when
// the file is in place (copied_path then names it).
bool copy_entry_files(MFT_metadata& entry, mft_entries_ctx& context, const _NTFS_STANDARD_INFO_EX* standard_info,
                      const NTFS_ATTRIBUTE_HEADER_EX* attribute);
