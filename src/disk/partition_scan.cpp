/*
 * Lists a disk's partitions by classifying its first bytes and then following whichever table they
 * hold. scan_mbr_partitions reads sector 0 and picks one of four courses: a table, a bare volume,
 * a bare ext volume or a search for a table sector. An entry of type 0xEE hands the same list over
 * to scan_gpt_partitions, which clears it and starts from find_gpt_header. Sector numbers become
 * byte offsets by way of the sector size settled early on, so a wrong size would misplace every
 * later read. insert_gaps runs last, because it needs the final extents of all records.
 */
#include "disk/partition_scan.h"

#include <cstring>
#include <new>
#include <vector>

#include "disk/raw_disk_io.h"
#include "util/bytes/le_read.h"

namespace {

constexpr uint32_t k_first_read = 16384;
constexpr uint32_t k_gpt_read = 32768;
constexpr uint64_t k_search_limit = 1048576;
constexpr uint32_t k_max_gpt_entries = 65536;

bool ends_with_boot_signature(const uint8_t* buffer, uint32_t size) {
    return buffer[size - 2] == 0x55 && buffer[size - 1] == 0xAA;
}

// A short read still counts as success, and `got` tells how much arrived. The device zeroes the
// part of the buffer it could not deliver, so a caller that passes no `got` sees zeros there
// rather than old bytes.
bool read_at(RAW_DISK_IO& device, uint8_t* buffer, uint32_t size, uint64_t offset, uint32_t* got = nullptr) {
    uint32_t n = size;
    if (!device.read(buffer, n, offset, false)) return false;
    if (got) *got = n;
    return true;
}

// a * b, or false when the product leaves 64 bits.
bool mul_u64(uint64_t a, uint64_t b, uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }

partition_info structure_record(uint64_t start, uint64_t count, uint16_t type, uint32_t sector_size, bool gpt,
                                const char* text) {
    partition_info r(start, count, type, sector_size);
    r.m_from_gpt = gpt ? 1 : 0;
    r.m_format = text;
    r.m_description = text;
    return r;
}

// Rebuilds the list with an "unalloc" record before every record that starts
// beyond the end of the one before it, and one up to the end of the disk.
void insert_gaps(partition_list& list, uint64_t disk_size, uint32_t scan_sector_size) {
    // Records are taken in list order, without sorting. With records at 63 (100 sectors) and 200
    // (50 sectors) on a disk of 300 sectors, the gaps are 0 to 62, 163 to 199 and 250 to 299.
    partition_list copy;
    copy.swap(list);
    uint64_t cursor = 0;
    uint32_t last_size = scan_sector_size;
    for (auto& record : copy) {
        if (record.m_start_sector > cursor) {
            const uint32_t size = record.m_sector_size ? record.m_sector_size : scan_sector_size;
            partition_info gap(cursor, record.m_start_sector - cursor, 0, size);
            gap.m_description = "unalloc";
            list.push_back(gap);
            last_size = size;
        }
        cursor = record.m_start_sector + record.m_num_sectors;
        list.push_back(std::move(record));
    }
    const uint64_t end = disk_size / last_size;
    if (cursor < end) {
        partition_info gap(cursor, end - cursor, 0, last_size);
        gap.m_description = "unalloc";
        list.push_back(gap);
    }
}

// Device sector sizes above 512 that a sector of the table can have.
uint32_t device_sector_size(const RAW_DISK_IO& device) {
    // The answer 0 means that the device gives no usable hint, which includes the plain 512. The
    // MBR scan then keeps 512, while find_gpt_header goes on to look for boot signatures.
    const uint32_t s = device.bytes_per_sector();
    if (s > 512 && s <= 16384 && (s & (s - 1)) == 0) return s;
    return 0;
}

}  // namespace

