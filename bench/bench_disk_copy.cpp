// copy_disk_to_file of 1 GiB against dd bs=512K moving the same bytes, in the
// same run. The source is made once (VOK_COPY_BENCH_FILE or
// copy_bench.img in the working folder) and read once before timing, so that
// both copies read from the page cache; the outputs go next to it and are
// removed after each iteration. Compare the bytes_per_second columns.
#include <benchmark/benchmark.h>

#include "bench_file.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "disk/disk_copy.h"
#include "disk/raw_disk_io.h"
#include "frame/options/cmd_params.h"
#include "util/text/uni.h"

namespace {

constexpr uint64_t k_bytes = 1ull << 30;

const std::string& source_file() {
    static const std::string path = make_bench_file("VOK_COPY_BENCH_FILE", "copy_bench.img", k_bytes);
    return path;
}

void BM_copy_disk_to_file(benchmark::State& state) {
    const std::string out = source_file() + ".vok_out";
    RAW_DISK_IO source(source_file());
    cmd_params options(0, false);
    options.progress = 0;
    for (auto _ : state) {
        if (!copy_disk_to_file(source, uni::to_wide(out), 0, k_bytes, &options, false))
            state.SkipWithError("copy failed");
        std::remove(out.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * k_bytes));
}

void BM_dd_512k(benchmark::State& state) {
    const std::string out = source_file() + ".dd_out";
    const std::string command = "dd if=" + source_file() + " of=" + out + " bs=512K status=none";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("dd failed");
        std::remove(out.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * k_bytes));
}

}  // namespace

BENCHMARK(BM_copy_disk_to_file)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_dd_512k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
