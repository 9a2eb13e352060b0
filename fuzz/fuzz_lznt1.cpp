// LZNT1: one chunk (caller buffer and allocating forms) and one unit under
// every raw-or-decode flag, into the vector, stream and file sinks.
#include <cstdint>
#include <cstring>
#include <sstream>
#include <vector>

#include "frame/io/fileio.h"
#include "ntfs/compression/lznt1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0x20000) return 0;
    // First byte: flags and limit choice; the rest is the input.
    const uint8_t ctl = data[0];
    const uint8_t* in = data + 1;
    const uint32_t n = uint32_t(size - 1);

    uint8_t small[64];
    uint8_t* out = small;
    uint32_t cap = 1 + (ctl & 63);
    lznt1_decompress_chunk(in, int32_t(n), &out, &cap, int32_t(cap), false);
    uint8_t* alloc = nullptr;
    uint32_t alloc_cap = 0;
    if (lznt1_decompress_chunk(in, int32_t(n), &alloc, &alloc_cap, 4096, true)) delete[] alloc;

    const uint64_t unit_flags = ((ctl & 1) ? lznt1_unit_sparse : 0) | ((ctl & 2) ? lznt1_unit_probe_tail : 0) |
                                ((ctl & 4) ? lznt1_unit_from_runs : 0);
    const uint64_t limit = (ctl & 8) ? 1 + (ctl >> 4) * 997 : 0x10000;
    if (n) {
        std::vector<uint8_t> v;
        lznt1_decompress_unit_to_vector(in, n, v, limit, unit_flags);
        if (v.size() > limit) __builtin_trap();
        std::ostringstream os;
        uint64_t written = 0;
        lznt1_decompress_unit_to_stream(in, n, os, limit, written, unit_flags);
        if (written != os.str().size() || written != v.size()) __builtin_trap();
        uni::fileio mem;
        mem.open_memory(0, true, false);
        uint32_t produced = 0;
        lznt1_decompress_unit(&mem, &produced, in, n, limit, unit_flags | lznt1_sink_fileio);
        if (produced != v.size()) __builtin_trap();
    }
    return 0;
}
