#pragma once
// Partition lists of a disk read through an open device: the MBR with its
// extended chain (handing a protective MBR over to the GPT scan), each
// partition's file system identified from its first sector, and on request
// records for the table structures and the unallocated stretches.
#include <cstdint>
#include <vector>

#include "disk/partition_info.h"

class RAW_DISK_IO;

// lenient allows the search for a table sector in the first MiB; gaps adds
// the structure and "unalloc" records. True when the list is not empty (or
// what the GPT scan answered).
bool scan_mbr_partitions(RAW_DISK_IO& device, partition_list& list, bool lenient, bool gaps);
// False when a read fails or the header does not qualify.
bool scan_gpt_partitions(RAW_DISK_IO& device, partition_list& list, bool gaps);
// The GPT header (the first 32 KiB from it, in `header`) and the sector size
// it lies at: the device's own, else the one the protective MBR's boot
// signature marks, else the first that makes the header name itself LBA 1.
// False when a read fails or no header qualifies.
bool find_gpt_header(RAW_DISK_IO& device, std::vector<uint8_t>& header, uint32_t& sector_size);
