// Text dumps of VMware sparse extents and chains, and the utilities that read
// only the first bytes of an extent file.
#include <iomanip>
#include <ios>
#include <iostream>
#include <vector>

#include "disk/vmware_disk.h"
#include "util/text/uni.h"

namespace {

// These settings stay on the stream after the call, std::cout included, so later numbers print in
// hex with zero fill until something changes them. Width is not among them: setw holds for one
// value only and is repeated before each number.
std::ostream& hex_fill(std::ostream& os) {
    os.setf(std::ios::hex, std::ios::basefield);
    os.setf(std::ios::right, std::ios::adjustfield);
    os.fill('0');
    return os;
}

void label(std::ostream& os, uint64_t value) { os << "0x" << std::setw(8) << value << " : "; }

// The byte figure is the sector count times 512, in 64 bits: 128 sectors print as
// 0x0000000000000080 sectors and 0x0000000000010000 bytes. The product wraps for a huge count,
// while the sector figure beside it stays exact.
void sectors_line(std::ostream& os, uint64_t offset, const char* name, uint64_t sectors, const char* unit) {
    label(os, offset);
    os << name << "0x" << std::setw(16) << sectors << " sectors, 0x" << std::setw(16)
       << uint64_t(sectors * k_vmdk_sector) << unit << std::endl;
}

// Entries eight to a line; each line labelled by label_of(index of its first entry).
template <typename Label>
void entry_lines(std::ostream& os, const std::vector<uint32_t>& entries, Label label_of) {
    // The first label is written before the loop, so an empty list still prints one labelled line.
    label(os, label_of(0));
    for (size_t i = 0; i < entries.size(); ++i) {
        os << std::setw(8) << entries[i] << ' ';
        if (i % 8 == 7) {
            os << std::endl;
            // A label is written only when another entry follows. Nine entries give a second line
            // labelled by label_of(8); exactly eight give none, and the final endl then leaves a
            // blank line.
            if (i + 1 < entries.size()) label(os, label_of(i + 1));
        }
    }
    os << std::endl;
}

const char* const k_directory_title = "---- Grain Directory [offsets in sectors] ----";

bool stream_size(std::istream& in, uint64_t& size) {
    // Clears the end-of-file or failure state of an earlier read, which would make the seek fail.
    // The position is left at the end, which does no harm because read_stream seeks from the
    // beginning.
    in.clear();
    if (!in.good()) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    if (!in.good() || end < 0) return false;
    size = uint64_t(end);
    return true;
}

// Reads count bytes at offset into out (zeros where the stream ends first);
// false when the stream fails to position.
bool read_stream(std::istream& in, uint64_t offset, uint64_t count, std::vector<uint8_t>& out) {
    // The whole count is allocated before anything is read, so a count taken from the file has to
    // be bounded by the stream size first.
    out.assign(size_t(count), 0);
    in.clear();
    in.seekg(std::streamoff(offset), std::ios::beg);
    if (!in.good()) return false;
    in.read(reinterpret_cast<char*>(out.data()), std::streamsize(count));
    // A short read sets the end and failure bits. They are dropped here because the missing bytes
    // already stand as zeros and the call counts as a success.
    in.clear();
    return true;
}

}  // namespace

