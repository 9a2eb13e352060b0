#include "frame/report/variant_row.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "frame/options/cmd_params.h"
#include "time/qe_time.h"
#include "time/time_format.h"
#include "time/time_text.h"
#include "util/cell/line_ends.h"
#include "util/text/number_parse.h"
#include "util/text/number_text.h"
#include "util/text/replace_cut.h"
#include "util/text/uni.h"

namespace {

bool two_column_time(uint16_t type) {
    return type == 12 || type == 15 || type == 17 || type == 19 || type == 21;
}

// A braced record that carries its own quotes stays as it is.
template <class S>
bool braced_record(const S& text) {
    using C = typename S::value_type;
    return text.size() >= 3 && text[0] == C('{') && text[1] == C('"');
}

}  // namespace

// ---- rows ------------------------------------------------------------------

variant_row::variant_row() { init(0, 0); }

variant_row::variant_row(uint32_t columns, uint8_t text_cells) {
    init(columns > 0x7FFFFFFF ? -1 : static_cast<int32_t>(columns), text_cells);
}

variant_row::variant_row(uint32_t columns, uint8_t text_cells, uint32_t default_flag_bits)
    : variant_row(columns, text_cells) {
    default_flags = default_flag_bits;
}

void variant_row::init(int32_t columns, uint8_t text_cells) {
    valid = 0;
    column_count = 0;
    default_flags = 0;
    cells.clear();
    if (columns < 1 || columns > 255) return;
    valid = 1;
    column_count = static_cast<uint32_t>(columns);
    try {
        cells.resize(column_count);
    } catch (const std::bad_alloc&) {
        valid = 0;
        cells.clear();
        return;
    }
    if (text_cells)
        for (auto& c : cells) c.type = cell_type::text;
}

void variant_row::clear_cells() {
    if (!valid) {
        init(0, 0);
        return;
    }
    for (auto& c : cells) c.clear();
}

std::string* variant_row::text_cell(int32_t column) {
    if (!accepts(column, cell_type::text)) return nullptr;
    qe_variant_lite& cell = cells[static_cast<size_t>(column)];
    cell.clear();
    cell.type = cell_type::text;
    cell.flags = default_flags;
    return &cell.text;
}

bool variant_row::accepts(int32_t column, uint16_t type) const {
    return valid && column >= 0 && static_cast<uint32_t>(column) < column_count &&
           static_cast<size_t>(column) < cells.size() && type <= cell_type::last;
}

int variant_row::put_text(int32_t column, const std::string& text, uint16_t type, uint32_t flags,
                          bool line_end_rule, bool braced) {
    qe_variant_lite& cell = cells[column];
    cell.clear();
    const uint32_t f = flags | default_flags;
    if ((f & cell_flag::quote) && !braced) {
        cell.text.reserve(text.size() + 2);
        cell.text = '"';
        cell.text += text;
        cell.text += '"';
    } else {
        cell.text = text;
    }
    if (line_end_rule && f == cell_flag::show_line_ends) show_line_endings(cell.text);
    cell.type = type;
    cell.flags = f;
    return 1;
}

int variant_row::set_u64(int32_t column, uint64_t value, uint16_t type, uint32_t flags) {
    if (!accepts(column, type)) return 1;
    qe_variant_lite& cell = cells[column];
    cell.clear();
    cell.value = value;
    cell.type = type;
    cell.flags = flags | default_flags;
    if (two_column_time(type) && static_cast<uint32_t>(column) + 1 < column_count) {
        cells[column + 1].clear();
        return 2;
    }
    return 1;
}

int variant_row::set_double(int32_t column, double value, uint16_t type, uint32_t flags) {
    if (!accepts(column, type)) return 1;
    uint64_t v = 0;
    if (type == cell_type::safari_pair || type == cell_type::safari) {
        const qe::time t(value, static_cast<uint32_t>(qe::time_type::safari));
        v = t.filetime;
        type = type == cell_type::safari_pair ? cell_type::filetime_pair : cell_type::filetime;
    } else if (std::isnan(value)) {
        v = 0;
    } else if (value >= 18446744073709551616.0) {
        v = std::numeric_limits<uint64_t>::max();
    } else if (value >= 0) {
        v = static_cast<uint64_t>(value);
    } else if (value > -9223372036854775808.0) {
        v = static_cast<uint64_t>(static_cast<int64_t>(value));
    } else {
        v = static_cast<uint64_t>(std::numeric_limits<int64_t>::min());
    }
    return set_u64(column, v, type, flags);
}

int variant_row::set_u64_list(int32_t column, const std::set<uint64_t>& values, uint16_t type,
                              uint32_t flags) {
    if (!accepts(column, type)) return 1;
    qe_variant_lite& cell = cells[column];
    cell.clear();
    if (values.empty())
        cell.values.push_back(0);
    else
        cell.values.assign(values.begin(), values.end());
    const uint32_t f = flags | default_flags;
    cell.value = f == cell_flag::list_last ? cell.values.back() : cell.values.front();
    cell.type = type;
    cell.flags = f;
    if (static_cast<uint32_t>(column) + 1 < column_count) {
        cells[column + 1].clear();
        return two_column_time(type) ? 2 : 1;
    }
    return 1;
}

int variant_row::set_text(int32_t column, const std::string& text, uint16_t type, uint32_t flags) {
    if (!accepts(column, type)) return 1;
    return put_text(column, text, type, flags, true, braced_record(text));
}

int variant_row::set_wide_text(int32_t column, const std::wstring& text, uint16_t type,
                               uint32_t flags) {
    if (!accepts(column, type)) return 1;
    // The quoting test looks at the wide text.
    return put_text(column, uni::to_utf8(text), type, flags, true, braced_record(text));
}

