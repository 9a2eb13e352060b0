/*
 * Collects facts about drives into drive_stats records, prints them, and translates paths between
 * device, volume-GUID, drive-letter and mount-point forms. The scans open each device read-side,
 * take its partition list and size, and for disks also the tables at its start; a device that does
 * not open is skipped. The path functions look a key up in one of the indexes of all_partitions,
 * which yields a position in m_partitions, and join that partition's mount point or volume path
 * with the rest of the path. They depend on those indexes having been filled beforehand and answer
 * false when a key is not found.
 */
#include "disk/drives.h"

#include <cstring>
#include <iomanip>
#include <new>

#include "disk/ntfs_volume_select.h"
#include "disk/partition_scan.h"
#include "disk/raw_disk_io.h"
#include "disk/structure_dumps.h"
#include "frame/options/cmd_params.h"
#include "platform/platform.h"
#include "util/text/case_trim.h"
#include "util/text/number_parse.h"
#include "util/text/number_text.h"
#include "util/text/paths.h"
#include "util/text/utf16_text.h"
#include "util/text/uni.h"
#include "util/bytes/le_read.h"

namespace {

// Bounds both the drive numbers tried (0 to 19) and the number of candidate paths scan_dev_disks
// collects.
constexpr uint32_t k_max_drives = 20;
// A partition claiming larger sectors than this does not enlarge the read buffer in scan_drives,
// so a bad sector size cannot cause a huge allocation.
constexpr uint32_t k_boot_read_limit = 16384;

// The holder owns the device; the returned pointer is borrowed and lasts only as long as the
// holder keeps it. On failure the result is null, though the holder still has the unopened object.
RAW_DISK_IO* open_physical(std::unique_ptr<RAW_DISK_IO>& holder, uint32_t n) {
    holder = std::make_unique<RAW_DISK_IO>(int32_t(n), false, false, 0, 0, RAW_DISK_IO::kind_physical);
    return holder->opened ? holder.get() : nullptr;
}

// Steps shared by the two scans of physical drives: partitions, drive facts
// and the tables at the start.
bool load_physical_drive(drive_stats& drive, uint32_t n, bool lenient, bool gaps) {
    // Must come first: read_drive_tables takes an already set m_gpt_disk as a reason to look for a
    // GPT header, so a value left from another drive would mislead it.
    drive.clear();
    std::unique_ptr<RAW_DISK_IO> holder;
    RAW_DISK_IO* device = open_physical(holder, n);
    if (!device) return false;
    // The result is ignored on purpose of the return rule: once the device opens, a disk without a
    // partition table still counts as loaded, with an empty list.
    scan_mbr_partitions(*device, drive.m_partitions, lenient, gaps);
    drive.m_drive_type = "disk";
    drive.m_drive_num = uint16_t(n);
    drive.m_disk_size = device->disk_size();
    drive.m_media_type = device->geometry.media_type;
    drive.m_bytes_per_sector = device->bytes_per_sector();
    read_drive_tables(drive, *device);
    return true;
}

// Appends a record for each path that opens, so callers clear the list first. need_facts also
// drops devices for which fill_drive_stats answers false; without it they are kept with whatever
// was filled in.
bool scan_paths(std::vector<drive_stats>& drives, const std::vector<std::string>& candidates, bool need_facts) {
    for (const auto& path : candidates) {
        drive_stats drive;
        RAW_DISK_IO device(path, false, false, RAW_DISK_IO::kind_file);
        if (!device.opened) continue;
        const bool facts = fill_drive_stats(drive, device, 0xFFFFFFFFu, "disk");
        if (need_facts && !facts) continue;
        if (!drive.m_partitions.empty() && drive.m_partitions.front().m_from_gpt) drive.m_gpt_disk = 1;
        // Set after fill_drive_stats, so these two values stand whatever that call stored.
        drive.m_drive_type = "disk";
        drive.m_device_path = path;
        drives.push_back(drive);
    }
    return !drives.empty();
}

// Compares the eight bytes at offsets 3 to 10 of a boot sector, hence the need for at least 11
// bytes read. The tag must be at least eight characters long. A failed or shorter read answers
// false.
bool oem_at(RAW_DISK_IO& device, uint64_t offset, const char* tag) {
    if (!device.opened) return false;
    uint8_t bytes[36];
    uint32_t n = sizeof bytes;
    return device.read(bytes, n, offset, false) && n >= 11 && std::memcmp(bytes + 3, tag, 8) == 0;
}

// Width applies to this text only, but left alignment and the space fill stay on the stream.
// Numbers printed after a label therefore set std::right and their own fill again.
void label(std::ostream& os, const char* text) { os << std::left << std::setfill(' ') << std::setw(22) << text; }

// Built on first use and then shared. It is lower case because it is searched for in lower-cased
// paths; the same holds for the two device prefixes below.
const std::string& guid_prefix() {
    static const std::string p = [] {
        std::string s = "\\volume{";
        return to_lower(s);
    }();
    return p;
}
const std::string& device_prefix() {
    static const std::string p = [] {
        std::string s = "\\device\\harddiskvolume";
        return to_lower(s);
    }();
    return p;
}
const std::string& slashed_device_prefix() {
    static const std::string p = [] {
        std::string s = "/device/harddiskvolume";
        return to_lower(s);
    }();
    return p;
}

// The text before the last '/', or the whole path when there is none or the
// only one stands at index 0.
std::string directory_part(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return path;
    return path.substr(0, slash);
}

// Guards against an index entry that points past the partition list, answering null instead.
const partition_info* at_position(const all_partitions& all, uint32_t position) {
    return position < all.m_partitions.size() ? &all.m_partitions[position] : nullptr;
}

// The partition named by the volume key of a volume-GUID path, and the rest
// of the path from its first '/' after the prefix.
const partition_info* resolve_guid_path(const all_partitions& all, const std::string& path, std::string& rest) {
    // Only a lower-cased copy is used for the prefix test. The key and the rest are cut from path
    // itself, so the rest keeps its case and, unlike this copy, its last component.
    std::string lower = directory_part(path);
    to_lower(lower);
    const std::string& prefix = guid_prefix();
    if (lower.find(prefix) == std::string::npos) return nullptr;
    // The search starts at the prefix's length counted from the start of the path, not from where
    // the prefix was found.
    const size_t dash = path.find('-', prefix.size());
    if (dash == std::string::npos) return nullptr;
    uint32_t key = 0;
    // The eight characters after the first dash are read as hexadecimal. If they do not parse, key
    // 0 is still looked up.
    if (!parse_uint("0x" + path.substr(dash + 1, 8), key)) key = 0;
    const auto it = all.m_volume_key_index.find(key);
    if (it == all.m_volume_key_index.end()) return nullptr;
    const size_t slash = path.find('/', prefix.size());
    rest = slash == std::string::npos ? std::string() : path.substr(slash);
    return at_position(all, it->second);
}

// Swaps the device name at the start of dir for its partition's mount point. With the slashed
// prefix, "/device/harddiskvolume3/users" has its next '/' at index 23, so the key is
// "/device/harddiskvolume3" and "/users" is appended to the mount point. Callers have already cut
// the last component off dir.
bool resolve_device_path(const all_partitions& all, std::string& out, const std::string& dir,
                         const std::string& prefix) {
    std::string lower = dir;
    to_lower(lower);
    if (lower.find(prefix) == std::string::npos) return false;
    const size_t slash = lower.find('/', prefix.size());
    // A dir that ends with the device name has no further '/' and is refused.
    if (slash == std::string::npos) return false;
    // The key is everything before that slash, in lower case, so m_device_index must hold its keys
    // in the same case and with the same kind of separators.
    const auto it = all.m_device_index.find(lower.substr(0, slash));
    if (it == all.m_device_index.end()) return false;
    const partition_info* p = at_position(all, it->second);
    if (!p) return false;
    // The slash was found in the lower-cased copy but is applied to dir to keep the original case;
    // this needs to_lower to preserve the length.
    out = p->m_mount_point + dir.substr(slash);
    return true;
}

// Multiplies by 37 and adds each unit's low byte, then its high byte, wrapping at 32 bits and
// stopping at a zero unit. Bytes are taken as signed, so 0xE9 adds -23. Empty text gives 314159;
// "A" gives 314159 * 37 + 65 = 11623948, then * 37 + 0 = 430086076. Changing a step changes every
// id volume_path_id returns.
uint32_t utf16_hash(const std::string& text) {
    std::vector<uint16_t> units;
    wstring_to_utf16(units, uni::to_wide(text));
    uint32_t h = 314159;
    for (uint16_t u : units) {
        if (u == 0) break;
        h = h * 37 + uint32_t(int32_t(int8_t(u & 0xFF)));
        h = h * 37 + uint32_t(int32_t(int8_t(u >> 8)));
    }
    return h;
}

}  // namespace

