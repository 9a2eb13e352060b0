// The same evidence gives the same rows, messages and status in every time
// zone of the examiner's machine, by TZ and by the zone file the machine
// names as its own: times are judged (years 1900 to 3000) and shown in UTC.
// Times at the bounds: the first hours of 3001, which zones west of UTC put
// back into 3000; the last hour of 3000, which zones east of it put into
// 3001; 1900-01-01 00:00, the first time shown; 1601 and 1699, never shown.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "app/e2e_util.h"

using namespace e2e;
using namespace app_test;

namespace {

constexpr uint64_t ft_1601_second = 10000000ULL;           // 1601-01-01 00:00:01 UTC
constexpr uint64_t ft_1699 = 30926016000000000ULL;         // 1699-01-01 00:00:00 UTC
constexpr uint64_t ft_1900 = 94354848000000000ULL;         // 1900-01-01 00:00:00 UTC
constexpr uint64_t ft_3000_2300 = 441796860000000000ULL;   // 3000-12-31 23:00:00 UTC
constexpr uint64_t ft_3001_0030 = 441796914000000000ULL;   // 3001-01-01 00:30:00 UTC

// Zones by TZ: west of UTC by 5 and 11 hours (rules and fixed offsets),
// east by 14, and an offset of 45 minutes.
const char* const k_zones[] = {"Pacific/Pago_Pago", "EST5EDT", "<-11>11", "Pacific/Kiritimati", "<+14>-14",
                               "Asia/Kathmandu"};

const char* const k_sid = "S-1-5-21-1-2-3-1001";

// A recycle folder whose index files hold deletion times at the bounds.
struct host_case {
    vok_test::temp_dir tmp;
    std::string folder = tmp.path() + "/rb/" + k_sid;
    host_case() {
        tmp.write(std::string("rb/") + k_sid + "/$IWEST30.txt", make_i_v2("C:\\t\\west.txt", 10, ft_3001_0030));
        tmp.write(std::string("rb/") + k_sid + "/$IEAST23.txt", make_i_v2("C:\\t\\east.txt", 11, ft_3000_2300));
        tmp.write(std::string("rb/") + k_sid + "/$I190000.txt", make_i_v2("C:\\t\\first.txt", 12, ft_1900));
        tmp.write(std::string("rb/") + k_sid + "/$I160100.txt", make_i_v1("C:\\t\\epoch.txt", 13, ft_1601_second));
        info2_rec old, good;
        old.wide_path = "C:\\t\\old.txt";
        old.rec_num = 1;
        old.ft = ft_1699;
        good.wide_path = "C:\\t\\good.txt";
        good.rec_num = 2;
        good.ft = ft_3000_2300;
        tmp.write(std::string("rb/") + k_sid + "/INFO2", make_info2({old, good}));
    }
    std::string index(const std::string& name) const { return folder + "/" + name; }
};

struct run_output {
    int status = 0;
    std::string out, err;
    bool operator==(const run_output& o) const { return status == o.status && out == o.out && err == o.err; }
};

run_output with_env(const std::string& exe, const std::vector<std::string>& args, const std::vector<std::string>& env,
                    const std::string& input = std::string())
{
    const auto r = vok_test::run_process(exe, args, input, "", env);
    return {r.status, r.out, r.err};
}

// The damaged copy of the made volume whose times lie at the bounds
// (scripts/damage_vok_road_records.py): $R7R52EG.txt's four times and
// $IBBFODN's deletion time. "" and why when it cannot be made.
std::string bounds_volume(const vok_test::temp_dir& tmp, std::string& why)
{
    const auto x = vok_test::run_process("xz", {"-d", "-c", vok_test::source_path("tests/data/vok_volume/volume.img.xz")});
    if (x.status != 0) {
        why = "cannot unpack the volume";
        return "";
    }
    const std::string volume = tmp.write("volume.img", x.out);
    const auto r = vok_test::run_process("python3", {"-B", vok_test::source_path("scripts/damage_vok_road_records.py"),
                                                     volume, tmp.file("v"), "times-at-the-year-bounds"});
    if (r.status != 0) {
        why = "cannot make the damaged copy: " + r.err;
        return "";
    }
    return tmp.file("v/times-at-the-year-bounds.img");
}

// Every run the test compares: vok on the host folder (-enumdir, -pipe, a
// -file of each bound) and on the volume, the walker's lines of the payload,
// the lister's listing of its folder.
struct program_run {
    std::string exe;
    std::vector<std::string> args;
    std::string input;
};

std::vector<program_run> every_run(const host_case& host, const std::string& volume)
{
    std::vector<program_run> runs = {
        {VOK_EXE, {"-enumdir", host.tmp.path() + "/rb", "-num_subdirs", "2", "-csv", "-quiet"}, ""},
        {VOK_EXE, {"-pipe", "-csv", "-quiet"}, host.index("$IWEST30.txt") + "\n" + host.index("INFO2") + "\n"},
    };
    for (const char* name : {"$IWEST30.txt", "$IEAST23.txt"})
        runs.push_back({VOK_EXE, {"-file", host.index(name), "-quiet"}, ""});
    if (!volume.empty()) {
        runs.push_back({VOK_EXE, {"-image", volume, "-csv", "-quiet"}, ""});
        runs.push_back({VOK_EXE, {"-image", volume, "-quiet"}, ""});
        runs.push_back({VOK_WALKER_DRIVER, {"-image", volume, "-mftstart", "81", "-mftrange", "1"}, ""});
        runs.push_back({VOK_WALKER_DRIVER, {"-image", volume, "-mftstart", "81", "-mftrange", "1", "-csvl2t"}, ""});
        runs.push_back(
            {VOK_LISTER_DRIVER, {volume, "0", "\\$Recycle.Bin\\S-1-5-21-1111-1001", "1", "compact"}, ""});
        runs.push_back({VOK_LISTER_DRIVER, {volume, "0", "\\$Recycle.Bin\\S-1-5-21-1111-1001", "1", "csv"}, ""});
    }
    return runs;
}

std::string described(const program_run& run)
{
    std::string text = run.exe;
    for (const std::string& a : run.args) text += " " + a;
    return text;
}

}  // namespace

