#pragma once
// The MFT entry table: category entries as delimited text, one row per
// attribute that carries data (each repeating the entry's summary) and the
// cluster runs of that attribute; and the labelled time blocks of a
// directory row.
#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include "lister/dir_entry.h"
#include "lister/mft_categories.h"

void write_mft_table(const MFT_CATEGORY_ENTRY& entry, std::ostream& out, bool header, const std::string& delimiter,
                     bool sample, bool times, bool file_name_times);
// order 1: by modification time, 3: by extension (little-endian), else by
// record number. False, nothing written, for a stream not good or an empty map.
bool write_mft_table_for_categories(std::ostream& out, int32_t order,
                                    const std::map<uint64_t, MFT_CATEGORY_ENTRY>& entries, std::string delimiter);
void write_mft_data_columns(const MFT_CATEGORY_ENTRY& entry, const _test_attribute_stats& attribute,
                            std::ostream& out, const std::string& delimiter, bool times, bool file_name_times);
void write_mft_table_row(const MFT_CATEGORY_ENTRY& entry, const char* name_suffix, uint64_t size,
                         std::ostream& out, const std::string& delimiter, bool times, bool file_name_times);

void write_fn_times_block(const NTFS_DIR_TYPE& entry, std::ostream& out);
void write_si_times_block(const NTFS_DIR_TYPE& entry, std::ostream& out);
