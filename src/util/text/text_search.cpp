/*
 * Finds substrings in strings and raw bytes. The simple searches report one position through a
 * reference and success through the return value. The two offset searches ignore ASCII case: they
 * gather runs of printable characters, in one or two bytes each, and record_run looks for the
 * lowercased needle in each run and turns its index into a byte offset.
 */
#include "util/text/text_search.h"

#include <algorithm>
#include <cstring>

#include "util/text/case_trim.h"

namespace {

constexpr auto npos = std::string::npos;

uint8_t lower_byte(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; }

// Occurrences of the (lower-case) needle in a run of n characters that ended
// at byte position `end`; each character takes `width` bytes.
void record_run(const std::string& run, const std::string& needle, uint64_t end, uint64_t width, int32_t base,
                std::vector<uint64_t>& offsets) {
    // An empty needle would match at the same k forever, as the loop advances by the needle's
    // length.
    if (needle.empty() || run.size() < needle.size()) return;
    uint64_t n = run.size();
    // Matches do not overlap. The run's start is worked out from its end: xab in UTF-16 from byte
    // 10 ends at 16, so ab at k = 1 gives 16 - 6 + 2 = 12. A negative base is sign-extended first
    // and so lowers the offset.
    for (size_t k = run.find(needle); k != npos; k = run.find(needle, k + needle.size()))
        offsets.push_back(uint64_t(int64_t(base)) + end - width * n + width * k);
}

}  // namespace

// Reports the place behind the match, which can serve as the next start. After a failure position
// is npos, which as a start is beyond any text and fails again.
bool find_after(uint64_t& position, const std::string& text, uint64_t start, const std::string& needle) {
    position = npos;
    if (start > text.size()) return false;
    if (needle.empty() && start >= text.size()) return false;
    size_t at = text.find(needle, size_t(start));
    if (at == npos) return false;
    position = at + needle.size();
    return true;
}

namespace {

template <class S, class C>
bool find_start(uint64_t& position, const S& text, uint64_t start, const C* needle) {
    position = npos;
    if (!needle) return false;
    // The 64-bit start is compared before it is narrowed to size_t. An empty needle still matches
    // at the very end of text, unlike in find_after.
    size_t at = start > text.size() ? npos : text.find(needle, size_t(start));
    if (at == npos) return false;
    position = at;
    return true;
}

}  // namespace

bool find_from(uint64_t& position, const std::string& text, uint64_t start, const char* needle) {
    return find_start(position, text, start, needle);
}

bool find_from_wide(uint64_t& position, const std::wstring& text, uint64_t start, const wchar_t* needle) {
    return find_start(position, text, start, needle);
}

bool find_text_in_bytes(uint64_t& position, const std::vector<uint8_t>& bytes, const std::string& text,
                        uint64_t base) {
    // A failure leaves 0, which can also be a real position, so only the return value tells them
    // apart.
    position = 0;
    if (bytes.empty()) return false;
    if (text.empty()) {
        position = base;
        return true;
    }
    auto it = std::search(bytes.begin(), bytes.end(), text.begin(), text.end(),
                          [](uint8_t a, char b) { return a == uint8_t(b); });
    if (it == bytes.end()) return false;
    position = base + uint64_t(it - bytes.begin());
    return true;
}

bool contains_in_order(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& first,
                       const std::vector<uint8_t>& second) {
    if ((first.empty() && second.empty()) || bytes.empty()) return false;
    if (bytes.size() < first.size() || bytes.size() < second.size()) return false;
    auto from = bytes.begin();
    if (!first.empty()) {
        // The leftmost first leaves the most room for second, so no later occurrence needs trying.
        // The two may not overlap: ab then ba is not found in aba.
        from = std::search(bytes.begin(), bytes.end(), first.begin(), first.end());
        if (from == bytes.end()) return false;
        from += std::ptrdiff_t(first.size());
    }
    if (second.empty()) return true;
    return std::search(from, bytes.end(), second.begin(), second.end()) != bytes.end();
}

bool find_utf16_text_offsets(const std::string& needle, const uint8_t* data, uint64_t length,
                             std::vector<uint64_t>& offsets, int32_t base, bool append) {
    if (!data || length == 0) return false;
    if (!append) offsets.clear();
    std::string lower = needle;
    to_lower(lower);
    // True here and at the end means that the data was scanned, not that something was found;
    // find_ascii_text_offsets reports whether offsets holds anything, earlier entries included.
    if (lower.empty()) return true;
    std::string run;
    uint64_t i = 0;
    while (i < length) {
        uint8_t b = data[i];
        if (b >= 0x20 && b <= 0x7E && i + 1 < length && data[i + 1] == 0) {
            // Leading blanks are not stored, so a needle that begins with a blank cannot match at
            // the start of a run.
            if (!(run.empty() && b == ' ')) run.push_back(char(lower_byte(b)));
            i += 2;
            continue;
        }
        record_run(run, lower, i, 2, base, offsets);
        run.clear();
        // A step of one byte lets a run begin at an odd offset: in 01 61 00 the letter is found at
        // byte 1.
        i += 1;
    }
    record_run(run, lower, length, 2, base, offsets);
    return true;
}

bool find_ascii_text_offsets(const std::string& needle, const uint8_t* data, uint64_t length,
                             std::vector<uint64_t>& offsets, int32_t base, bool append) {
    if (!data || length == 0) return false;
    if (!append) offsets.clear();
    std::string lower = needle;
    to_lower(lower);
    if (lower.empty()) return !offsets.empty();
    // Runs are found by position first; only runs long enough are copied.
    std::string run;
    uint64_t i = 0;
    while (i < length) {
        while (i < length && !(data[i] > 0x20 && data[i] <= 0x7E)) ++i;  // blanks lead no run
        uint64_t from = i;
        while (i < length && data[i] >= 0x20 && data[i] <= 0x7E) ++i;
        if (i - from >= lower.size()) {
            run.assign(reinterpret_cast<const char*>(data + from), size_t(i - from));
            for (auto& c : run) c = char(lower_byte(uint8_t(c)));
            record_run(run, lower, i, 1, base, offsets);
        }
    }
    return !offsets.empty();
}
