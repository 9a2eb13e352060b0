/*
 * Searches raw buffers for byte patterns, fixed-width values, non-zero blocks and readable text.
 * The unaligned forward pattern searches check their arguments and then go through scan, which
 * picks one of two matchers and reports each position to a callback; the callback stores it and
 * says whether to go on. Aligned searches step through next_aligned_position instead, and the
 * value searches share two templates. The text extractors differ only in the flags they give to
 * extract, which lets extract_runs feed characters to a run_collector. Positions are held in 64
 * bits so that sums near the end of a large buffer do not wrap.
 */
#include "util/bytes/byte_search.h"

#include <cstring>
#include <new>

namespace {

// Positions 0 .. length - pattern_length are all tested (the caller has
// checked that the pattern fits). Calls hit(position) for each non-overlapping
// match; hit answers false to stop.
template <typename Hit>
void scan_plain(const uint8_t* buffer, uint64_t length, const uint8_t* pattern, uint64_t plen, Hit hit) {
    // Needs 1 <= plen <= length: a longer pattern would make this subtraction wrap, and an empty
    // one has no first byte to look for.
    uint64_t last = length - plen;
    uint64_t pos = 0;
    const uint8_t first = pattern[0];
    while (pos <= last) {
        // Only bytes that can start a whole match are offered to memchr, so the memcmp below stays
        // inside the buffer. With length 10 and plen 3, last is 7; from pos 5 the call looks at
        // bytes 5, 6 and 7.
        const void* found = std::memchr(buffer + pos, first, size_t(last - pos + 1));
        if (!found) return;
        pos = uint64_t(static_cast<const uint8_t*>(found) - buffer);
        if (std::memcmp(buffer + pos, pattern, size_t(plen)) == 0) {
            if (!hit(pos)) return;
            pos += plen;
        } else {
            ++pos;
        }
    }
}

// Compares each window from its last byte backwards and, on a mismatch, moves on by a distance
// looked up from the window's last byte. It needs a non-empty pattern: with plen 0 every window
// would match and pos would never advance.
template <typename Hit>
void scan_horspool(const uint8_t* buffer, uint64_t length, const uint8_t* pattern, uint64_t plen, Hit hit) {
    uint64_t shift[256];
    for (auto& s : shift) s = plen;
    // The distance from a byte's last occurrence to the pattern's end, with later occurrences
    // overwriting earlier ones. For "abcab" this gives a = 1, b = 3, c = 2 and 5 for other bytes.
    // The final pattern byte is left out, since it would get distance 0 and the scan would stand
    // still.
    for (uint64_t k = 0; k + 1 < plen; ++k) shift[pattern[k]] = plen - 1 - k;
    uint64_t pos = 0;
    // No step exceeds plen, and a step is taken only while at least plen bytes remain, so pos
    // never passes length and the subtraction cannot wrap.
    while (length - pos >= plen) {
        uint64_t j = plen;
        while (j > 0 && buffer[pos + j - 1] == pattern[j - 1]) --j;
        if (j == 0) {
            if (!hit(pos)) return;
            pos += plen;
        } else {
            // The lookup uses the window's last byte wherever the mismatch was. The shift lines
            // that byte up with its nearest earlier occurrence in the pattern, so no match in
            // between is skipped.
            pos += shift[buffer[pos + plen - 1]];
        }
    }
}

// Common entry to both matchers. It settles the case of a pattern longer than the buffer, on which
// their subtractions depend; callers must have refused an empty pattern and null pointers.
template <typename Hit>
void scan(const uint8_t* buffer, uint64_t length, const uint8_t* pattern, uint64_t plen, bool skip_table, Hit hit) {
    if (plen > length) return;
    if (skip_table)
        scan_horspool(buffer, length, pattern, plen, hit);
    else
        scan_plain(buffer, length, pattern, plen, hit);
}

// Visits a run of positions and then jumps to the next multiple of alignment. With stride 4 and
// alignment 8 the order is 0, 1, 2, 3, 8, 9, 10, 11, 16. The result is greater than pos in both
// branches, so loops built on it end. Alignment must not be 0, as it is a divisor.
inline uint64_t next_aligned_position(uint64_t pos, uint32_t stride, uint32_t alignment) {
    if (stride == 0 || (pos + 1) % stride == 0) return (pos / alignment + 1) * alignment;
    return pos + 1;
}

// Builds the value byte by byte, so p needs no alignment. The caller must make sure that width
// bytes are readable and that width is at most 8.
inline uint64_t load_le(const uint8_t* p, unsigned width) {
    uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

// Single-value scan at positions 0, s, 2s, ... whose sizeof(T) bytes fit:
// one load and one compare per position (index slack is scanned this way
// for every folder block).
template <typename T>
bool find_value_offsets(std::vector<uint64_t>& offsets, const uint8_t* buffer, uint32_t length, uint64_t value,
                        uint32_t stride, bool first_only) {
    constexpr unsigned width = sizeof(T);
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the loads below read little-endian values");
    if (!buffer || length == 0 || length < width || stride < width) return false;
    // A value wider than the field matches no position.
    if constexpr (width < 8) {
        // The vector is appended to, so the result also counts entries that were there before the
        // call.
        if ((value >> (8 * width)) != 0) return !offsets.empty();
    }
    const T wanted = T(value);
    // Rounds down to whole fields: stride 10 with 4-byte values gives step 8. The check that
    // stride is not below width keeps the step from becoming 0, which would loop forever.
    const uint64_t step = stride - stride % width;
    for (uint64_t pos = 0; pos + width <= length; pos += step) {
        T v;
        // Copied rather than read through a cast pointer, because the buffer may start at an
        // address not aligned for T.
        std::memcpy(&v, buffer + pos, width);
        if (v == wanted) {
            offsets.push_back(pos);
            if (first_only) break;
        }
    }
    return !offsets.empty();
}

// Looks for several values in one pass. Each position is loaded once and compared with the whole
// list, so the cost grows with positions times values.
template <typename T>
bool find_list_offsets(std::vector<std::vector<uint64_t>>& offsets, const uint8_t* buffer, uint32_t length,
                       const std::vector<T>& values, uint32_t stride, bool first_only) {
    const unsigned width = sizeof(T);
    offsets.clear();
    if (!buffer || length == 0 || length < width) return false;
    // Sized before the stride is checked: a stride that is too small still leaves one empty vector
    // per value, while an unusable buffer leaves no vectors.
    offsets.resize(values.size());
    if (stride < width) return false;
    uint64_t step = stride - stride % width;
    bool any = false;
    for (uint64_t pos = 0; pos + width <= length; pos += step) {
        T v = T(load_le(buffer + pos, width));
        bool matched_here = false;
        // Without first_only the loop goes on after a hit, so a value listed twice gets the
        // position in both of its vectors.
        for (size_t i = 0; i < values.size(); ++i) {
            if (values[i] != v) continue;
            offsets[i].push_back(pos);
            matched_here = true;
            if (first_only) break;
        }
        any = any || matched_here;
        if (first_only && matched_here) break;
    }
    return any;
}

bool is_readable(uint8_t c, bool controls) {
    if (c >= 0x20 && c <= 0x7E) return true;
    return controls && (c == 0x09 || c == 0x0A || c == 0x0D);
}

// Characters refused at the start of a run when the caller asks for it; inside a run they are
// kept. The ranges leave out '/', '[' and '{', which may open a run just like letters and digits.
bool is_leading_punctuation(uint8_t c) {
    return (c >= 0x20 && c <= 0x2E) || (c >= 0x3A && c <= 0x40) || (c >= 0x5C && c <= 0x60) ||
           (c >= 0x7C && c <= 0x7E);
}

// Gathers characters into the current run and, when it ends, writes it to the caller's vectors if
// it qualifies. The vectors are held by reference and grow together, so strings[i] belongs to
// offsets[i] as long as they were of equal length at the start. They must outlive the collector.
struct run_collector {
    run_collector(uint32_t min_len, bool visible_needed, uint64_t base_offset, std::vector<std::string>& out_strings,
                  std::vector<uint64_t>& out_offsets)
        : min_length(min_len), need_visible(visible_needed), base(base_offset), strings(out_strings),
          offsets(out_offsets) {}
    uint32_t min_length;
    bool need_visible;  // a run must hold something other than blank, CR, LF
    uint64_t base;
    std::vector<std::string>& strings;
    std::vector<uint64_t>& offsets;
    std::string run;
    uint64_t start = 0;
    bool visible = false;

    // The first character fixes the offset of the run. For UTF-16 only the low byte arrives here,
    // so the stored string has one byte per character and min_length counts characters, not buffer
    // bytes.
    void take(uint8_t c, uint64_t pos) {
        if (run.empty()) start = pos;
        run.push_back(char(c));
        if (c != ' ' && c != '\r' && c != '\n') visible = true;
    }
    // Harmless when no run is open, so the walk calls it at every byte it rejects. An empty run is
    // never stored, even with min_length 0.
    void end() {
        if (!run.empty() && run.size() >= min_length && (!need_visible || visible)) {
            strings.push_back(run);
            offsets.push_back(base + start);
        }
        // Reset for rejected runs too, or their characters would leak into the next one. start
        // needs no reset because take sets it again.
        run.clear();
        visible = false;
    }
};

// One walk for all four extractors; utf16 selects the character form.
void extract_runs(const uint8_t* buffer, int32_t length, bool utf16, bool controls, bool leading_punctuation,
                  run_collector& rc) {
    const uint64_t len = uint64_t(length);
    uint64_t i = 0;
    // UTF-16 stops one byte early so that buffer[i + 1] stays inside. This needs length >= 1,
    // which extract checks: at 0 the subtraction would wrap, at 1 the loop does not run.
    const uint64_t limit = utf16 ? len - 1 : len;
    while (i < limit) {
        uint8_t c = buffer[i];
        bool readable = is_readable(c, controls) && (!utf16 || buffer[i + 1] == 0);
        bool taken = readable;
        // These tests apply only while no run is open. A blank never opens a run, so offsets point
        // at the first character kept, but blanks within or at the end of a run stay.
        if (taken && rc.run.empty()) {
            if (c == ' ') taken = false;
            else if (leading_punctuation && is_leading_punctuation(c)) taken = false;
        }
        if (taken) {
            rc.take(c, i);
            i += utf16 ? 2 : 1;
        } else {
            rc.end();
            // One byte even for UTF-16, so text at odd offsets is found as well. For the bytes 01
            // 41 00 42 00 the walk rejects offset 0, takes 'A' at 1 and 'B' at 3, and reports "AB"
            // at offset 1.
            i += 1;
        }
    }
    // Stores a run that reaches the end of the buffer, where no rejected byte closes it.
    rc.end();
}

}  // namespace

bool find_pattern_all(const uint8_t* buffer, uint32_t length, const uint8_t* pattern, uint32_t pattern_length,
                      std::vector<uint64_t>& offsets, uint64_t base, bool skip_table, bool first_only) {
    offsets.clear();
    if (!buffer || length == 0 || !pattern || pattern_length == 0) return false;
    scan(buffer, length, pattern, pattern_length, skip_table, [&](uint64_t pos) {
        offsets.push_back(base + pos);
        // The callback's answer means "go on", hence the negation: with first_only the scan stops
        // after one match.
        return !first_only;
    });
    return !offsets.empty();
}

bool find_pattern_all(const uint8_t* buffer, uint32_t length, const std::vector<uint8_t>& pattern,
                      std::vector<uint64_t>& offsets, uint64_t base, bool skip_table) {
    offsets.clear();
    if (!buffer || length == 0 || pattern.empty()) return false;
    return find_pattern_all(buffer, length, pattern.data(), uint32_t(pattern.size()), offsets, base, skip_table,
                            false);
}

// The offset is relative to the buffer. 0 is both the reset value and a valid match position, so
// only the return value tells them apart.
bool find_first_pattern_raw(const uint8_t* buffer, uint32_t length, const uint8_t* pattern,
                            uint32_t pattern_length, uint64_t& offset, bool skip_table) {
    offset = 0;
    if (!buffer || length == 0 || !pattern || pattern_length == 0) return false;
    bool found = false;
    scan(buffer, length, pattern, pattern_length, skip_table, [&](uint64_t pos) {
        offset = pos;
        found = true;
        return false;
    });
    return found;
}

bool find_first_pattern(const uint8_t* buffer, uint32_t length, const std::vector<uint8_t>& pattern,
                        uint64_t& offset, uint64_t base, bool skip_table) {
    if (!buffer || length == 0 || pattern.empty()) return false;
    // A local takes the result because the raw search zeroes its output first, which would
    // overwrite the caller's offset on failure.
    uint64_t pos = 0;
    if (!find_first_pattern_raw(buffer, length, pattern.data(), uint32_t(pattern.size()), pos, skip_table))
        return false;
    offset = base + pos;
    return true;
}

bool find_pattern_all_u32(const uint8_t* buffer, int32_t length, const uint8_t* pattern, uint32_t pattern_length,
                          std::vector<uint32_t>& offsets, bool skip_table, bool first_only) {
    offsets.clear();
    if (!buffer || length <= 0 || !pattern || pattern_length == 0) return false;
    scan(buffer, uint64_t(length), pattern, pattern_length, skip_table, [&](uint64_t pos) {
        // Fits in 32 bits, since length is a positive int32_t and each position lies below it.
        offsets.push_back(uint32_t(pos));
        return !first_only;
    });
    return !offsets.empty();
}

// Adds to offsets without clearing them, so unless first_only returns early the result also
// reflects earlier entries.
bool find_pattern_offsets(std::vector<uint64_t>& offsets, const uint8_t* buffer, uint32_t length,
                          const uint8_t* pattern, uint32_t pattern_length, uint32_t stride, uint32_t alignment,
                          bool first_only) {
    if (!buffer || !pattern || length == 0 || pattern_length == 0 || alignment == 0 || pattern_length > length)
        return false;
    const uint64_t last = uint64_t(length) - pattern_length;
    for (uint64_t pos = 0; pos <= last; pos = next_aligned_position(pos, stride, alignment)) {
        if (std::memcmp(buffer + pos, pattern, pattern_length) == 0) {
            offsets.push_back(pos);
            if (first_only) return true;
        }
    }
    return !offsets.empty();
}

// The outputs are parallel: pattern_indexes[i] names the pattern found at offsets[i]. A position
// is reported at most once, so a longer pattern must stand before a shorter one that is its
// prefix, or it is never reported.
bool find_patterns_aligned(std::vector<uint64_t>& offsets, std::vector<uint32_t>& pattern_indexes,
                           const uint8_t* buffer, int32_t length, const std::vector<std::vector<uint8_t>>& patterns,
                           uint32_t stride, uint32_t alignment, bool first_only) {
    offsets.clear();
    pattern_indexes.clear();
    if (!buffer || length <= 0 || patterns.empty() || alignment == 0) return false;
    const uint64_t len = uint64_t(length);
    for (uint64_t pos = 0; pos < len; pos = next_aligned_position(pos, stride, alignment)) {
        const uint64_t left = len - pos;
        for (size_t i = 0; i < patterns.size(); ++i) {
            const auto& p = patterns[i];
            // A pattern that no longer fits is passed over without ending the scan, because a
            // shorter one later in the list may still match. With 3 bytes left, a 4-byte pattern
            // is skipped and a 2-byte one is compared.
            if (p.empty() || p.size() > left) continue;
            if (std::memcmp(buffer + pos, p.data(), p.size()) == 0) {
                offsets.push_back(pos);
                pattern_indexes.push_back(uint32_t(i));
                if (first_only) return true;
                break;
            }
        }
    }
    return !pattern_indexes.empty();
}

// Walks backwards from the last position where the pattern fits, so the first hit is the last
// match. The window limits where a match starts, and a window shorter than the pattern leaves
// nothing to test.
bool find_last_pattern(const uint8_t* buffer, uint32_t length, const uint8_t* pattern, uint32_t pattern_length,
                       uint32_t window, uint64_t& offset) {
    offset = 0;
    if (!buffer || !pattern || length == 0 || pattern_length == 0 || window == 0 || pattern_length > length)
        return false;
    const uint64_t top = uint64_t(length) - pattern_length;
    const uint64_t bottom = window >= length ? 0 : uint64_t(length) - window;
    // The decrement inside the condition lets an unsigned counter reach bottom itself. With length
    // 100, a 4-byte pattern and window 16, top is 96 and bottom 84, and positions 96 down to 84
    // are tested.
    for (uint64_t pos = top + 1; pos-- > bottom;) {
        if (std::memcmp(buffer + pos, pattern, pattern_length) == 0) {
            offset = pos;
            return true;
        }
        if (pos == 0) break;
    }
    return false;
}

bool find_u64_offsets(std::vector<uint64_t>& offsets, const uint8_t* buffer, uint32_t length, uint64_t value,
                      uint32_t stride, bool first_only) {
    return find_value_offsets<uint64_t>(offsets, buffer, length, value, stride, first_only);
}

bool find_u32_offsets(std::vector<uint64_t>& offsets, const uint8_t* buffer, uint32_t length, uint32_t value,
                      uint32_t stride, bool first_only) {
    return find_value_offsets<uint32_t>(offsets, buffer, length, value, stride, first_only);
}

bool find_u16_offsets(std::vector<uint64_t>& offsets, const uint8_t* buffer, uint32_t length, uint16_t value,
                      uint32_t stride) {
    return find_value_offsets<uint16_t>(offsets, buffer, length, value, stride, false);
}

bool find_u64_at_u32_steps(std::vector<uint64_t>& offsets, const uint8_t* buffer, uint32_t length, uint64_t value,
                           bool first_only) {
    if (!buffer || length < 4) return false;
    // The step is half the value's width, so neighbouring loads overlap and a value at offset 4 or
    // 12 is found too.
    for (uint64_t pos = 0; pos + 8 <= length; pos += 4) {
        if (load_le(buffer + pos, 8) == value) {
            offsets.push_back(pos);
            if (first_only) break;
        }
    }
    return !offsets.empty();
}

// The element type of the list sets the field width: 4 bytes here, 8 in the u64 form.
bool find_value_offsets_u32(std::vector<std::vector<uint64_t>>& offsets, const uint8_t* buffer, uint32_t length,
                            const std::vector<uint32_t>& values, uint32_t stride, bool first_only) {
    return find_list_offsets(offsets, buffer, length, values, stride, first_only);
}

bool find_value_offsets_u64(std::vector<std::vector<uint64_t>>& offsets, const uint8_t* buffer, uint32_t length,
                            const std::vector<uint64_t>& values, uint32_t stride, bool first_only) {
    return find_list_offsets(offsets, buffer, length, values, stride, first_only);
}

bool find_nonzero_blocks(std::vector<uint64_t>& offsets, const uint64_t* buffer, uint32_t length,
                         uint32_t block_size, bool first_only, uint64_t base) {
    offsets.clear();
    if (block_size < 512) block_size = 512;
    if (!buffer || length == 0 || block_size > length) return false;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(buffer);
    const uint64_t words_per_block = block_size / 8;
    // Only complete blocks count. With length 1300 and block_size 512, blocks 0 and 1 are tested
    // and the last 276 bytes are left out.
    for (uint64_t block = 0; (block + 1) * block_size <= length; ++block) {
        const uint8_t* b = bytes + block * block_size;
        for (uint64_t w = 0; w < words_per_block; ++w) {
            uint64_t word;
            std::memcpy(&word, b + 8 * w, 8);
            if (word != 0) {
                // Only the first non-zero word of a block is recorded. Word 3 of block 1 with
                // block_size 512 gives base + 515: the block's start plus a word index, not the
                // byte address of the word.
                offsets.push_back(base + block * block_size + w);
                break;
            }
        }
        if (first_only && !offsets.empty()) break;
    }
    // True means that the scan ran; whether a block held data shows only in offsets.
    return true;
}

// Two null pointers count as equal and a single null as different, so memcmp never receives null.
// equals_16_bytes follows the same rule and gives the opposite answer for the same arguments.
bool differs_16_bytes(const void* a, const void* b) {
    if (!a || !b) return a != b;
    return std::memcmp(a, b, 16) != 0;
}

bool equals_16_bytes(const void* a, const void* b) {
    if (!a || !b) return a == b;
    return std::memcmp(a, b, 16) == 0;
}

bool bytes_equal(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) { return a == b; }

// Accepts a buffer that opens with an XML declaration, or one that opens with a comment and has a
// declaration somewhere after a closed comment. Other openings, leading blanks included, are
// refused at once.
bool is_xml_text(const uint8_t* buffer, uint32_t length) {
    if (!buffer || length < 16) return false;
    // Checks that the marker fits before comparing, so the loops below may probe any position up
    // to the end.
    auto at = [&](uint64_t pos, const char* marker) {
        size_t n = std::strlen(marker);
        return pos + n <= length && std::memcmp(buffer + pos, marker, n) == 0;
    };
    if (at(0, "<?xml ve")) return true;
    if (!at(0, "<!--")) return false;
    uint64_t pos = 0;
    for (;;) {
        // Inside a comment: skip to its end.
        while (pos < length && !at(pos, "-->")) ++pos;
        if (pos >= length) return false;
        // Steps over the closing marker. In "<!-- a --><?xml ve" the marker is at 7, so the inner
        // loop starts at 10 and finds the declaration there.
        pos += 3;
        // After a comment: another comment, the declaration, or skip a byte.
        for (;;) {
            if (pos >= length) return false;
            // Goes back to the comment loop, so a declaration inside a comment is not taken for a
            // real one.
            if (at(pos, "<!--")) break;
            if (at(pos, "<?xml ve")) return true;
            ++pos;
        }
    }
}

// Lists the address and length of each string without copying text. The pointers borrow from
// strings and are good only while that vector and its elements stay unchanged and alive.
bool string_pointer_table(std::vector<const char*>& addresses, std::vector<uint32_t>& lengths,
                          const std::vector<std::string>& strings) {
    addresses.clear();
    lengths.clear();
    try {
        // Both vectors get their full size inside the try block, so the loop below allocates
        // nothing and a failure leaves both empty.
        addresses.assign(strings.size(), nullptr);
        lengths.assign(strings.size(), 0);
    } catch (const std::bad_alloc&) {
        addresses.clear();
        lengths.clear();
        return false;
    }
    for (size_t i = 0; i < strings.size(); ++i) {
        lengths[i] = uint32_t(strings[i].size());
        // Empty strings keep the null address with length 0, so a reader must go by the length
        // before using the pointer.
        if (!strings[i].empty()) addresses[i] = strings[i].data();
    }
    return !addresses.empty();
}

namespace {

bool extract(const uint8_t* buffer, int32_t length, uint32_t min_length, std::vector<std::string>& strings,
             std::vector<uint64_t>& offsets, uint64_t base, bool utf16, bool controls, bool leading_punctuation,
             bool need_visible, bool clear) {
    if (!buffer || length < 1) return false;
    // Done after the argument check, so a refused call leaves the caller's earlier results in
    // place. True means that the buffer was walked, even if no run was long enough.
    if (clear) {
        strings.clear();
        offsets.clear();
    }
    run_collector rc(min_length, need_visible, base, strings, offsets);
    extract_runs(buffer, length, utf16, controls, leading_punctuation, rc);
    return true;
}

}  // namespace

// Leading punctuation is kept here. With append, results of several buffers can be gathered in one
// pair of vectors, and base turns each offset into a position in the larger whole.
bool extract_utf16_strings(const uint8_t* buffer, int32_t length, uint32_t min_length,
                           std::vector<std::string>& strings, std::vector<uint64_t>& offsets, uint64_t base,
                           bool controls, bool append) {
    return extract(buffer, length, min_length, strings, offsets, base, true, controls, false, false, !append);
}

// Starts from cleared outputs and reports offsets relative to the buffer, as base is fixed at 0.
bool extract_utf16_text(const uint8_t* buffer, int32_t length, uint32_t min_length,
                        std::vector<std::string>& strings, std::vector<uint64_t>& offsets, bool controls,
                        bool leading_punctuation) {
    return extract(buffer, length, min_length, strings, offsets, 0, true, controls, leading_punctuation, false, true);
}

bool extract_ascii_strings(const uint8_t* buffer, int32_t length, uint32_t min_length,
                           std::vector<std::string>& strings, std::vector<uint64_t>& offsets, uint64_t base,
                           bool controls, bool append) {
    return extract(buffer, length, min_length, strings, offsets, base, false, controls, false, false, !append);
}

bool extract_ascii_text(const uint8_t* buffer, int32_t length, uint32_t min_length,
                        std::vector<std::string>& strings, std::vector<uint64_t>& offsets, bool controls,
                        bool leading_punctuation) {
    // The second-last flag asks for a visible character. It matters with controls on, when a run
    // of only CR and LF could otherwise pass min_length.
    return extract(buffer, length, min_length, strings, offsets, 0, false, controls, leading_punctuation, true, true);
}
