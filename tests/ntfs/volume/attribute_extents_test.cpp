// One attribute read across the records an attribute list names: a stream
// of three extents (VCNs 0-7 in the base record, 8-15 and 16-23 in two
// extension records), sound and with each way the list and the records can
// disagree, judged by the runs joined and the damage said.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ntfs/ntfs_images.h"
#include "ntfs/spread_records.h"
#include "ntfs/volume/attribute_extents.h"
#include "ntfs/volume/ntfs_volume.h"
#include "ntfs/volume/volume_problems.h"
#include "support/test_support.h"

namespace {

constexpr uint16_t k_seq = 5;  // every made record's sequence number

struct layout {
    // The list's entries for the stream in list order (by extent: 0, 1, 2).
    std::vector<int> order = {0, 1, 2};
    uint64_t first_extension_base_offset = 0;  // added to its base reference's record number
    uint16_t first_extension_entry_sequence = k_seq;
    uint64_t first_extension_vcn = 8;          // the VCN its extent starts at
    bool first_extension_holds = true;         // it holds the extent at all
    bool last_extent_listed = true;
};

struct extents_case {
    const char* what;
    layout l;
    std::vector<uint64_t> run_vcns;  // of the runs joined
    attribute_extent_damage damage;
};

attribute_extent_damage damage(uint32_t gaps, uint64_t gap_clusters, uint32_t overlapping, uint32_t out_of_order,
                               uint32_t not_held, uint32_t foreign)
{
    attribute_extent_damage d;
    d.gaps = gaps;
    d.gap_clusters = gap_clusters;
    d.overlapping = overlapping;
    d.out_of_order = out_of_order;
    d.not_held = not_held;
    d.foreign = foreign;
    return d;
}

struct AttributeExtents : ::testing::Test {
    vok_test::temp_dir dir;
    std::string image;
    std::unique_ptr<CNtfs> volume;
    spread::mft_image mft;
    size_t volume_bytes = 0;

    void SetUp() override
    {
        std::string why;
        image = ntfs_test::unpack_image(dir, "plain", 0, &why);
        if (image.empty()) VOK_SKIP() << why;
        volume.reset(new CNtfs(image, uint64_t(0), false, false, ntfs_source_path));
        uint64_t position = 0;
        ASSERT_TRUE(volume->validate(&position));
        ASSERT_TRUE(mft.load(*volume));
        volume_bytes = mft.bytes.size();
    }

