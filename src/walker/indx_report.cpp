/*
 * Writes one index entry in one of four forms. The display name and the split references are
 * worked out once and handed to the writer chosen from the options. The log2timeline, body-file
 * and table writers depend on the header flag kept in the options, so the same options object must
 * be passed for a whole run of entries. The table form also keeps its column list there, and later
 * rows are laid out by it.
 */
#include "walker/indx_report.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "disk/structure_dumps.h"
#include "frame/report/variant_row.h"
#include "frame/timeline/bodyfile.h"
#include "frame/timeline/l2t_writer.h"
#include "disk/file_reference.h"
#include "time/qe_time.h"
#include "time/time_format.h"
#include "util/cell/line_ends.h"
#include "util/hexview/hex_view.h"
#include "util/text/number_text.h"
#include "util/text/uni.h"

namespace {

struct entry_facts {
    std::string full_name;  // directory path + name, line ends made visible
    uint64_t record, parent_record;
    uint16_t sequence, parent_sequence;
    bool number_shown;      // the record number is trusted for display
};

entry_facts facts_of(const _NTFS_INDX_ENTRY_EXX& e, const mft_entries_ctx& o)
{
    entry_facts f;
    // The path and the name are joined without a separator, so tree_root_path_utf8 has to end in
    // one already.
    f.full_name = o.tree_root_path_utf8 + e.name;
    show_line_endings(f.full_name);  // one entry, one line
    f.record = reference_record(e.file_reference());
    f.sequence = reference_sequence(e.file_reference());
    f.parent_record = reference_record(e.parent_reference());
    f.parent_sequence = reference_sequence(e.parent_reference());
    // Record 0 belongs to $MFT, so a zero number is accepted only with that exact name. Record 38
    // with sequence 0 is not shown, nor is record 0 under the name "a.txt".
    f.number_shown = (f.record != 0 && f.sequence != 0) || (f.record == 0 && e.name == "$MFT");
    return f;
}

// For numbers inside the log2timeline and body-file texts, in the base the options choose; the
// text block prints both bases through hex_and_decimal instead.
std::string number(uint64_t value, const mft_entries_ctx& o, uint32_t width = 8)
{
    return number_to_text(value, o.hexadecimal != 0, width);
}

void write_l2t(std::ostream& out, const _NTFS_INDX_ENTRY_EXX& e, const entry_facts& f, mft_entries_ctx& o)
{
    log2timeline_context c;
    c.set_from_options(&o);
    c.short_text = f.full_name;
    c.desc = f.full_name;
    // Only the long description gets the size and parent notes; short_text stays the bare path.
    // Directories and empty files get no size note.
    if (!e.is_directory && e.real_size() != 0) c.desc += " (file size: " + number(e.real_size(), o) + ")";
    if (f.parent_record != 0) c.desc += " (parent inode " + number(f.parent_record, o) + ")";
    c.notes = std::string(e.allocated ? "valid" : "slack") + (e.is_directory ? " dir entry" : " file entry");
    c.filename = o.indx_file_path;
    // Looser than number_shown: a non-zero record number is given even when its sequence is 0.
    if (f.record != 0 || e.name == "$MFT") c.inode = number(f.record, o);
    // The order is modified, accessed, MFT changed, created, and the labels on the next line must
    // follow the same order.
    c.macb.set_times(e.modification_time(), e.access_time(), e.mft_change_time(), e.creation_time(), 1);
    c.macb.set_labels("Last Modified", "Last Access", "MFT Change", "Created");
    c.source = "INDX";
    // A live entry without a tool id gives "INDX-valid"; a slack entry under the tool id "x" gives
    // "x-slack".
    c.sourcetype = (o.tool_id.empty() ? std::string("INDX") : o.tool_id) + (e.allocated ? "-valid" : "-slack");
    // In all four forms the offset appears only when an INDX file path is set.
    if (!o.indx_file_path.empty()) c.extra = "indx offset: " + number(e.offset, o);
    write_l2t_rows(o.header_pending, out, c);
}

void write_body(std::ostream& out, const _NTFS_INDX_ENTRY_EXX& e, const entry_facts& f, mft_entries_ctx& o)
{
    bodyfile_v3_context b;
    // The body-file format carries Unix times, so the FILETIME stamps are converted here, unlike
    // in the other forms.
    b.macb.set_times_as_unix(e.modification_time(), e.access_time(), e.mft_change_time(), e.creation_time(), 1);
    b.size = e.real_size();
    b.name = o.tree_root_path_utf8 + e.name;
    // The notes become part of the name field, the offset first: a slack entry ends in "; indx
    // offset: ... (slack)".
    if (!o.indx_file_path.empty()) b.name += "; indx offset: " + number(e.offset, o, 4);
    if (!e.allocated) b.name += " (slack)";
    b.inode = f.record;
    b.options = &o;
    write_bodyfile_row(o.header_pending, out, b);
}

// The cells listed here and the values set in write_table must agree in order and in their
// conditions. There are 15 columns with pair_datetime and 19 without, plus one each for the
// offset, the user name and the host name when these are set.
void build_table_header(std::ostream& out, mft_entries_ctx& o)
{
    const uint64_t date = o.date_format.size(), time = o.time_format.size();
    const uint64_t user = o.user_name.size(), host = o.host_name.size();
    out << uni::to_utf8(o.command_line_w) << "\n";
    auto& h = o.header_cells;
    // The list lives in the options and outlasts this call; without clearing it, a second header
    // would append its columns to the first.
    h.clear();
    if (!o.indx_file_path.empty()) h.emplace_back("offset", 10, cell_type::empty, 0);
    for (const char* label : {"mft entry", "mft seqnum", "parent mft", "par seqnum"})
        h.emplace_back(label, 10, cell_type::empty, 0);
    h.emplace_back("type", 5, cell_type::empty, 0);
    // A joined stamp is as wide as both formats and the space between them: 10 for the date and 8
    // for the time give 19. Otherwise each stamp takes two cells, a date and a time.
    if (o.pair_datetime) {
        for (const char* label : {"file modify date [UTC]", "file access date [UTC]", "file mft date [UTC]",
                                  "file create date [UTC]"})
            h.emplace_back(label, date + time + 1, cell_type::filetime, 0);
    } else {
        for (const char* label : {"file mdate", "file adate", "mftdate", "file cdate"}) {
            h.emplace_back(label, date, cell_type::empty, 0);
            h.emplace_back("time-UTC", time, cell_type::filetime_time, 0);
        }
    }
    h.emplace_back("dir/file", 8, cell_type::empty, 0);
    h.emplace_back("size resv", 10, cell_type::empty, 0);
    h.emplace_back("size used", 10, cell_type::empty, 0);
    h.emplace_back("flags", 10, cell_type::empty, 0);
    h.emplace_back("name", 30, cell_type::empty, 0);
    h.emplace_back("slack comment", 15, cell_type::empty, 0);
    if (user) h.emplace_back("username", user, cell_type::empty, 0);
    if (host) h.emplace_back("hostname", host, cell_type::empty, 0);
    // Done after the last cell is added, so that the optional columns lose their width too.
    if (o.no_whitespace)
        for (auto& cell : h) cell.width = 0;
    write_header_row(out, o);
}

void write_table(std::ostream& out, const _NTFS_INDX_ENTRY_EXX& e, const entry_facts& f, mft_entries_ctx& o)
{
    // Only a pending header builds the columns. Later rows reuse them, so options that add or drop
    // a column must not change between entries.
    if (o.header_pending) build_table_header(out, o);
    if (o.header_cells.empty() || o.header_cells.size() > 255) return;
    variant_row row(uint32_t(o.header_cells.size()), 1, o.quoted_fields ? cell_flag::quote : 0u);
    // Goes with each plain number except the offset, where 0 is a real position.
    constexpr uint32_t zero_blank = 0x4000000;
    // The setters return how far to move on, which keeps c in step with the header: without
    // pair_datetime a stamp has to cover a date cell and a time cell.
    const uint16_t time_type = o.pair_datetime ? cell_type::filetime : cell_type::filetime_pair;
    int32_t c = 0;
    if (!o.indx_file_path.empty()) c += row.set_u64(c, e.offset, cell_type::u64, 0);
    // An untrusted number still fills its cell with empty text, or the values after it would move
    // one column to the left.
    if (f.number_shown)
        c += row.set_u64(c, f.record, cell_type::u64, zero_blank | 4);
    else
        c += row.set_text(c, "", cell_type::text, 0);
    c += row.set_u64(c, f.sequence, cell_type::u16, zero_blank);
    c += row.set_u64(c, f.parent_record, cell_type::u64, zero_blank);
    c += row.set_u64(c, f.parent_sequence, cell_type::u16, zero_blank);
    c += row.set_text(c, e.allocated ? "valid" : "slack", cell_type::text, 0);
    c += row.set_u64(c, e.modification_time(), time_type, 1);
    c += row.set_u64(c, e.access_time(), time_type, 0);
    c += row.set_u64(c, e.mft_change_time(), time_type, 0);
    c += row.set_u64(c, e.creation_time(), time_type, 2);
    c += row.set_text(c, e.is_directory ? "dir" : "file", cell_type::text, 0);
    c += row.set_u64(c, e.allocated_size(), cell_type::u64, zero_blank);
    c += row.set_u64(c, e.real_size(), cell_type::u64, zero_blank);
    c += row.set_u64(c, e.file_attributes(), cell_type::u32, zero_blank | 0x400000);
    c += row.set_text(c, f.full_name, cell_type::text, 0x20);
    c += row.set_text(c, e.comment, cell_type::text, 0);
    if (!o.user_name.empty()) c += row.set_text(c, o.user_name, cell_type::text, 0);
    if (!o.host_name.empty()) row.set_text(c, o.host_name, cell_type::text, 0);
    write_variant_row(out, row, o);
}

// "0x" + value in at least `digits` lower-case hex digits + " [" + decimal + "]"
std::string hex_and_decimal(uint64_t value, int digits, bool with_prefix = true)
{
    // The longest result, with 16 hex and 20 decimal digits, takes 42 bytes with its terminator.
    // The value 38 with 4 digits gives "0x0026 [38]".
    char text[64];
    std::snprintf(text, sizeof text, "%s%0*" PRIx64 " [%" PRIu64 "]", with_prefix ? "0x" : "", digits, value, value);
    return text;
}

void write_text_block(std::ostream& out, const _NTFS_INDX_ENTRY_EXX& e, const entry_facts& f,
                      const std::vector<uint8_t>& data, mft_entries_ctx& o)
{
    auto time_text = [&](uint64_t stamp) {
        std::string date, time;
        format_time_with_descriptor(date, time, qe::time(stamp, 1u), o.format_descriptor);
        return date + " " + time + " [UTC]";
    };
    std::string entry = e.allocated ? "valid" : "slack";
    // Only slack entries show their comment, as in "slack, modified [m..b]".
    if (!e.allocated && !e.comment.empty()) entry += ", " + e.comment;
    std::string attributes;
    file_attributes_to_string(attributes, e.file_attributes());
    // 0x90 is $INDEX_ROOT and 0xA0 is $INDEX_ALLOCATION, the two attributes that hold an NTFS
    // directory index.
    const char* source = e.source_attribute == 0x90 ? "indx root" : e.source_attribute == 0xA0 ? "indx alloc" : "unk";

    out << "Name:                 " << f.full_name << "\n";
    out << "MFT Entry:            " << (f.number_shown ? hex_and_decimal(f.record, 12) : "<corrupted>") << "\n";
    out << "MFT Sequence:         " << (f.sequence != 0 ? hex_and_decimal(f.sequence, 4) : "<corrupted>") << "\n";
    // The parent is printed even when it is zero, as "0x000000000000 [0]", while the entry's own
    // numbers turn into "<corrupted>".
    out << "Parent Entry:         0x" << hex_and_decimal(f.parent_record, 12, false) << "\n";
    out << "Parent Sequence:      0x" << hex_and_decimal(f.parent_sequence, 4, false) << "\n";
    out << "Entry:                " << entry << "\n";
    out << "Modify time:          " << time_text(e.modification_time()) << "\n";
    out << "Access time:          " << time_text(e.access_time()) << "\n";
    out << "MFTChanged time:      " << time_text(e.mft_change_time()) << "\n";
    out << "Create time:          " << time_text(e.creation_time()) << "\n";
    if (!e.is_directory) {
        out << "Size allocated:       0x" << hex_and_decimal(e.allocated_size(), 8, false) << "\n";
        out << "Size used:            0x" << hex_and_decimal(e.real_size(), 8, false) << "\n";
    }
    if (!o.indx_file_path.empty()) out << "Relative Offset:      0x" << hex_and_decimal(e.offset, 8, false) << "\n";
    char type_hex[16];
    std::snprintf(type_hex, sizeof type_hex, "%08x", e.file_attributes());
    out << "Type entry:           0x" << type_hex << " [" << attributes << "]\n";
    out << "Source type:          " << source << "\n";
    if (!o.user_name.empty()) out << "Username:             " << o.user_name << "\n";
    if (!o.host_name.empty()) out << "Hostname:             " << o.host_name << "\n";
    // Offset 0 counts as having no position. The check against the data size must come before the
    // subtraction below, which would wrap around for an offset past the end.
    if ((o.hexdump || o.indx_hexdump) && !data.empty() && e.offset != 0 && e.offset < data.size()) {
        const uint64_t left = data.size() - e.offset;
        // Cut at the end of the data: an entry of 120 bytes at offset 4000 of a 4096-byte block
        // shows 96 bytes.
        const uint64_t length = e.computed_length < left ? e.computed_length : left;
        hex_view_buffer(data.data() + e.offset, uint32_t(length), out, 0, e.offset);
    }
    out << "\n";
}

}  // namespace

void write_indx_entry(std::ostream& out, const _NTFS_INDX_ENTRY_EXX& entry, const std::vector<uint8_t>& index_data,
                      mft_entries_ctx& options)
{
    const entry_facts f = facts_of(entry, options);
    // When several forms are set the first match wins: log2timeline, then body file, then table.
    // The text block is what remains when none is set.
    if (options.csvl2t)
        write_l2t(out, entry, f, options);
    else if (options.bodyfile)
        write_body(out, entry, f, options);
    else if (options.csv)
        write_table(out, entry, f, options);
    else
        write_text_block(out, entry, f, index_data, options);
}
