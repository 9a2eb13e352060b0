/*
 * Checks the partition scanners that read through an open device, using image files on disk. One
 * test compares made disks with what mmls and fsstat report; the others build images by hand and
 * list the exact rows expected. Both kinds of result are turned into rows of start, count and
 * type, so the same comparison serves the scanner and the outside tool. The hand-built cases cover
 * broken GPT headers, cut images, gaps, loops and a closed device.
 */
#include "disk/partition_scan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>

#include "disk/raw_disk_io.h"
#include "disk_image_builder.h"
#include "partition_images.h"
#include "support/test_support.h"

using disk_test::image;

namespace {

struct row {
    uint64_t start;
    uint64_t count;
    int type;  // -1: not compared
    std::string description;
    // A type of -1 on either side matches any type, for mmls rows that show none. The description
    // is left out, so the names in the expected lists only help to read a failure; tests that care
    // about them compare them separately.
    bool operator==(const row& o) const {
        return start == o.start && count == o.count && (type < 0 || o.type < 0 || type == o.type);
    }
};
std::ostream& operator<<(std::ostream& os, const row& r) {
    return os << "(" << r.start << ", " << r.count << ", " << r.type << ", \"" << r.description << "\")";
}

std::vector<row> rows_of(const partition_list& list) {
    std::vector<row> out;
    for (const auto& p : list) out.push_back({p.m_start_sector, p.m_num_sectors, p.m_type, p.m_description});
    return out;
}

// Partitions and extended containers of an mmls listing; table structures and
// unallocated rows are left out.
std::vector<row> mmls_rows(const std::string& text) {
    std::vector<row> out;
    // The groups are slot, start, end, length and description. Headings do not match and are
    // passed over; the end is not used, since start and length already give it. Being static, the
    // pattern is compiled once.
    static const std::regex line(R"(^\d+:\s+(\S+)\s+(\d+)\s+(\d+)\s+(\d+)\s*(.*)$)");
    std::istringstream in(text);
    std::string s;
    while (std::getline(in, s)) {
        std::smatch m;
        if (!std::regex_match(s, m, line)) continue;
        const std::string slot = m[1], desc = m[5];
        if (slot == "-------") continue;
        if (slot == "Meta" && desc.find("Extended (0x") == std::string::npos) continue;
        int type = -1;
        const size_t paren = desc.rfind("(0x");
        // The last "(0x" is used because a description may contain other brackets: "Linux (0x83)"
        // gives 0x83. GPT rows carry a name without a code and keep -1.
        if (paren != std::string::npos) type = std::stoi(desc.substr(paren + 3, 2), nullptr, 16);
        out.push_back({std::stoull(m[2]), std::stoull(m[4]), type, desc});
    }
    return out;
}

std::string write_image(const vok_test::temp_dir& dir, const std::string& name, const image& img) {
    return dir.write(name, img.bytes);
}

// Each call opens the file anew, so a test can rewrite the same name and scan again. The answer is
// optional because many tests need only the list.
partition_list scan_file(const std::string& path, bool lenient, bool gaps, bool* answer = nullptr) {
    RAW_DISK_IO device(path);
    partition_list list;
    const bool ok = scan_mbr_partitions(device, list, lenient, gaps);
    if (answer) *answer = ok;
    return list;
}

}  // namespace

