// A stream's sizes judged against its clusters, and the texts both drivers
// say them in: a size past the clusters, an allocated size below the data
// size or no whole number of clusters; the sizes the volume fixes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ntfs/records/damage_text.h"

TEST(StreamSizes, EachFaultIsJudgedAndSaid)
{
    struct size_case {
        const char* label;
        uint64_t allocated, data, valid, held;
        std::vector<std::string> said;
    };
    const std::string head = "stream $DATA of record 91: its ";
    const std::string tail = ": the rows show it as stored";
    const std::vector<size_case> cases = {
        {"sound", 8192, 5000, 5000, 8192, {}},
        {"sound, none held (resident-sized)", 0, 0, 0, 0, {}},
        // Preallocated: the allocation past the data, still whole clusters.
        {"sound, allocated past the data", 12288, 5000, 4096, 12288, {}},
        {"data past the clusters", 8192, 8193, 5000, 8192,
         {head + "data size, 8193, runs past the 8192 bytes of its clusters" + tail}},
        {"all three past", 16384, 16384, 16384, 8192,
         {head + "allocated size, 16384, runs past the 8192 bytes of its clusters" + tail,
          head + "data size, 16384, runs past the 8192 bytes of its clusters" + tail,
          head + "valid-data size, 16384, runs past the 8192 bytes of its clusters" + tail}},
        {"allocated below the data", 1, 5000, 5000, 8192,
         {head + "allocated size, 1, is less than its data size, 5000" + tail}},
        {"allocated of no whole cluster", 4097, 4000, 4000, 8192,
         {head + "allocated size, 4097, is no whole number of its 4096-byte clusters" + tail}},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.label);
        record_faults faults;
        judge_stream_sizes("$DATA", 91, c.allocated, c.data, c.valid, c.held, 4096, faults.stream_sizes);
        EXPECT_EQ(faults.lines(), c.said);
        EXPECT_EQ(faults.empty(), c.said.empty());
    }
}

TEST(StreamSizes, SizesTheVolumeFixesAndRecordsWithoutTimes)
{
    record_faults faults;
    faults.fixed_sizes_short.insert({"$DATA", 6, 1, 64, 256});
    faults.fixed_sizes_short.insert({"$DATA", 0, 1, 204800, 357376});
    faults.without_standard_info.insert(734);
    EXPECT_EQ(faults.lines(),
              (std::vector<std::string>{
                  "stream $DATA of record 0: its data size, 204800, is short of the 357376 bytes of the records its "
                  "bitmap calls in use: the rows show it as stored",
                  "stream $DATA of record 6: its data size, 64, is short of the 256 bytes the volume's clusters need: "
                  "the rows show it as stored",
                  "record 734 holds names but no $STANDARD_INFORMATION: its rows, which take their times from it, are "
                  "missing"}));
    record_faults more;
    more.add(faults);
    EXPECT_EQ(more.lines(), faults.lines());
    EXPECT_FALSE(more.empty());
}
