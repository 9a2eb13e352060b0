/*
 * Turns raw sectors and packed records into labelled text on a stream, by two routes. Annotated
 * dumps pass each value to output_annotated_field with its offset and a note; plain boot sector
 * dumps pair hex_field with decimal_note, one line per field. Name lookups and small text builders
 * supply the notes and descriptions, and answer strings so that the stream's state cannot alter
 * them. Annotated lines put the stream's format flags back, while the plain and partition printers
 * leave base, fill and alignment changed, so code that follows them sets what it needs. Byte
 * positions are written out as numbers and must agree with the disk layouts.
 */
#include "disk/structure_dumps.h"

#include <cstdio>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "disk/ntfs_boot_sector.h"
#include "frame/options/cmd_params.h"
#include "util/text/case_trim.h"
#include "util/text/number_text.h"
#include "util/bytes/le_read.h"

namespace {

// Two hexadecimal digits per byte, so a value is zero-padded to the full width of its type: a
// uint16_t takes 4 digits, a uint64_t 16.
template <class T>
constexpr int hex_digits() {
    return int(sizeof(T) * 2);
}

// Builds the text in a stream of its own, so the caller's base, width and fill play no part. There
// is no padding and no prefix: 32256 gives "7e00" and zero gives "0"; callers add the "0x".
std::string hex_text(uint64_t v) {
    std::ostringstream s;
    s << std::hex << v;
    return s.str();
}

// Reads exactly three bytes and keeps them in disk order, without making a number of them: 0x20,
// 0x21, 0x00 give "20 21 00".
std::string three_bytes_text(const uint8_t* p) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02x %02x %02x", p[0], p[1], p[2]);
    return buf;
}

// The last byte is followed by a blank too, so three zero bytes give "00 00 00 " with nine
// characters. The result is empty when n is 0.
std::string bytes_each_followed_by_blank(const uint8_t* p, unsigned n) {
    std::string out;
    char buf[4];
    for (unsigned i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        out += buf;
        out += ' ';
    }
    return out;
}

// Bytes of a FILE record or index block: -n means 2^n bytes, n clusters otherwise.
uint64_t record_bytes(int8_t n, uint64_t cluster_bytes) {
    // The byte is widened to int before it is negated, so -128 is handled as well. Shifting a
    // 64-bit value by 64 or more is undefined, hence 0 for -64 and below. A stored 0xF6 is -10 and
    // gives 1024 bytes whatever the cluster size.
    if (n < 0) return -int(n) < 64 ? (uint64_t(1) << -int(n)) : 0;
    return uint64_t(n) * cluster_bytes;
}

// `digits` is a least width: a larger value is written in full, not cut. Only the width lapses
// after the number; hexadecimal, zero fill and right alignment stay set on the stream for whatever
// is written next.
void hex_field(std::ostream& os, const char* label, uint64_t value, int digits) {
    os << label << std::hex << std::setfill('0') << std::right << std::setw(digits) << value;
}

// `open` carries the opening bracket and any blanks that line the notes up; the closing bracket is
// added here. The stream goes back to hexadecimal because the dumps that call this print their
// next numbers in that base.
void decimal_note(std::ostream& os, const char* open, uint64_t value) {
    os << open << std::dec << value << "]" << std::hex;
}

}  // namespace

// Writes one line: offset, padded name, value, bracketed note. A number without a note shows its
// decimal value in the brackets instead, so a uint16_t 0xAA55 ends in "0xaa55 [43605]". The five
// types instantiated below are the ones other sources can link against.
template <class T>
uint32_t output_annotated_field(std::ostream& os, const std::string& name, const T& value, const std::string& note,
                                uint64_t offset, uint32_t name_width) {
    // Flags cover base and alignment but not the fill character, which stays as the value's branch
    // left it: '0' after a number, a blank after text.
    const std::ios_base::fmtflags saved = os.flags();
    // All ones means "no offset". Eight blanks take the place of "0x" and six digits, so the names
    // still line up with those of lines that have an offset.
    if (offset == ~0ull) {
        write_indent(os, 8);
    } else {
        os << "0x" << std::hex << std::right << std::setfill('0') << std::setw(6) << offset;
    }
    os << " : " << std::left << std::setfill(' ') << std::setw(int(name_width)) << name;
    // Text answers 8 whatever its length; numbers replace this with their own size.
    uint32_t width = 8;
    if constexpr (std::is_same_v<T, std::string>) {
        os << " : " << value;
        if (!note.empty()) os << " [" << note << "]";
    } else {
        width = sizeof(T);
        // The cast to uint64_t matters for uint8_t, which a stream would otherwise write as a
        // character.
        os << " : 0x" << std::hex << std::right << std::setfill('0') << std::setw(hex_digits<T>())
           << uint64_t(value);
        // Wider types get brackets in each case, with the note in place of the decimal value when
        // there is one. A single byte gets brackets only for a note, so 0x80 without one stands
        // alone.
        if (sizeof(T) > 1) {
            os << " [";
            if (note.empty())
                os << std::dec << uint64_t(value);
            else
                os << note;
            os << "]";
        } else if (!note.empty()) {
            os << " [" << note << "]";
        }
    }
    os << std::endl;
    os.flags(saved);
    return width;
}