// Starts, lengths and types of the made disks as the independent reader sees
// them; file systems as fsstat names them where a first sector (MBR) or the
// first 2048 bytes (GPT) tell.
TEST(PartitionScan, MadeDisksEqualMmls) {
    VOK_NEED_PARTITION_IMAGES(dir);
    if (!vok_test::have_program("mmls")) VOK_SKIP() << "mmls absent";
    struct made {
        const char* name;
        uint32_t sector;
        std::vector<std::string> formats;  // per partition in list order, "" for none
    };
    const made disks[] = {
        {"mbr_logical", 512, {"fat16", "", "", "", ""}},
        {"mbr_loop", 512, {"fat16", "", "", "", ""}},
        {"ntfs_1mib", 512, {"ntfs"}},
        {"ntfs_cut", 512, {"ntfs"}},
        {"gpt", 512, {"ntfs", "ext", "fat16"}},
        {"gpt4k", 4096, {"ext", ""}},
    };
    for (const made& d : disks) {
        SCOPED_TRACE(d.name);
        const std::string path = dir + "/" + d.name + ".img";
        const auto start = std::chrono::steady_clock::now();
        bool ok = false;
        const partition_list list = scan_file(path, false, false, &ok);
        // The time limit is there for the looping chain: a scanner that follows it for long fails
        // here even if its list is right in the end.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        ASSERT_TRUE(ok);
        const auto oracle = vok_test::run_process("/usr/bin/env", {"mmls", "-b", std::to_string(d.sector), path});
        ASSERT_EQ(oracle.status, 0) << oracle.err;
        const std::vector<row> want = mmls_rows(oracle.out);
        const std::vector<row> got = rows_of(list);
        EXPECT_EQ(got, want);
        // This has to stop the test on a mismatch, because the loop uses one index for both lists.
        ASSERT_EQ(list.size(), d.formats.size());
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].m_format, d.formats[i]) << i;
            // NTFS and FAT16 volumes report the 512 from their own boot sector; the rest keep the
            // sector size of the disk.
            EXPECT_EQ(list[i].m_sector_size, d.formats[i] == "ntfs" || d.formats[i] == "fat16" ? 512u : d.sector);
            // Row equality skips names, so GPT names are compared here. The bound on the index is
            // needed because the comparison of the rows above does not stop the test when the
            // lengths differ.
            if (list[i].m_from_gpt && i < want.size()) {
                EXPECT_EQ(list[i].m_description, want[i].description) << i;
            }
            if (d.formats[i].empty() || !vok_test::comparison_tool("fsstat")) continue;
            const auto fs = vok_test::run_process(
                "/usr/bin/env", {"fsstat", "-b", std::to_string(d.sector), "-o", std::to_string(list[i].m_start_sector), path});
            std::smatch m;
            ASSERT_TRUE(std::regex_search(fs.out, m, std::regex("File System Type: (\\S+)"))) << fs.err;
            std::string named = m[1];
            for (auto& c : named) c = char(std::tolower(c));
            // fsstat names the ext generation, such as Ext4, while the scanner says just "ext", so
            // the name is cut to the common part after lowering its case.
            if (named.rfind("ext", 0) == 0) named = "ext";
            EXPECT_EQ(list[i].m_format, named) << i;
        }
    }
}

TEST(PartitionScan, SleuthKitVolumeSystem) {
    VOK_NEED_FIXTURE(path, "images/tsk_volume_system.raw");
    const partition_list list = scan_file(path, false, false);
    const std::vector<row> want = {{1, 350, 0x83, ""}, {351, 2529, 0x05, ""}, {352, 2528, 0x83, ""}};
    EXPECT_EQ(rows_of(list), want);
}

TEST(PartitionScan, GptWithStructuresAndGaps) {
    vok_test::temp_dir tmp;
    image img;
    disk_test::write_gpt(img,
                         {{"ebd0a0a2-b9e5-4433-87c0-68b6b72699c7", "aaaaaaaa-0000-0000-0000-000000000001", 2048, 4095, "data"},
                          {"0fc63daf-8483-4772-8e79-3d69d8477de4", "aaaaaaaa-0000-0000-0000-000000000002", 6144, 8191, "lin"}},
                         512, 128, 10240);
    img.ext_super(6144 * 512, 256, 2);
    bool ok = false;
    const partition_list list = scan_file(write_image(tmp, "g.img", img), false, true, &ok);
    ASSERT_TRUE(ok);
    // The 128 entries of 128 bytes fill 32 sectors from sector 2, so the first gap starts at 34
    // and runs 2014 sectors to 2048. The last one fills 8192 to 10240, the end of the disk. Only
    // the second partition has a file system, so it gets type 0x83 while the first keeps 0xEE.
    const std::vector<row> want = {{0, 1, 0xEE, "protective_mbr"}, {1, 1, 0xEE, "gpt header"},
                                   {2, 32, 0xEE, "gpt partition entries"}, {34, 2014, 0, "unalloc"},
                                   {2048, 2048, 0xEE, "data"}, {4096, 2048, 0, "unalloc"},
                                   {6144, 2048, 0x83, "lin"}, {8192, 2048, 0, "unalloc"}};
    EXPECT_EQ(rows_of(list), want);
    for (size_t i : {0u, 1u, 2u}) {
        EXPECT_EQ(list[i].m_format, list[i].m_description);
        EXPECT_EQ(list[i].m_from_gpt, 1);
    }
    EXPECT_EQ(list[6].m_format, "ext");
    EXPECT_EQ(list[4].m_from_gpt, 1);
}

