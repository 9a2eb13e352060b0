#include "walker/report/path_only_line.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ntfs/context/mft_entries_ctx.h"
#include "util/cell/line_ends.h"
#include "util/text/uni.h"
#include "walker/report/entry_text.h"

void write_entry_path_only(const MFT_metadata& entry, std::ostream& out, mft_entries_ctx& ctx,
                           const std::wstring* stream_name)
{
    if (entry.file_names.empty() || entry.is_extension || entry.is_directory()) return;
    // Kept across rows: a scan writes one line per name.
    thread_local std::string line, part;
    // The folder's path as written, kept for the next line: the files of a
    // folder come one after another in a scan.
    thread_local std::wstring folder_note;
    thread_local std::string folder_path;
    thread_local bool folder_known = false;
    thread_local std::vector<uint8_t> record;
    thread_local std::vector<const _NTFS_FILE_NAME_EX*> names;
    names_by_record(entry, names);
    for (const _NTFS_FILE_NAME_EX* name : names) {
        if (name->tag != entry.record_number) {
            bool baad = false;
            if (!read_mft_record(record, &baad, ctx, name->tag) || baad) continue;
        }
        const auto parent = entry.parents.find(mft_inode_t(name->parent()));
        if (parent == entry.parents.end()) continue;
        // A broken parent chain is written with its "<path corrupted>" mark,
        // as the other forms write it: leaving the name out would hide a file
        // the volume holds.
        if (!folder_known || parent->second.note != folder_note) {
            folder_note = parent->second.note;
            uni::to_utf8(folder_path, folder_note);
            if (folder_path.find("[root]") != std::string::npos) folder_path.erase(0, 6);
            folder_known = true;
        }
        line = folder_path;
        uni::to_utf8(part, name->name);
        line += part;
        if (stream_name && !stream_name->empty()) {
            uni::to_utf8(part, *stream_name);
            line += ':';
            line += part;
        }
        show_line_endings(line);
        line += '\n';
        out << line << std::flush;
    }
}
