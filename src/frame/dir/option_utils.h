#pragma once
// Option and argument utilities beside the common parser: the virtual-disk
// option, wide %NAME% expansion, a path normaliser, prefixed and counted
// argument lookups, and command scripts holding several argument vectors.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

class cmd_params;

// Tests the virtual-disk paths; writes what is wrong into messages and may
// propose a better order in suggested.
using vmdk_check_function = bool (*)(std::vector<std::wstring>& paths, std::ostringstream& messages,
                                     std::vector<std::wstring>& suggested);
// Opens the chain; handled = true tells that a failure was already reported.
using vmdk_open_function = bool (*)(std::ostringstream& messages, std::vector<std::wstring>& paths,
                                    uint64_t& image_offset, bool& handled, bool ignore_image_size);

// "-vmdk" (first value split at '|', ',' or ';'; further values whole),
// "-offset" and, with an open function and a non-zero offset,
// "-ignore_image_size". False when the common options, the check or the open
// fail.
bool parse_vmdk_option(cmd_params& options, std::vector<std::string>& arguments,
                       vmdk_check_function check, vmdk_open_function open, bool common_options_done,
                       const std::string& list_name);
// Works on a UTF-8 copy of the arguments; the caller's vector keeps every word.
bool parse_vmdk_option(cmd_params& options, const std::vector<std::wstring>& arguments,
                       vmdk_check_function check, vmdk_open_function open, bool common_options_done);

// Expands %NAME% references of a wide path in place; returns a copy.
std::wstring expand_env_vars_wide(std::wstring& path);

// '\' becomes '/', optionally %NAME% expanded, "." pieces dropped and
// "name/.." pairs folded. False only for an empty path.
bool normalize_path(std::string& path, bool expand);

// Takes the first argument that begins with prefix (any case).
bool take_prefixed_entry_wide(const char* prefix, std::wstring& out,
                              std::vector<std::wstring>& arguments);

// name, a count N and N values; all taken out when enough words follow.
bool take_option_list(const char* name, std::string& count_text, std::vector<std::string>& values,
                      std::vector<std::string>& arguments);

// Blocks "<!cmd>" ... "</!cmd>" of a text file as argument vectors.
bool read_cmd_script(std::vector<std::vector<std::string>>& commands, const std::string& path,
                     bool keep_line_ends);
