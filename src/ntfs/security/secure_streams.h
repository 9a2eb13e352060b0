#pragma once
// $Secure (record 9) from its stream bytes: the security descriptors of its
// $SDS stream, decoded into a descriptor cache or kept as raw entries, and
// the entries of its $SII index. Reading the streams off a volume is
// volume_security's.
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
#include <string>
#include <vector>

#include "disk/partition_info.h"
#include "ntfs/security/security_descriptor.h"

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
