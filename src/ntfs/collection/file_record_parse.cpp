#include "ntfs/collection/file_record_parse.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "ntfs/fixup/record_fixup.h"
#include "ntfs/format/cursors.h"
#include "util/bytes/le_read.h"
#include "util/text/qe_string.h"
#include "util/text/utf16_text.h"

namespace {

constexpr uint32_t resident_header = 24;
constexpr uint32_t nonresident_header = 64;

// Value of a resident attribute of `length` bytes; null when it does not lie
// inside the attribute behind its header, or is empty. A value said to start
// inside the header is damage: its bytes would be the header's own (a
// $FILE_NAME read there names a parent that is none).
const uint8_t* resident_value(const uint8_t* attr, uint32_t length, uint32_t& value_length) {
    value_length = 0;
    if (length < resident_header) return nullptr;
    const uint32_t size = le::u32(attr + 16);
    const uint32_t offset = le::u16(attr + 20);
    if (size == 0 || offset < resident_header || uint64_t(offset) + size > length) return nullptr;
    value_length = size;
    return attr + offset;
}

// UTF-16 name equal to an ASCII text that is already lower-case, with the
// ASCII letters of the name folded.
bool utf16_equals_folded(const uint8_t* units, uint32_t count, const std::string& lowered) {
    if (count != lowered.size()) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t u = le::u16(units + 2 * i);
        if (u >= 'A' && u <= 'Z') u = uint16_t(u - 'A' + 'a');
        if (u != static_cast<uint8_t>(lowered[i])) return false;
    }
    return true;
}

// The tests of the first $ATTRIBUTE_LIST entry before a list is merged.
bool list_head_ok(const uint8_t* list, uint32_t length) {
    if (length < 32) return false;
    const uint32_t type = le::u32(list);
    const uint32_t entry_length = le::u16(list + 4);
    if (type % 16 != 0 || type > 0x100) return false;
    if (entry_length < 32 || entry_length > length) return false;
    return uint32_t(list[6]) + list[7] <= entry_length;
}

void take_standard_information(_inode_attributes& entry, const uint8_t* value, uint32_t length) {
    const standard_information_view si(byte_view(value, length));
    if (!si.has_times()) return;
    entry.si_times.set_times(si.modified(), si.accessed(), si.mft_changed(), si.created(), 1);
    if (length >= 36) entry.file_attributes = si.file_attributes();
    if (si.has_security()) entry.usn = si.usn();
}

// A node of a parent set that a walk reusing one entry cleared, for the
// next first parent of this thread's parses.
thread_local std::set<NTFS_MFT_SEGMENT_REFERENCE>::node_type t_spare_parent;

void add_parent(_inode_attributes& entry, NTFS_MFT_SEGMENT_REFERENCE parent) {
    if (!t_spare_parent) {
        entry.parents.insert(parent);
        return;
    }
    t_spare_parent.value() = parent;
    auto placed = entry.parents.insert(std::move(t_spare_parent));
    if (!placed.inserted) t_spare_parent = std::move(placed.node);
}

// The parents a record's short (DOS) names give, kept until its long names
// are read: a short name stands beside its long name in the same folder, so
// its parent is a second witness, taken only when no long name gives one.
struct alias_parents {
    NTFS_MFT_SEGMENT_REFERENCE parent[2] = {};
    uint32_t count = 0;
    bool long_name = false;
};

void take_file_name(_inode_attributes& entry, const uint8_t* value, uint32_t length, alias_parents& aliases) {
    const file_name_view fn(byte_view(value, length));
    byte_view name;
    if (!fn.whole() || !fn.name(name)) return;
    if (fn.name_space() == 2) {  // the DOS alias carries no name of its own here
        if (aliases.count < 2) aliases.parent[aliases.count++] = fn.parent_reference();
        return;
    }
    aliases.long_name = true;
    add_parent(entry, fn.parent_reference());
    utf16_to_string(name.data(), entry.name, int32_t(name.size()), false);
    entry.filename_times.set_times(fn.modified(), fn.accessed(), fn.mft_changed(), fn.created(), 1);
    // Windows does not keep the sizes of a file's own $FILE_NAME current: they
    // stand only for a record without an unnamed $DATA.
    if (entry.sizes_from_data) return;
    if (entry.alloc_size == 0) entry.alloc_size = fn.allocated_size();
    if (entry.data_size == 0) entry.data_size = fn.real_size();
}

