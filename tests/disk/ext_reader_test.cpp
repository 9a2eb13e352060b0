/*
 * Checks how an ext inode is turned into a list of placed and sparse block ranges, through both
 * block maps and extent trees. The first tests build superblocks, inodes and index blocks byte by
 * byte, store the index blocks in a small device file and compare the whole range list, in which
 * neighbouring holes must be merged. The last test walks the files of ready-made volumes and
 * compares ranges and contents with what the Sleuth Kit and debugfs report.
 */
#include "disk/ext_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "disk/raw_disk_io.h"
#include "fs_images.h"
#include "support/test_support.h"

namespace {

using R = _simple_cluster_range;
R placed(uint64_t s, uint64_t c) { return {s, c}; }
// A hole carries its flag inside the count and has start 0. Ranges are compared field by field, so
// a hole with any other start would not match.
R hole(uint64_t c) { return {0, c | k_range_sparse}; }

// The block size fixes the numbers used below: an indirect block holds 1024 / 4 = 256 pointers,
// and an extent node holds (1024 - 12) / 12 = 84 entries.
constexpr uint32_t B = 1024;

// The bytes are copied in host order, which matches the little-endian disk format only on a
// little-endian host. memcpy also allows unaligned offsets.
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

std::vector<uint8_t> superblock(uint32_t log_block = 0) {
    std::vector<uint8_t> sb(1024, 0);
    // The block size is stored as a shift of 1024: 0 gives 1024 bytes and 6 gives 65536.
    put32(&sb[24], log_block);
    put16(&sb[56], 0xEF53);
    put16(&sb[88], 256);
    return sb;
}

// A regular file's inode of `size` bytes, changed at unix second 1000.
std::vector<uint8_t> inode(uint64_t size) {
    std::vector<uint8_t> in(256, 0);
    // The mode is a regular file with permissions 0644. The reader also wants a nonzero change
    // time and link count, so all three are filled in here.
    put16(&in[0], 0x81A4);
    put32(&in[4], uint32_t(size));
    put32(&in[12], 1000);
    put16(&in[26], 1);
    // The size is split: the low 32 bits are at byte 4 and the high 32 bits at byte 108.
    put32(&in[108], uint32_t(size >> 32));
    return in;
}

// Slots 0 to 11 point at data; 12, 13 and 14 point at single, double and triple indirect blocks.
// An extent tree root occupies the same bytes from 40 on, so a test uses one form or the other.
void block_pointer(std::vector<uint8_t>& in, int slot, uint32_t block) { put32(&in[40 + 4 * slot], block); }

// An extent node header at p.
void extent_header(uint8_t* p, uint16_t entries, uint16_t max, uint16_t depth) {
    put16(p, 0xF30A);
    put16(p + 2, entries);
    put16(p + 4, max);
    put16(p + 6, depth);
}
void leaf_entry(uint8_t* node, int k, uint32_t logical, uint16_t length, uint64_t physical) {
    // Entries of 12 bytes follow a header of 12 bytes, so entry k begins at 12 + 12 * k.
    uint8_t* e = node + 12 + 12 * k;
    put32(e, logical);
    put16(e + 4, length);
    // The physical block has 48 bits. A leaf entry stores the high 16 bits before the low 32,
    // while an index entry stores them after.
    put16(e + 6, uint16_t(physical >> 32));
    put32(e + 8, uint32_t(physical));
}
void index_entry(uint8_t* node, int k, uint32_t logical, uint64_t child) {
    uint8_t* e = node + 12 + 12 * k;
    put32(e, logical);
    put32(e + 4, uint32_t(child));
    put16(e + 8, uint16_t(child >> 32));
}

// A device of 300 blocks whose block n is given by `blocks`.
struct device {
    explicit device(const std::map<uint32_t, std::vector<uint8_t>>& blocks) {
        std::vector<uint8_t> img(300 * B, 0);
        // Blocks not listed stay zero and longer contents are cut to one block. The number n must
        // be below 300, as the copy does not check it.
        for (const auto& [n, b] : blocks) std::memcpy(&img[n * B], b.data(), std::min<size_t>(b.size(), B));
        path = dir.write("ext.img", img);
        dev = std::make_unique<RAW_DISK_IO>(path);
    }
    // The folder is declared before the open device, so the device is destroyed first and its file
    // is closed before the folder goes.
    vok_test::temp_dir dir;
    std::string path;
    std::unique_ptr<RAW_DISK_IO> dev;
};

// Slots after the given values stay zero, which the block map reads as holes.
std::vector<uint8_t> pointers(std::initializer_list<uint32_t> v) {
    std::vector<uint8_t> b(B, 0);
    int i = 0;
    for (uint32_t x : v) put32(&b[4 * i++], x);
    return b;
}

TEST(ExtBlockMap, DirectAndIndirectBlocksWithHoles) {
    auto sb = superblock();
    // The volume starts 16 blocks (0x4000 bytes) into the device.
    device d({{16 + 50, pointers({200, 0})}});
    // The file has 14 blocks: twelve direct ones, then two slots of the indirect block. Slot 0
    // names block 200 and slot 1 is zero, hence the closing hole. Pointers count from the volume
    // start, so pointer 50 is found at device block 66.
    auto in = inode(14 * B);
    for (int i = 0; i < 12; ++i) block_pointer(in, i, 100 + i);
    block_pointer(in, 12, 50);
    cluster_range_list l;
    ASSERT_TRUE(ext_inode_to_ranges(in.data(), l, d.dev.get(), 0x4000, sb.data()));
    EXPECT_EQ(l.ranges, (std::vector<R>{placed(100, 12), placed(200, 1), hole(1)}));
    EXPECT_EQ(l.cluster_size, B);
    EXPECT_EQ(l.base, 0x4000u);

    // Zero pointers in the middle: holes of the blocks they cover.
    auto gaps = inode(526 * B);
    // 526 blocks are 12 + 256 + 256 + 2. Slot 12 is zero and hides 256 blocks, and the first
    // pointer in block 51 is zero and hides another 256. The last two blocks come from block 52,
    // which names 9 and then nothing.
    block_pointer(gaps, 0, 7);
    block_pointer(gaps, 13, 51);  // double indirect
    device d2({{51, pointers({0, 52})}, {52, pointers({9})}});
    ASSERT_TRUE(ext_inode_to_ranges(gaps.data(), l, d2.dev.get(), 0, sb.data()));
    // 11 direct, 256 single-indirect and 256 double-indirect holes, then 9, then one more hole.
    EXPECT_EQ(l.ranges, (std::vector<R>{placed(7, 1), hole(11 + 256 + 256), placed(9, 1), hole(1)}));
}

TEST(ExtBlockMap, TripleIndirectIsFollowedAndRepeatsAreNot) {
    auto sb = superblock();
    // The terms are the direct, single and double indirect areas, then one full block of pointers
    // below the triple level, then 10 blocks more. Those last 10 fall under the repeated pointer
    // to 61 and so become part of the final hole, after the 254 empty slots of block 62.
    uint64_t blocks = 12 + 256 + 256 * 256 + 256 + 10;
    auto in = inode(blocks * B);
    block_pointer(in, 0, 5);
    block_pointer(in, 14, 60);
    // 60 -> 61 -> 62 -> data 70, 71; 61 names itself again: not followed twice.
    device d({{60, pointers({61})}, {61, pointers({62, 61})}, {62, pointers({70, 71})}});
    cluster_range_list l;
    ASSERT_TRUE(ext_inode_to_ranges(in.data(), l, d.dev.get(), 0, sb.data()));
    EXPECT_EQ(l.ranges, (std::vector<R>{placed(5, 1), hole(11 + 256 + 256 * 256), placed(70, 2), hole(254 + 10)}));
}

TEST(ExtBlockMap, FailedIndirectReadEndsTheWalk) {
    auto sb = superblock();
    device d({});
    auto in = inode(20 * B);
    block_pointer(in, 0, 5);
    block_pointer(in, 12, 5000);  // past the device
    cluster_range_list l;
    testing::internal::CaptureStderr();
    // The failed read is reported at 5000 * 1024 = 0x4e2000, yet the call succeeds. The list stops
    // after the 12 direct blocks and is not padded to the 20 blocks of the file.
    EXPECT_TRUE(ext_inode_to_ranges(in.data(), l, d.dev.get(), 0, sb.data()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "prob reading disk at offset 0x004e2000\n");
    EXPECT_EQ(l.ranges, (std::vector<R>{placed(5, 1), hole(11)}));
}

TEST(ExtInode, NotQualifying) {
    auto sb = superblock();
    device d({});
    auto good = inode(B);
    // A block map whose first pointer is zero is refused, as a case below shows, so the block-map
    // tests set slot 0 even when they are about holes.
    block_pointer(good, 0, 5);
    // The list is filled beforehand so that the first refusal shows old ranges being cleared.
    cluster_range_list l(0, 4096, 512);
    l.append(1, 1);
    struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&, std::vector<uint8_t>&)> change;
    } cases[] = {
        {"ctime 0", [](auto& in, auto&) { put32(&in[12], 0); }},
        {"no links", [](auto& in, auto&) { put16(&in[26], 0); }},
        {"mode 0", [](auto& in, auto&) { put16(&in[0], 0); }},
        {"a symlink", [](auto& in, auto&) { put16(&in[0], 0xA1FF); }},
        {"no first block", [](auto& in, auto&) { put32(&in[40], 0); }},
        {"bad magic", [](auto&, auto& s) { put16(&s[56], 0xEF54); }},
        {"block size 128 KiB", [](auto&, auto& s) { put32(&s[24], 7); }},
    };
    // Each case changes fresh copies of a valid inode and superblock, so a refusal can only come
    // from that one change.
    for (const auto& c : cases) {
        auto in = good;
        auto s = sb;
        c.change(in, s);
        EXPECT_FALSE(ext_inode_to_ranges(in.data(), l, d.dev.get(), 0, s.data())) << c.what;
        EXPECT_TRUE(l.ranges.empty()) << c.what;
    }
    EXPECT_FALSE(ext_inode_to_ranges(good.data(), l, d.dev.get(), 0, nullptr));
    auto dir = good;
    // A directory is accepted like a regular file, unlike the symlink among the cases.
    put16(&dir[0], 0x41ED);
    EXPECT_TRUE(ext_inode_to_ranges(dir.data(), l, d.dev.get(), 0, sb.data()));
    auto big = sb;
    // A shift of 6 is the largest accepted: 1024 << 6 is 65536, and the shift of 7 in the cases
    // above is refused.
    put32(&big[24], 6);
    EXPECT_EQ(ext_block_size(big.data()), 65536u);
}

