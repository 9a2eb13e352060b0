// A volume compressed whole (scripts/make_vok_compressed_images.sh): a $I
// with a long path and an INFO2 lie in clusters as LZNT1 units. Every road
// that reads their clusters decodes them: the rows hold the records that
// sleuthkit's icat decompresses from the same volume, and that the script
// wrote.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/e2e_util.h"

using namespace e2e;

namespace {

std::string data_path(const std::string& name) { return vok_test::source_path("tests/data/vok_compressed/" + name); }

// The path of a version 2 $I from its bytes (an ASCII path).
std::string i_v2_path(const std::string& bytes) {
    if (bytes.size() < 28) return std::string();
    const uint32_t units = uint8_t(bytes[24]) | uint32_t(uint8_t(bytes[25])) << 8;
    std::string path;
    for (uint32_t i = 0; i + 1 < units && 28 + 2 * i < bytes.size(); ++i) path += bytes[28 + 2 * i];
    return path;
}

// The ANSI paths of an INFO2's 800-byte records, from its bytes.
std::vector<std::string> info2_paths(const std::string& bytes) {
    std::vector<std::string> paths;
    for (size_t at = 20; at + 800 <= bytes.size(); at += 800) paths.emplace_back(bytes.c_str() + at);
    return paths;
}

struct compressed_volume {
    vok_test::temp_dir tmp;
    std::string image;
    std::string disk;  // the volume at 1 MiB of a disk, for -offset
    std::string long_i;
    std::string info2;
    std::string why;

    compressed_volume() {
        if (!vok_test::have_program("xz")) {
            why = "xz is not installed";
            return;
        }
        auto r = vok_test::run_process("xz", {"-d", "-c", data_path("compressed.img.xz")});
        if (r.status != 0) {
            why = "cannot unpack the volume";
            return;
        }
        image = tmp.write("compressed.img", r.out);
        disk = tmp.write("disk.img", std::string(1 << 20, '\0') + r.out);
        long_i = vok_test::read_file(data_path("long_i.icat"));
        info2 = vok_test::read_file(data_path("info2.icat"));
    }
};

const compressed_volume& volume() {
    static compressed_volume made;
    return made;
}

// The path the script wrote into the long $I.
std::string written_long_path() {
    std::string path = "C:\\";
    for (int i = 0; i < 200; ++i) {
        char part[8];
        std::snprintf(part, sizeof part, "dir%03d", i);
        path += std::string(i ? "\\" : "") + part + std::string(20, 'y');
    }
    return path.substr(0, 2996) + ".txt";
}

}  // namespace

TEST(CompressedVolume, IndexFilesAreDecompressedOnEveryRoad) {
    const compressed_volume& v = volume();
    if (!v.why.empty()) VOK_SKIP() << v.why;
    // The oracle: icat's bytes as the script wrote them.
    const std::string long_path = i_v2_path(v.long_i);
    ASSERT_EQ(long_path, written_long_path());
    const std::vector<std::string> old_paths = info2_paths(v.info2);
    ASSERT_EQ(old_paths.size(), 8u);
    EXPECT_EQ(old_paths[0], "C:\\Documents and Settings\\old\\My Documents\\report1.txt");

    const std::vector<std::vector<std::string>> roads = {{"-image", v.image},
                                                         {"-partition", v.image, "-mftscan"},
                                                         {"-image", v.disk, "-offset", "1048576"},
                                                         {"-rawscan", "-image", v.image},
                                                         {"-rawscan", "-image", v.disk}};
    for (const std::vector<std::string>& road : roads) {
        SCOPED_TRACE(road[0] + " " + road.back());
        const auto r = vok_csv(road);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const std::vector<std::string> lines = lines_of(r.out);
        // Banner, header, two $I rows and eight INFO2 rows.
        ASSERT_EQ(lines.size(), 12u) << r.out;
        std::vector<std::vector<std::string>> rows;
        for (size_t i = 2; i < lines.size(); ++i) rows.push_back(split_fields(lines[i], ','));
        const auto row_of = [&](const std::string& path) -> const std::vector<std::string>* {
            for (const auto& row : rows)
                if (row.size() > 9 && row[7] == path) return &row;
            return nullptr;
        };
        const std::vector<std::string>* long_row = row_of(long_path);
        ASSERT_NE(long_row, nullptr) << r.out;
        EXPECT_EQ((*long_row)[5], "0x15");
        EXPECT_EQ((*long_row)[6], "Win10");
        EXPECT_EQ((*long_row)[8], "S-1-5-21-4444-1001");
        EXPECT_NE((*long_row)[9].find("\"src\":\"$ILONGC1.txt\""), std::string::npos) << (*long_row)[9];
        EXPECT_NE(row_of("C:\\Users\\c\\short.txt"), nullptr);
        for (size_t n = 0; n < old_paths.size(); ++n) {
            SCOPED_TRACE(old_paths[n]);
            const std::vector<std::string>* row = row_of(old_paths[n]);
            ASSERT_NE(row, nullptr) << r.out;
            EXPECT_EQ((*row)[6], "WinXP");
            EXPECT_EQ((*row)[8], "S-1-5-21-4444-1002");
        }
    }
}
