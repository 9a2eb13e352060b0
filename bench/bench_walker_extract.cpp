// The walker's extraction and hashing of a large fragmented stream (1 GiB in
// 128 runs going backwards) and of a compressed one (256 MiB) against icat
// piped to md5sum on the same image in the same run, and for the copy also
// icat | tee <file> | md5sum. bench/walker_extract_bench.sh makes the image
// (that of bench/streams_bench.sh) and sets VOK_STREAMS_IMAGE,
// VOK_STREAMS_FRAGMENTED and VOK_STREAMS_COMPRESSED (record numbers) and
// VOK_WALKER_COPY_DIR.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/volume/ntfs_volume.h"
#include "util/text/uni.h"
#include "walker/entry_dispatch.h"

namespace {

// The walker benchmarks prepare everything in bench_file::open, outside the timed loop: volume,
// context, decoded record and its unnamed $DATA. After that each pass repeats a single call,
// hash_entry_data or copy_entry_files, on the same decoded entry. The icat benchmarks run a whole
// shell pipeline per pass instead, so process start and finding the record are in their time. The
// copying ones, walker_copy and icat_tee_md5sum, delete their output between passes with the clock
// stopped. The BM_ functions only pick the record variable.
std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Keeps alive what one benchmark uses through all its passes. The context is built on the volume's
// raw pointer, so it is declared after the volume and therefore destroyed before it. data points
// into entry, so entry must not be read again or replaced while data is in use.
struct bench_file {
    std::unique_ptr<CNtfs> volume;
    std::unique_ptr<mft_entries_ctx> context;
    MFT_metadata entry;
    const NTFS_ATTRIBUTE_HEADER_EX* data = nullptr;

    // record_variable: the variable that names the file's record.
    bool open(benchmark::State& state, const char* record_variable)
    {
        const std::string image = env("VOK_STREAMS_IMAGE"), record = env(record_variable);
        if (image.empty() || record.empty()) {
            state.SkipWithError("run bench/walker_extract_bench.sh");
            return false;
        }
        volume.reset(new CNtfs(image, uint64_t(0), false, false, ntfs_source_path));
        uint64_t mft = 0;
        // Validation comes before the context is made, so a context is never built on a volume
        // that failed it.
        if (!volume->validate(&mft)) return skip(state, "no NTFS volume");
        context.reset(new mft_entries_ctx(volume.get(), false));
        context->progress = 0;
        // The digest is asked for in the copy as well as the hash, to match the md5sum at the end
        // of both icat pipelines.
        context->want_md5 = 1;
        if (!read_mft_entry(entry, *context, std::stoull(record), 0)) return skip(state, "record not read");
        // The binding is a reference, so data points at the attribute held in entry and not at a
        // loop copy. The loop doesn't stop at a match: if several fit, the last one stays.
        for (const auto& [key, attribute] : entry.attributes)
            if (attribute.type() == 0x80 && attribute.name.empty()) data = &attribute;
        return data ? true : skip(state, "no unnamed data");
    }
    // The result is always false, so open can report the reason and leave in one statement.
    static bool skip(benchmark::State& state, const char* why)
    {
        state.SkipWithError(why);
        return false;
    }
    // Use it only after open has succeeded, and on a record with at least one such element:
    // begin() of an empty container can't be dereferenced.
    const _NTFS_STANDARD_INFO_EX* standard_info() const { return &entry.standard_info.begin()->second; }
};

void walker_hash(benchmark::State& state, const char* record_variable)
{
    bench_file f;
    if (!f.open(state, record_variable)) return;
    for (auto _ : state)
        if (!hash_entry_data(f.entry, *f.context, f.standard_info(), f.data)) state.SkipWithError("hash failed");
    // Every pass covers the whole stream, so three passes over 1 GiB count as 3 GiB.
    state.SetBytesProcessed(int64_t(state.iterations() * f.data->data_size()));
}

void walker_copy(benchmark::State& state, const char* record_variable)
{
    bench_file f;
    const std::string folder = env("VOK_WALKER_COPY_DIR");
    if (!f.open(state, record_variable)) return;
    if (folder.empty()) {
        state.SkipWithError("run bench/walker_extract_bench.sh");
        return;
    }
    // These settings are made after open, which creates the context, and before the first pass.
    f.context->copy_files = f.context->copy_data = 1;
    f.context->copy_dir = uni::to_wide(folder);
    for (auto _ : state) {
        // Set again on each pass, so that every copy starts from the same name whatever the last
        // call left in the context.
        f.context->copied_path = L"extracted.bin";
        if (!copy_entry_files(f.entry, *f.context, f.standard_info(), f.data)) state.SkipWithError("copy failed");
        state.PauseTiming();
        // The next pass must not meet the files of this one, and deleting them is not part of the
        // copy's cost. remove_all does not fail if the folder isn't there.
        std::filesystem::remove_all(folder + "/valid");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * f.data->data_size()));
}

