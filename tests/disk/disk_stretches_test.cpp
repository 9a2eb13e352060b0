#include "disk/disk_stretches.h"

#include <gtest/gtest.h>

#include "disk/raw_disk_io.h"
#include "disk_image_builder.h"
#include "support/test_support.h"

using disk_test::image;

namespace {

struct stretch {
    uint64_t start;  // sectors
    uint64_t end;
    bool volume;
    bool ntfs;
    bool operator==(const stretch& o) const {
        return start == o.start && end == o.end && volume == o.volume && ntfs == o.ntfs;
    }
};
std::ostream& operator<<(std::ostream& os, const stretch& s) {
    return os << "(" << s.start << ", " << s.end << (s.volume ? ", volume" : ", outside") << (s.ntfs ? ", ntfs)" : ")");
}

std::vector<stretch> stretches_of(const image& img) {
    vok_test::temp_dir tmp;
    RAW_DISK_IO device(tmp.write("d.img", img.bytes));
    std::vector<stretch> out;
    for (const disk_stretch& s : disk_stretches(device)) out.push_back({s.start / 512, s.end / 512, s.volume, s.ntfs});
    return out;
}

}  // namespace

// An MBR with a primary NTFS volume and an extended partition whose chain
// holds a FAT volume and a second NTFS volume: each volume a stretch of its
// own, the table sectors and free sectors around them outside every volume.
TEST(DiskStretches, MbrWithExtendedChain) {
    image img(8192 * 512);
    img.entry(0, 0, 0x07, 100, 1000);
    img.entry(0, 1, 0x05, 2000, 4000);
    img.signature(0);
    img.ntfs_boot(100 * 512, 999);
    // First EBR: a FAT volume 63 sectors on, then the link to the next one.
    img.entry(2000 * 512, 0, 0x06, 63, 500);
    img.entry(2000 * 512, 1, 0x05, 1000, 2000);
    img.signature(2000 * 512);
    img.fat16_boot(2063 * 512, 500);
    img.entry(3000 * 512, 0, 0x07, 63, 1500);
    img.signature(3000 * 512);
    img.ntfs_boot(3063 * 512, 1499);
    const std::vector<stretch> want = {{0, 100, false, false},     {100, 1100, true, true},
                                       {1100, 2063, false, false}, {2063, 2563, true, false},
                                       {2563, 3063, false, false}, {3063, 4563, true, true},
                                       {4563, 8192, false, false}};
    EXPECT_EQ(stretches_of(img), want);
}

// No table: the NTFS boot sectors found on the disk make the volumes, each
// as long as its boot sector says (with its backup boot sector, which starts
// no volume of its own).
TEST(DiskStretches, BootSectorsWithoutTable) {
    image img(6000 * 512);
    img.ntfs_boot(200 * 512, 999);
    img.ntfs_boot(1199 * 512, 999);  // the backup of the first
    img.ntfs_boot(3000 * 512, 1999);
    img.ntfs_boot(4999 * 512, 1999);
    const std::vector<stretch> want = {{0, 200, false, false},
                                       {200, 1200, true, true},
                                       {1200, 3000, false, false},
                                       {3000, 5000, true, true},
                                       {5000, 6000, false, false}};
    EXPECT_EQ(stretches_of(img), want);
}

// One stretch makes no cut: a bare volume (whatever follows it), or bytes
// with neither a table nor a boot sector.
TEST(DiskStretches, OneStretchIsNoCut) {
    image bare(3000 * 512);
    bare.ntfs_boot(0, 1999);
    EXPECT_TRUE(stretches_of(bare).empty());
    image blank(3000 * 512);
    blank.put_text(77 * 512 + 3, "NTFS    ");  // no geometry, no signature
    EXPECT_TRUE(stretches_of(blank).empty());
    RAW_DISK_IO closed;
    EXPECT_TRUE(disk_stretches(closed).empty());
}

// A partition that runs past the disk's end is cut to it; one that overlaps
// the one before it keeps only its own bytes.
TEST(DiskStretches, PartitionsCutToTheDiskAndEachOther) {
    image img(3000 * 512);
    img.entry(0, 0, 0x07, 100, 1000);
    img.entry(0, 1, 0x07, 600, 1000);
    img.entry(0, 2, 0x07, 2000, 5000);
    img.signature(0);
    img.ntfs_boot(100 * 512, 999);
    const std::vector<stretch> want = {{0, 100, false, false},
                                       {100, 1100, true, true},
                                       {1100, 1600, true, false},
                                       {1600, 2000, false, false},
                                       {2000, 3000, true, false}};
    EXPECT_EQ(stretches_of(img), want);
}

// A volume's stretch begins with its own boot sector: its records lie on a
// grid counted from there (the $MFT at cluster 4: "FILE" 32 sectors on).
// A table entry that begins a sector before its volume gives that sector
// to the bytes outside; on a disk whose start is wiped, the first volume's
// backup boot sector (its last sector, right before the next volume) is
// found first and ends that volume instead of starting one.
TEST(DiskStretches, VolumeBeginsWithItsBootSector) {
    image shifted(3000 * 512);
    shifted.entry(0, 0, 0x07, 99, 1001);
    shifted.signature(0);
    shifted.ntfs_boot(100 * 512, 999);
    shifted.put_text((100 + 32) * 512, "FILE");
    const std::vector<stretch> shifted_want = {
        {0, 100, false, false}, {100, 1100, true, true}, {1100, 3000, false, false}};
    EXPECT_EQ(stretches_of(shifted), shifted_want);

    image wiped(4000 * 512);
    wiped.ntfs_boot(1199 * 512, 999);  // the backup of a volume at 200, whose boot sector is gone
    wiped.put_text((200 + 32) * 512, "FILE");
    wiped.ntfs_boot(1200 * 512, 1999);
    wiped.put_text((1200 + 32) * 512, "FILE");
    wiped.ntfs_boot(3199 * 512, 1999);
    const std::vector<stretch> wiped_want = {
        {0, 200, false, false}, {200, 1200, true, false}, {1200, 3200, true, true}, {3200, 4000, false, false}};
    EXPECT_EQ(stretches_of(wiped), wiped_want);

    // Without a $MFT where either would place it, a boot sector starts its
    // volume where it lies, as before.
    image unplaced(3000 * 512);
    unplaced.ntfs_boot(1199 * 512, 999);
    const std::vector<stretch> unplaced_want = {{0, 1199, false, false}, {1199, 2199, true, true}, {2199, 3000, false, false}};
    EXPECT_EQ(stretches_of(unplaced), unplaced_want);
}
