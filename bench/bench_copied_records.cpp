// The walker's range scan over an extracted $MFT whose records are all copies
// of one file record: the time the check for names held twice takes grows
// as n log n with the copies (20,000, 40,000, 80,000), not as the pairs of
// them. The $MFT files are made in the system's temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <string>

#include "../tests/walker/mft_builder.h"
#include "bench_sink.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "walker/scan_loops.h"

namespace {

using walker_test::record_builder;
using walker_test::ref;

constexpr uint64_t T = 132277536000000000ull;

std::string copies_mft(uint32_t copies)
{
    const std::string path = "/tmp/vok_bench_copies_" + std::to_string(getpid()) + "_" + std::to_string(copies);
    std::map<uint32_t, std::vector<uint8_t>> r;
    constexpr uint32_t first = 16;
    r[0] = record_builder(0, 1, 1)
               .standard_info(T)
               .file_name(ref(5, 5), u"$MFT", T)
               .nonresident_data(uint64_t(first + copies) * 1024)
               .done();
    r[5] = record_builder(5, 5, 3).standard_info(T).file_name(ref(5, 5), u".", T).done();
    const auto copy = record_builder(first, 1, 1).standard_info(T).file_name(ref(5, 5), u"same.txt", T).data("x").done();
    for (uint32_t n = first; n < first + copies; ++n) r[n] = copy;
    const std::string bytes = walker_test::mft_image(r);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

void BM_CopiesOfOneRecord(benchmark::State& state)
{
    const std::string mft = copies_mft(uint32_t(state.range(0)));
    size_t said = 0;
    for (auto _ : state) {
        mft_entries_ctx ctx;
        std::vector<std::string> args = {"walker", "-mftfile", mft, "-filepath_only", "-quiet"};
        if (ctx.parse_options(args, "bench", "") != 0) {
            state.SkipWithError("options do not parse");
            break;
        }
        counting_buffer sink;
        std::ostream out(&sink);
        scan_inode_range(out, ctx);
        said = ctx.duplicate_names.size();
    }
    state.counters["said"] = double(said);
    state.SetComplexityN(state.range(0));
    std::remove(mft.c_str());
}
BENCHMARK(BM_CopiesOfOneRecord)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
