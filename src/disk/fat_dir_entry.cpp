/*
 * Turns 32-byte FAT directory entries into names, times and file records, and picks plausible
 * entries out of raw buffers. The plausibility tests share the name and date helpers, and the two
 * carving functions apply them in 32-byte steps; the FAT16 one also gathers long-name pieces
 * standing before a short entry. An entry can then go to fat_record_from_entry16 or
 * fat_record_from_entry32, which fill a fat_file_record and follow the cluster chain when a table
 * is given. The functions at the end read or change such a record.
 */
#include "disk/fat_dir_entry.h"

#include <cstring>

#include "disk/boot_geometry.h"
#include "disk/fat_reader.h"
#include "time/qe_time.h"
#include "time/time_format.h"
#include "util/text/case_trim.h"
#include "util/text/paths.h"
#include "util/text/printable.h"
#include "util/text/uni.h"

namespace {

const uint8_t* raw(const FAT32_directory_entry_SFN& e) { return reinterpret_cast<const uint8_t*>(&e); }

// Drops every space, inner ones as well as the padding, so "A B" becomes "AB". With
// printable_only, bytes outside 0x20 to 0x7E turn into question marks.
std::string name_part(const uint8_t* bytes, size_t n, bool lower, bool printable_only) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = bytes[i];
        if (c == ' ') continue;
        if (printable_only && (c < 0x20 || c > 0x7E))
            out += '?';
        else
            out += char(c);
    }
    if (lower) to_lower(out);
    return out;
}

std::string short_name(const FAT32_directory_entry_SFN& e, bool printable) {
    std::string out;
    const uint8_t* p = raw(e);
    size_t from = 0;
    if (p[0] == k_fat_deleted) {
        out = "_";
        from = 1;
    }
    out += name_part(p + from, 8 - from, (e.case_flags & 0x08) != 0, printable);
    std::string ext = name_part(p + 8, 3, (e.case_flags & 0x10) != 0, printable);
    // A volume label uses all 11 bytes as one text, so the plain form joins them without a dot:
    // BACKUPDISK1 stays whole, while the printable form gives "BACKUPDI.SK1".
    if (!printable && (e.attributes & k_fat_attr_volume))
        out += ext;
    else if (!ext.empty())
        out += "." + ext;
    return out;
}

// The 11 name bytes (without a deletion mark) as printable ASCII.
bool name_test(const FAT32_directory_entry_SFN& e) {
    const uint8_t* p = raw(e);
    size_t from = p[0] == k_fat_deleted ? 1 : 0;
    return is_printable_text(std::string(reinterpret_cast<const char*>(p + from), 11 - from));
}

// Zero stands for an invalid date here and in create_filetime; the plausibility tests rely on
// that.
uint64_t write_filetime(const FAT32_directory_entry_SFN& e) { return fat_datetime_to_filetime(e.write_date, e.write_time, 0); }
uint64_t create_filetime(const FAT32_directory_entry_SFN& e) {
    return fat_datetime_to_filetime(e.create_date, e.create_time, e.create_tenths);
}

// The whole byte is compared because the long-name value contains the volume bit; this test must
// therefore come before a test of that bit, or a long-name piece would pass for a label.
bool is_long_name(const FAT32_directory_entry_SFN& e) { return e.attributes == k_fat_attr_long_name; }

// A first byte of 0x43 is piece 3 and the last of its name. Twenty pieces of 13 units hold 260,
// enough for the 255-unit limit. A deleted piece fails, since its mark leaves an ordinal far above
// 20.
bool plausible_long_name(const FAT32_directory_entry_SFN& e) {
    uint8_t ordinal = raw(e)[0] & uint8_t(~0x40);  // 0x40 marks the last piece
    return e.cluster_low == 0 && ordinal >= 1 && ordinal <= 20;
}

