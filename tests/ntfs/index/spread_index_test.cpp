// A folder whose $I30 index is spread over records, as big folders are on
// busy volumes: the index of the directory volume's folder "many" (record
// 64, 22 index blocks) laid out again in made records, its allocation split
// into two extents (the second, from VCN 11, in an extension record beside
// the bitmap). Read whole, it names every child the folder's own index
// names; an extension record that is not the folder's loses the blocks of
// its extent, and says so.
#include <gtest/gtest.h>

#include <vector>

#include "ntfs/dirs_volume.h"
#include "ntfs/format/cursors.h"
#include "ntfs/index/dir_children.h"
#include "ntfs/spread_records.h"
#include "ntfs/volume/attribute_extents.h"

namespace {

constexpr uint64_t k_folder = 64;
constexpr uint16_t k_seq = 5;

struct SpreadIndex : dirs_volume_test {
    std::vector<uint8_t> root_value, bitmap_value;
    uint64_t first_lcn = 0, blocks = 0;

    void SetUp() override
    {
        dirs_volume_test::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(volume->m_cluster_size, 4096);
        std::vector<uint8_t> record(volume->get_mft_record_size());
        uint8_t* b = record.data();
        uint32_t length = uint32_t(record.size());
        ASSERT_TRUE(volume->read_file_record(k_folder, &b, nullptr, &length, false));
        auto cursor = attribute_cursor::of_record(byte_view(record.data(), length));
        attribute_view a;
        byte_view value;
        while (cursor.next(a)) {
            if (a.type() == 0x90 && a.value(value)) root_value.assign(value.data(), value.data() + value.size());
            if (a.type() == 0xB0 && a.value(value)) bitmap_value.assign(value.data(), value.data() + value.size());
            if (a.type() == 0xA0) {
                std::vector<LCN_RUN_EX> runs;
                uint64_t end = 0;
                ASSERT_TRUE(append_attribute_runs(a, runs, end));
                ASSERT_EQ(runs.size(), 1u);  // one run: split below into two extents
                first_lcn = runs[0].lcn;
                blocks = runs[0].count;
            }
        }
        ASSERT_FALSE(root_value.empty());
        ASSERT_FALSE(bitmap_value.empty());
        ASSERT_EQ(blocks, 22u);
    }

    // The folder laid out again; its extension record names `extension_base`
    // as its base (the folder itself when 0).
    uint64_t spread_folder(uint64_t extension_base = 0)
    {
        spread::mft_image mft;
        EXPECT_TRUE(mft.load(*volume));
        const uint64_t base = mft.next_number(), extension = base + 1;
        const uint64_t half = blocks / 2;
        const std::u16string i30 = u"$I30";
        const std::vector<spread::list_entry> entries = {
            {0x10, u"", 0, base, k_seq, 0},    {0x30, u"", 0, base, k_seq, 2},
            {0x90, i30, 0, base, k_seq, 3},    {0xA0, i30, 0, base, k_seq, 4},
            {0xA0, i30, half, extension, k_seq, 0}, {0xB0, i30, 0, extension, k_seq, 1},
        };
        recb::record r(uint32_t(base), 3, 0, mft.record_size);
        r.resident(0x10, 0, u"", recb::std_info_value(1, 2, 3, 4));
        r.resident(0x20, 1, u"", spread::list_value(entries));
        r.resident(0x30, 2, u"", recb::fn_value((uint64_t(5) << 48) | 5, u"spread", 1));
        r.resident(0x90, 3, i30, root_value);
        r.non_resident(0xA0, 4, i30, spread::pairs({{half, first_lcn}}), 0, half - 1, blocks * 4096, blocks * 4096);
        mft.put(base, r);
        const uint64_t owner = extension_base ? extension_base : base;
        recb::record x(uint32_t(extension), 1, (uint64_t(k_seq) << 48) | owner, mft.record_size);
        x.non_resident(0xA0, 0, i30, spread::pairs({{blocks - half, first_lcn + half}}), half, blocks - 1, 0, 0);
        x.resident(0xB0, 1, i30, bitmap_value);
        mft.put(extension, x);
        EXPECT_TRUE(volume->set_mft_image(mft.bytes));
        return base;
    }
};

std::vector<uint64_t> records_of(const directory_children& got)
{
    std::vector<uint64_t> out;
    for (const mft_inode_t& c : got.children) out.push_back(c.record());
    return out;
}

TEST_F(SpreadIndex, EveryExtentOfTheIndexIsReadAndNothingIsSaid)
{
    const directory_children own = read_children(volume.get(), k_folder, false);
    ASSERT_TRUE(own.read);
    const uint64_t folder = spread_folder();
    const directory_children got = read_children(volume.get(), folder, false);
    ASSERT_TRUE(got.read);
    // Every child of the folder's 22 blocks, the 11 of the second extent too.
    EXPECT_EQ(records_of(got), records_of(own));
    EXPECT_GT(got.children.size(), 100u);
    EXPECT_EQ(got.faults.nodes, 0u);
    EXPECT_EQ(got.faults.entries, 0u);
    EXPECT_EQ(got.faults.unread, 0u);
    EXPECT_FALSE(got.faults.no_root);
    std::set<uint64_t> children;
    EXPECT_TRUE(get_children(volume.get(), folder, children, false));
    EXPECT_EQ(children.size(), records_of(own).size());
    EXPECT_EQ(volume->m_indexes_not_whole.count(folder), 0u);

    // The entries reader, live and slack, reads every block as well.
    live_entries own_live, live;
    slack_entries own_slack, slack;
    ASSERT_TRUE(get_index_entries(volume.get(), own_live, own_slack, k_folder, 0, false));
    ASSERT_TRUE(get_index_entries(volume.get(), live, slack, folder, 0, false));
    EXPECT_EQ(live.size(), own_live.size());
}

TEST_F(SpreadIndex, AnExtensionOfAnotherFileLosesItsBlocksAndSaysSo)
{
    const directory_children own = read_children(volume.get(), k_folder, false);
    const uint64_t folder = spread_folder(7);
    const directory_children got = read_children(volume.get(), folder, false);
    ASSERT_TRUE(got.read);
    EXPECT_LT(got.children.size(), own.children.size());
    // Its bitmap lost with it, every block of the missing extent is said.
    EXPECT_EQ(got.faults.unread, blocks - blocks / 2);
    EXPECT_EQ(got.faults.nodes, 1u);
    std::set<uint64_t> children;
    get_children(volume.get(), folder, children, false);
    EXPECT_EQ(volume->m_indexes_not_whole.count(folder), 1u);
}

}  // namespace
