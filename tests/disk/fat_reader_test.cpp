/*
 * Checks how FAT16, FAT32 and exFAT cluster chains are followed, turned into ranges and read.
 * Hand-made tables cover end marks, loops, limits and refusals, and small_volume puts a tiny FAT32
 * volume in a temporary file for the functions that need a device. The image tests then read a
 * boot sector and a table, build a cluster_range_list from a first cluster and a length, and
 * compare its clusters and data with istat, icat and fsstat. Those tools print sectors, so the
 * tests convert them to cluster numbers, which start at 2.
 */
#include "disk/fat_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "disk/boot_geometry.h"
#include "disk/raw_disk_io.h"
#include "fs_images.h"
#include "support/test_support.h"
#include "util/text/uni.h"

namespace {

using chain = std::vector<uint32_t>;

// A table of `entries` entries, all free but the two reserved ones, with
// the given values set.
template <class T>
std::vector<T> table(size_t entries, std::initializer_list<std::pair<uint32_t, T>> set, T media, T end) {
    std::vector<T> t(entries, 0);
    // Entries 0 and 1 are reserved and describe no cluster, which is why the chains in these tests
    // start at 2 or above.
    t[0] = media;
    t[1] = end;
    for (auto [i, v] : set) t[i] = v;
    return t;
}
std::vector<uint32_t> fat32(size_t entries, std::initializer_list<std::pair<uint32_t, uint32_t>> set) {
    return table<uint32_t>(entries, set, 0x0FFFFFF8, 0x0FFFFFFF);
}
std::vector<uint16_t> fat16(size_t entries, std::initializer_list<std::pair<uint32_t, uint16_t>> set) {
    return table<uint16_t>(entries, set, 0xFFF8, 0xFFFF);
}
// The chain functions take the table size in bytes, not in entries.
uint32_t bytes(const std::vector<uint32_t>& t) { return uint32_t(t.size() * 4); }
uint32_t bytes(const std::vector<uint16_t>& t) { return uint32_t(t.size() * 2); }

// A FAT32 boot sector: 512-byte sectors, 1 sector a cluster, 32 reserved
// sectors, `fats` tables of 8 sectors (1024 entries), 2048 sectors in all.
std::vector<uint8_t> fat32_boot(uint8_t fats = 2) {
    std::vector<uint8_t> bs(512, 0);
    // Little-endian 0x0200. With two tables the data starts at sector 32 + 16 = 48, which leaves
    // 2000 clusters of one sector.
    bs[11] = 0x00, bs[12] = 0x02;  // 512
    bs[13] = 1;
    bs[14] = 32;
    bs[16] = fats;
    bs[26] = 1;  // heads
    uint32_t total = 2048, fat_sectors = 8;
    std::memcpy(&bs[32], &total, 4);
    std::memcpy(&bs[36], &fat_sectors, 4);
    // The root directory's first cluster.
    bs[44] = 2;
    std::memcpy(&bs[82], "FAT32   ", 8);
    bs[510] = 0x55, bs[511] = 0xAA;
    return bs;
}

// An exFAT boot sector: 512-byte sectors, 4096-byte clusters, ClusterCount `count`.
std::vector<uint8_t> exfat_boot(uint32_t count) {
    std::vector<uint8_t> bs(512, 0);
    std::memcpy(&bs[3], "EXFAT   ", 8);
    // Given in sectors: the table at 24, 8 long, and the cluster heap, where cluster 2 begins, at
    // 64.
    uint32_t fat_offset = 24, fat_length = 8, heap = 64;
    std::memcpy(&bs[80], &fat_offset, 4);
    std::memcpy(&bs[84], &fat_length, 4);
    std::memcpy(&bs[88], &heap, 4);
    std::memcpy(&bs[92], &count, 4);
    // Sizes are stored as powers of two: 1 << 9 = 512 bytes a sector and 1 << 3 = 8 sectors a
    // cluster.
    bs[108] = 9, bs[109] = 3;
    bs[510] = 0x55, bs[511] = 0xAA;
    return bs;
}

TEST(FatChains, ThirtyTwoBitWalkAndExtension) {
    auto t = fat32(256, {{5, 6}, {6, 7}, {7, 0x0FFFFFFF}});
    chain c;
    ASSERT_TRUE(fat32_cluster_chain(c, 5, t.data(), bytes(t), 0));
    EXPECT_EQ(c, (chain{5, 6, 7}));
    // The last argument asks for a number of clusters. The chain ends after three, so 8 and 9 are
    // added as the next numbers in line; with 0 the chain is taken as it is.
    ASSERT_TRUE(fat32_cluster_chain(c, 5, t.data(), bytes(t), 5));
    EXPECT_EQ(c, (chain{5, 6, 7, 8, 9}));
    // The extension never runs past the table.
    ASSERT_TRUE(fat32_cluster_chain(c, 250, t.data(), bytes(t), 1000));
    // Cluster 250 is free, so it is extended by count, and 255 is the last entry of the 256.
    EXPECT_EQ(c.back(), 255u);
    // Reserved top bits of an entry are not part of the cluster number.
    auto top = fat32(256, {{5, 0xF0000006}, {6, 0x0FFFFFF8}});
    // 0xF0000006 has its top four bits masked off and leads to cluster 6.
    ASSERT_TRUE(fat32_cluster_chain(c, 5, top.data(), bytes(top), 0));
    EXPECT_EQ(c, (chain{5, 6}));
    // Refusals: a first cluster below 2 or outside the table, a short table.
    EXPECT_FALSE(fat32_cluster_chain(c, 1, t.data(), bytes(t), 0));
    EXPECT_FALSE(fat32_cluster_chain(c, 255, t.data(), bytes(t), 0));
    // 500 bytes still hold the entries 5 to 7, yet a table this short is refused.
    EXPECT_FALSE(fat32_cluster_chain(c, 5, t.data(), 500, 0));
    EXPECT_FALSE(fat32_cluster_chain(c, 5, nullptr, bytes(t), 0));
    // A refused call leaves the list empty, not with the clusters of the call before.
    EXPECT_TRUE(c.empty());
}

TEST(FatChains, SixteenBitWalkEnds) {
    chain c;
    // Clusters above 0x1000 belong to FAT16 volumes of more than 4095 clusters.
    auto big = fat16(0x2000, {{0x1000, 0x1001}, {0x1001, 0x1800}, {0x1800, 0xFFFF}});
    ASSERT_TRUE(fat16_cluster_chain(c, 0x1000, big.data(), bytes(big), 0));
    EXPECT_EQ(c, (chain{0x1000, 0x1001, 0x1800}));
    // Each value ends the walk after cluster 3: the bad-cluster mark 0xFFF7, two end marks, a free
    // entry, and 0x3000, which lies past the table's 0x2000 entries. The walk still succeeds with
    // what it has.
    struct {
        uint16_t end;
        chain want;
    } ends[] = {{0xFFF7, {3}}, {0xFFF8, {3}}, {0xFFFF, {3}}, {0, {3}}, {0x3000, {3}}};
    for (const auto& e : ends) {
        auto t = fat16(0x2000, {{3, e.end}});
        ASSERT_TRUE(fat16_cluster_chain(c, 3, t.data(), bytes(t), 0));
        EXPECT_EQ(c, e.want) << std::hex << e.end;
    }
}

TEST(FatChains, LoopsEndAfterOnePassInEveryWalk) {
    // 5 leads to 6 and 6 back to 5, so the walks must remember the clusters taken; each cluster is
    // then listed once.
    auto t32 = fat32(1024, {{5, 6}, {6, 5}});
    auto t16 = fat16(256, {{5, 6}, {6, 5}});
    chain c;
    ASSERT_TRUE(fat32_cluster_chain(c, 5, t32.data(), bytes(t32), 0));
    EXPECT_EQ(c, (chain{5, 6}));
    ASSERT_TRUE(fat16_cluster_chain(c, 5, t16.data(), bytes(t16), 0));
    EXPECT_EQ(c, (chain{5, 6}));
    auto ex = exfat_boot(1000);
    ASSERT_TRUE(exfat_cluster_chain(ex.data(), c, 5, 0, t32.data(), bytes(t32)));
    EXPECT_EQ(c, (chain{5, 6}));

    auto bs = fat32_boot();
    cluster_range_list l;
    ASSERT_TRUE(fat32_chain_to_ranges(bs.data(), l, 5, 0, t32.data(), bytes(t32), 0));
    EXPECT_EQ(l.total_clusters(), 2u);
    // A fresh list, without the FAT32 geometry that the call above filled in.
    l = cluster_range_list();
    ASSERT_TRUE(exfat_chain_to_ranges(ex.data(), l, 5, 0, t32.data(), bytes(t32), 0));
    EXPECT_EQ(l.total_clusters(), 2u);
    // A long loop, past the short list of taken clusters.
    std::vector<uint32_t> ring(4096, 0);
    // Clusters 2 to 4000 in one ring, 3999 in all, with the last leading back to the first.
    for (uint32_t i = 2; i < 4000; ++i) ring[i] = i + 1;
    ring[4000] = 2;
    ASSERT_TRUE(fat32_cluster_chain(c, 2, ring.data(), bytes(ring), 0));
    EXPECT_EQ(c.size(), 3999u);
}

TEST(FatChains, RangesCompleteTheGeometryAndStopAtTheVolume) {
    auto bs = fat32_boot();  // data from sector 32 + 16 = 48; 2000 clusters + 2
    auto t = fat32(2100, {{10, 11}, {11, 20}, {20, 21}, {21, 0x0FFFFFFF}, {2000, 2001}, {2001, 2002}, {2002, 0x0FFFFFFF}});
    cluster_range_list l;
    // The last argument is where the volume starts on the device; it goes into the list's base.
    ASSERT_TRUE(fat32_chain_to_ranges(bs.data(), l, 10, 0, t.data(), bytes(t), 0x100000));
    EXPECT_EQ(l.cluster_size, 512u);
    // The base is where cluster 0 would lie, two clusters before the data, so a cluster's offset
    // is simply base + number * size. For cluster 10 that is 0x107000.
    EXPECT_EQ(l.base, 0x100000u + 48 * 512 - 2 * 512);
    EXPECT_EQ(l.ranges, (std::vector<_simple_cluster_range>{{10, 2}, {20, 2}}));
    EXPECT_EQ(l.cluster_offset(10), 0x100000u + 48 * 512 + 8 * 512);
    // The data length limits the clusters taken.
    ASSERT_TRUE(fat32_chain_to_ranges(bs.data(), l, 10, 513, t.data(), bytes(t), 0));
    EXPECT_EQ(l.total_clusters(), 2u);
    // Clusters past the volume's cluster count are not taken, whatever the table says.
    EXPECT_EQ(fat32_cluster_count(bs.data()), 2002u);
    ASSERT_TRUE(fat32_chain_to_ranges(bs.data(), l, 2000, 0, t.data(), bytes(t), 0));
    EXPECT_EQ(l.ranges, (std::vector<_simple_cluster_range>{{2000, 2}}));
    EXPECT_FALSE(fat32_chain_to_ranges(bs.data(), l, 1, 0, t.data(), bytes(t), 0));
    EXPECT_TRUE(l.ranges.empty());

    // exFAT: a file without a chain in the table is contiguous.
    auto ex = exfat_boot(100);
    auto et = fat32(1024, {});
    l = cluster_range_list();
    // The table is empty, so the length decides: 3.5 clusters are rounded up to four, 7 to 10.
    ASSERT_TRUE(exfat_chain_to_ranges(ex.data(), l, 7, 3 * 4096 + 2048, et.data(), bytes(et), 0));
    EXPECT_EQ(l.ranges, (std::vector<_simple_cluster_range>{{7, 4}}));
    EXPECT_EQ(l.base, 64u * 512 - 2 * 4096);
    chain c;
    ASSERT_TRUE(exfat_cluster_chain(ex.data(), c, 7, 3 * 4096 + 2048, et.data(), bytes(et)));
    EXPECT_EQ(c, (chain{7, 8, 9, 10}));
    // ... but never past the last cluster of the heap.
    ASSERT_TRUE(exfat_chain_to_ranges(ex.data(), l, 100, 10 * 4096, et.data(), bytes(et), 0));
    EXPECT_EQ(l.ranges, (std::vector<_simple_cluster_range>{{100, 2}}));
}

TEST(FatChains, ChainsRebuiltFromTheirEnds) {
    auto t = fat32(128, {{2, 3}, {3, 0xFFFFFFFF}, {10, 0xFFFFFFFF}});
    std::vector<std::vector<uint64_t>> out;
    // Each chain is a list of runs packed into 64 bits, with the first cluster in the low half and
    // the number of clusters in the high half.
    ASSERT_TRUE(fat_chains(out, t.data(), bytes(t), 4));
    ASSERT_EQ(out.size(), 2u);
    // In both tables the chain with the higher end cluster comes out first: 10 before 3, and below
    // 20 before 9.
    EXPECT_EQ(out[0], (std::vector<uint64_t>{10 | 1ull << 32}));
    EXPECT_EQ(out[1], (std::vector<uint64_t>{2 | 2ull << 32}));
    // End marks as formatters write them, and a fragmented chain.
    auto f = fat32(128, {{4, 5}, {5, 9}, {9, 0x0FFFFFF8}, {20, 0x0FFFFFFF}});
    ASSERT_TRUE(fat_chains(out, f.data(), bytes(f), 4));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], (std::vector<uint64_t>{20 | 1ull << 32}));
    // 4 and 5 form one run and 9, after the gap, a second one.
    EXPECT_EQ(out[1], (std::vector<uint64_t>{4 | 2ull << 32, 9 | 1ull << 32}));
    // One byte short of the 512 that the 128 entries take.
    EXPECT_FALSE(fat_chains(out, f.data(), 511, 4));
    // The entries are four bytes wide; a last argument of 2 is refused, and the output is emptied.
    EXPECT_FALSE(fat_chains(out, f.data(), bytes(f), 2));
    EXPECT_TRUE(out.empty());
}

