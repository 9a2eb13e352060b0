// Whole-file SHA-256 against sha256sum on the same files in the same run:
// a 2 GiB file of data and a sparse file past 4 GiB (offsets above 32 bits).
// bench/hash_bench.sh makes the files and sets VOK_HASH_BIG and
// VOK_HASH_SPARSE; each run also checks that both digests agree.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/io/file_hash.h"

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string hex(const uint8_t* d, int n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < n; ++i) s += {digits[d[i] >> 4], digits[d[i] & 15]};
    return s;
}

std::string sha256sum_of(const std::string& path) {
    std::string command = "sha256sum '" + path + "'";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {};
    char line[256] = {};
    std::string out = std::fgets(line, sizeof line, p) ? std::string(line, 64) : std::string();
    pclose(p);
    return out;
}

uint64_t file_size(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    long long n = ftello(f);
    std::fclose(f);
    return n < 0 ? 0 : (uint64_t)n;
}

void ours(benchmark::State& state, const char* var) {
    const std::string path = env(var);
    if (path.empty()) {
        state.SkipWithError("run bench/hash_bench.sh");
        return;
    }
    uint8_t digest[32] = {};
    for (auto _ : state)
        if (!hash_file_sha256(path.c_str(), digest)) state.SkipWithError("hash failed");
    state.SetBytesProcessed(int64_t(file_size(path) * state.iterations()));
    state.SetLabel(hex(digest, 32));
}

void peer(benchmark::State& state, const char* var) {
    const std::string path = env(var);
    if (path.empty()) {
        state.SkipWithError("run bench/hash_bench.sh");
        return;
    }
    std::string digest;
    for (auto _ : state) digest = sha256sum_of(path);
    if (digest.size() != 64) state.SkipWithError("sha256sum failed");
    state.SetBytesProcessed(int64_t(file_size(path) * state.iterations()));
    state.SetLabel(digest);
}

void BM_Sha256Big(benchmark::State& s) { ours(s, "VOK_HASH_BIG"); }
void BM_Sha256sumBig(benchmark::State& s) { peer(s, "VOK_HASH_BIG"); }
void BM_Sha256Sparse(benchmark::State& s) { ours(s, "VOK_HASH_SPARSE"); }
void BM_Sha256sumSparse(benchmark::State& s) { peer(s, "VOK_HASH_SPARSE"); }

}  // namespace

BENCHMARK(BM_Sha256Big)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Sha256sumBig)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Sha256Sparse)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Sha256sumSparse)->Unit(benchmark::kMillisecond)->Iterations(1);
