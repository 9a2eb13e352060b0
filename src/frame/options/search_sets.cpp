/*
 * Searches bytes, compares sets and filters a file, in functions that share no state and can be
 * called in any order. The search and the set differences reset their out argument before any
 * early return, so a caller finds no stale result in it. The file filter holds the whole file in
 * memory, filters it there and then replaces the target in one step.
 */
#include "frame/options/search_sets.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <string>

#include "util/markup/xml_fragments.h"
#include "util/streams/file_bytes.h"
#include "util/text/utf16_text.h"

bool find_bytes_horspool(uint64_t& position, const uint8_t* buffer, uint64_t buffer_length,
                         const uint8_t* pattern, int32_t pattern_length)
{
    position = 0;
    if (!buffer || !pattern || pattern_length <= 0 || buffer_length == 0 ||
        static_cast<uint64_t>(pattern_length) > buffer_length)
        return false;
    const uint64_t m = static_cast<uint64_t>(pattern_length);
    uint64_t shift[256];
    std::fill(std::begin(shift), std::end(shift), m);
    // The last pattern byte is left out, since its shift would be 0 and the search would stand
    // still. For "abcab" (m = 5) the shifts are a 1, b 3, c 2 and 5 for other bytes; a later
    // occurrence overwrites an earlier one, so no match is skipped.
    for (uint64_t i = 0; i + 1 < m; ++i) shift[pattern[i]] = m - 1 - i;
    // A shift is at most m, so at never passes buffer_length and the unsigned subtraction cannot
    // wrap.
    for (uint64_t at = 0; buffer_length - at >= m; at += shift[buffer[at + m - 1]]) {
        uint64_t k = m;
        while (k > 0 && buffer[at + k - 1] == pattern[k - 1]) --k;
        if (k == 0) {
            position = at;
            return true;
        }
    }
    return false;
}

bool set_difference_u64(std::vector<uint64_t>& out, const std::set<uint64_t>& a, const std::set<uint64_t>& b)
{
    out.clear();
    if (a.empty()) return false;
    if (b.empty()) {
        out.assign(a.begin(), a.end());
        return false;
    }
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out.empty();
}

bool set_symmetric_difference_u64(std::vector<uint64_t>& out, const std::set<uint64_t>& a,
                                  const std::set<uint64_t>& b)
{
    out.clear();
    try {
        // Exactly one set is empty here, so the other one is the whole difference.
        if (a.empty() != b.empty()) {
            const std::set<uint64_t>& other = a.empty() ? b : a;
            out.assign(other.begin(), other.end());
            return false;
        }
        std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    } catch (...) {
        // Returning false keeps a failed allocation from looking like equal sets, though out is
        // empty in both cases.
        out.clear();
        return false;
    }
    return out.empty();
}

bool strip_xml_element_from_file(const char* input_path, const char* output_path, const char* name)
{
    if (!input_path || !name) return false;
    std::vector<uint8_t> bytes;
    if (!file_bytes::read_file(input_path, bytes)) return false;
    const std::string target = output_path ? output_path : input_path;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // UTF-16LE text: one wide character per unit through the wide filter,
        // then back to units, so the file keeps its encoding.
        if (bytes.size() / 2 > static_cast<size_t>(INT32_MAX) / sizeof(wchar_t)) return false;
        std::vector<wchar_t> units(bytes.size() / 2);
        for (size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<wchar_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        std::wstring wide_name;
        for (const char* p = name; *p; ++p) wide_name.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
        // The wide filter takes and returns its size in bytes, not units: with a 4-byte wchar_t,
        // 10 units go in as 40, and 32 coming back means 8 were kept.
        int32_t size = static_cast<int32_t>(units.size() * sizeof(wchar_t));
        if (units.empty() || !filter_xml_element_wide(units.data(), size, wide_name.c_str())) return false;
        const size_t kept = static_cast<size_t>(size) / sizeof(wchar_t);
        std::vector<uint8_t> out;
        out.reserve(kept * 2 + (bytes.size() & 1));
        for (size_t i = 0; i < kept; ++i) {
            out.push_back(static_cast<uint8_t>(units[i] & 0xFF));
            out.push_back(static_cast<uint8_t>((units[i] >> 8) & 0xFF));
        }
        if (bytes.size() & 1) out.push_back(bytes.back());  // a stray last byte stays
        return file_bytes::replace_file(target, out.data(), out.size());
    }
    int32_t size = static_cast<int32_t>(bytes.size());
    // When the filter returns false nothing is written, not even a plain copy to a separate
    // output_path.
    if (!filter_xml_element(bytes.data(), size, name)) return false;
    return file_bytes::replace_file(target, bytes.data(), static_cast<size_t>(size));
}