// The template's body is in this source and the header declares these instantiations extern.
// Supporting another value type takes a line here and a matching one there, or its callers fail to
// link.
template uint32_t output_annotated_field<uint64_t>(std::ostream&, const std::string&, const uint64_t&,
                                                   const std::string&, uint64_t, uint32_t);
template uint32_t output_annotated_field<uint32_t>(std::ostream&, const std::string&, const uint32_t&,
                                                   const std::string&, uint64_t, uint32_t);
template uint32_t output_annotated_field<uint16_t>(std::ostream&, const std::string&, const uint16_t&,
                                                   const std::string&, uint64_t, uint32_t);
template uint32_t output_annotated_field<uint8_t>(std::ostream&, const std::string&, const uint8_t&,
                                                  const std::string&, uint64_t, uint32_t);
template uint32_t output_annotated_field<std::string>(std::ostream&, const std::string&, const std::string&,
                                                      const std::string&, uint64_t, uint32_t);

// One blank is written in a field of `count` columns and the fill supplies the rest. A zero count
// has to leave early, since a width of 0 would still write that one blank. The caller's fill
// character is put back afterwards.
std::ostream& write_indent(std::ostream& os, uint32_t count) {
    if (count == 0) return os;
    const char fill = os.fill(' ');
    os << std::setw(int(count)) << ' ';
    os.fill(fill);
    return os;
}

// The parameters are unnamed and unread, so null pointers and zero lengths make no difference
// here.
void dump_attribute_hook(std::ostream&, const void*, uint32_t, uint64_t) {}
void dump_data_hook(std::ostream&, const void*, uint32_t, uint64_t) {}
void dump_file_record_hook(std::ostream&, const void*, uint32_t, uint64_t) {}
void dump_file_name_hook(std::ostream&, const void*) {}
void dump_value_hook(uint64_t) {}
void dump_index_root_hook(std::ostream&, const void*, uint64_t, uint64_t) {}
void dump_index_block_hook(std::ostream&, const void*, uint64_t, uint64_t) {}
void dump_dir_entry_hook(std::ostream&, const void*, uint32_t, uint64_t) {}
void dump_volume_info_hook(std::ostream&, const void*, uint64_t, uint64_t) {}
void dump_misc_hook(uint64_t) {}
void dump_block16_hook(std::ostream&, const void*, uint64_t, uint64_t) {}

// Looks for an exact match from the top of the table and replaces `out` on each path, with "unk"
// when no row fits. Type 0x80 gives "$Data" in the short form and "Data Attrib" in the long one;
// 0x81 gives "unk", as types are whole values and not bit sets.
void get_attribute_type_name(std::string& out, uint32_t type, bool short_form) {
    struct row {
        uint32_t type;
        const char* long_name;
        const char* short_name;
    };
    static const row rows[] = {
        {0x10, "Standard Info Attrib", "$StdInfo"},
        {0x20, "Attribute list", "AttribList"},
        {0x30, "Filename Attrib", "$Filename"},
        {0x40, "Oject ID Attrib", "$ObjectID"},
        {0x50, "Security Desc Attrib", "$Security"},
        {0x60, "Volume name Attrib", "$VolName"},
        {0x70, "Volume Info Attrib", "$VolInfo"},
        {0x80, "Data Attrib", "$Data"},
        {0x90, "Index Root Attrib", "$IndxRoot"},
        {0xA0, "Index Allocation Attrib", "$IndxAlloc"},
        {0xB0, "Bitmap Attrib", "$Bitmap"},
        {0xC0, "Reparse point Attrib", "$Reparse"},
        {0xD0, "EA Info Attrib", "$EaInfo"},
        {0xE0, "NTFS_EA", "$Ea"},
        {0xF0, "Property Set Attrib", "$Property"},
        {0x100, "Logged Utility Stream Attrib", "$Log"},
        {0xFFFFFFFF, "NTFS_ATTRIBUTE_END_MARKER", "NTFS_ATTRIBUTE_END_MARKER"},
    };
    for (const row& r : rows) {
        if (r.type == type) {
            out = short_form ? r.short_name : r.long_name;
            return;
        }
    }
    out = "unk";
}