TEST(FatVolumeFlags, Text) {
    // One text for each of the four low bits, joined by semicolons: 0x0003 gives the first two and
    // 0x000C the next two. Bit 4 is reserved and gets a general text.
    struct {
        uint16_t flags;
        const char* text;
    } cases[] = {{0, ""}, {0x0003, "active fat;vol dirty"}, {0x000C, "media fail;clear zero"}, {0x0010, "reserved non-zero"}};
    for (const auto& c : cases) {
        auto bs = exfat_boot(10);
        // The flags are a 16-bit field at offset 106 of the boot sector.
        std::memcpy(&bs[106], &c.flags, 2);
        EXPECT_EQ(exfat_volume_flags_text(bs.data()), c.text);
    }
}

// A FAT32 volume of 2048 sectors in a file: table 1 marks cluster 3 as a
// chain end, table 2 cluster 4; cluster 5 is free with data, 6 free and zero.
struct small_volume {
    explicit small_volume(uint8_t fats) {
        bs = fat32_boot(fats);
        std::vector<uint8_t> img(2048 * 512, 0);
        std::memcpy(img.data(), bs.data(), 512);
        auto t1 = fat32(1024, {{2, 0x0FFFFFFF}, {3, 0x0FFFFFFF}});
        auto t2 = fat32(1024, {{2, 0x0FFFFFFF}, {4, 0x0FFFFFFF}});
        std::memcpy(img.data() + 32 * 512, t1.data(), 4096);
        // With one table sector 40 already belongs to the data, so the second table must not be
        // written there.
        if (fats > 1) std::memcpy(img.data() + 40 * 512, t2.data(), 4096);
        uint64_t data = (32 + 8 * (fats == 1 ? 1 : 2)) * 512;
        // Cluster 2 is the first of the data, so cluster 5 lies three sectors in.
        img[data + 3 * 512 + 100] = 0x41;  // cluster 5
        path = dir.write("vol.img", img);
        // Opened after the image has been written, since the device reads that file.
        dev = std::make_unique<RAW_DISK_IO>(path);
        data_offset = data;
    }
    // Declared before dev: members are destroyed in reverse order, so the device goes before the
    // folder that holds its file.
    vok_test::temp_dir dir;
    std::vector<uint8_t> bs;
    std::string path;
    uint64_t data_offset = 0;
    std::unique_ptr<RAW_DISK_IO> dev;
};

