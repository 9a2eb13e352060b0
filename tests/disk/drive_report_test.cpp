/*
 * Fills drive_stats and partition_info by hand, runs build_drive_report on them and compares the
 * text with whole expected rows, so no device is read. The options carry state from one report to
 * the next: the first one prints the header, later ones with the same object print rows only. Most
 * tests therefore make fresh options, and those that reuse an object rely on the missing header.
 * The GPT type table, which supplies partition names to the report, is tested by itself first.
 */
#include "disk/drive_report.h"

#include <gtest/gtest.h>

#include <sstream>

#include "disk/drives.h"
#include "disk/gpt_types.h"
#include "frame/options/cmd_params.h"
#include "util/streams/byte_vectors.h"

namespace {

// Gives the GUID in the byte order a disk stores, with the first three fields little-endian, which
// is the order of the type table's keys.
_16_byte_block guid_block(const std::string& text) {
    std::vector<uint8_t> bytes;
    guid_text_to_bytes(text, bytes);
    _16_byte_block b;
    copy_16_bytes(b, bytes);
    return b;
}

// Delimited form: the cells as they are, separated by ",".
struct csv_options {
    cmd_params options{0, false};
    explicit csv_options(bool hex = true) {
        options.delimiter = ",";
        options.no_whitespace = 1;
        options.hexadecimal = hex ? 1 : 0;
        options.header_pending = 1;
    }
};

// Both the drive and the options are taken by reference because a report changes them: it fills in
// a sector size of 0 and uses up the pending header.
std::string report(drive_stats& d, cmd_params& options, bool sectors) {
    std::ostringstream os;
    build_drive_report(d, os, options, sectors);
    return os.str();
}

const char* k_offset_header =
    "drive,drive_type,media_type,disk_or_partition_type_guid,disk_sig,type,start_offset,end_offset,num_bytes,"
    "vol_guid,vol sig,format,mnt pt,vol_label,description\n";

}  // namespace

