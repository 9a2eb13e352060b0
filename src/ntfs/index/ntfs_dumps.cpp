// Text dumps of NTFS on-disk structures.
#include "ntfs/index/ntfs_dumps.h"

#include <iomanip>
#include <string>

#include "disk/structure_dumps.h"
#include "ntfs/format/cursors.h"
#include "time/qe_time.h"
#include "time/time_text.h"
#include "util/bytes/le_read.h"
#include "util/hexview/qe_hex_view.h"
#include "util/text/case_trim.h"
#include "util/text/number_text.h"
#include "util/text/utf16_text.h"

namespace {

// The low 48 bits of a file reference are the record number and the top 16 the sequence number:
// 0x0005000000000027 is record 0x27, sequence 5.
constexpr uint64_t k_record_mask = 0x0000FFFFFFFFFFFFull;

// Sets hexadecimal, "0" fill and right alignment, then the value in at least `digits` digits.
std::ostream& hex(std::ostream& out, uint64_t value, int digits) {
    // setw holds for the next value only, while base, fill and alignment stay on the stream. The
    // width is a minimum, so a longer value is printed whole.
    return out << std::hex << std::setfill('0') << std::right << std::setw(digits) << value;
}

// "label" + value (digits) + line end.
std::ostream& field(std::ostream& out, const char* label, uint64_t value, int digits) {
    out << label;
    return hex(out, value, digits) << '\n';
}

std::string guid_text(const uint8_t* guid) {
    std::string text;
    get_guid_text(text, guid);
    return text;
}

bool named(const char* index_name, const char* name) { return compare_strings(index_name, name, true) == 0; }

std::ostream& filetime(std::ostream& out, uint64_t value) { return write_date_time(out, qe::time(value, 1)); }

// UTF-16LE text of `bytes` bytes as UTF-8.
std::string utf16_text(const uint8_t* p, uint32_t bytes) {
    std::string s;
    // With zero bytes p is not read, so an empty name may come with a pointer at the very end of
    // the data.
    if (bytes) utf16_to_string(p, s, int32_t(bytes), false);
    return s;
}

}  // namespace

std::ostream& dump_index_entry(const char* index_name, std::ostream& out, const uint8_t* entry, uint32_t,
                               uint32_t available) {
    // 16 bytes is the entry header shared by the view indexes; the last field read from it is the
    // word at 14.
    if (!entry || named(index_name, "$I30") || available < 16) return out;
    out << "---- (index entry) data ----\n";
    field(out, "m_offset_data:            0x", le::u16(entry), 4);
    field(out, "m_size_data:              0x", le::u16(entry + 2), 4);
    // Only the minimum width is 4 here: a padding of 0 prints as 0000, but 0x12345678 prints all
    // eight digits.
    field(out, "m_padding1:               0x", le::u32(entry + 4), 4);
    field(out, "m_size_index_entry:       0x", le::u16(entry + 8), 8);
    field(out, "m_size_index_key:         0x", le::u16(entry + 10), 4);
    field(out, "m_flags:                  0x", le::u16(entry + 12), 4);
    field(out, "m_padding2:               0x", le::u16(entry + 14), 4);
    // A data offset of 0 ends the dump after the header fields. The size checks in the branches
    // below likewise come after the header has been written, so a short entry still shows that
    // much.
    if (le::u16(entry) == 0) return out;
    if (named(index_name, "$O")) {
        // 88 is the 16-byte header, the 16-byte object ID, an 8-byte file reference and three
        // 16-byte GUIDs.
        if (available < 88) return out;
        const uint64_t ref = le::u64(entry + 32);
        out << "m_object_id:              " << guid_text(entry + 16) << '\n';
        field(out, "mft entry:                0x", ref & k_record_mask, 12);
        field(out, "seq num:                  0x", ref >> 48, 4);
        out << "Birth Vol ID:             { " << guid_text(entry + 40) << " }\n";
        out << "Birth Obj ID:             { " << guid_text(entry + 56) << " }\n";
        out << "Domain ID:                { " << guid_text(entry + 72) << " }\n";
    } else if (named(index_name, "$SDH")) {
        // The last four bytes, 44 to 47, are printed as two UTF-16 units, which brings the entry
        // to 48 bytes.
        if (available < 48) return out;
        field(out, "SD hash (key):            0x", le::u32(entry + 16), 8);
        field(out, "SD ID (key):              0x", le::u32(entry + 20), 8);
        field(out, "SD hash (data):           0x", le::u32(entry + 24), 8);
        field(out, "SD ID (data):             0x", le::u32(entry + 28), 8);
        field(out, "SD offset in $SDS:        0x", le::u64(entry + 32), 16);
        field(out, "SD size in $SDS:          0x", le::u32(entry + 40), 8);
        out << "II_wchar:                 " << utf16_text(entry + 44, 4) << '\n';
    } else if (named(index_name, "$SII")) {
        // The $SDS offset takes eight bytes from 28, so the size follows at 36 and ends at 40.
        if (available < 40) return out;
        field(out, "SD ID (key):              0x", le::u32(entry + 16), 8);
        field(out, "SD hash (key):            0x", le::u32(entry + 20), 8);
        field(out, "SD ID (data):             0x", le::u32(entry + 24), 8);
        field(out, "SD offset in $SDS:        0x", le::u64(entry + 28), 16);
        field(out, "SD size in $SDS:          0x", le::u32(entry + 36), 8);
    } else if (named(index_name, "$R")) {
        if (available < 32) return out;
        // The reference directly follows the 4-byte tag at 16, so it starts at 20 and is not
        // 8-byte aligned.
        const uint64_t ref = le::u64(entry + 20);
        field(out, "m_reparse_tag:            0x", le::u32(entry + 16), 8);
        field(out, "inode:                    0x", ref & k_record_mask, 12);
        field(out, "seq num:                  0x", ref >> 48, 4);
        field(out, "m_padding3:               0x", le::u32(entry + 28), 8);
    } else {
        // An index of another name has no known layout, so the whole entry goes to the hex view,
        // by the length it declares. A length past the available bytes prints nothing more.
        const uint32_t length = le::u16(entry + 8);
        if (length > available) return out;
        qe::binary_data bytes(entry, length, false);
        bytes.set_display_flags(6);
        write_binary_data(out, bytes) << '\n';
    }
    return out;
}

