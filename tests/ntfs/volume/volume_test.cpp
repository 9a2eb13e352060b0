/*
 * Checks opening a volume, its geometry and the mapping and reading of $MFT records. The opening
 * tests use small filler files, so they exercise the object's state without a real file system.
 * The volume tests open a made or stored image, require is_valid first, and then compare fields
 * and record bytes with what the Sleuthkit tools report, either run on the spot or kept as text.
 * Two shared helpers do most of that comparison, one for geometry and one for lists of allocated
 * records. Where a tool is not installed the test skips, in several cases after the checks that
 * need no tool.
 */
#include "ntfs/volume/ntfs_volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "ntfs/fixup/record_fixup.h"
#include "ntfs/ntfs_images.h"
#include "support/test_support.h"
#include "util/bytes/le_read.h"
#include "util/text/uni.h"

namespace {

using ntfs_test::fls_allocated_records;
using ntfs_test::fsstat_fields;
using ntfs_test::run_tool;

// Gives 16 upper-case hex digits with leading zeros, the form compared with fsstat's serial:
// 0x1A2B becomes 0000000000001A2B. The width holds for the next number only, so it is set right
// before it.
std::string serial_text(uint64_t serial) {
    std::ostringstream os;
    os << std::uppercase << std::hex;
    os.width(16);
    os.fill('0');
    os << serial;
    return os.str();
}

// Geometry against fsstat's "Key: value" lines.
void expect_geometry(CNtfs& v, const std::map<std::string, std::string>& f) {
    // With no fields parsed, the first at() below would throw. ASSERT returns from this helper
    // only, so the calling test goes on to its next step.
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(serial_text(v.get_serial_number()), f.at("Volume Serial Number"));
    EXPECT_EQ(std::to_string(v.get_mft_lcn()), f.at("First Cluster of MFT"));
    EXPECT_EQ(std::to_string(v.get_mftmirr_lcn()), f.at("First Cluster of MFT Mirror"));
    EXPECT_EQ(std::to_string(v.get_mft_record_size()) + " bytes", f.at("Size of MFT Entries"));
    EXPECT_EQ(std::to_string(v.get_bytes_per_sector()), f.at("Sector Size"));
    EXPECT_EQ(std::to_string(v.m_cluster_size), f.at("Cluster Size"));
    // fsstat prints the last cluster, not the count: 1000 clusters give "0 - 999".
    EXPECT_EQ("0 - " + std::to_string(v.m_total_clusters - 1), f.at("Total Cluster Range"));
    // The reader numbers its virtual orphan folder right after the last
    // record of $MFT's data; the count here is of the allocated clusters.
    const std::string range = f.at("Range");
    // For "0 - 68" the text after the dash is " 68", and stoull skips the space. Record 68 is the
    // virtual folder, so real records end at 67 and the count must be at least 68.
    EXPECT_GE(v.get_record_count(), std::stoull(range.substr(range.find('-') + 1)));
}

// Every listed record reads, fixes up and is a FILE record in use.
void expect_records_read(CNtfs& v, const std::vector<uint64_t>& records) {
    // An empty list would let the loop below pass without reading a record.
    ASSERT_FALSE(records.empty());
    for (uint64_t n : records) {
        uint8_t* b = nullptr;
        uint64_t pos = 0;
        uint32_t len = 0;
        ASSERT_TRUE(v.read_file_record(n, &b, &pos, &len, true)) << "record " << n;
        // The buffer is the caller's after a successful read; the holder frees it at the end of
        // each pass.
        std::unique_ptr<uint8_t[]> hold(b);
        EXPECT_EQ(len, v.get_mft_record_size());
        EXPECT_EQ(0, std::memcmp(b, "FILE", 4)) << n;
        // Bit 0 of the flags at offset 22 marks a record in use.
        EXPECT_TRUE(le::u16(b + 22) & 1) << "record " << n << " not in use";
        // After the fix-up every sector ends with its own bytes, not the update sequence number.
        const uint16_t usn = le::u16(b + 48);
        // The update sequence number is taken from offset 48, so the array has to start there. In
        // a 1024-byte record s is only 1, which compares bytes 510 and 511; the tail of the last
        // sector is not compared.
        for (uint32_t s = 1; s < len / 512; ++s) EXPECT_NE(le::u16(b + s * 512 - 2), usn) << n << " sector " << s;
    }
}

// ---------------------------------------------------------------- opening

TEST(NtfsOpen, SourceTypes) {
    vok_test::temp_dir dir;
    const std::string file = dir.write("v.img", std::string(4096, '\0'));
    struct row {
        uint32_t type;
        std::string path;
        bool opens;
        uint32_t stored;
    };
    // Type 32 is stored as 33. A 33 with an empty or missing path keeps its type but gets no
    // device, 36 keeps its type without opening through this call, and 31, 37 and 255 all end as
    // 255.
    const row rows[] = {
        {32, file, true, 33}, {33, file, true, 33},   {33, "", false, 33},          {36, file, false, 36},
        {37, file, false, 255}, {31, file, false, 255}, {255, file, false, 255},
        {33, dir.file("missing.img"), false, 33},
    };
    for (const auto& r : rows) {
        CNtfs v;
        bool reserved = true;
        EXPECT_EQ(v.open(r.type, uni::to_wide(r.path), 0, 512, false, reserved), r.opens) << r.type << " " << r.path;
        EXPECT_EQ(v.m_source_type, r.stored) << r.type;
        EXPECT_EQ(v.get_disk() != nullptr, r.opens);
        if (r.opens) {
            EXPECT_EQ(v.get_volume_offset(), 512u);
        }
        // A device that opened is not yet a volume: even the rows that succeed leave the object
        // not valid.
        EXPECT_FALSE(v.is_valid());
    }
}

TEST(NtfsOpen, OpeningAgainReplacesTheDevice) {
    vok_test::temp_dir dir;
    const std::string a = dir.write("a.img", std::string(4096, 'A'));
    const std::string b = dir.write("b.img", std::string(4096, 'B'));
    // The file holds only the letter A, so this object has a device but no volume. The second open
    // must still work on it, and the first byte read tells which file is behind it.
    CNtfs v(a, false, false, 33);
    bool reserved = false;
    ASSERT_TRUE(v.open(33, uni::to_wide(b), 0, 0, false, reserved));
    uint8_t byte = 0;
    uint32_t n = 1;
    ASSERT_TRUE(v.get_disk()->read(&byte, n, 0));
    EXPECT_EQ(byte, 'B');
}

TEST(NtfsOpen, NewObjectDefaults) {
    CNtfs v;
    EXPECT_EQ(v.get_mft_record_size(), 1024u);
    EXPECT_EQ(v.get_record_count(), 0u);
    // Setting the field directly shows that the getter answers 0 until the volume is valid,
    // whatever the field holds.
    v.m_record_count = 77;
    EXPECT_EQ(v.get_record_count(), 0u);  // not validated
    EXPECT_EQ(v.get_physical_drive_word(), 0xFFFFu);
    EXPECT_FALSE(v.is_ready());
    EXPECT_FALSE(v.is_valid());
    struct row {
        int32_t cluster;
        uint32_t per_block, blocks_per;
    };
    // The figures fit an index block of 4096 bytes. Clusters of 512 give 4096 / 512 = 8 per block
    // and no whole block per cluster; clusters of 8192 give 1 per block and 8192 / 4096 = 2 blocks
    // per cluster.
    for (const row& r : {row{512, 8, 0}, row{2048, 2, 0}, row{4096, 1, 1}, row{8192, 1, 2}, row{65536, 1, 16}}) {
        v.m_cluster_size = r.cluster;
        EXPECT_EQ(v.get_clusters_per_index_block(), r.per_block) << r.cluster;
        EXPECT_EQ(v.get_index_blocks_per_cluster(), r.blocks_per) << r.cluster;
    }
}

// Two nulls count as greater, while a pointer against null does not. With both set, the expected
// results follow the values, 5 over 3.
TEST(NtfsOpen, PointerOrder) {
    uint64_t a = 5, b = 3;
    EXPECT_TRUE(u64_ptr_greater(nullptr, nullptr));
    EXPECT_FALSE(u64_ptr_greater(&a, nullptr));
    EXPECT_TRUE(u64_ptr_greater(&a, &b));
    EXPECT_FALSE(u64_ptr_greater(&b, &a));
}

TEST(NtfsOpen, LentDeviceStaysTheCallers) {
    vok_test::temp_dir dir;
    const std::string file = dir.write("junk.img", std::string(65536, 'J'));
    RAW_DISK_IO device(file);
    ASSERT_TRUE(device.opened);
    // Starts away from zero so that the constructor's reset of the position can be seen.
    uint64_t pos = 99;
    {
        // The device holds only the letter J, so no volume is found and the object keeps no disk.
        // The inner scope destroys it before the device is used again, which would fail if the
        // destructor had closed a device it was lent.
        CNtfs v(&pos, &device, 0, 36);
        EXPECT_EQ(pos, 0u);
        EXPECT_EQ(v.get_disk(), nullptr);
    }
    // Still usable after the volume is gone.
    uint8_t b[4];
    uint32_t n = 4;
    EXPECT_TRUE(device.read(b, n, 0));
    EXPECT_EQ(b[0], 'J');
}

// ---------------------------------------------------------------- made volumes

TEST(NtfsVolume, PlainGeometryAndRecordsAgreeWithSleuthkit) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(img, dir, "plain", 0);
    CNtfs v(img, false, false, 33);
    ASSERT_TRUE(v.is_valid());
    EXPECT_EQ(v.m_cluster_size, 4096);
    EXPECT_EQ(v.get_mft_record_size(), 1024u);
    EXPECT_EQ(v.m_record_alloc_size, 1024);
    // The file position is the start cluster in bytes, so cluster 4 would give 16384.
    EXPECT_EQ(uint64_t(v.m_mft_file_pos), v.get_mft_lcn() * 4096);
    EXPECT_FALSE(v.get_bitmap_inode_runlist().empty());
    // The checks above need no outside tool and have already run when the test skips here.
    if (!vok_test::have_program("fsstat")) VOK_SKIP() << "sleuthkit is not installed";
    expect_geometry(v, fsstat_fields(run_tool("fsstat", {img})));
    expect_records_read(v, fls_allocated_records(run_tool("fls", {"-r", img})));
}