    // Lays the stream "s" out as `l` says; returns the base record's number.
    uint64_t lay_out(const layout& l)
    {
        const uint64_t base = mft.next_number();
        const uint64_t cluster = uint64_t(volume->m_cluster_size);
        const uint64_t extent_record[3] = {base, base + 1, base + 2};
        const uint16_t ids[3] = {3, 0, 0};
        std::vector<spread::list_entry> entries = {{0x10, u"", 0, base, k_seq, 0}};
        for (int e : l.order) {
            if (e == 2 && !l.last_extent_listed) continue;
            spread::list_entry entry{0x80, u"s", uint64_t(e) * 8, extent_record[e], k_seq, ids[e]};
            if (e == 1) {
                entry.sequence = l.first_extension_entry_sequence;
                entry.start_vcn = l.first_extension_vcn;
            }
            entries.push_back(entry);
        }
        recb::record b(uint32_t(base), 1, 0, mft.record_size);
        b.resident(0x10, 0, u"", recb::std_info_value(1, 2, 3, 4));
        b.resident(0x20, 1, u"", spread::list_value(entries));
        b.non_resident(0x80, 3, u"s", spread::pairs({{8, 100}}), 0, 7, 24 * cluster, 24 * cluster - 10);
        mft.put(base, b);
        const uint64_t base_reference = (uint64_t(k_seq) << 48) | base;
        recb::record first(uint32_t(base + 1), 1, base_reference + l.first_extension_base_offset, mft.record_size);
        if (l.first_extension_holds)
            first.non_resident(0x80, 0, u"s", spread::pairs({{8, 200}}), l.first_extension_vcn,
                               l.first_extension_vcn + 7, 0, 0);
        mft.put(base + 1, first);
        recb::record second(uint32_t(base + 2), 1, base_reference, mft.record_size);
        second.non_resident(0x80, 0, u"s", spread::pairs({{4, 300}, {4, 310}}), 16, 23, 0, 0);
        mft.put(base + 2, second);
        EXPECT_TRUE(volume->set_mft_image(mft.bytes));
        return base;
    }
};

TEST_F(AttributeExtents, RunsJoinInVcnOrderAndEachDisagreementIsSaidWithWhatItCosts)
{
    const std::vector<extents_case> cases = {
        {"sound", {}, {0, 8, 16, 20}, {}},
        {"entries out of VCN order", {.order = {0, 2, 1}}, {0, 8, 16, 20}, damage(0, 0, 0, 1, 0, 0)},
        {"an extension of another file", {.first_extension_base_offset = 1}, {0, 16, 20}, damage(1, 8, 0, 0, 0, 1)},
        {"an entry's sequence not the record's", {.first_extension_entry_sequence = k_seq + 1}, {0, 16, 20},
         damage(1, 8, 0, 0, 0, 1)},
        {"a record without the extent named", {.first_extension_holds = false}, {0, 16, 20},
         damage(1, 8, 0, 0, 1, 0)},
        // The clusters past the overlapping extent's start are no one's.
        {"an extent overlapping the one before", {.first_extension_vcn = 4}, {0, 16, 20},
         damage(1, 8, 1, 0, 0, 0)},
        {"the last extent not listed", {.last_extent_listed = false}, {0, 8}, damage(1, 8, 0, 0, 0, 0)},
    };
    const uint64_t cluster = uint64_t(volume->m_cluster_size);
    static constexpr uint8_t s_name[] = {'s', 0};
    attribute_reader reader;
    joined_attribute got;
    for (const extents_case& c : cases) {
        SCOPED_TRACE(c.what);
        mft.bytes.resize(volume_bytes);
        const uint64_t base = lay_out(c.l);
        std::vector<uint8_t> record(mft.record_size);
        uint8_t* b = record.data();
        uint32_t length = mft.record_size;
        ASSERT_TRUE(volume->read_file_record(base, &b, nullptr, &length, false));
        ASSERT_TRUE(reader.read(*volume, base, record.data(), length, 0x80, byte_view(s_name, 2), got));
        EXPECT_TRUE(got.listed);
        EXPECT_TRUE(got.non_resident);
        // Sizes from the extent at VCN 0 alone.
        EXPECT_EQ(got.allocated_size, 24 * cluster);
        EXPECT_EQ(got.data_size, 24 * cluster - 10);
        std::vector<uint64_t> vcns;
        for (const LCN_RUN_EX& r : got.runs) vcns.push_back(r.vcn);
        EXPECT_EQ(vcns, c.run_vcns);
        EXPECT_EQ(got.damage.gaps, c.damage.gaps);
        EXPECT_EQ(got.damage.gap_clusters, c.damage.gap_clusters);
        EXPECT_EQ(got.damage.overlapping, c.damage.overlapping);
        EXPECT_EQ(got.damage.out_of_order, c.damage.out_of_order);
        EXPECT_EQ(got.damage.not_held, c.damage.not_held);
        EXPECT_EQ(got.damage.foreign, c.damage.foreign);
        EXPECT_FALSE(got.damage.list_unread);
        EXPECT_FALSE(got.damage.no_first_extent);
        EXPECT_EQ(got.damage.any(), c.damage.any());
    }
}

TEST_F(AttributeExtents, ExtentsSitWhereTheListSaysAndRunsKeepTheirPlaces)
{
    const uint64_t base = lay_out({});
    std::vector<uint8_t> record(mft.record_size);
    uint8_t* b = record.data();
    uint32_t length = mft.record_size;
    ASSERT_TRUE(volume->read_file_record(base, &b, nullptr, &length, false));
    static constexpr uint8_t s_name[] = {'s', 0};
    attribute_reader reader;
    joined_attribute got;
    ASSERT_TRUE(reader.read(*volume, base, record.data(), length, 0x80, byte_view(s_name, 2), got));
    ASSERT_EQ(got.extents.size(), 3u);
    EXPECT_EQ(got.extents[1].record, base + 1);
    EXPECT_EQ(got.extents[2].record, base + 2);
    EXPECT_EQ(got.extents[2].first_vcn, 16u);
    EXPECT_EQ(got.extents[2].last_vcn, 23u);
    ASSERT_EQ(got.runs.size(), 4u);
    // Each extent's pairs count from LCN 0 again.
    EXPECT_EQ(got.runs[1].lcn, 200u);
    EXPECT_EQ(got.runs[3].lcn, 310u);
    EXPECT_EQ(got.runs[3].count, 4u);
    EXPECT_EQ(got.runs_without_gap(), 4u);
    // An attribute the list does not name, and one of no extent at all.
    static constexpr uint8_t other[] = {'t', 0};
    EXPECT_FALSE(reader.read(*volume, base, record.data(), length, 0x80, byte_view(other, 2), got));
    EXPECT_FALSE(got.damage.any());
    // The resident attribute in the base record, though listed.
    ASSERT_TRUE(reader.read(*volume, base, record.data(), length, 0x10, byte_view(), got));
    EXPECT_FALSE(got.non_resident);
    EXPECT_EQ(got.value.size(), 72u);
}

TEST(AttributeExtentsAlone, ARecordWithoutListGivesItsOwnAttribute)
{
    // No volume read: the record holds every extent itself.
    recb::record r(30, 1, 0, 1024);
    r.resident(0x10, 0, u"", recb::std_info_value(1, 2, 3, 4));
    r.non_resident(0x80, 1, u"", spread::pairs({{3, 40}, {2, 10}}), 0, 4, 5 * 4096, 5 * 4096);
    CNtfs volume;
    volume.m_cluster_size = 4096;
    attribute_reader reader;
    joined_attribute got;
    ASSERT_TRUE(reader.read(volume, 30, r.b.data(), 1024, 0x80, byte_view(), got));
    EXPECT_FALSE(got.listed);
    ASSERT_EQ(got.runs.size(), 2u);
    EXPECT_EQ(got.runs[1].lcn, 10u);
    EXPECT_EQ(got.runs[1].vcn, 3u);
    EXPECT_FALSE(got.damage.any());
    // Runs that end before the allocated size lose the rest.
    recb::record cut(31, 1, 0, 1024);
    cut.non_resident(0x80, 1, u"", spread::pairs({{3, 40}}), 0, 4, 5 * 4096, 5 * 4096);
    ASSERT_TRUE(reader.read(volume, 31, cut.b.data(), 1024, 0x80, byte_view(), got));
    EXPECT_EQ(got.damage.gaps, 1u);
    EXPECT_EQ(got.damage.gap_clusters, 2u);
}

}  // namespace

