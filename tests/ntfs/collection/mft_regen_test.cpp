// $MFT regeneration through the volume and the reader context: the rebuilt
// image against the $MFT that icat reads through the runs of record 0.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ntfs/collection/mft_walks.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/context/mft_metadata.h"
#include "ntfs/fixup/record_fixup.h"
#include "ntfs/ntfs_images.h"
#include "ntfs/volume/ntfs_volume.h"
#include "support/test_support.h"
#include "util/bytes/le_read.h"
#include "util/text/uni.h"

namespace {

// The $MFT as icat reads it (record 0's $DATA through its runs); "" without icat.
std::string icat_mft(const std::string& image, uint64_t lead = 0) {
    std::vector<std::string> args;
    if (lead) args = {"-o", std::to_string(lead / 512)};
    args.push_back(image);
    args.push_back("0");
    return ntfs_test::run_tool("icat", args);
}

struct comparison {
    size_t in_use = 0;    // records in use in icat's $MFT
    size_t held = 0;      // its FILE records, free ones (the reserved 16 to 23 among them) too
    size_t equal = 0;     // of them, byte for byte in the rebuilt image
    std::vector<uint64_t> differing;
};

// With `free_too` false, the records in use alone are compared.
comparison compare_records(const std::string& mft, const std::vector<uint8_t>& image, uint32_t rs,
                           bool free_too = true) {
    comparison c;
    for (uint64_t n = 0; (n + 1) * rs <= mft.size(); ++n) {
        const auto* rec = reinterpret_cast<const uint8_t*>(mft.data()) + n * rs;
        if (std::memcmp(rec, "FILE", 4) != 0 || (!free_too && !(le::u16(rec + 22) & 1))) continue;
        ++c.held;
        if (le::u16(rec + 22) & 1) ++c.in_use;
        if ((n + 1) * rs <= image.size() && std::memcmp(rec, image.data() + n * rs, rs) == 0)
            ++c.equal;
        else
            c.differing.push_back(n);
    }
    return c;
}

// Overwrites bytes of a file in place.
void patch(const std::string& path, uint64_t at, const std::vector<uint8_t>& bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> bytes_at(const std::string& path, uint64_t at, size_t n) {
    const std::string all = vok_test::read_file(path);
    if (at + n > all.size()) return {};
    return std::vector<uint8_t>(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + n));
}

// Fixed-up records in use read through a context, by record number.
std::map<uint64_t, std::vector<uint8_t>> entries_in_use(mft_entries_ctx& ctx) {
    std::map<uint64_t, std::vector<uint8_t>> out;
    for (uint64_t n = 0; n < ctx.record_count; ++n) {
        std::vector<uint8_t> r;
        if (read_mft_record(r, nullptr, ctx, n) && r.size() >= 24 && (le::u16(r.data() + 22) & 1)) out[n] = r;
    }
    return out;
}

// The unnamed $DATA attribute of a fixed-up record: its offset, or 0.
uint32_t data_attribute(const std::vector<uint8_t>& r) {
    for (uint32_t pos = le::u16(r.data() + 20); pos + 16 <= r.size();) {
        const uint32_t type = le::u32(r.data() + pos), length = le::u32(r.data() + pos + 4);
        if (type == 0xFFFFFFFF || length < 16) break;
        if (type == 0x80 && r[pos + 9] == 0) return pos;
        pos += length;
    }
    return 0;
}

// The plain volume: 4096-byte clusters, $MFT at cluster 4 in one run,
// cluster 1000 free.
constexpr uint64_t plain_cluster = 4096;
constexpr uint64_t plain_mft = 4 * plain_cluster;
constexpr uint64_t plain_free = 1000 * plain_cluster;

// Every record the live $MFT holds, in use or free, the rebuild holds as
// icat reads it.
void expect_rebuilt_records_equal_icat(const std::string& image) {
    const std::string mft = icat_mft(image);
    ASSERT_FALSE(mft.empty());
    CNtfs volume(image, 0, false, false, ntfs_source_path);
    ASSERT_TRUE(volume.is_valid());
    std::vector<uint8_t> rebuilt;
    ASSERT_TRUE(volume.regen_mft_into(rebuilt, 0));
    const comparison c = compare_records(mft, rebuilt, volume.get_mft_record_size());
    EXPECT_GT(c.in_use, 16u);
    EXPECT_EQ(c.equal, c.held) << ::testing::PrintToString(c.differing);
}

}  // namespace

class MftRegenVolumes : public ::testing::TestWithParam<const char*> {};

TEST_P(MftRegenVolumes, RebuiltRecordsEqualTheMftReadThroughItsRuns) {
    if (!vok_test::have_program("icat")) VOK_SKIP() << "icat (sleuthkit) is not installed";
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(image, dir, GetParam(), 0);
    expect_rebuilt_records_equal_icat(image);
}

