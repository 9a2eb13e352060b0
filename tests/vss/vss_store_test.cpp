/*
 * Checks the decoding of single store blocks, the bitmap collections and the metadata gathered
 * from a whole store file, mostly on blocks built in memory. The tests climb in that order: block
 * parsers first, then bitmap pages with their keys and lazy reads, then the loader that sorts
 * blocks and descriptors into indexes. Blocks are 16384 bytes with a 128-byte header, and most
 * expected numbers follow from these two sizes. Output objects are often reused between calls on
 * purpose, to show that a refused or repeated call leaves no old results behind.
 */
#include <gtest/gtest.h>

#include "frame/io/fileio.h"
#include "support/test_support.h"
#include "vss/vss_store_bitmaps.h"
#include "vss/vss_store_blocks.h"
#include "vss/vss_store_metadata.h"
#include "vss_builders.h"

using namespace vss_test;

TEST(VssStoreBlocks, Classification) {
    // Types 3 to 6 count as store blocks. The catalog's type 2 has its own test and must not pass
    // as one, and the types on either side must be refused as well.
    for (uint32_t type = 0; type < 8; ++type) {
        auto b = store_block(type, 0, 0);
        EXPECT_EQ(is_vss_catalog_block_header(b.data()), type == 2) << type;
        EXPECT_EQ(is_vss_descriptor_block(b.data()), type == 3) << type;
        EXPECT_EQ(is_vss_range_block(b.data()), type == 5) << type;
        EXPECT_EQ(is_vss_bitmap_block(b.data()), type == 6) << type;
        EXPECT_EQ(is_vss_store_block(b.data()), type >= 3 && type <= 6) << type;
    }
    auto b = store_block(3, 0, 0);
    // The type alone is not enough: with its first byte changed, a block of type 3 is refused.
    b[0] ^= 0xFF;
    EXPECT_FALSE(is_vss_store_block(b.data()));
    EXPECT_FALSE(is_vss_store_block(nullptr));
    auto info = store_block(4, 0, 0);
    const uint8_t a[16] = {0xb4, 0x42, 0x21, 0xf1, 0x4b, 0x9a, 0xaf, 0x49,
                           0xa8, 0x51, 0x70, 0x0c, 0x42, 0xfd, 0xc2, 0xbe};
    // The identifier is looked for directly behind the 128-byte header.
    std::memcpy(info.data() + 128, a, 16);
    EXPECT_TRUE(has_store_info_id_a(info.data()));
    EXPECT_FALSE(has_store_info_id_b(info.data()));
}

TEST(VssStoreBlocks, HeaderDecoding) {
    auto b = store_block(3, 0x6e44000, 0x6e48000, 0x4000);
    vss_store_hdr_ex h;
    ASSERT_TRUE(parse_vss_store_block_header(h, 0x1234, b.data()));
    EXPECT_EQ(h.record_type, 3);
    // The next block's distance is added to this block's own relative offset: 0x6e48000 -
    // 0x6e44000 + 0x4000 = 0x8000.
    EXPECT_EQ(h.next_relative_offset, 0x8000u);
    EXPECT_EQ(h.read_offset, 0x1234u);
    EXPECT_TRUE(h.valid);
    auto last = store_block(6, 0x6e44000, 0, 0x4000);
    ASSERT_TRUE(parse_vss_store_block_header(h, 0, last.data()));
    // A next offset of 0 ends the chain and stays 0; the subtraction used for a real successor
    // must not be applied to it.
    EXPECT_EQ(h.next_relative_offset, 0u);
    auto cat = store_block(2, 0, 0);
    EXPECT_FALSE(parse_vss_store_block_header(h, 0, cat.data()));
    // h still holds the block parsed before, so the refusal itself has to clear valid.
    EXPECT_FALSE(h.valid);
}

