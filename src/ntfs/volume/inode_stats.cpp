#include "ntfs/volume/inode_stats.h"

#include <algorithm>
#include <cstring>

#include "ntfs/fixup/record_fixup.h"
#include "ntfs/volume/attribute_extents.h"
#include "ntfs/format/cursors.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/run_reads.h"
#include "util/bytes/le_read.h"
#include "util/text/uni.h"
#include "util/text/utf16_text.h"

namespace {

constexpr uint32_t k_resident_header = 24;
constexpr uint32_t k_nonresident_header = 0x40;
constexpr uint32_t k_list_entry = 26;

// Value of a resident attribute, when it lies inside the attribute.
bool resident_value(const uint8_t* a, uint32_t alen, const uint8_t*& value, uint32_t& vlen) {
    vlen = le::u32(a + 0x10);
    const uint32_t voff = le::u16(a + 0x14);
    if (uint64_t(voff) + vlen > alen) return false;
    value = a + voff;
    return true;
}

// Attribute name in UTF-8, "" when it would reach past the attribute.
std::string attribute_name(const uint8_t* a, uint32_t alen) {
    std::string out;
    const uint32_t units = a[9];
    const uint32_t off = le::u16(a + 0x0A);
    if (units && off && uint64_t(off) + 2ull * units <= alen) utf16_to_string(a + off, out, int32_t(2 * units), false);
    return out;
}

// The record allocation size bounds single attributes; before validation
// (or without one) the record size stands in.
uint32_t attribute_limit(const CNtfs& v) {
    return v.m_record_alloc_size > 0 ? uint32_t(v.m_record_alloc_size) : v.get_mft_record_size();
}

void take_file_name(INODE_STATS& stats, const uint8_t* a, uint32_t alen) {
    if (a[8] != 0 || alen < k_resident_header) return;
    if (a[9] != 0) {
        // NTFS writes no named $FILE_NAME; the name of such an attribute is all it gives.
        const uint32_t units = a[9];
        if (uint64_t(0x18) + 2ull * units <= alen) {
            utf16_to_wstring(a + 0x18, stats.wide_name, int32_t(2 * units));
            stats.name = uni::to_utf8(stats.wide_name);
        }
        return;
    }
    const uint8_t* v = nullptr;
    uint32_t vlen = 0;
    if (!resident_value(a, alen, v, vlen) || vlen == 0) return;
    std::memset(stats.file_name_bytes, 0, sizeof stats.file_name_bytes);
    std::memcpy(stats.file_name_bytes, v, vlen < 68 ? vlen : 68);
    stats.wide_name.clear();
    const file_name_view fn(byte_view(v, vlen));
    // Whole units of the name that lie inside the value.
    const byte_view name = fn.name_within();
    const size_t bytes = name.size() & ~size_t(1);
    if (bytes) utf16_to_wstring(name.data(), stats.wide_name, int32_t(bytes));
    stats.name = uni::to_utf8(stats.wide_name);
    if (vlen >= 0x38) stats.size = fn.real_size();
}

// Owner of a $STANDARD_INFORMATION's security id from the volume's
// descriptor cache, loaded on the first lookup only: a damaged or empty
// $Secure would otherwise be read again for every record.
void take_owner(CNtfs& volume, INODE_STATS& stats, const uint8_t* a, uint32_t alen) {
    if (a[8] != 0 || alen < k_resident_header) return;
    const uint8_t* v = nullptr;
    uint32_t vlen = 0;
    if (!resident_value(a, alen, v, vlen) || vlen <= 55) return;
    const uint32_t id = le::u32(v + 0x34);
    if (id == 0 || volume.m_mft_stats.size == 0 || !volume.m_Validated) return;
    if (!volume.m_security_tried) {
        volume.m_security_tried = 1;
        volume.load_security();
    }
    const auto it = volume.m_security.find(id);
    if (it != volume.m_security.end()) stats.owner_sid = it->second.owner_sid;
}

// The sizes an unnamed non-resident $DATA header gives besides its runs.
void take_data_claims(INODE_STATS& stats, const attribute_view& a) {
    if (!a.non_resident() || a.name_length() != 0 || a.bytes().size() < attribute_view::non_resident_header) return;
    const uint64_t first = a.start_vcn(), last = a.last_vcn();
    if (last < first) return;
    stats.data_vcn_end = std::max(stats.data_vcn_end, last == ~0ull ? last : last + 1);
    if (first == 0) stats.data_stored_size = a.data_size();
}

// $DATA or $BITMAP: runs decoded (replacing with keep false) or the resident
// value kept as one run.
bool take_stream(CNtfs& volume, const uint8_t* a, uint32_t alen, uint32_t type, std::vector<DATA_RUN>& runs,
                 uint64_t& size, bool keep) {
    if (a[8] != 0) {
        if (alen < k_nonresident_header) return true;
        const uint64_t valid = le::u64(a + 0x38);
        const uint32_t pairs = le::u16(a + 0x20);
        if (valid == 0 && pairs >= alen) return true;
        if (!decode_runlist(&volume, a, alen, runs, type, !keep)) return false;
        if (size == 0) size = le::u64(a + 0x30);
        return true;
    }
    const uint8_t* v = nullptr;
    uint32_t vlen = 0;
    if (!resident_value(a, alen, v, vlen) || vlen == 0) return true;
    runs.emplace_back(v, vlen, type, std::string());
    if (size == 0) size = vlen;
    return true;
}

// The $MFT's own $DATA as the reader of extents joins it: every extent in
// VCN order, wherever the list puts it. A range no extent covers stays in
// place as a run with nothing on disk, so that the records past it keep
// their places and those in it are not read. False (stats untouched) when
// the list or the first extent does not read.
bool take_joined_mft_data(CNtfs& volume, const uint8_t* record, uint32_t length, INODE_STATS& stats) {
    attribute_reader reader;
    joined_attribute data;
    if (!reader.read(volume, 0, record, length, 0x80, byte_view(), data) || !data.non_resident ||
        data.damage.list_unread || data.damage.no_first_extent)
        return false;
    std::vector<DATA_RUN> runs;
    uint64_t vcn = 0;
    auto place = [&runs, &vcn](uint64_t lcn, uint64_t offset, uint64_t count) {
        runs.emplace_back(lcn, offset, count, vcn, 0x80, uint8_t(0), std::string());
        vcn += count;
    };
    for (const LCN_RUN_EX& r : data.runs) {
        if (r.vcn > vcn) place(~0ull, 0, r.vcn - vcn);
        if (r.sparse) place(~0ull, 0, r.count);
        else place(r.lcn, DATA_RUN::k_not_decoded, r.count);
    }
    if (runs.empty()) return false;
    stats.data_runs.swap(runs);
    stats.vcn_index.clear();
    stats.data_stored_size = data.data_size;
    return true;
}

}  // namespace