int variant_row::set_string(int32_t column, const std::string& text, uint32_t flags) {
    if (!accepts(column, cell_type::text)) return 1;
    return put_text(column, text, cell_type::text, flags, false, braced_record(text));
}

int variant_row::set_bytes(int32_t column, const std::vector<uint8_t>& data, uint16_t type,
                           uint32_t flags) {
    if (!accepts(column, type)) return 1;
    if (type == cell_type::text) {
        const std::string text(data.begin(), data.end());
        return put_text(column, text, type, flags, false, braced_record(text));
    }
    qe_variant_lite& cell = cells[column];
    cell.clear();
    cell.bytes = data;
    cell.type = type;
    cell.flags = flags | default_flags;
    return 1;
}

int variant_row::set_buffer(int32_t column, const uint8_t* data, int32_t length, uint16_t type,
                            uint32_t flags) {
    if (!data || length <= 0) return 1;
    return set_bytes(column, std::vector<uint8_t>(data, data + length), type, flags);
}

int variant_row::set_stream_text(int32_t column, const std::ostringstream& stream, uint16_t type,
                                 uint32_t flags) {
    if (!accepts(column, type)) return 1;
    qe_variant_lite& cell = cells[column];
    cell.clear();
    const uint32_t f = flags | default_flags;
    switch (type) {
    case 1: case 2: case 4: case 8: case 12: case 13: case 15: case 16: case 17: case 18:
    case 21: case 22: case 23: case 24: case 25: case 26: {
        uint64_t v = 0;
        parse_u64_text(stream.str(), v);
        cell.value = v;
        cell.type = type;
        cell.flags = f;
        return 1;
    }
    case 11: case 30: {
        const std::string text = stream.str();
        return put_text(column, text, type, flags, true, braced_record(text));
    }
    default:
        return 0;
    }
}

namespace {

// Time type code behind a one-column time cell type; 0 for the others.
uint32_t one_column_time_code(uint16_t type) {
    switch (type) {
    case 13: return qe::time_type::filetime;
    case 16: return qe::time_type::unix_seconds;
    case 18: return qe::time_type::chrome;
    case 20: return qe::time_type::firefox3;
    case 22: return qe::time_type::safari;
    default: return 0;
    }
}

}  // namespace

int variant_row::set_time_text(int32_t column, uint64_t stamp, uint16_t type, uint32_t flags,
                               const time_format_descriptor* descriptor) {
    if (!accepts(column, type)) return 1;
    qe_variant_lite& cell = cells[column];
    cell.clear();
    if (two_column_time(type)) return -1;
    cell.value = stamp;
    cell.type = type;
    cell.flags = 0;
    const uint32_t code = one_column_time_code(type);
    if (code == 0) return -1;
    const qe::time t(stamp, code);
    if (!t.valid()) return 1;
    std::string date, time;
    if (descriptor)
        format_time_with_descriptor(date, time, t, *descriptor);
    else
        format_date_time_ms(date, time, t, false);
    std::string text = date + " " + time;
    if ((flags | default_flags) & cell_flag::quote) text = '"' + text + '"';
    cell.text = std::move(text);
    cell.type = cell_type::text;
    return 1;
}

int variant_row::set_from_template(int32_t column, const std::string& text,
                                   const std::vector<qe_variant_lite>& templates,
                                   const time_format_descriptor* descriptor, text_converter first,
                                   text_converter second) {
    if (!valid || column < 0 || static_cast<uint32_t>(column) >= column_count ||
        templates.size() < static_cast<size_t>(column) + 1)
        return -1;
    qe_variant_lite& cell = cells[column];
    cell = templates[column];
    cell.bytes.clear();
    cell.values.clear();
    cell.value = 0;
    cell.text = text;
    if (cell.type > cell_type::last) return -1;
    switch (cell.type) {
    case 13: case 16: case 18: case 20: case 22: {
        const uint32_t code = one_column_time_code(cell.type);
        qe::time t;
        bool render = false;
        if (cell.flags & cell_flag::safari_double) {
            double d = 0;
            if (!text.empty()) parse_double(text.c_str(), d);
            t = qe::time(d, code);
            render = d < 0 || t.valid();
        } else {
            uint64_t v = 0;
            parse_u64_text(text, v);
            t = qe::time(v, code);
            render = t.valid();
        }
        // A missing descriptor renders nothing rather than reading through null.
        if (render && descriptor) {
            std::string date, time;
            format_time_with_descriptor(date, time, t, *descriptor);
            if (!date.empty()) {
                std::string joined = text + ": " + date + " " + time;
                if (cell.flags & cell_flag::quote) joined = '"' + joined + '"';
                cell.text = std::move(joined);
            }
        }
        return 1;
    }
    case 27:
        if (text.size() == 16) cell.text = guid_to_string(text.data());
        return 1;
    case 28: case 29:
        cell.text = hex_list_text(std::vector<uint8_t>(text.begin(), text.end()), " ");
        return 1;
    case 11:
        if ((cell.flags & cell_flag::convert_first) && first)
            first(cell.text, text);
        else if ((cell.flags & cell_flag::convert_second) && second)
            second(cell.text, text);
        return 1;
    default:
        return 1;
    }
}

// ---- header lines ------------------------------------------------------------

