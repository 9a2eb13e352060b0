#include "lister/dir_entry.h"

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
