#pragma once
// Flat path lists built on the directory listing: paths under a folder,
// every file of a tree level by level, '?' name searches, wildcard-level
// expansion of one path and two text listings.
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace qeportdir {

// Appends the file paths (and with include_dirs the directory paths) that
// find_files (path, mask) lists. out is not cleared.
void list_paths(const std::string& path, const std::string& mask, std::vector<std::string>& out,
                bool include_dirs);

// list_paths with include_dirs set; a null pointer counts as empty.
void list_entries(const char* path, const char* mask, std::vector<std::string>& out);
void list_entries(const char* path, std::vector<std::string>& out);
void list_entries(const wchar_t* path, const wchar_t* mask, std::vector<std::wstring>& out);

// Clears out, then appends every file path directly under path.
void list_files(const std::string& path, std::vector<std::string>& out);

// Every file of the tree under path whose name matches mask, level by level
// (levels 0 .. depth-1). out is not cleared.
void collect_tree_files(std::vector<std::string>& out, const std::string& path,
                        const std::string& mask, int depth);
void collect_tree_files(std::vector<std::wstring>& out, const std::wstring& path,
                        const std::wstring& mask, int depth);

// Clears out and maps each lowercased entry name that matches the pattern's
// name (each '?' standing for any run of characters) to the entry's path.
bool match_name_pattern(const std::string& pattern, std::map<std::string, std::string>& out);

// Appends path to out and expands every wildcard level of every item of out.
bool expand_path_list(const char* path, std::vector<std::string>& out);
bool expand_path_list(const wchar_t* path, std::vector<std::wstring>& out);

// Each expanded path of expand_path_list and an end of line.
bool print_expanded_paths(const char* path, std::ostream& os);

// One line per find_files (path, "") entry: depth as three hexadecimal
// digits, ": " and the path. Leaves the stream in '0'-filled, right-aligned
// hexadecimal mode.
void print_listing(const char* path, std::ostream& os);

}  // namespace qeportdir