TEST(GptTypeTable, BuildLookupAndOrder) {
    gpt_type_table table;
    EXPECT_EQ(build_gpt_type_table(table), 1);
    ASSERT_EQ(table.size(), 44u);
    // Keys sort by their stored bytes, not by their text: 48465300 is stored as 00 53 46 48 and
    // comes first, bc13c2ff as FF C2 13 BC and comes last.
    EXPECT_EQ(table.begin()->first.to_string(false), "48465300-0000-11aa-aa11-00306543ecac");
    EXPECT_EQ(table.rbegin()->first.to_string(false), "bc13c2ff-59e6-4262-a352-b275fd6f7172");

    const uint8_t stored[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
    _16_byte_block key;
    set_16_bytes(key, stored);
    ASSERT_NE(table.find(key), table.end());
    EXPECT_EQ(table.find(key)->second.m_name, "Microsoft basic data partition");
    // The same GUID with its bytes in reading order is another key and must not be found.
    // to_string(true) prints the bytes as they lie, without swapping fields.
    const uint8_t textual[16] = {0xEB, 0xD0, 0xA0, 0xA2, 0xB9, 0xE5, 0x44, 0x33,
                                 0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
    set_16_bytes(key, textual);
    EXPECT_EQ(table.find(key), table.end());
    EXPECT_EQ(key.to_string(true), "ebd0a0a2b9e5443387c068b6b72699c7");

    // A filled map is left alone; an empty one is built again.
    table.erase(table.begin());
    table[guid_block("00000000-0000-0000-0000-000000000001")] = {"mine"};
    const gpt_type_table changed = table;
    EXPECT_EQ(build_gpt_type_table(table), 1);
    // One entry out and one in keeps the size at 44. Adding the standard entries again would give
    // 45, and a full rebuild would lose the added key, so the two checks together show the map was
    // not touched.
    EXPECT_EQ(table.size(), changed.size());
    EXPECT_EQ(table.count(guid_block("00000000-0000-0000-0000-000000000001")), 1u);
    gpt_type_table fresh;
    build_gpt_type_table(fresh);
    EXPECT_EQ(fresh.size(), 44u);
}

TEST(DriveReport, DriveRowPaddedTable) {
    cmd_params options(0, false);
    options.delimiter = " | ";
    options.header_pending = 1;
    drive_stats d;
    d.m_drive_type = "disk";
    d.m_drive_num = 2;
    d.m_media_type = 12;
    d.m_disk_size = 0x100000;
    // A sector size of 0 is replaced by 512, and the report writes that back into the drive.
    d.m_bytes_per_sector = 0;
    d.m_disk_signature = 0x1A2B3C4D;
    const std::string text = report(d, options, false);
    EXPECT_EQ(d.m_bytes_per_sector, 512u);
    // The end is the last byte, not the one after it: 0x100000 bytes end at 0x0fffff. Hex numbers
    // are padded to an even count of digits, and a drive without partitions gets a single row of
    // its own.
    EXPECT_EQ(text,
              "drive       | drive_type | media_type | disk_or_partition_type_guid          | disk_sig  | type | "
              "start_offset   | end_offset         | num_bytes      | vol_guid                             | "
              "vol sig   | format | mnt pt | vol_label | description\n"
              "          2 | disk       |         12 |                                      | 1a2b-3c4d | -    | "
              "          0x00 |           0x0fffff |       0x100000 |                                      | "
              "-         | -      | -      | -         | -- in work --\n");
}

TEST(DriveReport, DriveRowRangesAndEmptyCells) {
    struct rows {
        uint64_t size;
        bool sectors;
        bool hex;
        const char* range;
    };
    // In sectors, 0x100000 / 512 = 2048, so the last one is 2047 (0x07ff). An empty disk has no
    // last byte, and 100 bytes hold no whole sector; in both cases the three cells show "-"
    // instead of a wrapped number.
    const rows cases[] = {
        {0x100000, false, true, "0x00,0x0fffff,0x100000"},
        {0x100000, true, true, "0x00,0x07ff,0x0800"},
        {0x100000, true, false, "0,2047,2048"},
        {0, false, true, "-,-,-"},
        {0, true, true, "-,-,-"},
        {100, true, true, "-,-,-"},
    };
    for (const rows& c : cases) {
        csv_options o(c.hex);
        drive_stats d;
        d.m_drive_type = "disk";
        d.m_device_path = "/dev/sdq";
        d.m_disk_size = c.size;
        d.m_bytes_per_sector = 512;
        const std::string text = report(d, o.options, c.sectors);
        const std::string row = text.substr(text.find('\n') + 1);
        // The device path takes the place of the drive number in the first cell.
        EXPECT_EQ(row, std::string("/dev/sdq,disk,0,,,-,") + c.range + ",,-,-,-,-,-- in work --\n") << c.range;
    }
}

TEST(DriveReport, PartitionRows) {
    csv_options o;
    drive_stats d;
    d.m_drive_type = "disk";
    // With this number and no device path, the drive cell stays empty.
    d.m_drive_num = 0xFFFF;
    d.m_media_type = 12;
    d.m_bytes_per_sector = 512;
    d.m_disk_size = 0x10000000;
    d.m_gpt_disk = 1;
    const std::vector<uint8_t> disk_guid = {0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0x88, 0x77,
                                            0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x00};
    d.m_disk_guid = disk_guid;
    // The arguments are start sector, sector count and type byte. This entry has no type GUID, so
    // its row shows the disk's GUID, and its equal description and format are printed once.
    partition_info mbr(0, 1, 0xEE);
    mbr.m_from_gpt = 1;
    mbr.m_description = mbr.m_format = "protective_mbr";
    mbr.m_sectors_per_cluster = 1;
    // Sector 34 starts at 34 * 512 = 0x4400, and 2014 sectors are 0x0fbc00 bytes, so the gap ends
    // at 0x0fffff, right before the next partition.
    partition_info gap(34, 2014, 0);
    gap.m_description = "unalloc";
    partition_info ntfs(2048, 204800, 7);
    ntfs.m_from_gpt = 1;
    // This GUID is in the type table, so the table's name is printed instead of "Basic data".
    ntfs.m_type_guid = guid_block("ebd0a0a2-b9e5-4433-87c0-68b6b72699c7");
    ntfs.m_partition_guid = guid_block("aaaaaaaa-0000-0000-0000-000000000001");
    ntfs.m_description = "Basic data";
    ntfs.m_format = "ntfs";
    ntfs.m_sectors_per_cluster = 8;
    ntfs.m_volume_serial = 5;
    // A count of 0 gives a size of 0x00 and an end one byte before the start. The type GUID is not
    // in the table and there is no description, so only " (GPT)" remains.
    partition_info odd(300000, 0, 0xEE);
    odd.m_from_gpt = 1;
    odd.m_type_guid = guid_block("00000000-1111-2222-3333-444444444444");
    d.m_partitions = {mbr, gap, ntfs, odd};
    const std::string text = report(d, o.options, false);
    // The format column holds the type byte, while the file system's name goes into the
    // description. The cluster size there is 8 sectors * 512 = 0x1000 bytes.
    EXPECT_EQ(text,
              std::string(k_offset_header) +
                  ",disk,12,11223344-5566-7788-99aa-bbccddeeff00,0000-0000,GPT,0x00,0x01ff,0x0200,,,0xee,,,"
                  "protective_mbr; fixed\n"
                  ",disk,12,11223344-5566-7788-99aa-bbccddeeff00,0000-0000,GPT,0x4400,0x0fffff,0x0fbc00,,,0x00,,,"
                  "unalloc; fixed\n"
                  ",disk,12,ebd0a0a2-b9e5-4433-87c0-68b6b72699c7,0000-0000,GPT,0x100000,0x064fffff,0x06400000,"
                  "aaaaaaaa-0000-0000-0000-000000000001,0000-0005,0x07,,,"
                  "Microsoft basic data partition; ntfs; fixed; sector_size: 0x0200; cluster_size: 0x1000\n"
                  ",disk,12,00000000-1111-2222-3333-444444444444,0000-0000,GPT,0x0927c000,0x0927bfff,0x00,,,0xee,,,"
                  " (GPT); fixed\n");

    // Decimal, sectors, no GPT: MBR rows; a one-entry list is a VBR when recognised.
    csv_options dec(false);
    d.m_gpt_disk = 0;
    d.m_disk_guid.clear();
    // Media type 11 reads as "removable", where 12 above read as "fixed".
    d.m_media_type = 11;
    d.m_partitions = {ntfs};
    d.m_partitions[0].m_valid_boot_record = 1;
    d.m_partitions[0].m_type_guid = _16_byte_block();
    d.m_partitions[0].m_from_gpt = 0;
    d.m_partitions[0].m_description.clear();
    // The last sector is 2048 + 204800 - 1 = 206847. With neither a type GUID nor a disk GUID,
    // that cell stays empty.
    EXPECT_EQ(report(d, dec.options, true),
              "drive,drive_type,media_type,disk_or_partition_type_guid,disk_sig,type,"
              "start_sector,end_sector,num_sectors,vol_guid,vol sig,format,mnt pt,vol_label,description\n"
              ",disk,11,,0000-0000,VBR,2048,206847,204800,aaaaaaaa-0000-0000-0000-000000000001,0000-0005,7,,,"
              "ntfs; removable; sector_size: 512; cluster_size: 4096\n");
    // Only the boot record flag changes, and the type cell turns from VBR to MBR.
    d.m_partitions[0].m_valid_boot_record = 0;
    const std::string mbr_row = report(d, dec.options, true);
    EXPECT_NE(mbr_row.find(",MBR,"), std::string::npos);
}

TEST(DriveReport, HeaderOnceAndNoCellsWithoutHeader) {
    csv_options o;
    drive_stats d;
    d.m_partitions = {partition_info(0, 1, 0)};
    const std::string first = report(d, o.options, false);
    const std::string second = report(d, o.options, false);
    EXPECT_EQ(first.substr(0, std::string(k_offset_header).size()), k_offset_header);
    // The second report must equal the first without its header, so the row itself does not depend
    // on whether a header was printed.
    EXPECT_EQ(first.substr(std::string(k_offset_header).size()), second);

    cmd_params none(0, false);
    none.header_pending = 0;
    // With no header pending and no header cells, there are no columns to fill, and nothing is
    // written although the drive has a partition.
    none.header_cells.clear();
    EXPECT_EQ(report(d, none, false), "");
}