TEST(FatTables, CopiesAndRefusals) {
    small_volume two(2);
    std::vector<uint8_t> fat;
    ASSERT_TRUE(read_fat32_fat(two.bs.data(), fat, two.dev.get(), 0, 1));
    EXPECT_EQ(fat.size(), 4096u);
    // Bytes 12 and 16 are the first bytes of entries 3 and 4. The first copy marks 3 and the
    // second marks 4, so the two bytes tell which copy was read.
    EXPECT_EQ(fat[12], 0xFF);
    EXPECT_EQ(fat[16], 0x00);
    ASSERT_TRUE(read_fat32_fat(two.bs.data(), fat, two.dev.get(), 0, 2));
    EXPECT_EQ(fat[12], 0x00);
    EXPECT_EQ(fat[16], 0xFF);

    small_volume one(1);
    // The boot sector announces one table, so a request for the second is refused and the old
    // content of fat is dropped.
    EXPECT_FALSE(read_fat32_fat(one.bs.data(), fat, one.dev.get(), 0, 2));
    EXPECT_TRUE(fat.empty());

    // A table that ends past the device is refused before it is read.
    auto huge = two.bs;
    // At 512 bytes a sector this table would take about 1 TiB, more than 32 bits can count.
    uint32_t sectors = 0x7FFFFFFF;
    std::memcpy(&huge[36], &sectors, 4);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_fat32_fat(huge.data(), fat, two.dev.get(), 0, 1));
    // The offset reported is where the table starts: 32 reserved sectors * 512 = 0x4000.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "prob reading disk at offset 0x00004000\n");
    RAW_DISK_IO closed;
    EXPECT_FALSE(read_fat32_fat(two.bs.data(), fat, &closed, 0, 1));
}

