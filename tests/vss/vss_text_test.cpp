/*
 * Pins the exact text of the VSS dump helpers. Most checks write to a std::ostringstream and
 * compare the whole string, so padding, separators and line breaks all count. The tests go from
 * small code-to-word lookups to multi-line dumps of hand-filled structures, then to rows of bitmap
 * states. The inputs are built in memory and no image is read, so a mismatch points at formatting
 * rather than parsing.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "vss/vss_text.h"
#include "vss_builders.h"

TEST(VssText, CodesToWords) {
    struct {
        int32_t value;
        const char* text;
    } contexts[] = {{-1, "all"},
                    {0, "backup"},
                    {9, "app_rollback"},
                    {13, "client_accessible_writer"},
                    {16, "file_share_backup"},
                    {25, "nas_rollback"},
                    {29, "client_accessible"},
                    {5, ""}};
    for (const auto& c : contexts) {
        std::ostringstream os;
        vss_snapshot_context_name(os, c.value);
        EXPECT_EQ(os.str(), c.text) << c.value;
    }
    // The array position is the record type code. Codes 0 and 7 sit just outside the named range 1
    // to 6 and both give "unk".
    const char* types[] = {"unk", "volume hdr", "catelog hdr", "blk descriptor hdr", "store hdr",
                           "store blk ranges hdr", "store bitmap", "unk"};
    for (uint32_t t = 0; t < 8; ++t) EXPECT_EQ(vss_record_type_name(t), types[t]) << t;

    // Words follow ascending bit order: 0x00420009 is 0x1, 0x8, 0x20000 and 0x400000, which gives
    // the four words in that sequence. No flags at all reads "unk", while 0x100, a set bit without
    // a word, gives an empty string.
    struct {
        uint32_t flags;
        const char* text;
    } attrs[] = {{0, "unk"},
                 {0x3, "persistent; no autorecovery"},
                 {0x100, ""},
                 {0x4, "client accessible"},
                 {0x00420009, "persistent; no autorelease; differential; autorecover"},
                 {0x21000000, "delayed postsnapshot; txf recovery"}};
    for (const auto& a : attrs) {
        std::ostringstream os;
        vss_attribute_flags_text(os, a.flags);
        EXPECT_EQ(os.str(), a.text) << std::hex << a.flags;
    }
    EXPECT_EQ(vss_store_blk_descriptor::translate_flags(2), "overlay");
    EXPECT_EQ(vss_store_blk_descriptor::translate_flags(0), "");
    // All eight low bits are set, so this fixes the order of the whole word list; 0x100 below lies
    // just past it and adds nothing.
    EXPECT_EQ(vss_store_blk_descriptor::translate_flags(0xFF),
              "forwarder; overlay; not used; unk1; unk2; unk3; unk4; unk5");
    EXPECT_EQ(vss_store_blk_descriptor::translate_flags(0x100), "");
}

TEST(VssText, SnapshotDump) {
    vss_snap_catalog_entry e;
    // One repeated byte gives the same GUID text whatever the byte order of its fields, so these
    // lines check digit grouping and not byte swapping.
    std::memset(e.store_guid, 0x11, 16);
    // 0x25 is 37, and the first line of the dump expects 38, one more than the stored value.
    e.type3_extra = 0x25;
    e.volume_size = 0x40000000;
    e.creation_time = 0x01CEEFF1D012A94BULL;  // 2013-12-03 06:35:09.736
    e.store_header_offset = 0x6e30000;
    e.store_block_list_offset = 0x6e44000;
    e.store_block_range_offset = 0x6e48000;
    e.store_bitmap_offset = 0x6e50000;
    // An NTFS file reference keeps the sequence number in the top 16 bits and the record number in
    // the low 48, so this one prints as inode 0x001234, seq 0x05.
    e.store_file_reference = (uint64_t(5) << 48) | 0x1234;
    e.allocated_size = 0x100000;
    e.previous_bitmap_offset = 0;
    std::memset(e.info.snapshot_id, 0x22, 16);
    std::memset(e.info.snapshot_set_id, 0x33, 16);
    e.info.snapshot_context = 0x19;
    e.info.provider = 7;
    e.info.attribute_flags = 0x3;
    e.info.operating_machine = "HOST";
    e.info.service_machine = "SRV";
    std::ostringstream os;
    dump_vss_snapshot(e, os);
    const std::string want =
        "VSS index [guess]:       38\n"
        "VSS Store ID:            11111111-1111-1111-1111-111111111111\n"
        "Volume Size:             0x40000000\n"
        "Create Time [UTC]:       2013-12-03 06:35:09.736\n"
        "Store HdrInfo Offset:    0x06e30000\n"
        "Store Blklist Offset:    0x06e44000\n"
        "Blkrange Offset list:    0x06e48000\n"
        "Bitmap Offset:           0x06e50000\n"
        "MFT & sequence#:         0x5000000001234 [inode: 0x001234, seq: 0x05]\n"
        "Allocation Size:         0x00100000\n"
        "PrevBitmap Offset:       0x00000000\n"
        "Snapshot ID:             22222222-2222-2222-2222-222222222222\n"
        "Snapshot Set ID:         33333333-3333-3333-3333-333333333333\n"
        "Type:                    0x00000019\n"
        "Provider:                0x00000007\n"
        "Attribute Flags:         0x00000003 [persistent; no autorecovery]\n"
        "OS Machine:              HOST\n"
        "Service Machine:         SRV\n";
    EXPECT_EQ(os.str(), want);
}

TEST(VssText, DescriptorAndChainLines) {
    vss_store_blk_descriptor_stub_ex d;
    d.block_offset = 0x1c000;
    d.relative_store_offset = 0x4000;
    d.store_data_offset = 0x6e58000;
    d.flags = 3;
    d.allocation_bitmap = 0xF;
    std::ostringstream os;
    dump_vss_descriptor(d, os);
    EXPECT_EQ(os.str(),
              "0x000001c000; 0x0000004000; 0x0006e58000; 0x0000000003; 0x000000000f; forwarder; overlay\n");

    vss_store_hdr_stub s;
    // Needs nine hex digits where the columns are padded to eight: the value must widen its
    // column, not be cut.
    s.device_offset = 0x106e44000;
    s.relative_offset = 0x4000;
    s.current_offset = 0x6e44000;
    s.next_offset = 0;
    s.size = 0;
    // 508 is 0x1fc, the last column of the expected line.
    s.descriptor_index = 508;
    std::ostringstream os2;
    dump_store_hdr_stub(s, os2, nullptr);
    EXPECT_EQ(os2.str(), "0x106e44000; 0x00004000; 0x06e44000; 0x00000000; 0x00000000; 0x000001fc\n");
}

TEST(VssText, SnapshotNumbers) {
    vss_store_blk_descriptor_stub_ex d;
    // The high 32 bits of a key hold the snapshot number. The map's ordering keeps equal numbers
    // together, so the ruled line appears once for snapshot 1 despite its two entries, and again
    // for 12.
    std::multimap<uint64_t, const vss_store_blk_descriptor_stub_ex*> m;
    m.emplace((uint64_t(1) << 32) | 3, &d);
    m.emplace((uint64_t(1) << 32) | 9, &d);
    m.emplace((uint64_t(12) << 32) | 1, &d);
    std::ostringstream os;
    dump_snapshot_numbers(os, m);
    EXPECT_EQ(os.str(),
              "        ----------------------\nSnap #: 1\n\nSnap #: 1\n\n"
              "        ----------------------\nSnap #: 12\n\n");
}

TEST(VssText, BitmapRows) {
    // Thirteen states give fourteen marks, because the tenth state prints as its opposite and then
    // itself: 0 gives "10" here, and 255 gives ".." in the second row. A 255 prints as a dot.
    const uint8_t states[13] = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 255, 1, 0};
    std::ostringstream os;
    // The number after the stream decides both heading and result: -1 gives "match :" and true,
    // while 4 gives a blank heading and false.
    EXPECT_TRUE(dump_bitmap_row_wide(os, -1, states));
    EXPECT_EQ(os.str(), "match : 10101-01-0110.-10");
    std::ostringstream os1;
    uint8_t na[13] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 255, 1, 1, 1};
    EXPECT_FALSE(dump_bitmap_row_wide(os1, 4, na));
    EXPECT_EQ(os1.str(), "      : 11111-11-11..1-11");
    std::ostringstream os2;
    // The last argument is printed as the third mark, not the last. Here it is 7, a nonzero state
    // shown as 1; in the next call it is 255 and the dot moves to third place.
    EXPECT_FALSE(dump_bitmap_row_short(os2, 0, 7, 1, 0, 1, 255, 7));
    EXPECT_EQ(os2.str(), "      : 1011.-");
    std::ostringstream os3;
    EXPECT_TRUE(dump_bitmap_row_short(os3, -1, 7, 1, 0, 1, 1, 255));
    EXPECT_EQ(os3.str(), "match : 10.11-");
}