// The labels are the packed offsets of the stored header, written out by hand because the padded
// struct in memory does not share them. The magic is printed lowest byte first, in file order, so
// 0x564d444b shows as [KDMV].
void vmdk_dump_header(const vmdk_sparse_header& h, std::ostream& os) {
    hex_fill(os);
    label(os, 0x00);
    os << "magic number:            0x" << std::setw(8) << h.magic << " [" << char(h.magic & 0xff)
       << char((h.magic >> 8) & 0xff) << char((h.magic >> 16) & 0xff) << char((h.magic >> 24) & 0xff) << "]"
       << std::endl;
    label(os, 0x04);
    os << "version:                 0x" << std::setw(8) << h.version << std::endl;
    label(os, 0x08);
    os << "flags:                   0x" << std::setw(8) << h.flags << std::endl;
    // A set bit without a row here, such as the zeroed-grain flag 0x4, shows only in the hex value
    // above.
    static const struct {
        uint32_t bit;
        const char* text;
    } flags[] = {{0x1, "- valid new line detection"},
                 {0x2, "- redundant grain table present"},
                 {0x10000, "- grains are compressed"},
                 {0x20000, "- markers exist"}};
    for (const auto& f : flags)
        if (h.flags & f.bit) os << '\t' << f.text << std::endl;
    sectors_line(os, 0x0c, "capacity:                ", h.capacity, " bytes");
    sectors_line(os, 0x14, "grain size:              ", h.grain_size, " bytes");
    sectors_line(os, 0x1c, "descriptor offset:       ", h.descriptor_offset, " abs offset");
    sectors_line(os, 0x24, "descriptor size:         ", h.descriptor_size, " bytes");
    label(os, 0x2c);
    os << "grain entries per table: 0x" << std::setw(8) << h.entries_per_table << std::endl;
    sectors_line(os, 0x30, "dup grain dir offset:    ", h.redundant_directory, " abs offset");
    sectors_line(os, 0x38, "grain dir offset:        ", h.directory_offset, " abs offset");
    sectors_line(os, 0x40, "overhead for metadata:   ", h.overhead, " abs offset");
    // Member pointers let one loop print the five single-byte fields. The cast to unsigned in that
    // loop matters, since a uint8_t would be written as a character.
    static const struct {
        uint32_t offset;
        const char* name;
        uint8_t vmdk_sparse_header::*field;
    } bytes[] = {{0x48, "unclean shutdown:        0x", &vmdk_sparse_header::unclean_shutdown},
                 {0x49, "signal EOL character:    0x", &vmdk_sparse_header::single_eol},
                 {0x4a, "non EOL character:       0x", &vmdk_sparse_header::non_eol},
                 {0x4b, "double EOL char (1st):   0x", &vmdk_sparse_header::double_eol_1},
                 {0x4c, "double EOL char (2nd):   0x", &vmdk_sparse_header::double_eol_2}};
    for (const auto& b : bytes) {
        label(os, b.offset);
        os << b.name << std::setw(2) << unsigned(h.*(b.field)) << std::endl;
    }
    label(os, 0x4d);
    os << "compression algorithm:   0x" << std::setw(4) << h.compression << std::endl;
    // The fields end at 0x4f, which is 79 bytes, and 79 + 433 makes the full 512-byte header.
    label(os, 0x4f);
    os << "pad for 433 (0x1b1) bytes" << std::endl;
}

bool VMWARE_DISK::dump_grain_directory(std::ostream& os) const {
    if (!loaded) return false;
    hex_fill(os);
    os << k_directory_title << std::endl;
    // Labels are byte positions in the extent file. A directory at sector 21 starts at 0x2a00, and
    // its second line, eight 4-byte entries on, is labelled 0x2a20.
    const uint64_t start = header.directory_offset * k_vmdk_sector;
    entry_lines(os, grain_directory, [&](size_t i) { return start + 4 * uint64_t(i); });
    return true;
}

bool VMWARE_DISK::dump_grain_table(std::ostream& os, uint32_t index) const {
    // An empty table is one the extent does not hold; it is refused before anything is printed.
    if (!loaded || index >= grain_tables.size() || grain_tables[index].entries.empty()) return false;
    hex_fill(os);
    // The position is computed by counting tables back to back from first_table_offset, not looked
    // up in the directory. With 512 entries per table, table 3 is labelled from 0x1800 bytes after
    // the first. Widening index first keeps the product from wrapping at 32 bits.
    const uint64_t start = first_table_offset + uint64_t(index) * header.entries_per_table * 4;
    entry_lines(os, grain_tables[index].entries, [&](size_t i) { return start + 4 * uint64_t(i); });
    return true;
}