TEST(FatTables, BootSectorsAndClusterData) {
    small_volume v(2);
    uint8_t buf[512];
    EXPECT_TRUE(read_fat32_boot_sector(buf, v.dev.get(), 0));
    // The same sector is accepted as FAT32 and refused as FAT16, so each reader checks for its own
    // kind.
    EXPECT_FALSE(read_fat16_boot_sector(buf, v.dev.get(), 0));
    EXPECT_FALSE(read_exfat_boot_sector(buf, v.dev.get(), 0));  // sector shift 0: 1-byte sectors
    testing::internal::CaptureStderr();
    // This offset is exactly the end of the 1 MiB image, so there is nothing to read.
    EXPECT_FALSE(read_fat32_boot_sector(buf, v.dev.get(), 2048 * 512));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "prob reading disk at offset 0x00100000\n");
    EXPECT_FALSE(read_fat32_boot_sector(buf, nullptr, 0));

    std::vector<uint8_t> data;
    // The data comes in the order asked for, not in disk order: cluster 5 with its 0x41 first,
    // then the zeros of cluster 2.
    ASSERT_TRUE(read_fat32_clusters(v.bs.data(), data, {5, 2}, v.dev.get(), 0));
    ASSERT_EQ(data.size(), 1024u);
    EXPECT_EQ(data[100], 0x41);
    EXPECT_EQ(data[512 + 100], 0);

    std::vector<uint64_t> offsets;
    // Of the free clusters just number 5 holds a non-zero byte. Free clusters full of zeros, such
    // as 6, are left out.
    ASSERT_TRUE(fat32_free_cluster_data(v.bs.data(), offsets, v.dev.get(), 0));
    EXPECT_EQ(offsets, (std::vector<uint64_t>{v.data_offset + 3 * 512}));
}