// lead is the number of bytes before the volume in the image. It has to be a multiple of 512,
// because the tools are given it in sectors.
struct made_volume {
    const char* name;
    uint64_t lead;
    int32_t cluster;
    uint32_t record;
    uint16_t sector;
};

class NtfsMadeVolume : public ::testing::TestWithParam<made_volume> {};

TEST_P(NtfsMadeVolume, ReadsTheRecordsSleuthkitLists) {
    const made_volume& m = GetParam();
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(img, dir, m.name, m.lead);
    CNtfs v(img, m.lead, false, false, 33);
    ASSERT_TRUE(v.is_valid());
    EXPECT_EQ(v.m_cluster_size, m.cluster);
    EXPECT_EQ(v.get_mft_record_size(), m.record);
    EXPECT_EQ(v.get_bytes_per_sector(), m.sector);
    if (!vok_test::have_program("fsstat")) VOK_SKIP() << "sleuthkit is not installed";
    // The sector offset of the volume goes before the image name.
    auto with = [&](std::vector<std::string> args) {
        // The option goes in before the last argument, so the list must not be empty. With a lead
        // of 1 << 20, {"-r", img} becomes {"-r", "-o", "2048", img}.
        if (m.lead) args.insert(args.end() - 1, {"-o", std::to_string(m.lead / 512)});
        return args;
    };
    expect_geometry(v, fsstat_fields(run_tool("fsstat", with({img}))));
    expect_records_read(v, fls_allocated_records(run_tool("fls", with({"-r", img}))));
}

