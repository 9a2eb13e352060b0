// Record and attribute utilities and index-block dumps.
#include "ntfs/context/record_utils.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <iomanip>
#include <vector>

#include "ntfs/fixup/record_fixup.h"
#include "ntfs/format/cursors.h"
#include "ntfs/index/ntfs_dumps.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/run_reads.h"
#include "util/bytes/le_read.h"
#include "util/text/case_trim.h"

namespace {

// Walks attributes from `at` inside [record, record + limit). `attribute`
// follows the walk: the match, else where it stopped while a header could
// still be read there.
bool walk_to_type(const uint8_t* record, uint64_t at, uint32_t type, const uint8_t** attribute, uint32_t limit) {
    // Offsets from the cursor are relative to record, so adding them to record gives the
    // attribute's address.
    attribute_cursor attributes(byte_view(record, limit), at);
    attribute_view a;
    uint64_t stop = at;
    while (attributes.next(a)) {
        if (attribute) *attribute = record + attributes.offset();
        if (a.type() == type) return true;
        stop = attributes.offset() + uint64_t(a.length());
    }
    // A type and a length of 4 bytes each need 8 bytes. With fewer left, *attribute keeps the last
    // attribute visited, or the caller's own value if there was none.
    if (attribute && stop + 8 <= limit) *attribute = record + stop;
    return false;
}

}  // namespace

bool find_attribute_by_type(const uint8_t* record, int32_t type, const uint8_t** attribute, uint32_t limit) {
    // The first-attribute offset is the 16-bit value at byte 20, so a shorter record cannot be
    // asked where its attributes start.
    if (!record || limit < 24) return false;
    return walk_to_type(record, le::u16(record + 20), uint32_t(type), attribute, limit);
}

bool seek_attribute_by_type(const uint8_t** cursor, int32_t type, uint32_t limit) {
    if (!cursor || !*cursor) return false;
    // walk_to_type writes through cursor while it walks, so the starting address is kept apart.
    // After a match, a caller wanting the next one must step over the match and reduce limit by
    // the same amount, or the same attribute is found again.
    const uint8_t* base = *cursor;
    return walk_to_type(base, 0, uint32_t(type), cursor, limit);
}

// Byte 8 tells the forms apart: non-zero means non-resident, with a 64-bit size at 40 (40 + 8 = 48
// bytes needed), zero means resident, with a 32-bit length at 16 (20 bytes needed). *size is
// untouched on failure.
bool get_attribute_size(const uint8_t* attribute, uint32_t available, uint64_t* size) {
    if (!attribute || !size || available < 9) return false;
    if (attribute[8]) {
        if (available < 48) return false;
        *size = le::u64(attribute + 40);
    } else {
        if (available < 20) return false;
        *size = le::u32(attribute + 16);
    }
    return true;
}

// Adds up the data attributes held in this one record, whatever their names. Resident ones count
// their value bytes, non-resident ones whole clusters: runs of 3 and 5 clusters of 4096 bytes give
// 32768, even if the stream ends earlier.
bool CNtfs::get_data_size(uint64_t record, uint64_t* size) {
    if (!size) return false;
    *size = 0;
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    uint64_t position = 0;
    if (!read_file_record(record, &buffer, &position, &length, true) || !buffer) return false;
    std::unique_ptr<uint8_t[]> owned(buffer);
    const uint32_t limit = std::min(length ? length : get_mft_record_size(), get_mft_record_size());
    // A cluster size that is not positive becomes 0, so non-resident data then adds nothing to the
    // sum but still counts as found.
    const uint32_t cs = m_cluster_size > 0 ? uint32_t(m_cluster_size) : 0;
    bool added = false;
    attribute_cursor attributes(byte_view(buffer, limit), le::u16(buffer + 20));
    attribute_view attribute;
    while (attributes.next(attribute)) {
        const uint8_t* a = attribute.bytes().data();
        const uint32_t alen = attribute.length();
        if (attribute.type() == ntfs_attr::data) {
            if (!a[8]) {
                // Each break here ends the whole walk, not just this attribute. What was added
                // before stays in *size, and the result is true if an earlier data attribute was
                // counted.
                if (alen < 24) break;
                const uint32_t vlen = le::u32(a + 16);
                if (vlen == 0 && le::u16(a + 20) == 0) break;
                *size += vlen;
            } else {
                if (alen < 64 || le::u16(a + 32) == 0) break;
                std::vector<DATA_RUN> runs;
                if (!decode_runlist(this, a, alen, runs, 0x80, true)) break;
                if (!runs.empty() && !runs.front().resident)
                    for (const auto& r : runs) *size += uint64_t(cs) * r.length;
            }
            added = true;
        }
    }
    return added;
}

