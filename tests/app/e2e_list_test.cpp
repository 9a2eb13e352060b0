// File lists ("-pipe", "-enumdir") and the recycle-folder walk ("-partition")
// on a copy of the sample folder that ships in the repository: records pair
// with their payloads, unpaired records and payloads get rows of their own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include "app/app_test_util.h"
#include "app/e2e_util.h"

using namespace e2e;
using namespace app_test;

namespace {

const std::string sid = "S-1-5-21-1004336348-1177238915-682003330-1001";
const char* const sample_files[] = {"$I7XK2QF.txt", "$R7XK2QF.txt", "$IB4M9ZT.csv",
                                    "$RB4M9ZT.csv", "$IQ1W8EN.docx", "$RH5D3LC.bin"};

// Payload times are those of the host file: fixed here for M and A; the
// status-change time (shown as created) is read back after the run.
constexpr int64_t payload_mtime = 1620000000;  // 2021-05-03 00:00:00
constexpr int64_t payload_atime = 1620003600;  // 2021-05-03 01:00:00

std::string stamp_text(int64_t unix_seconds) { return utc_text(filetime_of_unix(unix_seconds)) + ".000"; }

// Copies the sample SID folder below `root`/`recycle` and returns its path.
std::string copy_sample(const vok_test::temp_dir& tmp, const std::string& recycle) {
    const std::string from = vok_test::source_path("samples/recycle/" + sid);
    for (const char* name : sample_files) {
        const std::string to = tmp.write(recycle + "/" + sid + "/" + name, vok_test::read_file(from + "/" + name));
        if (name[1] == 'R') {
            struct timeval tv[2] = {{payload_atime, 0}, {payload_mtime, 0}};
            utimes(to.c_str(), tv);
        }
    }
    return tmp.path() + "/" + recycle;
}

int64_t ctime_of(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_ctime;
}

// The rows expected from the sample folder at `dir` (a path that ends with
// the SID folder's parent) in "-csv -no_whitespace" form; `sep` is the
// separator the run spells paths with; `label` is the run's source label.
// `stat_dir` is where the test finds the SID folder itself.
std::string sample_rows(const std::string& dir, char sep, const std::string& label, const std::string& stat_dir) {
    const std::string folder = dir + sep + sid + sep;
    auto times = [&](const std::string& payload) {
        return stamp_text(payload_mtime) + "," + stamp_text(payload_atime) + ", ," +
               stamp_text(ctime_of(stat_dir + "/" + sid + "/" + payload));
    };
    return "2021-03-04 05:06:07.089," + times("$R7XK2QF.txt") + ",0x2a,Win10,C:\\Users\\alice\\Documents\\notes.txt," +
           sid + ",{\"trash_file\":\"" + folder + "$R7XK2QF.txt\";\"src\":\"$I7XK2QF.txt\"},\n" +
           "2021-03-05 10:00:00.500," + times("$RB4M9ZT.csv") + ",0x1f,Win7 or 8,C:\\Users\\alice\\Desktop\\budget.csv," +
           sid + ",{\"trash_file\":\"" + folder + "$RB4M9ZT.csv\";\"src\":\"$IB4M9ZT.csv\"},\n" +
           "2021-03-06 23:59:59.999,,,,,0x5000,Win10,C:\\Users\\alice\\Desktop\\draft  v2.docx," + sid +
           ",{\"trash_file\":\"" + folder + "$IQ1W8EN.docx\";\"src\":\"$IQ1W8EN.docx\"},\n" +
           " ," + times("$RH5D3LC.bin") + ",0x1f,Win10,<unk path - $RH5D3LC.bin>," + sid + ",{\"trash_file\":\"" +
           folder + "$RH5D3LC.bin\"},{\"other_info=[" + label + "]}\n";
}

}  // namespace

TEST(ListRoads, EnumeratedFolder) {
    vok_test::temp_dir tmp;
    const std::string dir = copy_sample(tmp, "recycle");
    const std::vector<std::string> args = {"-enumdir", dir, "-num_subdirs", "1", "-csv", "-no_whitespace"};
    const auto r = vok(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, wipe);
    EXPECT_EQ(r.out, banner(args) + csv_plain_header() + sample_rows(dir, '/', "files from stdin", dir));
}

TEST(ListRoads, PipedNames) {
    vok_test::temp_dir tmp;
    const std::string dir = copy_sample(tmp, "recycle");
    std::string input;
    for (const char* name : sample_files) input += dir + "/" + sid + "/" + name + "\n";
    input += "\n" + dir + "/" + sid + "/desktop.ini\n";  // an empty line and a name no road takes
    const std::vector<std::string> args = {"-pipe", "-csv", "-no_whitespace"};
    const auto r = vok(args, input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, wipe);
    EXPECT_EQ(r.out, banner(args) + csv_plain_header() + sample_rows(dir, '/', "files from stdin", dir));
}

TEST(ListRoads, PipeWinsOverEnumdir) {
    vok_test::temp_dir tmp;
    const std::string dir = copy_sample(tmp, "recycle");
    const std::vector<std::string> args = {"-pipe", "-enumdir", dir, "-num_subdirs", "1", "-csv", "-no_whitespace"};
    const auto r = vok(args, "");
    EXPECT_EQ(r.out, banner(args) + csv_plain_header());
}

TEST(ListRoads, EnumdirThatCannotBeListed) {
    // A folder that cannot be listed contributes nothing: the report is empty.
    const std::vector<std::string> args = {"-enumdir", "/nonexistent/vok/dir", "-csv", "-no_whitespace"};
    const auto r = vok(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner(args) + csv_plain_header());
    // An empty folder text sets up no enumeration: only the banner.
    const std::vector<std::string> empty = {"-enumdir", "", "-csv"};
    const auto e = vok(empty);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, banner(empty));
}

TEST(ListRoads, RecycleFolderBelowADriveRoot) {
    // "-partition C" looks for "C:\$Recycle.Bin", here a folder of that name
    // in the current folder.
    vok_test::temp_dir tmp;
    const std::string dir = copy_sample(tmp, "C:\\$Recycle.Bin");
    for (const char* value : {"C", "C:", "C:\\Users"}) {
        const std::vector<std::string> args = {"-partition", value, "-csv", "-no_whitespace"};
        const auto r = vok(args, "", tmp.path());
        EXPECT_EQ(r.status, 0) << value;
        EXPECT_EQ(r.err, wipe) << value;
        EXPECT_EQ(r.out, banner(args) + csv_plain_header() + sample_rows("C:\\$Recycle.Bin", '/', "enum recycle dir", dir))
            << value;
    }
    // A lower-case drive names another folder on a case-sensitive host.
    const std::vector<std::string> lower = {"-partition", "c", "-csv"};
    const auto r = vok(lower, "", tmp.path());
    EXPECT_EQ(r.out, banner(lower));
    EXPECT_EQ(r.err, usage_text());
}
