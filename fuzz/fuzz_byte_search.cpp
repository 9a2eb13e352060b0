// The Horspool byte search against a naive search on the same bytes, and
// the u64 set differences against the standard algorithms.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <set>
#include <vector>

#include "frame/options/search_sets.h"
#include "fuzz_check.h"

namespace {

bool naive_find(uint64_t& position, const std::vector<uint8_t>& hay, const std::vector<uint8_t>& needle) {
    if (needle.empty() || needle.size() > hay.size()) return false;
    for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        if (std::memcmp(hay.data() + i, needle.data(), needle.size()) == 0) {
            position = i;
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 8192) return 0;
    // First byte: the pattern length; the pattern follows, then the haystack.
    // Patterns are often cut from the haystack itself so that matches occur.
    const size_t plen = std::min<size_t>(data[0], size - 1);
    std::vector<uint8_t> pattern(data + 1, data + 1 + plen);
    std::vector<uint8_t> hay(data + 1 + plen, data + size);
    if (data[0] & 0x80 && !hay.empty() && !pattern.empty()) {
        const size_t at = pattern[0] % hay.size();
        const size_t n = std::min(pattern.size(), hay.size() - at);
        pattern.assign(hay.begin() + (long)at, hay.begin() + (long)(at + n));
    }

    uint64_t expected = 0, got = 7;
    const bool want = naive_find(expected, hay, pattern);
    const bool found =
        find_bytes_horspool(got, hay.empty() ? nullptr : hay.data(), hay.size(), pattern.data(), (int32_t)pattern.size());
    check(found == want);
    if (found) check(got == expected);
    if (!found) check(got == 0);

    // Sets from the two halves of the input as u16 values.
    std::set<uint64_t> a, b;
    for (size_t i = 0; i + 1 < size; i += 2) (i < size / 2 ? a : b).insert((uint64_t)data[i] | (uint64_t)(data[i + 1] & 3) << 8);
    std::vector<uint64_t> diff, sym, want_diff, want_sym;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(want_diff));
    std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(want_sym));
    const bool inside = set_difference_u64(diff, a, b);
    check(diff == want_diff);
    if (!a.empty()) check(inside == want_diff.empty());
    const bool same = set_symmetric_difference_u64(sym, a, b);
    check(sym == want_sym);
    check(same == want_sym.empty());
    return 0;
}
