#include "walker/record_lookup.h"

#include <map>
#include <vector>

#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/paths/path_lookup.h"
#include "util/text/case_trim.h"
#include "util/text/uni.h"
#include "walker/scan_loops.h"

namespace {

constexpr uint64_t k_root_record = 5;

std::wstring lowered(std::wstring text) { return to_lower_wide(text); }

// Every name of every record of an $MFT file under its parent. The maps of
// collect_directories keep one name per record, which misses a hard link's
// other names, DOS names and names held by extension records (a directory
// whose attribute list lies outside $MFT is named by its extension record
// alone); a lookup must find a file by any of them.
struct name_index {
    struct record_facts {
        uint64_t key = 0;      // (sequence << 48) | record
        uint32_t flags = 0;    // FILE header flags
    };
    std::map<uint64_t, record_facts> records;  // base records by number
    // (parent reference, lower-cased name) -> number of the base record
    std::multimap<std::pair<uint64_t, std::wstring>, uint64_t> names;

    bool build(mft_entries_ctx& context)
    {
        const uint64_t count = count_mft_records(context);
        if (count == 0) return false;
        MFT_metadata entry;
        for (uint64_t n = 0; n < count; ++n) {
            if (!read_mft_entry(entry, context, n, 0)) continue;
            const uint64_t owner = entry.is_extension ? reference_record(entry.base_reference) : n;
            if (!entry.is_extension)
                records[n] = {mft_inode_t(uint16_t(entry.sequence_number), n).value, entry.header_flags()};
            for (const auto& [key, name] : entry.file_names)
                names.emplace(std::make_pair(name.parent(), lowered(name.name)), owner);
        }
        return true;
    }

    // The child of `parent` named `name` that is a directory (or not): one in
    // use first, as the folder's index would give it.
    const std::pair<const uint64_t, record_facts>* child(uint64_t parent, const std::wstring& name,
                                                         bool directory) const
    {
        const std::pair<const uint64_t, record_facts>* found = nullptr;
        const auto [from, to] = names.equal_range(std::make_pair(parent, name));
        for (auto it = from; it != to; ++it) {
            const auto r = records.find(it->second);
            if (r == records.end() || bool(r->second.flags & 2) != directory) continue;
            if (r->second.flags & 1) return &*r;
            if (!found) found = &*r;
        }
        return found;
    }
};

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

    name_index index;
    if (!index.build(context)) return false;
    // The root is record 5 with whatever sequence it has.
    const auto root = index.records.find(k_root_record);
    if (root == index.records.end() || !(root->second.flags & 2)) return false;

    uint64_t current = root->second.key;
    for (size_t i = first; i + 1 < parts.size(); ++i) {
        const auto* next = index.child(current, lowered(parts[i]), true);
        if (!next) return false;
        current = next->second.key;
    }
    const auto* leaf = index.child(current, lowered(parts.back()), false);
    if (!leaf) return false;
    if (record) *record = leaf->first;
    if (sequence) *sequence = mft_inode_t(leaf->second.key).sequence();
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
