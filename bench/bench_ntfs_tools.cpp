// The copy tools against their peers in the same run: ntfs_copy_precise of a
// 1 GiB fragmented file to a file against icat to a file, and
// copy_volume_clusters of 1 GiB against dd with bs = the cluster size.
// bench/ntfs_tools_bench.sh makes the image and sets VOK_TOOLS_IMAGE,
// VOK_TOOLS_FRAGMENTED (a record number) and VOK_TOOLS_OUT (a folder).
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frame/options/cmd_params.h"
#include "ntfs/tools/cluster_copy.h"
#include "ntfs/tools/copy_precise.h"
#include "ntfs/volume/ntfs_volume.h"

namespace {

// Runs two copy routines and the command-line tools that do the same jobs, each writing to its own
// file in the output folder. The environment names the image, the fragmented file's record and
// that folder; ready checks all three and marks the benchmark as skipped if one is empty, so each
// case calls it first. An iteration overwrites the output of the one before. The byte count is
// taken from the finished file after the loop, so it reflects what was really written.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A file that cannot be examined counts as 0 bytes, so a missing output gives a rate of zero
// instead of an error.
uint64_t file_size(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// Each byte becomes one wide character without any decoding, so the paths given in the environment
// have to be plain ASCII.
std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

bool ready(benchmark::State& state) {
    if (env("VOK_TOOLS_IMAGE").empty() || env("VOK_TOOLS_FRAGMENTED").empty() || env("VOK_TOOLS_OUT").empty()) {
        state.SkipWithError("run bench/ntfs_tools_bench.sh");
        return false;
    }
    return true;
}

void copy_precise_fragmented(benchmark::State& state) {
    if (!ready(state)) return;
    const std::string out = env("VOK_TOOLS_OUT") + "/copy_precise.bin";
    cmd_params options(0, false);
    for (auto _ : state) {
        // The parameters are built afresh in each iteration, so nothing that a copy leaves in them
        // reaches the next one.
        ntfs_copy_precise_params p;
        p.set_file_on_image(L"\\fragmented.bin", wide(out).c_str(), wide(env("VOK_TOOLS_IMAGE")).c_str(), 0);
        // Set after set_file_on_image so that this number is the one in place when the copy
        // starts. It is the same record icat is given, and stoull throws if the variable does not
        // hold a number.
        p.record_number = std::stoull(env("VOK_TOOLS_FRAGMENTED"));
        if (!ntfs_copy_precise(&p, &options)) state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * file_size(out)));
}

void icat_fragmented(benchmark::State& state) {
    if (!ready(state)) return;
    const std::string out = env("VOK_TOOLS_OUT") + "/icat.bin";
    const std::string cmd = "icat '" + env("VOK_TOOLS_IMAGE") + "' " + env("VOK_TOOLS_FRAGMENTED") + " > '" + out + "'";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("icat failed");
    state.SetBytesProcessed(int64_t(state.iterations() * file_size(out)));
}

// Shared by the library copy and by dd's skip, so both start at the same cluster; with 4096-byte
// clusters that is byte 4,096,000.
constexpr int64_t k_first_cluster = 1000;

// Opens the volume just to learn its cluster size: 4096-byte clusters give 1073741824 / 4096 =
// 262144. An invalid volume or a cluster size of 0 gives 0, which also avoids a division by zero.
int64_t clusters_per_gib() {
    CNtfs v(env("VOK_TOOLS_IMAGE"), false, false, ntfs_source_path);
    return v.is_valid() && v.m_cluster_size > 0 ? (int64_t(1) << 30) / v.m_cluster_size : 0;
}

void copy_volume_clusters_gib(benchmark::State& state) {
    if (!ready(state)) return;
    const std::string out = env("VOK_TOOLS_OUT") + "/clusters.bin";
    // Worked out before the loop, so opening the volume for its cluster size is not timed.
    const int64_t count = clusters_per_gib();
    for (auto _ : state)
        if (!copy_volume_clusters(std::vector<std::string>{}, env("VOK_TOOLS_IMAGE"), 0, k_first_cluster, count, out,
                                  ""))
            state.SkipWithError("copy failed");
    state.SetBytesProcessed(int64_t(state.iterations() * file_size(out)));
}

void dd_clusters_gib(benchmark::State& state) {
    if (!ready(state)) return;
    const std::string out = env("VOK_TOOLS_OUT") + "/dd.bin";
    CNtfs v(env("VOK_TOOLS_IMAGE"), false, false, ntfs_source_path);
    if (!v.is_valid()) {
        state.SkipWithError("image not valid");
        return;
    }
    // dd counts skip and count in units of bs. With bs equal to the cluster size they can be the
    // same cluster numbers that copy_volume_clusters receives; any other bs would move and resize
    // the copied range.
    const std::string cmd = "dd if='" + env("VOK_TOOLS_IMAGE") + "' of='" + out + "' bs=" +
                            std::to_string(v.m_cluster_size) + " skip=" + std::to_string(k_first_cluster) +
                            " count=" + std::to_string(clusters_per_gib()) + " status=none";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("dd failed");
    state.SetBytesProcessed(int64_t(state.iterations() * file_size(out)));
}

}  // namespace

BENCHMARK(copy_precise_fragmented)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(icat_fragmented)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(copy_volume_clusters_gib)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(dd_clusters_gib)->Unit(benchmark::kMillisecond)->Iterations(3);
