/*
 * Turns the timestamps of one MFT entry into table rows, one for each non-empty name under each
 * timestamp. A call with the header pending rebuilds the option object's cell list, and the
 * position of each cell is noted in a struct of indexes that outlives the call. Later calls place
 * their values by those indexes, so a call with the header pending has to come before the first
 * rows. Registering for another option object replaces the indexes for everyone, so two tables
 * with different columns cannot be written in turns.
 */
#include "frame/timeline/mft_macb_csv.h"

#include <sstream>
#include <string>

#include "frame/options/cmd_params.h"
#include "frame/report/variant_row.h"
#include "util/hexview/hex_view.h"

namespace {

constexpr uint32_t role_number1 = 1;
constexpr uint32_t role_number3 = 4;
constexpr uint32_t role_text1 = 32;

// Column indexes of the last registration, shared by every call in the
// process; -1 leaves a column unset (the setters ignore it).
struct macb_columns {
    int32_t entry = -1, seqnum = -1, parent = -1, parent_seqnum = -1, type = -1, ext = -1, ref = -1,
            size = -1, stamp = -1, macb = -1, data_type = -1, other = -1, md5 = -1, sha1 = -1, sha256 = -1,
            name = -1, path = -1, data = -1, header = -1;
    // Kept beside the index because the stamp is stored in one call whichever layout was
    // registered: a date cell followed by a time cell, or one joined cell.
    uint16_t stamp_type = cell_type::filetime_pair;
};
macb_columns columns;

void register_columns(cmd_params& options, const log2timeline_context& ctx) {
    // Columns left out this time must fall back to -1; an index kept from an earlier registration
    // would put, say, a hash under another title.
    columns = macb_columns{};
    std::vector<qe_variant_lite>& cells = options.header_cells;
    auto add = [&](int32_t& index, const char* title, uint64_t width) {
        // The size before the append is the new cell's position. With separate date and time and
        // no compact columns, size data gets 7, date 8, time 9 and MACB 10; compact and joined,
        // the stamp gets 7 and MACB 8.
        index = (int32_t)cells.size();
        cells.emplace_back(title, width);
    };
    add(columns.entry, "mft entry", 10);
    add(columns.seqnum, "mft seqnum", 10);
    add(columns.parent, "parent mft", 10);
    add(columns.parent_seqnum, "par seqnum", 10);
    add(columns.type, "type", 7);
    add(columns.ext, "ext", 9);
    add(columns.ref, "ref", 3);
    if (!ctx.compact_columns) add(columns.size, "size data", 10);
    columns.stamp = (int32_t)cells.size();
    if (!options.pair_datetime) {
        columns.stamp_type = cell_type::filetime_pair;
        cells.emplace_back("date", ctx.date_format.size());
        cells.emplace_back("time-utc", ctx.time_format.size(), cell_type::filetime_time, 0);
    } else {
        columns.stamp_type = cell_type::filetime;
        // Width is taken from the lengths of the format strings plus one separator: 10 and 8
        // characters give 19.
        cells.emplace_back("date/time-utc", ctx.date_format.size() + 1 + ctx.time_format.size(), cell_type::filetime,
                           0);
    }
    add(columns.macb, "MACB", 33);
    if (!ctx.compact_columns) add(columns.data_type, "data type", 14);
    add(columns.other, "other info", 14);
    if (ctx.has_md5) add(columns.md5, "MD5 hash", 32);
    if (ctx.has_sha1) add(columns.sha1, "SHA1 hash", 40);
    if (ctx.has_sha256) add(columns.sha256, sha256_column_title, sha256_column_width);
    add(columns.name, "name", 15);
    add(columns.path, "path", 60);
    if (!ctx.compact_columns && ctx.cluster_info)
        add(columns.data, "clusters/relevant data", 80);
    else
        add(columns.data, "various data types", 100);
    // Both kinds of content share one column; the extracted file's title wins when both are
    // switched on.
    if (ctx.extracted_file_on)
        add(columns.header, "extracted path/file", 0);
    else if (ctx.header_bytes_on)
        add(columns.header, "header info", 0);
}

std::string macb_text(const macb_context& m, bool fn83, bool fn) {
    std::ostringstream text;
    m.print(text, false, fn83, fn);
    return text.str();
}

}  // namespace

