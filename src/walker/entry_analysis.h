#pragma once
// One MFT record as a walker scan meets it: decoded into an entry, its
// directories remembered for path building, and the filters applied.
#include <cstdint>

class MFT_metadata;
class mft_entries_ctx;

// record: the fixed-up bytes of record record_number, length bytes of them.
// True when the entry is to be reported; the entry is filled as far as the
// steps got either way. Grows context.parent_cache by the directories met.
bool analyze_mft_entry(MFT_metadata& entry, const uint8_t* record, int length, uint64_t record_number,
                       mft_entries_ctx& context);

// The attributes of a fixed-up record (first: the first attribute's offset)
// into the entry, then those its attribute lists place in other records;
// false when none was decoded. Each attribute lies wholly inside the length
// and is no longer than a record.
bool decode_entry_attributes(MFT_metadata& entry, const uint8_t* record, uint32_t length, uint16_t first,
                             uint64_t record_number, mft_entries_ctx& context, uint8_t keep_values);

// Puts a directory entry into context.parent_cache unless it is there.
void remember_directory(const MFT_metadata& entry, mft_entries_ctx& context);
// Gives each parent of the entry its path text (resolve_inode_path).
void resolve_parent_paths(MFT_metadata& entry, mft_entries_ctx& context);
// The sizes of the entry's non-resident attributes past the bytes their
// runs hold, noted in context.faults.stream_sizes (on a volume only).
void note_stream_sizes(const MFT_metadata& entry, mft_entries_ctx& context);
