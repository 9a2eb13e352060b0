// The seed volume with sectors from the input: boot-sector validation, record
// 0 and its run lists, every record read with its fix-up, INODE_STATS of
// each, the MFT bitmap scan and index-block reads through the parsed runs;
// the geometry dump, attribute values written out, and $Secure read into the
// descriptor cache and the text maps.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "frame/io/fileio.h"
#include "ntfs/security/secure_streams.h"
#include "ntfs/volume/boot_dump.h"
#include "ntfs/volume/inode_stats.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/run_reads.h"
#include "ntfs/volume_security/secure_load.h"
#include "seed_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const seed_overlay seed(data, size);
    if (!seed.ready()) return 0;
    null_out_stream sink;
    // The first sector the input lists, whatever its place, as a boot sector.
    if (size >= 4 + seed_volume::k_sector) dump_ntfs_boot_sector(sink, data + 4, seed_volume::k_sector, 0);
    CNtfs v(seed.path(), false, false, ntfs_source_path);
    if (!v.is_valid()) return 0;
    v.dump_geometry(sink);
    v.load_security();
    std::map<uint32_t, SII_RECORD> sii;
    std::map<uint64_t, std::string> texts;
    load_security_text(&v, sii, texts, nullptr);
    for (const auto& [id, record] : sii) security_text_by_volume(&v, id, sink, nullptr);
    std::vector<uint8_t> rec;
    const uint64_t count = v.get_record_count() < 128 ? v.get_record_count() : 128;
    for (uint64_t n = 0; n < count; ++n) {
        uint8_t* b = nullptr;
        uint64_t pos = 0;
        uint32_t len = 0;
        if (v.read_file_record(n, &b, &pos, &len, true)) {
            INODE_STATS s;
            parse_record_inode_stats(v, b, len, s, n, false);
            for (const auto& runs : s.index_runs) {
                std::vector<LCN_RUN_EX> lcn;
                data_runs_to_lcn_runs(runs, lcn);
                std::vector<uint8_t> blocks;
                uint64_t c = 4;
                read_indx_blocks(v, blocks, &c, lcn, 0);
            }
            if (!s.data_runs.empty() && !s.data_runs.front().resident) {
                std::vector<LCN_RUN_EX> lcn;
                data_runs_to_lcn_runs(s.data_runs, lcn);
                uint8_t buf[8192];
                uint32_t want = sizeof buf;
                read_runs_simple(v, lcn, 100, buf, &want, n & 1);
                uint8_t all[4096];
                read_attribute_value(v, b, 0x80, all, sizeof all, nullptr, false);
                write_attribute_value(v, b, 0x80, sink, nullptr, n & 2);
            }
            delete[] b;
        }
        read_record_fixed_up(&v, rec, n);
    }
    v.get_last_allocated_indo_per_mftbitmap();
    return 0;
}
