// The volume code's run-list decoding (the disk decoder bounded by the
// attribute, with field widths and 32-bit lengths checked) and the VCN index
// built over the result.
#include <cstdint>
#include <vector>

#include "ntfs/volume/inode_stats.h"
#include "ntfs/volume/run_reads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    INODE_STATS s;
    decode_runlist(nullptr, data, uint32_t(size), s.data_runs, 0x80, true);
    s.build_vcn_data_index();
    std::vector<LCN_RUN_EX> lcn;
    data_runs_to_lcn_runs(s.data_runs, lcn);
    if (size > 1) decode_runlist(nullptr, data + 1, uint32_t(size - 1), s.data_runs, 0x80, false);
    s.build_vcn_data_index();
    return 0;
}
