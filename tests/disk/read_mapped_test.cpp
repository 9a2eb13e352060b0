#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "disk/raw_disk_io.h"
#include "support/test_support.h"

namespace {

constexpr uint32_t C = 512;

// Byte i of the device: distinct per cluster and per position.
uint8_t device_byte(uint64_t i) { return uint8_t((i / C) * 31 + (i % C) * 3 + 1); }

// An image of `bytes` bytes, opened, its mapping cluster size set to C.
struct image {
    explicit image(uint64_t bytes, uint64_t base = 0) {
        std::vector<uint8_t> b(bytes);
        for (uint64_t i = 0; i < bytes; ++i) b[i] = device_byte(i);
        path = dir.write("vol.img", b);
        dev = std::make_unique<RAW_DISK_IO>(path);
        dev->mapping.cluster_size = C;
        dev->mapping.base_offset = base;
    }
    vok_test::temp_dir dir;
    std::string path;
    std::unique_ptr<RAW_DISK_IO> dev;
};

// The bytes expected from cluster lcn, from `from` for n bytes (base 0).
std::string cluster(uint64_t lcn, uint64_t from = 0, uint64_t n = C, uint64_t base = 0) {
    std::string s;
    for (uint64_t i = 0; i < n; ++i) s.push_back(char(device_byte(base + lcn * C + from + i)));
    return s;
}

std::string zeros(size_t n) { return std::string(n, '\0'); }

struct result {
    bool ok;
    uint32_t size;
    uint64_t status;
    std::string bytes;  // the whole caller buffer
};

result read_mapped(RAW_DISK_IO& dev, const std::vector<LCN_RUN_EX>& runs, uint64_t offset, uint32_t size,
                   uint64_t status_in = 0) {
    std::vector<uint8_t> buf(size, 0xEE);
    result r;
    r.size = size;
    r.status = status_in;
    r.ok = dev.read_mapped(runs, C, offset, buf.data(), r.size, r.status);
    r.bytes.assign(buf.begin(), buf.end());
    return r;
}

}  // namespace

TEST(ReadMapped, ClustersComeInRunOrderAcrossRunBoundaries) {
    image img(128 * C);
    result r = read_mapped(*img.dev, {{100, 0, 2, false}, {50, 2, 1, false}}, 0, 3 * C);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.size, 3 * C);
    EXPECT_EQ(r.status, 0x18u);
    EXPECT_EQ(r.bytes, cluster(100) + cluster(101) + cluster(50));
}

TEST(ReadMapped, UnalignedOffsetTakesHeadAndTail) {
    image img(128 * C);
    const std::vector<LCN_RUN_EX> runs{{100, 0, 2, false}, {50, 2, 1, false}};
    result r = read_mapped(*img.dev, runs, C / 2, C);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.size, C);
    EXPECT_EQ(r.bytes, cluster(100, C / 2, C / 2) + cluster(101, 0, C / 2));
    // Across the run boundary, from inside cluster 1 into cluster 2.
    r = read_mapped(*img.dev, runs, C + 10, C);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.status, 8u);
    EXPECT_EQ(r.bytes, cluster(101, 10, C - 10) + cluster(50, 0, 10));
    // Inside one cluster.
    r = read_mapped(*img.dev, runs, 2 * C + 7, 20);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, cluster(50, 7, 20));
}

TEST(ReadMapped, StatusOfSixteenClusterRequests) {
    image img(64 * C);
    const std::vector<LCN_RUN_EX> runs{{10, 0, 20, false}};
    result r = read_mapped(*img.dev, runs, 0, 16 * C);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.status, 0x38u);
    EXPECT_EQ(r.size, 16 * C);
    std::string want;
    for (int k = 0; k < 16; ++k) want += cluster(10 + k);
    EXPECT_EQ(r.bytes, want);
    // Incoming bits are replaced.
    r = read_mapped(*img.dev, runs, 0, 15 * C, 0xF0);
    EXPECT_EQ(r.status, 0x18u);
}

