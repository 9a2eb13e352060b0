#include "ntfs/volume/volume_holder.h"

#include <new>

#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/volume/ntfs_volume.h"

ntfs_volume_holder::~ntfs_volume_holder() {
    // The context goes first: it reads through the volume but never frees it.
    delete context;
    context = nullptr;
    delete volume;
    volume = nullptr;
}

CNtfs* ntfs_volume_holder::get_volume() {
    return volume && volume->validate(nullptr) ? volume : nullptr;
}

mft_entries_ctx* ntfs_volume_holder::get_mft_context() {
    if (context) return context;
    if (!get_volume()) return nullptr;
    context = new (std::nothrow) mft_entries_ctx(volume, false);
    return context;
}
