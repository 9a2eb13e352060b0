#include "walker/walker_paths.h"

#include <algorithm>
#include <deque>
#include <string_view>
#include <vector>

#include "frame/console/status_line.h"
#include "frame/io/fileio.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/volume_problems.h"
#include "ntfs/records/file_names.h"
#include "walker/entry_extraction.h"
#include "walker/unmarked_folders.h"

namespace {

constexpr uint64_t k_root_record = 5;

// The references a path walk has passed, to stop at a loop: a short list
// searched in place, and a set only for chains deeper than any real tree.
class visited_references {
public:
    void clear()
    {
        few_.clear();
        many_.clear();
    }
    // False when the reference was met before.
    bool insert(uint64_t reference)
    {
        if (!many_.empty()) return many_.insert(reference).second;
        if (std::find(few_.begin(), few_.end(), reference) != few_.end()) return false;
        if (few_.size() < k_few) {
            few_.push_back(reference);
            return true;
        }
        many_.insert(few_.begin(), few_.end());
        return many_.insert(reference).second;
    }

private:
    static constexpr size_t k_few = 64;
    std::vector<uint64_t> few_;
    std::set<uint64_t> many_;
};

}  // namespace

namespace {

// What reading a folder's record for its parents gave.
enum class parents_read { ok, unreadable, none };

parents_read read_parents_with_names(std::wstring& name, std::set<NTFS_MFT_SEGMENT_REFERENCE>& parents,
                                     uint32_t& flags, uint16_t& sequence, uint64_t record, mft_entries_ctx& context)
{
    name.clear();
    parents.clear();
    MFT_metadata entry;
    if (!read_mft_entry(entry, context, record, 0)) return parents_read::unreadable;
    sequence = static_cast<uint16_t>(entry.sequence_number);
    flags = entry.header_flags();
    name = pick_file_name(entry.file_names, record);
    for (const auto& [key, parent] : entry.parents) parents.insert(key.value);
    // A folder whose header lost its flag still leads to its files.
    if ((flags & 3) == 1 && holds_folder_index_root(entry.record.data(), uint32_t(entry.record.size())) &&
        read_as_folder(record, parents, context))
        flags |= 2;
    return parents.empty() ? parents_read::none : parents_read::ok;
}

// The root folder's sequence number: the scan's once it met the root, else
// its record's, read once; -2 when it does not read (no reference is held
// against it). A root in use holding 0 holds a number no reference gives.
int32_t root_sequence(mft_entries_ctx& context, const std::map<mft_inode_t, MFT_parents_w_name>& cache)
{
    if (context.root_sequence != -1) return context.root_sequence;
    const auto met = cache.lower_bound(mft_inode_t(0, k_root_record));
    std::vector<uint8_t> raw;
    if (met != cache.end() && met->first.record() == k_root_record)
        context.root_sequence = met->first.sequence();
    else if (read_raw_mft_record(context, raw, k_root_record) && raw.size() >= 0x18 && (raw[0x16] & 3) == 3)
        context.root_sequence = raw[0x10] | (raw[0x11] << 8);
    else
        context.root_sequence = -2;
    return context.root_sequence;
}

}  // namespace

bool collect_parents_with_names(std::wstring& name, std::set<NTFS_MFT_SEGMENT_REFERENCE>& parents, uint32_t& flags,
                                uint16_t& sequence, uint64_t record, mft_entries_ctx& context)
{
    return read_parents_with_names(name, parents, flags, sequence, record, context) == parents_read::ok;
}

