// A record's attributes as plain items, read through a temporary reader
// context on the volume; and the data loader of one decoded attribute.
#include <algorithm>
#include <cstring>

#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/context/record_utils.h"
#include "ntfs/records/attribute_stats.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/run_reads.h"
#include "util/bytes/le_read.h"
#include "util/text/uni.h"
#include "util/text/utf16_text.h"

// Reads one MFT record through a leased context and flattens it into a list of items, then
// separately loads the bytes of a single attribute. Unless only index attributes are wanted, the
// list starts with the record header, the standard information and the file names. The stored
// attributes follow, with their runs or their resident value. The two get_ functions select the
// full or the index-only form. The list is emptied first, so a failed read returns false with no
// items, while an empty record returns true with none.
bool collect_attributes(CNtfs& volume, uint64_t record_number, std::vector<_test_attribute_stats>& out,
                        bool index_only)
{
    out.clear();
    // ctx and record below are references taken from the lease, so it has to stay in scope until
    // the last item has been copied out.
    quiet_reader_lease lease(&volume);
    mft_entries_ctx& ctx = lease.get();
    MFT_metadata& record = lease.record();
    // The items carry a security descriptor's bytes, never its text; index
    // items need only the index attributes and the lists that place them.
    ctx.describe_security = 0;
    if (index_only)
        ctx.decode_types = attribute_type_bit(0x20) | attribute_type_bit(0x90) | attribute_type_bit(0xA0);
    // An $MFT-file volume lends its reader for the read and takes it back.
    ctx.mft_file = volume.m_mft_file;
    if (ctx.mft_file) {
        ctx.record_size = volume.get_mft_record_size();
        ctx.record_size_learned = 1;
    }
    const bool ok = read_mft_entry(record, ctx, record_number, 1);
    // Cleared before the result is tested, so a failed read does not leave the volume's reader in
    // the context either.
    ctx.mft_file = nullptr;
    if (!ok) return false;
    if (record.record.empty()) return true;

    const uint8_t* h = record.header;
    // The sequence number fills the top 16 bits of a file reference: sequence 5 contributes
    // 0x0005000000000000.
    const uint64_t file_ref = (uint64_t(record.sequence_number) << 48) | reference_record(record_number);
    // The word at offset 6 counts the update sequence array, which has one entry for the number
    // itself and one per 512-byte sector. A count of 3 therefore means 1024 bytes; a count of 0
    // gives 0 and does not wrap.
    const uint32_t record_size_field = (le::u16(h + 6) ? uint32_t(le::u16(h + 6) - 1) : 0) * 512;
    if (!index_only) {
        _test_attribute_stats r;
        make_file_record_attribute(r, record_number, h, sizeof record.header);
        out.push_back(r);
        for (const auto& [id, si] : record.standard_info) {
            _test_attribute_stats e;
            e.head.key.type = 0x10;
            e.head.key.segment_reference = file_ref;
            e.head.si.created = si.created();
            e.head.si.modified = si.modified();
            e.head.si.accessed = si.accessed();
            e.head.si.mft_changed = si.mft_changed();
            e.head.si.file_attributes = si.file_attributes();
            e.record_size = record_size_field;
            out.push_back(e);
        }
        for (const auto& [key, fn] : record.file_names) {
            _test_attribute_stats e;
            e.head.key.type = 0x30;
            e.head.key.id = fn.instance;
            e.head.key.segment_reference = file_ref;
            e.head.fn.parent = fn.parent();
            e.head.fn.created = fn.created();
            e.head.fn.modified = fn.modified();
            e.head.fn.accessed = fn.accessed();
            e.head.fn.mft_changed = fn.mft_changed();
            e.head.fn.real_size = fn.real_size();
            e.head.fn.indexed = fn.name_space();  // the namespace stands in for the indexed flag
            // Keeps the low eight attribute bits only: 0x2020 becomes 0x20.
            e.head.fn.file_attributes_low = uint8_t(fn.file_attributes());
            e.file_name = uni::to_utf8(fn.name);
            e.record_size = record_size_field;
            out.push_back(e);
        }
    }
    // Used both as the size shown for attribute items and as the upper bound for resident values.
    // 1024 stands in when the volume has no record size yet.
    const uint32_t rs = volume.m_mft_record_size ? volume.m_mft_record_size : 1024;
    const uint64_t base_record = record.is_extension ? record.base_reference : record_number;
    for (const auto& [key, attr] : record.attributes) {
        // The common attribute header takes 16 bytes, and the type, flags and name fields are read
        // from it without further checks.
        if (attr.raw.size() < 16) continue;
        const uint32_t type = attr.type();
        if (index_only && type != 0x90 && type != 0xA0) continue;
        _test_attribute_stats e;
        e.record_size = rs;
        const uint8_t* a = attr.raw.data();
        e.head.key.type = type;
        e.head.key.id = attr.attribute_id();
        e.head.key.flags = attr.flags();
        e.head.key.non_resident = attr.non_resident() ? 1 : 0;
        e.head.key.segment_reference = file_ref;
        if (attr.non_resident()) {
            e.head.nr.base_record = base_record;
            e.head.nr.allocated = attr.allocated_size();
            e.head.nr.data_size = attr.data_size();
            e.head.nr.valid_size = attr.valid_size();
            if (attr.raw.size() > attr_off::compression_unit) e.head.nr.compression_unit = a[attr_off::compression_unit];
            // The compressed size exists only in headers with a nonzero compression unit;
            // elsewhere those bytes belong to the name or the runs.
            if (e.head.nr.compression_unit && attr.raw.size() >= attr_off::compressed + 8)
                e.head.nr.compressed = le::u64(a + attr_off::compressed);
            e.runs = attr.runs;
        } else {
            uint32_t vlen = 0;
            const uint8_t* v = attr.value(vlen);
            e.head.res.v.value_length = attr.raw.size() >= 0x14 ? le::u32(a + attr_off::value_length) : 0;
            // A resident value lies inside its record, so one as large as the record is not
            // copied. The item then keeps the stated length with an empty value.
            if (v && vlen < rs) e.resident_value.assign(v, v + vlen);
            // Type 0x60 is the volume name, whose value is itself UTF-16 text.
            if (type == 0x60 && v) utf16_to_string(v, e.attribute_name, int32_t(vlen), false);
            // A link's target, as the record's decoding read it.
            if (type == 0xC0) {
                const auto target = record.reparse_targets.find(key);
                if (target != record.reparse_targets.end()) e.file_name = uni::to_utf8(target->second);
            }
            // A size of 16 also proves that v is not null. A longer object ID value, with its
            // extra identifiers, is left in resident_value alone.
            if (type == 0x40 && e.resident_value.size() == 16) std::memcpy(e.head.res.object_id, v, 16);
        }
        const uint32_t units = a[attr_off::name_length];
        const uint32_t off = le::u16(a + attr_off::name_offset);
        // The length counts UTF-16 units, so "$I30" at offset 24 needs 24 + 2 * 4 = 32 bytes. The
        // sum is made in 64 bits and must fit the raw attribute before it is read.
        if (units && off && uint64_t(off) + 2ull * units <= attr.raw.size())
            utf16_to_string(a + off, e.attribute_name, int32_t(units * 2), false);
        out.push_back(std::move(e));
    }
    return true;
}

