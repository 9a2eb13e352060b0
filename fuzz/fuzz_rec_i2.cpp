// $I version-2 reader on arbitrary bytes: the tests and the reader must stay
// inside the given length and agree with each other.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/records/trash_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    const int32_t n = static_cast<int32_t>(size);
    const bool lenient = check_i_record_v2(bytes.data(), n, false);
    const bool strict = check_i_record_v2(bytes.data(), n, true);
    if (strict && !lenient) std::abort();
    _inode_attributes facts;
    facts.name = "$IFUZZ";
    std::vector<trash_entry> out;
    const bool added = add_i_record_v2(out, bytes.data(), n, false, &facts);
    if (added != lenient || out.size() != (added ? 1u : 0u)) std::abort();
    if (added && out[0].version != 2) std::abort();
    // Every shorter cut stays in bounds too.
    if (size > 0) {
        trash_entry e;
        read_i_record_v2(e, bytes.data(), n - 1);
    }
    return 0;
}
