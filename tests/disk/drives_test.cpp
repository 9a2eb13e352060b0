/*
 * Checks the reading of drive tables, the printed listings, the drive scans and the path rewriting
 * against small disk images built in memory. Images for table reading go to a temporary folder and
 * are opened directly through RAW_DISK_IO, while images for the scans go below sandbox_root(),
 * where the scan functions find them by name. The listing and path tests need no device: they fill
 * the structures by hand and compare the exact text that comes out.
 */
#include "disk/drives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "disk/partition_scan.h"
#include "disk/raw_disk_io.h"
#include "disk_image_builder.h"
#include "drive_sandbox.h"
#include "frame/options/cmd_params.h"
#include "support/test_support.h"

using disk_test::image;

namespace {

// A failed ASSERT here returns from this helper only, so the calling test carries on and fails
// later on the absent drive.
void put_file(const std::string& path, const image& img) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // An empty image skips the write but still leaves a file of zero bytes, which the scan test
    // uses as a drive that opens and has no facts.
    if (!img.bytes.empty()) std::fwrite(img.bytes.data(), 1, img.bytes.size(), f);
    std::fclose(f);
}

// Removes what a test put below the scratch folder.
struct scratch_files {
    // Paths are noted before anything exists there. The destructor also runs when an ASSERT leaves
    // the test early, and remove_all accepts files, folders and absent names alike, so one test's
    // drives do not show up in the next test's scan.
    std::vector<std::string> paths;
    ~scratch_files() {
        std::error_code ec;
        for (const auto& p : paths) std::filesystem::remove_all(p, ec);
    }
    std::string add(const std::string& name) {
        paths.push_back(disk_test::sandbox_root() + "/" + name);
        return paths.back();
    }
};

image mbr_disk() {
    image img(4096 * 512);
    img.put32(440, 0x1A2B3C4D);
    // The partition starts at sector 2048 and is 2048 sectors long, so it ends exactly at the end
    // of the 4096-sector image. Its boot record is therefore written at byte 2048 * 512 = 1048576.
    img.entry(0, 0, 0x07, 2048, 2048);
    img.signature(0);
    img.ntfs_boot(2048 * 512, 2048);
    return img;
}

// Three of 128 entries used; the partitions start beyond byte 66560, so the
// 64 KiB read after the header holds nothing but the entry array and zeros.
image gpt_disk() {
    image img;
    disk_test::write_gpt(img,
                         {{"ebd0a0a2-b9e5-4433-87c0-68b6b72699c7", "aaaaaaaa-0000-0000-0000-000000000001", 200, 263, "a"},
                          {"ebd0a0a2-b9e5-4433-87c0-68b6b72699c7", "aaaaaaaa-0000-0000-0000-000000000002", 264, 327, "b"},
                          {"0fc63daf-8483-4772-8e79-3d69d8477de4", "aaaaaaaa-0000-0000-0000-000000000003", 328, 391, "c"}},
                         512, 128, 400);
    // The boot record belongs to the first partition: sectors 200 to 263 are 64 sectors, starting
    // at byte 102400. The other two partitions get none.
    img.ntfs_boot(200 * 512, 64);
    return img;
}

// The header facts of a disk made by write_gpt.
void expect_made_gpt_header(const drive_stats& d) {
    EXPECT_EQ(d.m_gpt_disk, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.m_gpt_header), 8), "EFI PART");
    // The ASSERT guards the index below it: a missing GUID would leave the vector empty.
    ASSERT_EQ(d.m_disk_guid.size(), 16u);
    EXPECT_EQ(d.m_disk_guid[0], 0x44);
}

}  // namespace

