// Stretches of a disk for a raw scan: its volumes and what lies outside them.
#include "disk/disk_stretches.h"

#include <algorithm>

#include "disk/ntfs_boot_sector.h"
#include "disk/partition_info.h"
#include "disk/partition_scan.h"
#include "disk/raw_disk_io.h"
#include "util/bytes/byte_view.h"

namespace {

constexpr uint32_t sector = 512;
// The boot-sector search reads this much at a time.
constexpr uint32_t search_block = 1u << 20;

// The length in bytes of the NTFS volume whose boot sector is `s`; 0 when
// its geometry is no volume's.
uint64_t ntfs_volume_length(byte_view s) {
    ntfs_boot_geometry g;
    if (!read_ntfs_boot_geometry(s, g) || !s.equals(510, "\x55\xAA", 2)) return 0;
    const uint32_t bps = g.bytes_per_sector;
    if ((bps != 512 && bps != 1024 && bps != 2048 && bps != 4096) || g.sectors_per_cluster == 0 ||
        g.record_bytes < 512 || g.total_sectors == 0 || g.total_clusters == 0)
        return 0;
    uint64_t length = 0;
    // The backup boot sector follows the volume's sectors.
    if (__builtin_mul_overflow(g.total_sectors + 1, uint64_t(bps), &length)) return 0;
    return length;
}

uint64_t boot_volume_length(RAW_DISK_IO& device, uint64_t at) {
    uint8_t s[sector];
    uint32_t got = sector;
    if (!device.read(s, got, at, false) || got != sector) return 0;
    return ntfs_volume_length(byte_view(s, sector));
}

// The bytes per sector the NTFS boot sector at `at` gives.
uint64_t boot_sector_bytes(RAW_DISK_IO& device, uint64_t at) {
    uint8_t s[sector];
    uint32_t got = sector;
    ntfs_boot_geometry g;
    if (!device.read(s, got, at, false) || got != sector || !read_ntfs_boot_geometry(byte_view(s, sector), g))
        return sector;
    return g.bytes_per_sector;
}

// Whether the NTFS boot sector at `at` belongs to a volume that begins at
// `start`: its $MFT's first record lies where the sector places it, counted
// from there. A backup boot sector (the volume's last sector) places it
// counted from the volume's start, not from itself.
bool volume_begins_at(RAW_DISK_IO& device, uint64_t at, uint64_t start) {
    uint8_t s[sector];
    uint32_t got = sector;
    ntfs_boot_geometry g;
    if (!device.read(s, got, at, false) || got != sector || !read_ntfs_boot_geometry(byte_view(s, sector), g))
        return false;
    uint64_t mft = 0;
    if (__builtin_mul_overflow(g.mft_lcn, g.cluster_bytes, &mft) || __builtin_add_overflow(mft, start, &mft))
        return false;
    got = sector;
    return device.read(s, got, mft, false) && got == sector && byte_view(s, sector).equals(0, "FILE", 4);
}

// Sectors past a partition's first in which its volume's boot sector is
// looked for when the first holds none: a table entry may begin a sector
// or a few before its volume.
constexpr uint64_t partition_lead_sectors = 8;

// Where the NTFS volume of a partition that begins at `start` (and ends
// at `end`) begins: at its first sector when a boot sector there places
// the volume's $MFT, else at the first of the next few sectors whose boot
// sector does; `start` when none does.
uint64_t partition_volume_start(RAW_DISK_IO& device, uint64_t start, uint64_t end) {
    if (boot_volume_length(device, start) != 0 && volume_begins_at(device, start, start)) return start;
    for (uint64_t k = 1; k < partition_lead_sectors && end - start > k * sector; ++k) {
        const uint64_t at = start + k * sector;
        if (boot_volume_length(device, at) != 0 && volume_begins_at(device, at, at)) return at;
    }
    return start;
}

// The partitions of the device's table, as byte stretches in order, cut to
// the device and to each other; empty without a table.
std::vector<disk_stretch> table_volumes(RAW_DISK_IO& device, uint64_t size) {
    std::vector<disk_stretch> out;
    partition_list list;
    if (!scan_mbr_partitions(device, list, false, false)) return out;
    for (const partition_info& p : list) {
        if (p.m_num_sectors == 0 || (!p.m_from_gpt && is_extended_partition_type(uint8_t(p.m_type)))) continue;
        uint64_t start = 0;
        uint64_t bytes = 0;
        if (__builtin_mul_overflow(p.m_start_sector, uint64_t(p.m_sector_size), &start) ||
            __builtin_mul_overflow(p.m_num_sectors, uint64_t(p.m_sector_size), &bytes) || start >= size)
            continue;
        disk_stretch s;
        s.start = start;
        s.end = bytes > size - start ? size : start + bytes;
        s.volume = true;
        out.push_back(s);
    }
    std::sort(out.begin(), out.end(), [](const disk_stretch& a, const disk_stretch& b) { return a.start < b.start; });
    // A partition that overlaps the one before it keeps only its own bytes.
    std::vector<disk_stretch> apart;
    for (disk_stretch s : out) {
        if (!apart.empty() && s.start < apart.back().end) s.start = apart.back().end;
        if (s.start < s.end) apart.push_back(s);
    }
    return apart;
}

// The NTFS volumes whose boot sectors lie on a device without a table, each
// found past the end of the one before it.
std::vector<disk_stretch> boot_sector_volumes(RAW_DISK_IO& device, uint64_t size) {
    std::vector<disk_stretch> out;
    uint64_t from = 0;
    uint64_t at = 0;
    uint64_t length = 0;
    while (from < size && find_ntfs_boot_sector(device, from, at, length)) {
        // A volume whose boot sector is gone (a wiped disk start) still
        // has its backup, its last sector: found first, it is that
        // volume's end, not the start of one (the next volume may begin
        // right behind it).
        const uint64_t back = length - boot_sector_bytes(device, at);
        if (!volume_begins_at(device, at, at) && at >= back && at - back >= from &&
            volume_begins_at(device, at, at - back)) {
            at -= back;
        }
        disk_stretch s;
        s.start = at;
        s.end = length > size - at ? size : at + length;
        s.volume = true;
        out.push_back(s);
        from = s.end;
    }
    return out;
}

}  // namespace

