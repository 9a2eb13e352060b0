/*
 * Follows file data from mapping pairs to bytes: hand-made attributes are decoded into runs, runs
 * get their VCNs and an index, and runs of made volumes are read back through the window,
 * attribute, index block and stream readers. Expected bytes come from sleuthkit's tools or from
 * the image itself. On a volume the order is to open it, read a record with its fixups applied,
 * parse that into INODE_STATS, turn its runs into LCN_RUN_EX and read. Buffers are filled with
 * 0xEE or 0xAB beforehand, so a byte the reader left alone can't pass for a zero it wrote.
 */
#include "ntfs/volume/run_reads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ntfs/ntfs_images.h"
#include "ntfs/volume/inode_stats.h"
#include "ntfs/volume/ntfs_volume.h"
#include "support/test_support.h"
#include "util/bytes/le_read.h"

namespace {

// A non-resident attribute record of `type` whose mapping pairs are `pairs`,
// its length rounded up to 8 bytes unless exact is set.
std::vector<uint8_t> nonresident(const std::vector<uint8_t>& pairs, uint32_t type = 0x80, bool exact = false) {
    // The mapping pairs start right after a 0x40-byte header. Five bytes of pairs make 0x45 = 69,
    // rounded up to 72, which leaves three zero bytes behind them. With exact set there is no such
    // padding, so a missing terminator stays missing.
    size_t len = 0x40 + pairs.size();
    if (!exact) len = (len + 7) & ~size_t(7);
    std::vector<uint8_t> a(len, 0);
    a[0] = uint8_t(type);
    a[1] = uint8_t(type >> 8);
    // The attribute's length, little-endian at offset 4, is where the decoder has to stop.
    for (int i = 0; i < 4; ++i) a[4 + i] = uint8_t(len >> (8 * i));
    // Marks the attribute non-resident; the 0x40 at offset 0x20 below is where the header says its
    // mapping pairs start.
    a[8] = 1;
    a[0x20] = 0x40;
    std::memcpy(a.data() + 0x40, pairs.data(), pairs.size());
    return a;
}

// ok is the decoder's return value: in the table it is true just where at least one run came out,
// even if the list then breaks off.
struct run_case {
    const char* name;
    std::vector<uint8_t> pairs;
    bool exact;
    bool ok;
    std::vector<std::pair<uint64_t, uint64_t>> runs;  // LCN (all-ones sparse), length
};

TEST(DecodeRunlist, Table) {
    constexpr uint64_t S = ~0ull;
    // In an entry's first byte the low nibble is the size of the length and the high nibble the
    // size of the offset. 0x21 0x18 0x34 0x56 is 0x18 clusters at LCN 0x5634. Offsets are signed
    // and count from the last run that had one: 0xF0 is -16, giving 0x5624. An entry with no
    // offset bytes is sparse and doesn't move that base, so 0x1000 + 5 gives 0x1005 after the gap.
    const run_case cases[] = {
        {"empty", {0x00}, false, false, {}},
        {"one run", {0x21, 0x18, 0x34, 0x56, 0x00}, false, true, {{0x5634, 0x18}}},
        {"negative offset", {0x21, 0x18, 0x34, 0x56, 0x11, 0x10, 0xF0, 0x00}, false, true,
         {{0x5634, 0x18}, {0x5624, 0x10}}},
        {"sparse keeps the running LCN", {0x21, 0x08, 0x00, 0x10, 0x01, 0x04, 0x11, 0x02, 0x05, 0x00}, false, true,
         {{0x1000, 8}, {S, 4}, {0x1005, 2}}},
        {"eight-byte negative offset",
         {0x11, 0x01, 0x64, 0x81, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, false, true,
         {{100, 1}, {98, 1}}},
        {"offset nibble 9 ends the list", {0x11, 0x01, 0x64, 0x91, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x00}, false, true,
         {{100, 1}}},
        {"length nibble 15", {0x1F, 0x00}, false, false, {}},
        {"a length of 2^32 clusters is kept whole", {0x15, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00}, false, true,
         {{2, 1ull << 32}}},
        {"entry past the attribute keeps the runs before it", {0x11, 0x01, 0x64, 0x32, 0x01}, true, true, {{100, 1}}},
        {"no terminator at the attribute end", {0x11, 0x01, 0x64, 0x11, 0x01, 0x01}, true, true, {{100, 1}, {101, 1}}},
    };
    for (const auto& c : cases) {
        const auto attr = nonresident(c.pairs, 0x80, c.exact);
        std::vector<DATA_RUN> runs(1);  // cleared first
        // Decoding works from the attribute's bytes alone here, with no volume given. The final
        // true makes it drop the element already in the vector.
        EXPECT_EQ(decode_runlist(nullptr, attr.data(), uint32_t(attr.size()), runs, 0x80, true), c.ok) << c.name;
        // Has to stop the test on a mismatch, as the loop below indexes both lists by the same i.
        ASSERT_EQ(runs.size(), c.runs.size()) << c.name;
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].lcn, c.runs[i].first) << c.name << " run " << i;
            EXPECT_EQ(runs[i].length, c.runs[i].second) << c.name << " run " << i;
            // Decoding leaves the VCN at 0, for second runs too; build_vcn_data_index is what
            // fills it in.
            EXPECT_EQ(runs[i].vcn, 0u);
            EXPECT_EQ(runs[i].lcn_offset, DATA_RUN::k_not_decoded);
            EXPECT_EQ(runs[i].attr_type, 0x80u);
        }
    }
}

