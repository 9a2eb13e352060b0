/*
 * Writes one CSV row of typed cells for each long name of an entry, or passes the entry on to the
 * general or the path-only writer. While the header is pending, build_layout fills the options'
 * header cells and stores each column's position in g_at, through which the later code addresses
 * its cells. entry_row then makes the cells that the entry's rows share, and write_entry_per_path
 * copies that row for each name and overwrites what differs. The layout must exist before
 * entry_row runs, because the row takes its cell count from the header cells.
 */
#include "walker/report/per_path_rows.h"

#include <algorithm>
#include <array>
#include <sstream>

#include "frame/report/variant_row.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/volume/ntfs_volume.h"
#include "time/time_format.h"
#include "util/bytes/le_read.h"
#include "util/cell/line_ends.h"
#include "util/hexview/hex_view.h"
#include "util/kv/zone_info.h"
#include "util/text/number_text.h"
#include "util/text/replace_cut.h"
#include "util/text/uni.h"
#include "walker/report/cluster_info.h"
#include "walker/report/entry_rows.h"
#include "walker/report/entry_text.h"
#include "walker/report/path_only_line.h"

namespace {

// These are logical columns, not positions; g_at maps them. The four times of a group must stay
// together in the order m, a, c, b, because the code reaches them as the first one plus 0 to 3.
enum column : int {
    c_entry, c_seqnum, c_parent, c_parent_seqnum,
    c_si_m, c_si_a, c_si_c, c_si_b,
    c_fn_m, c_fn_a, c_fn_c, c_fn_b,
    c_type, c_ext, c_size, c_name, c_path, c_symlink, c_object_id, c_ads, c_zone, c_warning, c_host,
    c_dos_m, c_dos_a, c_dos_c, c_dos_b,
    c_extracted, c_summary, c_header,
    c_count
};

// Positions of the last layout built, process-wide: one layout per process.
// -1 until a layout is built, so that no cell lands in another form's columns.
std::array<int32_t, c_count> g_at = [] {
    std::array<int32_t, c_count> at;
    at.fill(-1);
    return at;
}();

void build_layout(std::ostream& out, mft_entries_ctx& o)
{
    // A column left out by the options keeps -1. entry_row does not test for that: it hands the -1
    // to the row's setters, for example for the host name.
    g_at.fill(-1);
    uint32_t d = 0, t = 0;
    check_date_format(&d, o.date_format);
    check_time_format(&t, o.time_format);
    o.header_pending = 0;
    auto& h = o.header_cells;
    h.clear();
    auto add = [&](int c, const char* label, uint64_t width) {
        // The position is the cell count before the append, so it has to be taken first. Optional
        // columns shift those after them, which is why positions are stored rather than fixed.
        g_at[c] = static_cast<int32_t>(h.size());
        h.emplace_back(label, width);
    };
    static const char* const times[] = {"mtime-UTC", "atime-UTC", "ctime-UTC", "btime-UTC"};
    auto add_times = [&](int first, const char* const* dates, const char* const* paired) {
        for (int i = 0; i < 4; ++i) {
            g_at[first + i] = static_cast<int32_t>(h.size());
            if (o.pair_datetime) {
                // One cell holds date, separator and time: widths 10 and 8 give 19.
                h.emplace_back(paired[i], d + 1 + t, cell_type::filetime, 0);
            } else {
                // Two cells per time, but only the date's position is stored; the time cell is the
                // one right after it. After the four number columns the SI dates thus stand at 4,
                // 6, 8 and 10 and the FN group starts at 12, whereas paired times put SI at 4 to 7
                // and FN at 8.
                h.emplace_back(dates[i], d);
                h.emplace_back(times[i], t, cell_type::filetime_time, 0);
            }
        }
    };
    add(c_entry, "MFT entry", 10);
    add(c_seqnum, "mft seqnum", 10);
    add(c_parent, "parent MFT", 10);
    add(c_parent_seqnum, "par seqnum", 10);
    static const char* const si_dates[] = {"SI mdate", "SI adate", "SI cdate", "SI bdate"};
    static const char* const si_pairs[] = {"SI modify-UTC", "SI access-UTC", "SI MFTchanged-UTC", "SI created-UTC"};
    static const char* const fn_dates[] = {"FN mdate", "FN adate", "FN cdate", "FN bdate"};
    static const char* const fn_pairs[] = {"FN modify-UTC", "FN access-UTC", "FN MFTchanged-UTC", "FN created-UTC"};
    static const char* const dos_dates[] = {"8.3 mdate", "8.3 adate", "8.3 cdate", "8.3 bdate"};
    static const char* const dos_pairs[] = {"FN8.3 modify-UTC", "FN8.3 access-UTC", "FN8.3 MFTchanged-UTC",
                                            "FN8.3 created-UTC"};
    add_times(c_si_m, si_dates, si_pairs);
    add_times(c_fn_m, fn_dates, fn_pairs);
    add(c_type, "type", 19);
    add(c_ext, "ext", 7);
    add(c_size, "size", 10);
    add(c_name, "name", 30);
    add(c_path, "path", 80);
    add(c_symlink, "sym link", 15);
    add(c_object_id, "object ID", 36);
    add(c_ads, "ADS metadata", 15);
    if (o.include_zone_info) add(c_zone, "ZoneInfo", 15);
    add(c_warning, "Time warning", 15);
    if (!o.host_name.empty()) add(c_host, "hostname", o.host_name.size());
    if (!o.hide_dos_fn_times) add_times(c_dos_m, dos_dates, dos_pairs);
    if (o.copy_files) add(c_extracted, "extracted file path", 15);
    add(c_summary, "summary stats", 100);
    if (o.include_header || o.find_strings_in_header) add(c_header, "header data", 0);
    // Done after the last column is added, so that it reaches all widths, and before the header
    // row is written from them.
    if (o.no_whitespace)
        for (auto& cell : h) cell.width = 0;
    write_header_row(out, o);
}

// Evidence texts keep one row on one line.
std::string shown(const std::wstring& text)
{
    std::string s = uni::to_utf8(text);
    return show_line_endings(s);
}

bool is_unnamed_data(const NTFS_ATTRIBUTE_HEADER_EX& a)
{
    // The bit test alone would also let in types such as 0x90 and 0xB0; the label narrows it down.
    return a.name.empty() && (a.type() & 0x80) && a.label == "unnamed data";
}

// Resident: the value length; non-resident: the allocated size, or when 0
// the 32-bit field at offset 16; 0 outside the bytes held.
uint64_t ads_size(const NTFS_ATTRIBUTE_HEADER_EX& a)
{
    const auto u32_at = [&a](size_t at) -> uint64_t { return a.raw.size() >= at + 4 ? le::u32(a.raw.data() + at) : 0; };
    if (a.raw.empty()) return 0;
    if (!a.non_resident()) return u32_at(attr_off::value_length);
    const uint64_t allocated = a.allocated_size();
    return allocated ? allocated : u32_at(attr_off::value_length);
}

void add_note(std::string& text, const std::string& note)
{
    if (text.size() >= 2) text += "; ";
    text += note;
}

std::string object_ids(const MFT_metadata& entry)
{
    std::string text, guid;
    for (const auto& [key, oid] : entry.object_ids) {
        std::array<uint8_t, 16> block{};
        std::copy(oid.value, oid.value + 16, block.begin());
        // An id of sixteen zero bytes counts as none and is left out.
        if (std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0; })) continue;
        format_16_byte_block(guid, block, 0);
        text += guid + "; ";
    }
    // Each id was followed by "; ", so the last two characters go: "A; B; " becomes "A; B". An
    // empty text is left alone.
    if (text.size() >= 2) text.resize(text.size() - 2);
    return text;
}

