/*
 * Climbs from a file reference to the root, gathering names leaf first, then joins them in
 * reverse. At each step the name and parent come from the caller's cache when it holds the record,
 * else the record is read and added, so one cache passed to many calls saves reads. The walk ends
 * at record 5, at a record that cannot be read or has no parent, or with the corrupted mark, and
 * whatever was gathered by then still goes into the path.
 */
#include "ntfs/paths/reference_path.h"

#include <set>
#include <vector>

#include "ntfs/paths/link_graph.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/record_names.h"
#include "util/bytes/le_read.h"
#include "util/text/uni.h"

bool get_path_from_reference(std::wstring& out, uint64_t reference, CNtfs* volume,
                             std::map<mft_inode_t, MFT_parents_w_name>& cache, bool root_marker)
{
    out.clear();
    if (reference == ~0ull) return false;
    std::vector<std::wstring> parts;
    std::set<uint64_t> visited = {reference};
    uint64_t current = reference;
    bool complete = false;
    bool first_read = true;
    std::vector<uint8_t> record;
    // Every step either ends the walk or adds a new reference to visited,
    // so the walk is bounded by the records of the volume.
    while (true) {
        if (reference_record(current) == 5) {
            complete = true;
            break;
        }
        uint64_t next = 0;
        auto it = cache.find(mft_inode_t(current));
        if (it != cache.end() && it->second.inode == reference_record(current)) {
            parts.push_back(it->second.wname.get());
            if (it->second.parents.empty()) break;
            next = *it->second.parents.begin();
        } else {
            if (!volume || !read_record_fixed_up(volume, record, reference_record(current))) break;
            file_name_ptr_map names;
            if (record.size() < 0x30 || !get_all_file_names(names, volume, reference_record(current), record.data()))
                break;
            MFT_parents_w_name entry;
            for (const auto& [key, n] : names) entry.parents.insert(n.parent);
            const std::wstring name = names.begin()->second.name;
            const uint16_t sequence = le::u16(record.data() + 16);
            // A sequence number of 0 is filled in from the record, so reference 40 on a record
            // with sequence 3 is cached under 40 with 3 in its top 16 bits.
            if (reference_sequence(current) == 0) {
                current |= uint64_t(sequence) << 48;
            } else if (reference_sequence(current) != sequence) {
                parts.push_back(k_path_corrupted);
                break;
            }
            entry.inode = reference_record(current);
            entry.sequence = sequence;
            entry.name = uni::to_utf8(name);
            entry.wname = name;
            cache.emplace(mft_inode_t(current), entry);
            parts.push_back(name);
            // visited began with the reference as the caller gave it; its completed form must be
            // there too, or a chain back to the start would not be seen as a loop.
            if (first_read) {
                visited.insert(current);
                first_read = false;
            }
            next = *entry.parents.begin();
        }
        // If 40 names 41 and 41 names 40, the second 40 is refused here and the mark stands in
        // front of both names.
        if (!visited.insert(next).second || next == current) {
            parts.push_back(k_path_corrupted);
            break;
        }
        current = next;
    }
    // The root text goes in front even when the walk broke off, so the return value, not the path,
    // tells whether the root was reached.
    parts.push_back(root_marker ? L"[root]" : L"");
    for (auto p = parts.rbegin(); p != parts.rend(); ++p) {
        if (*p == L".") continue;
        out += *p;
        out += L'\\';
    }
    return complete;
}