TEST(DecodeRunlist, AppendsWithoutClear) {
    const auto attr = nonresident({0x21, 0x18, 0x34, 0x56, 0x00});
    std::vector<DATA_RUN> runs(2);
    EXPECT_TRUE(decode_runlist(nullptr, attr.data(), uint32_t(attr.size()), runs, 0xA0, false));
    // The two elements already there and the one decoded run.
    EXPECT_EQ(runs.size(), 3u);
    const auto none = nonresident({0x00});
    // A list with no run reports false and leaves the vector as it was.
    EXPECT_FALSE(decode_runlist(nullptr, none.data(), uint32_t(none.size()), runs, 0xA0, false));
    EXPECT_EQ(runs.size(), 3u);
    // A null attribute is refused even though the length given is 100.
    EXPECT_FALSE(decode_runlist(nullptr, nullptr, 100, runs, 0xA0, true));
}

TEST(InodeStats, VcnIndexExtendsOverNewRuns) {
    INODE_STATS s;
    s.data_runs.emplace_back(10, 4, 0x80, std::string());
    s.data_runs.emplace_back(50, 6, 0x80, std::string());
    // Gives the runs their starting VCNs by adding up lengths, and maps each VCN to the run's
    // position in data_runs: 4 clusters, then 6, so the runs start at 0 and 4.
    s.build_vcn_data_index();
    s.build_vcn_data_index();  // nothing new: unchanged
    EXPECT_EQ(s.vcn_index, (std::map<uint64_t, uint64_t>{{0, 0}, {4, 1}}));
    s.data_runs.emplace_back(90, 3, 0x80, std::string());
    s.build_vcn_data_index();
    // The added run starts at 4 + 6 = 10, and the entries made before stay as they were.
    EXPECT_EQ(s.vcn_index, (std::map<uint64_t, uint64_t>{{0, 0}, {4, 1}, {10, 2}}));
    EXPECT_EQ(s.data_runs[2].vcn, 10u);
    // The index holds positions in data_runs, so the two have to be emptied together.
    s.clear();
    EXPECT_TRUE(s.vcn_index.empty());
    EXPECT_TRUE(s.data_runs.empty());
}

// ---------------------------------------------------------------- on a made volume

