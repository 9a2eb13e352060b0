#pragma once
// The fuzz targets linked into the replay program, by name (fuzz_<name>.cpp).
#include <cstddef>
#include <cstdint>

struct fuzz_entry {
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
};

extern const fuzz_entry fuzz_entries[];
extern const size_t fuzz_entry_count;
