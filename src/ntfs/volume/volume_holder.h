#pragma once
// A volume owned together with the record-reading context built on it; the
// volume front ends fill and reset it.
#include <cstdint>
#include <string>

class CNtfs;
class mft_entries_ctx;

struct ntfs_volume_holder {
    CNtfs* volume = nullptr;  // owned
    uint8_t opened = 0;
    uint8_t by_letter = 0;
    std::wstring source_path;
    std::string drive_letter;  // when reopened by letter
    uint64_t volume_offset = 0;
    uint64_t mft_position = 0;
    uint8_t writable = 0;
    uint8_t spare = 0;
    mft_entries_ctx* context = nullptr;  // owned; built on first use, never owns the volume

    ntfs_volume_holder() = default;
    ~ntfs_volume_holder();
    ntfs_volume_holder(const ntfs_volume_holder&) = delete;
    ntfs_volume_holder& operator=(const ntfs_volume_holder&) = delete;

    // The volume when it validates, else null.
    CNtfs* get_volume();
    // The cached context, or a new one attached to a volume that validates.
    mft_entries_ctx* get_mft_context();
};
