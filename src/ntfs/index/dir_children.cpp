#include "ntfs/index/dir_children.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "disk/data_run.h"
#include "disk/file_reference.h"
#include "ntfs/format/cursors.h"
#include "ntfs/volume/attribute_extents.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/run_reads.h"
#include "util/bytes/le_read.h"

namespace {

constexpr uint64_t k_block = 4096;
constexpr uint64_t k_chunk_blocks = 32;
uint32_t record_size_of(const CNtfs& v) { return v.m_mft_record_size ? v.m_mft_record_size : 1024; }

// A root whose node says it has sub-nodes names index blocks: with no
// allocation to hold them, each block its bitmap marks in use (or, without
// a bitmap, each root entry that leads down to one) could not be read.
uint64_t blocks_of_lone_root(const std::vector<uint8_t>& value, const uint8_t* bitmap, uint32_t bitmap_bytes)
{
    const size_t vlen = value.size();
    if (vlen < 16 + 16 || !index_node_view(byte_view(value.data() + 16, vlen - 16)).has_children()) return 0;
    uint64_t blocks = 0;
    if (bitmap) {
        for (uint32_t i = 0; i < bitmap_bytes; ++i) blocks += uint64_t(std::popcount(bitmap[i]));
        if (blocks) return blocks;
    }
    const byte_view area = index_entry_cursor::entry_area(byte_view(value.data() + 16, vlen - 16));
    index_entry_cursor entries(area, index_rules::with_last);
    index_entry_view e;
    while (entries.next(e)) {
        if (e.has_subnode()) ++blocks;
        if (e.is_last()) break;
    }
    return blocks ? blocks : 1;
}

bool read_record(CNtfs& v, uint64_t record, std::vector<uint8_t>& buffer)
{
    buffer.resize(record_size_of(v));
    uint8_t* b = buffer.data();
    uint32_t len = uint32_t(buffer.size());
    if (!v.read_file_record(record, &b, nullptr, &len, false)) return false;
    buffer.resize(len);
    return true;
}

constexpr uint8_t k_i30[] = {'$', 0, 'I', 0, '3', 0, '0', 0};

// A folder's $I30 index as its records hold it: the root, the allocation
// and the bitmap, each read across the records the attribute list names.
// Kept from folder to folder, so that a listing reuses its buffers.
struct folder_index {
    std::vector<uint8_t> record;
    attribute_reader reader;
    joined_attribute root, allocation, bitmap;
    std::vector<uint8_t> bitmap_bytes;
    // Most bitmap bytes read: one bit per block, as many blocks as a walk reads.
    static constexpr uint64_t k_bitmap_cap = 64 * 1024;