TEST(ExtExtents, LeavesSitAtTheirLogicalBlocks) {
    auto sb = superblock();
    device d({});
    auto in = inode(12 * B);
    extent_header(&in[40], 3, 4, 0);
    leaf_entry(&in[40], 0, 0, 2, 500);
    // A stored length above 32768 marks an unwritten extent, and the real length is the rest, here
    // 3. Blocks 5 to 7 therefore join the gaps at 2 to 4 and at 8 into one hole of 7.
    leaf_entry(&in[40], 1, 5, 32768 + 3, 700);  // unwritten: reads as zeros
    // The physical block needs more than 32 bits, so losing the high half would show up as 0x600.
    leaf_entry(&in[40], 2, 9, 1, 0x100000600ull);
    cluster_range_list l;
    ASSERT_TRUE(ext_inode_to_ranges(in.data(), l, d.dev.get(), 0, sb.data()));
    EXPECT_EQ(l.ranges, (std::vector<R>{placed(500, 2), hole(3 + 3 + 1), placed(0x100000600ull, 1), hole(2)}));
    EXPECT_EQ(l.total_clusters(), 12u);
    EXPECT_EQ(l.not_backed, 0);
}

TEST(ExtExtents, TreeOfDepthTwoAndDamagedChildren) {
    auto sb = superblock();
    std::vector<uint8_t> idx(B, 0), leaf_a(B, 0), leaf_b(B, 0), self(B, 0), wrong_depth(B, 0);
    extent_header(idx.data(), 2, 84, 1);
    index_entry(idx.data(), 0, 0, 21);
    // The index entry claims blocks from 4 on, but its leaf starts at 6. Blocks 4 and 5 must come
    // out as a hole.
    index_entry(idx.data(), 1, 4, 22);
    extent_header(leaf_a.data(), 1, 84, 0);
    leaf_entry(leaf_a.data(), 0, 0, 4, 100);
    extent_header(leaf_b.data(), 1, 84, 0);
    leaf_entry(leaf_b.data(), 0, 6, 2, 200);
    // A child that names itself, and one a level too deep.
    extent_header(self.data(), 1, 84, 1);
    index_entry(self.data(), 0, 10, 23);
    extent_header(wrong_depth.data(), 1, 84, 0);
    leaf_entry(wrong_depth.data(), 0, 10, 1, 999);
    device d({{20, idx}, {21, leaf_a}, {22, leaf_b}, {23, self}, {24, wrong_depth}});

    auto in = inode(8 * B);
    // The root has depth 2, block 20 has depth 1 and the leaves have depth 0: the depth falls by
    // one at each step down.
    extent_header(&in[40], 1, 4, 2);
    index_entry(&in[40], 0, 0, 20);
    cluster_range_list l;
    ASSERT_TRUE(ext_inode_to_ranges(in.data(), l, d.dev.get(), 0, sb.data()));
    EXPECT_EQ(l.ranges, (std::vector<R>{placed(100, 4), hole(2), placed(200, 2)}));

    auto loop = inode(8 * B);
    extent_header(&loop[40], 2, 4, 2);
    index_entry(&loop[40], 0, 0, 23);
    // A child of a depth 2 root should have depth 1. Block 24 says 0, so its extent at block 999
    // must not appear, and with block 23 leading only to itself the whole file reads as a hole.
    index_entry(&loop[40], 1, 0, 24);  // depth 0 below depth 2
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ext_inode_to_ranges(loop.data(), l, d.dev.get(), 0, sb.data()));
    // The time limit catches a walk that keeps going round the loop.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(l.ranges, (std::vector<R>{hole(8)}));

    // A child that names its parent.
    std::vector<uint8_t> upper(B, 0), lower(B, 0);
    extent_header(upper.data(), 1, 84, 2);
    index_entry(upper.data(), 0, 0, 32);
    extent_header(lower.data(), 1, 84, 1);
    // Block 31 has depth 2 but is named here by a node of depth 1, whose children should be
    // leaves. The walk must end there instead of returning to the top.
    index_entry(lower.data(), 0, 0, 31);
    device back({{31, upper}, {32, lower}});
    auto up = inode(4 * B);
    extent_header(&up[40], 1, 4, 3);
    index_entry(&up[40], 0, 0, 31);
    ASSERT_TRUE(ext_inode_to_ranges(up.data(), l, back.dev.get(), 0, sb.data()));
    EXPECT_EQ(l.ranges, (std::vector<R>{hole(4)}));

    // A child block beyond the device.
    auto far = inode(8 * B);
    extent_header(&far[40], 1, 4, 1);
    index_entry(&far[40], 0, 0, 100000);
    testing::internal::CaptureStderr();
    // Here too a failed read does not fail the call; only the message tells, with the offset
    // 100000 * 1024 = 0x61a8000.
    ASSERT_TRUE(ext_inode_to_ranges(far.data(), l, d.dev.get(), 0, sb.data()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "prob reading blk at offset 0x061a8000\n");
}

