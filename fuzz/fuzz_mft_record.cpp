// One FILE record decoded attribute by attribute into MFT_metadata, with and
// without values kept and with the context's skips, plus the other readers
// of a record's attributes: the display-name choice, the attribute items and
// the cursor searches.
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/context/mft_metadata.h"
#include "ntfs/records/attribute_stats.h"
#include "ntfs/records/file_names.h"
#include "util/text/utf16_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 65536) return 0;
    static mft_entries_ctx* ctx = new mft_entries_ctx();
    const uint8_t mode = data[0];
    ctx->include_zone_info = mode & 1;
    ctx->attr_decode_switch_a = (mode >> 1) & 1;
    ctx->attr_decode_switch_b = (mode >> 2) & 1;
    ctx->future_limit = (mode & 8) ? 0x01D0000000000000ull : 0;
    const uint8_t keep = (mode >> 4) & 1;

    MFT_metadata m;
    m.record.assign(data + 1, data + size);
    std::vector<uint32_t> lists;
    decode_record_attributes(m, (mode & 0x20) ? nullptr : ctx, 7, 4096, keep, &lists);
    pick_file_name(m.file_names, 7);
    pick_file_name(m.file_names, ~0ull);

    const uint8_t* rec = data + 1;
    const uint32_t len = uint32_t(size - 1);
    std::string name;
    std::set<NTFS_MFT_SEGMENT_REFERENCE> parents;
    const uint8_t* chosen = nullptr;
    choose_record_file_name(rec, len, name, parents, &chosen, 4096);
    uint64_t number = 0;
    get_mft_record_number(number, rec, int(len));

    std::vector<uint16_t> i30;
    ascii_to_utf16z(i30, "$I30");
    const uint8_t* cursor = nullptr;
    find_attribute(rec, len, 0x90, &cursor, i30, 4096);
    find_attribute(rec, len, 0x80, &cursor, {}, 4096);

    // Every attribute of the walk as an item.
    if (len >= 0x18) {
        uint64_t pos = uint16_t(rec[0x14] | (rec[0x15] << 8));
        while (pos + 8 <= len) {
            uint32_t alen;
            std::memcpy(&alen, rec + pos + 4, 4);
            _test_attribute_stats item;
            if (!attribute_stats_from_header(item, 7, 7, rec + pos, uint32_t(len - pos)) || alen == 0) break;
            std::vector<uint8_t> key;
            encode_attribute_key(item, key, (mode >> 6) & 1);
            decode_attribute_key(item, key.data(), (mode >> 6) & 1);
            pos += alen;
        }
    }
    return 0;
}
