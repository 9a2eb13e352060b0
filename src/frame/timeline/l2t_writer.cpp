/*
 * Renders timeline items as log2timeline CSV lines, one per distinct line of a MACB map. A context
 * holds the columns shared by the lines; it is reset, filled from the options, then given its
 * item's values. One writer builds the map from the context's stamps, the other takes a map
 * prepared by the caller, and both filter by time window and share the header and the row buffer.
 * The buffer writes the leading cells, the writer adds type, user and host, and the buffer
 * completes the line. Scrubbing changes the context's texts in place.
 */
#include "frame/timeline/l2t_writer.h"

#include <initializer_list>
#include <iomanip>
#include <sstream>

#include "frame/options/cmd_params.h"
#include "util/cell/line_ends.h"
#include "util/text/case_trim.h"
#include "util/text/number_text.h"
#include "util/text/replace_cut.h"

// Flags and year range are set before reset(), which passes this descriptor to the format parser
// and does not assign them itself.
log2timeline_context::log2timeline_context()
{
    descriptor = time_format_descriptor();
    descriptor.flags = 0;
    descriptor.lowest_year = 1900;
    descriptor.highest_year = 2600;
    reset();
}

// Also drops the options pointer and the row sink, so set_from_options has to come after a reset,
// not before it.
void log2timeline_context::reset()
{
    macb.clear();
    timezone = "UTC";
    source.clear();
    sourcetype.clear();
    type.clear();
    user.clear();
    host.clear();
    short_text.clear();
    desc.clear();
    version = 2;
    filename.clear();
    inode.clear();
    notes.clear();
    format = "-csvl2t";
    extra.clear();
    date_format = "yyyy-mm-dd";
    time_format = "hh:mm:ss.xxx";
    // Needs both format strings in place, as the descriptor is derived from them.
    parse_date_format(&descriptor, date_format, time_format, false);
    delimiter = ",";
    scrub_char = ',';
    scrub_replacement = ' ';
    lower_case_macb = blank_before_time = no_whitespace = hex_numbers = 0;
    compact_columns = cluster_info = header_bytes_on = extracted_file_on = 0;
    pair_datetime = has_md5 = has_sha1 = has_sha256 = 0;
    md5.clear();
    sha1.clear();
    sha256.clear();
    extended = 0;
    ref_count = 0;
    extension.clear();
    data_size = 0;
    own_seq = 0;
    parent_inode = 0;
    parent_seq = 0;
    clusters.clear();
    header_bytes.clear();
    strings_on = 0;
    extracted_file.clear();
    window_start = window_stop = 0;
    row_sink = nullptr;
    options = nullptr;
}

// The settings are copied, so later changes to the option object do not reach the context. The
// kept pointer is still used for two live flags, header_pending and row_end, so the object must
// outlive the writing. Null leaves the context as it was.
void log2timeline_context::set_from_options(cmd_params* o)
{
    if (!o) return;
    options = o;
    hex_numbers = o->hexadecimal;
    sourcetype = o->tool_id;
    format = o->program_name + " (brevint)";
    date_format = o->date_format;
    time_format = o->time_format;
    // Copied ready-made along with the two format strings; nothing is parsed again here, so the
    // three have to agree in the option object.
    descriptor = o->format_descriptor;
    no_whitespace = o->no_whitespace;
    // Derived as the opposite of no_whitespace, so a blank goes before the time unless whitespace
    // is turned off.
    blank_before_time = o->no_whitespace ? 0 : 1;
    user = o->user_name;
    host = o->host_name;
    delimiter = o->delimiter;
    scrub_char = o->scrub_char;
    scrub_replacement = o->scrub_replacement;
    pair_datetime = o->pair_datetime;
    row_sink = o->row_sink;
}

void log2timeline_context::set_extended_columns(uint32_t refs, uint64_t parent, uint32_t parent_sequence,
                                                uint32_t own_sequence, uint64_t size, const char* ext,
                                                const char* cluster_text)
{
    extended = 1;
    ref_count = refs;
    // A parent with all 48 low bits set and none above becomes inode 5 with sequence 0, whatever
    // parent_sequence holds. Other values are stored unchanged with their sequence.
    if (parent == 0xFFFFFFFFFFFFULL) {
        parent_inode = 5;
        parent_seq = 0;
    } else {
        parent_inode = parent;
        parent_seq = parent_sequence;
    }
    own_seq = own_sequence;
    data_size = size;
    // Null keeps the text from an earlier call, whereas an empty string clears it.
    if (ext) extension = ext;
    if (cluster_text) clusters = cluster_text;
}

