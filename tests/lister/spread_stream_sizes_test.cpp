// The lister judges the sizes of an attribute an attribute list spreads over
// records against the extents the list leads to, joined: the $MFT's $DATA of
// mft_list.img, whose second extent (damaged copies of
// scripts/damage_ntfs_image.py) is named at a VCN where it does not start or
// starts inside the first extent's range, holds only the first extent's
// clusters; the sound volume says nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ntfs/format/cursors.h"
#include "ntfs/volume/ntfs_volume.h"
#include "support/test_support.h"

namespace {

vok_test::process_result list_root(const std::string& image) {
    return vok_test::run_process(VOK_LISTER_DRIVER, {image, "0", "\\", "1", "compact"});
}

}  // namespace

TEST(spread_stream_sizes, are_judged_against_the_extents_joined) {
    vok_test::temp_dir dir;
    const auto made = vok_test::damaged_copies(dir, {"mft_list_extent_missing.img", "mft_list_extent_overlap.img"});
    if (made.status != 0) VOK_SKIP() << "the damaged copies could not be made: " << made.err;
    const std::string intact = dir.file("mft_list.img");
    const auto unpacked = vok_test::run_process(
        "/bin/sh", {"-c", "xz -dc \"$0\" > \"$1\"", vok_test::source_path("tests/data/vok_big_folders/mft_list.img.xz"),
                    intact});
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    const auto sound = list_root(intact);
    EXPECT_EQ(sound.status, 0);
    EXPECT_EQ(sound.err, "");

    // The $MFT's sizes, and the bytes of its first extent's clusters.
    CNtfs volume(intact, uint64_t(0), false, false, ntfs_source_path);
    uint64_t position = 0;
    ASSERT_TRUE(volume.validate(&position));
    std::vector<uint8_t> record(volume.get_mft_record_size());
    uint8_t* b = record.data();
    uint32_t length = uint32_t(record.size());
    ASSERT_TRUE(volume.read_file_record(0, &b, nullptr, &length, false));
    auto attributes = attribute_cursor::of_record(byte_view(record.data(), length));
    attribute_view a;
    uint64_t allocated = 0, data = 0, held = 0;
    while (attributes.next(a))
        if (a.type() == 0x80 && a.non_resident() && a.start_vcn() == 0) {
            allocated = a.allocated_size();
            data = a.data_size();
            held = (a.last_vcn() + 1) * uint64_t(volume.m_cluster_size);
        }
    ASSERT_GT(data, held);
    for (const char* copy : {"mft_list_extent_missing.img", "mft_list_extent_overlap.img"}) {
        SCOPED_TRACE(copy);
        const std::string image = dir.file(copy);
        const auto run = list_root(image);
        EXPECT_EQ(run.status, 1);
        const std::string said = "prob reading volume: " + image + ": stream $DATA of record 0: its allocated size, " +
                                 std::to_string(allocated) + ", runs past the " + std::to_string(held) +
                                 " bytes of its clusters: the rows show it as stored\n";
        EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
    }
}