bool scan_mbr_partitions(RAW_DISK_IO& device, partition_list& list, bool lenient, bool gaps) {
    list.clear();
    if (!device.opened) return false;
    // The first read is 16384 bytes because that is the largest sector size tried below, whose
    // signature would lie at bytes 16382 and 16383.
    std::vector<uint8_t> buffer(k_first_read, 0);
    if (!read_at(device, buffer.data(), k_first_read, 0)) return false;
    uint8_t* b = buffer.data();

    enum { table, volume, ext_volume, search } kind;
    uint32_t sector_size = 512;
    // The order of these tests matters. A volume's boot sector can also end in 55 AA, but
    // is_table_sector refuses one with a volume tag, so it reaches the volume branch. The larger
    // sector sizes are tried only after both have failed.
    if (is_table_sector(b)) {
        kind = table;
        if (uint32_t s = device_sector_size(device)) sector_size = s;
    } else if (has_volume_tag(b)) {
        kind = volume;
    } else {
        sector_size = 0;
        for (uint32_t size : {1024u, 2048u, 4096u, 8192u, 16384u}) {
            if (ends_with_boot_signature(b, size)) {
                sector_size = size;
                break;
            }
        }
        if (sector_size) {
            kind = table;
        } else {
            sector_size = 512;
            // The ext superblock starts at byte 1024 and has its magic at byte 56, hence 1080.
            if (le::u16(b + 1080) == 0xEF53)
                kind = ext_volume;
            else if (lenient)
                kind = search;
            else
                return false;
        }
    }

    if (kind == volume || kind == ext_volume) {
        partition_info record(0, 0, 0, 512);
        record.m_valid_boot_record = 1;
        // An ext volume needs 2048 bytes here, since its superblock occupies bytes 1024 to 2047;
        // the other volumes are recognised from their first sector.
        identify_volume_format(record, b, kind == volume ? 512 : 2048);
        list.push_back(record);
        if (kind == ext_volume && gaps) insert_gaps(list, device.disk_size(), 512);
        return true;
    }

    uint64_t base = 0;
    if (kind == search) {
        uint8_t sector[512];
        // Sector 0 has already been ruled out, so the search starts at 1 and ends after sector
        // 2049. A failed read ends it too, as on a disk smaller than that. The sector found serves
        // as the base of an extended chain.
        for (uint64_t n = 1;; ++n) {
            if (n * 512 > k_search_limit + 512) return false;
            if (!read_at(device, sector, 512, n * 512)) return false;
            if (is_table_sector(sector)) {
                base = n;
                break;
            }
        }
    } else {
        for (unsigned i = 0; i < 4; ++i) {
            const mbr_entry e = read_mbr_entry(b, i);
            // The GPT scan clears the list, so entries taken before the 0xEE one are dropped and
            // its answer stands alone.
            if (e.type == 0xEE) return scan_gpt_partitions(device, list, gaps);
            if (!mbr_entry_taken(e)) continue;
            // The record for sector 0 goes in just before the first entry taken, so that a table
            // without usable entries still leaves the list empty and the scan answers false.
            if (list.empty() && gaps) list.push_back(structure_record(0, 1, 0, sector_size, false, "mbr"));
            list.emplace_back(e.start, e.count, e.type, sector_size);
            if (is_extended_partition_type(e.type)) {
                base = e.start;
                break;
            }
        }
    }

    if (base != 0) {
        // The first extended boot record: every entry counts from the base.
        uint64_t offset = 0;
        if (!mul_u64(base, sector_size, offset) || !read_at(device, b, 512, offset)) return false;
        uint16_t last_type = 0;
        uint64_t next = read_extended_record(b, base, base, sector_size, list, last_type);
        // An NTFS volume at sector 63 that no entry names (an old layout);
        // with the base at or below 63 its size would be meaningless.
        if (base > 63) {
            uint8_t probe[36];
            if (read_at(device, probe, 36, 63ull * sector_size) && std::memcmp(probe + 3, "NTFS    ", 8) == 0) {
                // With a base of 2048 the record spans sectors 63 to 2047, that is 1985 sectors.
                // Bit 0x8000 marks the type as guessed from the chain's last entry.
                list.push_front(partition_info(63, base - 63, uint16_t(0x8000 | last_type), sector_size));
            }
        }
        // Further records, each a table sector.
        while (next != 0) {
            // A record that cannot be read or is no table sector ends the chain, but the
            // partitions gathered so far are kept. The loop is finite because read_extended_record
            // answers 0 for a link that does not lead forward.
            if (!mul_u64(next, sector_size, offset) || !read_at(device, b, 512, offset) || !is_table_sector(b)) break;
            next = read_extended_record(b, base, next, sector_size, list, last_type);
        }
    }

    if (kind == table) {
        std::vector<uint8_t> sector(sector_size);
        for (auto& record : list) {
            uint64_t offset = 0;
            uint32_t got = 0;
            if (!mul_u64(record.m_start_sector, sector_size, offset)) continue;
            // Only the `got` bytes delivered are judged. A record whose sector cannot be read
            // keeps the type from its table entry.
            if (read_at(device, sector.data(), sector_size, offset, &got))
                identify_volume_format(record, sector.data(), got);
        }
    }
    if (list.empty()) return false;
    if (gaps) insert_gaps(list, device.disk_size(), sector_size);
    return true;
}

