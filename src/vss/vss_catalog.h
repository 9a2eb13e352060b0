#pragma once
// The shadow-copy catalog: the file "{3808876b-...}" in "System Volume
// Information" whose 128-byte records describe each shadow copy of a volume
// (its store GUID, volume size, creation time and where the store lies), and
// the store information block each store keeps on the volume.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CNtfs;
class cmd_params;

constexpr uint32_t vss_block_size = 16384;
constexpr uint32_t vss_slot_size = 128;

// The identifier that opens every catalog and store block header.
extern const uint8_t vss_identifier[16];
// Its text without braces; names the catalog file and the store files.
extern const std::string vss_identifier_text;

bool is_vss_identifier(const void* bytes);

// A catalog slot that is neither a block header nor a record of type 0 to
// 3: a damaged entry, whose shadow copy the catalog no longer describes.
struct vss_damaged_slot {
    uint32_t offset = 0;  // in the catalog file
    uint64_t type = 0;
    std::string key;      // the store GUID text the slot names
};

// One catalog block header, copied whole.
struct vss_catalog_header {
    uint8_t bytes[128] = {};
    // Filled by load_vss_catalog.
    std::vector<vss_damaged_slot> damaged;
};

// Store information of one snapshot and the catalog positions of its records.
struct vss_snap_catalog_hdr_ex {
    uint8_t store_info_id[16] = {};
    uint8_t snapshot_id[16] = {};
    uint8_t snapshot_set_id[16] = {};
    uint32_t snapshot_context = 0;
    uint32_t provider = 0;
    uint32_t attribute_flags = 0;
    std::string operating_machine;
    std::string service_machine;
    uint64_t type1_offset = 0;
    uint64_t type2_offset = 0;
    uint64_t type3_offset = 0;
    uint64_t block_offset = 0;  // catalog block header in force at the latest record
};

// One snapshot, kept in a map keyed by the lower-case text of its store GUID.
struct vss_snap_catalog_entry {
    vss_snap_catalog_hdr_ex info;
    uint8_t has_type1 = 0;
    uint8_t has_type2 = 0;
    uint8_t has_type3 = 0;
    uint8_t store_info_loaded = 0;
    uint8_t store_guid[16] = {};
    // type 2
    uint64_t volume_size = 0;
    uint64_t creation_time = 0;  // FILETIME
    uint64_t store_index = 0;
    uint64_t type2_extra = 0;
    // type 3
    uint64_t store_header_offset = 0;
    uint64_t store_block_list_offset = 0;
    uint64_t store_block_range_offset = 0;
    uint64_t store_bitmap_offset = 0;
    uint64_t store_file_reference = 0;
    uint64_t allocated_size = 0;
    uint64_t previous_bitmap_offset = 0;
    uint64_t type3_extra = 0;
};

using vss_snapshot_map = std::map<std::string, vss_snap_catalog_entry>;
using vss_header_map = std::map<uint64_t, vss_catalog_header>;

void set_catalog_type1_fields(vss_snap_catalog_entry& entry, const uint8_t* record);
void set_catalog_type2_fields(vss_snap_catalog_entry& entry, const uint8_t* record);
void set_catalog_type3_fields(vss_snap_catalog_entry& entry, const uint8_t* record);

// Walks the catalog in 128-byte slots; false (both maps empty) when the data
// is missing, shorter than 1024 bytes or does not open with a block header.
bool parse_vss_catalog(vss_header_map& headers, vss_snapshot_map& snapshots, const uint8_t* data, uint32_t size);
// The damaged slots of a catalog (see vss_damaged_slot), in file order.
std::vector<vss_damaged_slot> damaged_catalog_slots(const uint8_t* data, uint32_t size);

// "{store guid}{vss identifier}": the store file's name.
std::string make_store_file_name(const vss_snap_catalog_entry& entry);

// Copies the store information of a store header block (`length` bytes of it
// read). Needs the whole fixed part (196 bytes) before it reads anything.
void copy_store_information(vss_snap_catalog_entry& entry, const uint8_t* block, uint32_t length);

// The catalog file's data (record `record`) through its whole allocation,
// into `bytes`. A catalog that claims more bytes than the volume holds, or
// that memory cannot take, is not read: false, said on standard error.
bool read_vss_catalog_bytes(CNtfs* volume, uint64_t record, std::string& bytes, cmd_params* options);

// Finds, reads and parses the catalog of a volume, then each snapshot's store
// information. A catalog or store information that cannot be read is said on
// standard error.
bool load_vss_catalog(vss_catalog_header& header, vss_snapshot_map& snapshots, CNtfs* volume, cmd_params* options);
