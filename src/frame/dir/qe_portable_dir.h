#pragma once
// Directory layer: listing one directory level, wildcard folder levels,
// masked listings and the level-by-level tree walk that hands every path to
// a callback. Symbolic links are never followed; nothing here writes to the
// file system.
#include <cstdint>
#include <string>
#include <vector>

class cmd_params;
struct filename_filter;

namespace platform {
class folder_chain;
}

namespace qeportdir {

// One entry of a narrow (UTF-8) listing. A directory's path ends with the
// listing's separator and has an empty name.
struct subdir_node {
    std::string path;
    std::string name;
    bool is_dir = false;
    bool has_long_prefix = false;  // path starts with "\\?\"
    int32_t depth = 0;
    bool is_link = false;  // listed as a symbolic link (never a directory)

    subdir_node(std::string path, std::string name, bool is_dir, int32_t depth);
};

// The wide twin. The wide listing fills path, name, is_dir and depth only.
struct subdir_node_utf16 {
    std::wstring path;
    std::wstring name;
    bool is_dir = false;
    bool has_long_prefix = false;  // path starts with "\\?\" or "\\.\"
    bool is_globalroot = false;    // ... and goes on with "globalroot" at index 4
    int32_t depth = 0;
    bool is_link = false;          // listed as a symbolic link

    subdir_node_utf16() = default;
    subdir_node_utf16(std::wstring path, std::wstring name, bool is_dir, int32_t depth);
    // Takes over a narrow node; has_long_prefix keeps its value.
    void assign(const subdir_node& node);
};

// Paths longer than this that begin with a long-path prefix followed by
// "global" keep their prefix when handed on.
size_t long_path_threshold();

// Removes a leading "\\?\" or "\\.\" from a path of at least 5 characters,
// unless the path is longer than long_path_threshold() and "global" (any
// case) first occurs at index 4. Returns true when the prefix was removed.
bool strip_long_prefix_rule(std::wstring& path);
bool strip_long_prefix_rule(std::string& path);

// Host names are bytes. Through wide text a name that is not valid UTF-8
// keeps them: each byte of an ill-formed sequence (an encoded surrogate
// included) becomes U+DC80..U+DCFF, which the decoding of valid UTF-8 never
// gives, and host_path_bytes gives the bytes back.
std::wstring host_path_wide(const std::string& bytes);
std::string host_path_bytes(const std::wstring& wide);

// Where a listing says a folder it could not open: its path as listed and
// the error number. A walk goes on with the rest.
struct unlisted_folders {
    void (*say)(const std::string& folder, int error, void* context) = nullptr;
    void* context = nullptr;
};

// Per-path callback of the walk; the walk ignores its answer.
using walk_tree_callback = int (*)(const std::wstring& path, bool is_dir, void* context,
                                   cmd_params* options);

// One directory level of dir (which ends with a separator), appended to out
// in the order the directory yields its entries. Directories get depth + 1
// and a trailing separator ('/' with use_slash, else '\'). True when at
// least one node was appended.
// With `chain`, dir is opened through it (see platform::folder_chain).
bool list_directory(const std::string& dir, std::vector<subdir_node>& out, int depth,
                    bool dirs_only, bool use_slash, const unlisted_folders* problems = nullptr,
                    platform::folder_chain* chain = nullptr);

// One pass over the paths present at entry: the first "/*/" (or "\*\")
// level of each is replaced by every subdirectory found there. A path whose
// level matches nothing becomes "". True when the list changed. A pass cannot
// know which segments came from an earlier listing, so it leaves out a listed
// directory whose own name would read as the same wildcard again (a folder
// named "*"); the full expansions below keep such folders and never expand
// them again.
bool expand_wildcard_dirs(std::vector<std::string>& paths, bool use_slash);

// Expands every wildcard level of every path of the list (pass after pass),
// never expanding a segment that came from a listing.
void expand_all_wildcard_dirs(std::vector<std::string>& paths, bool use_slash);

// Entries directly under path (wildcard levels expanded) whose names match
// mask ("" means "*.*"); directories are always included. out is cleared.
void find_files(const std::string& path, const std::string& mask, std::vector<subdir_node>& out);
// The same, when the first literal_length characters of path came from a
// listing: no wildcard is looked for in them.
// With `chain`, the folders listed are opened through it.
void find_files(const std::string& path, const std::string& mask, std::vector<subdir_node>& out,
                size_t literal_length, const unlisted_folders* problems = nullptr,
                platform::folder_chain* chain = nullptr);

// Appends the paths of the directories directly under path.
void list_subdirectories(const std::string& path, std::vector<std::string>& out);

// find_files through the host's bytes; appends to out. A name that is not
// valid UTF-8 is kept, its bytes carried as host_path_wide carries them.
void list_directory_utf16(const std::wstring& path, const std::wstring& mask,
                          std::vector<subdir_node_utf16>& out);
void list_directory_utf16(const std::wstring& path, const std::wstring& mask,
                          std::vector<subdir_node_utf16>& out, size_t literal_length,
                          const unlisted_folders* problems = nullptr, platform::folder_chain* chain = nullptr);

// The walk: level 0 is the root, reported first as a directory; levels are
// walked breadth first, each level's directories taken from the back. Paths
// that pass the filters (and the time window, with options) are handed to the
// callback. filters must not be null; it may be empty. The root is opened as
// named; every folder below it is reached from the one above without
// following a link, so the walk never leaves the root's tree and goes as
// deep as it does, past PATH_MAX.
void walk_tree_utf16(const std::wstring& root, const std::vector<filename_filter>* filters,
                     walk_tree_callback callback, void* context, cmd_params* options, int depth);
// The same; a folder that cannot be listed is said to `problems`.
void walk_tree_utf16(const std::wstring& root, const std::vector<filename_filter>* filters,
                     walk_tree_callback callback, void* context, cmd_params* options, int depth,
                     const unlisted_folders* problems);

// While a walk's callback runs for a file entry: that entry as listed (its
// kind at the time of listing); null otherwise.
const subdir_node_utf16* walk_entry();

// Narrow root: %NAME% expanded (an unset %vss% becomes the shadow-copy
// device path), then the wide walk.
void walk_tree(const std::string& root, const std::vector<filename_filter>* filters,
               walk_tree_callback callback, void* context, cmd_params* options, int depth,
               const unlisted_folders* problems = nullptr);

// Wide root: %NAME% expanded, then the wide walk.
void walk_tree(const std::wstring& root, const std::vector<filename_filter>* filters,
               walk_tree_callback callback, void* context, cmd_params* options, int depth);

}  // namespace qeportdir