INSTANTIATE_TEST_SUITE_P(Volumes, MftRegenVolumes, ::testing::Values("plain", "c512", "c64k", "s4096", "frag"));

TEST(MftRegen, WindowsVolumeRebuiltRecordsEqualIcat) {
    if (!vok_test::have_program("icat")) VOK_SKIP() << "icat (sleuthkit) is not installed";
    VOK_NEED_RAW_IMAGE(image, "windows_volume");
    expect_rebuilt_records_equal_icat(image);
}

TEST(MftRegen, VolumeImageIsUsedOnlyWhenAsked) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(image, dir, "plain", 1 << 20);
    CNtfs volume(image, 1 << 20, false, false, ntfs_source_path);
    ASSERT_TRUE(volume.is_valid());
    const uint64_t count = volume.get_record_count();
    std::vector<uint8_t> before;
    uint64_t position = 0;
    ASSERT_TRUE(volume.read_record_vector(before, &position, 66));

    ASSERT_TRUE(volume.regen_mft(1 << 20));
    EXPECT_EQ(volume.m_in_memory, 0);  // reads stay on the volume until switched
    EXPECT_EQ(volume.get_record_count(), count);
    ASSERT_TRUE(volume.use_mft_image());
    EXPECT_EQ(volume.get_record_count(), volume.m_mft_image.size() / 1024);
    std::vector<uint8_t> after;
    ASSERT_TRUE(volume.read_record_vector(after, &position, 66));
    EXPECT_EQ(after, before);
    EXPECT_EQ(position, 66u * 1024);  // inside the image

    // Rebuilding again while the image is in use puts reads back on the volume.
    std::vector<uint8_t> twin;
    ASSERT_TRUE(volume.regen_mft_into(twin, 1 << 20));
    EXPECT_EQ(twin, volume.m_mft_image);
    ASSERT_TRUE(volume.regen_mft(1 << 20));
    EXPECT_EQ(volume.m_in_memory, 0);
    EXPECT_EQ(volume.get_record_count(), count);

    // A wrong volume offset finds no boot sector; the image is left empty.
    EXPECT_FALSE(volume.regen_mft(0));
    EXPECT_TRUE(volume.m_mft_image.empty());
    EXPECT_FALSE(volume.use_mft_image());

    CNtfs none;
    std::vector<uint8_t> image_out{1, 2, 3};
    EXPECT_FALSE(none.regen_mft_into(image_out, 0));
    EXPECT_TRUE(image_out.empty());
}

TEST(MftRegen, ContextAfterRegenerationReadsTheSameEntries) {
    vok_test::temp_dir dir;
    for (const char* name : {"plain", "frag"}) {
        NTFS_NEED_IMAGE(image, dir, name, 0);
        mft_entries_ctx plain_ctx;
        plain_ctx.volume_image_path = uni::to_wide(image);
        ASSERT_TRUE(plain_ctx.open_source()) << name;
        ASSERT_EQ(plain_ctx.volume->m_in_memory, 0);
        const auto before = entries_in_use(plain_ctx);

        mft_entries_ctx regen;
        regen.volume_image_path = uni::to_wide(image);
        regen.regen_mft = 1;
        ASSERT_TRUE(regen.open_source()) << name;
        ASSERT_EQ(regen.volume->m_in_memory, 1) << name;
        EXPECT_EQ(regen.record_count, regen.volume->m_mft_image.size() / regen.record_size);
        EXPECT_LE(regen.record_count, plain_ctx.record_count);
        EXPECT_EQ(entries_in_use(regen), before) << name;
        EXPECT_GT(before.size(), 20u);

        // Decoded the same: names, attributes, extension records merged.
        for (const auto& [n, bytes] : before) {
            MFT_metadata a, b;
            ASSERT_EQ(read_mft_entry(a, plain_ctx, n, 0), read_mft_entry(b, regen, n, 0)) << n;
            EXPECT_EQ(a.record, b.record) << n;
            EXPECT_EQ(a.attributes.size(), b.attributes.size()) << n;
            EXPECT_EQ(a.merged_records, b.merged_records) << n;
            std::vector<std::string> ka, kb;
            for (const auto& f : a.file_names) ka.push_back(f.first);
            for (const auto& f : b.file_names) kb.push_back(f.first);
            EXPECT_EQ(ka, kb) << n;
        }
    }
}

