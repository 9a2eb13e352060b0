// The $MFT image of a volume rebuilt from the FILE records found on its device.
#include "ntfs/collection/mft_walks.h"
#include "ntfs/volume/ntfs_volume.h"

bool CNtfs::regen_mft(uint64_t volume_offset) {
    // Reads that were on the old image go back to the volume's own $MFT.
    if (m_in_memory)
        drop_mft_image();
    else
        m_mft_image.clear();
    return regen_mft_into(m_mft_image, volume_offset);
}

bool CNtfs::regen_mft_into(std::vector<uint8_t>& image, uint64_t volume_offset) {
    image.clear();
    RAW_DISK_IO* device = get_disk();
    if (!device) return false;
    // The rebuild lays records out by the boot sector's record size; a volume
    // that took a larger size from record 0 would read every slot misplaced.
    if (m_Validated && m_cluster_size > 0 &&
        boot_record_size(int8_t(m_boot[64]), uint64_t(m_cluster_size)) != m_mft_record_size)
        return false;
    if (collect_volume_inodes(image, device, volume_offset, nullptr)) return true;
    image.clear();
    return false;
}
