// NUL-separated, multi-string, counted and markup lists over arbitrary
// bytes: no read past the given length.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/text/nul_lists.h"

#include "fuzz_check.h"

// Feeds the same bytes to the byte splitters, the UTF-16 splitters and the markup collectors,
// checking sizes and shapes where a rule is known.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    // An exact-size copy, so that any read past the length is caught.
    std::vector<uint8_t> bytes(data, data + size);
    const uint8_t* p = bytes.empty() ? nullptr : bytes.data();
    const int32_t n = int32_t(size);

    std::vector<std::string> strings;
    split_nul_separated(p, strings, n);
    size_t total = 0;
    for (const auto& s : strings) total += s.size() + 1;
    // Each string counts one extra for its separator, so no input byte may go missing: "a", NUL,
    // "b" is 3 bytes and gives 2 + 2 = 4.
    check(size == 0 || total >= size);

    // An odd last byte is dropped: 5 bytes make 2 units, and the calls below are told 4 bytes.
    std::vector<uint16_t> units(size / 2);
    if (!units.empty()) std::memcpy(units.data(), bytes.data(), units.size() * 2);
    const uint16_t* u = units.empty() ? nullptr : units.data();
    std::vector<std::wstring> wide;
    split_utf16_nul_list(wide, u, uint32_t(units.size() * 2));
    split_utf16_multi_sz(u, wide, int32_t(units.size() * 2), true);
    split_utf16_multi_sz(u, wide, int32_t(units.size() * 2), false);

    check(read_counted_string_list(strings, p, uint32_t(size)) <= size);
    strings.clear();
    if (collect_markup_tag_texts(p, n, strings))
        for (const auto& s : strings) check(s.empty() || (s.front() == '<' && s.back() == '>'));
    strings.clear();
    collect_markup_texts(p, n, strings);
    return 0;
}
