/*
 * Turns MFT category entries into a delimited text table, and the times of a directory entry into
 * short labelled blocks. The table writers go through write_entry_rows, which picks the attributes
 * worth a row and has append_data_columns add to the common columns of append_row_head; two
 * further entry points give those pieces singly. Columns are gathered in a string and written in
 * bulk, so the stream's format flags do not affect them. Headings and rows are built separately: a
 * column added, dropped or moved in append_header needs the same change in the row functions.
 */
#include "lister/mft_table.h"

#include <algorithm>
#include <vector>

#include "ntfs/context/record_utils.h"
#include "time/qe_time.h"
#include "time/time_text.h"
#include "util/cell/line_ends.h"
#include "util/text/replace_cut.h"

namespace {

// A FILETIME counts steps of 100 nanoseconds: 24 * 3600 seconds * 10,000,000 gives this value.
constexpr uint64_t k_one_day = 864000000000ull;
// Ten characters here and twelve for the time below, the widths of the date and time headings, so
// a missing value does not shift the columns after it.
constexpr const char* k_no_date = "<no date> ";
constexpr const char* k_no_time = "<no time>   ";

// Formed right to left in a buffer and appended at once: a table has a few
// of these per row, over every record.
void append_hex(std::string& s, uint64_t v, int min_digits)
{
    // The widest case is 32 padded digits and the 0x prefix, 34 characters; a 64-bit value itself
    // needs 16 digits at most.
    char buf[40];
    char* const end = buf + sizeof buf;
    char* p = end;
    // The body runs before the test, so zero still gives a digit. min_digits is a floor, not a
    // limit: 5 with 3 gives 0x005, while 0x12345 with 3 stays whole.
    do {
        *--p = "0123456789abcdef"[v & 0xF];
        v >>= 4;
    } while (v);
    const ptrdiff_t width = std::min(min_digits, 32);
    while (end - p < width) *--p = '0';
    *--p = 'x';
    *--p = '0';
    s.append(p, size_t(end - p));
}

// Pads on the right and never cuts: a longer text pushes the rest of its row along. The width
// counts bytes.
void append_padded(std::string& s, const std::string& text, size_t width)
{
    s += text;
    if (text.size() < width) s.append(width - text.size(), ' ');
}

// Date and time of a FILETIME; false when the date text is empty.
bool time_texts(uint64_t filetime, std::string& date, std::string& time)
{
    format_date_time_ms(date, time, qe::time(filetime, 1u), false);
    return !date.empty();
}

// One date-time pair of the time columns, "<no date> " and "<no time>   "
// when the date text is empty; the value counts as zero then.
uint64_t append_time_pair(std::string& s, uint64_t filetime, const std::string& d)
{
    std::string date, time;
    if (!time_texts(filetime, date, time)) {
        s += k_no_date;
        s += d;
        s += k_no_time;
        s += d;
        // The warning test in append_row_head takes zero as unknown, which keeps a value without a
        // date text out of the comparison.
        return 0;
    }
    s += date;
    s += d;
    s += time;
    s += d;
    return filetime;
}

// Writes as many columns as the times themselves would fill, so the warning, name and data columns
// keep their places.
void append_missing_pairs(std::string& s, int pairs, const std::string& d)
{
    for (int i = 0; i < pairs; ++i) {
        s += k_no_date;
        s += d;
        s += k_no_time;
        s += d;
    }
}

// file_name_times counts only together with times, here as in append_row_head.
void append_header(std::string& s, const MFT_CATEGORY_ENTRY& entry, const std::string& d, bool sample, bool times,
                   bool file_name_times)
{
    for (const char* c : {" mft_entry", " seq ", "parent_mft", "type", "ext ", " ref ", " size_data "}) {
        s += c;
        s += d;
    }
    if (times) {
        // The first pair of headings stands over the modification time that append_row_head takes
        // from the summary word whether or not times is set; its times branch writes only the
        // other three pairs.
        for (const char* c : {" si mdate ", " si mtime   ", " si crdate", " si crtime  ", " si adate ",
                              " si atime   ", "si mftdate", " si mfttime "}) {
            s += c;
            s += d;
        }
        if (file_name_times) {
            for (const char* c : {" fn mdate ", " fn mtime   ", " fn crdate", " fn crtime  ", " fn adate ",
                                  " fn atime   ", "fn mftdate", "fn mfttime ", "warning"}) {
                s += c;
                s += d;
            }
        }
    } else {
        s += " mod date ";
        s += d;
        s += "  mod time  ";
        s += d;
    }
    if (!entry.hash_text.empty()) {
        s += "            md5 hash            ";
        s += d;
    }
    s += "           filename                          ";
    s += d;
    s += "  data type ";
    s += d;
    s += "    cluster runs";
    if (sample) {
        s += d;
        s += "sample data";
    }
    s += "\n\n";
}

void append_row_head(std::string& s, const MFT_CATEGORY_ENTRY& e, const char* suffix, uint64_t size,
                     const std::string& d, bool times, bool file_name_times)
{
    // Starts at zero because the result of the call is ignored; the type and ref columns below
    // both test the value.
    uint64_t base = 0;
    get_base_reference(e.attributes, &base);

    append_hex(s, reference_record(e.file_reference), 8);
    s += d;
    append_hex(s, reference_sequence(e.file_reference), 3);
    s += d;
    append_hex(s, e.parent(), 8);
    s += d;
    // The first match wins: a deleted directory shows as del, and a base reference shows in this
    // column only on a record that is neither deleted nor a directory.
    if (e.record_word & MFT_CATEGORY_ENTRY::k_deleted)
        s += "del ";
    else if (e.record_word & MFT_CATEGORY_ENTRY::k_directory)
        s += "dir ";
    else if (base)
        s += "base";
    else
        s += "file";
    s += d;
    const std::string ext = e.extension_text();
    append_padded(s, ext.empty() ? std::string("none") : ext, 4);
    s += d;
    // The ref column holds one of two things: the base reference in hex, or the link count in
    // decimal, right-aligned to five places. The count comes from four bits, so it is 15 at most.
    if (base) {
        append_hex(s, base, 3);
    } else {
        const std::string links = std::to_string(e.link_count());
        if (links.size() < 5) s.append(5 - links.size(), ' ');
        s += links;
    }
    s += d;
    append_hex(s, size, 9);
    s += d;
    {
        std::string date, time;
        // The deleted and directory flags share this word with the time; without the mask they
        // would be read as part of the date.
        time_texts(e.summary & MFT_CATEGORY_ENTRY::k_time_mask, date, time);
        s += date.empty() ? k_no_date : date.c_str();
        s += d;
        s += time.empty() ? k_no_time : time.c_str();
        s += d;
    }
    if (times) {
        uint64_t si_created = 0, si_accessed = 0, si_changed = 0;
        // The modification time is not asked for, since the summary pair above already filled its
        // columns.
        if (get_si_times(e.attributes, nullptr, &si_created, &si_accessed, &si_changed)) {
            si_created = append_time_pair(s, si_created, d);
            append_time_pair(s, si_accessed, d);
            si_changed = append_time_pair(s, si_changed, d);
        } else {
            append_missing_pairs(s, 3, d);
        }
        if (file_name_times) {
            uint64_t fn_modified = 0, fn_created = 0, fn_accessed = 0, fn_changed = 0;
            if (get_fn_times(e.attributes, &fn_modified, &fn_created, &fn_accessed, &fn_changed)) {
                append_time_pair(s, fn_modified, d);
                fn_created = append_time_pair(s, fn_created, d);
                append_time_pair(s, fn_accessed, d);
                fn_changed = append_time_pair(s, fn_changed, d);
            } else {
                append_missing_pairs(s, 4, d);
            }
            // Marks a record whose $STANDARD_INFORMATION creation and change times both lie more
            // than a day before those of its $FILE_NAME; exactly one day apart is not enough. The
            // day is added to the earlier side because an unsigned difference would wrap when the
            // order is reversed. The three texts are equally wide.
            if (!si_created || !si_accessed || !si_changed || !fn_created || !fn_changed)
                s += "  unk  ";
            else if (si_created + k_one_day < fn_created && si_changed + k_one_day < fn_changed)
                s += "  ***  ";
            else
                s += "       ";
            s += d;
        }
    }
    if (!e.hash_text.empty()) {
        s += e.hash_text;
        s += d;
    }
    std::string name;
    size_t length = e.name.size() + 40;
    for (const std::string& c : e.path_components) length += c.size() + 1;
    name.reserve(length);
    // The nearest folder is stored first, so the walk goes backwards: components b, a and the name
    // c.txt give a\b\c.txt.
    for (auto it = e.path_components.rbegin(); it != e.path_components.rend(); ++it) {
        name += *it;
        name += '\\';
    }
    // The placeholder takes the place of both name and suffix, but the path stays in front. An
    // empty name with a suffix shows the suffix alone.
    if (e.record_word & MFT_CATEGORY_ENTRY::k_has_base) {
        name += "<additional attributes for base mft>";
    } else if (e.name.empty() && !(suffix && *suffix)) {
        name += "<no name>";
    } else {
        name += e.name;
        if (suffix) name += suffix;
    }
    // One row, one line: line ends in names are shown, not written.
    show_line_endings(name);
    // Path, name and suffix are one text by now, so a single pass keeps commas in them from
    // splitting the column. Other delimiters are not replaced.
    if (d == ",") replace_chars(name, ',', '_', false);
    append_padded(s, name, 45);
    s += d;
}

const char* data_kind_text(const _test_attribute_stats& a)
{
    switch (a.head.key.type) {
    case 0x80:
        return a.attribute_name.empty() ? "unnamed data" : "named data";
    case 0xA0:
        return "indx data";
    case 0xB0:
        return "bitmap data";
    case 0x100:
        return "logged data";
    default:
        return "";
    }
}

void append_data_columns(std::string& s, const MFT_CATEGORY_ENTRY& e, const _test_attribute_stats& a,
                         const std::string& d, bool times, bool file_name_times)
{
    const bool resident = !a.head.key.non_resident;
    // Copies: the packed fields cannot be bound to references.
    const uint64_t data_size = a.head.nr.data_size, valid_size = a.head.nr.valid_size;
    // Stays zero for a non-resident attribute without runs, which then shows as having no data
    // whatever sizes its header gives.
    uint64_t size = 0;
    if (resident)
        size = a.head.res.v.value_length;
    else if (!a.runs.empty())
        size = std::max(data_size, valid_size);
    const std::string suffix = a.attribute_name.empty() ? std::string() : ":" + a.attribute_name;
    append_row_head(s, e, suffix.empty() ? nullptr : suffix.c_str(), size, d, times, file_name_times);
    append_padded(s, data_kind_text(a), 12);
    s += d;
    if (size == 0) {
        s += "<no data>";
    } else if (resident) {
        s += "<data in MFT entry>";
    } else {
        for (size_t i = 0; i < a.runs.size(); ++i) {
            if (i) s += "; ";
            append_hex(s, a.runs[i].lcn, 6);
            // The second number is the last cluster, not the one after it: a run of 8 from 0x1000
            // shows 0x001000 -> 0x001007, and a run of one cluster shows its start alone.
            if (a.runs[i].count >= 2) {
                s += " -> ";
                append_hex(s, a.runs[i].lcn + a.runs[i].count - 1, 6);
            }
        }
    }
}

// These settings outlast the call: integers the caller prints afterwards come out in hex with zero
// fill until it resets them.
void leave_stream_as_rows_do(std::ostream& out)
{
    out.setf(std::ios::right, std::ios::adjustfield);
    out.setf(std::ios::hex, std::ios::basefield);
    out.fill('0');
}

// The table of one entry, unflushed; line holds the text between writes.
void write_entry_rows(const MFT_CATEGORY_ENTRY& entry, std::ostream& out, bool header, const std::string& d,
                      bool sample, bool times, bool file_name_times, std::string& line)
{
    line.clear();
    if (header) append_header(line, entry, d, sample, times, file_name_times);
    bool any = false;
    for (const auto& a : entry.attributes) {
        bool row = false, with_sample = false;
        // Runs always earn a row. Without them, type 0x90 gets none, an empty value needs a name,
        // and a filled value needs a name or type 0x80. An empty unnamed $DATA is therefore
        // skipped here and left to the fallback row below.
        if (!a.runs.empty()) {
            row = with_sample = true;
        } else if (a.head.key.type == 0x90) {
        } else if (a.resident_value.empty()) {
            row = !a.attribute_name.empty();
        } else {
            row = with_sample = !a.attribute_name.empty() || a.head.key.type == 0x80;
        }
        if (!row) continue;
        any = true;
        append_data_columns(line, entry, a, d, times, file_name_times);
        if (with_sample && sample) {
            line += d;
            // The hex sample goes straight to the stream, so the text gathered so far must be
            // written first to stay ahead of it.
            out.write(line.data(), std::streamsize(line.size()));
            line.clear();
            write_attribute_data_hex(a, out);
        }
        line += '\n';
    }
    // Gives every entry at least one row; the twelve spaces fill the data type column.
    if (!any) {
        append_row_head(line, entry, nullptr, 0, d, times, file_name_times);
        line.append(12, ' ');
        line += d;
        line += "<no data> ";
        if (sample) line += d;
        line += '\n';
    }
    out.write(line.data(), std::streamsize(line.size()));
    leave_stream_as_rows_do(out);
}

}  // namespace