namespace {

// Low 32 bits of a header width, as a signed number.
int64_t header_width(const qe_variant_lite& h) { return static_cast<int32_t>(h.width & 0xFFFFFFFF); }

void pad(std::string& line, int64_t n) {
    if (n > 0) line.append(static_cast<size_t>(n), ' ');
}

// s in a field of width characters, blank filled; a longer s is written whole.
void put_field(std::string& line, std::string_view s, int64_t width, bool right) {
    const int64_t fill = width - static_cast<int64_t>(s.size());
    if (right) pad(line, fill);
    line += s;
    if (!right) pad(line, fill);
}

// "date time" in a field of width characters, as put_field would lay out
// the joined text, without joining it first.
void put_date_time(std::string& line, std::string_view date, std::string_view time, int64_t width, bool right) {
    const int64_t fill = width - static_cast<int64_t>(date.size() + 1 + time.size());
    if (right) pad(line, fill);
    line += date;
    line += ' ';
    line += time;
    if (!right) pad(line, fill);
}

// line[from, to) is one cell of a delimited line: put it in double quotes
// when a reader would split it or take it for a quoted cell.
void seal_cell(std::string& line, size_t from, size_t to, const std::string& delimiter) {
    const std::string_view cell(line.data() + from, to - from);
    if (!csv_cell_needs_quotes(cell, delimiter)) return;
    std::string quoted;
    append_csv_cell(quoted, cell, delimiter);
    line.replace(from, to - from, quoted);
}

void build_header_line(std::string& line, const std::vector<qe_variant_lite>& cells,
                       const std::string& delimiter, uint8_t blank_before_time,
                       uint8_t no_whitespace) {
    const size_t n = cells.size();
    const bool delimited = one_character(delimiter);
    for (size_t i = 0; i < n; ++i) {
        const qe_variant_lite& h = cells[i];
        const size_t from = line.size();
        if ((h.type == 13 || h.type == 18 || h.type == 24) && blank_before_time) line += ' ';
        const int64_t width = no_whitespace ? 0 : header_width(h);
        const int64_t len = static_cast<int64_t>(h.text.size());
        if ((h.flags & cell_flag::centre) && !no_whitespace && width > len) {
            const int64_t p = (width - len) / 2;
            pad(line, p);
            put_field(line, h.text, width - p, false);
        } else {
            put_field(line, h.text, width, false);
        }
        if (delimited) seal_cell(line, from, line.size(), delimiter);
        if (i + 1 < n) line += delimiter;
    }
    line += '\n';
}

}  // namespace

