// Record and attribute text dumps.
#include "ntfs/tools/record_dumps.h"

#include <iomanip>
#include <string>
#include <vector>

#include "disk/data_run.h"
#include "disk/structure_dumps.h"
#include "ntfs/fixup/record_fixup.h"
#include "ntfs/format/cursors.h"
#include "ntfs/index/ntfs_dumps.h"
#include "ntfs/security/sd_text.h"
#include "ntfs/volume/ntfs_volume.h"
#include "time/qe_time.h"
#include "time/time_text.h"
#include "util/bytes/le_read.h"
#include "util/text/utf16_text.h"

namespace {

// Turns raw NTFS records and attributes into readable text on an output stream. The record dumps
// narrow step by step, from record zero or any file record to its attributes and then to each
// attribute's data runs, while the attribute text and the time lines are separate entry points
// over the same raw bytes. Lengths and offsets come from the data itself, so they are checked
// against the bytes available before use. Number base, fill and alignment are state of the
// caller's stream: these functions change them, and some settings remain after return.
std::string utf16_text(const uint8_t* p, uint32_t bytes) {
    std::string s;
    if (bytes) utf16_to_string(p, s, int32_t(bytes), false);
    return s;
}

std::ostream& filetime(std::ostream& out, uint64_t value) { return write_date_time(out, qe::time(value, 1)); }

// The attribute's length when its header lies inside `available`, else 0.
uint32_t attribute_length(const uint8_t* a, uint64_t available) {
    // 16 bytes is the header part shared by resident and non-resident attributes. A stored length
    // of 96 with 80 bytes available gives 0, which callers take as "nothing to print".
    if (available < 16) return 0;
    const uint32_t length = le::u32(a + 4);
    return length >= 16 && length <= available ? length : 0;
}

}  // namespace

void dump_attribute_runs(std::ostream& out, const uint8_t* a, uint32_t available) {
    out << std::hex << std::setfill('0') << std::right;
    const uint32_t length = a ? attribute_length(a, available) : 0;
    // 64 bytes is the smallest non-resident header; byte 8 is the non-resident flag. Resident
    // attributes have no runs and print nothing.
    if (length >= 64 && a[8]) {
        // Signed on purpose: an empty stream stores first cluster 0 and last cluster -1, and as an
        // unsigned number -1 would look like a huge range.
        const int64_t first = int64_t(le::u64(a + 16));
        const int64_t last = int64_t(le::u64(a + 24));
        // Either test is enough. A later piece of a split attribute may carry no size but still
        // spans clusters, and a one-cluster stream has equal bounds but a size.
        if (le::u64(a + 48) != 0 || first < last) {
            out << '\n';
            std::vector<DATA_RUN> runs;
            if (!decode_data_runs(a, length, runs)) return;
            print_data_runs(out, runs);
        }
    }
    out << std::dec;
}

void dump_attribute_runs_at(const uint8_t* record, uint32_t offset, uint32_t record_length, std::ostream& out) {
    // The offset must lie inside the record, or the subtraction below would wrap to a huge length.
    if (!record || offset >= record_length) return;
    dump_attribute_runs(out, record + offset, record_length - offset);
}

void dump_record_attributes(const uint8_t* record, uint32_t first_offset, uint32_t record_length, std::ostream& out) {
    if (!record) return;
    uint32_t number = 1;
    attribute_cursor attributes(byte_view(record, record_length), first_offset, attribute_rules::whole_header);
    attribute_view attribute;
    while (attributes.next(attribute)) {
        // The heading is printed for resident attributes too, so the numbers count attributes, not
        // run lists.
        out << "\n    ------- attribute num " << number << " ------ \n\n";
        dump_attribute_runs(out, attribute.bytes().data(), attribute.length());
        ++number;
    }
}

void dump_file_record(const uint8_t* record, int32_t length, std::ostream& out, bool fix_up) {
    // The signed comparison also rejects negative lengths, which the casts to unsigned further
    // down would turn into huge ones.
    if (!record || length < 56 || !file_header_ok(record, uint32_t(length))) return;
    std::vector<uint8_t> copy;
    const uint8_t* r = record;
    if (fix_up) {
        // Fix-up rewrites the last two bytes of each sector, so it works on a copy and the
        // caller's record stays as it was.
        copy.assign(record, record + length);
        fixup_sectors(copy.data(), uint32_t(length), 512);
        r = copy.data();
    }
    // Offset 20 of the record header holds the position of the first attribute.
    dump_record_attributes(r, le::u16(r + 20), uint32_t(length), out);
}

