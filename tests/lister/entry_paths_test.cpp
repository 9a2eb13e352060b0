// Paths and the directory question of single entries, on the directory
// volume of tests/data/ntfs_dirs, against fls -r -p of the same image.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "lister/entry_paths.h"
#include "support/test_support.h"
#include "util/text/uni.h"

namespace {

// What fls says of one MFT record. A hard-linked file has a line for each of its names, so the
// paths are gathered in a set, which also leaves their order out of comparisons.
struct fls_entry {
    bool directory = false;
    std::set<std::string> paths;  // "/" joined, as fls -p writes them
};

// Allocated entries of fls -r -p by record; streams, deleted names and the
// virtual orphan folder left out.
std::map<uint64_t, fls_entry> fls_entries(const std::string& image, const std::string& offset_sectors) {
    std::map<uint64_t, fls_entry> out;
    const auto fls = vok_test::run_process("fls", {"-r", "-p", "-o", offset_sectors, image});
    std::istringstream lines(fls.out);
    std::string line;
    while (std::getline(lines, line)) {
        // A line has the form "r/r 64-128-1:", a tab, then the path; the colon and tab together
        // part the two halves.
        const size_t tab = line.find(":\t");
        // fls marks deleted names with a lone asterisk between type and address.
        if (tab == std::string::npos || line.find(" * ") != std::string::npos) continue;
        const std::string path = line.substr(tab + 2);
        // A colon in the path means a named stream, as in "a.txt:s1", which is no path of its own.
        // The rfind at position 0 is a prefix test.
        if (path.find(':') != std::string::npos || path.rfind("$OrphanFiles", 0) == 0) continue;
        std::istringstream head(line.substr(0, tab));
        std::string type, address;
        head >> type >> address;
        // The address is record, attribute type and attribute id, so "64-128-1" gives 64. Without
        // a dash, find returns npos and the whole text is taken.
        const uint64_t record = std::stoull(address.substr(0, address.find('-')));
        out[record].directory = type == "d/d";
        // A second line for the same record adds its path to the entry already there.
        out[record].paths.insert(path);
    }
    return out;
}

// Brings the lister's paths to the form fls writes: "\docs\report.txt" becomes "docs/report.txt".
std::set<std::string> as_fls_paths(const std::vector<std::wstring>& paths) {
    std::set<std::string> out;
    for (const auto& p : paths) {
        std::string utf8 = uni::to_utf8(p);
        for (char& c : utf8)
            if (c == '\\') c = '/';
        // Drops the leading separator without looking at it, so this suits only paths read with no
        // partition prefix; an empty path would throw.
        out.insert(utf8.substr(1));
    }
    return out;
}

// Gives each test its own unpacked copy of the volume in a temporary directory.
class entry_paths_on_dirs : public ::testing::Test {
protected:
    vok_test::temp_dir dir;
    std::string image;
    void SetUp() override {
        if (!vok_test::have_program("fls")) VOK_SKIP() << "fls (sleuthkit) absent";
        const auto unpacked =
            vok_test::run_process("xz", {"-dc", vok_test::source_path("tests/data/ntfs_dirs/dirs.img.xz")});
        if (unpacked.status != 0) VOK_SKIP() << "xz could not unpack the directory volume";
        image = dir.write("dirs.img", unpacked.out);
    }
};

}  // namespace

TEST_F(entry_paths_on_dirs, every_allocated_entry_as_fls_finds_it) {
    const std::string before = vok_test::read_file(image);
    const auto expected = fls_entries(image, "0");
    // Guards the loop: with fls failing or listing little, it would pass having checked almost
    // nothing.
    ASSERT_GT(expected.size(), 200u);
    const std::wstring wide_image = uni::to_wide(image);
    size_t linked = 0;
    for (const auto& [record, entry] : expected) {
        std::vector<std::wstring> paths;
        ASSERT_TRUE(get_entry_paths_on_source(wide_image, -1, 0, L"", record, paths)) << record;
        EXPECT_EQ(as_fls_paths(paths), entry.paths) << record;
        // Adds one for each record with more than one path, so the run is known to have met hard
        // links.
        linked += entry.paths.size() > 1;
        EXPECT_EQ(is_directory_on_source(wide_image, -1, 0, L"", record), entry.directory) << record;
    }
    // docs/report.txt with Temp/report_link.txt, and the twenty of chain/.
    EXPECT_GE(linked, 21u);
    // Compared inside EXPECT_TRUE so that a failure does not print the whole image.
    EXPECT_TRUE(vok_test::read_file(image) == before) << "the image changed";
}

