/*
 * Lists folders, expands "*" levels inside paths and walks trees with a callback. list_directory
 * reads one folder; find_files puts wildcard expansion before it and a name mask after it; the
 * UTF-16 functions wrap find_files and convert names so that bytes which are not UTF-8 survive the
 * round trip. A listed folder path ends in its separator, and its length travels along as the
 * literal length, so a '*' in a real name is not taken for a wildcard. A walk goes level by level,
 * opens folders through one descriptor chain and publishes the current file entry for the length
 * of its callback.
 */
#include "frame/dir/qe_portable_dir.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "frame/dir/option_utils.h"
#include "frame/options/file_filter.h"
#include "frame/options/file_stats.h"
#include "platform/folder_chain.h"
#include "platform/platform.h"
#include "util/text/qe_string.h"
#include "util/text/uni.h"
#include "util/text/utf_codec.h"

namespace qeportdir {

namespace {

// Compared with '>': a path of exactly this many characters still counts as short.
constexpr size_t k_long_path_threshold = 46;

template <typename S>
bool starts_with_long_prefix(const S& p) {
    // "\\?\" or "\\.\" only: a share path such as "\\server\x" is left whole.
    return p.size() >= 5 && p[0] == '\\' && p[1] == '\\' && (p[2] == '?' || p[2] == '.') &&
           p[3] == '\\';
}

// "global" (any case) first occurring at index 4.
template <typename S>
bool global_at_4(const S& p) {
    static const char k_global[] = "global";
    // Written as i + 6 so that a text shorter than six characters skips the loop; size() - 6 would
    // wrap around.
    for (size_t i = 0; i + 6 <= p.size(); ++i) {
        bool hit = true;
        for (size_t k = 0; k < 6; ++k) {
            auto c = p[i + k];
            // Lowered by hand for ASCII letters, which works for both char and wchar_t strings.
            if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
            if (c != static_cast<decltype(c)>(k_global[k])) {
                hit = false;
                break;
            }
        }
        if (hit) return i == 4;
    }
    return false;
}

template <typename S>
bool strip_prefix_impl(S& p) {
    if (!starts_with_long_prefix(p)) return false;
    // A long path whose prefix is followed by "global" keeps the prefix. "\\?\C:\a" has 8
    // characters and becomes "C:\a"; "\\?\GLOBALROOT..." with 47 or more is left whole and gives
    // false.
    if (p.size() > k_long_path_threshold && global_at_4(p)) return false;
    p.erase(0, 4);
    return true;
}

// One path of an expansion; its first `literal` characters came from a
// listing and are never read as a wildcard again.
struct pending_path {
    std::string path;
    size_t literal = 0;
};

// Both forms are three characters long, which expand_pass counts on when it continues at pos + 3.
const char* wildcard_pattern(bool use_slash) { return use_slash ? "/*/" : "\\*\\"; }

// One pass of the wildcard-level expansion. With drop_self_repeating, a
// listed directory whose name would read as the same wildcard again is left
// out (the plain string form has no memory of what came from a listing).
bool expand_pass(std::vector<pending_path>& paths, bool use_slash, bool drop_self_repeating) {
    // Fixed before the loop: paths appended during this pass wait for the next one.
    const size_t n = paths.size();
    if (n == 0) return false;
    const std::string pattern = wildcard_pattern(use_slash);
    bool changed = false;
    std::vector<subdir_node> subs;
    for (size_t i = 0; i < n; ++i) {
        if (paths[i].path.empty()) continue;
        // A copy, because the element is overwritten below and push_back may move the whole
        // vector.
        const std::string p = paths[i].path;
        const size_t from = paths[i].literal > 0 ? paths[i].literal - 1 : 0;
        const size_t pos = p.find(pattern, from);
        if (pos == std::string::npos) continue;
        const std::string prefix = p.substr(0, pos + 1);
        const std::string rest = p.substr(pos + 3);
        subs.clear();
        list_directory(prefix, subs, 0, true, use_slash);
        if (drop_self_repeating) {
            std::vector<subdir_node> kept;
            for (auto& s : subs) {
                const std::string candidate = s.path + rest;
                const size_t again = candidate.find(pattern);
                // The pattern begins inside the listed path, as with a folder named "*". Without
                // the literal length, a caller repeating the pass would expand it again without
                // end. A pattern starting at the final separator belongs to the rest and is kept.
                if (again != std::string::npos && again + 1 < s.path.size()) continue;
                kept.push_back(std::move(s));
            }
            subs.swap(kept);
        }
        changed = true;
        if (subs.empty()) {
            // Blanked rather than erased, so the indexes of this pass stay valid; later passes and
            // find_files skip empty paths.
            paths[i].path.clear();
            paths[i].literal = 0;
            continue;
        }
        // The first folder takes the place of the wildcard path and the others go to the end, so
        // the results of one path need not stand together.
        paths[i].path = subs[0].path + rest;
        paths[i].literal = subs[0].path.size();
        for (size_t k = 1; k < subs.size(); ++k) paths.push_back({subs[k].path + rest, subs[k].path.size()});
    }
    return changed;
}

void expand_all(std::vector<pending_path>& paths, bool use_slash) {
    // This ends because each expansion uses up one wildcard of the original text, and the literal
    // length keeps listed names from adding new ones.
    while (expand_pass(paths, use_slash, false)) {
    }
}

// Base name and extension of a listed name, split at its last '.'.
void name_base_ext(const std::string& name, std::string& base, std::string& ext) {
    // "a.tar.gz" gives "a.tar" and "gz"; ".profile" gives an empty base and "profile".
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        base = name;
        ext.clear();
    } else {
        base = name.substr(0, dot);
        ext = name.substr(dot + 1);
    }
}

}  // namespace