// The number becomes text at once, so hex_numbers must be settled before this call; changing it
// later does not alter the stored inode.
void format_inode_text(log2timeline_context& ctx, uint64_t inode)
{
    ctx.inode = number_to_text(inode, ctx.hex_numbers != 0, 8);
}

// Gives 17 labels, or 16 when date and time are paired, and 8 more when extended. These counts and
// their order must match the cells the row functions write. The line end is left to the caller.
void write_l2t_header(std::ostream& out, const std::string& d, bool extended, bool paired)
{
    // A label that holds a one-character separator is quoted, as cells are.
    std::string h;
    if (paired) {
        append_csv_cell(h, "date/time", d);
        h += d;
    } else {
        append_csv_cell(h, "date", d);
        h += d;
        append_csv_cell(h, "time", d);
        h += d;
    }
    static const char* const kColumns[] = {"timezone", "MACB", "source", "sourcetype", "type", "user",
                                           "host", "short", "desc", "version", "filename", "inode",
                                           "notes", "format", "extra"};
    // The date and time labels already end with a separator, so the first label here takes none in
    // front.
    bool first = true;
    for (const char* c : kColumns) {
        if (!first) h += d;
        first = false;
        append_csv_cell(h, c, d);
    }
    if (extended) {
        static const char* const kExtended[] = {"ref count", "extension", "size data", "inode seqnum",
                                                "parent inode", "parent seqnum", "clusters", "header info"};
        // The last basic label has no separator behind it, so each extended label brings its own
        // in front.
        for (const char* c : kExtended) {
            h += d;
            append_csv_cell(h, c, d);
        }
    }
    out << h;
}

