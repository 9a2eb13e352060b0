// The walker's directory index readers with slack carving over every
// directory of a volume of 100,000 files, against fls -r on the same image;
// and find_all_pattern_matches over a 1 GiB file, against cat of that file.
// bench/indx_signatures_bench.sh makes the inputs and sets VOK_PATHS_IMAGE
// and VOK_SIGNATURE_FILE.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/volume/ntfs_volume.h"
#include "walker/byte_signatures.h"
#include "walker/indx_readers.h"
#include "walker/signature_lists.h"

namespace {

// Sets two in-process searches beside two shell commands that go over the same inputs. A benchmark
// takes its input path from the environment through env and skips itself when that path is empty,
// so the program still runs without the prepared files. The library cases open their input inside
// the timed loop, as the commands must, so opening counts on both sides. Their totals are zeroed
// at the start of a pass and therefore describe one pass, not the sum over iterations.
std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

void BM_DirIndexSlack(benchmark::State& state)
{
    const std::string image = env("VOK_PATHS_IMAGE");
    if (image.empty()) {
        state.SkipWithError("run bench/indx_signatures_bench.sh");
        return;
    }
    uint64_t directories = 0, entries = 0;
    for (auto _ : state) {
        CNtfs volume(image, false, false, ntfs_source_path);
        const bool valid = volume.is_valid();
        // ctx is given the address of volume, so volume has to be declared first: locals are
        // destroyed in reverse order, and ctx must go before the volume it points to.
        mft_entries_ctx ctx(&volume, false);
        if (!valid || !ctx.attached) {
            state.SkipWithError("image does not open");
            return;
        }
        std::vector<uint8_t> record, allocation, root;
        directories = entries = 0;
        for (uint64_t r = 0; r < volume.get_record_count(); ++r) {
            // The size test has to come before byte 22 is read, since a shorter record has no such
            // byte. In an NTFS FILE record bit 1 there means in use and bit 2 means directory, so
            // flags 3 pass, while 1 (a file) and 2 (a deleted directory) are passed over.
            if (!read_record_fixed_up(&volume, record, r) || record.size() < 24 || (record[22] & 3) != 3) continue;
            // Both containers start empty for every directory, so by_time.size() below counts one
            // directory's entries; the byte vectors live outside the loop so that their memory can
            // be used again.
            indx_entries_by_time by_time;
            indx_entries_by_key by_key;
            read_dir_index_attributes(allocation, root, by_time, by_key, ctx, r, record[22], true);
            ++directories;
            entries += by_time.size();
        }
    }
    state.counters["directories"] = double(directories);
    state.counters["entries"] = double(entries);
}

void BM_FlsRecursive(benchmark::State& state)
{
    const std::string image = env("VOK_PATHS_IMAGE");
    if (image.empty()) {
        state.SkipWithError("run bench/indx_signatures_bench.sh");
        return;
    }
    // fls runs as a child process, so its work shows in the wall-clock column; the CPU column
    // covers this process alone.
    const std::string command = "fls -r '" + image + "' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("fls failed");
}

void BM_FindAllPatternMatches(benchmark::State& state)
{
    const std::string path = env("VOK_SIGNATURE_FILE");
    if (path.empty()) {
        state.SkipWithError("run bench/indx_signatures_bench.sh");
        return;
    }
    extended_pattern pattern;
    parse_hex_pattern("4D 5A 90 00", true, pattern);
    // Read as cat reads, a chunk at a time into one buffer, each chunk
    // searched whole; a chunk keeps the last m - 1 bytes of the one before,
    // so that no match across a chunk border is lost.
    constexpr size_t k_chunk = 1 << 20;
    // One byte less than the pattern: 3 for these four bytes. The kept tail is too short to hold a
    // whole match, so nothing is counted twice.
    const size_t keep = max_pattern_length({pattern}) - 1;
    std::vector<uint8_t> buffer(keep + k_chunk);
    std::vector<uint64_t> offsets;
    uint64_t bytes = 0, matches = 0;
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) {
            state.SkipWithError("cannot open the signature file");
            return;
        }
        bytes = matches = 0;
        size_t held = 0;
        for (;;) {
            const ssize_t n = read(fd, buffer.data() + held, k_chunk);
            if (n <= 0) break;
            const size_t length = held + size_t(n);
            // The buffer begins with held bytes of the chunk before, so its first byte lies at
            // bytes - held in the file. On the second full read that is 1048576 - 3 = 1048573.
            if (find_all_pattern_matches(buffer.data(), uint32_t(length), pattern, offsets, bytes - held))
                matches += offsets.size();
            bytes += uint64_t(n);
            // A read may return fewer bytes than keep, in which case everything so far is carried
            // on.
            held = length < keep ? length : keep;
            // memmove, because after a short read the tail and the start of the buffer can
            // overlap.
            std::memmove(buffer.data(), buffer.data() + length - held, held);
        }
        close(fd);
    }
    state.counters["matches"] = double(matches);
    state.SetBytesProcessed(int64_t(bytes) * int64_t(state.iterations()));
}

void BM_Cat(benchmark::State& state)
{
    const std::string path = env("VOK_SIGNATURE_FILE");
    if (path.empty()) {
        state.SkipWithError("run bench/indx_signatures_bench.sh");
        return;
    }
    const std::string command = "cat '" + path + "' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("cat failed");
}

}  // namespace

BENCHMARK(BM_DirIndexSlack)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FlsRecursive)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FindAllPatternMatches)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->Iterations(3);
