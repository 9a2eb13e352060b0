// INODE_STATS of one FILE record: the attribute walk, $FILE_NAME, $DATA,
// $BITMAP and $INDEX_ALLOCATION run lists (the volume code's decoder) and the
// VCN index; the record is taken fixed up or as it is.
#include <cstdint>
#include <vector>

#include "ntfs/fixup/record_fixup.h"
#include "ntfs/volume/inode_stats.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/run_reads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 70000) return 0;
    std::vector<uint8_t> rec(data + 1, data + size);
    uint32_t kind = 0;
    if (data[0] & 1) apply_fixups(kind, rec.data(), int32_t(rec.size()), 512);
    CNtfs v;
    v.m_record_alloc_size = int32_t(rec.size() < 1024 ? 1024 : rec.size());
    INODE_STATS s;
    parse_record_inode_stats(v, rec.data(), uint32_t(rec.size()), s, data[0] >> 1, false);
    s.build_vcn_data_index();
    // The decoder on the bytes as one attribute record.
    std::vector<DATA_RUN> runs;
    decode_runlist(&v, rec.data(), uint32_t(rec.size()), runs, 0x80, data[0] & 2);
    INODE_STATS t = s;
    t.data_runs.insert(t.data_runs.end(), runs.begin(), runs.end());
    t.build_vcn_data_index();
    return 0;
}
