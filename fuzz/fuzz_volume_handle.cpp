// A volume handle over a volume taken from the input, and the directory
// question for a few paths: a damaged index or boot sector must end the
// lookup with an answer, never a crash.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "lister/volume_handle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 512 || size > (1 << 20)) return 0;
    // The handle opens its volume by path: an anonymous memory file's.
    const int fd = memfd_create("fuzz_volume_handle", 0);
    if (fd < 0) return 0;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    if (done == size) {
        volume_handle handle(nullptr, "/proc/self/fd/" + std::to_string(fd), 0);
        if (handle.on_volume)
            for (const char* path :
                 {"\\", "/a/b/c", "\\$Extend\\$ObjId", "/Windows/System32", "\\docs\\report.txt", "/x/"})
                directory_exists_in_volume(&handle, path);
    }
    ::close(fd);
    return 0;
}