// ------------------------------------------------------------ made volumes

struct fat_volume {
    explicit fat_volume(const std::string& path, bool is32) : path(path), is32(is32), dev(path) {
        EXPECT_TRUE(is32 ? read_fat32_boot_sector(bs, &dev, 0) : read_fat16_boot_sector(bs, &dev, 0));
        EXPECT_TRUE(is32 ? read_fat32_fat(bs, fat, &dev, 0, 1) : read_fat16_fat(bs, fat, &dev, 0, 1));
        // The sector where cluster 2 starts, the zero point for turning istat's sector numbers
        // into clusters.
        data_sector = (is32 ? fat32_data_offset(bs) : fat16_data_offset(bs)) / 512;
    }
    bool chain(cluster_range_list& l, uint32_t first, uint64_t length) {
        // Starts from an empty list, so nothing is carried over from the previous file.
        l = cluster_range_list();
        return is32 ? fat32_chain_to_ranges(bs, l, first, length, reinterpret_cast<const uint32_t*>(fat.data()),
                                            uint32_t(fat.size()), 0)
                    : fat16_chain_to_ranges(bs, l, first, length, reinterpret_cast<const uint16_t*>(fat.data()),
                                            uint32_t(fat.size()), 0);
    }
    std::string path;
    bool is32;
    RAW_DISK_IO dev;
    uint8_t bs[512];
    std::vector<uint8_t> fat;
    uint64_t data_sector = 0;
};

// Clusters in order from istat's sector list.
std::vector<uint64_t> istat_clusters(const std::string& istat, uint64_t data_sector, uint32_t sectors_per_cluster) {
    std::vector<uint64_t> out;
    for (uint64_t s : fs_images::numbers_after(istat, "Sectors:")) {
        // Sector 0 holds the boot sector and cannot belong to a file, so a 0 in the list is no
        // data.
        if (s == 0) continue;
        uint64_t c = (s - data_sector) / sectors_per_cluster + 2;
        if (out.empty() || out.back() != c) out.push_back(c);
    }
    return out;
}

TEST(FatImages, ChainsAndDataEqualIstatAndIcat) {
    VOK_NEED_FS_IMAGES(dir);
    VOK_NEED_PROGRAM("istat");
    for (const char* name : {"fat16.img", "fat32.img"}) {
        SCOPED_TRACE(name);
        fat_volume v(dir + "/" + name, std::string(name) == "fat32.img");
        // TSK's entry numbers for the live files, from fls.
        std::istringstream fls(fs_images::text("fls", {"-r", "-p", v.path}));
        std::vector<std::string> lines;
        std::vector<std::vector<std::string>> reads;
        for (std::string line; std::getline(fls, line);) {
            // Keeps live regular files: folders have another type prefix and deleted entries carry
            // a star.
            if (line.rfind("r/r ", 0) != 0 || line.find('*') != std::string::npos ||
                line.find("Volume Label") != std::string::npos)
                continue;
            const std::string inode = line.substr(4, line.find(':') - 4);
            lines.push_back(line);
            // Two commands for each file, so file i has its istat answer at 2 * i and its icat
            // answer right after it.
            reads.push_back({"istat", v.path, inode});
            reads.push_back({"icat", v.path, inode});
        }
        // istat's and icat's views of every live file, read at once.
        const auto views = fs_images::runs(reads, v.path);
        int files = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            const std::string ist = fs_images::text(views[2 * i]);
            uint64_t size = std::stoull(ist.substr(ist.find("Size: ") + 6));
            auto want = istat_clusters(ist, v.data_sector, v.bs[13]);
            if (want.empty()) continue;  // empty files have no chain
            cluster_range_list l;
            // The first cluster comes from istat, so this checks how the chain is followed, not
            // how the directory entry is read.
            ASSERT_TRUE(v.chain(l, uint32_t(want[0]), size)) << line;
            std::vector<uint64_t> got;
            l.to_cluster_numbers(got);
            EXPECT_EQ(got, want) << line;
            std::vector<uint8_t> data;
            // The size cuts off the unused rest of the last cluster, which icat does not print
            // either.
            ASSERT_TRUE(read_cluster_range_to_buffer(l, data, &v.dev, 0, size));
            EXPECT_EQ(std::string(data.begin(), data.end()), views[2 * i + 1]) << line;
            ++files;
        }
        // Fails if the listing was empty or its lines were not recognised, when the loop would
        // have checked nothing.
        EXPECT_GE(files, 8);
    }
}