// Both ends of the time window are inclusive, and the write and create times must each lie inside
// it. The caller passes first_cluster because FAT32 joins it from two fields and FAT16 uses one.
bool plausible_fat_entry(const FAT32_directory_entry_SFN& e, bool accept_empty, uint64_t earliest, uint64_t latest,
                         uint64_t first_cluster, uint32_t cluster_limit, bool check_limit) {
    if (e.create_tenths > 199) return false;
    if (!accept_empty && (e.cluster_low == 0 || e.file_size == 0)) return false;
    if (check_limit && first_cluster > cluster_limit) return false;
    uint64_t w = write_filetime(e), c = create_filetime(e);
    if (!w || !c || w < earliest || w > latest || c < earliest || c > latest) return false;
    return name_test(e);
}

// Copies the bytes out because a carved buffer promises no alignment for the struct.
FAT32_directory_entry_SFN entry_at(const uint8_t* p) {
    FAT32_directory_entry_SFN e;
    std::memcpy(&e, p, sizeof e);
    return e;
}

// Saturates instead of truncating: 0x100000001 cut to 32 bits would give a limit of 1 and refuse
// nearly every entry.
uint32_t limit_of(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v); }

}  // namespace

// Rotates the 8-bit sum right by one, then adds the next name byte. For a name starting with "AB"
// the sum is 0x41, rotates to 0xA0 and becomes 0xE2. The name must be the struct's first field,
// and a deletion mark in its first byte changes the result.
uint8_t FAT32_directory_entry_SFN::compute_checksum() const {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(this);
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + p[i]);
    return sum;
}

void fat_file_record::clear() {
    reserved0 = reserved1 = reserved3 = 0;
    reserved2 = 0;
    m_file_size = m_first_cluster_offset = 0;
    // Only the ranges and not_backed are reset; the list's base and cluster size survive, so a
    // record set up once can be refilled by the entry functions below.
    m_clusters.ranges.clear();
    m_clusters.not_backed = 0;
    m_name.clear();
    m_created = m_modified = m_accessed = 0;
    text1.clear();
    text2.clear();
    std::memset(m_md5, 0, sizeof m_md5);
    // The digests go back to full-length zeros rather than empty vectors, so their sizes stay 20
    // and 32.
    m_sha1.assign(20, 0);
    m_sha256.assign(32, 0);
    m_raw_entry.clear();
    m_attributes = 0;
    m_flags = 0;
}

std::string sfn_to_text(const FAT32_directory_entry_SFN& entry) { return short_name(entry, false); }

std::string sfn_to_text_printable(const FAT32_directory_entry_SFN& entry) { return short_name(entry, true); }

// A piece holds 13 UTF-16 units in three runs; a zero unit or 0xFFFF filler ends the text. Pieces
// lie on disk last first, so a forward scan must prepend: for "holiday-photos.jpg" it meets
// "s.jpg", then puts "holiday-photo" before it.
std::string& lfn_piece_to_text(std::string& name, const FAT32_directory_entry_SFN& entry, bool prepend) {
    static constexpr struct {
        int offset, units;
    } pieces[] = {{1, 5}, {14, 6}, {28, 2}};
    const uint8_t* p = raw(entry);
    std::wstring wide;
    bool done = false;
    for (const auto& piece : pieces) {
        for (int k = 0; k < piece.units && !done; ++k) {
            uint16_t u = uint16_t(p[piece.offset + 2 * k] | p[piece.offset + 2 * k + 1] << 8);
            if (u == 0x0000 || u == 0xFFFF)
                done = true;
            else
                wide += wchar_t(u);
        }
    }
    std::string utf8 = uni::to_utf8(wide);
    name = prepend ? utf8 + name : name + utf8;
    return name;
}

uint64_t fat_datetime_to_filetime(uint16_t date, uint16_t time, uint8_t tenths) {
    const uint16_t pair[2] = {date, time};
    qe::time t(pair, false);
    if (!t.valid()) return 0;
    // The value counts steps of 10 ms, whatever its name says, and supplies what the two-second
    // time field can not: 150 adds 1500 ms.
    if (tenths) t.add_milliseconds(int32_t(tenths) * 10);
    return t.valid() ? t.filetime : 0;
}

