/*
 * Writes a GPT into an in-memory image from a list of entries, each write growing the image as far
 * as it needs.
 */
#include "disk_image_builder.h"

#include "util/streams/byte_vectors.h"

namespace disk_test {

void write_gpt(image& img, const std::vector<gpt_entry_spec>& entries, uint32_t sector, uint32_t count,
               uint64_t disk_sectors) {
    // Touching the last byte first grows the image to the whole disk: 2048 sectors of 512 bytes
    // touch byte 1048575.
    if (disk_sectors) img.at(disk_sectors * sector - 1, 1);
    img.entry(0, 0, 0xEE, 1, 0xFFFFFFFF);
    img.signature(0);
    const uint64_t h = sector;
    img.put_text(h, "EFI PART");
    img.put32(h + 8, 0x00010000);
    img.put32(h + 12, 92);
    img.put64(h + 24, 1);
    std::vector<uint8_t> guid;
    guid_text_to_bytes("11223344-5566-7788-99aa-bbccddeeff00", guid);
    std::memcpy(img.at(h + 56, 16), guid.data(), 16);
    img.put64(h + 72, 2);
    img.put32(h + 80, count);
    img.put32(h + 84, 128);
    // A length of 0 still grows the image to the table's end, so unused entries read as zeros.
    img.at(2ull * sector + uint64_t(count) * 128, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint64_t e = 2ull * sector + 128 * i;
        guid_text_to_bytes(entries[i].type_guid, guid);
        std::memcpy(img.at(e, 16), guid.data(), 16);
        guid_text_to_bytes(entries[i].unique_guid, guid);
        std::memcpy(img.at(e + 16, 16), guid.data(), 16);
        img.put64(e + 32, entries[i].first);
        img.put64(e + 40, entries[i].last);
        // 36 units of 2 bytes from offset 56 fill the 128-byte entry exactly; a longer name would
        // run into the next one.
        for (size_t c = 0; c < entries[i].name.size() && c < 36; ++c) img.put16(e + 56 + 2 * c, uint8_t(entries[i].name[c]));
    }
}

}  // namespace disk_test