TEST(ReadMapped, SparseClustersZeroFilledOrSkipped) {
    image img(64 * C);
    const std::vector<LCN_RUN_EX> runs{{20, 0, 1, false}, {0, 1, 1, true}, {30, 2, 2, false}};
    result r = read_mapped(*img.dev, runs, 0, 4 * C);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.size, 4 * C);
    EXPECT_EQ(r.status, 0x1Au);
    EXPECT_EQ(r.bytes, cluster(20) + zeros(C) + cluster(30) + cluster(31));
    // Skipping: the placed clusters one after another, bit 1 clear.
    r = read_mapped(*img.dev, runs, 0, 4 * C, 1);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.size, 3 * C);
    EXPECT_EQ(r.status, 0x18u);
    EXPECT_EQ(r.bytes, cluster(20) + cluster(30) + cluster(31) + zeros(C));
    // Two sparse runs set bit 1 once; the other bits stay as they were.
    r = read_mapped(*img.dev, {{0, 0, 2, true}, {0, 2, 2, true}}, C, 2 * C);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.status, 0x0Au);
    EXPECT_EQ(r.bytes, zeros(2 * C));
}

TEST(ReadMapped, SkippedSparseAtTheEndsOfTheRequest) {
    image img(64 * C);
    // Cluster 0 sparse and skipped: cluster 1 is taken whole from its start.
    result r = read_mapped(*img.dev, {{0, 0, 1, true}, {40, 1, 2, false}}, 100, C, 1);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.size, C);
    EXPECT_EQ(r.bytes, cluster(40));
    // The last cluster sparse and skipped: the earlier ones fill the request.
    r = read_mapped(*img.dev, {{40, 0, 2, false}, {0, 2, 1, true}}, 100, 2 * C, 1);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.size, 2 * C - 100);
    EXPECT_EQ(r.bytes, cluster(40, 100, C - 100) + cluster(41) + zeros(100));
}

TEST(ReadMapped, GapsEndTheStream) {
    image img(64 * C);
    const std::vector<LCN_RUN_EX> runs{{5, 0, 2, false}};
    result r = read_mapped(*img.dev, runs, 0, 4 * C);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.size, 2 * C);
    EXPECT_EQ(r.bytes, cluster(5) + cluster(6) + zeros(2 * C));
    // A request that ends inside a cluster beyond the gap still gets every
    // byte before the gap.
    r = read_mapped(*img.dev, runs, 0, 3 * C + C / 2);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.size, 2 * C);
    EXPECT_EQ(r.bytes.substr(0, 2 * C), cluster(5) + cluster(6));
    // Starting where no run is.
    r = read_mapped(*img.dev, runs, 2 * C, C);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.size, 0u);
    EXPECT_EQ(r.bytes, zeros(C));
}

TEST(ReadMapped, UnorderedAndOverlappingRuns) {
    image img(64 * C);
    result r = read_mapped(*img.dev, {{10, 2, 2, false}, {20, 0, 2, false}}, 0, 4 * C);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, cluster(20) + cluster(21) + cluster(10) + cluster(11));
    // Runs overlap: for each cluster the first run of the list that holds it.
    r = read_mapped(*img.dev, {{30, 2, 1, false}, {40, 0, 4, false}}, 0, 4 * C);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, cluster(40) + cluster(41) + cluster(30) + cluster(43));
}

TEST(ReadMapped, BaseOffsetMovesEveryCluster) {
    const uint64_t base = 3 * C + 100;
    image img(64 * C, base);
    result r = read_mapped(*img.dev, {{2, 0, 1, false}, {7, 1, 1, false}}, 10, C);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, cluster(2, 10, C - 10, base) + cluster(7, 0, 10, base));
}

