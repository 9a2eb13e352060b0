#pragma once
// $Secure (record 9) read from an open volume: the descriptor cache that
// CNtfs::load_security fills, the raw $SDS entries, and the text of every
// descriptor its $SII index reaches.
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "ntfs/security/secure_streams.h"

class CNtfs;
class cmd_params;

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
