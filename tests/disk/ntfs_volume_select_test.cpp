/*
 * Checks how an NTFS volume is chosen on a disk, given as an image file, a memory buffer or a
 * numbered drive. The helpers build small disks byte by byte, run one selection and pack its
 * answer, NTFS flag, offset and printed text into one value for the tests to compare. The offset
 * goes in as the request and comes back as the choice, so a refused request can still return a
 * usable suggestion. The last test needs a fixed file name in the sandbox folder and removes that
 * file once its checks are done.
 */
#include "disk/ntfs_volume_select.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "disk/drives.h"
#include "disk/raw_disk_io.h"
#include "disk_image_builder.h"
#include "drive_sandbox.h"
#include "partition_images.h"
#include "support/test_support.h"

using disk_test::image;

namespace {

// MBR disk of 512-byte sectors: NTFS at sector 2048 of `sectors` sectors,
// optionally a FAT32 partition before it.
image ntfs_disk(uint64_t disk_sectors, uint32_t ntfs_sectors, bool fat_first) {
    image img(disk_sectors * 512);
    unsigned i = 0;
    if (fat_first) {
        // Sectors 1024 to 2047 put the FAT32 volume at byte 0x80000 and end it exactly where the
        // NTFS one begins, so no gap lies between them. Advancing i moves the NTFS entry to slot
        // 1; without FAT32 it takes slot 0, so the first slot is never empty.
        img.entry(0, i++, 0x0C, 1024, 1024);
        img.fat32_boot(1024 * 512, 1024);
    }
    img.entry(0, i, 0x07, 2048, ntfs_sectors);
    img.signature(0);
    // 2048 * 512 is 0x100000, the offset the tests ask for. The boot sector gets the same sector
    // count as the table entry, so both agree on the volume's size.
    img.ntfs_boot(2048 * 512, ntfs_sectors);
    return img;
}

struct selection {
    bool answer;
    uint8_t ntfs;
    uint64_t offset;
    std::string text;
};

// The offset is a by-value copy that the selection changes through a reference, which is how a
// suggestion reaches the caller. The flag starts at 7, neither 0 nor 1, so a test that expects 0
// or 1 also proves that it was written.
selection select_in(const std::string& path, uint64_t offset, bool short_image = false) {
    std::ostringstream os;
    uint8_t ntfs = 7;
    const bool answer = select_ntfs_volume_in_image(os, path, offset, ntfs, short_image);
    return {answer, ntfs, offset, os.str()};
}

// The length is separate from the image's own size so that a test can present a shorter disk than
// the buffer really holds.
selection select_buffer(const image& img, uint64_t length, uint64_t offset, bool short_image = false) {
    std::ostringstream os;
    uint8_t ntfs = 7;
    const bool answer = select_ntfs_volume_in_buffer(os, img.bytes.data(), length, offset, ntfs, short_image);
    return {answer, ntfs, offset, os.str()};
}

}  // namespace

TEST(NtfsSelection, MadeNtfsAtOneMiB) {
    VOK_NEED_PARTITION_IMAGES(dir);
    const std::string disk = dir + "/ntfs_1mib.img";
    // Offset 0 holds no volume, so the answer is false, yet the flag is 1 and the offset has moved
    // to the volume found. Passing that offset back in is what makes the next call succeed, this
    // time without text.
    selection s = select_in(disk, 0);
    EXPECT_FALSE(s.answer);
    EXPECT_EQ(s.ntfs, 1);
    EXPECT_EQ(s.offset, 0x100000u);
    EXPECT_EQ(s.text, "\nvolume offset [ 0x100000 ] : ntfs or exfat\n\nuse option [-offset 0x100000]\n");

    s = select_in(disk, 0x100000);
    EXPECT_TRUE(s.answer);
    EXPECT_EQ(s.ntfs, 1);
    EXPECT_EQ(s.offset, 0x100000u);
    EXPECT_EQ(s.text, "");

    // The boot sector is present but the volume runs past the end of the file. The flag still says
    // NTFS; only the short-image argument turns the refusal into an acceptance.
    s = select_in(dir + "/ntfs_cut.img", 0x100000);
    EXPECT_FALSE(s.answer);
    EXPECT_EQ(s.ntfs, 1);
    EXPECT_EQ(s.text,
              "volume offset 0x100000 is a NTFS partition, however image size does not encapsulate entire volume\n");
    s = select_in(dir + "/ntfs_cut.img", 0x100000, true);
    EXPECT_TRUE(s.answer);
}

