/*
 * Checks, character for character, the text that the disk structure dumpers print. Each test
 * builds its input in memory, from plain structs or from sector images filled by the disk_test
 * builder, sends a dump into a string stream and compares the whole result with a literal.
 * Offsets, column widths, zero padding and bracketed notes are therefore all part of what is
 * pinned, and a change to one separator shows up here. The lower-level pieces, field lines and
 * name tables, are tested first, and the same formats then reappear inside the record, boot sector
 * and partition dumps.
 */
#include "disk/structure_dumps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "disk_image_builder.h"
#include "frame/options/cmd_params.h"

using disk_test::image;

TEST(AnnotatedField, Forms) {
    // Pairs the printed text with the expected text, so that one loop can compare them after every
    // call has run.
    struct form {
        std::string got;
        std::string want;
    };
    // Prints one field into a fresh stream, so no formatting state carries over between cases. The
    // function's return value goes out through size only when a case asks for it.
    auto line = [](auto value, const std::string& note, uint64_t offset, uint32_t width, uint32_t* size = nullptr) {
        std::ostringstream os;
        const uint32_t n = output_annotated_field(os, "name", value, note, offset, width);
        if (size) *size = n;
        return os.str();
    };
    uint32_t n32 = 0, n8 = 0, n64 = 0, ns = 0;
    // Building this array makes the calls and so fills n32, n8, n64 and ns, which must not be
    // checked before it. An offset of ~0ull leaves the offset column blank but keeps its width.
    // With no note, the 16-bit and 32-bit values show their decimal form in brackets, while the
    // byte and the string show nothing. A width of 0 still prints the name whole.
    const form forms[] = {
        {line(uint32_t(0x1f), "", 0x40, 20, &n32), "0x000040 : name                 : 0x0000001f [31]\n"},
        {line(uint32_t(0x1f), "", ~0ull, 20), "         : name                 : 0x0000001f [31]\n"},
        {line(uint8_t(5), "", 0, 6, &n8), "0x000000 : name   : 0x05\n"},
        {line(uint8_t(5), "five", 0, 6), "0x000000 : name   : 0x05 [five]\n"},
        {line(uint16_t(0xaa55), "", 510, 4), "0x0001fe : name : 0xaa55 [43605]\n"},
        {line(uint64_t(1), "one", 0x123456, 4, &n64), "0x123456 : name : 0x0000000000000001 [one]\n"},
        {line(std::string("01 02 03"), "", 1, 5, &ns), "0x000001 : name  : 01 02 03\n"},
        {line(std::string("x"), "note", 1, 0), "0x000001 : name : x [note]\n"},
    };
    for (const form& f : forms) EXPECT_EQ(f.got, f.want);
    EXPECT_EQ(n32, 4u);
    EXPECT_EQ(n8, 1u);
    EXPECT_EQ(n64, 8u);
    // For a string the returned size is its length in characters: "01 02 03" counts 8, not the
    // three bytes it spells.
    EXPECT_EQ(ns, 8u);
    std::ostringstream os;
    // An unusual fill character shows that the indent is made of spaces whatever the stream's fill
    // is, and that the caller's fill is still in place afterwards.
    os.fill('*');
    write_indent(os, 3) << "|";
    write_indent(os, 0) << "|";
    EXPECT_EQ(os.str(), "   ||");
    EXPECT_EQ(os.fill(), '*');
}