void write_header_row(std::ostream& out, cmd_params& options) {
    options.header_pending = 0;
    std::string line;
    build_header_line(line, options.header_cells, options.delimiter, options.blank_before_time,
                      options.no_whitespace);
    if (options.row_sink_on && options.row_sink) return;
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

void write_header_cells(std::ostream& out, const std::vector<qe_variant_lite>& cells,
                        const std::string& delimiter, uint8_t blank_before_time,
                        uint8_t no_whitespace) {
    std::string line;
    build_header_line(line, cells, delimiter, blank_before_time, no_whitespace);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

// ---- cell rendering ----------------------------------------------------------

namespace {

const char hex_digits[] = "0123456789abcdef";

std::string hex_text(uint64_t v) {
    char buf[16];
    int n = 0;
    do {
        buf[15 - n++] = hex_digits[v & 0xF];
        v >>= 4;
    } while (v);
    return std::string(buf + 16 - n, static_cast<size_t>(n));
}

std::string zero_filled(const std::string& digits, int64_t width) {
    if (width <= static_cast<int64_t>(digits.size())) return digits;
    return std::string(static_cast<size_t>(width) - digits.size(), '0') + digits;
}

// What one call of the writer needs of the option object and the row.
struct render_ctx {
    cmd_params& o;
    variant_row& row;
    std::string& line;
    // The texts of the stamp being rendered: in `texts` (joined: both with
    // their blank, at once), or for the stamps the fixed buffer does not
    // take, in the two stores (joined empty).
    std::string_view date, time, joined;
    filetime_texts& texts;
    std::string& date_store;
    std::string& time_store;
    const std::string_view blank;  // B: one blank, or nothing under no-whitespace

    // A delimited form (the CSV forms, and a table whose delimiter is one
    // character) must read back with its header's column count: every cell
    // that holds the delimiter is quoted whole, padding and prefixes included.
    const bool delimited;
    size_t cell_start = 0;
    bool sealed = false;  // the cell carries its own quotes
    // With a one-byte delimiter and one line a row, the cells are sealed
    // when the line is whole (seal_open_cells): one look over the line clears
    // the common row, whose cells hold neither line ends nor the delimiter.
    const bool deferred;
    std::vector<std::pair<size_t, size_t>>& open_cells;  // [from, to) of each cell left to seal
    size_t delimiters = 0;  // delimiters put between the cells so far

    render_ctx(cmd_params& opts, variant_row& r, std::string& l, filetime_texts& ft, std::string& d, std::string& t,
               std::vector<std::pair<size_t, size_t>>& cells)
        : o(opts), row(r), line(l), texts(ft), date_store(d), time_store(t), blank(opts.no_whitespace ? "" : " "),
          delimited(o.csv || o.csvl2t || o.csvgen || (one_character(o.delimiter) && !o.multiline && !o.bodyfile)),
          deferred(delimited && o.delimiter.size() == 1 && !o.multiline), open_cells(cells) {
        open_cells.clear();
    }

    // The run's descriptor without fraction digits, made when a cell first
    // asks for it.
    const time_format_descriptor& whole_seconds() {
        if (!whole_ready) {
            whole = o.format_descriptor;
            // An unconfigured descriptor renders the default patterns; make
            // that explicit so clearing its fraction digits gives whole seconds.
            if (whole.flags == 0) parse_date_format(&whole, default_date_format, default_time_format, false);
            whole.set_fraction_digits(0);
            whole_ready = true;
        }
        return whole;
    }

    // Column width of header cell c; a column without a header cell has none.
    int64_t raw_width(int32_t c) const {
        if (c < 0 || static_cast<size_t>(c) >= o.header_cells.size()) return 0;
        return header_width(o.header_cells[static_cast<size_t>(c)]);
    }
    // The width fields use: none under no-whitespace.
    int64_t width(int32_t c) const { return o.no_whitespace ? 0 : raw_width(c); }

    void begin_cell() {
        cell_start = line.size();
        sealed = false;
    }
    void end_cell() {
        if (!delimited || sealed) return;
        if (deferred)
            open_cells.emplace_back(cell_start, line.size());
        else
            seal_cell(line, cell_start, line.size(), o.delimiter);
    }
    void put_delimiter() {
        line += o.delimiter;
        ++delimiters;
    }
    // A cell that fills two columns closes its first one.
    void next_column() {
        end_cell();
        put_delimiter();
        begin_cell();
    }
    // Seals the cells end_cell left open, the last first so that the places
    // of the others stay. A line whose only line ends and delimiters are
    // those put between its cells has none inside them: only a cell that
    // begins with a double quote is looked at again.
    void seal_open_cells() {
        if (open_cells.empty()) return;
        const char d = o.delimiter[0];
        const char* const begin = line.data();
        const char* const end = begin + line.size();
        bool plain = !std::memchr(begin, '\n', line.size()) && !std::memchr(begin, '\r', line.size());
        size_t found = 0;
        for (const char* p = begin; plain && (p = static_cast<const char*>(std::memchr(p, d, size_t(end - p)))); ++p)
            plain = ++found <= delimiters;
        for (size_t i = open_cells.size(); i-- > 0;) {
            const auto [from, to] = open_cells[i];
            if (!plain || (from < to && line[from] == '"')) seal_cell(line, from, to, o.delimiter);
        }
        open_cells.clear();
    }

private:
    time_format_descriptor whole{};
    bool whole_ready = false;
};

bool is_unix_type(uint16_t type) { return type == 15 || type == 16 || type == 25 || type == 26; }

uint32_t time_code_of(uint16_t type) {
    switch (type) {
    case 12: case 13: case 23: case 24: return qe::time_type::filetime;
    case 15: case 16: case 25: case 26: return qe::time_type::unix_seconds;
    case 17: case 18: return qe::time_type::chrome;
    case 19: case 20: return qe::time_type::firefox3;
    case 21: case 22: return qe::time_type::safari;
    default: return 0;
    }
}

// Date and time texts of one stamp of a time cell into r.date and r.time;
// B and B when invalid.
void stamp_texts(render_ctx& r, const qe_variant_lite& cell, uint64_t stamp, bool as_double) {
    const uint32_t code = time_code_of(cell.type);
    const bool whole = (cell.flags & cell_flag::whole_seconds) || is_unix_type(cell.type);
    const time_format_descriptor& descriptor = whole ? r.whole_seconds() : r.o.format_descriptor;
    if (code == qe::time_type::filetime) {
        // Nearly every stamp of a report: rendered without a qe::time.
        const int done = render_filetime_texts(r.texts, stamp, descriptor);
        if (done >= 0) {
            r.date = done ? r.texts.date_text() : r.blank;
            r.time = done ? r.texts.time_text() : r.blank;
            r.joined = done ? r.texts.joined() : std::string_view();
            return;
        }
    }
    r.joined = std::string_view();
    std::string& date = r.date_store;
    std::string& time = r.time_store;
    qe::time t;
    bool render;
    if (code == qe::time_type::safari && as_double) {
        double d;
        static_assert(sizeof d == sizeof stamp);
        std::memcpy(&d, &stamp, sizeof d);
        t = qe::time(d, code);
        render = t.valid() || d < 0;
    } else if (code == qe::time_type::filetime && descriptor.flags != 0) {
        // A descriptor renders the UTC fields alone: the local ones (a zone
        // lookup for every stamp) are not worked out.
        t.set_filetime(stamp, false);
        render = t.valid();
    } else {
        t = qe::time(stamp, code);
        render = t.valid();
    }
    if (render) {
        format_time_with_descriptor(date, time, t, descriptor);
    } else {
        date = r.blank;
        time = r.blank;
    }
    r.date = date;
    r.time = time;
}

void render_number(render_ctx& r, qe_variant_lite& cell, int32_t c, int64_t prefix) {
    const int64_t w = r.width(c);
    const uint32_t f = cell.flags;
    std::string& line = r.line;
    if ((f & cell_flag::zero_blank) && cell.value == 0) {
        put_field(line, r.blank, w >= prefix ? w - prefix : 0, true);
        cell.clear();
        cell.type = cell_type::text;
        return;
    }
    if (f & cell_flag::bare_hex) {
        put_field(line, hex_text(cell.value), w >= prefix ? w - prefix : 0, true);
        return;
    }
    if (f & cell_flag::hex) {
        line += "0x";
        line += zero_filled(hex_text(cell.value), w >= prefix + 2 ? w - prefix - 2 : 0);
        return;
    }
    const bool bracketed = (f & cell_flag::hex_and_decimal) != 0;
    if (bracketed || (r.o.hexadecimal && !(f & cell_flag::decimal))) {
        int64_t digits;
        if (w >= prefix + 2) {
            digits = w - prefix - 2;
        } else {
            switch (cell.type) {
            case 1: digits = 2; break;
            case 2: digits = 4; break;
            case 4: case 8: digits = 8; break;
            default: digits = 0; break;
            }
        }
        line += "0x";
        line += zero_filled(hex_text(cell.value), digits);
        if (bracketed) {
            line += " [";
            line += std::to_string(cell.value);
            line += ']';
        }
        return;
    }
    put_field(line, std::to_string(cell.value), w > prefix ? w - prefix : 0, true);
}

void render_text(render_ctx& r, qe_variant_lite& cell, int32_t c, int64_t prefix) {
    const int64_t w = r.width(c);
    const int64_t field = w >= prefix ? w - prefix : 0;
    const bool right = (cell.flags & cell_flag::right_align) != 0;
    if (r.o.scrub_char) replace_chars(cell.text, r.o.scrub_char, r.o.scrub_replacement, false);
    // Every form: a control byte of a name would drive the examiner's terminal.
    show_line_endings(cell.text);
    if (r.delimited) {
        const bool wrapped = (cell.flags & cell_flag::quote) && cell.text.size() >= 2 && cell.text.front() == '"' &&
                             cell.text.back() == '"';
        if (wrapped) {
            double_inner_quotes(cell.text);
            r.sealed = true;
        }
    }
    const int64_t len = static_cast<int64_t>(cell.text.size());
    if ((cell.flags & cell_flag::cut_text) && cell.text.size() > cell.text_limit) {
        put_field(r.line, cell.text.substr(0, uni::utf8_cut_length(cell.text, cell.text_limit)), field, right);
    } else if ((cell.flags & cell_flag::centre) && !r.o.no_whitespace && w > prefix + len) {
        const int64_t p = (w - prefix - len) / 2;
        pad(r.line, p);
        put_field(r.line, cell.text, w - prefix - p, right);
    } else {
        put_field(r.line, cell.text, field, right);
    }
}

void render_bytes(render_ctx& r, const qe_variant_lite& cell, int32_t c, bool spaced) {
    const bool right = (cell.flags & cell_flag::right_align) != 0;
    if (cell.bytes.empty()) {
        put_field(r.line, r.blank, r.width(c), right);
        return;
    }
    const int64_t full = r.raw_width(c);
    const int64_t limit = spaced ? (full == 0 ? 16 : full / 3 - 2) : -1;
    std::string s;
    s.reserve(cell.bytes.size() * 3);
    for (size_t i = 0; i < cell.bytes.size(); ++i) {
        if (spaced && i) s += ' ';
        s += hex_digits[cell.bytes[i] >> 4];
        s += hex_digits[cell.bytes[i] & 0xF];
        if (limit >= 0 && static_cast<int64_t>(i) == limit && i + 1 < cell.bytes.size()) {
            s += " ...";
            break;
        }
    }
    put_field(r.line, s, r.width(c), right);
}

// One-stamp time cells of the types that format_variant_cell handles, and
// the unix-seconds types that the row writer handles itself.
void render_time(render_ctx& r, int32_t& c) {
    qe_variant_lite& cell = r.row.cells[static_cast<size_t>(c)];
    const uint16_t type = cell.type;
    const bool right = (cell.flags & cell_flag::right_align) != 0;
    const bool bbt = r.o.blank_before_time != 0;
    const int32_t n = static_cast<int32_t>(r.row.column_count);
    const bool as_double = (cell.flags & cell_flag::safari_double) != 0;

    if (cell.flags == cell_flag::list && !cell.values.empty() && !is_unix_type(type)) {
        if (two_column_time(type)) return;  // the list form leaves both columns empty
        std::string joined;
        for (size_t i = 0; i < cell.values.size(); ++i) {
            stamp_texts(r, cell, cell.values[i], false);
            if (i) joined += "; ";
            joined += r.date;
            joined += ' ';
            joined += r.time;
        }
        if (bbt) r.line += ' ';
        put_field(r.line, joined, r.width(c), right);
        return;
    }

    stamp_texts(r, cell, cell.value, as_double);
    const std::string_view date = r.date;
    const std::string_view time = r.time;
    switch (type) {
    case 12: case 15: case 17: case 19: case 21:
        put_field(r.line, date, r.width(c), right);
        r.next_column();
        ++c;
        if (c < n) {
            if (bbt) r.line += ' ';
            put_field(r.line, time, r.width(c), right);
        }
        return;
    case 13: case 18: case 20: case 22: {
        int64_t w = 0;
        if (!r.o.no_whitespace) {
            if (bbt) r.line += ' ';
            w = r.width(c);
        }
        if (!r.joined.empty())
            put_field(r.line, r.joined, w, right);
        else
            put_date_time(r.line, date, time, w, right);
        return;
    }
    case 16:
        if (bbt) r.line += ' ';
        put_date_time(r.line, date, time, r.width(c), right);
        return;
    case 23: case 25:
        put_field(r.line, date, r.width(c), right);
        r.next_column();
        return;
    case 24: case 26:
        if (bbt) r.line += ' ';
        put_field(r.line, time, r.width(c), right);
        return;
    default:
        return;
    }
}

void render_cell(render_ctx& r, int32_t& c, int64_t prefix) {
    qe_variant_lite& cell = r.row.cells[static_cast<size_t>(c)];
    const bool right = (cell.flags & cell_flag::right_align) != 0;
    switch (cell.type) {
    case 1: case 2: case 3: case 4: case 8:
        render_number(r, cell, c, prefix);
        return;
    case 11:
        render_text(r, cell, c, prefix);
        return;
    case 14: {
        if (r.o.blank_before_time) r.line += ' ';
        std::string s;
        if (!r.o.hexadecimal && cell.flags != cell_flag::hex)
            s = std::to_string(cell.value);
        else
            s = "0x" + zero_filled(hex_text(cell.value), 16);
        put_field(r.line, s, r.width(c), false);
        return;
    }
    case 12: case 13: case 15: case 16: case 17: case 18: case 19: case 20: case 21: case 22:
    case 23: case 24: case 25: case 26:
        render_time(r, c);
        return;
    case 27:
        put_field(r.line, cell.bytes.size() >= 16 ? guid_to_string(cell.bytes.data()) : r.blank,
                  r.width(c), right);
        return;
    case 28:
        render_bytes(r, cell, c, true);
        return;
    case 29:
        render_bytes(r, cell, c, false);
        return;
    case 30:
        r.line += cell.text;  // laid out by its caller, quotes and all
        r.sealed = true;
        return;
    default:
        return;  // 0, 5-7, 9, 10, 31 and anything else: nothing
    }
}

// Multi-line form: titles get a colon and one common width, once per run.
void prepare_multiline_titles(cmd_params& o) {
    size_t longest = 0;
    for (auto& h : o.header_cells) {
        if (h.type == cell_type::last) continue;
        h.text += ':';
        if (h.text.size() > longest) longest = h.text.size();
    }
    for (auto& h : o.header_cells)
        if (h.type != cell_type::last) h.width = longest + 1;
}

}  // namespace

void format_variant_cell(std::ostringstream& line, int32_t& column, variant_row& row,
                         cmd_params& options) {
    if (!row.valid || column < 0 || static_cast<uint32_t>(column) >= row.column_count) return;
    const uint16_t type = row.cells[static_cast<size_t>(column)].type;
    if (!(type == 12 || type == 13 || (type >= 17 && type <= 24))) return;
    std::string text, date, time;
    filetime_texts texts;
    std::vector<std::pair<size_t, size_t>> cells;
    render_ctx r(options, row, text, texts, date, time, cells);
    render_time(r, column);
    r.seal_open_cells();
    line << text;
}

void write_variant_row(std::ostream& out, variant_row& row, cmd_params& options) {
    out.setf(std::ios_base::dec, std::ios_base::basefield);
    out.setf(std::ios_base::left, std::ios_base::adjustfield);
    out.fill(' ');
    if (options.header_pending) {
        if (!options.multiline) {
            write_header_row(out, options);
        } else {
            options.header_pending = 0;
            prepare_multiline_titles(options);
        }
    }
    if (!row.valid) return;

    // One run, one thread: reuse the storage.
    static std::string line, date, time;
    static filetime_texts texts;
    static std::vector<std::pair<size_t, size_t>> cells;
    line.clear();
    render_ctx r(options, row, line, texts, date, time, cells);
    const int32_t n = static_cast<int32_t>(std::min<size_t>(row.column_count, row.cells.size()));
    const size_t headers = options.header_cells.size();
    for (int32_t c = 0; c < n; ++c) {
        if (options.multiline && static_cast<size_t>(c) < headers &&
            options.header_cells[static_cast<size_t>(c)].type != cell_type::raw_text) {
            const qe_variant_lite& h = options.header_cells[static_cast<size_t>(c)];
            put_field(line, h.text, header_width(h), false);
        }
        const uint32_t f = row.cells[static_cast<size_t>(c)].flags;
        r.begin_cell();
        int64_t prefix = 0;
        if (f & cell_flag::arrow) {
            line += "->";
            prefix += 2;
        }
        if (f & cell_flag::blank_before) {
            line += ' ';
            prefix += 1;
        }
        render_cell(r, c, prefix);
        r.end_cell();
        if (options.multiline) {
            const bool raw = c < n && row.cells[static_cast<size_t>(c)].type == cell_type::raw_text;
            if (!raw) line += '\n';
        } else if (c + 1 < n) {
            r.put_delimiter();
        }
    }
    r.seal_open_cells();
    if (options.row_end) line += '\n';
    if (options.row_sink_on && options.row_sink) return;
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

void write_variant_rows(std::ostream& out, std::vector<variant_row>& rows, cmd_params& options) {
    for (auto& row : rows)
        if (row.valid == 1) write_variant_row(out, row, options);
}

void write_variant_row_multiline(std::ostream& out, variant_row& row, cmd_params& options) {
    options.multiline = 1;
    options.no_whitespace = 1;
    options.scrub_char = 0;
    options.scrub_replacement = 0;
    options.row_end = 0;
    write_variant_row(out, row, options);
}

// ---- rows of one shape ---------------------------------------------------------

namespace {

// What one look at a text cell finds.
enum class text_kind {
    plain,      // printable ASCII, neither the scrub byte nor the delimiter
    delimiter,  // the same, but the delimiter is there
    other,      // a control, a byte above 0x7E or the scrub byte: the full treatment
};

// x's zero bytes, exactly where any (the borrow only flags bytes above a
// true zero byte): whether x has one is exact.
inline uint64_t zero_bytes(uint64_t x) {
    constexpr uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    return (x - ones) & ~x & high;
}

// The bytes of 8 at p that are below 0x20, 0x80 and above, 0x7F or the
// scrub byte (spread over a word: s), and those that are the delimiter (d).
// A borrow only flags bytes above the one it comes from: the low bytes of
// the two masks are exact on their own.
inline void look_at_word(const char* p, uint64_t s, uint64_t d, uint64_t& bad, uint64_t& found) {
    constexpr uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    uint64_t w = 0;
    std::memcpy(&w, p, 8);
    bad = ((w - 0x20 * ones) & ~w & high) | (w & high) | zero_bytes(w ^ (0x7F * ones)) | zero_bytes(w ^ s);
    found = zero_bytes(w ^ d);
}

text_kind look_at_text(std::string_view text, char scrub, char delimiter) {
    const char* p = text.data();
    const size_t n = text.size();
    constexpr uint64_t ones = 0x0101010101010101ull;
    const uint64_t s = ones * static_cast<unsigned char>(scrub);
    const uint64_t d = ones * static_cast<unsigned char>(delimiter);
    uint64_t bad = 0, found = 0;
    if (n < 8) {
        // The text in the low bytes of a word, the rest masked off.
        char word[8] = {};
        if (n) std::memcpy(word, p, n);
        look_at_word(word, s, d, bad, found);
        const uint64_t keep = n ? ~0ull >> (64 - 8 * n) : 0;
        bad &= keep;
        found &= keep;
    } else {
        size_t i = 0;
#if defined(__SSE2__)
        // Sixteen bytes a step; compared as signed bytes, 0x80 and above
        // are below 0x20 too. The last step overlaps the one before it.
        if (n >= 16) {
            const __m128i low = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7F);
            const __m128i sv = _mm_set1_epi8(scrub), dv = _mm_set1_epi8(delimiter);
            int any_bad = 0, any_found = 0;
            for (size_t at = 0;; at += 16) {
                if (at + 16 > n) at = n - 16;
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
                any_bad |= _mm_movemask_epi8(
                    _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, low), _mm_cmpeq_epi8(v, del)), _mm_cmpeq_epi8(v, sv)));
                any_found |= _mm_movemask_epi8(_mm_cmpeq_epi8(v, dv));
                if (at + 16 >= n) break;
            }
            if (any_bad) return text_kind::other;
            return any_found ? text_kind::delimiter : text_kind::plain;
        }
#endif
        // Eight bytes a step, the last step overlapping the one before it.
        for (;; i += 8) {
            if (i + 8 > n) i = n - 8;
            uint64_t b = 0, f = 0;
            look_at_word(p + i, s, d, b, f);
            bad |= b;
            found |= f;
            if (i + 8 >= n) break;
        }
    }
    if (bad) return text_kind::other;
    return found ? text_kind::delimiter : text_kind::plain;
}

