/*
 * Prints a file's full paths by putting each of its names behind the path noted for that name's
 * parent. Those parent paths must already be in the entry, because none are resolved here.
 */
#include "walker/path_only_line.h"

#include <algorithm>
#include <vector>

#include "ntfs/context/mft_entries_ctx.h"
#include "util/cell/line_ends.h"
#include "util/text/uni.h"
#include "walker/walker_paths.h"

void write_entry_path_only(MFT_metadata& entry, std::ostream& out, mft_entries_ctx& context,
                           const std::wstring* stream_name)
{
    if (entry.file_names.empty() || entry.is_extension || entry.is_directory()) return;

    std::vector<const _NTFS_FILE_NAME_EX*> names;
    names.reserve(entry.file_names.size());
    for (const auto& [key, name] : entry.file_names) names.push_back(&name);
    // Orders the names by the record that holds them; the stable sort keeps the map's order within
    // one record.
    std::stable_sort(names.begin(), names.end(),
                     [](const _NTFS_FILE_NAME_EX* a, const _NTFS_FILE_NAME_EX* b) { return a->tag < b->tag; });

    std::vector<uint8_t> held;
    std::string line;
    for (const _NTFS_FILE_NAME_EX* name : names) {
        // A name held by another record counts only if that record can be read; the bytes read are
        // not used.
        if (name->tag != entry.record_number) {
            bool baad = false;
            if (!read_mft_record(held, &baad, context, name->tag)) continue;
        }
        const auto parent = entry.parents.find(mft_inode_t(name->parent()));
        if (parent == entry.parents.end()) continue;
        const std::wstring& path = parent->second.note;
        if (path.find(k_path_corrupted) != std::wstring::npos) continue;
        const size_t root = path.find(L"[root]");
        line = uni::to_utf8(root != std::wstring::npos ? path.substr(6) : path);
        line += uni::to_utf8(name->name);
        if (stream_name && !stream_name->empty()) line += ":" + uni::to_utf8(*stream_name);
        // Must run before the newline is added, or the line's own end would be marked as well.
        show_line_endings(line);
        line += '\n';
        out << line;
        out.flush();
    }
}
