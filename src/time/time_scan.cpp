/*
 * Slides over a raw byte block and collects the offsets of values that pass as timestamps. One
 * scan steps by 8-byte words and tests a numeric range; the other two step by single bytes and let
 * the qe::time constructor decide through is_valid. Each empties its output vectors before
 * checking the buffer, so a refused call leaves no old hits.
 */
#include "time/time_scan.h"

#include <cstring>

#include "util/bytes/le_read.h"

bool scan_time_values(std::vector<uint64_t>& offsets, const uint8_t* buffer, int32_t length, uint64_t base,
                      uint64_t lowest, uint64_t highest, int32_t stride) {
    offsets.clear();
    // A negative stride would walk backwards: refused like a zero one. A
    // negative length counts no words.
    if (!buffer || length < 8 || stride <= 0 || stride % 8 != 0) return false;
    // The division drops a trailing partial word: length 20 gives 2 words.
    const uint64_t words = (uint64_t)length / 8;
    const uint64_t step = (uint64_t)stride / 8;
    uint64_t i = 0;
    while (i < words) {
        uint64_t w = le::u64(buffer + 8 * i);
        if (lowest <= w && w <= highest) {
            offsets.push_back(base + 8 * i);
            // With stride 16 step is 2, so a hit at word 3 continues at word 5.
            i += step;
        } else {
            ++i;
        }
    }
    return !offsets.empty();
}

bool scan_u32_unix_times(const uint8_t* buffer, uint64_t length, std::vector<qe::time>& times,
                         std::vector<uint64_t>& offsets) {
    times.clear();
    offsets.clear();
    if (!buffer || length < 8) return false;
    // Every position that holds four bytes, the last one included.
    for (uint64_t p = 0; p + 4 <= length; ++p) {
        qe::time t(le::u32(buffer + p));
        if (t.is_valid) {
            // Both vectors grow together: times[i] was read at offsets[i].
            times.push_back(t);
            offsets.push_back(p);
        }
    }
    return true;
}

bool scan_u64_unix_or_filetimes(const uint8_t* buffer, uint64_t length, std::vector<qe::time>& times,
                                std::vector<uint64_t>& offsets) {
    times.clear();
    offsets.clear();
    if (!buffer || length < 8) return false;
    for (uint64_t p = 0; p + 8 <= length; ++p) {
        int64_t v = (int64_t)le::u64(buffer + p);
        qe::time as_unix(v, qe::time_type::unix_seconds);
        if (as_unix.is_valid) {
            times.push_back(as_unix);
            offsets.push_back(p);
        }
        // The same eight bytes are tried again, so a position valid both ways is listed twice.
        qe::time as_filetime(v, qe::time_type::filetime);
        if (as_filetime.is_valid) {
            times.push_back(as_filetime);
            offsets.push_back(p);
        }
    }
    return true;
}