std::string fat_datetime_text(std::string& date_text, std::string& time_text, uint16_t date, uint16_t time) {
    const uint16_t pair[2] = {date, time};
    qe::time t(pair, false);
    // On an invalid date the result is empty and both output strings keep their old contents.
    if (!t.valid()) return {};
    format_custom_date_time(date_text, time_text, t, "yyyy-mm-dd", "hh:mm:ss");
    return date_text + " " + time_text;
}

// Needs no volume facts: neither a time window nor a cluster limit is applied. A label passes
// without a creation time but must have no cluster and no size.
bool is_plausible_dir_entry(const FAT32_directory_entry_SFN& entry, bool accept_empty_files) {
    if (is_long_name(entry)) return plausible_long_name(entry);
    if (!name_test(entry) || !write_filetime(entry)) return false;
    if (entry.attributes & k_fat_attr_volume) return entry.cluster_low == 0 && entry.file_size == 0;
    if (!create_filetime(entry) || entry.create_tenths > 199) return false;
    if (accept_empty_files) return true;
    return entry.cluster_low != 0 && entry.file_size != 0;
}

bool is_plausible_fat32_entry(const FAT32_directory_entry_SFN& entry, bool accept_empty_files, uint64_t earliest,
                              uint64_t latest, uint32_t cluster_limit) {
    if (is_long_name(entry) || (entry.attributes & k_fat_attr_volume)) return false;
    // High half 2 and low half 5 give cluster 131077. A cluster_limit of 0 turns the upper bound
    // off here, unlike in the FAT16 test.
    uint64_t first = uint64_t(entry.cluster_high) << 16 | entry.cluster_low;
    return plausible_fat_entry(entry, accept_empty_files, earliest, latest, first, cluster_limit, cluster_limit != 0);
}

bool is_plausible_fat16_entry(const FAT32_directory_entry_SFN& entry, bool accept_empty_files, uint64_t earliest,
                              uint64_t latest, uint32_t cluster_limit) {
    if (is_long_name(entry)) return false;
    // A label is judged by its characters alone, with no look at dates or clusters. All 11 bytes
    // count, so a deleted label is refused, whereas name_test skips the mark.
    if (entry.attributes & k_fat_attr_volume) {
        const uint8_t* p = raw(entry);
        for (int i = 0; i < 11; ++i)
            if (p[i] < 0x20 || p[i] > 0x7E) return false;
        return true;
    }
    return plausible_fat_entry(entry, accept_empty_files, earliest, latest, entry.cluster_low, cluster_limit, true);
}

// Stricter on attributes than is_plausible_dir_entry: a zero byte is refused, and so is anything
// using the top two bits.
bool is_plausible_short_entry(const FAT32_directory_entry_SFN& entry, bool accept_empty_files) {
    if (!name_test(entry) || entry.attributes < 1 || entry.attributes > 63) return false;
    if (entry.write_date == 0 || entry.write_date == 0xFFFF) return false;
    if (!write_filetime(entry)) return false;
    if (entry.attributes & k_fat_attr_volume) return entry.cluster_low == 0 && entry.file_size == 0;
    if (!create_filetime(entry) || entry.create_tenths >= 200) return false;
    if (accept_empty_files) return true;
    return entry.cluster_low != 0 && entry.file_size != 0;
}

