#pragma once
// INODE_STATS: one FILE record condensed for the volume code (name, size,
// owner, and the run lists of its $DATA, $BITMAP and $INDEX_ALLOCATION
// attributes with an index from VCN to $DATA run), and the parse that fills it
// from a fixed-up record, following an $ATTRIBUTE_LIST into extension records.
//
// The parse reads only inside the record's bytes in use: an attribute that
// reaches past them ends the walk, a resident value that lies outside its
// attribute is not taken, run lists are decoded within their attribute.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "disk/data_run.h"

class CNtfs;

struct INODE_STATS {
    std::string owner_sid;             // "S-..." of the record's descriptor, empty when unknown
    std::string name;                  // UTF-8 of wide_name
    std::wstring wide_name;            // from the last $FILE_NAME with a value
    uint8_t file_name_bytes[68] = {};  // first 68 bytes of that $FILE_NAME value
    uint64_t size = 0;                 // $FILE_NAME real size, else the $DATA size
    std::vector<DATA_RUN> bitmap_runs;                 // $BITMAP (0xB0)
    std::vector<DATA_RUN> data_runs;                   // $DATA (0x80)
    std::vector<std::vector<DATA_RUN>> index_runs;     // one per non-resident $INDEX_ALLOCATION
    std::map<uint64_t, uint64_t> vcn_index;            // start VCN -> position in data_runs
    uint64_t bitmap_size = 0;
    // What the unnamed non-resident $DATA headers claim, apart from their runs:
    // the data size of the one that starts at VCN 0, and one past the highest
    // last VCN of them all.
    uint64_t data_stored_size = 0;
    uint64_t data_vcn_end = 0;
    std::vector<std::string> index_names;              // same positions as index_runs

    INODE_STATS() = default;
    void clear();
    // Extends the VCN index over the $DATA runs appended since the last call
    // and sets their start VCNs.
    void build_vcn_data_index();
};

// Largest $ATTRIBUTE_LIST value read for one record.
inline constexpr uint64_t attribute_list_cap = 256 * 1024;

// Parses a fixed-up FILE record of `length` bytes. keep false clears stats first.
void parse_record_inode_stats(CNtfs& volume, const uint8_t* record, uint32_t length, INODE_STATS& stats,
                              uint64_t record_number, bool keep);

// Walks attributes from first_attribute over at most length bytes; the
// $ATTRIBUTE_LIST met goes to *attribute_list (null when none). single stops
// after the first attribute. False only when a run list cannot be decoded.
bool build_inode_stats(CNtfs& volume, INODE_STATS& stats, const uint8_t** attribute_list,
                       const uint8_t* first_attribute, int32_t length, bool keep, bool single);

// Reads the value of an $ATTRIBUTE_LIST attribute (resident, or through its
// runs) and parses its entries. False for a null attribute or one longer
// than max_length.
bool load_attribute_list_inode_stats(CNtfs& volume, INODE_STATS& stats, const uint8_t* list_attribute,
                                     uint32_t max_length, uint64_t record_number, bool keep);

// Parses the attributes that list entries name in other records.
void parse_attribute_list_inode_stats(CNtfs& volume, INODE_STATS& stats, const uint8_t* entries, int32_t length,
                                      uint64_t record_number, bool keep);
