/*
 * Recovers folders whose in-use record lacks the folder flag. A parent's index must first name the
 * record a folder, and only then is the record's own index read. The verdict is cached in the
 * context by record number, and a positive one sets the flag in the decoded header.
 */
#include "walker/unmarked_folders.h"

#include "disk/file_reference.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/format/cursors.h"
#include "ntfs/index/dir_children.h"

namespace {

constexpr uint16_t k_in_use = 1, k_folder = 2;
constexpr uint32_t k_type_index_root = 0x90;

// Whether an index entry of one of the parents names the record a folder.
bool parents_name_folder(uint64_t record, const std::set<uint64_t>& parents, CNtfs& volume)
{
    for (const uint64_t parent : parents) {
        // A record listed as its own parent, as the NTFS root is, cannot vouch for itself.
        if (reference_record(parent) == record) continue;
        const directory_children held = read_children(&volume, reference_record(parent), false);
        const auto [first, last] = held.keys_of_record(record);
        for (auto it = first; it != last; ++it)
            if (it->second.folder) return true;
    }
    return false;
}

}  // namespace

bool is_folder_index_root(const attribute_view& attribute)
{
    byte_view name;
    return attribute.type() == k_type_index_root && attribute.name(name) && is_i30_name(name);
}

bool holds_folder_index_root(const uint8_t* record, uint32_t length)
{
    attribute_cursor attributes = attribute_cursor::of_record(byte_view(record, length));
    attribute_view attribute;
    while (attributes.next(attribute))
        if (is_folder_index_root(attribute)) return true;
    return false;
}

bool read_as_folder(uint64_t record, const std::set<uint64_t>& parents, mft_entries_ctx& context)
{
    if (!context.volume || context.mft_file) return false;
    // 0 means no parent confirmed it, 1 that its own index failed to read, 2 a folder; later calls
    // reuse this whatever parents they pass.
    auto [judged, first] = context.unmarked_folders.try_emplace(record, 0);
    if (first && parents_name_folder(record, parents, *context.volume))
        judged->second = read_children(context.volume, record, false).read ? 2 : 1;
    return judged->second == 2;
}

void mark_unmarked_folder(MFT_metadata& entry, mft_entries_ctx& context)
{
    const uint16_t flags = entry.header_flags();
    // Flags 1 go on; 0, 2 and 3 return here.
    if ((flags & (k_in_use | k_folder)) != k_in_use) return;
    std::set<uint64_t> parents;
    // Names sharing one parent reference collapse, sparing repeated index reads.
    for (const auto& [reference, parent] : entry.parents) parents.insert(reference.value);
    if (!read_as_folder(entry.record_number, parents, context)) return;
    // Only the low flag byte changes: 1 becomes 3.
    entry.header[0x16] = uint8_t(flags | k_folder);
}