// Joins the names of the set bits in table order, so 0x21 gives "READ_ONLY, ARCHIVE". Bits without
// a name are left out when a named bit is set too; alone they give "unk", and zero gives "none
// set". Two bits, 0x10 and 0x10000000, share the name DIRECTORY, so a value with both lists it
// twice.
void file_attributes_to_string(std::string& out, uint32_t flags) {
    static const std::pair<uint32_t, const char*> names[] = {
        {0x1, "READ_ONLY"},       {0x2, "HIDDEN"},        {0x4, "SYSTEM"},
        {0x10, "DIRECTORY"},      {0x20, "ARCHIVE"},      {0x40, "DEVICE"},
        {0x80, "NORMAL"},         {0x100, "TEMPORARY"},   {0x200, "SPARSE_FILE"},
        {0x400, "REPARSE_PT"},    {0x800, "COMPRESSED"},  {0x1000, "OFFLINE"},
        {0x2000, "CONTENT_NOT_INDEXED"}, {0x4000, "ENCRYPTED"}, {0x10000, "VIRTUAL"},
        {0x10000000, "DIRECTORY"},
    };
    // The names are appended below, so text left from an earlier call has to go first.
    out.clear();
    for (const auto& n : names) {
        if (flags & n.first) {
            out += n.second;
            out += ", ";
        }
    }
    // Each name brought ", " with it; the last two characters are the separator after the final
    // name. An empty text here means that no named bit was set.
    if (!out.empty())
        out.resize(out.size() - 2);
    else
        out = flags ? "unk" : "none set";
}

// Bit 0x8000 marks a type that was inferred: the low byte is then looked up and " [guess]" is
// added, so 0x8007 gives "ntfs or exfat [guess]". Without that bit the whole 16-bit value must
// match, so 0x0107 is "unk" and not taken for type 7.
std::string get_partition_type_name(uint16_t type) {
    const bool guess = (type & 0x8000) != 0;
    const uint16_t t = guess ? (type & 0xFF) : type;
    const char* name = "unk";
    switch (t) {
    case 0x00: name = "empty"; break;
    case 0x01: case 0x8D: name = "fat12"; break;
    case 0x02: name = "xenix root"; break;
    case 0x03: name = "xenix /usr"; break;
    case 0x04: name = "fat16"; break;
    case 0x05: case 0x0F: name = "exten"; break;
    case 0x06: name = "fat"; break;
    case 0x07: name = "ntfs or exfat"; break;
    case 0x08: name = "aix boot"; break;
    case 0x09: name = "aix data"; break;
    case 0x0A: name = "os/2 boot"; break;
    case 0x0B: case 0x0C: name = "fat32"; break;
    case 0x0E: name = "fat16 LBA mapped"; break;
    case 0x11: case 0x14: case 0x16: case 0x1E: case 0x90: case 0x91: case 0x92: name = "hidden fat16"; break;
    case 0x17: case 0x27: name = "hidden ntfs"; break;
    case 0x1B: case 0x1C: case 0x97: case 0x98: name = "hidden fat32"; break;
    case 0x82: name = "linux swap"; break;
    case 0x83: name = "linux"; break;
    case 0x86: name = "fat16 volume set"; break;
    case 0x87: name = "ntfs volume set"; break;
    case 0x88: name = "linux partition table"; break;
    case 0x8B: case 0x8C: name = "fat32 fault tolerant"; break;
    case 0x8E: name = "linux Logical Volume Mgr"; break;
    case 0x93: name = "hidden linux"; break;
    case 0xA0: case 0xA1: name = "hibernation partition"; break;
    case 0xA6: name = "openbsd"; break;
    case 0xAF: name = "hfs"; break;
    case 0xEE: name = "gpt"; break;
    default: break;
    }
    std::string out = name;
    if (guess) out += " [guess]";
    return out;
}

