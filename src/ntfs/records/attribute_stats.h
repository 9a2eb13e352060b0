#pragma once
// A record's attributes as plain items: the record itself, each standard
// information and file name with its times, each attribute with its header
// numbers, resident value or run list. Also the compact key codec of an item
// and cursor searches over raw attributes and raw attribute-list entries.
#include <cstdint>
#include <string>
#include <vector>

#include "disk/data_run.h"
#include "disk/file_reference.h"

class CNtfs;

#pragma pack(push, 1)
struct attribute_key_fields {
    uint32_t type;
    uint16_t id;
    uint16_t flags;               // 0x0001 compressed, 0x4000 encrypted, 0x8000 sparse
    uint64_t segment_reference;   // record the item was read from
    uint8_t non_resident;
};
struct attribute_record_area {   // type 0x110
    uint64_t file_reference;
    uint8_t record_flags;         // bit 0 not in use, 1 directory, 2 set, 3-6 links mod 16, 7 has a base
    uint64_t base_reference;
};
struct attribute_si_area {       // type 0x10
    uint64_t created, modified, accessed, mft_changed;
    uint32_t file_attributes;
    uint32_t security_id;
};
struct attribute_fn_area {       // type 0x30
    uint64_t parent, created, modified, accessed, mft_changed, real_size;
    uint8_t indexed;
    uint8_t file_attributes_low;
};
struct attribute_nr_area {       // non-resident
    uint64_t base_record, allocated, data_size, valid_size, compressed;
    uint8_t unset4[4];
    uint8_t compression_unit;
    uint8_t unset1;
};
struct attribute_res_area {      // resident
    union {
        struct {
            uint32_t value_length;
            uint8_t unset;
            uint8_t major;        // $VOLUME_INFORMATION
            uint8_t minor;
            uint16_t volume_flags;
        } v;
        uint8_t object_id[16];    // $OBJECT_ID with a 16-byte value
    };
};
struct attribute_head {
    attribute_key_fields key;
    union {
        attribute_record_area rec;
        attribute_si_area si;
        attribute_fn_area fn;
        attribute_nr_area nr;
        attribute_res_area res;
        uint8_t area[50];
    };
};
#pragma pack(pop)
static_assert(sizeof(attribute_key_fields) == 17, "packed key");
static_assert(sizeof(attribute_head) == 67, "packed head");

struct _test_attribute_stats {
    attribute_head head;
    std::string attribute_name;
    std::string file_name;
    std::vector<LCN_RUN_EX> runs;
    uint64_t window_start = 0;
    std::vector<uint8_t> window_bytes;
    std::vector<uint8_t> resident_value;
    uint32_t record_size = 1024;

    _test_attribute_stats() { clear_head(); }
    void clear();
    void clear(uint32_t record_size);
    void clear_head();
};

bool collect_attributes(CNtfs& volume, uint64_t record_number, std::vector<_test_attribute_stats>& out,
                        bool index_only);
bool get_inode_attributes(CNtfs& volume, uint64_t record_number, std::vector<_test_attribute_stats>& out);
bool get_index_attributes(CNtfs& volume, std::vector<_test_attribute_stats>& out, uint64_t record_number);

// One item from a raw attribute of at most `available` bytes; false for an
// attribute of length 0 or one whose header, name or value does not fit.
bool attribute_stats_from_header(_test_attribute_stats& out, uint64_t segment_reference, uint64_t base_record,
                                 const uint8_t* attribute, uint32_t available);

// The 17 key bytes, or the compact 4-byte word (type / 16, 6-bit id, flags,
// non-resident; no segment reference). Returns the bytes written or read.
uint32_t encode_attribute_key(const _test_attribute_stats& in, std::vector<uint8_t>& out, bool compact);
uint32_t decode_attribute_key(_test_attribute_stats& out, const uint8_t* in, bool compact);

bool get_unnamed_data_cluster_runs(const std::vector<_test_attribute_stats>& attributes,
                                   std::vector<_cluster_run>& out);

// Cursor searches. A name is UTF-16 units (a trailing NUL not counted); an
// empty name asks for an unnamed item. Names match on their whole length:
// "$I30" does not match "$I30x". The cursor never leaves [begin, end).
bool find_named_attribute(const uint8_t** cursor, const uint8_t* end, uint32_t type, const std::vector<uint16_t>& name,
                          uint32_t max_length);
bool find_attribute(const uint8_t* record, uint32_t record_length, uint32_t type, const uint8_t** cursor,
                    const std::vector<uint16_t>& name, uint32_t max_length);
bool find_attribute_list_entry(const uint8_t** cursor, int32_t* remaining, uint32_t type,
                               const std::vector<uint16_t>& name);
