/*
 * Turns text forms of addresses, byte lists, hex dumps and GUIDs into integers or bytes. The list
 * parsers settle on a separator, cut the text into groups with split_string and convert the groups
 * one by one. Some routines only prepare text or check results for another: parse_hex_digits
 * spaces its digits for parse_hex_bytes, and the exact variants compare the count from
 * parse_hex_list before touching the caller's buffer. parse_ipv6_text and parse_guid_hex32 edit
 * the string passed to them.
 */
#include "util/text/hex_parse.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "util/text/number_parse.h"
#include "util/text/replace_cut.h"
#include "util/text/split_join.h"
#include "util/text/uni.h"

namespace {

constexpr auto npos = std::string::npos;

// strtoul stops at the first character that is not a hex digit and gives 0 when there is none, so
// bad groups raise no error here. A leading "0x" is accepted.
unsigned long hex_value(const std::string& s) { return std::strtoul(s.c_str(), nullptr, 16); }

// The first of '.', ':', '-' that occurs, or 0.
char list_separator(const std::string& text) {
    for (char c : {'.', ':', '-'})
        if (text.find(c) != npos) return c;
    return 0;
}

}  // namespace

// Text is edited in place while the "::" is expanded, so callers needing the original must pass a
// copy. Each group adds two bytes, high byte first, and empty text stands for sixteen zero bytes.
bool parse_ipv6_text(std::string& text, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (text.empty()) {
        bytes.assign(16, 0);
        return true;
    }
    size_t colons = 0;
    for (char c : text)
        if (c == ':') ++colons;
    // "::" standing for one group at either end ("1:2:3:4:5:6:7::") gives
    // eight colons; read it as the one empty group it is, not as two.
    if (colons == 8 && text.size() >= 2) {
        // Dropping one colon leaves the seven that separate eight groups: "1:2:3:4:5:6:7::"
        // becomes "1:2:3:4:5:6:7:", whose empty last group is read as 0. Setting colons to 7 also
        // skips the widening below.
        if (text.compare(0, 2, "::") == 0) {
            text.erase(0, 1);
            colons = 7;
        } else if (text.compare(text.size() - 2, 2, "::") == 0) {
            text.pop_back();
            colons = 7;
        }
    }
    // Widens "::" until the text has seven colons: "::1" has 2, so 5 more are added, and the empty
    // groups between them are later read as 0.
    if (colons <= 6) {
        std::string what = "::";
        replace_first(text, what, "::" + std::string(7 - colons, ':'), false);
    }
    std::vector<std::string> groups;
    split_string(text, ':', groups, false, true, false);
    if (groups.empty()) return false;
    for (const auto& g : groups) {
        unsigned long v = g.empty() ? 0 : hex_value(g);
        bytes.push_back(uint8_t(v >> 8));
        bytes.push_back(uint8_t(v));
    }
    return true;
}

bool parse_ipv4_text(const char* text, uint32_t& value, bool swap) {
    value = 0;
    if (!text) return false;
    std::string t = text;
    char sep = list_separator(t);
    if (!sep) return false;
    std::vector<std::string> groups;
    split_string(t, sep, groups, false, false, false);
    if (groups.size() != 4) return false;
    uint32_t v = 0;
    for (const auto& g : groups) {
        uint32_t part = 0;
        if (!parse_uint(g, part)) return false;
        v = v * 256 + part;  // groups above 255 carry, as written
    }
    value = swap ? __builtin_bswap32(v) : v;
    return true;
}

bool parse_hex_bytes(const std::string& text, std::vector<uint8_t>& bytes) {
    char sep = 0;
    // The list order decides, not the position in the text: a blank anywhere wins over a comma or
    // colon.
    for (char c : {' ', ',', ':', '-'})
        if (text.find(c) != npos) {
            sep = c;
            break;
        }
    if (!sep) {
        // Without a separator only a single byte is accepted, such as "1F" or "0x1F"; "1F2E" is
        // refused and bytes keeps its old content. The blank set below cannot occur in the text,
        // so it stays one group.
        bool one_group = (text.find('x') != npos && text.size() < 5) || text.size() == 2;
        if (!one_group) return false;
        sep = ' ';
    }
    std::vector<std::string> groups;
    split_string(text, sep, groups, false, false, false);
    bytes.clear();
    for (const auto& g : groups) {
        // Skipping past the 'x' lets "x1F" work too, which strtoul alone would read as 0.
        size_t x = g.find('x');
        bytes.push_back(uint8_t(hex_value(x != npos ? g.substr(x + 1) : g)));
    }
    return !bytes.empty();
}

bool parse_hex_digits(const std::string& text, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (text.empty()) return false;
    std::string spaced;
    spaced.reserve(text.size() * 3 / 2 + 1);
    // A blank after every second digit makes the groups: "0A1B2" becomes "0A 1B 2" and gives 0A,
    // 1B, 02.
    for (size_t i = 0; i < text.size(); ++i) {
        spaced.push_back(text[i]);
        if (i % 2 == 1) spaced.push_back(' ');
    }
    return parse_hex_bytes(spaced, bytes);
}

