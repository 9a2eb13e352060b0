// The smaller reads and maps of a validated volume, on the made volumes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

#include "ntfs/fixup/record_fixup.h"
#include "ntfs/ntfs_images.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/run_reads.h"
#include "support/test_support.h"
#include "util/bytes/le_read.h"

namespace {

TEST(VolumeApi, BitmapBits) {
    // Bits count from the lowest of each byte: bit 9 is bit 1 of the second byte, which 0x02 sets.
    // Bit 16 lies past the two bytes given and reads as 0, as does a null map.
    const uint8_t bits[2] = {0x00, 0x02};
    EXPECT_EQ(test_bitmap_bit(bits, 2, 9), 1u);
    EXPECT_EQ(test_bitmap_bit(bits, 2, 8), 0u);
    EXPECT_EQ(test_bitmap_bit(bits, 2, 16), 0u);
    EXPECT_EQ(test_bitmap_bit(nullptr, 2, 1), 0u);
}

TEST(VolumeApi, LastRecordInUseAgreesWithSleuthkit) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(img, dir, "plain", 0);
    CNtfs v(img, false, false, 33);
    ASSERT_TRUE(v.is_valid());
    if (!vok_test::have_program("fls")) VOK_SKIP() << "sleuthkit is not installed";
    const auto listed = ntfs_test::fls_allocated_records(ntfs_test::run_tool("fls", {"-r", img}));
    // max_element on an empty list would give an iterator that can't be dereferenced below.
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(v.get_last_allocated_indo_per_mftbitmap(), *std::max_element(listed.begin(), listed.end()));
}

TEST(VolumeApi, RecordMapAndItsText) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(img, dir, "c512", 0);
    CNtfs v(img, false, false, 33);
    ASSERT_TRUE(v.is_valid());
    // 1024-byte records over 512-byte clusters: record 3 starts in the sixth cluster of $MFT.
    const uint64_t mft = v.get_mft_lcn();
    uint64_t lcn = 0;
    // Starts at 9 so that the 0 expected below has to come from the call.
    uint32_t within = 9;
    ASSERT_TRUE(v.get_lcn_for_inode(3, &lcn, &within));
    // 3 * 1024 / 512 = 6 clusters into the $MFT, with nothing left over, so the offset within the
    // cluster is 0.
    EXPECT_EQ(lcn, mft + 6);
    EXPECT_EQ(within, 0u);
    EXPECT_EQ(v.get_record_byte_offset(3), (mft + 6) * 512);
    std::ostringstream os;
    EXPECT_EQ(v.print_lcn_for_inode(3, os), mft + 6);
    std::ostringstream want;
    want << "inode: 0x3 (3)\nLCN: 0x" << std::hex << mft + 6 << std::dec << " (" << mft + 6
         << "), byte offset w/i lcn: 0x0 (0)\n";
    EXPECT_EQ(os.str(), want.str());
    std::ostringstream bad;
    // An unknown record gives all-ones as the LCN, since 0 is a real cluster, and the message
    // replaces the usual text.
    EXPECT_EQ(v.print_lcn_for_inode(1ull << 40, bad), ~0ull);
    EXPECT_EQ(bad.str(), "prob calling get_lcn_for_inode\n");

    // The library's count: allocated $MFT clusters x cluster size / record size.
    EXPECT_EQ(v.get_record_count(), CNtfs::get_data_run_cluster_count(v.mft_inode_stats()) * 512 / 1024);
    EXPECT_EQ(v.recount_records(), v.get_record_count());
}

