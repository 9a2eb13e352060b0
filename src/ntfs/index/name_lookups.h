#pragma once
// Small lookups on top of directory children and record names: a child by
// name, a backslash path walked from a start directory, the user-profile
// folders of the two common Windows layouts, the names of records not in
// use, and a record's base record reference. Names match without regard to
// ASCII case; DOS-only short names never match.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CNtfs;

bool lookup_child_by_name(CNtfs* volume, uint64_t dir_record, const std::wstring& name, uint64_t& child);
bool lookup_child_by_name(CNtfs* volume, uint64_t dir_record, const std::string& name_utf8, uint64_t& child);
// \Users\Public below the root.
bool has_users_public_dir(CNtfs* volume);
// \documents and settings\Default User below the root.
bool has_default_user_dir(CNtfs* volume);
// record: the last component's record (0 when one does not match); header:
// the first 42 bytes of the last record matched.
bool resolve_path_components(CNtfs* volume, uint64_t start_dir, const std::wstring& path, uint64_t& record,
                             uint8_t header[42]);
bool resolve_path_components(CNtfs* volume, uint64_t start_dir, const std::string& path_utf8, uint64_t& record,
                             uint8_t header[42]);
// (record number, name) of every record not in use; always true.
bool list_free_record_names(CNtfs* volume, std::vector<std::pair<uint64_t, std::wstring>>& out);
// The full base record reference at 0x20 (0 for a base record).
bool get_base_record_reference(CNtfs* volume, uint64_t record_number, uint64_t& base);
