// An INFO2 whose records are all passed over for their deletion time is
// said record by record, with status 1, however many slots the file holds,
// on every host road: as beside a record that gives a row, never an empty
// report with status 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "app/e2e_util.h"

using namespace e2e;
using namespace app_test;

namespace {

constexpr uint64_t ft_1699 = 30926016000000000ULL;        // 1699-01-01 00:00:00 UTC
constexpr uint64_t ft_3001_0030 = 441796914000000000ULL;  // 3001-01-01 00:30:00 UTC

info2_rec record(uint32_t number, uint64_t ft) {
    info2_rec r;
    r.wide_path = "C:\\Docs\\r" + std::to_string(number) + ".txt";
    r.rec_num = number;
    r.ft = ft;
    return r;
}

}  // namespace

TEST(LoneInfo2Record, EveryRecordPassedOverIsSaidOnEveryHostRoad) {
    struct layout {
        const char* name;
        bytes data;
        std::string said;  // after "prob reading index file: <path>: "
    };
    // One record; one record and 50 slots of zeros after it (an emptied
    // bin's file keeps its size); two records, both passed over.
    bytes padded = make_info2({record(1, ft_1699)});
    padded.resize(padded.size() + 800 * 50, 0);
    const std::vector<layout> layouts = {
        {"one", make_info2({record(1, ft_1699)}), "record 1: deletion time 30926016000000000 is not plausible, skipped\n"},
        {"padded", padded, "record 1: deletion time 30926016000000000 is not plausible, skipped\n"},
        {"two", make_info2({record(4, ft_1699), record(7, ft_3001_0030)}),
         "record 4: deletion time 30926016000000000 is not plausible, skipped\n@record 7: deletion time "
         "441796914000000000 is not plausible, skipped\n"},
    };
    for (const layout& l : layouts) {
        vok_test::temp_dir tmp;
        const std::string path = tmp.write(std::string("S-1-5-21-1-1001/INFO2"), l.data);
        std::string said;
        for (size_t at = 0, next; at < l.said.size(); at = next) {
            next = l.said.find('@', at);
            if (next == std::string::npos) next = l.said.size();
            said += "prob reading index file: " + path + ": " + l.said.substr(at, next - at);
            if (next < l.said.size()) ++next;
        }
        const std::vector<std::vector<std::string>> roads = {
            {"-file", path},
            {"-enumdir", tmp.path(), "-num_subdirs", "2"},
            {"-pipe"},
        };
        for (const auto& road : roads) {
            SCOPED_TRACE(std::string(l.name) + " " + road[0]);
            std::vector<std::string> args = road;
            args.insert(args.end(), {"-csv", "-quiet"});
            const auto r = vok(args, road[0] == "-pipe" ? path + "\n" : std::string());
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, said);
            // The banner and the header, no row.
            EXPECT_EQ(lines_of(r.out).size(), 2u) << r.out;
        }
    }
}

// Beside a record that gives a row the same is said, and the row stays.
TEST(LoneInfo2Record, BesideARowTheSameIsSaid) {
    vok_test::temp_dir tmp;
    const std::string path = tmp.write("S-1-5-21-1-1001/INFO2", make_info2({record(1, ft_1699), record(2, ft_2019)}));
    const auto r = vok({"-enumdir", tmp.path(), "-num_subdirs", "2", "-csv", "-quiet"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "prob reading index file: " + path +
                         ": record 1: deletion time 30926016000000000 is not plausible, skipped\n");
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_NE(lines[2].find(",C:\\Docs\\r2.txt,"), std::string::npos) << lines[2];
}