// Damaged volumes: a stale record that claims an absurd number, $MFT runs
// that point past the volume, a boot sector that claims far more sectors
// than the image holds.
TEST(MftRegen, DamagedVolumesAreRebuiltFromWhatLiesOnThem) {
    if (!vok_test::have_program("icat")) VOK_SKIP() << "icat (sleuthkit) is not installed";
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(image, dir, "plain", 0);
    const std::string mft = icat_mft(image);
    ASSERT_FALSE(mft.empty());
    std::vector<uint8_t> expected;
    {
        CNtfs sound(image, 0, false, false, ntfs_source_path);
        ASSERT_TRUE(sound.regen_mft_into(expected, 0));
    }

    // A copy of record 66 (a directory in use) in a free cluster, its number made 0x7ffffff0.
    std::vector<uint8_t> stray = bytes_at(image, plain_mft + 66 * 1024, 1024);
    ASSERT_EQ(stray.size(), 1024u);
    stray[44] = 0xF0, stray[45] = 0xFF, stray[46] = 0xFF, stray[47] = 0x7F;
    patch(image, plain_free, stray);
    {
        CNtfs volume(image, 0, false, false, ntfs_source_path);
        std::vector<uint8_t> rebuilt;
        ASSERT_TRUE(volume.regen_mft_into(rebuilt, 0));
        EXPECT_EQ(rebuilt, expected);  // the stray copy is skipped
    }

    // Record 0's $DATA run moved past the end of the volume (sector tails kept).
    std::vector<uint8_t> record0 = bytes_at(image, plain_mft, 1024);
    std::vector<uint8_t> fixed = record0;
    ASSERT_TRUE(fixup_sectors(fixed.data(), 1024, 512));
    const uint32_t data = data_attribute(fixed);
    ASSERT_NE(data, 0u);
    const uint32_t pairs = data + le::u16(fixed.data() + data + 32);
    // One pair "11 <length> 04": rewritten with a 3-byte LCN of 0x70ffff.
    ASSERT_EQ(record0[pairs], 0x11);
    ASSERT_LE(pairs + 6, data + le::u32(fixed.data() + data + 4));
    ASSERT_LT(pairs + 6, 510u);
    const std::vector<uint8_t> moved = {0x31, record0[pairs + 1], 0xFF, 0xFF, 0x70, 0x00};
    std::copy(moved.begin(), moved.end(), record0.begin() + pairs);
    patch(image, plain_mft, record0);
    {
        mft_entries_ctx refused;
        refused.volume_image_path = uni::to_wide(image);
        ASSERT_TRUE(refused.open_source());
        std::vector<uint8_t> r;
        EXPECT_FALSE(read_mft_record(r, nullptr, refused, 66));  // the runs are not followed

        mft_entries_ctx regen;
        regen.volume_image_path = uni::to_wide(image);
        regen.regen_mft = 1;
        ASSERT_TRUE(regen.open_source());
        EXPECT_EQ(regen.volume->m_in_memory, 1);
        ASSERT_TRUE(read_mft_record(r, nullptr, regen, 66));
        std::vector<uint8_t> want(mft.begin() + 66 * 1024, mft.begin() + 67 * 1024);
        ASSERT_TRUE(fixup_sectors(want.data(), 1024, 512));
        EXPECT_EQ(r, want);
        EXPECT_EQ(std::memcmp(regen.volume->m_mft_image.data(), record0.data(), 1024), 0);
    }

    // Total sectors made 2^40: the walk still ends with the image.
    std::vector<uint8_t> boot = bytes_at(image, 0, 512);
    const std::vector<uint8_t> sound_boot = boot;
    boot[40] = boot[41] = boot[42] = boot[43] = boot[44] = 0, boot[45] = 1;
    patch(image, 0, boot);
    {
        RAW_DISK_IO device(image);
        ASSERT_TRUE(device.opened);
        std::vector<uint8_t> rebuilt;
        ASSERT_TRUE(collect_volume_inodes(rebuilt, &device, 0, nullptr));
        // Free records are found through the $MFT's runs, which point past the
        // volume here: those in use are compared.
        EXPECT_EQ(compare_records(mft, rebuilt, 1024, false).differing, (std::vector<uint64_t>{0}));
    }
}

TEST(MftRegen, WrittenImageIsANewFileNeverTheEvidence) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(image, dir, "plain", 0);
    RAW_DISK_IO device(image);
    ASSERT_TRUE(device.opened);
    const std::string evidence = vok_test::read_file(image);
    const std::string link = dir.file("link.img");
    ASSERT_EQ(::symlink(image.c_str(), link.c_str()), 0);
    for (const std::string& target : {image, link}) {
        EXPECT_FALSE(write_regenerated_mft(target, &device, 0, nullptr)) << target;
        EXPECT_EQ(vok_test::read_file(image), evidence);
    }
    std::vector<uint8_t> expected;
    ASSERT_TRUE(collect_volume_inodes(expected, &device, 0, nullptr));
    const std::string out = dir.file("mft.bin");
    const mode_t old_mask = ::umask(022);
    const bool written = write_regenerated_mft(out, &device, 0, nullptr);
    ::umask(old_mask);
    ASSERT_TRUE(written);
    const std::string got = vok_test::read_file(out);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), expected);
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_FALSE(write_regenerated_mft(dir.file("no/such/folder/mft.bin"), &device, 0, nullptr));
}
