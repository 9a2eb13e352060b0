// One VMware sparse extent from arbitrary file bytes: load, map, read, dump.
#include <sstream>

#include "vmdk_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = fuzz_memory_file(data, size);
    if (fd < 0) return 0;
    VMWARE_DISK* disk = new VMWARE_DISK();
    // After a failed load the descriptor still belongs to this function, so it is closed here.
    if (!disk->load(fd)) {
        ::close(fd);
        delete disk;
        return 0;
    }
    disk->fd = fd;  // the disk owns it from here
    std::vector<uint8_t> buf(70000);
    uint32_t n = uint32_t(buf.size());
    disk->read_extent(fd, buf.data(), 0, n);
    n = 4096;
    // Starting on the last byte of the first grain makes the read cross into the second: with
    // 65536-byte grains it starts at 65535. A zero grain size falls back to offset 0 instead of
    // wrapping.
    disk->read_extent(fd, buf.data(), disk->grain_bytes ? disk->grain_bytes - 1 : 0, n);
    uint64_t f = 0;
    disk->map_offset(size, f);
    disk->bytes_left_in_grain(size);
    std::ostringstream os;
    disk->dump(os);
    disk->dump_grain_directory(os);
    disk->dump_grain_table(os, 0);
    disk->dump_grain_table(os, uint32_t(size));

    VMWARE_DISK_CHAIN chain;
    // The chain now holds the pointer, so this function no longer deletes it.
    chain.disks.emplace(disk->cid, disk);
    if (vmdk_link_parents(chain)) {
        fuzz_chain_reads(chain, vmdk_capacity_bytes(*disk));
        vmdk_chain_dump(chain, os);
    }
    return 0;
}