// The same table on disks of 512- and 4096-byte sectors: the drive tables,
// the first-sector facts and the partition scan agree on every partition.
TEST(DriveTables, LargerSectorsReadTheSameEverywhere) {
    vok_test::temp_dir tmp;
    for (uint32_t sector : {512u, 4096u}) {
        SCOPED_TRACE(sector);
        image img;
        disk_test::write_gpt(img,
                             {{"ebd0a0a2-b9e5-4433-87c0-68b6b72699c7", "aaaaaaaa-0000-0000-0000-000000000001", 40, 63, "a"},
                              {"0fc63daf-8483-4772-8e79-3d69d8477de4", "aaaaaaaa-0000-0000-0000-000000000002", 64, 99, "b"}},
                             sector, 128, 120);
        RAW_DISK_IO device(tmp.write("g" + std::to_string(sector) + ".img", img.bytes));
        drive_stats d;
        ASSERT_TRUE(read_drive_tables(d, device));
        expect_made_gpt_header(d);

        partition_list scanned;
        ASSERT_TRUE(scan_gpt_partitions(device, scanned, false));
        // Equal sizes are asserted first because the loop indexes the scanned list with a counter
        // driven by the entry map.
        ASSERT_EQ(d.m_gpt_entries.size(), scanned.size());
        size_t i = 0;
        for (const auto& [at, entry] : d.m_gpt_entries) {
            // The map key is the entry's byte offset on the device. The array starts at sector 2
            // and each entry takes 128 bytes, so the second entry is at 1152 with 512-byte sectors
            // and at 8320 with 4096-byte sectors.
            EXPECT_EQ(at, 2ull * sector + 128 * i);
            EXPECT_EQ(entry.first_lba, scanned[i].m_start_sector);
            // last_lba is inclusive, hence the + 1: sectors 64 to 99 make 36.
            EXPECT_EQ(entry.last_lba - entry.first_lba + 1, scanned[i].m_num_sectors);
            EXPECT_EQ(scanned[i].m_sector_size, sector);
            ++i;
        }
        EXPECT_EQ(scanned[0].m_start_sector, 40u);
        EXPECT_EQ(scanned[1].m_num_sectors, 36u);

        drive_stats first;
        // The buffer length covers sector 0, the header in sector 1 and the first 512 bytes of the
        // entry array, which is four entries. For 4096-byte sectors that is 8704 bytes.
        ASSERT_TRUE(first.load_first_sector(img.bytes.data(), uint32_t(2 * sector + 512)));
        EXPECT_EQ(first.m_disk_guid, d.m_disk_guid);
    }
}

TEST(DriveTables, ReadFromTheFirstSectors) {
    vok_test::temp_dir tmp;
    {  // fewer than 512 bytes: no signature from the filler, no MBR
        image img(300);
        for (auto& b : img.bytes) b = 0x11;
        RAW_DISK_IO device(tmp.write("s.img", img.bytes));
        drive_stats d;
        ASSERT_TRUE(read_drive_tables(d, device));
        // A device shorter than the usual read is no error: the buffer shrinks to the bytes that
        // were there.
        EXPECT_EQ(d.m_first_sectors.size(), 300u);
        EXPECT_EQ(d.m_disk_signature, 0u);
        EXPECT_EQ(d.m_mbr_present, 0);
    }
    {  // an MBR: no GPT facts
        RAW_DISK_IO device(tmp.write("m.img", mbr_disk().bytes));
        drive_stats d;
        ASSERT_TRUE(read_drive_tables(d, device));
        // Only the first 16 KiB are kept, although the image is 2 MiB long.
        EXPECT_EQ(d.m_first_sectors.size(), 16384u);
        EXPECT_EQ(d.m_disk_signature, 0x1A2B3C4Du);
        EXPECT_EQ(d.m_mbr_present, 1);
        EXPECT_EQ(d.m_gpt_disk, 0);
        EXPECT_TRUE(d.m_disk_guid.empty());
        EXPECT_TRUE(d.m_gpt_entries.empty());
        EXPECT_EQ(d.m_gpt_header[0], 0);
    }
    {  // a GPT with three of 128 entries used
        RAW_DISK_IO device(tmp.write("g.img", gpt_disk().bytes));
        drive_stats d;
        ASSERT_TRUE(read_drive_tables(d, device));
        expect_made_gpt_header(d);
        std::vector<uint64_t> keys;
        for (const auto& e : d.m_gpt_entries) keys.push_back(e.first);
        // Unused entries are left out, and the keys show where the used ones lie: 2 * 512 = 1024,
        // then steps of 128.
        EXPECT_EQ(keys, (std::vector<uint64_t>{1024, 1152, 1280}));
        const uint64_t first_lba = d.m_gpt_entries.at(1152).first_lba;
        EXPECT_EQ(first_lba, 264u);
    }
    // A default-constructed device has nothing open, so the read has to report failure rather than
    // empty tables.
    RAW_DISK_IO closed;
    drive_stats d;
    EXPECT_FALSE(read_drive_tables(d, closed));
}

