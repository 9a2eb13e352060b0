// Folders that shrank, on the aged volume (scripts/make_vok_aged_images.sh):
// a recycle folder grown to 400 pairs and shrunk back to 7, one emptied and
// refilled with 2. Their index blocks that the $I30 $BITMAP marks free still
// list what the folders held: slack, never children nor live entries, never
// a fault. What is live is what the script left, by name.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "ntfs/index/dir_children.h"
#include "ntfs/ntfs_images.h"
#include "ntfs/volume/ntfs_volume.h"
#include "support/test_support.h"

namespace {

struct shrunk_folder : ::testing::Test {
    vok_test::temp_dir dir;
    std::string image;
    std::unique_ptr<CNtfs> volume;

    void SetUp() override
    {
        std::string why;
        image = ntfs_test::unpack_image_in(dir, "vok_aged", "aged", 0, &why);
        if (image.empty()) VOK_SKIP() << why;
        volume.reset(new CNtfs(image, uint64_t(0), false, false, ntfs_source_path));
        uint64_t mft = 0;
        ASSERT_TRUE(volume->validate(&mft));
    }

    uint64_t folder(const std::string& sid)
    {
        std::set<uint64_t> top, bin;
        uint64_t root_bin = 0, found = 0;
        live_entries live;
        slack_entries slack;
        get_index_entries(volume.get(), live, slack, 5, 0, false);
        for (const auto& [key, e] : live)
            if (e.name == "$Recycle.Bin") root_bin = reference_record(e.file_reference());
        get_index_entries(volume.get(), live, slack, root_bin, 0, false);
        for (const auto& [key, e] : live)
            if (e.name == sid) found = reference_record(e.file_reference());
        return found;
    }
};

// The pairs the script left: $I and $R of each name.
std::set<std::string> pairs(const char* prefix, std::initializer_list<int> numbers)
{
    std::set<std::string> out;
    for (const int n : numbers) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%05d.txt", prefix, n);
        out.insert(std::string("$I") + name);
        out.insert(std::string("$R") + name);
    }
    return out;
}

}  // namespace

TEST_F(shrunk_folder, FreedBlocksGiveSlackNeverChildren)
{
    struct row {
        const char* sid;
        std::set<std::string> live;
        const char* once_held;  // a name only a freed block still lists
    };
    const row rows[] = {
        // Every pair n % 50 == 7 stayed; A00207 was restored.
        {"S-1-5-21-4444-1001", pairs("A", {7, 57, 107, 157, 257, 307, 357}), "$IA00034.txt"},
        {"S-1-5-21-4444-1002", pairs("C", {500, 501}), "$IB00034.txt"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.sid);
        const uint64_t number = folder(r.sid);
        ASSERT_NE(number, 0u);
        live_entries live;
        slack_entries slack;
        ASSERT_TRUE(get_index_entries(volume.get(), live, slack, number, 0, true));
        std::set<std::string> names;
        std::set<uint64_t> records;
        for (const auto& [key, e] : live) {
            names.insert(e.name);
            records.insert(reference_record(e.file_reference()));
        }
        EXPECT_EQ(names, r.live);
        bool once_held = false;
        for (const auto& [parent, e] : slack) {
            EXPECT_EQ(e.allocated, 0);
            once_held = once_held || e.name == r.once_held;
        }
        EXPECT_TRUE(once_held);

        const directory_children children = read_children(volume.get(), number, false);
        EXPECT_TRUE(children.read);
        std::set<uint64_t> child_records;
        for (const mft_inode_t& c : children.children) child_records.insert(c.record());
        EXPECT_EQ(child_records, records);
        EXPECT_FALSE(children.freed.empty());
        for (const mft_inode_t& c : children.freed) EXPECT_FALSE(children.children.count(c));
        const index_faults& f = children.faults;
        EXPECT_EQ(f.nodes + f.entries + f.unread + f.repeated, 0u);
        EXPECT_FALSE(f.no_root);
        // Nothing lost: no reader says this folder's index is not whole.
        EXPECT_EQ(volume->m_indexes_not_whole.count(number), 0u);
    }
}
