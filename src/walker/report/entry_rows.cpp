/*
 * Turns one entry into rows of the default table, or hands it to the per-path or path-only form
 * when that option is set. fill_context prepares what is the same for all names of the entry. The
 * loops over parents and names then collect the times of a group of names in one stamp map, and
 * write_group prints the map and puts the context back for the next group. The grouping relies on
 * names sorted by holding record, as names_by_record returns them.
 */
#include "walker/report/entry_rows.h"

#include <algorithm>
#include <string>

#include "frame/timeline/bodyfile.h"
#include "frame/timeline/l2t_writer.h"
#include "frame/timeline/mft_macb_csv.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "util/cell/line_ends.h"
#include "util/text/case_trim.h"
#include "util/text/number_text.h"
#include "util/text/replace_cut.h"
#include "util/text/uni.h"
#include "walker/report/cluster_info.h"
#include "walker/report/entry_text.h"
#include "walker/report/path_only_line.h"
#include "walker/report/per_path_rows.h"

namespace {

bool all_zero(const std::vector<uint8_t>& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

void join(std::string& text, const std::string& item)
{
    if (!text.empty()) text += "; ";
    text += item;
}

// The context of one entry before its per-name fields.
void fill_context(log2timeline_context& ctx, const MFT_metadata& entry, mft_entries_ctx& o)
{
    ctx.set_from_options(&o);
    const std::vector<uint8_t> md5(entry.md5_digest, entry.md5_digest + sizeof entry.md5_digest);
    // A digest of zeros counts as not computed, so the flag and the text are set together or not
    // at all.
    if (o.want_md5 && !all_zero(md5)) ctx.has_md5 = 1, ctx.md5 = hex_list_text(md5, "");
    if (o.want_sha1 && !entry.sha1_digest.empty() && !all_zero(entry.sha1_digest))
        ctx.has_sha1 = 1, ctx.sha1 = hex_list_text(entry.sha1_digest, "");
    if (o.want_sha256 && !entry.sha256_digest.empty() && !all_zero(entry.sha256_digest))
        ctx.has_sha256 = 1, ctx.sha256 = hex_list_text(entry.sha256_digest, "");
    ctx.window_start = o.filter_start_time;
    ctx.window_stop = o.filter_stop_time;
    if (entry.attributes.empty()) return;
    if (o.include_header || o.find_strings_in_header) {
        // Each pass overwrites the bytes of the one before. Unnamed data with bytes ends the
        // search and wins; if there is none, the last attribute in map order stays.
        for (const auto& [key, a] : entry.attributes) {
            ctx.header_bytes = a.data;
            ctx.strings_on = o.find_strings_in_header;
            ctx.header_bytes_on = 1;
            if (a.label == "unnamed data" && !a.data.empty()) break;
        }
    }
    ctx.compact_columns = o.entry_level_output;
    ctx.cluster_info = o.include_cluster_info;
    if (o.copy_files) {
        ctx.extracted_file_on = 1;
        ctx.extracted_file = uni::to_utf8(o.copied_path);
        show_line_endings(ctx.extracted_file);
    }
}

// Lists every filter that matched, in this fixed order, joined by "; ". A pattern and an extension
// match give "pattern(...); ext(...)", where entry_filter_text of the hash list stops at the
// first.
std::string filter_marks(const MFT_metadata& e)
{
    std::string text;
    if (e.wildcard_match) join(text, "pattern(" + uni::to_utf8(e.wildcard_match_text) + ")");
    if (e.dir_match) join(text, "dir(" + uni::to_utf8(e.dir_match_text) + ")");
    if (e.inode_match) join(text, "inode(" + uni::to_utf8(e.inode_match_text) + ")");
    if (e.ext_match) join(text, "ext(" + uni::to_utf8(e.ext_match_text) + ")");
    if (e.name_match) join(text, "name(" + uni::to_utf8(e.name_match_text) + ")");
    return text;
}

}  // namespace

// Only the first name held by the entry's own record decides; names in extension records are
// passed over. "Archive.tar.GZ" gives "gz", ".profile" gives "none", and a name ending in '.'
// gives an empty text.
std::string entry_extension(const MFT_metadata& entry)
{
    if (entry.is_directory()) return "none";
    for (const _NTFS_FILE_NAME_EX* name : names_by_record(entry)) {
        if (name->tag != entry.record_number) continue;
        const size_t dot = name->name.rfind(L'.');
        if (dot == std::wstring::npos || dot == 0) return "none";
        std::string ext = uni::to_utf8(name->name.substr(dot + 1));
        return to_lower(ext);
    }
    return "none";
}

void write_entry_row(MFT_metadata& entry, std::ostream& out, mft_entries_ctx& o, const std::wstring* stream_name)
{
    if (o.csv_per_path_output) {
        write_entry_per_path(entry, out, o, stream_name);
        return;
    }
    if (o.filepath_only_output) {
        write_entry_path_only(entry, out, o, stream_name);
        return;
    }
    // The row takes its first times from standard_info.begin(), so an entry without that attribute
    // has to leave here.
    if (entry.is_extension || entry.standard_info.empty()) return;
    const _NTFS_STANDARD_INFO_EX& si = entry.standard_info.begin()->second;
    // Must come before names_by_record: it may add the placeholder name and parent that let the
    // loops below run once for a nameless entry. The result also keeps $FILE_NAME times, path and
    // link notes off that row.
    const bool stub = add_stub_entries(entry);

    log2timeline_context ctx;
    fill_context(ctx, entry, o);
    const std::string attribute_text = entry_attribute_text(entry, o, false);
    // Snapshot without any per-name fields. write_group restores it, so that nothing set for one
    // group shows up in the next.
    const log2timeline_context kept = ctx;
    const std::vector<const _NTFS_FILE_NAME_EX*> names = names_by_record(entry);
    std::string extension = entry_extension(entry);
    if (o.scrub_char) replace_chars(extension, o.scrub_char, o.scrub_replacement, false);

    std::string targets;
    for (const auto& [key, target] : entry.reparse_targets) join(targets, uni::to_utf8(target));
    // A non-resident attribute list lies in clusters outside the record, which an $MFT file by
    // itself does not hold.
    const bool list_unreadable = entry.has_attribute_list && entry.non_resident_list && o.mft_file != nullptr;
    const std::string marks = filter_marks(entry);
    const std::string zone = zone_info_note(entry);

    macb_context_map stamps;
    // A group's rows carry the MACB letters of all its names at each stamp:
    // two long names of one record in one folder (hard links) each get their
    // own group, or a row would give one name the other's times.
    bool long_name_in_group = false;
    auto write_group = [&]() {
        write_mft_macb_csv(o.header_pending, out, stamps, ctx);
        stamps.clear();
        long_name_in_group = false;
        ctx = kept;
        ctx.set_from_options(&o);
    };
    for (const auto& [parent_key, parent] : entry.parents) {
        stamps.clear();
        long_name_in_group = false;
        uint64_t previous = ~0ull;
        for (const _NTFS_FILE_NAME_EX* name : names) {
            // The whole reference is compared, sequence number included, so a name is listed only
            // under the parent entry with exactly its own reference.
            if (name->parent() != parent.reference) continue;
            // The finished group is written before the current name adds its times. Take a long
            // name, its 8.3 name and a second long name in record 40, then a long name in record
            // 52. The first two share a group, the third opens a new one because a long name is
            // already in it, and the fourth because the record changes: three groups.
            if (!stamps.empty() && (name->tag != previous || (!name->is_dos && long_name_in_group))) write_group();
            previous = name->tag;
            if (name->is_dos && o.hide_dos_fn_times) continue;
            holding_record holder;
            // A name skipped here or by the option above adds no stamps, so a group made up only
            // of such names writes no row.
            if (!load_holding_record(holder, entry, *name, o)) continue;
            if (!name->is_dos) long_name_in_group = true;

            // A name with a line end would split its row in the padded table.
            std::wstring shown = name->name;
            show_line_endings_wide(shown);
            // The times go in as modified, accessed, MFT changed, created, the order of the MACB
            // letters. The hash list puts created before MFT changed, so argument lists can't be
            // copied between the two.
            add_macb_times(stamps, macb_kind::si, si.modified(), si.accessed(), si.mft_changed(), si.created(),
                           shown.c_str(), name->is_dos);
            if (!stub)
                add_macb_times(stamps, name->is_dos ? macb_kind::fn83 : macb_kind::fn, name->modified(),
                               name->accessed(), name->mft_changed(), name->created(), shown.c_str(), name->is_dos);

            std::string notes;
            if (!stub) {
                const auto found = entry.parents.find(mft_inode_t(name->parent()));
                if (found != entry.parents.end()) {
                    std::string path = uni::to_utf8(found->second.note);
                    show_line_endings(path);
                    if (!name->name.empty())
                        for (auto& [stamp, m] : stamps) m.path = path;
                    for (const std::string& item : link_notes(entry, holder, *name)) join(notes, item);
                    if (!found->second.note.empty() && !targets.empty()) join(notes, "symlink: [" + targets + "]");
                }
                // A nonzero base reference marks an extension record. The mask keeps the low 32
                // bits and drops the sequence number in the top 16: 0x0005000000000028 becomes
                // 0x28, record 40.
                if (holder.base_reference)
                    join(notes, "refinode [" +
                                    number_to_text(holder.base_reference & 0xFFFFFFFFu, o.hexadecimal, 0) + "]");
            }
            if (list_unreadable) join(notes, "attrib list non-resident [not avail for parsing w/o image]");
            if (entry.entry_time_warning) join(notes, entry.entry_time_warning_text);
            if (!marks.empty()) join(notes, marks);
            if (!zone.empty()) join(notes, zone);
            show_line_endings(notes);

            format_inode_text(ctx, holder.number);
            // Bit 0 of the header flags means in use and bit 1 means directory. The in-use test
            // comes first, so flags 3 give "dir", 1 gives "file", and 2, a deleted folder, gives
            // "del".
            ctx.notes = !(holder.header_flags & 1) ? "del" : (holder.header_flags & 2) ? "dir" : "file";
            // These fields are overwritten by each name, so a group is printed with those of its
            // last name. Its names share holding record and parent.
            ctx.extra = notes;
            if (o.scrub_char) replace_chars(ctx.extracted_file, o.scrub_char, o.scrub_replacement, false);
            ctx.set_extended_columns(holder.link_count, reference_record(name->parent()),
                                     reference_sequence(name->parent()), holder.sequence, 0, extension.c_str(),
                                     attribute_text.c_str());
        }
        // The last group of a parent has no following name to trigger its output. It has to go out
        // before the next parent clears the map.
        if (!stamps.empty()) write_group();
    }
}