void dump_mft_record_zero(CNtfs* volume, std::ostream& out) {
    if (!volume || volume->m_record0.empty()) return;
    uint64_t length = volume->m_record_alloc_size > 0 ? uint64_t(volume->m_record_alloc_size)
                                                      : volume->get_mft_record_size();
    // The record size can exceed the bytes actually held, so the smaller of the two is used.
    if (length > volume->m_record0.size()) length = volume->m_record0.size();
    dump_file_record(volume->m_record0.data(), int32_t(length), out, false);
}

void write_attribute_text(std::ostream& out, const uint8_t* a, uint32_t available) {
    const uint32_t alen = a ? attribute_length(a, available) : 0;
    if (alen == 0) return;
    const uint32_t type = le::u32(a);
    if (type == ntfs_attr::end || type == ntfs_attr::attribute_list || type == ntfs_attr::index_root) return;
    const bool non_resident = a[8] != 0;
    const uint32_t name_units = a[9];
    const uint32_t name_offset = le::u16(a + 10);
    // Computed in 64 bits and checked before the name is read: 4 characters at offset 24 need an
    // attribute of at least 32 bytes.
    if (name_units && uint64_t(name_offset) + 2ull * name_units > alen) return;
    // The last check before output starts; an attribute rejected up to here leaves no partial line
    // behind.
    if (alen < (non_resident ? 64u : 24u)) return;
    const uint16_t flags = le::u16(a + 12);
    std::string type_name;
    get_attribute_type_name(type_name, type, false);
    // The hex base set here carries through to the sizes, lengths and bitmap bytes below.
    out << std::hex << type_name << ": ";
    if (flags & 0x0001) out << "compressed, ";
    if (flags & 0x4000) out << "encrypted, ";
    if (flags & 0x8000) out << "sparse, ";
    const std::string name = name_units ? utf16_text(a + name_offset, name_units * 2) : std::string();

    if (non_resident) {
        out << name;
        // Byte 34 is the compression unit, which is nonzero when the stream is stored in
        // compressed units.
        if (a[34] != 0) out << ", (compressed)";
        out << '\n' << std::right << std::setfill('0');
        out << "  allocated:  0x" << std::setw(12) << le::u64(a + 40) << '\n';
        out << "  file size:  0x" << std::setw(12) << le::u64(a + 48) << '\n';
        out << "  valid data: 0x" << std::setw(12) << le::u64(a + 56) << '\n';
        return;
    }
    out << name;
    // The value is taken to follow the name directly; for an unnamed attribute that is byte 24.
    const uint32_t vpos = 24 + 2 * name_units;
    if (vpos >= alen) return;
    const uint8_t* v = a + vpos;
    const uint32_t vlen = le::u32(a + 16);
    // The cases below test this as well as, or instead of, the stored value length, because that
    // length is only what the attribute claims.
    const uint32_t room = alen - vpos;  // value bytes inside the attribute
    switch (type) {
    case 0x10: {
        // The attribute flags at 32 are the last field read, so 36 bytes are needed. On disk the
        // times are stored as created, modified, record changed, accessed, which is why the
        // offsets below are out of order.
        if (room < 36) return;
        std::string text;
        file_attributes_to_string(text, le::u32(v + 32));
        if (text != "unk") out << text;
        out << '\n';
        filetime(out << "  modified:  ", le::u64(v + 8)) << '\n';
        filetime(out << "  accessed:  ", le::u64(v + 24)) << '\n';
        filetime(out << "  created:   ", le::u64(v)) << '\n';
        filetime(out << "  mft mod:   ", le::u64(v + 16)) << '\n';
        break;
    }
    case 0x30: {
        const file_name_view fn(byte_view(v, room));
        byte_view units;
        if (!fn.whole() || !fn.name(units)) return;
        out << utf16_text(units.data(), uint32_t(units.size())) << ", ";
        // Bit 0 of header byte 22 marks a resident value that is indexed, as file names in a
        // directory are.
        if (a[22] & 1) out << "indexed";
        out << '\n';
        filetime(out << "  modified:  ", fn.modified()) << '\n';
        filetime(out << "  accessed:  ", fn.accessed()) << '\n';
        filetime(out << "  created:   ", fn.created()) << '\n';
        filetime(out << "  mft mod:   ", fn.mft_changed()) << '\n';
        break;
    }
    case 0x40:
        if (vlen >= 16 && room >= 16) write_guid_braced(out, v) << '\n';
        break;
    case 0x50:
        if (vlen <= room) sd_to_text(out, v, vlen, nullptr);
        break;
    case 0x70: {
        if (room < 10) return;
        const unsigned major = v[8], minor = v[9];
        // Switches to decimal for the version, so bytes 3 and 1 print as "3:1"; the stream stays
        // decimal afterwards.
        out << '\n' << "  " << std::dec << major << ":" << minor << ntfs_version_suffix(major, minor) << '\n';
        break;
    }
    case 0x80:
        // Only the length of resident data is shown, not its content.
        if (vlen != 0)
            out << '\n' << std::right << std::setfill('0') << "  used [resident data]:  0x" << std::setw(4) << vlen
                << " (bytes)\n";
        break;
    case 0xB0: {
        if (vlen == 0) break;
        // The bitmap is found through the header's own value offset, not through `v`, so it gets
        // its own bounds check against the attribute length.
        const uint32_t voff = le::u16(a + 20);
        if (uint64_t(voff) + vlen > alen) return;
        out << '\n' << std::right << std::setfill('0') << "  ";
        for (uint32_t i = 0; i < vlen; ++i) {
            // The cast makes each byte print as a number rather than a character; 16 go on a row.
            out << std::setw(2) << unsigned(a[voff + i]) << " ";
            if ((i + 1) % 16 == 0) out << "\n  ";
        }
        out << '\n';
        break;
    }
    case 0xC0: {
        if (room < 16 || le::u16(v + 4) == 0) break;
        // Name offsets in the reparse data count from the name buffer, which starts at 16 in a
        // mount point.
        uint64_t substitute = 16ull + le::u16(v + 8);
        uint64_t print = 16ull + le::u16(v + 12);
        const uint32_t print_length = le::u16(v + 14);
        // A symbolic link has four flag bytes before its names. When they are zero, this loop
        // steps over them and shifts both positions alike, from 16 to 20 for a substitute name at
        // offset 0, so one piece of code reads both layouts. The room test ends the loop on data
        // that is all zeros.
        while (substitute + 2 <= room && le::u16(v + substitute) == 0) {
            substitute += 2;
            print += 2;
        }
        // Only the print name is shown; the substitute name just serves to find the shift.
        if (print + print_length <= room) out << utf16_text(v + print, print_length);
        out << '\n';
        break;
    }
    default: break;
    }
}