subdir_node::subdir_node(std::string p, std::string n, bool d, int32_t dep)
    : path(std::move(p)), name(std::move(n)), is_dir(d), depth(dep) {
    // Takes the '?' form only, whereas the wide node below also accepts "\\.\".
    has_long_prefix = path.size() >= 5 && path[0] == '\\' && path[1] == '\\' && path[2] == '?' && path[3] == '\\';
}

subdir_node_utf16::subdir_node_utf16(std::wstring p, std::wstring n, bool d, int32_t dep)
    : path(std::move(p)), name(std::move(n)), is_dir(d), depth(dep) {
    has_long_prefix = starts_with_long_prefix(path);
    if (has_long_prefix && path.size() > k_long_path_threshold) {
        // Lowered in a copy, so the stored path keeps its case.
        std::wstring lower = path;
        is_globalroot = to_lower_wide(lower).find(L"globalroot") == 4;
    }
}

void subdir_node_utf16::assign(const subdir_node& node) {
    uni::utf8_to_wide(path, node.path);
    if (node.name.empty())
        name.clear();
    else
        uni::utf8_to_wide(name, node.name);
    is_dir = node.is_dir;
    depth = node.depth;
    is_globalroot = false;
}

std::wstring host_path_wide(const std::string& bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t b = p[i];
        if (b < 0x80) {
            out.push_back(static_cast<wchar_t>(b));
            ++i;
            continue;
        }
        // Encoded surrogates are no name's: U+DC80..DCFF stand for the bytes
        // of none, which host_path_bytes gives back.
        const size_t len = uni::detail::utf8_sequence_length(p + i, n - i, false);
        if (len == 0) {
            // Such a byte is 0x80 or above, so it lands in U+DC80..DCFF: 0xE9 alone becomes
            // U+DCE9.
            out.push_back(static_cast<wchar_t>(0xDC00 + b));
            ++i;
            continue;
        }
        // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. For C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 gives 0xE9.
        uint32_t cp = b & (0x7Fu >> len);
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
        out.push_back(static_cast<wchar_t>(cp));
        i += len;
    }
    return out;
}

