// Arbitrary bytes as a copied $O index root or $INDEX_ALLOCATION stream,
// walked with every block size rule; every entry handed out lies inside the
// bytes and the walks end.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "ntfs/tools/object_ids.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 300000) return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> stream(data + 1, data + size);
    const uint8_t* begin = stream.data();
    const uint8_t* end = begin + stream.size();
    uint64_t visits = 0;
    const object_id_visit visit = [&](const uint8_t* e) {
        check(e >= begin && e + 88 <= end);
        ++visits;
        return (mode & 0x80) == 0 || visits < 3;
    };
    object_id_root_walk(begin, stream.size(), visit);
    static const uint64_t sizes[] = {0, 1, 39, 40, 512, 4096, 8192, 65536};
    object_id_block_walk(begin, stream.size(), sizes[mode & 7], (mode & 8) != 0, visit);
    check(visits <= stream.size());
    return 0;
}