// Under UTC the rows are what the bytes hold: the first hours of 3001 and
// the years before 1900 are said as not plausible (status 1), the last hour
// of 3000 and the first second of 1900 are shown.
TEST(ZoneRows, TimesAtTheBoundsAreJudgedInUtc) {
    host_case host;
    const auto r = with_env(VOK_EXE, {"-enumdir", host.tmp.path() + "/rb", "-num_subdirs", "2", "-csv", "-quiet"},
                            {"TZ=UTC"});
    EXPECT_EQ(r.status, 1);
    // Said in the order the folder lists its files.
    const std::string said = "prob reading index file: ";
    std::vector<std::string> lines_said = lines_of(r.err);
    std::sort(lines_said.begin(), lines_said.end());
    EXPECT_EQ(lines_said, (std::vector<std::string>{
                              said + host.index("$I160100.txt") + ": deletion time 10000000 is not plausible, skipped",
                              said + host.index("$IWEST30.txt") +
                                  ": deletion time 441796914000000000 is not plausible, skipped",
                              said + host.index("INFO2") +
                                  ": record 1: deletion time 30926016000000000 is not plausible, skipped",
                          }));
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[2].rfind(" 1900-01-01 00:00:00.000 ,", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find(",C:\\t\\first.txt,"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3].rfind(" 3000-12-31 23:00:00.000 ,", 0), 0u) << lines[3];
    EXPECT_NE(lines[3].find(",C:\\t\\east.txt,"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4].rfind(" 3000-12-31 23:00:00.000 ,", 0), 0u) << lines[4];
    EXPECT_NE(lines[4].find(",C:\\t\\good.txt,"), std::string::npos) << lines[4];

    vok_test::temp_dir tmp;
    std::string why;
    const std::string volume = bounds_volume(tmp, why);
    if (volume.empty()) VOK_SKIP() << why;
    // The payload's times: modify (3001) and create (1699) blank, access
    // 1900-01-01, MFT change the last hour of 3000; $IBBFODN said.
    const auto image = with_env(VOK_EXE, {"-image", volume, "-csv", "-quiet"}, {"TZ=UTC"});
    EXPECT_EQ(image.status, 1);
    EXPECT_NE(image.err.find("prob reading index file: [root]\\$Recycle.Bin\\S-1-5-21-1111-1001\\$IBBFODN: deletion "
                             "time 441796914000000000 is not plausible, skipped\n"),
              std::string::npos)
        << image.err;
    bool payload = false;
    for (const std::string& line : lines_of(image.out)) {
        if (line.find("$R7R52EG.txt=") == std::string::npos) continue;
        payload = true;
        const std::vector<std::string> f = split_fields(line, ',');
        ASSERT_GT(f.size(), 5u);
        EXPECT_EQ(f[1], "                         ");
        EXPECT_EQ(f[2], " 1900-01-01 00:00:00.000 ");
        EXPECT_EQ(f[3], " 3000-12-31 23:00:00.000 ");
        EXPECT_EQ(f[4], "                         ");
    }
    EXPECT_TRUE(payload) << image.out;
    // The lister's "last modified" of the payload is blank.
    const auto listed =
        with_env(VOK_LISTER_DRIVER, {volume, "0", "\\$Recycle.Bin\\S-1-5-21-1111-1001", "1", "compact"}, {"TZ=UTC"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    bool row = false;
    for (const std::string& line : lines_of(listed.out))
        if (line.find("\\$R7R52EG.txt") != std::string::npos) row = line.rfind("                        ", 0) == 0;
    EXPECT_TRUE(row) << listed.out;
}

// The same runs in every zone, named by TZ, give the UTC run's bytes.
TEST(ZoneRows, EveryZoneByTzGivesTheSameReports) {
    host_case host;
    vok_test::temp_dir tmp;
    std::string why;
    const std::string volume = bounds_volume(tmp, why);
    const std::vector<program_run> runs = every_run(host, volume);
    for (const program_run& run : runs) {
        SCOPED_TRACE(described(run));
        const run_output utc = with_env(run.exe, run.args, {"TZ=UTC"}, run.input);
        EXPECT_FALSE(utc.out.empty());
        for (const char* zone : k_zones) {
            SCOPED_TRACE(zone);
            EXPECT_TRUE(with_env(run.exe, run.args, {std::string("TZ=") + zone}, run.input) == utc);
        }
        // No TZ at all: the machine's zone, whatever it is.
        EXPECT_TRUE(with_env(run.exe, run.args, {"TZ"}, run.input) == utc);
    }
    if (volume.empty()) VOK_SKIP() << why;
}

// With no TZ, the zone file the machine names (/etc/localtime) decides the
// local zone: bound over it in a mount namespace of the test's own, each
// zone gives the UTC run's bytes.
TEST(ZoneRows, EveryZoneFileOfTheMachineGivesTheSameReports) {
    VOK_NEEDS("namespace");
    struct stat facts;
    if (::stat("/etc/localtime", &facts) != 0) VOK_SKIP() << "/etc/localtime is not there to bind a zone over";
    if (!vok_test::have_program("unshare") || !vok_test::have_program("mount"))
        VOK_SKIP() << "unshare or mount is not installed";
    host_case host;
    vok_test::temp_dir tmp;
    std::string why;
    const std::string volume = bounds_volume(tmp, why);
    const std::vector<program_run> runs = every_run(host, volume);
    std::vector<run_output> utc;
    for (const program_run& run : runs) utc.push_back(with_env(run.exe, run.args, {"TZ=UTC"}, run.input));
    for (const char* zone : {"Pacific/Pago_Pago", "America/New_York", "Pacific/Kiritimati", "Asia/Kathmandu"}) {
        const std::string file = std::string("/usr/share/zoneinfo/") + zone;
        if (::stat(file.c_str(), &facts) != 0) VOK_SKIP() << file << " is not installed (Debian package tzdata)";
        // The binding takes: the namespace's own clock is not UTC's.
        const run_output offset = with_env(
            "unshare", {"-m", "sh", "-c", "mount --bind \"$0\" /etc/localtime && exec date +%z", file}, {"TZ"});
        if (offset.status != 0 && offset.err.find("mount") != std::string::npos)
            VOK_SKIP() << "the zone file could not be bound: " << offset.err;
        ASSERT_EQ(offset.status, 0) << offset.err;
        EXPECT_NE(offset.out, "+0000\n") << zone;
        for (size_t i = 0; i < runs.size(); ++i) {
            const program_run& run = runs[i];
            SCOPED_TRACE(std::string(zone) + ": " + described(run));
            std::vector<std::string> args = {"-m", "sh", "-c", "mount --bind \"$0\" /etc/localtime && exec \"$@\"",
                                             file, run.exe};
            args.insert(args.end(), run.args.begin(), run.args.end());
            const run_output bound = with_env("unshare", args, {"TZ"}, run.input);
            if (bound.status != 0 && bound.err.find("mount") != std::string::npos &&
                bound.err.find("prob ") == std::string::npos)
                VOK_SKIP() << "the zone file could not be bound: " << bound.err;
            EXPECT_TRUE(bound == utc[i]) << bound.err;
        }
    }
    // The namespace's binding went with it: the machine's zone is as it was.
    EXPECT_EQ(::stat("/etc/localtime", &facts), 0);
    if (volume.empty()) VOK_SKIP() << why;
}
