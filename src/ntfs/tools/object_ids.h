#pragma once
// The $O index of $ObjId (record 25), read straight from its $INDEX_ROOT and
// $INDEX_ALLOCATION streams: every entry loaded, or the file carrying an
// object id (or birth object id) found.
#include <cstdint>
#include <functional>
#include <vector>

class CNtfs;
class cmd_params;

// One loaded $O entry: the 72 bytes after the entry header, then a 0.
struct _O_INDEX_ENTRY_WITHOUT_BASE {
    uint8_t object_id[16] = {};
    uint64_t file_reference = 0;
    uint8_t birth_volume_id[16] = {};
    uint8_t birth_object_id[16] = {};
    uint8_t domain_id[16] = {};
    uint64_t reserved = 0;
};

// True when at least one entry was loaded (entries loaded before a stop stay).
bool load_object_id_index(std::vector<_O_INDEX_ENTRY_WITHOUT_BASE>& out, CNtfs* volume, cmd_params* options);
// True when a file carries the 16-byte id as its object id or birth object id.
bool find_object_id(CNtfs* volume, const uint8_t* object_id, uint64_t* record, uint16_t* sequence,
                    cmd_params* options);

// The walks over the copied streams. visit gets each entry (88 bytes inside
// the stream) and answers false to end the walk. The root walk stops at a
// last entry, a length below 16 or past the value; the block walk (blocks of
// `size` bytes, entries below each block's used length) stops a block at a
// length below 16 or past the block, and a block not starting "INDX" ends the
// walk or, with skip_bad_blocks, is passed over. False when visit ended it.
using object_id_visit = std::function<bool(const uint8_t* entry)>;
bool object_id_root_walk(const uint8_t* value, uint64_t length, const object_id_visit& visit);
bool object_id_block_walk(const uint8_t* stream, uint64_t length, uint64_t size, bool skip_bad_blocks,
                          const object_id_visit& visit);
