#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "ntfs/streams/stream_copy.h"
#include "ntfs/volume/ntfs_volume.h"
#include "vss/vss_catalog.h"
#include "ntfs/paths/path_lookup.h"

bool load_vss_catalog(vss_catalog_header& header, vss_snapshot_map& snapshots, CNtfs* volume, cmd_params* options) {
    std::memset(header.bytes, 0, sizeof header.bytes);
    header.damaged.clear();
    snapshots.clear();
    if (!volume || !volume->is_valid()) return false;
    uint64_t svi = 0;
    if (!find_child_by_name(k_root_record, "system volume information", svi, volume)) return false;
    uint64_t catalog = 0;
    if (!find_child_by_name(svi, "{" + vss_identifier_text + "}", catalog, volume)) return false;

    std::string bytes;
    {
        std::ostringstream data;
        // Windows leaves the catalog's valid-data size at 0: its records are
        // read through the whole allocation, not cut to zeros at that size.
        const bool read = extract_inode_data(volume, catalog, data, true, false, options);
        bytes = data.str();
        if (!read || bytes.size() < vss_slot_size) {
            std::fprintf(stderr, "shadow-copy catalog (record %llu) could not be read completely\n",
                         static_cast<unsigned long long>(catalog));
            return false;
        }
    }
    vss_header_map headers;
    const uint32_t size = bytes.size() > 0x7FFFFFFF ? 0x7FFFFFFFu : uint32_t(bytes.size());
    if (!parse_vss_catalog(headers, snapshots, reinterpret_cast<const uint8_t*>(bytes.data()), size)) return false;
    header = headers.begin()->second;
    header.damaged = damaged_catalog_slots(reinterpret_cast<const uint8_t*>(bytes.data()), size);
    bytes.clear();
    bytes.shrink_to_fit();

    RAW_DISK_IO* disk = volume->get_disk();
    std::vector<uint8_t> block(vss_block_size, 0);
    for (auto& [key, entry] : snapshots) {
        uint32_t got = vss_block_size;
        if (!disk || !read_volume_bytes(disk, volume->get_volume_offset(), entry.store_header_offset, block.data(),
                                        &got)) {
            std::fprintf(stderr, "store information of shadow copy %s at 0x%llx could not be read\n", key.c_str(),
                         static_cast<unsigned long long>(entry.store_header_offset));
            break;
        }
        copy_store_information(entry, block.data(), got);
    }
    return true;
}
