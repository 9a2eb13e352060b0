// Opening the volume of a copy tool.
#include "ntfs/tools/volume_open.h"

#include <memory>

#include "disk/raw_disk_io.h"
#include "ntfs/volume/ntfs_volume.h"

namespace {

// Ownership stays in the unique_ptr until the volume proves valid, so a volume that fails the test
// is destroyed on return; release() then hands it to the caller to delete.
CNtfs* validated(std::unique_ptr<CNtfs> volume) {
    if (!volume || !volume->is_valid()) return nullptr;
    return volume.release();
}

}  // namespace

CNtfs* open_tool_volume_drive(uint32_t drive, uint64_t volume_offset) {
    return validated(std::make_unique<CNtfs>(drive, volume_offset, false, false));
}

CNtfs* open_tool_volume_path(const std::string& path, uint64_t volume_offset) {
    if (path.empty()) return nullptr;
    return validated(std::make_unique<CNtfs>(path, volume_offset, false, false, ntfs_source_path));
}

CNtfs* open_tool_volume_vmdk(const std::vector<std::string>& disks, uint64_t volume_offset) {
    if (disks.empty()) return nullptr;
    auto device = std::make_unique<RAW_DISK_IO>(disks, false, false);
    if (!device->opened) return nullptr;
    uint64_t position = 0;
    // Opened as lent, so that until the volume is validated the device belongs to `device` alone.
    // On the early return below, the volume is destroyed first and the device after it.
    auto volume = std::make_unique<CNtfs>(&position, device.get(), volume_offset, ntfs_source_lent);
    if (!volume->is_valid()) return nullptr;
    // The volume keeps the chain it was opened over.
    volume->m_disk_lent = 0;
    // Released only after the lent mark is cleared: from here the volume is the device's one
    // owner.
    device.release();
    return volume.release();
}

CNtfs* open_tool_volume_name(const std::string& name, uint32_t type) {
    if (type != ntfs_source_path) return nullptr;
    return open_tool_volume_path(name, 0);
}