void write_si_time_lines(const uint8_t* record, uint32_t record_length, std::ostream& out) {
    // 24 bytes cover the first-attribute offset at 20, read on the next line.
    if (!record || record_length < 24) return;
    attribute_cursor attributes(byte_view(record, record_length), le::u16(record + 20), attribute_rules::whole_header);
    attribute_view attribute;
    while (attributes.next(attribute)) {
        const uint8_t* a = attribute.bytes().data();
        const uint32_t length = attribute.length();
        const uint32_t vpos = 24 + 2 * uint32_t(a[9]);
        // The order matters: the length must exceed vpos before the subtraction, which would
        // otherwise wrap. 32 bytes hold the four times.
        if (!a[8] && le::u32(a) == 0x10 && length > vpos && length - vpos >= 32) {
            const uint8_t* v = a + vpos;
            write_date_time_yy_ms(out << "create: ", qe::time(le::u64(v), 1)) << '\n';
            write_date_time_yy_ms(out << "mod:    ", qe::time(le::u64(v + 8), 1)) << '\n';
            write_date_time_yy_ms(out << "access: ", qe::time(le::u64(v + 24), 1)) << '\n';
            // No newline after the last line; ending it is left to the caller.
            write_date_time_yy_ms(out << "meta:   ", qe::time(le::u64(v + 16), 1));
        }
        // Offsets past 16 bits are not walked.
        if (attributes.offset() + length > 0xFFFF) break;
    }
}