void write_mft_table(const MFT_CATEGORY_ENTRY& entry, std::ostream& out, bool header, const std::string& delimiter,
                     bool sample, bool times, bool file_name_times)
{
    std::string line;
    write_entry_rows(entry, out, header, delimiter, sample, times, file_name_times, line);
    out.flush();
}

bool write_mft_table_for_categories(std::ostream& out, int32_t order,
                                    const std::map<uint64_t, MFT_CATEGORY_ENTRY>& entries, std::string delimiter)
{
    if (!out.good() || entries.empty()) return false;
    // Pointers into the caller's map spare copying the entries. The map's key order is the
    // starting order, kept for other values of order and, by the stable sorts, among equal keys.
    std::vector<const MFT_CATEGORY_ENTRY*> rows;
    rows.reserve(entries.size());
    for (const auto& [n, e] : entries) rows.push_back(&e);
    if (order == 1) {
        std::stable_sort(rows.begin(), rows.end(), [](const MFT_CATEGORY_ENTRY* a, const MFT_CATEGORY_ENTRY* b) {
            return (a->summary & MFT_CATEGORY_ENTRY::k_time_mask) < (b->summary & MFT_CATEGORY_ENTRY::k_time_mask);
        });
    } else if (order == 3) {
        // The four extension bytes as one little-endian number: the last
        // character weighs most.
        const auto key = [](const MFT_CATEGORY_ENTRY* e) {
            // With zero bytes after the text, ab gives 0x6261 and ba gives 0x6162, so ba comes
            // first. The uint8_t cast keeps a character above 0x7F from spreading its sign over
            // the higher bytes.
            uint32_t k = 0;
            for (int i = 3; i >= 0; --i) k = (k << 8) | uint8_t(e->extension[i]);
            return k;
        };
        std::stable_sort(rows.begin(), rows.end(), [&key](const MFT_CATEGORY_ENTRY* a, const MFT_CATEGORY_ENTRY* b) {
            return key(a) < key(b);
        });
    }
    std::string line;
    bool first = true;
    for (const MFT_CATEGORY_ENTRY* e : rows) {
        write_entry_rows(*e, out, first, delimiter, false, false, false, line);
        first = false;
    }
    out.flush();
    return true;
}

