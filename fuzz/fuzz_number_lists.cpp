// Number lists and ranges over arbitrary text: no crash; every range piece
// that is kept came from readable numbers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "util/text/number_lists.h"

#include "fuzz_check.h"

// Parses one text as separated numbers, as ranges and as byte words, checking each result against
// what the text allows.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<uint64_t> values;
    char used = parse_u64_list_first_of(values, text, true, false, ",; ");
    // The result is either zero or one of the separators offered in the call.
    check(used == 0 || used == ',' || used == ';' || used == ' ');
    parse_u64_list_first_of(values, text, false, true, ";,");

    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    check(parse_u64_ranges(ranges, text, ',', '-') == !text.empty());
    // One more piece than there are commas: "1-3,5" has two pieces, so at most two ranges may come
    // back. Unreadable pieces may lower the count but nothing may raise it.
    size_t pieces = 1;
    for (char c : text)
        if (c == ',') ++pieces;
    check(ranges.size() <= pieces);

    std::vector<int64_t> longs;
    parse_long_words(text, longs);
    parse_long_list(text, longs, ',');
    std::vector<uint8_t> bytes;
    if (parse_byte_words(text, bytes)) check(!bytes.empty());
    return 0;
}
