#pragma once
// A scratch copy of the small NTFS volume of the tests (4 MiB, 4096-byte
// clusters) for the shadow-copy fuzz targets; "" when it cannot be made.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vss_fuzz {

inline const std::string& scratch_volume() {
    static const std::string path = [] {
        const std::string source = std::string(VOK_SOURCE_DIR) + "/tests/data/ntfs/plain.img.xz";
        char name[] = "/tmp/vok_fuzz_vss_volume_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) return std::string();
        close(fd);
        const std::string command = "xz -dc '" + source + "' > '" + name + "' 2>/dev/null";
        static std::string made;
        made = name;
        std::atexit([] { unlink(made.c_str()); });
        if (std::system(command.c_str()) != 0) return std::string();
        return made;
    }();
    return path;
}

}  // namespace vss_fuzz