void drive_stats::clear() {
    m_drive_type = "<unk>";
    // Stands for no drive number; list_drive leaves its number line out when it finds this value.
    m_drive_num = 0xFFFF;
    m_device_path.clear();
    m_disk_size = 0;
    m_media_type = 0;
    m_bytes_per_sector = 0;
    m_partitions.clear();
    m_first_sectors.clear();
    m_disk_guid.clear();
    m_mbr_present = 0;
    m_gpt_disk = 0;
    m_spare = 0;
    m_disk_signature = 0;
    std::memset(m_gpt_header, 0, sizeof m_gpt_header);
    m_gpt_entries.clear();
}

void all_partitions::clear() {
    m_partitions.clear();
    m_device_index.clear();
    m_other_index.clear();
    m_volume_key_index.clear();
    m_letter_index.clear();
    m_loaded = 0;
}

bool all_partitions::check_loaded() {
    if (m_loaded) return true;
    clear();
    return m_loaded != 0;
}

bool scan_dev_disks(std::vector<drive_stats>& drives) {
    drives.clear();
    std::vector<std::string> candidates;
    for (const auto& path : platform::whole_disk_paths()) {
        // The limit counts paths that could be examined, so entries that fail stat_path do not use
        // it up.
        if (candidates.size() >= k_max_drives) break;
        platform::file_facts facts;
        if (platform::stat_path(path, facts)) candidates.push_back(path);
    }
    return scan_paths(drives, candidates, false);
}

