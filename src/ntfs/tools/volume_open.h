#pragma once
// Opening the volume a copy tool reads: a physical drive by number, an image
// or device path, or a VMware disk chain, each at a byte offset, read-only
// and validated. The result is the caller's (null when nothing opened).
#include <cstdint>
#include <string>
#include <vector>

class CNtfs;

CNtfs* open_tool_volume_drive(uint32_t drive, uint64_t volume_offset);
CNtfs* open_tool_volume_path(const std::string& path, uint64_t volume_offset);
// A volume name of source type 33 (an image or plain path); drive letters
// (32) and "\\\\.\\" device names (35) need the platform's volume mapping.
CNtfs* open_tool_volume_name(const std::string& name, uint32_t type);
CNtfs* open_tool_volume_vmdk(const std::vector<std::string>& disks, uint64_t volume_offset);
