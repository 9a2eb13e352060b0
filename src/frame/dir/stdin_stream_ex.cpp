/*
 * Delivers file paths one per read, either as lines of the base stream or from a depth-first walk
 * of a directory. An init_to_enumdir call resets the object and queues the root; from then on both
 * read overloads draw from next_file. That method lists a folder only once the queue of found
 * files is empty, so memory holds pending folders and one folder's files rather than the whole
 * tree. Both queues are used as stacks.
 */
#include "frame/dir/stdin_stream_ex.h"

#include <algorithm>

#include "frame/dir/qe_portable_dir.h"
#include "frame/options/cmd_params.h"
#include "frame/options/file_filter.h"
#include "util/text/uni.h"

namespace qeportdir {

stdin_stream_ex::stdin_stream_ex(cmd_params* opts) : uni::stdin_stream(false) {
    clear();
    // Must follow clear(), which sets options to null.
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
    last_link = false;
    chain_.set_anchor("");
}

bool stdin_stream_ex::init_to_enumdir(const std::wstring& dir, uint32_t depth,
                                      const std::vector<filename_filter>& filter_list) {
    begin_enumeration(host_path_bytes(dir), depth, filter_list);
    return true;
}

bool stdin_stream_ex::init_to_enumdir(const std::string& dir, uint32_t depth,
                                      const std::vector<filename_filter>& filter_list) {
    if (dir.empty()) return false;
    begin_enumeration(dir, depth, filter_list);
    return true;
}

void stdin_stream_ex::begin_enumeration(std::string dir, uint32_t depth,
                                        const std::vector<filename_filter>& filter_list) {
    // This forgets options too, so a caller whose time window matters sets it again after starting
    // the enumeration. It also empties filters before the copy below, so filter_list must not be
    // this object's own member.
    clear();
    depth_limit = depth;
    filters = filter_list;
    // The root only loses its long-path prefix; the filters never judge it.
    fixup_directory_or_file(dir, true);
    // Has to come before the push below, which moves dir away.
    chain_.set_anchor(dir);
    folders.push_back({std::move(dir), 0, 0});
    open = 1;
    enumerating = true;
}

bool stdin_stream_ex::read(std::string& line, bool strip_eol) {
    last_link = false;
    if (!enumerating) return uni::stdin_stream::read(line, strip_eol);
    return next_file(line);
}

bool stdin_stream_ex::read(std::wstring& line, bool strip_eol) {
    last_link = false;
    if (!enumerating) return uni::stdin_stream::read(line, strip_eol);
    return get_next_file(line);
}

bool stdin_stream_ex::passes_all() const {
    // Null options count as no time window.
    const bool no_window = !options || (!options->start_set && !options->stop_set);
    return no_window && (filters.empty() || (filters.size() == 1 && filters[0].any_name));
}

bool stdin_stream_ex::fixup_directory_or_file(std::wstring& path, bool skip_filter) {
    if (!skip_filter) {
        file_stats fresh;
        if (!file_kept_by_filters(options, path, filters, fresh)) return false;
    }
    strip_long_prefix_rule(path);
    return true;
}

bool stdin_stream_ex::fixup_directory_or_file(std::string& path, bool skip_filter) {
    // Without a time window or a narrowing filter every named path passes:
    // answered without its wide form.
    if (!skip_filter && (path.empty() || !passes_all())) {
        file_stats fresh;
        if (!file_kept_by_filters(options, host_path_wide(path), filters, fresh)) return false;
    }
    // The rule counts the wide form's characters; the prefix it takes away
    // is four ASCII bytes either way.
    if (path.size() >= 5 && path[0] == '\\' && path[1] == '\\') {
        std::wstring wide = host_path_wide(path);
        if (strip_long_prefix_rule(wide)) path.erase(0, 4);
    }
    return true;
}

bool stdin_stream_ex::get_next_file(std::wstring& out) {
    // Cleared up front, so a wide read leaves an empty string at the end, while next_file leaves
    // its argument untouched.
    out.clear();
    std::string next;
    if (!next_file(next)) return false;
    out = host_path_wide(next);
    return true;
}

bool stdin_stream_ex::next_file(std::string& out) {
    std::vector<subdir_node> entries;
    for (;;) {
        if (!files.empty()) {
            out = std::move(files.back().path);
            last_link = files.back().link;
            files.pop_back();
            return true;
        }
        if (folders.empty()) return false;
        folder_level level;
        bool found = false;
        while (!folders.empty()) {
            level = std::move(folders.back());
            folders.pop_back();
            // Folders that are too deep are dropped here, not when queued. With a limit of 1, the
            // root (0) and its subfolders (1) are listed, and folders at depth 2 are discarded.
            if (level.depth <= depth_limit) {
                found = true;
                break;
            }
        }
        if (!found) continue;
        const size_t before = level.path.size();
        fixup_directory_or_file(level.path, true);
        const size_t cut = before - level.path.size();
        // Removing a prefix shortens the listed part as well: 30 literal bytes less a cut of 4
        // leave 26. The root's 0 stays 0 instead of wrapping around.
        level.literal = level.literal > cut ? level.literal - cut : 0;
        if (level.path.empty()) continue;
        find_files(level.path, "*.*", entries, std::min(level.literal, level.path.size()), problems, &chain_);
        // Taken from the back: the folders go in first, so that each comes
        // out after the files beside it, right before its own are listed.
        if (yield_folders) {
            for (const subdir_node& e : entries) {
                if (!e.is_dir) continue;
                // A copy, because the loop below still needs e.path with its separator.
                std::string named = e.path;
                while (named.size() > 1 && (named.back() == '/' || named.back() == '\\')) named.pop_back();
                if (fixup_directory_or_file(named, false)) files.push_back({std::move(named), false});
            }
        }
        for (subdir_node& e : entries) {
            if (e.is_dir) {
                // Read before the move, which would leave e.path without its length. The whole
                // path came from a listing, so all of it is literal.
                const size_t n = e.path.size();
                // Queued without a filter test, so a folder whose name fails the filters is still
                // searched for files that pass.
                folders.push_back({std::move(e.path), level.depth + 1, n});
            } else if (fixup_directory_or_file(e.path, false)) {
                files.push_back({std::move(e.path), e.is_link});
            }
        }
    }
}

}  // namespace qeportdir
