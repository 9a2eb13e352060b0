/*
 * Accepts or rejects raw journal records and copies the accepted ones into a common entry. For
 * versions 2 and 3 the entry constructors go through decode_named to the view's valid(), which
 * runs name_record_passes and, before any other field is read, header_passes. Version 4 has no
 * name or timestamp, so its constructor makes its own checks after the same header test. A
 * rejected record leaves the entry at its defaults, so callers must look at its valid field. The
 * text functions share flag_names, and the dump-format functions only adjust stream state from the
 * header.
 */
#include "disk/usn_record.h"

#include <cstring>
#include <vector>

#include "util/text/split_join.h"
#include "util/text/utf16_text.h"

namespace {

constexpr uint32_t k_max_record = 4096;
constexpr uint16_t k_max_sequence = 0xF000;
// Compared as a number, not used as a mask: 0x400000 passes, 0x800000 fails.
constexpr uint32_t k_max_attributes = 0x500000;

// Exclusive bounds, since header_passes wants a greater length. For version 2 the shortest
// accepted record is 62 bytes: the 60-byte fixed part and one UTF-16 unit.
uint32_t minimum_length(uint16_t major) {
    switch (major) {
        case 2: return 61;
        case 3: return 77;
        case 4: return 63;
        // No 32-bit length exceeds this, so an unknown version fails the length test as well.
        default: return ~0u;
    }
}

// Version, length and minor version; `available` bounds what may be read.
bool header_passes(const usn_record_header* h, uint64_t available) {
    if (!h || available < sizeof(usn_record_header)) return false;
    uint16_t major = h->major_version;
    if (major < 2 || major > 4) return false;
    if (h->record_length > k_max_record || h->minor_version != 0) return false;
    if (h->record_length <= minimum_length(major)) return false;
    // The whole record must lie within the readable bytes; later reads of fixed fields and name
    // rely on this.
    return h->record_length <= available;
}

template <class R>
bool name_record_passes(const R* r, uint64_t available, uint64_t record_limit, uint16_t name_offset) {
    if (!header_passes(&r->header, available)) return false;
    // The caller picks the view by the version; a record shorter than this
    // view's fixed part is not read through it.
    if (r->header.record_length < sizeof(R)) return false;
    if (r->timestamp == 0) return false;
    // record_limit is exclusive. The parent's sequence number may be 0, while the file's own must
    // be at least 1.
    if (reference_record(r->parent_reference) >= record_limit ||
        reference_sequence(r->parent_reference) > k_max_sequence)
        return false;
    uint16_t seq = reference_sequence(r->file_reference);
    if (reference_record(r->file_reference) >= record_limit || seq < 1 || seq > k_max_sequence) return false;
    // The name must start right after the fixed part, at the offset valid() passes for its
    // version.
    if (r->file_name_offset != name_offset) return false;
    if (r->usn == 0) return false;
    if (r->file_attributes > k_max_attributes) return false;
    // Keeps the name inside the record: 20 name bytes at offset 60 need a record_length of at
    // least 80. An empty name passes.
    return uint32_t(r->file_name_length) + r->file_name_offset <= r->header.record_length;
}

template <class R>
void decode_named(usn_entry& e, const R* r, uint64_t available, uint64_t caller_value) {
    // Returning here leaves valid at 0 and caller_value unset too.
    if (!r || !r->valid(available, 0xFFFFFFFFull)) return;
    e.valid = 1;
    e.file_reference = r->file_reference;
    e.parent_reference = r->parent_reference;
    e.usn = r->usn;
    e.timestamp = r->timestamp;
    e.reason = r->reason;
    e.source_info = r->source_info;
    e.security_id = r->security_id;
    e.file_attributes = r->file_attributes;
    const uint8_t* name = reinterpret_cast<const uint8_t*>(r) + r->file_name_offset;
    // Up to 401 bytes the length is rounded down to whole UTF-16 units, so 401 gives 400. From 402
    // on only the first 20 bytes, 10 units, are kept. A length of 0 or 1 leaves the name empty.
    int32_t bytes = r->file_name_length / 2 <= 200 ? (r->file_name_length & ~1) : 20;
    if (bytes) utf16_to_wstring(name, e.name, bytes);
    e.caller_value = caller_value;
}

// Unlike header_passes, this doesn't ask that the record fit in available. The typed overloads
// pass only the size of the fixed part, which is shorter than any accepted record.
template <class R>
std::ostream& set_dump_format(std::ostream& os, const R* record, uint64_t available) {
    const auto* h = reinterpret_cast<const usn_record_header*>(record);
    if (h && available >= sizeof(usn_record_header)) {
        uint16_t major = h->major_version;
        if (major >= 2 && major <= 4 && h->record_length <= k_max_record && h->minor_version == 0 &&
            h->record_length > minimum_length(major)) {
            os.fill('0');
            os.setf(std::ios::hex, std::ios::basefield);
            os.setf(std::ios::right, std::ios::adjustfield);
        }
    }
    os.setf(std::ios::dec, std::ios::basefield);
    return os;
}

// Names come out in table order, and bits without a table row are dropped silently. With no match
// the result is empty, which callers replace with their own placeholder.
std::string flag_names(uint32_t value, const std::vector<std::pair<uint32_t, const char*>>& table,
                       const std::string& separator) {
    std::vector<std::string> names;
    for (const auto& [bit, name] : table)
        if (value & bit) names.emplace_back(name);
    std::string out;
    join_strings(out, names, separator, false);
    return out;
}

}  // namespace

