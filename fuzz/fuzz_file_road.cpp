// The whole "-file" road on arbitrary bytes: the bytes become an index file
// below a SID folder, and vok runs on it as a user would, in one of its
// report forms, with the results going to /dev/null.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/flow/main_flow.h"

namespace {

std::string scratch_root() { return "/tmp/vok_fuzz_file_road_" + std::to_string(getpid()); }

// The folders go when the process ends; every run removes its own file.
void remove_scratch() {
    const std::string root = scratch_root();
    rmdir((root + "/S-1-5-21-7").c_str());
    rmdir(root.c_str());
}

const std::string& scratch_folder() {
    static const std::string folder = [] {
        const std::string root = scratch_root();
        std::string sid = root + "/S-1-5-21-7";
        mkdir(root.c_str(), 0700);
        mkdir(sid.c_str(), 0700);
        std::atexit(remove_scratch);
        return sid;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t choice = data[0];
    const char* const names[] = {"$IFUZZ.txt", "INFO2", "$I", "xINFO2y"};
    const std::string path = scratch_folder() + "/" + names[choice & 3];
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    std::vector<std::string> words = {"vok", "-file", path, "-out", "/dev/null", "-quiet"};
    switch ((choice >> 2) & 3) {
        case 1: words.push_back("-csv"); break;
        case 2: words.push_back("-csvl2t"); break;
        case 3: words.push_back("-csv"); words.push_back("-no_whitespace"); words.push_back("-base10"); break;
        default: break;
    }
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    vok_main(static_cast<int>(words.size()), argv.data());
    std::remove(path.c_str());
    return 0;
}