bool resolve_inode_path(std::wstring& path, uint16_t& first_sequence, uint32_t& flags, uint64_t parent_reference,
                        mft_entries_ctx& context, std::map<mft_inode_t, MFT_parents_w_name>& cache)
{
    path.clear();
    first_sequence = 0;
    context.last_break = chain_break();
    if (parent_reference == ~0ull || !context.is_source_open()) return false;
    parent_path_memo* memo = &cache == &context.parent_cache && !context.debug_log_is_on() ? context.path_memo : nullptr;
    if (memo && memo->valid && memo->reference == parent_reference && memo->cache_size == cache.size()) {
        path = memo->path;
        flags = memo->flags;
        context.last_break = memo->broke;
        return memo->complete;
    }
    // Kept only when the path came from the cache alone (no record read, no
    // first sequence learned): then it is what the same cache gives again.
    bool cache_only = true;
    // The parent's header flags: from the cache when it knows the parent (a
    // read far from a scan's position costs the scan its read-ahead), else
    // from the parent's own record.
    const auto known = cache.find(mft_inode_t(parent_reference));
    if (known != cache.end() && known->first.value == parent_reference) {
        flags = known->second.record_flags;
    } else {
        cache_only = false;
        std::vector<uint8_t> raw;
        if (read_raw_mft_record(context, raw, reference_record(parent_reference)) && raw.size() >= 0x18)
            flags = uint32_t(raw[0x16] | (raw[0x17] << 8));
    }

    // Scratch kept across calls: a scan resolves a path for every name it
    // meets. Components point into the cache (its nodes stay put), at the
    // fixed texts, or at names read here.
    thread_local std::vector<std::wstring_view> components;
    thread_local std::deque<std::wstring> read_names;
    thread_local visited_references seen;
    components.clear();
    read_names.clear();
    seen.clear();
    uint64_t current = parent_reference;
    // The record whose folder reference `current` is; ~0 for the caller's.
    uint64_t from = ~0ull;
    bool complete = false;
    chain_break& broke = context.last_break;
    const auto stop = [&](chain_break::kind why, uint64_t folder) {
        components.push_back(k_path_corrupted);
        broke.from = from;
        broke.folder = folder;
        broke.why = why;
    };
    for (;;) {
        if (reference_record(current) == k_root_record) {
            // A reference naming the root with a sequence number the root
            // does not hold is stale like any other folder's.
            const int32_t held = reference_sequence(current) ? root_sequence(context, cache) : -2;
            if (held >= 0 && held != reference_sequence(current)) {
                stop(chain_break::stale, current);
                broke.held_sequence = uint16_t(held);
                break;
            }
            complete = true;
            break;
        }
        uint64_t next = 0;
        const auto cached = cache.find(mft_inode_t(current));
        if (cached != cache.end()) {
            components.push_back(cached->second.wname.get());
            if (cached->second.parents.empty()) {
                from = reference_record(current);
                stop(chain_break::no_folder, 0);
                break;
            }
            next = *cached->second.parents.begin();
        } else {
            cache_only = false;
            if (context.debug_log_is_on()) context.debug_trace("... trying to resolve [next] parent subdir ...");
            std::wstring& name = read_names.emplace_back();
            std::set<NTFS_MFT_SEGMENT_REFERENCE> parents;
            uint32_t record_flags = 0;
            uint16_t sequence = 0;
            const uint64_t record = reference_record(current);
            const parents_read got = read_parents_with_names(name, parents, record_flags, sequence, record, context);
            if (got == parents_read::unreadable) {
                stop(chain_break::unreadable, current);
                break;
            }
            if (!(record_flags & 2)) {
                stop(chain_break::not_folder, current);
                break;
            }
            if (got == parents_read::none) {
                stop(chain_break::no_folder, current);
                break;
            }
            const uint16_t held = sequence;
            if (!(record_flags & 1) && sequence != 0) --sequence;
            if (reference_sequence(current) == 0)
                current = (uint64_t(sequence) << 48) | record;
            else if (reference_sequence(current) != sequence) {
                stop(chain_break::stale, current);
                broke.held_sequence = held;
                broke.folder_free = !(record_flags & 1);
                break;
            }
            cache.emplace(mft_inode_t(current), MFT_parents_w_name(record, sequence, parents, name, record_flags));
            components.push_back(name);
            if (first_sequence == 0) {
                first_sequence = sequence;
                seen.insert(current);
            }
            next = *parents.begin();
        }
        from = reference_record(current);
        if (reference_record(next) == from) {
            stop(chain_break::self, next);
            break;
        }
        if (!seen.insert(next)) {
            stop(chain_break::loop, next);
            break;
        }
        current = next;
    }

    components.push_back(L"[root]");
    size_t length = 0;
    for (const std::wstring_view component : components) length += component.size() + 1;
    path.reserve(length);
    // The walk stops at the root before its name ("."), so a "." met here is
    // a folder of that name: it stays in the path, or the row would show
    // its files in the folder above.
    for (auto it = components.rbegin(); it != components.rend(); ++it) {
        if (it->empty()) continue;
        path += *it;
        path += L'\\';
    }
    if (memo) {
        memo->valid = cache_only;
        if (cache_only) {
            memo->reference = parent_reference;
            memo->cache_size = cache.size();
            memo->path = path;
            memo->flags = flags;
            memo->complete = complete;
            memo->broke = broke;
        }
    }
    return complete;
}