// Record of a path on plain, found by ifind.
uint64_t record_of(const std::string& img, const std::string& path) {
    const std::string out = ntfs_test::run_tool("ifind", {"-n", path, img});
    // No output gives 0, which the callers take as not found; 0 is $MFT's own record, so none of
    // the paths looked up here can have it.
    return out.empty() ? 0 : std::stoull(out);
}

TEST(RunReads, FileDataThroughRunsEqualsIcat) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(img, dir, "c512", 0);
    if (!vok_test::have_program("icat")) VOK_SKIP() << "sleuthkit is not installed";
    CNtfs v(img, false, false, 33);
    ASSERT_TRUE(v.is_valid());
    const uint64_t n = record_of(img, "docs/deep/big.bin");
    ASSERT_NE(n, 0u);
    std::vector<uint8_t> rec;
    // The fixups have to be applied before parsing, since on disk the last two bytes of a sector
    // hold the check value and not the record's data.
    ASSERT_TRUE(read_record_fixed_up(&v, rec, n));
    INODE_STATS s;
    parse_record_inode_stats(v, rec.data(), uint32_t(rec.size()), s, n, false);
    EXPECT_EQ(s.name, "big.bin");
    EXPECT_EQ(s.size, 20000u);
    ASSERT_FALSE(s.data_runs.empty());
    const std::string expected = ntfs_test::run_tool("icat", {img, std::to_string(n)});
    ASSERT_EQ(expected.size(), 20000u);

    std::vector<LCN_RUN_EX> lcn;
    // A DATA_RUN marks a sparse run by an all-ones LCN, while LCN_RUN_EX carries a flag, so the
    // mark is translated here.
    for (const auto& r : s.data_runs) lcn.emplace_back(r.lcn, r.vcn, r.length, r.lcn == ~0ull);
    // A window across cluster boundaries.
    std::vector<uint8_t> buf(3000, 0xEE);
    // Bytes 700 to 3699 start 188 bytes into the second 512-byte cluster and end inside the
    // eighth. size goes in as the bytes wanted and comes back as the bytes read.
    uint32_t size = 3000;
    uint64_t flags = 0;
    ASSERT_TRUE(read_runs(v, lcn, 700, buf.data(), &size, &flags));
    EXPECT_EQ(size, 3000u);
    EXPECT_EQ(flags, uint64_t(read_runs_done));
    EXPECT_EQ(0, std::memcmp(buf.data(), expected.data() + 700, 3000));
    // Past the last run: what is there.
    const uint64_t stream = uint64_t(lcn.back().vcn + lcn.back().count) * 512;
    // A read that starts 100 bytes before the end of the runs is cut to 100 and succeeds; one that
    // starts at the end itself fails.
    size = 3000;
    ASSERT_TRUE(read_runs_simple(v, lcn, stream - 100, buf.data(), &size, false));
    EXPECT_EQ(size, 100u);
    size = 10;
    EXPECT_FALSE(read_runs_simple(v, lcn, stream, buf.data(), &size, false));

    // The whole value through the record's attribute.
    std::vector<uint8_t> all(20480, 0xEE);
    // 20000 bytes take 40 clusters of 512, which is the 20480 asked for; past byte 20000 there is
    // no file data to compare.
    ASSERT_TRUE(read_attribute_value(v, rec.data(), 0x80, all.data(), uint32_t(all.size()), nullptr, false));
    EXPECT_EQ(0, std::memcmp(all.data(), expected.data(), 20000));
    std::vector<uint8_t> part(100);
    int32_t got = 100;
    // 19950 + 100 passes the data size of 20000 but stays inside the 20480 allocated bytes, so the
    // full 100 come back and the first 50 are file data.
    ASSERT_TRUE(read_attribute_range(v, rec.data(), 0x80, 19950, 100, part.data(), &got, nullptr, false));
    EXPECT_EQ(got, 100);  // the allocation runs on past the data size
    EXPECT_EQ(0, std::memcmp(part.data(), expected.data() + 19950, 50));
}

