#include "lister/dir_entry.h"

#include <algorithm>

void NTFS_DIR_TYPE::clear() {
    path.clear();
    type = 0;
    object_id[0] = object_id[1] = 0;
    size = 0;
    symlink.clear();
    mft_entry = 0;
    seq_num = 0;
    record_flags = 0;
    parent_entry = 0;
    name.clear();
    sort_key.clear();
    si_create_time = si_modify_time = si_mft_change_time = si_access_time = 0;
    si_attributes = 0;
    unindexed = false;
    deleted = false;
}

void NTFS_DIR_TYPE::populate(const file_name_ptr_map& names) {
    // Converted into the names already held: a row reused from entry to
    // entry allocates nothing for names that fit what it held.
    file_names.resize(names.size());
    size_t i = 0;
    for (const auto& [key, value] : names) value.convert(file_names[i++], 0);
}

void NTFS_DIR_TYPE::keep_own_names(const std::vector<_NTFS_FILE_NAME_EX>& all, size_t at) {
    // A short name is made beside a Win32 name of its folder, with that
    // name's times: it goes with the only Win32 name there, or else with the
    // one whose times it holds. Other long names stand alone.
    constexpr uint8_t k_win32 = 1;
    const _NTFS_FILE_NAME_EX& long_name = all[at];
    file_names.assign(1, long_name);
    if (long_name.name_space() != k_win32) return;
    const auto win32 = std::count_if(all.begin(), all.end(), [](const _NTFS_FILE_NAME_EX& n) {
        return !n.is_dos && n.name_space() == k_win32;
    });
    for (const _NTFS_FILE_NAME_EX& n : all) {
        if (!n.is_dos) continue;
        if (win32 == 1 || (n.created() == long_name.created() && n.modified() == long_name.modified() &&
                           n.mft_changed() == long_name.mft_changed() && n.accessed() == long_name.accessed()))
            file_names.push_back(n);
    }
}