// Keeps the low 16 bits, the guess mark among them, and drops the rest: 0x10007 is looked up as 7.
std::string get_partition_type_name(uint32_t type) { return get_partition_type_name(uint16_t(type)); }

// Byte 4 of an entry is its type. A single byte cannot carry the 0x8000 mark, so this form never
// adds " [guess]".
std::string get_partition_type_name(const uint8_t* entry) { return get_partition_type_name(uint16_t(entry[4])); }

// Puts the type name first and, for a partition found through a GPT, the description and " (GPT)"
// after it. Type 7 with the description "Basic data partition" gives "ntfs or exfat; Basic data
// partition (GPT)".
std::string describe_partition_type(const partition_info& p) {
    std::string out;
    // 0xEE is held back because its name depends on where the partition came from: one from a GPT
    // is told by its description alone, one from an MBR gets "gpt" below.
    if (p.m_type != 0xEE) out = get_partition_type_name(p.m_type);
    if (p.m_from_gpt) {
        if (!p.m_description.empty()) {
            if (!out.empty()) out += "; ";
            out += p.m_description;
        }
        out += " (GPT)";
    } else if (p.m_type == 0xEE) {
        out += "gpt";
    }
    return out;
}

// Writes start and size in bytes, first in hexadecimal and then in decimal, with the type and
// serial number. The stream's format is not restored: it ends in hexadecimal without the cluster
// line and in decimal with it, zero-filled and right-aligned either way.
void print_partition_line(const partition_info& p, std::ostream& os, int32_t sector_size, bool cluster_line) {
    // The sector size is made 64 bits wide before it multiplies, so byte positions past 4 GiB are
    // kept. Start sector 2048 with 512-byte sectors gives 0x000000100000.
    const uint64_t s = uint64_t(int64_t(sector_size));
    const uint64_t start = p.m_start_sector * s, bytes = p.m_num_sectors * s;
    os << std::right << std::setfill('0');
    os << " - offset|size|type   0x" << std::hex << std::setw(12) << start << " | 0x" << std::setw(12) << bytes
       << " | 0x" << std::setw(4) << p.m_type << ", [" << std::dec << start << " | " << bytes << " | "
       << describe_partition_type(p) << "] - "
       << "sig: " << std::hex << std::setw(4) << (p.m_volume_serial >> 16) << "-" << std::setw(4)
       << (p.m_volume_serial & 0xFFFF) << std::endl;
    if (cluster_line) {
        const uint64_t cluster = uint64_t(p.m_sectors_per_cluster) * s;
        os << " - cluster|sector     0x" << std::hex << std::setw(6) << cluster << " | " << std::setw(4)
           << uint32_t(sector_size) << ", [" << std::dec << cluster << " | " << uint32_t(sector_size) << "]"
           << std::endl;
    }
}

// Writes one delimited row per partition, with sector numbers where print_partition_line has
// bytes. The options are taken by non-const reference because the row that prints the header also
// clears its pending mark, so later rows with the same options go without.
void print_partition_row(const partition_info& p, std::ostream& os, cmd_params& options) {
    const std::string& d = options.delimiter;
    if (options.header_pending) {
        os << std::setfill(' ') << std::left;
        os << std::setw(10) << "start sect" << d << std::setw(10) << "end sect" << d << std::setw(10) << "num sect"
           << d << std::setw(15) << "signature" << d << std::setw(14) << "type" << d << std::setw(20)
           << "volume name" << d << std::setw(15) << "volume letter" << d << std::setw(15) << "disk#" << std::endl;
        options.header_pending = 0;
    }
    os << std::setfill('0') << std::right << std::hex;
    // The end sector is inclusive, hence the -1: start 2048 with 204800 sectors ends at 206847,
    // shown as 0x000327ff. A width holds for one number only and is set again before each; the
    // text columns that follow are not padded.
    os << "0x" << std::setw(8) << p.m_start_sector << d << "0x" << std::setw(8)
       << (p.m_start_sector + p.m_num_sectors - 1) << d << "0x" << std::setw(8) << p.m_num_sectors << d
       << std::setw(4) << (p.m_volume_serial >> 16) << "-" << std::setw(4) << (p.m_volume_serial & 0xFFFF) << d
       << describe_partition_type(p) << d << p.m_fs_volume_name << d << p.m_mount_point << d << std::dec
       << uint32_t(p.m_extra_number) << std::endl;
}