std::string ads_metadata(const MFT_metadata& entry, const mft_entries_ctx& o)
{
    std::string text;
    for (const auto& [key, a] : entry.attributes) {
        if (a.name.empty() || !a.named_stream) continue;
        const uint64_t size = ads_size(a);
        // A stream of 26 bytes reads "name [sz:26]"; in hexadecimal the number is asked for at
        // width 8, or 1 when whitespace is unwanted.
        text += shown(a.name) + " [sz:" + (o.hexadecimal ? number_to_text(size, true, o.no_whitespace ? 1 : 8)
                                                           : std::to_string(size)) + "]; ";
    }
    if (text.size() >= 2) text.resize(text.size() - 2);
    return text;
}

// The cells every row of the entry shares.
variant_row entry_row(const MFT_metadata& entry, mft_entries_ctx& o, bool stub, std::string& symlink)
{
    const uint32_t quote = o.quoted_fields ? cell_flag::quote : 0;
    variant_row row(static_cast<uint32_t>(o.header_cells.size()), true, quote);
    // Must agree with the layout: filetime for one cell per time, filetime_pair for a date cell
    // and the time cell beside it.
    const uint16_t tt = o.pair_datetime ? cell_type::filetime : cell_type::filetime_pair;
    // The caller has already turned away entries without $STANDARD_INFORMATION, so begin() is
    // valid here.
    const _NTFS_STANDARD_INFO_EX& si = entry.standard_info.begin()->second;
    row.set_u64(g_at[c_entry], entry.record_number, cell_type::u64, 0);
    row.set_u64(g_at[c_seqnum], entry.sequence_number & 0xFFFF, cell_type::u16, 0);
    // Record 5 is the NTFS root directory. It stands as the parent until a name with a non-zero
    // parent reference replaces it, so a placeholder row keeps it.
    row.set_u64(g_at[c_parent], 5, cell_type::u64, 0);
    row.set_u64(g_at[c_parent_seqnum], 0, cell_type::u16, 0);
    const uint64_t si_times[] = {si.modified(), si.accessed(), si.mft_changed(), si.created()};
    for (int i = 0; i < 4; ++i) {
        row.set_u64(g_at[c_si_m + i], si_times[i], tt, 0);
        // The name times start at zero; the rows of real names overwrite the FN group, and an 8.3
        // name, if there is one, the other.
        row.set_u64(g_at[c_fn_m + i], 0, tt, 0);
        row.set_u64(g_at[c_dos_m + i], 0, tt, 0);
    }
    const uint16_t flags = entry.header_flags();
    // The in-use bit is tested first, so a deleted directory reads "del": flags 2 give "del", 3
    // "dir", 1 "file".
    row.set_text(g_at[c_type], stub ? "" : !(flags & 1) ? "del" : (flags & 2) ? "dir" : "file", cell_type::text, 0);

    // Size and captured bytes are looked for separately, since an attribute may hold its header
    // without captured data. The loop runs to the end, so the last match of each kind counts.
    const NTFS_ATTRIBUTE_HEADER_EX* sized = nullptr;
    const NTFS_ATTRIBUTE_HEADER_EX* captured = nullptr;
    for (const auto& [key, a] : entry.attributes) {
        if (!is_unnamed_data(a)) continue;
        if (!a.raw.empty()) sized = &a;
        if (!a.data.empty()) captured = &a;
    }
    if (!entry.attributes.empty()) {
        // An entry that has attributes but no unnamed data, such as a directory, gets an empty
        // text rather than a size of 0.
        if (sized) row.set_u64(g_at[c_size], stream_data_size(*sized), cell_type::u64, 0);
        else row.set_text(g_at[c_size], "", cell_type::text, 0);
    }
    if ((o.include_header || o.find_strings_in_header) && captured) {
        std::ostringstream dump;
        hex_dump(dump, captured->data.data(), static_cast<uint32_t>(captured->data.size()),
                 o.find_strings_in_header != 0, 5, "; ");
        row.set_text(g_at[c_header], dump.str(), cell_type::text, 0);
    }
    std::string sid;
    const bool with_sid = owner_sid(sid, entry, o);
    std::string summary;
    // Without attributes there is no cluster text to lead, so the owner stands alone, with no
    // separator before it.
    if (entry.attributes.empty()) {
        if (with_sid) summary = "[owner_sid: " + sid + "]";
    } else {
        std::ostringstream text;
        format_cluster_info(entry, text, "; ", !o.include_cluster_info, true);
        summary = text.str();
        if (with_sid) summary += "; [owner_sid: " + sid + "]";
    }
    row.set_text(g_at[c_summary], show_line_endings(summary), cell_type::text, 0);

    symlink.clear();
    for (const auto& [key, target] : entry.reparse_targets) {
        if (!symlink.empty()) symlink += "; ";
        symlink += shown(target);
    }
    // Kept before the counts are added: a name in an extension record gets its own count, so its
    // cell has to start from the bare targets.
    const std::string targets = symlink;
    // These count over the whole entry: two long names in one folder add "multinames [2]" and no
    // "multiroots".
    if (entry.long_names.size() >= 2) add_note(symlink, "multinames [" + std::to_string(entry.long_names.size()) + "]");
    if (entry.parents.size() >= 2) add_note(symlink, "multiroots [" + std::to_string(entry.parents.size()) + "]");
    row.set_text(g_at[c_object_id], object_ids(entry), cell_type::text, 0);
    row.set_text(g_at[c_ads], ads_metadata(entry, o), cell_type::text, 0);
    if (!entry.zone_info.empty()) {
        std::ostringstream zone;
        write_zone_info(zone, entry.zone_info, true);
        std::string text = "{" + zone.str() + "}";
        row.set_text(g_at[c_zone], show_line_endings(text), cell_type::text, 0);
    } else {
        row.set_text(g_at[c_zone], "", cell_type::text, 0);
    }
    // show_line_endings changes its argument, and the entry is const here, so it works on a copy.
    std::string warning = entry.entry_time_warning_text;
    row.set_text(g_at[c_warning], show_line_endings(warning), cell_type::text, 0);
    row.set_text(g_at[c_host], o.host_name, cell_type::text, 0);
    row.set_text(g_at[c_extracted], shown(o.copied_path), cell_type::text, 0);

    // An 8.3 name gets no row of its own. The first one found gives its times and a "DOS_name
    // [...]" note to the shared cells, and the break leaves out later ones.
    if (!stub && !o.hide_dos_fn_times) {
        for (const auto& [key, fn] : entry.file_names) {
            if (!fn.is_dos) continue;
            const uint64_t dos[] = {fn.modified(), fn.accessed(), fn.mft_changed(), fn.created()};
            for (int i = 0; i < 4; ++i) row.set_u64(g_at[c_dos_m + i], dos[i], tt, 0);
            if (!symlink.empty()) symlink += "; ";
            symlink += "DOS_name [" + shown(fn.name) + "]";
            break;
        }
    }
    row.set_text(g_at[c_symlink], symlink, cell_type::text, 0);
    symlink = targets;  // the target text, the start of a rebuilt cell
    return row;
}

}  // namespace

