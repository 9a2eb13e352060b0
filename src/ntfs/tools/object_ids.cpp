// Object-id index.
#include "ntfs/tools/object_ids.h"

#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "ntfs/format/cursors.h"
#include "ntfs/records/attribute_stats.h"
#include "ntfs/streams/stream_copy.h"
#include "ntfs/volume/ntfs_volume.h"
#include "util/bytes/le_read.h"

namespace {

// Reads the object-id index by copying its root and allocation streams into memory and walking the
// raw entries, either to load them all or to find one id. Both public functions collect the
// attributes of record 25, keep those named $O of type 0x90 or 0xA0, and give each copied stream
// to the root walk or the block walk. The walks know nothing of the purpose: a callback gets each
// entry and stops the walk by returning false. Loading tolerates streams that fail to copy, while
// the search gives up on them.
constexpr uint64_t k_objid_record = 25;
// A 16-byte entry header, then 72 bytes of key and data. The walks ask for this much room, so
// callbacks may read up to offset 88 without checking.
constexpr uint32_t k_entry_bytes = 88;

bool copy_stream(CNtfs* volume, _test_attribute_stats& item, std::string& bytes, cmd_params* options) {
    // The copy routine needs two outputs; what it writes to the second is dropped. `bytes` changes
    // only on success.
    std::ostringstream data, second;
    if (!copy_attribute_to_stream(volume, item, data, second, false, false, options)) return false;
    bytes = data.str();
    return true;
}

}  // namespace

bool object_id_root_walk(const uint8_t* v, uint64_t length, const object_id_visit& visit) {
    // Each entry, and the fixed key read after its header, inside the value;
    // the last entry ends the walk unseen.
    index_stop_rule rule{.last = index_stop_rule::last_entry::end_unseen, .entry_room = k_entry_bytes};
    // Entries start at 32, after the 16-byte root header and the 16-byte node header.
    index_entry_cursor entries(index_entry_cursor::area_from(byte_view(v, size_t(length)), 32), rule);
    index_entry_view e;
    while (entries.next(e))
        if (!visit(e.bytes().data())) return false;
    return true;
}

bool object_id_block_walk(const uint8_t* s, uint64_t length, uint64_t size, bool skip_bad_blocks,
                          const object_id_visit& visit) {
    // A block needs its 24-byte header and the 16-byte node header behind it, since the fields at
    // 24 and 28 are read below. This also keeps a size of 0 out of the division. Nothing is
    // visited, but the answer is true because the callback did not stop the walk.
    if (size < 40) return true;
    // A tail shorter than a block is ignored: 10000 bytes in blocks of 4096 give two blocks.
    const uint64_t blocks = length / size;
    for (uint64_t k = 0; k < blocks; ++k) {
        const uint64_t base = k * size;
        if (std::memcmp(s + base, "INDX", 4) != 0) {
            if (skip_bad_blocks) continue;
            return true;
        }
        // Entries inside the block that start before its index length; the
        // last flag is not read.
        const uint64_t first = 24 + uint64_t(le::u32(s + base + 24)), used = le::u32(s + base + 28);
        index_stop_rule rule{.last = index_stop_rule::last_entry::walk_on,
                             .entry_room = k_entry_bytes,
                             .budget = used > first ? used - first : 0};
        index_entry_cursor entries(index_entry_cursor::area_from(byte_view(s + base, size_t(size)), first), rule);
        index_entry_view e;
        while (entries.next(e))
            if (!visit(e.bytes().data())) return false;
    }
    return true;
}

namespace {

// The block size from the first block's update-sequence count.
uint64_t block_size_from_count(const uint8_t* s) {
    // The count is one update-sequence number plus one slot per 512-byte sector: 9 gives 8 * 512 =
    // 4096 and 17 gives 8192. Smaller counts fall back to 4096.
    const uint32_t count = le::u16(s + 6);
    if (count < 9) return 4096;
    const uint64_t size = uint64_t(count - 1) * 512;
    return size < 4096 ? 4096 : size;
}

// A power of two from 512 to 65536; the lower bound also rejects 0, which would pass the bit test.
bool usable_block_size(uint64_t size) { return size >= 512 && size <= 65536 && (size & (size - 1)) == 0; }

_O_INDEX_ENTRY_WITHOUT_BASE entry_of(const uint8_t* e) {
    // Needs all 88 bytes of the entry. Fields are copied out by offset because the entry may lie
    // unaligned in the buffer.
    _O_INDEX_ENTRY_WITHOUT_BASE out;
    std::memcpy(out.object_id, e + 16, 16);
    out.file_reference = le::u64(e + 32);
    std::memcpy(out.birth_volume_id, e + 40, 16);
    std::memcpy(out.birth_object_id, e + 56, 16);
    std::memcpy(out.domain_id, e + 72, 16);
    return out;
}

}  // namespace