bool get_inode_attributes(CNtfs& volume, uint64_t record_number, std::vector<_test_attribute_stats>& out)
{
    return collect_attributes(volume, record_number, out, false);
}

bool get_index_attributes(CNtfs& volume, std::vector<_test_attribute_stats>& out, uint64_t record_number)
{
    return collect_attributes(volume, record_number, out, true);
}

// A resident value is appended to `data`, at most `length` bytes of it. A non-resident read
// replaces `data`, and `start` applies only there.
bool NTFS_ATTRIBUTE_HEADER_EX::add_data(CNtfs* volume, uint64_t start, int32_t length)
{
    if (raw.empty() || length < 1) return false;
    if (!non_resident()) {
        uint32_t vlen = 0;
        const uint8_t* v = value(vlen);
        if (!v) return false;
        const uint32_t n = std::min<uint32_t>(vlen, static_cast<uint32_t>(length));
        data.insert(data.end(), v, v + n);
        return true;
    }
    if (volume && !runs.empty() && volume->m_cluster_size > 0) {
        // Sized and zeroed before the read, so bytes the read does not fill stay zero.
        data.assign(static_cast<size_t>(length), 0);
        uint32_t got = static_cast<uint32_t>(length);
        bool ok;
        // A read from the start that is shorter than a cluster lies wholly in the first run, so
        // one direct read is enough: cluster 100 of 4096 bytes begins at 409600 within the volume.
        // A sparse run has no clusters on disk and must go through read_runs.
        if (start == 0 && length < volume->m_cluster_size && !runs.front().sparse) {
            ok = read_volume_bytes(volume->get_disk(), volume->get_volume_offset(),
                                   runs.front().lcn * uint64_t(volume->m_cluster_size), data.data(), &got);
        } else {
            uint64_t flags = 0;
            ok = read_runs(*volume, runs, start, data.data(), &got, &flags);
        }
        if (ok) return true;
    }
    // Reached after a failed read and also when the volume, the runs or the cluster size are
    // lacking; no half-filled buffer is left.
    data.clear();
    return false;
}