// The sizes of the unnamed $DATA; a non-resident one holds them in its first
// extent (VCN 0), whether or not its runs are kept.
void take_data_sizes(_inode_attributes& entry, const uint8_t* attr, uint32_t length) {
    if (attr[8] != 0) {
        if (length < nonresident_header || le::u64(attr + 16) != 0) return;
        entry.alloc_size = le::u64(attr + 40);
        entry.data_size = le::u64(attr + 48);
        entry.valid_size = le::u64(attr + 56);
        entry.data_compressed = attribute_view(byte_view(attr, length)).compressed() ? 1 : 0;
    } else {
        if (length < resident_header) return;
        const uint32_t size = le::u32(attr + 16);
        const uint32_t offset = le::u16(attr + 20);
        if (size != 0 && (offset < resident_header || uint64_t(offset) + size > length)) return;
        entry.alloc_size = size;
        entry.data_size = size;
        entry.valid_size = size;
    }
    entry.sizes_from_data = 1;
}

// The runs of a Zone.Identifier stored non-resident; its sizes come with its
// first extent (VCN 0), later extents add their runs.
void take_zone_runs(_inode_attributes& entry, const uint8_t* attr, uint32_t length) {
    const attribute_view a(byte_view(attr, length));
    if (length < nonresident_header) return;
    if (a.start_vcn() == 0) {
        const uint64_t valid = std::min(a.data_size(), a.initialized_size());
        entry.zone_size = uint32_t(std::min<uint64_t>(valid, UINT32_MAX));
        entry.zone_compressed = a.compressed() ? 1 : 0;
    }
    std::vector<_cluster_run> runs;
    if (!decode_cluster_runs(attr, length, runs)) return;
    for (const _cluster_run& r : runs) entry.zone_runs.push_back(r);
}

void take_data(_inode_attributes& entry, const uint8_t* attr, uint32_t length, extension_records& source) {
    const uint32_t flags = entry.parse_flags;
    const bool nonresident = attr[8] != 0;
    if (attr[9] == 0 || le::u16(attr + 10) == 0) {
        take_data_sizes(entry, attr, length);
        source.unnamed_data(entry, attribute_view(byte_view(attr, length)));
    }
    uint32_t value_length = 0;
    const uint8_t* value = nullptr;
    if (nonresident) {
        if (!(flags & parse_bits::data_runs) || length < nonresident_header) return;
    } else {
        if (!(flags & parse_bits::resident_data)) return;
        value = resident_value(attr, length, value_length);
        if (!value) return;
    }
    const uint32_t name_units = attr[9];
    const uint32_t name_offset = le::u16(attr + 10);
    if (name_units != 0 && name_offset != 0) {
        if (!(flags & parse_bits::named_streams)) return;
        if (uint64_t(name_offset) + 2ull * name_units > length) return;
        const uint8_t* name = attr + name_offset;
        if (nonresident) {
            // A long Zone.Identifier (a download's signed URL) lies in
            // clusters: its runs and size are kept for a reader of the volume.
            if ((flags & parse_bits::zone_identifier) && utf16_equals_folded(name, name_units, "zone.identifier"))
                take_zone_runs(entry, attr, length);
            return;
        }
        if ((flags & parse_bits::zone_identifier) && utf16_equals_folded(name, name_units, "zone.identifier")) {
            entry.zone_data.assign(value, value + value_length);
        } else if ((flags & parse_bits::named_stream_data) && !entry.stream_name.empty() &&
                   utf16_equals_folded(name, name_units, entry.stream_name)) {
            entry.stream_data.assign(value, value + value_length);
        }
        return;
    }
    if (!(flags & (parse_bits::small_file_data | parse_bits::data_runs))) return;
    if (nonresident) {
        // With a match name stamped, runs count only once the record's name
        // is known (an extension merged before the base record's names gives none).
        if (!entry.name.empty() || entry.tag.empty()) decode_cluster_runs(attr, length, entry.data_runs);
    } else {
        if (flags & parse_bits::small_file_data) entry.file_data.assign(value, value + value_length);
    }
}