bool find_gpt_header(RAW_DISK_IO& device, std::vector<uint8_t>& buffer, uint32_t& sector_size) {
    sector_size = 0;
    if (!device.opened) return false;
    buffer.assign(k_gpt_read, 0);
    if (!read_at(device, buffer.data(), k_gpt_read, 0)) return false;
    uint32_t size_found = device_sector_size(device);
    if (!size_found) {
        for (uint32_t size : {512u, 1024u, 2048u, 4096u, 8192u, 16384u}) {
            if (ends_with_boot_signature(buffer.data(), size)) {
                size_found = size;
                break;
            }
        }
    }
    if (!size_found) return false;
    // The buffer now starts at LBA 1, so header offsets count from its first byte. Bytes 24 to 31
    // hold the LBA the header gives for itself, which is 1 for the primary header.
    if (!read_at(device, buffer.data(), k_gpt_read, size_found)) return false;
    if (le::u64(buffer.data() + 24) != 1) {
        // Disks with 4096-byte sectors keep 55 AA at byte 510: find the
        // header at the sector size that names LBA 1.
        uint32_t found = 0;
        for (uint32_t size : {1024u, 2048u, 4096u, 8192u, 16384u}) {
            // Sizes up to the one just tried are skipped. A 4096-byte-sector disk taken for 512
            // fails at byte 512, then at 1024 and 2048, and is found at 4096.
            if (size <= size_found) continue;
            std::fill(buffer.begin(), buffer.end(), 0);
            if (read_at(device, buffer.data(), 512, size) && le::u64(buffer.data() + 24) == 1) {
                found = size;
                break;
            }
        }
        if (!found) return false;
        size_found = found;
    }
    sector_size = size_found;
    return true;
}

bool scan_gpt_partitions(RAW_DISK_IO& device, partition_list& list, bool gaps) {
    list.clear();
    if (!device.opened) return false;
    try {
        std::vector<uint8_t> buffer;
        uint32_t sector_size = 0;
        if (!find_gpt_header(device, buffer, sector_size)) return false;
        const uint8_t* header = buffer.data();
        // These fields are copied out now because the loop below reads the entries into the same
        // buffer.
        const uint64_t first_entry_lba = le::u64(header + 72);
        const uint32_t count = le::u32(header + 80);
        const uint32_t entry_size = le::u32(header + 84);
        const uint64_t disk = device.disk_size();
        uint64_t entries_offset = 0, entries_bytes = uint64_t(count) * entry_size;
        // An entry must have the 128 bytes that gpt_entry_to_partition_info reads. The upper
        // limits hold the whole table to 256 MiB.
        if (entry_size < 128 || entry_size > 4096 || count > k_max_gpt_entries) return false;
        // The remaining space is compared by subtraction, after the offset is known to lie within
        // the disk, so that no sum can overflow.
        if (!mul_u64(first_entry_lba, sector_size, entries_offset) || entries_offset > disk ||
            disk - entries_offset < entries_bytes)
            return false;
        if (entry_size > buffer.size()) buffer.resize(entry_size);

        if (gaps) {
            // Together these cover sectors 0 to 33, so a first partition at 2048 is preceded by a
            // gap of 2014 sectors from 34 on.
            list.push_back(structure_record(0, 1, 0xEE, sector_size, true, "protective_mbr"));
            list.push_back(structure_record(1, 1, 0xEE, sector_size, true, "gpt header"));
            list.push_back(structure_record(2, 32, 0xEE, sector_size, true, "gpt partition entries"));
        }
        static const uint8_t zero_guid[16] = {};
        std::vector<uint8_t> boot(2048);
        uint64_t at = entries_offset;
        for (uint32_t i = 0; i < count; ++i, at += entry_size) {
            if (!read_at(device, buffer.data(), entry_size, at)) return false;
            const uint8_t* entry = buffer.data();
            // An unused entry is skipped, not taken as the end, since used ones may follow it.
            if (std::memcmp(entry, zero_guid, 16) == 0) continue;
            const uint64_t first = le::u64(entry + 32), last = le::u64(entry + 40);
            // The last LBA is inclusive: 2048 to 4095 gives 2048 sectors. A reversed pair gives 0.
            const uint64_t sectors = last >= first ? last - first + 1 : 0;
            // The first test also keeps the product from overflowing, as it is reached only for
            // small counts. At 512 bytes a partition of 5 sectors is read for 2048 bytes, one of 4
            // sectors for just its first 512.
            const bool big = sectors > 2048 / sector_size || (sectors * sector_size > 2048);
            const uint32_t want = big ? 2048 : (sector_size < 2048 ? sector_size : 2048);
            partition_info record(0, 0, 0, 512);
            uint64_t boot_offset = 0;
            uint32_t got = 0;
            std::fill(boot.begin(), boot.end(), 0);
            // A boot record beyond the end of a cut image leaves the
            // partition unidentified; the rest of the table still counts.
            if (mul_u64(first, sector_size, boot_offset) && read_at(device, boot.data(), want, boot_offset, &got)) {
                gpt_entry_to_partition_info(record, entry, boot.data(), want, sector_size);
            } else {
                gpt_entry_to_partition_info(record, entry, nullptr, 0, sector_size);
                record.m_type = 0xEE;
            }
            list.push_back(record);
        }
        if (list.empty()) return false;
        if (gaps) insert_gaps(list, disk, sector_size);
        return true;
    } catch (const std::bad_alloc&) {
        // Running out of memory drops the partial list, so that it cannot be mistaken for the
        // whole table.
        list.clear();
        return false;
    }
}
