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
#include "ntfs/format/cursors.h"

// Where the extension records and the non-resident $ATTRIBUTE_LIST bytes of
// a record come from, and how its list is followed: a live $MFT reads them
// from the device by record number, a shadow copy from its snapshot's blocks.
// One parser decodes the records either way.
class extension_records {
public:
    virtual ~extension_records() = default;
    enum class read_result { merge, skip, stop };
    // Extension record `number`, named by the list of `entry`'s record, into
    // `buffer`: `length` bytes to parse, fixed up as a record of
    // `record_size`. skip passes over the list entry; stop ends the list.
    virtual read_result read_record(const _inode_attributes& entry, uint64_t number, std::vector<uint8_t>& buffer,
                                    uint32_t& length, uint32_t& record_size) = 0;
    // The bytes of a non-resident list; false when there are none to follow.
    virtual bool read_list(const _inode_attributes& entry, const attribute_view& attribute,
                           std::vector<uint8_t>& list) = 0;
    // Each unnamed $DATA attribute met, for a reader that keeps more of its
    // sizes than the entry holds.
    virtual void unnamed_data(const _inode_attributes&, const attribute_view&) {}

    list_stop_rule list_rule = list_rules::lenient;
    // The first list entry must look like one before any entry is followed.
    bool check_list_head = true;
    // An extension record's own list is followed too (nesting cut at
    // `depth_limit`); otherwise only the base record's list says where its
    // attributes are.
    bool follow_extension_lists = false;
    uint32_t depth_limit = 8;
    uint32_t depth = 0;
};

// The parser behind both forms of parse_file_record below: `record_size`
// bytes are fixed up and the attributes walked in `buffer_length` bytes.
bool parse_file_record(_inode_attributes& entry, uint8_t* record, uint32_t buffer_length, uint32_t record_size,
                       bool extension, extension_records& source);

// Merges every extension record the list entries name (neither 0 nor
// `own_record`), as the source reads them.
void merge_listed_records(_inode_attributes& entry, byte_view list, uint64_t own_record, extension_records& source);

// Parses the record (changed in place by the fix-up) into `entry`, whose
// parse flags, tag and stream name the caller has stamped. `base_offset` is
// the byte offset of record 0 on the device when its run mapping is not
// active; extension records are read at record number x record_size. True
// when the entry has a parent reference or a linked record.
bool parse_file_record(_inode_attributes& entry, uint8_t* record, uint32_t buffer_length, RAW_DISK_IO* device,
                       uint64_t base_offset, uint32_t record_size, bool extension);

// Appends the runs of the non-resident attribute at `attribute` (at most
// `available` bytes). A field wider than 8 bytes ends the list. True also
// when no run was decoded; false for a missing or malformed header.
bool decode_cluster_runs(const uint8_t* attribute, uint32_t available, std::vector<_cluster_run>& runs);

// Largest non-resident $ATTRIBUTE_LIST read; real lists are a few KiB.
inline constexpr uint32_t attribute_list_read_limit = 1u << 20;
