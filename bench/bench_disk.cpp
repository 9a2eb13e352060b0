// Sequential read throughput of the device reader, plain and through a run
// mapping, against `cat` and a plain read loop over the same page-cached file.
//
// The file is made once (VOK_BENCH_FILE or build folder/disk_bench.img,
// 512 MiB) and read once before timing so that every case reads from the page
// cache. Every case is timed by the wall clock; compare the bytes_per_second
// columns.
#include <benchmark/benchmark.h>

#include "bench_file.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "disk/raw_disk_io.h"

namespace {

constexpr uint64_t k_file_bytes = 512ull << 20;
constexpr uint32_t k_cluster = 4096;

const std::string& bench_file() {
    static const std::string path = make_bench_file("VOK_BENCH_FILE", "disk_bench.img", k_file_bytes);
    return path;
}

// The file's clusters in 1 MiB runs laid out in reverse order on the device,
// so that the mapped stream is the file read back to front by runs.
std::vector<LCN_RUN_EX> reversed_runs(uint32_t run_clusters) {
    std::vector<LCN_RUN_EX> runs;
    const uint64_t clusters = k_file_bytes / k_cluster;
    for (uint64_t vcn = 0; vcn < clusters; vcn += run_clusters)
        runs.emplace_back(clusters - vcn - run_clusters, vcn, run_clusters, false);
    return runs;
}

void BM_cat(benchmark::State& state) {
    const std::string cmd = "cat '" + bench_file() + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("cat failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(k_file_bytes));
}

void BM_read_loop(benchmark::State& state) {
    const uint32_t chunk = uint32_t(state.range(0));
    std::vector<uint8_t> buf(chunk);
    int fd = ::open(bench_file().c_str(), O_RDONLY);
    for (auto _ : state) {
        for (uint64_t off = 0; off < k_file_bytes; off += chunk)
            benchmark::DoNotOptimize(::pread(fd, buf.data(), chunk, off_t(off)));
    }
    ::close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(k_file_bytes));
}

void BM_device_read(benchmark::State& state) {
    const uint32_t chunk = uint32_t(state.range(0));
    std::vector<uint8_t> buf(chunk);
    RAW_DISK_IO dev(bench_file());
    if (!dev.opened) state.SkipWithError("open failed");
    for (auto _ : state) {
        for (uint64_t off = 0; off < k_file_bytes; off += chunk) {
            uint32_t n = chunk;
            if (!dev.read(buf.data(), n, off)) state.SkipWithError("read failed");
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(k_file_bytes));
}

void BM_mapped_read(benchmark::State& state) {
    const uint32_t chunk = uint32_t(state.range(0));
    const uint32_t run_clusters = uint32_t(state.range(1));
    std::vector<uint8_t> buf(chunk);
    RAW_DISK_IO dev(bench_file());
    if (!dev.opened) state.SkipWithError("open failed");
    dev.set_run_mapping(k_cluster, reversed_runs(run_clusters), k_file_bytes, 0);
    for (auto _ : state) {
        for (uint64_t off = 0; off < k_file_bytes; off += chunk) {
            uint32_t n = chunk;
            if (!dev.read(buf.data(), n, off, true)) state.SkipWithError("read failed");
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(k_file_bytes));
}

}  // namespace

BENCHMARK(BM_cat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_read_loop)->Arg(128 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_device_read)->Arg(64 << 10)->Arg(128 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
// Run lengths of 256 clusters (1 MiB) and 16 clusters (64 KiB fragments).
BENCHMARK(BM_mapped_read)->Args({128 << 10, 256})->Args({1 << 20, 256})->Args({128 << 10, 16})->Args({1 << 20, 16})->Unit(benchmark::kMillisecond)->UseRealTime();
