/*
 * Checks the partition parsing that works on bytes in memory: MBR tables with their extended
 * chains, volume boot sectors, single GPT entries, drive-layout records and a few small
 * structures. Most tests write fields at exact offsets into an image, call one function and
 * compare the records it fills in. Table results are reduced to start, count and type so that a
 * whole list is compared at once, order included. The two flags of parse_partition_table are, in
 * order, the lenient search and the reporting of gaps.
 */
#include "disk/partition_info.h"

#include <gtest/gtest.h>

#include <sstream>

#include "disk/drives.h"
#include "disk_image_builder.h"
#include "support/test_support.h"
#include "util/streams/byte_vectors.h"
#include "util/text/number_text.h"

using disk_test::image;

namespace {

struct expected_record {
    uint64_t start;
    uint64_t count;
    uint16_t type;
};

// The list order is kept, so comparing shapes also checks the order in which the parser found the
// records.
std::vector<expected_record> shape(const partition_list& list) {
    std::vector<expected_record> out;
    for (const auto& p : list) out.push_back({p.m_start_sector, p.m_num_sectors, p.m_type});
    return out;
}

bool operator==(const expected_record& a, const expected_record& b) {
    return a.start == b.start && a.count == b.count && a.type == b.type;
}
// gtest uses this to print a mismatch. The stream is set back to decimal after the type, or the
// starts and counts of later records would come out in hex.
std::ostream& operator<<(std::ostream& os, const expected_record& r) {
    return os << "(" << r.start << ", " << r.count << ", 0x" << std::hex << r.type << std::dec << ")";
}

// MBR: entry 0 at 2048, entry 1 extended at 4096 with two logical partitions,
// entry 2 a primary that must not be read.
image extended_disk() {
    image img(8192 * 512);
    img.entry(0, 0, 0x83, 2048, 1024);
    img.entry(0, 1, 0x05, 4096, 4096);
    // Sector 7000 lies inside the container's range 4096 to 8191, and the entry comes after the
    // extended one in the table, so a parser that read on would list it as a sixth record.
    img.entry(0, 2, 0x07, 7000, 100);
    img.signature(0);
    // A logical partition counts from the sector of the table that names it: 4096 + 63 = 4159.
    img.entry(4096 * 512, 0, 0x83, 63, 500);
    // A link counts from the start of the container, not from the current table: 4096 + 1000 =
    // 5096, where the next table is written.
    img.entry(4096 * 512, 1, 0x05, 1000, 2000);
    img.signature(4096 * 512);
    img.entry(5096 * 512, 0, 0x0C, 63, 900);
    img.signature(5096 * 512);
    return img;
}

}  // namespace

TEST(PartitionTable, ExtendedChainTakesLogicalsButNotEntriesAfterTheExtendedOne) {
    image img = extended_disk();
    partition_list list;
    ASSERT_TRUE(parse_partition_table(img.bytes.data(), img.bytes.size(), list, false, false));
    // The link to 5096 is listed as a record of its own, ahead of the logical partition at 5096 +
    // 63 = 5159 that its table describes.
    const std::vector<expected_record> want = {
        {2048, 1024, 0x83}, {4096, 4096, 0x05}, {4159, 500, 0x83}, {5096, 2000, 0x05}, {5159, 900, 0x0C}};
    EXPECT_EQ(shape(list), want);
    for (const auto& p : list) EXPECT_EQ(p.m_sector_size, 512u);
}