TEST(VolumeApi, RecordReadsAndKinds) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(img, dir, "plain", 0);
    CNtfs v(img, false, false, 33);
    ASSERT_TRUE(v.is_valid());
    // Record 5 is the root directory and record 0 is $MFT, a plain file; a number past the table
    // gives false as well.
    EXPECT_TRUE(v.is_directory(5));
    EXPECT_FALSE(v.is_directory(0));
    EXPECT_FALSE(v.is_directory(1ull << 40));

    std::vector<uint8_t> rec;
    uint32_t kind = 9;
    ASSERT_TRUE(v.read_record_fixup(rec, &kind, v.get_record_byte_offset(5)));
    EXPECT_EQ(kind, 1u);
    // The boot sector doesn't begin with a FILE signature, so the read fails and kind is set back
    // to 0.
    EXPECT_FALSE(v.read_record_fixup(rec, &kind, 0));  // the boot sector
    EXPECT_EQ(kind, 0u);

    // A buffer one byte short of a record is refused before reading.
    std::vector<uint8_t> small(1023);
    int32_t cap = 1023;
    uint64_t pos = 0;
    EXPECT_FALSE(v.read_record_raw(5, small.data(), &pos, &cap));
    // The position is filled in even when the read is refused.
    EXPECT_EQ(pos, v.get_record_byte_offset(5));
    // A caller's buffer, fixed up in place.
    std::vector<uint8_t> buf(1024);
    uint8_t* b = buf.data();
    uint32_t len = 1024;
    ASSERT_TRUE(v.read_file_record(5, &b, &pos, &len, false));
    std::vector<uint8_t> fixed;
    uint32_t status = 0;
    // Reads by the byte position the call above left in pos, so the two have to stay in this
    // order; both ways must give the same fixed-up record.
    ASSERT_TRUE(read_record_fixed_up(&v, fixed, pos, status, 5));
    EXPECT_EQ(status, 1u);
    EXPECT_EQ(fixed, buf);

    std::vector<uint8_t> range;
    EXPECT_FALSE(v.read_volume_range(range, 0, 0));
    ASSERT_TRUE(v.read_volume_range(range, 3, 8));
    EXPECT_EQ(std::string(range.begin(), range.end()), "NTFS    ");
}

TEST(VolumeApi, MftImageInMemory) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(img, dir, "plain", 0);
    CNtfs v(img, false, false, 33);
    ASSERT_TRUE(v.is_valid());
    // Kept from before the image is set, to check that dropping the image brings the volume's own
    // count back.
    const uint64_t count = v.get_record_count();
    std::vector<uint8_t> image(4096, 0);
    EXPECT_FALSE(v.set_mft_image(image));  // 4096 bytes are not enough
    std::vector<uint8_t> rec;
    uint64_t pos = 0;
    image.clear();
    for (uint64_t n = 0; n < 8; ++n) {
        ASSERT_TRUE(v.read_record_vector(rec, &pos, n));
        image.insert(image.end(), rec.begin(), rec.end());
    }
    image.push_back(0);  // 8 records and a byte
    // 8193 bytes hold 8 records of 1024; the odd byte at the end is not counted as one.
    ASSERT_TRUE(v.set_mft_image(image));
    EXPECT_EQ(v.get_record_count(), 8u);
    std::vector<uint8_t> from_image;
    ASSERT_TRUE(v.read_record_vector(from_image, &pos, 3));
    // While the image is set, the position is an offset in the image and not on the volume.
    EXPECT_EQ(pos, 3u * 1024);
    EXPECT_EQ(0, std::memcmp(from_image.data(), image.data() + 3 * 1024, 1024));
    EXPECT_FALSE(v.read_record_vector(from_image, &pos, 8));  // past the image
    EXPECT_EQ(v.drop_mft_image(), count);
    // Record 20 is beyond the eight in the image, so reading it shows that reads go to the volume
    // again.
    EXPECT_TRUE(v.read_record_vector(from_image, &pos, 20));
}