TEST(RunReads, SparseClustersZeroFilledOrLeftOut) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(img, dir, "plain", 0);
    CNtfs v(img, false, false, 33);
    ASSERT_TRUE(v.is_valid());
    // $MFT's first cluster, a sparse cluster, then the $MFT's second cluster.
    const uint64_t m = v.get_mft_lcn();
    // The arguments are LCN, VCN, cluster count and the sparse flag; the LCN of 0 in the sparse
    // run is not used as a place to read.
    std::vector<LCN_RUN_EX> runs = {LCN_RUN_EX(m, 0, 1, false), LCN_RUN_EX(0, 1, 1, true),
                                    LCN_RUN_EX(m + 1, 2, 1, false)};
    std::vector<uint8_t> buf(3 * 4096, 0xEE), mft(2 * 4096);
    uint32_t n = uint32_t(mft.size());
    // A direct read of the same two clusters, to compare the run reader with.
    ASSERT_TRUE(v.read_clusters(m, mft.data(), &n));
    uint32_t size = uint32_t(buf.size());
    uint64_t flags = 0;
    ASSERT_TRUE(read_runs(v, runs, 0, buf.data(), &size, &flags));
    EXPECT_EQ(size, 3u * 4096);
    // The flags report that a gap was filled as well as that the read finished.
    EXPECT_EQ(flags, uint64_t(read_runs_done | read_runs_zero_filled));
    EXPECT_EQ(0, std::memcmp(buf.data(), mft.data(), 4096));
    EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 4096, buf.begin() + 8192), std::vector<uint8_t>(4096, 0));
    EXPECT_EQ(0, std::memcmp(buf.data() + 8192, mft.data() + 4096, 4096));

    std::fill(buf.begin(), buf.end(), 0xEE);
    size = uint32_t(buf.size());
    // flags carries a request in and the outcome back, so it has to be set again before another
    // call.
    flags = read_runs_skip_sparse;
    ASSERT_TRUE(read_runs(v, runs, 0, buf.data(), &size, &flags));
    // The gap is left out and the clusters around it close up: 8192 bytes, equal to the two $MFT
    // clusters in a row.
    EXPECT_EQ(size, 2u * 4096);
    EXPECT_EQ(flags, uint64_t(read_runs_done));
    EXPECT_EQ(0, std::memcmp(buf.data(), mft.data(), 8192));

    // Clusters outside the volume are never read: zeros in place.
    std::vector<LCN_RUN_EX> outside = {LCN_RUN_EX(m, 0, 1, false), LCN_RUN_EX(1u << 30, 1, 1, false),
                                       LCN_RUN_EX(m + 1, 2, 1, false)};
    std::fill(buf.begin(), buf.end(), 0xEE);
    size = uint32_t(buf.size());
    ASSERT_TRUE(read_runs_simple(v, outside, 0, buf.data(), &size, false));
    // A run outside the volume still takes up its place in the output, so the cluster after it
    // lands at offset 8192.
    EXPECT_EQ(size, 3u * 4096);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 4096, buf.begin() + 8192), std::vector<uint8_t>(4096, 0));
    EXPECT_EQ(0, std::memcmp(buf.data() + 8192, mft.data() + 4096, 4096));

    // The size has to be a whole number of clusters and not zero: 6144 is one and a half.
    EXPECT_FALSE(v.read_clusters(m, mft.data(), &(n = 6144)));
    EXPECT_FALSE(v.read_clusters(m, mft.data(), &(n = 0)));
}

