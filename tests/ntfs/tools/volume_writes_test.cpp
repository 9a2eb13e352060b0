// Volume writes: the update-sequence protection byte by byte, and writes on
// scratch copies of the stream volume read back by istat, icat, ntfscat and,
// where FUSE is at hand, a read-only ntfs-3g mount.
#include "ntfs/tools/volume_writes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "ntfs/fixup/record_fixup.h"
#include "ntfs/record_builder.h"
#include "ntfs/stream_images.h"
#include "ntfs/volume/ntfs_volume.h"
#include "support/test_support.h"

using recb::put16;

namespace {

// Little-endian, as on the volume: bytes 08 00 give 0x0008. The index is not checked, so at + 1
// must lie inside the vector.
uint16_t get16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }

// A scratch copy of the stream volume, opened writable.
struct scratch {
    // Must stay declared before path: members are built in declaration order, and path is made
    // from dir.
    vok_test::temp_dir dir;
    std::string path;
    explicit scratch(const std::string& image) : path(dir.file("scratch.img")) {
        // This overload throws when the copy fails, so no test goes on with a missing image.
        // Writes land in the copy, which leaves the source image fit to compare against.
        std::filesystem::copy_file(image, path);
    }
};

// A failed program yields its error text in angle brackets instead of an empty string, so a failed
// comparison shows what the tool said.
std::string run(const std::string& exe, const std::vector<std::string>& args) {
    const auto r = vok_test::run_process(exe, args);
    return r.status == 0 ? r.out : "<failed: " + r.err + ">";
}

// A read-only ntfs-3g mount of an image, unmounted when the object dies;
// why is set when the tools are not here or the mount fails.
class ntfs3g_mount {
public:
    // A constructor has no result to return, so callers test mounted and read why. Each early
    // return leaves dir or started in a state from which the destructor undoes only what was
    // really done.
    explicit ntfs3g_mount(const std::string& image) {
        if (!vok_test::have_program("ntfs-3g") || !vok_test::have_program("fusermount")) {
            why = "ntfs-3g or fusermount absent (ntfs-3g, fuse3)";
            return;
        }
        // mkdtemp replaces the end of the template in place, hence the modifiable string. dir is
        // set only once the folder exists, so the destructor never removes a folder that was not
        // made.
        std::string templ = vok_test::scratch_template("ntfs3g_");
        if (!::mkdtemp(templ.data())) {
            why = "no mount folder";
            return;
        }
        dir = templ;
        const auto r = vok_test::run_process("ntfs-3g", {"-o", "ro", image, dir});
        if (r.status != 0) {
            why = "ntfs-3g did not mount: " + r.err;
            return;
        }
        // Set before the wait, so that the destructor tries to unmount even when the mount was not
        // seen in time.
        started = true;
        mounted = vok_test::wait_for_mount(dir);
        if (!mounted) why = "ntfs-3g returned, but nothing was mounted on " + dir;
    }
    ~ntfs3g_mount() {
        std::string left;
        // Unmount first: rmdir cannot remove a folder that is still a mount point.
        if (started && !vok_test::unmount(dir, &left)) ADD_FAILURE() << left;
        if (!dir.empty()) ::rmdir(dir.c_str());
    }
    std::string dir;
    std::string why;
    bool started = false;
    bool mounted = false;
};

}  // namespace

