/*
 * Searches buffers for patterns made of literal chunks and gaps. The single-pattern search tries
 * one start after another and uses a fast byte search to jump to the next place where the first
 * chunk, or a chunk behind an any-length gap, occurs. The list and repeat functions build on it:
 * they choose the window a pattern may lie in, pass only that window on, and turn the result back
 * into an offset from the buffer start. For patterns tied to the entry point, one list function
 * reads the PE headers itself, while the other takes the entry point as a pointer.
 */
#include "walker/byte_signatures.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "util/bytes/le_read.h"

namespace {

// As the gap of a literal chunk this value means any number of bytes; on a non-literal element it
// is a plain skip of 65535 bytes.
constexpr uint16_t k_any_length = 65535;

// Elements that all three vectors describe; the members are public, so a
// hand-made pattern may have vectors of unequal length.
size_t element_count(const extended_pattern& p)
{
    size_t n = p.chunks.size();
    if (p.chunk_is_literal.size() < n) n = p.chunk_is_literal.size();
    if (p.gaps.size() < n) n = p.gaps.size();
    return n;
}

uint32_t minimum_length(const extended_pattern& p) { return p.minimum_length(); }

// First position at or after `from` (inside buffer of `length` bytes) where
// the needle lies wholly inside the buffer; length when there is none.
uint64_t seek(const uint8_t* buffer, uint64_t length, uint64_t from, const uint8_t* needle, uint64_t needle_length)
{
    if (needle_length == 0) return from < length ? from : length;
    // The needle's length is compared first so that the subtraction after it cannot wrap.
    if (needle_length > length || from > length - needle_length) return length;
#if defined(__SSE2__)
    if (needle_length >= 2) {
        // Sixteen starts at a time, kept only where both leading bytes agree
        // (a single leading byte stops every 256 bytes in random data). The
        // starts stay at or below the last start, so both loads and the
        // comparison of the rest stay inside the buffer.
        const uint64_t last = length - needle_length;
        const __m128i first = _mm_set1_epi8(char(needle[0]));
        const __m128i second = _mm_set1_epi8(char(needle[1]));
        for (; from + 15 <= last; from += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + from));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + from + 1));
            uint32_t mask =
                uint32_t(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second))));
            // Bit k stands for the start from + k. Bits are taken lowest first and then cleared,
            // so the first match in the buffer is returned: a mask of 0x24 tries from + 2, then
            // from + 5.
            for (; mask != 0; mask &= mask - 1) {
                const uint64_t at = from + uint64_t(__builtin_ctz(mask));
                if (std::memcmp(buffer + at + 2, needle + 2, size_t(needle_length - 2)) == 0) return at;
            }
        }
    }
#endif
    // Takes the starts the blocks left over, and one-byte needles. With 40 bytes and a needle of 4
    // the last start is 36: the blocks cover 0 to 31, and 32 to 36 are tried here.
    const uint8_t* p = buffer + from;
    const uint8_t* last = buffer + (length - needle_length);
    while (p <= last) {
        p = static_cast<const uint8_t*>(std::memchr(p, needle[0], size_t(last - p) + 1));
        if (!p) return length;
        if (std::memcmp(p + 1, needle + 1, size_t(needle_length - 1)) == 0) return uint64_t(p - buffer);
        ++p;
    }
    return length;
}

}  // namespace

