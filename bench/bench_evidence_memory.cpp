// Peak memory of the readers on inputs whose sizes are forged (made by
// bench/evidence_memory_bench.sh): the most bytes held from operator new at
// one time during a run, touched or not, so that room reserved ahead counts
// as it does against a memory limit. One run per case: the figure is the
// point, not the time.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "app/flow/main_flow.h"
#include "disk/vmware_disk.h"

namespace {

std::atomic<uint64_t> g_live{0};
std::atomic<uint64_t> g_peak{0};

void count_new(void* p) {
    const uint64_t now = g_live += malloc_usable_size(p);
    uint64_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

namespace {

void* counted_new(size_t n) noexcept {
    void* p = std::malloc(n ? n : 1);
    if (p) count_new(p);
    return p;
}

void counted_delete(void* p) noexcept {
    if (!p) return;
    g_live -= malloc_usable_size(p);
    std::free(p);
}

}  // namespace

// Every plain form is replaced, so that each block is freed as it was made.
void* operator new(size_t n) {
    void* p = counted_new(n);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return counted_new(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return counted_new(n); }
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
void operator delete(void* p, size_t) noexcept { counted_delete(p); }
void operator delete[](void* p, size_t) noexcept { counted_delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_delete(p); }

namespace {

// An input of the script's folder; "" without VOK_MEMORY_INPUTS.
std::string input(const char* name) {
    const char* dir = std::getenv("VOK_MEMORY_INPUTS");
    return dir ? std::string(dir) + "/" + name : std::string();
}

// Peak above what was held before, in MiB.
template <typename Run>
void measure(benchmark::State& state, const std::string& path, Run run) {
    if (path.empty()) {
        state.SkipWithError("VOK_MEMORY_INPUTS is not set (run bench/evidence_memory_bench.sh)");
        return;
    }
    for (auto _ : state) {
        const uint64_t before = g_live.load();
        g_peak = before;
        const int result = run(path);
        state.counters["peak_MiB"] = double(g_peak.load() - before) / (1024.0 * 1024.0);
        state.counters["result"] = result;
    }
}

int vok(const std::vector<std::string>& words) {
    std::vector<std::string> args = words;
    std::vector<char*> argv;
    for (std::string& w : args) argv.push_back(w.data());
    argv.push_back(nullptr);
    return vok_main(int(args.size()), argv.data());
}

void image_road(benchmark::State& state, const char* name, bool free_clusters, bool shadow_copies) {
    measure(state, input(name), [&](const std::string& path) {
        std::vector<std::string> words = {"vok", "-image", path, "-csv", "-quiet", "-out", input("results.csv")};
        if (free_clusters) words.push_back("-include_unalloc_clusters");
        if (shadow_copies) words.push_back("-include_vss_clusters");
        return vok(words);
    });
}

void vmware_extent(benchmark::State& state, const char* name) {
    measure(state, input(name), [](const std::string& path) {
        VMWARE_DISK disk;
        return disk.open(path, false) ? 1 : 0;
    });
}

}  // namespace

// $MFT's run claims 4 GiB of records on a 12 MiB volume.
BENCHMARK_CAPTURE(image_road, mft_run_4gib, "mft-run-4gib.img", false, false)->Iterations(1);
// Three INFO2 records claim 8 MB each of the same clusters.
BENCHMARK_CAPTURE(image_road, info2_copies, "info2-copies.img", false, false)->Iterations(1);
// The boot sector claims 2^32 - 1 clusters, $Bitmap their 512 MiB of bits.
BENCHMARK_CAPTURE(image_road, boot_sectors_forged, "boot-sectors-forged.img", true, false)->Iterations(1);
// The vsstest catalog claims a sparse run a cluster longer than the 1 GiB volume.
BENCHMARK_CAPTURE(image_road, catalog_sparse_claim, "catalog-claim.img", false, true)->Iterations(1);
// A VMware extent of 256 MiB, a few KiB stored, whose directory runs to a
// first table at its apparent end.
BENCHMARK_CAPTURE(vmware_extent, sparse_extent, "sparse.vmdk")->Iterations(1);
// The intact made volume, for scale.
BENCHMARK_CAPTURE(image_road, intact, "intact.img", true, false)->Iterations(1);
