// Volumes that differ only in their cluster size, 4 KiB to 2 MiB
// (scripts/make_vok_cluster_images.sh): each opens with the geometry its boot
// sector gives, and every file reads back through the stream reader as the
// script wrote it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "ntfs/paths/path_lookup.h"
#include "ntfs/streams/stream_copy.h"
#include "ntfs/volume/ntfs_volume.h"
#include "support/test_support.h"

namespace {

const char* const sid = "S-1-5-21-1004336348-1177238915-682003330-1001";

// Byte i is (i * 7 + 3) mod 251, so 3, 10, 17 and on, repeating after 251 bytes. That period is
// out of step with sectors and clusters, so neighbouring clusters differ and a swapped one shows.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + 3) % 251);
    return s;
}

// A file that can't be opened gives an empty string and no error, so the caller has to check for
// that.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// byte13 is the boot sector's sectors-per-cluster byte. Up to 0x80 it is the count itself; high
// values are a negative power of two: 0xF8 is -8, so 2^8 = 256 sectors of 512 bytes, 131072.
struct cluster_case {
    uint32_t cluster;
    uint8_t byte13;
};

}  // namespace

TEST(ClusterSizes, EveryClusterSizeOpensAndReadsBack) {
    if (!vok_test::have_program("xz")) VOK_SKIP() << "xz is not installed";
    vok_test::temp_dir tmp;
    for (const cluster_case c : {cluster_case{4096, 8}, {131072, 0xF8}, {262144, 0xF7}, {2097152, 0xF4}}) {
        SCOPED_TRACE(c.cluster);
        const std::string name = "c" + std::to_string(c.cluster) + ".img";
        const auto unpacked =
            vok_test::run_process("xz", {"-d", "-c", vok_test::source_path("tests/data/vok_clusters/" + name + ".xz")});
        ASSERT_EQ(unpacked.status, 0);
        const std::string image = tmp.write(name, unpacked.out);
        CNtfs v(image, false, false, ntfs_source_path);
        ASSERT_TRUE(v.is_valid());
        // The getter gives the raw byte: 0xF8 for 128 KiB clusters, not 256.
        EXPECT_EQ(v.get_sectors_per_cluster(), c.byte13);
        EXPECT_EQ(v.get_bytes_per_sector(), 512);
        EXPECT_EQ(v.get_mft_record_size(), 1024u);
        // The division drops a part cluster: one sector short of 64 MiB is 131071 sectors, and
        // 131071 * 512 / 4096 gives 16383, one less than 16384.
        EXPECT_EQ(uint64_t(v.get_total_sectors()) * 512 / c.cluster, uint64_t(64 << 20) / c.cluster - 1);

        struct file_case {
            std::string path, bytes;
        };
        const std::string bin = std::string("\\$Recycle.Bin\\") + sid + "\\";
        const std::string samples = vok_test::source_path(std::string("samples/recycle/") + sid + "/");
        // 5242880 bytes are two and a half of the largest clusters, and 300000 bytes end inside a
        // cluster at all four sizes.
        for (const file_case& f : {file_case{"\\Users\\tester\\big.bin", pattern(5242880)},
                                   {bin + "$RQ1W8EN.docx", pattern(300000)},
                                   {bin + "$I7XK2QF.txt", file_bytes(samples + "$I7XK2QF.txt")},
                                   {bin + "$IB4M9ZT.csv", file_bytes(samples + "$IB4M9ZT.csv")},
                                   {bin + "$R7XK2QF.txt", file_bytes(samples + "$R7XK2QF.txt")}}) {
            SCOPED_TRACE(f.path);
            // An unreadable sample would be empty here, and an empty extract would then match it.
            ASSERT_FALSE(f.bytes.empty());
            uint64_t record = 0, parent = 0;
            std::string resolved;
            ASSERT_TRUE(find_inode_by_utf8_path(record, parent, resolved, &v, f.path, false, nullptr));
            std::ostringstream out;
            ASSERT_TRUE(extract_inode_data(&v, record, out, false, false, nullptr));
            // Compared inside EXPECT_TRUE so that a failure prints two sizes and not megabytes of
            // content.
            EXPECT_TRUE(out.str() == f.bytes) << out.str().size() << " bytes read, " << f.bytes.size() << " written";
        }
    }
}

// The boot-sector checks of validation read byte 13 as the volume does:
// clusters up to 2 MiB pass, larger or unrepresentable ones do not.
TEST(ClusterSizes, BootSectorChecksReadTheClusterByte) {
    struct check_case {
        uint16_t bps;
        uint8_t byte13;
        bool valid;
    };
    // The limit is on bytes, not on the byte's value: 0xF7 is 2^9 sectors, 2 MiB at 4096 bytes a
    // sector, while 0xF6 doubles that and fails. 0xF3 is 4 MiB at 512. 0x81 would be 2^127
    // sectors, and 0x7F is no power of two.
    for (const check_case c : {check_case{512, 8, true}, {512, 0x80, true}, {512, 0xF9, true}, {512, 0xF8, true},
                               {512, 0xF4, true}, {4096, 0xF7, true}, {4096, 0xF6, false}, {4096, 0xF4, false},
                               {512, 0x81, false}, {512, 0xF3, false}, {512, 0x7F, false}, {512, 0, false}}) {
        SCOPED_TRACE(testing::Message() << c.bps << " " << int(c.byte13));
        uint8_t s[512] = {};
        std::memcpy(s + 3, "NTFS    ", 8);
        s[11] = uint8_t(c.bps);
        s[12] = uint8_t(c.bps >> 8);
        s[13] = c.byte13;
        s[64] = 0xF6;       // 1 KiB records
        s[40 + 3] = 0x01;   // 2^24 sectors
        s[48] = 4;          // $MFT at cluster 4
        EXPECT_EQ(ntfs_boot_sector_valid(s, sizeof s), c.valid);
    }
}
