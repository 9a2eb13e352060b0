/*
 * Finds the byte offset at which an NTFS volume starts on a disk that may carry a partition table.
 * The entry points open a drive, an image or a VMware chain, or take a memory buffer, and obtain a
 * partition list, first strictly and then leniently, with a check for a bare NTFS volume at byte 0
 * in between. One shared pass over that list either judges the requested offset or collects the
 * partitions into a map, writing diagnostics to the caller's stream. Simpler functions return just
 * the NTFS offsets without text, and one fills the statistics record of a drive.
 */
#include "disk/ntfs_volume_select.h"

#include <cstring>
#include <vector>

#include "disk/drives.h"
#include "disk/partition_scan.h"
#include "disk/raw_disk_io.h"
#include "disk/structure_dumps.h"
#include "frame/options/args.h"
#include "util/text/uni.h"
#include "util/bytes/le_read.h"

namespace {

// The name of m_type decides, not m_format. identify_volume_format stores type 7 for NTFS,
// BitLocker and exFAT alike, so the three get the same answer here.
bool counts_as_ntfs(const partition_info& p) {
    return get_partition_type_name(p.m_type).find("ntfs") != std::string::npos;
}

uint64_t byte_offset(const partition_info& p) { return p.m_start_sector * p.m_sector_size; }

// End of the partition in bytes, or the largest value when it leaves 64 bits.
uint64_t byte_end(const partition_info& p) {
    uint64_t sectors = 0, end = 0;
    // Either step can leave 64 bits, so both are checked. The largest value then fails the size
    // comparison in decide, and such a partition is accepted only with short_image.
    if (__builtin_add_overflow(p.m_start_sector, p.m_num_sectors, &sectors) ||
        __builtin_mul_overflow(sectors, uint64_t(p.m_sector_size), &end))
        return ~0ull;
    return end;
}

// Reads bytes 3 to 10, so the caller must hold at least 11.
bool is_ntfs_oem(const uint8_t* bytes) { return std::memcmp(bytes + 3, "NTFS    ", 8) == 0; }

// Wording that differs between the device and buffer forms, down to full stops and trailing
// spaces. decide writes none_in_list, while the scan before it writes the other two messages;
// bracketed_type picks how a wrong partition type is printed.
struct selection_texts {
    const char* questionable;
    const char* none_after_lenient;
    const char* none_in_list;
    bool bracketed_type;
};

const selection_texts k_device_texts = {"disk is corrupted, partition info questionable",
                                        "couldn't find any partitions on disk",
                                        "couldn't find any partitions on disk.", true};
const selection_texts k_buffer_texts = {"image corrupted, partition info questionable",
                                        "couldn't find any partitions on disk ",
                                        "couldn't find any partitions on disk ", false};

// The passes over a partition list shared by the device and buffer forms.
bool decide(std::ostream& os, const partition_list& list, uint64_t size, uint8_t& ntfs_found, uint64_t& offset,
            bool short_image, const selection_texts& texts, std::map<uint64_t, std::string>* volumes) {
    if (list.empty()) {
        os << texts.none_in_list << std::endl;
        return false;
    }
    uint64_t suggested = 0;
    for (const auto& p : list) {
        const uint64_t x = byte_offset(p);
        const bool ntfs = counts_as_ntfs(p);
        // A null map means that one offset is being judged. With a map the offset is neither
        // compared nor changed, and the loop runs over the whole list.
        if (!volumes && x == offset) {
            if (ntfs) {
                ntfs_found = 1;
                // The end is start plus length, so a partition that begins inside a truncated
                // image still fails here unless short_image is set.
                if (byte_end(p) <= size || short_image) return true;
                os << "volume offset 0x" << std::hex << offset
                   << " is a NTFS partition, however image size does not encapsulate entire volume" << std::endl;
                return false;
            }
            os << "volume offset selected 0x" << std::hex << offset << " is not a NTFS partition, but ";
            if (texts.bracketed_type)
                os << "[" << get_partition_type_name(p.m_type) << "]";
            else
                os << "a " << get_partition_type_name(p.m_type);
            os << std::endl;
            // Leaves the search but not the function: the listing still follows, with a suggestion
            // drawn from the NTFS partitions met so far.
            break;
        }
        if (ntfs) {
            ntfs_found = 1;
            if (volumes) volumes->emplace(x, get_partition_type_name(p.m_type));
            // Overwritten at each NTFS partition, so the last one met becomes the suggestion.
            suggested = x;
            if (x > size) os << "volume offset 0x" << std::hex << x << " is not within image bounds" << std::endl;
        }
    }
    os << std::endl;
    for (const auto& p : list) {
        const uint64_t x = byte_offset(p);
        // emplace keeps an existing key, so an NTFS name entered by the first loop survives
        // another partition that starts at the same offset.
        if (volumes) volumes->emplace(x, get_partition_type_name(p.m_type));
        os << "volume offset [ 0x" << std::hex << x << " ] : " << get_partition_type_name(p.m_type) << std::endl;
    }
    os << std::endl;
    if (suggested != 0) {
        // The suggestion is stored although the answer is false, so that the caller can try again
        // with it. For example, a request for offset 0 on a disk whose NTFS partition starts at
        // sector 2048 of 512 bytes is refused and comes back as 0x100000.
        if (!volumes) offset = suggested;
        os << "use option [-offset 0x" << std::hex << suggested << "]" << std::endl;
    } else {
        os << "prob detecting ntfs partition" << std::endl;
    }
    // Without a map, reaching this point is a refusal even when an NTFS partition was seen,
    // because acceptance happens inside the first loop.
    return volumes ? ntfs_found != 0 : false;
}

// Scans the device, first strictly, then leniently. Answers 1 for a list,
// 2 for an NTFS volume at byte 0, 0 when nothing was found (text written).
int scan_for_selection(std::ostream& os, RAW_DISK_IO& device, partition_list& list) {
    if (scan_mbr_partitions(device, list, false, false)) return 1;
    uint8_t head[36];
    uint32_t n = sizeof head;
    // This check stands before the lenient scan so that a bare volume is reported as one, without
    // the warning about a questionable disk. The test on n makes sure that bytes 3 to 10 were
    // delivered.
    if (device.read(head, n, 0, false) && n >= 11 && is_ntfs_oem(head)) return 2;
    if (!scan_mbr_partitions(device, list, true, false)) {
        os << k_device_texts.none_after_lenient << std::endl;
        return 0;
    }
    os << k_device_texts.questionable << std::endl;
    return 1;
}

// Common body of the image forms, which differ only in the kind handed to the device.
bool select_in_path(std::ostream& os, const std::wstring& path, uint64_t& offset, uint8_t& ntfs_found,
                    bool short_image, uint32_t kind) {
    ntfs_found = 0;
    if (path.empty()) return false;
    RAW_DISK_IO device(path, false, false, kind);
    if (!device.opened) {
        os << "invalid image: " << uni::to_utf8(path) << std::endl;
        return false;
    }
    return select_ntfs_volume(os, ntfs_found, offset, device, short_image);
}

// Uses the strict scan only and writes no messages. Offsets are appended, so the callers clear the
// vector first.
bool ntfs_offsets(RAW_DISK_IO& device, std::vector<int64_t>& offsets) {
    partition_list list;
    if (!device.opened || !scan_mbr_partitions(device, list, false, false)) return false;
    for (const auto& p : list)
        if (counts_as_ntfs(p)) offsets.push_back(int64_t(byte_offset(p)));
    return !offsets.empty();
}

}  // namespace

