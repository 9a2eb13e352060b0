#pragma once
// Shared by the VMware fuzz targets: input bytes as an anonymous file, and a
// bounded walk of reads over what was loaded.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "disk/positioned_io.h"
#include "disk/vmware_disk.h"

inline int fuzz_memory_file(const uint8_t* data, size_t size) {
    int fd = ::memfd_create("vmdk", 0);
    if (fd < 0) return -1;
    if (size && pwrite_full(fd, data, size, 0) != int64_t(size)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads near the start, across the grain and table edges of every disk (a
// newer disk may have smaller grains) and at each disk's capacity.
inline void fuzz_chain_reads(VMWARE_DISK_CHAIN& chain, uint64_t capacity) {
    static std::vector<uint8_t> buf(1 << 17);
    std::vector<uint64_t> at = {0, 511, capacity > 9000 ? capacity - 9000 : 0};
    size_t steps = 0;
    for (const VMWARE_DISK* d = chain.top; d && steps <= chain.disks.size(); d = d->parent, ++steps) {
        if (d->grain_bytes) at.push_back(d->grain_bytes - 7);
        if (d->table_span) at.push_back(d->table_span - 3);
        const uint64_t end = vmdk_capacity_bytes(*d);
        at.push_back(end > 5000 ? end - 5000 : 0);
    }
    for (uint64_t off : at) {
        uint32_t n = 20000;
        vmdk_read_chain(chain, buf.data(), off, n);
        (void)vmdk_find_disk_with_grain(chain, off);
    }
    uint32_t n = uint32_t(buf.size());
    vmdk_read_chain(chain, buf.data(), 0, n);
}