// Needs no loaded disk: without descriptor lines it prints nothing and still succeeds. The line
// number follows the base and fill the stream already has, which within dump are those left by the
// header dump.
bool VMWARE_DISK::dump_descriptor(std::ostream& os) const {
    for (size_t i = 0; i < descriptor_lines.size(); ++i)
        os << std::setw(2) << i << " : " << uni::to_utf8(descriptor_lines[i]) << std::endl;
    return true;
}

bool VMWARE_DISK::dump(std::ostream& os) const {
    if (!loaded) return false;
    vmdk_dump_header(header, os);
    os << std::endl;
    dump_descriptor(os);
    if (first_grain_offset != 0) {
        os << std::endl;
        os << "MBR offset: " << std::setw(8) << first_grain_offset << std::endl;
        for (size_t i = 0; i < partition_offsets.size(); ++i) {
            os << "Volume " << std::dec << std::setw(2) << i;
            // partition_offsets are relative to the first grain here, so the sum is the position
            // in the extent file. hex_fill undoes the decimal switch made for the volume number.
            hex_fill(os) << std::setw(8) << uint64_t(first_grain_offset + partition_offsets[i]) << std::endl;
        }
    }
    return true;
}

namespace {

template <typename Each>
bool chain_dump(const VMWARE_DISK_CHAIN& chain, std::ostream& os, Each each) {
    if (!chain.valid()) return false;
    for (const VMWARE_DISK* d : chain.base_to_top) {
        os << ' ' << std::string(55, '-') << ' ' << std::endl;
        os << d->path << std::endl;
        // The result is ignored, so a disk that refuses, for example one without the requested
        // grain table, shows only its rule and path and the remaining disks still follow.
        each(*d);
        os << std::endl;
    }
    return true;
}

}  // namespace

bool vmdk_chain_dump(const VMWARE_DISK_CHAIN& chain, std::ostream& os) {
    return chain_dump(chain, os, [&](const VMWARE_DISK& d) { d.dump(os); });
}

bool vmdk_chain_dump_descriptors(const VMWARE_DISK_CHAIN& chain, std::ostream& os) {
    return chain_dump(chain, os, [&](const VMWARE_DISK& d) { d.dump_descriptor(os); });
}

bool vmdk_chain_dump_grain_directories(const VMWARE_DISK_CHAIN& chain, std::ostream& os) {
    return chain_dump(chain, os, [&](const VMWARE_DISK& d) { d.dump_grain_directory(os); });
}

bool vmdk_chain_dump_grain_tables(const VMWARE_DISK_CHAIN& chain, std::ostream& os, uint32_t index) {
    return chain_dump(chain, os, [&](const VMWARE_DISK& d) { d.dump_grain_table(os, index); });
}

bool vmdk_dump_grain_directory_buffer(const uint8_t* bytes, uint64_t count, std::ostream& os) {
    std::vector<uint32_t> entries;
    if (!vmdk_grain_directory_from_buffer(bytes, count, entries)) return false;
    hex_fill(os);
    os << k_directory_title << std::endl;
    // Only a buffer is at hand, so lines are labelled by entry index in hex: 0, 8, 0x10 and so on.
    entry_lines(os, entries, [](size_t i) { return uint64_t(i); });
    return true;
}

bool vmdk_dump_grain_directory_stream(std::istream& in, std::ostream& os) {
    uint64_t size = 0;
    if (!stream_size(in, size) || size < k_vmdk_header_bytes + 1) return false;
    std::vector<uint8_t> head;
    if (!read_stream(in, 0, k_vmdk_header_bytes + 1, head)) return false;
    vmdk_sparse_header h;
    // The result can be ignored because 513 bytes are always passed, well over the 79 that parse
    // needs.
    h.parse(head.data(), head.size());
    if (h.magic != k_vmdk_magic) return false;
    uint64_t overhead = 0;
    // Limits the metadata read, and with it the allocation, to what the stream holds.
    if (!vmdk_sector_bytes(h.overhead, overhead) || overhead > size) return false;
    std::vector<uint8_t> meta;
    if (!read_stream(in, 0, overhead, meta)) return false;
    return vmdk_dump_grain_directory_buffer(meta.data(), meta.size(), os);
}