// Tries drive numbers instead of a listed set of paths, and passes need_facts, so a device that
// opens but yields no facts is left out, unlike in scan_dev_disks.
bool scan_dev_sd(std::vector<drive_stats>& drives) {
    drives.clear();
    std::vector<std::string> candidates;
    for (uint32_t n = 0; n < k_max_drives; ++n) {
        const std::string path = platform::physical_drive_path(n);
        platform::file_facts facts;
        if (!path.empty() && platform::stat_path(path, facts)) candidates.push_back(path);
    }
    return scan_paths(drives, candidates, true);
}

// Adds to the list without clearing it, so the answer is also true when nothing was found but the
// list already had entries.
bool scan_cdroms(std::vector<drive_stats>& drives) {
    for (uint32_t n = 0; n < k_max_drives; ++n) {
        RAW_DISK_IO device(int32_t(n), false, false, 0, 0, RAW_DISK_IO::kind_optical);
        if (!device.opened) continue;
        drive_stats drive;
        drive.m_drive_type = "cdrom";
        drive.m_drive_num = uint16_t(n);
        drive.m_disk_size = device.disk_size();
        drive.m_media_type = device.geometry.media_type;
        drive.m_bytes_per_sector = device.bytes_per_sector();
        std::vector<uint8_t> sector(512, 0xCC);
        uint32_t got = 512;
        if (device.read(sector.data(), got, 0, false)) {
            drive.m_first_sectors.assign(sector.begin(), sector.begin() + got);
            // The full 512 bytes are required because after a short read the last two bytes would
            // be the 0xCC filler.
            if (got == 512 && sector[510] == 0x55 && sector[511] == 0xAA) drive.m_mbr_present = 1;
        }
        drives.push_back(drive);
    }
    return !drives.empty();
}

