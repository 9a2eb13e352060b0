#pragma once
// Saving one attribute's data into a file named after what it is and what it
// hashes to: <dir>/<value as 16 hex digits>_<file name>_<MD5>, optionally with
// the caller's metadata file moved beside it as <that name>_meta.txt; and
// copying an attribute into a data file with a parse report appended to a
// second file (heading, attribute dump, and for an $INDEX_ALLOCATION the
// table of every INDX block written).
#include <cstdint>

#include "ntfs/records/attribute_stats.h"

class CNtfs;
class cmd_params;

// The data is written to a temporary file made exclusively in the target's
// directory and renamed once the copy and its digest are complete; nothing is
// left behind on failure. False also when a rename fails or the final name is
// an input of the volume.
bool export_attribute_data(const wchar_t* target, const wchar_t* meta, CNtfs* volume,
                           _test_attribute_stats& attribute, bool use_alloc, bool skip_sparse, uint64_t name_value,
                           cmd_params* options);
bool export_attribute_data(const char* target, const char* meta, CNtfs* volume, _test_attribute_stats& attribute,
                           bool use_alloc, bool skip_sparse, uint64_t name_value, cmd_params* options);

// report_file may be null (no report). The result is the copy's.
bool extract_attribute_with_report(const wchar_t* data_file, const wchar_t* report_file, CNtfs* volume,
                                   _test_attribute_stats* attribute, bool use_alloc, bool skip_sparse,
                                   cmd_params* options);
bool extract_attribute_with_report(const char* data_file, const char* report_file, CNtfs* volume,
                                   _test_attribute_stats* attribute, bool use_alloc, bool skip_sparse,
                                   cmd_params* options);