TEST(FatImages, Fat32ChainsEqualFsstatFatContents) {
    VOK_NEED_FS_IMAGES(dir);
    VOK_NEED_PROGRAM("fsstat");
    fat_volume v(dir + "/fat32.img", true);
    std::vector<std::vector<uint64_t>> chains;
    ASSERT_TRUE(fat_chains(chains, reinterpret_cast<const uint32_t*>(v.fat.data()), uint32_t(v.fat.size()), 4));
    // (first cluster, count, next cluster or 0 at the end) of every run.
    std::set<std::tuple<uint64_t, uint64_t, uint64_t>> got, want;
    for (const auto& c : chains)
        for (size_t k = 0; k < c.size(); ++k)
            got.emplace(c[k] & 0xFFFFFFFF, c[k] >> 32, k + 1 < c.size() ? c[k + 1] & 0xFFFFFFFF : 0);
    std::string text = fs_images::text("fsstat", {v.path});
    std::istringstream in(text.substr(text.find("FAT CONTENTS")));
    std::string line;
    // fsstat counts in sectors. The run lengths are divided by the same sectors per cluster
    // further down.
    auto cluster = [&](uint64_t sector) { return (sector - v.data_sector) / v.bs[13] + 2; };
    while (std::getline(in, line)) {
        uint64_t a, b, n;
        char next[32];
        // Lines that do not have this form, such as headings, are skipped. The width 31 leaves
        // room for the NUL in next.
        if (std::sscanf(line.c_str(), "%lu-%lu (%lu) -> %31s", &a, &b, &n, next) != 4) continue;
        // 0 can stand for the end because data clusters start at 2.
        uint64_t to = std::string(next) == "EOF" ? 0 : cluster(std::stoull(next));
        want.emplace(cluster(a), n / v.bs[13], to);
    }
    EXPECT_GE(want.size(), 10u);
    EXPECT_EQ(got, want);
}

TEST(FatImages, ExfatSystemChainsEqualIstat) {
    VOK_NEED_FS_IMAGES(dir);
    VOK_NEED_PROGRAM("istat");
    const std::string path = dir + "/exfat.img";
    RAW_DISK_IO dev(path);
    uint8_t bs[512];
    ASSERT_TRUE(read_exfat_boot_sector(bs, &dev, 0));
    std::vector<uint8_t> fat;
    ASSERT_TRUE(read_exfat_fat(bs, fat, &dev, 0));
    const auto* table = reinterpret_cast<const uint32_t*>(fat.data());
    // Cluster 2 starts at the heap, so this plays the part that data_sector has for FAT.
    uint64_t heap_sector = exfat_heap_offset(bs) / 512;
    uint32_t spc = exfat_sectors_per_cluster(bs);

    uint32_t root;
    std::memcpy(&root, bs + 96, 4);
    cluster_range_list root_list;
    // The root has no stored length, so 0 is passed and the table alone ends the chain.
    ASSERT_TRUE(exfat_chain_to_ranges(bs, root_list, root, 0, table, uint32_t(fat.size()), 0));
    std::vector<uint8_t> dir_bytes;
    ASSERT_TRUE(read_cluster_range_to_buffer(root_list, dir_bytes, &dev, 0, k_whole_list));

    // The bitmap (0x81) and up-case (0x82) entries of the root, and the root itself.
    struct item {
        std::string inode;
        uint32_t first;
        uint64_t length;
    };
    // 2 is the number the tool gives to the root directory.
    std::vector<item> items = {{"2", root, 0}};
    std::istringstream fls(fs_images::text("fls", {path}));
    std::string line, bitmap_inode, upcase_inode;
    while (std::getline(fls, line)) {
        std::string inode = line.substr(4, line.find(':') - 4);
        if (line.find("$ALLOC_BITMAP") != std::string::npos) bitmap_inode = inode;
        if (line.find("$UPCASE_TABLE") != std::string::npos) upcase_inode = inode;
    }
    // The root holds 32-byte entries. The two kinds wanted keep their first cluster at offset 20
    // and their length in bytes at 24.
    for (size_t off = 0; off + 32 <= dir_bytes.size(); off += 32) {
        uint8_t type = dir_bytes[off];
        if (type != 0x81 && type != 0x82) continue;
        item it;
        it.inode = type == 0x81 ? bitmap_inode : upcase_inode;
        std::memcpy(&it.first, &dir_bytes[off + 20], 4);
        std::memcpy(&it.length, &dir_bytes[off + 24], 8);
        items.push_back(it);
    }
    // The root, one bitmap and one up-case table; a missing entry would otherwise go unnoticed.
    ASSERT_EQ(items.size(), 3u);
    for (const auto& it : items) {
        SCOPED_TRACE(it.inode);
        cluster_range_list l;
        ASSERT_TRUE(exfat_chain_to_ranges(bs, l, it.first, it.length, table, uint32_t(fat.size()), 0));
        std::vector<uint64_t> got;
        l.to_cluster_numbers(got);
        std::vector<uint64_t> want;
        for (uint64_t s : fs_images::numbers_after(fs_images::text("istat", {path, it.inode}), "Sectors:")) {
            if (s == 0) continue;
            uint64_t c = (s - heap_sector) / spc + 2;
            if (want.empty() || want.back() != c) want.push_back(c);
        }
        EXPECT_EQ(got, want);
        chain c;
        // The plain list and the ranges must give the same clusters, so both are held against
        // istat.
        ASSERT_TRUE(exfat_cluster_chain(bs, c, it.first, it.length, table, fat.size()));
        EXPECT_EQ(std::vector<uint64_t>(c.begin(), c.end()), want);
    }
}

