#pragma once
// Facts of one inode entry copied into a row of the run's report, leaving the
// file contents where the collection keeps them.
#include <cstdint>
#include <string>
#include <vector>

#include "ntfs/collection/inode_collection.h"
#include "util/lean/interned_text.h"
#include "util/lean/lean_value.h"

// Copies every fact of `src` into `to` except its file contents
// (`file_data`), which records keep once in the collection rather than once
// per record.
void assign_facts(_inode_attributes& to, const _inode_attributes& src);
// The same for a record that nothing reads again: its path and runs move
// over instead of being copied; `src` keeps its identity and file contents.
void take_facts(_inode_attributes& to, _inode_attributes& src);

// What a row reads of the record of its index file: a run keeps one row per
// deleted item, and a whole decoded record (runs, streams, every name and
// time) held twice was most of a row's size. Pairing, the witness checks and
// the report read nothing else.
class row_inode_facts {
public:
    uint64_t inode = 0;
    uint64_t record_offset = 0;
    // The smallest of the record's parent references, where it has one.
    NTFS_MFT_SEGMENT_REFERENCE parent = 0;
    uint8_t has_parent = 0;
    uint8_t in_use = 0;
    std::string name;
    std::string full_path;
    // The label of the pass that found the record.
    interned_text tag;
    // A resident Zone.Identifier stream's bytes.
    lean_value<std::vector<uint8_t>> zone_data;

    row_inode_facts() = default;
    explicit row_inode_facts(const _inode_attributes& e) { *this = e; }
    // Every fact above from the entry (its path copied).
    row_inode_facts& operator=(const _inode_attributes& e);
    // Record number of the first (smallest) parent reference; false without one.
    bool first_parent(uint64_t& record) const {
        record = has_parent ? reference_record(parent) : 0;
        return has_parent != 0;
    }
    // The parents of `refs` as the entry holds them: the smallest one.
    void set_parents(const std::set<NTFS_MFT_SEGMENT_REFERENCE>& refs);
    void clear();
};

// The four stamps of $STANDARD_INFORMATION a row shows (0 = absent).
struct row_times {
    uint64_t stamp_m = 0, stamp_a = 0, stamp_c = 0, stamp_b = 0;
};

// What a row reads of its payload's record: the index file's facts, the
// size of its data and its times.
class row_payload_facts : public row_inode_facts {
public:
    uint64_t data_size = 0;
    row_times si_times;

    row_payload_facts() = default;
    row_payload_facts& operator=(const _inode_attributes& e);
    // An unpaired row names its index file in the payload's place.
    row_payload_facts& operator=(const row_inode_facts& index);
    void clear();
};

// An entry that holds the facts, for the readers that take one.
_inode_attributes inode_entry_of(const row_inode_facts& facts);

// The facts of a record that nothing reads again: its path moves over, and
// `src` is left as take_used_facts leaves one (no path, runs or parents).
void take_row_facts(row_inode_facts& to, _inode_attributes& src);
void take_row_facts(row_payload_facts& to, _inode_attributes& src);
// The same from facts a host road kept of a payload: its path moves over,
// every other fact is copied and stays.
void take_row_facts(row_payload_facts& to, row_payload_facts& src);
