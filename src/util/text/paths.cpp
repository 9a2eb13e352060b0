// Path texts, Windows path forms and %NAME% expansion.
#include "util/text/paths.h"

#include <cstdlib>

#include "util/text/ascii_fold.h"
#include "util/text/case_trim.h"
#include "util/text/replace_cut.h"

namespace {

template <class S>
void split_into(const S& path, S& dir, S& name) {
    using C = typename S::value_type;
    // A backslash wins even when a slash comes later: "a\b/c" splits into "a" and "b/c". Only a
    // path without any backslash is split at a slash.
    const C bslash = C('\\'), slash = C('/');
    size_t p = path.rfind(bslash);
    C sep = bslash;
    bool split = false;
    if (p != S::npos) {
        // A separator at position 0 does not split: the whole path then becomes the name, with "."
        // as its directory.
        split = (p != 0);
    } else {
        p = path.rfind(slash);
        sep = slash;
        split = (p != S::npos && p != 0);
    }
    const S dotdot(2, C('.'));
    if (split) {
        dir = path.substr(0, p);
        name = path.substr(p + 1);
        // A last part ".." names a directory, so it moves into dir and the name becomes ".":
        // "a\.." gives "a\.." and ".".
        if (name == dotdot) {
            name = S(1, C('.'));
            dir.push_back(sep);
            if (sep == slash) dir.push_back(slash);  // the slash form doubles it
            dir += dotdot;
        }
        return;
    }
    if (path == dotdot) {
        dir = dotdot;
        name = S(1, C('.'));
    } else {
        dir = S(1, C('.'));
        name = path;
    }
}

template <class S>
void split_name_ext(const S& name, S& base, S& ext) {
    // Only the last dot counts: "a.tar.gz" gives "a.tar" and "gz", ".profile" an empty base.
    // "name." and "name" both end with an empty ext.
    size_t dot = name.rfind(typename S::value_type('.'));
    if (dot == S::npos) {
        base = name;
        ext.clear();
    } else {
        base = name.substr(0, dot);
        ext = name.substr(dot + 1);
    }
}

// The prefix is looked for anywhere in the path, and erasing three of its four characters leaves
// its last backslash in place. keep_drive leaves a path alone when a drive colon follows the
// prefix: in "\\?\C:\x" the colon is at p + 5. only_shadow_copy has no effect on the "\\.\" form.
template <class S>
void strip_prefix(S& path, bool keep_drive, bool only_shadow_copy) {
    using C = typename S::value_type;
    const S long_prefix{C('\\'), C('\\'), C('?'), C('\\')};
    const S device_prefix{C('\\'), C('\\'), C('.'), C('\\')};
    auto colon_at = [&](size_t i) { return i < path.size() && path[i] == C(':'); };
    size_t p = path.find(long_prefix);
    if (p == S::npos) {
        p = path.find(device_prefix);
        if (p == S::npos) return;
        if (keep_drive && colon_at(p + 5)) return;
        path.erase(p, 3);
        return;
    }
    // Both ways out of this block return, so for a path longer than 5 keep_drive overrules
    // only_shadow_copy.
    if (keep_drive && path.size() > 5) {
        if (colon_at(p + 5)) return;
        path.erase(p, 3);
        return;
    }
    if (!only_shadow_copy) {
        path.erase(p, 3);
        return;
    }
    if (path.size() < 47) {
        path.erase(p, 3);
        return;
    }
    // The search runs on a lower-case copy, so the path itself keeps its case. Position 4 is
    // directly behind a prefix at the start of the path.
    S lower = path;
    text_detail::lower_in_place(lower);
    const S global{C('g'), C('l'), C('o'), C('b'), C('a'), C('l')};
    if (lower.find(global) == 4) path.erase(p, 3);
}

}  // namespace

bool split_path(const std::string& path, std::string& dir, std::string& name) {
    // The outputs are cleared before path is read, so neither may be the same string as path. An
    // empty path leaves both empty.
    dir.clear();
    name.clear();
    if (path.empty()) return false;
    split_into(path, dir, name);
    return true;
}

bool split_path(const char* path, std::string& dir, std::string& name) {
    if (path == nullptr) return false;
    return split_path(std::string(path), dir, name);
}

bool split_path_wide(const std::wstring& path, std::wstring& dir, std::wstring& name) {
    // Here an empty path returns before the outputs are touched, unlike the narrow form, so old
    // contents stay.
    if (path.empty()) return false;
    dir.clear();
    name.clear();
    split_into(path, dir, name);
    return true;
}

bool split_path_ext(const char* path, std::string& dir, std::string& base, std::string& ext) {
    dir.clear();
    base.clear();
    ext.clear();
    if (path == nullptr) return false;
    std::string name;
    if (!split_path(std::string(path), dir, name)) return false;
    split_name_ext(name, base, ext);
    return true;
}

