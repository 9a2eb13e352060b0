// The whole "-image" road on the seed volume with sectors from the input
// (after one choice byte): vok finds the recycle folders of each kind by
// path, or under "-rawscan" by their records, reads their index files and
// writes one of its report forms to /dev/null, as a user would run it.
#include <cstdint>
#include <string>
#include <vector>

#include "app/flow/main_flow.h"
#include "seed_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t choice = data[0];
    const seed_overlay seed(data + 1, size - 1);
    if (!seed.ready()) return 0;
    std::vector<std::string> words = {"vok", "-image", seed.path(), "-out", "/dev/null", "-quiet"};
    switch (choice & 3) {
        case 1: words.push_back("-csv"); break;
        case 2: words.push_back("-csvl2t"); break;
        default: break;
    }
    if (choice & 4) words.insert(words.begin() + 1, "-rawscan");
    if (choice & 8) words.push_back("-include_unalloc_clusters");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    vok_main(static_cast<int>(words.size()), argv.data());
    return 0;
}
