// The walker's scans over every record of a 100,000-file volume in its
// path-only, body-file, CSV and per-path forms, against a raw read of the
// $MFT's clusters, fls -r -p, fls -r -m and icat of $MFT on the same image in
// the same run.
// bench/walker_scan_bench.sh sets VOK_PATHS_IMAGE.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "bench_sink.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/volume/ntfs_volume.h"
#include "walker/scan_loops.h"

namespace {

// Times the NTFS walker in process, external tools through the shell, and a plain read of the same
// $MFT bytes. All three helpers take the image path from paths_image() and skip with an error when
// it is empty. run_scan builds a new volume and context inside the timed loop, so opening the
// image is part of its cost, while BM_RawMftRead opens the volume and file beforehand and times
// only the reads. Those two also report a "bytes" counter; the command runs report time alone.
enum form { path_only, bodyfile, csv, per_path };

void run_scan(benchmark::State& state, form f, bool in_place)
{
    const std::string image = paths_image();
    if (image.empty()) {
        state.SkipWithError("run bench/walker_scan_bench.sh");
        return;
    }
    uint64_t bytes = 0;
    for (auto _ : state) {
        CNtfs volume(image, false, false, ntfs_source_path);
        if (!volume.is_valid()) {
            state.SkipWithError("image does not open");
            return;
        }
        mft_entries_ctx ctx(&volume, false);
        ctx.progress = 0;
        // f holds a single form, so one of these four flags is set and the other three are
        // cleared.
        ctx.filepath_only_output = f == path_only;
        ctx.bodyfile = f == bodyfile;
        ctx.csv = f == csv;
        ctx.csv_per_path_output = f == per_path;
        if (f == csv) ctx.delimiter = ",";
        if (f == per_path) ctx.delimiter_w = L"|";
        counting_buffer sink;
        std::ostream out(&sink);
        // Both scans get an identically prepared context and sink, so a difference between
        // BM_ScanPathOnly and BM_InlinePathOnly comes from the scan loop itself.
        if (in_place) scan_entries_inline(out, ctx);
        else scan_inode_range(out, ctx);
        bytes = sink.count;
    }
    // This is the count of the last pass, not a sum over iterations, because each pass starts with
    // its own sink.
    state.counters["bytes"] = double(bytes);
}

void run_command(benchmark::State& state, const std::string& head, const std::string& tail)
{
    const std::string image = paths_image();
    if (image.empty()) {
        state.SkipWithError("run bench/walker_scan_bench.sh");
        return;
    }
    // The tail follows the closing quote directly and must bring its own leading space: "icat"
    // with " 0" gives icat '<image>' 0 > /dev/null. The timing therefore includes starting a shell
    // and the tool.
    const std::string command = head + " '" + image + "'" + tail + " > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
}

// The bytes every scan reads, the $MFT's clusters as its runs place them,
// read as they lie in 1 MiB reads: the floor under any scan.
void BM_RawMftRead(benchmark::State& state)
{
    const std::string image = paths_image();
    if (image.empty()) {
        state.SkipWithError("run bench/walker_scan_bench.sh");
        return;
    }
    CNtfs volume(image, false, false, ntfs_source_path);
    if (!volume.is_valid()) {
        state.SkipWithError("image does not open");
        return;
    }
    const uint64_t cluster = uint64_t(volume.get_bytes_per_sector()) * volume.get_sectors_per_cluster();
    // Runs cover whole clusters and can extend past the last record, so this total caps the read.
    // For example, 1,000 records of 1,024 bytes stop it at 1,024,000 bytes.
    const uint64_t want = volume.get_record_count() * volume.get_mft_record_size();
    const std::vector<DATA_RUN> runs = volume.mft_inode_stats().data_runs;
    const int fd = ::open(image.c_str(), O_RDONLY);
    if (fd < 0) {
        state.SkipWithError("image does not open");
        return;
    }
    std::vector<uint8_t> buffer(1 << 20);
    uint64_t bytes = 0;
    for (auto _ : state) {
        // Reset for each pass; otherwise a second pass would find the cap already reached and read
        // nothing.
        bytes = 0;
        for (const DATA_RUN& r : runs) {
            // An LCN of all ones marks a run with no place on disk, and multiplying it would give
            // a meaningless offset.
            if (r.lcn == ~0ull) continue;
            const uint64_t span = r.length * cluster;
            for (uint64_t at = 0; at < span && bytes < want;) {
                // Takes the smallest of the buffer, the rest of the run and the rest of the cap. A
                // run of 300 clusters of 4,096 bytes spans 1,228,800 bytes, read as 1,048,576 and
                // then 180,224 if the cap allows.
                const size_t n = size_t(std::min<uint64_t>({buffer.size(), span - at, want - bytes}));
                const ssize_t got = ::pread(fd, buffer.data(), n, off_t(r.lcn * cluster + at));
                // A return of zero would leave the position unchanged, so without this exit the
                // loop would never end. Short reads are fine: the next one resumes after the bytes
                // received.
                if (got <= 0) break;
                benchmark::DoNotOptimize(buffer.data());
                at += uint64_t(got);
                bytes += uint64_t(got);
            }
        }
    }
    ::close(fd);
    state.counters["bytes"] = double(bytes);
}

void BM_ScanPathOnly(benchmark::State& state) { run_scan(state, path_only, false); }
void BM_InlinePathOnly(benchmark::State& state) { run_scan(state, path_only, true); }
void BM_ScanBodyfile(benchmark::State& state) { run_scan(state, bodyfile, false); }
void BM_ScanCsv(benchmark::State& state) { run_scan(state, csv, false); }
void BM_ScanPerPath(benchmark::State& state) { run_scan(state, per_path, false); }
void BM_FlsPaths(benchmark::State& state) { run_command(state, "fls -r -p", ""); }
void BM_FlsBodyfile(benchmark::State& state) { run_command(state, "fls -r -m /", ""); }
// Inode 0 on NTFS is the $MFT itself.
void BM_IcatMft(benchmark::State& state) { run_command(state, "icat", " 0"); }

}  // namespace

// Makes one timed pass per repetition and reports only the aggregates of the three repetitions.
#define VOK_SCAN_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)
VOK_SCAN_BENCH(BM_RawMftRead);
VOK_SCAN_BENCH(BM_ScanPathOnly);
VOK_SCAN_BENCH(BM_InlinePathOnly);
VOK_SCAN_BENCH(BM_ScanBodyfile);
VOK_SCAN_BENCH(BM_ScanCsv);
VOK_SCAN_BENCH(BM_ScanPerPath);
VOK_SCAN_BENCH(BM_FlsPaths);
VOK_SCAN_BENCH(BM_FlsBodyfile);
VOK_SCAN_BENCH(BM_IcatMft);
