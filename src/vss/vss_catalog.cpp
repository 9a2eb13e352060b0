/*
 * Reads a catalog buffer slot by slot and gathers what it says about each snapshot. Records of
 * types 1 to 3 that carry the same GUID are merged into one entry, while header slots go into a
 * map of their own, keyed by offset. copy_store_information later adds the details held in a
 * store's own block, and damaged_catalog_slots walks the same slots to list those the parser
 * passes over for an unknown type.
 */
#include "vss/vss_catalog.h"

#include <cstring>

#include "util/text/number_text.h"
#include "util/text/utf16_text.h"
#include "util/bytes/le_read.h"

// The same GUID as the text below, in stored byte order: the first three groups are little-endian,
// so 6b 87 08 38 reads 3808876b. The two must be changed together.
const uint8_t vss_identifier[16] = {0x6b, 0x87, 0x08, 0x38, 0x76, 0xc1, 0x48, 0x4e,
                                    0xb7, 0xae, 0x04, 0x04, 0x6e, 0x6c, 0xc7, 0x52};
const std::string vss_identifier_text = "3808876b-c176-4e48-b7ae-04046e6cc752";

bool is_vss_identifier(const void* bytes) { return bytes && std::memcmp(bytes, vss_identifier, 16) == 0; }

void set_catalog_type1_fields(vss_snap_catalog_entry& entry, const uint8_t* record) {
    entry.has_type1 = 1;
    std::memcpy(entry.store_guid, record + 16, 16);
}

void set_catalog_type2_fields(vss_snap_catalog_entry& entry, const uint8_t* record) {
    entry.has_type2 = 1;
    entry.volume_size = le::u64(record + 8);
    std::memcpy(entry.store_guid, record + 16, 16);
    entry.store_index = le::u64(record + 32);
    entry.type2_extra = le::u64(record + 40);
    entry.creation_time = le::u64(record + 48);
}

// Reads up to byte 88 of the record without a length check, so the caller must supply a full slot.
void set_catalog_type3_fields(vss_snap_catalog_entry& entry, const uint8_t* record) {
    entry.has_type3 = 1;
    entry.store_block_list_offset = le::u64(record + 8);
    std::memcpy(entry.store_guid, record + 16, 16);
    entry.store_header_offset = le::u64(record + 32);
    entry.store_block_range_offset = le::u64(record + 40);
    entry.store_bitmap_offset = le::u64(record + 48);
    entry.store_file_reference = le::u64(record + 56);
    entry.allocated_size = le::u64(record + 64);
    entry.previous_bitmap_offset = le::u64(record + 72);
    entry.type3_extra = le::u64(record + 80);
}

namespace {

bool is_catalog_header_slot(const uint8_t* slot) { return le::u32(slot + 20) == 2 && is_vss_identifier(slot); }

// Records where the slot was found besides its fields. A repeated type for one GUID overwrites the
// earlier values, and block_offset follows the record applied last. The default case stands for
// type 3, as the parser lets only 1 to 3 through.
void apply_record(vss_snap_catalog_entry& entry, const uint8_t* slot, uint64_t type, uint64_t offset,
                  uint64_t block) {
    switch (type) {
        case 1:
            set_catalog_type1_fields(entry, slot);
            entry.info.type1_offset = offset;
            break;
        case 2:
            set_catalog_type2_fields(entry, slot);
            entry.info.type2_offset = offset;
            break;
        default:
            set_catalog_type3_fields(entry, slot);
            entry.info.type3_offset = offset;
            break;
    }
    entry.info.block_offset = block;
}

}  // namespace