// Reads one record by number into `buffer`; false when nothing was read.
bool read_record_by_number(RAW_DISK_IO* device, uint64_t record, uint64_t base_offset, uint32_t record_size,
                           std::vector<uint8_t>& buffer, uint32_t& got) {
    buffer.assign(record_size, 0);
    const bool mapped = device->mapping.active != 0;
    uint64_t at = 0;
    if (__builtin_mul_overflow(record, uint64_t(record_size), &at)) return false;
    if (!mapped && __builtin_add_overflow(at, base_offset, &at)) return false;
    got = record_size;
    return device->read(buffer.data(), got, at, mapped) && got > 0;
}

}  // namespace

void clear_for_next_record(_inode_attributes& entry) {
    if (!t_spare_parent && !entry.parents.empty()) t_spare_parent = entry.parents.extract(entry.parents.begin());
    entry.clear();
    entry.clear_extra_stuff();
}

bool decode_cluster_runs(const uint8_t* attribute, uint32_t available, std::vector<_cluster_run>& runs) {
    if (!attribute || available < nonresident_header) return false;
    const uint32_t length = le::u32(attribute + 4);
    const uint32_t pairs = le::u16(attribute + 32);
    if (length == 0 || length > available || pairs >= length) return false;
    mapping_pairs_cursor cursor(attribute, length, pairs, le::u64(attribute + 16));
    mapping_run r;
    while (cursor.next(r)) {
        // A field wider than the numbers it carries, or an LCN beyond the
        // signed range, names no cluster: the list is malformed there.
        if (r.entry.length_bytes > 8 || r.entry.offset_bytes > 8 || !r.lcn_signed_ok) break;
        _cluster_run run;
        run.offset = r.entry.stored_offset();
        run.negative = r.entry.negative ? 1 : 0;
        run.lcn = static_cast<int64_t>(r.lcn);
        run.length = r.entry.length;
        run.vcn = r.vcn;
        runs.push_back(run);
    }
    return true;
}

bool read_nonresident_list(const attribute_view& attribute, uint32_t cluster_size, extension_records& source,
                           std::vector<uint8_t>& list) {
    list.clear();
    const uint32_t length = uint32_t(attribute.bytes().size());
    if (!attribute.non_resident() || length < nonresident_header || cluster_size == 0) return false;
    const uint64_t valid = attribute.initialized_size();
    if (valid == 0) return false;
    std::vector<_cluster_run> runs;
    if (!decode_cluster_runs(attribute.bytes().data(), length, runs) || runs.empty()) return false;
    // A total past 2^64 is more than any list holds: the limit below cuts it.
    uint64_t run_bytes = 0;
    for (const _cluster_run& run : runs) {
        if (__builtin_add_overflow(run_bytes, run_byte_count(run.length, cluster_size), &run_bytes)) {
            run_bytes = ~0ull;
            break;
        }
    }
    // Bytes past the valid data are whatever the cluster held: never entries.
    const uint32_t size = uint32_t(std::min<uint64_t>({valid, run_bytes, attribute_list_read_limit}));
    list.assign(size, 0);
    uint64_t place = 0;
    for (const _cluster_run& run : runs) {
        if (place >= size) break;
        const uint64_t start = place;
        if (__builtin_add_overflow(place, run_byte_count(run.length, cluster_size), &place)) place = ~0ull;
        // A sparse run holds zeros; a run before cluster 0 names none.
        if (run.offset == 0 || run.lcn < 0) continue;
        uint64_t at = start;
        for (uint64_t k = 0; k < run.length && at < size; ++k) {
            const uint32_t want = uint32_t(std::min<uint64_t>(cluster_size, size - at));
            const uint32_t got = source.read_list_cluster(uint64_t(run.lcn) + k, list.data() + at, want);
            // The run ends at a cluster that cannot be read; what it held
            // stays zero and the next run still lands in its own place.
            if (got < want) {
                std::fill(list.begin() + at + got, list.begin() + at + want, 0);
                break;
            }
            at += want;
        }
    }
    return true;
}

namespace {

// Extension records of a live $MFT, read from the device by record number.
class device_extensions final : public extension_records {
public:
    device_extensions(RAW_DISK_IO* device, uint64_t base_offset, uint32_t record_size)
        : m_device(device), m_base_offset(base_offset), m_record_size(record_size) {}