std::string host_path_bytes(const std::wstring& wide) {
    std::string out;
    out.reserve(wide.size());
    for (const wchar_t ch : wide) {
        const auto cp = static_cast<uint32_t>(ch);
        // The inverse of host_path_wide: U+DCE9 goes back to the single byte 0xE9 instead of being
        // encoded as three bytes.
        if (cp >= 0xDC80 && cp <= 0xDCFF)
            out.push_back(static_cast<char>(cp - 0xDC00));
        else
            uni::detail::encode_utf8(out, cp);
    }
    return out;
}

size_t long_path_threshold() { return k_long_path_threshold; }

bool strip_long_prefix_rule(std::wstring& path) { return strip_prefix_impl(path); }
bool strip_long_prefix_rule(std::string& path) { return strip_prefix_impl(path); }

namespace {

// The folder `dir` opened to be listed: through `chain` when given, else by
// its path.
DIR* open_listing(const std::string& dir, platform::folder_chain* chain) {
    if (!chain) return platform::open_folder_for_reading(dir);
    const int held = chain->open(dir);
    // A null result leaves errno for list_directory, which hands it to the problem callback; a
    // call put in between could overwrite it.
    if (held == -1) return nullptr;
    DIR* listing = platform::list_held_folder(held);
    // The listing's own copy of the descriptor, out of descriptors: the
    // chain holds fewer and is asked again.
    if (!listing && (errno == EMFILE || errno == ENFILE) && chain->hold_fewer())
        listing = platform::list_held_folder(held);
    return listing;
}

// One pointer per thread, so walks running on different threads do not see each other's entry.
thread_local const subdir_node_utf16* g_walk_entry = nullptr;

}  // namespace

// Non-null only while walk_tree_utf16 is inside the callback for a file; folder callbacks get
// null. The entry belongs to the walk's own vector, so the pointer must not be kept after the
// callback returns.
const subdir_node_utf16* walk_entry() { return g_walk_entry; }

// Appends the entries of one folder to out. Names are joined directly to dir, which therefore has
// to end in its separator already. False means that nothing was added, so an empty folder and one
// that cannot be opened look alike here; only the latter is told to problems.
bool list_directory(const std::string& dir, std::vector<subdir_node>& out, int depth,
                    bool dirs_only, bool use_slash, const unlisted_folders* problems,
                    platform::folder_chain* chain) {
    DIR* d = open_listing(dir, chain);
    if (!d) {
        if (problems && problems->say) problems->say(dir, errno, problems->context);
        return false;
    }
    const char sep = use_slash ? '/' : '\\';
    const size_t before = out.size();
    std::string full;
    platform::file_facts facts;
    while (const dirent* e = readdir(d)) {
        const char* nm = e->d_name;
        if (std::strcmp(nm, ".") == 0 || std::strcmp(nm, "..") == 0) continue;
        // Made at its size and moved into its node: one block per entry.
        const size_t length = std::strlen(nm);
        full.reserve(dir.size() + length + 1);
        full.assign(dir);
        full.append(nm, length);
        // The listing's own type answers without a status call; only a file
        // system that leaves it unknown is asked, by the name in the folder
        // listed. A name whose status cannot be read is kept as a
        // non-directory: it was seen, but nothing below it can be listed.
        // Links are not followed either way.
        bool is_dir = e->d_type == DT_DIR;
        bool is_link = e->d_type == DT_LNK;
        if (e->d_type == DT_UNKNOWN && platform::stat_at(::dirfd(d), nm, facts, false)) {
            is_dir = facts.type() == platform::folder_type;
            is_link = facts.type() == platform::link_type;
        }
        if (is_dir) {
            full += sep;
            // A folder carries a trailing separator, an empty name and depth + 1, while a file has
            // its name and the depth of the listing.
            out.emplace_back(std::move(full), std::string(), true, depth + 1);
        } else if (!dirs_only) {
            out.emplace_back(std::move(full), std::string(nm, length), false, depth);
            out.back().is_link = is_link;
        }
        // A moved-from string has no specified content, and with dirs_only a file's path was not
        // moved at all; clearing gives the next round a known start.
        full.clear();
    }
    closedir(d);
    return out.size() > before;
}