// The same bytes and digest from sleuthkit: icat piped to md5sum.
void icat_md5sum(benchmark::State& state, const char* record_variable)
{
    const std::string image = env("VOK_STREAMS_IMAGE"), record = env(record_variable);
    if (image.empty() || record.empty()) {
        state.SkipWithError("run bench/walker_extract_bench.sh");
        return;
    }
    const std::string command = "icat '" + image + "' " + record + " | md5sum > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("icat failed");
}

// The copy's peer: icat's bytes written to a file on their way to md5sum.
void icat_tee_md5sum(benchmark::State& state, const char* record_variable)
{
    const std::string image = env("VOK_STREAMS_IMAGE"), record = env(record_variable);
    const std::string folder = env("VOK_WALKER_COPY_DIR");
    if (image.empty() || record.empty() || folder.empty()) {
        state.SkipWithError("run bench/walker_extract_bench.sh");
        return;
    }
    const std::string copy = folder + "/icat.bin";
    // tee writes the file and passes the same bytes on, so icat reads the stream once for both the
    // copy and the digest.
    const std::string command = "icat '" + image + "' " + record + " | tee '" + copy + "' | md5sum > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("icat failed");
        state.PauseTiming();
        // Removed off the clock, so each pass creates the file anew, as in walker_copy.
        std::filesystem::remove(copy);
        state.ResumeTiming();
    }
}

void BM_WalkerHashFragmented(benchmark::State& state) { walker_hash(state, "VOK_STREAMS_FRAGMENTED"); }
void BM_WalkerCopyFragmented(benchmark::State& state) { walker_copy(state, "VOK_STREAMS_FRAGMENTED"); }
void BM_IcatMd5sumFragmented(benchmark::State& state) { icat_md5sum(state, "VOK_STREAMS_FRAGMENTED"); }
void BM_IcatTeeMd5sumFragmented(benchmark::State& state) { icat_tee_md5sum(state, "VOK_STREAMS_FRAGMENTED"); }
void BM_WalkerHashCompressed(benchmark::State& state) { walker_hash(state, "VOK_STREAMS_COMPRESSED"); }
void BM_WalkerCopyCompressed(benchmark::State& state) { walker_copy(state, "VOK_STREAMS_COMPRESSED"); }
void BM_IcatMd5sumCompressed(benchmark::State& state) { icat_md5sum(state, "VOK_STREAMS_COMPRESSED"); }
void BM_IcatTeeMd5sumCompressed(benchmark::State& state) { icat_tee_md5sum(state, "VOK_STREAMS_COMPRESSED"); }

}  // namespace

// The count is fixed at three passes, so the library does not pick its own number for runs this
// long, and each walker benchmark does as many as its icat peer.
BENCHMARK(BM_WalkerHashFragmented)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WalkerCopyFragmented)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IcatMd5sumFragmented)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IcatTeeMd5sumFragmented)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WalkerHashCompressed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WalkerCopyCompressed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IcatMd5sumCompressed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IcatTeeMd5sumCompressed)->Unit(benchmark::kMillisecond)->Iterations(3);
