// Replays every file of the given folders (or files) through the fuzz entry,
// so that the seed corpus runs as an ordinary test under the sanitizers.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/skip_policy.h"

// CTest reads this status as a skip.
constexpr int kSkipped = 77;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static int replay(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) { std::fprintf(stderr, "cannot read %s\n", p.c_str()); return 1; }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 0;
}

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    size_t n = 0;
    int bad = 0;
    for (int i = 1; i < argc; ++i) {
        fs::path p(argv[i]);
        if (fs::is_directory(p)) {
            for (const auto& e : fs::recursive_directory_iterator(p))
                if (e.is_regular_file()) { bad |= replay(e.path()); ++n; }
        } else {
            bad |= replay(p); ++n;
        }
    }
    // An empty input is always worth one call.
    LLVMFuzzerTestOneInput(nullptr, 0);
    std::printf("replayed %zu inputs\n", n);
    if (n == 0 && !bad) {
        // A corpus with no seed tests nothing but the empty input.
        const bool fail = vok_test::skip_fails(vok_test::skip_cause::other);
        std::fprintf(stderr, "%s: no seed found\n", fail ? vok_test::refused_skip_heading() : "Skipped");
        return fail ? 1 : kSkipped;
    }
    return bad;
}
