// Throughput of the text-core calls that sit on per-record paths: UTF-16
// names from disk into UTF-8, UTF-8 into wide text, folding, number text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "util/text/qe_string.h"

namespace {

// Four in-memory text conversions are timed, each repeated on small fixed or generated input.
// name_units makes UTF-16 little-endian names, low byte first, with U+00E9 at every index
// divisible by 17 and ASCII letters between, so the converter meets both one-byte and two-byte
// UTF-8 results. DoNotOptimize keeps the compiler from dropping calls whose results are otherwise
// unused.
std::vector<uint8_t> name_units(size_t n) {
    std::vector<uint8_t> b;
    for (size_t i = 0; i < n; ++i) {
        uint16_t u = (i % 17 == 0) ? 0x00E9 : static_cast<uint16_t>('a' + i % 26);
        b.push_back(static_cast<uint8_t>(u));
        b.push_back(static_cast<uint8_t>(u >> 8));
    }
    return b;
}

void BM_utf16_to_string(benchmark::State& state) {
    auto b = name_units(static_cast<size_t>(state.range(0)));
    std::string out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(utf16_to_string(b.data(), out, static_cast<int32_t>(b.size()), true));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}
// The arguments count UTF-16 units, not bytes: 12 gives 24 bytes with one accented letter, 260
// gives 520 bytes with 16.
BENCHMARK(BM_utf16_to_string)->Arg(12)->Arg(260);

void BM_to_wide(benchmark::State& state) {
    std::string s = "C:\\Users\\examiner\\Documents\\r\u00e9sum\u00e9 final (2).docx";
    for (auto _ : state) benchmark::DoNotOptimize(uni::to_wide(s));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_to_wide);

void BM_to_lower(benchmark::State& state) {
    std::string base = "\\$RECYCLE.BIN\\S-1-5-21-3569595041-134678021-1001\\$IABCDEF.TXT";
    for (auto _ : state) {
        // A fresh copy keeps upper-case letters in the input of every pass; making it is part of
        // the measured time.
        std::string s = base;
        benchmark::DoNotOptimize(to_lower(s));
    }
}
BENCHMARK(BM_to_lower);

void BM_number_to_text(benchmark::State& state) {
    uint64_t v = 0x12345;
    // The value grows with each call, so no result can be reused.
    for (auto _ : state) benchmark::DoNotOptimize(number_to_text(v++, true, 0));
}
BENCHMARK(BM_number_to_text);

}  // namespace
