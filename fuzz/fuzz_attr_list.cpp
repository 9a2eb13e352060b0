// Attribute lists: the list walk that merges the attributes of extension
// records, read from a small in-memory $MFT that the input also supplies, and
// the cursor search over list entries.
#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/io/fileio.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/records/attribute_stats.h"
#include "util/text/utf16_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Layout: u8 flags, u16 list length L, L list bytes, then the $MFT image
    // (records of 1024 bytes; record 0 is the base record).
    if (size < 3 || size > 16 * 1024 + 4096) return 0;
    const uint8_t flags = data[0];
    const uint32_t list_len = std::min<uint32_t>(uint32_t(data[1] | (data[2] << 8)), uint32_t(size - 3));
    const uint8_t* list = data + 3;
    std::vector<uint8_t> image(data + 3 + list_len, data + size);

    mft_entries_ctx ctx;
    ctx.mft_file = new uni::fileio(image, false, false);
    ctx.record_size = 1024;
    ctx.record_size_learned = 1;
    ctx.attr_list_by_extension = flags & 1;
    ctx.include_zone_info = (flags >> 1) & 1;

    MFT_metadata m;
    parse_attribute_list(m, ctx, 0, list, list_len, (flags >> 2) & 1);
    MFT_metadata whole;
    read_mft_entry(whole, ctx, 0, (flags >> 3) & 1);

    const uint8_t* cursor = list;
    int32_t remaining = int32_t(list_len);
    std::vector<uint16_t> name;
    if (flags & 0x10) ascii_to_utf16z(name, "$I30");
    find_attribute_list_entry(&cursor, &remaining, 0x80 + (flags & 0x20), name);
    return 0;
}
