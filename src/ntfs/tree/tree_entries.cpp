/*
 * Builds listing entries from MFT records, finds records the MFT bitmap marks free, and prints or
 * orders the result. An entry is filled either by record number, from the volume's disk or an
 * extracted $MFT file, or from a record already in memory; both ways share fill_details for
 * streams, reparse target and times. The two collectors first load the bitmap through the volume's
 * in-memory record 0, then visit the free record numbers in ascending order. Entries live in a
 * multimap whose key is the parent, which is what the depth-first printing follows.
 */
#include "ntfs/tree/tree_entries.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "disk/file_reference.h"
#include "frame/io/fileio.h"
#include "ntfs/fixup/record_fixup.h"
#include "ntfs/format/cursors.h"
#include "ntfs/paths/path_lookup.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/record_names.h"
#include "ntfs/volume/run_reads.h"
#include "util/bytes/le_read.h"
#include "util/text/case_trim.h"
#include "util/text/uni.h"

namespace {

// A bitmap larger than this names more records than any volume holds here.
constexpr uint64_t k_max_bitmap = 64ull << 20;

// 1024 bytes stand in while the volume has no record size set.
uint32_t record_size_of(const CNtfs& v) { return v.m_mft_record_size ? v.m_mft_record_size : 1024; }

// The first attribute of a type, walked inside record_size bytes.
const uint8_t* first_attribute(const uint8_t* record, uint32_t record_size, uint32_t type, uint32_t& length)
{
    // Zeroed first so that a missing attribute leaves no old length with the caller. The pointer
    // returned leads into the record and lasts only as long as that buffer.
    length = 0;
    auto cursor = attribute_cursor::of_record(byte_view(record, record_size));
    attribute_view a;
    while (cursor.next(a)) {
        if (a.type() == type) {
            length = uint32_t(a.bytes().size());
            return a.bytes().data();
        }
    }
    return nullptr;
}

// Size of an attribute's value: its value length when resident, its
// allocated size when not.
uint64_t attribute_size(const uint8_t* a, uint32_t len)
{
    // Byte 8 is the non-resident flag. Each minimum length is the end of the field read: 0x10 + 4
    // = 0x14 and 0x28 + 8 = 0x30. A shorter attribute counts as size 0.
    if (!a[8]) return len >= 0x14 ? le::u32(a + 0x10) : 0;
    return len >= 0x30 ? le::u64(a + 0x28) : 0;
}

void fill_details(CNtfs* volume, const uint8_t* record, uint32_t rs, TREE_ENTRY_STATS& entry, bool by_tag)
{
    uint64_t unused = 0;
    entry.has_streams = collect_data_stream_names(record, entry.streams, unused, rs) ? 1 : 0;
    std::wstring print_name;
    if (reparse_print_name(record, rs, print_name, by_tag)) {
        entry.is_reparse = 1;
        entry.link_target = uni::to_utf8(print_name);
    }
    uint32_t len = 0;
    if (const uint8_t* si = first_attribute(record, rs, 0x10, len)) {
        const uint32_t voff = len >= 0x18 ? le::u16(si + 0x14) : 0;
        // Four times of 8 bytes make the 32. When they do not fit, si_times keeps its earlier
        // contents.
        if (voff && uint64_t(voff) + 32 <= len)
            for (int i = 0; i < 4; ++i) entry.si_times[i] = le::u64(si + voff + 8 * i);
    }
    (void)volume;
}

// The MFT bitmap of record 0 and the number of records its $DATA holds.
bool load_mft_bitmap(CNtfs& v, std::vector<uint8_t>& bitmap, uint64_t& records)
{
    const uint32_t rs = uint32_t(v.m_record0.size());
    uint32_t len = 0;
    const uint8_t* b = first_attribute(v.m_record0.data(), rs, 0xB0, len);
    if (!b) return false;
    const uint64_t bitmap_size = attribute_size(b, len);
    const uint8_t* d = first_attribute(v.m_record0.data(), rs, 0x80, len);
    if (!d || v.m_record_alloc_size <= 0) return false;
    // Slots, not records in use: 262144 allocated bytes at 1024 per record give 256. The divisor
    // was checked above to be positive.
    records = attribute_size(d, len) / uint64_t(v.m_record_alloc_size);
    // The size comes from the disk, so it is bounded before it decides an allocation.
    if (bitmap_size == 0 || bitmap_size > k_max_bitmap) return false;
    bitmap.assign(size_t(bitmap_size), 0);
    const uint8_t* cursor = nullptr;
    return read_attribute_value(v, v.m_record0.data(), 0xB0, bitmap.data(), uint32_t(bitmap.size()), &cursor, true);
}

bool is_unallocated(const std::vector<uint8_t>& bitmap, uint64_t record)
{
    // Bits run from the lowest upwards: record 13 is bit 5 of byte 1, mask 0x20. A record beyond
    // the end of the bitmap counts as unallocated.
    return record / 8 >= bitmap.size() || !(bitmap[size_t(record / 8)] & (1u << (record % 8)));
}

void print_below(const tree_entry_map& entries, uint64_t key, std::set<uint64_t>& on_path)
{
    // on_path holds only the keys between the start and this call. A root directory filed under
    // itself is printed once as its own child and then stops here, instead of recursing without
    // end.
    if (!on_path.insert(key).second) return;
    auto range = entries.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        print_tree_entry(it->second);
        print_below(entries, it->second.inode, on_path);
    }
    // Removed on the way back up, so a record reached through two different parents is descended
    // under both.
    on_path.erase(key);
}

}  // namespace