bool split_path_ext_wide(const std::wstring& path, std::wstring& dir, std::wstring& base,
                         std::wstring& ext) {
    // On failure dir, base and ext keep their old values; split_path_ext clears them first.
    if (path.empty()) return false;
    base.clear();
    ext.clear();
    std::wstring name;
    if (!split_path_wide(path, dir, name)) return false;
    split_name_ext(name, base, ext);
    return true;
}

std::string vss_device_path(bool lower, bool with_globalroot) {
    std::string s;
    if (with_globalroot) s = "\\\\?\\GLOBALROOT";
    s += "\\Device\\HarddiskVolumeShadowCopy";
    if (lower) to_lower(s);
    return s;
}

void strip_long_path_prefix(std::string& path, bool keep_drive, bool only_shadow_copy) {
    strip_prefix(path, keep_drive, only_shadow_copy);
}

void strip_long_path_prefix_wide(std::wstring& path, bool keep_drive, bool only_shadow_copy) {
    strip_prefix(path, keep_drive, only_shadow_copy);
}

// The steps build on each other: arguments are cut, root and %vss% are filled in, NT prefixes go,
// then all is lowered. With root "C:\Windows", "%SystemRoot%\system32\svchost.exe -k netsvcs"
// becomes "c:\windows\system32\svchost.exe".
bool normalize_system_path(const char* path, std::string& out, const char* system_root) {
    out.clear();
    if (path == nullptr) return false;
    const std::string root = system_root ? system_root : "";
    out = path;
    truncate_at(out, " /", true);
    truncate_at(out, " -k", true);
    // The longest form comes first; a plain "SystemRoot" tried earlier would match inside
    // "%SystemRoot%" and leave its percent signs behind.
    for (const char* what : {"%SystemRoot%", "\\SystemRoot", "SystemRoot"}) {
        // replace_first lowers its search text in place, so it needs a string of its own that may
        // change.
        std::string w = what;
        replace_first(out, w, root, true);
    }
    std::string vss = "%vss%";
    replace_first(out, vss, vss_device_path(false, true), true);
    for (const char* what : {"\\??\\", "\\?\\"}) {
        std::string w = what;
        replace_first(out, w, std::string(), false);
    }
    to_lower(out);
    // A relative path such as "system32\drivers\a.sys" is taken as lying under the root.
    if (out.compare(0, 8, "system32") == 0) out = root + "\\" + out;
    return true;
}

std::string expand_env_vars(std::string text, bool allow_vss) {
    // References inside an inserted value are expanded too, so A=%A% or a
    // pair naming each other would never end: the number of expansions is
    // capped, and what is left after the last one stays as it is.
    constexpr int k_max_expansions = 1024;
    int expansions = 0;
    size_t pos = 0;
    // The length is tested before each expansion, so the result may exceed 512 by the last value
    // inserted, but a longer text is not expanded further.
    while (text.size() <= 512 && expansions < k_max_expansions) {
        size_t open = text.find('%', pos);
        if (open == std::string::npos) break;
        size_t close = text.find('%', open + 1);
        if (close == std::string::npos) break;
        std::string name = text.substr(open + 1, close - open - 1);
        // A name holding '=' or NUL could only reach some other variable.
        const char* value = nullptr;
        if (!name.empty() && name.find_first_of(std::string("=\0", 2)) == std::string::npos)
            value = std::getenv(name.c_str());
        std::string lower = name;
        to_lower(lower);
        // A variable of the environment named vss goes before the built-in shadow copy path.
        if (value != nullptr || (allow_vss && lower == "vss")) {
            std::string v = value != nullptr ? std::string(value) : vss_device_path(false, true);
            text.replace(open, close - open + 1, v);
            ++expansions;
            // Scanning resumes at the start of the inserted value, which is how references inside
            // it get expanded.
            pos = open;
        } else {
            // An unknown name is passed over with both its percent signs, so its closing one
            // cannot open the next reference.
            pos = close + 1;
        }
    }
    return text;
}

std::string folder_of_path(const std::string& path) {
    // Only the text after the last slash is dropped, so "a/b/" gives "a/b".
    const size_t cut = path.rfind('/');
    if (cut == std::string::npos) return ".";
    return cut == 0 ? std::string("/") : path.substr(0, cut);
}

std::vector<std::string> path_names(const std::string& path) {
    std::vector<std::string> names;
    size_t start = 0;
    // start equals the size after a trailing slash; that round yields an empty name, which is
    // skipped, and the next start ends the loop. ".." is kept as a name and not resolved.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string name = path.substr(start, end - start);
        if (!name.empty() && name != ".") names.push_back(name);
        start = end + 1;
    }
    return names;
}
