// A whole volume from the input bytes: boot-sector validation, record 0 and
// its run lists, every record read with its fix-up, INODE_STATS of each, the
// MFT bitmap scan and index-block reads through the parsed runs.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ntfs/volume/inode_stats.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/run_reads.h"

namespace {

const std::string& scratch_path() {
    static const std::string path = [] {
        char name[] = "/tmp/vok_fuzz_ntfs_volume_XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    const std::string& path = scratch_path();
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) return 0;
    (void)!write(fd, data, size);
    close(fd);

    CNtfs v(path, false, false, 33);
    if (!v.is_valid()) return 0;
    std::vector<uint8_t> rec;
    const uint64_t count = v.get_record_count() < 64 ? v.get_record_count() : 64;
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
            }
            delete[] b;
        }
        read_record_fixed_up(&v, rec, n);
    }
    v.get_last_allocated_indo_per_mftbitmap();
    return 0;
}