TEST(PartitionTable, RefusalsAndVolumeOnlyDisks) {
    {  // a protective MBR is not a table this parser reads
        image img(64 * 512);
        img.entry(0, 0, 0xEE, 1, 63);
        img.signature(0);
        partition_list list;
        EXPECT_FALSE(parse_partition_table(img.bytes.data(), img.bytes.size(), list, false, false));
        // Even the lenient flag does not turn the protective entry into a partition, and the list
        // stays empty.
        EXPECT_FALSE(parse_partition_table(img.bytes.data(), img.bytes.size(), list, true, false));
        EXPECT_TRUE(list.empty());
    }
    {  // an empty first entry ends the table
        image img(64 * 512);
        // Slot 0 stays zero and only slot 1 is filled. The parser stops at the first slot and
        // reports failure, while scan_mbr_partitions goes on to slot 1 in the same situation.
        img.entry(0, 1, 0x83, 10, 20);
        img.signature(0);
        partition_list list;
        EXPECT_FALSE(parse_partition_table(img.bytes.data(), img.bytes.size(), list, false, false));
    }
    {  // short buffer
        // One byte less than a sector is refused even in lenient mode, and so is a null pointer,
        // whatever length comes with it.
        image img(511);
        partition_list list;
        EXPECT_FALSE(parse_partition_table(img.bytes.data(), img.bytes.size(), list, true, false));
        EXPECT_FALSE(parse_partition_table(nullptr, 4096, list, true, false));
    }
    {  // an NTFS volume: only with the lenient flag, as one record from its boot sector
        image img(4096);
        img.ntfs_boot(0, 123456);
        partition_list list;
        EXPECT_FALSE(parse_partition_table(img.bytes.data(), img.bytes.size(), list, false, true));
        ASSERT_TRUE(parse_partition_table(img.bytes.data(), img.bytes.size(), list, true, true));
        // Gaps were asked for, yet a disk that is a single volume gives only its own record. The
        // count 123456 comes from the boot sector, although the buffer holds just eight sectors.
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].m_start_sector, 0u);
        EXPECT_EQ(list[0].m_num_sectors, 123456u);
        EXPECT_EQ(list[0].m_type, 7);
        EXPECT_EQ(list[0].m_format, "ntfs");
        EXPECT_EQ(list[0].m_valid_boot_record, 1);
    }
}

TEST(PartitionTable, TableSearchCountsFromTheSectorFound) {
    image img(16 * 512);
    img.entry(4 * 512, 0, 0x07, 100, 50);
    img.signature(4 * 512);
    img.ntfs_boot(104 * 512, 0);  // would be identified if the search identified
    partition_list list;
    EXPECT_FALSE(parse_partition_table(img.bytes.data(), img.bytes.size(), list, false, false));
    // The strict call fails because sector 0 has no table. The lenient one finds it in sector 4
    // and adds that sector to the entry's start: 4 + 100 = 104.
    ASSERT_TRUE(parse_partition_table(img.bytes.data(), img.bytes.size(), list, true, false));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].m_start_sector, 104u);
    EXPECT_EQ(list[0].m_num_sectors, 50u);
    EXPECT_TRUE(list[0].m_format.empty());
}

TEST(PartitionTable, SectorsOf4096BytesWhenTheSignatureEndsTheFirst4096) {
    image img(64 * 4096);
    img.entry(0, 0, 0x05, 10, 40);
    // The place of the signature decides the sector size for the whole disk. The inner table has
    // its signature at the end of 512 bytes and is still read in units of 4096.
    img.signature(0, 4096);
    img.entry(10 * 4096, 0, 0x07, 2, 20);
    img.signature(10 * 4096, 512);
    partition_list list;
    ASSERT_TRUE(parse_partition_table(img.bytes.data(), img.bytes.size(), list, false, false));
    // The inner start counts in 4096-byte sectors as well: 10 + 2 = 12, which is byte 49152.
    const std::vector<expected_record> want = {{10, 40, 0x05}, {12, 20, 0x07}};
    EXPECT_EQ(shape(list), want);
    for (const auto& p : list) EXPECT_EQ(p.m_sector_size, 4096u);
}

TEST(PartitionTable, GapsBeforeAndAfter) {
    // The buffer ends long before the partition does. A gap in front is still reported, but none
    // behind, since no space is known after sector 2148.
    image img(512);
    img.entry(0, 0, 0x83, 2048, 100);
    img.signature(0);
    partition_list list;
    ASSERT_TRUE(parse_partition_table(img.bytes.data(), img.bytes.size(), list, false, true));
    std::vector<expected_record> want = {{0, 2048, 0}, {2048, 100, 0x83}};
    EXPECT_EQ(shape(list), want);
    EXPECT_EQ(list[0].m_description, "unalloc");

    // Touching the last byte of sector 2999 grows the image to 3000 sectors, so a gap of 3000 -
    // 2148 = 852 sectors appears at the end. The same list is passed again and must come back with
    // fresh contents, not with the old records in front.
    img.at(3000 * 512 - 1, 1);
    ASSERT_TRUE(parse_partition_table(img.bytes.data(), img.bytes.size(), list, false, true));
    want.push_back({2148, 852, 0});
    EXPECT_EQ(shape(list), want);
}

