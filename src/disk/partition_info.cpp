/*
 * Decodes partition tables and volume headers from raw bytes into partition records. For an MBR,
 * the parser settles the sector size, reads the four table entries, follows the chain of extended
 * boot records, and then lets the format detection correct each record from the first bytes of its
 * volume. GPT entries are converted one at a time and pass through the same detection. Other
 * functions print a Windows drive layout, fill a drive's statistics from its first bytes, and
 * check or clear ext and NTFS security index structures. Most work on plain pointers, so callers
 * must provide the full structure being read.
 */
#include "disk/partition_info.h"

#include <cstring>
#include <iomanip>

#include "disk/drives.h"
#include "disk/ntfs_boot_sector.h"
#include "disk/structure_dumps.h"
#include "time/qe_time.h"
#include "util/text/number_text.h"
#include "util/text/utf16_text.h"
#include "util/bytes/le_read.h"

namespace {

// Four entries of 16 bytes fill bytes 446 to 509, right before the signature at 510.
constexpr uint32_t k_entry_table = 446;
constexpr uint32_t k_entry_size = 16;

bool has_boot_signature_at(const uint8_t* buffer, uint64_t length, uint64_t end) {
    return end >= 2 && end <= length && buffer[end - 2] == 0x55 && buffer[end - 1] == 0xAA;
}

// Walks the extended boot records from sector `base`; every record must lie
// wholly inside the buffer.
void walk_extended_chain(const uint8_t* buffer, uint64_t length, uint64_t base, uint32_t sector_size,
                         partition_list& list) {
    uint16_t last_type = 0;
    // The loop ends because read_extended_record returns either 0 or a sector beyond the current
    // one, so a chain that links back to itself cannot run forever.
    for (uint64_t current = base; current != 0;) {
        const uint64_t offset = current * sector_size;
        // Dividing back detects a product that left 64 bits. The remaining length is compared by
        // subtraction, after offset > length is ruled out, so it cannot wrap.
        if (offset / sector_size != current || offset > length || length - offset < sector_size) return;
        current = read_extended_record(buffer + offset, base, current, sector_size, list, last_type);
    }
}

// A field that uses its full width has no terminator; max then bounds the text.
std::string text_up_to_nul(const uint8_t* p, size_t max) {
    size_t n = 0;
    while (n < max && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

partition_info::partition_info(uint64_t start_sector, uint64_t num_sectors, uint16_t type, uint32_t sector_size)
    : m_start_sector(start_sector), m_num_sectors(num_sectors), m_type(type), m_sector_size(sector_size) {}

bool is_known_partition_type(uint8_t t) {
    // Both ends of a range are included. 0xEE is not listed, so the protective entry of a GPT disk
    // is not taken, and a table that holds nothing else makes parse_partition_table answer false.
    static const uint8_t ranges[][2] = {
        {0x01, 0x01}, {0x04, 0x08}, {0x0B, 0x0C}, {0x0E, 0x0F}, {0x11, 0x12}, {0x14, 0x16}, {0x1B, 0x1C},
        {0x1E, 0x1F}, {0x24, 0x24}, {0x27, 0x27}, {0x41, 0x43}, {0x56, 0x56}, {0x64, 0x64}, {0x66, 0x66},
        {0x74, 0x74}, {0x76, 0x76}, {0x79, 0x7D}, {0x80, 0x88}, {0x8B, 0x8C}, {0x8E, 0x8E}, {0x90, 0x93},
        {0x97, 0x98}, {0x9A, 0x9A}, {0xA8, 0xA8}, {0xAB, 0xAC}, {0xAF, 0xAF}, {0xB6, 0xB7}, {0xBB, 0xBC},
        {0xC2, 0xC7}, {0xCB, 0xCF}, {0xD4, 0xD6}, {0xD8, 0xD8}, {0xDE, 0xDE}, {0xE4, 0xE6}, {0xE8, 0xE8},
        {0xEF, 0xF0}, {0xF2, 0xF2}, {0xF4, 0xF4}, {0xF6, 0xF6}, {0xF9, 0xF9}, {0xFB, 0xFE},
    };
    for (const auto& r : ranges)
        if (t >= r[0] && t <= r[1]) return true;
    return false;
}

bool is_extended_partition_type(uint8_t type) { return type == 0x05 || type == 0x0F; }

bool has_volume_tag(const uint8_t* sector) {
    return std::memcmp(sector + 3, "EXFA", 4) == 0 || std::memcmp(sector + 3, "MSDO", 4) == 0 ||
           std::memcmp(sector + 3, "NTFS", 4) == 0;
}

// Volume boot sectors also end in 55 AA, so the signature alone would let their boot code be read
// as partition entries; the tag at byte 3 rules them out. Needs 512 readable bytes.
bool is_table_sector(const uint8_t* sector) {
    return sector[510] == 0x55 && sector[511] == 0xAA && !has_volume_tag(sector);
}

// index runs from 0 to 3. Index 1 starts at 462, with its type at 466, its start at 470 and its
// count at 474.
mbr_entry read_mbr_entry(const uint8_t* sector, unsigned index) {
    const uint8_t* e = sector + k_entry_table + index * k_entry_size;
    return {e[4], le::u32(e + 8), le::u32(e + 12)};
}

// Callers stop at the first entry that fails this test, so entries behind it are not read.
bool mbr_entry_taken(const mbr_entry& e) { return e.type != 0 && e.count != 0 && is_known_partition_type(e.type); }

uint64_t read_extended_record(const uint8_t* sector, uint64_t base, uint64_t current, uint32_t sector_size,
                              partition_list& list, uint16_t& last_type) {
    for (unsigned i = 0; i < 4; ++i) {
        const mbr_entry e = read_mbr_entry(sector, i);
        if (!mbr_entry_taken(e)) break;
        if (is_extended_partition_type(e.type)) {
            // A link must lead forward. Equal or smaller sectors end the chain, which is what
            // guarantees that the walk terminates.
            if (base + e.start <= current) return 0;
            // Links count from the start of the whole extended partition, while logical partitions
            // count from the record that holds them. With base 1000, a link of 500 leads to sector
            // 1500, and an entry there with start 63 lies at sector 1563.
            list.emplace_back(base + e.start, e.count, e.type, sector_size);
            return base + e.start;
        }
        list.emplace_back(current + e.start, e.count, e.type, sector_size);
        last_type = e.type;
    }
    return 0;
}

bool parse_partition_table(const uint8_t* buffer, uint64_t length, partition_list& list, bool lenient,
                           bool gaps) {
    list.clear();
    if (!buffer || length < 512) return false;

    uint32_t sector_size = 512;
    bool volume_only = false;
    bool searched = false;
    uint64_t base = 0;

    if (is_table_sector(buffer)) {
        // a table with 512-byte sectors
    } else if (has_volume_tag(buffer)) {
        // A bare volume is no partition table, so the strict form refuses it and leaves callers to
        // recognise it themselves.
        if (!lenient) return false;
        volume_only = true;
    } else {
        sector_size = 0;
        // With larger sectors the signature is looked for at the end of the sector, for example at
        // bytes 4094 and 4095 for 4096. The smallest size that matches wins.
        for (uint32_t size : {1024u, 2048u, 4096u, 8192u, 16384u}) {
            if (length > size && has_boot_signature_at(buffer, length, size)) {
                sector_size = size;
                break;
            }
        }
        if (sector_size == 0) {
            if (!lenient) return false;
            sector_size = 512;
            searched = true;
            uint64_t found = 0;
            // Sector 0 has already failed this test, so found == 0 can only mean that no sector
            // qualified.
            for (uint64_t n = 0; (n + 1) * 512 <= length; ++n) {
                if (is_table_sector(buffer + n * 512)) {
                    found = n;
                    break;
                }
            }
            if (found == 0) return false;
            // The sector found is treated as the first record of an extended chain; the entries at
            // the front of the buffer are not read in this case.
            base = found;
        }
    }

    if (volume_only) {
        // A count of 0 lets identify_volume_format take the volume's size from its boot sector.
        partition_info volume(0, 0, 0, 512);
        volume.m_valid_boot_record = 1;
        identify_volume_format(volume, buffer, 512);
        list.push_back(volume);
        return true;
    }

    if (!searched) {
        for (unsigned i = 0; i < 4; ++i) {
            const mbr_entry e = read_mbr_entry(buffer, i);
            if (!mbr_entry_taken(e)) break;
            list.emplace_back(e.start, e.count, e.type, sector_size);
            if (is_extended_partition_type(e.type)) {
                base = e.start;
                break;
            }
        }
    }
    if (base != 0) walk_extended_chain(buffer, length, base, sector_size, list);

    if (!searched) {
        for (auto& record : list) {
            const uint64_t offset = record.m_start_sector * sector_size;
            if (offset + 76 < length) {
                const uint64_t left = length - offset;
                // The length parameter has 32 bits, so longer remainders are capped instead of
                // wrapping. The detection may replace the type from the table, so the list shows
                // what the volume contains where that is recognised.
                identify_volume_format(record, buffer + offset, left > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(left));
            }
        }
    }
    // Tested before gaps are added, so a disk without partitions is a failure, not one large gap.
    if (list.empty()) return false;

    if (gaps) {
        partition_list copy;
        // The list is rebuilt in its old order with gap records of type 0 in between. A first
        // partition at sector 2048 gets a gap of 2048 sectors starting at 0 before it.
        copy.swap(list);
        uint64_t cursor = 0;
        for (auto& record : copy) {
            if (record.m_start_sector > cursor) {
                partition_info gap(cursor, record.m_start_sector - cursor, 0, sector_size);
                gap.m_description = "unalloc";
                list.push_back(gap);
            }
            cursor = record.m_start_sector + record.m_num_sectors;
            list.push_back(std::move(record));
        }
        // A partial sector at the end of the buffer is not counted.
        const uint64_t end = length / sector_size;
        if (cursor < end) {
            partition_info gap(cursor, end - cursor, 0, sector_size);
            gap.m_description = "unalloc";
            list.push_back(gap);
        }
    }
    return true;
}

// The checks run from the most specific signature to the weakest, and the first match wins. The
// last parameter is unused. Unless a format overwrites it, a sector count already known from a
// table is kept; false can still leave m_sectors_per_cluster changed from byte 13.
bool identify_volume_format(partition_info& r, const uint8_t* b, uint32_t length, uint32_t) {
    if (!b || length < 512) return false;
    if (b[13] != 0) r.m_sectors_per_cluster = b[13];
    const uint8_t* super = length >= 2048 ? b + 1024 : nullptr;
    const bool ntfs = std::memcmp(b + 3, "NTFS    ", 8) == 0;
    if (ntfs || std::memcmp(b + 3, "-FVE-FS-", 8) == 0) {
        r.m_valid_boot_record = 1;
        r.m_type = 7;
        r.m_format = ntfs ? "ntfs" : "bitlocker container";
        r.m_sectors_per_cluster = ntfs ? ntfs_sectors_per_cluster(b[13]) : b[13];
        r.m_sector_size = le::u16(b + 11);
        r.m_volume_serial = le::u32(b + 72);
        if (r.m_num_sectors == 0) r.m_num_sectors = le::u64(b + 40);
        return true;
    }
    if (std::memcmp(b + 3, "EXFAT   ", 8) == 0) {
        // Shifts beyond 31 name no real geometry; they give 0 rather than
        // an undefined shift.
        r.m_type = 7;
        r.m_format = "exfat";
        r.m_sectors_per_cluster = b[109] < 32 ? (1u << b[109]) : 0;
        // An exponent of 9 gives 512-byte sectors, and 3 in the byte after it gives 8 sectors per
        // cluster.
        r.m_sector_size = b[108] < 32 ? (1u << b[108]) : 0;
        r.m_volume_serial = le::u32(b + 100);
        r.m_valid_boot_record = 1;
        if (r.m_num_sectors == 0) r.m_num_sectors = le::u64(b + 72);
        return true;
    }
    static const uint8_t zeros[8] = {};
    // Without an OEM id there is no boot sector to read, so only the structures at byte 1024 are
    // tried. Every path in this block returns, so the FAT checks below see only sectors with
    // something in these bytes.
    if (std::memcmp(b + 3, zeros, 8) == 0) {
        if (length < 2048) return false;
        if (le::u16(b + 1080) == 0xEF53) {
            r.m_type = 0x83;
            r.m_format = "ext";
            r.m_fs_volume_name = text_up_to_nul(b + 1144, 16);
            r.m_mount_point = text_up_to_nul(b + 1160, 64);
            return true;
        }
        const uint16_t sig = le::u16(b + 1024);
        // The value is little-endian: the bytes 'H' 'X' read as 0x5848 and 'H' '+' as 0x2B48.
        if (b[1024] == 'H' && (sig == 0x5848 || sig == 0x2B48)) {
            r.m_type = 0xAF;
            r.m_format = sig == 0x5848 ? "hfsx" : "hfs+";
            return true;
        }
        return false;
    }
    if (std::memcmp(b + 82, "FAT32", 5) == 0) {
        // Unlike the branches for NTFS, exFAT and FAT16, this replaces a count taken from the
        // partition table.
        r.m_num_sectors = le::u32(b + 32);
        r.m_valid_boot_record = 1;
        r.m_type = 0x0C;
        r.m_format = "fat32";
        r.m_flags = le::u16(b + 40);
        r.m_volume_serial = le::u32(b + 67);
        r.m_sectors_per_cluster = b[13];
        r.m_sector_size = le::u16(b + 11);
        return true;
    }
    if (std::memcmp(b + 54, "FAT16", 5) == 0) {
        r.m_valid_boot_record = 1;
        r.m_volume_serial = le::u32(b + 39);
        r.m_sectors_per_cluster = b[13];
        r.m_sector_size = le::u16(b + 11);
        r.m_type = 4;
        r.m_format = "fat16";
        if (r.m_num_sectors == 0) r.m_num_sectors = le::u32(b + 32);
        return true;
    }
    // Catches ext volumes whose first sector holds other data, such as a boot loader. super is
    // null below 2048 bytes, hence the test.
    if (super && le::u16(super + 56) == 0xEF53) {
        r.m_valid_boot_record = 1;
        r.m_volume_serial = le::u32(super + 104);
        const uint32_t log = le::u32(super + 24);
        // A stored value of 2 gives 4096-byte blocks, so 8 sectors of 512 bytes each, and the
        // block count is multiplied by 8 below.
        const uint64_t block = log < 32 ? (uint64_t(1024) << log) : 0;
        r.m_sectors_per_cluster = uint32_t(block / 512);
        r.m_sector_size = 512;
        r.m_type = 0x83;
        r.m_format = "ext2/3";
        r.m_description = "ext2/3";
        r.m_num_sectors = uint64_t(le::u32(super + 4)) * r.m_sectors_per_cluster;
        return true;
    }
    return false;
}

bool identify_volume_format(partition_info& record, const uint8_t* buffer, uint32_t length) {
    return identify_volume_format(record, buffer, length, 512);
}

void gpt_entry_to_partition_info(partition_info& r, const uint8_t* entry, const uint8_t* boot_record,
                                 uint32_t boot_record_length, uint32_t sector_size) {
    if (!entry) return;
    set_16_bytes(r.m_type_guid, entry);
    set_16_bytes(r.m_partition_guid, entry + 16);
    r.m_sector_size = sector_size;
    r.m_from_gpt = 1;
    const uint64_t first = le::u64(entry + 32);
    const uint64_t last = le::u64(entry + 40);
    if (first != 0) r.m_start_sector = first;
    // The last sector is inclusive: first 2048 and last 4095 make 2048 sectors. The start is taken
    // from the record, so a first of 0 falls back on the value it held before.
    if (last != 0) r.m_num_sectors = last + 1 - r.m_start_sector;
    r.m_flags = uint32_t(le::u64(entry + 48));
    utf16_to_string(entry + 56, r.m_description, 72, false);
    if (boot_record && boot_record_length >= 512) {
        // Stands for a GPT partition whose contents are not recognised; the detection on the next
        // line replaces it when it knows the format.
        r.m_type = 0xEE;
        identify_volume_format(r, boot_record, boot_record_length, sector_size);
    }
}

bool dump_drive_layout(std::ostream& os, const uint8_t* layout, uint32_t length, bool decimal) {
    if (!layout || length < 48) return false;
    constexpr uint32_t k_first = 48, k_size = 144;
    const char* sep = ";";
    const uint32_t count = le::u32(layout + 4);
    const uint32_t inside = (length - k_first) / k_size;
    uint32_t n = count < 4 ? count : 4;
    // Both the stored count and the bytes present limit the loop, so a count larger than the
    // buffer reads nothing beyond it.
    if (n > inside) n = inside;
    const uint32_t first_value = inside > 0 ? le::u32(layout + 88) : 0;
    // The layout style is inferred: offset 88 is byte 40 of the first entry (48 + 40), and
    // equality with the value at offset 8 selects the MBR form.
    const bool mbr = le::u32(layout + 8) == first_value;
    const bool hex = !decimal;
    bool written = false;
    auto number = [&](uint64_t v) {
        // Setting the format is a statement of its own, so it has taken effect before the value is
        // written.
        const std::string prefix = set_number_format(os, hex, 0);
        os << prefix << v;
    };
    if (!mbr) os << "disk_guid:" << guid_to_string(layout + 8);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = layout + k_first + i * k_size;
        const uint64_t bytes = le::u64(e + 16);
        // An entry of length 0 is an empty slot and prints nothing.
        if (bytes == 0) continue;
        if (mbr) {
            if (i > 0) os << sep;
        } else {
            os << sep;
        }
        // std::dec undoes the hex that earlier numbers may have left on the stream.
        os << "vol" << std::dec << le::u32(e + 24);
        os << sep << "byte_offset:";
        number(le::u64(e + 8));
        os << sep << "num_bytes:";
        number(bytes);
        if (mbr) {
            if (first_value != 0) {
                const uint32_t sig = le::u32(e + 40);
                os << sep << "disk_sig:" << std::hex << std::setw(4) << (sig >> 16) << "-" << std::setw(4)
                   << (sig & 0xFFFF);
            }
            partition_info typed(0, 0, e[32]);
            os << sep << "vol_type:" << describe_partition_type(typed);
        } else {
            std::string name;
            utf16_to_string(e + 72, name, 72, false);
            os << sep << "vol_guid:" << guid_to_string(e + 48) << sep << "vol_type:" << name;
        }
        written = true;
    }
    return written;
}

uint32_t gpt_header_sector_in(byte_view first) {
    // The header names its own sector at byte 24, and only the primary one says 1. The offset at
    // which it is found therefore equals the sector size, and 0 means not found.
    for (uint32_t size : {512u, 1024u, 2048u, 4096u, 8192u, 16384u})
        if (first.equals(size, "EFI PART", 8) && first.u64_or(size + 24) == 1) return size;
    return 0;
}

// Flags are only raised here, never lowered, so an object used again has to be cleared first.
bool drive_stats::load_first_sector(const uint8_t* buffer, uint32_t length) {
    if (!buffer || length < 512) return false;
    try {
        m_first_sectors.assign(buffer, buffer + 512);
        m_disk_signature = le::u32(buffer + 440);
        if (buffer[510] == 0x55 && buffer[511] == 0xAA) m_mbr_present = 1;
        // With no more than 1024 bytes there is no whole header sector behind the MBR, so the GPT
        // fields stay as they were; this is still a success.
        if (length <= 1024) return true;
        // These are the type bytes of the four entries: 446 + 4, then 16 further each time.
        for (uint32_t at : {450u, 466u, 482u, 498u})
            if (buffer[at] == 0xEE) m_gpt_disk = 1;
        // The header follows the protective MBR at one sector: on disks with
        // larger sectors it names itself LBA 1 further in.
        uint32_t header_at = 512;
        if (const uint32_t s = gpt_header_sector_in(byte_view(buffer, length)); s > 512 && s + 72 <= length)
            header_at = s;
        // The disk GUID fills bytes 56 to 71 of the header, which is why a larger sector size
        // counts only if 72 bytes fit.
        if (m_gpt_disk) m_disk_guid.assign(buffer + header_at + 56, buffer + header_at + 72);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int clear_partition_name_map(std::map<std::string, partition_info>& map) {
    map.clear();
    return 0;
}
int clear_partition_start_map(std::map<uint64_t, partition_info>& map) {
    map.clear();
    return 0;
}
int clear_mount_point_list(std::deque<mount_pt_stats>& list) {
    list.clear();
    return 0;
}

// The values follow a 16-byte index entry header, and the entry must hold 40 bytes. A null pointer
// leaves the members at their initial values.
SII_RECORD::SII_RECORD(const uint8_t* entry) {
    if (!entry) return;
    id_key = le::u32(entry + 16);
    hash = le::u32(entry + 20);
    id_data = le::u32(entry + 24);
    sds_offset = le::u64(entry + 28);
    sds_size = le::u32(entry + 36);
}

void clear_ext_inode_record(uint8_t* inode) { std::memset(inode, 0, 128); }

// Keeps the first 84 bytes and zeroes the rest of a superblock that must be 1024 bytes long.
void clear_ext_superblock_tail(uint8_t* superblock) { std::memset(superblock + 84, 0, 1024 - 84); }

bool ext_inode_is_valid(const uint8_t* inode) {
    // Mode, link count and first block pointer must all be nonzero, so an inode without a first
    // block is rejected too. The change time at byte 12 must then convert to a valid time.
    if (le::u16(inode) == 0 || le::u16(inode + 26) == 0 || le::u32(inode + 40) == 0) return false;
    return qe::time(le::u32(inode + 12), 8).valid();
}

bool ext_inode_is_valid(const uint8_t* inode, std::ostream& os) {
    const bool valid = ext_inode_is_valid(inode);
    if (!valid) os << "invalid data" << std::endl;
    return valid;
}