namespace {

// The $MFT's own bitmap moved into an extension record its attribute list
// names, as on a $MFT that outgrew record 0: read from there, bit for bit.
TEST_F(AttributeExtents, TheMftBitmapIsReadFromTheRecordTheListNames)
{
    std::vector<uint8_t> before;
    ASSERT_TRUE(read_mft_bitmap(*volume, 0, 64, before));
    std::vector<uint8_t> record(mft.record_size);
    uint8_t* b = record.data();
    uint32_t length = mft.record_size;
    ASSERT_TRUE(volume->read_file_record(0, &b, nullptr, &length, false));
    attribute_reader reader;
    joined_attribute bitmap;
    ASSERT_TRUE(reader.read(*volume, 0, record.data(), length, 0xB0, byte_view(), bitmap));
    ASSERT_TRUE(bitmap.non_resident);
    std::vector<std::pair<uint64_t, uint64_t>> runs;
    for (const LCN_RUN_EX& r : bitmap.runs) runs.emplace_back(r.count, r.lcn);

    const uint64_t extension = mft.next_number();
    recb::record zero(0, 1, 0, mft.record_size);
    zero.resident(0x10, 0, u"", recb::std_info_value(1, 2, 3, 4));
    zero.resident(0x20, 1, u"", spread::list_value({{0x10, u"", 0, 0, k_seq, 0}, {0xB0, u"", 0, extension, k_seq, 0}}));
    recb::record moved(uint32_t(extension), 1, uint64_t(k_seq) << 48, mft.record_size);
    const uint64_t clusters = bitmap.runs.back().vcn + bitmap.runs.back().count;
    moved.non_resident(0xB0, 0, u"", spread::pairs(runs), 0, clusters - 1, bitmap.allocated_size, bitmap.data_size);
    mft.put(0, zero);
    mft.put(extension, moved);
    ASSERT_TRUE(volume->set_mft_image(mft.bytes));
    std::vector<uint8_t> after;
    ASSERT_TRUE(read_mft_bitmap(*volume, 0, 64, after));
    EXPECT_EQ(after, before);
}

}  // namespace