std::ostream& write_index_entry_line(const char* index_name, std::ostream& out, const uint8_t* entry, bool header,
                                     uint32_t available) {
    // These returns come before the stream is touched; from the next line on, fill and alignment
    // are changed even if nothing is printed.
    if (!entry || named(index_name, "$I30")) return out;
    out << std::right << std::setfill('0');
    // The column titles wait for this check and for the size check of the branch, so a caller that
    // asks for them with a short or data-less first entry gets none.
    if (available < 16 || le::u16(entry) == 0) return out;
    if (named(index_name, "$O")) {
        if (available < 88) return out;
        if (header)
            out << "           Object ID,                   MFT entry,   Seq Num,            Birth Vol ID,"
                   "                        Birth Obj ID,                        Domain ID\n\n";
        const uint64_t ref = le::u64(entry + 32);
        out << guid_text(entry + 16) << ", 0x";
        hex(out, ref & k_record_mask, 12) << ", 0x";
        hex(out, ref >> 48, 4) << ", ";
        out << guid_text(entry + 40) << ", " << guid_text(entry + 56) << ", " << guid_text(entry + 72) << ", \n";
    } else if (named(index_name, "$SDH")) {
        if (available < 48) return out;
        if (header)
            out << "SD hash (key), SD ID (key), SD hash (data), SD ID (data),    $SDS offset,     $SDS size,"
                   " II present\n\n";
        out << "0x";
        hex(out, le::u32(entry + 16), 8) << ",    0x";
        hex(out, le::u32(entry + 20), 8) << ",  0x";
        hex(out, le::u32(entry + 24), 8) << ",     0x";
        hex(out, le::u32(entry + 28), 8) << ",   0x";
        hex(out, le::u64(entry + 32), 16) << ", 0x";
        hex(out, le::u32(entry + 40), 8) << ", ";
        // The marker is "II" in UTF-16LE, compared byte by byte: 49 00 49 00. Other contents only
        // turn the column to "no".
        const bool ii = entry[44] == 'I' && entry[45] == 0 && entry[46] == 'I' && entry[47] == 0;
        out << (ii ? "   yes" : "    no") << '\n';
    } else if (named(index_name, "$SII")) {
        if (available < 40) return out;
        if (header) out << "SD ID (key), SD hash (key), SD ID (data),    $SDS offset,     $SDS size\n\n";
        out << "0x";
        hex(out, le::u32(entry + 16), 8) << ",  0x";
        hex(out, le::u32(entry + 20), 8) << ",    0x";
        hex(out, le::u32(entry + 24), 8) << ",   0x";
        hex(out, le::u64(entry + 28), 16) << ", 0x";
        hex(out, le::u32(entry + 36), 8) << ", \n";
    } else if (named(index_name, "$R")) {
        if (available < 32) return out;
        if (header) out << "    Tag,     MFT entry,    Seq num\n\n";
        const uint64_t ref = le::u64(entry + 20);
        out << "0x";
        hex(out, le::u32(entry + 16), 8) << ", 0x";
        hex(out, ref & k_record_mask, 12) << ", 0x";
        hex(out, ref >> 48, 4) << ", \n";
    }
    return out;
}

