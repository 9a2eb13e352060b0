/*
 * Cuts raw buffers into lists of strings: narrow and UTF-16 text at its NULs, counted strings
 * behind a count prefix, and markup at its angle brackets. The two UTF-16 splitters first settle
 * how many units to walk, then step with one shared helper that appends a string and answers where
 * the next one starts. The narrow splitter and the markup collectors add to the caller's list,
 * while the others clear it first.
 */
#include "util/text/nul_lists.h"

#include <cstring>

#include "util/streams/counted_string.h"
#include "util/text/case_trim.h"

namespace {

// Units to walk: length / 2, or with the all-ones length the position of the
// first NUL unit among the first 513 (0 when none is NUL).
uint32_t unit_count(const uint16_t* units, uint32_t length) {
    // A trailing odd byte is left out: 7 bytes give 3 units.
    if (length != 0xFFFFFFFFu) return length / 2;
    for (uint32_t i = 0; i < 513; ++i)
        if (units[i] == 0) return i;
    return 0;
}

std::wstring widen(const uint16_t* units, uint32_t from, uint32_t to) {
    std::wstring s;
    s.reserve(to - from);
    for (uint32_t i = from; i < to; ++i) s.push_back(wchar_t(units[i]));
    return s;
}

// Appends the string at pos (up to a NUL unit or n) and answers the position
// after its NUL.
uint32_t take_unit_string(const uint16_t* units, uint32_t pos, uint32_t n, std::vector<std::wstring>& out) {
    uint32_t end = pos;
    while (end < n && units[end] != 0) ++end;
    out.push_back(widen(units, pos, end));
    // Without a closing NUL this is n + 1, which still ends the callers' pos < n loops.
    return end + 1;
}

}  // namespace

void split_nul_separated(const uint8_t* data, std::vector<std::string>& out, int32_t length) {
    if (!data || length == 0) return;
    size_t n;
    if (length == -1) {
        n = std::strlen(reinterpret_cast<const char*>(data));
        if (n == 0) return;
    } else if (length < 0) {
        return;
    } else {
        n = size_t(length);
    }
    size_t pos = 0;
    while (pos < n) {
        const void* nul = std::memchr(data + pos, 0, n - pos);
        // The last string may end at n instead of a NUL. The four bytes 'a', 0, 0, 'b' give "a",
        // "" and "b".
        size_t end = nul ? size_t(static_cast<const uint8_t*>(nul) - data) : n;
        out.emplace_back(reinterpret_cast<const char*>(data + pos), end - pos);
        pos = end + 1;
    }
}

bool split_utf16_nul_list(std::vector<std::wstring>& out, const uint16_t* units, uint32_t length) {
    out.clear();
    if (!units || length == 0) return false;
    uint32_t n = unit_count(units, length);
    for (uint32_t pos = 0; pos < n;) pos = take_unit_string(units, pos, n, out);
    return !out.empty();
}

void split_utf16_multi_sz(const uint16_t* units, std::vector<std::wstring>& out, int32_t length,
                          bool stop_at_double_nul) {
    out.clear();
    if (!units || length == 0 || length < -1) return;
    uint32_t n = unit_count(units, length == -1 ? 0xFFFFFFFFu : uint32_t(length));
    uint32_t pos = 0;
    while (pos < n) {
        pos = take_unit_string(units, pos, n, out);
        // pos now stands after the NUL of the string just taken, so another NUL here means a run.
        // Units A 0 0 B 0 give only A when stopping, else A and B.
        if (pos < n && units[pos] == 0) {
            if (stop_at_double_nul) break;
            while (pos < n && units[pos] == 0) ++pos;
        }
    }
}

uint32_t read_counted_string_list(std::vector<std::string>& out, const uint8_t* data, uint32_t length) {
    out.clear();
    if (!data || length == 0) return 0;
    uint32_t prefix = 1;
    uint32_t count = data[0];
    // A set high bit marks a two-byte count of 15 bits, high byte first: 0x81 0x02 gives 258.
    if (data[0] & 0x80) {
        if (length < 2) return 0;
        prefix = 2;
        count = (uint32_t(data[0] & 0x7F) << 8) | data[1];
    }
    uint32_t remaining = length - prefix;
    // A count above the bytes left is refused before the resize, so the list never grows beyond
    // the size of the input.
    if (remaining == 0 || count > remaining) return prefix;
    out.resize(count);
    uint32_t consumed = prefix;
    for (uint32_t i = 0; i < count && remaining > 0; ++i) {
        uint32_t used = read_counted_string(out[i], data + consumed, remaining);
        // The list keeps its count entries; those not reached stay empty strings.
        if (used == 0) break;
        consumed += used;
        remaining -= used;
    }
    return consumed;
}

bool collect_markup_tag_texts(const uint8_t* data, int32_t length, std::vector<std::string>& out) {
    if (!data || length < 1) return false;
    bool inside = false;
    std::string tag;
    for (int32_t i = 0; i < length; ++i) {
        char c = char(data[i]);
        if (c == '<') inside = true;
        // Appending before the '>' test keeps both brackets in the item. A tag still open at the
        // end of the data is dropped.
        if (inside) tag.push_back(c);
        if (c == '>') {
            out.push_back(tag);
            tag.clear();
            inside = false;
        }
    }
    return !out.empty();
}

bool collect_markup_texts(const uint8_t* data, int32_t length, std::vector<std::string>& out) {
    if (!data || length < 1) return false;
    bool inside = false;
    std::string text;
    for (int32_t i = 0; i < length; ++i) {
        char c = char(data[i]);
        if (c == '<') {
            inside = true;
        } else if (c == '>') {
            trim(text);
            // Text is handed over at '>' rather than at '<': in "a<b>c</b>" the 'a' waits until
            // the first tag closes. Text after the last '>' is not collected.
            if (!text.empty()) out.push_back(text);
            text.clear();
            inside = false;
        } else if (!inside) {
            text.push_back(c);
        }
    }
    return !out.empty();
}
