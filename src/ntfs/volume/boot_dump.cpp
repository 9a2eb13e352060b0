/*
 * Prints NTFS boot sectors as labelled text. Whether the sector comes from memory, a file, a drive
 * letter or a physical drive, it ends in the overload that takes a length, which checks the NTFS
 * signature before printing a field. CNtfs::dump_geometry() prints the volume's m_boot that way
 * and adds values held by the volume, while write_sector_hex() shows the raw bytes with no check
 * of their content.
 */
#include "ntfs/volume/boot_dump.h"

#include <cctype>
#include <cstring>
#include <iomanip>
#include <memory>

#include "disk/boot_geometry.h"
#include "disk/raw_disk_io.h"
#include "disk/structure_dumps.h"
#include "frame/io/fileio.h"
#include "ntfs/volume/ntfs_volume.h"
#include "platform/platform.h"
#include "util/bytes/le_read.h"
#include "util/hexview/qe_hex_view.h"
#include "util/text/number_parse.h"

namespace {

constexpr uint32_t k_sector = 512;

// The read of a source ends here: a short read is no dump but still a read.
bool dump_read_sector(std::ostream& out, const uint8_t* sector, uint32_t got) {
    // The dump's own result is dropped, so a full sector without the NTFS signature also counts as
    // read.
    if (got >= k_sector) dump_ntfs_boot_sector(out, sector, int(got), 0);
    return true;
}

}  // namespace

bool dump_ntfs_boot_sector(std::ostream& out, const uint8_t* sector, int length, uint64_t) {
    // The signature is "NTFS" and four spaces at offset 3. The length test comes first, keeping
    // the compare inside the buffer. The last parameter is unnamed, as the base does not affect
    // the output.
    if (!sector || length < 36 || std::memcmp(sector + 3, "NTFS    ", 8) != 0) return false;
    // The fields read below reach byte 84; a shorter buffer shows zeros there.
    uint8_t s[k_sector] = {};
    // With a length of 40, the total sectors at offset 40 print as 0. Bytes past 512 are ignored.
    std::memcpy(s, sector, size_t(length < int(k_sector) ? length : int(k_sector)));
    if (!dump_boot_sector_bpb(out, s, int32_t(k_sector))) return false;
    // Base and fill persist on the stream, but setw() lasts for one value, so each field sets its
    // own.
    out << std::hex << std::setfill('0') << std::right;
    out << "total sectors:              0x" << std::setw(16) << le::u64(s + 40) << "\n";
    out << "mft start lcn:              0x" << std::setw(16) << le::u64(s + 48) << "\n";
    out << "mftmirr start lcn:          0x" << std::setw(16) << le::u64(s + 56) << "\n";
    // The raw byte is shown beside the size because NTFS stores it signed: 0xF6 is -10 and means
    // records of 2^10 = 1024 bytes.
    out << "num clusters for mft:       0x" << std::setw(2) << unsigned(s[64]) << std::dec << " ["
        << get_file_record_size(s) << "]" << std::hex << "\n";
    // Sign-extended to 16 bits: 0xF6 prints as fff6, since setw(2) is a minimum, and 0x01 prints
    // as 01.
    out << "clusters/index alloc:       0x" << std::setw(2) << uint16_t(int16_t(int8_t(s[68]))) << "\n";
    out << "volume serial number:       0x" << std::setw(16) << le::u64(s + 72) << "\n";
    out << "checksum:                   0x" << std::setw(8) << le::u32(s + 80) << "\n";
    // Leaves the stream decimal, space-filled and left-aligned, whatever it was before.
    out << std::dec << std::setfill(' ') << std::left;
    return true;
}

std::ostream& dump_ntfs_boot_sector(std::ostream& out, const uint8_t* sector) {
    // The caller must supply 512 readable bytes, as the length is assumed. Any other sector than
    // an NTFS one prints nothing.
    dump_ntfs_boot_sector(out, sector, int(k_sector), 0);
    return out;
}

bool dump_ntfs_boot_sector_buffer(std::ostream& out, const std::vector<uint8_t>& sector, uint64_t base) {
    if (sector.size() < k_sector) return false;
    // Clamped because the length is an int; the dump uses at most 512 bytes of it.
    const int length = sector.size() > 0x7FFFFFFF ? 0x7FFFFFFF : int(sector.size());
    return dump_ntfs_boot_sector(out, sector.data(), length, base);
}

bool dump_ntfs_boot_sector_of_source(std::ostream& out, std::string& source, uint64_t offset) {
    if (source.empty()) return false;
    uint8_t sector[k_sector] = {};
    // The length alone decides: four characters or more are opened as a path. The offset applies
    // there; devices are read from 0.
    if (source.size() >= 4) {
        uni::fileio file(source, false, false);
        if (!file.is_open()) return false;
        uint32_t got = k_sector;
        if (!file.read_at(sector, got, offset)) return false;
        return dump_read_sector(out, sector, got);
    }
    // tolower() is undefined for negative values, hence the cast to unsigned char.
    for (char& c : source) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::unique_ptr<RAW_DISK_IO> device;
    if (source[0] >= 'a' && source[0] <= 'z') {
        // Cuts "c:\" to "c:", the form looked up below.
        source.resize(2);
        // A drive letter names a host path only where the platform knows one.
        std::string path;
        if (!platform::device_path_for(source, path)) return false;
        device = std::make_unique<RAW_DISK_IO>(path, false, false, RAW_DISK_IO::kind_drive_2);
    } else if (source[0] >= '0' && source[0] <= '9') {
        uint32_t drive = 0;
        // The bound keeps the cast to int32_t from turning negative.
        if (!parse_uint(source, drive) || drive > 0x7FFFFFFF) return false;
        device = std::make_unique<RAW_DISK_IO>(int32_t(drive), false, false, 0, 0, RAW_DISK_IO::kind_physical);
    } else {
        return false;
    }
    if (!device->opened) return false;
    uint32_t got = k_sector;
    if (!device->read(sector, got, 0, false)) return false;
    return dump_read_sector(out, sector, got);
}

void write_sector_hex(const uint8_t* sector, std::ostream& out) {
    if (!sector) return;
    // Reads 512 bytes, so the sector must be at least that long.
    qe::binary_data data(sector, k_sector, true);
    data.set_display_flags(6);
    write_binary_data(out, data);
    out << "\n";
}

std::ostream& CNtfs::dump_geometry(std::ostream& out) const {
    dump_ntfs_boot_sector(out, m_boot);
    out << std::endl;
    out << "-- computed values --" << std::endl;
    // Each value sets its base first, as hex and dec persist from one line to the next.
    out << "m_cluster_size:     0x" << std::hex << m_cluster_size << std::endl;
    out << "m_total_clusters    " << std::dec << m_total_clusters << std::endl;
    out << "m_mft_record_size   0x" << std::hex << m_mft_record_size << std::endl;
    out << "m_mft_cluster_per_record_fixed 0x" << std::hex << m_mft_cluster_per_record_fixed << std::endl;
    out << "m_mft_file_pos      " << std::dec << m_mft_file_pos << std::endl;
    out << "m_sectors_per_cluster 0x" << std::hex << m_sectors_per_cluster << std::endl;
    out << std::endl << std::dec;
    return out;
}
