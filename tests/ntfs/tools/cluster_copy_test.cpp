// Cluster range copies compared with dd of the same clusters, with and
// without a lead before the volume; ranges past the end; the report text.
#include "ntfs/tools/cluster_copy.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "ntfs/ntfs_images.h"
#include "ntfs/volume/ntfs_volume.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

std::string dd(const std::string& image, uint64_t lead, uint64_t cluster, uint64_t first, uint64_t count) {
    if (lead % cluster) return "";
    const auto r = vok_test::run_process(
        "dd", {"if=" + image, "bs=" + std::to_string(cluster), "skip=" + std::to_string(lead / cluster + first),
               "count=" + std::to_string(count), "status=none"});
    return r.status == 0 ? r.out : std::string();
}

// Physical drives mapped into a scratch folder for the test's lifetime.
struct drive_folder {
    const std::string saved = platform::physical_drive_prefix();
    explicit drive_folder(const std::string& prefix) { platform::set_physical_drive_prefix(prefix); }
    ~drive_folder() { platform::set_physical_drive_prefix(saved); }
};

}  // namespace

TEST(ClusterCopy, EqualsDdAlsoBehindOneMiB) {
    if (!vok_test::have_program("dd")) VOK_SKIP() << "dd is not installed";
    vok_test::temp_dir dir;
    for (uint64_t lead : {0ull, 1ull << 20}) {
        NTFS_NEED_IMAGE(image, dir, "plain", lead);
        CNtfs probe(image, lead, false, false, ntfs_source_path);
        ASSERT_TRUE(probe.is_valid());
        const uint64_t cs = uint64_t(probe.m_cluster_size);
        const std::string out = dir.file("out" + std::to_string(lead));
        ASSERT_TRUE(copy_volume_clusters(std::vector<std::string>{}, image, lead, 0, 40, out, ""));
        const std::string want = dd(image, lead, cs, 0, 40);
        ASSERT_EQ(want.size(), 40 * cs);
        EXPECT_EQ(vok_test::read_file(out), want);
        struct stat st {};
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        // The wide form writes the same bytes.
        const std::string wout = out + "w";
        ASSERT_TRUE(copy_volume_clusters(std::vector<std::wstring>{}, std::wstring(image.begin(), image.end()), lead,
                                         7, 3, std::wstring(wout.begin(), wout.end()), L""));
        EXPECT_EQ(vok_test::read_file(wout), dd(image, lead, cs, 7, 3));
    }
}

TEST(ClusterCopy, ReportAndRangePastTheEnd) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(image, dir, "plain", 1ull << 20);
    CNtfs probe(image, 1ull << 20, false, false, ntfs_source_path);
    ASSERT_TRUE(probe.is_valid());
    const uint64_t cs = uint64_t(probe.m_cluster_size);
    const uint64_t total = uint64_t(probe.m_total_clusters);
    char num[128];
    const std::string out = dir.file("tail.bin"), report = dir.file("tail.txt");
    // The boot sector's cluster count leaves the last sectors out: read up to the device's end.
    const uint64_t device_clusters = (vok_test::read_file(image).size() - (1ull << 20)) / cs;
    const uint64_t first = device_clusters - 2;
    EXPECT_FALSE(copy_volume_clusters(std::vector<std::string>{}, image, 1ull << 20, int64_t(first), 5, out, report));
    EXPECT_EQ(vok_test::read_file(out).size(), 2 * cs);
    std::string want = "drive/partition:       " + image + "\n"
                       "volume_offset:         0x000000100000\n"
                       "start of partition:    0x000000000000 bytes [0x0 sectors]\n";
    snprintf(num, sizeof num, "starting LCN           0x%012llx\n", (unsigned long long)first);
    want += num;
    want += "num clusters           0x000000000005 [5]\n\n";
    for (uint64_t c = first; c < first + 2; ++c) {
        snprintf(num, sizeof num, "cluster num            0x%012llx,   physical addr:  0x%016llx [ok]\n",
                 (unsigned long long)c, (unsigned long long)(c * cs));
        want += num;
    }
    for (uint64_t c = first + 2; c < first + 5; ++c) {
        snprintf(num, sizeof num, "clusters               0x%012llx [failed]\n", (unsigned long long)c);
        want += num;
    }
    EXPECT_EQ(vok_test::read_file(report), want);
    (void)total;

    // Count 0: the header, no cluster line, an empty output.
    ASSERT_TRUE(copy_volume_clusters(std::vector<std::string>{}, image, 1ull << 20, 3, 0, out, report));
    EXPECT_EQ(vok_test::read_file(out), "");
    const std::string header = vok_test::read_file(report);
    const std::string tail = "num clusters           0x000000000000 [0]\n\n";
    ASSERT_GE(header.size(), tail.size());
    EXPECT_EQ(header.substr(header.size() - tail.size()), tail);
}