TEST(DriveTables, SignatureTests) {
    vok_test::temp_dir tmp;
    image img(4096);
    img.ntfs_boot(1024, 8);
    // The BitLocker text sits at byte 3 of a boot sector, so the volume begins at 2048 and not at
    // 2051. Offset 4096 is the end of the image, where there is nothing left to read.
    img.put_text(2048 + 3, "-FVE-FS-");
    RAW_DISK_IO device(tmp.write("sig.img", img.bytes));
    EXPECT_TRUE(is_ntfs_at(device, 1024));
    EXPECT_FALSE(is_ntfs_at(device, 2048));
    EXPECT_TRUE(is_bitlocker_at(device, 2048));
    EXPECT_FALSE(is_bitlocker_at(device, 4096));
    RAW_DISK_IO closed;
    EXPECT_FALSE(is_ntfs_at(closed, 0));
}

TEST(DriveListing, ListDrive) {
    drive_stats d;
    d.m_drive_type = "disk";
    d.m_disk_size = 0x100000;
    d.m_disk_signature = 0x1A2B3C4D;
    d.m_media_type = 12;
    d.m_bytes_per_sector = 512;
    d.m_mbr_present = 1;
    // With 512-byte sectors, start 2048 prints as 0x100000, count 16 as 8192 bytes, and 8 sectors
    // per cluster as 4096.
    partition_info p(2048, 16, 7);
    p.m_sectors_per_cluster = 8;
    d.m_partitions = {p};
    std::ostringstream os;
    list_drive(d, os);
    EXPECT_EQ(os.str(),
              "drive type:           disk\n"
              "drive size:           0x0000000000100000, [1048576]\n"
              "drive signature:      1a2b-3c4d\n"
              "media type:           FixedMedia\n"
              "Available partitions: 1\n"
              " - offset|size|type   0x000000100000 | 0x000000002000 | 0x0007, [1048576 | 8192 | ntfs or exfat] - "
              "sig: 0000-0000\n"
              " - cluster|sector     0x001000 | 0200, [4096 | 512]\n"
              "MBR present:          true\n");

    // Fields left at their defaults drop their lines: no media type and no partition list here,
    // and no drive number in the listing above. A signature of 5 prints as 00-05, so its halves
    // are padded to two digits and not to four.
    drive_stats small;
    small.m_drive_type = "disk";
    small.m_drive_num = 3;
    small.m_disk_signature = 5;
    std::ostringstream s;
    list_drive(small, s);
    EXPECT_EQ(s.str(),
              "drive type:           disk\n"
              "drive num:            3\n"
              "drive size:           0x0000000000000000, [0]\n"
              "drive signature:      00-05\n"
              "MBR present:          false\n");
}

TEST(DriveListing, ListDrivePartitions) {
    drive_stats d;
    d.m_drive_type = "disk";
    d.m_disk_size = 512;
    d.m_disk_signature = 5;
    d.m_partitions = {partition_info(1, 2, 0x83)};
    cmd_params options(0, false);
    options.delimiter = ",";
    // With no header pending, the partition row follows the "Partitions:" line directly. This
    // listing prints the unset drive number as 65535, which list_drive leaves out, and does not
    // pad the signature halves.
    options.header_pending = 0;
    std::ostringstream os;
    list_drive_partitions(d, os, options);
    EXPECT_EQ(os.str(),
              "drive type:           disk\n"
              "drive num:            65535\n"
              "drive size:           0x0000000000000200, [512]\n"
              "disk signature:       0-5\n"
              "media type:           unknown\n"
              "Partitions: \n"
              "0x00000001,0x00000002,0x00000002,0000-0000,linux,,,4294967295\n");
}