// Must cover every field: collect_unallocated_entries fills one entry object again and again, and
// anything left out here would carry over to the next record. The two counts go back to 1, not 0.
void TREE_ENTRY_STATS::clear()
{
    inode = parent = record_position = 0;
    is_dir = is_tagged = is_deleted = flag_a = is_reparse = has_streams = flag_b = 0;
    count_a = count_b = 1;
    depth = 0;
    text_a.clear();
    link_target.clear();
    text_b.clear();
    text_c.clear();
    path.clear();
    name.clear();
    streams.clear();
    file_names.clear();
    std::memset(si_times, 0, sizeof si_times);
    std::memset(values, 0, sizeof values);
}

bool fill_tree_entry_stats(CNtfs* volume, uint64_t record_number, TREE_ENTRY_STATS& entry, uint64_t parent_filter)
{
    entry.clear();
    if (!volume) return false;
    const uint32_t rs = record_size_of(*volume);
    std::vector<uint8_t> buffer(rs, 0);
    uint64_t position = 0;
    // Without a disk the extracted $MFT is read as a plain array, record n at n x record size; the
    // multiplication is checked for overflow. The position stays 0 on this way.
    if (!volume->get_disk() && volume->m_mft_file) {
        uint32_t got = rs;
        uint64_t at = 0;
        if (__builtin_mul_overflow(record_number, uint64_t(rs), &at)) return false;
        if (!volume->m_mft_file->read_at(buffer.data(), got, at)) return false;
    } else if (volume->get_disk()) {
        // A non-null pointer makes the read use this buffer; the code below goes on reading from
        // `buffer`, not from b.
        uint8_t* b = buffer.data();
        uint32_t len = rs;
        if (!volume->read_file_record(record_number, &b, &position, &len, false) || !file_header_ok(b, rs))
            return false;
    } else {
        return false;
    }
    const uint8_t* r = buffer.data();
    entry.inode = record_number;
    entry.record_position = position;
    // In the flags at offset 22, bit 0 means in use and bit 1 directory: 3 is a live directory, 2
    // a deleted one.
    const uint16_t flags = le::u16(r + 22);
    entry.is_dir = (flags & 2) ? 1 : 0;
    entry.is_deleted = (flags & 1) ? 0 : 1;
    file_name_ptr_map names;
    if (get_file_names(names, volume, record_number, r, false, parent_filter) && !names.empty()) {
        for (const auto& [key, n] : names) {
            _NTFS_FILE_NAME_EX e;
            n.convert(e, 0);
            entry.file_names.push_back(e);
        }
        // Takes the filter itself, not the parent in the name. With k_any_parent the field
        // therefore holds that value, while a record without names keeps the 0 set by clear().
        entry.parent = parent_filter;
        entry.name = names.begin()->second.name;
    }
    fill_details(volume, r, rs, entry, true);
    entry.path = entry.name;
    return true;
}