// Whether the texts render_filetime_texts makes by these descriptor flags,
// with the blank before them and their padding, can hold byte d: digits,
// blanks, colons, the fraction's dot, the date separator, the comma and the
// month abbreviations' letters of the patterns that have them.
bool stamp_may_hold(char d, uint32_t flags) {
    const unsigned char c = static_cast<unsigned char>(d);
    if (c >= 0x80) return false;
    if (std::isdigit(c) || d == ' ' || d == ':' || d == '.' || d == '\0') return true;
    if (std::isalpha(c)) return (flags & tfd::month_abbrev) != 0;
    const char sep = static_cast<char>(flags & tfd::separator_mask);
    if (d == (sep ? sep : '/')) return true;
    return d == ',' && (flags & tfd::comma) != 0;
}

}  // namespace

struct plain_row_writer::state {
    cmd_params& o;
    variant_row empty_row;
    std::string unused_line, date_store, time_store, marked, quoted;
    filetime_texts shared_texts;
    std::vector<std::pair<size_t, size_t>> open_cells;
    render_ctx r;
    // Per column: the width its fields take and its own stamp texts (so that
    // the date text of a day is made once per column, not once per stamp).
    std::vector<int64_t> widths;
    std::vector<filetime_texts> texts;
    // Per column, the stamps [from, from + span) that give the texts there
    // now (the fraction shows whole units of `span` ticks) and what
    // render_filetime_texts answered for them; span 0 for none.
    struct stamp_span {
        uint64_t from = 0, span = 0;
        uint32_t flags = 0;
        int done = 0;
    };
    std::vector<stamp_span> spans;
    qe_variant_lite stamp_cell;
    int32_t n = 0;
    int32_t next = 0;  // the next column to lay out
    bool valid = false;
    // A delimited line with a one-byte delimiter that padding never holds:
    // a cell needs quotes only for what its own text holds, which the look
    // at a text finds and a fixed-buffer stamp never holds (stamps_plain).
    bool quick = false;
    bool stamps_plain = false;
    char delimiter = 0;
    std::string_view between;  // the delimiter
    // The line: a buffer of its own, written by pointer.
    std::unique_ptr<char[]> buf;
    size_t size = 0, cap = 0;
    size_t row_start = 0;  // rows before it wait in the buffer to be written

