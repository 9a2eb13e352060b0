/*
 * Opens a source as an NTFS volume, or stands for the host when no path is given, and answers
 * there whether a directory exists. A failed open leaves on_volume false just as host mode does,
 * so callers must look at ready before they ask.
 */
#include "lister/volume_handle.h"

#include "frame/io/fileio.h"
#include "ntfs/paths/path_lookup.h"
#include "ntfs/volume/ntfs_volume.h"

namespace {
// An image file or device path read through the raw device reader.
constexpr uint32_t k_image_source = 33;
}  // namespace

volume_handle::volume_handle(cmd_params* debug_context, const std::string& source_path, uint64_t volume_offset)
    : debug(debug_context) {
    if (source_path.empty()) {
        ready = true;
        return;
    }
    std::string path = source_path;
    if (path.back() == '/') path.pop_back();
    volume = new CNtfs(path, volume_offset, false, false, k_image_source);
    if (!volume->is_valid()) {
        delete volume;
        volume = nullptr;
        return;
    }
    ready = true;
    on_volume = true;
}

volume_handle::~volume_handle() { delete volume; }

// The destructor then deletes a null pointer, which does nothing; the volume needs another owner
// before this call or it leaks.
void volume_handle::reset() {
    ready = false;
    on_volume = false;
    volume = nullptr;
    debug = nullptr;
}

bool directory_exists_in_volume(volume_handle* handle, const std::string& path) {
    if (!handle || path.empty()) return false;
    if (!handle->on_volume) return uni::is_directory(path);
    if (!handle->volume || !handle->volume->is_valid()) return false;
    std::string lookup = path;
    for (char& c : lookup)
        if (c == '/') c = '\\';
    uint64_t inode = 0, parent = 0;
    std::string resolved;
    if (!find_inode_by_utf8_path(inode, parent, resolved, handle->volume, lookup, false, handle->debug))
        return false;
    // The path may resolve to a file, so the record itself is asked.
    return handle->volume->is_directory(inode);
}
