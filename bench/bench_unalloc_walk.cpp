// The free-cluster walk over a large, mostly free volume against the plain
// reading of the same free clusters once (pread of each free run in 4 MiB
// pieces), both touching every 64-byte line of what they read.
//   VOK_UNALLOC_IMAGE=<volume image> bench_unalloc_walk
// bench/unalloc_bench.sh builds the volume and runs this beside blkls and dd.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/options/cmd_params.h"
#include "ntfs/scans/scan_walks.h"
#include "ntfs/volume/ntfs_volume.h"

namespace {

// Both benchmarks get the free clusters from for_each_unalloc_cluster but read them differently.
// BM_unalloc_walk has the walk hand data to touch_cluster on every pass, while BM_pread_free_runs
// uses the walk once, untimed, to let keep_runs save the run list, then reads those runs itself.
// Both pass what they read through touch, so the work per byte is alike. The callbacks find their
// state through the context pointer, whose real type must match the callback's cast. A null path
// is caught before a std::string is built from it.
const char* image_path() { return std::getenv("VOK_UNALLOC_IMAGE"); }

struct sink {
    uint64_t sum = 0;
    uint64_t bytes = 0;
};

inline uint64_t touch(const uint8_t* p, size_t n) {
    uint64_t s = 0;
    // The bound keeps the 8-byte load inside the buffer: 4096 bytes give 64 loads, fewer than 8
    // give none.
    for (size_t i = 0; i + 8 <= n; i += 64) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        s ^= w;
    }
    return s;
}

int32_t touch_cluster(scan_callback_data* d) {
    auto* s = static_cast<sink*>(d->context);
    s->sum ^= touch(d->data, d->length);
    s->bytes += d->length;
    return 0;
}

// The list is assigned, not appended, so after several calls the last one stays.
int32_t keep_runs(scan_callback_data* d) {
    *static_cast<std::vector<LCN_RUN>*>(d->context) = d->run_list();
    return 0;
}

void BM_unalloc_walk(benchmark::State& state) {
    if (!image_path()) {
        state.SkipWithError("VOK_UNALLOC_IMAGE not set");
        return;
    }
    CNtfs volume(std::string(image_path()), uint64_t(0), false, false, ntfs_source_path);
    if (!volume.is_valid()) {
        state.SkipWithError("not an NTFS volume");
        return;
    }
    cmd_params options(0, false);
    options.progress = 0;
    sink s;
    for (auto _ : state) {
        // Starting from zero makes s.bytes the size of one pass, which the code after the loop
        // multiplies by the iteration count.
        s = sink();
        for_each_unalloc_cluster(&volume, touch_cluster, &options, &s, unalloc_scan_read, nullptr, 0, "");
        benchmark::DoNotOptimize(s.sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes));
    state.counters["free_MiB"] = double(s.bytes) / (1 << 20);
}

void BM_pread_free_runs(benchmark::State& state) {
    if (!image_path()) {
        state.SkipWithError("VOK_UNALLOC_IMAGE not set");
        return;
    }
    std::vector<LCN_RUN> runs;
    uint64_t cluster = 0;
    {
        CNtfs volume(std::string(image_path()), uint64_t(0), false, false, ntfs_source_path);
        if (!volume.is_valid()) {
            state.SkipWithError("not an NTFS volume");
            return;
        }
        cmd_params options(0, false);
        options.progress = 0;
        for_each_unalloc_cluster(&volume, keep_runs, &options, &runs, unalloc_scan_runs, nullptr, 0, "");
        // Taken while the volume is still open; the block's end destroys it, and the timed loop
        // needs just this number and the runs.
        cluster = uint64_t(volume.m_cluster_size);
    }
    const int fd = open(image_path(), O_RDONLY);
    std::vector<uint8_t> buffer(4u << 20);
    uint64_t bytes = 0;
    for (auto _ : state) {
        uint64_t sum = 0;
        bytes = 0;
        for (const LCN_RUN& r : runs) {
            // Clusters become bytes here: with 4096-byte clusters, a run of 3 at cluster 100
            // starts at 409600 and has 12288 bytes left.
            uint64_t at = r.lcn * cluster;
            uint64_t left = uint64_t(r.count) * cluster;
            while (left) {
                // A 10 MiB run is read as 4, 4 and 2 MiB.
                const size_t n = size_t(std::min<uint64_t>(left, buffer.size()));
                const ssize_t got = pread(fd, buffer.data(), n, off_t(at));
                // An error or the end of the image ends this run only; bytes counts what was
                // really read.
                if (got <= 0) break;
                sum ^= touch(buffer.data(), size_t(got));
                bytes += uint64_t(got);
                at += uint64_t(got);
                left -= uint64_t(got);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["free_MiB"] = double(bytes) / (1 << 20);
}

}  // namespace

BENCHMARK(BM_unalloc_walk)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_pread_free_runs)->Unit(benchmark::kMillisecond)->MinTime(2.0);
