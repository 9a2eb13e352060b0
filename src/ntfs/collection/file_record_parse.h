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
    // Follows the $ATTRIBUTE_LIST attribute at `attribute` (`bytes_left`
    // bytes to the end of record `own_record`) through the source's list
    // readers.
    virtual void follow_list(_inode_attributes& entry, const uint8_t* attribute, uint32_t bytes_left,
                             uint64_t own_record) = 0;
    // Up to `want` bytes of cluster `lcn` of the volume into `out`, for the
    // bytes of a non-resident list; the count delivered, 0 when unreadable.
    virtual uint32_t read_list_cluster(uint64_t lcn, uint8_t* out, uint32_t want) = 0;
    // Each unnamed $DATA attribute met, for a reader that keeps more of its
    // sizes than the entry holds.
    virtual void unnamed_data(const _inode_attributes&, const attribute_view&) {}
    // Nesting of lists being followed; a source made for each list keeps it
    // where every source of one parse sees it.
    virtual uint32_t& depth() { return m_depth; }

    list_stop_rule list_rule = list_rules::lenient;
    // An extension record's own list is followed too (nesting cut at
    // `depth_limit`); otherwise only the base record's list says where its
    // attributes are.
    bool follow_extension_lists = false;
    uint32_t depth_limit = 8;

private:
    uint32_t m_depth = 0;
};

// The bytes of the non-resident $ATTRIBUTE_LIST `attribute` into `list`,
// read cluster by cluster through `source`: each run fills its own place
// (its clusters counted from the list's start), a sparse run and the rest of
// a run from a cluster that cannot be read on stay zero, and the list ends at
// its valid data (at most attribute_list_read_limit bytes). False when there
// is nothing to follow: no valid data, no runs, or no cluster size.
bool read_nonresident_list(const attribute_view& attribute, uint32_t cluster_size, extension_records& source,
                           std::vector<uint8_t>& list);

// The parser behind both forms of parse_file_record below: `record_size`
// bytes are fixed up and the attributes walked in `buffer_length` bytes.
bool parse_file_record(_inode_attributes& entry, uint8_t* record, uint32_t buffer_length, uint32_t record_size,
                       bool extension, extension_records& source);

// Merges every extension record the list entries name (neither 0 nor
// `own_record`), as the source reads them.
void merge_listed_records(_inode_attributes& entry, byte_view list, uint64_t own_record, extension_records& source);

// Clears `entry` for the next record of a walk that parses every record into
// one entry, keeping aside (per thread) a node of its parent set and the
// buffer of its small resident data: the next record's first parent and
// data take them instead of fresh ones from the heap.
void clear_for_next_record(_inode_attributes& entry);

// Parses the record (changed in place by the fix-up) into `entry`, whose
// parse flags, tag and stream name the caller has stamped. `base_offset` is
// the byte offset of record 0 on the device when its run mapping is not
// active; extension records are read at record number x record_size. True
// when the entry has a parent reference or a linked record.
bool parse_file_record(_inode_attributes& entry, uint8_t* record, uint32_t buffer_length, RAW_DISK_IO* device,
                       uint64_t base_offset, uint32_t record_size, bool extension);

// Follows one $ATTRIBUTE_LIST attribute of record `own_record`, resident or
// not (`attribute_length`: bytes from the attribute to the end of its
// record): its first entry must look like one, then the list is merged.
// True also when there is nothing to follow (an empty value, no valid data).
bool read_attribute_list_records(_inode_attributes& entry, const uint8_t* attribute, uint32_t attribute_length,
                                 uint64_t own_record, RAW_DISK_IO* device, uint64_t base_offset,
                                 uint32_t record_size);

// Reads and merges every extension record a list of $ATTRIBUTE_LIST entries
// names (neither 0 nor `own_record`), each once per entry. A record merges
// only when it names the entry as its base record and carries the number it
// was read by.
bool merge_attribute_list_entries(_inode_attributes& entry, const uint8_t* list, uint32_t list_length,
                                  uint64_t own_record, RAW_DISK_IO* device, uint64_t base_offset,
                                  uint32_t record_size);

// Appends the runs of the non-resident attribute at `attribute` (at most
// `available` bytes). A field wider than 8 bytes ends the list. True also
// when no run was decoded; false for a missing or malformed header.
bool decode_cluster_runs(const uint8_t* attribute, uint32_t available, std::vector<_cluster_run>& runs);

// Largest non-resident $ATTRIBUTE_LIST read; real lists are a few KiB.
inline constexpr uint32_t attribute_list_read_limit = 1u << 20;
