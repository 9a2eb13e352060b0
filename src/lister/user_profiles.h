#pragma once
// User profiles of a Windows system volume: the profile root ("\users", else
// "\documents and settings") and the directories directly below it, on an
// open volume or on a host tree (a mounted or copied volume).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CNtfs;
class cmd_params;
struct volume_handle;

// One profile: the path ("/" separated, no closing "/"), its last component
// and the key it is kept under (lower case, blanks as "_", "[root]" for an
// empty user name). A path without "/" leaves key and username empty.
struct username_path_sort {
    std::string key;
    std::string username;
    std::string path;

    explicit username_path_sort(std::string profile_path);
    username_path_sort(const username_path_sort&) = default;
    ~username_path_sort() = default;
};

// layout: true for "\users", false for "\documents and settings".
bool find_users_root(std::string* root_path, uint64_t* root_entry, bool* layout, CNtfs* volume, cmd_params* debug);
// Profiles by key (the first of equal keys stays), from the handle's volume
// or, without one, from the host.
bool list_user_profiles(volume_handle* handle, const std::string& users_root,
                        std::map<std::string, username_path_sort>* out);
// The users root and its subdirectories ("\" separated, closing "\"), in
// record order; with a file name only those that directly hold a file of
// that name (ASCII case folded).
bool find_profiles_with_file(std::vector<std::string>* paths, std::vector<uint64_t>* entries, bool* layout,
                             CNtfs* volume, std::string file_name, cmd_params* debug);
