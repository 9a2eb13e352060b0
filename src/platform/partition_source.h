#pragma once
// What a "-partition" value names on this platform: a block device or an
// image file (read as a volume), or the mount point of a mounted volume (its
// folders walked, or the device mounted there read as a volume).
#include <string>

namespace platform {

enum class partition_kind { none, mount_point, volume_source };

// The kind of the path: a folder is a mount point (or a folder standing in
// for a drive root), a regular file or block device a volume source.
partition_kind classify_partition_value(const std::string& path);

// The source of the file system mounted at a folder, from the mount table of
// this process (/proc/self/mountinfo); empty when the folder is no mount
// point or its source is not a path (a FUSE volume names its image or device
// only when the mount helper recorded it).
std::string mounted_source(const std::string& folder);

// The same over the text of a mount table in the mountinfo format.
std::string mounted_source_in(const std::string& mountinfo, const std::string& folder);

}  // namespace platform