bool parse_hex_list(const char* text, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (!text) return false;
    std::string t = text;
    if (t.size() > 80) return false;
    char sep = list_separator(t);
    if (!sep) return false;
    std::vector<std::string> groups;
    split_string(t, sep, groups, false, false, false);
    if (groups.empty()) return false;
    const std::string& first = groups[0];
    bool marked = (first.size() > 0 && (first[0] == 'x' || first[0] == 'X')) ||
                  (first.size() > 1 && (first[1] == 'x' || first[1] == 'X'));
    // One hex letter in any group makes all groups hex unless the first is already marked: "10-2F"
    // is read as 0x10 and 0x2F, giving 16 and 47. Without such a letter the groups go to
    // parse_uint as they stand.
    bool prefix = false;
    if (!marked)
        for (const auto& g : groups)
            if (g.find_first_of("abcdefABCDEF") != npos) prefix = true;
    for (const auto& g : groups) {
        uint32_t v = 0;
        if (!parse_uint(prefix ? "0x" + g : g, v)) return false;
        bytes.push_back(uint8_t(v));
    }
    return true;
}

bool parse_hex_list_exact(const char* text, uint8_t* buffer, int32_t count) {
    // Parsing into a temporary leaves buffer untouched unless every group is read and the number
    // of bytes equals count.
    std::vector<uint8_t> tmp;
    if (!buffer || !parse_hex_list(text, tmp) || count < 0 || tmp.size() != size_t(count)) return false;
    if (!tmp.empty()) std::memcpy(buffer, tmp.data(), tmp.size());
    return true;
}

bool parse_hex_list_exact_wide(const wchar_t* text, uint8_t* buffer, int32_t count) {
    if (!text) return false;
    std::string utf8 = uni::to_utf8(std::wstring(text));
    return parse_hex_list_exact(utf8.c_str(), buffer, count);
}

bool parse_hex_dump_text(std::vector<uint8_t>& bytes, const std::string& text) {
    bytes.clear();
    if (text.empty()) return false;
    std::vector<std::string> lines;
    split_string(text, '\n', lines, true, false, false);
    if (lines.empty()) return false;
    // The first line fixes the column for all lines: in "0000  41 42  AB" gap is 4, start 6 and
    // end 11, so "41 42" is cut out. Later lines must have their bytes at the same offsets.
    size_t gap = lines[0].find("  ");
    if (gap == npos) return false;
    size_t start = gap + 2;
    size_t end = lines[0].find("  ", start);
    if (end == npos) return false;
    for (const auto& line : lines) {
        if (line.size() <= start) break;  // a trailer line ends the column
        std::string column = line.substr(start, end - start);
        std::vector<std::string> pieces;
        split_string(column, ' ', pieces, true, false, false);
        if (pieces.empty()) break;
        for (const auto& p : pieces) {
            // Pieces other than two hex digits are skipped. The casts to uint8_t are needed
            // because isxdigit is undefined for negative char values.
            if (p.size() == 2 && std::isxdigit(uint8_t(p[0])) && std::isxdigit(uint8_t(p[1])))
                bytes.push_back(uint8_t(std::strtol(p.c_str(), nullptr, 16)));
        }
    }
    return !bytes.empty();
}

std::vector<uint8_t>& hex_pairs_to_bytes(std::vector<uint8_t>& bytes, const std::string& text) {
    bytes.clear();
    bytes.reserve(text.size() / 2 + 1);
    // An odd last digit forms a byte by itself, so "ABC" gives AB, 0C. A pair without hex digits
    // still adds a 0, keeping one byte per pair.
    for (size_t i = 0; i < text.size(); i += 2) {
        std::string pair = text.substr(i, 2);
        bytes.push_back(uint8_t(std::strtol(pair.c_str(), nullptr, 16)));
    }
    return bytes;
}

void parse_guid_hex32(guid_record& guid, std::string& text) {
    if (text.size() != 32) return;
    guid = guid_record{};
    // Inserting from the right keeps the smaller offsets valid. The digits fall into groups of 8,
    // 4, 4 and 16, which exactly fill the 32, 16, 16 and 64-bit reads below.
    text.insert(16, 1, ' ');
    text.insert(12, 1, ' ');
    text.insert(8, 1, ' ');
    std::istringstream in(text);
    in >> std::hex;
    uint32_t d1 = 0;
    uint16_t d2 = 0, d3 = 0;
    uint64_t d4 = 0;
    if (!(in >> d1)) return;
    guid.data1 = d1;
    if (!(in >> d2)) return;
    guid.data2 = d2;
    if (!(in >> d3)) return;
    guid.data3 = d3;
    if (!(in >> d4)) return;
    // Stores the most significant byte first, so the last 16 digits keep their written order:
    // "8899aabbccddeeff" gives 88, 99 and so on up to ff.
    for (int i = 0; i < 8; ++i) guid.data4[i] = uint8_t(d4 >> (56 - 8 * i));
}
