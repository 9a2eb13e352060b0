/*
 * Turns a constant list of GUID texts and names into a map that is looked up by the 16 bytes a GPT
 * entry stores. Each text passes through a byte vector into a fixed 16-byte key, so a raw type
 * GUID read from disk can be looked up without being formatted first. A flag shared by all calls
 * records that a build has run, and together with the state of the caller's map it decides whether
 * a call does any work.
 */
#include "disk/gpt_types.h"

#include <vector>

namespace {

struct type_row {
    const char* guid;  // text form; the first three groups are little-endian fields
    const char* name;
};

// Rows may stand in any order, since the map sorts by key bytes. As an example of those bytes,
// c12a7328-f81f-11d2 begins 28 73 2a c1 1f f8 d2 11 on disk. Two rows repeat their GUID as the
// name, so a lookup shows the GUID text for them.
const type_row k_rows[] = {
    {"024dee41-33e7-11d3-9d69-0008c781f39f", "MBR partition scheme"},
    {"c12a7328-f81f-11d2-ba4b-00a0c93ec93b", "EFI system partition"},
    {"21686148-6449-6e6f-744e-656564454649", "BIOS boot partition"},
    {"d3bfe2de-3daf-11df-ba40-e3a556d89593", "Intel Fast Flash partition"},
    {"f4019732-066e-4e12-8273-346c5641494f", "Sony boot partition"},
    {"bfbfafe7-a34f-448a-9a5b-6213eb736c22", "Lenovo boot partition"},
    {"e3c9e316-0b5c-4db8-817d-f92df00215ae", "Microsoft reserved partition"},
    {"4967d63b-2e29-4ad8-8399-f6a339e3d001", "4967d63b-2e29-4ad8-8399-f6a339e3d001"},
    {"ebd0a0a2-b9e5-4433-87c0-68b6b72699c7", "Microsoft basic data partition"},
    {"796badd3-6bbf-4d9f-b631-466eb71a4965", "796badd3-6bbf-4d9f-b631-466eb71a4965"},
    {"5808c8aa-7e8f-42e0-85d2-e1e90434cfb3", "Logical Disk Manager metadata partition"},
    {"af9b60a0-1431-4f62-bc68-3311714a69ad", "Logical Disk Manager data partition"},
    {"de94bba4-06d1-4d40-a16a-bfd50179d6ac", "Windows Recovery Environment"},
    {"37affc90-ef7d-4e96-91c3-2d7ae055b174", "IBM General Parallel File System partition"},
    {"e75caf8f-f680-4cee-afa3-b001e56efc2d", "Storage Spaces partition"},
    {"558d43c5-a1ac-43c0-aac8-d1472b2923d1", "Storage Replica partition"},
    {"75894c1e-3aeb-11d3-b7c1-7b03a0000000", "HP-UX data partition"},
    {"e2a1e728-32e3-11d6-a682-7b03a0000000", "HP-UX service partition"},
    {"0fc63daf-8483-4772-8e79-3d69d8477de4", "Linux filesystem data"},
    {"a19d880f-05fc-4d3b-a006-743f0f84911e", "Linux RAID partition"},
    {"44479540-f297-41b2-9af7-d131d5f0458a", "Linux root partition x86"},
    {"4f68bce3-e8cd-4db1-96e7-fbcaf984b709", "Linux root partition x86-64"},
    {"69dad710-2ce4-4e3c-b16c-21a1d49abed3", "Linux root partition 32-bit ARM"},
    {"b921b045-1df0-41c3-af44-4c6f280d3fae", "Linux root partition 64-bit ARM"},
    {"bc13c2ff-59e6-4262-a352-b275fd6f7172", "Linux extended boot partition"},
    {"0657fd6d-a4ab-43c4-84e5-0933c84b4f4f", "Linux swap partition"},
    {"e6d6d379-f507-44c2-a23c-238f2a3df928", "Linux Logical Volume Manager partition"},
    {"933ac7e1-2eb4-4f13-b844-0e14e2aef915", "Linux home partition"},
    {"3b8f8425-20e0-4f3b-907f-1a25a76f98e8", "Linux server data partition"},
    {"7ffec5c9-2d00-49b7-8941-3ea10a5586b7", "Linux plain dm-crypt partition"},
    {"ca7d7ccb-63ed-4c53-861c-1742536059cc", "Linux LUKS partition"},
    {"8da63339-0007-60c0-c436-083ac8230908", "Linux reserved"},
    {"48465300-0000-11aa-aa11-00306543ecac", "Apple HFS+ partition"},
    {"7c3457ef-0000-11aa-aa11-00306543ecac", "Apple APFS container"},
    {"55465300-0000-11aa-aa11-00306543ecac", "Apple UFS container"},
    {"6a898cc3-1dd2-11b2-99a6-080020736631", "ZFS partition"},
    {"52414944-0000-11aa-aa11-00306543ecac", "Apple RAID partition"},
    {"52414944-5f4f-11aa-aa11-00306543ecac", "Apple RAID partition offline"},
    {"426f6f74-0000-11aa-aa11-00306543ecac", "Apple boot partition"},
    {"4c616265-6c00-11aa-aa11-00306543ecac", "Apple label"},
    {"5265636f-7665-11aa-aa11-00306543ecac", "Apple TV recovery partition"},
    {"53746f72-6167-11aa-aa11-00306543ecac", "Apple Core Storage container"},
    {"69646961-6700-11aa-aa11-00306543ecac", "Apple APFS preboot partition"},
    {"52637672-7900-11aa-aa11-00306543ecac", "Apple APFS recovery partition"},
};

// Says that some build has begun, not which map was filled, so it cannot answer alone whether a
// given map is ready.
bool g_built = false;

}  // namespace

int32_t build_gpt_type_table(gpt_type_table& table) {
    // Both conditions are needed: an empty map passed after an earlier build is still filled, and
    // a map that holds entries before the first build is cleared and rebuilt.
    if (g_built && !table.empty()) return 1;
    g_built = true;
    table.clear();
    std::vector<uint8_t> bytes;
    for (const type_row& row : k_rows) {
        guid_text_to_bytes(row.guid, bytes);
        _16_byte_block key;
        copy_16_bytes(key, bytes);
        // emplace keeps an existing key, so if a GUID were listed twice the name of the earlier
        // row would stand.
        table.emplace(key, gpt_partition_info{row.name});
    }
    return 1;
}
