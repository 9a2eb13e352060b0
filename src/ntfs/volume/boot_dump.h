#pragma once
// Text dumps of an NTFS boot sector: the NTFS fields after the common
// parameter block, from memory, from a byte vector or read from a source.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

bool dump_ntfs_boot_sector(std::ostream& out, const uint8_t* sector, int length, uint64_t base);
std::ostream& dump_ntfs_boot_sector(std::ostream& out, const uint8_t* sector);
bool dump_ntfs_boot_sector_buffer(std::ostream& out, const std::vector<uint8_t>& sector, uint64_t base);
// source: an image or device path (4 characters or more, read at offset), a
// drive letter ("c:") or a physical drive number; short sources are
// lower-cased and cut in place.
bool dump_ntfs_boot_sector_of_source(std::ostream& out, std::string& source, uint64_t offset);
void write_sector_hex(const uint8_t* sector, std::ostream& out);