    explicit state(cmd_params& options)
        : o(options), r(options, empty_row, unused_line, shared_texts, date_store, time_store, open_cells),
          between(options.delimiter) {
        const size_t count = o.header_cells.size();
        valid = count >= 1 && count <= 255;
        n = valid ? static_cast<int32_t>(count) : 0;
        widths.resize(static_cast<size_t>(n));
        for (int32_t c = 0; c < n; ++c) widths[static_cast<size_t>(c)] = r.width(c);
        texts.resize(static_cast<size_t>(n));
        spans.resize(static_cast<size_t>(n));
        stamp_cell.type = cell_type::filetime;
        stamp_cell.flags = 0;
        if (o.delimiter.size() == 1) delimiter = o.delimiter[0];
        quick = r.delimited && o.delimiter.size() == 1 && delimiter != ' ' && delimiter != '"';
        stamps_plain = quick && !stamp_may_hold(delimiter, o.format_descriptor.flags);
        grow(1024);
    }

    void grow(size_t need) {
        const size_t c = std::max(need, cap * 2);
        std::unique_ptr<char[]> b(new char[c]);
        if (size) std::memcpy(b.get(), buf.get(), size);
        buf = std::move(b);
        cap = c;
    }
    char* room(size_t k) {
        if (cap - size < k) grow(size + k);
        return buf.get() + size;
    }
    void put(std::string_view s) {
        char* p = room(s.size());
        std::memcpy(p, s.data(), s.size());
        size += s.size();
    }
    void put(char c) {
        *room(1) = c;
        ++size;
    }
    // Blanks up to a field of width w from `from` on (put_field's left form);
    // a short fill as one fixed store of 16 blanks, past the end when longer
    // than the fill (the buffer keeps room for it).
    void fill_to(size_t from, int64_t w) {
        const size_t used = size - from;
        if (w <= static_cast<int64_t>(used)) return;
        const size_t fill = static_cast<size_t>(w) - used;
        char* p = room(fill + 16);
        if (fill <= 16)
            std::memcpy(p, "                ", 16);
        else
            std::memset(p, ' ', fill);
        size += fill;
    }
    void put_left(std::string_view s, int64_t w) {
        const size_t from = size;
        put(s);
        fill_to(from, w);
    }
    void put_delimiter() {
        if (between.size() == 1)
            put(between[0]);
        else
            put(between);
    }

