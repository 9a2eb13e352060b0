#pragma once
// The scans of a volume that hand what they meet to a caller's callback
// through scan_callback_data: every free cluster that $Bitmap marks (or the
// list of free runs), and every MFT record in record-number order (raw,
// decoded, or the cluster that holds the end of a file's data).
#include <cstdint>
#include <string>
#include <vector>

#include "disk/data_run.h"
#include "ntfs/collection/mft_walks.h"

class CNtfs;
class cmd_params;

// Modes of for_each_unalloc_cluster.
enum : uint32_t {
    unalloc_scan_read = 1,      // each free cluster with its bytes
    unalloc_scan_position = 2,  // each free cluster, position only
    unalloc_scan_runs = 3,      // one call with the free runs after the walk
};

// Modes of for_each_mft_entry.
enum : uint32_t {
    entry_scan_raw = 4,          // the record bytes (fixed up; BAAD as read)
    entry_scan_decoded = 5,      // the decoded attribute map, record bytes in `record`
    entry_scan_alternative = 6,  // as raw, to the alternative callback when one is given
};

// Offers every free cluster of the volume (a clear $Bitmap bit below the
// volume's cluster count) to the callback, in ascending order, as the mode
// says. Free clusters are read in large runs into one reused buffer: `data`
// points at the cluster inside it, `length` is the count of bytes really read
// for that cluster (a short read at the device's end leaves the rest of the
// cluster zeroed), `offset` the device byte offset (volume offset included),
// `index` the cluster number. A cluster that cannot be read is skipped; their
// number is said on standard error after the walk. An alternative callback,
// when given, takes every call instead of the primary one (the record still
// carries the primary). Callback results are ignored.
// False (and a line on standard error) when $Bitmap cannot be read whole or
// holds fewer bits than the volume has clusters (nothing is called then), or
// when a free cluster could not be read (the others were called).
bool for_each_unalloc_cluster(CNtfs* volume, scan_carve_callback callback, cmd_params* options, void* context,
                              uint32_t mode, scan_carve_callback alternative, uint64_t user_value,
                              const std::string& label);

// Clusters that must be in use on any volume and that the bits of a $Bitmap
// (bit_count of them) call free: the boot sector's cluster 0 and the
// clusters of the $MFT's first run, where the boot sector places record 0
// (a sparse run and clusters past bit_count aside). A $Bitmap that calls them
// free is damaged, sparse or not the volume's, and every free cluster it
// names is in doubt: a scan by it would offer live records as lost ones. 0
// for a bitmap that can be trusted this far.
uint64_t system_clusters_called_free(const CNtfs& volume, const uint8_t* bits, uint64_t bit_count);
// The line said for such a bitmap (without its line end); empty when there
// is none to say.
std::string untrusted_bitmap_problem(const CNtfs& volume, const uint8_t* bits, uint64_t bit_count);

// Reads MFT records first .. first+count-1 (count 0: to the end of $MFT) and
// offers each readable one to the callback as the mode says; `offset` is the
// record's true byte offset on the device (through the $MFT runs, volume
// offset included; 0 in decoded mode), `index` its number. Records that cannot
// be read or carry no known signature are skipped. False when the volume or the
// options are missing, or record 0 or the size of $MFT cannot be had.
bool for_each_mft_entry(CNtfs* volume, scan_carve_callback callback, cmd_params* options, uint64_t first,
                        uint64_t count, void* context, uint32_t mode, scan_carve_callback alternative,
                        uint64_t user_value, const std::string& label);

// For each record whose unnamed $DATA is non-resident and does not end on a
// cluster boundary, hands the cluster that holds its last data byte: `data`
// that cluster, `length` the bytes read, `data_end` the data bytes in it (the
// rest is file slack), `offset` its byte offset counted from the volume's
// start, `index` the record number, `user_value` the address of the record the
// adapter received. False when the volume is missing or not valid.
bool for_each_mft_entry_slack(CNtfs* volume, scan_carve_callback callback, cmd_params* options, uint64_t first,
                              uint64_t count, void* context, const std::string& label);

// The slack scan's adapter: `user_value` is the address of a byte vector used
// as the cluster buffer. 0 after forwarding (or for data that ends on a cluster
// boundary), -1 when it cannot forward.
int32_t entry_slack_adapter(scan_callback_data* data);

// Data size and runs of the first unnamed $DATA of a raw FILE record of
// `length` bytes (its attribute list followed). A resident $DATA gives its
// value length and no runs. False when the record, the volume or such an
// attribute is missing.
bool get_unnamed_data_runs(uint64_t& size, std::vector<LCN_RUN_EX>& runs, const uint8_t* record, uint32_t length,
                           uint64_t record_number, CNtfs* volume);
