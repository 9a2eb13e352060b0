// Path lookups through folders that outgrew their records (the big-folder
// volume of scripts/make_vok_big_folder_images.sh): the recycle folder's
// index continues in other records and its own $FILE_NAME lies in an
// extension record; Data's root and bitmap do. Children are found in every
// index block, and a folder is found by the name its extension record holds.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ntfs/index/name_lookups.h"
#include "ntfs/ntfs_images.h"
#include "ntfs/volume/ntfs_volume.h"
#include "support/test_support.h"

namespace {

struct SpreadNames : ::testing::Test {
    vok_test::temp_dir dir;
    std::unique_ptr<CNtfs> volume;

    void SetUp() override
    {
        std::string why;
        const std::string image = ntfs_test::unpack_image_in(dir, "vok_big_folders", "folders", 0, &why);
        if (image.empty()) VOK_SKIP() << why;
        volume.reset(new CNtfs(image, uint64_t(0), false, false, ntfs_source_path));
        uint64_t position = 0;
        ASSERT_TRUE(volume->validate(&position));
    }
};

TEST_F(SpreadNames, NamesInExtensionRecordsAndEntriesInEveryBlockAreFound)
{
    uint64_t bin = 0, folder = 0, last = 0;
    ASSERT_TRUE(lookup_child_by_name(volume.get(), 5, std::string("$Recycle.Bin"), bin));
    EXPECT_EQ(bin, 64u);
    // Its $FILE_NAME is in an extension record (istat: 48-0 in record 7008).
    ASSERT_TRUE(lookup_child_by_name(volume.get(), bin, std::string("s-1-5-21-3333-1001"), folder));
    EXPECT_EQ(folder, 65u);
    // The last pair, named in a block past VCN 0's extent.
    uint8_t header[42] = {};
    ASSERT_TRUE(resolve_path_components(volume.get(), 5, std::string("\\$Recycle.Bin\\S-1-5-21-3333-1001\\$RB02999.txt"),
                                        last, header));
    EXPECT_NE(last, 0u);
    uint64_t data_file = 0;
    ASSERT_TRUE(resolve_path_components(
        volume.get(), 5,
        std::string("\\Data\\a document kept with a rather long name so that the folder index grows, number 02999.txt"),
        data_file, header));
    EXPECT_EQ(data_file, 9071u);
    EXPECT_TRUE(volume->m_indexes_not_whole.empty());
}

}  // namespace