int write_mft_macb_csv(uint8_t& header_pending, std::ostream& out, macb_context_map& stamps,
                       log2timeline_context& ctx) {
    cmd_params* options = ctx.options;
    if (header_pending) {
        header_pending = 0;
        if (options) {
            options->header_pending = 0;
            // Without this a second header would append its columns after the first set, and the
            // indexes would no longer start at 0.
            options->header_cells.clear();
            register_columns(*options, ctx);
            // Has to follow the registration, which sets the widths, and precede the header line,
            // which is written from these cells.
            if (options->no_whitespace)
                for (auto& cell : options->header_cells) cell.width = 0;
            write_header_row(out, *options);
        }
    }
    if (!options) return 1;

    for (const auto& [stamp, m] : stamps) {
        // Both ends are inclusive: with 100 to 200, stamps 100 and 200 pass and 201 does not. A
        // start set with a stop of 0 admits nothing.
        if (ctx.window_start != 0 && (stamp < ctx.window_start || stamp > ctx.window_stop)) continue;
        variant_row row;
        // The row is sized from the option object's cells while the values go in by the shared
        // indexes, so both must stem from the same registration.
        row.init((int32_t)options->header_cells.size(), 0);
        row.default_flags = options->quoted_fields ? cell_flag::quote : 0;

        row.set_text(columns.entry, ctx.inode, cell_type::text, 0);
        row.set_u64(columns.seqnum, ctx.own_seq, cell_type::u16, cell_flag::decimal);
        row.set_u64(columns.parent, ctx.parent_inode, cell_type::u64, 0);
        row.set_u64(columns.parent_seqnum, ctx.parent_seq, cell_type::u16, cell_flag::decimal);
        row.set_text(columns.type, ctx.notes, cell_type::text, 0);
        row.set_text(columns.ext, ctx.extension, cell_type::text, cell_flag::macb_extension);
        row.set_u64(columns.ref, ctx.ref_count, cell_type::u32, cell_flag::decimal);
        row.set_u64(columns.size, ctx.data_size, cell_type::u64, role_number3);
        row.set_u64(columns.stamp, stamp, columns.stamp_type, role_number1);
        row.set_text(columns.data_type, ctx.desc, cell_type::text, 0);
        row.set_text(columns.other, ctx.extra, cell_type::text, 0);
        row.set_text(columns.md5, ctx.md5, cell_type::text, 0);
        row.set_text(columns.sha1, ctx.sha1, cell_type::text, 0);
        row.set_text(columns.sha256, ctx.sha256, cell_type::text, 0);
        row.set_text(columns.data, ctx.clusters, cell_type::text, 0);
        if (ctx.header_bytes_on || ctx.extracted_file_on) {
            // The extracted file's text comes first, the hex dump of the header bytes only stands
            // in for it, and with neither the cell is left unset.
            if (!ctx.extracted_file.empty()) {
                row.set_text(columns.header, ctx.extracted_file, cell_type::text, 0);
            } else if (!ctx.header_bytes.empty()) {
                std::ostringstream dump;
                hex_dump(dump, ctx.header_bytes.data(), (uint32_t)ctx.header_bytes.size(), ctx.strings_on != 0, 5,
                         "; ");
                row.set_text(columns.header, dump.str(), cell_type::text, 0);
            }
        }
        // Each name starts from this copy, so that what one row sets, such as the changed type of
        // a short name, does not reach the next.
        const variant_row base = row;

        for (const std::string& name : m.long_names) {
            if (name.empty()) continue;
            row = base;
            row.set_text(columns.macb, macb_text(m, false, true), cell_type::text, role_text1);
            // A suffix is joined with a colon: "a.txt" with suffix "s" gives "a.txt:s". Short
            // names are written without it.
            row.set_text(columns.name, m.name_suffix.empty() ? name : name + ":" + m.name_suffix, cell_type::text, 0);
            row.set_text(columns.path, m.path, cell_type::text, 0);
            write_variant_row(out, row, *options);
        }
        for (const std::string& name : m.short_names) {
            if (name.empty()) continue;
            row = base;
            row.set_text(columns.macb, macb_text(m, true, false), cell_type::text, role_text1);
            // Replaces the type already copied from the base row, which marks the row as that of a
            // short name.
            row.set_text(columns.type, ctx.notes + " (FN 8.3)", cell_type::text, 0);
            row.set_text(columns.name, name, cell_type::text, 0);
            row.set_text(columns.path, m.path, cell_type::text, 0);
            write_variant_row(out, row, *options);
        }
    }
    return 1;
}