namespace {

// Clears the caller's flag and the option object's flag together, so another writer using the same
// options does not repeat the header.
void write_header_if_pending(bool& pending, std::ostream& out, log2timeline_context& ctx)
{
    if (!pending) return;
    pending = false;
    write_l2t_header(out, ctx.delimiter, ctx.extended != 0, ctx.pair_datetime != 0);
    out << std::endl;
    if (ctx.options) ctx.options->header_pending = 0;
}

bool in_window(const log2timeline_context& ctx, uint64_t stamp)
{
    // A start of 0 turns the filter off, even when a stop is set. Both ends are included: a window
    // of 100 to 200 keeps 200 and drops 201.
    return ctx.window_start == 0 || (ctx.window_start <= stamp && stamp <= ctx.window_stop);
}

// A text cell of a line: control bytes made visible and, where a CSV reader
// would split it or take it for a quoted cell, quoted. Most cells need
// neither and go out as they are, without a copy.
void put_cell(std::ostream& os, const std::string& text, const std::string& delimiter)
{
    if (!holds_control_bytes(text) && !csv_cell_needs_quotes(text, delimiter)) {
        os << text;
        return;
    }
    // Line ends are replaced before quoting, so the need for quotes is judged on the text that
    // really goes out.
    std::string cell = text;
    show_line_endings(cell);
    os << quote_csv_cell(cell, delimiter);
}

// Cells each followed by the delimiter.
void put_cells(std::ostream& os, const std::string& delimiter, std::initializer_list<const std::string*> texts)
{
    // The list holds pointers to avoid copying strings; each must stay alive until the call
    // returns, which is why callers name their temporaries first.
    for (const std::string* text : texts) {
        put_cell(os, *text, delimiter);
        os << delimiter;
    }
}

// Date, time, timezone, MACB.
void write_time_columns(std::ostream& os, const log2timeline_context& ctx, const macb_output& line)
{
    const std::string& d = ctx.delimiter;
    std::string date, time;
    format_time_with_descriptor(date, time, line.time, ctx.descriptor);
    // The blank leads the joined cell when paired, giving " 2024-01-02 03:04:05", and otherwise
    // leads the time cell alone.
    const std::string blank = (ctx.blank_before_time && !ctx.no_whitespace) ? " " : "";
    if (ctx.pair_datetime) {
        const std::string paired = blank + date + ' ' + time;
        put_cells(os, d, {&paired});
    } else {
        const std::string shown_time = blank + time;
        put_cells(os, d, {&date, &shown_time});
    }
    // Lowered in a copy, as the map line is const here and keeps its letters.
    std::string macb = line.macb;
    if (ctx.lower_case_macb) to_lower(macb);
    put_cells(os, d, {&ctx.timezone, &macb});
}

void write_extended_columns(std::ostream& os, const log2timeline_context& ctx)
{
    if (!ctx.extended) return;
    const std::string& d = ctx.delimiter;
    // The extra cell before this was written without a separator, so that a line without extended
    // columns does not end in one.
    os << d;
    // Numbers too go through put_cell: a one-character separator may be a
    // digit or an 'x'.
    const bool hex = ctx.hex_numbers != 0;
    const std::string ref_count = number_to_text(ctx.ref_count, hex, 4),
                      data_size = number_to_text(ctx.data_size, hex, 6),
                      own_seq = number_to_text(ctx.own_seq, hex, 4),
                      parent_inode = number_to_text(ctx.parent_inode, hex, 8),
                      parent_seq = number_to_text(ctx.parent_seq, hex, 4);
    put_cells(os, d, {&ref_count, &ctx.extension, &data_size, &own_seq, &parent_inode, &parent_seq, &ctx.clusters});
    // Each byte in two hex digits and a blank; a value below 0x10 is padded
    // with '0' in the hex form, with a blank in the decimal one.
    static const char digits[] = "0123456789abcdef";
    // Byte 0x0A gives "0a " in the hex form and " a " in the decimal one, while 0xFF gives "ff "
    // in both. The trailing blank stays, and no bytes give an empty cell.
    std::string bytes;
    bytes.reserve(ctx.header_bytes.size() * 3);
    for (uint8_t b : ctx.header_bytes) {
        bytes += b < 0x10 ? (hex ? '0' : ' ') : digits[b >> 4];
        bytes += digits[b & 0xF];
        bytes += ' ';
    }
    put_cell(os, bytes, d);
}

void end_line(std::ostream& os, const log2timeline_context& ctx)
{
    // Without an option object the line always ends; a clear row_end lets the caller append to it.
    if (!ctx.options || ctx.options->row_end) os << std::endl;
}

// A zero in either character turns scrubbing off, so a separator cannot be replaced by a NUL byte.
bool scrubbing(const log2timeline_context& ctx) { return ctx.scrub_char != 0 && ctx.scrub_replacement != 0; }

// Every line is assembled in `os`, so that its number formats stay off the
// caller's stream, and goes out in one piece. `storage` carries the buffer
// from line to line: a timeline of millions of lines reuses one allocation.
class row_buffer {
public:
    // Starts a line with date, time, timezone, MACB, source and sourcetype.
    std::ostringstream& begin(const log2timeline_context& ctx, const macb_output& line)
    {
        // storage_ still holds the previous line. It is emptied and its buffer handed back to the
        // stream; os_.clear() resets only the error state, not the text.
        storage_.clear();
        os_.str(std::move(storage_));
        os_.clear();
        write_time_columns(os_, ctx, line);
        const std::string& d = ctx.delimiter;
        // A source on the map line takes precedence over the context's; sourcetype comes from the
        // context alone.
        put_cells(os_, d, {line.source.empty() ? &ctx.source : &line.source, &ctx.sourcetype});
        return os_;
    }

    // Short, desc, version, filename, inode, notes, format, extra, the
    // extended columns and the line end; then the line goes out.
    void finish(std::ostream& out, const log2timeline_context& ctx, const macb_output& line,
                const std::string& extra)
    {
        // Expects begin() and then exactly the type, user and host cells to have been written; one
        // more or one fewer would shift the columns that follow.
        const std::string& d = ctx.delimiter;
        const std::string version = std::to_string(ctx.version);
        put_cells(os_, d, {&ctx.short_text, &ctx.desc, &version});
        put_cells(os_, d,
                  {line.filename.empty() ? &ctx.filename : &line.filename, &ctx.inode, &ctx.notes, &ctx.format});
        put_cell(os_, extra, d);
        write_extended_columns(os_, ctx);
        end_line(os_, ctx);
        // Calling str() on an rvalue moves the buffer out instead of copying it, which is what
        // lets begin() reuse the allocation.
        storage_ = std::move(os_).str();
        out << storage_;
    }

private:
    std::ostringstream os_;
    std::string storage_;
};

}  // namespace