TEST(ReadMapped, ClusterStraddlingTheDeviceEndIsZeroFilled) {
    image img(10 * C + 200);  // cluster 10 holds 200 bytes
    result r = read_mapped(*img.dev, {{9, 0, 2, false}}, 0, 2 * C);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.size, 2 * C);
    EXPECT_EQ(r.bytes, cluster(9) + cluster(10, 0, 200) + zeros(C - 200));
    // A head that starts past the end inside that cluster reads zeros.
    r = read_mapped(*img.dev, {{10, 0, 1, false}}, 300, 100);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.bytes, zeros(100));
    // A cluster that starts beyond the device fails the request.
    r = read_mapped(*img.dev, {{9, 0, 1, false}, {11, 1, 1, false}}, 0, 2 * C);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.size, 2 * C);
    r = read_mapped(*img.dev, {{~0ull / 2, 0, 1, false}}, 0, C);
    EXPECT_FALSE(r.ok);
}

TEST(ReadMapped, MappingClusterSizeGatesPlacedClusters) {
    image img(64 * C);
    img.dev->mapping.cluster_size = 0;
    result r = read_mapped(*img.dev, {{1, 0, 1, false}}, 0, C);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.size, C);
    img.dev->mapping.cluster_size = 2 * C;  // does not divide C
    r = read_mapped(*img.dev, {{1, 0, 1, false}}, 0, C);
    EXPECT_FALSE(r.ok);
    img.dev->mapping.cluster_size = C / 2;  // divides C
    r = read_mapped(*img.dev, {{1, 0, 1, false}}, 0, C);
    EXPECT_TRUE(r.ok);
    // Sparse clusters need no device.
    img.dev->mapping.cluster_size = 0;
    r = read_mapped(*img.dev, {{0, 0, 1, true}}, 0, C);
    EXPECT_TRUE(r.ok);
}

TEST(ReadMapped, RunWhoseClustersWrapPastTheTopLcnReadsNothing) {
    // A hostile run placed at the last LCN: its second cluster would wrap to
    // LCN 0, the start of the volume, which is no cluster of this file.
    image img(64 * C);
    const std::vector<LCN_RUN_EX> runs{{~0ull, 0, 3, false}};
    result r = read_mapped(*img.dev, runs, C, C);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.size, C);
    EXPECT_EQ(r.bytes, zeros(C));
    r = read_mapped(*img.dev, runs, C / 2, C);  // starts in the top cluster, runs into the wrapped one
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.bytes, zeros(C));
    // A run that ends exactly at the top of the LCN space is simply off the device.
    r = read_mapped(*img.dev, {{~0ull - 2, 0, 3, false}}, 2 * C, C);
    EXPECT_FALSE(r.ok);
}

TEST(ReadMapped, RequestEndingAtTheTopOfTheOffsetSpaceStopsAtAGap) {
    // One-byte clusters: the request covers the last clusters of the offset
    // space; only its first cluster lies in a run, the next is a gap.
    image img(64 * C);
    std::vector<uint8_t> buf(2, 0xEE);
    uint32_t size = 2;
    uint64_t status = 0;
    ASSERT_TRUE(img.dev->read_mapped({{0, ~0ull - 2, 1, true}}, 1, ~0ull - 2, buf.data(), size, status));
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(buf, (std::vector<uint8_t>{0, 0}));
}

TEST(ReadMapped, ArgumentRefusals) {
    image img(64 * C);
    const std::vector<LCN_RUN_EX> runs{{1, 0, 1, false}};
    uint8_t buf[C];
    uint32_t size = C;
    uint64_t status = 3;
    EXPECT_FALSE(img.dev->read_mapped(runs, C, 0, nullptr, size, status));
    EXPECT_EQ(status, 1u);
    status = 2;
    EXPECT_FALSE(img.dev->read_mapped({}, C, 0, buf, size, status));
    EXPECT_EQ(status, 2u);
    EXPECT_FALSE(img.dev->read_mapped(runs, 0, 0, buf, size, status));
    size = 0;
    EXPECT_FALSE(img.dev->read_mapped(runs, C, 0, buf, size, status));
    size = C;
    EXPECT_FALSE(img.dev->read_mapped(runs, C, ~0ull - 10, buf, size, status));
    EXPECT_EQ(size, C);
}