TEST(VolumeApi, ClusterReads) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(img, dir, "plain", 0);
    CNtfs v(img, false, false, 33);
    ASSERT_TRUE(v.is_valid());
    uint8_t* b = nullptr;
    uint32_t len = 10;
    uint64_t pos = 0;
    ASSERT_TRUE(v.read_cluster_alloc(v.get_mft_lcn(), &b, &len, &pos));
    // The call hands over an array that the caller must free. len went in as 10 and comes back as
    // the cluster size, so it is no limit on the read.
    std::unique_ptr<uint8_t[]> hold(b);
    EXPECT_EQ(len, 4096u);
    EXPECT_EQ(pos, v.get_mft_lcn() * 4096);
    EXPECT_EQ(0, std::memcmp(b, "FILE", 4));

    uint8_t* c = nullptr;
    uint64_t lcn = 0;
    ASSERT_TRUE(v.read_mft_cluster_alloc(0, &c, &len, &lcn, &pos));
    std::unique_ptr<uint8_t[]> hold_c(c);
    EXPECT_EQ(lcn, v.get_mft_lcn());
    EXPECT_EQ(0, std::memcmp(b, c, 4096));
    // On failure the pointer is set to null; the earlier array is still owned by hold_c, so
    // nothing is lost.
    EXPECT_FALSE(v.read_mft_cluster_alloc(1 << 30, &c, &len, &lcn, &pos));
    EXPECT_EQ(c, nullptr);

    uint8_t sector[512];
    uint32_t n = 0;
    EXPECT_FALSE(read_volume_bytes(v.get_disk(), 0, 0, sector, &n));
    // The size is reset before each read because the call gets a pointer to it and may change it.
    n = 512;
    ASSERT_TRUE(read_open_volume_bytes(v.get_disk(), 0, 0, sector, &n));
    EXPECT_EQ(0, std::memcmp(sector + 3, "NTFS", 4));
    n = 512;
    EXPECT_FALSE(read_volume_bytes(v.get_disk(), 1ull << 40, 0, sector, &n));  // past the device
}

// A FILE record with one resident value of ten bytes.
std::vector<uint8_t> record_with_value() {
    std::vector<uint8_t> r(1024, 0);
    std::memcpy(r.data(), "FILE", 4);
    // The first attribute starts at byte 56. It is 40 bytes long, a 24-byte header and a 10-byte
    // value rounded up to 8, so the end marker goes at 56 + 40 = 96.
    r[20] = 56;
    r[24] = 0x00;
    r[25] = 0x01;  // 256 bytes in use
    uint8_t* a = r.data() + 56;
    a[0] = 0x80;
    a[4] = 40;
    a[16] = 10;
    a[20] = 24;
    for (int i = 0; i < 10; ++i) a[24 + i] = uint8_t('0' + i);
    std::memset(r.data() + 96, 0xFF, 4);
    return r;
}

TEST(VolumeApi, ResidentValueRange) {
    // Never opened on an image: a resident value lies in the record itself, so no volume is read.
    CNtfs v;
    const auto r = record_with_value();
    uint8_t buf[100];
    int32_t size = 100;
    // The value is ten bytes, so from offset 4 just 6 of the 100 asked for are there, and size is
    // cut to that.
    ASSERT_TRUE(read_attribute_range(v, r.data(), 0x80, 4, 100, buf, &size, nullptr, false));
    EXPECT_EQ(size, 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 6), "456789");
    size = 100;
    // Offset 12 is past the value's end. The call still succeeds, and buf[0], which held '4', is
    // now 0, so callers can't tell this case by the return value or size.
    ASSERT_TRUE(read_attribute_range(v, r.data(), 0x80, 12, 100, buf, &size, nullptr, false));
    EXPECT_EQ(size, 100);  // nothing copied, size unchanged
    EXPECT_EQ(buf[0], 0);
    uint8_t all[4];
    const uint8_t* cursor = nullptr;
    // A buffer shorter than the value gets its first bytes, and cursor is left at the attribute's
    // header, not at its value.
    ASSERT_TRUE(read_attribute_value(v, r.data(), 0x80, all, 4, &cursor, false));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(all), 4), "0123");
    EXPECT_EQ(cursor, r.data() + 56);
    // The record holds no attribute of type 0x30, which is reported as a failure.
    EXPECT_FALSE(read_attribute_value(v, r.data(), 0x30, all, 4, nullptr, false));
}

}  // namespace