bool load_object_id_index(std::vector<_O_INDEX_ENTRY_WITHOUT_BASE>& out, CNtfs* volume, cmd_params* options) {
    out.clear();
    uint64_t status = 0;
    if (!volume || !volume->validate(&status)) return false;
    std::vector<_test_attribute_stats> items;
    if (!collect_attributes(*volume, k_objid_record, items, false)) return false;
    // Kept across the loop: the root stores the block size that the allocation stream, collected
    // separately, is then walked with.
    uint64_t size = 4096;
    bool root_seen = false;
    const object_id_visit keep = [&out](const uint8_t* e) {
        out.push_back(entry_of(e));
        return true;
    };
    for (auto& item : items) {
        const uint32_t type = item.head.key.type;
        if (item.attribute_name != "$O" || (type != 0x90 && type != 0xA0)) continue;
        std::string bytes;
        if (!copy_stream(volume, item, bytes, options)) continue;
        const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
        const uint64_t length = bytes.size();
        // 48 bytes hold just the two headers and one bare closing entry, so a root must be longer
        // to have anything to load.
        if (length >= 49 && type == 0x90) {
            size = le::u32(s + 8);
            object_id_root_walk(s, length, keep);
            root_seen = true;
        } else if (length < 40) {
            continue;
        } else if (std::memcmp(s, "INDX", 4) == 0) {
            // A root's block size that no volume uses gives way to the blocks' own count.
            if (!root_seen || !usable_block_size(size)) size = block_size_from_count(s);
            object_id_block_walk(s, length, size, false, keep);
        } else {
            // Neither a usable root nor index blocks: loading ends, and the entries gathered so
            // far still count.
            break;
        }
    }
    return !out.empty();
}

bool find_object_id(CNtfs* volume, const uint8_t* object_id, uint64_t* record, uint16_t* sequence,
                    cmd_params* options) {
    // Cleared before any check, so every failure leaves zeros rather than old values.
    if (record) *record = 0;
    if (sequence) *sequence = 0;
    if (!volume || !object_id) return false;
    std::vector<_test_attribute_stats> items;
    if (!collect_attributes(*volume, k_objid_record, items, false)) return false;
    bool found = false;
    const object_id_visit match = [&](const uint8_t* e) {
        // An entry matches on its own object id at 16 or its birth id at 56. Returning true here
        // means "keep walking", not "found".
        if (std::memcmp(e + 16, object_id, 16) != 0 && std::memcmp(e + 56, object_id, 16) != 0) return true;
        const uint64_t ref = le::u64(e + 32);
        // The low 48 bits are the record number and the high 16 the sequence: 0x0005000000000029
        // gives record 41, sequence 5.
        if (record) *record = ref & 0x0000FFFFFFFFFFFFull;
        if (sequence) *sequence = uint16_t(ref >> 48);
        found = true;
        return false;
    };
    for (auto& item : items) {
        // Only the index streams: the $O bitmap may be collected before the
        // allocation, and it is no index block.
        const uint32_t type = item.head.key.type;
        if (item.attribute_name != "$O" || (type != 0x90 && type != 0xA0)) continue;
        std::string bytes;
        // Unlike in loading, a stream that cannot be copied ends the search.
        if (!copy_stream(volume, item, bytes, options)) return false;
        const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
        const uint64_t length = bytes.size();
        if (item.head.key.type == 0x90 && length >= 49) {
            object_id_root_walk(s, length, match);
        } else if (length < 4 || std::memcmp(s, "INDX", 4) != 0) {
            return false;
        } else {
            // The block size comes from the first block itself, not from the root as in loading,
            // and reading its count needs 8 bytes. Blocks without the signature are passed over,
            // so one of them does not hide entries in later blocks.
            object_id_block_walk(s, length, length >= 8 ? block_size_from_count(s) : 4096, true, match);
        }
        if (found) return true;
    }
    return false;
}