TEST(NtfsSelection, DeviceFormTexts) {
    vok_test::temp_dir tmp;
    {  // a FAT32 partition at the requested offset, NTFS after it
        const std::string path = tmp.write("f.img", ntfs_disk(4096, 2048, true).bytes);
        // A non-zero request that hits another file system gets the listing but no suggestion: the
        // offset stays 0x80000 and no option line is printed, unlike a request for 0.
        const selection s = select_in(path, 0x80000);
        EXPECT_FALSE(s.answer);
        EXPECT_EQ(s.ntfs, 0);
        EXPECT_EQ(s.offset, 0x80000u);
        EXPECT_EQ(s.text,
                  "volume offset selected 0x80000 is not a NTFS partition, but [fat32]\n"
                  "\n"
                  "volume offset [ 0x80000 ] : fat32\n"
                  "volume offset [ 0x100000 ] : ntfs or exfat\n"
                  "\n"
                  "prob detecting ntfs partition\n");
    }
    {  // beyond the image
        const std::string path = tmp.write("b.img", ntfs_disk(4096, 2048, false).bytes);
        // 0x10000000 is 256 MiB, while the disk of 4096 sectors is 2 MiB long.
        const selection s = select_in(path, 0x10000000);
        EXPECT_FALSE(s.answer);
        EXPECT_EQ(s.text, "volume offset 0x10000000 is not within image bounds\n");
    }
    {  // a raw NTFS volume: offset 0 is taken without text
        image img(64 * 512);
        img.ntfs_boot(0, 64);
        const std::string path = tmp.write("v.img", img.bytes);
        selection s = select_in(path, 0);
        EXPECT_TRUE(s.answer);
        EXPECT_EQ(s.ntfs, 1);
        EXPECT_EQ(s.text, "");
        // 0x200 lies inside the 32 KiB image, but no volume starts there, so the one at 0 is only
        // listed.
        s = select_in(path, 0x200);
        EXPECT_FALSE(s.answer);
        EXPECT_EQ(s.text, "\nvolume offset [ 0x0 ] : ntfs or exfat\n\nprob detecting ntfs partition\n");
    }
    {  // two NTFS partitions: the later one is suggested
        image img(8192 * 512);
        img.entry(0, 0, 0x07, 2048, 1024);
        img.entry(0, 1, 0x07, 4096, 1024);
        img.signature(0);
        img.ntfs_boot(2048 * 512, 1024);
        img.ntfs_boot(4096 * 512, 1024);
        // The entries start at bytes 0x100000 and 0x200000 (4096 * 512), and the second one wins.
        const selection s = select_in(tmp.write("two.img", img.bytes), 0);
        EXPECT_EQ(s.offset, 0x200000u);
        EXPECT_NE(s.text.find("use option [-offset 0x200000]\n"), std::string::npos);
    }
    {  // nothing found
        image img(64 * 512);
        const selection s = select_in(tmp.write("z.img", img.bytes), 0);
        EXPECT_FALSE(s.answer);
        EXPECT_EQ(s.text, "couldn't find any partitions on disk\n");
    }
    {  // a table found only by the search
        image img(64 * 512);
        img.entry(5 * 512, 0, 0x07, 5, 10);
        img.signature(5 * 512);
        const selection s = select_in(tmp.write("c.img", img.bytes), 0x1000);
        EXPECT_FALSE(s.answer);
        // Searching backwards from position 0 can match only at the very start, so this checks the
        // warning as a prefix and leaves the rest of the text open.
        EXPECT_EQ(s.text.rfind("disk is corrupted, partition info questionable\n", 0), 0u);
    }
    {  // openers
        const selection s = select_in(tmp.file("absent.img"), 0);
        EXPECT_FALSE(s.answer);
        EXPECT_EQ(s.text, "invalid image: " + tmp.file("absent.img") + "\n");
        // An empty path is refused silently, whereas a path that cannot be opened is named in the
        // text.
        const selection e = select_in("", 0);
        EXPECT_EQ(e.text, "");
    }
}

TEST(NtfsSelection, BufferFormTexts) {
    const image disk = ntfs_disk(4096, 2048, true);
    selection s = select_buffer(disk, disk.bytes.size(), 0x80000);
    EXPECT_FALSE(s.answer);
    // The buffer form words this line differently from the image form ("but a fat32" against "but
    // [fat32]"), so only the first line is compared.
    EXPECT_EQ(s.text.substr(0, s.text.find('\n') + 1),
              "volume offset selected 0x80000 is not a NTFS partition, but a fat32\n");
    s = select_buffer(disk, disk.bytes.size(), 0x100000);
    EXPECT_TRUE(s.answer);
    // the length stands for the disk size
    s = select_buffer(disk, 0x100000 + 1024, 0x100000);
    // The shortened length leaves two sectors of the 2048-sector volume in view: enough to
    // recognise the boot sector, but not to hold the volume.
    EXPECT_FALSE(s.answer);
    EXPECT_EQ(s.text,
              "volume offset 0x100000 is a NTFS partition, however image size does not encapsulate entire volume\n");
    image empty(4096);
    s = select_buffer(empty, empty.bytes.size(), 0);
    EXPECT_EQ(s.text, "couldn't find any partitions on disk \n");
    image volume(4096);
    volume.ntfs_boot(0, 8);
    s = select_buffer(volume, 12, 0x1234);
    // The volume begins at byte 0 of the buffer, so the requested 0x1234 is replaced by 0 in the
    // returned offset.
    EXPECT_TRUE(s.answer);
    EXPECT_EQ(s.offset, 0u);
    EXPECT_EQ(s.ntfs, 1);
    s = select_buffer(volume, 0, 0);
    EXPECT_FALSE(s.answer);
    EXPECT_EQ(s.text, "");
}