INSTANTIATE_TEST_SUITE_P(Volumes, NtfsMadeVolume,
                         ::testing::Values(made_volume{"c512", 0, 512, 1024, 512},
                                           made_volume{"c64k", 0, 65536, 1024, 512},
                                           made_volume{"s4096", 0, 4096, 4096, 4096},
                                           made_volume{"plain", 1 << 20, 4096, 1024, 512},
                                           made_volume{"frag", 0, 512, 1024, 512}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, and must
                             // differ within the suite.
                             return std::string(info.param.name) + (info.param.lead ? "_lead" : "");
                         });

TEST(NtfsVolume, LeadingBytesChangeNothing) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(plain, dir, "plain", 0);
    NTFS_NEED_IMAGE(lead, dir, "plain", 1 << 20);
    CNtfs a(plain, false, false, 33), b(lead, 1 << 20, false, false, 33);
    ASSERT_TRUE(a.is_valid());
    ASSERT_TRUE(b.is_valid());
    // The loop takes its bound from the first volume and reads both, so the counts have to agree
    // before it starts.
    ASSERT_EQ(a.get_record_count(), b.get_record_count());
    std::vector<uint8_t> ra, rb;
    for (uint64_t n = 0; n < a.get_record_count(); ++n) {
        uint64_t pa = 0, pb = 0;
        ASSERT_TRUE(a.read_record_vector(ra, &pa, n));
        ASSERT_TRUE(b.read_record_vector(rb, &pb, n));
        EXPECT_EQ(pa, pb);  // positions are inside the volume
        EXPECT_EQ(ra, rb) << n;
    }
}

