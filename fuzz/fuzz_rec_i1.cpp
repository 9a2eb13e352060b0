// $I version-1 reader on arbitrary bytes: the tests and the reader must stay
// inside the given length and agree with each other.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/records/trash_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // An exact-size copy, so that any read past the length is seen.
    std::vector<uint8_t> bytes(data, data + size);
    const int32_t n = static_cast<int32_t>(size);
    const bool lenient = check_i_record_v1(bytes.data(), n, false);
    const bool strict = check_i_record_v1(bytes.data(), n, true);
    if (strict && !lenient) std::abort();
    _inode_attributes facts;
    facts.name = "$IFUZZ";
    std::vector<trash_entry> out;
    const bool added = add_i_record_v1(out, bytes.data(), n, false, &facts);
    if (added != lenient || out.size() != (added ? 1u : 0u)) std::abort();
    if (added && out[0].version != 1) std::abort();
    return 0;
}