TEST(NtfsSelection, ListingsAndOffsets) {
    vok_test::temp_dir tmp;
    const std::string path = tmp.write("l.img", ntfs_disk(4096, 2048, true).bytes);
    RAW_DISK_IO device(path);
    std::ostringstream os;
    uint8_t found = 0;
    // The stale entry at key 7 must be gone afterwards, which shows that the listing replaces the
    // map's contents instead of adding to them.
    std::map<uint64_t, std::string> volumes{{7, "old"}};
    EXPECT_TRUE(list_ntfs_volumes(os, found, volumes, device));
    EXPECT_EQ(found, 1);
    const std::map<uint64_t, std::string> want = {{0x80000, "fat32"}, {0x100000, "ntfs or exfat"}};
    EXPECT_EQ(volumes, want);
    EXPECT_EQ(os.str(),
              "\nvolume offset [ 0x80000 ] : fat32\nvolume offset [ 0x100000 ] : ntfs or exfat\n\n"
              "use option [-offset 0x100000]\n");

    // The 99 has to disappear, and the FAT32 volume at 0x80000 must not show up. A failed open
    // empties the vector as well, so callers never keep old offsets.
    std::vector<int64_t> offsets{99};
    EXPECT_TRUE(ntfs_offsets_in_image(path, offsets));
    EXPECT_EQ(offsets, std::vector<int64_t>{0x100000});
    EXPECT_FALSE(ntfs_offsets_in_image(tmp.file("none.img"), offsets));
    EXPECT_TRUE(offsets.empty());
}

TEST(NtfsSelection, PhysicalDrivesFromTheScratchFolder) {
    // Drive number 2 is looked up as sdc in the sandbox folder, so the file must carry exactly
    // this name.
    const std::string drive = disk_test::sandbox_root() + "/sdc";
    {
        const image img = ntfs_disk(4096, 2048, false);
        vok_test::temp_dir unused;
        std::FILE* f = std::fopen(drive.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(img.bytes.data(), 1, img.bytes.size(), f);
        std::fclose(f);
    }
    std::ostringstream os;
    uint64_t offset = 0x100000;
    uint8_t found = 0;
    EXPECT_TRUE(select_ntfs_volume_on_drive(os, 2, offset, found, false));
    std::set<uint64_t> set;
    EXPECT_TRUE(ntfs_offset_set_on_drive(set, 2));
    EXPECT_EQ(set, std::set<uint64_t>{0x100000});
    std::vector<int64_t> offsets;
    EXPECT_TRUE(ntfs_offsets_on_drive(2, offsets));
    EXPECT_EQ(offsets, std::vector<int64_t>{0x100000});

    std::ostringstream missing;
    EXPECT_FALSE(select_ntfs_volume_on_drive(missing, 5, offset, found, false));
    EXPECT_EQ(missing.str(), "problems accessing physical disk #5, aborting \n");

    RAW_DISK_IO device(drive);
    drive_stats d;
    ASSERT_TRUE(fill_drive_stats(d, device, 2, "disk"));
    EXPECT_EQ(d.m_drive_type, "disk");
    EXPECT_EQ(d.m_drive_num, 2);
    EXPECT_EQ(d.m_disk_size, 4096u * 512);
    EXPECT_EQ(d.m_bytes_per_sector, 512u);
    EXPECT_EQ(d.m_mbr_present, 1);
    EXPECT_EQ(d.m_first_sectors.size(), 512u);
    // The test stops here on a wrong count because index 2 is read below. The rows are sector 0,
    // the gap 1 to 2047 and the volume 2048 to 4095.
    ASSERT_EQ(d.m_partitions.size(), 3u);  // mbr, gap, NTFS up to the end
    EXPECT_EQ(d.m_partitions[0].m_description, "mbr");
    EXPECT_EQ(d.m_partitions[2].m_format, "ntfs");
    // Removed so that nothing run later in this sandbox finds a drive 2.
    std::filesystem::remove(drive);

    all_partitions all;
    // With the loaded mark at 0, the check answers false and also drops the leftover record.
    all.m_loaded = 0;
    all.m_partitions.resize(1);
    EXPECT_FALSE(all.check_loaded());
    EXPECT_TRUE(all.m_partitions.empty());
}