// The $MFT of frag lies in many runs, one of them of an odd number of
// 512-byte clusters, so one record is split between two runs.
TEST(NtfsVolume, FragmentedMftMapsAndReadsLikeSleuthkit) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(img, dir, "frag", 0);
    CNtfs v(img, false, false, 33);
    ASSERT_TRUE(v.is_valid());
    EXPECT_GT(v.mft_inode_stats().data_runs.size(), 4u);
    if (!vok_test::have_program("istat")) VOK_SKIP() << "sleuthkit is not installed";
    const auto clusters = ntfs_test::istat_clusters(run_tool("istat", {img, "0"}), "$DATA");
    const std::string mft = run_tool("icat", {img, "0"});
    // The sizes have to match exactly, since the loop below indexes both the cluster list and the
    // icat bytes by record number.
    ASSERT_EQ(clusters.size() * 512, mft.size());
    ASSERT_EQ(v.get_record_count(), mft.size() / 1024);
    std::vector<uint8_t> rec;
    for (uint64_t n = 0; n < v.get_record_count(); ++n) {
        // A 1024-byte record covers two 512-byte clusters, so record 3 starts at clusters[6]. This
        // checks only the start; a record split between runs has its second half elsewhere, which
        // the byte comparison below covers.
        EXPECT_EQ(v.get_record_byte_offset(n), clusters[n * 2] * 512) << n;
        uint64_t pos = 0;
        ASSERT_TRUE(v.read_record_vector(rec, &pos, n));
        ASSERT_EQ(rec.size(), 1024u);
        // icat gives the bytes as they lie on disk, so read_record_vector has to return the record
        // before any fix-up.
        EXPECT_EQ(0, std::memcmp(rec.data(), mft.data() + n * 1024, 1024)) << "record " << n;
    }
    // Offset 0 means that the record has no place. The first number past the end must give it, and
    // the cluster lookup must likewise clear the 7 left in lcn.
    EXPECT_EQ(v.get_record_byte_offset(v.get_record_count()), 0u);
    uint64_t lcn = 7;
    EXPECT_FALSE(v.get_lcn_for_inode(v.get_record_count() + 100, &lcn, nullptr));
    EXPECT_EQ(lcn, 0u);
}

// An open reads a few records of $MFT, not a whole read-ahead window; each
// refill reads twice as much as the last, up to the window; in any order,
// across the runs of frag, every record is the one icat gives.
TEST(NtfsVolume, MftReadAheadStartsSmallAndGrows) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(img, dir, "frag", 0);
    if (!vok_test::have_program("icat")) VOK_SKIP() << "sleuthkit is not installed";
    const std::string mft = run_tool("icat", {img, "0"});
    CNtfs v(img, false, false, 33);
    ASSERT_TRUE(v.is_valid());
    // The first run, 511 clusters, holds records 0 to 254; the open read
    // record 6 in it.
    EXPECT_LE(v.mft_read_ahead(), 16u * 1024);
    const uint64_t count = v.get_record_count();
    ASSERT_EQ(count, mft.size() / 1024);
    // More than 300 records means that some lie past the first run, so the reads below cross runs.
    ASSERT_GT(count, 300u);
    std::vector<uint8_t> rec;
    uint64_t pos = 0;
    // A failed ASSERT leaves only this lambda, so the loops that call it carry on with the next
    // record.
    auto same = [&](uint64_t n) {
        ASSERT_TRUE(v.read_record_vector(rec, &pos, n)) << n;
        ASSERT_EQ(rec.size(), 1024u);
        EXPECT_EQ(0, std::memcmp(rec.data(), mft.data() + n * 1024, 1024)) << "record " << n;
    };
    same(100);
    // One jump within the first run may at most double the 16 KiB allowed after the open.
    EXPECT_LE(v.mft_read_ahead(), 32u * 1024);
    // Backwards, by strides, then in order.
    for (uint64_t n = count; n-- > 0;) same(n);
    for (uint64_t step : {37u, 101u})
        for (uint64_t n = 0; n < count; n += step) same(n);
    // The size is sampled after every read because it can change from one refill to the next. The
    // first run is 511 * 512 = 261632 bytes, so a refill above 128 KiB covers more than half of
    // it.
    uint32_t largest = 0;
    for (uint64_t n = 0; n < count; ++n) {
        same(n);
        largest = std::max(largest, v.mft_read_ahead());
    }
    EXPECT_GT(largest, 128u * 1024);  // most of the first run
}

