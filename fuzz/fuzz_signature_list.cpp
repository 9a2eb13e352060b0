// Signature lists read from arbitrary bytes: every pattern they give is
// whole (one gap and one flag per chunk), valid, and placed where the
// reader was asked to keep it.
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "walker/byte_signatures.h"
#include "walker/signature_lists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const bool all = data[0] & 1;
    std::vector<extended_pattern> out(2);
    const bool ok = parse_signature_list(data + 1, uint32_t(size - 1), all, out);
    check(ok == !out.empty());
    for (const auto& p : out) {
        check(p.valid == 1);
        check(!p.chunks.empty());
        check(p.chunks.size() == p.gaps.size() && p.chunks.size() == p.chunk_is_literal.size());
        check(p.match_place == 1 || p.match_place == 2 || p.match_place == 5);
        if (!all) check(p.match_place == 2);
        for (size_t i = 0; i < p.chunks.size(); ++i) {
            if (p.chunk_is_literal[i])
                check(!p.chunks[i].empty());
            else
                check(p.chunks[i] == "-" && p.gaps[i] != 0);
        }
    }
    const uint32_t longest = max_pattern_length(out);
    for (const auto& p : out) check(p.minimum_length() <= longest);
    // The patterns searched over the list's own bytes.
    uint32_t offset = 0, index = 0;
    if (match_patterns(data + 1, uint32_t(size - 1), out, offset, index)) {
        check(index < out.size());
        check(offset < size - 1);
    }
    return 0;
}
