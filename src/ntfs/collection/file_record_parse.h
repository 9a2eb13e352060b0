#pragma once
// One raw FILE record into one inode entry of a collection: header facts,
// update-sequence fix-up, $STANDARD_INFORMATION and $FILE_NAME facts, sizes,
// small resident values, and the run lists of the unnamed $DATA and of
// $INDEX_ALLOCATION; attributes kept in extension records are merged through
// the record's $ATTRIBUTE_LIST.
//
// Every structure is read inside the bytes given: an attribute, value, name
// or run entry that claims bytes outside its container is not followed.
#include <cstdint>
#include <vector>

#include "disk/data_run.h"
#include "disk/raw_disk_io.h"
#include "ntfs/collection/inode_collection.h"

// Parses the record (changed in place by the fix-up) into `entry`, whose
// parse flags, tag and stream name the caller has stamped. `base_offset` is
// the byte offset of record 0 on the device when its run mapping is not
// active; extension records are read at record number x record_size. True
// when the entry has a parent reference or a linked record.
bool parse_file_record(_inode_attributes& entry, uint8_t* record, uint32_t buffer_length, RAW_DISK_IO* device,
                       uint64_t base_offset, uint32_t record_size, bool extension);

// Follows one $ATTRIBUTE_LIST attribute, resident or not.
bool read_attribute_list_records(_inode_attributes& entry, const uint8_t* attribute, uint32_t attribute_length,
                                 uint64_t own_record, RAW_DISK_IO* device, uint64_t base_offset,
                                 uint32_t record_size);

// Reads and merges every extension record a list of $ATTRIBUTE_LIST entries
// names. A record is merged only when it names the entry as its base record
// and carries the number it was read by.
bool merge_attribute_list_entries(_inode_attributes& entry, const uint8_t* list, uint32_t list_length,
                                  uint64_t own_record, RAW_DISK_IO* device, uint64_t base_offset,
                                  uint32_t record_size);

// Appends the runs of the non-resident attribute at `attribute` (at most
// `available` bytes). A field wider than 8 bytes ends the list. True also
// when no run was decoded; false for a missing or malformed header.
bool decode_cluster_runs(const uint8_t* attribute, uint32_t available, std::vector<_cluster_run>& runs);

// Largest non-resident $ATTRIBUTE_LIST read; real lists are a few KiB.
inline constexpr uint32_t attribute_list_read_limit = 1u << 20;
