// The reader context and the attribute collection on the self-made volume
// of tests/data/ntfs/records_volume.img.xz (scripts/make_ntfs_records_images.sh).
#include <gtest/gtest.h>

#include <algorithm>

#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/ntfs_images.h"
#include "ntfs/records/attribute_stats.h"
#include "ntfs/volume/ntfs_volume.h"
#include "util/text/uni.h"

namespace {

// Record numbers of the script's files (mkntfs and ntfs-3g give them in order).
constexpr uint64_t k_root = 5, k_docs = 64, k_hello = 67, k_download = 68, k_long_name = 70, k_many = 72,
                   k_sparse = 346, k_compressed = 347;

}  // namespace

TEST(VolumeRecords, ContextOverAVolume)
{
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(image, dir, "records_volume", 0);
    CNtfs volume(image, 0, false, false, ntfs_source_path);
    ASSERT_TRUE(volume.is_valid());
    {
        // The context borrows the volume: it takes over the record count but does not own the
        // volume. The inner scope ends the context first, so that the volume can be checked after
        // it.
        mft_entries_ctx ctx(&volume, false);
        EXPECT_EQ(ctx.attached, 1);
        EXPECT_EQ(ctx.owns_volume, 0);
        EXPECT_EQ(ctx.record_size, 1024u);
        EXPECT_EQ(ctx.record_count, volume.get_record_count());
        EXPECT_TRUE(ctx.open_source());
        // Set before the read, because the zone values are collected while the record is decoded.
        ctx.include_zone_info = 1;
        MFT_metadata m;
        ASSERT_TRUE(read_mft_entry(m, ctx, k_download, 0));
        EXPECT_EQ(m.zone_info["ZoneId"], "3");
        EXPECT_EQ(m.zone_info["HostUrl"], "https://example.invalid/x");

        // Hundreds of streams behind a non-resident attribute list.
        ASSERT_TRUE(read_mft_entry(m, ctx, k_many, 0));
        EXPECT_EQ(m.has_attribute_list, 1);
        EXPECT_EQ(m.non_resident_list, 1);
        size_t streams = 0;
        // named_stream adds 1 for a named stream and 0 otherwise, so the sum leaves out the
        // attributes that are not named streams.
        for (const auto& [k, a] : m.attributes) streams += a.named_stream;
        EXPECT_EQ(streams, 300u);
        EXPECT_GT(m.merged_records.size(), 200u);
        ASSERT_EQ(m.file_names.size(), 1u);
        // The key is built from the parent record, the name and the record itself, both numbers as
        // eight hex digits: 5 is the root and 0x48 is 72, the value of k_many.
        EXPECT_EQ(m.file_names.begin()->first, "00000005_many-streams.bin_00000048");
    }
    // The context did not own the volume: it is still usable.
    EXPECT_TRUE(volume.is_valid());
    std::vector<uint8_t> rec;
    EXPECT_TRUE(read_record_fixed_up(&volume, rec, k_root));

    // A volume that is open but not validated is not attached.
    CNtfs unopened;
    mft_entries_ctx none(&unopened, false);
    EXPECT_EQ(none.attached, 0);
    EXPECT_EQ(none.volume, nullptr);
    EXPECT_EQ(none.record_size, 1024u);
}

TEST(VolumeRecords, ContextOpensAnImage)
{
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(image, dir, "records_volume", 0);
    // Without a volume handed in, the context opens the one its path names and owns it, so
    // close_source has to release it.
    mft_entries_ctx ctx;
    ctx.image_path = uni::to_wide(image);
    ASSERT_TRUE(ctx.open_source());
    EXPECT_EQ(ctx.owns_volume, 1);
    EXPECT_EQ(ctx.source_description, ctx.image_path);
    MFT_metadata m;
    ASSERT_TRUE(read_mft_entry(m, ctx, k_long_name, 0));
    EXPECT_EQ(m.file_names.size(), 2u);
    ctx.close_source();
    EXPECT_EQ(ctx.volume, nullptr);
    // A read on a closed context fails cleanly with false; it does not open the image again by
    // itself.
    EXPECT_FALSE(read_mft_entry(m, ctx, k_long_name, 0));

    // Each kind of source reports its failure through open_source: a missing image, a drive
    // letter, which names no device here, and a chain of disk files that do not exist.
    mft_entries_ctx bad;
    bad.image_path = L"/nonexistent/image.raw";
    EXPECT_FALSE(bad.open_source());
    mft_entries_ctx letter;
    letter.partition_path = L"C:";
    EXPECT_FALSE(letter.open_source());
    mft_entries_ctx chain;
    chain.vmdk_files = {L"a.vmdk", L"b.vmdk"};
    EXPECT_FALSE(chain.open_source());
}

