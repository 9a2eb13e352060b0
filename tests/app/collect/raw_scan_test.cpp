// The raw scan on a volume of 4 KiB records (mkntfs -s 4096): the records are
// found with the size the boot sector gives, and also without a boot sector,
// where 1024 and then 4096 bytes are tried.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/e2e_util.h"
#include "ntfs/collection/mft_walks.h"
#include "ntfs/record_builder.h"
#include "ntfs/spread_records.h"

using namespace e2e;

TEST(RawScan, VolumeOfFourKibRecords) {
    if (!vok_test::have_program("mkntfs")) VOK_SKIP() << "mkntfs is not installed";
    vok_test::temp_dir tmp;
    const std::string image = tmp.write("r4k.img", std::string(8u << 20, '\0'));
    const auto made = vok_test::run_process("mkntfs", {"-q", "-F", "-Q", "-s", "4096", "-c", "4096", image});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string bytes = vok_test::read_file(image);
    ASSERT_EQ(bytes.substr(3, 8), "NTFS    ");
    bytes.replace(3, 8, "XXXXXXXX");
    const std::string no_boot = tmp.write("r4k-no-boot.img", bytes);
    for (const std::string& source : {image, no_boot}) {
        const std::vector<std::string> args = {"-rawscan", "-image", source, "-quiet"};
        const auto r = vok(args);
        // A fresh volume holds FILE records but no recycle folder: an
        // answer, as on every road.
        EXPECT_EQ(r.status, 0) << source;
        EXPECT_EQ(r.err, source + ": no recycle folder found\n") << source;
        EXPECT_EQ(r.out, banner(args) + table_header(23, " | ")) << source;
    }
}

namespace {

// One 1024-byte FILE record: $STANDARD_INFORMATION, one long $FILE_NAME and,
// for a file, a resident unnamed $DATA.
std::string raw_record(uint32_t number, uint64_t parent, const std::u16string& name, bool folder,
                       const std::vector<uint8_t>& data = {}) {
    recb::record r(number, folder ? 3 : 1);
    const uint64_t t = 0x01D5000000000000ull + number;
    r.resident(0x10, 0, u"", recb::std_info_value(t, t, t, t));
    r.resident(0x30, 1, u"", recb::fn_value(parent, name, 1, t, data.size()), 1);
    if (!folder) r.resident(0x80, 2, u"", data);
    return std::string(r.b.begin(), r.b.end());
}

// The contents of a $I file of Windows 10: version 2, size, deletion time,
// the former path with its terminator.
std::vector<uint8_t> i_contents(uint64_t size, const std::u16string& path) {
    std::vector<uint8_t> v(28);
    recb::put64(v, 0, 2);
    recb::put64(v, 8, size);
    recb::put64(v, 16, 0x01D6000000000000ull);
    recb::put32(v, 24, uint32_t(path.size() + 1));
    const auto text = recb::utf16(path + u'\0');
    v.insert(v.end(), text.begin(), text.end());
    return v;
}

}  // namespace

