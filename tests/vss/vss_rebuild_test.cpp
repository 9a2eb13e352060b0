#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "ntfs/volume/ntfs_volume.h"
#include "support/test_support.h"
#include "vss/vss_container.h"
#include "vss_builders.h"

using namespace vss_test;

namespace {

// The 4 MiB volume of the NTFS tests, with its blocks from 0x300000 on free:
// there the tests lay live blocks and store copies of their own.
constexpr uint64_t kLive = 0x300000;   // live blocks, byte 0x10 + block number
constexpr uint64_t kStore = 0x380000;  // store copies, byte 0xA0 + number

class byte_volume {
public:
    byte_volume() {
        const std::string xz = vok_test::source_path("tests/data/ntfs/plain.img.xz");
        if (!vok_test::have_program("xz")) {
            why = "xz absent";
            return;
        }
        const auto r = vok_test::run_process("xz", {"-dc", xz});
        if (r.status != 0 || r.out.size() != 4u << 20) {
            why = "tests/data/ntfs/plain.img.xz could not be unpacked";
            return;
        }
        bytes.assign(r.out.begin(), r.out.end());
        for (uint32_t i = 0; i < 16; ++i) fill(kLive + i * 16384ull, uint8_t(0x10 + i));
        for (uint32_t i = 0; i < 16; ++i) fill(kStore + i * 16384ull, uint8_t(0xA0 + i));
    }
    void fill(uint64_t at, uint8_t v) { std::fill(bytes.begin() + at, bytes.begin() + at + 16384, v); }
    std::string write() { return path = dir.write("volume.img", bytes); }

    vok_test::temp_dir dir;
    std::vector<uint8_t> bytes;
    std::string path;
    std::string why;
};

uint64_t live(uint32_t i) { return kLive + i * 16384ull; }
uint64_t copy(uint32_t i) { return kStore + i * 16384ull; }

// A container over the volume with stores 1..n, filled by hand. Bitmap bits
// are taken as stored (set: the block was in use).
struct store_layout {
    std::vector<std::vector<uint8_t>> descriptor_blocks;
    std::vector<uint64_t> used_blocks;      // volume offsets whose bit is set
    std::vector<uint64_t> previous_blocks;  // set in the previous bitmap
};

void fill_container(vss_container& c, const std::string& path, const std::vector<store_layout>& stores) {
    c.clear();
    c.volume = new CNtfs(path, 0, false, false, ntfs_source_path);
    ASSERT_TRUE(c.volume->is_valid());
    c.image_path = path;
    for (uint32_t n = 1; n <= stores.size(); ++n) {
        vss_snap_catalog_entry e;
        e.store_index = n;
        e.volume_size = 4u << 20;
        e.has_type2 = e.has_type3 = 1;
        e.previous_bitmap_offset = 0x7000000;
        std::memset(e.store_guid, int(n), 16);
        c.snapshots[std::to_string(n)] = e;
        c.store_files[n] = 100 + n;
        vss_store_metadata& m = c.stores[n];
        m.store_index = n;
        m.keep_bitmap_bytes = 1;
        for (const auto& b : stores[n - 1].descriptor_blocks) m.add_store_block(b.data(), 16384, 0, e, true);
        auto bitmap = store_block(6, 0x1000000, 0);
        for (uint64_t o : stores[n - 1].used_blocks) bitmap[128 + o / 16384 / 8] |= uint8_t(1u << ((o / 16384) % 8));
        m.add_store_block(bitmap.data(), 16384, 0, e, true);
        auto previous = store_block(6, 0x7000000, 0);
        for (uint64_t o : stores[n - 1].previous_blocks)
            previous[128 + o / 16384 / 8] |= uint8_t(1u << ((o / 16384) % 8));
        m.add_store_block(previous.data(), 16384, 0, e, true);
    }
    c.store_count = uint32_t(stores.size());
    c.invert_store_bitmaps = 0;
}

std::vector<uint8_t> descriptors(std::initializer_list<vss_store_blk_descriptor_stub_ex> list) {
    auto b = store_block(3, 0, 0);
    uint32_t slot = 0;
    for (const auto& d : list)
        put_descriptor(b, slot++, d.block_offset, d.relative_store_offset, d.store_data_offset, d.flags,
                       d.allocation_bitmap);
    return b;
}

vss_store_blk_descriptor_stub_ex plain(uint64_t block, uint64_t data) { return {block, 0, data, 0, 0, 0, 0}; }
vss_store_blk_descriptor_stub_ex overlay(uint64_t block, uint64_t data, uint32_t mask) {
    return {block, 0, data, 2, mask, 0, 0};
}
vss_store_blk_descriptor_stub_ex forwarder(uint64_t block, uint64_t to) { return {block, to, 0x10000, 1, 0, 0, 0}; }

// The byte of each sector of a block.
std::string sectors(const std::vector<uint8_t>& b) {
    std::string s;
    for (uint32_t i = 0; i < 32; ++i) {
        char t[4];
        std::snprintf(t, sizeof t, "%02x", b[i * 512 + 7]);
        s += t;
    }
    return s;
}

std::string all(uint8_t v) { return sectors(std::vector<uint8_t>(16384, v)); }

}  // namespace