TEST(VolumeRecords, CollectAttributes)
{
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(image, dir, "records_volume", 0);
    CNtfs volume(image, 0, false, false, ntfs_source_path);
    ASSERT_TRUE(volume.is_valid());

    std::vector<_test_attribute_stats> items;
    ASSERT_TRUE(get_inode_attributes(volume, k_long_name, items));
    ASSERT_GE(items.size(), 5u);
    // The first item stands for the record itself: 0x110 lies above the attribute types NTFS
    // stores, which end at 0x100. The unary plus passes a copy of the field's value, since
    // EXPECT_EQ takes its arguments by reference.
    EXPECT_EQ(+items[0].head.key.type, 0x110u);
    EXPECT_EQ(+items[0].head.key.segment_reference, k_long_name);
    EXPECT_EQ(items[0].head.rec.record_flags & 0x07, 0x04);  // in use, not a directory
    // The flags are packed: the low three bits hold the state and the next four the number of
    // names. Here the low seven bits are 0x14, that is 4 plus 2 shifted left by 3.
    EXPECT_EQ((items[0].head.rec.record_flags >> 3) & 0x0F, 2);  // two names
    EXPECT_EQ(+items[1].head.key.type, 0x10u);
    std::vector<std::string> names;
    for (const auto& i : items)
        if (i.head.key.type == 0x30) names.push_back(i.file_name);
    // Sorted so that the check does not depend on the order of the names in the record. The long
    // name comes first because a space sorts before the L of the short one.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A Long File Name.document", "ALONGF~1.DOC"}));
    const auto data = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.head.key.type == 0x80; });
    ASSERT_NE(data, items.end());
    EXPECT_EQ(std::string(data->resident_value.begin(), data->resident_value.end()), "long named content\n");

    ASSERT_TRUE(get_index_attributes(volume, items, k_docs));
    ASSERT_FALSE(items.empty());
    // items still held the attributes of another file, with types such as 0x10 and 0x30. Finding
    // only index root (0x90) and index allocation (0xA0) shows that the call replaces the list and
    // does not append to it.
    for (const auto& i : items) EXPECT_TRUE(i.head.key.type == 0x90 || i.head.key.type == 0xA0);
    EXPECT_EQ(items[0].attribute_name, "$I30");

    ASSERT_TRUE(get_inode_attributes(volume, k_sparse, items));
    std::vector<_cluster_run> runs;
    ASSERT_TRUE(get_unnamed_data_cluster_runs(items, runs));
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[0].vcn, 0u);

    // Data of the decoded attributes: resident values append, non-resident
    // streams read through their runs.
    mft_entries_ctx ctx(&volume, false);
    MFT_metadata m;
    ASSERT_TRUE(read_mft_entry(m, ctx, k_hello, 0));
    for (auto& [k, a] : m.attributes)
        if (a.label == "unnamed data") {
            // 100 bytes are asked for but the file has 6, so the read stops at its end and still
            // succeeds. The second call appends 3 more, which gives 9 bytes in all.
            ASSERT_TRUE(a.add_data(&volume, 0, 100));
            ASSERT_TRUE(a.add_data(&volume, 0, 3));
            EXPECT_EQ(std::string(a.data.begin(), a.data.end()), "hello\nhel");
        }
    ASSERT_TRUE(read_mft_entry(m, ctx, k_sparse, 0));
    for (auto& [k, a] : m.attributes)
        if (a.label == "unnamed data") {
            ASSERT_TRUE(a.add_data(&volume, 0, 5));
            EXPECT_EQ(std::string(a.data.begin(), a.data.end()), "start");
            // For a non-resident stream each read replaces the data of the one before: "end"
            // stands alone here, not after "start". The range at 4096, between the two written
            // parts, reads as zeros.
            ASSERT_TRUE(a.add_data(&volume, 2 * 1024 * 1024, 3));
            EXPECT_EQ(std::string(a.data.begin(), a.data.end()), "end");
            ASSERT_TRUE(a.add_data(&volume, 4096, 4));
            EXPECT_EQ(a.data, std::vector<uint8_t>(4, 0));
            EXPECT_FALSE(a.add_data(nullptr, 0, 4));
        }
    ASSERT_TRUE(read_mft_entry(m, ctx, k_compressed, 0));
    for (auto& [k, a] : m.attributes)
        if (a.label == "unnamed data") {
            EXPECT_EQ(a.flags() & 1, 1);  // compressed
            EXPECT_EQ(a.data_size(), 19000u);
            // add_data gives the bytes as they are stored and returns true all the same, so a
            // caller has to check the compressed flag before taking them for file content.
            ASSERT_TRUE(a.add_data(&volume, 0, 16));
            // The stored units are compressed: the bytes are not the text.
            EXPECT_NE(std::string(a.data.begin(), a.data.end()), "compress me plea");
        }
    EXPECT_TRUE(read_mft_entry(m, ctx, k_root, 1));
    EXPECT_TRUE(m.is_directory());
    EXPECT_EQ(m.index_roots.count("$I30"), 1u);
}

