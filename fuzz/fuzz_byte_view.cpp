// The checked byte view on arbitrary bytes: every load and window either lies
// inside the bytes or fails, for offsets and lengths anywhere in size_t.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "fuzz_check.h"
#include "util/bytes/byte_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 16) return 0;
    // Layout: u64 offset, u64 length (both any value), then the view's bytes.
    uint64_t offset = 0, length = 0;
    std::memcpy(&offset, data, 8);
    std::memcpy(&length, data + 8, 8);
    const byte_view v(data + 16, size - 16);
    const size_t n = v.size();
    // Small offsets also land near the end, where the loads cross it.
    for (size_t at : {size_t(offset), n ? size_t(offset % (n + 8)) : size_t(0)}) {
        uint8_t b = 0;
        uint16_t h = 0;
        uint32_t w = 0;
        uint64_t q = 0;
        check(v.u8(at, b) == (at < n));
        check(v.u16(at, h) == (at <= n && n - at >= 2));
        check(v.u32(at, w) == (at <= n && n - at >= 4));
        check(v.u64(at, q) == (at <= n && n - at >= 8));
        if (at <= n && n - at >= 8) check(q == v.u64_or(at, 1) && uint32_t(q) == v.u32_or(at, 1));
        byte_view w2;
        const bool inside = at <= n && size_t(length) <= n - at;
        check(v.sub(at, size_t(length), w2) == inside);
        if (inside) check(w2.data() == v.data() + at && w2.size() == size_t(length));
        const byte_view t = v.tail(at);
        check(t.size() == (at < n ? n - at : 0));
        check(v.head(size_t(length)).size() <= n);
        check(!v.equals(at, data, size_t(length)) || inside);
    }
    return 0;
}