// A cut copy whose boot sector claims 2^40 sectors: a run from the $MFT out
// to the claimed end gives the clusters the copy holds and nothing for the
// rest, and the run after it keeps its bytes.
TEST(RunReads, WrittenRunsEndAtTheSourcesEnd) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(img, dir, "plain", 0);
    std::string bytes = vok_test::read_file(img);
    uint64_t m = 0;
    uint32_t cs = 0;
    {
        CNtfs whole(img, false, false, 33);
        ASSERT_TRUE(whole.is_valid());
        m = whole.get_mft_lcn();
        cs = uint32_t(whole.m_cluster_size);
    }
    // The copy keeps eight whole clusters from the $MFT's start and 1000 bytes of the ninth.
    const uint64_t cut = (m + 8) * cs + 1000;  // inside a cluster
    ASSERT_LT(cut, bytes.size());
    bytes.resize(cut);
    const uint64_t sectors = 1ull << 40;
    // The 8 bytes at 0x28 of the boot sector are the volume's sector count, so the copy claims far
    // more than it holds.
    std::memcpy(&bytes[0x28], &sectors, 8);
    const std::string copy = dir.write("cut.img", bytes);
    CNtfs v(copy, false, false, 33);
    ASSERT_TRUE(v.is_valid());
    // Makes sure the long run lies within the claimed size, so that what ends it is the source
    // running out and not the volume's cluster count.
    ASSERT_GT(uint64_t(v.m_total_clusters), uint64_t(0xFFFFFFFFu) + m);

    std::vector<DATA_RUN> runs = {DATA_RUN(m, 0xFFFFFFFFu, 0x80, ""), DATA_RUN(uint64_t(0), 1, 0x80, "")};
    std::ostringstream out;
    write_data_runs(v, runs, out, false);
    const std::string held = bytes.substr(size_t(m) * cs);
    // The last cluster is padded with zeros to its full size: 1000 bytes held and 3096 zeros at
    // 4096 a cluster. Cluster 0, the second run, follows directly.
    std::string expected = held + std::string(cs - held.size() % cs, '\0') + bytes.substr(0, cs);
    EXPECT_EQ(out.str().size(), expected.size());
    EXPECT_TRUE(out.str() == expected);

    // A run wholly past the copy's end gives nothing.
    std::ostringstream none;
    write_data_runs(v, {DATA_RUN(1ull << 32, 0xFFFFFFFFu, 0x80, "")}, none, false);
    EXPECT_EQ(none.str(), "");
}