// Writes no line end and does not flush, so the caller can add columns of its own before closing
// the row.
void write_mft_data_columns(const MFT_CATEGORY_ENTRY& entry, const _test_attribute_stats& attribute,
                            std::ostream& out, const std::string& delimiter, bool times, bool file_name_times)
{
    std::string line;
    append_data_columns(line, entry, attribute, delimiter, times, file_name_times);
    out.write(line.data(), std::streamsize(line.size()));
}

// Ends with the delimiter after the name; the data type and cluster columns, and the line end, are
// left to the caller.
void write_mft_table_row(const MFT_CATEGORY_ENTRY& entry, const char* name_suffix, uint64_t size,
                         std::ostream& out, const std::string& delimiter, bool times, bool file_name_times)
{
    std::string line;
    append_row_head(line, entry, name_suffix, size, delimiter, times, file_name_times);
    out.write(line.data(), std::streamsize(line.size()));
}

namespace {

// Accessed comes before created here, unlike in the table, and all four share one type, so a
// swapped argument would still compile. A time without text leaves its label with nothing after
// it.
void write_time_lines(std::ostream& out, uint64_t modified, uint64_t accessed, uint64_t created, uint64_t changed)
{
    const std::pair<const char*, uint64_t> lines[] = {{"  modified:  ", modified},
                                                      {"  accessed:  ", accessed},
                                                      {"  created:   ", created},
                                                      {"  mft mod:   ", changed}};
    for (const auto& [label, value] : lines) {
        std::string date, time;
        time_texts(value, date, time);
        out << label << date << ' ' << time << std::endl;
    }
}

}  // namespace

