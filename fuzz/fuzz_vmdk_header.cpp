// The utilities that read only the first bytes of a VMware extent, from a
// buffer and from a stream, and the header dump.
#include <sstream>
#include <string>
#include <vector>

#include "disk/vmware_disk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint32_t> entries;
    vmdk_grain_directory_from_buffer(data, size, entries);
    std::ostringstream os;
    vmdk_dump_grain_directory_buffer(data, size, os);
    vmdk_sparse_header h;
    h.parse(data, size);
    vmdk_dump_header(h, os);
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    vmdk_dump_grain_directory_stream(in, os);
    uint64_t first = 0;
    std::vector<uint64_t> offsets;
    vmdk_partition_offsets_from_buffer(data, size, first, offsets, false);
    vmdk_partition_offsets_from_stream(in, first, offsets, false);
    return 0;
}