// A raw scan meets records in the order they lie: here the files of the
// Recycle Bin (a payload, its $I file, a deleted folder's $I file and a file
// inside that folder) come before every folder above them, and a file outside
// it too. The rows are those of the same records with the folders first (up
// to where the records lie): the payloads pair, the file inside the deleted
// folder gives its path below it, and the file outside gives no row.
TEST(RawScan, FilesBeforeTheirRecycleFoldersStillPair) {
    vok_test::temp_dir tmp;
    const std::vector<std::string> files = {
        raw_record(40, 31, u"$RABC123.txt", false, std::vector<uint8_t>(12, 'r')),
        raw_record(41, 31, u"$IABC123.txt", false, i_contents(12, u"C:\\Users\\u\\note.txt")),
        raw_record(43, 42, u"inner.txt", false, std::vector<uint8_t>(5, 'i')),
        raw_record(44, 31, u"$IDIR456", false, i_contents(4096, u"C:\\Users\\u\\dir")),
        raw_record(46, 45, u"other.txt", false, std::vector<uint8_t>(3, 'o')),
    };
    const std::vector<std::string> folders = {
        raw_record(30, 5, u"$Recycle.Bin", true),
        raw_record(31, 30, u"S-1-5-21-1-1001", true),
        raw_record(42, 31, u"$RDIR456", true),
        raw_record(45, 5, u"plain", true),
    };
    std::string late, early;
    for (const std::string& r : files) late += r;
    for (const std::string& r : folders) late += r, early += r;
    for (const std::string& r : files) early += r;
    const std::string when = "2020-03-22 04:11:45.400,2019-05-01 09:26:47.729,2019-05-01 09:26:47.729,"
                             "2019-05-01 09:26:47.729,2019-05-01 09:26:47.729,";
    const std::string bin = "[root]\\$Recycle.Bin\\S-1-5-21-1-1001\\";
    // Rows by the file they name; the offset is that of the payload's record.
    const auto expected = [&](const std::string& payload_at, const std::string& folder_at,
                              const std::string& inner_at) {
        return std::vector<std::string>{
            when + "0x0c,Win10,C:\\Users\\u\\note.txt,S-1-5-21-1-1001,{" + bin +
                "$RABC123.txt=[\"inode\":\"0x28\";\"parent_inode\":\"0x1f\"];\"src\":\"$IABC123.txt\";"
                "\"offset\":\"" + payload_at + "\"},",
            when + "0x00,Win10,C:\\Users\\u\\dir\\,S-1-5-21-1-1001,{" + bin +
                "$RDIR456\\=[\"inode\":\"0x2a\";\"parent_inode\":\"0x1f\"];\"src\":\"$IDIR456\";"
                // The $I record's size (a folder of 4096 bytes) is not the payload's.
                "\"record_size\":\"0x1000\";\"offset\":\"" + folder_at + "\"},",
            when + "0x05,Win10,C:\\Users\\u\\dir\\inner.txt,S-1-5-21-1-1001,{" + bin +
                "$RDIR456\\inner.txt=[\"inode\":\"0x2b\";\"parent_inode\":\"0x2a\"];\"src\":\"$IDIR456\";"
                "\"record_size\":\"0x1000\";\"offset\":\"" + inner_at + "\"},",
        };
    };
    struct layout {
        const char* name;
        const std::string* bytes;
        std::vector<std::string> rows;
    };
    const layout layouts[] = {{"late.img", &late, expected("0x0400", "0x1c00", "0x0800")},
                              {"early.img", &early, expected("0x1000", "0x0800", "0x1800")}};
    for (const layout& l : layouts) {
        const std::string image = tmp.write(l.name, *l.bytes);
        const std::vector<std::string> args = {"-rawscan", "-image", image, "-csv", "-no_whitespace", "-quiet"};
        const auto r = vok(args);
        EXPECT_EQ(r.status, 0) << l.name;
        EXPECT_EQ(r.err, "") << l.name;
        std::vector<std::string> lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), 2u + 3u) << r.out;
        EXPECT_EQ(lines[0] + "\n", banner(args));
        EXPECT_EQ(lines[1] + "\n", csv_plain_header());
        std::vector<std::string> rows(lines.begin() + 2, lines.end());
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> want = l.rows;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(rows, want) << l.name;
    }
}