// ---- exFAT volume with ordinary files (tests/data/disk/exfat_files.img.xz,
// written by exfat-fuse through scripts/make_disk_fs_images.sh --exfat-files).

struct exfat_item {
    std::string path;
    bool is_dir = false;
    uint32_t first = 0;
    uint64_t length = 0;
};

// The in-use File / Stream Extension / File Name entry sets of the folder
// whose chain starts at `first`, folders followed, every folder read through
// its cluster ranges.
void list_exfat_folder(const uint8_t* bs, RAW_DISK_IO& dev, const std::vector<uint8_t>& fat, uint32_t first,
                       uint64_t length, const std::string& prefix, std::vector<exfat_item>& out) {
    cluster_range_list l;
    ASSERT_TRUE(exfat_chain_to_ranges(bs, l, first, length, reinterpret_cast<const uint32_t*>(fat.data()),
                                      uint32_t(fat.size()), 0));
    std::vector<uint8_t> d;
    ASSERT_TRUE(read_cluster_range_to_buffer(l, d, &dev, 0, k_whole_list));
    for (size_t at = 0; at + 32 <= d.size(); at += 32) {
        if (d[at] == 0x00) break;
        // 0x85 is a File entry in use. A deleted one has its top bit cleared and is passed over,
        // as are the volume's system entries.
        if (d[at] != 0x85) continue;
        const size_t secondaries = d[at + 1];
        // The whole set must lie inside the folder's data, since the code below reads the
        // secondaries without further checks. It needs a Stream Extension first and at least one
        // File Name entry.
        if (at + 32 * (secondaries + 1) > d.size() || secondaries < 2 || d[at + 32] != 0xC0) continue;
        exfat_item it;
        uint16_t attributes;
        std::memcpy(&attributes, &d[at + 4], 2);
        it.is_dir = (attributes & 0x10) != 0;
        const uint8_t* stream = &d[at + 32];
        // The name length in UTF-16 units; it ends the name, because the last File Name entry is
        // padded.
        const size_t name_units = stream[3];
        std::memcpy(&it.first, stream + 20, 4);
        std::memcpy(&it.length, stream + 24, 8);
        std::wstring name;
        // Each File Name entry holds up to 15 units, so a name of 20 takes 15 from the first and 5
        // from the second.
        for (size_t k = 2; k <= secondaries && name.size() < name_units; ++k) {
            const uint8_t* part = &d[at + 32 * k];
            if (part[0] != 0xC1) break;
            for (size_t u = 0; u < 15 && name.size() < name_units; ++u)
                name.push_back(wchar_t(part[2 + 2 * u] | part[3 + 2 * u] << 8));
        }
        it.path = prefix + uni::to_utf8(name);
        out.push_back(it);
        // Bit 0x10 marks a folder, whose own first cluster and length drive the next level.
        if (it.is_dir) list_exfat_folder(bs, dev, fat, it.first, it.length, it.path + "/", out);
        // Skips the secondaries just read; the loop adds the last 32. A set with three secondaries
        // moves on by 96 + 32 = 128 bytes.
        at += 32 * secondaries;
    }
}