// Takes the first grain to lie directly after the metadata, without consulting the directory or
// tables. The offsets are appended to the list and are relative to first_grain_offset, because 0
// is passed as the addend; the stream variant appends absolute ones.
bool vmdk_partition_offsets_from_buffer(const uint8_t* bytes, uint64_t count, uint64_t& first_grain_offset,
                                        std::vector<uint64_t>& offsets, bool dump) {
    if (!bytes || count < k_vmdk_header_bytes + 1) return false;
    vmdk_sparse_header h;
    h.parse(bytes, count);
    if (h.magic != k_vmdk_magic) return false;
    if (dump) vmdk_dump_header(h, std::cout);
    uint64_t first = 0;
    // The order matters: first > count is tested before the subtraction, which would otherwise
    // wrap. A whole sector has to remain for the partition table.
    if (!vmdk_sector_bytes(h.overhead, first) || first == 0 || first > count || count - first < k_vmdk_sector)
        return false;
    first_grain_offset = first;
    vmdk_partition_offsets(bytes + first, count - first, 0, offsets);
    return true;
}

namespace {

// The first non-zero of the first 512 entries of a 16384-byte block, in bytes.
uint64_t first_entry_bytes(const std::vector<uint8_t>& block) {
    for (size_t i = 0; i < 512; ++i) {
        const uint32_t e = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 |
                           uint32_t(block[4 * i + 2]) << 16 | uint32_t(block[4 * i + 3]) << 24;
        if (e) return uint64_t(e) * k_vmdk_sector;
    }
    return 0;
}

}  // namespace

// Finds the first grain by following the directory to its first table and that table to its first
// grain, reading one 16384-byte block of each.
bool vmdk_partition_offsets_from_stream(std::istream& in, uint64_t& first_grain_offset,
                                        std::vector<uint64_t>& offsets, bool dump) {
    constexpr uint64_t block = 16384;
    uint64_t size = 0;
    if (!stream_size(in, size)) return false;
    std::vector<uint8_t> head;
    // A stream shorter than 513 bytes yields a zero-padded header here; the overhead check below
    // then fails, as it needs at least 1024 bytes.
    if (!read_stream(in, 0, k_vmdk_header_bytes + 1, head)) return false;
    vmdk_sparse_header h;
    h.parse(head.data(), head.size());
    if (h.magic != k_vmdk_magic) return false;
    if (dump) vmdk_dump_header(h, std::cout);
    uint64_t first = 0, dir = 0;
    if (!vmdk_sector_bytes(h.overhead, first) || first == 0 || first > size || size - first < k_vmdk_sector)
        return false;
    // Provisional: if a later step fails, the caller keeps the end of the metadata as the offset,
    // although the call returns false.
    first_grain_offset = first;
    if (!vmdk_sector_bytes(h.directory_offset, dir) || dir > size || size - dir < block) return false;
    std::vector<uint8_t> bytes;
    if (!read_stream(in, dir, block, bytes)) return false;
    const uint64_t table = first_entry_bytes(bytes);
    if (table == 0 || table >= size) return false;
    // The table block may run past the end of the stream; the missing part reads as zeros, which
    // first_entry_bytes skips.
    if (!read_stream(in, table, block, bytes)) return false;
    const uint64_t grain = first_entry_bytes(bytes);
    if (grain == 0 || grain >= size) return false;
    first_grain_offset = grain;
    if (!read_stream(in, grain, k_vmdk_sector, bytes)) return false;
    // Passing grain as the addend makes the appended offsets positions in the extent file.
    vmdk_partition_offsets(bytes.data(), bytes.size(), grain, offsets);
    return true;
}
