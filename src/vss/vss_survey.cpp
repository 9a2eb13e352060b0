/*
 * Gathers the block descriptors of the catalog's snapshots into one list with an index by offset,
 * then prints them grouped by that offset. The path variant opens the volume and hands it to the
 * volume variant, which fills local containers through the collector, so the collected data ends
 * with the dump. A separate helper looks for the identifier text in a string.
 */
#include "vss/vss_survey.h"

#include <iomanip>

#include "ntfs/volume/ntfs_volume.h"
#include "util/text/case_trim.h"
#include "vss/vss_catalog.h"
#include "vss/vss_text.h"

bool collect_store_descriptors(std::vector<vss_store_hdr_stub>& blocks,
                               std::vector<vss_store_blk_descriptor_stub_ex>& descriptors,
                               store_datarun_map& by_offset, CNtfs* volume, cmd_params* options) {
    if (!volume || !volume->is_valid()) return false;
    std::vector<uint8_t> id;
    if (!has_vss_volume_header(id, volume)) return false;
    vss_catalog_header header;
    vss_snapshot_map snapshots;
    if (!load_vss_catalog(header, snapshots, volume, options)) return false;
    uint32_t i = 0;
    for (const auto& [key, entry] : snapshots)
        read_store_descriptor_chain(blocks, descriptors, by_offset, entry, i++, volume, nullptr, true);
    // A catalog that was read but gave no descriptors also counts as failure, so the dump writes
    // nothing for it.
    return !descriptors.empty();
}

bool dump_store_descriptors(std::ostream& out, CNtfs* volume, cmd_params* options) {
    if (!volume || !volume->is_valid()) return false;
    std::vector<vss_store_hdr_stub> blocks;
    std::vector<vss_store_blk_descriptor_stub_ex> descriptors;
    store_datarun_map by_offset;
    if (!collect_store_descriptors(blocks, descriptors, by_offset, volume, options)) return false;
    out << std::hex << std::setfill('0') << std::right;
    uint64_t k = by_offset.begin()->first;
    out << "offset: " << std::setw(10) << k << std::endl;
    // Equal keys must lie next to each other, as a heading is written only where the key changes;
    // k starts as the first key, whose heading is already out.
    for (const auto& [key, index] : by_offset) {
        if (key != k) {
            out << std::endl << "offset: 0x" << std::setw(10) << key << std::endl;
            k = key;
        }
        out << std::setw(2) << index.store_index << " : " << std::setw(6) << index.position << " : ";
        dump_vss_descriptor(descriptors[index.position], out, options);
    }
    return true;
}

bool dump_store_descriptors_of_path(std::ostream& out, const std::string& utf8_path, cmd_params* options,
                                    bool partition) {
    CNtfs volume(utf8_path, 0, false, false, partition ? ntfs_source_partition : ntfs_source_path);
    if (!volume.is_valid()) return false;
    return dump_store_descriptors(out, &volume, options);
}

// The caller's string stays lower-cased, whether or not the text is found.
uint64_t find_vss_identifier(std::string& text) {
    to_lower(text);
    const size_t p = text.find(vss_identifier_text);
    return p == std::string::npos ? 0 : p;
}
