/*
 * Writes the rows of one listed directory as text in one of four forms: XML, CSV, bare paths or
 * aligned columns. Each writer prepares the directory path, then gives visit_rows two callbacks,
 * one for the row's name in that form and one that builds and writes the line. Subdirectories that
 * are not written go back to the caller through a set, with their full path. The directory text is
 * carried from row to row, so the output depends on the set order of the rows. The header flags
 * and a per-thread cache of the last time text outlive a call.
 */
#include "lister/listing_forms.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <string_view>

#include "time/time_format.h"
#include "util/cell/line_ends.h"
#include "util/markup/markup_escape.h"
#include "util/text/number_text.h"
#include "util/text/replace_cut.h"
#include "util/text/uni.h"

namespace {

// Process-wide: one header per form and process, whatever stream follows.
bool g_csv_header_written = false;
bool g_compact_header_written = false;

constexpr const char* k_no_items = "no items in directory\n";

// Serves narrow and wide strings alike. A slash counts too, so a path such as "a/" gets no
// backslash on top of it.
template <class S>
bool ends_in_separator(const S& s) {
    return !s.empty() && (s.back() == '\\' || s.back() == '/');
}

// An empty path becomes a single backslash, "C:" becomes "C:\", and a path that already ends in a
// separator is left as it is. The writers can therefore append a name directly to the result.
std::string with_separator(std::string path) {
    if (path.empty()) return "\\";
    if (!ends_in_separator(path)) path += '\\';
    return path;
}

// The copy's path becomes the subdirectory's own full path: path "\a" and name "b" give "\a\b".
// The name stays in its field, and the row in opts.entries is untouched because the copy is what
// moves into the set. It is built from the raw wide strings, so no escaping or scrubbing of the
// output form gets into it.
void hand_back(std::multiset<NTFS_DIR_TYPE>& subdirs, const NTFS_DIR_TYPE& row) {
    NTFS_DIR_TYPE copy(row);
    if (!ends_in_separator(copy.path)) copy.path += L'\\';
    copy.path += row.name;
    subdirs.insert(std::move(copy));
}

// Visits the rows in set order. A directory row is written when it is one of
// the listed directory's own rows (directory text: the directory path) or a
// subdirectory at the last level (directory text: path, name, backslash);
// any other subdirectory is handed back. Every other row is written.
// name_of gives the row's name as the form shows it (unescaped).
template <class NameOf, class Write>
void visit_rows(const ostrel_opts& opts, std::multiset<NTFS_DIR_TYPE>& subdirs, const std::string& dir_path,
                uint64_t dir_record, NameOf name_of, Write write) {
    // Both strings live across the loop. name is one buffer that name_of must refill for each row,
    // while dir_text keeps the text of the last directory row written, which stream_text reads for
    // later rows. A stream of the listed directory therefore needs that directory's own row ahead
    // of it in set order; before it, dir_text is still empty.
    std::string dir_text;
    std::string name;
    for (const NTFS_DIR_TYPE& row : opts.entries) {
        name_of(row, name);
        if (row.is_directory()) {
            // This test comes first, so the listed directory's own row is written at any level and
            // is not handed back to be listed again.
            if (row.mft_entry == dir_record) {
                dir_text = dir_path;
            } else if (opts.last_level || row.deleted) {
                // A deleted subdirectory is written here whatever the level, so it is not handed
                // back for a listing of its own.
                dir_text = dir_path;
                dir_text += name;
                dir_text += '\\';
            } else {
                // The row is skipped before write is called and dir_text is not touched, so rows
                // after it still see the text of the last directory written.
                hand_back(subdirs, row);
                continue;
            }
        }
        write(row, name, dir_text);
    }
}

// A stream of the listed directory stands as the directory text without its
// trailing backslashes (which it loses for good) and ":" stream; any other
// as the directory path and the row's name.
std::string stream_text(const NTFS_DIR_TYPE& row, const std::string& name, std::string& dir_text,
                        const std::string& dir_path, uint64_t dir_record) {
    if (row.mft_entry == dir_record) {
        while (!dir_text.empty() && dir_text.back() == '\\') dir_text.pop_back();
        // The last colon starts the stream part: directory text "C:\a\" and name "a:s" give
        // "C:\a:s". The next stream finds "C:\a" already trimmed and builds on it the same way. A
        // name without a colon is appended whole.
        const size_t colon = name.rfind(':');
        return dir_text + (colon == std::string::npos ? name : name.substr(colon));
    }
    // A nameless row of another record takes the text of the directory written last, with whatever
    // trimming earlier streams did to it.
    if (name.empty()) return dir_text;
    return dir_path + name;
}

// The rows of one entry, and often its four times, repeat one value: the
// texts of the last one are kept for the call on the same thread.
void time_texts(std::string& date, std::string& time, uint64_t filetime, const time_format_descriptor& d) {
    // One cache per thread, so no lock is needed. The filled flag is what keeps the first call
    // honest: without it, a zero time with an all-zero descriptor would match the fresh cache and
    // return without being formatted.
    thread_local struct {
        bool filled = false;
        uint64_t filetime = 0;
        time_format_descriptor descriptor{};
        std::string date, time;
    } last;
    // The key is the time and three descriptor fields. A descriptor field added later that changes
    // the text must join this comparison, or a call would get text made under other settings.
    if (last.filled && last.filetime == filetime && last.descriptor.flags == d.flags &&
        last.descriptor.lowest_year == d.lowest_year && last.descriptor.highest_year == d.highest_year) {
        date = last.date;
        time = last.time;
        return;
    }
    // An invalid time leaves both texts empty, whatever the result says.
    format_filetime_with_descriptor(date, time, filetime, d);
    last.filled = true;
    last.filetime = filetime;
    last.descriptor = d;
    last.date = date;
    last.time = time;
}

// Long names (dos false) or DOS names: the first with a creation time, else
// the last of the kind; null when there is none.
const _NTFS_FILE_NAME_EX* select_name(const std::vector<_NTFS_FILE_NAME_EX>& names, bool dos) {
    // With creation times 0, 5 and 7 among the names of the wanted kind, the second is returned;
    // with only zeros, the last. The pointer refers into the caller's vector and is good only
    // while that vector is unchanged.
    const _NTFS_FILE_NAME_EX* last = nullptr;
    for (const auto& n : names) {
        if ((n.is_dos != 0) != dos) continue;
        if (n.created() != 0) return &n;
        last = &n;
    }
    return last;
}

// The order is created, modified, MFT changed, accessed, the same as in the tag tables and the CSV
// header. No name gives four zeros, so a caller that tests out[0] for zero treats a missing name
// and a name without a creation time alike.
void name_times(uint64_t out[4], const _NTFS_FILE_NAME_EX* n) {
    if (!n) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    out[0] = n->created();
    out[1] = n->modified();
    out[2] = n->mft_changed();
    out[3] = n->accessed();
}

// The callers check has_object_id first; nothing here tells a row without one.
std::string guid_text(const NTFS_DIR_TYPE& row) {
    std::string text;
    get_guid_text(text, row.object_id);
    return text;
}

// Width and prefix apply to the hexadecimal form alone: 4096 with width 8 and prefix "0x" gives
// "0x00001000", else "4096". The width is a minimum, so a larger value is written in full; 16 hex
// digits with the prefix, or 20 decimal digits, still fit the buffer.
std::string hex_or_decimal(uint64_t value, bool hex, int width, const char* prefix) {
    char buffer[40];
    if (hex)
        std::snprintf(buffer, sizeof buffer, "%s%0*" PRIx64, prefix, width, value);
    else
        std::snprintf(buffer, sizeof buffer, "%" PRIu64, value);
    return buffer;
}

// ---- XML ----

void xml_time_pair(std::string& line, const char* date_tag, const char* time_tag, uint64_t filetime,
                   const time_format_descriptor& d, std::string& date, std::string& time) {
    // date and time are the caller's buffers, overwritten on each call. A time that yields no text
    // still produces both elements, with nothing between their tags.
    time_texts(date, time, filetime, d);
    line += '<';
    line += date_tag;
    line += '>';
    line += date;
    line += "</";
    line += date_tag;
    line += "><";
    line += time_tag;
    line += '>';
    line += time;
    line += "</";
    line += time_tag;
    line += '>';
}

void xml_time_group(std::string& line, const char* const (&tags)[8], const uint64_t (&times)[4],
                    const time_format_descriptor& d, std::string& date, std::string& time) {
    // Tags stand in pairs, date then time: i = 1 takes tags[2] and tags[3] for times[1], the
    // modification time. A tag table in another order would label the times wrongly.
    for (int i = 0; i < 4; ++i) xml_time_pair(line, tags[2 * i], tags[2 * i + 1], times[i], d, date, time);
}

constexpr const char* k_si_tags[8] = {"file_create_date",      "file_create_time",      "file_altered_date",
                                      "file_altered_time",     "file_mft_changed_date", "file_mft_changed_time",
                                      "file_accessed_date",    "file_accessed_time"};
constexpr const char* k_name_tags[8] = {"name_create_date",      "name_create_time",      "name_altered_date",
                                        "name_altered_time",     "name_mft_changed_date", "name_mft_changed_time",
                                        "name_accessed_date",    "name_accessed_time"};
constexpr const char* k_short_tags[8] = {
    "shortname_create_date",      "shortname_create_time",      "shortname_altered_date",
    "shortname_altered_time",     "shortname_mft_changed_date", "shortname_mft_changed_time",
    "shortname_accessed_date",    "shortname_accessed_time"};
// Stands in for the whole short-name group and must name the same eight elements as k_short_tags,
// so that a reader finds them whether or not there is a DOS name with a creation time. The blank
// between the altered pair is part of the output.
constexpr const char* k_short_empty =
    "<shortname_create_date/><shortname_create_time/>"
    "<shortname_altered_date/> <shortname_altered_time/>"
    "<shortname_mft_changed_date/><shortname_mft_changed_time/>"
    "<shortname_accessed_date/><shortname_accessed_time/>";

// ---- CSV ----

struct csv_layout {
    // A reference, so the option object it comes from must outlive the layout.
    const std::string& delimiter;
    // Either one blank or nothing; it goes in front of the time, or in front of the date when both
    // share a cell.
    std::string blank;
    bool pair;
};

// A text cell and the delimiter; quoted only where a CSV reader would
// otherwise split the cell or take it for a quoted one.
void csv_text_cell(std::string& line, std::string_view text, const std::string& delimiter) {
    append_csv_cell(line, text, delimiter);
    line += delimiter;
}

// Every cell goes through csv_text_cell: a one-character separator may be a
// digit, a colon, a blank or a dash that times and numbers hold.
void csv_time_cells(std::string& line, uint64_t filetime, const csv_layout& layout, const time_format_descriptor& d,
                    std::string& date, std::string& time) {
    // With the blank on, the paired form gives one cell " 2020-01-02 03:04:05" and the split form
    // two, "2020-01-02" and " 03:04:05". A time without text still takes up its cells, so the
    // columns after it do not shift.
    time_texts(date, time, filetime, d);
    if (layout.pair) {
        csv_text_cell(line, layout.blank + date + ' ' + time, layout.delimiter);
    } else {
        csv_text_cell(line, date, layout.delimiter);
        csv_text_cell(line, layout.blank + time, layout.delimiter);
    }
}

// Skips the cells of one name's four times: 4 delimiters when date and time share a cell, else 8.
// The count must match what four calls of csv_time_cells add.
void csv_empty_cells(std::string& line, const csv_layout& layout) {
    for (int i = 0, n = layout.pair ? 4 : 8; i < n; ++i) line += layout.delimiter;
}

void scrub(std::string& text, const cmd_params& opts) {
    // A zero replacement means scrubbing is off and the text stays as it is.
    if (opts.scrub_replacement != 0) replace_chars(text, opts.scrub_char, opts.scrub_replacement, false);
}

void append_columns(std::string& line, std::initializer_list<const char*> names, const std::string& delimiter,
                    bool delimiter_after_last) {
    size_t i = 0;
    for (const char* n : names) {
        append_csv_cell(line, n, delimiter);
        // i counts the names already written, so the delimiter stands between names and follows
        // the last one only on request. A list of one name, as for "path", gets its delimiter
        // solely through that flag.
        if (++i < names.size() || delimiter_after_last) line += delimiter;
    }
}

// The column order and every option tested here must match the row writer in
// write_dir_listing_csv. With no split path, name times or paired dates there are 8 columns, then
// 8 for the times, and the closing delimiter opens a 17th, which holds the object ID or stays
// empty.
std::string csv_header(const ostrel_opts& opts) {
    const std::string& d = opts.delimiter;
    std::string line;
    append_columns(line, {"type", "filename"}, d, true);
    if (opts.split_pathfile) append_columns(line, {"path"}, d, true);
    append_columns(line, {"symbolic link", "size", "attributes", "MFT entry", "sequence #", "flags"}, d, true);
    if (opts.pair_datetime)
        append_columns(line, {"cdate (stdinfo)", "mdate (stdinfo)", "MFT date (stdinfo)", "adate (stdinfo)"}, d,
                       false);
    else
        append_columns(line,
                       {"cdate (stdinfo)", "ctime (stdinfo)", "mdate (stdinfo)", "mtime (stdinfo)",
                        "MFT date (stdinfo)", "MFT time (stdinfo)", "adate (stdinfo)", "atime (stdinfo)"},
                       d, false);
    if (opts.show_fn_times) {
        line += d;
        if (opts.pair_datetime)
            append_columns(line,
                           {"cdate (fn)", "mdate (fn)", "MFT date (fn)", "adate (fn)", "cdate (short fn)",
                            "mdate (short fn)", "MFT date (short fn)", "adate (short fn)"},
                           d, false);
        else
            append_columns(line,
                           {"cdate (fn)", "ctime (fn)", "mdate (fn)", "mtime (fn)", "MFT date (fn)", "MFT time (fn)",
                            "adate (fn)", "atime (fn)", "cdate (short fn)", "ctime (short fn)", "mdate (short fn)",
                            "mtime (short fn)", "MFT date (short fn)", "MFT time (short fn)", "adate (short fn)",
                            "atime (short fn)"},
                           d, false);
    }
    // Every row ends in the delimiter (before its object ID, when shown): the
    // header ends in it too, so that a CSV reader finds as many columns in
    // the header as in each row.
    line += d;
    if (opts.show_object_id) append_csv_cell(line, "object ID", d);
    line += '\n';
    return line;
}

// Only "/" splits: a path ending in it names "." below the rest.
void csv_path_cells(std::string& line, std::string_view text, const std::string& delimiter) {
    // The name goes first and the path second, as in the header: "a/b" gives "b" and "a", "a/"
    // gives "." and "a". Text without a slash fills the name cell, and the bare delimiter after it
    // keeps the path column in place.
    const size_t slash = text.rfind('/');
    if (slash == std::string_view::npos) {
        csv_text_cell(line, text, delimiter);
        line += delimiter;
        return;
    }
    csv_text_cell(line, slash + 1 == text.size() ? std::string_view(".") : text.substr(slash + 1), delimiter);
    csv_text_cell(line, text.substr(0, slash), delimiter);
}

// ---- compact ----

void pad_left_aligned(std::string& line, const std::string& text, size_t width) {
    // Text longer than the width is kept whole and pushes the columns after it to the right; the
    // two functions below behave the same way.
    line += text;
    if (text.size() < width) line.append(width - text.size(), ' ');
}

void pad_right_aligned(std::string& line, const std::string& text, size_t width) {
    if (text.size() < width) line.append(width - text.size(), ' ');
    line += text;
}

void pad_right_aligned(std::string& line, uint64_t value, size_t width) {
    // 24 bytes hold the 20 digits of the largest value, so to_chars cannot fail here. It writes no
    // terminator, which is why the length comes from the returned pointer: 42 in width 12 becomes
    // ten blanks and two digits.
    char digits[24];
    const size_t n = size_t(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    if (n < width) line.append(width - n, ' ');
    line.append(digits, n);
}

// An empty directory gives one line and nothing else.
bool wrote_no_items(std::ostream& out, const ostrel_opts& opts) {
    // True tells the writer to stop at once. The writers ask before their header, so an empty
    // directory neither writes the header nor marks it as written.
    if (!opts.entries.empty()) return false;
    out << k_no_items;
    return true;
}

// The directory path of the one-line forms, scrubbed for CSV (scrub_opts).
std::string one_line_path(const std::wstring& dir_path, const cmd_params* scrub_opts) {
    std::string path = uni::to_utf8(dir_path);
    // A line break left in a name or path would split its row in two, so the forms with one line
    // per row pass both through show_line_endings. The XML form, which has tags to mark its
    // fields, does without.
    show_line_endings(path);
    if (scrub_opts) scrub(path, *scrub_opts);
    return with_separator(path);
}

void one_line_name(const NTFS_DIR_TYPE& row, std::string& name) {
    uni::to_utf8(name, row.name);
    show_line_endings(name);
}

}  // namespace

void write_dir_listing_xml(std::ostream& out, std::multiset<NTFS_DIR_TYPE>& subdirs, const ostrel_opts& opts,
                           const std::wstring& dir_path, uint64_t dir_record) {
    // subdirs is not cleared in this form: subdirectories handed back join whatever rows the
    // caller left in it.
    if (wrote_no_items(out, opts)) return;
    const std::string path = with_separator(uni::to_utf8(dir_path));
    // Rows other than directories all show this same text, so it is escaped once ahead of the
    // loop. visit_rows gets the unescaped path, and the text it builds for a directory row is
    // escaped when written; passing the escaped one would escape it twice.
    const std::string escaped_path = escape_xml_text(path);
    std::string line, date, time;
    const auto name_of = [](const NTFS_DIR_TYPE& row, std::string& name) { uni::to_utf8(name, row.name); };
    visit_rows(opts, subdirs, path, dir_record, name_of,
               [&](const NTFS_DIR_TYPE& row, const std::string& name, const std::string& dir_text) {
                   // A directory row carries its full path in the directory element and "." as its
                   // name, with an empty size. Any other row is put under the listed directory by
                   // its own name, streams included.
                   const bool dir_record_row = row.is_directory();
                   line = "<data_entry><directory>";
                   line += dir_record_row ? escape_xml_text(dir_text) : escaped_path;
                   line += "</directory>\n";
                   if (dir_record_row) {
                       line += "<filename>.</filename><dir>true</dir><size/>";
                   } else {
                       line += "<filename>";
                       line += escape_xml_text(name);
                       line += "</filename><dir/><size>";
                       // No "0x" here, unlike in CSV: 255 gives "000000ff" in hexadecimal and
                       // "255" in decimal.
                       line += hex_or_decimal(row.size, opts.hexadecimal != 0, 8, "");
                       line += "</size>";
                   }
                   if (row.symlink.empty()) {
                       line += "<sym_link/>";
                   } else {
                       // A raw link target could forge elements of its own.
                       line += "<sym_link>";
                       line += escape_xml_text(uni::to_utf8(row.symlink));
                       line += "</sym_link>";
                   }
                   const uint64_t si[4] = {row.si_create_time, row.si_modify_time, row.si_mft_change_time,
                                           row.si_access_time};
                   xml_time_group(line, k_si_tags, si, opts.format_descriptor, date, time);
                   // A row without names omits both groups. With names, the long group is written
                   // even when there is no long name, from the zeros of name_times, while the
                   // short group depends on the DOS name's creation time.
                   if (opts.show_fn_times && !row.file_names.empty()) {
                       uint64_t times[4];
                       name_times(times, select_name(row.file_names, false));
                       xml_time_group(line, k_name_tags, times, opts.format_descriptor, date, time);
                       name_times(times, select_name(row.file_names, true));
                       if (times[0] == 0)
                           line += k_short_empty;
                       else
                           xml_time_group(line, k_short_tags, times, opts.format_descriptor, date, time);
                   }
                   if (row.has_object_id()) {
                       line += "<object_id>";
                       line += guid_text(row);
                       line += "</object_id>";
                   } else {
                       line += "<object_id/>";
                   }
                   line += "</data_entry>\n";
                   out << line;
               });
}

void write_dir_listing_csv(std::ostream& out, std::multiset<NTFS_DIR_TYPE>& subdirs, ostrel_opts& opts,
                           const std::wstring& dir_path, uint64_t dir_record) {
    // Cleared before the check for an empty directory, so that such a directory returns no
    // subdirectories left over from an earlier call.
    subdirs.clear();
    if (wrote_no_items(out, opts)) return;
    const std::string path = one_line_path(dir_path, &opts);
    if (!g_csv_header_written) {
        g_csv_header_written = true;
        opts.header_pending = 0;
        out << csv_header(opts);
    }
    const csv_layout layout{opts.delimiter, opts.blank_before_time ? " " : "", opts.pair_datetime != 0};
    const std::string& d = opts.delimiter;
    const bool hex = opts.hexadecimal != 0;
    std::string line, text, link, date, time;
    // Path and name are scrubbed separately before they are joined, so the lambda below puts
    // together finished pieces. Rows handed back keep their original name, since only this text
    // copy changes.
    const auto name_of = [&opts](const NTFS_DIR_TYPE& row, std::string& name) {
        one_line_name(row, name);
        scrub(name, opts);
    };
    visit_rows(opts, subdirs, path, dir_record, name_of,
               [&](const NTFS_DIR_TYPE& row, const std::string& name, std::string& dir_text) {
                   line.clear();
                   // These stay for a row whose type is none of the four below: it gets "-" and an
                   // empty name but still fills the other columns.
                   const char* word = "-";
                   text.clear();
                   switch (row.type) {
                   case NTFS_DIR_TYPE::k_file:
                       word = "file";
                       text = path + name;
                       break;
                   case NTFS_DIR_TYPE::k_directory:
                       word = "dir";
                       text = dir_text;
                       break;
                   case NTFS_DIR_TYPE::k_index_stream:
                       word = "indx";
                       // stream_text trims dir_text in place, which is why this callback takes it
                       // by non-const reference.
                       text = stream_text(row, name, dir_text, path, dir_record);
                       break;
                   case NTFS_DIR_TYPE::k_data_stream:
                       word = "ads";
                       text = stream_text(row, name, dir_text, path, dir_record);
                       break;
                   default:
                       break;
                   }
                   csv_text_cell(line, word, d);
                   if (opts.split_pathfile)
                       csv_path_cells(line, text, d);
                   else
                       csv_text_cell(line, text, d);
                   uni::to_utf8(link, row.symlink);
                   show_line_endings(link);
                   csv_text_cell(line, link, d);
                   csv_text_cell(line, hex_or_decimal(row.size, hex, 8, "0x"), d);
                   csv_text_cell(line, hex_or_decimal(row.si_attributes, hex, 8, "0x"), d);
                   csv_text_cell(line, hex_or_decimal(row.mft_entry, hex, 8, "0x"), d);
                   csv_text_cell(line, hex_or_decimal(row.seq_num, hex, 4, "0x"), d);
                   csv_text_cell(line, hex_or_decimal(row.record_flags, hex, 4, "0x"), d);
                   for (uint64_t t : {row.si_create_time, row.si_modify_time, row.si_mft_change_time,
                                      row.si_access_time})
                       csv_time_cells(line, t, layout, opts.format_descriptor, date, time);
                   // Each branch must add exactly two names' worth of time cells, or the object ID
                   // would land in the wrong column. A missing long name still writes its cells
                   // from zero times; a DOS name without a creation time gets empty ones.
                   if (opts.show_fn_times) {
                       const _NTFS_FILE_NAME_EX* long_name = select_name(row.file_names, false);
                       const _NTFS_FILE_NAME_EX* dos_name = select_name(row.file_names, true);
                       if (row.file_names.empty()) {
                           csv_empty_cells(line, layout);
                           csv_empty_cells(line, layout);
                       } else {
                           uint64_t times[4];
                           name_times(times, long_name);
                           for (uint64_t t : times) csv_time_cells(line, t, layout, opts.format_descriptor, date, time);
                           name_times(times, dos_name);
                           if (times[0] == 0)
                               csv_empty_cells(line, layout);
                           else
                               for (uint64_t t : times)
                                   csv_time_cells(line, t, layout, opts.format_descriptor, date, time);
                       }
                   }
                   // The delimiter of the last time cell has already opened this column, so a row
                   // without an object ID simply leaves it empty.
                   if (opts.show_object_id && row.has_object_id()) append_csv_cell(line, guid_text(row), d);
                   line += '\n';
                   out << line;
               });
}

void write_dir_listing_paths(std::ostream& out, std::multiset<NTFS_DIR_TYPE>& subdirs, const ostrel_opts& opts,
                             const std::wstring& dir_path, uint64_t dir_record) {
    subdirs.clear();
    if (wrote_no_items(out, opts)) return;
    const std::string path = one_line_path(dir_path, nullptr);
    std::string line;
    visit_rows(opts, subdirs, path, dir_record, one_line_name,
               [&](const NTFS_DIR_TYPE& row, const std::string& name, std::string& dir_text) {
                   line.clear();
                   // Tested before the type: a row with a link target lists the target in place of
                   // its own path.
                   if (!row.symlink.empty()) {
                       uni::to_utf8(line, row.symlink);
                       show_line_endings(line);
                   } else if (row.type == NTFS_DIR_TYPE::k_file) {
                       line = path + name;
                   } else if (row.type == NTFS_DIR_TYPE::k_directory) {
                       line = dir_text;
                   } else if (row.type == NTFS_DIR_TYPE::k_data_stream) {
                       line = stream_text(row, name, dir_text, path, dir_record);
                   }
                   line += '\n';
                   out << line;
               });
}

void write_dir_listing_compact(std::ostream& out, std::multiset<NTFS_DIR_TYPE>& subdirs, ostrel_opts& opts,
                               const std::wstring& dir_path, uint64_t dir_record, bool with_object_id) {
    subdirs.clear();
    if (wrote_no_items(out, opts)) return;
    // The room for date, blank and time is taken from the lengths of the format strings: formats
    // of 10 and 8 characters give 19.
    const size_t width = opts.date_format.size() + 1 + opts.time_format.size();
    if (!g_compact_header_written) {
        g_compact_header_written = true;
        opts.header_pending = 0;
        std::string header;
        pad_left_aligned(header, "  last modified [UTC]  ", width);
        // 17 covers the entry number (12), a blank and the sequence number (4) of each row. The
        // widths in the header and in the row code below must change together.
        pad_right_aligned(header, "MFT & seq num", 17);
        pad_right_aligned(header, "  size ", 12);
        header += "         name\n\n";
        out << header;
    }
    const std::string path = one_line_path(dir_path, nullptr);
    std::string line, date, time, link;
    visit_rows(opts, subdirs, path, dir_record, one_line_name,
               [&](const NTFS_DIR_TYPE& row, const std::string& name, std::string& dir_text) {
                   line.clear();
                   time_texts(date, time, row.si_modify_time, opts.format_descriptor);
                   line += date;
                   line += ' ';
                   line += time;
                   // Pads a short or missing time text, so that the numbers line up from row to
                   // row.
                   if (line.size() < width) line.append(width - line.size(), ' ');
                   pad_right_aligned(line, row.mft_entry, 12);
                   line += ' ';
                   pad_right_aligned(line, row.seq_num, 4);
                   line += ' ';
                   switch (row.type) {
                   case NTFS_DIR_TYPE::k_file:
                       pad_right_aligned(line, row.size, 12);
                       // The path starts 20 characters after the blank behind the sequence number
                       // for each of the four types: 12 for the size and 8 for the type word. The
                       // directory case has no size and writes all 20 as one literal.
                       line += "        ";
                       line += path;
                       line += name;
                       break;
                   case NTFS_DIR_TYPE::k_directory:
                       line += "               dir  ";
                       line += dir_text;
                       break;
                   case NTFS_DIR_TYPE::k_index_stream:
                       pad_right_aligned(line, row.size, 12);
                       line += "  indx  ";
                       line += stream_text(row, name, dir_text, path, dir_record);
                       break;
                   case NTFS_DIR_TYPE::k_data_stream:
                       pad_right_aligned(line, row.size, 12);
                       line += "   ads  ";
                       line += stream_text(row, name, dir_text, path, dir_record);
                       break;
                   default:
                       break;
                   }
                   if (!row.symlink.empty()) {
                       uni::to_utf8(link, row.symlink);
                       show_line_endings(link);
                       line += " -> ";
                       line += link;
                   }
                   // Needs both the caller's request and an object ID in the row. This and the
                   // marks after it follow the path and any link target, so they do not disturb
                   // the columns, and one row may carry several of them.
                   if (with_object_id && row.has_object_id()) {
                       line += "  [objid ";
                       line += guid_text(row);
                       line += ']';
                   }
                   if (row.unindexed) line += "  [no index entry]";
                   if (row.deleted) line += "  [deleted]";
                   line += '\n';
                   out << line;
               });
}