// `o` is the offset of the entry's first byte and each line adds the field's place within the 16
// bytes: 0, 1, 4, 5, 8 and 12. `w` is the column width for names. Any non-zero status is noted as
// active.
void dump_mbr_entry(const MBR_PARTITION_ENTRY& e, std::ostream& os, uint64_t o, uint32_t w) {
    os << std::hex << std::right << std::setfill('0');
    output_annotated_field<uint8_t>(os, "m_status", e.m_status, e.m_status ? "active" : "not active", o, w);
    output_annotated_field<std::string>(os, "m_chs_first_address", three_bytes_text(e.m_chs_first_address), "",
                                        o + 1, w);
    output_annotated_field<uint8_t>(os, "m_partition_type", e.m_partition_type,
                                    get_partition_type_name(uint16_t(e.m_partition_type)), o + 4, w);
    output_annotated_field<std::string>(os, "m_chs_last_address", three_bytes_text(e.m_chs_last_address), "",
                                        o + 5, w);
    // Copied out of the packed entry, because output_annotated_field takes its value by reference
    // and these fields may lie unaligned. The notes count 512 bytes to a sector and multiply in 64
    // bits, as a large sector number would overflow 32. First sector 63 gives "0x7e00 byte
    // offset"; a zero leaves the note empty and shows as "[0]".
    const uint32_t first = e.m_LBA_first_sector, count = e.m_num_sectors;
    output_annotated_field<uint32_t>(os, "m_LBA_first_sector", first,
                                     first ? "0x" + hex_text(uint64_t(first) * 512) + " byte offset" : "", o + 8, w);
    std::string note;
    // All ones is tested before the general case, so that it is not multiplied out as if it were a
    // real count.
    if (count == 0xFFFFFFFFu)
        note = "Maximum size available";
    else if (count)
        note = "0x" + hex_text(uint64_t(count) * 512) + " num bytes";
    output_annotated_field<uint32_t>(os, "m_num_sectors", count, note, o + 12, w);
}

// Offsets count from the entry itself, since its place in a sector is not known here.
std::ostream& operator<<(std::ostream& os, const MBR_PARTITION_ENTRY& entry) {
    dump_mbr_entry(entry, os, 0, 20);
    return os;
}

// Goes through the sector in disk order from the disk signature on; the boot code and the reserved
// word are not printed. A blank line follows the signature and each entry.
void dump_mbr(const MASTER_BOOT_RECORD& s, std::ostream& os) {
    os << std::hex << std::right << std::setfill('0');
    const uint32_t signature = s.m_disk_signature;
    const uint16_t boot_signature = s.m_mbr_signature;
    output_annotated_field<uint32_t>(os, "m_disk_signature", signature, "", 440, 20);
    os << std::endl;
    for (unsigned i = 0; i < 4; ++i) {
        // The entries start at 446, 462, 478 and 494, and the last one ends at 510, where the boot
        // signature begins.
        dump_mbr_entry(s.m_entries[i], os, 446 + 16 * i, 20);
        os << std::endl;
    }
    output_annotated_field<uint16_t>(os, "m_mbr_signature", boot_signature, "", 510, 20);
}

std::ostream& operator<<(std::ostream& os, const MASTER_BOOT_RECORD& sector) {
    dump_mbr(sector, os);
    return os;
}