TEST(ReadMapped, FragmentedStreamMatchesClusterByClusterAssembly) {
    image img(256 * C);
    // 40 file clusters in runs of varying length scattered over the device.
    std::vector<LCN_RUN_EX> runs;
    std::vector<uint64_t> lcn_of;  // file cluster -> LCN, ~0 for sparse
    uint64_t vcn = 0;
    const struct {
        uint64_t lcn;
        uint32_t count;
        bool sparse;
    } parts[] = {{200, 3, false}, {17, 5, false}, {0, 2, true}, {90, 1, false}, {120, 9, false},
                 {3, 4, false},   {0, 1, true},   {60, 6, false}, {240, 9, false}};
    for (const auto& p : parts) {
        runs.emplace_back(p.lcn, vcn, p.count, p.sparse);
        for (uint32_t i = 0; i < p.count; ++i) lcn_of.push_back(p.sparse ? ~0ull : p.lcn + i);
        vcn += p.count;
    }
    auto expected = [&](uint64_t offset, uint64_t n) {
        std::string s;
        for (uint64_t p = offset; p < offset + n; ++p) {
            uint64_t l = lcn_of[p / C];
            s.push_back(l == ~0ull ? '\0' : char(device_byte(l * C + p % C)));
        }
        return s;
    };
    const uint64_t total = vcn * C;
    for (uint64_t offset : {0ull, 1ull, 511ull, 512ull, 1500ull, 4099ull, 10000ull}) {
        for (uint64_t n : {1ull, 100ull, 512ull, 513ull, 3000ull, 9000ull}) {
            if (offset + n > total) continue;
            result r = read_mapped(*img.dev, runs, offset, uint32_t(n));
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(r.size, n);
            EXPECT_EQ(r.bytes, expected(offset, n)) << offset << " " << n;
        }
    }
}

TEST(MappedDeviceRead, StreamThroughTheDeviceMapping) {
    image img(64 * C, 1024);
    const std::vector<LCN_RUN_EX> runs{{10, 0, 2, false}, {3, 2, 2, false}};
    img.dev->set_run_mapping(C, runs, 3 * C + 100, 1024);
    ASSERT_TRUE(img.dev->mapping.active);
    std::vector<uint8_t> buf(4 * C, 0xEE);
    uint32_t n = 2 * C;
    ASSERT_TRUE(img.dev->read(buf.data(), n, C / 2, true));
    EXPECT_EQ(n, 2 * C);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + n),
              cluster(10, C / 2, C / 2, 1024) + cluster(11, 0, C, 1024) + cluster(3, 0, C / 2, 1024));
    // Past the mapped length: cut there, the rest zeros.
    std::fill(buf.begin(), buf.end(), 0xEE);
    n = 4 * C;
    ASSERT_TRUE(img.dev->read(buf.data(), n, C, true));
    EXPECT_EQ(n, 2 * C + 100);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + n),
              cluster(11, 0, C, 1024) + cluster(3, 0, C, 1024) + cluster(4, 0, 100, 1024));
    EXPECT_EQ(std::string(buf.begin() + n, buf.end()), zeros(4 * C - n));
    n = 10;
    EXPECT_FALSE(img.dev->read(buf.data(), n, 3 * C + 100, true));
    // Unmapped reads still see the device itself.
    n = 16;
    ASSERT_TRUE(img.dev->read(buf.data(), n, 0, false));
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 16), cluster(0, 0, 16));
    // An inactive mapping: mapped reads are plain device reads.
    img.dev->set_run_mapping(C, runs, 0, 1024);
    EXPECT_FALSE(img.dev->mapping.active);
    n = 16;
    ASSERT_TRUE(img.dev->read(buf.data(), n, 0, true));
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 16), cluster(0, 0, 16));
}