// The recycle root's record cannot be read as a folder, while its SID folder
// and everything below it are whole: the rows stay, below a root that the
// record's name still gives (a folder whose flags the damage cleared, or
// whose parent reference names no folder) or below the mark of an unknown
// folder (no record left), and the root is said.
TEST(RawScan, SidFolderKeepsItsRowsWhenTheRootRecordIsDamaged) {
    vok_test::temp_dir tmp;
    const std::string sid = "S-1-5-21-1-1001";
    std::string below;
    for (const std::string& r :
         {raw_record(31, 30, u"S-1-5-21-1-1001", true), raw_record(40, 31, u"$RABC123.txt", false, std::vector<uint8_t>(12, 'r')),
          raw_record(41, 31, u"$IABC123.txt", false, i_contents(12, u"C:\\Users\\u\\note.txt")),
          raw_record(42, 31, u"$RDIR456", true), raw_record(43, 42, u"inner.txt", false, std::vector<uint8_t>(5, 'i')),
          raw_record(44, 31, u"$IDIR456", false, i_contents(4096, u"C:\\Users\\u\\dir"))})
        below += r;
    const std::string when = "2020-03-22 04:11:45.400,2019-05-01 09:26:47.729,2019-05-01 09:26:47.729,"
                             "2019-05-01 09:26:47.729,2019-05-01 09:26:47.729,";
    const auto rows = [&](const std::string& bin) {
        std::vector<std::string> v = {
            when + "0x0c,Win10,C:\\Users\\u\\note.txt," + sid + ",{" + bin +
                "$RABC123.txt=[\"inode\":\"0x28\";\"parent_inode\":\"0x1f\"];\"src\":\"$IABC123.txt\";"
                "\"offset\":\"0x0800\"},",
            when + "0x00,Win10,C:\\Users\\u\\dir\\," + sid + ",{" + bin +
                "$RDIR456\\=[\"inode\":\"0x2a\";\"parent_inode\":\"0x1f\"];\"src\":\"$IDIR456\";"
                "\"record_size\":\"0x1000\";\"offset\":\"0x1000\"},",
            when + "0x05,Win10,C:\\Users\\u\\dir\\inner.txt," + sid + ",{" + bin +
                "$RDIR456\\inner.txt=[\"inode\":\"0x2b\";\"parent_inode\":\"0x2a\"];\"src\":\"$IDIR456\";"
                "\"record_size\":\"0x1000\";\"offset\":\"0x1400\"},",
        };
        std::sort(v.begin(), v.end());
        return v;
    };
    // The root's record as a file: its folder flag is gone, its name stays.
    const std::string as_file = raw_record(30, 5, u"$Recycle.Bin", false);
    struct layout {
        const char* name;
        std::string bytes;
        std::string said;
        std::vector<std::string> rows;
    };
    const layout layouts[] = {
        {"as-file.img", as_file + below,
         "prob reading folder record 30 ($Recycle.Bin): its record is not read as a folder, yet SID folder record 31 "
         "(S-1-5-21-1-1001) names it as its own\n",
         rows("[root]\\$Recycle.Bin\\" + sid + "\\")},
        // Its parent reference names a record that holds no folder.
        {"moved.img", raw_record(30, 77, u"$Recycle.Bin", true) + below,
         "prob reading folder record 30 ($Recycle.Bin): its parent reference names no folder (record 77); taken as "
         "the recycle root it is named, in the root folder\n",
         rows("[root]\\$Recycle.Bin\\" + sid + "\\")},
        {"gone.img", std::string(1024, '\0') + below,
         "prob reading folder record 30 (no name read): the folder of SID folder record 31 (S-1-5-21-1-1001): its "
         "name and place are unknown; the paths below it begin [unk_inode_0x0000001e]\n",
         rows("[unk_inode_0x0000001e]\\" + sid + "\\")},
    };
    for (const layout& l : layouts) {
        const std::string image = tmp.write(l.name, l.bytes);
        const std::vector<std::string> args = {"-rawscan", "-image", image, "-csv", "-no_whitespace", "-quiet"};
        const auto r = vok(args);
        EXPECT_EQ(r.status, 1) << l.name;
        EXPECT_EQ(r.err, l.said) << l.name;
        std::vector<std::string> lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), 2u + 3u) << r.out;
        std::vector<std::string> got(lines.begin() + 2, lines.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, l.rows) << l.name;
    }
}