bool usn_record_type2::valid(uint64_t available, uint64_t record_limit) const {
    return name_record_passes(this, available, record_limit, 60);
}

bool usn_record_type3::valid(uint64_t available, uint64_t record_limit) const {
    return name_record_passes(this, available, record_limit, 76);
}

usn_entry::usn_entry(const usn_record_type2* record, uint64_t available, uint64_t value) {
    decode_named(*this, record, available, value);
}

usn_entry::usn_entry(const usn_record_type3* record, uint64_t available, uint64_t value) {
    decode_named(*this, record, available, value);
}

// Timestamp, security id, attributes and name keep their defaults. The file's record number has
// the same upper bound as in decode_named, 0xFFFFFFFE inclusive.
usn_entry::usn_entry(const usn_record_type4* r, uint64_t available, uint64_t value) {
    if (!r || !header_passes(&r->header, available) || r->header.record_length < sizeof(usn_record_type4)) return;
    uint16_t seq = reference_sequence(r->file_reference);
    if (reference_record(r->file_reference) > 0xFFFFFFFEull || seq < 1 || seq > k_max_sequence) return;
    if (reference_sequence(r->parent_reference) > k_max_sequence || r->usn == 0) return;
    valid = 1;
    file_reference = r->file_reference;
    parent_reference = r->parent_reference;
    usn = r->usn;
    reason = r->reason;
    source_info = r->source_info;
    caller_value = value;
}

// Orders by file, then by time. The signed comparison puts version 4 entries, whose timestamp is
// 0, ahead of entries of the same file with a positive one.
bool usn_entry_less(const usn_entry& a, const usn_entry& b) {
    if (a.file_reference != b.file_reference) return a.file_reference < b.file_reference;
    return int64_t(a.timestamp) < int64_t(b.timestamp);
}

std::string usn_reason_to_string(uint32_t reason, bool with_close) {
    static const std::vector<std::pair<uint32_t, const char*>> table = {
        {0x1, "data_overwritten"},
        {0x2, "data_appended"},
        {0x4, "data_truncated"},
        {0x10, "ads_data_overwritten"},
        {0x20, "ads_data_appended"},
        {0x40, "ads_data_truncated"},
        {0x100, "file_created"},
        {0x200, "file_deleted"},
        {0x400, "extended_attrib_changed"},
        {0x800, "access_changed"},
        {0x1000, "file_old_name"},
        {0x2000, "file_new_name"},
        {0x4000, "context_indexed_changed"},
        {0x8000, "basic_info_changed"},
        {0x10000, "hardlink_changed"},
        {0x20000, "compression_changed"},
        {0x40000, "encryption_changed"},
        {0x80000, "objid_changed"},
        {0x100000, "reparse_changed"},
        {0x200000, "ads_added_or_deleted"},
    };
    std::string out = flag_names(reason, table, "; ");
    // The close bit is left out of the table because it shows only on request or when nothing else
    // does. 0x80000100 mentions file_closed only if with_close is set; 0x80000000 gives it either
    // way.
    if ((reason & 0x80000000u) && (with_close || out.empty())) out += out.empty() ? "file_closed" : "; file_closed";
    return out.empty() ? "unk" : out;
}

std::string usn_source_info_to_string(uint32_t source) {
    static const std::vector<std::pair<uint32_t, const char*>> table = {
        {0x1, "os_file_change"},
        {0x2, "priv_data_stream_added"},
        {0x4, "update_replicated_file"},
    };
    std::string out = flag_names(source, table, ", ");
    return out.empty() ? "-" : out;
}

std::string usn_file_attributes_to_string(uint32_t attributes) {
    static const std::vector<std::pair<uint32_t, const char*>> table = {
        {0x1, "readonly"},     {0x2, "hidden"},        {0x4, "system"},    {0x10, "dir"},
        {0x20, "archive"},     {0x40, "device"},       {0x80, "normal"},   {0x100, "temp"},
        {0x200, "sparse"},     {0x400, "symlink"},     {0x800, "compressed"}, {0x1000, "offline"},
        {0x2000, "not_indexed"}, {0x4000, "encrypted"}, {0x10000, "virtual"},
    };
    std::string out = flag_names(attributes, table, "; ");
    return out.empty() ? "unk" : out;
}

std::ostream& usn_record_dump_format(std::ostream& os, const void* record, uint32_t available, bool force) {
    // A null record, or an unforced call with under 8 bytes, leaves the stream untouched. A forced
    // short call still sets decimal output.
    if (!record || (available < 8 && !force)) return os;
    // Even when forced, the header is read only within the available bytes.
    return set_dump_format(os, static_cast<const usn_record_header*>(record), available);
}

std::ostream& usn_record_dump_format(const usn_record_type2* record, std::ostream& os) {
    // A null record is passed on with 0 available bytes, so its header isn't read.
    return set_dump_format(os, record, record ? sizeof *record : 0);
}

std::ostream& usn_record_dump_format(const usn_record_type3* record, std::ostream& os) {
    return set_dump_format(os, record, record ? sizeof *record : 0);
}

std::ostream& usn_record_dump_format(const usn_record_type4* record, std::ostream& os) {
    return set_dump_format(os, record, record ? sizeof *record : 0);
}
