#pragma once
// Report rows of typed cells and the writers that render them as a padded
// text table, delimited (CSV) lines or one title/value line per cell.
//
// Typical report:
//   if (opts.header_pending) {
//       opts.header_cells.emplace_back("deleted date [UTC]", 23);
//       ...
//       if (opts.no_whitespace) for (auto& h : opts.header_cells) h.width = 0;
//       write_header_row(out, opts);
//   }
//   variant_row row(opts.header_cells.size(), true);
//   row.set_u64(0, filetime, cell_type::filetime, 0);
//   row.set_text(5, "0x0400", cell_type::text, 0);
//   write_variant_row(out, row, opts);
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "util/cell/qe_variant_lite.h"

class cmd_params;
struct time_format_descriptor;

// Fills a cell's text from an input text; its result is not used.
using text_converter = void (*)(std::string& cell_text, const std::string& input);

class variant_row {
public:
    uint32_t valid = 0;
    uint32_t column_count = 0;
    std::vector<qe_variant_lite> cells;
    uint32_t default_flags = 0;

    // An invalid row.
    variant_row();
    // 1 to 255 columns; with text_cells every cell starts as an empty text cell.
    variant_row(uint32_t columns, uint8_t text_cells);
    variant_row(uint32_t columns, uint8_t text_cells, uint32_t default_flag_bits);

    void init(int32_t columns, uint8_t text_cells);
    void clear_cells();

    // Every setter ignores (returning 1; set_from_template -1) an invalid row,
    // a column outside the row (reports pass -1 for an unregistered column) and
    // a type above 31. The row's default flags are OR-ed into the given flags.

    // 2 when a two-column time type also emptied the next cell, else 1.
    int set_u64(int32_t column, uint64_t value, uint16_t type, uint32_t flags);
    // Truncated to an integer; Safari types 21/22 become FILETIME cells 12/13.
    int set_double(int32_t column, double value, uint16_t type, uint32_t flags);
    int set_u64_list(int32_t column, const std::set<uint64_t>& values, uint16_t type, uint32_t flags);
    // Flag 0x8000 quotes the text; flags exactly 0x10000 make CR/LF visible.
    int set_text(int32_t column, const std::string& text, uint16_t type, uint32_t flags);
    int set_wide_text(int32_t column, const std::wstring& text, uint16_t type, uint32_t flags);
    int set_string(int32_t column, const std::string& text, uint32_t flags);
    // The emptied text of an accepted column's cell, now a text cell with
    // the row's default flags, to be filled in place (set_text without a
    // copy; neither quoted nor marked here); null for any other column.
    std::string* text_cell(int32_t column);
    int set_bytes(int32_t column, const std::vector<uint8_t>& data, uint16_t type, uint32_t flags);
    int set_buffer(int32_t column, const uint8_t* data, int32_t length, uint16_t type, uint32_t flags);
    // Numbers read from the stream's text for number and time types, the text
    // for types 11 and 30; 0 for other types.
    int set_stream_text(int32_t column, const std::ostringstream& stream, uint16_t type, uint32_t flags);
    // One-column time types only: the rendered date and time as a text cell.
    int set_time_text(int32_t column, uint64_t stamp, uint16_t type, uint32_t flags,
                      const time_format_descriptor* descriptor);
    int set_from_template(int32_t column, const std::string& text,
                          const std::vector<qe_variant_lite>& templates,
                          const time_format_descriptor* descriptor, text_converter first,
                          text_converter second);

private:
    bool accepts(int32_t column, uint16_t type) const;
    // The text cell of an accepted column: cleared, then quoted or made
    // line-end visible as the flags say. Answers 1.
    int put_text(int32_t column, const std::string& text, uint16_t type, uint32_t flags,
                 bool line_end_rule, bool braced);
};

// Values collected per row for a row sink.
struct generic_hdr {
    uint64_t numbers[5] = {0, 0, 0, 0, 0};
    std::string texts[2];
};

// Header line from the option object's header cells; clears header_pending.
void write_header_row(std::ostream& out, cmd_params& options);
// The same line from explicit arguments.
void write_header_cells(std::ostream& out, const std::vector<qe_variant_lite>& cells,
                        const std::string& delimiter, uint8_t blank_before_time,
                        uint8_t no_whitespace);

// Writes the pending header, then the row (which it may change: scrubbed
// texts, visible line ends, zero numbers turned blank). Write a row once.
void write_variant_row(std::ostream& out, variant_row& row, cmd_params& options);
// Renders the one-stamp time cell at column into line; advances column past a
// two-column cell.
void format_variant_cell(std::ostringstream& line, int32_t& column, variant_row& row,
                         cmd_params& options);
void write_variant_rows(std::ostream& out, std::vector<variant_row>& rows, cmd_params& options);
// Switches the option object to the one-value-per-line form for good.
void write_variant_row_multiline(std::ostream& out, variant_row& row, cmd_params& options);

// Many rows of one shape, one-stamp FILETIME cells (type 13) and text cells
// (type 11), all with flags 0, as write_variant_row writes such rows, byte
// for byte, but straight into one line: no cell storage, the layout decided
// once for the run, and a text of printable ASCII (nearly every one) copied
// and padded after one look. One cell per column at most, in column order; a
// column given none is an empty text cell. The row has a cell per header cell
// of the options as they are when the writer is made.
class plain_row_writer {
public:
    explicit plain_row_writer(cmd_params& options);
    ~plain_row_writer();
    plain_row_writer(const plain_row_writer&) = delete;
    plain_row_writer& operator=(const plain_row_writer&) = delete;

    // False for the one-value-a-line form: write that with variant_row.
    bool usable() const;
    // A column outside the row (-1: not registered) or before one already
    // given takes nothing.
    void stamp(int32_t column, uint64_t filetime);
    void text(int32_t column, std::string_view text);
    // Ends the row (the pending header goes before it); the next row starts
    // empty. Rows go out a few at a time: finish writes the rest.
    void end_row(std::ostream& out);
    void finish(std::ostream& out);

private:
    struct state;
    std::unique_ptr<state> s;
};
