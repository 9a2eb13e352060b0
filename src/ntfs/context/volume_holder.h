#pragma once
// A volume owned together with a record-reading context built on it, that an
// option object can refer to (cmd_params::volume_holder, not owned there).
#include <cstdint>
#include <string>

class CNtfs;
class mft_entries_ctx;

struct ntfs_volume_holder {
    CNtfs* volume = nullptr;       // owned
    uint8_t flag_a = 0;
    uint8_t flag_b = 1;
    std::wstring name;
    std::string drive_letter;     // lower case, when opened by letter
    uint64_t value_a = 0;
    uint64_t value_b = 0;
    uint8_t flag_c = 0;
    uint8_t flag_d = 0;
    mft_entries_ctx* context = nullptr;  // owned, built on first use

    ntfs_volume_holder() = default;
    ~ntfs_volume_holder();
    ntfs_volume_holder(const ntfs_volume_holder&) = delete;
    ntfs_volume_holder& operator=(const ntfs_volume_holder&) = delete;

    // The volume when it validates, else null.
    CNtfs* get_volume();
    // A context on the volume (not owning it), built once; null without a valid volume.
    mft_entries_ctx* get_mft_context();
    // Every field to its starting value; the volume and context are released.
    void reset();
};

// True for an empty key, else when the holder was opened for the drive
// letter the key begins with (without regard to case).
bool holder_letter_matches(const ntfs_volume_holder& holder, const std::string& key);