TEST(PartitionScan, GptHeadersThatDoNotQualify) {
    vok_test::temp_dir tmp;
    struct change {
        const char* what;
        uint64_t offset;
        uint32_t value;
    };
    // The offsets count from the start of the image, hence the 512 for the header in sector 1.
    // Each value breaks one limit: for example, entries at sector 9000 cannot lie on a disk of 100
    // sectors.
    const change changes[] = {
        {"own LBA not 1", 512 + 24, 2},
        {"entry size below 128", 512 + 84, 64},
        {"entry size above 4096", 512 + 84, 8192},
        {"more than 65536 entries", 512 + 80, 65537},
        {"entries beyond the disk", 512 + 72, 9000},
    };
    for (const change& c : changes) {
        // A fresh image for every change keeps exactly one field wrong at a time.
        image img;
        disk_test::write_gpt(img, {{"ebd0a0a2-b9e5-4433-87c0-68b6b72699c7", "aaaaaaaa-0000-0000-0000-000000000001", 40, 99, "x"}},
                             512, 128, 100);
        img.put32(c.offset, c.value);
        bool ok = true;
        // The scan is lenient, so this also shows that a rejected header does not lead to the
        // protective MBR entry being listed instead.
        const partition_list list = scan_file(write_image(tmp, "h.img", img), true, false, &ok);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_TRUE(list.empty()) << c.what;
    }
}

TEST(PartitionScan, GptPartitionBeyondCutImageStaysUnidentified) {
    vok_test::temp_dir tmp;
    image img;
    disk_test::write_gpt(img,
                         {{"ebd0a0a2-b9e5-4433-87c0-68b6b72699c7", "aaaaaaaa-0000-0000-0000-000000000001", 40, 49, "in"},
                          {"ebd0a0a2-b9e5-4433-87c0-68b6b72699c7", "aaaaaaaa-0000-0000-0000-000000000002", 5000, 5999, "out"}},
                         512, 4, 0);
    img.ntfs_boot(40 * 512, 10);
    bool ok = false;
    const partition_list list = scan_file(write_image(tmp, "cut.img", img), false, false, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].m_format, "ntfs");
    // The second partition starts past the end of the file, so its boot sector cannot be read. It
    // is still listed from its entry, with the start intact and the type left at 0xEE.
    EXPECT_EQ(list[1].m_start_sector, 5000u);
    EXPECT_EQ(list[1].m_type, 0xEE);
    EXPECT_TRUE(list[1].m_format.empty());
}