TEST(ExtInode, HugeSizesAnswerQuickly) {
    auto sb = superblock();
    device d({{50, pointers({})}});
    auto start = std::chrono::steady_clock::now();
    // 2^60 bytes are 2^50 blocks, so holes have to be added as whole ranges; stepping block by
    // block would not finish.
    auto map = inode(1ull << 60);
    block_pointer(map, 0, 100);
    block_pointer(map, 12, 50);  // an indirect block of zeros
    cluster_range_list l;
    ASSERT_TRUE(ext_inode_to_ranges(map.data(), l, d.dev.get(), 0, sb.data()));
    // A block map cannot address more than this many blocks, so its list ends here and not at the
    // file size. The extent list further down does run to the full 2^50 blocks.
    uint64_t covered = 12 + 256 + 256 * 256 + 256ull * 256 * 256;
    EXPECT_EQ(l.ranges, (std::vector<R>{placed(100, 1), hole(covered - 1)}));

    auto ext = inode(1ull << 60);
    extent_header(&ext[40], 1, 4, 0);
    leaf_entry(&ext[40], 0, 5, 1, 1000);
    ASSERT_TRUE(ext_inode_to_ranges(ext.data(), l, d.dev.get(), 0, sb.data()));
    EXPECT_EQ(l.ranges, (std::vector<R>{hole(5), placed(1000, 1), hole((1ull << 50) - 6)}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(ExtInode, RecordAndTimeText) {
    auto sb = superblock();
    // Flag 0x40 at byte 96 says that the volume uses extents, and the record passes it on as
    // extended_features.
    put32(&sb[96], 0x40);
    auto in = inode(5);
    ext_inode_record r;
    ASSERT_TRUE(load_ext_inode_record(r, sb.data(), in.data(), 256, 12));
    EXPECT_EQ(r.inode_number, 12u);
    EXPECT_EQ(r.inode_size, 256);
    EXPECT_EQ(r.block_size, B);
    EXPECT_EQ(r.extended_features, 1);
    EXPECT_EQ(0, std::memcmp(r.inode, in.data(), 256));
    put32(&sb[96], 0x8002);  // inline data only
    ASSERT_TRUE(load_ext_inode_record(r, sb.data(), in.data(), 256, 12));
    EXPECT_EQ(r.extended_features, 1);
    put32(&sb[96], 0x2);
    ASSERT_TRUE(load_ext_inode_record(r, sb.data(), in.data(), 256, 12));
    EXPECT_EQ(r.extended_features, 0);
    EXPECT_FALSE(load_ext_inode_record(r, sb.data(), in.data(), 128, 12));  // inode size 256 > 128
    EXPECT_FALSE(load_ext_inode_record(r, sb.data(), in.data(), 127, 12));
    // The buffer is large enough this time, so the refusal is due to the inode size of 512 itself.
    put16(&sb[88], 512);
    EXPECT_FALSE(load_ext_inode_record(r, sb.data(), in.data(), 1024, 12));

    // The text is in UTC, so the result does not depend on the time zone of the machine.
    EXPECT_EQ(unix_time_text(1448918127), "2015-11-30 21:15:27.000");
}

// ------------------------------------------------------------ made volumes

struct ext_volume {
    explicit ext_volume(const std::string& p) : path(p), dev(p) {
        sb.resize(1024);
        uint32_t n = 1024;
        // The superblock lies 1024 bytes into the volume whatever the block size is, so it can be
        // read before the block size is known.
        EXPECT_TRUE(dev.read_checked(sb.data(), n, 1024));
        block = ext_block_size(sb.data());
    }
    // The raw inode n, found through its group's descriptor.
    std::vector<uint8_t> inode(uint64_t n) {
        uint32_t per_group, first_data;
        uint16_t inode_size, desc_size = 32;
        std::memcpy(&per_group, &sb[40], 4);
        std::memcpy(&first_data, &sb[20], 4);
        std::memcpy(&inode_size, &sb[88], 2);
        uint32_t incompat;
        std::memcpy(&incompat, &sb[96], 4);
        // Descriptors have 32 bytes unless flag 0x80 is set; then the superblock gives their size
        // at byte 254.
        if (incompat & 0x80) std::memcpy(&desc_size, &sb[254], 2);
        // Inode numbers start at 1, so 1 is subtracted before dividing. With 100 inodes per group,
        // inode 101 would be index 0 of group 1.
        uint64_t group = (n - 1) / per_group, index = (n - 1) % per_group;
        std::vector<uint8_t> desc(desc_size);
        uint32_t k = desc_size;
        // The descriptors begin in the block after the superblock. With 1 KiB blocks first_data is
        // 1, which puts them in block 2.
        dev.read_checked(desc.data(), k, uint64_t(first_data + 1) * block + group * desc_size);
        uint32_t table;
        // Only the low 32 bits of the inode table's block number are read, which is enough for
        // small volumes.
        std::memcpy(&table, &desc[8], 4);
        std::vector<uint8_t> out(inode_size);
        k = inode_size;
        dev.read_checked(out.data(), k, uint64_t(table) * block + index * inode_size);
        return out;
    }
    std::string path;
    RAW_DISK_IO dev;
    std::vector<uint8_t> sb;
    uint32_t block = 0;
};

// Physical block per logical block, 0 for a hole.
std::vector<uint64_t> block_list(const cluster_range_list& l) {
    std::vector<uint64_t> out;
    for (const auto& r : l.ranges)
        for (uint64_t i = 0; i < r.count(); ++i) out.push_back(r.sparse() ? 0 : r.start + i);
    return out;
}

TEST(ExtImages, RangesEqualDebugfsIstatAndData) {
    VOK_NEED_FS_IMAGES(dir);
    VOK_NEED_PROGRAM("istat");
    VOK_NEED_PROGRAM("debugfs");
    for (const char* name : {"ext2.img", "ext4.img"}) {
        SCOPED_TRACE(name);
        ext_volume v(dir + "/" + name);
        ASSERT_EQ(v.block, B);
        bool ext4 = std::string(name) == "ext4.img";
        std::istringstream fls(fs_images::text("fls", {"-r", "-p", v.path}));
        std::string line;
        int files = 0;
        bool saw_depth_two = false;
        while (std::getline(fls, line)) {
            // Only live regular files are compared: fls marks deleted entries with an asterisk. A
            // line has the form "r/r 12:", a tab and the path, which is what the two substr calls
            // take apart.
            if (line.rfind("r/r ", 0) != 0 || line.find('*') != std::string::npos) continue;
            std::string inode_text = line.substr(4, line.find(':') - 4);
            std::string file = "/" + line.substr(line.find('\t') + 1);
            SCOPED_TRACE(file);
            auto in = v.inode(std::stoull(inode_text));
            cluster_range_list l;
            ASSERT_TRUE(ext_inode_to_ranges(in.data(), l, &v.dev, 0, v.sb.data()));
            auto got = block_list(l);

            // TSK lists a hole as block 0; it can not read some sparse extent files.
            std::string ist = fs_images::text("istat", {v.path, inode_text});
            if (ist.find("Error reading") == std::string::npos) {
                EXPECT_EQ(got, fs_images::numbers_after(ist, "Direct Blocks:"));
            }
            if (ext4) {
                // Leaf lines of debugfs "ex": level logical - end physical - end length.
                std::map<uint64_t, uint64_t> want;
                std::istringstream ex(fs_images::text("debugfs", {"-R", "ex " + file, v.path}));
                std::string e;
                while (std::getline(ex, e)) {
                    unsigned level, depth, idx, count;
                    uint64_t lo, hi, plo, phi, len;
                    if (std::sscanf(e.c_str(), " %u/ %u %u/ %u %lu - %lu %lu - %lu %lu", &level, &depth, &idx, &count,
                                    &lo, &hi, &plo, &phi, &len) != 9 || level != depth)
                        continue;
                    if (depth == 2) saw_depth_two = true;
                    // Each leaf extent is spread over its logical blocks, so the comparison does
                    // not depend on how either side splits the ranges. Index lines were skipped
                    // above because their level is smaller than the depth.
                    for (uint64_t k = 0; k < len; ++k) want[lo + k] = plo + k;
                }
                std::map<uint64_t, uint64_t> mine;
                // Holes are dropped here because debugfs lists extents only and has no line for a
                // gap.
                for (size_t k = 0; k < got.size(); ++k)
                    if (got[k]) mine[k] = got[k];
                EXPECT_EQ(mine, want);
            }
            uint64_t size = ext_inode_size(in.data());
            std::vector<uint8_t> data;
            ASSERT_TRUE(read_cluster_range_to_buffer(l, data, &v.dev, 0, size));
            auto want = fs_images::run("icat", {v.path, inode_text});
            // When icat fails or returns a different number of bytes than the inode's size,
            // debugfs supplies the expected contents instead.
            if (!want.ok() || want.out.size() != size) want = fs_images::run("debugfs", {"-R", "cat " + file, v.path});
            EXPECT_TRUE(want == std::string(data.begin(), data.end())) << (want.ok() ? "" : want.err);
            ++files;
        }
        // Without this count, an empty or unexpected fls listing would let the loop pass with
        // nothing compared.
        EXPECT_EQ(files, 4);
        if (ext4) {
            // This makes sure that the ext4 image really exercised an extent tree with two index
            // levels.
            EXPECT_TRUE(saw_depth_two);
        }
    }
}

}  // namespace