TEST(VssStoreBlocks, DescriptorDecoding) {
    auto b = store_block(3, 0, 0);
    put_descriptor(b, 0, 0x4000, 0, 0x100000, 0, 0);
    put_descriptor(b, 1, 0x8000, 0, 0x104000, 2, 0xF);
    put_descriptor(b, 3, 0xc000, 0, 0x108000, 0, 0);  // after an all-zero slot
    std::vector<vss_store_blk_descriptor_stub_ex> out;
    ASSERT_TRUE(parse_vss_block_descriptors(out, b.data(), uint32_t(b.size())));
    // The all-zero slot 2 ends the list here, so the descriptor in slot 3 is not returned.
    // block_index counts slots from 1.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].block_index, 1u);
    EXPECT_EQ(out[1].block_index, 2u);
    EXPECT_EQ(out[1].flags, 2u);
    EXPECT_EQ(out[1].allocation_bitmap, 0xFu);
    // The block parser is not told which store it reads, so the index stays 0; load_store_file
    // fills it in, as the metadata test shows.
    EXPECT_EQ(out[1].store_index, 0u);

    // A 4096-byte block holds at most 124 descriptors.
    auto full = store_block(3, 0, 0);
    // Descriptors take 32 bytes behind the 128-byte header: (16384 - 128) / 32 = 508 slots, and
    // (4096 - 128) / 32 = 124. No slot is all zero, so only the given size ends the list.
    for (uint32_t i = 0; i < 508; ++i) put_descriptor(full, i, 0x4000 * (i + 1), 0, 0x4000, 0, 0);
    ASSERT_TRUE(parse_vss_block_descriptors(out, full.data(), 4096));
    EXPECT_EQ(out.size(), 124u);
    ASSERT_TRUE(parse_vss_block_descriptors(out, full.data(), 16384));
    EXPECT_EQ(out.size(), 508u);
    EXPECT_FALSE(parse_vss_block_descriptors(out, full.data(), 4095));
    // The refusal has to empty the vector, which held 508 descriptors from the call before.
    EXPECT_TRUE(out.empty());
    auto wrong = store_block(5, 0, 0);
    EXPECT_FALSE(parse_vss_block_descriptors(out, wrong.data(), 16384));
}

TEST(VssStoreBlocks, RangeDecoding) {
    auto b = store_block(5, 0, 0);
    put64(b, 128, 0x1000);
    put64(b, 136, 0x2000);
    put64(b, 144, 0x4000);
    std::vector<vss_store_blk_range_stub> out;
    // One range is three 64-bit values, 24 bytes behind the header, so 128 + 24 = 152 is the
    // smallest size that holds one and 151 fails.
    ASSERT_TRUE(parse_vss_block_ranges(out, b.data(), 152));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size, 0x4000u);
    EXPECT_FALSE(parse_vss_block_ranges(out, b.data(), 151));
    put64(b, 144, 0);
    // An entry of size 0 is not a range even though its other two fields are set, and a block that
    // yields no range is a failure.
    EXPECT_FALSE(parse_vss_block_ranges(out, b.data(), 152));
    EXPECT_TRUE(out.empty());
}

TEST(VssStoreBlocks, OverlaySectors) {
    std::vector<uint8_t> to(16384, 0), from(16384, 7);
    ASSERT_TRUE(apply_overlay_sectors(to.data(), from.data(), 16384, 0x80000001));
    // Bit n of the mask stands for sector n of 512 bytes: 0x80000001 copies bytes 0 to 511 and
    // 15872 to 16383. One byte from each of the 32 sectors is sampled.
    for (uint32_t s = 0; s < 32; ++s) EXPECT_EQ(to[s * 512 + 100], (s == 0 || s == 31) ? 7 : 0) << s;
    EXPECT_FALSE(apply_overlay_sectors(to.data(), from.data(), 16383, 1));
    EXPECT_FALSE(apply_overlay_sectors(nullptr, from.data(), 16384, 1));
}

// ---------------------------------------------------------------- bitmaps

namespace {

// Builds an entry with just the two fields that the bitmap code needs here; a previous-bitmap
// offset of 0 means that the store has none.
vss_snap_catalog_entry entry_with(uint64_t store_index, uint64_t previous = 0) {
    vss_snap_catalog_entry e;
    e.store_index = store_index;
    e.previous_bitmap_offset = previous;
    return e;
}

}  // namespace

