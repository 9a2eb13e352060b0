#pragma once
// Bulk copies between devices and files, and one gathered sector read. The
// copies show their progress on the status line when the run asks for it.
#include <cstdint>
#include <string>
#include <vector>

class RAW_DISK_IO;
class cmd_params;
namespace uni {
class fileio;
}

// Each answers true only when the whole copy length was moved: a refused
// argument, a copy that stopped or one that moved less answers false.

// Writes source[source_offset, +length) onto the writable target at
// target_offset; unreadable chunks are written as zero sectors.
bool write_file_to_disk(RAW_DISK_IO& target, uni::fileio* source, uint64_t source_offset, uint64_t target_offset,
                        uint64_t length, cmd_params* options);
// Copies onto physical drive N (through platform::physical_drive_path).
bool copy_to_physical_drive(RAW_DISK_IO& source, uint32_t drive, uint64_t source_offset, uint64_t target_offset,
                            uint64_t length, cmd_params* options);
// Copies a byte range of the device into a file (created 0644, or appended).
bool copy_disk_to_file(RAW_DISK_IO& source, const std::wstring& path, uint64_t offset, uint64_t length,
                       cmd_params* options, bool append);

// Reads the listed sectors, from list index first_index on, one after another
// into out. size in: bytes wanted (all ones: every listed sector); out: the
// bytes covered.
bool read_listed_sectors(RAW_DISK_IO& device, std::vector<uint8_t>& out, uint32_t& size, uint32_t first_index,
                         const std::vector<uint32_t>& sectors, uint32_t sector_size, uint64_t base_offset);