TEST(PartitionScan, MbrEdges) {
    vok_test::temp_dir tmp;
    {  // an empty first entry is skipped, not an end
        image img(4096 * 512);
        img.entry(0, 1, 0x83, 100, 200);
        img.signature(0);
        const std::vector<row> want = {{100, 200, 0x83, ""}};
        EXPECT_EQ(rows_of(scan_file(write_image(tmp, "a.img", img), false, false)), want);
        // The rows cover the disk without overlap: 1 + 99 = 100, 100 + 200 = 300 and 300 + 3796 =
        // 4096 sectors.
        const std::vector<row> gaps = {{0, 1, 0, "mbr"}, {1, 99, 0, "unalloc"}, {100, 200, 0x83, ""},
                                       {300, 3796, 0, "unalloc"}};
        EXPECT_EQ(rows_of(scan_file(write_image(tmp, "a.img", img), false, true)), gaps);
    }
    {  // an NTFS volume without a table: one record, never gaps
        image img(64 * 512);
        img.ntfs_boot(0, 64);
        // The scanner accepts a bare NTFS volume with or without the lenient flag, whereas
        // parse_partition_table needs it for that.
        for (bool lenient : {false, true}) {
            const partition_list list = scan_file(write_image(tmp, "v.img", img), lenient, true);
            const std::vector<row> want = {{0, 64, 7, ""}};
            EXPECT_EQ(rows_of(list), want);
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0].m_format, "ntfs");
        }
    }
    {  // an ext volume at sector 0; with gaps the disk is one gap behind it
        image img(100 * 512);
        img.ext_super(0, 50, 0);
        const std::vector<row> want = {{0, 0, 0x83, ""}};
        EXPECT_EQ(rows_of(scan_file(write_image(tmp, "e.img", img), false, false)), want);
        // The volume's record has a count of 0, so it covers nothing and the gap behind it also
        // starts at 0, taking all 100 sectors.
        const std::vector<row> gaps = {{0, 0, 0x83, ""}, {0, 100, 0, "unalloc"}};
        EXPECT_EQ(rows_of(scan_file(write_image(tmp, "e.img", img), false, true)), gaps);
    }
    {  // a table in sector 5 only with the lenient flag, counted from sector 5
        image img(64 * 512);
        img.entry(5 * 512, 0, 0x07, 20, 20);
        img.signature(5 * 512);
        // A real boot sector waits at 5 + 20 = 25, so the empty format checked below shows that a
        // table found by searching is not followed by identification.
        img.ntfs_boot(25 * 512, 20);
        bool ok = true;
        scan_file(write_image(tmp, "s.img", img), false, false, &ok);
        EXPECT_FALSE(ok);
        const partition_list list = scan_file(write_image(tmp, "s.img", img), true, false);
        const std::vector<row> want = {{25, 20, 7, ""}};
        EXPECT_EQ(rows_of(list), want);
        EXPECT_TRUE(list[0].m_format.empty());
    }
    {  // no table in the first MiB
        image img(3 * 1024 * 1024);
        // Sector 2500 is byte 1280000, beyond 1048576 but well inside the 3 MiB image, so only the
        // search limit can hide it.
        img.entry(2500 * 512, 0, 0x07, 10, 20);
        img.signature(2500 * 512);
        bool ok = true;
        scan_file(write_image(tmp, "n.img", img), true, false, &ok);
        EXPECT_FALSE(ok);
    }
    {  // an NTFS boot sector at 63 that no entry names, before an extended base
        image img(4096 * 512);
        img.entry(0, 0, 0x05, 2048, 2048);
        img.signature(0);
        img.entry(2048 * 512, 0, 0x0C, 63, 100);
        img.signature(2048 * 512);
        // The volume runs from 63 for 1985 sectors and so ends exactly at the container's start,
        // 2048. It is listed first, ahead of the container and its logical partition at 2048 + 63
        // = 2111.
        img.ntfs_boot(63 * 512, 1985);
        const partition_list list = scan_file(write_image(tmp, "p.img", img), false, false);
        const std::vector<row> want = {{63, 1985, 7, ""}, {2048, 2048, 5, ""}, {2111, 100, 0x0C, ""}};
        EXPECT_EQ(rows_of(list), want);
    }
}

TEST(PartitionScan, LoopingChainsEndAtOnce) {
    vok_test::temp_dir tmp;
    image img(4096 * 512);
    img.entry(0, 0, 0x05, 1000, 3000);
    img.signature(0);
    img.entry(1000 * 512, 0, 0x83, 63, 100);
    img.entry(1000 * 512, 1, 0x05, 500, 1000);
    img.signature(1000 * 512);
    img.entry(1500 * 512, 0, 0x83, 63, 100);
    // Link 0 leads back to the base at 1000, a table already read. The chain must end there,
    // leaving each table's records in the list just once.
    img.entry(1500 * 512, 1, 0x05, 0, 1000);
    img.signature(1500 * 512);
    const std::vector<row> want = {{1000, 3000, 5, ""}, {1063, 100, 0x83, ""}, {1500, 1000, 5, ""},
                                   {1563, 100, 0x83, ""}};
    EXPECT_EQ(rows_of(scan_file(write_image(tmp, "l.img", img), false, false)), want);
}

TEST(PartitionScan, ClosedDevice) {
    RAW_DISK_IO closed;
    // The two records put in beforehand must be gone: a scan that cannot read still clears the
    // list.
    partition_list list(2);
    EXPECT_FALSE(scan_mbr_partitions(closed, list, true, true));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(scan_gpt_partitions(closed, list, true));
}