// Slots are counted from the start of the buffer, so it must begin on an entry boundary. Empty
// files are kept. The return value counts this call's finds, not the size of the vectors.
int32_t carve_fat32_dir_entries(std::vector<FAT32_directory_entry_SFN>& entries, std::vector<uint64_t>& offsets,
                                const uint8_t* bs, const uint8_t* buffer, uint32_t length, uint64_t earliest,
                                uint64_t latest, bool append, uint64_t base_offset) {
    if (!append) entries.clear();
    if (!bs || !buffer || length < 32 || boot_cluster_bytes(bs) == 0) return 0;
    // Taken from this call's volume: one process may carve several volumes.
    uint32_t limit = limit_of(fat32_cluster_count(bs));
    int32_t added = 0;
    // The 64-bit product keeps the bound from wrapping near 4 GiB. A tail shorter than an entry is
    // ignored: 100 bytes give 3 slots.
    for (uint32_t k = 0; uint64_t(k) * 32 + 32 <= length; ++k) {
        FAT32_directory_entry_SFN e = entry_at(buffer + uint64_t(k) * 32);
        if (!is_plausible_fat32_entry(e, true, earliest, latest, limit)) continue;
        entries.push_back(e);
        offsets.push_back(base_offset + uint64_t(k) * 32);
        ++added;
    }
    return added;
}

// Each find adds one name, one group of raw bytes and one offset. A file with two long-name pieces
// gives a 96-byte group whose offset is that of the first piece; a lone short entry gives 32
// bytes.
int32_t carve_fat16_dir_entries(std::vector<std::string>& names, std::vector<std::vector<uint8_t>>& groups,
                                std::vector<uint64_t>& offsets, const uint8_t* bs, const uint8_t* buffer,
                                uint32_t length, uint64_t earliest, uint64_t latest, bool append,
                                uint64_t base_offset) {
    if (!append) groups.clear();
    if (!bs || !buffer || length < 32 || boot_cluster_bytes(bs) == 0) return 0;
    uint32_t limit = limit_of(fat16_cluster_limit(bs));
    int32_t added = 0;
    uint32_t max_groups = length / 32;
    uint64_t off = 0;
    for (uint32_t g = 0; off + 32 <= length && g < max_groups;) {
        FAT32_directory_entry_SFN e = entry_at(buffer + off);
        if (is_plausible_fat16_entry(e, true, earliest, latest, limit)) {
            names.push_back(sfn_to_text_printable(e));
            groups.emplace_back(buffer + off, buffer + off + 32);
            offsets.push_back(base_offset + off);
            ++added;
            ++g;
            off += 32;
            continue;
        }
        if (!is_long_name(e)) {
            off += 32;
            continue;
        }
        uint64_t start = off;
        std::string name;
        // The entry that led here is a long one, so the loop runs at least once and the outer loop
        // always moves forward.
        while (off + 32 <= length && is_long_name(entry_at(buffer + off))) {
            lfn_piece_to_text(name, entry_at(buffer + off), true);
            off += 32;
        }
        // If the test fails, off stays on the entry that ended the run, and the next pass judges
        // it as an ordinary slot.
        if (off + 32 <= length && is_plausible_fat16_entry(entry_at(buffer + off), true, earliest, latest, limit)) {
            off += 32;
            names.push_back(name);
            groups.emplace_back(buffer + start, buffer + off);
            offsets.push_back(base_offset + start);
            ++added;
            ++g;
        }
        // Without a closing short entry the long-name pieces are dropped.
    }
    return added;
}

bool fat_record_from_entry16(fat_file_record& record, const FAT32_directory_entry_SFN& entry,
                             const std::string& name, const uint16_t* fat, uint32_t fat_length) {
    record.clear();
    record.m_attributes = entry.attributes;
    if (raw(entry)[0] == k_fat_deleted) record.m_flags |= 0x8;
    record.m_created = create_filetime(entry);
    // FAT keeps no time of day for the last access, so this is midnight of that date.
    record.m_accessed = fat_datetime_to_filetime(entry.access_date, 0, 0);
    record.m_modified = write_filetime(entry);
    record.m_name = name;
    // A label owns no data. The false return still leaves its name, times, attributes and flags in
    // the record, with size and clusters cleared.
    if (entry.attributes & k_fat_attr_volume) return false;
    record.m_file_size = entry.file_size;
    // With a table the whole chain is followed; without one only the first cluster is known, and
    // just that is added. Clusters 0 and 1 are never data clusters, hence the lower bound of 2.
    if (fat && fat_length) {
        std::vector<uint32_t> chain;
        if (fat16_cluster_chain(chain, entry.cluster_low, fat, fat_length, 0)) record.m_clusters.append_clusters(chain);
    } else if (entry.cluster_low >= 2) {
        record.m_clusters.add_cluster(entry.cluster_low);
    }
    if (record.m_clusters.usable()) record.m_first_cluster_offset = record.m_clusters.cluster_offset(entry.cluster_low);
    record.m_raw_entry.assign(raw(entry), raw(entry) + 32);
    return true;
}