// A file inside a deleted folder becomes a row only through the folder above
// it, so the raw scan sets it aside and reads it again once the folders are
// known; read again, a record whose name lies in an extension record is
// joined to it as the walk joined it, and the file keeps its row.
TEST(RawScan, FileSetAsideKeepsTheNameOfItsExtensionRecord) {
    vok_test::temp_dir tmp;
    const uint64_t t = 0x01D5000000000000ull + 43;
    recb::record base(43, 1);
    base.resident(0x10, 0, u"", recb::std_info_value(t, t, t, t));
    base.resident(0x20, 1, u"", spread::list_value({{0x10, u"", 0, 43, 5, 0}, {0x30, u"", 0, 47, 5, 0}, {0x80, u"", 0, 43, 5, 2}}));
    base.resident(0x80, 2, u"", std::vector<uint8_t>(5, 'i'));
    recb::record extension(47, 1, (uint64_t(5) << 48) | 43);
    extension.resident(0x30, 0, u"", recb::fn_value(42, u"inner.txt", 1, t, 5), 1);
    std::string image_bytes;
    for (const std::string& r :
         {raw_record(30, 5, u"$Recycle.Bin", true), raw_record(31, 30, u"S-1-5-21-1-1001", true),
          raw_record(42, 31, u"$RDIR456", true), std::string(base.b.begin(), base.b.end()),
          raw_record(44, 31, u"$IDIR456", false, i_contents(4096, u"C:\\Users\\u\\dir")),
          std::string(extension.b.begin(), extension.b.end())})
        image_bytes += r;
    const std::string image = tmp.write("joined.img", image_bytes);
    const std::vector<std::string> args = {"-rawscan", "-image", image, "-csv", "-no_whitespace", "-quiet"};
    const auto r = vok(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 2u + 2u) << r.out;
    const std::string bin = "[root]\\$Recycle.Bin\\S-1-5-21-1-1001\\";
    EXPECT_EQ(lines[3],
              "2020-03-22 04:11:45.400,2019-05-01 09:26:47.729,2019-05-01 09:26:47.729,2019-05-01 09:26:47.729,"
              "2019-05-01 09:26:47.729,0x05,Win10,C:\\Users\\u\\dir\\inner.txt,S-1-5-21-1-1001,{" + bin +
                  "$RDIR456\\inner.txt=[\"inode\":\"0x2b\";\"parent_inode\":\"0x2a\"];\"src\":\"$IDIR456\";"
                  "\"record_size\":\"0x1000\";\"offset\":\"0x0c00\"},");
}

// A payload of several names (hard links) pairs by the name it has in its
// SID folder, and stands there, whatever the order of its folders' numbers
// (here the other folder's is the smaller) and wherever that name lies: in
// its base record, or in an extension record its attribute list names.
TEST(RawScan, HardLinkedPayloadTakesItsNameInTheRecycleFolder) {
    vok_test::temp_dir tmp;
    const uint64_t t = 0x01D5000000000000ull;
    const std::vector<uint8_t> data(9, 'p');
    const auto name_value = [&](uint64_t parent, const std::u16string& name) {
        return recb::fn_value(parent, name, 1, t, data.size());
    };
    // Names in the base record: the recycle folder's first, the other last.
    recb::record plain(70, 1);
    plain.resident(0x10, 0, u"", recb::std_info_value(t, t, t, t));
    plain.resident(0x30, 1, u"", name_value(60, u"$RLINKS0.txt"), 1);
    plain.resident(0x30, 2, u"", name_value(40, u"link 000.txt"), 1);
    plain.resident(0x80, 3, u"", data);
    // The recycle folder's name in an extension record.
    recb::record base(70, 1);
    base.resident(0x10, 0, u"", recb::std_info_value(t, t, t, t));
    base.resident(0x20, 1, u"",
                  spread::list_value({{0x10, u"", 0, 70, 5, 0}, {0x30, u"", 0, 70, 5, 2}, {0x30, u"", 0, 71, 5, 0},
                                      {0x80, u"", 0, 70, 5, 3}}));
    base.resident(0x30, 2, u"", name_value(40, u"link 000.txt"), 1);
    base.resident(0x80, 3, u"", data);
    recb::record extension(71, 1, (uint64_t(5) << 48) | 70);
    extension.resident(0x30, 0, u"", name_value(60, u"$RLINKS0.txt"), 1);
    const auto bytes = [](const recb::record& r) { return std::string(r.b.begin(), r.b.end()); };
    const std::string folders = raw_record(30, 5, u"$Recycle.Bin", true) + raw_record(40, 5, u"Links", true) +
                                raw_record(60, 30, u"S-1-5-21-1-1001", true) +
                                raw_record(72, 60, u"$ILINKS0.txt", false, i_contents(9, u"C:\\Users\\u\\links.txt"));
    struct layout {
        const char* name;
        std::string bytes;
        const char* offset;
    };
    const layout layouts[] = {{"in-base.img", folders + bytes(plain), "0x1000"},
                              {"in-extension.img", folders + bytes(base) + bytes(extension), "0x1000"}};
    for (const layout& l : layouts) {
        const std::string image = tmp.write(l.name, l.bytes);
        const std::vector<std::string> args = {"-rawscan", "-image", image, "-csv", "-no_whitespace", "-quiet"};
        const auto r = vok(args);
        EXPECT_EQ(r.status, 0) << l.name;
        EXPECT_EQ(r.err, "") << l.name;
        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), 2u + 1u) << l.name << "\n" << r.out;
        EXPECT_EQ(lines[2], "2020-03-22 04:11:45.400,2019-05-01 09:26:47.729,2019-05-01 09:26:47.729,"
                            "2019-05-01 09:26:47.729,2019-05-01 09:26:47.729,0x09,Win10,C:\\Users\\u\\links.txt,"
                            "S-1-5-21-1-1001,{[root]\\$Recycle.Bin\\S-1-5-21-1-1001\\$RLINKS0.txt=[\"inode\":\"0x46\";"
                            "\"parent_inode\":\"0x3c\"];\"src\":\"$ILINKS0.txt\";\"offset\":\"" +
                                std::string(l.offset) + "\"},")
            << l.name;
    }
}

