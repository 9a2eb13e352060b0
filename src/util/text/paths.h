#pragma once
// Path texts (no file-system access), Windows path forms and %NAME% expansion.
#include <string>
#include <vector>

// Splits at the last '\' (else the last '/') into directory and name.
bool split_path(const std::string& path, std::string& dir, std::string& name);
bool split_path(const char* path, std::string& dir, std::string& name);
bool split_path_wide(const std::wstring& path, std::wstring& dir, std::wstring& name);
bool split_path_ext(const char* path, std::string& dir, std::string& base, std::string& ext);
bool split_path_ext_wide(const std::wstring& path, std::wstring& dir, std::wstring& base,
                         std::wstring& ext);
// The folder part of a '/' path: "." for a bare name, "/" for a name in
// the root.
std::string folder_of_path(const std::string& path);
// The names of a '/' path, empty and "." ones left out ("a//./b/" is a, b).
std::vector<std::string> path_names(const std::string& path);
// "\\?\GLOBALROOT\Device\HarddiskVolumeShadowCopy" (prefix optional), no number.
std::string vss_device_path(bool lower, bool with_globalroot);
void strip_long_path_prefix(std::string& path, bool keep_drive, bool only_shadow_copy);
void strip_long_path_prefix_wide(std::wstring& path, bool keep_drive, bool only_shadow_copy);
bool normalize_system_path(const char* path, std::string& out, const char* system_root);
// Replaces %NAME% by the environment's value; scanning resumes after the
// inserted value, so a value never expands itself again.
std::string expand_env_vars(std::string text, bool allow_vss);