    // The cell from `from` to the end: quoted as the row writer would, when
    // it may hold what a reader would split or take for quotes.
    void close_cell(size_t from, bool may_need_quotes) {
        if (!r.delimited || !(may_need_quotes || !quick)) return;
        const std::string_view cell(buf.get() + from, size - from);
        if (!csv_cell_needs_quotes(cell, o.delimiter)) return;
        quoted.clear();
        append_csv_cell(quoted, cell, o.delimiter);
        size = from;
        put(quoted);
    }
    // The empty text cells up to column c, and the delimiter before c.
    void reach(int32_t c) {
        if (next < c) put_empty_cells(c);
        if (c > 0) put_delimiter();
        next = c + 1;
    }
    void put_empty_cells(int32_t c) {
        for (; next < c; ++next) {
            if (next > 0) put_delimiter();
            const size_t from = size;
            fill_to(from, widths[static_cast<size_t>(next)]);
            close_cell(from, false);
        }
    }
    void flush(std::ostream& out) {
        if (size) out.write(buf.get(), static_cast<std::streamsize>(size));
        size = 0;
    }
    bool takes(int32_t c) const { return valid && c >= next && c < n; }
};

plain_row_writer::plain_row_writer(cmd_params& options) : s(std::make_unique<state>(options)) {}