// Needs at least 84 readable bytes when the sector is NTFS, as the checksum ends at byte 83. The
// fields up to the media descriptor are printed for whatever sector is given.
void print_ntfs_boot_sector(const uint8_t* b, std::ostream& os) {
    os << "jmp instr to boot loader:   ";
    for (unsigned i = 0; i < 3; ++i) os << std::hex << std::setfill('0') << std::right << std::setw(2) << unsigned(b[i]) << " ";
    os << std::endl;
    // The eight bytes have no terminating zero, so the length is given; they are written as they
    // are, padding blanks included.
    os << "signature:                  \"" << std::string(reinterpret_cast<const char*>(b + 3), 8) << "\"" << std::endl;
    hex_field(os, "bytes/sector:               0x", le::u16(b + 11), 4);
    decimal_note(os, " [", le::u16(b + 11));
    os << std::endl;
    hex_field(os, "sectors/cluster:            0x", b[13], 2);
    decimal_note(os, "   [", b[13]);
    os << std::endl;
    hex_field(os, "media descriptor:           0x", b[21], 2);
    os << std::endl;
    // Exact comparison, with capitals and four trailing blanks. The positions from 40 on hold
    // these fields in an NTFS sector alone, so for others the dump ends here.
    if (std::memcmp(b + 3, "NTFS    ", 8) != 0) return;
    const struct {
        const char* label;
        uint32_t at;
    } big[] = {{"total sectors:              0x", 40},
               {"mft start lcn:              0x", 48},
               {"mftmirr start lcn:          0x", 56}};
    for (const auto& f : big) {
        hex_field(os, f.label, le::u64(b + f.at), 16);
        decimal_note(os, " [", le::u64(b + f.at));
        os << std::endl;
    }
    // Four bytes are shown as one unsigned number, without the signed size rule of record_bytes:
    // F6 00 00 00 appears as 0x000000f6 [246], where dump_ntfs_bpb_annotated works out 1024 bytes.
    hex_field(os, "num clusters for mft:       0x", le::u32(b + 64), 8);
    decimal_note(os, " [", le::u32(b + 64));
    os << std::endl;
    hex_field(os, "clusters/indx:              0x", le::u32(b + 68), 8);
    decimal_note(os, " [", le::u32(b + 68));
    os << std::endl;
    hex_field(os, "volume serial number:       0x", le::u64(b + 72), 16);
    os << std::endl;
    hex_field(os, "checksum:                   0x", le::u32(b + 80), 8);
    os << std::endl;
}

// Annotates the fields from byte 36 to byte 83, so 84 bytes must be readable. `o` is the
// partition's start on the device: it is added to each field's offset and also named as the
// partition start in the notes on the MFT positions.
void dump_ntfs_bpb_annotated(const uint8_t* b, std::ostream& os, uint64_t o, uint32_t w) {
    // B is the bytes per sector and S the sectors per cluster, so B * S is the cluster size that
    // turns cluster numbers into bytes. With 512 and 8, an MFT start of 0xc0000 is noted as byte
    // offset 0xc0000000, counted from the partition and not from the device.
    const uint64_t B = le::u16(b + 11), S = ntfs_sectors_per_cluster(b[13]);
    output_annotated_field<uint32_t>(os, "m_drive_num", le::u32(b + 36), "", o + 36, w);
    const uint64_t total = le::u64(b + 40);
    output_annotated_field<uint64_t>(os, "total_sectors", total, "0x" + hex_text(total * B) + " bytes", o + 40, w);
    const std::string start_note = " byte offset from start of partition, partition start: 0x" + hex_text(o);
    const uint64_t mft = le::u64(b + 48), mirr = le::u64(b + 56);
    output_annotated_field<uint64_t>(os, "mft_start_lcn", mft, "0x" + hex_text(mft * B * S) + start_note, o + 48, w);
    output_annotated_field<uint64_t>(os, "mftmirr_start_lcn", mirr, "0x" + hex_text(mirr * B * S) + start_note,
                                     o + 56, w);
    // The byte is read as signed because the sign chooses between a power of two and a cluster
    // count: 0xF6 is noted as "0x400 bytes".
    const uint64_t record = record_bytes(int8_t(b[64]), B * S);
    output_annotated_field<uint8_t>(os, "num_clusters_one_mft_record", b[64], "0x" + hex_text(record) + " bytes",
                                    o + 64, w);
    output_annotated_field<std::string>(os, "unk4", bytes_each_followed_by_blank(b + 65, 3), "", o + 65, w);
    const uint64_t index = record_bytes(int8_t(b[68]), B * S);
    std::string note;
    // The size in sectors is added only for the power-of-two form: 0xF4 is -12, giving "0x8
    // sectors, 0x1000 bytes" with 512-byte sectors. A damaged sector may hold zero bytes per
    // sector, so the division is guarded.
    if (int8_t(b[68]) < 0) note = "0x" + hex_text(B ? index / B : 0) + " sectors, ";
    note += "0x" + hex_text(index) + " bytes";
    output_annotated_field<uint8_t>(os, "clusters_per_index_allocated", b[68], note, o + 68, w);
    output_annotated_field<std::string>(os, "unk5", bytes_each_followed_by_blank(b + 69, 3), "", o + 69, w);
    output_annotated_field<uint64_t>(os, "volume_serial_number", le::u64(b + 72), "", o + 72, w);
    output_annotated_field<uint32_t>(os, "checksum", le::u32(b + 80), "", o + 80, w);
}