std::ostream& write_dir_entry_line(const char*, std::ostream& out, const uint8_t* entry, bool header,
                                   uint32_t available) {
    out << std::right << std::setfill('0');
    // Unlike in write_index_entry_line, the titles are written before the entry is checked, so a
    // null entry with header set prints the titles alone.
    if (header)
        out << "   MFT entry,    seq num, flags,      create time,         last modify time,         MFT changed,"
               "        last access time,     filename\n\n";
    if (!entry || available < 16) return out;
    const uint64_t ref = le::u64(entry);
    out << "0x";
    hex(out, ref & k_record_mask, 12) << ",  0x";
    hex(out, ref >> 48, 4) << ",  0x";
    hex(out, le::u16(entry + 12), 4) << ", ";
    const uint16_t length = le::u16(entry + 8);
    const uint16_t key_length = le::u16(entry + 10);
    // The fixed part of a $FILE_NAME value takes 66 bytes, so a key under 67 has no room for a
    // name. The subtraction cannot wrap, as fewer than 16 available bytes returned above.
    if (length != key_length && key_length >= 67) write_file_name_times(out, entry + 16, available - 16);
    return out;
}

std::ostream& write_file_name_times(std::ostream& out, const uint8_t* fn, uint32_t available) {
    if (!fn || available < file_name_view::name_at) return out;
    const file_name_view value(byte_view(fn, available));
    // The order must match the column titles in write_dir_entry_line: created, last modified, MFT
    // changed, last accessed.
    for (uint64_t t : {value.created(), value.modified(), value.mft_changed(), value.accessed()})
        filetime(out, t) << ", ";
    byte_view units;
    // If the name cannot be had from the bytes available, the times stay and the line is still
    // ended.
    if (value.name(units)) out << utf16_text(units.data(), uint32_t(units.size()));
    return out << '\n';
}

std::ostream& dump_standard_info_times(std::ostream& out, const uint8_t* si, uint32_t available) {
    // The last field read is the 4-byte attribute mask at 32, which ends at 36.
    if (!si || available < 36) return out;
    out << "MACE times: ";
    // The offsets are out of order because the output follows the MACE letters: modified at 8,
    // accessed at 24, created at 0, entry changed at 16.
    filetime(out, le::u64(si + 8)) << ", ";
    filetime(out, le::u64(si + 24)) << ", ";
    filetime(out, le::u64(si)) << ", ";
    filetime(out, le::u64(si + 16)) << '\n';
    std::string attributes;
    file_attributes_to_string(attributes, le::u32(si + 32));
    return out << "file attributes: " << attributes << '\n';
}

std::ostream& dump_indx_block_header(std::ostream& out, const uint8_t* block, uint64_t base, uint32_t available) {
    if (!block || available < 24) return out;
    out << "keyword:                  ";
    // The signature is four raw bytes without a terminator, so it is written by count and not as a
    // C string.
    out.write(reinterpret_cast<const char*>(block), 4);
    out << '\n';
    field(out, "offset_sequence_array:    0x", le::u16(block + 4), 4);
    field(out, "size_sequence_array:      0x", le::u16(block + 6), 4);
    field(out, "log_sequence_number:      0x", le::u64(block + 8), 16);
    field(out, "vcn_this_blk:             0x", le::u64(block + 16), 16);
    out << "---- (dir index) data ----\n";
    // The index header takes the 16 bytes after the 24-byte block header, hence 40. Adding 24 to
    // base keeps the address passed on in step with the pointer.
    if (available >= 40) dump_index_block_hook(out, block + 24, 16, base + 24);
    return out << std::dec;
}

std::ostream& dump_indx_block_header(std::ostream& out, const uint8_t* block, uint32_t available) {
    return dump_indx_block_header(out, block, 0, available);
}