TEST(ClusterCopy, RefusesWhatCannotBeOpenedOrIsTheEvidence) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(image, dir, "plain", 0);
    const std::string before = vok_test::read_file(image);
    // The output is the image itself: refused, the image unchanged.
    EXPECT_FALSE(copy_volume_clusters(std::vector<std::string>{}, image, 0, 0, 4, image, ""));
    EXPECT_EQ(vok_test::read_file(image), before);
    // An output that cannot be created.
    EXPECT_FALSE(copy_volume_clusters(std::vector<std::string>{}, image, 0, 0, 4, dir.file("no/such/dir/x"), ""));
    // No volume at that path; no fallback to a physical drive.
    EXPECT_FALSE(copy_volume_clusters(std::vector<std::string>{}, dir.file("missing.img"), 0, 0, 4,
                                      dir.file("o"), ""));
    EXPECT_FALSE(vok_test::read_file(dir.file("o")).size() > 0);
    EXPECT_FALSE(copy_drive_clusters(99u, 0, 0, 1, dir.file("d"), std::string()));
}

// Drive 1 is a disk with the volume at 1 MiB; drive 0 does not exist. The
// copy reads drive 1 and never falls back to another drive.
TEST(ClusterCopy, DriveBeyondAMissingDrive) {
    if (!vok_test::have_program("dd")) VOK_SKIP() << "dd is not installed";
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(image, dir, "plain", 1ull << 20);
    std::filesystem::create_directory(dir.file("drives"));
    std::filesystem::copy_file(image, dir.file("drives/sdb"));
    drive_folder drives(dir.file("drives/sd"));
    ASSERT_EQ(platform::physical_drive_path(1), dir.file("drives/sdb"));
    CNtfs probe(image, 1ull << 20, false, false, ntfs_source_path);
    ASSERT_TRUE(probe.is_valid());
    const uint64_t cs = uint64_t(probe.m_cluster_size);

    const std::string out = dir.file("d1.bin"), report = dir.file("d1.txt");
    ASSERT_TRUE(copy_drive_clusters(1u, 1ull << 20, 2, 6, out, report));
    EXPECT_EQ(vok_test::read_file(out), dd(image, 1ull << 20, cs, 2, 6));
    std::string want = "drive/partition:       1\n"
                       "volume_offset:         0x000000100000\n"
                       "start of partition:    0x000000000000 bytes [0x0 sectors]\n"
                       "starting LCN           0x000000000002\n"
                       "num clusters           0x000000000006 [6]\n\n";
    char line[128];
    for (uint64_t c = 2; c < 8; ++c) {
        snprintf(line, sizeof line, "cluster num            0x%012llx,   physical addr:  0x%016llx [ok]\n",
                 (unsigned long long)c, (unsigned long long)(c * cs));
        want += line;
    }
    EXPECT_EQ(vok_test::read_file(report), want);
    // The wide form reads the same drive.
    const std::string wout = dir.file("d1w.bin");
    ASSERT_TRUE(copy_drive_clusters(1u, 1ull << 20, 2, 6, std::wstring(wout.begin(), wout.end()), L""));
    EXPECT_EQ(vok_test::read_file(wout), vok_test::read_file(out));

    // The missing drive 0, a drive beyond the mapping, and drive 1 at an
    // offset with no volume: false, no output made.
    EXPECT_FALSE(copy_drive_clusters(0u, 1ull << 20, 0, 1, dir.file("d0.bin"), std::string()));
    EXPECT_FALSE(copy_drive_clusters(20u, 1ull << 20, 0, 1, dir.file("d20.bin"), std::string()));
    EXPECT_FALSE(copy_drive_clusters(1u, 0, 0, 1, dir.file("d1at0.bin"), std::string()));
    for (const char* name : {"d0.bin", "d20.bin", "d1at0.bin"})
        EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << name;
}
