// Speed of the directory walk, the "-enumdir" enumeration and the line
// reader over a tree and a text made once per run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/dir/file_readers.h"
#include "frame/dir/qe_portable_dir.h"
#include "frame/dir/stdin_stream_ex.h"
#include "frame/io/fileio.h"
#include "frame/options/file_filter.h"
#include "util/text/uni.h"

namespace {

// 40 folders of 250 files each, two levels deep.
const std::string& bench_tree() {
    // Empty means not made yet: the first caller builds the tree and later calls get the same
    // folder back.
    static std::string root;
    if (root.empty()) {
        char tmpl[] = "/tmp/vok-bench-walk-XXXXXX";
        // mkdtemp writes the final name over the X's, so it needs a writable array and not a
        // string literal.
        root = mkdtemp(tmpl);
        for (int d = 0; d < 40; ++d) {
            // The 40 "s" folders spread over 8 parents, five in each: d = 13 gives /d5/s13.
            const std::string dir = root + "/d" + std::to_string(d % 8) + "/s" + std::to_string(d);
            std::filesystem::create_directories(dir);
            // Odd numbers get .txt and even ones .bin, so "*.txt" matches 125 files in each
            // folder, 5,000 of the 10,000.
            for (int f = 0; f < 250; ++f)
                std::ofstream(dir + "/file" + std::to_string(f) + (f % 2 ? ".txt" : ".bin")) << "x";
        }
        // Registered after root is constructed, so it runs before root is destroyed. The lambda
        // needs no capture because root is static.
        std::atexit([] { std::filesystem::remove_all(root); });
    }
    return root;
}

// The context must be the address of a size_t, as BM_WalkTree passes it; the cast can't check
// that.
int count_path(const std::wstring&, bool, void* context, cmd_params*) {
    ++*static_cast<size_t*>(context);
    return 0;
}

void BM_WalkTree(benchmark::State& state) {
    const std::wstring root = uni::to_wide(bench_tree());
    std::vector<filename_filter> filters;
    // Argument 0 leaves the filter list empty, argument 1 fills it from "*.txt", so the two rows
    // show what filtering changes.
    if (state.range(0)) {
        std::string list = "*.txt";
        build_filename_filters(filters, list);
    }
    size_t paths = 0;
    for (auto _ : state) {
        paths = 0;
        qeportdir::walk_tree_utf16(root, &filters, count_path, &paths, nullptr, 20);
        benchmark::DoNotOptimize(paths);
    }
    state.counters["paths"] = static_cast<double>(paths);
}
BENCHMARK(BM_WalkTree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_EnumDir(benchmark::State& state) {
    const std::string root = bench_tree();
    size_t files = 0;
    for (auto _ : state) {
        // A new stream for each iteration, because the loop below reads it until no item is left.
        qeportdir::stdin_stream_ex in(nullptr, nullptr);
        in.init_to_enumdir(root, 5, {});
        std::string item;
        files = 0;
        while (in.read(item, true)) ++files;
    }
    state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_EnumDir)->Unit(benchmark::kMillisecond);

void BM_ReadLines(benchmark::State& state) {
    // Grows by whole lines to at least 8 MiB, so the text ends on a complete line.
    std::string text;
    while (text.size() < (8u << 20)) text += "C:\\Users\\someone\\$Recycle.Bin\\$IABC123.txt\r\n";
    uni::fileio f(std::vector<uint8_t>(text.begin(), text.end()), false, false);
    std::vector<std::string> lines;
    for (auto _ : state) {
        uni::read_lines(f, lines);
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadLines)->Unit(benchmark::kMillisecond);

}  // namespace
