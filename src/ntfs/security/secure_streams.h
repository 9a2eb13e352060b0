#pragma once
// $Secure (record 9): the security descriptors of its $SDS stream, decoded
// into the volume's descriptor cache or kept as raw entries, and the text of
// every descriptor its $SII index reaches.
//
// An $SDS entry at position P is taken when its 20-byte header lies in the
// stream, its offset field equals P, its length is above 40 and ends inside
// the stream; the next candidate is at P + the length rounded up to 16, or
// P + 16 after a position that is not taken. The $SII walk stops in a block
// at an entry length of 0 or one that passes the block, and takes an entry
// only when its 40 bytes of key and data lie inside.
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "disk/partition_info.h"
#include "ntfs/security/security_descriptor.h"

class CNtfs;
class cmd_params;

using security_cache = std::map<uint64_t, _SECURITY_IDENTIFIER>;

bool sds_entry_accepted(const uint8_t* stream, uint64_t size, uint64_t position, uint32_t& length);
// fn(position, length) for every entry taken, in stream order.
void walk_sds(const std::vector<uint8_t>& sds, const std::function<void(uint64_t, uint32_t)>& fn);
// Entries whose descriptor names an owner or a group, the first of an id kept.
bool sds_to_cache(const std::vector<uint8_t>& sds, security_cache& cache);
bool sds_to_entries(const std::vector<uint8_t>& sds, std::vector<std::vector<uint8_t>>& entries);

// $SII entries: from_root, the value of its $INDEX_ROOT (entries from byte
// 32 to the end less 16); else its $INDEX_ALLOCATION, 4096-byte "INDX"
// blocks (fixed up), every block walked up to the first that is not one.
void walk_sii(const std::vector<uint8_t>& sii, bool from_root,
              const std::function<void(const uint8_t*, uint32_t)>& fn);
// The text block of the descriptor of the $SDS entry at position.
std::string sds_entry_text(const std::vector<uint8_t>& sds, uint64_t position, uint32_t length);
// The volume's descriptor cache from $SDS; a volume without a readable
// $Secure keeps an empty cache and stays usable.
bool load_sds(CNtfs* volume, security_cache& cache);
bool load_sds_entries(CNtfs* volume, std::vector<std::vector<uint8_t>>& entries);

// Every descriptor $SII reaches, as text blocks: sii by the $SII key, texts
// by $SDS offset (the first of a key or offset kept). True when both maps
// end up non-empty.
bool load_security_text(CNtfs* volume, std::map<uint32_t, SII_RECORD>& sii, std::map<uint64_t, std::string>& texts,
                        cmd_params* options);
// The text block of one security id and a newline; the maps of the last
// volume asked about are kept, so repeated queries read $Secure once.
bool security_text_by_volume(CNtfs* volume, uint32_t security_id, std::ostream& out, cmd_params* options);
// The same for the volume a path names (a drive letter, a "\\.\" device or
// an image), opened read-only for the load; the maps of the last path are kept.
bool security_text_by_path(const std::string& volume_path, uint32_t security_id, std::ostream& out,
                           cmd_params* options);