TEST(VolumeWrites, UpdateSequenceProtection) {
    recb::record r(9);
    // Three words in the array: the sequence number at 48, then one saved word for each of the two
    // 512-byte sectors, at 50 and 52.
    put16(r.b, 6, 3);
    put16(r.b, 48, 0x0007);
    put16(r.b, 510, 0x1111);
    put16(r.b, 1022, 0x2222);
    ASSERT_TRUE(protect_update_sequence(r.b.data(), 1024, 512));
    // The number goes from 7 to 8, the last words of the sectors (0x1111 and 0x2222) move into the
    // array, and 8 takes their place at 510 and 1022.
    EXPECT_EQ(get16(r.b, 48), 0x0008);
    EXPECT_EQ(get16(r.b, 50), 0x1111);
    EXPECT_EQ(get16(r.b, 52), 0x2222);
    EXPECT_EQ(get16(r.b, 510), 0x0008);
    EXPECT_EQ(get16(r.b, 1022), 0x0008);
    // The fix-up of the readers undoes it.
    auto copy = r.b;
    ASSERT_TRUE(fixup_sectors(copy.data(), 1024, 512));
    EXPECT_EQ(get16(copy, 510), 0x1111);
    EXPECT_EQ(get16(copy, 1022), 0x2222);

    // The number is 16 bits wide, so the one after 0xFFFF is 0.
    put16(r.b, 48, 0xFFFF);
    ASSERT_TRUE(protect_update_sequence(r.b.data(), 1024, 512));
    EXPECT_EQ(get16(r.b, 48), 0x0000);

    const auto before = r.b;
    // 1000 is no multiple of the 512-byte sector. A refusal must come before the first change,
    // hence the comparison of the whole buffer.
    EXPECT_FALSE(protect_update_sequence(r.b.data(), 1000, 512));
    EXPECT_EQ(r.b, before);
    for (const char* sig : {"INDX", "RCRD", "RSTR"}) {
        std::vector<uint8_t> b(4096, 0);
        std::memcpy(b.data(), sig, 4);
        put16(b, 4, 0x28);
        // 4096 / 512 = 8 sectors, plus the number itself, makes 9 words. The number starts at 0,
        // so the last sector must end in 1.
        put16(b, 6, 9);
        ASSERT_TRUE(protect_update_sequence(b.data(), 4096, 512)) << sig;
        EXPECT_EQ(get16(b, 4094), 1) << sig;
    }
    std::vector<uint8_t> other(1024, 0);
    std::memcpy(other.data(), "ABCD", 4);
    put16(other, 6, 3);
    const auto other_before = other;
    // A block with an unknown signature counts as success and stays as it was, although its count
    // field looks valid.
    EXPECT_TRUE(protect_update_sequence(other.data(), 1024, 512));
    EXPECT_EQ(other, other_before);
    // An array outside the buffer is refused.
    std::vector<uint8_t> outside(1024, 0);
    std::memcpy(outside.data(), "INDX", 4);
    // Three words from 1020 would end at 1026, two bytes past the 1024-byte buffer.
    put16(outside, 4, 1020);
    put16(outside, 6, 3);
    const auto outside_before = outside;
    EXPECT_FALSE(protect_update_sequence(outside.data(), 1024, 512));
    EXPECT_EQ(outside, outside_before);
}

TEST(VolumeWrites, ReadOnlyVolumeRefusesEveryWrite) {
    VOK_NEED_STREAM_VOLUME(image);
    scratch s(image);
    CNtfs v(s.path, false, false, ntfs_source_path);
    ASSERT_TRUE(v.is_valid());
    const uint8_t data[4] = {1, 2, 3, 4};
    uint32_t n = 4;
    EXPECT_FALSE(v.write_file_data(66, data, &n, 0));
    EXPECT_FALSE(v.rewrite_file_record(66));
    // A whole cluster, since a shorter length is refused on a writable volume too and would prove
    // nothing here.
    std::vector<uint8_t> cluster(uint32_t(v.m_cluster_size));
    uint32_t cn = uint32_t(cluster.size());
    EXPECT_FALSE(v.write_clusters(100, cluster.data(), &cn));
    EXPECT_FALSE(write_volume_bytes(v.get_disk(), 0, 0, data, &n));
    EXPECT_EQ(vok_test::read_file(s.path), vok_test::read_file(image));
}

