#pragma once
// A window of an attribute's data kept in its collected item (read through
// its runs, or copied from its resident value), and the test of an
// attribute's data against the byte signatures of file filters.
#include <cstdint>
#include <vector>

#include "frame/options/file_stats.h"
#include "ntfs/records/attribute_stats.h"

class CNtfs;

// Afterwards the item's window holds the data from offset for length bytes
// (cut at the data's end): the range starts at offset - window_start.
bool read_attribute_window(_test_attribute_stats& attribute, CNtfs* volume, uint64_t offset, uint32_t length);
// True when any signature of the filters matches at its offset, or when no
// filter has a signature.
bool verify_attribute_ranges(_test_attribute_stats& attribute, CNtfs* volume,
                             const std::vector<filename_filter>& filters);