bool collect_directories(std::map<mft_inode_t, MFT_parents_w_name>& files,
                         std::map<mft_inode_t, MFT_parents_w_name>& dirs, mft_entries_ctx& context, bool dirs_only)
{
    files.clear();
    dirs.clear();
    MFT_metadata mft;
    if (!read_mft_entry(mft, context, 0, 0)) return false;
    uint64_t size = 0;
    for (const auto& [key, attribute] : mft.attributes)
        if (!attribute.raw.empty() && attribute.type() == 0x80) {
            size = attribute_stream_size(attribute);
            break;
        }
    if (size == 0) return false;
    const uint32_t record_size = mft_record_size(context);
    uint64_t count = size / record_size;
    // A forged $MFT size would walk records the source does not hold.
    if (context.mft_file) count = std::min<uint64_t>(count, context.mft_file->size() / record_size);
    else if (context.volume && context.volume->get_record_count())
        count = std::min({count, context.volume->get_record_count(), mft_records_on_source(*context.volume)});
    if (context.record_count == 0) context.record_count = count;

    std::wstring name;
    std::set<NTFS_MFT_SEGMENT_REFERENCE> parents;
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t flags = 0;
        uint16_t sequence = 0;
        if (!collect_parents_with_names(name, parents, flags, sequence, i, context)) continue;
        if (context.progress && i % 37 == 0)
            show_status("analyzing entry %llu of %llu", (unsigned long long)i, (unsigned long long)count);
        const bool is_dir = flags & 2;
        if (!is_dir && dirs_only) continue;
        (is_dir ? dirs : files).emplace(mft_inode_t(sequence, i), MFT_parents_w_name(i, sequence, parents, name, flags));
    }
    if (context.progress) clear_status_line();
    return true;
}

bool build_dir_tree(std::map<mft_inode_t, MFT_parents_w_name>& dirs,
                    const std::map<mft_inode_t, MFT_parents_w_name>& files, const mft_entries_ctx& context)
{
    if (dirs.empty()) return false;
    auto attach = [&](const std::map<mft_inode_t, MFT_parents_w_name>& members, const char* label) {
        int index = 0;
        const int total = static_cast<int>(members.size());
        for (const auto& [key, member] : members) {
            if (context.progress && index % 37 == 0) show_status(label, index, total);
            ++index;
            for (const NTFS_MFT_SEGMENT_REFERENCE parent : member.parents) {
                const auto it = dirs.find(mft_inode_t(parent));
                if (it != dirs.end() && it->first.value == parent) it->second.children.edit().insert(key);
            }
        }
        if (context.progress) clear_status_line();
    };
    attach(dirs, "building dir tree %d of %d");
    attach(files, "adding files to tree %d of %d");
    return true;
}