TEST(VolumeWritesFuseMount, ResidentNonResidentAndRecordRewritesReadBack) {
    VOK_NEEDS("fuse");
    VOK_NEED_STREAM_VOLUME(image);
    for (const char* tool : {"icat", "istat", "ntfscat"})
        if (!vok_test::have_program(tool)) VOK_SKIP() << tool << " is not installed";
    scratch s(image);
    // Read from the untouched image; the expected content is this text with the same 3000 bytes
    // replaced.
    const std::string original67 = run("icat", {image, "67"});
    {
        // The inner block ends this object's life before the tools and the second volume object
        // open the file.
        CNtfs v(s.path, true, false, ntfs_source_path);
        ASSERT_TRUE(v.is_valid());
        ASSERT_TRUE(v.is_disk_writable());
        // Resident: "resident data of a small file\n" (30 bytes).
        uint32_t n = 8;
        ASSERT_TRUE(v.write_file_data(66, reinterpret_cast<const uint8_t*>("RESIDENT"), &n, 0));
        EXPECT_EQ(n, 8u);
        n = 30;  // from 25 only 5 bytes fit in the value
        // Offset 25 is where "file\n" begins, so "FILE!" also replaces the line feed, and the
        // value keeps its 30 bytes.
        ASSERT_TRUE(v.write_file_data(66, reinterpret_cast<const uint8_t*>("FILE!!!!!!!!!!!!!!!!!!!!!!!!!!"), &n, 25));
        EXPECT_EQ(n, 5u);
        n = 1;
        // Offset 30 is the end of the value. With no byte to write the call fails; it does not
        // succeed with a count of 0.
        EXPECT_FALSE(v.write_file_data(66, reinterpret_cast<const uint8_t*>("x"), &n, 30));
        // Non-resident: 3000 bytes at 5000, across the first two clusters' border.
        std::string patch(3000, 'P');
        n = 3000;
        ASSERT_TRUE(v.write_file_data(67, reinterpret_cast<const uint8_t*>(patch.data()), &n, 5000));
        // The count comes back as 0 after this full write, while the resident writes above gave
        // the bytes written. Callers cannot read it the same way for both kinds.
        EXPECT_EQ(n, 0u);
        ASSERT_TRUE(v.rewrite_file_record(67));
    }
    EXPECT_EQ(run("icat", {s.path, "66"}), "RESIDENT data of a small FILE!");
    std::string want67 = original67;
    want67.replace(5000, 3000, std::string(3000, 'P'));
    EXPECT_TRUE(run("icat", {s.path, "67"}) == want67);
    EXPECT_NE(run("istat", {s.path, "67"}).find("Allocated"), std::string::npos);
    EXPECT_EQ(run("ntfscat", {s.path, "plain/resident.txt"}), "RESIDENT data of a small FILE!");
    EXPECT_TRUE(run("ntfscat", {s.path, "plain/nonresident.bin"}) == want67);
    // Record 67 was written with a renewed update sequence number.
    CNtfs v(s.path, false, false, ntfs_source_path);
    ASSERT_TRUE(v.is_valid());
    std::vector<uint8_t> raw_new, raw_old;
    uint64_t pos = 0;
    ASSERT_TRUE(v.read_record_vector(raw_new, &pos, 67));
    CNtfs o(image, false, false, ntfs_source_path);
    ASSERT_TRUE(o.is_valid());
    ASSERT_TRUE(o.read_record_vector(raw_old, &pos, 67));
    // The addition is done in int, so the cast is needed for an old number of 0xFFFF, whose
    // successor is 0 and not 65536.
    EXPECT_EQ(get16(raw_new, 48), uint16_t(get16(raw_old, 48) + 1));

    // ntfs-3g mounts the written copy read-only and reads the new bytes.
    ntfs3g_mount mount(s.path);
    // Comes last, so a machine that cannot mount has still run the checks above.
    if (!mount.mounted) VOK_SKIP() << mount.why;
    EXPECT_EQ(vok_test::read_file(mount.dir + "/plain/resident.txt"), "RESIDENT data of a small FILE!");
    EXPECT_TRUE(vok_test::read_file(mount.dir + "/plain/nonresident.bin") == want67);
}

TEST(VolumeWrites, RecordZeroRewrittenReadsBack) {
    VOK_NEED_STREAM_VOLUME(image);
    if (!vok_test::have_program("istat")) VOK_SKIP() << "istat is not installed";
    scratch s(image);
    {
        CNtfs v(s.path, true, false, ntfs_source_path);
        ASSERT_TRUE(v.is_valid());
        ASSERT_TRUE(v.rewrite_file_record(0));
        // The second rewrite starts from the record the first one left on the volume, so a
        // protection not undone on reading would show.
        ASSERT_TRUE(v.rewrite_file_record(0));
    }
    CNtfs v(s.path, false, false, ntfs_source_path);
    ASSERT_TRUE(v.is_valid());
    EXPECT_EQ(run("istat", {s.path, "0"}), run("istat", {image, "0"}));
}

TEST(VolumeWrites, ClusterWritesStayInsideTheVolume) {
    VOK_NEED_STREAM_VOLUME(image);
    scratch s(image);
    CNtfs v(s.path, true, false, ntfs_source_path);
    ASSERT_TRUE(v.is_valid());
    const uint32_t cs = uint32_t(v.m_cluster_size);
    std::vector<uint8_t> block(cs, 0xC5);
    uint32_t n = cs;
    // Cluster 0 holds the boot sector and is refused even for a whole, well-sized block.
    EXPECT_FALSE(v.write_clusters(0, block.data(), &n));
    // The count is set again before each call because the call takes it by pointer and may change
    // it. One byte short of a cluster is refused.
    n = cs - 1;
    EXPECT_FALSE(v.write_clusters(5, block.data(), &n));
    n = cs;
    // Clusters count from 0, so the total is the first number past the end and total - 1 the last
    // one accepted.
    EXPECT_FALSE(v.write_clusters(uint64_t(v.m_total_clusters), block.data(), &n));
    n = cs;
    ASSERT_TRUE(v.write_clusters(uint64_t(v.m_total_clusters) - 1, block.data(), &n));
    EXPECT_EQ(n, cs);
    std::vector<uint8_t> back(cs);
    uint32_t got = cs;
    ASSERT_TRUE(v.read_clusters(uint64_t(v.m_total_clusters) - 1, back.data(), &got));
    EXPECT_EQ(back, block);
    // Sparse clusters are never written.
    std::vector<DATA_RUN> runs(1);
    // An offset of 0 marks the run as sparse. The 10 bytes fit easily in its 4 clusters, so length
    // is not what gets the write refused.
    runs[0].lcn_offset = 0;
    runs[0].length = 4;
    n = 10;
    EXPECT_FALSE(v.write_runs_data(runs, block.data(), &n, 0));
}