TEST(FatImages, ExfatFilesEqualIstatIcatAndFls) {
    VOK_NEED_PROGRAM("xz");
    VOK_NEED_PROGRAM("istat");
    vok_test::temp_dir tmp;
    const std::string path = tmp.file("exfat_files.img");
    // The paths are passed as shell arguments and quoted, so spaces in them do no harm.
    const auto unpacked = vok_test::run_process(
        "/bin/sh", {"-c", "xz -dc \"$0\" > \"$1\"", vok_test::source_path("tests/data/disk/exfat_files.img.xz"), path});
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    RAW_DISK_IO dev(path);
    uint8_t bs[512];
    ASSERT_TRUE(read_exfat_boot_sector(bs, &dev, 0));
    std::vector<uint8_t> fat;
    ASSERT_TRUE(read_exfat_fat(bs, fat, &dev, 0));
    const uint64_t heap_sector = exfat_heap_offset(bs) / 512;
    const uint32_t spc = exfat_sectors_per_cluster(bs);
    uint32_t root;
    std::memcpy(&root, bs + 96, 4);
    std::vector<exfat_item> items;
    list_exfat_folder(bs, dev, fat, root, 0, "", items);

    // Names and kinds against fls: every live file and folder, and nothing else.
    std::map<std::string, std::string> fls_inodes;  // path -> inode
    std::set<std::pair<std::string, bool>> fls_names, our_names;
    std::istringstream fls(fs_images::text("fls", {"-r", "-p", path}));
    std::string line;
    while (std::getline(fls, line)) {
        const bool file = line.rfind("r/r ", 0) == 0, folder = line.rfind("d/d ", 0) == 0;
        if ((!file && !folder) || line.find('*') != std::string::npos) continue;
        const std::string name = line.substr(line.find('\t') + 1);
        // fls lists the label, the bitmap and the up-case table as files, but list_exfat_folder
        // does not report them, so they are taken out before the comparison.
        if (name.find("(Volume Label Entry)") != std::string::npos || name == "$ALLOC_BITMAP" ||
            name == "$UPCASE_TABLE")
            continue;
        fls_inodes[name] = line.substr(4, line.find(':') - 4);
        fls_names.emplace(name, folder);
    }
    for (const exfat_item& it : items) our_names.emplace(it.path, it.is_dir);
    EXPECT_EQ(our_names, fls_names);
    // Makes sure the comparison covers a name whose characters take two and three bytes in UTF-8.
    EXPECT_TRUE(fls_names.count({"Ünïcödé naïve – file.txt", false}));

    // Chains against istat, data against icat: their views of every file read at once.
    std::vector<std::vector<std::string>> reads;
    for (const exfat_item& it : items) {
        // This condition must stay the same as in the loop below, which takes two answers for each
        // file that passes; otherwise the files and their views would drift apart.
        if (it.is_dir || !fls_inodes.count(it.path)) continue;
        reads.push_back({"istat", path, fls_inodes[it.path]});
        reads.push_back({"icat", path, fls_inodes[it.path]});
    }
    const auto views = fs_images::runs(reads, path);
    size_t at = 0;
    int fragmented = 0, files = 0;
    for (const exfat_item& it : items) {
        if (it.is_dir || !fls_inodes.count(it.path)) continue;
        SCOPED_TRACE(it.path);
        const std::string istat_view = fs_images::text(views[at++]);
        const auto& icat_view = views[at++];
        std::vector<uint64_t> want;
        for (uint64_t sector : fs_images::numbers_after(istat_view, "Sectors:")) {
            if (sector == 0) continue;
            const uint64_t c = (sector - heap_sector) / spc + 2;
            if (want.empty() || want.back() != c) want.push_back(c);
        }
        ++files;
        // Comes after both views are taken, so at stays in step. An empty file has no clusters,
        // and a length of 0 would set no limit on the chain.
        if (it.length == 0) {
            EXPECT_TRUE(want.empty());
            continue;
        }
        cluster_range_list l;
        ASSERT_TRUE(exfat_chain_to_ranges(bs, l, it.first, it.length, reinterpret_cast<const uint32_t*>(fat.data()),
                                          uint32_t(fat.size()), 0));
        std::vector<uint64_t> got;
        l.to_cluster_numbers(got);
        EXPECT_EQ(got, want);
        chain c;
        ASSERT_TRUE(exfat_cluster_chain(bs, c, it.first, it.length, reinterpret_cast<const uint32_t*>(fat.data()),
                                        fat.size()));
        EXPECT_EQ(std::vector<uint64_t>(c.begin(), c.end()), want);
        // Counts a file once if its clusters jump anywhere, as in 7, 8, 20.
        for (size_t k = 1; k < want.size(); ++k) {
            if (want[k] != want[k - 1] + 1) {
                ++fragmented;
                break;
            }
        }
        std::vector<uint8_t> data;
        ASSERT_TRUE(read_cluster_range_to_buffer(l, data, &dev, 0, it.length));
        EXPECT_EQ(std::string(data.begin(), data.end()), icat_view);
    }
    EXPECT_EQ(files, 12);
    // At least one file must be fragmented, because contiguous files alone would also match if the
    // length were used and the table ignored.
    EXPECT_GE(fragmented, 1);
}

}  // namespace