// An image that holds thousands of copies of a payload's record with an
// attribute list and of the extension record that holds its name in the
// recycle folder (old copies of $MFT blocks, as shadow-copy stores and
// backups keep them): each copy of the base is joined with the extension
// record of its own copy, once, and gives the row one copy alone gives, at
// its own offset.
TEST(RawScan, ThousandsOfCopiesOfARecordWithAListGiveTheRowsOfOne) {
    vok_test::temp_dir tmp;
    const uint64_t t = 0x01D5000000000000ull;
    const std::vector<uint8_t> data(9, 'p');
    recb::record base(70, 1);
    base.resident(0x10, 0, u"", recb::std_info_value(t, t, t, t));
    base.resident(0x20, 1, u"", spread::list_value({{0x10, u"", 0, 70, 5, 0}, {0x30, u"", 0, 71, 5, 0},
                                                   {0x80, u"", 0, 70, 5, 2}}));
    base.resident(0x80, 2, u"", data);
    recb::record extension(71, 1, (uint64_t(5) << 48) | 70);
    extension.resident(0x30, 0, u"", recb::fn_value(60, u"$RLINKS0.txt", 1, t, data.size()), 1);
    const std::string copy = std::string(base.b.begin(), base.b.end()) +
                             std::string(extension.b.begin(), extension.b.end());
    const std::string folders = raw_record(30, 5, u"$Recycle.Bin", true) +
                                raw_record(60, 30, u"S-1-5-21-1-1001", true) +
                                raw_record(72, 60, u"$ILINKS0.txt", false, i_contents(9, u"C:\\Users\\u\\links.txt"));
    constexpr int count = 3000;
    std::string copies = folders;
    copies.reserve(folders.size() + count * copy.size());
    for (int i = 0; i < count; ++i) copies += copy;
    const auto row = [](const std::string& offset) {
        return "2020-03-22 04:11:45.400,2019-05-01 09:26:47.729,2019-05-01 09:26:47.729,"
               "2019-05-01 09:26:47.729,2019-05-01 09:26:47.729,0x09,Win10,C:\\Users\\u\\links.txt,"
               "S-1-5-21-1-1001,{[root]\\$Recycle.Bin\\S-1-5-21-1-1001\\$RLINKS0.txt=[\"inode\":\"0x46\";"
               "\"parent_inode\":\"0x3c\"];\"src\":\"$ILINKS0.txt\";\"offset\":\"" + offset + "\"},";
    };
    std::vector<std::string> each;
    for (int i = 0; i < count; ++i) {
        // Hexadecimal numbers show 4 digits up to 0xfffe, then 6.
        const unsigned at = 0xc00 + unsigned(i) * 0x800;
        char offset[32];
        std::snprintf(offset, sizeof offset, at <= 0xfffe ? "0x%04x" : "0x%06x", at);
        each.push_back(row(offset));
    }
    std::sort(each.begin(), each.end());
    struct layout {
        const char* name;
        std::string bytes;
        std::vector<std::string> rows;
    };
    const layout layouts[] = {{"one.img", folders + copy, {row("0x0c00")}}, {"copies.img", copies, each}};
    for (const layout& l : layouts) {
        SCOPED_TRACE(l.name);
        const std::string image = tmp.write(l.name, l.bytes);
        const std::vector<std::string> args = {"-rawscan", "-image", image, "-csv", "-no_whitespace", "-quiet"};
        const auto r = vok(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        std::vector<std::string> lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), 2u + l.rows.size());
        std::vector<std::string> rows(lines.begin() + 2, lines.end());
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, l.rows);
    }
}

