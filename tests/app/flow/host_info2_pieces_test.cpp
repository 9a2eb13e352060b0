// Host INFO2 files read in bounded pieces: what a run keeps of one is
// bounded by the records the file holds, not by the size it claims.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "app/app_test_util.h"
#include "app/e2e_util.h"

using namespace e2e;
using namespace app_test;

namespace {

// Writes `bytes` at `offset` of the file at `path`.
bool put_at(const std::string& path, uint64_t offset, const bytes& data) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0) return false;
    const bool ok = ::pwrite(fd, data.data(), data.size(), off_t(offset)) == ssize_t(data.size());
    ::close(fd);
    return ok;
}

// vok with its address space bounded to 1 GiB (left unbounded under the
// address sanitizer, which maps its shadow memory up front).
vok_test::process_result bounded_vok(const std::vector<std::string>& args) {
    if (vok_test::k_sanitized) return vok(args);
    std::vector<std::string> a = {"-c", "ulimit -v 1048576 && exec \"$0\" \"$@\"", VOK_EXE};
    a.insert(a.end(), args.begin(), args.end());
    return vok_test::run_process("sh", a);
}

}  // namespace

// A sparse INFO2 of 20 + 800 x 2^31 bytes that holds two records, one at its
// start and one a mebibyte of records on: both rows, nothing said. Read
// whole, the file would have asked for gigabytes.
TEST(HostInfo2Pieces, ASparseFileThatClaimsTwoToThe31Records) {
    vok_test::temp_dir tmp;
    info2_rec first;
    first.wide_path = "C:\\Docs\\first.txt";
    first.rec_num = 1;
    info2_rec far;
    far.wide_path = "C:\\Docs\\far.txt";
    far.rec_num = 2;
    const std::string path = tmp.write("S-1-5-21-1-1001/INFO2", make_info2({first}));
    const uint64_t claimed = 20 + 800ull * (1ull << 31);
    ASSERT_EQ(::truncate(path.c_str(), off_t(claimed)), 0);
    ASSERT_TRUE(put_at(path, 20 + 800ull * (1ull << 20), make_info2_record(far)));
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"-file", path}, std::vector<std::string>{"-enumdir", tmp.path(), "-num_subdirs", "2"}}) {
        std::vector<std::string> args = mode;
        args.insert(args.end(), {"-csv", "-quiet"});
        const auto r = bounded_vok(args);
        SCOPED_TRACE(mode[0]);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), 4u) << r.out;
        EXPECT_NE(lines[2].find(",C:\\Docs\\first.txt,"), std::string::npos) << lines[2];
        EXPECT_NE(lines[3].find(",C:\\Docs\\far.txt,"), std::string::npos) << lines[3];
    }
}

// Records of zeros are no records wherever they lie, so leaving them out of
// a large file changes no row; a damaged record among them is still said
// by its own number, and the cut last record with what of it is there.
TEST(HostInfo2Pieces, ZerosLeftOutChangeNoRowOrMessage) {
    vok_test::temp_dir tmp;
    std::vector<info2_rec> recs;
    for (uint32_t i = 1; i <= 3; ++i) {
        info2_rec r;
        r.wide_path = "C:\\Docs\\f" + std::to_string(i) + ".txt";
        r.rec_num = i;
        recs.push_back(r);
    }
    recs[1].ft = 0;  // passed over for its time, and said
    bytes data = make_info2({recs[0]});
    // 100 records of zeros (80,000 bytes: past the first read) between.
    data.resize(data.size() + 800 * 100, 0);
    for (size_t i = 1; i < recs.size(); ++i) {
        const bytes one = make_info2_record(recs[i]);
        data.insert(data.end(), one.begin(), one.end());
    }
    data.resize(data.size() - 500);  // the last record cut after 300 bytes
    const std::string path = tmp.write("S-1-5-21-1-1001/INFO2", data);
    const auto r = vok({"-file", path, "-csv", "-quiet"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "prob reading index file: " + path + ": record 2: deletion time 0 is not plausible, skipped\n" +
                         "prob reading index file: " + path +
                         ": record 3 is cut after 300 of its 800 bytes: its path may be partial\n");
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_NE(lines[2].find(",C:\\Docs\\f1.txt,"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find(",C:\\Docs\\f"), std::string::npos) << lines[3];
}

// An INFO2 of 9,000 records, more than are read before their rows are
// filed: every row in record order, and the one passed over for its time
// said by its number.
TEST(HostInfo2Pieces, ManyRecordsGiveEveryRowInOrder) {
    vok_test::temp_dir tmp;
    constexpr uint32_t count = 9000;
    bytes data = make_info2({});
    for (uint32_t i = 1; i <= count; ++i) {
        info2_rec r;
        r.wide_path = "C:\\Docs\\f" + std::to_string(i) + ".txt";
        r.rec_num = i;
        if (i == 6000) r.ft = 0;
        const bytes one = make_info2_record(r);
        data.insert(data.end(), one.begin(), one.end());
    }
    const std::string path = tmp.write("S-1-5-21-1-1001/INFO2", data);
    const auto r = vok({"-file", path, "-csv", "-quiet"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "prob reading index file: " + path + ": record 6000: deletion time 0 is not plausible, skipped\n");
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 2u + count - 1) << r.err;
    size_t row = 2;
    for (uint32_t i = 1; i <= count; ++i) {
        if (i == 6000) continue;
        const std::string& line = lines[row++];
        ASSERT_NE(line.find(",C:\\Docs\\f" + std::to_string(i) + ".txt,S-1-5-21-1-1001,"), std::string::npos)
            << i << ": " << line;
    }
}