    read_result read_record(const _inode_attributes& entry, uint64_t number, std::vector<uint8_t>& buffer,
                            uint32_t& length, uint32_t& record_size) override {
        // Extension records come from the $MFT by number; a walk whose records
        // are not mapped through $MFT has no way to them.
        if ((entry.parse_flags & parse_bits::no_extension_reads) || m_record_size < 512) return read_result::skip;
        uint32_t got = 0;
        if (!read_record_by_number(m_device, number, m_base_offset, m_record_size, buffer, got) || got < 48 ||
            le::u32(buffer.data() + 44) != static_cast<uint32_t>(number) ||
            reference_record(le::u64(buffer.data() + 32)) != entry.inode || entry.inode == 0)
            return read_result::skip;
        length = got;
        record_size = m_record_size;
        return read_result::merge;
    }

    void follow_list(_inode_attributes& entry, const uint8_t* attribute, uint32_t bytes_left,
                     uint64_t own_record) override {
        read_attribute_list_records(entry, attribute, bytes_left, own_record, m_device, m_base_offset, m_record_size);
    }

    uint32_t read_list_cluster(uint64_t lcn, uint8_t* out, uint32_t want) override {
        uint64_t at = 0;
        if (__builtin_mul_overflow(lcn, uint64_t(m_device->mapping.cluster_size), &at) ||
            __builtin_add_overflow(at, m_device->mapping.base_offset, &at))
            return 0;
        uint32_t got = want;
        return m_device->read(out, got, at, false) ? std::min(got, want) : 0;
    }

    // The bytes of a non-resident list; false when there are none to follow.
    bool read_list(const _inode_attributes& entry, const attribute_view& attribute, std::vector<uint8_t>& list) {
        if (entry.parse_flags & parse_bits::no_extension_reads) return false;
        // Clusters are placed on the volume; a source without the volume's
        // geometry (an extracted $MFT file) cannot reach them.
        return read_nonresident_list(attribute, m_device->mapping.cluster_size, *this, list);
    }

    // Lists are followed in base records only: no nesting to carry over.
    bool merge(_inode_attributes& entry, byte_view list, uint64_t own_record) {
        if (m_record_size < 512) return false;
        merge_listed_records(entry, list, own_record, *this);
        return true;
    }

private:
    RAW_DISK_IO* m_device;
    uint64_t m_base_offset;
    uint32_t m_record_size;
};

}  // namespace

bool read_attribute_list_records(_inode_attributes& entry, const uint8_t* attribute, uint32_t attribute_length,
                                 uint64_t own_record, RAW_DISK_IO* device, uint64_t base_offset,
                                 uint32_t record_size) {
    if (!attribute || attribute_length < resident_header) return false;
    const uint32_t length = le::u32(attribute + 4);
    if (length < resident_header || attribute_length < length) return false;
    if (attribute[8] == 0) {
        if (le::u32(attribute + 16) == 0) return true;
        uint32_t value_length = 0;
        const uint8_t* value = resident_value(attribute, length, value_length);
        if (!value || !list_head_ok(value, value_length)) return false;
        return merge_attribute_list_entries(entry, value, value_length, own_record, device, base_offset, record_size);
    }
    if (length < nonresident_header || !device || !device->opened) return false;
    device_extensions source(device, base_offset, record_size);
    std::vector<uint8_t> list;
    if (!source.read_list(entry, attribute_view(byte_view(attribute, length)), list)) return true;
    if (!list_head_ok(list.data(), uint32_t(list.size()))) return false;
    return merge_attribute_list_entries(entry, list.data(), uint32_t(list.size()), own_record, device, base_offset,
                                        record_size);
}

bool merge_attribute_list_entries(_inode_attributes& entry, const uint8_t* list, uint32_t list_length,
                                  uint64_t own_record, RAW_DISK_IO* device, uint64_t base_offset,
                                  uint32_t record_size) {
    if (!list || !device || !device->opened || list_length < 6 || list_length < le::u16(list + 4)) return false;
    device_extensions source(device, base_offset, record_size);
    return source.merge(entry, byte_view(list, list_length), own_record);
}