void write_entry_per_path(MFT_metadata& entry, std::ostream& out, mft_entries_ctx& o, const std::wstring* stream_name)
{
    // Tested before the form is chosen, so it holds for all three writers. The names of an
    // extension record are written with its base entry.
    if (entry.is_extension) return;
    if (!o.csv_per_path_output && !o.filepath_only_output) {
        write_entry_row(entry, out, o, stream_name);
        return;
    }
    // With both options set, the path-only form wins.
    if (o.filepath_only_output) {
        write_entry_path_only(entry, out, o, stream_name);
        return;
    }
    // entry_row reads the first $STANDARD_INFORMATION without a check, so this must come before
    // it.
    if (entry.standard_info.empty()) return;
    const bool stub = add_stub_entries(entry);
    // The header is thus written by the first entry that gets this far; entries turned away above
    // do not trigger it.
    if (o.header_pending) build_layout(out, o);

    std::string targets;
    const variant_row base = entry_row(entry, o, stub, targets);
    // A nameless entry gets one row of the shared cells alone, without path or name.
    if (stub) {
        variant_row row = base;
        write_variant_row(out, row, o);
        return;
    }
    const uint16_t tt = o.pair_datetime ? cell_type::filetime : cell_type::filetime_pair;
    const std::string suffix = stream_name && !stream_name->empty() ? ":" + uni::to_utf8(*stream_name) : "";
    for (const _NTFS_FILE_NAME_EX* name : names_by_record(entry)) {
        if (name->is_dos) continue;
        // A fresh copy for each name, so that nothing set for one, such as an extension or a path,
        // stays in the row of the next.
        variant_row row = base;
        holding_record holder;
        if (!load_holding_record(holder, entry, *name, o)) continue;
        // A name held in an extension record is listed under that record's number and sequence,
        // not the base entry's.
        if (holder.number != entry.record_number) {
            row.set_u64(g_at[c_entry], holder.number, cell_type::u64, 0);
            row.set_u64(g_at[c_seqnum], holder.sequence, cell_type::u16, 0);
        }
        const uint64_t parent = name->parent();
        // An NTFS reference holds the record number in its low 48 bits and the sequence in the
        // high 16: 0x0002000000000026 is record 38, sequence 2. A zero reference leaves the root
        // default in place, and a parent that was not resolved leaves the path cell unset.
        if (parent != 0) {
            row.set_u64(g_at[c_parent], reference_record(parent), cell_type::u64, 0);
            row.set_u64(g_at[c_parent_seqnum], reference_sequence(parent), cell_type::u16, 0);
            const auto found = entry.parents.find(mft_inode_t(parent));
            if (found != entry.parents.end()) row.set_text(g_at[c_path], shown(found->second.note), cell_type::text, 0);
        }
        // The extension is what follows the last dot: "a.tar.gz" gives "gz", ".profile" gives
        // "profile". A name without a dot leaves the cell unset.
        const size_t dot = name->name.rfind(L'.');
        if (dot != std::wstring::npos) row.set_text(g_at[c_ext], shown(name->name.substr(dot + 1)), cell_type::text, 0);
        std::string text = shown(name->name);
        // Characters are replaced in the name alone; the stream suffix is added afterwards, so its
        // ':' and stream name stay as they are.
        if (o.scrub_char) replace_chars(text, o.scrub_char, o.scrub_replacement, false);
        row.set_text(g_at[c_name], text + suffix, cell_type::text, 0);
        const uint64_t times[] = {name->modified(), name->accessed(), name->mft_changed(), name->created()};
        for (int i = 0; i < 4; ++i) row.set_u64(g_at[c_fn_m + i], times[i], tt, 0);
        // For a name in an extension record the whole shared cell is replaced, the DOS_name and
        // multiroots notes included. With no targets, three names in the holding record and base
        // reference 0x0002000000000026, the decimal form is "multinames [3]; refinode: [38]"; the
        // mask keeps the low 32 bits and so drops the sequence.
        if (holder.base_reference) {
            std::string symlink = targets;
            if (!symlink.empty()) symlink += "; ";
            if (holder.name_count >= 2) symlink += "multinames [" + std::to_string(holder.name_count) + "]; ";
            symlink += "refinode: [" + number_to_text(holder.base_reference & 0xFFFFFFFFu, o.hexadecimal, 0) + "]";
            row.set_text(g_at[c_symlink], symlink, cell_type::text, 0);
        }
        write_variant_row(out, row, o);
    }
}
