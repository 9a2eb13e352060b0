// Cost of building time values (every MFT record sets several) and of the
// descriptor renderer the report writers call for every time cell.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "time/time_format.h"
#include "time/time_scan.h"

static void BM_TimeFromFiletime(benchmark::State& state) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    uint64_t ft = 133489386221230000ULL;
    for (auto _ : state) {
        qe::time t(ft, qe::time_type::filetime);
        benchmark::DoNotOptimize(t.local_tm.tm_hour);
        ft += 9999999;  // about a second apart, as the times of one volume are
    }
}
BENCHMARK(BM_TimeFromFiletime);

static void BM_RenderWithDescriptor(benchmark::State& state) {
    time_format_descriptor d;
    parse_date_format(&d, "yyyy-mm-dd", "hh:mm:ss.xxx", false);
    qe::time t(133489386221230000ULL, qe::time_type::filetime);
    std::string date, time;
    for (auto _ : state) {
        format_time_with_descriptor(date, time, t, d);
        benchmark::DoNotOptimize(date.data());
    }
}
BENCHMARK(BM_RenderWithDescriptor);

static void BM_ScanIndexBlock(benchmark::State& state) {
    std::vector<uint8_t> block(4096, 0x41);
    std::vector<uint64_t> offsets;
    for (auto _ : state) {
        scan_time_values(offsets, block.data(), (int32_t)block.size(), 0, 121493952000000000ULL,
                         157469184000000000ULL, 32);
        benchmark::DoNotOptimize(offsets.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)block.size());
}
BENCHMARK(BM_ScanIndexBlock);
