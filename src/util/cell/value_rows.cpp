/*
 * Turns 64-bit values into one separated text, and builds the padded heading line of a text table
 * with its column positions. join_values and the fixed-count forms end in write_values, which asks
 * the caller's function for each text, adjusts its case and places the separators. Both header
 * functions share layout_header, which replaces the caller's widths with the final ones before the
 * name map is filled from them. Nothing is kept between calls; results go to the caller's stream,
 * vectors and map.
 */
#include "util/cell/value_rows.h"

#include "util/text/case_trim.h"
#include "util/text/uni.h"

namespace {

// Plain range tests make the result independent of the locale and leave bytes from 0x80 up, such
// as UTF-8 sequences, unchanged.
char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

const char* separator_of(uint32_t style) {
    using namespace value_style;
    if (style & sep_underscore) return "_";
    if (style & sep_blank) return " ";
    if (style & sep_dot) return ".";
    if (style & sep_slash) return "/";
    if (style & sep_backslash) return "\\";
    if (style & sep_bar) return "|";
    return "";
}

void apply_case(std::string& s, uint32_t style, bool first_value) {
    using namespace value_style;
    if (s.empty()) return;
    // The branches exclude each other, so a capital flag wins over upper and lower for the value
    // it applies to: with capital_first and lower, "ABC" then "DEF" become "ABC" then "def".
    if ((style & capital_each) || (first_value && (style & capital_first))) {
        s[0] = upper_ascii(s[0]);
    } else if (style & upper) {
        for (auto& c : s) c = upper_ascii(c);
    } else if (style & lower) {
        for (auto& c : s) c = lower_ascii(c);
    }
}

namespace {

// str() replaces the text but not the error state; without clear() a stream that had failed would
// ignore later writes.
void empty_stream(std::ostringstream& s) {
    s.str(std::string());
    s.clear();
}

}  // namespace

std::ostringstream& write_values(std::ostringstream& stream, uint32_t style, value_text_fn to_text,
                                 const uint64_t* values) {
    // Comes before the argument tests, so without append a null array or function leaves an empty
    // stream, not the old text.
    if (!(style & value_style::append)) empty_stream(stream);
    if (!values || !to_text) return stream;
    uint32_t n = style & value_style::count_mask;
    // A given count is checked as a whole before any output, so one zero among the counted values
    // means nothing is written.
    if (n) {
        for (uint32_t i = 0; i < n; ++i)
            if (values[i] == 0) return stream;
    } else {
        while (n <= 10 && values[n] != 0) ++n;
        // Without a count the scan reads as far as values[10]: ten values need a zero after them,
        // and eleven nonzero entries bring n to 11 and write nothing.
        if (n == 0 || n > 10) return stream;
    }
    const char* sep = separator_of(style);
    for (uint32_t i = 0; i < n; ++i) {
        const char* t = to_text(values[i]);
        // A null text counts as empty but keeps its separators: "a", null, "b" with sep_dot give
        // "a..b".
        std::string s = t ? t : "";
        apply_case(s, style, i == 0);
        stream << s;
        if (i + 1 < n) stream << sep;
    }
    return stream;
}

std::string join_values(uint32_t style, value_text_fn to_text, const uint64_t* values) {
    std::ostringstream s;
    write_values(s, style & ~value_style::append, to_text, values);
    return s.str();
}

namespace {

std::ostringstream& write_fixed(std::ostringstream& stream, uint32_t style, value_text_fn to_text,
                                std::initializer_list<uint64_t> list) {
    // Runs whatever the append flag says, so these forms never add to earlier text.
    empty_stream(stream);
    for (uint64_t v : list)
        if (v == 0) return stream;
    const std::vector<uint64_t> values(list);
    const uint32_t count = static_cast<uint32_t>(values.size());
    // The number of arguments replaces any count the caller left in the low four bits.
    return write_values(stream, (style & ~value_style::count_mask) | count, to_text, values.data());
}

}  // namespace

std::ostringstream& write_values_2(std::ostringstream& s, uint32_t style, value_text_fn f, uint64_t v1,
                                   uint64_t v2) {
    return write_fixed(s, style, f, {v1, v2});
}
std::ostringstream& write_values_3(std::ostringstream& s, uint32_t style, value_text_fn f, uint64_t v1,
                                   uint64_t v2, uint64_t v3) {
    return write_fixed(s, style, f, {v1, v2, v3});
}
std::ostringstream& write_values_4(std::ostringstream& s, uint32_t style, value_text_fn f, uint64_t v1,
                                   uint64_t v2, uint64_t v3, uint64_t v4) {
    return write_fixed(s, style, f, {v1, v2, v3, v4});
}
std::ostringstream& write_values_5(std::ostringstream& s, uint32_t style, value_text_fn f, uint64_t v1,
                                   uint64_t v2, uint64_t v3, uint64_t v4, uint64_t v5) {
    return write_fixed(s, style, f, {v1, v2, v3, v4, v5});
}
std::ostringstream& write_values_6(std::ostringstream& s, uint32_t style, value_text_fn f, uint64_t v1,
                                   uint64_t v2, uint64_t v3, uint64_t v4, uint64_t v5, uint64_t v6) {
    return write_fixed(s, style, f, {v1, v2, v3, v4, v5, v6});
}
std::ostringstream& write_values_7(std::ostringstream& s, uint32_t style, value_text_fn f, uint64_t v1,
                                   uint64_t v2, uint64_t v3, uint64_t v4, uint64_t v5, uint64_t v6,
                                   uint64_t v7) {
    return write_fixed(s, style, f, {v1, v2, v3, v4, v5, v6, v7});
}

namespace {

// Lays out the names (UTF-8, with their lengths in characters) padded to
// their widths and joined by the delimiter; fills starts and the final widths
// and returns each name's width.
std::string layout_header(std::vector<uint32_t>& starts, std::vector<uint32_t>& widths,
                          const std::vector<std::string>& names,
                          const std::vector<size_t>& lengths, const std::string& delimiter) {
    const bool given = widths.size() == names.size();
    // Names "Id" and "Name" with widths 4 and 2 and a three-character delimiter get widths 4 and 4
    // and starts 0, 7 and 14: one start more than there are names.
    starts.push_back(0);
    uint32_t total = 0;
    std::vector<uint32_t> final_widths;
    std::string line;
    for (size_t i = 0; i < names.size(); ++i) {
        uint32_t w = static_cast<uint32_t>(lengths[i]);
        if (given && widths[i] > w) w = widths[i];
        total += w + static_cast<uint32_t>(delimiter.size());
        final_widths.push_back(w);
        starts.push_back(total);
        line += names[i];
        if (names[i].size() < w) line.append(w - names[i].size(), ' ');
        line += delimiter;
    }
    // Assigned only after the loop, which still reads the caller's widths.
    widths = std::move(final_widths);
    // Needs at least one name, or the size would wrap below zero; both callers return early for an
    // empty list.
    line.resize(line.size() - delimiter.size());
    return line;
}

// emplace leaves an existing entry alone, so names that share a key, such as "Name" and " name "
// with widths 4 and 9, end as one entry with 9.
template <class S>
void keep_widest(std::map<S, uint32_t>& name_widths, const S& key, uint32_t w) {
    auto [it, added] = name_widths.emplace(key, w);
    if (!added && it->second < w) it->second = w;
}

}  // namespace

bool write_table_header(std::ostream& out, std::vector<uint32_t>& starts,
                        std::map<std::string, uint32_t>& name_widths, std::vector<uint32_t>& widths,
                        const std::vector<std::string>& names, const std::string& delimiter,
                        bool line_end) {
    // Cleared before the empty test: a false result leaves both outputs empty and widths as
    // passed.
    starts.clear();
    name_widths.clear();
    if (names.empty()) return false;
    std::vector<size_t> lengths;
    for (const auto& n : names) lengths.push_back(n.size());
    std::string line = layout_header(starts, widths, names, lengths, delimiter);
    for (size_t i = 0; i < names.size(); ++i) {
        std::string key = names[i];
        trim(key);
        to_lower(key);
        // widths now holds one final width per name, whatever its size was on entry.
        keep_widest(name_widths, key, widths[i]);
    }
    line += "   ";
    out << line;
    if (line_end) out << std::endl;
    return true;
}

bool write_table_header_wide(std::ostream& out, std::vector<uint32_t>& starts,
                             std::map<std::wstring, uint32_t>& name_widths,
                             std::vector<uint32_t>& widths, const std::vector<std::wstring>& names,
                             const std::wstring& delimiter) {
    starts.clear();
    name_widths.clear();
    if (names.empty()) return false;
    std::vector<std::string> utf8;
    std::vector<size_t> lengths;
    for (const auto& n : names) {
        utf8.push_back(uni::to_utf8(n));
        lengths.push_back(n.size());
    }
    const std::string line = layout_header(starts, widths, utf8, lengths, uni::to_utf8(delimiter));
    for (size_t i = 0; i < names.size(); ++i) {
        std::wstring key = names[i];
        trim_wide(key);
        for (auto& c : key) c = to_lower_char(c);
        keep_widest(name_widths, key, widths[i]);
    }
    out << line << '\n';
    return true;
}
