// A volume handle over the seed volume with sectors from the input, and the
// directory question for a few paths: a damaged index or boot sector must end
// the lookup with an answer, never a crash.
#include <cstdint>
#include <string>

#include "lister/volume_handle.h"
#include "seed_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The handle opens its volume by path: the seed volume's memory file.
    const seed_overlay seed(data, size);
    if (!seed.ready()) return 0;
    volume_handle handle(nullptr, seed.path(), 0);
    if (handle.on_volume)
        for (const char* path : {"\\", "/a/b/c", "\\$Extend\\$ObjId", "/Windows/System32", "\\docs\\report.txt", "/x/",
                                 "\\$Recycle.Bin\\S-1-5-21-1111-1001", "/walk/sub/deeper", "\\docs\\streams.bin"})
            directory_exists_in_volume(&handle, path);
    return 0;
}
