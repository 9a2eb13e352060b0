// $SDS and $SII walks: the same bytes as an $SDS stream (cache, raw entries)
// and as $SII index data (root and allocation forms) over a fixed $SDS.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ntfs/security/secure_streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x40000) return 0;
    const std::vector<uint8_t> bytes(data, data + size);
    security_cache cache;
    sds_to_cache(bytes, cache);
    std::vector<std::vector<uint8_t>> entries;
    sds_to_entries(bytes, entries);
    // Each $SII entry's $SDS offset looked up in the same bytes.
    for (bool root : {true, false}) {
        walk_sii(bytes, root, [&](const uint8_t* entry, uint32_t) {
            uint64_t offset = 0;
            std::memcpy(&offset, entry + 28, 8);
            uint32_t length = 0;
            if (sds_entry_accepted(bytes.data(), bytes.size(), offset, length)) sds_entry_text(bytes, offset, length);
        });
    }
    return 0;
}
