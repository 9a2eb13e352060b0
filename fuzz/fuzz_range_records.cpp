// A range-record table of any bytes loads without reading past it.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "util/store/key_dictionary.h"

// Loads the input as a table and traps unless loading succeeds exactly from 28 bytes on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    key_dictionary store(true);
    const bool ok = load_range_records(store, in);
    if (ok != (size >= 28)) __builtin_trap();
    if (store.m_indexes.size() != 5 || store.m_keep_records) __builtin_trap();
    std::vector<uint64_t> ids;
    store.find_u64_floor_index3(size, ids);
    store.find_u64_range(0, size, ids);
    // Ids are byte offsets of whole 28-byte records: with 60 bytes, 0 and 28 pass, but 56 would
    // end at 84.
    for (uint64_t id : ids)
        if (id % 28 != 0 || id + 28 > size) __builtin_trap();
    return 0;
}
