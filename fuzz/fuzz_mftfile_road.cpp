// The whole "-mftfile" road on arbitrary bytes: the bytes become an extracted
// $MFT, and vok runs on it as a user would, in one of its report forms, with
// the results going to /dev/null.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/flow/main_flow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    static const std::string path = "/tmp/vok_fuzz_mftfile_" + std::to_string(getpid());
    const uint8_t choice = data[0];
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    std::vector<std::string> words = {"vok", "-mftfile", path, "-out", "/dev/null", "-quiet"};
    switch (choice & 3) {
        case 1: words.push_back("-csv"); break;
        case 2: words.push_back("-csvl2t"); break;
        default: break;
    }
    if (choice & 4) {
        // The same bytes as an image under the raw walk.
        words[1] = "-image";
        words.insert(words.begin() + 1, "-rawscan");
    }
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    vok_main(static_cast<int>(words.size()), argv.data());
    std::remove(path.c_str());
    return 0;
}
