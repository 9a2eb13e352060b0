// The volume modes end to end on a made NTFS volume (scripts/make_vok_volume_images.sh)
// whose recycle folders hold the real samples of the fixtures: "-image" (with
// and without "-offset", on the volume and on MBR and GPT disks), "-mftfile",
// "-rawscan" and "-partition ... -mftscan"; payload facts against sleuthkit's
// istat; sources that are no volume; and evidence left unchanged by every mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <set>

#include "app/e2e_util.h"
#include "support/test_support.h"
#include "util/digest/digest.h"

using namespace e2e;

namespace {

struct volume_images {
    vok_test::temp_dir tmp;
    std::string volume, mft, mbr_disk, gpt_disk;
    std::string why;

    static std::string unpack(const std::string& name, std::string& why) {
        if (!vok_test::have_program("xz")) {
            why = "xz is not installed";
            return std::string();
        }
        auto r = vok_test::run_process("xz", {"-d", "-c", vok_test::source_path("tests/data/vok_volume/" + name)});
        if (r.status != 0) {
            why = "cannot unpack " + name;
            return std::string();
        }
        return r.out;
    }

    volume_images() {
        const std::string v = unpack("volume.img.xz", why);
        const std::string m = unpack("mft.bin.xz", why);
        const std::string mbr = unpack("mbr_head.bin.xz", why);
        const std::string gpt = unpack("gpt_head.bin.xz", why);
        const std::string tail = unpack("gpt_tail.bin.xz", why);
        if (!why.empty()) return;
        volume = tmp.write("volume.img", v);
        mft = tmp.write("mft.bin", m);
        mbr_disk = tmp.write("mbr.img", mbr + v + std::string(1 << 20, '\0'));
        gpt_disk = tmp.write("gpt.img", gpt + v + tail);
    }
};

const volume_images& images() {
    static volume_images made;
    return made;
}

#define NEED_IMAGES()                                         \
    const volume_images& img = images();                      \
    if (!img.why.empty()) VOK_SKIP() << img.why

// The rows of a table run (banner and header dropped).
std::vector<std::string> table_rows(const std::string& out) {
    std::vector<std::string> lines = lines_of(out);
    if (lines.size() < 2) return {};
    return std::vector<std::string>(lines.begin() + 2, lines.end());
}

std::vector<std::string> fields(const std::string& row) {
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        const size_t end = row.find(" | ", at);
        out.push_back(row.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 3;
    }
    return out;
}

// "src" and, for INFO2 records, "rec#" of each row: the index records a run reported.
std::multiset<std::string> record_keys(const std::vector<std::string>& rows) {
    std::multiset<std::string> keys;
    for (const std::string& row : rows) {
        const std::vector<std::string> f = fields(row);
        if (f.size() < 11) continue;
        const std::string& source = f[9];
        std::string key = f[8] + "/";
        const size_t src = source.find("\"src\":\"");
        if (src != std::string::npos) key += source.substr(src + 7, source.find('"', src + 7) - src - 7);
        const size_t rec = source.find("\"rec#\":\"");
        if (rec != std::string::npos) key += "#" + source.substr(rec + 8, source.find('"', rec + 8) - rec - 8);
        keys.insert(key);
    }
    return keys;
}

// Every index record the image script put on the volume, keyed as record_keys does.
std::set<std::string> expected_records(bool with_info2) {
    std::set<std::string> keys;
    for (const char* name : {"$I7R52EG.txt", "$IBBFODN", "$IDNLPD4.exe", "$IHO61YT", "$IKEGS1G", "$IQ7LAXT.png",
                              "$IROMPZ0.exe"}) {
        keys.insert(std::string("S-1-5-21-1111-1001/") + name);
    }
    // $IC6GEAW.exe and $IYAR1YY.exe are one byte short of a record: no row, as on the host road.
    for (const char* name : {"$I0JGHX7", "$I1IS2OK.txt", "$I1TDH1G.exe", "$I7FV8IY.exe", "$I95CUKU",
                              "$IEQWWMF.exe", "$IFRN1CZ.exe", "$IHMU3NR.zip", "$IMG2SSB", "$IUVFB0M.rtf",
                              "$IW527XU.exe", "$IZK01YL.txt", "$IZUFRX4.vmdk"}) {
        keys.insert(std::string("S-1-5-21-1111-1002/") + name);
    }
    keys.insert("S-1-5-21-1111-1003/$IEQWWMF.exe");  // the deleted one
    if (!with_info2) {
        // The Dc payloads that no record claims are reported by their folder,
        // with the drive and record number their names give.
        for (const char* rec : {"0x2c", "0x2d", "0x30", "0x31"}) keys.insert(std::string("S-1-5-21-2222-500/#") + rec);
    } else {
        for (const char* rec : {"0x2c", "0x2d", "0x2e", "0x2f", "0x30", "0x31", "0x32", "0x39", "0x40", "0x41", "0x42",
                                "0x43", "0x44", "0x45", "0x46", "0x47"}) {
            keys.insert(std::string("S-1-5-21-2222-500/INFO2#") + rec);
        }
    }
    return keys;
}

std::set<std::string> distinct(const std::multiset<std::string>& keys) { return {keys.begin(), keys.end()}; }

std::string file_md5(const std::string& path) {
    const std::string bytes = vok_test::read_file(path);
    uint8_t digest[16] = {};
    authlib::md5_buffer(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

// Two version-1 samples are 543 bytes, one short of their format: each is
// said and skipped, and the run ends with status 1.
std::string skipped(const std::string& path, const std::string& why) {
    return "prob reading index file: [root]\\" + path + ": " + why + ", skipped\n";
}

const std::string short_v1_skips =
    skipped("$Recycle.Bin\\S-1-5-21-1111-1002\\$IC6GEAW.exe", "version 1 file of 543 bytes is shorter than 544") +
    skipped("$Recycle.Bin\\S-1-5-21-1111-1002\\$IYAR1YY.exe", "version 1 file of 543 bytes is shorter than 544");

}  // namespace

TEST(VolumeModes, ImageGivesARowForEveryIndexRecord) {
    NEED_IMAGES();
    const auto r = vok({"-image", img.volume, "-quiet"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, short_v1_skips);
    const std::vector<std::string> rows = table_rows(r.out);
    EXPECT_EQ(distinct(record_keys(rows)), expected_records(true));
    // A payload that is a folder gives one row for the folder and one for each item in it.
    EXPECT_EQ(record_keys(rows).count("S-1-5-21-1111-1002/$IMG2SSB"), 2u);
    EXPECT_EQ(record_keys(rows).count("S-1-5-21-2222-500/INFO2#0x30"), 2u);
    EXPECT_EQ(rows.size(), expected_records(true).size() + 2);
}

TEST(VolumeModes, DisksAtOneMebibyteGiveTheSameRows) {
    NEED_IMAGES();
    const auto plain = vok({"-image", img.volume, "-quiet"});
    const std::vector<std::string> want = table_rows(plain.out);
    for (const std::string& disk : {img.mbr_disk, img.gpt_disk}) {
        const auto r = vok({"-image", disk, "-offset", "1048576", "-quiet"});
        EXPECT_EQ(r.status, 1) << disk;
        EXPECT_EQ(r.err, short_v1_skips) << disk;
        std::vector<std::string> got = table_rows(r.out);
        ASSERT_EQ(got.size(), want.size()) << disk;
        // Record offsets are positions in the $MFT stream, the same on every disk.
        EXPECT_EQ(got, want) << disk;
    }
}

TEST(VolumeModes, MftFileGivesTheRecordsOfResidentIndexFiles) {
    NEED_IMAGES();
    const auto r = vok({"-mftfile", img.mft, "-quiet"});
    EXPECT_EQ(r.status, 1);
    // An extracted $MFT holds no cluster: the non-resident INFO2 is not read
    // by design, said as a note, no failure of the run.
    EXPECT_EQ(r.err, short_v1_skips + "note: [root]\\RECYCLER\\S-1-5-21-2222-500\\INFO2: its data lies in clusters, which "
                                      "an extracted $MFT does not hold\n");
    EXPECT_EQ(distinct(record_keys(table_rows(r.out))), expected_records(false));
}

TEST(VolumeModes, RawScanFindsTheRecordsOnVolumeAndDisk) {
    NEED_IMAGES();
    for (const std::string& source : {img.volume, img.mbr_disk}) {
        const auto r = vok({"-rawscan", "-image", source, "-quiet"});
        EXPECT_EQ(r.status, 1) << source;
        std::set<std::string> got = distinct(record_keys(table_rows(r.out)));
        // The raw walk reads no INFO2 through its runs.
        EXPECT_EQ(got, expected_records(false)) << source;
    }
}

TEST(VolumeModes, PartitionImageWithMftScan) {
    NEED_IMAGES();
    const auto image = vok({"-image", img.volume, "-quiet"});
    const auto r = vok({"-partition", img.volume, "-mftscan", "-quiet"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, short_v1_skips);
    EXPECT_EQ(table_rows(r.out), table_rows(image.out));
}

// Two rows byte for byte: a $I record with its $R payload (its Zone.Identifier
// in extra_info) and an INFO2 record with its Dc payload, whose record says
// 4096 bytes before deletion where the payload holds 20 (the size column). Deletion times,
// sizes and paths are those of the fixture's index files; the payload times
// are what istat reads from $STANDARD_INFORMATION of the payload records.
TEST(VolumeModes, TableCsvAndTimelineRows) {
    NEED_IMAGES();
    const std::string d = " | ";
    const std::string r_png = "[root]\\$Recycle.Bin\\S-1-5-21-1111-1001\\$RQ7LAXT.png";
    const std::string png_source = "{" + r_png + "=[\"inode\":\"0x53\";\"parent_inode\":\"0x41\"];" +
                                   "\"src\":\"$IQ7LAXT.png\";\"offset\":\"0x014c00\"}";
    const std::string zone = "{zone_info={\"ZoneId\":\"3 [internet]\"};}";
    const std::string png_row = pad("2015-04-04 17:20:01.665", 23) + d + "2024-05-01 10:00:01.007" + d +
                                "2024-05-01 10:00:00.837" + d + "2024-05-01 10:00:03.382" + d +
                                "2024-05-01 10:00:00.837" + d + pad("0x1937", 8) + d + pad("Win10", 8) + d +
                                "C:\\Users\\tester\\Pictures\\web-canvas.png" + d + "S-1-5-21-1111-1001" + d +
                                png_source + d + zone;
    const std::string dc45_source =
        "{[root]\\RECYCLER\\S-1-5-21-2222-500\\Dc45.txt=[\"inode\":\"0x6a\";\"parent_inode\":\"0x45\"];"
        "\"rec#\":\"0x2d\";\"vol#\":\"0x02\";\"src\":\"INFO2\";\"record_size\":\"0x1000\";\"offset\":\"0x01a800\"}";
    const std::string dc45_row = "2008-11-03 15:01:59.172" + d + "2024-05-01 10:00:05.811" + d +
                                 "2024-05-01 10:00:05.811" + d + "2024-05-01 10:00:05.811" + d +
                                 "2024-05-01 10:00:05.811" + d + pad("0x14", 8) + d + pad("WinXP", 8) + d +
                                 "C:\\Documents and Settings\\Administrator\\Desktop\\wongsir_url.txt" + d +
                                 "S-1-5-21-2222-500" + d + dc45_source + d + zone;
    const std::vector<std::string> args = {"-image", img.volume, "-quiet"};
    const auto r = vok(args);
    EXPECT_EQ(lines_of(r.out)[0] + "\n", banner(args));
    EXPECT_EQ(lines_of(r.out)[1] + "\n", table_header(23, d));
    const std::vector<std::string> rows = table_rows(r.out);
    EXPECT_NE(std::find(rows.begin(), rows.end(), png_row), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), dc45_row), rows.end());

    const auto csv = vok({"-image", img.volume, "-quiet", "-csv", "-no_whitespace"});
    const std::string png_csv = "2015-04-04 17:20:01.665,2024-05-01 10:00:01.007,2024-05-01 10:00:00.837,"
                                "2024-05-01 10:00:03.382,2024-05-01 10:00:00.837,0x1937,Win10,"
                                "C:\\Users\\tester\\Pictures\\web-canvas.png,S-1-5-21-1111-1001," +
                                png_source + "," + zone;
    const std::vector<std::string> csv_lines = lines_of(csv.out);
    ASSERT_GE(csv_lines.size(), 2u);
    EXPECT_EQ(csv_lines[1] + "\n", csv_plain_header());
    EXPECT_NE(std::find(csv_lines.begin(), csv_lines.end(), png_csv), csv_lines.end());

    const auto l2t = vok({"-image", img.volume, "-quiet", "-csvl2t"});
    const std::vector<std::string> l2t_lines = lines_of(l2t.out);
    ASSERT_GE(l2t_lines.size(), 2u);
    EXPECT_EQ(l2t_lines[1] + "\n", l2t_header);
    const std::string png_l2t = "2015-04-04, 17:20:01.665,UTC,..C.,TRASH,RECYCLE_BIN,Deleted,,,"
                                "C:\\Users\\tester\\Pictures\\web-canvas.png,"
                                "C:\\Users\\tester\\Pictures\\web-canvas.png; size 0x1937,2,$IQ7LAXT.png,83,"
                                "{\"parent_inode\":\"0x41\";\"offset\":\"0x014c00\"},vok (brevint)," + zone;
    bool found = false;
    for (const std::string& line : l2t_lines) found = found || line == png_l2t;
    EXPECT_TRUE(found) << l2t.out;
}

// The whole report of "-image" in each output form, byte for byte. Every
// field was checked before it was frozen: deletion times, sizes and paths
// against the fixture index files and their description texts, payload and
// index-file record numbers against ifind, parent records and payload times
// and sizes against istat, offsets as record number times 1024 (positions in
// the $MFT stream), Zone.Identifier texts and payload contents against what
// the image script wrote; the CSV and timeline lines were rebuilt from those
// fields by the report rules.
TEST(VolumeModes, WholeReportInEachForm) {
    NEED_IMAGES();
    const std::vector<std::pair<std::string, std::string>> forms = {
        {"", "image_table.txt"}, {"-csv", "image_csv.txt"}, {"-csvl2t", "image_l2t.txt"}};
    for (const auto& [form, golden] : forms) {
        std::vector<std::string> args = {"-image", img.volume, "-quiet"};
        if (!form.empty()) args.push_back(form);
        const auto r = vok(args);
        EXPECT_EQ(r.status, 1) << golden;
        EXPECT_EQ(r.err, short_v1_skips) << golden;
        const std::string want = vok_test::read_file(vok_test::source_path("tests/data/vok_volume/" + golden));
        ASSERT_FALSE(want.empty()) << golden;
        EXPECT_EQ(r.out, banner(args) + want) << golden;
    }
}

TEST(VolumeModes, PayloadTimesAndSizesMatchIstat) {
    NEED_IMAGES();
    if (!vok_test::have_program("istat")) VOK_SKIP() << "istat (sleuthkit) is not installed";
    const auto r = vok({"-image", img.volume, "-quiet", "-base10"});
    size_t compared = 0;
    for (const std::string& row : table_rows(r.out)) {
        const std::vector<std::string> f = fields(row);
        if (f.size() < 11 || f[1].find_first_not_of(' ') == std::string::npos) continue;
        const size_t at = f[9].find("\"inode\":\"");
        ASSERT_NE(at, std::string::npos) << row;
        const std::string inode = f[9].substr(at + 9, f[9].find('"', at + 9) - at - 9);
        const auto st = vok_test::run_process("istat", {img.volume, inode});
        ASSERT_EQ(st.status, 0) << inode;
        // The first four times istat lists are those of $STANDARD_INFORMATION.
        std::map<std::string, std::string> si;
        for (const std::string& line : lines_of(st.out)) {
            for (const char* label : {"Created:", "File Modified:", "MFT Modified:", "Accessed:"}) {
                if (line.rfind(label, 0) == 0 && !si.count(label)) {
                    const size_t v = line.find_first_not_of(" \t", std::string(label).size());
                    si[label] = line.substr(v, 23);
                }
            }
        }
        EXPECT_EQ(f[1], si["File Modified:"]) << row;
        EXPECT_EQ(f[2], si["Accessed:"]) << row;
        EXPECT_EQ(f[3], si["MFT Modified:"]) << row;
        EXPECT_EQ(f[4], si["Created:"]) << row;
        ++compared;
    }
    EXPECT_GE(compared, 10u);
}

TEST(VolumeModes, SourcesThatAreNoVolumeEndWithStatusOne) {
    NEED_IMAGES();
    const std::string bytes = vok_test::read_file(img.volume);
    vok_test::temp_dir tmp;
    std::string zeroed = bytes;
    std::fill(zeroed.begin(), zeroed.begin() + 512, '\0');
    std::string random(1 << 20, '\0');
    uint32_t x = 12345;
    for (char& c : random) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    const std::vector<std::pair<std::string, std::string>> sources = {
        {tmp.write("zeroed.img", zeroed), "no NTFS boot sector at this offset"},
        {tmp.write("truncated.img", bytes.substr(0, 8192)), "$MFT record 0 cannot be read or is damaged"},
        {tmp.write("random.img", random), "no NTFS boot sector at this offset"},
        {tmp.write("empty.img", ""), "the source is empty"},
    };
    for (const auto& [path, reason] : sources) {
        const auto r = vok({"-image", path, "-quiet"});
        EXPECT_EQ(r.status, 1) << path;
        EXPECT_EQ(r.err, "prob opening volume: " + path + " at offset 0x0: " + reason + "\n") << path;
        EXPECT_EQ(r.out, banner({"-image", path, "-quiet"}));
    }
    const auto mft = vok({"-mftfile", sources[2].first, "-quiet"});
    EXPECT_EQ(mft.status, 1);
    EXPECT_EQ(mft.err, "prob calling pull_mft_data from " + sources[2].first + ": first record is no FILE record\n");
    const auto beyond = vok({"-image", img.volume, "-offset", "0x10000000", "-quiet"});
    EXPECT_EQ(beyond.status, 1);
    EXPECT_NE(beyond.err.find("offset lies beyond the end of the source"), std::string::npos) << beyond.err;
}

TEST(VolumeModes, EvidenceIsNotChangedByAnyMode) {
    NEED_IMAGES();
    const std::vector<std::vector<std::string>> runs = {
        {"-image", img.volume},
        {"-image", img.mbr_disk, "-offset", "1048576"},
        {"-image", img.gpt_disk, "-offset", "1048576"},
        {"-mftfile", img.mft},
        {"-rawscan", "-image", img.volume},
        {"-partition", img.volume, "-mftscan"},
    };
    for (const auto& args : runs) {
        const std::string source = args[0] == "-rawscan" ? args[2] : args[1];
        const std::string before = file_md5(source);
        std::vector<std::string> quiet = args;
        quiet.push_back("-quiet");
        vok(quiet);
        EXPECT_EQ(file_md5(source), before) << args[0] << " " << source;
    }
}

// Volumes made by Windows that hold no recycle folder: every volume road runs
// through them without a fault, makes up no row and answers that there is
// none, status 0 (a volume without a bin is a finding, not a failure); the
// carving passes run all the same.
TEST(VolumeModes, WindowsVolumesWithoutRecycleFolders) {
    std::string missing;
    const bool icat = vok_test::have_program("icat");
    if (!icat) missing += "icat absent: -mftfile not run\n";
    for (const char* stem : {"windows_volume", "vsstest"}) {
        std::string why;
        const std::string raw = vok_test::fixture_raw_image(stem, &why);
        if (raw.empty()) {
            missing += std::string(stem) + ": " + why + "\n";
            continue;
        }
        vok_test::temp_dir tmp;
        std::vector<std::pair<std::vector<std::string>, std::string>> roads = {
            {{"-image", raw}, raw},
            {{"-partition", raw, "-mftscan"}, raw},
            {{"-rawscan", "-image", raw}, raw},
            {{"-rawscan", "-image", raw, "-out", tmp.file("raw.txt")}, raw},
            {{"-image", raw, "-include_unalloc_clusters", "-out", tmp.file("unalloc.txt")}, raw},
            {{"-image", raw, "-include_vss_clusters", "-out", tmp.file("vss.txt")}, raw},
        };
        if (icat) {
            const auto mft = vok_test::run_process("icat", {raw, "0"});
            ASSERT_EQ(mft.status, 0) << stem << ": " << mft.err;
            const std::string path = tmp.write("mft.bin", mft.out);
            roads.push_back({{"-mftfile", path}, path});
        }
        for (auto& [args, source] : roads) {
            SCOPED_TRACE(std::string(stem) + " " + args[0] + " " + args[args.size() - (args.size() > 3 ? 2 : 1)]);
            args.push_back("-quiet");
            const auto r = vok(args);
            EXPECT_EQ(r.status, 0);
            std::string err = source + ": no recycle folder found\n";
            if (std::string(stem) == "windows_volume" && args[2] == "-include_vss_clusters")
                err += raw + ": no shadow copies on this volume\n";
            EXPECT_EQ(r.err, err);
            // The banner, and the header of a report with no row.
            const bool to_file = std::find(args.begin(), args.end(), "-out") != args.end();
            EXPECT_EQ(r.out, to_file ? std::string() : banner(args) + table_header(23, " | "));
        }
    }
    if (!missing.empty()) VOK_SKIP_FIXTURE() << missing;
}