TEST(PartitionTable, LoopingExtendedChainsEnd) {
    for (uint32_t link : {0u, 1000u, 500u}) {  // back to the base, to itself, backwards
        // Links count from the base 1000, so 0, 1000 and 500 lead to sectors 1000, 2000 and 1500.
        // The first two tables are the same in each round; only the link in the second one
        // changes.
        image img(4096 * 512);
        img.entry(0, 0, 0x05, 1000, 3000);
        img.signature(0);
        img.entry(1000 * 512, 0, 0x83, 63, 100);
        img.entry(1000 * 512, 1, 0x05, 500, 1000);
        img.signature(1000 * 512);
        img.entry(1500 * 512, 0, 0x83, 63, 100);
        img.entry(1500 * 512, 1, 0x05, link, 1000);
        img.signature(1500 * 512);
        partition_list list;
        ASSERT_TRUE(parse_partition_table(img.bytes.data(), img.bytes.size(), list, false, false)) << link;
        // A bound rather than an exact list: what matters is that the walk ends, while the first
        // two logical partitions at 1000 + 63 and 1500 + 63 must be there whichever way the link
        // points.
        EXPECT_LE(list.size(), 6u) << link;
        EXPECT_EQ(list[1].m_start_sector, 1063u);
        EXPECT_EQ(list[3].m_start_sector, 1563u);
    }
}

TEST(PartitionTable, SleuthKitVolumeSystemNamesTheLogicalExt) {
    VOK_NEED_FIXTURE(path, "images/tsk_volume_system.raw");
    const std::string bytes = vok_test::read_file(path);
    partition_list list;
    ASSERT_TRUE(parse_partition_table(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), list, false,
                                      false));
    // The container starts at 351 and its logical partition one sector later. Both end at sector
    // 2880, since 351 + 2529 and 352 + 2528 are equal.
    const std::vector<expected_record> want = {{1, 350, 0x83}, {351, 2529, 0x05}, {352, 2528, 0x83}};
    EXPECT_EQ(shape(list), want);
    EXPECT_EQ(list[2].m_format, "ext");
}

