#include "ntfs/index/dir_children.h"

#include <bit>
#include <cstring>
#include <vector>

#include "disk/data_run.h"
#include "disk/file_reference.h"
#include "ntfs/format/cursors.h"
#include "ntfs/records/attribute_stats.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/run_reads.h"
#include "util/bytes/le_read.h"
#include "util/text/utf16_text.h"

namespace {

constexpr uint64_t k_block = 4096;
constexpr uint64_t k_chunk_blocks = 32;
// Largest attribute list read from outside its record.
constexpr uint64_t k_list_cap = 256 * 1024;

uint32_t record_size_of(const CNtfs& v) { return v.m_mft_record_size ? v.m_mft_record_size : 1024; }

const std::vector<uint16_t>& i30_units()
{
    static const std::vector<uint16_t> units = {u'$', u'I', u'3', u'0', 0};
    return units;
}

// Resident value of an attribute that lies wholly inside `len` bytes.
const uint8_t* resident_value(const uint8_t* a, uint32_t len, uint32_t& value_length)
{
    value_length = 0;
    if (len < 0x18 || a[8]) return nullptr;
    const uint32_t vlen = le::u32(a + 0x10);
    const uint32_t voff = le::u16(a + 0x14);
    if (uint64_t(voff) + vlen > len) return nullptr;
    value_length = vlen;
    return a + voff;
}

bool named_i30(const uint8_t* a, uint32_t len)
{
    const uint32_t units = a[9];
    const uint32_t off = le::u16(a + 10);
    if (!units || !off || uint64_t(off) + 2ull * units > len) return false;
    std::string name;
    counted_utf16_to_string(a + off, name, int32_t(units * 2));
    return name == "$I30";
}

bool root_children(index_children& into, const uint8_t* a, uint32_t len)
{
    uint32_t vlen = 0;
    const uint8_t* v = resident_value(a, len, vlen);
    if (!v) {
        ++into.faults.nodes;
        return false;
    }
    return root_value_children(into, v, vlen);
}

// A root whose node says it has sub-nodes names index blocks: with no
// allocation to hold them, each block its bitmap marks in use (or, without
// a bitmap, each root entry that leads down to one) could not be read.
uint64_t blocks_of_lone_root(const uint8_t* a, uint32_t len, const uint8_t* bitmap, uint32_t bitmap_bytes)
{
    uint32_t vlen = 0;
    const uint8_t* v = resident_value(a, len, vlen);
    if (!v || vlen < 16 + 16 || !index_node_view(byte_view(v + 16, vlen - 16)).has_children()) return 0;
    uint64_t blocks = 0;
    if (bitmap) {
        for (uint32_t i = 0; i < bitmap_bytes; ++i) blocks += uint64_t(std::popcount(bitmap[i]));
        if (blocks) return blocks;
    }
    const byte_view area = index_entry_cursor::entry_area(byte_view(v + 16, vlen - 16));
    index_entry_cursor entries(area, index_rules::with_last);
    index_entry_view e;
    while (entries.next(e)) {
        if (e.has_subnode()) ++blocks;
        if (e.is_last()) break;
    }
    return blocks ? blocks : 1;
}

// The $I30 attribute of a type in a record read from the volume; false when
// the record cannot be read.
bool read_other_record(CNtfs& v, uint64_t record, std::vector<uint8_t>& buffer)
{
    buffer.assign(record_size_of(v), 0);
    uint8_t* b = buffer.data();
    uint32_t len = uint32_t(buffer.size());
    if (!v.read_file_record(record, &b, nullptr, &len, false)) return false;
    buffer.resize(len);
    return true;
}

bool find_i30_in(const std::vector<uint8_t>& rec, uint32_t type, const uint8_t*& attribute, uint32_t& length)
{
    const uint8_t* cursor = nullptr;
    if (!find_attribute(rec.data(), uint32_t(rec.size()), type, &cursor, i30_units(), uint32_t(rec.size())))
        return false;
    attribute = cursor;
    length = le::u32(cursor + 4);
    return true;
}

// The first list entry of a type named $I30 that lives in another record.
bool other_record_entry(const std::vector<uint8_t>& list, uint32_t type, uint64_t own_record, uint64_t& segment)
{
    attribute_list_cursor entries(byte_view(list.data(), list.size()), list_rules::lenient);
    attribute_list_entry_view e;
    byte_view name;
    while (entries.next(e)) {
        if (e.type() != type || !e.name(name) || !is_i30_name(name)) continue;
        segment = reference_record(e.record_reference());
        if (segment != own_record) return true;
    }
    return false;
}

bool children_of(CNtfs& v, uint64_t dir_record, index_children& into, bool lenient, bool may_redirect)
{
    std::vector<uint8_t> rec;
    if (!read_other_record(v, dir_record, rec) || rec.size() < 0x30) return false;
    const uint64_t base = le::u64(rec.data() + 0x20);
    if (base != 0) {
        if (!may_redirect) return false;
        return children_of(v, reference_record(base), into, false, false);
    }
    const uint32_t rec_len = uint32_t(rec.size());
    const uint32_t max_len = v.m_record_alloc_size > 0 ? uint32_t(v.m_record_alloc_size) : rec_len;
    const uint8_t *list = nullptr, *root = nullptr, *alloc = nullptr, *bitmap = nullptr;
    uint32_t list_len = 0, root_len = 0, alloc_len = 0, bitmap_len = 0;
    attribute_stop_rule rule = attribute_rules::inside_record;
    rule.max_length = max_len;
    auto attributes = attribute_cursor::of_record(byte_view(rec.data(), rec_len), rule);
    attribute_view attribute;
    while (attributes.next(attribute)) {
        const uint8_t* a = attribute.bytes().data();
        const uint32_t type = attribute.type(), len = uint32_t(attribute.bytes().size());
        if (type < 0x20 || len < 0x10) continue;
        if (type == 0x20) {
            list = a;
            list_len = len;
        } else if (type == 0x90 && named_i30(a, len)) {
            root = a;
            root_len = len;
        } else if (type == 0xA0 && named_i30(a, len)) {
            alloc = a;
            alloc_len = len;
        } else if (type == 0xB0 && named_i30(a, len)) {
            bitmap = resident_value(a, len, bitmap_len);
        }
    }
    // An index attribute may lie past a header that ended the walk.
    if (!attributes.at_end_marker()) ++into.faults.nodes;
    bool result = root ? root_children(into, root, root_len) : false;
    if (alloc) result = allocation_children(into, v, alloc, alloc_len, lenient, bitmap, bitmap_len);
    // A root moved to an extension record beside an allocation kept here
    // still holds children: the list is read unless both were found here.
    if (!list || (alloc && root)) {
        if (root && !alloc) into.faults.unread += blocks_of_lone_root(root, root_len, bitmap, bitmap_len);
        into.faults.no_root = !root;
        return result;
    }

    std::vector<uint8_t> list_bytes;
    if (!list[8]) {
        uint32_t vlen = 0;
        const uint8_t* value = resident_value(list, list_len, vlen);
        if (!value) return true;
        list_bytes.assign(value, value + vlen);
    } else {
        if (list_len < 0x40 || le::u64(list + 0x38) == 0) return true;
        std::vector<DATA_RUN> runs;
        std::vector<LCN_RUN_EX> lcn_runs;
        if (!decode_data_runs(list, list_len, runs) || runs.empty()) return true;
        data_runs_to_lcn_runs(runs, lcn_runs);
        const uint64_t total = lcn_runs_total_bytes(lcn_runs, uint32_t(v.m_cluster_size), false);
        if (total == 0 || total == ~0ull || lcn_runs.empty()) return true;
        list_bytes.assign(size_t(total < k_list_cap ? total : k_list_cap), 0);
        uint32_t got = uint32_t(list_bytes.size());
        uint64_t flags = 0;
        if (!read_runs(v, lcn_runs, 0, list_bytes.data(), &got, &flags)) return true;
        list_bytes.resize(got);
    }
    if (list_bytes.size() > 0x7FFFFFFF) return result;

    std::vector<uint8_t> other;
    uint64_t segment = 0;
    bool allocated = alloc != nullptr;
    if (!alloc && other_record_entry(list_bytes, 0xA0, dir_record, segment)) {
        if (!read_other_record(v, segment, other)) return false;
        const uint8_t* a = nullptr;
        uint32_t len = 0;
        if (find_i30_in(other, 0xA0, a, len)) {
            result = allocation_children(into, v, a, len, lenient);
            allocated = true;
        }
    }
    if (root && !allocated) into.faults.unread += blocks_of_lone_root(root, root_len, bitmap, bitmap_len);
    if (!root) {
        into.faults.no_root = true;
        if (other_record_entry(list_bytes, 0x90, dir_record, segment)) {
            if (!read_other_record(v, segment, other)) return false;
            const uint8_t* a = nullptr;
            uint32_t len = 0;
            if (find_i30_in(other, 0x90, a, len)) {
                into.faults.no_root = false;
                result = root_children(into, a, len);
                if (!allocated) into.faults.unread += blocks_of_lone_root(a, len, bitmap, bitmap_len);
            }
        }
    }
    return result;
}

}  // namespace

