#include "walker/record_lookup.h"

#include <map>
#include <vector>

#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/paths/path_lookup.h"
#include "util/text/case_trim.h"
#include "util/text/uni.h"
#include "walker/walker_paths.h"

namespace {

constexpr uint64_t k_root_record = 5;

using record_map = std::map<mft_inode_t, MFT_parents_w_name>;

std::wstring lowered(std::wstring text) { return to_lower_wide(text); }

// The child of parent whose name equals the lower-cased name, among the
// members of `among`. The maps keep one name per record, not saying under
// which parent: a record with several parents is matched on its own names,
// and so is every record when no kept name matched (a name of a hard link in
// the same folder, or a DOS name).
const std::pair<const mft_inode_t, MFT_parents_w_name>* child_named(const MFT_parents_w_name& parent,
                                                                     const std::wstring& name, const record_map& among,
                                                                     mft_entries_ctx& context)
{
    std::vector<const std::pair<const mft_inode_t, MFT_parents_w_name>*> members;
    for (const mft_inode_t& key : parent.children.get()) {
        const auto it = among.find(key);
        if (it == among.end() || it->first.value != key.value) continue;
        if (it->second.parents.size() <= 1 && lowered(it->second.wname.get()) == name) return &*it;
        members.push_back(&*it);
    }
    const uint64_t parent_reference = mft_inode_t(parent.sequence, parent.inode).value;
    MFT_metadata entry;
    for (const auto* member : members) {
        if (!read_mft_entry(entry, context, member->first.record(), 0)) continue;
        for (const auto& [key, file_name] : entry.file_names)
            if (file_name.parent() == parent_reference && lowered(file_name.name) == name) return member;
    }
    return nullptr;
}

bool resolve_in_mft_file(uint64_t* record, uint16_t* sequence, const std::wstring& path, mft_entries_ctx& context)
{
    std::vector<std::wstring> parts;
    std::wstring piece;
    for (wchar_t ch : path + L'/') {
        if (ch == L'/' || ch == L'\\') {
            if (!piece.empty()) parts.push_back(piece);
            piece.clear();
        } else {
            piece += ch;
        }
    }
    if (parts.empty()) return false;
    if (record) *record = k_root_record;
    if (parts.size() == 1 && parts[0] == L".") return true;
    const size_t first = parts[0].size() >= 2 && parts[0][1] == L':' ? 1 : 0;
    if (first == parts.size()) return true;

    record_map files, dirs;
    if (!collect_directories(files, dirs, context, false) || !build_dir_tree(dirs, files, context)) return false;
    const auto root = dirs.lower_bound(mft_inode_t(0, k_root_record));
    if (root == dirs.end() || root->first.record() != k_root_record) return false;

    const MFT_parents_w_name* current = &root->second;
    for (size_t i = first; i + 1 < parts.size(); ++i) {
        const auto* next = child_named(*current, lowered(parts[i]), dirs, context);
        if (!next) return false;
        current = &next->second;
    }
    const auto* leaf = child_named(*current, lowered(parts.back()), files, context);
    if (!leaf) return false;
    if (record) *record = leaf->first.record();
    if (sequence) *sequence = leaf->first.sequence();
    return true;
}

}  // namespace

bool resolve_path_to_record(uint64_t* record, uint16_t* sequence, const std::wstring& path, mft_entries_ctx& context,
                            bool close_after)
{
    if (!context.open_source() || !context.is_source_open()) return false;
    bool found = false;
    if (context.mft_file) {
        context.tree_root_path = path;
        context.tree_root_path_utf8 = uni::to_utf8(path);
        found = resolve_in_mft_file(record, sequence, path, context);
    } else {
        uint64_t inode = 0, parent = 0;
        std::wstring resolved;
        found = find_inode_by_path(inode, parent, resolved, context.volume, path, true, &context);
        if (found) {
            if (record) *record = inode;
            context.tree_root_path = resolved + L"\\";
            context.tree_root_path_utf8 = uni::to_utf8(context.tree_root_path);
        }
    }
    if (close_after && context.attached) context.close_source();
    return found;
}