TEST(IdentifyVolume, FileSystems) {
    {  // ext with an empty first KiB: "ext", start and count as they were
        // The ext superblock starts at byte 1024, so identifying it takes more than the boot
        // sector; 2048 bytes are passed.
        image img(2048);
        img.ext_super(0, 1000, 2, "vol", "/mnt/x");
        partition_info p(5, 77, 0x83);
        ASSERT_TRUE(identify_volume_format(p, img.bytes.data(), uint32_t(img.bytes.size())));
        EXPECT_EQ(p.m_format, "ext");
        EXPECT_EQ(p.m_start_sector, 5u);
        EXPECT_EQ(p.m_num_sectors, 77u);
        EXPECT_EQ(p.m_fs_volume_name, "vol");
        EXPECT_EQ(p.m_mount_point, "/mnt/x");
    }
    {  // ext with boot code: "ext2/3", count in 512-byte sectors
        image img(2048);
        img.ext_super(0, 1000, 2);
        // Any text here makes the first KiB non-empty, and that alone changes the reported name
        // and lets the superblock's block count replace the 77.
        img.put_text(3, "GRUB boot");
        partition_info p(5, 77, 0x83);
        ASSERT_TRUE(identify_volume_format(p, img.bytes.data(), uint32_t(img.bytes.size())));
        EXPECT_EQ(p.m_format, "ext2/3");
        EXPECT_EQ(p.m_description, "ext2/3");
        EXPECT_EQ(p.m_sectors_per_cluster, 8u);
        // The size field 2 means blocks of 1024 << 2 = 4096 bytes, or 8 sectors of 512, so 1000
        // blocks give 8000 sectors.
        EXPECT_EQ(p.m_num_sectors, 8000u);
        EXPECT_EQ(p.m_volume_serial, 0xCAFEBABEu);
    }
    {  // FAT32 overrides a count, FAT16 and NTFS keep it
        image img(512);
        img.fat32_boot(0, 4242);
        // The record arrives with type 0x0B and count 10 and leaves with 0x0C and 4242; the boot
        // sector wins over the table here.
        partition_info p(0, 10, 0x0B);
        ASSERT_TRUE(identify_volume_format(p, img.bytes.data(), 512));
        EXPECT_EQ(p.m_num_sectors, 4242u);
        EXPECT_EQ(p.m_format, "fat32");
        EXPECT_EQ(p.m_type, 0x0C);
        EXPECT_EQ(p.m_flags, 3u);
        EXPECT_EQ(p.m_volume_serial, 0x12345678u);
    }
    {
        image img(512);
        img.fat16_boot(0, 4242);
        partition_info p(0, 10, 6);
        ASSERT_TRUE(identify_volume_format(p, img.bytes.data(), 512));
        // The boot sector says 4242, but the 10 already in the record stays. The type is still
        // rewritten, from 6 to 4.
        EXPECT_EQ(p.m_num_sectors, 10u);
        EXPECT_EQ(p.m_format, "fat16");
        EXPECT_EQ(p.m_type, 4);
        EXPECT_EQ(p.m_sectors_per_cluster, 4u);
    }
    {
        image img(512);
        img.ntfs_boot(0, 999, 8, 0xAABBCCDD, 4096);
        partition_info p(0, 10, 7);
        ASSERT_TRUE(identify_volume_format(p, img.bytes.data(), 512));
        EXPECT_EQ(p.m_num_sectors, 10u);
        // The sector size is taken from the boot sector even though its count of 999 is ignored in
        // favour of the 10 from the table.
        EXPECT_EQ(p.m_sector_size, 4096u);
        EXPECT_EQ(p.m_volume_serial, 0xAABBCCDDu);
    }
    {  // exFAT: shifts give the geometry; an absurd shift gives 0, not undefined
        image img(512);
        img.put_text(3, "EXFAT   ");
        img.put64(72, 5555);
        img.put32(100, 0x01020304);
        // The exponents 12 and 200 stand for 1 << 12 = 4096 bytes per sector and for a shift wider
        // than the result, which must not be carried out.
        img.at(108, 2)[0] = 12;
        img.at(109, 1)[0] = 200;
        partition_info p;
        ASSERT_TRUE(identify_volume_format(p, img.bytes.data(), 512));
        EXPECT_EQ(p.m_format, "exfat");
        EXPECT_EQ(p.m_sector_size, 4096u);
        EXPECT_EQ(p.m_sectors_per_cluster, 0u);
        EXPECT_EQ(p.m_num_sectors, 5555u);
    }
    {  // HFS+ and HFSX; a 1024-byte buffer cannot tell
        image img(2048);
        img.put_text(1024, "H+");
        partition_info p;
        ASSERT_TRUE(identify_volume_format(p, img.bytes.data(), 2048));
        EXPECT_EQ(p.m_format, "hfs+");
        EXPECT_EQ(p.m_type, 0xAF);
        img.put_text(1024, "HX");
        ASSERT_TRUE(identify_volume_format(p, img.bytes.data(), 2048));
        EXPECT_EQ(p.m_format, "hfsx");
        // The signature sits at byte 1024, just past the end of a buffer of that length.
        EXPECT_FALSE(identify_volume_format(p, img.bytes.data(), 1024));
    }
    {  // nothing known: false, but the sectors-per-cluster byte is kept
        image img(512);
        img.put_text(3, "XYZXYZXY");
        img.at(13, 1)[0] = 16;
        partition_info p;
        EXPECT_FALSE(identify_volume_format(p, img.bytes.data(), 512));
        // A false answer does not mean an untouched record: the 16 from byte 13 has already been
        // stored.
        EXPECT_EQ(p.m_sectors_per_cluster, 16u);
        EXPECT_FALSE(identify_volume_format(p, img.bytes.data(), 511));
    }
}