bool select_ntfs_volume(std::ostream& os, uint8_t& ntfs_found, uint64_t& offset, RAW_DISK_IO& device,
                        bool short_image) {
    ntfs_found = 0;
    if (!device.opened) return false;
    const uint64_t size = device.disk_size();
    // An offset equal to the size passes this test and goes on to the scan.
    if (offset > size) {
        os << "volume offset 0x" << std::hex << offset << " is not within image bounds" << std::endl;
        return false;
    }
    partition_list list;
    switch (scan_for_selection(os, device, list)) {
    case 0:
        return false;
    case 2:
        ntfs_found = 1;
        // The volume was recognised at byte 0, so whatever offset was requested is replaced.
        offset = 0;
        return true;
    default:
        break;
    }
    return decide(os, list, size, ntfs_found, offset, short_image, k_device_texts, nullptr);
}

bool select_ntfs_volume_on_drive(std::ostream& os, uint32_t drive, uint64_t& offset, uint8_t& ntfs_found,
                                 bool short_image) {
    ntfs_found = 0;
    // A number above 0x7FFFFFFF does not fit the signed parameter and is passed as -1, while the
    // message below still prints the number asked for.
    RAW_DISK_IO device(int32_t(drive > 0x7FFFFFFF ? -1 : int32_t(drive)), false, false, 0, 0,
                       RAW_DISK_IO::kind_physical);
    if (!device.opened) {
        // std::dec is set because the selection messages switch the caller's stream to hex and
        // leave it so.
        os << "problems accessing physical disk #" << std::dec << drive << ", aborting " << std::endl;
        return false;
    }
    return select_ntfs_volume(os, ntfs_found, offset, device, short_image);
}

