/*
 * Collects listing rows below a directory, one level per round. The first overload does the walk:
 * it reads the start directory, puts the subdirectories in next and reads those in the following
 * round. The other two only find where to start, one from a path and one from a record that may
 * have several paths.
 */
#include "lister/wildcard_walk.h"

#include <vector>

#include "lister/dir_reading.h"
#include "ntfs/paths/link_graph.h"
#include "ntfs/paths/path_lookup.h"
#include "util/text/case_trim.h"
#include "util/text/uni.h"

namespace {

using row_set = std::multiset<NTFS_DIR_TYPE>;

bool selects_everything(const std::wstring& pattern) { return pattern.empty() || pattern == L"*"; }

// Level 1: the text after the key's last dot occurs inside the pattern.
bool extension_in_pattern(const NTFS_DIR_TYPE& row, const std::wstring& pattern)
{
    // For "a.exe" the text is "exe", found in "exe;dll". A key that ends in a dot gives an empty
    // text, which is found in any pattern.
    const size_t dot = row.sort_key.rfind(L'.');
    return dot != std::wstring::npos && pattern.find(row.sort_key.substr(dot + 1)) != std::wstring::npos;
}

// Deeper levels: the pattern occurs in the key from its last dot on.
bool pattern_in_extension(const NTFS_DIR_TYPE& row, const std::wstring& pattern)
{
    // "exe" and ".exe" both match "a.exe" here, but "exe;dll" does not, being longer than the
    // extension.
    const size_t dot = row.sort_key.rfind(L'.');
    return dot != std::wstring::npos && row.sort_key.find(pattern, dot) != std::wstring::npos;
}

// Turns the parent's path in the row into the directory's own: "\a" and "b" give "\a\b".
void descend_path(NTFS_DIR_TYPE& row)
{
    row.path += L'\\';
    row.path += row.name;
}

}  // namespace

bool walk_wildcard(CNtfs* volume, std::wstring path, uint64_t dir_record, std::multiset<NTFS_DIR_TYPE>* result,
                   bool with_index_streams, int32_t depth, std::string pattern)
{
    if (!result) return false;
    const uint8_t streams = with_index_streams ? 1 : 0;
    row_set listed;
    if (!read_directory(volume, path, dir_record, listed, streams, nullptr)) return false;
    // A depth below 1 still tests that the start directory can be read, but collects nothing.
    if (depth < 1) return true;
    to_lower(pattern);
    const std::wstring wide = uni::to_wide(pattern);
    const bool everything = selects_everything(wide);

    // Every directory this walk has read: a damaged index that names a
    // directory above itself would otherwise be read, and its rows collected,
    // again at every level down to the depth.
    std::set<uint64_t> read{dir_record};
    row_set next;
    for (const NTFS_DIR_TYPE& e : listed) {
        NTFS_DIR_TYPE c = e;
        // A row for the start directory itself is not queued and keeps its path.
        if (e.is_directory() && e.mft_entry != dir_record) {
            descend_path(c);
            next.insert(c);
        }
        // The copy goes in, so a subdirectory's row carries its own path and a file's row that of
        // its parent.
        if (everything || (!e.is_directory() && extension_in_pattern(e, wide))) result->insert(c);
    }

    std::set<uint64_t> level_read;
    for (int32_t levels = 1; levels < depth && !next.empty(); ++levels) {
        listed.clear();
        level_read.clear();
        for (const NTFS_DIR_TYPE& d : next) {
            // Such a directory's row was still collected a level earlier; only the second reading
            // is stopped.
            if (read.count(d.mft_entry)) continue;
            // sort_key serves as the path to read. A directory that fails is left out and the walk
            // goes on.
            if (read_directory(volume, d.sort_key, d.mft_entry, listed, streams, nullptr))
                level_read.insert(d.mft_entry);
        }
        read.insert(level_read.begin(), level_read.end());
        next.clear();
        for (const NTFS_DIR_TYPE& e : listed) {
            // Rows for directories just read, such as a directory's entry for itself, are neither
            // collected nor queued.
            if (level_read.count(e.mft_entry)) continue;
            NTFS_DIR_TYPE c = e;
            if (e.is_directory()) {
                descend_path(c);
                next.insert(c);
            }
            if (everything || (!e.is_directory() && pattern_in_extension(e, wide))) result->insert(c);
        }
    }
    return true;
}

bool walk_wildcard(CNtfs* volume, const std::string& path, std::multiset<NTFS_DIR_TYPE>* result, int32_t depth,
                   const std::string& pattern, cmd_params* debug)
{
    uint64_t record = 0, parent = 0;
    std::string resolved;
    if (!find_inode_by_utf8_path(record, parent, resolved, volume, path, true, debug)) return false;
    // The rows get the resolved path, which can differ from the given one where a reparse point
    // was followed.
    return walk_wildcard(volume, uni::to_wide(resolved), record, result, false, depth, pattern);
}

bool walk_wildcard(CNtfs* volume, uint64_t dir_record, std::multiset<NTFS_DIR_TYPE>* result, int32_t depth,
                   const std::string& pattern)
{
    if (!result) return false;
    result->clear();
    std::vector<std::string> paths;
    if (!get_inode_paths_utf8(volume, dir_record, {}, paths)) return false;
    for (const std::string& p : paths) {
        std::multiset<NTFS_DIR_TYPE> local;
        if (walk_wildcard(volume, uni::to_wide(p), dir_record, &local, false, depth, pattern))
            result->insert(local.begin(), local.end());
    }
    return !result->empty();
}