TEST_F(entry_paths_on_dirs, partition_prefix_utf8_and_failures) {
    // The hard-linked report: two paths, the partition path as their prefix.
    const auto expected = fls_entries(image, "0");
    // Zero can mean "not found" because record 0 is the $MFT itself.
    uint64_t report = 0;
    for (const auto& [record, entry] : expected)
        if (entry.paths.count("docs/report.txt")) report = record;
    ASSERT_NE(report, 0u);
    std::vector<std::string> paths;
    // The prefix goes straight before each path's own leading backslash, giving
    // "\\.\E:\docs\report.txt".
    ASSERT_TRUE(get_entry_paths_utf8(image, -1, 0, "\\\\.\\E:", report, paths));
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()),
              (std::set<std::string>{"\\\\.\\E:\\docs\\report.txt", "\\\\.\\E:\\Temp\\report_link.txt"}));

    // Filled beforehand to show that a failed call empties the list instead of leaving old paths
    // in it.
    std::vector<std::wstring> wide{L"stale"};
    EXPECT_FALSE(get_entry_paths_on_source(uni::to_wide(dir.file("absent.img")), -1, 0, L"", report, wide));
    EXPECT_TRUE(wide.empty());
    // Record 5 is the root folder of an NTFS volume, so false here comes from the absent image,
    // not from the record.
    EXPECT_FALSE(is_directory_on_source(uni::to_wide(dir.file("absent.img")), -1, 0, L"", 5));
    // The volume does not start at this offset.
    EXPECT_FALSE(get_entry_paths_on_source(uni::to_wide(image), -1, 4096, L"", report, wide));
    // Drive letters reach no host device; an empty VMware list opens nothing.
    EXPECT_FALSE(get_entry_paths_on_source(L"", -1, 0, L"q:", report, wide));
    wide = {L"stale"};
    EXPECT_FALSE(get_entry_paths_on_vmdk({}, 0, report, wide));
    EXPECT_TRUE(wide.empty());
}

TEST_F(entry_paths_on_dirs, volume_behind_a_partition_gap_and_as_vmdk) {
    const auto expected = fls_entries(image, "0");
    const std::string shifted = dir.file("disk.img");
    std::string why;
    // The volume now starts at byte 1,048,576, so each read has to add that offset. The paths do
    // not depend on it, and the expectations from the original image still hold.
    ASSERT_TRUE(vok_test::copy_behind_lead(image, shifted, 1 << 20, 0, &why)) << why;
    const std::string vmdk = dir.file("dirs.vmdk");
    // The && keeps the conversion from being started when the program is absent.
    const bool have_vmdk = vok_test::have_program("qemu-img") &&
                           vok_test::run_process("qemu-img", {"convert", "-O", "vmdk", image, vmdk}).status == 0;
    for (const auto& [record, entry] : expected) {
        std::vector<std::wstring> paths;
        ASSERT_TRUE(get_entry_paths_on_source(uni::to_wide(shifted), -1, 1 << 20, L"", record, paths)) << record;
        EXPECT_EQ(as_fls_paths(paths), entry.paths) << record;
        if (!have_vmdk) continue;
        // Offset 0, since the VMDK is made from the original image and not from the shifted one.
        ASSERT_TRUE(get_entry_paths_on_vmdk({uni::to_wide(vmdk)}, 0, record, paths)) << record;
        EXPECT_EQ(as_fls_paths(paths), entry.paths) << record;
    }
    // Reported only after the loop, so the raw image checks have run for every record by then.
    if (!have_vmdk) VOK_SKIP() << "qemu-img absent: the VMware road was not tried";
}
