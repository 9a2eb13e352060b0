#pragma once
// The four forms one listed directory is written in: XML records, CSV rows,
// a path list and the compact fixed-width table. Each writes the rows of
// opts.entries and hands the subdirectories still to be listed back in
// subdirs (the XML form adds to it, the others empty it first).
#include <cstdint>
#include <ostream>
#include <set>
#include <string>

#include "lister/lister_options.h"

void write_dir_listing_xml(std::ostream& out, std::multiset<NTFS_DIR_TYPE>& subdirs, const ostrel_opts& opts,
                           const std::wstring& dir_path, uint64_t dir_record);
// The header line is written once per process, by the first call with rows.
void write_dir_listing_csv(std::ostream& out, std::multiset<NTFS_DIR_TYPE>& subdirs, ostrel_opts& opts,
                           const std::wstring& dir_path, uint64_t dir_record);
void write_dir_listing_paths(std::ostream& out, std::multiset<NTFS_DIR_TYPE>& subdirs, const ostrel_opts& opts,
                             const std::wstring& dir_path, uint64_t dir_record);
// The two header lines are written once per process (apart from the CSV
// form's), by the first call with rows.
void write_dir_listing_compact(std::ostream& out, std::multiset<NTFS_DIR_TYPE>& subdirs, ostrel_opts& opts,
                               const std::wstring& dir_path, uint64_t dir_record, bool with_object_id);
