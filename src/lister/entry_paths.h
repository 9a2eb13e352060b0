#pragma once
// One question about one MFT entry of a source opened for it alone (and
// closed again): every full path of the entry, or whether it is a directory.
// A source is a physical drive (drive_number other than -1), else an image
// or device path at volume_offset, else the partition path itself (a drive
// letter with a colon, or a device path beginning with two backslashes).
#include <cstdint>
#include <string>
#include <vector>

// Paths begin with the partition path when one is given, a backslash after
// it unless it ends in one (else a single backslash), and follow with the
// components below the root, separated by backslashes; a hard-linked entry
// has one path per link. False, paths
// empty, when the source does not open or the path search fails.
bool get_entry_paths_on_source(const std::wstring& image_path, int32_t drive_number, uint64_t volume_offset,
                               const std::wstring& partition_path, uint64_t record,
                               std::vector<std::wstring>& paths);
bool get_entry_paths_utf8(const std::string& image_path, int32_t drive_number, uint64_t volume_offset,
                          const std::string& partition_path, uint64_t record, std::vector<std::string>& paths);
// The VMware disk chain of the files, prefix always a single backslash; an
// empty list opens nothing.
bool get_entry_paths_on_vmdk(const std::vector<std::wstring>& files, uint64_t volume_offset, uint64_t record,
                             std::vector<std::wstring>& paths);
bool is_directory_on_source(const std::wstring& image_path, int32_t drive_number, uint64_t volume_offset,
                            const std::wstring& partition_path, uint64_t record);
