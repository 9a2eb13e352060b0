#pragma once
// Run lists of the volume code: mapping pairs decoded into DATA_RUN lists,
// attribute values of a FILE record delivered resident or through their runs,
// and byte ranges of a non-resident stream read cluster by cluster through an
// LCN_RUN_EX list with sparse clusters zero-filled.
//
// Decoding goes through the disk library's decoder and is bounded by the
// attribute's length; a length field of more than 4 bytes or an offset field
// of more than 8 ends the list as malformed. Runs that point outside the
// volume are not read.
#include <cstdint>
#include <ostream>
#include <vector>

#include "disk/data_run.h"

class CNtfs;

// Decodes the mapping pairs of the non-resident attribute record at
// `attribute` (at most `available` bytes, further bounded by the record's own
// length). Runs as the volume code keeps them: LCN all-ones for a sparse run,
// start VCN 0, stored offset all-ones, the entry bytes kept. clear_first
// empties runs first, else appends. True when at least one run was decoded;
// an entry past the attribute's end, or with fields wider than 8 bytes, ends
// the list and the runs before it are kept.
bool decode_runlist(CNtfs* volume, const uint8_t* attribute, uint32_t available, std::vector<DATA_RUN>& runs,
                    uint32_t attribute_type, bool clear_first);

// The attribute value readers: the cursor (null: from the record's first
// attribute) is left at the attribute found. raw turns compressed handling off.
bool read_attribute_value(CNtfs& volume, const uint8_t* record, uint32_t type, uint8_t* buffer, uint32_t size,
                          const uint8_t** cursor, bool raw);
bool read_attribute_range(CNtfs& volume, const uint8_t* record, uint32_t type, uint32_t offset, int32_t length,
                          uint8_t* buffer, int32_t* size, const uint8_t** cursor, bool raw);
bool write_attribute_value(CNtfs& volume, const uint8_t* record, uint32_t type, std::ostream& out,
                           const uint8_t** cursor, bool raw);
void write_data_runs(CNtfs& volume, const std::vector<DATA_RUN>& runs, std::ostream& out, bool compressed);
void dump_data_runs(CNtfs& volume, const std::vector<DATA_RUN>& runs, std::ostream& out);
void dump_sector(const uint8_t* sector, std::ostream& out);

// Flags word of read_runs.
enum : uint64_t {
    read_runs_skip_sparse = 0x1,  // in: leave sparse clusters out instead of zero-filling them
    read_runs_zero_filled = 0x2,  // out: a sparse cluster was zero-filled
    read_runs_done = 0x8,         // out: always set
    read_runs_unread = 0x100,     // out: a cluster on disk could not be read (its bytes are zeros)
};

// Reads *size bytes at byte `offset` of the stream the runs place; *size out:
// the bytes placed. True when at least one cluster was placed.
bool read_runs(CNtfs& volume, const std::vector<LCN_RUN_EX>& runs, uint64_t offset, uint8_t* buffer,
               uint32_t* size, uint64_t* flags);
bool read_runs_simple(CNtfs& volume, const std::vector<LCN_RUN_EX>& runs, uint64_t offset, uint8_t* buffer,
                      uint32_t* size, bool skip_sparse);