TEST(DriveScans, DrivesFromTheScratchFolder) {
    scratch_files files;
    // The letter gives the drive number: sda is 0, sdc is 2 and sdd is 3. The gap at sdb shows
    // that a scan goes on past a missing drive.
    put_file(files.add("sda"), mbr_disk());
    put_file(files.add("sdc"), gpt_disk());
    put_file(files.add("sdd"), image(0));  // empty: its facts cannot be read

    // The list starts with one blank element. Ending with exactly two drives proves that the scan
    // replaces old contents instead of adding to them.
    std::vector<drive_stats> drives(1);
    ASSERT_TRUE(scan_dev_sd(drives));
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].m_device_path, disk_test::sandbox_root() + "/sda");
    EXPECT_EQ(drives[0].m_drive_num, 0xFFFF);
    EXPECT_EQ(drives[0].m_drive_type, "disk");
    EXPECT_EQ(drives[1].m_device_path, disk_test::sandbox_root() + "/sdc");
    EXPECT_EQ(drives[1].m_gpt_disk, 1);

    // This call appends to the list, so the two drives found before stay in front and the new one
    // is at index 2.
    ASSERT_TRUE(scan_drives(drives, 2, 0));
    ASSERT_EQ(drives.size(), 3u);
    const drive_stats& gpt = drives[2];
    EXPECT_EQ(gpt.m_drive_num, 2);
    EXPECT_EQ(gpt.m_gpt_disk, 1);
    EXPECT_EQ(gpt.m_gpt_entries.size(), 3u);
    ASSERT_EQ(gpt.m_partitions.size(), 3u);
    EXPECT_EQ(gpt.m_partitions[0].m_boot_record.size(), 512u);
    EXPECT_EQ(gpt.m_partitions[0].m_format, "ntfs");
    // Drive 1 would be sdb and drive 20 would be sdu. Neither exists, and a failed scan must leave
    // the list as it was.
    EXPECT_FALSE(scan_drives(drives, 1, 1));
    EXPECT_FALSE(scan_drives(drives, 20, 1));
    EXPECT_EQ(drives.size(), 3u);

    // Every drive that opens, the empty one too.
    ASSERT_TRUE(scan_drives_windows(drives, 1, 1));
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[0].m_drive_num, 0);
    EXPECT_EQ(drives[1].m_drive_num, 2);
    EXPECT_EQ(drives[2].m_drive_num, 3);
    EXPECT_TRUE(drives[2].m_partitions.empty());
    EXPECT_EQ(drives[0].m_partitions.front().m_description, "mbr");
    EXPECT_TRUE(drives[0].m_partitions.front().m_boot_record.empty());

    // No drive is added in either call. The result is true for a list that already holds drives
    // and false for an empty one.
    EXPECT_TRUE(scan_cdroms(drives));
    EXPECT_EQ(drives.size(), 3u);
    std::vector<drive_stats> none;
    EXPECT_FALSE(scan_cdroms(none));
}

TEST(DriveScans, WholeDisksSkipLoopAndRam) {
    scratch_files files;
    for (const char* name : {"sda", "loop0", "ram1", "nvme0n1"}) {
        // A folder entry below block/ names the disk, and the file of the same name below dev/ is
        // what gets opened. Both are needed for a disk to be reported.
        std::filesystem::create_directories(files.add(std::string("block/") + name));
        put_file(files.add(std::string("dev/") + name), mbr_disk());
    }
    std::filesystem::create_directories(files.add("block/sdz"));  // listed, but no device node
    std::vector<drive_stats> drives;
    ASSERT_TRUE(scan_dev_disks(drives));
    ASSERT_EQ(drives.size(), 2u);
    // sda was created first but comes second, so the order is by name and not by creation.
    EXPECT_EQ(drives[0].m_device_path, disk_test::sandbox_root() + "/dev/nvme0n1");
    EXPECT_EQ(drives[1].m_device_path, disk_test::sandbox_root() + "/dev/sda");
    EXPECT_EQ(drives[1].m_drive_num, 0xFFFF);
    EXPECT_EQ(drives[1].m_disk_signature, 0x1A2B3C4Du);
    std::ostringstream os;
    list_drive(drives[1], os);
    EXPECT_EQ(os.str().find("drive num:"), std::string::npos);
}