plain_row_writer::~plain_row_writer() = default;

bool plain_row_writer::usable() const { return !s->o.multiline; }

void plain_row_writer::stamp(int32_t column, uint64_t filetime) {
    state& st = *s;
    if (!st.takes(column)) return;
    st.reach(column);
    const size_t from = st.size;
    filetime_texts& texts = st.texts[static_cast<size_t>(column)];
    // Stamps of one report come in runs of one millisecond (or whatever the
    // fraction shows): the texts of the column's last stamp serve again.
    state::stamp_span& span = st.spans[static_cast<size_t>(column)];
    const time_format_descriptor& d = st.o.format_descriptor;
    int done;
    if (filetime - span.from < span.span && span.flags == d.flags) {
        done = span.done;
    } else {
        done = render_filetime_texts(texts, filetime, d);
        // Every bound render_filetime_texts draws (a day, 1900, 3001, the
        // first second of 1970) falls on a whole second, and stamps on
        // either side of bit 63 are all past 3000.
        static const uint64_t units[] = {10000000, 1000000, 100000, 10000, 1000, 100, 10, 1};
        const uint32_t digits = d.fraction_digits();
        span.span = done >= 0 ? units[digits < 7 ? digits : 7] : 0;
        span.from = filetime - filetime % (span.span ? span.span : 1);
        span.flags = d.flags;
        span.done = done;
    }
    std::string_view joined, date, time;
    if (done > 0) {
        joined = texts.joined();
    } else if (done == 0) {
        date = time = st.r.blank;
    } else {
        stamp_texts(st.r, st.stamp_cell, filetime, false);
        joined = st.r.joined;
        date = st.r.date;
        time = st.r.time;
    }
    int64_t w = 0;
    if (!st.o.no_whitespace) {
        if (st.o.blank_before_time) st.put(' ');
        w = st.widths[static_cast<size_t>(column)];
    }
    const size_t start = st.size;
    if (done > 0 && joined.size() <= 32) {
        // The fixed buffer's text as one copy of 32 bytes (it holds 48).
        static_assert(sizeof texts.text >= 32);
        std::memcpy(st.room(32), texts.text, 32);
        st.size += joined.size();
    } else if (!joined.empty()) {
        st.put(joined);
    } else {
        st.put(date);
        st.put(' ');
        st.put(time);
    }
    st.fill_to(start, w);
    st.close_cell(from, done < 0 || !st.stamps_plain);
}

void plain_row_writer::text(int32_t column, std::string_view text) {
    state& st = *s;
    if (!st.takes(column)) return;
    st.reach(column);
    const size_t from = st.size;
    const int64_t w = st.widths[static_cast<size_t>(column)];
    const text_kind kind = look_at_text(text, st.o.scrub_char, st.delimiter);
    if (kind == text_kind::other) {
        std::string& t = st.marked;
        t.assign(text);
        if (st.o.scrub_char) replace_chars(t, st.o.scrub_char, st.o.scrub_replacement, false);
        show_line_endings(t);
        st.put_left(t, w);
        st.close_cell(from, true);
        return;
    }
    st.put_left(text, w);
    st.close_cell(from, kind == text_kind::delimiter || (!text.empty() && text[0] == '"'));
}

void plain_row_writer::end_row(std::ostream& out) {
    state& st = *s;
    out.setf(std::ios_base::dec, std::ios_base::basefield);
    out.setf(std::ios_base::left, std::ios_base::adjustfield);
    out.fill(' ');
    if (st.o.header_pending) {
        // The rows before come first; this row's cells stay where they are.
        const std::string row(st.buf.get() + st.row_start, st.size - st.row_start);
        st.size = st.row_start;
        st.flush(out);
        write_header_row(out, st.o);
        st.put(row);
        st.row_start = 0;
    }
    if (st.valid) {
        if (st.next < st.n) {
            st.put_empty_cells(st.n - 1);
            if (st.n > 1) st.put_delimiter();
            const size_t from = st.size;
            st.fill_to(from, st.widths[static_cast<size_t>(st.n - 1)]);
            st.close_cell(from, false);
        }
        if (st.o.row_end) st.put('\n');
        if (st.o.row_sink_on && st.o.row_sink) st.size = st.row_start;
    }
    // A few rows a write: a write a row cost half as much as laying the row
    // out. Kept under 2 KiB, where the C library copies in a loop of its
    // own that costs a step a byte.
    if (st.size >= 1536) st.flush(out);
    st.row_start = st.size;
    st.next = 0;
}

void plain_row_writer::finish(std::ostream& out) {
    s->flush(out);
    s->row_start = 0;
}