bool expand_wildcard_dirs(std::vector<std::string>& paths, bool use_slash) {
    std::vector<pending_path> work;
    work.reserve(paths.size());
    for (auto& p : paths) work.push_back({p, 0});
    // Expands one wildcard level per path. When no path holds one, the caller's list is left
    // untouched.
    if (!expand_pass(work, use_slash, true)) return false;
    paths.clear();
    for (auto& w : work) paths.push_back(std::move(w.path));
    return true;
}

void expand_all_wildcard_dirs(std::vector<std::string>& paths, bool use_slash) {
    std::vector<pending_path> work;
    work.reserve(paths.size());
    for (auto& p : paths) work.push_back({p, 0});
    // The work list keeps its literal lengths through all the passes, so folders named "*" need
    // not be dropped as in the single-pass form. Paths that led nowhere come back as empty
    // strings.
    expand_all(work, use_slash);
    paths.clear();
    for (auto& w : work) paths.push_back(std::move(w.path));
}

void find_files(const std::string& path, const std::string& mask, std::vector<subdir_node>& out,
                size_t literal_length, const unlisted_folders* problems, platform::folder_chain* chain) {
    out.clear();
    if (path.empty()) return;
    // One '/' anywhere selects '/' for the whole call; otherwise '\' is used, also for a path
    // without a separator.
    const bool use_slash = path.find('/') != std::string::npos;
    const char sep = use_slash ? '/' : '\\';
    std::string start = path;
    if (start.back() != sep) start.push_back(sep);
    std::vector<pending_path> paths{{start, std::min(literal_length, start.size())}};
    expand_all(paths, use_slash);

    std::vector<subdir_node> working;
    for (const auto& p : paths) {
        if (p.path.empty()) continue;
        const size_t star = p.path.find('*', p.literal);
        if (star == std::string::npos)
            list_directory(p.path, working, 0, false, use_slash, problems, chain);
        else
            list_directory(p.path.substr(0, star), working, 0, false, use_slash, problems);
    }

    std::string m = mask.empty() ? std::string("*.*") : mask;
    to_lower(m);
    std::string mdir, mbase, mext;
    split_path_ext(m.c_str(), mdir, mbase, mext);
    // An absent half of the mask matches everything. Only a half that is exactly "*" acts as a
    // wildcard; other text is compared whole.
    if (mbase.empty()) mbase = "*";
    if (mext.empty()) mext = "*";
    const bool any_base = mbase == "*";
    const bool any_ext = mext == "*";
    if (any_base && any_ext) {
        // Nothing to filter, so the list is handed over whole, names without a dot included.
        out.swap(working);
        return;
    }

    std::string base, ext;
    for (auto& e : working) {
        // Folders pass whatever the mask says, because the tree functions need them to go further
        // down.
        if (e.is_dir || (any_base && any_ext)) {
            out.push_back(std::move(e));
            continue;
        }
        name_base_ext(e.name, base, ext);
        if (!any_base && to_lower(base) != mbase) continue;
        if (!any_ext && to_lower(ext) != mext) continue;
        out.push_back(std::move(e));
    }
}

void find_files(const std::string& path, const std::string& mask, std::vector<subdir_node>& out) {
    find_files(path, mask, out, 0);
}

void list_subdirectories(const std::string& path, std::vector<std::string>& out) {
    std::vector<subdir_node> entries;
    find_files(path, "*.*", entries);
    for (const auto& e : entries)
        if (e.is_dir) out.push_back(e.path);
}

void list_directory_utf16(const std::wstring& path, const std::wstring& mask,
                          std::vector<subdir_node_utf16>& out, size_t literal_length,
                          const unlisted_folders* problems, platform::folder_chain* chain) {
    const std::string p8 = host_path_bytes(path);
    if (p8.empty()) return;
    const std::string m8 = mask.empty() ? std::string() : host_path_bytes(mask);
    // The literal length counts wide characters, while find_files needs bytes, so the literal part
    // is encoded and measured: "é/" is 2 characters but 3 bytes.
    const size_t literal8 =
        literal_length >= path.size() ? p8.size() : host_path_bytes(path.substr(0, literal_length)).size();
    std::vector<subdir_node> entries;
    find_files(p8, m8, entries, literal8, problems, chain);
    // Adds to out, unlike find_files, which clears its result; a caller reusing the vector clears
    // it first.
    out.reserve(out.size() + entries.size());
    for (const auto& e : entries) {
        subdir_node_utf16 node;
        node.path = host_path_wide(e.path);
        if (!e.name.empty()) node.name = host_path_wide(e.name);
        node.is_dir = e.is_dir;
        node.depth = e.depth;
        node.is_link = e.is_link;
        out.push_back(std::move(node));
    }
}