TEST(NtfsVolume, MftFileVolumeReadsLikeTheDevice) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(img, dir, "plain", 0);
    if (!vok_test::have_program("icat")) VOK_SKIP() << "sleuthkit is not installed";
    const std::string mft = dir.write("mft.bin", run_tool("icat", {img, "0"}));
    CNtfs* file_volume = nullptr;
    ASSERT_TRUE(open_mft_file_volume(mft, &file_volume));
    // The function hands over a heap object through its out parameter, and the caller has to
    // delete it.
    std::unique_ptr<CNtfs> hold(file_volume);
    CNtfs dev(img, false, false, 33);
    ASSERT_TRUE(dev.is_valid());
    EXPECT_TRUE(file_volume->is_valid());
    // The file holds $MFT's data size, the device count its allocated clusters.
    EXPECT_EQ(file_volume->get_record_count(), (std::filesystem::file_size(mft)) / 1024);
    EXPECT_LE(file_volume->get_record_count(), dev.get_record_count());
    EXPECT_EQ(file_volume->m_cluster_size, 4096);
    std::vector<uint8_t> a, b;
    for (uint64_t n = 0; n < file_volume->get_record_count(); ++n) {
        uint64_t pa = 0, pb = 0;
        ASSERT_TRUE(file_volume->read_record_vector(a, &pa, n));
        ASSERT_TRUE(dev.read_record_vector(b, &pb, n));
        EXPECT_EQ(a, b) << n;
        // In the file the records follow one another from byte 0, so record n is at n * 1024. The
        // device's position is not compared, as it depends on where $MFT lies.
        EXPECT_EQ(pa, n * 1024);
    }
    // A pointer that is not null, and is never followed, shows that a failed open clears it. The
    // 100-byte file is shorter than one 1024-byte record.
    CNtfs* none = reinterpret_cast<CNtfs*>(1);
    EXPECT_FALSE(open_mft_file_volume(dir.write("short.bin", std::string(100, 'F')), &none));
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(open_mft_file_volume("", &none));
}

// ---------------------------------------------------------------- Windows volumes

void check_windows_volume(const std::string& raw, const std::string& stem) {
    // The expected values come from stored fsstat and fls output, so this check needs no installed
    // tools. stem picks both text files and has to belong to the image in raw.
    CNtfs v(raw, false, false, 33);
    ASSERT_TRUE(v.is_valid());
    const std::string oracle = vok_test::fixture_path("images/oracle/" + stem + ".fsstat.txt");
    expect_geometry(v, fsstat_fields(vok_test::read_file(oracle)));
    const std::string fls = vok_test::fixture_path("images/oracle/" + stem + ".fls.txt");
    expect_records_read(v, fls_allocated_records(vok_test::read_file(fls)));
}

TEST(NtfsWindowsVolume, WindowsVolumeAgreesWithOracle) {
    VOK_NEED_RAW_IMAGE(raw, "windows_volume");
    check_windows_volume(raw, "windows_volume");
}

TEST(NtfsWindowsVolume, VssTestAgreesWithOracle) {
    VOK_NEED_RAW_IMAGE(raw, "vsstest");
    check_windows_volume(raw, "vsstest");
}

}  // namespace