bool parse_vss_catalog(vss_header_map& headers, vss_snapshot_map& snapshots, const uint8_t* data, uint32_t size) {
    headers.clear();
    snapshots.clear();
    // The maps are already cleared, so a refused buffer leaves both empty. The signed cast also
    // turns away sizes of 0x80000000 and more, which become negative.
    if (!data || int32_t(size) < 1024 || !is_catalog_header_slot(data)) return false;
    vss_catalog_header first;
    std::memcpy(first.bytes, data, 128);
    headers.emplace(0, first);
    uint64_t block = 0;
    // Slot 0 was handled above as the first header. A trailing piece shorter than a slot is not
    // read.
    for (uint32_t at = vss_slot_size; uint64_t(at) + vss_slot_size <= size; at += vss_slot_size) {
        const uint8_t* slot = data + at;
        if (is_catalog_header_slot(slot)) {
            vss_catalog_header h;
            std::memcpy(h.bytes, slot, 128);
            headers.emplace(at, h);
            // Records that follow belong to this header until the next one appears; those before
            // it keep block 0.
            block = at;
            continue;
        }
        const uint64_t type = le::u64(slot);
        if (type < 1 || type > 3) continue;
        const std::string key = guid_to_string(slot + 16);
        auto found = snapshots.find(key);
        if (found != snapshots.end()) {
            apply_record(found->second, slot, type, at, block);
        } else {
            vss_snap_catalog_entry entry;
            apply_record(entry, slot, type, at, block);
            snapshots.emplace(key, entry);
        }
    }
    return true;
}

std::vector<vss_damaged_slot> damaged_catalog_slots(const uint8_t* data, uint32_t size) {
    std::vector<vss_damaged_slot> damaged;
    if (!data || int32_t(size) < 1024) return damaged;
    for (uint32_t at = vss_slot_size; uint64_t(at) + vss_slot_size <= size; at += vss_slot_size) {
        const uint8_t* slot = data + at;
        const uint64_t type = le::u64(slot);
        // Type 0 is not reported. Headers need their own test because the first eight bytes of the
        // identifier, read as a number, are far above 3.
        if (type <= 3 || is_catalog_header_slot(slot)) continue;
        damaged.push_back({at, type, guid_to_string(slot + 16)});
    }
    return damaged;
}

std::string make_store_file_name(const vss_snap_catalog_entry& entry) {
    return "{" + guid_to_string(entry.store_guid) + "}{" + vss_identifier_text + "}";
}

namespace {
// Bytes up to and including the service-name length field of a store
// information block whose operating machine name is empty.
constexpr uint32_t k_store_info_fixed = 196;
}  // namespace

void copy_store_information(vss_snap_catalog_entry& entry, const uint8_t* block, uint32_t length) {
    // This minimum also keeps length - 194 below from wrapping around.
    if (!block || length < k_store_info_fixed) return;
    vss_snap_catalog_hdr_ex& info = entry.info;
    entry.store_info_loaded = 1;
    std::memcpy(info.store_info_id, block + 128, 16);
    std::memcpy(info.snapshot_id, block + 144, 16);
    std::memcpy(info.snapshot_set_id, block + 160, 16);
    info.snapshot_context = le::u32(block + 176);
    info.provider = le::u32(block + 180);
    info.attribute_flags = le::u32(block + 184);
    const uint32_t l1 = le::u16(block + 192);
    // Name lengths are in bytes. A name that does not fit is left out, yet its length still sets
    // where the next field is looked for. With l1 = 20 the text takes bytes 194 to 213, the second
    // length is at 214 and its text starts at 216.
    if (l1 != 0 && l1 <= length - 194) utf16_to_string(block + 194, info.operating_machine, int32_t(l1), false);
    const uint32_t p = (194 + l1) & 0xFFFF;
    // Leaving here keeps the fixed fields already copied. Past this point p + 2 is within length,
    // so the subtraction in the last test cannot wrap.
    if (uint64_t(p) + 2 > length) return;
    const uint32_t l2 = le::u16(block + p);
    if (l2 != 0 && l2 <= length - 2 - p) utf16_to_string(block + p + 2, info.service_machine, int32_t(l2), false);
}