void list_directory_utf16(const std::wstring& path, const std::wstring& mask,
                          std::vector<subdir_node_utf16>& out) {
    list_directory_utf16(path, mask, out, 0);
}

void walk_tree_utf16(const std::wstring& root, const std::vector<filename_filter>* filters,
                     walk_tree_callback callback, void* context, cmd_params* options, int depth) {
    walk_tree_utf16(root, filters, callback, context, options, depth, nullptr);
}

void walk_tree_utf16(const std::wstring& root, const std::vector<filename_filter>* filters,
                     walk_tree_callback callback, void* context, cmd_params* options, int depth,
                     const unlisted_folders* problems) {
    if (!filters || !callback) return;
    struct level_path {
        std::wstring path;
        size_t literal;
    };
    std::vector<level_path> current{{root, 0}};
    std::vector<level_path> next;
    std::vector<subdir_node_utf16> entries;
    file_stats scratch;
    const std::wstring mask = L"*.*";
    // Every folder below the root is reached from the root's descriptor.
    platform::folder_chain chain;
    chain.set_anchor(host_path_bytes(root));
    // Depth counts listed levels. With depth 1 the root and its files are reported, but its
    // subfolders are not, since they are found and then never taken from next.
    for (int level = 0; level < depth; ++level) {
        while (!current.empty()) {
            level_path here = std::move(current.back());
            current.pop_back();
            if (file_kept_by_filters(options, here.path, *filters, scratch)) {
                // A copy loses the prefix for the callback, because here.path is still needed
                // unchanged for the listing.
                std::wstring handed = here.path;
                strip_long_prefix_rule(handed);
                callback(handed, true, context, options);
            }
            // Filters select what is reported, never what is descended into.
            entries.clear();
            list_directory_utf16(here.path, mask, entries, here.literal, problems, &chain);
            for (auto& e : entries) {
                if (e.is_dir) {
                    const size_t n = e.path.size();
                    next.push_back({std::move(e.path), n});
                } else if (file_kept_by_filters(options, e.path, *filters, scratch)) {
                    // Stripped in place, as the path has no later use here; walk_entry therefore
                    // shows the same shortened path as the callback argument.
                    strip_long_prefix_rule(e.path);
                    g_walk_entry = &e;
                    callback(e.path, false, context, options);
                    // Reset at once, so a later folder callback cannot see a stale entry.
                    g_walk_entry = nullptr;
                }
            }
        }
        if (next.empty()) break;
        current.swap(next);
        next.clear();
    }
}

void walk_tree(const std::string& root, const std::vector<filename_filter>* filters,
               walk_tree_callback callback, void* context, cmd_params* options, int depth,
               const unlisted_folders* problems) {
    std::string expanded = expand_env_vars(root, true);
    // Expansion runs on the bytes and the widening comes after it, through host_path_wide, so a
    // root that is not valid UTF-8 still reaches the right folder.
    walk_tree_utf16(host_path_wide(expanded), filters, callback, context, options, depth, problems);
}

void walk_tree(const std::wstring& root, const std::vector<filename_filter>* filters,
               walk_tree_callback callback, void* context, cmd_params* options, int depth) {
    // expand_env_vars_wide changes its argument, so it gets a copy. This form passes no problem
    // callback, and a folder that cannot be opened is skipped silently.
    std::wstring copy = root;
    expand_env_vars_wide(copy);
    walk_tree_utf16(copy, filters, callback, context, options, depth);
}

}  // namespace qeportdir