void merge_listed_records(_inode_attributes& entry, byte_view list, uint64_t own_record, extension_records& source) {
    // Lists inside extension records nest; a chain deeper than real files
    // ever need is cut instead of growing the stack.
    if (source.depth() >= source.depth_limit) return;
    struct depth_guard {
        uint32_t& d;
        explicit depth_guard(uint32_t& v) : d(v) { ++d; }
        ~depth_guard() { --d; }
    } guard(source.depth());
    std::vector<uint8_t> buffer;
    attribute_list_cursor items(list, source.list_rule);
    attribute_list_entry_view item;
    while (items.next(item)) {
        const uint64_t record = reference_record(item.record_reference());
        if (record == 0 || record == own_record) continue;
        uint32_t length = 0, record_size = 0;
        const extension_records::read_result r = source.read_record(entry, record, buffer, length, record_size);
        if (r == extension_records::read_result::stop) break;
        if (r == extension_records::read_result::merge)
            parse_file_record(entry, buffer.data(), length, record_size, true, source);
    }
}

bool parse_file_record(_inode_attributes& entry, uint8_t* record, uint32_t buffer_length, RAW_DISK_IO* device,
                       uint64_t base_offset, uint32_t record_size, bool extension) {
    if (!record || !device || !device->opened) return false;
    device_extensions source(device, base_offset, record_size);
    return parse_file_record(entry, record, buffer_length, record_size, extension, source);
}

bool parse_file_record(_inode_attributes& entry, uint8_t* record, uint32_t buffer_length, uint32_t record_size,
                       bool extension, extension_records& source) {
    if (!record || record_size < 48 || buffer_length < record_size) return false;
    if (!file_header_ok(record, buffer_length)) return false;
    const record_header_view header(byte_view(record, buffer_length));
    const uint32_t first = header.first_attribute();
    if (first >= buffer_length) return false;
    if (!fixup_sectors(record, record_size, fixup_stride)) return false;

    const uint64_t own = header.record_number();
    const uint64_t base_reference = header.base_reference();
    if (!extension) {
        entry.inode = own;
        entry.sequence = header.sequence();
        entry.lsn = header.lsn();
        entry.record_flags = header.flags();
        entry.is_dir = header.is_directory() ? 1 : 0;
        entry.in_use = header.in_use() ? 1 : 0;
        if (base_reference == 0) {
            entry.is_base = 1;
        } else {
            entry.is_base = 0;
            entry.related_records.insert(reference_record(base_reference));
        }
    } else if (base_reference != 0) {
        // Each extension record merges once per entry.
        if (!entry.related_records.get().empty() && entry.related_records.get().count(own)) return true;
        entry.related_records.insert(own);
    }

    attribute_cursor attributes(header.bytes(), first, attribute_rules::whole_header);
    attribute_view attribute;
    uint64_t after_first = 0;
    bool at_first = true;
    alias_parents aliases;
    while (attributes.next(attribute)) {
        const uint8_t* attr = attribute.bytes().data();
        const uint32_t type = attribute.type();
        const uint32_t length = uint32_t(attribute.bytes().size());
        // An attribute whose name reaches past it is damaged: passed over.
        switch (attribute.name_inside() ? type : 0) {
        case ntfs_attr::standard_information: {
            uint32_t n = 0;
            if (attr[8] == 0) {
                if (const uint8_t* v = resident_value(attr, length, n)) take_standard_information(entry, v, n);
            }
            break;
        }
        case ntfs_attr::attribute_list:
            if (!extension || source.follow_extension_lists)
                source.follow_list(entry, attr, uint32_t(header.bytes().size() - (attr - header.bytes().data())), own);
            break;
        case ntfs_attr::file_name: {
            uint32_t n = 0;
            if (attr[8] == 0) {
                if (const uint8_t* v = resident_value(attr, length, n)) take_file_name(entry, v, n, aliases);
            }
            break;
        }
        case ntfs_attr::data:
            take_data(entry, attr, length, source);
            break;
        case ntfs_attr::index_allocation:
            if ((entry.parse_flags & parse_bits::index_runs) && attr[8] != 0) {
                std::vector<_cluster_run> runs;
                decode_cluster_runs(attr, length, runs);
                if (!runs.empty()) {
                    std::vector<_cluster_run>& kept = entry.index_runs.edit();
                    kept.insert(kept.end(), runs.begin(), runs.end());
                }
            }
            break;
        default:
            break;
        }
        if (!at_first) after_first += length;
        at_first = false;
        if (after_first > record_size) break;
    }
    for (uint32_t i = 0; !aliases.long_name && i < aliases.count; ++i) add_parent(entry, aliases.parent[i]);
    return !entry.parents.empty() || !entry.related_records.get().empty();
}
