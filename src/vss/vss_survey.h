#pragma once
// A survey of every store's block-descriptor lists, read straight from the
// volume without a container: which snapshot saved which volume block, and how.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "vss/vss_store_blocks.h"

class CNtfs;
class cmd_params;

// Snapshot numbers are the entries' positions in the catalog's map order.
bool collect_store_descriptors(std::vector<vss_store_hdr_stub>& blocks,
                               std::vector<vss_store_blk_descriptor_stub_ex>& descriptors,
                               store_datarun_map& by_offset, CNtfs* volume, cmd_params* options);
bool dump_store_descriptors(std::ostream& out, CNtfs* volume, cmd_params* options);
bool dump_store_descriptors_of_path(std::ostream& out, const std::string& utf8_path, cmd_params* options,
                                    bool partition);
// Position of the identifier text in the lower-cased text; 0 when absent.
uint64_t find_vss_identifier(std::string& text);
