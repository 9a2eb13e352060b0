/*
 * Answers questions about one MFT record on a volume that is opened for that call alone. The path
 * functions open the source, have get_inode_paths find the record's paths, put a prefix before
 * each and close the volume on return. Nothing is shared between calls, so each one pays for a
 * fresh open. The output list is cleared first and is left empty on failure.
 */
#include "lister/entry_paths.h"

#include <memory>

#include "ntfs/context/volume_open.h"
#include "ntfs/paths/link_graph.h"
#include "ntfs/volume/ntfs_volume.h"
#include "util/text/uni.h"

namespace {

// Source types of a partition path: a "\\..." device path or a drive letter.
constexpr uint32_t k_device_path = 35;
constexpr uint32_t k_drive_letter = 32;

// The first source given wins: a drive number other than -1, then a non-empty image path, then the
// partition path, which does not use volume_offset. The partition's type follows its first two
// characters: "\\.\C:" opens as 35, "c:" as 32. Null when the open fails; otherwise the caller
// owns the volume.
std::unique_ptr<CNtfs> open_source(const std::wstring& image_path, int32_t drive_number, uint64_t volume_offset,
                                   const std::wstring& partition_path) {
    // Starts null so that the delete after a failed open is valid even if no volume was set.
    CNtfs* volume = nullptr;
    bool opened = false;
    if (drive_number != -1)
        opened = open_ntfs_drive(static_cast<uint32_t>(drive_number), volume_offset, &volume, false, false);
    else if (!image_path.empty())
        opened = open_ntfs_path(image_path, volume_offset, &volume, false, false);
    else
        opened = open_ntfs_volume(partition_path, &volume, false, false,
                                  partition_path.compare(0, 2, L"\\\\") == 0 ? k_device_path : k_drive_letter);
    if (!opened) {
        delete volume;
        return nullptr;
    }
    return std::unique_ptr<CNtfs>(volume);
}

// Appends to paths without clearing it; a failed lookup adds nothing.
bool entry_paths(CNtfs* volume, uint64_t record, const std::wstring& prefix, std::vector<std::wstring>& paths) {
    std::vector<std::wstring> found;
    if (!get_inode_paths(volume, record, {}, found)) return false;
    for (std::wstring& path : found) {
        // Trailing backslashes go, so "docs\" under "c:\" becomes "c:\docs". A path of backslashes
        // alone is kept, as trimming would empty it.
        if (path.find_first_not_of(L'\\') != std::wstring::npos)
            while (!path.empty() && path.back() == L'\\') path.pop_back();
        paths.push_back(prefix + path);
    }
    return true;
}

}  // namespace

// partition_path also supplies the prefix when a drive or an image is what gets opened.
bool get_entry_paths_on_source(const std::wstring& image_path, int32_t drive_number, uint64_t volume_offset,
                               const std::wstring& partition_path, uint64_t record,
                               std::vector<std::wstring>& paths) {
    paths.clear();
    const auto volume = open_source(image_path, drive_number, volume_offset, partition_path);
    if (!volume) return false;
    // The paths are absolute: "c:" and "\\\\.\\C:" take a backslash before them.
    std::wstring prefix = partition_path;
    // An empty partition path gives the prefix "\".
    if (prefix.empty() || prefix.back() != L'\\') prefix += L'\\';
    if (entry_paths(volume.get(), record, prefix, paths)) return true;
    paths.clear();
    return false;
}

bool get_entry_paths_utf8(const std::string& image_path, int32_t drive_number, uint64_t volume_offset,
                          const std::string& partition_path, uint64_t record, std::vector<std::string>& paths) {
    paths.clear();
    std::vector<std::wstring> wide;
    if (!get_entry_paths_on_source(uni::to_wide(image_path), drive_number, volume_offset,
                                   uni::to_wide(partition_path), record, wide))
        return false;
    uni::to_utf8_list(paths, wide);
    return true;
}

bool get_entry_paths_on_vmdk(const std::vector<std::wstring>& files, uint64_t volume_offset, uint64_t record,
                             std::vector<std::wstring>& paths) {
    paths.clear();
    if (files.empty()) return false;
    CNtfs* opened = nullptr;
    if (!open_ntfs_vmdk(files, static_cast<int64_t>(volume_offset), &opened, false, false)) {
        delete opened;
        return false;
    }
    const std::unique_ptr<CNtfs> volume(opened);
    // There is no partition path here, so a lone backslash is the prefix.
    if (entry_paths(volume.get(), record, L"\\", paths)) return true;
    paths.clear();
    return false;
}

// False also when the source does not open; the two cases look the same to the caller.
bool is_directory_on_source(const std::wstring& image_path, int32_t drive_number, uint64_t volume_offset,
                            const std::wstring& partition_path, uint64_t record) {
    const auto volume = open_source(image_path, drive_number, volume_offset, partition_path);
    return volume && volume->is_directory(record);
}
