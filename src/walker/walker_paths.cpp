#include "walker/walker_paths.h"

#include <vector>

#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/records/file_names.h"

namespace {

constexpr uint64_t k_root_record = 5;

}  // namespace

bool collect_parents_with_names(std::wstring& name, std::set<NTFS_MFT_SEGMENT_REFERENCE>& parents, uint32_t& flags,
                                uint16_t& sequence, uint64_t record, mft_entries_ctx& context)
{
    name.clear();
    parents.clear();
    MFT_metadata entry;
    if (!read_mft_entry(entry, context, record, 0)) return false;
    sequence = static_cast<uint16_t>(entry.sequence_number);
    flags = entry.header_flags();
    name = pick_file_name(entry.file_names, record);
    for (const auto& [key, parent] : entry.parents) parents.insert(key.value);
    return !parents.empty();
}

bool resolve_inode_path(std::wstring& path, uint16_t& first_sequence, uint32_t& flags, uint64_t parent_reference,
                        mft_entries_ctx& context, std::map<mft_inode_t, MFT_parents_w_name>& cache)
{
    path.clear();
    first_sequence = 0;
    if (parent_reference == ~0ull || !context.is_source_open()) return false;
    {
        std::vector<uint8_t> raw;
        if (read_raw_mft_record(context, raw, reference_record(parent_reference)) && raw.size() >= 0x18)
            flags = uint32_t(raw[0x16] | (raw[0x17] << 8));
    }

    std::vector<std::wstring> components;
    std::set<uint64_t> seen;
    uint64_t current = parent_reference;
    bool complete = false;
    for (;;) {
        if (reference_record(current) == k_root_record) {
            complete = true;
            break;
        }
        uint64_t next = 0;
        const auto cached = cache.find(mft_inode_t(current));
        if (cached != cache.end()) {
            components.push_back(cached->second.wname.get());
            next = cached->second.parents.empty() ? 0 : *cached->second.parents.begin();
        } else {
            if (context.debug_log_is_on()) context.debug_trace("... trying to resolve [next] parent subdir ...");
            std::wstring name;
            std::set<NTFS_MFT_SEGMENT_REFERENCE> parents;
            uint32_t record_flags = 0;
            uint16_t sequence = 0;
            const uint64_t record = reference_record(current);
            if (!collect_parents_with_names(name, parents, record_flags, sequence, record, context) ||
                !(record_flags & 2)) {
                components.push_back(k_path_corrupted);
                break;
            }
            if (!(record_flags & 1) && sequence != 0) --sequence;
            if (reference_sequence(current) == 0)
                current = (uint64_t(sequence) << 48) | record;
            else if (reference_sequence(current) != sequence) {
                components.push_back(k_path_corrupted);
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
        if (!seen.insert(next).second || next == current) {
            components.push_back(k_path_corrupted);
            break;
        }
        current = next;
    }

    components.push_back(L"[root]");
    for (auto it = components.rbegin(); it != components.rend(); ++it) {
        if (it->empty() || *it == L".") continue;
        path += *it;
        path += L'\\';
    }
    return complete;
}
