// Partition tables and boot records held in memory: the table parser with
// every flag, file-system identification, GPT entries, the drive-layout dump
// and the structure dumps over arbitrary bytes.
#include <cstdint>
#include <cstring>
#include <sstream>
#include <vector>

#include "disk/partition_info.h"
#include "disk/structure_dumps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact copy, so that a read past the input is seen by the sanitizers.
    std::vector<uint8_t> bytes(data, data + size);
    const uint8_t* b = bytes.empty() ? nullptr : bytes.data();
    partition_list list;
    for (int flags = 0; flags < 4; ++flags) parse_partition_table(b, bytes.size(), list, flags & 1, flags & 2);

    std::ostringstream os;
    for (const auto& p : list) {
        print_partition_line(p, os, int32_t(p.m_sector_size), true);
        os << describe_partition_type(p);
    }
    partition_info record(0, 0, 0);
    identify_volume_format(record, b, uint32_t(bytes.size()));
    dump_drive_layout(os, b, uint32_t(bytes.size()), size & 1);
    dump_boot_sector_bpb(os, b, int32_t(bytes.size()));
    if (bytes.size() >= 512) {
        print_ntfs_boot_sector(b, os);
        dump_ntfs_bpb_annotated(b, os, 0, 28);
        MASTER_BOOT_RECORD mbr;
        std::memcpy(&mbr, b, sizeof mbr);
        dump_mbr(mbr, os);
    }
    if (bytes.size() >= 128) {
        partition_info gpt;
        gpt_entry_to_partition_info(gpt, b, bytes.size() >= 640 ? b + 128 : nullptr, uint32_t(bytes.size() - 128),
                                    512);
        os << describe_partition_type(gpt);
    }
    return 0;
}