std::ostream& dump_index_root(std::ostream& out, const uint8_t* root, uint32_t available) {
    // 32 is the 16-byte root header plus the 16-byte index header; the entries come after both.
    if (!root || available < 32) return out;
    out << "---- (root) data ----\n";
    dump_index_root_hook(out, root, 16, 0);
    out << std::dec << "---- (dir index) data ----\n";
    dump_index_block_hook(out, root + 16, 16, 16);
    out << std::dec;
    // This is the index length, the second field of the index header that starts at 16. With 0 the
    // two header markers are written but no entry.
    const uint32_t entries_size = le::u32(root + 20);
    if (entries_size == 0) return out;
    // Each entry must lie inside the value; a length of 0 or one past the
    // value ends the walk, and so do entries adding up to the index length.
    index_stop_rule rule = index_rules::any_length;
    rule.budget = entries_size;
    // The entry area starts 32 bytes into the value, which is why 32 is added to the cursor's
    // offset below to get a position within the whole value.
    index_entry_cursor entries(index_entry_cursor::area_from(byte_view(root, available), 32), rule);
    index_entry_view e;
    while (entries.next(e)) {
        out << "---- (dir entry) data ----\n";
        dump_dir_entry_hook(out, e.bytes().data(), e.entry_length(), 32 + entries.offset());
    }
    return out;
}

std::ostream& dump_file_record_header(std::ostream& out, const uint8_t* record, uint32_t available) {
    if (!record || available < 42) return out;
    dump_file_record_hook(out, record, 42, 0);
    // The word at 4 is the offset of the update sequence array. At 48 or more, the header has room
    // for the record number at 44, which the shorter 42-byte form lacks. 50 bytes cover the word
    // read at 48.
    if (le::u16(record + 4) >= 48 && available >= 50) {
        field(out, "pad alignment:       0x", le::u16(record + 42), 4);
        field(out, "mft entry:           0x", le::u32(record + 44), 8);
        field(out, "update seq#:         0x", le::u16(record + 48), 4);
    }
    return out;
}

std::ostream& dump_object_id(std::ostream& out, const uint8_t* oid, uint32_t length) {
    if (!oid) return out;
    // The label is streamed while the argument is evaluated, so it comes out before the GUID.
    if (length >= 16) write_guid_braced(out << "obj id: ", oid) << '\n';
    // The three birth IDs are printed together or not at all: a length of 40 gives the object ID
    // alone, 64 gives all four.
    if (length >= 64) {
        write_guid_braced(out << "birth vol id: ", oid + 16) << '\n';
        write_guid_braced(out << "birth obj id: ", oid + 32) << '\n';
        write_guid_braced(out << "domain id:    ", oid + 48) << '\n';
    }
    return out;
}

std::ostream& write_reparse_print_name(std::ostream& out, const uint8_t* buffer, uint32_t available) {
    if (!buffer || available < 16) return out;
    // Symbolic link data has a 4-byte flags field before its path buffer, so its names count from
    // 20; the others count from 16.
    const uint64_t path = le::u32(buffer) == 0xA000000C ? 20 : 16;
    uint64_t substitute = path + le::u16(buffer + 8);
    uint64_t print = path + le::u16(buffer + 12);
    const uint32_t print_length = le::u16(buffer + 14);
    // Leading zero units of the substitute name push both names on; the skip
    // ends at the bytes available.
    while (substitute + 2 <= available && le::u16(buffer + substitute) == 0) {
        // Both names move by the same step. With path 20, substitute offset 0, print offset 8 and
        // one leading zero unit, substitute goes from 20 to 22 and print from 28 to 30. The print
        // length is not changed.
        substitute += 2;
        print += 2;
    }
    // print is 64 bits wide, so the sum cannot wrap. A name that does not fit is left out, and
    // only the line end is written.
    if (print + print_length <= available) out << utf16_text(buffer + print, print_length);
    return out << '\n';
}

std::ostream& ntfs_version_text(std::ostream& out, const uint8_t* vi, uint32_t available) {
    if (!vi || available < 10) return out;
    // Widening to unsigned makes the stream print numbers; a uint8_t would come out as a
    // character.
    const unsigned major = vi[8], minor = vi[9];
    return out << std::dec << "ver = " << major << ":" << minor << ntfs_version_suffix(major, minor) << '\n';
}

// The results are string literals, so callers may keep the pointer and must not free it.
const char* ntfs_version_suffix(unsigned major, unsigned minor) {
    if (major == 1 && minor == 2) return " (WinNT)";
    if (major == 3 && minor == 0) return " (Win2k)";
    if (major == 3 && minor == 1) return " (WinXP)";
    return " (unk version)";
}