bool find_pattern(const uint8_t* buffer, uint32_t length, const extended_pattern& pattern, uint32_t& offset)
{
    offset = 0;
    const size_t n = element_count(pattern);
    if (!buffer || n == 0 || minimum_length(pattern) > length) return false;
    const bool lead_literal = pattern.chunk_is_literal[0] && !pattern.chunks[0].empty();
    const uint64_t total = length;
    uint64_t s = 0;
    while (s < total) {
        if (lead_literal) {
            // An attempt whose first chunk differs fails at once and the next
            // starts one further: go straight to the next start where it fits.
            const std::string& lead = pattern.chunks[0];
            s = seek(buffer, total, s, reinterpret_cast<const uint8_t*>(lead.data()), lead.size());
            if (s >= total) return false;
        }
        uint64_t p = s;
        uint64_t next = s + 1;
        bool any = false;
        bool matched = true;
        for (size_t i = 0; i < n && matched; ++i) {
            // Later starts would put this element no earlier, so running off the end here ends the
            // whole search, not just this attempt.
            if (p >= total) return false;
            const uint16_t gap = pattern.gaps[i];
            if (!pattern.chunk_is_literal[i]) {
                p += gap;
                continue;
            }
            const std::string& chunk = pattern.chunks[i];
            const auto* bytes = reinterpret_cast<const uint8_t*>(chunk.data());
            const uint64_t size = chunk.size();
            // The flag holds for the rest of the attempt, so later literal chunks may also be
            // found further on, not only the one right behind the gap.
            if (gap == k_any_length) any = true;
            const uint64_t advance = gap == k_any_length ? size : size + gap;
            if (p + size > total) {
                // A chunk that does not fit at p will not fit for a later start either, so the
                // starts up to p are skipped.
                next = p + 1;
                matched = false;
            } else if (size == 0 || std::memcmp(buffer + p, bytes, size) == 0) {
                p += advance;
            } else if (any && i != 0) {
                // Behind an any-length gap the chunk is taken at its next
                // occurrence; without one the attempt fails one past the
                // last position where the chunk would still fit.
                const uint64_t found = seek(buffer, total, p + 1, bytes, size);
                if (found < total) {
                    p = found + advance;
                } else {
                    // The chunk does not occur after p, so starts up to the last place it would
                    // fit are hopeless. With 100 bytes and a chunk of 4, beyond is 97 and the next
                    // start is 98.
                    const uint64_t beyond = total - size + 1;
                    next = (p + 1 > beyond ? p + 1 : beyond) + 1;
                    matched = false;
                }
            } else {
                matched = false;
            }
        }
        if (matched) {
            offset = uint32_t(s);
            return true;
        }
        s = next;
    }
    return false;
}

bool match_patterns(const uint8_t* buffer, uint32_t length, const std::vector<extended_pattern>& patterns,
                    uint32_t& offset, uint32_t& index)
{
    if (patterns.empty() || !buffer || length == 0) return false;
    index = 0;
    bool entry_known = false;
    uint32_t entry = 0;
    for (size_t k = 0; k < patterns.size(); ++k) {
        const extended_pattern& pattern = patterns[k];
        const uint64_t m = minimum_length(pattern);
        uint64_t window_start = 0;
        bool hit = false;
        if (pattern.match_place == 1) {
            if (m > length) continue;
            hit = find_pattern(buffer, uint32_t(m), pattern, offset);
        } else if (pattern.match_place == 2) {
            // The entry point is looked up at the first pattern that needs it and then kept. A
            // failed lookup is not kept: each further place-2 pattern asks again and is skipped.
            if (!entry_known) {
                if (!pe::get_pe_entrypoint(buffer, length, entry)) continue;
                entry_known = true;
            }
            if (uint64_t(entry) + m > length) continue;
            window_start = entry;
            hit = find_pattern(buffer + entry, uint32_t(m), pattern, offset);
        } else {
            hit = find_pattern(buffer, length, pattern, offset);
        }
        if (hit) {
            index = uint32_t(k);
            // The search counts from its window, so the window's own start is added.
            offset = uint32_t(window_start + offset);
            return true;
        }
    }
    return false;
}

bool find_all_pattern_matches(const uint8_t* buffer, uint32_t length, const extended_pattern& pattern,
                              std::vector<uint64_t>& offsets, uint64_t base)
{
    const uint32_t m = minimum_length(pattern);
    // A minimum length of 0 is refused because the cursor could then stay in place for ever. This
    // return leaves offsets as the caller passed it.
    if (element_count(pattern) == 0 || !buffer || m == 0 || length == 0 || m > length) return false;
    offsets.clear();
    uint64_t cursor = 0;
    int64_t remaining = length;
    while (remaining >= int64_t(m)) {
        uint32_t found = 0;
        if (!find_pattern(buffer + cursor, uint32_t(remaining), pattern, found)) break;
        offsets.push_back(base + cursor + found);
        // With length 20, m 4, base 100 and matches at 2 and 8, the cursor goes 0, 6, 12 and the
        // results are 102 and 108.
        cursor += uint64_t(found) + m;
        remaining = int64_t(length) - int64_t(cursor);
    }
    return !offsets.empty();
}