// The raw scan reads the image in blocks and tests the $MFT's slots where it
// reads them; the damaged ones are said as the volume's other roads say them
// wherever a block boundary falls: at the start of a damaged slot, at its
// end, or inside it (the volume then lies off the scan's 1024-byte steps,
// and the scan finds no record of its own but still says the damage).
TEST(RawScan, DamagedMftSlotsAtTheReadBlockBoundaries) {
    if (!vok_test::have_program("mkntfs")) VOK_SKIP() << "mkntfs is not installed";
    vok_test::temp_dir tmp;
    const std::string made = tmp.write("v.img", std::string(8u << 20, '\0'));
    const auto r = vok_test::run_process("mkntfs", {"-q", "-F", "-Q", "-c", "4096", made});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string volume = vok_test::read_file(made);
    // The $MFT's cluster (u64 at 0x30) times bytes per sector and sectors per cluster.
    uint64_t mft_cluster = 0;
    std::memcpy(&mft_cluster, volume.data() + 0x30, 8);
    const uint64_t mft = mft_cluster * (uint8_t(volume[11]) | uint8_t(volume[12]) << 8) * uint8_t(volume[13]);
    // Slot 20 loses its header; slot 21 holds a $I file's record whose
    // $STANDARD_INFORMATION is gone.
    volume.replace(mft + 20 * 1024, 1024, std::string(1024, '\0'));
    recb::record i_file(21, 1);
    i_file.resident(0x30, 1, u"", recb::fn_value(5, u"$IABC123.txt", 1, 0x01D5000000000000ull, 28), 1);
    i_file.resident(0x80, 2, u"", i_contents(12, u"C:\\Users\\u\\note.txt"));
    volume.replace(mft + 21 * 1024, 1024, std::string(i_file.b.begin(), i_file.b.end()));

    const uint64_t block = raw_walk_block_bytes(1024);
    struct placement {
        const char* name;
        uint64_t boundary_at;  // where in the volume a block boundary falls
        const char* last_line;
    };
    const placement placements[] = {
        {"slot-20-starts", mft + 20 * 1024, "no recycle folder found"},
        {"slot-20-ends", mft + 21 * 1024, "no recycle folder found"},
        {"slot-20-straddles", mft + 20 * 1024 + 512, "no FILE record found"},
        {"slot-21-starts", mft + 21 * 1024, "no recycle folder found"},
        {"slot-21-ends", mft + 22 * 1024, "no recycle folder found"},
        {"slot-21-straddles", mft + 21 * 1024 + 512, "no FILE record found"},
    };
    for (const placement& p : placements) {
        SCOPED_TRACE(p.name);
        // The volume starts where that place lands on a block boundary.
        const uint64_t pad = (block - p.boundary_at % block) % block;
        const std::string image = tmp.write(std::string(p.name) + ".img", std::string(pad, '\0') + volume);
        const auto run = vok({"-rawscan", "-image", image, "-offset", std::to_string(pad), "-quiet"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  "prob reading file record 21 ($IABC123.txt): the $STANDARD_INFORMATION attribute header of record "
                  "21 is damaged (none is left)\n"
                  "prob reading volume: " + image + ": slot 20 of the $MFT's data holds no record header: what it "
                  "held is missing\n" + image + ": " + p.last_line + "\n");
    }
}