// Prints the fields common to FAT and NTFS boot sectors. The last one read ends at byte 35, hence
// the least length of 36. Null or shorter input writes nothing and answers 0; otherwise the answer
// is 1.
int dump_boot_sector_bpb(std::ostream& os, const uint8_t* b, int32_t length) {
    if (!b || length < 36) return 0;
    os << std::hex << std::setfill('0') << std::right;
    std::string oem(reinterpret_cast<const char*>(b + 3), 8);
    // A lower-cased, trimmed copy decides whether this is NTFS, so case and padding do not matter,
    // while the line below shows the bytes as found. This match is looser than the one in
    // print_ntfs_boot_sector.
    std::string key = oem;
    to_lower(key);
    trim(key);
    const bool ntfs = key == "ntfs";
    // Explains a zero that is normal on NTFS. A non-zero value, or any value in another kind of
    // sector, gets no note.
    auto zero_note = [&](uint64_t v, const char* note) {
        if (ntfs && v == 0) os << note;
    };
    os << "boot loader routine:        ";
    // No width is set, so a byte below 0x10 takes one digit: eb 05 90 comes out as "eb 5 90 ".
    for (unsigned i = 0; i < 3; ++i) os << unsigned(b[i]) << " ";
    os << std::endl;
    os << "keyword:                    \"" << oem << "\"" << std::endl;
    hex_field(os, "bytes/sector:               0x", le::u16(b + 11), 4);
    decimal_note(os, " [", le::u16(b + 11));
    os << std::endl;
    hex_field(os, "sectors/cluster:            0x", b[13], 2);
    decimal_note(os, "   [", b[13]);
    os << std::endl;
    hex_field(os, "reserved sectors:           0x", le::u16(b + 14), 4);
    zero_note(le::u16(b + 14), " [zero for ntfs]");
    os << std::endl;
    hex_field(os, "num fat copies (fat):       0x", b[16], 2);
    zero_note(b[16], "   [zero for ntfs]");
    os << std::endl;
    hex_field(os, "root dir entries (fat):     0x", le::u16(b + 17), 4);
    zero_note(le::u16(b + 17), " [zero for ntfs]");
    os << std::endl;
    hex_field(os, "num sectors (0 for FAT32):  0x", le::u16(b + 19), 4);
    zero_note(le::u16(b + 19), " [zero for ntfs]");
    os << std::endl;
    hex_field(os, "media descriptor:           0x", b[21], 2);
    if (b[21] == 0xF0) os << "   [3.5 floppy]";
    if (b[21] == 0xF8) os << "   [hard disk]";
    os << std::endl;
    hex_field(os, "sectors/fat (for FAT16):    0x", le::u16(b + 22), 4);
    zero_note(le::u16(b + 22), " [zero for ntfs]");
    os << std::endl;
    hex_field(os, "sectors/track:              0x", le::u16(b + 24), 4);
    decimal_note(os, " [", le::u16(b + 24));
    os << std::endl;
    hex_field(os, "number heads:               0x", le::u16(b + 26), 4);
    decimal_note(os, " [", le::u16(b + 26));
    os << std::endl;
    hex_field(os, "hidden sectors:             0x", le::u32(b + 28), 8);
    os << std::endl;
    hex_field(os, "total sectors:              0x", le::u32(b + 32), 8);
    zero_note(le::u32(b + 32), " [zero for ntfs]");
    os << std::endl;
    // Sets decimal, blank fill and left alignment whatever the stream had before; the caller's own
    // settings are not restored.
    os << std::dec << std::setfill(' ') << std::left;
    return 1;
}

// No length is passed, so the caller vouches for 36 readable bytes. The answer is dropped: a null
// pointer leaves the stream as it was.
std::ostream& dump_boot_sector_bpb(std::ostream& os, const uint8_t* bytes) {
    dump_boot_sector_bpb(os, bytes, 36);
    return os;
}