#define NEED_BYTE_VOLUME(v)                  \
    byte_volume v;                           \
    if (v.bytes.empty()) VOK_SKIP() << v.why; \
    v.write()

TEST(VssRebuild, RefusalsAndLiveVolume) {
    NEED_BYTE_VOLUME(v);
    vss_container c;
    fill_container(c, v.path, {store_layout{}});
    std::vector<uint8_t> b;
    EXPECT_FALSE(c.read_snapshot_block(b, 1, live(0) + 512));
    EXPECT_FALSE(c.read_snapshot_block(b, 2, live(0)));
    ASSERT_TRUE(c.read_snapshot_block(b, 0, live(3)));
    EXPECT_EQ(sectors(b), all(0x13));
    // Past the device: zeros, and the failed read is reported.
    EXPECT_FALSE(c.read_snapshot_block(b, 0, 8ull << 20));
    EXPECT_EQ(sectors(b), all(0));
    vss_container empty;
    EXPECT_FALSE(empty.read_snapshot_block(b, 0, 0));
    uint32_t count = 0;
    EXPECT_FALSE(empty.read_data_raw(b, count, 0, 0, true));
}

// Blocks with no descriptor: the bitmaps decide between live data and zeros.
TEST(VssRebuild, BlocksWithoutDescriptors) {
    NEED_BYTE_VOLUME(v);
    vss_container c;
    store_layout one;
    one.used_blocks = {live(0)};
    store_layout two;
    two.used_blocks = {live(0)};
    two.previous_blocks = {live(2)};
    fill_container(c, v.path, {one, two});
    std::vector<uint8_t> b;
    struct {
        uint32_t snapshot;
        uint32_t block;
        uint8_t want;
    } rows[] = {
        {1, 0, 0x10},  // bit set: live
        {1, 1, 0x00},  // bit clear: zeros
        {2, 1, 0x00},  // bit clear, no previous bit: zeros
        {2, 2, 0x12},  // bit clear, previous bitmap of store 2 marks it: live
    };
    for (const auto& r : rows) {
        EXPECT_TRUE(c.read_snapshot_block(b, r.snapshot, live(r.block)));
        EXPECT_EQ(sectors(b), all(r.want)) << r.snapshot << "/" << r.block;
    }
}

TEST(VssRebuild, CopiesAndOverlays) {
    NEED_BYTE_VOLUME(v);
    std::vector<uint8_t> b;
    const std::string a0 = all(0xA0), a1 = all(0xA1);
    {
        // Overlay of sectors 0..3 over a whole copy of the same store.
        vss_container c;
        store_layout one;
        one.used_blocks = {live(0)};
        one.descriptor_blocks = {descriptors({overlay(live(0), copy(0), 0xF), plain(live(0), copy(1))})};
        fill_container(c, v.path, {one});
        ASSERT_TRUE(c.read_snapshot_block(b, 1, live(0)));
        EXPECT_EQ(sectors(b), a0.substr(0, 8) + a1.substr(8));
    }
    {
        // The other sectors from a later store's copy.
        vss_container c;
        store_layout one, two;
        one.used_blocks = two.used_blocks = {live(0)};
        one.descriptor_blocks = {descriptors({overlay(live(0), copy(0), 0xF)})};
        two.descriptor_blocks = {descriptors({plain(live(0), copy(2))})};
        fill_container(c, v.path, {one, two});
        ASSERT_TRUE(c.read_snapshot_block(b, 1, live(0)));
        EXPECT_EQ(sectors(b), a0.substr(0, 8) + all(0xA2).substr(8));
        ASSERT_TRUE(c.read_snapshot_block(b, 2, live(0)));
        EXPECT_EQ(sectors(b), all(0xA2));
    }
    {
        // Else from the live block; two overlays on sector 5: the first in
        // the store's order wins.
        vss_container c;
        store_layout one;
        one.used_blocks = {live(0), live(1)};
        one.descriptor_blocks = {descriptors({overlay(live(0), copy(0), 0xF), overlay(live(1), copy(3), 0x20),
                                              overlay(live(1), copy(4), 0x30)})};
        fill_container(c, v.path, {one});
        ASSERT_TRUE(c.read_snapshot_block(b, 1, live(0)));
        EXPECT_EQ(sectors(b), a0.substr(0, 8) + all(0x10).substr(8));
        ASSERT_TRUE(c.read_snapshot_block(b, 1, live(1)));
        const std::string l = all(0x11);
        EXPECT_EQ(sectors(b), l.substr(0, 8) + "a4" + "a3" + l.substr(12));
    }
}

