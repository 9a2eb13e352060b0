// A $I file whose former path is too long for its 1 KiB MFT record keeps its
// data in a cluster (scripts/make_vok_long_path_images.sh): every volume road
// reads it through its runs, and its row holds the path that sleuthkit's icat
// reads from the same volume.
#include <gtest/gtest.h>

#include "app/e2e_util.h"

using namespace e2e;

namespace {

struct long_path_volume {
    vok_test::temp_dir tmp;
    std::string image;
    std::string icat_path;  // the $I's path as icat's bytes give it
    std::string why;

    long_path_volume() {
        if (!vok_test::have_program("xz")) {
            why = "xz is not installed";
            return;
        }
        auto r = vok_test::run_process("xz", {"-d", "-c", vok_test::source_path("tests/data/vok_long_path/long_i.img.xz")});
        if (r.status != 0) {
            why = "cannot unpack the volume";
            return;
        }
        image = tmp.write("long_i.img", r.out);
        const std::string bytes = vok_test::read_file(vok_test::source_path("tests/data/vok_long_path/long_i.icat"));
        // Version 2: the count of UTF-16 units at byte 24, the path from 28;
        // the made path is ASCII.
        if (bytes.size() < 28) {
            why = "the icat bytes are too short";
            return;
        }
        const uint32_t units = uint8_t(bytes[24]) | uint32_t(uint8_t(bytes[25])) << 8;
        for (uint32_t i = 0; i + 1 < units && 28 + 2 * i < bytes.size(); ++i) icat_path += bytes[28 + 2 * i];
    }
};

const long_path_volume& volume() {
    static long_path_volume made;
    return made;
}

}  // namespace

TEST(LongPathVolume, IndexFileWithDataInAClusterIsReadOnEveryRoad) {
    const long_path_volume& v = volume();
    if (!v.why.empty()) VOK_SKIP() << v.why;
    ASSERT_EQ(v.icat_path.size(), 600u);
    const std::vector<std::vector<std::string>> roads = {
        {"-image", v.image}, {"-partition", v.image, "-mftscan"}, {"-rawscan", "-image", v.image}};
    for (const std::vector<std::string>& road : roads) {
        SCOPED_TRACE(road[0]);
        std::vector<std::string> args = road;
        args.insert(args.end(), {"-csv", "-no_whitespace", "-quiet"});
        const auto r = vok(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), 4u) << r.out;
        const std::vector<std::string> first = split_fields(lines[2], ',');
        ASSERT_GT(first.size(), 9u);
        EXPECT_EQ(first[5], "0x11");
        EXPECT_EQ(first[6], "Win10");
        EXPECT_EQ(first[7], v.icat_path);
        EXPECT_EQ(first[8], "S-1-5-21-3333-1001");
        EXPECT_NE(first[9].find("$RLONG01.txt=[\"inode\":\"0x43\""), std::string::npos) << first[9];
        EXPECT_NE(first[9].find("\"src\":\"$ILONG01.txt\""), std::string::npos) << first[9];
        EXPECT_NE(lines[3].find(",C:\\Users\\a\\short.txt,"), std::string::npos);
    }
}
