// A small file written under a temporary name and given its own, as the
// walker places each copy and a run its results file: the calls alone
// (openat with O_EXCL, write, close, renameat2 without replacing, unlink)
// against the same with what keeps the temporary file the run's own (the
// ending signals held while it is made and noted, its numbers taken and
// checked before it is renamed). bench/temporary_files_bench.sh runs it in
// a folder of the examiner's disk (VOK_TEMPORARY_DIR).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/process_ends.h"

namespace {

constexpr size_t file_bytes = 4096;

int folder_or_skip(benchmark::State& state) {
    const char* path = std::getenv("VOK_TEMPORARY_DIR");
    const int folder = path ? ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
    if (folder == -1) state.SkipWithError("run bench/temporary_files_bench.sh");
    return folder;
}

void place(benchmark::State& state, bool own) {
    const int folder = folder_or_skip(state);
    if (folder == -1) return;
    const std::string bytes(file_bytes, 'x');
    unsigned long n = 0;
    for (auto _ : state) {
        const std::string temporary = ".t.vok-" + std::to_string(n), name = "copy-" + std::to_string(n);
        ++n;
        int fd = -1, slot = -1;
        platform::file_facts made;
        if (own) {
            const platform::ending_signals_held held;
            fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd != -1 && platform::stat_fd(fd, made)) slot = platform::remember_temporary(folder, temporary, made.dev, made.ino);
        } else {
            fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        }
        if (fd == -1 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::close(fd) != 0) {
            state.SkipWithError("the file could not be written");
            break;
        }
        if (own && !platform::names_own_file(folder, temporary, made.dev, made.ino)) {
            state.SkipWithError("the file was not the one made");
            break;
        }
        if (::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) != 0) {
            state.SkipWithError("the file could not be placed");
            break;
        }
        platform::forget_temporary(slot);
        ::unlinkat(folder, name.c_str(), 0);
    }
    ::close(folder);
}

void BM_PlacedByTheCallsAlone(benchmark::State& state) { place(state, false); }
void BM_PlacedAsItsOwn(benchmark::State& state) { place(state, true); }

}  // namespace

BENCHMARK(BM_PlacedByTheCallsAlone)->Unit(benchmark::kMicrosecond)->Iterations(20000)->Repetitions(3);
BENCHMARK(BM_PlacedAsItsOwn)->Unit(benchmark::kMicrosecond)->Iterations(20000)->Repetitions(3);
