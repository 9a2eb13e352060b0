/*
 * Finds the profile root of a volume and turns the directories below it into profiles, each keyed
 * by a normalized user name. find_users_root supplies the root that find_profiles_with_file
 * searches; list_user_profiles takes its root from the caller and reads the volume or the host, as
 * the handle's on_volume says. Both sources pass through add_profile, which unifies the separators
 * before username_path_sort takes the path apart.
 */
#include "lister/user_profiles.h"

#include <algorithm>
#include <set>

#include "frame/dir/qe_portable_dir.h"
#include "lister/dir_reading.h"
#include "lister/volume_handle.h"
#include "ntfs/paths/dir_tree.h"
#include "ntfs/paths/path_lookup.h"
#include "util/text/case_trim.h"
#include "util/text/uni.h"

// For "/Users/John Doe/" path becomes "/Users/John Doe", username "John Doe" and key "john_doe".
username_path_sort::username_path_sort(std::string profile_path) : path(std::move(profile_path))
{
    if (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty()) return;
    // A separator in the last place is not the one before the user name.
    const size_t from = path.size() >= 2 ? path.size() - 2 : 0;
    const size_t slash = path.rfind('/', from);
    if (slash == std::string::npos) return;
    username = path.substr(slash + 1);
    // With two closing separators, as in "a/b//", one is still in path and the component is cut as
    // "b/"; this leaves "b".
    username.erase(std::remove(username.begin(), username.end(), '/'), username.end());
    key = username;
    std::replace(key.begin(), key.end(), ' ', '_');
    to_lower(key);
    if (key.empty()) key = "[root]";
}

namespace {

void add_profile(std::map<std::string, username_path_sort>& out, std::string path)
{
    // The constructor splits at "/" only, so this must come first.
    std::replace(path.begin(), path.end(), '\\', '/');
    username_path_sort profile(std::move(path));
    // "John Doe" and "john_doe" share a key; emplace keeps the one that came first.
    out.emplace(profile.key, profile);
}

}  // namespace

bool find_users_root(std::string* root_path, uint64_t* root_entry, bool* layout, CNtfs* volume, cmd_params* debug)
{
    if (root_path) root_path->clear();
    if (root_entry) *root_entry = 0;
    if (!volume || !root_path || !root_entry || !layout) return false;
    uint64_t parent = 0;
    std::string resolved;
    *root_path = "\\users";
    *layout = true;
    // root_path and layout are set before each lookup, so after a failure they hold the second
    // candidate and only the return value tells that nothing was found.
    if (find_inode_by_utf8_path(*root_entry, parent, resolved, volume, *root_path, false, debug)) return true;
    *layout = false;
    *root_path = "\\documents and settings";
    return find_inode_by_utf8_path(*root_entry, parent, resolved, volume, *root_path, false, debug);
}

bool list_user_profiles(volume_handle* handle, const std::string& users_root,
                        std::map<std::string, username_path_sort>* out)
{
    if (!out) return false;
    out->clear();
    if (!handle || users_root.empty()) return false;
    if (!handle->on_volume) {
        std::vector<std::string> listed;
        qeportdir::list_subdirectories(users_root, listed);
        if (listed.empty()) return false;
        for (const std::string& p : listed)
            if (p != users_root) add_profile(*out, p);
        return true;
    }
    uint64_t root = 0, parent = 0;
    std::string resolved;
    if (!handle->volume ||
        !find_inode_by_utf8_path(root, parent, resolved, handle->volume, users_root, false, handle->debug))
        return false;
    std::map<uint64_t, dir_filerecord> tree;
    if (!collect_dir_tree(tree, root, 0, handle->volume, L"")) return false;
    // The tree includes the directory it starts from, which is no profile.
    tree.erase(root);
    if (tree.empty()) return false;
    for (const auto& [entry, dir] : tree)
        if (!dir.path.empty()) add_profile(*out, uni::to_utf8(dir.path));
    return true;
}

bool find_profiles_with_file(std::vector<std::string>* paths, std::vector<uint64_t>* entries, bool* layout,
                             CNtfs* volume, std::string file_name, cmd_params* debug)
{
    if (!paths || !entries || !layout) return false;
    paths->clear();
    entries->clear();
    if (!volume) return false;
    std::string root_path;
    uint64_t root = 0;
    if (!find_users_root(&root_path, &root, layout, volume, debug)) return false;
    std::map<uint64_t, dir_filerecord> tree;
    if (!collect_dir_tree(tree, root, 0, volume, L"")) return false;
    to_lower(file_name);
    const std::wstring wanted = uni::to_wide(file_name);
    std::multiset<NTFS_DIR_TYPE> rows;
    for (const auto& [entry, dir] : tree) {
        if (!wanted.empty()) {
            // read_directory adds to rows, so a file left from the previous directory would count
            // for this one.
            rows.clear();
            // A directory that cannot be read is passed over rather than ending the search.
            if (!read_directory(volume, dir.path, entry, rows, 0, nullptr)) continue;
            const auto holds = std::find_if(rows.begin(), rows.end(), [&wanted](const NTFS_DIR_TYPE& row) {
                if (row.is_directory()) return false;
                std::wstring name = row.name;
                return to_lower_wide(name) == wanted;
            });
            if (holds == rows.end()) continue;
        }
        // The two vectors grow together: the same index in both means the same directory.
        paths->push_back(uni::to_utf8(dir.path));
        entries->push_back(entry);
    }
    return !paths->empty();
}
