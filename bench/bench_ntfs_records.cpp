// Every MFT record of a large volume read one by one through
// CNtfs::read_record_vector (and fixed up through read_file_record), against
// one sequential read of the same $MFT bytes through its run list.
//
// The volume comes from bench/ntfs_records_bench.sh (VOK_BENCH_NTFS_IMAGE);
// without it the cases are skipped. Compare the bytes_per_second columns.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ntfs/volume/ntfs_volume.h"

namespace {

// Reads a volume's whole $MFT in three ways and reports each as bytes per second. volume opens the
// image on its first call and keeps it in a static pointer, so the benchmarks share one open
// volume and opening is never timed. It returns null when the variable is unset or the image is
// not valid, and each case must test for that before use. The first two go record by record, the
// third follows the data runs in large chunks and sets the pace to compare with.
CNtfs* volume() {
    static std::unique_ptr<CNtfs> v = [] {
        const char* path = std::getenv("VOK_BENCH_NTFS_IMAGE");
        std::unique_ptr<CNtfs> out;
        if (!path || !*path) return out;
        out = std::make_unique<CNtfs>(std::string(path), false, false, 33);
        if (!out->is_valid()) out.reset();
        return out;
    }();
    return v.get();
}

void BM_ReadRecordVectorAll(benchmark::State& state) {
    CNtfs* v = volume();
    if (!v) return state.SkipWithError("VOK_BENCH_NTFS_IMAGE is not a volume");
    std::vector<uint8_t> rec;
    const uint64_t count = v->get_record_count();
    for (auto _ : state) {
        uint64_t pos = 0, sum = 0;
        for (uint64_t n = 0; n < count; ++n) {
            if (!v->read_record_vector(rec, &pos, n)) return state.SkipWithError("record not read");
            // Using a byte of each record, together with DoNotOptimize, keeps the result of the
            // reads in use.
            sum += rec[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * count * v->get_mft_record_size()));
    state.counters["records"] = double(count);
}

void BM_ReadFileRecordAll(benchmark::State& state) {
    CNtfs* v = volume();
    if (!v) return state.SkipWithError("VOK_BENCH_NTFS_IMAGE is not a volume");
    const uint64_t count = v->get_record_count();
    std::vector<uint8_t> buffer(v->get_mft_record_size());
    for (auto _ : state) {
        uint64_t pos = 0, ok = 0;
        for (uint64_t n = 0; n < count; ++n) {
            // The pointer and the length are passed by address, so both are set again before each
            // call; a value changed by one call would otherwise carry over into the next.
            uint8_t* b = buffer.data();
            uint32_t len = uint32_t(buffer.size());
            // A record that is not read adds nothing and the loop goes on, while the case above
            // ends at the first failure.
            ok += v->read_file_record(n, &b, &pos, &len, false);
        }
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * count * v->get_mft_record_size()));
}

// The same bytes read once, 1 MiB at a time, through the $MFT's runs.
void BM_ReadMftRunsOnce(benchmark::State& state) {
    CNtfs* v = volume();
    if (!v) return state.SkipWithError("VOK_BENCH_NTFS_IMAGE is not a volume");
    const uint64_t cs = uint64_t(v->m_cluster_size);
    const uint64_t want = v->get_record_count() * v->get_mft_record_size();
    std::vector<uint8_t> chunk(1 << 20);
    for (auto _ : state) {
        uint64_t done = 0, sum = 0;
        for (const auto& r : v->mft_inode_stats().data_runs) {
            // Runs count in clusters from the start of the volume. With 4096-byte clusters, a run
            // at cluster 4 with length 300 covers bytes 16384 to 1245184.
            const uint64_t start = r.lcn * cs, end = start + uint64_t(r.length) * cs;
            // The space allotted to the $MFT can be larger than its records need, so the walk also
            // stops once want bytes have been read.
            for (uint64_t at = start; at < end && done < want; at += chunk.size()) {
                // The last chunk of a run is cut at its end, since the clusters after it belong to
                // something else. In the run above the first read takes 1048576 bytes and the
                // second 180224.
                uint32_t n = uint32_t(std::min<uint64_t>(chunk.size(), end - at));
                // Run positions are relative to the volume, so the volume's own offset on the disk
                // is added here.
                if (!v->get_disk()->read(chunk.data(), n, v->get_volume_offset() + at, false))
                    return state.SkipWithError("read failed");
                done += n;
                sum += chunk[0];
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * want));
}

// Real time makes the byte rate include waiting for the disk, which CPU time would leave out.
BENCHMARK(BM_ReadRecordVectorAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFileRecordAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadMftRunsOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
