// Whole-file MD5, SHA-1 and SHA-256 against md5sum, sha1sum and sha256sum on
// the same files in the same run: a 2 GiB file of data and a sparse file past
// 4 GiB (offsets above 32 bits). bench/hash_bench.sh makes the files, sets
// VOK_HASH_BIG and VOK_HASH_SPARSE and prints the ratios; the label of each
// row is its digest, so that the script can check that both sides agree.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/io/file_hash.h"

namespace {

// An unset variable comes back as "", which ours and peer take as the sign to skip.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string hex(const uint8_t* d, int n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    // The high half of the byte comes first, as the system tools print it: 0xA7 gives "a7".
    for (int i = 0; i < n; ++i) s += {digits[d[i] >> 4], digits[d[i] & 15]};
    return s;
}

// Runs the tool in a shell and keeps what stands before the first space of its first line, which
// is the digest. The result is empty if the pipe can't be opened or nothing is printed.
std::string tool_digest(const std::string& tool, const std::string& path) {
    std::string command = tool + " '" + path + "'";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {};
    // The longest digest here, SHA-256, takes 64 characters, so a line cut short by a long path
    // still holds all of it.
    char line[256] = {};
    std::string out = std::fgets(line, sizeof line, p) ? std::string(line) : std::string();
    pclose(p);
    return out.substr(0, out.find(' '));
}

uint64_t file_size(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    long long n = ftello(f);
    std::fclose(f);
    // A failed ftello gives -1, which would become a huge unsigned size without this test.
    return n < 0 ? 0 : (uint64_t)n;
}

std::string ours_once(const std::string& algo, const std::string& path) {
    // Sized for SHA-256; MD5 fills 16 of the bytes and SHA-1 20, which is why hex is told the
    // length.
    uint8_t digest[32] = {};
    if (algo == "md5") return hash_file_md5(path, digest, false) ? hex(digest, 16) : "";
    if (algo == "sha1") return hash_file_sha1(path, digest, false) ? hex(digest, 20) : "";
    // Any name other than "md5" and "sha1" ends up here.
    return hash_file_sha256(path.c_str(), digest) ? hex(digest, 32) : "";
}

// Times the project's own hash of the file that the variable names. The digest of the last
// iteration becomes the label, to be set beside the one peer gets for the same variable and
// algorithm.
void ours(benchmark::State& state, const char* var, const std::string& algo) {
    const std::string path = env(var);
    if (path.empty()) {
        state.SkipWithError("run bench/hash_bench.sh");
        return;
    }
    std::string digest;
    for (auto _ : state) digest = ours_once(algo, path);
    if (digest.empty()) state.SkipWithError("hash failed");
    state.SetBytesProcessed(int64_t(file_size(path) * state.iterations()));
    state.SetLabel(digest);
}

void peer(benchmark::State& state, const char* var, const std::string& algo) {
    const std::string path = env(var);
    if (path.empty()) {
        state.SkipWithError("run bench/hash_bench.sh");
        return;
    }
    std::string digest;
    // The algorithm's name plus "sum" is the command, "sha1" giving "sha1sum", so the names passed
    // below must fit both sides.
    for (auto _ : state) digest = tool_digest(algo + "sum", path);
    if (digest.empty()) state.SkipWithError("the system tool failed");
    state.SetBytesProcessed(int64_t(file_size(path) * state.iterations()));
    state.SetLabel(digest);
}

}  // namespace

// Each pair of lines shares its variable and algorithm, which makes the labels and the throughput
// of the two rows comparable.
BENCHMARK_CAPTURE(ours, md5_big, "VOK_HASH_BIG", "md5")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(peer, md5_big, "VOK_HASH_BIG", "md5")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(ours, sha1_big, "VOK_HASH_BIG", "sha1")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(peer, sha1_big, "VOK_HASH_BIG", "sha1")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(ours, sha256_big, "VOK_HASH_BIG", "sha256")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(peer, sha256_big, "VOK_HASH_BIG", "sha256")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(ours, sha256_sparse, "VOK_HASH_SPARSE", "sha256")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(peer, sha256_sparse, "VOK_HASH_SPARSE", "sha256")->Unit(benchmark::kMillisecond)->Iterations(1);