// Fills times, name, size and clusters; m_attributes and m_flags keep the zeros of clear().
bool fat_record_from_entry32(fat_file_record& record, const FAT32_directory_entry_SFN& entry,
                             const std::string& name, const uint32_t* fat, uint32_t fat_length) {
    record.clear();
    record.m_created = create_filetime(entry);
    record.m_accessed = fat_datetime_to_filetime(entry.access_date, 0, 0);
    record.m_modified = write_filetime(entry);
    record.m_name = name;
    record.m_file_size = entry.file_size;
    uint32_t first = uint32_t(entry.cluster_high) << 16 | entry.cluster_low;
    if (fat && fat_length) {
        std::vector<uint32_t> chain;
        if (fat32_cluster_chain(chain, first, fat, fat_length, 0)) record.m_clusters.append_clusters(chain);
    } else if (first >= 2) {
        record.m_clusters.add_cluster(first);
    }
    return true;
}

bool fat_record_add_cluster(fat_file_record& record, uint32_t cluster, bool append) {
    // The old ranges go before the new cluster is tried, so a failed add does not bring them back.
    if (!append) record.m_clusters.ranges.clear();
    return record.m_clusters.add_cluster(cluster);
}

bool fat_record_add_clusters(fat_file_record& record, const std::vector<uint32_t>& clusters, bool append) {
    if (!append) record.m_clusters.ranges.clear();
    return record.m_clusters.append_clusters(clusters);
}

uint64_t fat_record_cluster_count(const fat_file_record& record) { return record.m_clusters.total_clusters(); }

// All ones means that the record has no ranges; test for it before using the result as a cluster
// number.
uint64_t fat_record_first_cluster(const fat_file_record& record) {
    return record.m_clusters.ranges.empty() ? ~0ull : record.m_clusters.ranges[0].start;
}

// Both outputs are cleared first, so they are empty on false. Narrowing to 32 bits loses nothing
// for FAT cluster numbers, which use at most 28.
bool fat_record_range_lists(const fat_file_record& record, std::vector<uint32_t>& starts,
                            std::vector<uint32_t>& counts) {
    starts.clear();
    counts.clear();
    std::vector<uint64_t> o, s, c;
    if (!record.m_clusters.to_vectors(o, s, c, 0)) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        starts.push_back(uint32_t(s[i]));
        counts.push_back(uint32_t(c[i]));
    }
    return true;
}

bool fat_record_clusters(const fat_file_record& record, std::vector<uint32_t>& clusters) {
    clusters.clear();
    std::vector<uint64_t> all;
    if (!record.m_clusters.to_cluster_numbers(all)) return false;
    clusters.reserve(all.size());
    for (uint64_t n : all) clusters.push_back(uint32_t(n));
    return true;
}

// An unsplit directory is its own location: "docs/img/" gives directory "docs/img" and name ".".
// With split_directories set it goes through split_path like a file. An empty record name leaves
// both outputs empty.
void fat_record_split_path(const fat_file_record& record, std::string& directory, std::string& name,
                           bool split_directories) {
    directory.clear();
    name.clear();
    if (record.m_name.empty()) return;
    if ((record.m_attributes & k_fat_attr_directory) && !split_directories) {
        directory = record.m_name;
        if (!directory.empty() && directory.back() == '/') directory.pop_back();
        name = ".";
        return;
    }
    split_path(record.m_name, directory, name);
}
