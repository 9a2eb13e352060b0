#pragma once
// Secure deletion of host files: each file is overwritten with zeros (synced),
// cut to one byte, renamed to a random name, moved to %TEMP% when that names
// a directory, and removed; directories go afterwards, deepest first.
//
// Nothing in the tool calls this. It never leaves what the caller named:
// every path below the root is opened component by component without
// following a symbolic link or leaving through "..", only regular files with
// a single link are touched (a hard link elsewhere would keep the data and
// lose it to the zeros), devices and FIFOs are refused, nothing is created,
// and no rename replaces an existing name.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class cmd_params;
struct filename_filter;

namespace qeportdir {

// State of each path met by the walk.
namespace wipe_state {
inline constexpr uint64_t directory = 1;
inline constexpr uint64_t fill_failed = 2;
inline constexpr uint64_t filled = 6;
inline constexpr uint64_t cut = 0x08;
inline constexpr uint64_t renamed = 0x10;
inline constexpr uint64_t moved = 0x20;
inline constexpr uint64_t deleted = 0x40;
}  // namespace wipe_state

using wipe_state_map = std::map<std::wstring, uint64_t>;

// What the walk callback works on: the tree's root and the state map.
struct wipe_context {
    std::wstring root;  // as walked, without trailing separators
    wipe_state_map states;
};

// Walk callback: zero-fills a file (state 6, or 2 when refused or failed) or
// records a directory (1); a path already recorded keeps its state. Answers 0.
int wipe_walk_entry(const std::wstring& path, bool is_dir, void* context, cmd_params* options);

// Destroys the files of the tree below root that pass the filters (which
// must be given; empty passes everything) down to depth levels; with no
// filter or a first filter that passes every name, the directories are
// removed too. options must be given (its progress flag decides the
// messages on standard error). The root itself is never followed through a
// symbolic link and may hold no wildcard. True only when the walk found
// files and directories and every file was overwritten and removed.
// states, when given, receives the state of every path met.
bool secure_delete_tree(const std::wstring& root, const std::vector<filename_filter>* filters, int depth,
                        cmd_params* options, wipe_state_map* states = nullptr);
// The same for one regular file; true only when it was overwritten and removed.
bool secure_delete_file(const std::wstring& path);

}  // namespace qeportdir
