/*
 * Exercises a list of cluster ranges from building it to reading the data it maps. The early tests
 * work in memory: they append ranges and compare the stored list, the answers to queries, the cuts
 * left by removal and the printed text, and they decode allocation bitmaps and tables into free
 * and bad lists. The read tests write a patterned image to a temporary directory, open it through
 * RAW_DISK_IO and compare buffers, file copies, zero maps and digests with the same bytes held in
 * memory. List order is data order throughout, whatever the order on the device.
 */
#include "disk/cluster_range_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "disk/raw_disk_io.h"
#include "frame/io/fileio.h"
#include "support/test_support.h"
#include "util/digest/digest.h"

namespace {

using R = _simple_cluster_range;

R placed(uint64_t s, uint64_t c) { return {s, c}; }
// A hole has start 0 and carries its flag inside the count, so it differs from a placed range at
// LCN 0 by the k_range_sparse bit alone.
R hole(uint64_t c) { return {0, c | k_range_sparse}; }

// Ranges go in through append, so contiguous pairs are already joined when a test sees them. The
// base is 0 and the sector size 512; a test that needs other values sets them on the result.
cluster_range_list make(std::initializer_list<std::pair<uint64_t, uint64_t>> ranges, uint32_t cs = 4096) {
    cluster_range_list l(0, cs, 512);
    for (auto [s, c] : ranges) l.append(s, c);
    return l;
}

TEST(ClusterRangeList, AppendJoinsOnlyContiguousPlacedRanges) {
    auto l = make({{100, 4}, {104, 2}});
    EXPECT_EQ(l.ranges, (std::vector<R>{placed(100, 6)}));

    // A range at LCN 0 never joins the one before it.
    auto z = make({{0, 2}, {0, 3}});
    EXPECT_EQ(z.ranges.size(), 2u);
    // Counts summing above 32 bits stay apart.
    auto big = make({{10, 0xFFFFFFF0ull}, {10 + 0xFFFFFFF0ull, 0x20}});
    // 0xFFFFFFF0 + 0x20 is 0x100000010, which needs 33 bits, so the two stay apart although the
    // second starts exactly where the first ends.
    EXPECT_EQ(big.ranges.size(), 2u);
    // A sparse range is not continued by a placed one that happens to start
    // at its count.
    cluster_range_list s(0, 4096, 512);
    s.append_sparse(5);
    s.append(5, 3);
    EXPECT_EQ(s.ranges, (std::vector<R>{hole(5), placed(5, 3)}));
    // All ones is kept unjoined as the largest count.
    auto ones = make({{7, 1}});
    // 7 + 1 = 8 makes this range contiguous, so it is the count that keeps it apart. It is stored
    // as k_range_count_mask because all 64 bits would also set the sparse flag.
    ones.append(8, ~0ull);
    EXPECT_EQ(ones.ranges.back(), placed(8, k_range_count_mask));
}

TEST(ClusterRangeList, ZeroClusterSizeRefusesEverything) {
    // A default-constructed list has no cluster size, and without one neither appends nor queries
    // have a meaning.
    cluster_range_list l;
    EXPECT_FALSE(l.append(1, 1));
    EXPECT_FALSE(l.append_sparse(1));
    EXPECT_FALSE(l.add_cluster(1));
    EXPECT_FALSE(l.append_clusters(std::vector<uint32_t>{1}));
    EXPECT_FALSE(l.append_runs({}));
    EXPECT_EQ(l.total_clusters(), 0u);
    // All ones stands for "no first cluster", since 0 is a valid LCN.
    EXPECT_EQ(l.first_lcn(), ~0ull);
    EXPECT_EQ(l.first_sector(), ~0ull);
    EXPECT_EQ(l.cluster_offset(5), 0u);
    cluster_range_list from_runs({{.lcn = 5, .length = 2}}, 100, 0, 512);
    EXPECT_TRUE(from_runs.ranges.empty());
    // The base of 100 is dropped together with the runs, so the object equals an empty list rather
    // than a half-filled one.
    EXPECT_EQ(from_runs.base, 0u);
    std::ostringstream os;
    l.to_text(os, ", ", true, true);
    // Not even "no clusters" is printed here; that text needs an empty list that does have a
    // cluster size.
    EXPECT_EQ(os.str(), "");
}

TEST(ClusterRangeList, BuildingFromNumbersAndRuns) {
    cluster_range_list l(0, 512, 512);
    EXPECT_TRUE(l.append_clusters(std::vector<uint32_t>{5, 6, 7, 9, 10}));
    // 5, 6, 7 fold into one range of 3; the gap at 8 starts a new one.
    EXPECT_EQ(l.ranges, (std::vector<R>{placed(5, 3), placed(9, 2)}));
    EXPECT_FALSE(l.append_clusters(std::vector<uint64_t>{}));

    // Run lengths are taken whole, not cut to 32 bits.
    std::vector<_cluster_run> runs = {{.lcn = 20, .length = 4}, {.lcn = 24, .length = 1}, {.lcn = 100, .length = 1ull << 33}};
    cluster_range_list r(runs, 0x1000, 4096, 512);
    // 20 + 4 = 24 joins the first two runs into 5 clusters, while the run at 100 keeps its 2^33.
    EXPECT_EQ(r.ranges, (std::vector<R>{placed(20, 5), placed(100, 1ull << 33)}));
    EXPECT_EQ(cluster_runs_total_bytes(runs, 4096), ((1ull << 33) + 5) * 4096);
    EXPECT_EQ(cluster_runs_total_bytes({}, 4096), 0u);
}

TEST(ClusterRangeList, Queries) {
    auto l = make({{100, 4}, {200, 4}});
    l.base = 0x10000;
    uint64_t off, lcn, start, count;
    // The argument 5 counts clusters of data, not of the device. The first range holds 0 to 3, so
    // 5 is the second cluster of the range at 200, hence LCN 201. The byte offset is base + LCN *
    // cluster size.
    EXPECT_TRUE(l.locate(off, lcn, 5));
    EXPECT_EQ(lcn, 201u);
    EXPECT_EQ(off, 0x10000u + 201 * 4096);
    EXPECT_TRUE(l.locate(off, lcn, 0));
    EXPECT_EQ(lcn, 100u);
    // Eight clusters are numbered 0 to 7, so 8 is the first one out of range.
    EXPECT_FALSE(l.locate(off, lcn, 8));
    // Beyond 32 bits the cluster number stays whole.
    auto far = make({{1ull << 40, 10}});
    EXPECT_TRUE(far.locate(off, lcn, 3));
    EXPECT_EQ(lcn, (1ull << 40) + 3);

    EXPECT_TRUE(l.contains(103));
    // The end of a range is exclusive: 100 + 4 = 104 lies outside.
    EXPECT_FALSE(l.contains(104));
    EXPECT_EQ(l.total_clusters(), 8u);
    EXPECT_EQ(l.total_bytes(), 8u * 4096);
    EXPECT_EQ(l.first_offset(), 0x10000u + 100 * 4096);
    // The base counts towards the sector too: (65536 + 409600) / 512 = 928.
    EXPECT_EQ(l.first_sector(), (0x10000u + 100 * 4096) / 512);
    // The last argument is the index of a range in the list, not a cluster number.
    EXPECT_TRUE(l.get_range(off, start, count, 1));
    EXPECT_EQ(start, 200u);
    EXPECT_EQ(count, 4u);
    EXPECT_FALSE(l.get_range(off, start, count, 2));

    std::vector<uint64_t> numbers;
    EXPECT_TRUE(make({{3, 2}, {9, 1}}).to_cluster_numbers(numbers));
    EXPECT_EQ(numbers, (std::vector<uint64_t>{3, 4, 9}));

    std::vector<uint64_t> offs, starts, counts;
    auto v = make({{10, 4}, {14, 1}, {30, 2}});  // the first two join
    v.ranges.push_back(placed(32, 3));          // contiguous, but kept apart
    EXPECT_TRUE(v.to_vectors(offs, starts, counts, 2));
    // Skipping 2 clusters turns {10, 5} into {12, 3}; the range at 30 is untouched by the skip.
    EXPECT_EQ(starts, (std::vector<uint64_t>{12, 30}));
    EXPECT_EQ(counts, (std::vector<uint64_t>{3, 5}));  // rejoined on the working list
    EXPECT_EQ(offs[0], 12u * 4096);
    // The list holds 5 + 2 + 3 = 10 clusters, so a start of 10 leaves nothing. The outputs are
    // emptied on failure and keep nothing from the call before.
    EXPECT_FALSE(v.to_vectors(offs, starts, counts, 10));
    EXPECT_TRUE(offs.empty());
}

TEST(ClusterRangeList, Remove) {
    // One removal per row. The answer is true when something was cut or when the range to remove
    // is empty, and false when a non-empty range meets nothing. In the front cut, 98 to 101
    // overlaps just 100 and 101, which leaves {102, 2}.
    struct c {
        std::vector<std::pair<uint64_t, uint64_t>> list;
        R removed;
        std::vector<R> left;
        bool answer;
    } cases[] = {
        {{{100, 4}}, placed(102, 1), {placed(100, 2), placed(103, 1)}, true},  // split
        {{{100, 4}}, placed(98, 4), {placed(102, 2)}, true},                   // front cut
        {{{100, 4}}, placed(103, 5), {placed(100, 3)}, true},                  // end cut
        {{{100, 4}, {200, 2}}, placed(100, 4), {placed(200, 2)}, true},        // whole
        {{{100, 4}}, placed(300, 4), {placed(100, 4)}, false},                 // nothing
        {{{100, 4}}, placed(300, 0), {placed(100, 4)}, true},                  // empty range
    };
    for (const auto& t : cases) {
        // The row holds a vector, which make cannot take as an initializer list, so its pairs are
        // appended one by one.
        auto l = make({});
        for (auto [s, n] : t.list) l.append(s, n);
        EXPECT_EQ(l.remove(t.removed), t.answer);
        EXPECT_EQ(l.ranges, t.left);
    }
    EXPECT_FALSE(make({}).remove(placed(1, 1)));

    auto l = make({{100, 10}});
    EXPECT_TRUE(l.remove_list(make({})));
    EXPECT_TRUE(l.remove_list(make({{101, 1}, {105, 2}})));
    // Taking 101 and then 105 to 106 out of 100 to 109 leaves 100, 102 to 104 and 107 to 109: the
    // second cut works on what the first left.
    EXPECT_EQ(l.ranges, (std::vector<R>{placed(100, 1), placed(102, 3), placed(107, 3)}));
    EXPECT_FALSE(l.remove_list(make({{500, 1}})));
}

TEST(ClusterRangeList, Text) {
    auto l = make({{2, 3}});
    std::ostringstream os;
    l.to_text(os, ", ", true, true);
    // With both flags set the byte offset 2 * 4096 = 0x2000 goes before start/count and the
    // numbers are hex; with both clear, as below, the offset is missing and they are decimal.
    EXPECT_EQ(os.str(), "0x2000-0x02/0x03");

    auto two = make({{2, 3}, {10, 16}});
    two.not_backed = 1;
    std::ostringstream dec;
    two.to_text(dec, ", ", false, false);
    // The note follows the last range once, not each range.
    EXPECT_EQ(dec.str(), "2/3, 10/16 [total clusters not backed by size of content (guess)]");

    std::ostringstream none;
    make({}).to_text(none, ", ", true, true);
    EXPECT_EQ(none.str(), "no clusters");

    std::string s = "x";
    EXPECT_FALSE(l.name_text(s));
    // The string is emptied even though the call fails, so a caller's old text does not survive.
    EXPECT_EQ(s, "");
    EXPECT_FALSE(l.path_text("y"));
}

TEST(FreeClusterLists, BitmapAndTables) {
    cluster_range_list free_list, bad;
    EXPECT_TRUE(build_free_cluster_lists(free_list, bad, {0x05}, 1, 0x200, 4096, 512, 8));
    // Bit 0 is cluster 0 and a clear bit means free. 0x05 has bits 0 and 2 set, which leaves 1 and
    // 3 to 7.
    EXPECT_EQ(free_list.ranges, (std::vector<R>{placed(1, 1), placed(3, 5)}));
    EXPECT_TRUE(bad.ranges.empty());
    EXPECT_EQ(free_list.base, 0x200u);
    // The entry limit cuts the bitmap.
    EXPECT_TRUE(build_free_cluster_lists(free_list, bad, {0x05, 0x00}, 1, 0, 4096, 512, 4));
    // With 4 entries only clusters 0 to 3 are looked at. The lists are replaced by each call, not
    // added to.
    EXPECT_EQ(free_list.ranges, (std::vector<R>{placed(1, 1), placed(3, 1)}));

    // Little-endian 16-bit entries 0, 0xFFF7, 0xFFF7 and 3: zero is free, 0xFFF7 is bad, and 3 is
    // in use and goes to neither list. The entry index is taken as the cluster number.
    std::vector<uint8_t> fat16 = {0x00, 0x00, 0xF7, 0xFF, 0xF7, 0xFF, 0x03, 0x00};
    EXPECT_TRUE(build_free_cluster_lists(free_list, bad, fat16, 16, 0, 4096, 512, ~0ull));
    EXPECT_EQ(free_list.ranges, (std::vector<R>{placed(0, 1)}));
    EXPECT_EQ(bad.ranges, (std::vector<R>{placed(1, 2)}));

    // The same in 32-bit entries: 0x0FFFFFF7 is bad, the two zeros are free, and 0x0FFFFFFF is in
    // use.
    std::vector<uint8_t> fat32 = {0xF7, 0xFF, 0xFF, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x0F};
    EXPECT_TRUE(build_free_cluster_lists(free_list, bad, fat32, 32, 0, 4096, 512, ~0ull));
    EXPECT_EQ(free_list.ranges, (std::vector<R>{placed(1, 2)}));
    EXPECT_EQ(bad.ranges, (std::vector<R>{placed(0, 1)}));

    EXPECT_FALSE(build_free_cluster_lists(free_list, bad, {}, 1, 0, 4096, 512, 8));
    // A bitmap with each bit set has no free cluster, and that too is answered with false.
    EXPECT_FALSE(build_free_cluster_lists(free_list, bad, {0xFF}, 1, 0, 4096, 512, 8));
    EXPECT_FALSE(build_free_cluster_lists(free_list, bad, {0x00}, 8, 0, 4096, 512, 8));
}

// ---------------------------------------------------------------- reading

constexpr uint32_t C = 4096;

// Since 7 is odd, two clusters hold equal bytes only if their numbers differ by a multiple of 256,
// so a read from a wrong place shows up. Since 13 is odd, a cluster runs through all byte values
// and is never mistaken for a zero one.
uint8_t device_byte(uint64_t i) { return uint8_t((i / C) * 7 + (i % C) * 13 + 1); }

// Holds the volume twice, as a file behind dev and as a string to compare with. Members are
// destroyed in reverse order, so dev goes before dir, the directory its file lies in.
struct image {
    // Clusters listed in `zero` hold only zero bytes.
    explicit image(uint64_t clusters, std::vector<uint64_t> zero = {}) {
        std::vector<uint8_t> b(clusters * C);
        for (uint64_t i = 0; i < b.size(); ++i) b[i] = device_byte(i);
        for (uint64_t z : zero) std::fill(b.begin() + z * C, b.begin() + (z + 1) * C, 0);
        bytes.assign(b.begin(), b.end());
        path = dir.write("vol.img", b);
        dev = std::make_unique<RAW_DISK_IO>(path);
    }
    std::string clusters(uint64_t lcn, uint64_t n) const { return bytes.substr(lcn * C, n * C); }
    vok_test::temp_dir dir;
    std::string path;
    std::string bytes;
    std::unique_ptr<RAW_DISK_IO> dev;
};

std::string str(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(ClusterRangeRead, ChunkedReadsCoverExactlyTheRanges) {
    image img(320);
    auto l = make({{100, 100}, {300, 10}});
    std::vector<uint8_t> buf;
    ASSERT_TRUE(read_cluster_range_to_buffer(l, buf, img.dev.get(), 0, k_whole_list));
    EXPECT_EQ(str(buf), img.clusters(100, 100) + img.clusters(300, 10));

    // From a later data cluster, cut inside a cluster.
    ASSERT_TRUE(read_cluster_range_to_buffer(l, buf, img.dev.get(), 98, 3 * C + 5));
    // Data cluster 98 is LCN 198, so two clusters remain of the first range; the third whole one
    // and the 5 odd bytes come from the second range.
    EXPECT_EQ(str(buf), img.clusters(198, 2) + img.clusters(300, 1) + img.clusters(301, 1).substr(0, 5));

    std::vector<uint8_t> whole;
    ASSERT_TRUE(read_cluster_range_data_whole(l, nullptr, whole, img.dev.get(), 0, k_whole_list));
    EXPECT_EQ(str(whole), img.clusters(100, 100) + img.clusters(300, 10));

    // A size beyond the ranges leaves zeros at the end.
    ASSERT_TRUE(read_cluster_range_to_buffer(make({{5, 1}}), buf, img.dev.get(), 0, C + 10));
    EXPECT_EQ(str(buf), img.clusters(5, 1) + std::string(10, '\0'));
}

TEST(ClusterRangeRead, SparseRangesReadAsZeros) {
    image img(20);
    cluster_range_list l(0, C, 512);
    l.append(3, 2);
    l.append_sparse(2);
    l.append(9, 1);
    std::vector<uint8_t> buf;
    ASSERT_TRUE(read_cluster_range_to_buffer(l, buf, img.dev.get(), 0, k_whole_list));
    // The hole takes up its two clusters in the buffer, so the data of LCN 9 lands at its proper
    // place in the stream.
    EXPECT_EQ(str(buf), img.clusters(3, 2) + std::string(2 * C, '\0') + img.clusters(9, 1));
    // Sparse clusters are not clusters of the device: never collected as zero clusters.
    cluster_range_list zeros;
    ASSERT_TRUE(find_zero_clusters(l, zeros, img.dev.get(), 0, k_whole_list));
    EXPECT_TRUE(zeros.ranges.empty());
}

TEST(ClusterRangeRead, ZeroClustersAreCollected) {
    image img(40, {11, 12, 14, 30});
    auto l = make({{10, 6}, {30, 2}});
    cluster_range_list zeros;
    std::vector<uint8_t> buf;
    ASSERT_TRUE(read_cluster_range_with_zero_map(l, zeros, buf, img.dev.get(), 0, k_whole_list));
    // The result holds device clusters, not positions in the data: LCN 30 is data cluster 6.
    // Neighbours 11 and 12 are joined.
    EXPECT_EQ(zeros.ranges, (std::vector<R>{placed(11, 2), placed(14, 1), placed(30, 1)}));
    // The output list began without a cluster size and takes over that of the source list.
    EXPECT_EQ(zeros.cluster_size, C);
    EXPECT_EQ(str(buf), img.clusters(10, 6) + img.clusters(30, 2));

    // A cluster cut by the size is not judged.
    ASSERT_TRUE(find_zero_clusters(make({{11, 2}}), zeros, img.dev.get(), 0, C + 100));
    // Only 100 bytes of cluster 12 are read. They are zero, but that says nothing of the rest of
    // the cluster.
    EXPECT_EQ(zeros.ranges, (std::vector<R>{placed(11, 1)}));
}

TEST(ClusterRangeRead, CopyAndHashAgreeWithTheBytes) {
    image img(200);
    // The ranges are deliberately out of device order; the expected bytes are strung together in
    // list order.
    auto l = make({{150, 40}, {3, 70}, {100, 1}});
    std::string expect = img.clusters(150, 40) + img.clusters(3, 70) + img.clusters(100, 1);
    // The size ends inside the last cluster, after 4096 - 1000 = 3096 of its bytes.
    uint64_t size = expect.size() - 1000;
    expect.resize(size);

    vok_test::temp_dir out;
    uni::fileio f;
    ASSERT_TRUE(f.open(out.file("copy.bin"), true, false, true));
    ASSERT_TRUE(copy_cluster_range_to_file(l, f, img.dev.get(), 0, size));
    f.close();
    EXPECT_EQ(vok_test::read_file(out.file("copy.bin")), expect);

    uint8_t md5[16], md5_expect[16], sha1_expect[20], sha256_expect[32];
    authlib::md5_buffer(reinterpret_cast<const uint8_t*>(expect.data()), uint32_t(size), md5_expect);
    authlib::sha1_buffer(reinterpret_cast<const uint8_t*>(expect.data()), uint32_t(size), sha1_expect);
    authlib::sha256_buffer(reinterpret_cast<const uint8_t*>(expect.data()), uint32_t(size), sha256_expect);
    std::vector<uint8_t> sha1, sha256;
    ASSERT_TRUE(hash_cluster_range_data(l, md5, sha1, sha256, k_hash_md5 | k_hash_sha1 | k_hash_sha256,
                                        img.dev.get(), size));
    EXPECT_EQ(0, std::memcmp(md5, md5_expect, 16));
    EXPECT_EQ(sha1, std::vector<uint8_t>(sha1_expect, sha1_expect + 20));
    EXPECT_EQ(sha256, std::vector<uint8_t>(sha256_expect, sha256_expect + 32));

    uni::fileio g;
    ASSERT_TRUE(g.open(out.file("copy2.bin"), true, false, true));
    ASSERT_TRUE(hash_and_copy_cluster_range_data(l, &g, md5, sha1, sha256, k_hash_sha256 | k_hash_copy,
                                                 img.dev.get(), size, 0));
    // The combined call closes the file it was given, so it can be read back without a close here.
    EXPECT_FALSE(g.is_open());
    EXPECT_EQ(vok_test::read_file(out.file("copy2.bin")), expect);
    // The vector held a real digest from the call above; a digest that is not requested is
    // overwritten with zeros.
    EXPECT_EQ(sha1, std::vector<uint8_t>(20, 0));  // not asked for
    EXPECT_EQ(sha256, std::vector<uint8_t>(sha256_expect, sha256_expect + 32));

    // Ranges that end before the size: no digest.
    EXPECT_FALSE(hash_cluster_range_data(l, md5, sha1, sha256, k_hash_sha256, img.dev.get(), 1ull << 30));
    // The ranges hold 111 clusters, far less than 2^30 bytes. The old digest is cleared, so a
    // failed call cannot pass off a stale or partial one.
    EXPECT_EQ(sha256, std::vector<uint8_t>(32, 0));
}

TEST(ClusterRangeRead, Refusals) {
    image img(4);
    std::vector<uint8_t> buf;
    RAW_DISK_IO closed;
    EXPECT_FALSE(read_cluster_range_to_buffer(make({}), buf, img.dev.get(), 0, k_whole_list));
    EXPECT_FALSE(read_cluster_range_to_buffer(make({{1, 1}}), buf, &closed, 0, k_whole_list));
    EXPECT_FALSE(read_cluster_range_to_buffer(make({{1, 1}}), buf, nullptr, 0, k_whole_list));
    // A cluster beyond the device, and one whose offset is beyond 64 bits.
    EXPECT_FALSE(read_cluster_range_to_buffer(make({{100, 1}}), buf, img.dev.get(), 0, k_whole_list));
    // 2^60 * 4096 is 2^72, which wraps to 0 in 64 bits and would otherwise look like a readable
    // offset.
    EXPECT_FALSE(read_cluster_range_to_buffer(make({{1ull << 60, 1}}), buf, img.dev.get(), 0, k_whole_list));
    uni::fileio not_open;
    EXPECT_FALSE(copy_cluster_range_to_file(make({{1, 1}}), not_open, img.dev.get(), 0, k_whole_list));
    uint8_t md5[16];
    std::vector<uint8_t> s1, s2;
    // The last argument is the size: a request for 0 bytes fails rather than giving the digest of
    // empty input.
    EXPECT_FALSE(hash_cluster_range_data(make({{1, 1}}), md5, s1, s2, 7, img.dev.get(), 0));

    std::vector<uint8_t> sector;
    auto l = make({{2, 1}});
    ASSERT_TRUE(l.read_first_sector(sector, img.dev.get()));
    EXPECT_EQ(str(sector), img.clusters(2, 1).substr(0, 512));
    // The sector size sets how much is read, so 0 is refused.
    l.bytes_per_sector = 0;
    EXPECT_FALSE(l.read_first_sector(sector, img.dev.get()));
}

}  // namespace