void INODE_STATS::clear() {
    owner_sid.clear();
    name.clear();
    wide_name.clear();
    std::memset(file_name_bytes, 0, sizeof file_name_bytes);
    size = 0;
    bitmap_size = 0;
    data_stored_size = 0;
    data_vcn_end = 0;
    bitmap_runs.clear();
    data_runs.clear();
    index_runs.clear();
    vcn_index.clear();
    index_names.clear();
}

void INODE_STATS::build_vcn_data_index() {
    size_t pos = 0;
    uint64_t vcn = 0;
    if (!vcn_index.empty()) {
        const auto last = std::prev(vcn_index.end());
        pos = vcn_index.size();
        if (last->second < data_runs.size()) vcn = last->first + data_runs[size_t(last->second)].length;
    }
    if (pos > data_runs.size()) {
        vcn_index.clear();
        pos = 0;
        vcn = 0;
    }
    for (; pos < data_runs.size(); ++pos) {
        vcn_index.emplace(vcn, pos);
        data_runs[pos].vcn = vcn;
        vcn += data_runs[pos].length;
    }
}

bool build_inode_stats(CNtfs& volume, INODE_STATS& stats, const uint8_t** attribute_list,
                       const uint8_t* first_attribute, int32_t length, bool keep, bool single) {
    if (attribute_list) *attribute_list = nullptr;
    if (!keep) stats.clear();
    if (!first_attribute) return true;
    attribute_cursor attributes(byte_view(first_attribute, length > 0 ? size_t(length) : 0), 0,
                                attribute_stop_rule{8, k_resident_header, attribute_limit(volume), true});
    attribute_view attribute;
    while (attributes.next(attribute)) {
        const uint8_t* a = attribute.bytes().data();
        const uint32_t alen = attribute.length();
        switch (attribute.type()) {
            case 0x10:
                take_owner(volume, stats, a, alen);
                break;
            case 0x20:
                if (attribute_list) *attribute_list = a;
                break;
            case 0x30:
                take_file_name(stats, a, alen);
                break;
            case 0x80:
                take_data_claims(stats, attribute);
                if (!take_stream(volume, a, alen, 0x80, stats.data_runs, stats.size, keep)) return false;
                break;
            case 0xB0:
                if (!take_stream(volume, a, alen, 0xB0, stats.bitmap_runs, stats.bitmap_size, keep)) return false;
                break;
            case 0xA0: {
                if (a[8] == 0 || alen < k_nonresident_header) break;
                if (le::u64(a + 0x38) == 0 && le::u16(a + 0x20) >= alen) break;
                stats.index_runs.emplace_back();
                if (!decode_runlist(&volume, a, alen, stats.index_runs.back(), 0xA0, true)) {
                    stats.index_runs.pop_back();
                    return false;
                }
                stats.index_names.push_back(attribute_name(a, alen));
                break;
            }
            default:
                break;
        }
        if (single) break;
    }
    return true;
}

