// Body-file lines of the records of real volumes against sleuthkit's fls -m:
// per record and name the "SI times)" and "SI & FN times match)" lines carry
// the times of fls's line for the name, the "FN times)" lines those of its
// ($FILE_NAME) line; mactime reads the lines back.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/volume/ntfs_volume.h"
#include "report_fixture.h"
#include "support/test_support.h"
#include "walker/report/bodyfile_rows.h"

namespace {

using namespace rowfx;

// "atime|mtime|ctime|crtime" by (record, name) and by (record, name + " ($FILE_NAME)").
std::map<std::pair<uint64_t, std::string>, std::string> fls_times(const std::string& image)
{
    const auto fls = vok_test::run_process("fls", {"-r", "-m", "/", image});
    EXPECT_EQ(fls.status, 0) << fls.err;
    std::map<std::pair<uint64_t, std::string>, std::string> out;
    for (const auto& line : lines(fls.out)) {
        const auto f = split(line, "|");
        if (f.size() != 11 || f[1].find(" (deleted") != std::string::npos) continue;
        const std::string name = f[1].substr(f[1].rfind('/') + 1);
        if (name.find(':') != std::string::npos) continue;  // streams
        // fls shows a FILETIME of 0 as the unsigned wrap of its unix seconds.
        std::string times;
        for (int i = 7; i <= 10; ++i) times += (i > 7 ? "|" : "") + (f[i] == "3373865674" ? std::string("0") : f[i]);
        out[{std::stoull(f[2]), name}] = times;
    }
    return out;
}

void compare_volume(const std::string& image, uint64_t at_least)
{
    if (!vok_test::have_program("fls") || !vok_test::have_program("mactime")) VOK_SKIP() << "sleuthkit absent";
    CNtfs volume(image, 0, false, false, ntfs_source_path);
    ASSERT_TRUE(volume.is_valid());
    mft_entries_ctx ctx(&volume, false);
    const auto want = fls_times(image);
    std::ostringstream body;
    uint64_t compared = 0;
    for (uint64_t n = 0; n < ctx.record_count; ++n) {
        MFT_metadata m;
        if (!read_mft_entry(m, ctx, n, 0) || !m.in_use() || m.is_extension) continue;
        std::ostringstream out;
        write_entry_bodyfile(m, out, ctx, nullptr);
        body << out.str();
        for (const auto& line : lines(out.str())) {
            const auto f = split(line, "|");
            if (f.size() != 11 || f[0] == "md5") continue;  // the header
            const size_t open = f[1].rfind(" (");
            ASSERT_NE(open, std::string::npos) << line;
            const std::string name = f[1].substr(0, open);
            const std::string tail = "FN times)";
            const bool fn_line = f[1].size() >= tail.size() && f[1].compare(f[1].size() - tail.size(), tail.size(), tail) == 0;
            const auto found = want.find({std::stoull(f[2]), fn_line ? name + " ($FILE_NAME)" : name});
            if (found == want.end()) continue;  // 8.3 names and names fls does not list
            EXPECT_EQ(f[7] + "|" + f[8] + "|" + f[9] + "|" + f[10], found->second) << line;
            ++compared;
        }
    }
    EXPECT_GE(compared, at_least);

    vok_test::temp_dir dir;
    const std::string path = dir.write("body.txt", body.str());
    const auto mactime = vok_test::run_process("mactime", {"-b", path, "-d", "-z", "UTC"});
    EXPECT_EQ(mactime.status, 0) << mactime.err;
    EXPECT_GT(lines(mactime.out).size(), compared / 4);
}

}  // namespace

TEST(BodyfileAgainstFls, SelfMadeVolume)
{
    if (!vok_test::have_program("xz")) VOK_SKIP() << "xz absent";
    vok_test::temp_dir dir;
    const auto xz = vok_test::run_process("xz", {"-dc", vok_test::source_path("tests/data/ntfs/records_volume.img.xz")});
    ASSERT_EQ(xz.status, 0) << xz.err;
    compare_volume(dir.write("records_volume.img", xz.out), 20);
}

TEST(BodyfileAgainstFls, WindowsVolume)
{
    VOK_NEED_RAW_IMAGE(image, "windows_volume");
    // Every line fls gives a time of: records whose only data is a named
    // stream ($Secure, $Extend's files), the root "." and the unnamed
    // reserved records have no fls line of the same name.
    compare_volume(image, 19);
}

TEST(BodyfileAgainstFls, VssTestVolume)
{
    VOK_NEED_RAW_IMAGE(image, "vsstest");
    compare_volume(image, 34);
}
