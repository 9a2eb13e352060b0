#pragma once
// Which byte offset of a whole disk (image, physical drive or first bytes in
// memory) holds the NTFS volume to open. On a refusal the text lines written
// to the caller's stream say what was found, list every partition with its
// offset and type, and suggest an offset; the suggestion is also stored in
// the requested offset.
#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

class RAW_DISK_IO;
struct drive_stats;

// offset in: the offset asked for (0 when none); out: as accepted, or the
// suggestion. ntfs_found is set once an NTFS partition was seen. short_image
// accepts an NTFS partition that runs past the end of the disk.
bool select_ntfs_volume(std::ostream& os, uint8_t& ntfs_found, uint64_t& offset, RAW_DISK_IO& device,
                        bool short_image);
bool select_ntfs_volume_on_drive(std::ostream& os, uint32_t drive, uint64_t& offset, uint8_t& ntfs_found,
                                 bool short_image);
bool select_ntfs_volume_in_image(std::ostream& os, const std::wstring& path, uint64_t& offset,
                                 uint8_t& ntfs_found, bool short_image);
bool select_ntfs_volume_in_image(std::ostream& os, const std::string& path, uint64_t& offset,
                                 uint8_t& ntfs_found, bool short_image);
// Whether the image at `path` opens and holds a partition table as the
// search above reads one (strictly, then leniently): a search that failed on
// one has partitions to list; on any other image there is none to list.
bool image_holds_partitions(const std::wstring& path);
bool select_ntfs_volume_in_image_kind2(std::ostream& os, const std::wstring& path, uint64_t& offset,
                                       uint8_t& ntfs_found, bool short_image);
// The files of one VMware virtual disk (a base and its snapshot deltas, in
// any order), opened as one chain.
bool select_ntfs_volume_in_vmdk(std::ostream& os, const std::vector<std::wstring>& files, uint64_t& offset,
                                uint8_t& ntfs_found, bool short_image);
bool select_ntfs_volume_in_vmdk(std::ostream& os, const std::vector<std::string>& files, uint64_t& offset,
                                uint8_t& ntfs_found, bool short_image);
bool select_ntfs_volume_in_buffer(std::ostream& os, const uint8_t* buffer, uint64_t length, uint64_t& offset,
                                  uint8_t& ntfs_found, bool short_image);

// The same diagnostics without a requested offset; the map gets every
// partition's offset and type name. Answers whether NTFS was seen.
bool list_ntfs_volumes(std::ostream& os, uint8_t& ntfs_found, std::map<uint64_t, std::string>& volumes,
                       RAW_DISK_IO& device);

// The NTFS entries of list_ntfs_volumes over a VMware chain; answers found.
bool list_ntfs_volumes_in_vmdk(std::ostream& os, const std::vector<std::wstring>& files,
                               std::map<uint64_t, std::string>& volumes, uint8_t& found, bool ignored = false);

bool ntfs_offset_set_on_drive(std::set<uint64_t>& offsets, uint32_t drive);
bool ntfs_offsets_on_drive(uint32_t drive, std::vector<int64_t>& offsets);
bool ntfs_offsets_in_image(const std::wstring& path, std::vector<int64_t>& offsets);
bool ntfs_offsets_in_image(const std::string& path, std::vector<int64_t>& offsets);

bool fill_drive_stats(drive_stats& drive, RAW_DISK_IO& device, uint32_t drive_number, const std::string& drive_type);
