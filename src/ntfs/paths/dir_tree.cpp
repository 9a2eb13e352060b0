/*
 * Collects a directory and the directories below it, level by level, into a map from record number
 * to record bytes and path. Each level is built from the one before it, and one buffer serves all
 * reads, so an entry must copy it before the next read.
 */
#include "ntfs/paths/dir_tree.h"

#include <set>

#include "ntfs/index/dir_children.h"
#include "ntfs/paths/link_graph.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/record_names.h"
#include "util/bytes/le_read.h"

bool collect_dir_tree(std::map<uint64_t, dir_filerecord>& out, uint64_t start_record, int32_t depth, CNtfs* volume,
                      const std::wstring& prefix)
{
    out.clear();
    if (!volume || !volume->is_valid()) return false;
    // Depth 0 still takes the direct subdirectories, as the loop includes i == depth; a negative
    // depth gives the start directory alone.
    if (depth > int32_t(k_max_path_depth)) depth = int32_t(k_max_path_depth);
    std::vector<uint8_t> buffer(volume->get_mft_record_size(), 0);
    auto read_dir = [&](uint64_t record) {
        uint8_t* b = buffer.data();
        uint32_t len = uint32_t(buffer.size());
        // Bit 1 of the flags marks a directory, so files are read but never kept.
        return volume->read_file_record(record, &b, nullptr, &len, false) && (le::u16(buffer.data() + 0x16) & 2);
    };
    if (!read_dir(start_record)) return false;
    std::vector<std::wstring> paths;
    if (!get_inode_paths(volume, start_record, {}, paths) || paths.empty()) return false;
    out[start_record] = dir_filerecord{buffer, prefix + L"\\" + paths.front(), start_record};

    std::map<uint64_t, dir_filerecord> level = out;
    for (int32_t i = 0; i <= depth && !level.empty(); ++i) {
        std::map<uint64_t, dir_filerecord> next;
        for (const auto& [d, entry] : level) {
            std::set<uint64_t> children;
            if (!get_children(volume, d, children, false)) continue;
            for (uint64_t c : children) {
                // A directory met again (the root lists itself, a damaged
                // index names an ancestor) keeps its first place.
                if (c == d || out.count(c) || next.count(c)) continue;
                if (!read_dir(c)) continue;
                file_name_ptr_map names;
                std::wstring name = L"unk";
                if (get_file_names(names, volume, c, buffer.data(), false, d) && !names.empty())
                    name = names.begin()->second.name;
                // The path ends in a backslash, so the next level can append its names directly.
                next.emplace(c, dir_filerecord{buffer, entry.path + name + L"\\", c});
            }
        }
        if (next.empty()) break;
        for (const auto& [c, e] : next) out.emplace(c, e);
        level = std::move(next);
    }
    return !out.empty();
}