bool fill_tree_entry_stats_from_record(CNtfs* volume, const uint8_t* record, uint64_t record_number,
                                       TREE_ENTRY_STATS& entry, uint64_t parent_filter, uint32_t record_size)
{
    // Too short for a record header: the entry is left untouched, and the result is true all the
    // same, so it does not tell whether anything was filled.
    if (!record || record_size < 0x30) return true;
    const uint16_t flags = le::u16(record + 22);
    if (flags & 2) entry.is_dir = 1;
    if (!(flags & 1)) entry.is_deleted = 1;
    file_name_ptr_map names;
    if (volume && get_file_names(names, volume, record_number, record, false, parent_filter) && !names.empty()) {
        for (const auto& [key, n] : names) {
            _NTFS_FILE_NAME_EX e;
            n.convert(e, 0);
            entry.file_names.push_back(e);
        }
        // Here the parent comes from the first name's own reference, reduced to its record number.
        // The path is not set, so a caller that prints the entry must supply it.
        entry.parent = reference_record(names.begin()->second.parent);
        entry.name = names.begin()->second.name;
    }
    fill_details(volume, record, record_size, entry, false);
    return true;
}

bool collect_unallocated_entries(CNtfs* volume, tree_entry_map& entries)
{
    if (!volume) return false;
    std::vector<uint8_t> bitmap;
    uint64_t records = 0;
    if (!load_mft_bitmap(*volume, bitmap, records)) return false;
    TREE_ENTRY_STATS entry;
    for (uint64_t r = 0; r < records; ++r) {
        if (!is_unallocated(bitmap, r)) continue;
        // Free slots that cannot be read as records are passed over and do not end the walk.
        if (!fill_tree_entry_stats(volume, r, entry, k_any_parent)) continue;
        entry.path = entry.name;
        entry.inode = r;
        // Stores a copy, which lets the next round clear and refill `entry`.
        entries.emplace(entry.parent, entry);
    }
    return true;
}

bool collect_deleted_names(CNtfs* volume, std::vector<std::pair<uint64_t, std::wstring>>& names,
                           std::vector<std::pair<uint64_t, std::wstring>>& lost_parents)
{
    if (!volume) return false;
    std::vector<uint8_t> bitmap;
    uint64_t records = 0;
    if (!load_mft_bitmap(*volume, bitmap, records)) return false;
    const uint32_t alloc = volume->m_record_alloc_size > 0 ? uint32_t(volume->m_record_alloc_size) : 1024;
    // The larger of the slot size and the record size, so that both the record read and the raw
    // read of a parent fit.
    std::vector<uint8_t> buffer(alloc < record_size_of(*volume) ? record_size_of(*volume) : alloc, 0);
    for (uint64_t r = 0; r < records; ++r) {
        if (!is_unallocated(bitmap, r)) continue;
        uint8_t* b = buffer.data();
        uint32_t len = uint32_t(buffer.size());
        file_name_ptr_map found;
        if (!volume->read_file_record(r, &b, nullptr, &len, false) ||
            !get_file_names(found, volume, r, buffer.data(), false, k_any_parent))
            continue;
        for (const auto& [key, n] : found) {
            names.emplace_back(r, n.name);
            const uint64_t parent = reference_record(n.parent);
            int32_t got = int32_t(buffer.size());
            // The same buffer now takes the parent. Clearing it keeps bytes of the previous record
            // from being parsed as names after a short read.
            std::fill(buffer.begin(), buffer.end(), 0);
            if (!volume->read_record_raw(parent, buffer.data(), nullptr, &got) || got < 24) continue;
            // A parent that still passes the header test is not lost, and "INDX" means an index
            // block rather than a record. What remains is searched for names; a parent shared by
            // several deleted names is added once for each of them.
            if (file_header_ok(buffer.data(), uint32_t(got)) || std::memcmp(buffer.data(), "INDX", 4) == 0) continue;
            file_name_ptr_map parent_names;
            if (get_file_names(parent_names, volume, parent, buffer.data(), false, k_any_parent) &&
                !parent_names.empty())
                lost_parents.emplace_back(parent, parent_names.begin()->second.name);
        }
    }
    return true;
}

