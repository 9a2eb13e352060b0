// Data of a record by record number: its unnamed $DATA through the copiers.
#include <sstream>
#include <vector>

#include "frame/io/fileio.h"
#include "frame/options/cmd_params.h"
#include "ntfs/paths/path_lookup.h"
#include "ntfs/records/attribute_stats.h"
#include "ntfs/streams/stream_copy.h"
#include "time/qe_time.h"

namespace {
// Finds a record's unnamed $DATA among its collected attributes and hands it to
// copy_attribute_data. extract_inode_data_to_stream does the search; extract_inode_data calls it
// without slack, and sum_inode_data calls it with the statistics object's stream as output.
// sum_path_data first resolves a path to a record number.
constexpr uint32_t type_data = 0x80;
}  // namespace

bool extract_inode_data_to_stream(std::ostream& out, CNtfs* volume, uint64_t record, bool use_allocated,
                                  bool skip_sparse, bool follow_slack, cmd_params* options) {
    if (!volume) return false;
    std::vector<_test_attribute_stats> attributes;
    if (!collect_attributes(*volume, record, attributes, false)) return false;
    for (auto& a : attributes) {
        // Named $DATA attributes are passed over. The first unnamed one decides the result: if its
        // copy fails, no later attribute is tried.
        if (a.head.key.type != type_data || !a.attribute_name.empty()) continue;
        std::ostringstream second;
        std::string digest;
        return copy_attribute_data(volume, a, out, second, use_allocated, skip_sparse, follow_slack, false, digest,
                                   options);
    }
    return false;
}

bool extract_inode_data(CNtfs* volume, uint64_t record, std::ostream& out, bool use_allocated, bool skip_sparse,
                        cmd_params* options) {
    return extract_inode_data_to_stream(out, volume, record, use_allocated, skip_sparse, false, options);
}

bool sum_inode_data(CNtfs* volume, uni::fileio_stats& stats, uint64_t record) {
    stats.sum = 0;
    stats.counter1 = 0;
    stats.counter2 = 0;
    cmd_params options(qe::time::now().filetime, false);
    std::ostream* out = stats.get_ostream();
    if (!out) return false;
    // Allocated size, sparse runs left out. As the copy size is then the allocated size itself,
    // the slack is zero and follow_slack adds no bytes.
    if (!extract_inode_data_to_stream(*out, volume, record, true, true, true, &options)) return false;
    stats.release_ostream();
    return true;
}

bool sum_path_data(CNtfs* volume, uni::fileio_stats& stats, uint64_t& record, const std::wstring& path) {
    // Cleared here too, because a failed lookup returns before sum_inode_data does its own reset.
    stats.sum = 0;
    stats.counter1 = 0;
    stats.counter2 = 0;
    uint64_t parent = 0;
    std::wstring resolved;
    if (!volume || !find_inode_by_path(record, parent, resolved, volume, path, false, nullptr)) return false;
    return sum_inode_data(volume, stats, record);
}
