#pragma once
// Shadow-copy codes as words and the inspection dumps of catalog entries,
// block descriptors, descriptor-list blocks and bitmap states.
#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include "vss/vss_catalog.h"
#include "vss/vss_store_blocks.h"

class cmd_params;

// A value without a name writes nothing.
void vss_snapshot_context_name(std::ostream& out, int32_t context);
std::string vss_record_type_name(uint32_t type);
// "unk" for 0; names of the set bits joined by "; ".
void vss_attribute_flags_text(std::ostream& out, uint32_t flags);

void dump_vss_snapshot(const vss_snap_catalog_entry& entry, std::ostream& out);
// Fields separated by "; ", or by the run's column delimiter when given.
void dump_vss_descriptor(const vss_store_blk_descriptor_stub_ex& descriptor, std::ostream& out,
                         const cmd_params* options = nullptr);
void dump_store_hdr_stub(const vss_store_hdr_stub& stub, std::ostream& out, const cmd_params* options);
// Keys carry the snapshot number in their high 32 bits.
void dump_snapshot_numbers(std::ostream& out,
                           const std::multimap<uint64_t, const vss_store_blk_descriptor_stub_ex*>& descriptors);

// Bitmap state rows: "1" set, "0" clear, "." not available (255). Both return
// whether the key is -1 (written as "match").
bool dump_bitmap_row_wide(std::ostream& out, int64_t key, const uint8_t states[13]);
bool dump_bitmap_row_short(std::ostream& out, int64_t key, uint8_t reference, uint8_t a, uint8_t b, uint8_t c,
                           uint8_t d, uint8_t e);