bool make_file_record_attribute(_test_attribute_stats& out, uint64_t record, const uint8_t* h, uint32_t available) {
    if (!h || available < 40) return false;
    out.clear();
    out.head.key.type = 0x110;
    out.head.key.segment_reference = record;
    // The sequence number at byte 16 fills the top 16 bits and the record number the low 48:
    // sequence 5 and record 0x2A give 0x000500000000002A.
    out.head.rec.file_reference = (uint64_t(le::u16(h + 16)) << 48) | (record & 0x0000FFFFFFFFFFFFull);
    const uint16_t flags = le::u16(h + 22);
    const uint16_t links = le::u16(h + 18);
    const uint64_t base = le::u64(h + 32);
    // Bit 2 is set for every record, bit 0 when the record is not in use, bit 1 for a directory,
    // bits 3 to 6 hold the low four bits of the link count, and bit 7 marks a base reference. A
    // directory in use with 2 links and no base gives 0x16.
    uint8_t f = 0x04;
    if (!(flags & 1)) f |= 0x01;
    if (flags & 2) f |= 0x02;
    f |= uint8_t((links & 15) << 3);
    if (base) {
        f |= 0x80;
        out.head.rec.base_reference = base;
    }
    out.head.rec.record_flags = f;
    const uint16_t count = le::u16(h + 6);
    // The update sequence array holds one entry more than the sectors it protects, so a count of 3
    // means 2 * 512 = 1024 bytes. A count of 0 or 1 gives 0, which get_attribute_stats_record_size
    // turns into 1024.
    out.record_size = count ? uint32_t(count - 1) * 512 : 0;
    return true;
}

uint32_t get_attribute_stats_record_size(const _test_attribute_stats& a) {
    return a.record_size ? a.record_size : 1024;
}

uint32_t count_base_for_flag(bool flag) { return flag ? 4 : 17; }

// Types without a case of their own depend on residency: with flag set, 4 + 46 = 50 when
// non-resident and 4 + 5 = 9 when resident.
uint32_t count_for_attribute_type(const _test_attribute_stats& a, bool flag) {
    uint32_t n = count_base_for_flag(flag);
    switch (a.head.key.type) {
    case 0x10: return n + 40;
    case 0x30: return n + 50;
    case 0x40: return n + 16;
    case 0x60: return n + 1;
    case 0x70: return n + 4;
    case 0xC0: return n + 4;
    case 0x110: return n + 17;
    default: return n + (a.head.key.non_resident ? 46 : 5);
    }
}

void write_attribute_data_hex(const _test_attribute_stats& a, std::ostream& out) {
    out << std::hex << std::right << std::setfill('0');
    // The cast makes the stream print a number; a uint8_t would come out as a character. Hex and
    // the zero fill stay set on the stream afterwards.
    for (uint8_t b : a.window_bytes) out << std::setw(2) << unsigned(b) << " ";
}

void write_cluster_runs(const _test_attribute_stats& a, std::ostream& out, const char* prefix) {
    if (a.runs.empty()) return;
    if (prefix) out << prefix;
    out << "cluster runs:\n";
    for (const auto& r : a.runs) {
        if (prefix) out << prefix;
        // The second number is the last cluster of the run, not the one after it: lcn 0x100 with
        // count 8 ends at 107. The padding uses whatever fill character the stream already has.
        out << std::hex << "  " << std::setw(16) << r.lcn << " : " << std::setw(16) << (r.lcn + r.count - 1);
        if (r.sparse) out << " [sparsed]";
        out << '\n';
    }
}

namespace {

bool indx_walk(const char* index_name, uint8_t* block, int32_t length, uint32_t sector_size, std::ostream& out,
               bool table, bool header, uint32_t base_offset) {
    if (!block || length < 4096 || std::memcmp(block, "INDX", 4) != 0) return false;
    const uint32_t size = uint32_t(length);
    if (sector_size) {
        uint32_t kind = 0;
        // Fixups come before any field or entry is read, because on disk the last two bytes of
        // each stride hold the update sequence number instead of data.
        apply_fixups(kind, block, length, fixup_stride);
    }
    if (!table) dump_indx_block_header(out, block, base_offset, size);
    const bool i30 = compare_strings(index_name, "$I30", true) == 0;
    // Entries lie inside the block. $I30 keys end at the last entry or at one
    // naming no record; other indexes at the index length, their last flag
    // not read.
    const uint64_t first = 24ull + le::u32(block + 24), used = le::u32(block + 28);
    index_stop_rule rule{};
    if (i30) {
        rule.last = index_stop_rule::last_entry::end_unseen;
        rule.zero_reference_ends = true;
    } else {
        rule.last = index_stop_rule::last_entry::walk_on;
        rule.budget = used > first ? used - first : 0;
    }
    index_entry_cursor entries(index_entry_cursor::area_from(byte_view(block, size), first), rule);
    index_entry_view entry;
    bool head = true;
    while (entries.next(entry)) {
        const uint64_t at = first + entries.offset();
        const uint8_t* e = block + at;
        // The bytes run to the end of the block, not of the entry; only the labelled $I30 dump is
        // given the entry's own length.
        const uint32_t available = uint32_t(size - at);
        if (i30) {
            if (table) write_dir_entry_line(index_name, out, e, head && header, available);
            else dump_dir_entry_block(index_name, out, e, entry.entry_length(), at + base_offset) << '\n';
        } else {
            if (table) write_index_entry_line(index_name, out, e, head && header, available);
            else dump_index_entry(index_name, out, e, uint32_t(at), available) << '\n';
        }
        head = false;
    }
    // True means the block was accepted, even if no entry was written.
    return true;
}

}  // namespace

bool dump_indx_block(const char* index_name, uint8_t* block, int32_t length, uint32_t sector_size,
                     std::ostream& out, uint32_t base_offset) {
    return indx_walk(index_name, block, length, sector_size, out, false, false, base_offset);
}

bool dump_indx_block_table(const char* index_name, uint8_t* block, int32_t length, uint32_t sector_size,
                           std::ostream& out, bool header) {
    return indx_walk(index_name, block, length, sector_size, out, true, header, 0);
}