// Appends one physical drive, with the boot record of each partition that can be read. An
// unopenable drive or a number of 20 or more answers false and leaves the list alone.
bool scan_drives(std::vector<drive_stats>& drives, uint32_t n, uint8_t lenient) {
    drive_stats drive;
    if (n >= k_max_drives || !load_physical_drive(drive, n, lenient != 0, false)) return false;
    std::unique_ptr<RAW_DISK_IO> holder;
    // load_physical_drive closes its device on return, so it is opened again here. If this second
    // open fails, the drive is still added, without boot records.
    RAW_DISK_IO* device = open_physical(holder, n);
    if (device) {
        // Each partition is read in its own sector size, which may differ
        // from the drive's (a table of 4096-byte sectors in an image).
        std::vector<uint8_t> buffer(512);
        for (auto& p : drive.m_partitions) {
            // The buffer only grows: after a partition with 4096-byte sectors, a later one with
            // 512-byte sectors is also read 4096 bytes at a time.
            if (p.m_sector_size > buffer.size() && p.m_sector_size <= k_boot_read_limit) buffer.resize(p.m_sector_size);
            uint64_t offset = 0;
            // A start whose byte offset does not fit 64 bits skips this partition only; the others
            // are still read.
            if (__builtin_mul_overflow(p.m_start_sector, uint64_t(p.m_sector_size), &offset)) continue;
            uint32_t got = uint32_t(buffer.size());
            // The buffer is shared by all partitions, so it is zeroed to keep one partition's
            // bytes from showing up behind a short read of the next.
            std::fill(buffer.begin(), buffer.end(), 0);
            if (!device->read(buffer.data(), got, offset, false)) continue;
            identify_volume_format(p, buffer.data(), got, 512);
            p.m_boot_record.insert(p.m_boot_record.end(), buffer.begin(), buffer.begin() + got);
        }
    }
    drives.push_back(drive);
    return !drives.empty();
}

bool scan_drives_windows(std::vector<drive_stats>& drives, uint8_t lenient, uint8_t gaps) {
    drives.clear();
    for (uint32_t n = 0; n < k_max_drives; ++n) {
        drive_stats drive;
        if (load_physical_drive(drive, n, lenient != 0, gaps != 0)) drives.push_back(drive);
    }
    return !drives.empty();
}