TEST(NameTables, AttributesFlagsAndPartitionTypes) {
    std::string s;
    // 0x21 is 0x20 | 0x1, and names are listed from the lowest bit up. 0x10 and 0x10000000 share
    // one name, so a value with both bits set prints it twice. A bit without a name gives "unk",
    // and zero has its own text.
    const std::pair<uint32_t, const char*> flag_texts[] = {
        {0, "none set"}, {0x8, "unk"}, {0x10000010, "DIRECTORY, DIRECTORY"}, {0x21, "READ_ONLY, ARCHIVE"},
        {0x10000, "VIRTUAL"}};
    // The same string is reused throughout, so each call has to replace the earlier text and not
    // append to it.
    for (const auto& f : flag_texts) {
        file_attributes_to_string(s, f.first);
        EXPECT_EQ(s, f.second) << f.first;
    }
    // The last argument picks between two names for one type: false gives the descriptive one,
    // true the short one such as "$Log".
    get_attribute_type_name(s, 0x100, false);
    EXPECT_EQ(s, "Logged Utility Stream Attrib");
    get_attribute_type_name(s, 0x100, true);
    EXPECT_EQ(s, "$Log");
    get_attribute_type_name(s, 0x40, false);
    EXPECT_EQ(s, "Oject ID Attrib");
    get_attribute_type_name(s, 0x110, true);
    EXPECT_EQ(s, "unk");
    get_attribute_type_name(s, 0xFFFFFFFF, true);
    EXPECT_EQ(s, "NTFS_ATTRIBUTE_END_MARKER");

    // 0x8007 is 0x8000 | 0x07: the top bit adds "[guess]" and the low byte is looked up, even when
    // the lookup itself yields "unk". Other high bits are not dropped, so 0x0107 is not taken for
    // 7.
    EXPECT_EQ(get_partition_type_name(uint16_t(0x8007)), "ntfs or exfat [guess]");
    EXPECT_EQ(get_partition_type_name(uint16_t(0x42)), "unk");
    EXPECT_EQ(get_partition_type_name(uint16_t(0x80FF)), "unk [guess]");
    EXPECT_EQ(get_partition_type_name(uint16_t(0x0107)), "unk");
    EXPECT_EQ(get_partition_type_name(uint32_t(0x8E)), "linux Logical Volume Mgr");
    // The pointer overload takes a whole 16-byte MBR partition entry and reads the type at byte 4.
    const uint8_t entry[16] = {0, 0, 0, 0, 0x0F};
    EXPECT_EQ(get_partition_type_name(entry), "exten");

    // For a partition from a GPT, type 0xEE adds nothing and the description stands alone. A more
    // specific type such as 7 goes in front of the description, and an empty description leaves no
    // stray separator. Without m_from_gpt, 0xEE is an ordinary MBR type and prints as "gpt".
    partition_info gpt(0, 0, 0xEE);
    gpt.m_from_gpt = 1;
    gpt.m_description = "Basic data";
    EXPECT_EQ(describe_partition_type(gpt), "Basic data (GPT)");
    gpt.m_type = 7;
    EXPECT_EQ(describe_partition_type(gpt), "ntfs or exfat; Basic data (GPT)");
    gpt.m_description.clear();
    EXPECT_EQ(describe_partition_type(gpt), "ntfs or exfat (GPT)");
    partition_info protective(0, 1, 0xEE);
    EXPECT_EQ(describe_partition_type(protective), "gpt");

    EXPECT_EQ(volume_serial_text(0), "0000-0000");
    EXPECT_EQ(volume_serial_text(0x1A2B3C4D), "1a2b-3c4d");
    // In a long file name entry's first byte, 0x40 marks the last entry and the low bits hold the
    // number: 0x41 is number 1 and last. Number 0 gives empty text, even with the 0x40 bit set.
    const uint8_t lfn41[1] = {0x41}, lfn40[1] = {0x40}, lfn03[1] = {0x03};
    EXPECT_EQ(lfn_sequence_text(lfn41), "seqnum: 1, last_entry");
    EXPECT_EQ(lfn_sequence_text(lfn40), "");
    EXPECT_EQ(lfn_sequence_text(lfn03), "seqnum: 3");
    // The first three GUID groups are stored little-endian, so 33 22 11 00 prints as 00112233 and
    // 55 44 as 4455. The last eight bytes print in stored order.
    const uint8_t guid[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    std::ostringstream braced;
    write_guid_braced(braced, guid);
    EXPECT_EQ(braced.str(), "{ 00112233-4455-6677-8899-aabbccddeeff }");
    EXPECT_EQ(unknown_text(), "unk");
    EXPECT_EQ(empty_text_1(), "");
    EXPECT_EQ(empty_text_12(), "");
}

TEST(MbrDump, EntriesAndRecord) {
    MASTER_BOOT_RECORD mbr;
    // Zeroing the record is what makes entries 1 to 3 print as empty entries below.
    std::memset(&mbr, 0, sizeof mbr);
    mbr.m_disk_signature = 0x1A2B3C4D;
    mbr.m_mbr_signature = 0xAA55;
    MBR_PARTITION_ENTRY& e = mbr.m_entries[0];
    e.m_status = 0x80;
    const uint8_t first[3] = {1, 2, 3}, last[3] = {0xaa, 0xbb, 0xcc};
    std::memcpy(e.m_chs_first_address, first, 3);
    e.m_partition_type = 7;
    std::memcpy(e.m_chs_last_address, last, 3);
    // Sector 2048 times 512 bytes gives the 0x100000 in the note. The largest 32-bit sector count
    // gets a note in words instead of a number.
    e.m_LBA_first_sector = 2048;
    e.m_num_sectors = 0xFFFFFFFF;
    const std::string entry0 =
        "0x0001be : m_status             : 0x80 [active]\n"
        "0x0001bf : m_chs_first_address  : 01 02 03\n"
        "0x0001c2 : m_partition_type     : 0x07 [ntfs or exfat]\n"
        "0x0001c3 : m_chs_last_address   : aa bb cc\n"
        "0x0001c6 : m_LBA_first_sector   : 0x00000800 [0x100000 byte offset]\n"
        "0x0001ca : m_num_sectors        : 0xffffffff [Maximum size available]\n";
    // Builds the expected text of an all-zero entry at byte offset o, with fields at +0, +1, +4,
    // +5, +8 and +12. A first sector of zero is noted as a plain [0], without the byte offset
    // wording.
    auto empty_entry = [](uint64_t o) {
        std::ostringstream s;
        s << std::hex << std::setfill('0');
        auto at = [&](uint64_t v) {
            std::ostringstream t;
            t << "0x" << std::hex << std::setw(6) << std::setfill('0') << v;
            return t.str();
        };
        return at(o) + " : m_status             : 0x00 [not active]\n" + at(o + 1) +
               " : m_chs_first_address  : 00 00 00\n" + at(o + 4) + " : m_partition_type     : 0x00 [empty]\n" +
               at(o + 5) + " : m_chs_last_address   : 00 00 00\n" + at(o + 8) +
               " : m_LBA_first_sector   : 0x00000000 [0]\n" + at(o + 12) + " : m_num_sectors        : 0x00000000 [0]\n";
    };
    // Offsets here count from the start of the sector: the entries begin at 446 (0x1be) and follow
    // every 16 bytes, hence 462, 478 and 494.
    std::ostringstream os;
    dump_mbr(mbr, os);
    EXPECT_EQ(os.str(), "0x0001b8 : m_disk_signature     : 0x1a2b3c4d [439041101]\n\n" + entry0 + "\n" +
                            empty_entry(462) + "\n" + empty_entry(478) + "\n" + empty_entry(494) + "\n" +
                            "0x0001fe : m_mbr_signature      : 0xaa55 [43605]\n");
    // The stream operator knows only the entry and not its place in the record, so its offsets
    // start at 0.
    std::ostringstream via_operator;
    via_operator << mbr.m_entries[1];
    EXPECT_EQ(via_operator.str(), empty_entry(0));
}

TEST(BootSectorDumps, NtfsAndFat) {
    image ntfs(512);
    ntfs.ntfs_boot(0, 123);
    std::ostringstream plain;
    print_ntfs_boot_sector(ntfs.bytes.data(), plain);
    // This dump prints the MFT record size as the raw unsigned byte, 0xf6 or 246. The annotated
    // dump further down decodes the same byte. The runs of 18 and 20 spaces pad the labels to the
    // 28 columns where values start.
    EXPECT_EQ(plain.str(),
              "jmp instr to boot loader:   eb 52 90 \n"
              "signature:" + std::string(18, ' ') + "\"NTFS    \"\n"
              "bytes/sector:               0x0200 [512]\n"
              "sectors/cluster:            0x08   [8]\n"
              "media descriptor:           0xf8\n"
              "total sectors:              0x000000000000007b [123]\n"
              "mft start lcn:              0x0000000000000004 [4]\n"
              "mftmirr start lcn:          0x0000000000000002 [2]\n"
              "num clusters for mft:       0x000000f6 [246]\n"
              "clusters/indx:              0x00000001 [1]\n"
              "volume serial number:       0x000000001a2b3c4d\n"
              "checksum:                   0x00000000\n");

    image fat(512);
    fat.fat32_boot(0, 100);
    // Byte 21 is the media descriptor. 0xF0 differs from the 0xf8 of the NTFS image, so both
    // descriptions, floppy and hard disk, get exercised.
    fat.at(21, 1)[0] = 0xF0;
    std::ostringstream short_dump;
    print_ntfs_boot_sector(fat.bytes.data(), short_dump);
    // Without the NTFS signature the dump stops after the media descriptor, since the fields
    // beyond it are laid out differently on FAT.
    EXPECT_EQ(short_dump.str(),
              "jmp instr to boot loader:   00 00 00 \n"
              "signature:" + std::string(18, ' ') + "\"mkfs.fat\"\n"
              "bytes/sector:               0x0200 [512]\n"
              "sectors/cluster:            0x01   [1]\n"
              "media descriptor:           0xf0\n");

    std::ostringstream bpb;
    // Returns 1 when the block was printed and 0 when it was refused. The "zero for ntfs" notes
    // depend on the signature, and the FAT image below must produce none of them.
    EXPECT_EQ(dump_boot_sector_bpb(bpb, ntfs.bytes.data(), 512), 1);
    EXPECT_EQ(bpb.str(),
              "boot loader routine:        eb 52 90 \n"
              "keyword:" + std::string(20, ' ') + "\"NTFS    \"\n"
              "bytes/sector:               0x0200 [512]\n"
              "sectors/cluster:            0x08   [8]\n"
              "reserved sectors:           0x0000 [zero for ntfs]\n"
              "num fat copies (fat):       0x00   [zero for ntfs]\n"
              "root dir entries (fat):     0x0000 [zero for ntfs]\n"
              "num sectors (0 for FAT32):  0x0000 [zero for ntfs]\n"
              "media descriptor:           0xf8   [hard disk]\n"
              "sectors/fat (for FAT16):    0x0000 [zero for ntfs]\n"
              "sectors/track:              0x0000 [0]\n"
              "number heads:               0x0000 [0]\n"
              "hidden sectors:             0x00000000\n"
              "total sectors:              0x00000000 [zero for ntfs]\n");
    std::ostringstream fat_bpb;
    EXPECT_EQ(dump_boot_sector_bpb(fat_bpb, fat.bytes), 1);
    EXPECT_NE(fat_bpb.str().find("media descriptor:           0xf0   [3.5 floppy]\n"), std::string::npos);
    EXPECT_EQ(fat_bpb.str().find("zero for ntfs"), std::string::npos);
    std::ostringstream refused;
    // The last field printed, total sectors, occupies bytes 32 to 35, so a 35-byte buffer is one
    // byte short. A refusal, also for a null pointer, must write nothing at all, and both
    // overloads follow this.
    EXPECT_EQ(dump_boot_sector_bpb(refused, ntfs.bytes.data(), 35), 0);
    EXPECT_EQ(dump_boot_sector_bpb(refused, nullptr, 512), 0);
    EXPECT_EQ(dump_boot_sector_bpb(refused, std::vector<uint8_t>(35)), 0);
    EXPECT_EQ(refused.str(), "");

    std::ostringstream annotated;
    // Arguments are the partition's byte offset and the name column width. Printing starts at byte
    // 36 of the sector, hence 0x100024. Notes are worked out from 512-byte sectors and 8 sectors
    // per cluster: 123 sectors are 0xf600 bytes and cluster 4 is at 0x4000, relative to the
    // partition. 0xf6 is -10 as a signed byte and means 2^10 = 0x400 bytes, while the positive 1
    // means one cluster, 0x1000 bytes.
    dump_ntfs_bpb_annotated(ntfs.bytes.data(), annotated, 0x100000, 28);
    EXPECT_EQ(annotated.str(),
              "0x100024 : m_drive_num                  : 0x00000000 [0]\n"
              "0x100028 : total_sectors                : 0x000000000000007b [0xf600 bytes]\n"
              "0x100030 : mft_start_lcn                : 0x0000000000000004 [0x4000 byte offset from start of "
              "partition, partition start: 0x100000]\n"
              "0x100038 : mftmirr_start_lcn            : 0x0000000000000002 [0x2000 byte offset from start of "
              "partition, partition start: 0x100000]\n"
              "0x100040 : num_clusters_one_mft_record  : 0xf6 [0x400 bytes]\n"
              "0x100041 : unk4                         : 00 00 00 \n"
              "0x100044 : clusters_per_index_allocated : 0x01 [0x1000 bytes]\n"
              "0x100045 : unk5                         : 00 00 00 \n"
              "0x100048 : volume_serial_number         : 0x000000001a2b3c4d [439041101]\n"
              "0x100050 : checksum                     : 0x00000000 [0]\n");
}

TEST(SecureRecords, SiiSdhAndIndexRoot) {
    // The record's fields start at byte 16 of the index entry; the 16 bytes before them stay zero.
    // The base 0x20 passed to the dump belongs to the first printed field, not to the start of the
    // entry.
    image entry(40);
    entry.put32(16, 0x101);
    entry.put32(20, 0xdeadbeef);
    entry.put32(24, 0x101);
    entry.put64(28, 0x40000);
    entry.put32(36, 0x78);
    std::ostringstream sii;
    dump_sii_record(SII_RECORD(entry.bytes.data()), sii, 0x20, 10);
    EXPECT_EQ(sii.str(),
              "0x000020 : id_key     : 0x00000101 [257]\n"
              "0x000024 : hash       : 0xdeadbeef [3735928559]\n"
              "0x000028 : id_data    : 0x00000101 [257]\n"
              "0x00002c : sds_offset : 0x0000000000040000 [262144]\n"
              "0x000034 : sds_size   : 0x00000078 [120]\n");
    SDH_RECORD sdh{0x1, 0x102, 0x3, 0x104, 0x50000, 0x80};
    std::ostringstream os;
    print_sdh_record(sdh, os);
    EXPECT_EQ(os.str(), "0x00000001, 0x00000102, 0x00000003, 0x00000104, 0x0000000000050000, 0x00000080\n");
    std::ostringstream root;
    // Output needs at least 48 bytes of value and a false last argument: one byte less, or true,
    // prints nothing. An all-zero value yields just the two headings.
    const uint8_t value[48] = {};
    dump_index_root_entries(root, value, 48, true);
    dump_index_root_entries(root, value, 47, false);
    EXPECT_EQ(root.str(), "");
    dump_index_root_entries(root, value, 48, false);
    EXPECT_EQ(root.str(), "---- (root) data ----\n---- (dir entry) data ----\n");
}

TEST(PartitionText, LineAndRow) {
    // Start, count and type: 2048 sectors of 512 bytes are 1048576 bytes, 204800 are 104857600,
    // and 8 sectors per cluster make 4096. The line shows each in hex first and then in decimal.
    partition_info p(2048, 204800, 7);
    p.m_volume_serial = 0x1A2B3C4D;
    p.m_sectors_per_cluster = 8;
    std::ostringstream line;
    print_partition_line(p, line, 512, true);
    EXPECT_EQ(line.str(),
              " - offset|size|type   0x000000100000 | 0x000006400000 | 0x0007, [1048576 | 104857600 | ntfs or exfat]"
              " - sig: 1a2b-3c4d\n"
              " - cluster|sector     0x001000 | 0200, [4096 | 512]\n");

    cmd_params options(0, false);
    options.delimiter = " | ";
    // A pending header is printed ahead of the first row, which also clears the flag, so the
    // second row comes without one.
    options.header_pending = 1;
    p.m_fs_volume_name = "data";
    std::ostringstream row;
    print_partition_row(p, row, options);
    print_partition_row(partition_info(0, 0, 0), row, options);
    EXPECT_EQ(options.header_pending, 0);
    // The end sector is inclusive: 2048 + 204800 - 1 = 0x327ff. For the empty partition 0 + 0 - 1
    // wraps to sixteen f digits. The disk number was not set on either partition and prints as
    // 4294967295.
    EXPECT_EQ(row.str(),
              "start sect | end sect   | num sect   | signature       | type           | volume name          | "
              "volume letter   | disk#          \n"
              "0x00000800 | 0x000327ff | 0x00032000 | 1a2b-3c4d | ntfs or exfat | data |  | 4294967295\n"
              "0x00000000 | 0xffffffffffffffff | 0x00000000 | 0000-0000 | empty |  |  | 4294967295\n");
}