TEST(PathResolvers, RewriteOntoKnownPartitions) {
    all_partitions all;
    partition_info c(2048, 100, 7);
    c.m_mount_point = "/Volumes/C";
    c.m_volume_path = "\\\\.\\C:";
    all.m_partitions = {c};
    // The values in all three indexes are positions in m_partitions. Key 0x1111 matches the second
    // group of the GUID used below.
    all.m_volume_key_index[0x1111] = 0;
    all.m_device_index["\\device\\harddiskvolume3"] = 0;
    all.m_letter_index["c:"] = 0;

    // The old text must never survive a call: success overwrites it, and the failed lookup further
    // down leaves it empty.
    std::string out = "stale";
    const std::string guid_path = "\\\\?\\Volume{1234abcd-1111-2222-3333-444455556666}/Users/x.txt";
    EXPECT_TRUE(to_mount_point_path(all, out, guid_path));
    EXPECT_EQ(out, "/Volumes/C/Users/x.txt");
    EXPECT_TRUE(guid_path_to_volume_path(all, out, guid_path));
    EXPECT_EQ(out, "\\\\.\\C:/Users/x.txt");
    // The index key is lower case, so the lookup ignores case. Unlike the GUID path above, a
    // device path loses its file name and resolves to the containing folder.
    EXPECT_TRUE(to_mount_point_path(all, out, "\\Device\\HarddiskVolume3/Windows/System32/x.dll"));
    EXPECT_EQ(out, "/Volumes/C/Windows/System32");
    EXPECT_FALSE(to_mount_point_path(all, out, "\\Device\\HarddiskVolume4/Windows/x.dll"));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(drive_letter_path_to_volume_path(all, out, "C:/Temp/a.txt"));
    EXPECT_EQ(out, "\\\\.\\C:/Temp/a.txt");
    EXPECT_FALSE(drive_letter_path_to_volume_path(all, out, "D:/Temp/a.txt"));
    EXPECT_FALSE(to_mount_point_path(all, out, ""));

    // The slashed variant looks up keys written with forward slashes. Clearing the index first
    // makes sure that the backslash key cannot answer for it.
    all.m_device_index.clear();
    all.m_device_index["/device/harddiskvolume3"] = 0;
    EXPECT_TRUE(to_mount_point_path_slashed(all, out, "/Device/HarddiskVolume3/Windows/x.dll"));
    EXPECT_EQ(out, "/Volumes/C/Windows");

    EXPECT_EQ(volume_path_id(all, "", ""), 0);
    // Nothing loads the collection here, so the ids come from the paths themselves.
    all_partitions empty;
    const int32_t a = volume_path_id(empty, "c:/x", "");
    // Case does not matter in the path, while a different path or extra text gives another id.
    EXPECT_EQ(a, volume_path_id(empty, "C:/X", ""));
    EXPECT_NE(a, volume_path_id(empty, "c:/y", ""));
    EXPECT_NE(a, volume_path_id(empty, "c:/x", "extra"));
}

TEST(PathResolvers, VolumeIdHash) {
    all_partitions empty;
    // "A" in UTF-16LE is 41 00: (314159 * 37 + 0x41) * 37 + 0.
    EXPECT_EQ(volume_path_id(empty, "a", ""), 430086076);
    // The extra text is hashed as given: "a" is 61 00, (314159 * 37 + 0x61) * 37.
    EXPECT_EQ(volume_path_id(empty, "a", "a"), 430086076 + 430087260);
}
