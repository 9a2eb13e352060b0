// Payload times on the host roads keep the part of a second the file system
// holds.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/app_test_util.h"
#include "app/e2e_util.h"

using namespace e2e;

TEST(HostTimes, PayloadTimesKeepTheirFractionOfASecond) {
    vok_test::temp_dir tmp;
    tmp.write("recycle/S-1-5-21-1/$IABC.txt", app_test::make_i_v2("C:\\a.txt"));
    const std::string payload = tmp.write("recycle/S-1-5-21-1/$RABC.txt", std::string("payload"));
    // 2021-05-03 00:00:00.7258366 modified, 01:00:00.5 accessed.
    const struct timespec times[2] = {{1620003600, 500000000}, {1620000000, 725836600}};
    // The first element of the array is the access time and the second the modification time. The
    // call has to follow the write above, which sets the modification time itself.
    ASSERT_EQ(utimensat(AT_FDCWD, payload.c_str(), times, 0), 0);
    const std::vector<std::string> args = {"-enumdir", tmp.file("recycle"), "-num_subdirs", "1", "-csv",
                                           "-no_whitespace", "-quiet"};
    const auto r = vok(args);
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> lines = lines_of(r.out);
    // The banner, the column header and one row, since the index file and its payload share a row.
    ASSERT_EQ(lines.size(), 3u) << r.out;
    const std::vector<std::string> f = split_fields(lines[2], ',');
    ASSERT_EQ(f.size(), 11u) << lines[2];
    // The 725836600 ns are cut to milliseconds, not rounded, which would give .726.
    EXPECT_EQ(f[1], "2021-05-03 00:00:00.725");
    EXPECT_EQ(f[2], "2021-05-03 01:00:00.500");
}