TEST(VssStoreBitmaps, KeysAndBits) {
    vss_store_bitmap_collection c;
    auto first = store_block(6, 0x10000, 0x14000);
    auto second = store_block(6, 0x14000, 0);
    second[128] = 0x04;  // bit 2 of byte 128: the third block of its range
    const auto e = entry_with(2);
    EXPECT_TRUE(c.add_bitmap_chunk(first.data(), 16384, e, true));
    EXPECT_TRUE(c.add_bitmap_chunk(second.data(), 16384, e, true));
    EXPECT_TRUE(c.keys.count(make_bitmap_key(false, 2, 0)));
    // One chunk covers (16384 - 128) * 8 = 130048 blocks of 16384 bytes, that is 0x7F000000 bytes
    // of the volume. The second chunk added for a store is therefore keyed at that offset.
    EXPECT_TRUE(c.keys.count(make_bitmap_key(false, 2, 0x7F000000)));
    // The store index sits in the top byte of the key, above the volume offset, and bit 63 marks a
    // previous bitmap: 2 gives 0x02 there, or 0x82 with the mark.
    EXPECT_EQ(make_bitmap_key(false, 2, 0), 0x0200000000000000ULL);
    EXPECT_EQ(make_bitmap_key(true, 2, 0), 0x8200000000000000ULL);
    bool answer = false;
    ASSERT_TRUE(c.is_set_look_only_at_this_snap(answer, 2, 0x7F000000 + 0x8000, false));
    EXPECT_TRUE(answer);
    ASSERT_TRUE(c.is_set_look_only_at_this_snap(answer, 2, 0x7F000000 + 0x4000, false));
    EXPECT_FALSE(answer);
    // The last argument inverts the bit: the block that was just reported clear now answers true.
    ASSERT_TRUE(c.is_set_look_only_at_this_snap(answer, 2, 0x7F000000 + 0x4000, true));
    EXPECT_TRUE(answer);
    // The return value tells whether a page could answer at all; answer carries the bit. A missing
    // key is thus not the same as a clear bit.
    EXPECT_FALSE(c.is_set_look_only_at_this_snap(answer, 3, 0, false));  // no such key

    // Previous bitmap: the next store's previous-bitmap block.
    vss_store_bitmap_collection prev;
    auto p = store_block(6, 0x20000, 0);
    p[128] = 0x01;
    // The block lies at the entry's previous-bitmap offset 0x20000, which is what gives its key
    // the bit 63 mark.
    EXPECT_TRUE(prev.add_bitmap_chunk(p.data(), 16384, entry_with(2, 0x20000), true));
    EXPECT_TRUE(prev.keys.count(0x8200000000000000ULL));
    // Asked for snapshot 1, the lookup goes to the key of store 2.
    ASSERT_TRUE(prev.is_set_look_at_prev_bitmap_on_next_snap(answer, 1, 0, false));
    EXPECT_TRUE(answer);

    EXPECT_FALSE(c.add_bitmap_chunk(first.data(), 16384, entry_with(51), true));
    // 127 bytes cannot hold the 128-byte header.
    EXPECT_FALSE(c.add_bitmap_chunk(first.data(), 127, entry_with(1), true));
    EXPECT_FALSE(c.add_bitmap_chunk(nullptr, 16384, entry_with(1), true));
}