void write_si_times_block(const NTFS_DIR_TYPE& entry, std::ostream& out)
{
    out << "Standard Info Times:" << std::endl;
    write_time_lines(out, entry.si_modify_time, entry.si_access_time, entry.si_create_time,
                     entry.si_mft_change_time);
}

void write_fn_times_block(const NTFS_DIR_TYPE& entry, std::ostream& out)
{
    out << "Filename Attrib Times:" << std::endl;
    if (entry.file_names.empty()) return;
    const _NTFS_FILE_NAME_EX* long_set = nullptr;
    const _NTFS_FILE_NAME_EX* dos_set = nullptr;
    for (const auto& fn : entry.file_names) {
        // Binding a reference to the chosen pointer lets one test serve both kinds of name. The
        // first name with a non-zero creation time stays; if all are zero, the last one does.
        const _NTFS_FILE_NAME_EX*& set = fn.is_dos ? dos_set : long_set;
        if (!set || set->created() == 0) set = &fn;
    }
    const auto created = [](const _NTFS_FILE_NAME_EX* s) { return s ? s->created() : 0; };
    // The DOS name is used only when it has a creation time and the long name has none. With
    // nothing but DOS names whose creation time is zero, use is null and the block shows zero
    // times.
    const _NTFS_FILE_NAME_EX* use = (created(long_set) == 0 && created(dos_set) != 0) ? dos_set : long_set;
    if (!use) {
        write_time_lines(out, 0, 0, 0, 0);
        return;
    }
    write_time_lines(out, use->modified(), use->accessed(), use->created(), use->mft_changed());
}
