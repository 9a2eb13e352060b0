// Every path of every record in use through get_inode_paths, against
// fls -r -p on the same image in the same run. bench/dir_paths_bench.sh
// makes the image and sets VOK_PATHS_IMAGE.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ntfs/paths/link_graph.h"
#include "ntfs/volume/ntfs_volume.h"

namespace {

// Turns an unset variable into an empty string, so that both benchmarks can test one value and
// skip, and no std::string is built from a null pointer.
std::string image_path()
{
    const char* v = std::getenv("VOK_PATHS_IMAGE");
    return v ? v : "";
}

void BM_InodePaths(benchmark::State& state)
{
    const std::string image = image_path();
    if (image.empty()) {
        state.SkipWithError("run bench/dir_paths_bench.sh");
        return;
    }
    uint64_t paths_made = 0;
    for (auto _ : state) {
        // Opened inside the timed loop, since fls opens the image anew in each of its runs too.
        CNtfs volume(image, false, false, ntfs_source_path);
        if (!volume.is_valid()) {
            state.SkipWithError("image does not open");
            return;
        }
        std::vector<uint8_t> record;
        std::vector<std::wstring> paths;
        // Set back for each pass, so that the counter shows the paths of one pass and not the sum
        // of both iterations.
        paths_made = 0;
        for (uint64_t r = 0; r < volume.get_record_count(); ++r) {
            // The order matters: byte 22 is looked at only once the record is known to hold 24
            // bytes. Bit 0 there is the in-use flag of a file record.
            if (!read_record_fixed_up(&volume, record, r) || record.size() < 24 || !(record[22] & 1)) continue;
            paths.clear();
            get_inode_paths(&volume, r, {}, paths);
            paths_made += paths.size();
        }
    }
    state.counters["paths"] = double(paths_made);
}

void BM_FlsRecursive(benchmark::State& state)
{
    const std::string image = image_path();
    if (image.empty()) {
        state.SkipWithError("run bench/dir_paths_bench.sh");
        return;
    }
    // The quotes keep a path with spaces in one piece; the listing is thrown away so that no
    // terminal or disk output is timed.
    const std::string command = "fls -r -p '" + image + "' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("fls failed");
}

}  // namespace

BENCHMARK(BM_InodePaths)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FlsRecursive)->Unit(benchmark::kMillisecond)->Iterations(2);