    // The bitmap's bytes (resident, or read through its runs); null when
    // there is none or it does not read whole.
    const uint8_t* bitmap_of(CNtfs& v, uint32_t& length)
    {
        length = 0;
        if (!bitmap.found) return nullptr;
        if (!bitmap.non_resident) {
            length = uint32_t(bitmap.value.size());
            return bitmap.value.data();
        }
        const uint64_t size = std::min(bitmap.data_size, k_bitmap_cap);
        if (size == 0 || bitmap.initialized_size < size) return nullptr;
        bitmap_bytes.resize(size_t(size));
        uint32_t got = uint32_t(size);
        uint64_t flags = 0;
        if (!read_runs(v, bitmap.runs, 0, bitmap_bytes.data(), &got, &flags) || got < size ||
            (flags & read_runs_unread))
            return nullptr;
        length = got;
        return bitmap_bytes.data();
    }
};

bool children_of(CNtfs& v, uint64_t dir_record, index_children& into, bool lenient, bool may_redirect)
{
    thread_local folder_index index;
    std::vector<uint8_t>& rec = index.record;
    if (!read_record(v, dir_record, rec) || rec.size() < 0x30) return false;
    const uint64_t base = le::u64(rec.data() + 0x20);
    if (base != 0) {
        if (!may_redirect) return false;
        return children_of(v, reference_record(base), into, false, false);
    }
    const uint32_t rec_len = uint32_t(rec.size());
    const uint32_t max_len = v.m_record_alloc_size > 0 ? uint32_t(v.m_record_alloc_size) : rec_len;
    attribute_stop_rule rule = attribute_rules::inside_record;
    rule.max_length = max_len;
    auto attributes = attribute_cursor::of_record(byte_view(rec.data(), rec_len), rule);
    attribute_view attribute;
    while (attributes.next(attribute)) {
    }
    // An index attribute may lie past a header that ended the walk.
    if (!attributes.at_end_marker()) ++into.faults.nodes;

    const byte_view name(k_i30, sizeof k_i30);
    const bool root = index.reader.read(v, dir_record, rec.data(), rec_len, 0x90, name, index.root);
    const bool alloc = index.reader.read(v, dir_record, rec.data(), rec_len, 0xA0, name, index.allocation);
    index.reader.read(v, dir_record, rec.data(), rec_len, 0xB0, name, index.bitmap);
    uint32_t bitmap_len = 0;
    const uint8_t* bitmap = index.bitmap_of(v, bitmap_len);
    // Two extents that claim one range: the later one's blocks are not read.
    into.faults.nodes += index.root.damage.overlapping + index.allocation.damage.overlapping;
    // A bitmap the list names that is not where it says: no block's use
    // can be told, and that is lost.
    const attribute_extent_damage& lost_bitmap = index.bitmap.damage;
    if (!index.bitmap.found && (lost_bitmap.foreign || lost_bitmap.not_held)) ++into.faults.nodes;
    // Blocks in range of a missing extent: the walk counts those its bitmap
    // marks in use; without one, every block of the range is lost.
    if (!bitmap && index.allocation.found && index.allocation.damage.gap_clusters && v.m_cluster_size > 0) {
        const uint64_t bytes = run_byte_count(index.allocation.damage.gap_clusters, uint64_t(v.m_cluster_size));
        into.faults.unread += bytes == ~0ull ? bytes : (bytes + k_block - 1) / k_block;
    }

    bool result = false;
    if (root && !index.root.non_resident) result = root_value_children(into, index.root.value.data(),
                                                                       uint32_t(index.root.value.size()));
    else into.faults.no_root = true;
    if (alloc && index.allocation.non_resident) {
        // Blocks are placed by their order among the clusters: a missing
        // extent ends what can be placed.
        index.allocation.runs.resize(index.allocation.runs_without_gap());
        // Blocks in range of an extent that is missing are not reached: the
        // walk counts those its bitmap marks in use.
        result = allocation_runs_children(into, v, index.allocation.runs, index.allocation.initialized_size, lenient,
                                          bitmap, bitmap_len);
    } else if (root && !index.root.non_resident) {
        into.faults.unread += blocks_of_lone_root(index.root.value, bitmap, bitmap_len);
    }
    return result;
}

// The faults a folder's index walk found stay with the volume, for the
// lookups that find nothing through it to say.
void note_faults(CNtfs* volume, uint64_t dir_record, const index_children& got, bool read)
{
    const index_faults& f = got.faults;
    if (volume && (!read || f.nodes || f.entries || f.unread || f.no_root))
        volume->m_indexes_not_whole.insert(reference_record(dir_record));
}

}  // namespace

