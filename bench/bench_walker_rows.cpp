// Every record in use of a 100,000-file volume decoded and written in the
// walker's body-file, CSV and per-path forms, against fls -r -m on the same
// image in the same run. bench/walker_rows_bench.sh sets VOK_PATHS_IMAGE.
// Parent paths are left unresolved here (the walker's scan resolves them):
// the forms are measured with the record reads and decoding they need.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "bench_sink.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/volume/ntfs_volume.h"
#include "walker/report/bodyfile_rows.h"
#include "walker/report/entry_rows.h"

namespace {

enum form { bodyfile, csv, per_path };

void run_form(benchmark::State& state, form f)
{
    const std::string image = paths_image();
    if (image.empty()) {
        state.SkipWithError("run bench/walker_rows_bench.sh");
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
        ctx.csv = f == csv || f == per_path;
        ctx.delimiter = ",";
        ctx.csv_per_path_output = f == per_path;
        counting_buffer sink;
        std::ostream out(&sink);
        MFT_metadata entry;
        for (uint64_t r = 0; r < ctx.record_count; ++r) {
            if (!read_mft_entry(entry, ctx, r, 0) || !entry.in_use()) continue;
            if (f == bodyfile) write_entry_bodyfile(entry, out, ctx, nullptr);
            else write_entry_row(entry, out, ctx, nullptr);
        }
        bytes = sink.count;
    }
    state.counters["bytes"] = double(bytes);
}

void BM_WalkerBodyfile(benchmark::State& state) { run_form(state, bodyfile); }
void BM_WalkerCsv(benchmark::State& state) { run_form(state, csv); }
void BM_WalkerPerPath(benchmark::State& state) { run_form(state, per_path); }

void BM_FlsBodyfile(benchmark::State& state)
{
    const std::string image = paths_image();
    if (image.empty()) {
        state.SkipWithError("run bench/walker_rows_bench.sh");
        return;
    }
    const std::string command = "fls -r -m / '" + image + "' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("fls failed");
}

}  // namespace

BENCHMARK(BM_WalkerBodyfile)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_WalkerCsv)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_WalkerPerPath)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FlsBodyfile)->Unit(benchmark::kMillisecond)->Iterations(2);
