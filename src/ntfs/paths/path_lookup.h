#pragma once
// A path on an open NTFS volume to the record number it names, walked from
// the root through the $I30 indexes one component at a time and compared
// with the $FILE_NAME names of each directory's children (ASCII letters
// without regard to case; DOS-only short names never match). Directories
// listed once are kept in the volume's path cache (m_dir_links).
//
// Accepted forms: "\a\b" or "/a/b" (the separator is "/" when the path holds
// one), a leading drive designator ("C:") skipped, ":stream" suffixes cut,
// and the snapshot prefixes "\\?\GLOBALROOT\Device\HarddiskVolumeShadowCopyN"
// and "\\.\snapid_<GUID>" removed as plain text.
#include <cstdint>
#include <map>
#include <string>

#include "ntfs/records/file_names.h"

class CNtfs;
class cmd_params;

inline constexpr uint64_t k_root_record = 5;

// The path with a shadow-copy or snapshot device prefix cut off (the tail
// from the backslash after the prefix); unchanged when it has none.
std::wstring strip_snapshot_prefix(const std::wstring& path);

// inode_out: the last component's record; parent_out: the directory it was
// found in; resolved_out: the components joined with "\". Trace lines go to
// log's debug log (log may be null).
bool find_inode_by_path(uint64_t& inode_out, uint64_t& parent_out, std::wstring& resolved_out, CNtfs* volume,
                        std::wstring path, bool follow_links, cmd_params* log);
// resolved_utf8_out is set only on success with follow_links on.
bool find_inode_by_utf8_path(uint64_t& inode_out, uint64_t& parent_out, std::string& resolved_utf8_out, CNtfs* volume,
                             const std::string& path_utf8, bool follow_links, cmd_params* log);
// Without the cache and without trace lines; ignored is not read.
bool find_inode_by_path_uncached(uint64_t& inode_out, std::wstring& resolved_out, void* ignored, CNtfs* volume,
                                 std::wstring path, bool follow_links);
// One level: a child of directory whose name equals name_utf8 (ASCII case folded).
bool find_child_by_name(uint64_t directory, const std::string& name_utf8, uint64_t& child_out, CNtfs* volume);
// Whether one of the record's names equals name (ASCII case folded); names
// receives the record's names.
bool has_file_name(std::map<std::string, _NTFS_FILE_NAME_EX_PTR>& names, CNtfs* volume, uint64_t record_number,
                   const uint8_t* record, int32_t record_length, const std::wstring& name);

// The print name of a record's first $REPARSE_POINT (resident, with non-zero
// data and substitute-name lengths), record_length bytes of a fixed-up
// record; false when the record is no link. A zero value offset is no link.
// The path buffer starts at value byte 16, or at 20 for a symbolic link's
// tag (0xA000000C) when symlink_by_tag is set. The path walks read by tag:
// a symbolic link's path buffer always starts behind its Flags, and one that
// holds its print name first would otherwise be read from the Flags field
// (an empty print name that restarts the walk at the root).
bool reparse_print_name(const uint8_t* record, uint32_t record_length, std::wstring& print_name,
                        bool symlink_by_tag = false);