bool walk_index_entries(CNtfs* volume, index_entry_sink& sink, uint64_t dir_record, uint64_t dir_reference,
                        bool scan_slack)
{
    if (!volume) return false;
    // The slack scan looks for the folder's reference with its sequence
    // number: one the caller knows is taken, else the live entries give it.
    const uint64_t reference =
        dir_reference && reference_record(dir_reference) == reference_record(dir_record) ? dir_reference : dir_record;
    thread_local folder_index index;
    std::vector<uint8_t>& rec = index.record;
    if (!read_record(*volume, dir_record, rec) || rec.size() < 0x30) return false;
    const uint32_t rec_len = uint32_t(rec.size());
    const byte_view name(k_i30, sizeof k_i30);
    std::vector<uint8_t> blocks;
    if (index.reader.read(*volume, dir_record, rec.data(), rec_len, 0x90, name, index.root) &&
        !index.root.non_resident) {
        const std::vector<uint8_t>& value = index.root.value;
        if (value.size() >= 32) {
            const uint64_t n = value.size() - 16;
            walk_index_node(sink, reference, value.data() + 16, int32_t(n > 0x7FFFFFFF ? 0x7FFFFFFF : n), 0,
                            scan_slack, true);
        }
    }
    // What the walk lost, as get_children counts it at the block level: the
    // entries carry no count, so that callers can tell a folder read whole
    // from one that lost blocks.
    bool lost = !index.root.found || index.root.non_resident || index.root.damage.overlapping;
    const uint64_t c = volume->m_cluster_size > 0 ? uint64_t(volume->m_cluster_size) : 0;
    const bool alloc = index.reader.read(*volume, dir_record, rec.data(), rec_len, 0xA0, name, index.allocation);
    index.reader.read(*volume, dir_record, rec.data(), rec_len, 0xB0, name, index.bitmap);
    uint32_t bitmap_len = 0;
    const uint8_t* bitmap = index.bitmap_of(*volume, bitmap_len);
    if (alloc && (!index.allocation.non_resident || !c)) lost = true;
    if (alloc && (index.allocation.damage.overlapping || index.allocation.damage.gap_clusters)) lost = true;
    if (!index.bitmap.found && (index.bitmap.damage.foreign || index.bitmap.damage.not_held)) lost = true;
    auto in_use = [&](uint64_t block) {
        return bitmap && block / 8 < bitmap_len && (bitmap[block / 8] >> (block % 8) & 1);
    };
    if (c && alloc && index.allocation.non_resident) {
        std::vector<LCN_RUN_EX>& runs = index.allocation.runs;
        // Blocks are placed by their order among the clusters: a missing
        // extent ends what can be placed.
        runs.resize(index.allocation.runs_without_gap());
        // Blocks by VCN: the runs of every extent place them, those of a
        // missing extent are not read.
        uint64_t end_vcn = 0;
        for (const LCN_RUN_EX& r : runs) end_vcn = std::max(end_vcn, r.vcn + r.count);
        const uint64_t total = run_byte_count(end_vcn, c);
        uint64_t count = total == ~0ull ? 0 : total / k_block;
        // A run list cannot name more blocks than the volume holds.
        const uint64_t volume_blocks = volume_index_blocks(*volume);
        if (count > volume_blocks) count = volume_blocks;
        // Blocks in use past those the runs place were never written.
        for (uint64_t b = count; !lost && b < uint64_t(bitmap_len) * 8; ++b) lost = in_use(b);
        thread_local std::vector<uint64_t> unfixed;
        uint64_t first = 0;
        while (first < count) {
            uint64_t want = count - first < k_chunk_blocks ? count - first : k_chunk_blocks;
            if (!read_indx_blocks(*volume, blocks, &want, runs, first, &unfixed)) {
                for (uint64_t b = first; !lost && b < first + (want ? want : k_chunk_blocks); ++b) lost = in_use(b);
                first += want ? want : k_chunk_blocks;
                continue;
            }
            if (blocks.size() < k_block || want == 0) break;
            size_t next_unfixed = 0;
            for (uint64_t i = 0; i < want && (i + 1) * k_block <= blocks.size(); ++i) {
                const uint8_t* b = blocks.data() + i * k_block;
                const bool torn = next_unfixed < unfixed.size() && unfixed[next_unfixed] == i;
                if (torn) ++next_unfixed;
                if (in_use(first + i) && (torn || std::memcmp(b, "INDX", 4) != 0)) lost = true;
                // A block the bitmap marks free holds what a folder that
                // shrank once held: slack, never live entries.
                walk_indx_block(sink, reference, b, int32_t(k_block), (first + i) * k_block, scan_slack,
                                !bitmap || in_use(first + i));
            }
            first += want;
        }
    } else if (bitmap) {
        // A bitmap that marks blocks in use without an allocation to hold them.
        for (uint64_t b = 0; !lost && b < uint64_t(bitmap_len) * 8; ++b) lost = in_use(b);
    }
    if (lost) volume->m_indexes_not_whole.insert(reference_record(dir_record));
    return true;
}

bool get_index_entries(CNtfs* volume, live_entries& live, slack_entries& slack, uint64_t dir_record,
                       uint64_t dir_reference, bool scan_slack)
{
    live.clear();
    slack.clear();
    index_entry_maps maps(live, slack);
    return walk_index_entries(volume, maps, dir_record, dir_reference, scan_slack) && (!live.empty() || !slack.empty());
}

bool get_index_entry_list(CNtfs* volume, index_entry_list& list, uint64_t dir_record, uint64_t dir_reference,
                          bool scan_slack)
{
    list.clear();
    const bool read = walk_index_entries(volume, list, dir_record, dir_reference, scan_slack);
    list.finish();
    return read && !list.empty();
}

bool find_index_entry_for_child(CNtfs* volume, _NTFS_INDX_ENTRY_EXX& out, uint64_t child_record, uint64_t dir_record,
                                uint64_t dir_reference, bool scan_slack)
{
    live_entries live;
    slack_entries slack;
    get_index_entries(volume, live, slack, dir_record, dir_reference, scan_slack);
    for (const auto& [key, e] : live) {
        if (reference_record(e.file_reference()) == reference_record(child_record)) {
            out = e;
            return true;
        }
    }
    return false;
}

directory_children read_children(CNtfs* volume, uint64_t dir_record, bool lenient)
{
    directory_children got;
    if (volume) got.read = children_of(*volume, dir_record, got, lenient, true);
    got.sort_keys();
    return got;
}

bool get_children(CNtfs* volume, uint64_t dir_record, std::set<uint64_t>& children, bool lenient)
{
    const directory_children got = read_children(volume, dir_record, lenient);
    got.add_records_to(children);
    note_faults(volume, dir_record, got, got.read);
    return got.read;
}
