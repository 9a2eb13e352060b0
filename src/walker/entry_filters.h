#pragma once
// Whether a decoded entry passes the walker's filters, with the match record
// it leaves in the entry, its time warning, and the per-entry output fields
// the row writers clear before each entry.
class MFT_metadata;
class mft_entries_ctx;

bool entry_passes_deleted_or_inode_filter(MFT_metadata& entry, const mft_entries_ctx& context);
// Both ends of the window belong to it.
bool in_filter_time_range(MFT_metadata& entry, const mft_entries_ctx& context);
// Name patterns, name, directory, record-number and extension filters, first
// hit wins.
bool match_entry_filters(MFT_metadata& entry, mft_entries_ctx& context);
void make_time_warning(MFT_metadata& entry, const mft_entries_ctx& context);
void reset_output_fields(mft_entries_ctx& context);