TEST(VssRebuild, ForwardersAndLoops) {
    NEED_BYTE_VOLUME(v);
    std::vector<uint8_t> b;
    {
        // A forwarder to a block the store copied reads that copy.
        vss_container c;
        store_layout one;
        one.used_blocks = {live(0), live(1)};
        one.descriptor_blocks = {descriptors({forwarder(live(0), live(1)), plain(live(1), copy(5))})};
        fill_container(c, v.path, {one});
        ASSERT_TRUE(c.read_snapshot_block(b, 1, live(0)));
        EXPECT_EQ(sectors(b), all(0xA5));
    }
    {
        // Two forwarders that lead to each other: cut, reported, time-bounded.
        vss_container c;
        store_layout one;
        one.used_blocks = {live(0), live(1)};
        one.descriptor_blocks = {descriptors({forwarder(live(0), live(1)), forwarder(live(1), live(0))})};
        fill_container(c, v.path, {one});
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(c.read_snapshot_block(b, 1, live(0)));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        vss_descriptor_set set;
        ASSERT_TRUE(c.pull_descriptors_at_vol_offset(set, live(0), 1, true, true));
        EXPECT_EQ(set.size(), 2u);
        // By store offset: the forwarder filed under live(1) leads back there.
        ASSERT_TRUE(c.pull_descriptors_at_store_offset(set, live(1), 1));
        EXPECT_EQ(set.size(), 1u);
        // A forwarder to a misaligned offset fails too.
        vss_container m;
        store_layout odd;
        odd.used_blocks = {live(0)};
        odd.descriptor_blocks = {descriptors({forwarder(live(0), live(1) + 100)})};
        fill_container(m, v.path, {odd});
        EXPECT_FALSE(m.read_snapshot_block(b, 1, live(0)));
    }
}

TEST(VssRebuild, DataRawAtAnyOffset) {
    NEED_BYTE_VOLUME(v);
    vss_container c;
    store_layout one;
    one.used_blocks = {live(0)};
    one.descriptor_blocks = {descriptors({plain(live(0), copy(6))})};
    fill_container(c, v.path, {one});
    std::vector<uint8_t> b;
    uint32_t count = 0;
    ASSERT_TRUE(c.read_data_raw(b, count, 1, live(0) + 100, true));
    EXPECT_EQ(count, 16384u - 100);
    EXPECT_EQ(b[0], 0xA6);
    // Snapshot 0 and blocks without descriptors read the live bytes there.
    ASSERT_TRUE(c.read_data_raw(b, count, 0, live(1) + 100, true));
    EXPECT_EQ(count, 16384u);
    EXPECT_EQ(b[0], 0x11);
    EXPECT_EQ(b[16384 - 100], 0x12);
    EXPECT_FALSE(c.read_data_raw(b, count, 2, live(0), true));
}

// The descriptor chain of a store on the volume.
TEST(VssRebuild, DescriptorChainOnVolume) {
    byte_volume v;
    if (v.bytes.empty()) VOK_SKIP() << v.why;
    const uint64_t first = copy(8), second = copy(9), third = copy(10);
    auto b1 = store_block(3, first, second);
    put_descriptor(b1, 0, live(0), 0, copy(0), 0, 0);
    put_descriptor(b1, 2, live(1), 0, copy(1), 0, 0);  // after a zero slot
    auto b2 = store_block(3, second, first);            // back to the first: a cycle
    put_descriptor(b2, 0, live(2), 0, copy(2), 0, 0);
    auto b3 = store_block(4, third, 0);
    std::copy(b1.begin(), b1.end(), v.bytes.begin() + first);
    std::copy(b2.begin(), b2.end(), v.bytes.begin() + second);
    std::copy(b3.begin(), b3.end(), v.bytes.begin() + third);
    v.write();
    CNtfs volume(v.path, 0, false, false, ntfs_source_path);
    ASSERT_TRUE(volume.is_valid());
    vss_snap_catalog_entry e;
    e.has_type3 = 1;
    e.store_block_list_offset = first;
    std::vector<vss_store_hdr_stub> blocks;
    std::vector<vss_store_blk_descriptor_stub_ex> list;
    store_datarun_map map;
    ASSERT_TRUE(read_store_descriptor_chain(blocks, list, map, e, 7, &volume, nullptr, false));
    EXPECT_EQ(blocks.size(), 2u);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(blocks[1].descriptor_index, 2u);
    EXPECT_EQ(map.count(live(1)), 1u);
    EXPECT_EQ(map.find(live(2))->second.store_index, 7u);
    // A second block of another type ends the chain after the first.
    auto b1b = b1;
    put64(b1b, 40, third);
    std::copy(b1b.begin(), b1b.end(), v.bytes.begin() + first);
    v.write();
    CNtfs volume2(v.path, 0, false, false, ntfs_source_path);
    ASSERT_TRUE(read_store_descriptor_chain(blocks, list, map, e, 7, &volume2, nullptr, false));
    EXPECT_EQ(blocks.size(), 1u);
    EXPECT_EQ(list.size(), 2u);
    e.has_type3 = 0;
    EXPECT_FALSE(read_store_descriptor_chain(blocks, list, map, e, 7, &volume2, nullptr, false));
    std::vector<uint8_t> id;
    EXPECT_FALSE(has_vss_volume_header(id, &volume2));
    EXPECT_EQ(id.size(), 16u);
}