bool select_ntfs_volume_in_image(std::ostream& os, const std::wstring& path, uint64_t& offset,
                                 uint8_t& ntfs_found, bool short_image) {
    return select_in_path(os, path, offset, ntfs_found, short_image, RAW_DISK_IO::kind_file);
}

bool select_ntfs_volume_in_image(std::ostream& os, const std::string& path, uint64_t& offset,
                                 uint8_t& ntfs_found, bool short_image) {
    return select_ntfs_volume_in_image(os, uni::to_wide(path), offset, ntfs_found, short_image);
}

// Opens the image for this question alone and writes no text. The lenient scan runs only when the
// strict one fails.
bool image_holds_partitions(const std::wstring& path) {
    RAW_DISK_IO device(path, false, false, RAW_DISK_IO::kind_file);
    partition_list list;
    return device.opened &&
           (scan_mbr_partitions(device, list, false, false) || scan_mbr_partitions(device, list, true, false));
}

bool select_ntfs_volume_in_image_kind2(std::ostream& os, const std::wstring& path, uint64_t& offset,
                                       uint8_t& ntfs_found, bool short_image) {
    return select_in_path(os, path, offset, ntfs_found, short_image, RAW_DISK_IO::kind_drive_2);
}

namespace {

const char* const k_invalid_chain = "invalid disk collection of snaps ";

}  // namespace

bool select_ntfs_volume_in_vmdk(std::ostream& os, const std::vector<std::wstring>& files, uint64_t& offset,
                                uint8_t& ntfs_found, bool short_image) {
    ntfs_found = 0;
    if (files.empty()) return false;
    RAW_DISK_IO device(files, false, false);
    if (!device.opened) {
        os << k_invalid_chain << std::endl;
        return false;
    }
    return select_ntfs_volume(os, ntfs_found, offset, device, short_image);
}

bool select_ntfs_volume_in_vmdk(std::ostream& os, const std::vector<std::string>& files, uint64_t& offset,
                                uint8_t& ntfs_found, bool short_image) {
    std::vector<std::wstring> wide;
    args_to_wide(files, wide);
    return select_ntfs_volume_in_vmdk(os, wide, offset, ntfs_found, short_image);
}

bool select_ntfs_volume_in_buffer(std::ostream& os, const uint8_t* buffer, uint64_t length, uint64_t& offset,
                                  uint8_t& ntfs_found, bool short_image) {
    ntfs_found = 0;
    if (!buffer || length == 0) return false;
    partition_list list;
    if (!parse_partition_table(buffer, length, list, false, false)) {
        // The strict parse refuses a sector with a volume tag, so a bare NTFS volume arrives here.
        // The parser also refuses fewer than 512 bytes, yet 12 bytes are enough for this check.
        if (length > 11 && is_ntfs_oem(buffer)) {
            ntfs_found = 1;
            offset = 0;
            return true;
        }
        if (!parse_partition_table(buffer, length, list, true, false)) {
            os << k_buffer_texts.none_after_lenient << std::endl;
            return false;
        }
        // Reached only when the lenient parse produced a list, so the warning comes before the
        // partition lines that decide writes.
        os << k_buffer_texts.questionable << std::endl;
    }
    return decide(os, list, length, ntfs_found, offset, short_image, k_buffer_texts, nullptr);
}

bool list_ntfs_volumes(std::ostream& os, uint8_t& ntfs_found, std::map<uint64_t, std::string>& volumes,
                       RAW_DISK_IO& device) {
    volumes.clear();
    ntfs_found = 0;
    if (!device.opened) return false;
    partition_list list;
    switch (scan_for_selection(os, device, list)) {
    case 0:
        return false;
    case 2:
        ntfs_found = 1;
        // A bare volume has no partition list, so its single entry is made by hand, with a name
        // that passes the filter in list_ntfs_volumes_in_vmdk.
        volumes.emplace(0, "ntfs");
        return true;
    default:
        break;
    }
    // decide takes the offset by reference but neither compares nor changes it when it is given a
    // map.
    uint64_t unused = 0;
    return decide(os, list, device.disk_size(), ntfs_found, unused, false, k_device_texts, &volumes);
}

