// One FILE record of arbitrary bytes into an inode entry, under a parse-flag
// choice, in a 1024-byte slot and in a 4096-byte one; the device behind it
// holds the same bytes, so that attribute lists reach records in them.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "ntfs/collection/file_record_parse.h"

namespace {

const std::string& scratch_file() {
    static const std::string path = [] {
        // Gone when the process ends.
        std::atexit([] { std::remove(("/tmp/vok_fuzz_record_" + std::to_string(getpid())).c_str()); });
        return "/tmp/vok_fuzz_record_" + std::to_string(getpid());
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 16)) return 0;
    const uint8_t choice = data[0];
    std::vector<uint8_t> bytes(data + 1, data + size);
    FILE* f = std::fopen(scratch_file().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    RAW_DISK_IO device(scratch_file());
    if (!device.opened) return 0;
    if (choice & 0x80) {
        // A run mapping over the same bytes, as on the volume road.
        std::vector<LCN_RUN_EX> runs{LCN_RUN_EX(0, 0, 16, false)};
        device.set_run_mapping(4096, runs, bytes.size(), 0);
    }
    const uint32_t record_size = (choice & 0x40) ? 4096 : 1024;
    std::vector<uint8_t> slot(bytes);
    if (slot.size() < record_size) slot.resize(record_size, 0);
    _inode_attributes entry;
    entry.parse_flags = (choice & 0x3F) | ((choice & 1) ? 0x80 : 0);
    if (choice & 2) entry.tag = "info2";
    if (choice & 4) entry.stream_name = "extra";
    const bool ok = parse_file_record(entry, slot.data(), uint32_t(slot.size()), &device, 0, record_size, false);
    if (ok) check(!entry.parents.empty() || !entry.related_records.empty());
    check(entry.zone_data.size() <= slot.size());
    check(entry.file_data.size() <= slot.size());
    // The bytes as an attribute list and as an $ATTRIBUTE_LIST attribute,
    // given to the list readers by themselves.
    _inode_attributes listed;
    listed.parse_flags = entry.parse_flags;
    listed.inode = 1;
    merge_attribute_list_entries(listed, bytes.data(), uint32_t(bytes.size()), 1, &device, 0, record_size);
    read_attribute_list_records(listed, bytes.data(), uint32_t(bytes.size()), 1, &device, 0, record_size);
    std::vector<_cluster_run> runs;
    decode_cluster_runs(slot.data(), uint32_t(slot.size()), runs);
    std::vector<LCN_RUN_EX> lcn;
    check(_cluster_run::_generate_lcn_list(runs, lcn) && lcn.size() == runs.size());
    return 0;
}