TEST(VssStoreBitmaps, PagesWithoutBytes) {
    // No source and no kept bytes: the test cannot be answered.
    vss_store_bitmap_collection c;
    auto b = store_block(6, 0, 0);
    ASSERT_TRUE(c.add_bitmap_chunk(b.data(), 16384, entry_with(1), false));
    // Starts as true so that the check below proves the failed call resets it.
    bool answer = true;
    EXPECT_FALSE(c.is_set_look_only_at_this_snap(answer, 1, 0, false));
    EXPECT_FALSE(answer);

    // A page of 200 bytes answers for the first 72 × 8 blocks only.
    vss_store_bitmap_collection small;
    std::fill(b.begin() + 128, b.begin() + 200, 0xFF);
    ASSERT_TRUE(small.add_bitmap_chunk(b.data(), 200, entry_with(1), true));
    // 200 - 128 = 72 bitmap bytes cover 576 blocks. Block 575 is the last with a bit; block 576
    // has to fail and not read as clear.
    ASSERT_TRUE(small.is_set_look_only_at_this_snap(answer, 1, uint64_t(72 * 8 - 1) * 16384, false));
    EXPECT_TRUE(answer);
    EXPECT_FALSE(small.is_set_look_only_at_this_snap(answer, 1, uint64_t(72 * 8) * 16384, false));

    // A source file gives the bytes on first use.
    vok_test::temp_dir dir;
    std::vector<uint8_t> file(32768, 0);
    // Bit 1 of the first bitmap byte in the file's second block stands for volume offset 16384.
    // The block passed in below has no bit set, so a true answer can only come from the file.
    file[16384 + 128] = 0x02;
    const std::string path = dir.write("store", file);
    uni::fileio source(path, false, false);
    vss_store_bitmap_collection sourced(&source);
    auto at = store_block(6, 16384, 0);
    ASSERT_TRUE(sourced.add_bitmap_chunk(at.data(), 16384, entry_with(1), false));
    ASSERT_TRUE(sourced.is_set_look_only_at_this_snap(answer, 1, 16384, false));
    EXPECT_TRUE(answer);
    // The whole block is kept after the first lookup, header included, not just the bitmap bytes.
    EXPECT_EQ(sourced.pages[0].bytes.size(), 16384u);
}

// ---------------------------------------------------------------- metadata

TEST(VssStoreMetadata, StoreFileLoads) {
    vok_test::temp_dir dir;
    vss_store_metadata m;
    const auto e = entry_with(3);
    // A file shorter than one block loads with success and yields no headers; an empty path or an
    // absent file is a failure.
    EXPECT_TRUE(m.load_store_file(dir.write("short", std::vector<uint8_t>(16383, 0)), e));
    EXPECT_TRUE(m.headers.empty());
    EXPECT_FALSE(m.load_store_file("", e));
    EXPECT_FALSE(m.load_store_file(dir.file("absent"), e));

    std::vector<uint8_t> file;
    auto header = store_block(4, 0, 0);
    auto ranges = store_block(5, 0x4000, 0, 0x4000);
    auto list1 = store_block(3, 0x8000, 0xc000, 0x8000);
    put_descriptor(list1, 0, 0x100000, 0x5000, 0x200000, 3, 0xF);  // forwarder + overlay
    put_descriptor(list1, 1, 0x104000, 0, 0x204000, 4, 0);
    auto list2 = store_block(3, 0xc000, 0, 0xc000);
    put_descriptor(list2, 0, 0x108000, 0, 0x208000, 0, 0);
    // The blocks go into the file in this order, so each lands at the offset it was built with: 0,
    // 0x4000, 0x8000 and 0xc000. The block lists checked below hold these positions as 0 to 3.
    for (auto* b : {&header, &ranges, &list1, &list2}) file.insert(file.end(), b->begin(), b->end());
    ASSERT_TRUE(m.load_store_file(dir.write("store", file), e));
    EXPECT_EQ(m.headers.size(), 4u);
    EXPECT_EQ(m.store_header_blocks, std::vector<uint32_t>{0});
    EXPECT_EQ(m.range_list_blocks, std::vector<uint32_t>{1});
    EXPECT_EQ(m.descriptor_list_blocks, (std::vector<uint32_t>{2, 3}));
    ASSERT_EQ(m.descriptors.size(), 3u);
    EXPECT_EQ(m.descriptors[0].block_index, 1u);
    EXPECT_EQ(m.descriptors[0].store_index, 3u);
    // The first list block has 508 slots, two of them filled, so the first slot of the next block
    // is number 509.
    EXPECT_EQ(m.descriptors[2].block_index, 509u);  // slots counted, not descriptors
    // Flags 3: every index, under its relative offset in the store index.
    EXPECT_TRUE(m.by_block_offset.count(0x100000));
    // A forwarder is filed under its relative offset 0x5000 and not its data offset 0x200000. The
    // second descriptor is no forwarder and is filed under its data offset, 0x204000.
    EXPECT_TRUE(m.by_store_offset.count(0x5000));
    EXPECT_TRUE(m.forwarders.count(0x100000));
    EXPECT_TRUE(m.overlays.count(0x100000));
    EXPECT_TRUE(m.odd_flags.count(0x100000));
    // Flags 4: indexes 1, 2 and 5.
    EXPECT_TRUE(m.by_store_offset.count(0x204000));
    // Flags 4 contains neither 1, the forwarder bit, nor 2, the overlay bit, so both of these
    // indexes leave the block out.
    EXPECT_FALSE(m.forwarders.count(0x104000));
    EXPECT_FALSE(m.overlays.count(0x104000));
    EXPECT_TRUE(m.odd_flags.count(0x104000));

    // A reload of another file keeps nothing of the first.
    std::vector<uint8_t> other = store_block(3, 0, 0);
    put_descriptor(other, 0, 0x400000, 0, 0x500000, 0, 0);
    ASSERT_TRUE(m.load_store_file(dir.write("other", other), e));
    EXPECT_EQ(m.descriptors.size(), 1u);
    EXPECT_FALSE(m.by_block_offset.count(0x100000));
    EXPECT_FALSE(m.odd_flags.count(0x104000));
}

