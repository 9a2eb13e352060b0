#pragma once
// Ready volumes from a name: a physical drive number, a drive letter or
// partition name, a "\\.\" device path, an image path at a byte offset or a
// VMware disk chain; each opened, validated and handed to the caller (who
// deletes it), or destroyed and reported false with a null out-parameter.
// The open-and-find family then resolves a path inside the volume; the
// holder family opens into an ntfs_volume_holder an option object refers to.
//
// Windows names reach a host device only through the platform layer; a name
// that maps to none (a drive letter here) fails with a message on standard
// error and never opens another device. Every open is read-only: the
// writable flag is accepted and not honoured.
#include <cstdint>
#include <string>
#include <vector>

class CNtfs;
class cmd_params;
struct ntfs_volume_holder;

// The source type open_ntfs_path chooses for a path: 35 "\\..." device, 32
// "C:" or "C:\", 33 anything else; 0 for an empty path.
uint32_t ntfs_path_source_type(const std::wstring& path);

bool open_ntfs_drive(uint32_t drive_number, uint64_t volume_offset, CNtfs** out, bool writable, bool reserved);
bool open_ntfs_volume(const std::wstring& path, CNtfs** out, bool writable, bool reserved, uint32_t type);
bool open_ntfs_volume(const std::string& path, CNtfs** out, bool writable, bool reserved, uint32_t type);
bool open_ntfs_device_path(const std::wstring& path, uint64_t volume_offset, CNtfs** out, bool writable,
                           bool reserved);
bool open_ntfs_path(const std::wstring& path, uint64_t volume_offset, CNtfs** out, bool writable, bool reserved);
bool open_ntfs_path(const std::string& path, uint64_t volume_offset, CNtfs** out, bool writable, bool reserved);
// A volume offset of 0 or less takes the base disk's first partition.
bool open_ntfs_vmdk(const std::vector<std::wstring>& files, int64_t volume_offset, CNtfs** out, bool writable,
                    bool unused);
bool open_ntfs_vmdk(const std::vector<std::string>& files, int64_t volume_offset, CNtfs** out, bool writable,
                    bool unused);
// type 33 image path, 255 chosen from the name, anything else as given; a
// shadow-copy or snapshot name that does not open is tried once more as its
// device part.
bool open_ntfs_by_name(CNtfs** out, const std::string& name, uint32_t type, uint64_t volume_offset);

// Open and resolve a path inside the volume. The volume stays in *volume
// whenever the open succeeded, also when the path is not found.
bool open_drive_and_find_inode(CNtfs** volume, uint64_t& record, uint64_t& parent, std::wstring* resolved,
                               uint32_t drive_number, uint64_t volume_offset, const std::wstring& path,
                               bool follow_links, cmd_params* options, bool writable, bool reserved);
bool open_drive_and_find_inode(CNtfs** volume, uint64_t& record, std::string* resolved, uint32_t drive_number,
                               uint64_t volume_offset, const std::string& path, bool follow_links,
                               cmd_params* options, bool writable, bool reserved);
bool open_volume_and_find_inode(CNtfs** volume, uint64_t& record, uint64_t& parent, std::wstring* resolved,
                                const std::wstring& path, bool follow_links, cmd_params* options, bool writable,
                                bool reserved);
bool open_volume_and_find_inode(CNtfs** volume, uint64_t& record, uint64_t& parent, std::string* resolved,
                                const std::string& path, bool follow_links, cmd_params* options, bool writable,
                                bool reserved);
bool open_volume_and_find_inode(CNtfs** volume, uint64_t& record, const std::string& path, cmd_params* options,
                                bool writable, bool reserved);
bool open_path_and_find_inode(CNtfs** volume, uint64_t& record, uint64_t& parent, std::wstring* resolved,
                              const std::wstring& volume_path, uint64_t volume_offset, const std::wstring& path,
                              bool follow_links, cmd_params* options, bool writable, bool reserved);
bool open_path_and_find_inode(CNtfs** volume, uint64_t& record, std::string* resolved, const std::string& volume_path,
                              uint64_t volume_offset, const std::string& path, bool follow_links, cmd_params* options,
                              bool writable, bool reserved);
bool open_path_and_find_inode(CNtfs** volume, uint64_t& record, const std::string& volume_path,
                              uint64_t volume_offset, const std::string& path, cmd_params* options, bool writable,
                              bool reserved);
bool open_path_and_find_inode(CNtfs** volume, uint64_t& record, const std::string& volume_path,
                              const std::string& path, cmd_params* options, bool writable, bool reserved);
bool open_vmdk_and_find_inode(CNtfs** volume, uint64_t& record, uint64_t& parent, std::wstring* resolved,
                              const std::vector<std::wstring>& files, int64_t volume_offset,
                              const std::wstring& path, bool follow_links, cmd_params* options, bool writable,
                              bool reserved);
bool open_vmdk_and_find_inode(CNtfs** volume, uint64_t& record, std::string* resolved,
                              const std::vector<std::string>& files, int64_t volume_offset, const std::string& path,
                              bool follow_links, cmd_params* options, bool writable, bool reserved);
// The path may carry a shadow-copy or snapshot device prefix; resolved
// without the path cache.
bool open_snapshot_path_and_find_inode(uint64_t& record, CNtfs** volume, std::wstring* resolved, uint64_t ignored,
                                       const std::wstring& volume_path, uint64_t volume_offset,
                                       const std::wstring& path, bool follow_links, cmd_params* options,
                                       bool writable, bool reserved);

// Resets the holder, then opens the named volume into it and refers the
// options to it; false at once when the options already refer to a holder.
bool attach_volume_by_name(ntfs_volume_holder* holder, const std::string& name, cmd_params* options, uint32_t type,
                           uint64_t volume_offset);
// Keeps the drive letter of name (lower case), releases the volume and opens
// the name again.
bool reopen_volume_by_letter(ntfs_volume_holder* holder, const std::string& name);