int dump_boot_sector_bpb(std::ostream& os, const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 36) return 0;
    // The length parameter is signed 32-bit. A larger size is capped at its maximum, since a plain
    // cast could turn negative and be refused as too short.
    return dump_boot_sector_bpb(os, bytes.data(), int32_t(bytes.size() > 0x7FFFFFFF ? 0x7FFFFFFF : bytes.size()));
}

// Field places follow the packed layout, where the 64-bit offset lies at 12, right after three
// 32-bit numbers, and the size at 20.
void dump_sii_record(const SII_RECORD& r, std::ostream& os, uint64_t o, uint32_t w) {
    // Copies: the record is packed, so its fields cannot be bound by reference.
    const uint32_t key = r.id_key, hash = r.hash, id = r.id_data, size = r.sds_size;
    const uint64_t offset = r.sds_offset;
    output_annotated_field<uint32_t>(os, "id_key", key, "", o, w);
    output_annotated_field<uint32_t>(os, "hash", hash, "", o + 4, w);
    output_annotated_field<uint32_t>(os, "id_data", id, "", o + 8, w);
    output_annotated_field<uint64_t>(os, "sds_offset", offset, "", o + 12, w);
    output_annotated_field<uint32_t>(os, "sds_size", size, "", o + 20, w);
}

// One line of six comma-separated numbers in record order, each padded to its full width. The text
// is at most 78 characters, well within the buffer, and formatting it there keeps the stream's
// flags out of it.
void print_sdh_record(const SDH_RECORD& r, std::ostream& os) {
    char buf[160];
    const uint32_t key_hash = r.key_hash, key_id = r.key_security_id, hash = r.hash, id = r.security_id,
                   size = r.sds_size;
    const uint64_t offset = r.sds_offset;
    // uint64_t is not the same type on all platforms, so the offset is cast to the type that %llx
    // expects.
    std::snprintf(buf, sizeof buf, "0x%08x, 0x%08x, 0x%08x, 0x%08x, 0x%016llx, 0x%08x", key_hash, key_id, hash, id,
                  static_cast<unsigned long long>(offset), size);
    os << buf << std::endl;
}

// Writes two heading lines, or nothing when quiet, given null or given fewer than 48 bytes.
void dump_index_root_entries(std::ostream& os, const void* index_root, uint32_t length, bool quiet) {
    if (quiet || !index_root || length < 48) return;
    os << "---- (root) data ----" << std::endl << "---- (dir entry) data ----" << std::endl;
}

// The low five bits are the piece's number and 0x40 marks the last piece of the name, so 0x43
// gives "seqnum: 3, last_entry". Number 0 gives an empty text, even with the mark set.
std::string lfn_sequence_text(const uint8_t* entry) {
    const unsigned seq = entry[0] & 0x1F;
    if (seq == 0) return std::string();
    std::string out = "seqnum: " + std::to_string(seq);
    if (entry[0] & 0x40) out += ", last_entry";
    return out;
}

// Writes the bytes from the highest down, independent of the machine's byte order: 0x1234ABCD
// gives "1234-abcd", with leading zeros kept.
std::string volume_serial_text(uint32_t serial) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02x%02x-%02x%02x", serial >> 24, (serial >> 16) & 0xFF, (serial >> 8) & 0xFF,
                  serial & 0xFF);
    return buf;
}

// The GUID is made into text first, so the stream's base and fill do not touch its digits. A blank
// stands inside each brace.
std::ostream& write_guid_braced(std::ostream& os, const void* guid) {
    std::string text;
    get_guid_text(text, guid);
    return os << "{ " << text << " }";
}

std::string unknown_text() { return "unk"; }
std::string empty_text_1() { return std::string(); }
std::string empty_text_2() { return std::string(); }
std::string empty_text_3() { return std::string(); }
std::string empty_text_4() { return std::string(); }
std::string empty_text_5() { return std::string(); }
std::string empty_text_6() { return std::string(); }
std::string empty_text_7() { return std::string(); }
std::string empty_text_8() { return std::string(); }
std::string empty_text_9() { return std::string(); }
std::string empty_text_10() { return std::string(); }
std::string empty_text_11() { return std::string(); }
std::string empty_text_12() { return std::string(); }