TEST(GptEntry, FillsRecordAndIdentifies) {
    image entry(128);
    std::vector<uint8_t> guid;
    guid_text_to_bytes("ebd0a0a2-b9e5-4433-87c0-68b6b72699c7", guid);
    std::memcpy(entry.at(0, 16), guid.data(), 16);
    guid_text_to_bytes("01020304-0506-0708-090a-0b0c0d0e0f10", guid);
    // The vector is used for both GUIDs in turn, so the first must be copied into the entry before
    // the second conversion overwrites it.
    std::memcpy(entry.at(16, 16), guid.data(), 16);
    entry.put64(32, 2048);
    // The last sector of a GPT entry is inclusive: 4095 - 2048 + 1 = 2048 sectors.
    entry.put64(40, 4095);
    // Both the highest and the lowest bit are set, and only the low one is expected in the
    // record's flags.
    entry.put64(48, 0x8000000000000001ull);
    const std::string name = "Basic data";
    // Names are stored as 16-bit units from byte 56, so each character takes two bytes; the zeros
    // left behind it end the name.
    for (size_t i = 0; i < name.size(); ++i) entry.put16(56 + 2 * i, uint8_t(name[i]));
    image boot(512);
    boot.ntfs_boot(0, 2048);
    partition_info p;
    gpt_entry_to_partition_info(p, entry.bytes.data(), boot.bytes.data(), 512, 512);
    EXPECT_EQ(p.m_start_sector, 2048u);
    EXPECT_EQ(p.m_num_sectors, 2048u);
    EXPECT_EQ(p.m_from_gpt, 1);
    EXPECT_EQ(p.m_flags, 1u);
    EXPECT_EQ(p.m_description, "Basic data");
    EXPECT_EQ(p.m_type, 7);
    EXPECT_EQ(p.m_format, "ntfs");
    EXPECT_EQ(guid_to_string(&p.m_type_guid), "ebd0a0a2-b9e5-4433-87c0-68b6b72699c7");
    EXPECT_EQ(guid_to_string(&p.m_partition_guid), "01020304-0506-0708-090a-0b0c0d0e0f10");

    partition_info q;
    // Without a boot sector the volume cannot be identified, so the type stays 0 and the sector
    // size is the one passed in.
    gpt_entry_to_partition_info(q, entry.bytes.data(), nullptr, 0, 4096);
    EXPECT_EQ(q.m_type, 0);
    EXPECT_EQ(q.m_sector_size, 4096u);
}

namespace {

// A drive-layout record with `n` partitions of 1 MiB each from 1 MiB.
image layout(uint32_t n, bool gpt) {
    // A header of 48 bytes is followed by 144 bytes per partition. The first four bytes stay zero
    // in both styles, so the difference in the printed text comes from the fields further on.
    image rec(48 + 144 * n);
    rec.put32(4, n);
    if (!gpt) rec.put32(8, 0x1A2B3C4D);
    else {
        std::vector<uint8_t> g;
        guid_text_to_bytes("aabbccdd-eeff-0011-2233-445566778899", g);
        std::memcpy(rec.at(8, 16), g.data(), 16);
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t e = 48 + 144 * i;
        rec.put64(e + 8, 0x100000ull * (i + 1));
        rec.put64(e + 16, 0x100000);
        rec.put32(e + 24, i + 1);
        rec.at(e + 32, 1)[0] = 7;
        if (!gpt) rec.put32(e + 40, 0x1A2B3C4D);
        else {
            std::vector<uint8_t> g;
            // One digit is appended to a text that lacks exactly one, so n must stay below 10 for
            // the GUID to keep its length.
            guid_text_to_bytes("00000000-0000-0000-0000-00000000000" + std::to_string(i + 1), g);
            std::memcpy(rec.at(e + 48, 16), g.data(), 16);
            rec.put16(e + 72, 'D');
            rec.put16(e + 74, 'a');
        }
    }
    return rec;
}

}  // namespace

TEST(DriveLayout, MbrStyleWritesAtMostFourEntries) {
    image rec = layout(5, false);
    std::ostringstream os;
    ASSERT_TRUE(dump_drive_layout(os, rec.bytes.data(), uint32_t(rec.bytes.size()), false));
    std::string want;
    // Five partitions go in and four come out. The digit before five zeros is the offset in hex,
    // so the third entry reads 0x300000.
    for (int i = 1; i <= 4; ++i) {
        if (i > 1) want += ";";
        want += "vol" + std::to_string(i) + ";byte_offset:0x" + std::to_string(i) +
                "00000;num_bytes:0x100000;disk_sig:1a2b-3c4d;vol_type:ntfs or exfat";
    }
    EXPECT_EQ(os.str(), want);
}

