/*
 * Writes one entry as log2timeline rows. write_entry_l2t first builds what all names of the entry
 * share (the extra text, the note, the source) and keeps a context holding the options, then goes
 * back to that context for each name and fills in the name's own texts. A name held in the base
 * record yields $STANDARD_INFORMATION rows and then $FILE_NAME rows, one held in an extension
 * record the latter alone.
 */
#include "walker/report/l2t_rows.h"

#include <sstream>
#include <string>

#include "frame/timeline/l2t_writer.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "util/cell/line_ends.h"
#include "util/hexview/hex_view.h"
#include "util/text/number_text.h"
#include "util/text/uni.h"
#include "walker/report/cluster_info.h"
#include "walker/report/entry_text.h"

namespace {

void join(std::string& text, const std::string& item)
{
    if (!text.empty()) text += "; ";
    text += item;
}

// "deleted", "dir", "file", "deleted (dir)", "deleted (file)", then the time
// warning and the Zone.Identifier note.
std::string entry_note(const MFT_metadata& entry, bool stub)
{
    // Bit 0 of the flags is "in use", bit 1 "directory". Flags 3 give "dir", 1 "file", 2 "deleted
    // (dir)", 4 "deleted (file)"; flags 0 give a bare "deleted", as no bit is left to tell the
    // kind.
    std::string note;
    if (!stub) {
        const uint16_t flags = entry.header_flags();
        if (!(flags & 1)) note = "deleted";
        if (flags & 2) note += note.empty() ? "dir" : " (dir)";
        else if (flags) note += note.empty() ? "file" : " (file)";
    }
    if (entry.entry_time_warning) join(note, entry.entry_time_warning_text);
    const std::string zone = zone_info_note(entry);
    if (!zone.empty()) note += "; " + zone;
    return note;
}

void set_window(log2timeline_context& ctx, const mft_entries_ctx& o)
{
    ctx.window_start = o.filter_start_time;
    ctx.window_stop = o.filter_stop_time;
}

}  // namespace

std::string entry_l2t_extra(const MFT_metadata& entry, mft_entries_ctx& o)
{
    std::string extra = entry_attribute_text(entry, o, true);
    if (entry.attributes.empty() || !(o.include_header || o.find_strings_in_header)) return extra;
    const std::vector<uint8_t>* bytes = nullptr;
    // The search ends at the first unnamed data with captured bytes; the pointer leads into the
    // entry itself, so nothing is copied.
    for (const auto& [key, a] : entry.attributes) {
        bytes = &a.data;
        if (a.label == "unnamed data" && !a.data.empty()) break;
    }
    if (!bytes || bytes->empty()) return extra;
    std::ostringstream dump;
    // With both header options set, the strings form wins.
    const bool strings = o.find_strings_in_header != 0;
    if (!hex_dump(dump, bytes->data(), static_cast<uint32_t>(bytes->size()), strings, 5, "; ")) return extra;
    const std::string text = dump.str();
    if (text.empty()) return extra;
    if (!extra.empty()) extra += "; ";
    return extra + "[" + (strings ? "strings: " : "bytes: ") + text + "]";
}

void write_entry_l2t(MFT_metadata& entry, std::ostream& out, mft_entries_ctx& o)
{
    // Names in extension records are written along with their base entry, so an extension record
    // gets no rows itself. The second test guards the begin() below.
    if (entry.is_extension || entry.standard_info.empty()) return;
    const _NTFS_STANDARD_INFO_EX& si = entry.standard_info.begin()->second;
    // This may add names to the entry, so it comes before the texts and the loop that read them.
    const bool stub = add_stub_entries(entry);

    log2timeline_context ctx;
    ctx.set_from_options(&o);
    set_window(ctx, o);
    const std::string extra = entry_l2t_extra(entry, o);
    const std::string note = entry_note(entry, stub);
    std::string source = uni::to_utf8(entry.source_text);
    show_line_endings(source);
    const log2timeline_context kept = ctx;

    for (const _NTFS_FILE_NAME_EX* name : names_by_record(entry)) {
        // A name that is hidden here, or whose record does not load below, loses its rows; the
        // other names go on.
        if (name->is_dos && o.hide_dos_fn_times) continue;
        holding_record holder;
        if (!load_holding_record(holder, entry, *name, o)) continue;

        ctx = kept;
        ctx.set_from_options(&o);
        ctx.source = "FILE";
        ctx.sourcetype = "NTFS$MFT";
        if (!stub) {
            ctx.short_text = uni::to_utf8(name->name);
            show_line_endings(ctx.short_text);
            // A parent that was not resolved is written as the root: "a.txt" becomes
            // "[root]/a.txt".
            const auto parent = entry.parents.find(mft_inode_t(name->parent()));
            ctx.desc = (parent != entry.parents.end() ? uni::to_utf8(parent->second.note) : std::string("[root]/")) +
                       uni::to_utf8(name->name);
        }
        std::string notes = note;
        if (name->is_dos) join(notes, "FN8.3");
        if (name->time_warning) join(notes, entry.entry_time_warning_text);
        for (const std::string& item : link_notes(entry, holder, *name)) notes += "; " + item;
        // A non-zero base reference means the name lies in an extension record; the note then
        // leads back to the base record.
        if (holder.base_reference)
            notes += "; ref inode [" + number_to_text(reference_record(holder.base_reference), o.hexadecimal, 0) + "]";
        ctx.notes = notes;
        ctx.extra = extra;
        if (!source.empty()) ctx.filename = source;
        format_inode_text(ctx, holder.number);
        set_window(ctx, o);

        // With one name in the base record and one in an extension record, this gives three sets
        // of rows: $SI and $FN for the first, $FN for the second.
        if (holder.base_reference == 0) {
            ctx.macb.set_times(si.modified(), si.accessed(), si.mft_changed(), si.created(), 1);
            ctx.macb.texts().description = "$SI:";
            write_l2t_rows(o.header_pending, out, ctx);
        }
        // These times replace the $SI times in the same context, so the $SI rows must be written
        // before this.
        ctx.macb.set_times(name->modified(), name->accessed(), name->mft_changed(), name->created(), 1);
        ctx.macb.texts().description = name->is_dos ? "$FN8.3:" : "$FN:";
        write_l2t_rows(o.header_pending, out, ctx);
    }
}