void parse_attribute_list_inode_stats(CNtfs& volume, INODE_STATS& stats, const uint8_t* entries, int32_t length,
                                      uint64_t record_number, bool keep) {
    if (!keep) stats.clear();
    if (!entries || length < int32_t(k_list_entry)) return;
    std::vector<uint8_t> rec;
    const uint32_t limit = attribute_limit(volume);
    attribute_list_cursor list(byte_view(entries, size_t(length)), list_rules::whole_entries);
    attribute_list_entry_view entry;
    while (list.next(entry)) {
        const uint8_t* e = entry.bytes().data();
        const uint64_t target = le::u64(e + 0x10) & mft_record_mask;
        if (target != record_number) {
            uint64_t pos = 0;
            uint32_t kind = 0;
            const uint32_t type = le::u32(e);
            const uint16_t id = le::u16(e + 0x18);
            if (volume.read_record_vector(rec, &pos, target) && rec.size() >= 48 && rec.size() <= 0x7FFFFFFF &&
                apply_fixups(kind, rec.data(), int32_t(rec.size()), fixup_stride) && kind == record_kind_file &&
                le::u16(rec.data() + 0x10) == le::u16(e + 0x16)) {
                // Walk only the bytes in use of the extension record.
                uint32_t end = le::u32(rec.data() + 24);
                if (end > rec.size()) end = uint32_t(rec.size());
                const uint32_t at = le::u16(rec.data() + 0x14);
                // A first-attribute offset of 0 or a zero limit leaves nothing to walk.
                attribute_cursor attributes(byte_view(rec.data(), at != 0 && limit > 0 ? end : 0), at,
                                            attribute_stop_rule{8, k_resident_header, limit - 1, true});
                attribute_view attribute;
                while (attributes.next(attribute)) {
                    if (attribute.type() == type && attribute.id() == id) {
                        build_inode_stats(volume, stats, nullptr, attribute.bytes().data(),
                                          int32_t(attribute.length()), true, true);
                        break;
                    }
                }
            }
        }
    }
}

bool load_attribute_list_inode_stats(CNtfs& volume, INODE_STATS& stats, const uint8_t* list_attribute,
                                     uint32_t max_length, uint64_t record_number, bool keep) {
    if (!keep) stats.clear();
    if (!list_attribute) return false;
    const uint32_t alen = le::u32(list_attribute + 4);
    if (alen > max_length || alen < k_resident_header) return false;
    if (list_attribute[8] == 0) {
        const uint8_t* v = nullptr;
        uint32_t vlen = 0;
        if (!resident_value(list_attribute, alen, v, vlen)) return true;
        if (vlen) parse_attribute_list_inode_stats(volume, stats, v, int32_t(vlen), record_number, keep);
        return true;
    }
    if (alen < k_nonresident_header || le::u64(list_attribute + 0x38) == 0) return true;
    std::vector<DATA_RUN> runs;
    if (!decode_data_runs(list_attribute, alen, runs) || runs.empty()) return true;
    std::vector<LCN_RUN_EX> lcn;
    data_runs_to_lcn_runs(runs, lcn);
    uint64_t size = le::u64(list_attribute + 0x30);
    if (size > attribute_list_cap) size = attribute_list_cap;
    if (size == 0) return true;
    std::vector<uint8_t> buffer(size_t(size), 0);
    uint32_t got = uint32_t(size);
    // Sparse clusters read as zeros and a failed read leaves zeros in place.
    read_runs(volume, lcn, 0, buffer.data(), &got, nullptr);
    parse_attribute_list_inode_stats(volume, stats, buffer.data(), int32_t(buffer.size()), record_number, keep);
    return true;
}

void parse_record_inode_stats(CNtfs& volume, const uint8_t* record, uint32_t length, INODE_STATS& stats,
                              uint64_t record_number, bool keep) {
    if (!keep) stats.clear();
    if (!record || length < 48) return;
    // The attributes are walked inside the bytes in use.
    uint32_t end = le::u32(record + 24);
    if (end > length) end = length;
    const uint32_t first = le::u16(record + 0x14);
    if (first == 0 || first >= end) return;
    const uint8_t* list = nullptr;
    if (!build_inode_stats(volume, stats, &list, record + first, int32_t(end - first), keep, false)) return;
    if (stats.data_runs.empty() && record_number == 0) return;
    if (!list) {
        if (volume.m_mft_file) return;
        stats.build_vcn_data_index();
        return;
    }
    const uint32_t limit = attribute_limit(volume);
    if (le::u32(list + 4) > limit) return;
    bool set_here = false;
    if (record_number == 0 && !volume.m_Validated) {
        volume.m_Validated = 1;
        set_here = true;
    }
    const uint32_t list_room = uint32_t(record + end - list);
    if (load_attribute_list_inode_stats(volume, stats, list, list_room, record_number, true)) {
        // The $MFT maps every record: its extents are joined by VCN, a
        // missing one leaving its records unread rather than misplacing
        // those after it.
        if (record_number == 0 && !volume.m_mft_file) {
            stats.build_vcn_data_index();
            take_joined_mft_data(volume, record, length, stats);
        }
        stats.build_vcn_data_index();
    } else if (set_here) {
        volume.m_Validated = 0;
    }
}
