/*
 * Replaces TABs by blanks in one pass over 8-bit or UTF-16LE text. The file function loads its
 * input and calls the buffer function, which chooses the character width. Both widths then go the
 * same way: the text is wrapped as units, the positions of TABs and line ends are listed, and the
 * stretches between TABs are copied with blanks put in their place.
 */
#include "util/text/tab_expand.h"

#include <fstream>
#include <vector>

#include "platform/platform.h"
#include "util/bytes/byte_search.h"

namespace {

// Units are bytes (8-bit text) or little-endian 16-bit values.
struct units {
    // A view that does not own the bytes, so they must outlive it. count is in characters, not
    // bytes, and at() needs i below count.
    const uint8_t* data;
    uint64_t count;
    bool wide;
    uint32_t at(uint64_t i) const { return wide ? uint32_t(data[2 * i] | (data[2 * i + 1] << 8)) : data[i]; }
};

// A negative b looks for a alone, otherwise for the pair a, b, reported at a. Positions come out
// ascending, which the single pass in expand relies on.
std::vector<uint64_t> positions_of(const units& u, uint32_t a, int32_t b) {
    std::vector<uint64_t> found;
    for (uint64_t i = 0; i < u.count; ++i) {
        if (u.at(i) != a) continue;
        if (b < 0) {
            found.push_back(i);
        } else if (i + 1 < u.count && u.at(i + 1) == uint32_t(b)) {
            found.push_back(i);
            ++i;
        }
    }
    return found;
}

void put_blanks(std::string& out, uint64_t n, bool wide) {
    if (wide) {
        for (uint64_t i = 0; i < n; ++i) out.append("\x20\x00", 2);
    } else {
        out.append(n, ' ');
    }
}

bool expand(const units& u, std::vector<uint64_t> tabs, uint32_t width, std::string& out) {
    if (tabs.empty()) return false;
    if (width == 0) width = 4;
    // One CR LF anywhere makes that pair the only line end, so a lone LF then does not reset the
    // column. Lone LF is tried next, lone CR last.
    std::vector<uint64_t> ends = positions_of(u, '\r', '\n');
    uint64_t end_len = 2;
    if (ends.empty()) {
        end_len = 1;
        ends = positions_of(u, '\n', -1);
        if (ends.empty()) ends = positions_of(u, '\r', -1);
    }
    const uint64_t unit = u.wide ? 2 : 1;
    size_t line = 0;                 // index of the line end closing the current line
    uint64_t line_start = 0, blanks = 0;
    uint64_t copied = 0;             // units already written
    for (uint64_t p : tabs) {
        while (line < ends.size() && ends[line] < p) {
            line_start = ends[line] + end_len;
            blanks = 0;
            ++line;
        }
        out.append(reinterpret_cast<const char*>(u.data + copied * unit), size_t((p - copied) * unit));
        uint64_t column = p - line_start + blanks;
        uint64_t r = column % width;
        uint64_t n;
        // blanks grows by one less than n here, because the TAB's own place is already counted in
        // p. With width 4, a TAB b TAB c has its first TAB at column 1: n is 4 and blanks becomes
        // 3. The second is at column 3 + 3 = 6, so r is 2 and n is 3.
        if (r != 0) {
            n = width - r + 1;
            blanks += width - r;
        } else if (blanks == 0) {
            n = width;
            blanks += width;
        } else {
            n = 1;
            blanks += 1;
        }
        put_blanks(out, n, u.wide);
        copied = p + 1;
    }
    out.append(reinterpret_cast<const char*>(u.data + copied * unit), size_t((u.count - copied) * unit));
    return true;
}

}  // namespace

bool expand_tabs_utf16(const uint8_t* data, uint32_t length, uint32_t width, std::string& out) {
    if (!data) return false;
    units u{data, length / 2, true};
    return expand(u, positions_of(u, 9, -1), width, out);
}

bool expand_tabs(const uint8_t* data, uint32_t length, uint32_t width, std::string& out, bool check_utf16) {
    if (!data || length == 0) return false;
    if (check_utf16) {
        const uint8_t tab16[2] = {9, 0};
        uint64_t at = 0;
        // Once the pattern is found the UTF-16 result is final; the 8-bit way is not tried even if
        // it returns false.
        if (find_first_pattern_raw(data, length, tab16, 2, at, false)) return expand_tabs_utf16(data, length, width, out);
    }
    units u{data, length, false};
    std::vector<uint64_t> tabs = positions_of(u, 9, -1);
    if (tabs.empty()) return false;
    // expand appends, so a local text is filled and swapped in to replace what out held.
    std::string text;
    expand(u, std::move(tabs), width, text);
    out.swap(text);
    return true;
}

bool expand_tabs_in_file(const std::string& input_path, const std::string& output_path, uint32_t width,
                         bool check_utf16) {
    std::ifstream in(input_path, std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> buffer;
    try {
        in.seekg(0, std::ios::end);
        std::streamoff size = in.tellg();
        // A failed tellg gives -1, and the upper limit keeps the size within the uint32_t that
        // expand_tabs takes.
        if (size < 0 || size > 0x7FFFFFFF) return false;
        in.seekg(0);
        buffer.resize(size_t(size));
        if (size > 0 && !in.read(reinterpret_cast<char*>(buffer.data()), size)) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::string text;
    if (expand_tabs(buffer.data(), uint32_t(buffer.size()), width ? width : 4, text, check_utf16))
        return platform::write_new_file(output_path, text.data(), text.size());
    return platform::write_new_file(output_path, buffer.data(), buffer.size());
}
