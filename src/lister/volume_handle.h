#pragma once
// The source of a profile search: an NTFS volume opened from an image file or
// device path at a byte offset, or, with no path, the host file system.
#include <cstdint>
#include <string>

class CNtfs;
class cmd_params;

struct volume_handle {
    bool ready = false;       // host mode, or a volume opened and validated
    bool on_volume = false;   // the queries go to the volume, else to the host
    CNtfs* volume = nullptr;  // owned
    cmd_params* debug = nullptr;  // not owned; handed to the path lookups

    volume_handle(cmd_params* debug_context, const std::string& source_path, uint64_t volume_offset);
    ~volume_handle();
    volume_handle(const volume_handle&) = delete;
    volume_handle& operator=(const volume_handle&) = delete;

    // Forgets the volume without freeing it: whoever holds it keeps it.
    void reset();
};

// Whether path names an existing directory of the handle's source; "/" and
// "\" both separate, names compare without regard to ASCII case.
bool directory_exists_in_volume(volume_handle* handle, const std::string& path);
