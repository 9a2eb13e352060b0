#include "frame/dir/stdin_stream_ex.h"

#include "frame/dir/qe_portable_dir.h"
#include "frame/options/file_filter.h"
#include "util/text/uni.h"

namespace qeportdir {

stdin_stream_ex::stdin_stream_ex(cmd_params* opts) : uni::stdin_stream(false) {
    clear();
    options = opts;
}

stdin_stream_ex::stdin_stream_ex(cmd_params* opts, FILE* source) : uni::stdin_stream(source, false) {
    clear();
    options = opts;
}

stdin_stream_ex::~stdin_stream_ex() = default;

void stdin_stream_ex::clear() {
    folders.clear();
    files.clear();
    depth_limit = 1;
    filters.clear();
    enumerating = false;
    options = nullptr;
}

bool stdin_stream_ex::init_to_enumdir(const std::wstring& dir, uint32_t depth,
                                      const std::vector<filename_filter>& filter_list) {
    clear();
    depth_limit = depth;
    filters = filter_list;
    std::wstring start = dir;
    fixup_directory_or_file(start, true);
    folders.push_back({start, 0, 0});
    open = 1;
    enumerating = true;
    return true;
}

bool stdin_stream_ex::init_to_enumdir(const std::string& dir, uint32_t depth,
                                      const std::vector<filename_filter>& filter_list) {
    if (dir.empty()) return false;
    return init_to_enumdir(host_path_wide(dir), depth, filter_list);
}

bool stdin_stream_ex::read(std::string& line, bool strip_eol) {
    if (!enumerating) return uni::stdin_stream::read(line, strip_eol);
    std::wstring next;
    if (!get_next_file(next)) return false;
    // The host's bytes, as a list on standard input would give them.
    line = host_path_bytes(next);
    return true;
}

bool stdin_stream_ex::read(std::wstring& line, bool strip_eol) {
    if (!enumerating) return uni::stdin_stream::read(line, strip_eol);
    return get_next_file(line);
}

bool stdin_stream_ex::fixup_directory_or_file(std::wstring& path, bool skip_filter) {
    if (!skip_filter) {
        file_stats fresh;
        if (!file_kept_by_filters(options, path, filters, fresh)) return false;
    }
    strip_long_prefix_rule(path);
    return true;
}

bool stdin_stream_ex::get_next_file(std::wstring& out) {
    std::vector<subdir_node_utf16> entries;
    for (;;) {
        out.clear();
        if (!files.empty()) {
            out = std::move(files.back());
            files.pop_back();
            return true;
        }
        if (folders.empty()) return false;
        folder_level level;
        bool found = false;
        while (!folders.empty()) {
            level = std::move(folders.back());
            folders.pop_back();
            if (level.depth <= depth_limit) {
                found = true;
                break;
            }
        }
        if (!found) continue;
        const size_t before = level.path.size();
        fixup_directory_or_file(level.path, true);
        const size_t cut = before - level.path.size();
        level.literal = level.literal > cut ? level.literal - cut : 0;
        entries.clear();
        list_directory_utf16(level.path, L"*.*", entries, level.literal, problems);
        for (auto& e : entries) {
            if (e.is_dir) {
                const size_t n = e.path.size();
                folders.push_back({std::move(e.path), level.depth + 1, n});
            } else if (fixup_directory_or_file(e.path, false)) {
                files.push_back(std::move(e.path));
            }
        }
    }
}

}  // namespace qeportdir