bool match_all_patterns(const uint8_t* buffer, uint32_t length, const uint8_t* image_base,
                        const uint8_t* entry_point, const std::vector<extended_pattern>& patterns,
                        std::vector<uint32_t>& offsets, std::vector<uint32_t>& indexes)
{
    offsets.clear();
    indexes.clear();
    if (patterns.empty() || !buffer || length == 0) return false;
    for (size_t k = 0; k < patterns.size(); ++k) {
        const extended_pattern& pattern = patterns[k];
        const uint64_t m = minimum_length(pattern);
        uint32_t found = 0;
        if (pattern.match_place == 1) {
            if (m > length || !find_pattern(buffer, uint32_t(m), pattern, found)) continue;
            offsets.push_back(found);
        } else if (pattern.match_place == 2) {
            if (!entry_point || !image_base) continue;
            const auto base_at = reinterpret_cast<uintptr_t>(image_base);
            const auto entry_at = reinterpret_cast<uintptr_t>(entry_point);
            if (base_at > entry_at) continue;
            // The distance between the pointers is used as an index into buffer, so buffer must
            // start at what image_base points to. The test before it keeps the subtraction from
            // wrapping.
            const uint64_t e = entry_at - base_at;
            if (e + m > length || !find_pattern(buffer + e, uint32_t(m), pattern, found)) continue;
            offsets.push_back(uint32_t(e + found));
        } else {
            if (!find_pattern(buffer, length, pattern, found)) continue;
            offsets.push_back(found);
        }
        // Reached only after an offset was stored, so offsets and indexes stay equally long and
        // belong together by position.
        indexes.push_back(uint32_t(k));
    }
    return !offsets.empty();
}

uint32_t max_pattern_length(const std::vector<extended_pattern>& patterns)
{
    uint32_t longest = 0;
    for (const auto& p : patterns) {
        const uint32_t m = minimum_length(p);
        if (m > longest) longest = m;
    }
    return longest;
}

namespace pe {

bool get_pe_entrypoint(const uint8_t* data, uint32_t length, uint32_t& offset)
{
    constexpr uint64_t k_section = 40;
    if (!data || length < 64) return false;
    const uint64_t header = le::u32(data + 60);
    // The optional header follows the 4-byte signature and the 20-byte file header.
    const uint64_t optional = header + 24;
    if (optional + 224 > length) return false;
    const uint64_t optional_size = le::u16(data + optional) == 0x20B ? 240 : 224;
    // The 64 is those 24 bytes plus one 40-byte section row. With header at 128 and an optional
    // header of 240, the table starts at 392, its first row ends at 432, and length must be at
    // least 433.
    if (header + optional_size + 64 >= length) return false;
    const uint32_t entry = le::u32(data + optional + 16);
    const uint32_t sections = le::u16(data + header + 6);
    const uint64_t table = optional + optional_size;
    for (uint32_t i = 0; i < sections; ++i) {
        const uint64_t at = table + k_section * i;
        if (at + k_section > length) break;
        const uint8_t* s = data + at;
        const uint32_t virtual_size = le::u32(s + 8);
        const uint32_t virtual_address = le::u32(s + 12);
        const bool text = std::memcmp(s, ".text", 5) == 0;
        const bool holds = virtual_address <= entry && uint64_t(entry) <= uint64_t(virtual_address) + virtual_size;
        // The first row that passes either test decides, and a name that merely begins with .text
        // passes.
        if (!text && !holds) continue;
        // Unsigned arithmetic may wrap on the way and come back: file position 0x400, address
        // 0x1000 and entry 0x1234 give 0x634. A result equal to length is accepted, so callers
        // must still check the room behind it.
        const uint32_t file_offset = le::u32(s + 20) - virtual_address + entry;
        if (file_offset > length) return false;
        offset = file_offset;
        return true;
    }
    return false;
}

}  // namespace pe
