#include "walker/report/path_only_line.h"

#include "ntfs/context/mft_entries_ctx.h"
#include "util/cell/line_ends.h"
#include "util/text/uni.h"
#include "walker/report/entry_text.h"

void write_entry_path_only(const MFT_metadata& entry, std::ostream& out, mft_entries_ctx& ctx,
                           const std::wstring* stream_name)
{
    if (entry.file_names.empty() || entry.is_extension || entry.is_directory()) return;
    std::string line;
    for (const _NTFS_FILE_NAME_EX* name : names_by_record(entry)) {
        if (name->tag != entry.record_number) {
            std::vector<uint8_t> record;
            bool baad = false;
            if (!read_mft_record(record, &baad, ctx, name->tag) || baad) continue;
        }
        const auto parent = entry.parents.find(mft_inode_t(name->parent()));
        if (parent == entry.parents.end()) continue;
        const std::string path = uni::to_utf8(parent->second.note);
        if (path.find("<path corrupted>") != std::string::npos) continue;
        line = path.find("[root]") != std::string::npos ? path.substr(std::min<size_t>(6, path.size())) : path;
        line += uni::to_utf8(name->name);
        if (stream_name && !stream_name->empty()) line += ':' + uni::to_utf8(*stream_name);
        show_line_endings(line);
        line += '\n';
        out << line << std::flush;
    }
}
