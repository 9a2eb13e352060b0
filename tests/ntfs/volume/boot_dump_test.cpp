// Text dumps of NTFS boot sectors and of a volume's computed geometry.
#include <gtest/gtest.h>

#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "disk/structure_dumps.h"
#include "ntfs/ntfs_images.h"
#include "ntfs/volume/boot_dump.h"
#include "ntfs/volume/ntfs_volume.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "util/hexview/qe_hex_view.h"

namespace {

// Writes the low n bytes of v, lowest first: 512 in 2 bytes becomes 00 02. The vector must already
// reach at + n.
void put(std::vector<uint8_t>& b, size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

std::vector<uint8_t> ntfs_sector(uint8_t clusters_per_record, uint8_t clusters_per_index) {
    std::vector<uint8_t> s(512, 0);
    s[0] = 0xEB;
    s[1] = 0x52;
    s[2] = 0x90;
    std::memcpy(&s[3], "NTFS    ", 8);
    put(s, 11, 512, 2);
    // 8 sectors of 512 bytes make a 4096-byte cluster, on which the record sizes in the expected
    // texts rest.
    s[13] = 8;
    s[21] = 0xF8;
    put(s, 40, 0x1FFF, 8);
    put(s, 48, 4, 8);
    put(s, 56, 0x3FF, 8);
    // This byte is signed: a positive value counts clusters, a negative one is a power of two in
    // bytes. 0xF6 is -10, so 2^10 = 1024 bytes; 0x02 is 2 * 4096 = 8192 bytes.
    s[64] = clusters_per_record;
    s[68] = clusters_per_index;
    put(s, 72, 0x1122334455667788ull, 8);
    put(s, 80, 0xDEADBEEF, 4);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

// The common block is taken from its own dump function, so these tests judge only the NTFS lines
// and that they follow directly.
std::string bpb_text(const std::vector<uint8_t>& s) {
    std::ostringstream os;
    dump_boot_sector_bpb(os, s.data(), 512);
    return os.str();
}

const char* const k_tail_f6_01 =
    "total sectors:              0x0000000000001fff\n"
    "mft start lcn:              0x0000000000000004\n"
    "mftmirr start lcn:          0x00000000000003ff\n"
    "num clusters for mft:       0xf6 [1024]\n"
    "clusters/index alloc:       0x01\n"
    "volume serial number:       0x1122334455667788\n"
    "checksum:                   0xdeadbeef\n";

TEST(BootDump, NtfsFieldsAfterTheCommonBlock) {
    const auto s = ntfs_sector(0xF6, 0x01);
    std::ostringstream os;
    ASSERT_TRUE(dump_ntfs_boot_sector(os, s.data(), 512, 0));
    EXPECT_EQ(os.str(), bpb_text(s) + k_tail_f6_01);
    // The stream is left decimal, blank-filled and left-aligned.
    os.str("");
    // Emptying the text keeps the format flags, so leftovers would show: hex would give "1a", a
    // zero fill "2600".
    os << std::setw(4) << 26;
    EXPECT_EQ(os.str(), "26  ");

    // Index blocks given in bytes (negative) show sign-extended to 16 bits;
    // records of 2 clusters show their size in bytes.
    const auto t = ntfs_sector(0x02, 0xF6);
    std::ostringstream ot;
    ASSERT_TRUE(dump_ntfs_boot_sector_buffer(ot, t, 0));
    const std::string text = ot.str();
    EXPECT_NE(text.find("num clusters for mft:       0x02 [8192]\n"), std::string::npos) << text;
    // The byte 0xF6 is widened with its sign, so -10 prints as 0xfff6 and not as 0x00f6.
    EXPECT_NE(text.find("clusters/index alloc:       0xfff6\n"), std::string::npos) << text;

    std::ostringstream short_form;
    // This form takes no length, so the caller must supply a full sector. It returns the stream,
    // which lets the "|" follow in the same expression.
    dump_ntfs_boot_sector(short_form, s.data()) << "|";
    EXPECT_EQ(short_form.str(), bpb_text(s) + k_tail_f6_01 + "|");
}

TEST(BootDump, RefusesWhatIsNoNtfsBootSector) {
    auto fat = ntfs_sector(0xF6, 1);
    std::memcpy(&fat[3], "MSDOS5.0", 8);
    auto almost = ntfs_sector(0xF6, 1);
    // Shares its first four letters with the real name, so a check of "NTFS" alone would let it
    // pass.
    std::memcpy(&almost[3], "NTFSX   ", 8);
    const auto good = ntfs_sector(0xF6, 1);
    std::ostringstream os;
    EXPECT_FALSE(dump_ntfs_boot_sector(os, fat.data(), 512, 0));
    EXPECT_FALSE(dump_ntfs_boot_sector(os, almost.data(), 512, 0));
    // The content is good here; only the stated length is too small. The 511-byte vector below
    // falls one byte short of a sector.
    EXPECT_FALSE(dump_ntfs_boot_sector(os, good.data(), 35, 0));
    EXPECT_FALSE(dump_ntfs_boot_sector(os, nullptr, 512, 0));
    EXPECT_FALSE(dump_ntfs_boot_sector_buffer(os, std::vector<uint8_t>(good.begin(), good.begin() + 511), 0));
    // All five refusals share one stream, so a single partial line from any of them would show.
    EXPECT_EQ(os.str(), "");
}

TEST(BootDump, FromSources) {
    vok_test::temp_dir dir;
    const auto s = ntfs_sector(0xF6, 1);
    std::string lead(100, 'x');
    const std::string path = dir.write("vol.img", lead + std::string(s.begin(), s.end()));
    std::ostringstream os;
    // The source is passed as a modifiable string that the call may rewrite, as the drive letter
    // below shows, so it is set again before the next use.
    std::string source = path;
    ASSERT_TRUE(dump_ntfs_boot_sector_of_source(os, source, 100));
    EXPECT_EQ(os.str(), bpb_text(s) + k_tail_f6_01);

    // A read that comes back short is a read, but nothing is dumped.
    std::ostringstream short_read;
    source = path;
    // The file is 100 + 512 = 612 bytes, so only 312 are left from offset 300. The result tells
    // that the read worked, not that a sector was dumped.
    EXPECT_TRUE(dump_ntfs_boot_sector_of_source(short_read, source, 300));
    EXPECT_EQ(short_read.str(), "");

    std::ostringstream none;
    std::string missing = dir.path() + "/missing.img";
    EXPECT_FALSE(dump_ntfs_boot_sector_of_source(none, missing, 0));
    std::string empty;
    EXPECT_FALSE(dump_ntfs_boot_sector_of_source(none, empty, 0));
    // Short sources: a drive letter is lower-cased and cut in place; it names
    // no device here. Neither letter nor digit: refused.
    std::string letter = "C:\\";
    EXPECT_FALSE(dump_ntfs_boot_sector_of_source(none, letter, 0));
    EXPECT_EQ(letter, "c:");
    std::string other = "#1";
    EXPECT_FALSE(dump_ntfs_boot_sector_of_source(none, other, 0));
    EXPECT_EQ(none.str(), "");

    // A digit names a physical drive, read from its start whatever the offset.
    const std::string saved = platform::physical_drive_prefix();
    // The prefix is shared by the whole process and must be put back, or later tests would look
    // for drives in this folder.
    platform::set_physical_drive_prefix(dir.path() + "/sd");
    std::vector<uint8_t> disk(s);
    disk.resize(4096, 0);
    // Drive 1 is the prefix plus "b", the second letter.
    dir.write("sdb", std::string(disk.begin(), disk.end()));
    std::ostringstream drive;
    std::string one = "1";
    // The result is kept and judged only after the prefix is restored; an ASSERT here would return
    // first on failure. Had the offset of 100 been used, the NTFS name would not be in its place
    // and nothing would be dumped.
    const bool read = dump_ntfs_boot_sector_of_source(drive, one, 100);
    platform::set_physical_drive_prefix(saved);
    EXPECT_TRUE(read);
    EXPECT_EQ(drive.str(), bpb_text(s) + k_tail_f6_01);
}

TEST(BootDump, SectorHex) {
    const auto s = ntfs_sector(0xF6, 1);
    std::ostringstream os, expected;
    write_sector_hex(s.data(), os);
    qe::binary_data data(s.data(), 512, true);
    data.set_display_flags(6);
    write_binary_data(expected, data) << "\n";
    EXPECT_EQ(os.str(), expected.str());
    // Guards against both texts being equal merely because both are empty.
    EXPECT_NE(os.str().find("NTFS"), std::string::npos);
}

TEST(BootDump, GeometryOfAMadeVolumeAgreesWithSleuthkit) {
    vok_test::temp_dir dir;
    NTFS_NEED_IMAGE(img, dir, "plain", 0);
    if (!vok_test::have_program("fsstat")) VOK_SKIP() << "sleuthkit is not installed";
    auto f = ntfs_test::fsstat_fields(ntfs_test::run_tool("fsstat", {img}));
    // A field that fsstat did not print gives an empty string, on which stoull throws, so the test
    // fails instead of comparing with 0.
    const uint64_t cluster = std::stoull(f["Cluster Size"]);
    const uint64_t sector = std::stoull(f["Sector Size"]);
    const uint64_t record = std::stoull(f["Size of MFT Entries"]);
    const std::string range = f["Total Cluster Range"];
    // The range ends with the last cluster's number; counting starts at 0, so the total is one
    // more.
    const uint64_t clusters = std::stoull(range.substr(range.find('-') + 1)) + 1;
    const uint64_t mft = std::stoull(f["First Cluster of MFT"]);
    std::ostringstream expected;
    // hex and dec stay in force until changed, so the clusters per record, which follow the record
    // size, are in hex too. That division is whole: a 1024-byte record in 4096-byte clusters gives
    // 0.
    expected << "\n-- computed values --\n"
             << "m_cluster_size:     0x" << std::hex << cluster << "\n"
             << "m_total_clusters    " << std::dec << clusters << "\n"
             << "m_mft_record_size   0x" << std::hex << record << "\n"
             << "m_mft_cluster_per_record_fixed 0x" << record / cluster << "\n"
             << "m_mft_file_pos      " << std::dec << mft * cluster << "\n"
             << "m_sectors_per_cluster 0x" << std::hex << cluster / sector << "\n\n";

    CNtfs v(img, false, false, 33);
    ASSERT_TRUE(v.is_valid());
    std::ostringstream os;
    // The 10 shows that the stream comes back in decimal; left in hex it would print "a".
    v.dump_geometry(os) << 10;
    const std::vector<uint8_t> boot = v.get_boot_sector();
    std::ostringstream sector_text;
    dump_ntfs_boot_sector(sector_text, boot.data());
    EXPECT_EQ(os.str(), sector_text.str() + expected.str() + "10");
}

}  // namespace
