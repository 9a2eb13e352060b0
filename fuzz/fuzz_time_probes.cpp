// The raw-value time decoder over arbitrary bytes: every probe at every
// position, both byte orders and the varint readings, under a mask and a
// window taken from the input. Each probe call that hits adds at least one
// line, every line is one hit in the decoder's own layout, and no read leaves
// the buffer.
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "time/probe/time_decode.h"
#include "time/probe/time_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12 || size > 4096) return 0;
    // Header: the type mask (u32), then two bytes choosing the window's years.
    uint32_t mask;
    std::memcpy(&mask, data, 4);
    const int64_t year_ticks = 315576000000000LL;  // 365.25 days
    const int64_t lowest = 94354848000000000LL + (int64_t)data[4] * year_ticks;
    const int64_t highest = lowest + (int64_t)(data[5] + 1) * year_ticks;
    const uint64_t base = (uint64_t)data[6] << 40;
    // The body is copied so that a read past its end is caught.
    std::vector<uint8_t> body(data + 12, data + size);

    std::ostringstream out;
    const int32_t n = decode_time_value_and_varints(out, body.data(), (int32_t)body.size(), highest, lowest, base, mask);
    check(n >= 0);
    const std::string text = out.str();
    size_t lines = 0, at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        check(end != std::string::npos);
        const std::string line = text.substr(at, end - at);
        if (line.rfind("Variable int ", 0) != 0) {
            ++lines;
            check(line.size() > 44);
            // At least six hexadecimal digits of offset, then the byte order.
            const size_t order = line.find(", ");
            check(order >= 6 && order <= 16 && line.find_first_not_of("0123456789abcdef") == order);
            check(line.compare(order, 6, ", LE, ") == 0 || line.compare(order, 6, ", BE, ") == 0);
            check(line.find(" UTC, ") != std::string::npos || line.find(" LOC, ") != std::string::npos);
        }
        at = end + 1;
    }
    check(lines >= (size_t)n);

    // The probes alone, on the same bytes.
    time_hit_table hits;
    if (body.size() >= 16) {
        probe_guid_time(hits, body.data(), highest, lowest, 0, true);
        probe_system_time(hits, body.data(), highest, lowest, 0, false);
        probe_snowflake_time(hits, body.data(), highest, lowest, 0, false);
        for (const auto& h : hits) {
            check(h.second.bytes.size() == h.second.width);
            check((int64_t)h.second.filetime >= lowest && (int64_t)h.second.filetime <= highest);
        }
    }
    if (body.size() >= 8) {
        uint64_t v;
        std::memcpy(&v, body.data(), 8);
        double d;
        std::memcpy(&d, body.data(), 8);
        probe_ole_time(d, hits, highest, lowest, 0, true);
        probe_integer_time(hits, v, highest, lowest, 0, (data[7] & 1) != 0, false, mask);
        uint64_t ft = 0;
        uint32_t type = 0;
        if (find_time_in_year_range(ft, type, v, 1900 + data[8], 1900 + data[9])) check(type != 0);
    }
    return 0;
}