TEST(DriveLayout, GptStyleDecimalAndShortRecords) {
    image rec = layout(2, true);
    std::ostringstream os;
    ASSERT_TRUE(dump_drive_layout(os, rec.bytes.data(), uint32_t(rec.bytes.size()), true));
    EXPECT_EQ(os.str(),
              "disk_guid:aabbccdd-eeff-0011-2233-445566778899"
              ";vol1;byte_offset:1048576;num_bytes:1048576;vol_guid:00000000-0000-0000-0000-000000000001;vol_type:Da"
              ";vol2;byte_offset:2097152;num_bytes:1048576;vol_guid:00000000-0000-0000-0000-000000000002;vol_type:Da");
    // Only entries inside the length are read, whatever the count says.
    std::ostringstream cut;
    // One byte short of the first complete entry, while the count field still says 2. The next
    // call is one byte short of the header and must not print anything.
    EXPECT_FALSE(dump_drive_layout(cut, rec.bytes.data(), 48 + 143, true));
    std::ostringstream none;
    EXPECT_FALSE(dump_drive_layout(none, rec.bytes.data(), 47, true));
    EXPECT_EQ(none.str(), "");
}

TEST(DriveStats, LoadFirstSector) {
    image img(2048);
    img.put32(440, 0xDEADBEEF);
    img.entry(0, 0, 0xEE, 1, 100);
    img.signature(0);
    // Byte 568 is 56 bytes into sector 1, where a GPT header keeps the disk GUID. Bytes running
    // from 1 to 16 show up any shift or reordering.
    for (int i = 0; i < 16; ++i) img.at(568 + i, 1)[0] = uint8_t(i + 1);
    drive_stats d;
    EXPECT_FALSE(d.load_first_sector(img.bytes.data(), 511));
    ASSERT_TRUE(d.load_first_sector(img.bytes.data(), 1024));
    EXPECT_EQ(d.m_first_sectors.size(), 512u);
    EXPECT_EQ(d.m_disk_signature, 0xDEADBEEFu);
    EXPECT_EQ(d.m_mbr_present, 1);
    // The 0xEE entry is not enough by itself: with 1024 bytes the disk is not yet marked as GPT,
    // with 2048 it is, and only then is the GUID filled. Just the first 512 bytes are kept in
    // either case.
    EXPECT_EQ(d.m_gpt_disk, 0);
    ASSERT_TRUE(d.load_first_sector(img.bytes.data(), 2048));
    EXPECT_EQ(d.m_gpt_disk, 1);
    ASSERT_EQ(d.m_disk_guid.size(), 16u);
    EXPECT_EQ(d.m_disk_guid[0], 1);
    EXPECT_EQ(d.m_disk_guid[15], 16);
}

TEST(SmallRecords, SiiRecordAndClears) {
    image entry(40);
    entry.put32(16, 0x100);
    entry.put32(20, 0xABCDEF01);
    entry.put32(24, 0x100);
    // The 64-bit offset starts at byte 28, right after the repeated key and not on a multiple of
    // 8, which the record can only match without padding.
    entry.put64(28, 0x123456789ull);
    entry.put32(36, 0x78);
    const SII_RECORD r(entry.bytes.data());
    // Copies: the record is packed, so its fields cannot be bound by reference.
    const uint32_t key = r.id_key, hash = r.hash, id = r.id_data, size = r.sds_size;
    const uint64_t offset = r.sds_offset;
    EXPECT_EQ(key, 0x100u);
    EXPECT_EQ(hash, 0xABCDEF01u);
    EXPECT_EQ(id, 0x100u);
    EXPECT_EQ(offset, 0x123456789ull);
    EXPECT_EQ(size, 0x78u);
    const SII_RECORD zero;
    const uint64_t zero_offset = zero.sds_offset;
    EXPECT_EQ(zero_offset, 0u);

    std::map<std::string, partition_info> by_name{{"a", partition_info()}};
    std::map<uint64_t, partition_info> by_start{{1, partition_info()}};
    std::deque<mount_pt_stats> mounts(2);
    EXPECT_EQ(clear_partition_name_map(by_name), 0);
    EXPECT_EQ(clear_partition_start_map(by_start), 0);
    EXPECT_EQ(clear_mount_point_list(mounts), 0);
    EXPECT_TRUE(by_name.empty() && by_start.empty() && mounts.empty());
}
