// fuzz_replay NAME PATH...: replays every file of the given folders (or
// files) through the entry of fuzz target NAME, so that the seed corpus runs
// as an ordinary test under the sanitizers. Status 2 for a name no target has.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_entries.h"
#include "support/skip_policy.h"

// CTest reads this status as a skip.
constexpr int kSkipped = 77;

static int (*entry)(const uint8_t* data, size_t size) = nullptr;

static int replay(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) { std::fprintf(stderr, "cannot read %s\n", p.c_str()); return 1; }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    entry(bytes.data(), bytes.size());
    return 0;
}

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_replay NAME [corpus folder or file]...\n");
        return 2;
    }
    for (size_t i = 0; i < fuzz_entry_count && !entry; ++i)
        if (std::strcmp(fuzz_entries[i].name, argv[1]) == 0) entry = fuzz_entries[i].run;
    if (!entry) {
        std::fprintf(stderr, "unknown fuzz target: %s\n", argv[1]);
        return 2;
    }
    size_t n = 0;
    int bad = 0;
    for (int i = 2; i < argc; ++i) {
        fs::path p(argv[i]);
        if (fs::is_directory(p)) {
            for (const auto& e : fs::recursive_directory_iterator(p))
                if (e.is_regular_file()) { bad |= replay(e.path()); ++n; }
        } else {
            bad |= replay(p); ++n;
        }
    }
    // An empty input is always worth one call.
    entry(nullptr, 0);
    std::printf("replayed %zu inputs\n", n);
    if (n == 0 && !bad) {
        // A corpus with no seed tests nothing but the empty input.
        const bool fail = vok_test::skip_fails(vok_test::skip_cause::other);
        std::fprintf(stderr, "%s: no seed found\n", fail ? vok_test::refused_skip_heading() : "Skipped");
        return fail ? 1 : kSkipped;
    }
    return bad;
}
