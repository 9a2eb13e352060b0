/*
 * Rebuilds the two shadow copies of the vsstest volume through vss_container and compares them
 * with the results of other tools. Whole snapshots are read block by block into an MD5 and, if a
 * reference image is given, compared with it; single files are compared by size and MD5. Further
 * tests check what opening an image or an extracted catalog file loads, and that a failed open
 * leaves no volume behind. Each test opens its own container, and the stores have to be loaded at
 * that point for the snapshot reads to work.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "frame/io/fileio.h"
#include "ntfs/collection/inode_collection.h"
#include "support/test_support.h"
#include "util/digest/digest.h"
#include "util/text/number_text.h"
#include "vss/vss_container.h"
#include "vss_image_support.h"

using namespace vss_test;

namespace {

// MD5 of the whole volume of vshadowmount's vss2 (libvshadow 20190323).
const char* const kVss2Md5 = "954000990defd14eda14d8b08c3392ae";
// Files of the snapshots as icat reads them from vshadowmount's vssN.
struct file_case {
    // Number of the store, counted from 1; 0 reads the live volume.
    uint32_t snapshot;
    uint64_t record;
    uint64_t size;
    const char* md5;
    // Expected return value of the read. Where it is false, the size is 0 and the MD5 is that of
    // empty input.
    bool exists;
};
// Record 35 is listed for both snapshots with different content, so a reader that ignored the
// snapshot number would fail on at least one row.
const file_case kFiles[] = {
    {1, 35, 1247, "8b32710e60ce9f650b8b4dcc2b3ee927", true},  // "syslog" before it was compressed
    {2, 35, 540, "69075a6252d60c09086e2f247aa07203", true},   // "syslog.gz"
    {2, 39, 22, "d54ff73404ed6041a3bd66850b061bff", true},    // "another_file"
    {2, 41, 0, "d47674ac2c7e54972b55dccb0338e717", false},  // "password.txt": no record yet
    {0, 41, 116, "39cb097008d17660abd0539891a672af", true},   // live
};

// MD5 of every rebuilt block of a snapshot, and the blocks that differ from
// a reference image when one is given (with whether ours is all zero there).
struct snapshot_digest {
    std::string md5;
    uint64_t blocks = 0;
    // This count and the next stay 0 when no reference is given, so they say something only
    // together with one.
    uint64_t differing = 0;
    uint64_t differing_ours_zero = 0;
    bool all_rebuilt = true;
};

snapshot_digest digest_snapshot(vss_container& c, uint32_t snapshot, const std::string& reference) {
    snapshot_digest r;
    const uint64_t size = c.volume_size_for_snapshot(snapshot);
    std::ifstream ref;
    if (!reference.empty()) ref.open(reference, std::ios::binary);
    authlib::MD5_CTX ctx;
    authlib::md5_init(&ctx);
    std::vector<uint8_t> block;
    std::vector<char> other(16384);
    for (uint64_t b = 0; b < size; b += 16384) {
        // The call stands left of the && so that each block is still read after an earlier
        // failure. The other way round, the first failure would stop the reads and the digest
        // would go on over stale bytes.
        r.all_rebuilt = c.read_snapshot_block(block, snapshot, b) && r.all_rebuilt;
        authlib::md5_update(&ctx, block.data(), 16384);
        ++r.blocks;
        if (ref.is_open()) {
            // The reference is read from its start without seeking, so it keeps in step with b
            // only because each pass takes exactly one block from it.
            ref.read(other.data(), 16384);
            if (std::memcmp(other.data(), block.data(), 16384) != 0) {
                ++r.differing;
                bool zero = true;
                for (uint8_t v : block) zero = zero && v == 0;
                if (zero) ++r.differing_ours_zero;
            }
        }
    }
    uint8_t d[16];
    authlib::md5_final(d, &ctx);
    bytes_to_hex(r.md5, d, 16, false);
    return r;
}

// Gathers the whole file in memory and hashes whatever was written, even if the read reports
// failure. A record that does not exist in the snapshot thus gives size 0 and the MD5 of nothing.
std::string snapshot_file_md5(vss_container& c, uint64_t record, uint32_t snapshot, uint64_t& size, bool& ok) {
    std::ostringstream out;
    ok = c.write_snapshot_file_data(out, record, snapshot);
    size = out.str().size();
    return md5_hex(out.str());
}

// A failed ASSERT leaves only this helper; the checks that follow in the calling test still run.
void expect_stores_loaded(vss_container& c) {
    ASSERT_EQ(c.snapshots.size(), 2u);
    EXPECT_EQ(c.store_count, 2u);
    ASSERT_EQ(c.stores.size(), 2u);
    EXPECT_EQ(c.store_files.at(1), 37u);
    EXPECT_EQ(c.store_files.at(2), 40u);
    // The upper 32 bits are a store number and the lower 32 bits are 0 or that number again: store
    // 2 has 0x200000000 and 0x200000002. Key 0 belongs to neither store and is there even when no
    // stores are loaded.
    for (uint64_t key : {0ull, 1ull << 32, 2ull << 32, (1ull << 32) | 1, (2ull << 32) | 2})
        EXPECT_TRUE(c.store_runs.count(key)) << std::hex << key;
    EXPECT_EQ(c.mft_positions.size(), 3u);
    // The counts above would also hold for stores that were found but came out empty, so each must
    // have descriptors and type 6 blocks.
    for (const auto& [index, store] : c.stores) {
        EXPECT_GT(store.descriptors.size(), 0u) << index;
        EXPECT_GT(store.count_type6, 0u) << index;
    }
}

}  // namespace

TEST(VssContainerImage, OpenImageLoadsBothStores) {
    VOK_NEED_RAW_IMAGE(raw, "vsstest");
    vss_container c;
    ASSERT_TRUE(c.open_image(raw, 0, true));
    expect_stores_loaded(c);
    EXPECT_EQ(c.catalog_path, "\\System Volume Information\\{3808876b-c176-4e48-b7ae-04046e6cc752}");
    EXPECT_EQ(c.catalog_loaded, 1);

    // With the last argument false the image still opens, but no store is read and only the run
    // list under key 0 remains.
    vss_container bare;
    ASSERT_TRUE(bare.open_image(raw, 0, false));
    EXPECT_TRUE(bare.stores.empty());
    EXPECT_EQ(bare.store_count, 0u);
    EXPECT_EQ(bare.store_runs.size(), 1u);
    EXPECT_TRUE(bare.store_runs.count(0));
}

TEST(VssContainerImage, VolumeWithoutCatalogLeavesNoVolume) {
    VOK_NEED_RAW_IMAGE(raw, "windows_volume");
    vss_container c;
    EXPECT_FALSE(c.open_image(raw, 0, true));
    EXPECT_EQ(c.volume, nullptr);
    // The same container is used again after a failure, so this also covers a second open on an
    // object whose first open failed.
    EXPECT_FALSE(c.open_image("/nonexistent/image.raw", 0, true));
    EXPECT_EQ(c.volume, nullptr);
}

// Catalog and store files extracted with "icat -s" give the same stores.
TEST(VssContainerImage, CatalogFileGivesSameDescriptorCounts) {
    VOK_NEED_RAW_IMAGE(raw, "vsstest");
    if (!vok_test::have_program("icat")) VOK_SKIP() << "icat absent (sleuthkit)";
    vok_test::temp_dir dir;
    // Serves twice: alone it is the catalog's file name, and behind a store GUID it completes the
    // name of that store's file.
    const std::string id = "{3808876b-c176-4e48-b7ae-04046e6cc752}";
    const std::string store1 = "{600f0b69-5bdf-11e3-9d6c-005056c00008}" + id;
    const std::string store2 = "{600f0b6d-5bdf-11e3-9d6c-005056c00008}" + id;
    for (auto [record, name] : {std::pair{38, id}, std::pair{37, store1}, std::pair{40, store2}}) {
        // With -s icat writes the slack space too, so the extracted file can be longer than its
        // recorded size.
        const std::string bytes = tool_output("icat", {"-s", raw, std::to_string(record)});
        ASSERT_FALSE(bytes.empty()) << record;
        dir.write(name, bytes);
    }
    vss_container image;
    ASSERT_TRUE(image.open_image(raw, 0, true));
    // Either file of the set may be named: given a store file, the container must find the catalog
    // beside it and still load both stores.
    for (const std::string& path : {dir.file(id), dir.file(store2)}) {
        vss_container files;
        ASSERT_TRUE(files.open_catalog_file(path, true)) << path;
        EXPECT_EQ(files.catalog_path, dir.file(id));
        EXPECT_EQ(files.store_count, 2u);
        ASSERT_EQ(files.stores.size(), 2u);
        for (const auto& [index, store] : image.stores) {
            // A missing index makes at() throw, which fails the test, so the store numbers must
            // agree as well as the counts.
            const vss_store_metadata& other = files.stores.at(index);
            EXPECT_EQ(other.descriptors.size(), store.descriptors.size()) << index;
            EXPECT_EQ(other.count_type3, store.count_type3) << index;
            EXPECT_EQ(other.count_type6, store.count_type6) << index;
            EXPECT_EQ(other.current_bitmaps.pages.size(), store.current_bitmaps.pages.size()) << index;
        }
    }
}

TEST(VssContainerImage, SnapshotTwoEqualsVshadowmount) {
    VOK_NEED_RAW_IMAGE(raw, "vsstest");
    vss_container c;
    ASSERT_TRUE(c.open_image(raw, 0, true));
    const snapshot_digest d = digest_snapshot(c, 2, "");
    // 1 GiB in blocks of 16384 bytes: 2^30 / 2^14 = 65536.
    EXPECT_EQ(d.blocks, 65536u);
    EXPECT_TRUE(d.all_rebuilt);
    EXPECT_EQ(d.md5, kVss2Md5);
}

TEST(VssContainerImage, FilesOfSnapshotsMatchIcat) {
    VOK_NEED_RAW_IMAGE(raw, "vsstest");
    std::string why;
    const std::string lead = lead_image(raw, &why);
    for (uint64_t offset : {uint64_t(0), kLead}) {
        // The plain image comes first, so its checks have already run when the copy with the lead
        // cannot be made.
        if (offset && lead.empty()) VOK_SKIP() << why;
        vss_container c;
        ASSERT_TRUE(c.open_image(offset ? lead : raw, offset, true));
        for (const file_case& f : kFiles) {
            uint64_t size = 0;
            bool ok = false;
            // This call fills size and ok, so it has to stay ahead of the two checks below.
            EXPECT_EQ(snapshot_file_md5(c, f.record, f.snapshot, size, ok), f.md5) << f.snapshot << "/" << f.record;
            EXPECT_EQ(ok, f.exists) << f.snapshot << "/" << f.record;
            EXPECT_EQ(size, f.size);
        }
        _inode_attributes entry;
        // The name is checked through the inode as well, because the same record was renamed
        // between the two snapshots.
        ASSERT_TRUE(c.read_snapshot_inode(entry, 35, 1));
        EXPECT_EQ(entry.name, "syslog");
        ASSERT_TRUE(c.read_snapshot_inode(entry, 35, 2));
        EXPECT_EQ(entry.name, "syslog.gz");
    }
}

// With FUSE here, every block of both snapshots is compared with vshadowmount.
TEST(VssContainerImageFuseMount, VerifyAgainstVshadowmount) {
    VOK_NEEDS("fuse");
    VOK_NEED_RAW_IMAGE(raw, "vsstest");
    std::string why;
    if (!have_fuse_vshadowmount(&why)) VOK_SKIP() << why;
    vshadow_mount mount(raw, 0);
    if (!mount.ok()) VOK_SKIP() << "vshadowmount could not mount: " << mount.why();
    vss_container c;
    ASSERT_TRUE(c.open_image(raw, 0, true));
    const snapshot_digest two = digest_snapshot(c, 2, mount.store(2));
    EXPECT_EQ(two.differing, 0u);
    const snapshot_digest one = digest_snapshot(c, 1, mount.store(1));
    // Blocks free in store 1's bitmap read as zeros here.
    EXPECT_EQ(one.differing, 964u);
    // Equal counts mean that our side was all zeros in each differing block. A single mismatch
    // with other data would make this count smaller, 963 against 964.
    EXPECT_EQ(one.differing_ours_zero, one.differing);
}

// The same volume behind 1 MiB, checked by verify runs against
// "vshadowmount -o 1048576": snapshot 2 with no mismatch allowed, snapshot 1
// with exactly the blocks free in store 1's bitmap reported, ours zeros there.
TEST(VssContainerImageFuseMount, VerifyBehindOneMiBAgainstVshadowmount) {
    VOK_NEEDS("fuse");
    VOK_NEED_RAW_IMAGE(raw, "vsstest");
    std::string why;
    if (!have_fuse_vshadowmount(&why)) VOK_SKIP() << why;
    const std::string lead = lead_image(raw, &why);
    if (lead.empty()) VOK_SKIP() << why;
    vshadow_mount mount(lead, kLead);
    if (!mount.ok()) VOK_SKIP() << "vshadowmount -o 1048576 could not mount: " << mount.why();
    vss_container c;
    ASSERT_TRUE(c.open_image(lead, kLead, true));
    // The verify calls below pass 1 GiB as a fixed range, so the volume must have exactly this
    // size for them to cover it whole.
    ASSERT_EQ(c.volume_size_for_snapshot(2), 1ull << 30);
    // The rebuilt data is thrown away; only the return value and the printed report matter here.
    uni::fileio sink("/dev/null", true, false);
    ASSERT_TRUE(sink.is_open());

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(c.verify_snapshot(sink, 2, 0, 1ull << 30, mount.store(2), 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Ends the capture without checking the text. GoogleTest allows one capture per stream at a
    // time, so the next one could not start otherwise.
    testing::internal::GetCapturedStderr();

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(c.verify_snapshot(sink, 1, 0, 1ull << 30, mount.store(1), 964));
    const std::string report = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    std::vector<uint64_t> offsets;
    // The search text is 11 characters long with its newline, so the eight hex digits start at at
    // + 11; 0000c000 would give 49152. Eight digits reach 4 GiB, enough for this volume, and at +
    // 1 moves the search past the current match.
    for (size_t at = report.find("\noffset: 0x"); at != std::string::npos; at = report.find("\noffset: 0x", at + 1))
        offsets.push_back(std::stoull(report.substr(at + 11, 8), nullptr, 16));
    EXPECT_EQ(offsets.size(), 964u);
    std::vector<uint8_t> block;
    for (uint64_t b : offsets) {
        // Starts as true so that a call which never sets it fails the check below.
        bool set = true;
        EXPECT_TRUE(c.is_block_set_in_snapshot(set, 1, b));
        EXPECT_FALSE(set) << std::hex << b;
        // The block is rebuilt once more here, because the report only tells that it differs and
        // not that our side is zero.
        EXPECT_TRUE(c.read_snapshot_block(block, 1, b));
        EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](uint8_t v) { return v == 0; })) << std::hex << b;
    }
}