bool find_ntfs_boot_sector(RAW_DISK_IO& device, uint64_t from, uint64_t& at, uint64_t& length) {
    at = 0;
    length = 0;
    const uint64_t size = device.disk_size();
    std::vector<uint8_t> block(search_block);
    for (uint64_t p = (from + sector - 1) / sector * sector; p < size; p += search_block) {
        uint32_t got = uint32_t(std::min<uint64_t>(search_block, size - p));
        if (!device.read(block.data(), got, p, false) || got < sector) return false;
        for (uint32_t in = 0; in + sector <= got; in += sector) {
            if (block[in + 3] != 'N' || block[in + 4] != 'T') continue;
            const uint64_t n = ntfs_volume_length(byte_view(block.data() + in, sector));
            if (n == 0) continue;
            at = p + in;
            length = n;
            return true;
        }
    }
    return false;
}

std::vector<disk_stretch> disk_stretches(RAW_DISK_IO& device) {
    std::vector<disk_stretch> out;
    if (!device.opened) return out;
    const uint64_t size = device.disk_size();
    if (size < sector) return out;
    // A bare NTFS volume has no table, whatever its sector 0 looks like to
    // the table reader.
    std::vector<disk_stretch> volumes;
    if (boot_volume_length(device, 0) == 0) volumes = table_volumes(device, size);
    if (volumes.empty()) volumes = boot_sector_volumes(device, size);
    // One volume from the first byte on is the image of a volume: scanned
    // whole, whatever bytes follow it.
    if (volumes.empty() || (volumes.size() == 1 && volumes[0].start == 0)) return out;
    for (disk_stretch& v : volumes) {
        // The volume's records lie on its own grid: its stretch begins
        // with its boot sector, the sectors before it go with the gap.
        v.start = partition_volume_start(device, v.start, v.end);
        v.ntfs = boot_volume_length(device, v.start) != 0;
    }
    // The bytes around and between the volumes, apart from all of them.
    uint64_t at = 0;
    for (const disk_stretch& v : volumes) {
        if (v.start > at) out.push_back({at, v.start, false, false});
        out.push_back(v);
        at = v.end;
    }
    if (at < size) out.push_back({at, size, false, false});
    return out;
}