TEST(RunReads, IndexBlocksAreFixedUp) {
    // The many/ folder holds 40 names: its $I30 lives in index blocks.
    for (const char* name : {"plain", "c512", "c64k", "s4096"}) {
        vok_test::temp_dir dir;
        NTFS_NEED_IMAGE(img, dir, name, 0);
        if (!vok_test::have_program("icat")) VOK_SKIP() << "sleuthkit is not installed";
        CNtfs v(img, false, false, 33);
        ASSERT_TRUE(v.is_valid()) << name;
        const uint64_t n = record_of(img, "many");
        ASSERT_NE(n, 0u) << name;
        std::vector<uint8_t> rec;
        ASSERT_TRUE(read_record_fixed_up(&v, rec, n)) << name;
        INODE_STATS s;
        parse_record_inode_stats(v, rec.data(), uint32_t(rec.size()), s, n, false);
        ASSERT_EQ(s.index_runs.size(), 1u) << name;
        EXPECT_EQ(s.index_names[0], "$I30");
        std::vector<LCN_RUN_EX> lcn;
        data_runs_to_lcn_runs(s.index_runs[0], lcn);
        // Asks icat for attribute type 160, which is 0xA0, $INDEX_ALLOCATION, as stored and so
        // without fixups.
        const std::string raw = ntfs_test::run_tool("icat", {img, std::to_string(n) + "-160"});
        ASSERT_GE(raw.size(), 4096u) << name;
        std::vector<uint8_t> blocks;
        // count goes in as the most blocks to read and comes back as the number read.
        uint64_t count = 1000;
        ASSERT_TRUE(read_indx_blocks(v, blocks, &count, lcn, 0)) << name;
        // Blocks of the allocated clusters; the reader stops at the data size.
        const uint64_t allocated = lcn_runs_total_bytes(lcn, uint32_t(v.m_cluster_size), true) / 4096;
        EXPECT_EQ(count, allocated) << name;
        for (uint64_t b = 0; b < raw.size() / 4096; ++b) {
            const uint8_t* got = blocks.data() + b * 4096;
            const auto* want = reinterpret_cast<const uint8_t*>(raw.data() + b * 4096);
            // A block without the signature has no update sequence array to check against.
            if (std::memcmp(want, "INDX", 4) != 0) continue;
            const uint16_t usa = le::u16(want + 4);
            // Sector tails hold the array entries, everything else is as stored.
            for (uint32_t i = 0; i < 4096; i += 2) {
                // Entry 0 of the array is the check value, so sector tails start at entry 1:
                // offset 510 takes entry 1 and offset 4094 entry 8.
                const uint16_t expect = (i + 2) % 512 == 0 ? le::u16(want + usa + 2 * ((i + 2) / 512)) : le::u16(want + i);
                ASSERT_EQ(le::u16(got + i), expect) << name << " block " << b << " at " << i;
            }
        }
        // A buffer reused from read to read holds what the last one left:
        // every byte is read again or zeroed, never kept.
        std::vector<uint8_t> reused(blocks.size() + 3 * 4096, 0xAB);
        uint64_t again = 1000;
        ASSERT_TRUE(read_indx_blocks(v, reused, &again, lcn, 0)) << name;
        // Vector equality covers the size too, so the three extra blocks must be gone.
        EXPECT_TRUE(reused == blocks) << name;
        // Clusters past the volume's end read as zeros.
        std::vector<LCN_RUN_EX> beyond = lcn;
        // Moves the runs past the end by the volume's own cluster count; sparse runs have no place
        // to move.
        for (auto& r : beyond)
            if (!r.sparse) r.lcn += uint64_t(v.m_total_clusters);
        std::fill(reused.begin(), reused.end(), 0xAB);
        again = 1000;
        ASSERT_TRUE(read_indx_blocks(v, reused, &again, beyond, 0)) << name;
        EXPECT_EQ(again, allocated) << name;
        EXPECT_TRUE(reused == std::vector<uint8_t>(size_t(allocated) * 4096, 0)) << name;
        // Runs read many clusters at once, up to the volume's end: a run that
        // starts two clusters before it gives those two as the image holds
        // them (no block there starts "INDX"), zeros after.
        const uint64_t cs = uint64_t(v.m_cluster_size);
        const uint64_t clusters = allocated * 4096 / cs;
        const std::vector<LCN_RUN_EX> at_end = {LCN_RUN_EX(uint64_t(v.m_total_clusters) - 2, 0, clusters, false)};
        std::ifstream image(img, std::ios::binary);
        std::vector<uint8_t> tail(size_t(allocated) * 4096, 0);
        image.seekg(std::streamoff((uint64_t(v.m_total_clusters) - 2) * cs));
        // With large clusters the run may be a single cluster, so no more than the run's own
        // length is taken from the image.
        image.read(reinterpret_cast<char*>(tail.data()), std::streamsize(std::min<uint64_t>(2, clusters) * cs));
        ASSERT_TRUE(image) << name;
        std::fill(reused.begin(), reused.end(), 0xAB);
        again = 1000;
        ASSERT_TRUE(read_indx_blocks(v, reused, &again, at_end, 0)) << name;
        EXPECT_EQ(again, allocated) << name;
        EXPECT_TRUE(reused == tail) << name;
        std::vector<uint8_t> none;
        count = 1;
        // Starting at block number allocated is one past the last, so there is nothing to read and
        // the buffer stays empty.
        EXPECT_FALSE(read_indx_blocks(v, none, &count, lcn, allocated)) << name;
        EXPECT_TRUE(none.empty());
    }
}

}  // namespace