TEST(VolumeRecords, QuietReaderLeaseIsLentAgainAndNestedLeasesGetTheirOwn)
{
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(image, dir, "records_volume", 0);
    CNtfs volume(image, 0, false, false, ntfs_source_path);
    ASSERT_TRUE(volume.is_valid());
    CNtfs unopened(std::wstring(L"/nonexistent/volume.img"), 0, false, false, ntfs_source_path);
    // The pointer outlives the lease it is taken from. It serves to recognise the same context
    // when it is lent again.
    mft_entries_ctx* kept = nullptr;
    {
        quiet_reader_lease outer(&volume);
        kept = &outer.get();
        EXPECT_EQ(kept->attached, 1);
        EXPECT_EQ(kept->volume, &volume);
        EXPECT_EQ(kept->owns_volume, 0);
        EXPECT_EQ(kept->verbose, 0);
        EXPECT_EQ(kept->record_count, volume.get_record_count());
        // A lease taken while the kept context is lent reads with its own.
        {
            quiet_reader_lease inner(&volume);
            EXPECT_NE(&inner.get(), kept);
            EXPECT_NE(&inner.record(), &outer.record());
            EXPECT_TRUE(read_mft_entry(inner.record(), inner.get(), k_hello, 0));
            EXPECT_EQ(inner.record().record_number, k_hello);
        }
        // What a lease changes is set back for the next one.
        kept->record_size_learned = 1;
        // Every field changed here has its check under the next lease, for example 4096 must be
        // 1024 again. A setting left behind would silently change how an unrelated reader decodes
        // its records.
        kept->record_size = 4096;
        kept->indx_by_key = 1;
        kept->describe_security = 0;
        kept->decode_types = 0;
        // The subscript inserts an empty entry, so the cache surely has something to lose when the
        // lease ends.
        kept->parent_cache[mft_inode_t{}];
        EXPECT_TRUE(read_mft_entry(outer.record(), *kept, k_docs, 0));
    }
    {
        // The same context comes back, but without the volume of the lease before. A read through
        // it must fail and not quietly return records of the former volume.
        quiet_reader_lease again(&unopened);
        EXPECT_EQ(&again.get(), kept);
        EXPECT_EQ(again.get().volume, nullptr);  // never attached to an unready volume
        EXPECT_EQ(again.get().attached, 0);
        EXPECT_EQ(again.get().record_size, 1024u);
        EXPECT_EQ(again.get().record_size_learned, 0);
        EXPECT_EQ(again.get().indx_by_key, 0);
        EXPECT_EQ(again.get().describe_security, 1);
        EXPECT_EQ(again.get().decode_types, k_all_attribute_types);
        EXPECT_TRUE(again.get().parent_cache.empty());
        MFT_metadata m;
        EXPECT_FALSE(read_mft_entry(m, again.get(), k_docs, 0));
    }
    // Items read through the lent context match those of a context of their own.
    std::vector<_test_attribute_stats> lent, own;
    // No lease is held at this point, so this read can borrow the kept context; the one in the
    // block below cannot.
    ASSERT_TRUE(get_inode_attributes(volume, k_many, lent));
    {
        quiet_reader_lease hold(&volume);  // the next read builds its own
        ASSERT_TRUE(get_inode_attributes(volume, k_many, own));
    }
    ASSERT_EQ(lent.size(), own.size());
    // The sizes are asserted equal first, so the same index is valid in both lists.
    for (size_t i = 0; i < lent.size(); ++i) {
        EXPECT_EQ(lent[i].attribute_name, own[i].attribute_name);
        EXPECT_EQ(lent[i].resident_value, own[i].resident_value);
        EXPECT_EQ(uint32_t(lent[i].head.key.type), uint32_t(own[i].head.key.type));
    }
    // Index items, decoded alone, are the index attributes of the whole
    // record's items, and a full read after them decodes every type again.
    std::vector<_test_attribute_stats> index, all;
    // The index read comes first on purpose: if its limit to index types stayed in the shared
    // context, the full read after it would lack the file name attribute that the last check looks
    // for.
    ASSERT_TRUE(get_index_attributes(volume, index, k_docs));
    ASSERT_TRUE(get_inode_attributes(volume, k_docs, all));
    // The filter keeps the order of the whole list, so comparing item by item also checks the
    // order of the index items. Of the cluster runs only the number is compared.
    std::vector<_test_attribute_stats> wanted;
    for (const auto& a : all)
        if (a.head.key.type == 0x90 || a.head.key.type == 0xA0) wanted.push_back(a);
    ASSERT_EQ(index.size(), wanted.size());
    ASSERT_FALSE(index.empty());
    for (size_t i = 0; i < index.size(); ++i) {
        EXPECT_EQ(uint32_t(index[i].head.key.type), uint32_t(wanted[i].head.key.type));
        EXPECT_EQ(index[i].attribute_name, wanted[i].attribute_name);
        EXPECT_EQ(index[i].resident_value, wanted[i].resident_value);
        EXPECT_EQ(index[i].runs.size(), wanted[i].runs.size());
    }
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const auto& a) { return a.head.key.type == 0x30; }));
}
