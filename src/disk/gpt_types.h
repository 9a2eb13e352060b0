#pragma once
// Readable names of GPT partition type GUIDs, keyed by the 16 bytes in the
// order GPT entries store them (so the map order is not that of the texts).
#include <cstdint>
#include <map>
#include <string>

#include "util/bytes/primitives.h"
#include "util/streams/byte_vectors.h"

struct gpt_partition_info {
    std::string m_name;
};

using gpt_type_table = std::map<_16_byte_block, gpt_partition_info>;

// Fills the map with the known types; a map that is already filled after an
// earlier build is left alone. Answers 1.
int32_t build_gpt_type_table(gpt_type_table& table);
