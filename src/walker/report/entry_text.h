#pragma once
// What the walker's report forms share about one decoded entry: its names in
// the order of the records that hold them, the placeholder of a nameless
// entry, the size of a data stream and the Zone.Identifier note.
#include <cstdint>
#include <string>
#include <vector>

#include "ntfs/context/mft_metadata.h"

class mft_entries_ctx;

inline constexpr const char* k_stub_name_key = "stub";
inline constexpr const char* k_no_name_text = "<no filename attribute>";
inline constexpr const char* k_no_path_text = "<no path>";

// Names by the number of the record holding each; names of one record keep
// the order of the name map.
std::vector<const _NTFS_FILE_NAME_EX*> names_by_record(const MFT_metadata& entry);
// The same into names, which keeps its capacity for the next entry.
void names_by_record(const MFT_metadata& entry, std::vector<const _NTFS_FILE_NAME_EX*>& names);

// An entry with neither names nor parents gets a placeholder parent (all-ones
// reference, "<no path>") and a "stub" name under it; true when the entry is
// (now) such a placeholder entry.
bool add_stub_entries(MFT_metadata& entry);
bool is_stub_entry(const MFT_metadata& entry);

// Resident: the 32-bit value length; non-resident: the larger of data size and
// valid-data size as signed numbers; 0 for fields outside the bytes held.
uint64_t stream_data_size(const NTFS_ATTRIBUTE_HEADER_EX& stream);

// "ZoneInfo {'ZoneId':'3 [internet]';'HostUrl':'...'}", or "" without values.
std::string zone_info_note(const MFT_metadata& entry);

// The holding record of a name as the row forms see it.
struct holding_record {
    uint64_t number = 0;
    uint64_t base_reference = 0;   // 0 for a base record
    uint16_t header_flags = 0;
    uint16_t sequence = 0;
    uint16_t link_count = 0;
    uint64_t name_count = 0;       // long names of the record's inode
};
// The entry's own record, or that record read from the source and its names
// counted (through the volume when it validates, else in the record under
// the name's parent). False when it cannot be read.
bool load_holding_record(holding_record& out, const MFT_metadata& entry, const _NTFS_FILE_NAME_EX& name,
                         mft_entries_ctx& ctx);

// "multinames [N]" and "multiroots [N]" of a name when the counts are 2 or
// more: for a base record the entry's long names and parents, for an
// extension record the holding record's names and the name's roots.
std::vector<std::string> link_notes(const MFT_metadata& entry, const holding_record& holder,
                                    const _NTFS_FILE_NAME_EX& name);

// "[owner_sid: S-...]" of the $STANDARD_INFORMATION security id, or "" (no
// option, no valid volume, no such id).
std::string owner_sid_text(const MFT_metadata& entry, mft_entries_ctx& ctx);
// The SID text alone; false when there is none to show.
bool owner_sid(std::string& out, const MFT_metadata& entry, mft_entries_ctx& ctx);
