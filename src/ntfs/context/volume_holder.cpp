/*
 * Manages the lifetime of a volume and of the context built on it. The context is deleted before
 * the volume it refers to, on destruction and on reset.
 */
#include "ntfs/context/volume_holder.h"

#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/volume/ntfs_volume.h"
#include "util/text/case_trim.h"

ntfs_volume_holder::~ntfs_volume_holder()
{
    delete context;
    context = nullptr;
    delete volume;
    volume = nullptr;
}

CNtfs* ntfs_volume_holder::get_volume()
{
    uint64_t mft = 0;
    return volume && volume->validate(&mft) ? volume : nullptr;
}

mft_entries_ctx* ntfs_volume_holder::get_mft_context()
{
    // An existing context is returned without validating the volume again; only the first call
    // does that.
    if (context) return context;
    if (!get_volume()) return nullptr;
    context = new mft_entries_ctx(volume, false);
    return context;
}

void ntfs_volume_holder::reset()
{
    delete context;
    context = nullptr;
    delete volume;
    volume = nullptr;
    flag_a = 0;
    flag_b = 1;
    name.clear();
    drive_letter.clear();
    value_a = value_b = 0;
    flag_c = flag_d = 0;
}

bool holder_letter_matches(const ntfs_volume_holder& holder, const std::string& key)
{
    if (key.empty()) return true;
    std::string first = key.substr(0, 1);
    // Only the first character of the key is compared.
    return holder.drive_letter == to_lower(first);
}