int write_l2t_rows(bool& header_pending, std::ostream& out, log2timeline_context& ctx)
{
    out << std::setfill(' ') << std::dec << std::left;
    write_header_if_pending(header_pending, out, ctx);

    macb_output_map lines;
    // Stamps that coincide can share one output line, so a call may write fewer lines than there
    // are stamps, or none at all.
    build_macb_output_map(lines, ctx.macb, ctx.macb.time_type);

    const std::string& d = ctx.delimiter;
    row_buffer row;
    for (const auto& [key, line] : lines) {
        if (!line.time.valid() || !in_window(ctx, line.stamp)) continue;
        std::ostringstream& os = row.begin(ctx, line);
        // Precedence differs by column: the context's type wins over the line's, but the line's
        // user wins over the context's.
        put_cells(os, d,
                  {!ctx.type.empty() ? &ctx.type : &line.type_text, line.user.empty() ? &ctx.user : &line.user,
                   &ctx.host});
        // Works on the context itself, so the caller sees the changed texts afterwards and later
        // lines of the loop find them already scrubbed. Type, user and host have been written by
        // now and are not scrubbed here.
        if (scrubbing(ctx)) {
            for (std::string* s : {&ctx.short_text, &ctx.desc, &ctx.filename, &ctx.notes, &ctx.extra})
                replace_chars(*s, ctx.scrub_char, ctx.scrub_replacement, false);
        }
        show_line_endings(ctx.desc);
        show_line_endings(ctx.notes);
        show_line_endings(ctx.extra);
        row.finish(out, ctx, line, ctx.extra);
    }
    return 1;
}

namespace {

// The option object keeps its header-pending flag as a byte.
template <class Holder, class Writer>
int with_byte_flag(uint8_t& header_pending, std::ostream& out, Holder& holder, Writer writer)
{
    // The writers take a bool reference, so the byte is converted on the way in and stored back as
    // 0 or 1 once the writer returns.
    bool pending = header_pending != 0;
    int r = writer(pending, out, holder);
    header_pending = pending ? 1 : 0;
    return r;
}

}  // namespace

int write_l2t_rows(uint8_t& header_pending, std::ostream& out, log2timeline_context& ctx)
{
    // The cast picks the bool overload; the bare name is overloaded and the template could not
    // deduce its Writer type from it.
    return with_byte_flag(header_pending, out, ctx,
                          static_cast<int (*)(bool&, std::ostream&, log2timeline_context&)>(write_l2t_rows));
}

// Lines come ready from the holder and are not built from ctx.macb. They are taken in key order
// and may be changed by scrubbing, so the holder is not const.
int write_l2t_map_rows(bool& header_pending, std::ostream& out, l2t_map_holder& holder)
{
    log2timeline_context& ctx = holder.context;
    out << std::setfill(' ') << std::dec << std::left;
    write_header_if_pending(header_pending, out, ctx);

    const std::string& d = ctx.delimiter;
    row_buffer row;
    for (auto& [key, line] : holder.lines) {
        // The line's own flag decides whether it is shown; the validity of its time is not tested
        // here.
        if (!line.flag || !in_window(ctx, line.stamp)) continue;
        std::ostringstream& os = row.begin(ctx, line);
        if (scrubbing(ctx)) {
            for (std::string* s : {&ctx.short_text, &ctx.desc, &ctx.filename, &ctx.notes})
                replace_chars(*s, ctx.scrub_char, ctx.scrub_replacement, false);
            // Has to happen before the type is chosen below, so that a type taken from the line is
            // the scrubbed one.
            if (!line.type_text.empty()) replace_chars(line.type_text, ctx.scrub_char, ctx.scrub_replacement, false);
            if (!line.filename.empty()) replace_chars(line.filename, ctx.scrub_char, ctx.scrub_replacement, false);
        }
        std::string type;
        if (!ctx.type.empty()) {
            type = ctx.type;
        } else if (!line.type_text.empty()) {
            type = line.type_text;
        } else if (line.texts.size() == 4) {
            // Last resort when neither context nor line names a type: four texts "A", "", "C", ""
            // become "A; C". With any other number of texts the cell stays empty.
            for (const std::string& t : line.texts) {
                if (t.empty()) continue;
                if (!type.empty()) type += "; ";
                type += t;
            }
        }
        put_cells(os, d, {&type});
        put_cells(os, d, {line.user.empty() ? &ctx.user : &line.user, &ctx.host});
        // A non-empty aux2 replaces the context's extra for this line alone.
        row.finish(out, ctx, line, line.aux2.empty() ? ctx.extra : line.aux2);
    }
    return 1;
}

int write_l2t_map_rows(uint8_t& header_pending, std::ostream& out, l2t_map_holder& holder)
{
    return with_byte_flag(header_pending, out, holder,
                          static_cast<int (*)(bool&, std::ostream&, l2t_map_holder&)>(write_l2t_map_rows));
}