// A live directory "docs", record 42 under parent 5 at depth 2, gives two blanks and then "[
// 5] [      42] [..D.] docs". The four flag places are fixed, with a dot for each flag not set.
std::string tree_entry_line(const TREE_ENTRY_STATS& e)
{
    std::wstring text = L"[";
    text += e.has_streams ? L'A' : L'.';
    text += e.is_tagged ? L'T' : L'.';
    text += e.is_dir ? L'D' : L'.';
    text += e.is_deleted ? L'X' : L'.';
    text += L"] " + e.path;
    if (e.has_streams) {
        text += L" ads=[ ";
        for (const auto& s : e.streams) text += s + L" ";
        text += L"]";
    }
    const std::string utf8 = uni::to_utf8(text);
    // A negative depth gives no blanks; converted to size_t unchecked, it would ask for an
    // enormous string.
    std::string line(e.depth > 0 ? size_t(e.depth) : 0, ' ');
    // Room for two numbers of 20 digits, the longest 64-bit values, with their brackets and
    // blanks: 46 characters and the terminator.
    char head[64];
    std::snprintf(head, sizeof head, "[%8llu] [%8llu] ", static_cast<unsigned long long>(e.parent),
                  static_cast<unsigned long long>(e.inode));
    line += head;
    line += utf8;
    line += '\n';
    return line;
}

void print_tree_entry(const TREE_ENTRY_STATS& entry)
{
    // Written by length, so a percent sign or an embedded null in a file name has no effect on the
    // output.
    const std::string line = tree_entry_line(entry);
    std::fwrite(line.data(), 1, line.size(), stdout);
}

void print_tree_entries(const tree_entry_map& entries)
{
    // Ascending by key; entries under the same key come in the order they were inserted.
    for (const auto& [key, e] : entries) print_tree_entry(e);
}

void print_tree_children(const tree_entry_map& entries, uint64_t key)
{
    std::set<uint64_t> on_path;
    print_below(entries, key, on_path);
}

bool tree_entry_sorts_after(const TREE_ENTRY_STATS* a, const TREE_ENTRY_STATS* b)
{
    if (!a || a->name.empty()) return true;
    if (!b || b->name.empty()) return false;
    const bool a_meta = a->name[0] == L'$', b_meta = b->name[0] == L'$';
    // Both names start with "$": the record number decides, so $Bitmap (6) belongs after $MFT (0)
    // despite the alphabet.
    if (a_meta && b_meta) return a->inode > b->inode;
    if (b_meta) return true;
    if (a_meta) return false;
    // Copies, because to_lower_wide changes its argument in place and the entries must keep their
    // names.
    std::wstring la = a->name, lb = b->name;
    to_lower_wide(la);
    to_lower_wide(lb);
    // Kind outranks name: the file "a.txt" belongs after the directory "Zeta". Only two
    // directories or two files are compared by lower-cased name.
    if (a->is_dir && b->is_dir) return la > lb;
    if (b->is_dir) return true;
    if (a->is_dir) return false;
    return la > lb;
}
