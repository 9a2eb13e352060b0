#pragma once
// Copies a range of clusters of an NTFS volume, unchanged and cluster by
// cluster, into a file, with an optional text report of where the range
// lies and which clusters were read. Cluster k of the range always lands at
// byte k x cluster size of the output: an unreadable cluster leaves a hole.
//
// The result is false when the volume does not open, the output cannot be
// created (or is the evidence itself), or any cluster of the range failed.
#include <cstdint>
#include <string>
#include <vector>

class CNtfs;

bool copy_drive_clusters(uint32_t drive, uint64_t volume_offset, int64_t first, int64_t count,
                         const std::wstring& output, const std::wstring& report);
bool copy_drive_clusters(uint32_t drive, uint64_t volume_offset, int64_t first, int64_t count,
                         const std::string& output, const std::string& report);
bool copy_volume_clusters(const std::vector<std::wstring>& disks, const std::wstring& volume_path,
                          uint64_t volume_offset, int64_t first, int64_t count, const std::wstring& output,
                          const std::wstring& report);
bool copy_volume_clusters(const std::vector<std::string>& disks, const std::string& volume_path,
                          uint64_t volume_offset, int64_t first, int64_t count, const std::string& output,
                          const std::string& report);

// The copy on a volume the caller holds; source_text is the report's
// "drive/partition:" value.
bool copy_clusters_of_volume(CNtfs& volume, const std::string& source_text, uint64_t volume_offset, int64_t first,
                             int64_t count, const std::string& output, const std::string& report);
