/*
 * Expands volume paths with "\*" wildcards into a map from record number to path, and lists a
 * start path into a similar map of files. The one-step overload replaces the first wildcard by
 * each subdirectory found; the clearing overload feeds the resulting paths back in until the
 * wildcards are spent. The search instead fills an ostrel_opts, hands it to list_start_path and
 * lets collect_entry_callback write into the caller's map through the context pointer.
 */
#include "lister/pattern_trees.h"

#include "lister/lister_options.h"
#include "lister/listing_run.h"
#include "ntfs/paths/path_lookup.h"
#include "ntfs/volume/ntfs_volume.h"
#include "util/text/uni.h"

namespace {

const std::wstring k_wildcard = L"\\*";

bool usable(CNtfs* volume) { return volume && volume->is_valid(); }

bool lookup(uint64_t& entry, CNtfs* volume, const std::wstring& path, cmd_params* debug)
{
    uint64_t parent = 0;
    std::wstring resolved;
    return find_inode_by_path(entry, parent, resolved, volume, path, false, debug);
}

size_t count_wildcards(const std::wstring& pattern)
{
    size_t n = 0;
    // Resuming two characters on, past the whole match, counts "\*\*" as 2.
    for (size_t at = pattern.find(k_wildcard); at != std::wstring::npos; at = pattern.find(k_wildcard, at + 2)) ++n;
    return n;
}

bool ends_in_separator(const std::wstring& path)
{
    return !path.empty() && (path.back() == L'\\' || path.back() == L'/');
}

}  // namespace

bool collect_tree_for_pattern(std::map<uint64_t, dir_filerecord>* out, uint64_t start_entry, std::wstring pattern,
                              CNtfs* volume, cmd_params* debug)
{
    if (!out || !usable(volume) || pattern.empty()) return false;
    const size_t p = pattern.find(k_wildcard);
    if (p == std::wstring::npos) {
        // Nothing to expand: a nonzero start_entry is taken as the record of the pattern without a
        // lookup.
        uint64_t entry = start_entry;
        if (!entry && !lookup(entry, volume, pattern, debug)) return false;
        out->emplace(entry, dir_filerecord{{}, pattern, entry});
        return true;
    }
    const std::wstring prefix = pattern.substr(0, p + 1);
    // For "\Users\*\AppData" the wildcard is at 6, so prefix is "\Users\" and rest starts at 9
    // with "AppData". When the pattern ends in the wildcard, p + 3 lies past its end, where substr
    // would throw; rest is then empty.
    const std::wstring rest = p + 3 < pattern.size() ? pattern.substr(p + 3) : std::wstring();
    uint64_t dir = start_entry;
    if (!dir && !lookup(dir, volume, prefix, debug)) return false;
    std::map<uint64_t, dir_filerecord> tree;
    if (!collect_dir_tree(tree, dir, 0, volume, L"") || tree.empty()) return false;
    // A rest with a further wildcard cannot be looked up yet: the directory goes in under its own
    // record, with the unexpanded rest in its path for the next round.
    const bool resolve_rest = !rest.empty() && rest.find(k_wildcard) == std::wstring::npos;
    for (const auto& [entry, element] : tree) {
        // The tree holds the start directory too; its path is as long as prefix, a subdirectory's
        // is longer.
        if (element.path.size() == prefix.size()) continue;
        const std::wstring candidate = element.path + rest;
        if (!resolve_rest) {
            out->emplace(entry, dir_filerecord{element.record_bytes, candidate, entry});
            continue;
        }
        uint64_t found = 0;
        // A directory without the rest below it drops out here. The key becomes the record of the
        // target, while record_bytes stay those of the directory.
        if (lookup(found, volume, candidate, debug))
            out->emplace(found, dir_filerecord{element.record_bytes, candidate, found});
    }
    return true;
}

bool collect_tree_for_pattern(std::map<uint64_t, dir_filerecord>* out, const std::wstring& pattern, CNtfs* volume,
                              cmd_params* debug)
{
    if (!out) return false;
    out->clear();
    if (!usable(volume) || pattern.empty()) return false;
    std::map<uint64_t, dir_filerecord> working;
    if (!collect_tree_for_pattern(&working, 0, pattern, volume, debug) || working.empty()) return false;
    // A directory literally named "*" puts a wildcard back into every path
    // it yields: the rounds stop when the pattern's own wildcards are spent.
    const size_t rounds = count_wildcards(pattern);
    // For "\a\*\b\*\c" the call above spends the first wildcard and one pass of this loop the
    // second.
    for (size_t round = 1; round < rounds && !working.empty() &&
                           working.begin()->second.path.find(k_wildcard) != std::wstring::npos;
         ++round) {
        std::map<uint64_t, dir_filerecord> next;
        // A path that cannot be expanded adds nothing and the others go on, so a true result can
        // come with an empty map.
        for (const auto& [entry, element] : working) collect_tree_for_pattern(&next, 0, element.path, volume, debug);
        working.swap(next);
    }
    out->swap(working);
    return true;
}

int32_t collect_entry_callback(void* context, ostrel_opts* opts, CNtfs* volume, std::multiset<NTFS_DIR_TYPE>& subdirs,
                               const std::wstring* dir_path, const uint64_t* dir_record)
{
    if (!opts || !volume || !dir_path || !dir_record) return 0;
    auto* found = static_cast<std::map<uint64_t, std::wstring>*>(context);
    std::wstring base = *dir_path;
    if (!ends_in_separator(base)) base += L'\\';
    int32_t files = 0;
    for (const NTFS_DIR_TYPE& e : opts->entries) {
        // A row for the directory itself would otherwise go into subdirs as its own child.
        if (e.mft_entry == *dir_record) continue;
        if (!e.is_directory()) {
            // A record met under a second name keeps its first path, yet the row still counts in
            // the return value.
            if (found) found->emplace(e.mft_entry, base + e.name);
            ++files;
            continue;
        }
        NTFS_DIR_TYPE sub = e;
        if (!ends_in_separator(sub.path)) sub.path += L'\\';
        sub.path += e.name;
        subdirs.insert(sub);
    }
    return files;
}

bool search_and_list(std::map<uint64_t, std::wstring>* out, const std::wstring& start_path,
                     const std::vector<filename_filter>& filters, uint32_t depth, CNtfs* volume)
{
    if (!out) return false;
    out->clear();
    if (start_path.empty() || !usable(volume)) return false;
    ostrel_opts opts;
    opts.start_path = start_path;
    opts.depth = depth;
    opts.filters = filters;
    opts.listing_callback_on = 1;
    opts.listing_callback = collect_entry_callback;
    opts.listing_callback_ctx = out;
    uint64_t parent = 0;
    std::wstring resolved;
    if (!find_inode_by_path(opts.start_entry, parent, resolved, volume, start_path, false, &opts)) return false;
    // The callback fills out during this call, so the map's content decides the result.
    list_start_path(&opts, volume);
    return !out->empty();
}

bool search_and_list(std::map<uint64_t, std::string>* out, const std::string& start_path,
                     const std::vector<filename_filter>& filters, uint32_t depth, CNtfs* volume)
{
    if (!out) return false;
    out->clear();
    std::map<uint64_t, std::wstring> wide;
    if (!search_and_list(&wide, uni::to_wide(start_path), filters, depth, volume)) return false;
    for (const auto& [entry, path] : wide) out->emplace_hint(out->end(), entry, uni::to_utf8(path));
    return true;
}
