// Writing a whole snapshot image with extract_snapshot, against dd of the
// raw volume in 16 KiB blocks and cat of vshadowmount's vssN, in one run.
// bench/vss_bench.sh makes the raw image and sets VOK_VSS_IMAGE (and
// VOK_VSS_MOUNT when vshadowmount has mounted the image there).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include "frame/io/fileio.h"
#include "vss/vss_container.h"

namespace {

// Three ways of producing a volume-sized file are timed, all writing to the same path, kOut, so
// each pass overwrites the file of the one before. The output path is settled when the program
// starts, and the snapshot container is opened on first use and then shared. The dd and cat
// benchmarks build a shell command once and run it on every pass.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

const std::string kOut = env("VOK_VSS_OUT").empty() ? "/tmp/vok_vss_bench.out" : env("VOK_VSS_OUT");

// The static initializer runs once, so a failed open is remembered as null and is not tried again.
// An opened container is kept until the process ends.
vss_container* container() {
    static vss_container* c = [] {
        auto* box = new vss_container();
        if (!box->open_image(env("VOK_VSS_IMAGE"), 0, true)) {
            delete box;
            return static_cast<vss_container*>(nullptr);
        }
        return box;
    }();
    return c;
}

void BM_extract_snapshot(benchmark::State& state) {
    vss_container* c = container();
    if (!c) {
        state.SkipWithError("VOK_VSS_IMAGE does not open");
        return;
    }
    const uint32_t snapshot = uint32_t(state.range(0));
    for (auto _ : state) {
        uni::fileio out(kOut, true, false);
        if (!out.is_open() || !c->extract_snapshot(out, snapshot, 0, 0)) state.SkipWithError("extract failed");
        // Closing is inside the timed loop, so any writing left to it is counted.
        out.close();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB. It is the peak of the whole process so far, so the figure for
    // snapshot 2 can't be lower than that for snapshot 1.
    state.counters["peak_MiB"] = double(usage.ru_maxrss) / 1024.0;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c->volume_size_for_snapshot(snapshot)));
}
// Rates use wall time, because the peers work in child processes whose CPU time would not be
// counted.
BENCHMARK(BM_extract_snapshot)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_dd_raw_volume(benchmark::State& state) {
    const std::string command = "dd if='" + env("VOK_VSS_IMAGE") + "' of='" + kOut + "' bs=16384 status=none";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("dd failed");
    // Each pass counts as 1 GiB, so the rate holds for an image of that size.
    state.SetBytesProcessed(int64_t(state.iterations()) * (int64_t(1) << 30));
}
BENCHMARK(BM_dd_raw_volume)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_cat_vshadowmount(benchmark::State& state) {
    const std::string mount = env("VOK_VSS_MOUNT");
    if (mount.empty()) {
        state.SkipWithError("no vshadowmount mount (VOK_VSS_MOUNT)");
        return;
    }
    // Argument 1 reads the file vss1 under the mount, argument 2 reads vss2.
    const std::string command = "cat '" + mount + "/vss" + std::to_string(state.range(0)) + "' > '" + kOut + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("cat failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * (int64_t(1) << 30));
}
BENCHMARK(BM_cat_vshadowmount)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
