// A volume owned together with its record-reading context.
#include <gtest/gtest.h>

#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/context/mft_metadata.h"
#include "ntfs/context/volume_holder.h"
#include "ntfs/ntfs_images.h"
#include "ntfs/volume/ntfs_volume.h"

TEST(VolumeHolder, ContextBuiltOnceOnAValidVolume) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(img, dir, "plain", 0);
    {
        ntfs_volume_holder h;
        EXPECT_EQ(h.get_volume(), nullptr);
        EXPECT_EQ(h.get_mft_context(), nullptr);
        h.volume = new CNtfs(img, false, false, ntfs_source_path);
        ASSERT_EQ(h.get_volume(), h.volume);
        mft_entries_ctx* c = h.get_mft_context();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(h.get_mft_context(), c);
        EXPECT_EQ(c->volume, h.volume);
        EXPECT_EQ(c->owns_volume, 0);
        MFT_metadata m;
        EXPECT_TRUE(read_mft_entry(m, *c, 5, 0));
        EXPECT_TRUE(m.is_directory());
        // The destructor frees the context, then the volume, once each
        // (the sanitizers would report a second release or a leak).
    }
    ntfs_volume_holder bad;
    bad.volume = new CNtfs(dir.path() + "/missing.img", false, false, ntfs_source_path);
    EXPECT_EQ(bad.get_volume(), nullptr);
    EXPECT_EQ(bad.get_mft_context(), nullptr);
}
