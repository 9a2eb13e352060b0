// The walker's scans over every record of a 100,000-file volume in its
// path-only, body-file, CSV and per-path forms, against fls -r -p, fls -r -m
// and icat of $MFT on the same image in the same run.
// bench/walker_scan_bench.sh sets VOK_PATHS_IMAGE.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "bench_sink.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/volume/ntfs_volume.h"
#include "walker/scan_loops.h"

namespace {

enum form { path_only, bodyfile, csv, per_path };

void run_scan(benchmark::State& state, form f, bool in_place)
{
    const std::string image = paths_image();
    if (image.empty()) {
        state.SkipWithError("run bench/walker_scan_bench.sh");
        return;
    }
    uint64_t bytes = 0;
    for (auto _ : state) {
        CNtfs volume(image, false, false, ntfs_source_path);
        if (!volume.is_valid()) {
            state.SkipWithError("image does not open");
            return;
        }
        mft_entries_ctx ctx(&volume, false);
        ctx.progress = 0;
        ctx.filepath_only_output = f == path_only;
        ctx.bodyfile = f == bodyfile;
        ctx.csv = f == csv;
        ctx.csv_per_path_output = f == per_path;
        if (f == csv) ctx.delimiter = ",";
        if (f == per_path) ctx.delimiter_w = L"|";
        counting_buffer sink;
        std::ostream out(&sink);
        if (in_place) scan_entries_inline(out, ctx);
        else scan_inode_range(out, ctx);
        bytes = sink.count;
    }
    state.counters["bytes"] = double(bytes);
}

void run_command(benchmark::State& state, const std::string& head, const std::string& tail)
{
    const std::string image = paths_image();
    if (image.empty()) {
        state.SkipWithError("run bench/walker_scan_bench.sh");
        return;
    }
    const std::string command = head + " '" + image + "'" + tail + " > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
}

void BM_ScanPathOnly(benchmark::State& state) { run_scan(state, path_only, false); }
void BM_InlinePathOnly(benchmark::State& state) { run_scan(state, path_only, true); }
void BM_ScanBodyfile(benchmark::State& state) { run_scan(state, bodyfile, false); }
void BM_ScanCsv(benchmark::State& state) { run_scan(state, csv, false); }
void BM_ScanPerPath(benchmark::State& state) { run_scan(state, per_path, false); }
void BM_FlsPaths(benchmark::State& state) { run_command(state, "fls -r -p", ""); }
void BM_FlsBodyfile(benchmark::State& state) { run_command(state, "fls -r -m /", ""); }
void BM_IcatMft(benchmark::State& state) { run_command(state, "icat", " 0"); }

}  // namespace

#define VOK_SCAN_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)
VOK_SCAN_BENCH(BM_ScanPathOnly);
VOK_SCAN_BENCH(BM_InlinePathOnly);
VOK_SCAN_BENCH(BM_ScanBodyfile);
VOK_SCAN_BENCH(BM_ScanCsv);
VOK_SCAN_BENCH(BM_ScanPerPath);
VOK_SCAN_BENCH(BM_FlsPaths);
VOK_SCAN_BENCH(BM_FlsBodyfile);
VOK_SCAN_BENCH(BM_IcatMft);
