/*
 * Turns directory listings into plain lists of path strings. The narrow functions do the work
 * through find_files or the wildcard expansion, and the wide ones convert to UTF-8, call them and
 * append the converted results. Most results are added to what the caller's list already holds;
 * list_files and match_name_pattern clear theirs first. No state is kept between calls.
 */
#include "frame/dir/path_lists.h"

#include <iomanip>

#include "frame/dir/qe_portable_dir.h"
#include "util/text/qe_string.h"

namespace qeportdir {

namespace {

void append_wide(std::vector<std::wstring>& out, const std::vector<std::string>& narrow) {
    for (const auto& s : narrow) out.push_back(uni::to_wide(s));
}

}  // namespace

void list_paths(const std::string& path, const std::string& mask, std::vector<std::string>& out,
                bool include_dirs) {
    std::vector<subdir_node> entries;
    // find_files clears entries, not out, which is why repeated calls can gather several folders
    // into one list.
    find_files(path, mask, entries);
    for (auto& e : entries)
        if (!e.is_dir || include_dirs) out.push_back(std::move(e.path));
}

void list_entries(const char* path, const char* mask, std::vector<std::string>& out) {
    list_paths(path ? path : "", mask ? mask : "", out, true);
}

void list_entries(const char* path, std::vector<std::string>& out) { list_entries(path, nullptr, out); }

void list_entries(const wchar_t* path, const wchar_t* mask, std::vector<std::wstring>& out) {
    const std::string p = path ? uni::to_utf8(std::wstring(path)) : std::string();
    const std::string m = mask ? uni::to_utf8(std::wstring(mask)) : std::string();
    std::vector<std::string> narrow;
    list_paths(p, m, narrow, true);
    append_wide(out, narrow);
}

void list_files(const std::string& path, std::vector<std::string>& out) {
    out.clear();
    // "*.*" lets every name through in find_files, also one without a dot; the false leaves the
    // directories out.
    list_paths(path, "*.*", out, false);
}

void collect_tree_files(std::vector<std::string>& out, const std::string& path,
                        const std::string& mask, int depth) {
    struct level_path {
        std::string path;
        // Length of the part of path that came from a listing. find_files does not read a '*'
        // inside it as a wildcard, so a folder really named "*" is listed as itself.
        size_t literal;
    };
    std::vector<level_path> current{{path, 0}};
    std::vector<level_path> next;
    std::vector<subdir_node> entries;
    // Folders found at one level wait in next until current is used up, which keeps the count of
    // levels right. A depth of 0 or less adds nothing, and depth 1 gives the files directly under
    // path.
    for (int level = 0; level < depth; ++level) {
        while (!current.empty()) {
            level_path here = std::move(current.back());
            current.pop_back();
            find_files(here.path, mask, entries, here.literal);
            for (auto& e : entries) {
                if (e.is_dir) {
                    // Taken before the path is moved away. The whole listed path is literal for
                    // the next level.
                    const size_t n = e.path.size();
                    next.push_back({std::move(e.path), n});
                } else if (e.has_long_prefix && e.path.size() >= 5) {
                    // Files lose the four-character prefix in the result, while folders keep
                    // theirs above because they are still to be listed.
                    out.push_back(e.path.substr(4));
                } else {
                    out.push_back(std::move(e.path));
                }
            }
        }
        if (next.empty()) break;
        current.swap(next);
        next.clear();
    }
}

void collect_tree_files(std::vector<std::wstring>& out, const std::wstring& path,
                        const std::wstring& mask, int depth) {
    std::vector<std::string> narrow;
    collect_tree_files(narrow, uni::to_utf8(path), uni::to_utf8(mask), depth);
    append_wide(out, narrow);
}

bool match_name_pattern(const std::string& pattern, std::map<std::string, std::string>& out) {
    out.clear();
    if (pattern.empty()) return false;

    size_t cut = pattern.rfind('/');
    char sep = '/';
    if (cut == std::string::npos) {
        cut = pattern.rfind('\\');
        sep = '\\';
    }
    std::string folder, name;
    if (cut == std::string::npos) {
        folder = ".\\";
        name = pattern;
    } else {
        folder = pattern.substr(0, cut + 1);
        name = pattern.substr(cut + 1);
    }
    // The name and each listed name are lowered, so the comparison ignores case; the folder part
    // and the stored path keep theirs.
    to_lower(name);

    std::string ext;
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) ext = name.substr(dot + 1);
    const size_t first_q = name.find('?');
    const size_t last_q = name.rfind('?');
    const bool wild = first_q != std::string::npos;
    // A '?' after the last dot makes the extension itself a pattern, which the listing mask cannot
    // express, so everything is listed. "a.t?t" has its '?' at 3 and its dot at 1, hence "*.*";
    // "ab?cd.txt" keeps "*.txt".
    if (wild && dot != std::string::npos && last_q > dot) ext.clear();

    std::string prefix, suffix;
    if (wild) {
        // For "ab?cd.txt" the prefix is "ab" and the suffix "cd.txt"; a name is taken when it
        // starts and ends with them.
        prefix = name.substr(0, first_q);
        if (last_q != 0) suffix = name.substr(last_q + 1);
    }

    std::vector<std::string> listed;
    list_paths(folder, ext.empty() ? std::string("*.*") : "*." + ext, listed, true);
    if (listed.empty()) return false;

    for (const auto& full : listed) {
        const size_t s = cut == std::string::npos ? std::string::npos : full.rfind(sep);
        std::string text = s == std::string::npos ? full : full.substr(s + 1);
        to_lower(text);
        bool take;
        if (!wild) {
            take = text == name;
        } else {
            take = (prefix.empty() || text.compare(0, prefix.size(), prefix) == 0) && !suffix.empty() &&
                   text.size() >= suffix.size() &&
                   text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
        }
        // emplace keeps the first path when two names differ only in case.
        if (take) out.emplace(text, full);
    }
    return !out.empty();
}

bool expand_path_list(const char* path, std::vector<std::string>& out) {
    if (!path) return true;
    const std::string p = path;
    // The separator style of this path decides how the whole of out is expanded, earlier items
    // included.
    const bool use_slash = p.find('/') != std::string::npos;
    out.push_back(p);
    expand_all_wildcard_dirs(out, use_slash);
    return true;
}

bool expand_path_list(const wchar_t* path, std::vector<std::wstring>& out) {
    if (!path) return true;
    std::vector<std::string> narrow;
    const std::string p = uni::to_utf8(std::wstring(path));
    // The fresh list holds this one path, so unlike the narrow form, items already in out are not
    // expanded.
    expand_path_list(p.c_str(), narrow);
    append_wide(out, narrow);
    return true;
}

bool print_expanded_paths(const char* path, std::ostream& os) {
    std::vector<std::string> list;
    expand_path_list(path, list);
    // A wildcard level with no folder behind it leaves an empty item in the list, and so an empty
    // line here.
    for (const auto& item : list) os << item << '\n';
    return true;
}

void print_listing(const char* path, std::ostream& os) {
    std::vector<subdir_node> entries;
    find_files(path ? path : "", "", entries);
    os << std::setfill('0') << std::right << std::hex;
    // The width lasts for one output only and is set again for each entry; fill, alignment and
    // base stay. find_files lists at depth 0, so files show 000 and folders 001.
    for (const auto& e : entries) os << std::setw(3) << e.depth << ": " << e.path << '\n';
}

}  // namespace qeportdir
