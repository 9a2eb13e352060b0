// The wildcard and hex pattern builders, and find_pattern and
// find_all_pattern_matches against a plain transcription of the search: every
// start, every element in turn, behind an any-length gap every later
// position, without the matcher's skips.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "walker/byte_signatures.h"
#include "walker/signature_lists.h"

namespace {

bool naive_find(const uint8_t* buffer, uint64_t length, const extended_pattern& p, uint32_t& offset) {
    offset = 0;
    const size_t n = p.chunks.size();
    if (!buffer || n == 0 || p.minimum_length() > length) return false;
    uint64_t s = 0;
    while (s < length) {
        uint64_t at = s, next = s + 1;
        bool any = false, ok = true;
        for (size_t i = 0; i < n && ok; ++i) {
            if (at >= length) return false;
            if (!p.chunk_is_literal[i]) {
                at += p.gaps[i];
                continue;
            }
            const std::string& c = p.chunks[i];
            if (p.gaps[i] == 65535) any = true;
            const uint64_t advance = p.gaps[i] == 65535 ? c.size() : c.size() + p.gaps[i];
            for (;;) {
                if (at + c.size() > length) {
                    next = at + 1;
                    ok = false;
                    break;
                }
                if (std::memcmp(buffer + at, c.data(), c.size()) == 0) {
                    at += advance;
                    break;
                }
                if (any && i != 0) {
                    ++at;
                    continue;
                }
                ok = false;
                break;
            }
        }
        if (ok) {
            offset = uint32_t(s);
            return true;
        }
        s = next;
    }
    return false;
}

void compare(const uint8_t* hay, uint32_t length, const extended_pattern& p) {
    uint32_t want = 0, got = 7;
    const bool expect = naive_find(hay, length, p, want);
    check(find_pattern(hay, length, p, got) == expect);
    check(got == want);

    std::vector<uint64_t> all;
    const uint32_t m = p.minimum_length();
    if (!find_all_pattern_matches(hay, length, p, all, 1000)) return;
    uint64_t cursor = 0;
    for (const uint64_t at : all) {
        uint32_t off = 0;
        check(naive_find(hay + cursor, length - cursor, p, off));
        check(at == 1000 + cursor + off);
        cursor += uint64_t(off) + m;
    }
    // A trailing gap may carry the cursor past the end.
    uint32_t off = 0;
    if (cursor < length && length - cursor >= m) check(!naive_find(hay + cursor, length - cursor, p, off));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    // First byte: the builder and the pattern text's length; the text
    // follows, then the bytes searched.
    const uint8_t mode = data[0];
    const size_t text_length = std::min<size_t>(mode >> 2, size - 1);
    const std::string text(reinterpret_cast<const char*>(data + 1), text_length);
    const uint8_t* hay = data + 1 + text_length;
    const uint32_t length = uint32_t(size - 1 - text_length);

    extended_pattern p;
    bool valid = false;
    switch (mode & 3) {
        case 0: valid = pattern_from_wildcard(text, p); break;
        case 1: valid = pattern_from_wildcard(std::wstring(text.begin(), text.end()), p); break;
        case 2: valid = parse_hex_pattern(text, true, p); break;
        default: valid = parse_hex_pattern(text, false, p); break;
    }
    check(valid == (p.valid == 1));
    check(valid == (p.minimum_length() != 0));
    check(p.chunks.size() == p.gaps.size() && p.chunks.size() == p.chunk_is_literal.size());
    compare(length ? hay : nullptr, length, p);

    // The same text with its first gap opened to any length.
    for (size_t i = 0; i < p.gaps.size(); ++i) {
        if (p.chunk_is_literal[i] && p.gaps[i] != 0) {
            p.gaps[i] = 65535;
            compare(length ? hay : nullptr, length, p);
            break;
        }
    }
    return 0;
}