TEST(VssStoreMetadata, BitmapRoutingAndInvertedOverlays) {
    vss_store_metadata m;
    m.keep_bitmap_bytes = 1;
    const auto e = entry_with(1, 0x20000);
    auto at_previous = store_block(6, 0x20000, 0);
    auto below = store_block(6, 0x1c000, 0);
    // The entry names 0x20000 as its previous bitmap, so the block at that offset goes to
    // previous_bitmaps and the one at 0x1c000 to current_bitmaps. count_type6 counts both.
    m.add_store_block(at_previous.data(), 16384, 0x20000, e, true);
    m.add_store_block(below.data(), 16384, 0x1c000, e, true);
    EXPECT_EQ(m.previous_bitmaps.pages.size(), 1u);
    EXPECT_EQ(m.current_bitmaps.pages.size(), 1u);
    EXPECT_EQ(m.count_type6, 2u);
    // With a previous-bitmap offset of 0 the very same block is taken as a current bitmap.
    vss_store_metadata none;
    none.add_store_block(at_previous.data(), 16384, 0x20000, entry_with(1, 0), true);
    EXPECT_EQ(none.current_bitmaps.pages.size(), 1u);
    EXPECT_TRUE(none.previous_bitmaps.pages.empty());

    vss_store_metadata inv;
    // Has to be set before the block is added, since the mask is stored already inverted:
    // 0x0000FFFF, sectors 0 to 15, becomes 0xFFFF0000, sectors 16 to 31.
    inv.invert_overlay_bitmaps = 1;
    auto list = store_block(3, 0, 0);
    put_descriptor(list, 0, 0x4000, 0, 0x8000, 2, 0x0000FFFF);
    inv.add_store_block(list.data(), 16384, 0, entry_with(1), true);
    ASSERT_EQ(inv.descriptors.size(), 1u);
    EXPECT_EQ(inv.descriptors[0].allocation_bitmap, 0xFFFF0000u);
    // Blocks under 4096 bytes or of another kind are not taken.
    vss_store_metadata skip;
    skip.add_store_block(list.data(), 4095, 0, entry_with(1), true);
    auto cat = store_block(2, 0, 0);
    skip.add_store_block(cat.data(), 16384, 0, entry_with(1), true);
    EXPECT_TRUE(skip.headers.empty());
}
