// Extracting a large fragmented stream and a large LZNT1-compressed stream
// with the copiers, against icat on the same image in the same run.
// bench/streams_bench.sh makes the image and sets VOK_STREAMS_IMAGE,
// VOK_STREAMS_FRAGMENTED and VOK_STREAMS_COMPRESSED (record numbers).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/io/fileio.h"
#include "frame/options/cmd_params.h"
#include "ntfs/records/attribute_stats.h"
#include "ntfs/streams/stream_copy.h"
#include "ntfs/volume/ntfs_volume.h"

namespace {

// Two code paths are timed on the same record: extract calls copy_attribute_data in this process,
// and icat starts a shell command. The BM_ functions only choose which environment variable holds
// the record number. extract opens the volume and decodes the attribute once, before the timed
// loop, while each icat pass starts a new process that must open the image itself. An unset
// variable reaches both as an empty string and ends the benchmark with an error message.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The unnamed $DATA of a record through the record decoder, so that a run
// list split over extension records comes back whole.
bool unnamed_data(CNtfs& v, uint64_t record, _test_attribute_stats& out) {
    std::vector<_test_attribute_stats> items;
    if (!collect_attributes(v, record, items, false)) return false;
    // 0x80 is the $DATA type code, and the empty name passes over alternate data streams. The
    // first match wins.
    for (auto& a : items)
        if (a.head.key.type == 0x80 && a.attribute_name.empty()) {
            out = a;
            return true;
        }
    return false;
}

void extract(benchmark::State& state, const char* record_var) {
    const std::string image = env("VOK_STREAMS_IMAGE"), record = env(record_var);
    if (image.empty() || record.empty()) {
        state.SkipWithError("run bench/streams_bench.sh");
        return;
    }
    CNtfs volume(image, false, false, ntfs_source_path);
    _test_attribute_stats a;
    if (!volume.is_valid() || !unnamed_data(volume, std::stoull(record), a)) {
        state.SkipWithError("stream not found");
        return;
    }
    uint64_t bytes = 0;
    cmd_params options(0, false);
    for (auto _ : state) {
        null_out_stream out, second;
        std::string digest;
        // Each pass gets its own copy, so nothing the copier does to its argument can reach the
        // next pass or the size compared below.
        _test_attribute_stats copy = a;
        if (!copy_attribute_data(&volume, copy, out, second, false, false, false, false, digest, &options))
            state.SkipWithError("copy failed");
        // A run list can end early without the copy failing, so the length is checked too. options
        // outlives the passes, so copied_bytes has to be the count of the latest call, not a
        // running total.
        if (options.copied_bytes != a.head.nr.data_size) state.SkipWithError("runs end before the stream does");
        bytes += a.head.nr.data_size;
    }
    // bytes was added up pass by pass, so it isn't multiplied by the iteration count.
    state.SetBytesProcessed(int64_t(bytes));
}

void icat(benchmark::State& state, const char* record_var) {
    const std::string image = env("VOK_STREAMS_IMAGE"), record = env(record_var);
    if (image.empty() || record.empty()) {
        state.SkipWithError("run bench/streams_bench.sh");
        return;
    }
    const std::string command = "icat '" + image + "' " + record + " > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("icat failed");
}

void BM_ExtractFragmented(benchmark::State& s) { extract(s, "VOK_STREAMS_FRAGMENTED"); }
void BM_IcatFragmented(benchmark::State& s) { icat(s, "VOK_STREAMS_FRAGMENTED"); }
void BM_ExtractCompressed(benchmark::State& s) { extract(s, "VOK_STREAMS_COMPRESSED"); }
void BM_IcatCompressed(benchmark::State& s) { icat(s, "VOK_STREAMS_COMPRESSED"); }

}  // namespace

BENCHMARK(BM_ExtractFragmented)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IcatFragmented)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExtractCompressed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IcatCompressed)->Unit(benchmark::kMillisecond)->Iterations(3);
