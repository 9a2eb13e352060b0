// The lister's periphery on the 100,000-file volume of
// bench/dir_paths_bench.sh, against sleuthkit on the same image in the same
// run: every MFT entry categorised and written as the entry table, against
// fls -r -p; search-and-list from the root to depth 3 (every file of the
// volume), against fls -r. bench/lister_periphery_bench.sh sets
// VOK_PATHS_IMAGE.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "lister/mft_categories.h"
#include "lister/mft_table.h"
#include "lister/pattern_trees.h"
#include "ntfs/volume/ntfs_volume.h"

namespace {

// Pairs two library passes over a volume with the fls runs that list the same files. image_path
// supplies the one shared input, and an empty result makes a benchmark skip itself. The library
// cases construct the volume anew in every iteration, so the cost of opening is part of their time
// just as it is for a freshly started fls. Both fls cases go through run_fls and differ in their
// options alone.
std::string image_path()
{
    const char* v = std::getenv("VOK_PATHS_IMAGE");
    return v ? v : "";
}

void BM_CategoriesAndTable(benchmark::State& state)
{
    const std::string image = image_path();
    if (image.empty()) {
        state.SkipWithError("run bench/lister_periphery_bench.sh");
        return;
    }
    size_t entries = 0;
    for (auto _ : state) {
        CNtfs volume(image, false, false, ntfs_source_path);
        if (!volume.is_valid()) {
            state.SkipWithError("image does not open");
            return;
        }
        // A new map for each pass, so categorising never meets entries left by the pass before and
        // its size is that of one pass.
        std::map<uint64_t, MFT_CATEGORY_ENTRY> map;
        categorize_all_mft_entries(&volume, map);
        // Writing to /dev/null keeps the formatting of the table in the measured time but leaves
        // the disk out of it.
        std::ofstream out("/dev/null");
        write_mft_table_for_categories(out, 0, map, ",");
        entries = map.size();
    }
    state.counters["entries"] = double(entries);
}

void BM_SearchAndListDepth3(benchmark::State& state)
{
    const std::string image = image_path();
    if (image.empty()) {
        state.SkipWithError("run bench/lister_periphery_bench.sh");
        return;
    }
    size_t files = 0;
    for (auto _ : state) {
        CNtfs volume(image, false, false, ntfs_source_path);
        if (!volume.is_valid()) {
            state.SkipWithError("image does not open");
            return;
        }
        std::map<uint64_t, std::wstring> found;
        // The search starts at the root, and the depth of 3 has to reach the deepest folder of the
        // test volume; with a smaller depth fewer files would be found than fls -r lists, and the
        // two times would no longer compare.
        search_and_list(&found, L"\\", {}, 3, &volume);
        files = found.size();
    }
    state.counters["files"] = double(files);
}

// The options are put into the command unquoted so that the shell splits "-r -p" into two
// arguments, while the image path is quoted to stay one argument even with spaces.
void run_fls(benchmark::State& state, const char* options)
{
    const std::string image = image_path();
    if (image.empty()) {
        state.SkipWithError("run bench/lister_periphery_bench.sh");
        return;
    }
    const std::string command = std::string("fls ") + options + " '" + image + "' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("fls failed");
}

void BM_FlsRecursivePaths(benchmark::State& state) { run_fls(state, "-r -p"); }
void BM_FlsRecursive(benchmark::State& state) { run_fls(state, "-r"); }

}  // namespace

// Benchmarks run in the order they are registered, so each library case is followed directly by
// its fls peer in the output.
BENCHMARK(BM_CategoriesAndTable)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FlsRecursivePaths)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SearchAndListDepth3)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FlsRecursive)->Unit(benchmark::kMillisecond)->Iterations(2);
