// Carving through the tool: INFO2 databases and FILE records found in the
// clusters of an image, byte for byte in the report, and only with "-out".
#include <gtest/gtest.h>

#include <fstream>

#include "app/app_test_util.h"
#include "app/e2e_util.h"
#include "support/test_support.h"

using namespace e2e;
using namespace app_test;

namespace {

const std::string when = "2019-05-01 12:34:56.789";

// Four 4 KiB clusters, the second holding an INFO2 database of one record.
std::string info2_image(const vok_test::temp_dir& tmp) {
    info2_rec r;
    r.wide_path = "C:\\Docs\\Report.DOC";
    r.rec_num = 5;
    r.size = 255;
    bytes image(4 * 4096, 0);
    const bytes info2 = make_info2({r});
    std::copy(info2.begin(), info2.end(), image.begin() + 4096);
    return tmp.write("image.dd", image);
}

}  // namespace

TEST(CarveRoad, RawScanCarvesInfo2FromAClusterIntoTheResultsFile) {
    vok_test::temp_dir tmp;
    const std::string image = info2_image(tmp);
    const std::string out = tmp.file("r.csv");
    const std::vector<std::string> args = {"-rawscan", "-image", image, "-csv", "-no_whitespace", "-quiet", "-out", out};
    const auto r = vok(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // No FILE record: said, and the carver still files what it found.
    EXPECT_EQ(r.err, image + ": no FILE record found\n");
    const std::string source = "{\"trash_file\":\"C:\\Docs\\Report.DOC\";\"rec#\":\"0x05\";\"vol#\":\"0x02\";"
                               "\"src\":\"carve from cluster\";\"offset\":\"0x1000\"}";
    EXPECT_EQ(vok_test::read_file(out), banner(args) + csv_plain_header() + when +
                                            ",,,,,0x00ff,WinXP,C:\\Docs\\Report.DOC,," + source +
                                            ",{\"other_info\":\"rawscan\"}\n");
}

// An INFO2 of 60 records at the start of a 64 KiB cluster: the raw scan hands
// the carver 16 KiB of it, and the rest is read on from the image.
TEST(CarveRoad, RawScanWithLargeClustersReadsTheWholeInfo2) {
    vok_test::temp_dir tmp;
    std::vector<info2_rec> recs(60);
    for (size_t i = 0; i < recs.size(); ++i) {
        recs[i].wide_path = "C:\\Docs\\f" + std::to_string(i) + ".txt";
        recs[i].rec_num = uint32_t(i + 1);
    }
    const bytes info2 = make_info2(recs);  // 48020 bytes
    bytes image(4 * 65536, 0);
    std::copy(info2.begin(), info2.end(), image.begin() + 65536);
    const std::string path = tmp.write("image.dd", image);
    const std::string out = tmp.file("r.csv");
    const auto r = vok({"-rawscan", "-cluster_size", "65536", "-image", path, "-csv", "-no_whitespace", "-quiet",
                        "-out", out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, path + ": no FILE record found\n");
    const std::string report = vok_test::read_file(out);
    for (size_t i = 0; i < recs.size(); ++i) {
        const std::string row = when + ",,,,,0x1000,WinXP,C:\\Docs\\f" + std::to_string(i) + ".txt,,";
        EXPECT_NE(report.find("\n" + row), std::string::npos) << i;
    }
    EXPECT_EQ(lines_of(report).size(), 2u + recs.size()) << report;
}

TEST(CarveRoad, NoCarvingWithResultsOnStandardOutput) {
    vok_test::temp_dir tmp;
    const std::string image = info2_image(tmp);
    const std::vector<std::string> args = {"-rawscan", "-image", image, "-csv", "-no_whitespace", "-quiet"};
    const auto r = vok(args);
    // Nothing carved and no record found: an empty report that must not
    // pass for an empty Recycle Bin.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner(args) + csv_plain_header());
    EXPECT_EQ(r.err, image + ": no FILE record found\n");
}

// The shadow-copy pass over both stores of the Windows 7 fixture, with the
// volume at offset 0 and behind 1 MiB of other bytes: every cluster of each
// store file is carved (1908 and 81920 clusters of 4 KiB, the sizes sleuthkit
// lists for the two store files).
TEST(CarveRoad, ShadowCopyPassWalksBothStoresToTheEnd) {
    VOK_NEED_RAW_IMAGE(raw, "vsstest");
    vok_test::temp_dir tmp;
    std::string why;
    const std::string lead = tmp.file("lead.raw");
    ASSERT_TRUE(vok_test::copy_behind_lead(raw, lead, 1048576, 0x5A, &why)) << why;
    std::vector<std::string> reports;
    for (const bool behind : {false, true}) {
        SCOPED_TRACE(behind ? "behind 1 MiB" : "at offset 0");
        const std::string log = tmp.file(behind ? "lead.log" : "raw.log");
        const std::string out = tmp.file(behind ? "lead.csv" : "raw.csv");
        std::vector<std::string> args = {"-image", behind ? lead : raw};
        if (behind) args.insert(args.end(), {"-offset", "1048576"});
        args.insert(args.end(), {"-include_vss_clusters", "-csv", "-quiet", "-diags", log, "-out", out});
        const auto r = vok(args);
        // The volume has no recycle folder: the passes run all the same.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, args[1] + ": no recycle folder found\n");
        const std::string diags = vok_test::read_file(log);
        EXPECT_NE(diags.find("shadow copy 600f0b69-5bdf-11e3-9d6c-005056c00008: 0x774 store clusters carved"),
                  std::string::npos)
            << diags;
        EXPECT_NE(diags.find("shadow copy 600f0b6d-5bdf-11e3-9d6c-005056c00008: 0x14000 store clusters carved"),
                  std::string::npos);
        EXPECT_NE(diags.find("vss parse finished"), std::string::npos);
        const std::string report = vok_test::read_file(out);
        reports.push_back(report.substr(report.find('\n') + 1));
    }
    // Without records in the stores both runs list the same rows.
    EXPECT_EQ(reports[0], reports[1]);
}

// A shadow copy whose catalog entry is damaged (the type of its store
// record set to 0xFFFFFFFF) is named, with status 1; the other copy is still
// carved to the end.
TEST(CarveRoad, ShadowCopyWithADamagedCatalogEntryIsNamed) {
    VOK_NEED_RAW_IMAGE(raw, "vsstest");
    vok_test::temp_dir tmp;
    std::string why;
    const std::string image = tmp.file("damaged.raw");
    ASSERT_TRUE(vok_test::copy_behind_lead(raw, image, 0, 0, &why)) << why;
    // The catalog's first block lies at 0x6e30000; its fifth slot is the
    // store record of the second shadow copy.
    constexpr uint64_t slot = 0x6e30200;
    {
        std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
        uint8_t type[8] = {};
        f.seekg(slot);
        f.read(reinterpret_cast<char*>(type), 8);
        ASSERT_EQ(type[0], 3);
        const uint8_t damaged[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
        f.seekp(slot);
        f.write(reinterpret_cast<const char*>(damaged), 8);
        ASSERT_TRUE(f.good());
    }
    const std::string log = tmp.file("r.log"), out = tmp.file("r.csv");
    const std::vector<std::string> args = {"-image", image, "-include_vss_clusters", "-csv", "-quiet",
                                           "-diags", log, "-out", out};
    const auto r = vok(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, image + ": no recycle folder found\nprob reading shadow-copy catalog: the entry at 0x200 (store "
                         "600f0b6d-5bdf-11e3-9d6c-005056c00008) has the unknown type 0xffffffff, its shadow copy is "
                         "not searched\n");
    const std::string diags = vok_test::read_file(log);
    EXPECT_NE(diags.find("shadow copy 600f0b69-5bdf-11e3-9d6c-005056c00008: 0x774 store clusters carved"),
              std::string::npos)
        << diags;
    EXPECT_EQ(diags.find("shadow copy 600f0b6d-5bdf-11e3-9d6c-005056c00008: 0x"), std::string::npos);
}

namespace {

// The volume of scripts/make_vok_carve_images.sh, unpacked; "" and why when it
// cannot be.
std::string carve_volume(const vok_test::temp_dir& tmp, std::string& why) {
    if (!vok_test::have_program("xz")) {
        why = "xz is not installed";
        return "";
    }
    const auto r = vok_test::run_process("xz", {"-d", "-c", vok_test::source_path("tests/data/vok_carve/carve.img.xz")});
    if (r.status != 0) {
        why = "cannot unpack carve.img.xz";
        return "";
    }
    return tmp.write("carve.img", r.out);
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The INFO2 row of record 46, which has no payload: decoded from the first
// cluster of the deleted INFO2 (record 0x51, in the folder of record 0x43).
const std::string record_46 =
    "2008-11-06 09:20:58.500,,,,,0x2c7000,WinXP,"
    "C:\\Documents and Settings\\Administrator\\Desktop\\dd-wrt.v24_mini_wrt54g.bin,S-1-5-21-3333-500,"
    "{[root]\\RECYCLER\\S-1-5-21-3333-500\\INFO2=[\"inode\":\"0x51\";\"parent_inode\":\"0x43\"];"
    "\"rec#\":\"0x2e\";\"vol#\":\"0x02\";\"src\":\"INFO2\";\"offset\":\"0x018400\"},\n";

}  // namespace

// Recycle folders emptied, then their index files deleted: the raw scan finds
// the records of the deleted $I files and of the deleted INFO2, whose data
// now lies in free clusters; carved from there, it becomes that INFO2's data.
TEST(CarveRoad, RawScanOfEmptiedRecycleFolders) {
    vok_test::temp_dir tmp;
    std::string why;
    const std::string image = carve_volume(tmp, why);
    if (image.empty()) VOK_SKIP() << why;
    const std::string out = tmp.file("r.csv");
    const std::vector<std::string> args = {"-rawscan", "-image", image, "-csv", "-no_whitespace", "-quiet", "-out", out};
    const auto r = vok(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string report = vok_test::read_file(out);
    EXPECT_EQ(count_of(report, "\n"), 2u + 7u + 16u) << report;
    EXPECT_EQ(count_of(report, ",Win10,"), 7u);
    // INFO2-sample1 (12820 bytes: 16 records) is read on from its first
    // cluster through the free clusters behind it, every record once.
    for (const char* rec : {"0x2c", "0x2d", "0x2e", "0x2f", "0x30", "0x31", "0x32", "0x39", "0x40", "0x41", "0x42",
                            "0x43", "0x44", "0x45", "0x46", "0x47"})
        EXPECT_EQ(count_of(report, std::string("\"rec#\":\"") + rec + "\""), 1u) << rec;
    EXPECT_NE(report.find("\n" + record_46), std::string::npos) << report;

    // With the results on standard output nothing is carved: the INFO2
    // records are gone and its two payloads are left unpaired; the $I files
    // stay.
    const std::vector<std::string> plain = {"-rawscan", "-image", image, "-csv", "-no_whitespace", "-quiet"};
    const auto s = vok(plain);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(count_of(s.out, "\n"), 2u + 7u + 2u);
    // They are INFO2 payloads by their names, which give their numbers.
    EXPECT_EQ(count_of(s.out, ",Win10,"), 7u);
    EXPECT_EQ(count_of(s.out, ",WinXP,"), 2u);
    EXPECT_EQ(count_of(s.out, "\"rec#\":\"0x2c\";\"vol#\":\"0x02\""), 1u);
    EXPECT_EQ(count_of(s.out, "\"rec#\":\"0x2d\";\"vol#\":\"0x02\""), 1u);
    EXPECT_EQ(count_of(s.out, ",<unk path - Dc44.lnk>,"), 1u);
    EXPECT_EQ(count_of(s.out, ",<unk path - Dc45.txt>,"), 1u);
}

// The same volume with the second cluster of the deleted INFO2 (12820 bytes
// from 0x203000) wiped: the records stop where the wipe begins, and the rows
// of the first cluster are said to be partial, status 1.
TEST(CarveRoad, RawScanSaysAnInfo2WhoseCarvedBytesFallShort) {
    vok_test::temp_dir tmp;
    std::string why;
    const std::string intact = carve_volume(tmp, why);
    if (intact.empty()) VOK_SKIP() << why;
    std::string bytes = vok_test::read_file(intact);
    ASSERT_EQ(bytes.compare(0x203000 + 12, 4, std::string("\x20\x03\0\0", 4)), 0);  // the record size, 800
    std::fill(bytes.begin() + 0x204000, bytes.begin() + 0x205000, '\0');
    const std::string image = tmp.write("wiped.img", bytes);
    const std::string out = tmp.file("r.csv");
    const auto r = vok({"-rawscan", "-image", image, "-csv", "-no_whitespace", "-quiet", "-out", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "prob reading index file: [root]\\RECYCLER\\S-1-5-21-3333-500\\INFO2: its data lies in "
                            "clusters, which this road does not read; 4020 of its 12820 bytes were carved, its rows "
                            "are partial\n");
    const std::string report = vok_test::read_file(out);
    EXPECT_EQ(count_of(report, "rec#"), 5u) << report;
    EXPECT_NE(report.find("\n" + record_46), std::string::npos) << report;
}

// The free-cluster pass on the volume of scripts/make_carve_images.sh, whose
// recycle folders were removed after their index files: the deleted INFO2
// copy of INFO-NT-en-1, whose record was taken over, is found only in the
// free clusters and adds its six records, the sixth across the end of the
// cluster that holds the header.
TEST(CarveRoad, FreeClusterPassFindsAnInfo2OnlyFreeClustersHold) {
    vok_test::temp_dir tmp;
    if (!vok_test::have_program("xz")) VOK_SKIP() << "xz is not installed";
    const auto unpacked =
        vok_test::run_process("xz", {"-d", "-c", vok_test::source_path("tests/data/carve/carve.img.xz")});
    ASSERT_EQ(unpacked.status, 0);
    const std::string image = tmp.write("carve.img", unpacked.out);
    const std::string base_out = tmp.file("base.csv"), out = tmp.file("r.csv");
    // Two deleted version-1 samples of 543 bytes, whose data lay in their
    // records, are said and skipped on every run: status 1.
    const std::string folder = "[root]\\$Recycle.Bin\\S-1-5-21-3333-1001\\";
    const std::string short_v1 =
        "prob reading index file: " + folder + "$IC6GEAW.exe: version 1 file of 543 bytes is shorter than 544, "
        "skipped\n" +
        "prob reading index file: " + folder + "$IYAR1YY.exe: version 1 file of 543 bytes is shorter than 544, "
        "skipped\n";
    const auto base = vok({"-image", image, "-csv", "-no_whitespace", "-quiet", "-out", base_out});
    EXPECT_EQ(base.status, 1);
    EXPECT_EQ(base.err, short_v1);
    const std::vector<std::string> args = {"-image", image, "-include_unalloc_clusters", "-csv", "-no_whitespace",
                                           "-quiet", "-out", out};
    const auto r = vok(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, short_v1);
    const std::string before = vok_test::read_file(base_out);
    const std::string report = vok_test::read_file(out);
    EXPECT_EQ(count_of(report, "\n"), count_of(before, "\n") + 6);
    EXPECT_EQ(count_of(report, "{\"other_info\":\"unalloc scan\"}\n"), 6u);
    EXPECT_EQ(count_of(report, "C:\\TEMP\\ie6-standalone"), 2u) << report;  // path and trash_file
    EXPECT_NE(report.find("\n2015-05-23 01:50:28.075,,,,,0x05537400,WinXP,"
                          "C:\\WINNT\\Profiles\\Administrator\\Desktop\\IE 5.5 SP2 Full,,"
                          "{\"trash_file\":\"C:\\WINNT\\Profiles\\Administrator\\Desktop\\IE 5.5 SP2 Full\";"
                          "\"rec#\":\"0x0c\";\"vol#\":\"0x02\";\"src\":\"carve from cluster\";\"offset\":\"0x13e000\"},"
                          "{\"other_info\":\"unalloc scan\"}\n"),
              std::string::npos)
        << report;

    // Results on standard output: the pass carves nothing and says so.
    const std::vector<std::string> plain = {"-image", image, "-include_unalloc_clusters", "-csv", "-no_whitespace",
                                            "-quiet"};
    const auto s = vok(plain);
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.err, "prob scanning volume: " + image +
                         ": -include_unalloc_clusters carves only into a results file (-out)\n" + short_v1);
    EXPECT_EQ(count_of(s.out, "unalloc scan"), 0u);
    EXPECT_EQ(count_of(s.out, "\n"), count_of(before, "\n"));
}