// ---------------------------------------------------------------- marker lines

std::ostream& dump_data_block(std::ostream& out, const uint8_t* data, uint64_t base, uint32_t size) {
    out << std::hex << "---- data ----\n";
    dump_data_hook(out, data, size, base);
    // Only the base is put back, and to decimal, whatever base the caller had set before.
    return out << std::dec;
}
std::ostream& dump_data_block(std::ostream& out, const uint8_t* data) { return dump_data_block(out, data, 0, 48); }

std::ostream& dump_dir_entry_block(const char*, std::ostream& out, const uint8_t* entry, uint32_t size,
                                   uint64_t base) {
    out << "---- (dir entry) data ----\n";
    dump_dir_entry_hook(out, entry, size, base);
    return out;
}
std::ostream& dump_dir_entry_block(const char* index_name, std::ostream& out, const uint8_t* entry,
                                   uint32_t available) {
    // The condition covers both tests: a null entry or fewer than 10 bytes gives length 0, since
    // the length word at 8 ends at 10.
    const uint32_t length = entry && available >= 10 ? le::u16(entry + 8) : 0;
    // A length past the available bytes becomes 0 and is not cut down: 0x60 with 0x50 available
    // passes 0. The marker line is written either way.
    return dump_dir_entry_block(index_name, out, entry, length <= available ? length : 0, 0);
}

std::ostream& dump_index_header_block(std::ostream& out, const uint8_t* header, uint64_t base) {
    out << std::hex << "---- (dir index) data ----\n";
    dump_index_block_hook(out, header, 16, base);
    return out << std::dec;
}
std::ostream& dump_index_header_block(std::ostream& out, const uint8_t* header) {
    return dump_index_header_block(out, header, 0);
}

std::ostream& dump_index_root_block(std::ostream& out, const uint8_t* root, uint64_t base) {
    // Fill and alignment stay set after the return; only the base goes back to decimal.
    out << std::hex << std::setfill('0') << std::right << "---- (root) data ----\n";
    dump_index_root_hook(out, root, 16, base);
    return out << std::dec;
}
std::ostream& dump_index_root_block(std::ostream& out, const uint8_t* root) {
    return dump_index_root_block(out, root, 0);
}

std::ostream& dump_file_name_block(std::ostream& out, const uint8_t* file_name, uint64_t base, uint32_t size) {
    out << std::hex << "---- data ----\n";
    dump_data_hook(out, file_name, size, base);
    // The stream is left in hexadecimal here, unlike after dump_data_block, so a caller that
    // prints decimal numbers next must set the base.
    return out;
}
std::ostream& dump_file_name_block(std::ostream& out, const uint8_t* file_name) {
    return dump_file_name_block(out, file_name, 0, 68);
}

std::ostream& dump_volume_info_block(std::ostream& out, const uint8_t* data, uint64_t base) {
    out << "---- data ----\n";
    // 12 bytes is the whole $VOLUME_INFORMATION value: 8 reserved, the two version bytes and a
    // flags word.
    dump_volume_info_hook(out, data, 12, base);
    return out;
}
std::ostream& dump_volume_info_block(std::ostream& out, const uint8_t* data) {
    return dump_volume_info_block(out, data, 0);
}

std::ostream& dump_block16(std::ostream& out, const uint8_t* data, uint64_t base) {
    out << "---- data ----\n";
    dump_block16_hook(out, data, 16, base);
    return out;
}
std::ostream& dump_block16(std::ostream& out, const uint8_t* data) { return dump_block16(out, data, 0); }

std::ostream& dump_value_block(std::ostream& out, uint64_t value) {
    // The hook gets the value but not the stream, so nothing reaches out from here; it is returned
    // only to allow chaining.
    dump_value_hook(value);
    return out;
}
std::ostream& dump_misc_block(std::ostream& out, uint64_t value) {
    dump_misc_hook(value);
    return out;
}
std::ostream& dump_misc_block(std::ostream& out, const uint8_t* data, uint32_t size) {
    // No marker line is written here, nor in dump_file_record_block; the bytes go straight to the
    // hook.
    dump_data_hook(out, data, size, 0);
    return out;
}
std::ostream& dump_file_record_block(std::ostream& out, const uint8_t* record, uint32_t size) {
    dump_file_record_hook(out, record, size, 0);
    return out;
}

std::ostream& dump_index_root_entries_from(std::ostream& out, const uint8_t* root, uint32_t length, bool quiet) {
    dump_index_root_entries(out, root, length, quiet);
    return out;
}
