// Two VMware sparse extents from one input (the first two bytes place the
// split) linked into a chain and read through it: headers, directories and
// tables from the input, zeroed-grain entries and grain sizes that differ
// between the disks included (see the seeds).
#include <sstream>

#include "vmdk_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t split = size_t(data[0]) | (size_t(data[1]) << 8);
    data += 2;
    size -= 2;
    if (split > size) split = size;
    VMWARE_DISK_CHAIN chain;
    const uint8_t* part[2] = {data, data + split};
    const size_t len[2] = {split, size - split};
    for (int i = 0; i < 2; ++i) {
        const int fd = fuzz_memory_file(part[i], len[i]);
        if (fd < 0) return 0;
        VMWARE_DISK* disk = new VMWARE_DISK();
        if (!disk->load(fd)) {
            ::close(fd);
            delete disk;
            continue;
        }
        disk->fd = fd;
        if (!chain.disks.emplace(disk->cid, disk).second) delete disk;
    }
    if (vmdk_link_parents(chain)) {
        fuzz_chain_reads(chain, vmdk_capacity_bytes(*chain.top));
        std::ostringstream os;
        vmdk_chain_dump(chain, os);
        vmdk_chain_dump_grain_tables(chain, os, 1);
        // Writes never go to the evidence: the chain was not opened writable.
        uint8_t b[16] = {};
        uint32_t n = sizeof b;
        vmdk_write_chain(chain, b, 0, n);
    }
    return 0;
}
