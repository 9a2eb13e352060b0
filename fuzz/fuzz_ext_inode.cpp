// An ext inode mapped on a small volume made of the input: the inode is the
// input's first 256 bytes, the superblock its bytes from 1024.
#include <cstdint>
#include <cstring>
#include <vector>

#include "disk/ext_reader.h"
#include "memory_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;  // nothing to copy from
    std::vector<uint8_t> volume(data, data + size);
    if (volume.size() < 2048) volume.resize(2048, 0);
    const uint8_t* inode = volume.data();
    const uint8_t* sb = volume.data() + 1024;
    ext_inode_record record;
    load_ext_inode_record(record, sb, inode, uint32_t(std::min<size_t>(size, 256)), 12);
    memory_device dev(volume.data(), volume.size());
    cluster_range_list l;
    if (ext_inode_to_ranges(inode, l, dev.get(), 0, sb)) {
        std::vector<uint8_t> buf;
        read_cluster_range_to_buffer(l, buf, dev.get(), 0, std::min<uint64_t>(ext_inode_size(inode), 1 << 16));
    }
    uint32_t t;
    std::memcpy(&t, inode + 12, 4);
    unix_time_text(t);
    return 0;
}