TEST(ReadMapped, RandomRunListsMatchTheFirstRunHoldingEachCluster) {
    image img(256 * C);
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 300; ++round) {
        // Unordered runs that may overlap, leave gaps or be sparse.
        std::vector<LCN_RUN_EX> runs;
        const uint32_t count = 1 + next(8);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t len = 1 + next(6);
            runs.emplace_back(next(256 - len), next(24), len, next(5) == 0);
        }
        const uint64_t offset = next(20 * C);
        const uint32_t size = 1 + next(6 * C);
        // Each byte of the stream from the first run of the list that holds
        // its cluster; the stream ends at the first cluster no run holds.
        std::string want;
        for (uint64_t p = offset; p < offset + size; ++p) {
            const uint64_t k = p / C;
            const LCN_RUN_EX* holder = nullptr;
            for (const auto& r : runs) {
                if (k >= r.vcn && k < r.vcn + r.count) {
                    holder = &r;
                    break;
                }
            }
            if (!holder) break;
            want.push_back(holder->sparse ? '\0' : char(device_byte((holder->lcn + k - holder->vcn) * C + p % C)));
        }
        result r = read_mapped(*img.dev, runs, offset, size);
        ASSERT_TRUE(r.ok) << round;
        ASSERT_EQ(r.size, want.size()) << round;
        EXPECT_EQ(r.bytes.substr(0, want.size()), want) << round;
        EXPECT_EQ(r.bytes.substr(want.size()), zeros(size - want.size())) << round;
    }
}

TEST(ReadMapped, RandomRunListsWithSparseClustersSkipped) {
    // Skipping sparse clusters closes them up: the clusters that remain follow
    // one another, the first of them from the request's head (from its start
    // when the first cluster was skipped) and the request's last cluster up to
    // its tail (whole when that cluster was skipped).
    image img(256 * C);
    uint32_t seed = 777;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<LCN_RUN_EX> runs;
        const uint32_t count = 1 + next(8);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t len = 1 + next(6);
            runs.emplace_back(next(256 - len), next(24), len, next(3) == 0);
        }
        const uint64_t offset = next(20 * C);
        const uint32_t size = 1 + next(6 * C);
        uint64_t head = offset % C, tail = (offset + size) % C;
        const uint64_t first = offset / C, last = (offset + size) / C;
        std::vector<std::pair<uint64_t, const LCN_RUN_EX*>> placed;
        for (uint64_t k = first; k <= last; ++k) {
            const LCN_RUN_EX* holder = nullptr;
            for (const auto& r : runs) {
                if (k >= r.vcn && k < r.vcn + r.count) {
                    holder = &r;
                    break;
                }
            }
            if (!holder) break;
            if (holder->sparse) {
                if (k == first) head = 0;
                if (k == last) tail = 0;
                continue;
            }
            placed.emplace_back(k, holder);
        }
        std::string want;
        for (size_t i = 0; i < placed.size() && want.size() < size; ++i) {
            const auto [k, h] = placed[i];
            uint64_t from = 0, n = C;
            if (i == 0) {
                from = head;
                n = C - head;
            } else if (k == last && tail != 0) {
                n = tail;
            }
            n = std::min<uint64_t>(n, size - want.size());
            want += cluster(h->lcn + (k - h->vcn), from, n);
        }
        result r = read_mapped(*img.dev, runs, offset, size, 1);
        ASSERT_TRUE(r.ok) << round;
        ASSERT_EQ(r.size, want.size()) << round;
        EXPECT_EQ(r.bytes.substr(0, want.size()), want) << round;
        EXPECT_EQ(r.bytes.substr(want.size()), zeros(size - want.size())) << round;
        EXPECT_EQ(r.status & 2, 0u) << round;
    }
}