bool list_ntfs_volumes_in_vmdk(std::ostream& os, const std::vector<std::wstring>& files,
                               std::map<uint64_t, std::string>& volumes, uint8_t& found, bool) {
    volumes.clear();
    found = 0;
    if (files.empty()) return false;
    RAW_DISK_IO device(files, false, false);
    if (!device.opened) {
        os << k_invalid_chain << std::endl;
        return false;
    }
    std::map<uint64_t, std::string> all;
    uint8_t ntfs_found = 0;
    if (!list_ntfs_volumes(os, ntfs_found, all, device)) return false;
    for (const auto& v : all) {
        // The full map holds the other partition types too, so entries are filtered by the same
        // name test as in counts_as_ntfs. found stays 0 unless one passes.
        if (v.second.find("ntfs") == std::string::npos) continue;
        volumes.insert(v);
        found = 1;
    }
    return found != 0;
}

// Unlike ntfs_offsets_on_drive, this falls back to the lenient scan, and the set sorts the offsets
// and drops duplicates.
bool ntfs_offset_set_on_drive(std::set<uint64_t>& offsets, uint32_t drive) {
    offsets.clear();
    RAW_DISK_IO device(int32_t(drive > 0x7FFFFFFF ? -1 : int32_t(drive)), false, false, 0, 0,
                       RAW_DISK_IO::kind_physical);
    if (!device.opened) return false;
    partition_list list;
    if (!scan_mbr_partitions(device, list, false, false) && !scan_mbr_partitions(device, list, true, false))
        return false;
    for (const auto& p : list)
        if (counts_as_ntfs(p)) offsets.insert(byte_offset(p));
    return !offsets.empty();
}

bool ntfs_offsets_on_drive(uint32_t drive, std::vector<int64_t>& offsets) {
    offsets.clear();
    RAW_DISK_IO device(int32_t(drive > 0x7FFFFFFF ? -1 : int32_t(drive)), false, false, 0, 0,
                       RAW_DISK_IO::kind_physical);
    return ntfs_offsets(device, offsets);
}

bool ntfs_offsets_in_image(const std::wstring& path, std::vector<int64_t>& offsets) {
    offsets.clear();
    if (path.empty()) return false;
    RAW_DISK_IO device(path, false, false, RAW_DISK_IO::kind_file);
    return ntfs_offsets(device, offsets);
}

bool ntfs_offsets_in_image(const std::string& path, std::vector<int64_t>& offsets) {
    return ntfs_offsets_in_image(uni::to_wide(path), offsets);
}

bool fill_drive_stats(drive_stats& drive, RAW_DISK_IO& device, uint32_t drive_number,
                      const std::string& drive_type) {
    // The record is cleared before the device is checked, so an unopened device leaves it empty. A
    // failed read further down also answers false, but by then the partitions, size and media type
    // are filled in.
    drive.clear();
    if (!device.opened) return false;
    // The result is not tested, so a disk without a usable table still gets its size, geometry and
    // first sector.
    scan_mbr_partitions(device, drive.m_partitions, true, true);
    drive.m_drive_type = drive_type;
    drive.m_drive_num = uint16_t(drive_number);
    drive.m_disk_size = device.disk_size();
    drive.m_media_type = device.geometry.media_type;
    drive.m_bytes_per_sector = device.bytes_per_sector();
    // A device that reports a sector size of 0 is read as if it were 512. The buffer starts
    // zero-filled, so bytes that a short read does not reach stay 0.
    const uint32_t n = drive.m_bytes_per_sector ? drive.m_bytes_per_sector : 512;
    drive.m_first_sectors.assign(n, 0);
    uint32_t got = n;
    if (!device.read(drive.m_first_sectors.data(), got, 0, false)) return false;
    // The disk signature occupies bytes 440 to 443, so the buffer must hold at least 444.
    if (n >= 444) drive.m_disk_signature = le::u32(drive.m_first_sectors.data() + 440);
    // Checks the last two bytes of the sector as sized above, 510 and 511 for 512 bytes. A short
    // read cannot confirm them, hence got == n.
    if (got == n && n >= 2 && drive.m_first_sectors[n - 2] == 0x55 && drive.m_first_sectors[n - 1] == 0xAA)
        drive.m_mbr_present = 1;
    return true;
}