bool get_index_entries(CNtfs* volume, live_entries& live, slack_entries& slack, uint64_t dir_record,
                       uint64_t dir_reference, bool scan_slack)
{
    live.clear();
    slack.clear();
    if (!volume) return false;
    // The slack scan looks for the folder's reference with its sequence
    // number: one the caller knows is taken, else the live entries give it.
    const uint64_t reference =
        dir_reference && reference_record(dir_reference) == reference_record(dir_record) ? dir_reference : dir_record;
    std::vector<_test_attribute_stats> attributes;
    if (!collect_attributes(*volume, dir_record, attributes, true)) return false;
    std::vector<uint8_t> node, blocks;
    const uint64_t c = volume->m_cluster_size > 0 ? uint64_t(volume->m_cluster_size) : 0;
    for (const auto& a : attributes) {
        const uint32_t type = a.head.key.type;
        if (type == 0x90) {
            const auto& value = a.resident_value;
            if (value.size() < 32) break;
            node.assign(value.begin() + 16, value.end());
            const uint64_t n = node.size();
            parse_index_entries(live, slack, reference, node.data(), int32_t(n > 0x7FFFFFFF ? 0x7FFFFFFF : n), 0,
                                scan_slack);
        } else if (type == 0xA0 && c) {
            const uint64_t total = lcn_runs_total_bytes(a.runs, uint32_t(c), true);
            if (total == 0 || total == ~0ull) continue;
            uint64_t count = c >= k_block ? (total / c) * (c / k_block) : (total / c) / (k_block / c);
            // A run list cannot name more blocks than the volume holds.
            const uint64_t volume_blocks = volume_index_blocks(*volume);
            if (count > volume_blocks) count = volume_blocks;
            uint64_t first = 0;
            while (first < count) {
                uint64_t want = count - first < k_chunk_blocks ? count - first : k_chunk_blocks;
                if (!read_indx_blocks(*volume, blocks, &want, a.runs, first)) {
                    first += want ? want : k_chunk_blocks;
                    continue;
                }
                if (blocks.size() < k_block || want == 0) break;
                for (uint64_t i = 0; i < want && (i + 1) * k_block <= blocks.size(); ++i)
                    parse_indx_block_entries(live, slack, reference, blocks.data() + i * k_block, int32_t(k_block),
                                             (first + i) * k_block, scan_slack);
                first += want;
            }
        }
    }
    return !live.empty() || !slack.empty();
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
    // The faults the result carries stay with the volume, for the lookups
    // that find nothing through this folder to say.
    const index_faults& f = got.faults;
    if (volume && (!got.read || f.nodes || f.entries || f.unread || f.no_root))
        volume->m_indexes_not_whole.insert(reference_record(dir_record));
    return got.read;
}