namespace {

// Records whose $ATTRIBUTE_LIST is one non-resident list they share (a
// forged $MFT), whose entries for a stream alternate between two records
// that are no extensions of theirs: each record reads the list once and each
// record it names once, however many entries name them and however many of
// its attributes are asked for.
TEST_F(AttributeExtents, ASharedListOfAlternatingForeignEntriesReadsEachRecordOnce)
{
    constexpr uint64_t entries = 4000;
    const uint64_t first = mft.next_number();
    const uint64_t foreign[2] = {first + 2, first + 3};
    std::vector<spread::list_entry> items;
    for (uint64_t i = 0; i < entries; ++i) items.push_back({0x80, u"s", i, foreign[i % 2], k_seq, 0});
    const std::vector<uint8_t> list = spread::list_value(items);
    // The list's clusters: the last stretch of zeros big enough, short of
    // the volume's last cluster (the boot sector's copy).
    const uint64_t cluster = uint64_t(volume->m_cluster_size);
    const uint64_t clusters = (list.size() + cluster - 1) / cluster;
    std::string bytes = vok_test::read_file(image);
    const uint64_t total = bytes.size() / cluster;
    uint64_t at = total - 1;
    uint64_t zeros = 0;
    while (at > 0 && zeros < clusters) {
        --at;
        const bool zero = bytes.find_first_not_of('\0', at * cluster) >= (at + 1) * cluster;
        zeros = zero ? zeros + 1 : 0;
    }
    ASSERT_EQ(zeros, clusters);
    bytes.replace(at * cluster, list.size(), std::string(list.begin(), list.end()));
    vok_test::temp_dir other;
    const std::string forged = other.write("forged.img", bytes);
    CNtfs forged_volume(forged, uint64_t(0), false, false, ntfs_source_path);
    uint64_t position = 0;
    ASSERT_TRUE(forged_volume.validate(&position));
    for (uint64_t n = first; n < first + 2; ++n) {
        recb::record r(uint32_t(n), 1, 0, mft.record_size);
        r.resident(0x10, 0, u"", recb::std_info_value(1, 2, 3, 4));
        r.non_resident(0x20, 1, u"", spread::pairs({{clusters, at}}), 0, clusters - 1, clusters * cluster,
                       list.size());
        mft.put(n, r);
    }
    for (const uint64_t n : foreign) {
        // An extension record of a record elsewhere.
        recb::record r(uint32_t(n), 1, (uint64_t(k_seq) << 48) | 5, mft.record_size);
        r.non_resident(0x80, 0, u"s", spread::pairs({{1, 100}}), 0, 0, 0, 0);
        mft.put(n, r);
    }
    ASSERT_TRUE(forged_volume.set_mft_image(mft.bytes));
    static constexpr uint8_t s_name[] = {'s', 0};
    attribute_reader reader;
    joined_attribute got;
    std::vector<uint8_t> record(mft.record_size);
    for (uint64_t n = first; n < first + 2; ++n) {
        SCOPED_TRACE(n);
        const attribute_reader::read_counts before = reader.reads();
        uint8_t* b = record.data();
        uint32_t length = mft.record_size;
        ASSERT_TRUE(forged_volume.read_file_record(n, &b, nullptr, &length, false));
        EXPECT_FALSE(reader.read(forged_volume, n, record.data(), length, 0x80, byte_view(s_name, 2), got));
        EXPECT_TRUE(got.listed);
        EXPECT_FALSE(got.damage.list_unread);
        EXPECT_EQ(got.damage.foreign, entries);
        // One the list does not name: the record's own.
        ASSERT_TRUE(reader.read(forged_volume, n, record.data(), length, 0x10, byte_view(), got));
        int extensions = 0;
        reader.each_extension(forged_volume, n, record.data(), length, [&](byte_view) { ++extensions; });
        EXPECT_EQ(extensions, 0);
        EXPECT_EQ(reader.reads().lists - before.lists, 1u);
        EXPECT_EQ(reader.reads().records - before.records, 2u);
    }
}

}  // namespace
