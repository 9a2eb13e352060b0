// "-image" and "-rawscan" on volumes that differ only in their cluster size,
// 4 KiB to 2 MiB (scripts/make_vok_cluster_images.sh): the larger clusters
// give the rows of the 4 KiB volume, and the raw walk finds the records
// (once, whatever copies the $MFTMirr keeps).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/e2e_util.h"

using namespace e2e;

namespace {

// Standard output without its banner line (which names the image).
std::string after_banner(const std::string& out) {
    const size_t end = out.find('\n');
    return end == std::string::npos ? std::string() : out.substr(end + 1);
}

// The rows of a report with what a raw scan gives otherwise than the $MFT
// walk by design left out: each record's offset (its byte offset on the
// source, not its place in the $MFT) and the road named on an unpaired
// payload's row, and the blanks that pad the last column to that text.
std::string road_neutral(std::string rows) {
    for (const std::string mark : {";\"offset\":\"0x", "{\"other_info\":\"rawscan\"}"}) {
        for (size_t at = rows.find(mark); at != std::string::npos; at = rows.find(mark, at)) {
            const size_t end = mark[0] == ';' ? rows.find('"', at + mark.size()) + 1 : at + mark.size();
            rows.erase(at, end - at);
        }
    }
    for (size_t at = rows.find(" \n"); at != std::string::npos; at = rows.find(" \n")) {
        const size_t from = rows.find_last_not_of(' ', at);
        rows.erase(from + 1, at + 1 - (from + 1));
    }
    return rows;
}

}  // namespace

TEST(E2eClusterSizes, LargeClustersGiveTheRowsOfSmallOnes) {
    if (!vok_test::have_program("xz")) VOK_SKIP() << "xz is not installed";
    vok_test::temp_dir tmp;
    auto unpack = [&](uint32_t cluster) {
        const std::string name = "c" + std::to_string(cluster) + ".img";
        const auto r =
            vok_test::run_process("xz", {"-d", "-c", vok_test::source_path("tests/data/vok_clusters/" + name + ".xz")});
        EXPECT_EQ(r.status, 0) << name;
        return tmp.write(name, r.out);
    };
    const std::string small = unpack(4096);
    std::vector<std::string> expected;
    for (const char* form : {"", "-csv"}) {
        std::vector<std::string> args = {"-image", small, "-quiet"};
        if (*form) args.push_back(form);
        const auto r = vok(args);
        ASSERT_EQ(r.status, 0) << r.err;
        expected.push_back(after_banner(r.out));
    }
    ASSERT_NE(expected[0].find("C:\\Users\\alice\\Desktop\\draft, v2.docx"), std::string::npos) << expected[0];

    for (uint32_t cluster : {131072u, 262144u, 2097152u}) {
        SCOPED_TRACE(cluster);
        const std::string image = unpack(cluster);
        for (size_t i = 0; i < expected.size(); ++i) {
            std::vector<std::string> args = {"-image", image, "-quiet"};
            if (i == 1) args.push_back("-csv");
            const auto r = vok(args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(after_banner(r.out), expected[i]);
        }
        const auto raw = vok({"-rawscan", "-image", image, "-quiet"});
        EXPECT_EQ(raw.status, 0) << raw.err;
        // The $MFTMirr's cluster copies as many records as it holds: each
        // is met twice, and still gives its row once.
        const auto raw_csv = vok({"-rawscan", "-image", image, "-quiet", "-csv"});
        EXPECT_EQ(raw_csv.status, 0) << raw_csv.err;
        EXPECT_EQ(road_neutral(after_banner(raw_csv.out)), road_neutral(expected[1]));
        for (const char* found : {"C:\\Users\\alice\\Documents\\notes.txt", "C:\\Users\\alice\\Desktop\\budget.csv",
                                  "C:\\Users\\alice\\Desktop\\draft, v2.docx", "\"src\":\"$I7XK2QF.txt\"",
                                  "\"src\":\"$IQ1W8EN.docx\""})
            EXPECT_NE(raw.out.find(found), std::string::npos) << found << "\n" << raw.out;
    }
}