// Fills the signature, the MBR and GPT flags and the GPT header and entries from the device. False
// means only that the device is not open or memory ran out; a failed read or absent table answers
// true, with the fields found so far kept.
bool read_drive_tables(drive_stats& drive, RAW_DISK_IO& device) {
    if (!device.opened) return false;
    try {
        std::vector<uint8_t> buffer(16384, 0xCC);
        uint32_t got = 16384;
        if (!device.read(buffer.data(), got, 0, false)) return true;
        drive.m_first_sectors.assign(buffer.begin(), buffer.begin() + got);
        // Only bytes really read count; the filler says nothing of the disk.
        if (got >= 444) drive.m_disk_signature = le::u32(buffer.data() + 440);
        if (got >= 512 && buffer[510] == 0x55 && buffer[511] == 0xAA) drive.m_mbr_present = 1;
        bool protective = false;
        // These are the type bytes of the four MBR entries: the table begins at 446, entries are
        // 16 bytes long and the type lies 4 bytes in, so 446 + 4 = 450, then 466 and so on. Type
        // 0xEE marks a protective MBR.
        if (got >= 512)
            for (uint32_t at : {450u, 466u, 482u, 498u})
                if (buffer[at] == 0xEE) protective = true;
        // Set before the header is looked for, so the flag stays even if no header turns up.
        if (protective) drive.m_gpt_disk = 1;
        if (!protective && !drive.m_gpt_disk) return true;
        // The header and its entry array lie where the partition scan finds
        // them, so that disks with larger sectors read the same here.
        uint32_t sector_size = 0;
        // On success the buffer begins with the header and sector_size is the unit its sector
        // numbers count in.
        if (!find_gpt_header(device, buffer, sector_size)) return true;
        std::memcpy(drive.m_gpt_header, buffer.data(), sizeof drive.m_gpt_header);
        // In a GPT header the disk GUID takes bytes 56 to 71, and the starting sector of the entry
        // array follows at 72.
        drive.m_disk_guid.assign(drive.m_gpt_header + 56, drive.m_gpt_header + 72);
        uint64_t entries_at = 0;
        // Sector 2 gives byte 1024 with 512-byte sectors but 8192 with 4096-byte ones. A product
        // that overflows ends the work with the header kept and no entries.
        if (__builtin_mul_overflow(le::u64(drive.m_gpt_header + 72), uint64_t(sector_size), &entries_at))
            return true;
        buffer.assign(65536, 0xCC);
        got = 65536;
        if (!device.read(buffer.data(), got, entries_at, false)) return true;
        static const uint8_t zero_guid[16] = {};
        // 512 slots of 128 bytes fill the 65536-byte buffer exactly. After a short read only
        // complete slots count: 16384 bytes give 128.
        for (uint32_t k = 0; k < 512 && (k + 1) * 128 <= got; ++k) {
            const uint8_t* slot = buffer.data() + k * 128;
            // A slot with a zero type GUID is unused; later slots may still be in use, so the loop
            // goes on.
            if (std::memcmp(slot, zero_guid, 16) == 0) continue;
            GPT_PARTITION_ENTRY entry;
            std::memcpy(&entry, slot, sizeof entry);
            // Keyed by the entry's byte offset on the device, which keeps the slot's place even
            // though unused ones are left out.
            drive.m_gpt_entries.emplace(entries_at + 128ull * k, entry);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool is_bitlocker_at(RAW_DISK_IO& device, uint64_t offset) { return oem_at(device, offset, "-FVE-FS-"); }
// The name is padded with spaces to the eight bytes oem_at compares.
bool is_ntfs_at(RAW_DISK_IO& device, uint64_t offset) { return oem_at(device, offset, "NTFS    "); }

void list_drive(const drive_stats& d, std::ostream& os) {
    label(os, "drive type:");
    os << d.m_drive_type << std::endl;
    if (d.m_drive_num != 0xFFFF) {
        label(os, "drive num:");
        os << std::dec << d.m_drive_num << std::endl;
    }
    label(os, "drive size:");
    os << "0x" << std::right << std::hex << std::setfill('0') << std::setw(16) << d.m_disk_size << ", [" << std::dec
       << d.m_disk_size << "]" << std::endl;
    label(os, "drive signature:");
    // Each half is padded to two digits only, so 0x00051234 prints as "05-1234", unlike the
    // four-digit form of the drive report.
    os << std::right << std::hex << std::setfill('0') << std::setw(2) << (d.m_disk_signature >> 16) << "-"
       << std::setw(2) << (d.m_disk_signature & 0xFFFF) << std::endl;
    // The signed test leaves out zero and also values with the top bit set.
    if (int32_t(d.m_media_type) > 0) {
        label(os, "media type:");
        media_type_text(os, d.m_media_type, true) << std::endl;
    }
    if (!d.m_partitions.empty()) {
        label(os, "Available partitions:");
        os << std::dec << d.m_partitions.size() << std::endl;
        for (const auto& p : d.m_partitions) print_partition_line(p, os, int32_t(d.m_bytes_per_sector), true);
    }
    label(os, "MBR present:");
    os << (d.m_mbr_present ? "true" : "false") << std::endl;
}

// Prints number and media type unconditionally, so a drive without a number shows 65535 here where
// list_drive omits the line.
void list_drive_partitions(const drive_stats& d, std::ostream& os, cmd_params& options) {
    os << "drive type:           " << d.m_drive_type << std::endl;
    os << "drive num:            " << std::dec << d.m_drive_num << std::endl;
    os << "drive size:           0x" << std::right << std::hex << std::setfill('0') << std::setw(16) << d.m_disk_size
       << ", [" << std::dec << d.m_disk_size << "]" << std::endl;
    os << "disk signature:       " << std::hex << (d.m_disk_signature >> 16) << "-" << (d.m_disk_signature & 0xFFFF)
       << std::endl;
    os << "media type:           ";
    media_type_text(os, d.m_media_type, true) << std::endl;
    if (!d.m_partitions.empty()) {
        os << "Partitions: " << std::endl;
        for (const auto& p : d.m_partitions) print_partition_row(p, os, options);
    }
}

bool to_mount_point_path(all_partitions& all, std::string& out, const std::string& path) {
    out.clear();
    if (path.empty()) return false;
    std::string rest;
    std::string lower = directory_part(path);
    to_lower(lower);
    // A path with the volume prefix is settled here: if its key is unknown the answer is false,
    // and the device form is not tried.
    if (lower.find(guid_prefix()) != std::string::npos) {
        const partition_info* p = resolve_guid_path(all, path, rest);
        if (!p) return false;
        out = p->m_mount_point + rest;
        return true;
    }
    return resolve_device_path(all, out, directory_part(path), device_prefix());
}

bool to_mount_point_path_slashed(all_partitions& all, std::string& out, const std::string& path) {
    out.clear();
    if (path.empty()) return false;
    const size_t slash = path.rfind('/');
    // A '/' at index 0 gives an empty directory here, which matches no prefix, whereas
    // directory_part would return the whole path.
    const std::string dir = slash == std::string::npos ? path : path.substr(0, slash);
    return resolve_device_path(all, out, dir, slashed_device_prefix());
}

bool guid_path_to_volume_path(all_partitions& all, std::string& out, const std::string& path) {
    out.clear();
    if (path.empty()) return false;
    std::string rest;
    const partition_info* p = resolve_guid_path(all, path, rest);
    if (!p) return false;
    out = p->m_volume_path + rest;
    return true;
}

// After environment variables are expanded, "C:/a/b" gives the key "c:", and "/a/b" is put behind
// the volume path. The keys of m_letter_index thus include the colon and are lower case.
bool drive_letter_path_to_volume_path(all_partitions& all, std::string& out, const std::string& path) {
    out.clear();
    if (path.empty()) return false;
    const std::string expanded = expand_env_vars(path, false);
    const size_t colon = expanded.find(':');
    if (colon == std::string::npos) return false;
    std::string key = expanded.substr(0, 2);
    to_lower(key);
    const auto it = all.m_letter_index.find(key);
    if (it == all.m_letter_index.end()) return false;
    const partition_info* p = at_position(all, it->second);
    if (!p) return false;
    out = p->m_volume_path + expanded.substr(colon + 1);
    return true;
}

// Hashes a path into an id that does not depend on its letter case, or on whether it was given in
// GUID, drive-letter or volume form when the indexes can resolve it. An empty path gives 0.
int32_t volume_path_id(all_partitions& all, const std::string& path, const std::string& extra) {
    if (path.empty()) return 0;
    // Empties the indexes of an unloaded table, so both conversions below find nothing and the
    // path is hashed as given.
    if (!all.m_loaded) all.clear();
    std::string name;
    // The drive-letter form is tried only after the GUID form fails. Each call clears name first,
    // so a failed attempt leaves nothing behind.
    if (!guid_path_to_volume_path(all, name, path) && !drive_letter_path_to_volume_path(all, name, path)) name = path;
    to_upper(name);
    uint32_t h = utf16_hash(name);
    // extra is hashed in its own case and added with 32-bit wraparound. Empty text is left out
    // because its hash is 314159, not 0, and would shift the id.
    if (!extra.empty()) h += utf16_hash(extra);
    return int32_t(h);
}
