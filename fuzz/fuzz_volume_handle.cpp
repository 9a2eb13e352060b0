// A volume handle over a volume taken from the input, and the directory
// question for a few paths: a damaged index or boot sector must end the
// lookup with an answer, never a crash.
#include <cstdint>
#include <string>

#include "lister/volume_handle.h"
#include "memory_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 512 || size > (1 << 20)) return 0;
    // The handle opens its volume by path: an anonymous memory file's.
    const memory_file file(data, size);
    if (file.path().empty()) return 0;
    volume_handle handle(nullptr, file.path(), 0);
    if (handle.on_volume)
        for (const char* path : {"\\", "/a/b/c", "\\$Extend\\$ObjId", "/Windows/System32", "\\docs\\report.txt", "/x/"})
            directory_exists_in_volume(&handle, path);
    return 0;
}
