// File lists ("-pipe", "-enumdir") and the recycle-folder walk ("-partition")
// on a copy of the sample folder that ships in the repository: records pair
// with their payloads, unpaired records and payloads get rows of their own.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstring>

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

// The status-change time of a host file as the report shows it, with the
// milliseconds the file system holds.
std::string ctime_text(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    const std::string millis = std::to_string(1000 + st.st_ctim.tv_nsec / 1000000).substr(1);
    return utc_text(filetime_of_unix(st.st_ctime)) + "." + millis;
}

// The rows expected from the sample folder at `dir` (a path that ends with
// the SID folder's parent) in "-csv -no_whitespace" form; `sep` is the
// separator the run spells paths with; `label` is the run's source label.
// `stat_dir` is where the test finds the SID folder itself.
std::string sample_rows(const std::string& dir, char sep, const std::string& label, const std::string& stat_dir) {
    const std::string folder = dir + sep + sid + sep;
    auto times = [&](const std::string& payload) {
        return stamp_text(payload_mtime) + "," + stamp_text(payload_atime) + ", ," +
               ctime_text(stat_dir + "/" + sid + "/" + payload);
    };
    return "2021-03-04 05:06:07.089," + times("$R7XK2QF.txt") + ",0x2a,Win10,C:\\Users\\alice\\Documents\\notes.txt," +
           sid + ",{\"trash_file\":\"" + folder + "$R7XK2QF.txt\";\"src\":\"$I7XK2QF.txt\"},\n" +
           "2021-03-05 10:00:00.500," + times("$RB4M9ZT.csv") + ",0x1f,Win7 or 8,C:\\Users\\alice\\Desktop\\budget.csv," +
           sid + ",{\"trash_file\":\"" + folder + "$RB4M9ZT.csv\";\"src\":\"$IB4M9ZT.csv\"},\n" +
           "2021-03-06 23:59:59.999,,,,,0x5000,Win10,C:\\Users\\alice\\Desktop\\draft  v2.docx," + sid +
           ",{\"trash_file\":\"" + folder + "$IQ1W8EN.docx\";\"src\":\"$IQ1W8EN.docx\"},\n" +
           " ," + times("$RH5D3LC.bin") + ",0x1f,Win10,<unk path - $RH5D3LC.bin>," + sid + ",{\"trash_file\":\"" +
           folder + "$RH5D3LC.bin\"},{\"other_info\":\"" + label + "\"}\n";
}

}  // namespace

TEST(ListRoads, EnumeratedFolder) {
    vok_test::temp_dir tmp;
    const std::string dir = copy_sample(tmp, "recycle");
    const std::vector<std::string> args = {"-enumdir", dir, "-num_subdirs", "1", "-csv", "-no_whitespace"};
    const auto r = vok(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, banner(args) + csv_plain_header() + sample_rows(dir, '/', "files from stdin", dir));
}

TEST(ListRoads, EnumeratedFolderNamedFromTheCurrentFolder) {
    // A bare folder name, as a user types it beside the folder.
    vok_test::temp_dir tmp;
    const std::string dir = copy_sample(tmp, "recycle");
    for (const char* name : {"recycle", "recycle/", "./recycle"}) {
        const std::vector<std::string> args = {"-enumdir", name, "-num_subdirs", "1", "-csv", "-no_whitespace"};
        const auto r = vok(args, "", tmp.path());
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.err, "") << name;
        const std::string spelled = std::string(name).back() == '/' ? std::string(name, std::strlen(name) - 1) : name;
        EXPECT_EQ(r.out, banner(args) + csv_plain_header() + sample_rows(spelled, '/', "files from stdin", dir)) << name;
    }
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
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, banner(args) + csv_plain_header() + sample_rows(dir, '/', "files from stdin", dir));
}

// A list that holds NULs ("find -print0") is read by NULs alone: a name
// with a line feed or a carriage return in it is read whole, and shown
// marked; a list without NULs is read by lines as before.
TEST(ListRoads, NulSeparatedListKeepsNamesWithLineEnds) {
    vok_test::temp_dir tmp;
    const std::string folder = tmp.path() + "/S-1-5-21-1";
    const std::string lf = tmp.write("S-1-5-21-1/$IL\nF.txt", make_i_v2("C:\\lf.txt"));
    const std::string cr = tmp.write("S-1-5-21-1/$IC\r\nR.txt", make_i_v2("C:\\cr.txt"));
    const std::string plain = tmp.write("S-1-5-21-1/$IPLAIN.txt", make_i_v2("C:\\plain.txt"));
    const std::vector<std::string> args = {"-pipe", "-csv", "-no_whitespace", "-quiet"};
    const auto r = vok(args, lf + std::string(1, '\0') + cr + std::string(1, '\0') + plain + std::string(1, '\0'));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    auto row = [&](const std::string& deleted, const std::string& shown_name) {
        return "2019-05-01 12:34:56.789,,,,,0x04d2,Win10," + deleted + ",S-1-5-21-1,{\"trash_file\":\"" + folder + "/" +
               shown_name + "\";\"src\":\"" + shown_name + "\"},\n";
    };
    EXPECT_EQ(r.out, banner(args) + csv_plain_header() + row("C:\\cr.txt", "$IC[CRLF]R.txt") +
                         row("C:\\lf.txt", "$IL[LF]F.txt") + row("C:\\plain.txt", "$IPLAIN.txt"));
    // The same names by lines: the parts are no files, each said by name.
    const auto by_lines = vok(args, lf + "\n" + plain + "\n");
    EXPECT_EQ(by_lines.status, 1);
    EXPECT_EQ(by_lines.out, banner(args) + csv_plain_header() + row("C:\\plain.txt", "$IPLAIN.txt"));
    EXPECT_NE(by_lines.err.find(folder + "/$IL"), std::string::npos) << by_lines.err;
}

// Index files that give no record are said in the order of their keys
// (folder and name), whatever order their folder lists them in: names alike
// over many bytes are told apart by the rest, and a name before a longer
// one it begins. Where two give the same payload name (alike but for case)
// the listing decides: the files of a folder come in the reverse of it.
TEST(ListRoads, UnreadIndexFilesSaidInKeyOrder) {
    const std::string damaged(100, 'z');
    auto said = [](const std::string& path) {
        return "prob reading index file: " + path + ": unknown version 8825501086245354106, skipped\n";
    };
    vok_test::temp_dir tmp;
    const std::vector<std::string> keys = {"S-1-5-21-1/$I0000000.txt",     "S-1-5-21-1/$I00000000.txt",
                                           "S-1-5-21-1/$I0000000000X.txt", "S-1-5-21-1/$I0000000000Y.txt",
                                           "S-1-5-21-1/$I1.txt",           "S-1-5-21-1/$I1.txtx",
                                           "S-1-5-21-2/$I0.txt"};
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) tmp.write(*key, damaged);
    const std::vector<std::string> args = {"-enumdir", tmp.path(), "-num_subdirs", "1", "-csv", "-no_whitespace"};
    const auto r = vok(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner(args) + csv_plain_header());
    std::string expected;
    for (const std::string& key : keys) expected += said(tmp.path() + "/" + key);
    EXPECT_EQ(r.err, expected);

    vok_test::temp_dir alike;
    for (const char* name : {"$IABC.txt", "$Iabc.txt", "$I0.txt"}) alike.write(std::string("S-1-5-21-1/") + name, damaged);
    std::vector<std::string> listed;
    DIR* folder = ::opendir(alike.file("S-1-5-21-1").c_str());
    ASSERT_NE(folder, nullptr);
    while (const dirent* e = ::readdir(folder))
        if (e->d_name[0] == '$') listed.push_back(alike.file(std::string("S-1-5-21-1/") + e->d_name));
    ::closedir(folder);
    const std::vector<std::string> by_list = {"-enumdir", alike.path(), "-num_subdirs", "1", "-csv"};
    const auto l = vok(by_list);
    EXPECT_EQ(l.status, 1);
    expected.clear();
    for (auto path = listed.rbegin(); path != listed.rend(); ++path) expected += said(*path);
    EXPECT_EQ(l.err, expected);
}

TEST(ListRoads, PipeWinsOverEnumdir) {
    vok_test::temp_dir tmp;
    const std::string dir = copy_sample(tmp, "recycle");
    const std::vector<std::string> args = {"-pipe", "-enumdir", dir, "-num_subdirs", "1", "-csv", "-no_whitespace"};
    const auto r = vok(args, "");
    EXPECT_EQ(r.out, banner(args) + csv_plain_header());
}

TEST(ListRoads, EnumdirThatCannotBeListed) {
    // A folder that is not there is said before anything is written: an
    // empty report would pass for an empty Recycle Bin.
    vok_test::temp_dir tmp;
    const std::string file = tmp.write("plain.txt", std::string("x"));
    struct row {
        std::string folder;
        std::string reason;
    } rows[] = {
        {"/nonexistent/vok/dir", "No such file or directory"},
        {"", "empty path"},
        {file, "Not a directory"},
    };
    for (const row& r : rows) {
        const std::vector<std::string> args = {"-enumdir", r.folder, "-csv", "-no_whitespace"};
        const auto res = vok(args);
        EXPECT_EQ(res.status, 1) << r.folder;
        EXPECT_EQ(res.out, "") << r.folder;
        EXPECT_EQ(res.err, "prob opening folder: " + r.folder + ": " + r.reason + "\n") << r.folder;
    }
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
        EXPECT_EQ(r.err, "") << value;
        EXPECT_EQ(r.out, banner(args) + csv_plain_header() + sample_rows("C:\\$Recycle.Bin", '/', "enum recycle dir", dir))
            << value;
    }
    // A lower-case drive names another folder on a case-sensitive host.
    const std::vector<std::string> lower = {"-partition", "c", "-csv"};
    const auto r = vok(lower, "", tmp.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner(lower));
    EXPECT_EQ(r.err, "prob opening partition: c:\\: no $Recycle.Bin or RECYCLER folder there\n" + usage_text());
}

namespace {

// "date, time" of a log2timeline line.
std::string l2t_split(const std::string& t) { return t.substr(0, 10) + ", " + t.substr(11); }
std::string l2t_when(int64_t unix_seconds) { return l2t_split(stamp_text(unix_seconds)); }

std::string l2t_line(const std::string& when, const char* macb, const char* type, const std::string& text,
                     const std::string& size, const std::string& src, const std::string& notes,
                     const std::string& extra) {
    return when + ",UTC," + macb + ",TRASH,RECYCLE_BIN," + type + ",,," + text + "," + text + "; size " + size + ",2," +
           src + ",0," + notes + ",vok (brevint)," + extra + "\n";
}

}  // namespace

TEST(ListRoads, EnumeratedFolderLog2timeline) {
    vok_test::temp_dir tmp;
    const std::string dir = copy_sample(tmp, "recycle");
    const std::string folder = dir + "/" + sid + "/";
    const std::vector<std::string> args = {"-enumdir", dir, "-num_subdirs", "1", "-csvl2t"};
    const auto r = vok(args);
    auto payload_lines = [&](const std::string& text, const std::string& size, const std::string& src,
                             const std::string& payload, const std::string& extra) {
        const std::string notes = "{\"trash_file\":\"" + folder + payload + "\"}";
        return l2t_line(l2t_when(payload_mtime), "M...", "Last Modified", text, size, src, notes, extra) +
               l2t_line(l2t_when(payload_atime), ".A..", "Last Accessed", text, size, src, notes, extra) +
               l2t_line(l2t_split(ctime_text(folder + payload)), "...B", "Created", text, size, src, notes, extra);
    };
    const std::string notes_txt = "C:\\Users\\alice\\Documents\\notes.txt";
    const std::string budget = "C:\\Users\\alice\\Desktop\\budget.csv";
    const std::string expected =
        banner(args) + l2t_header +
        l2t_line("2021-03-04, 05:06:07.089", "..C.", "Deleted", notes_txt, "0x2a", "$I7XK2QF.txt",
                 "{\"trash_file\":\"" + folder + "$R7XK2QF.txt\"}", "Win10") +
        payload_lines(notes_txt, "0x2a", "$I7XK2QF.txt", "$R7XK2QF.txt", "Win10") +
        l2t_line("2021-03-05, 10:00:00.500", "..C.", "Deleted", budget, "0x1f", "$IB4M9ZT.csv",
                 "{\"trash_file\":\"" + folder + "$RB4M9ZT.csv\"}", "Win7 or 8") +
        payload_lines(budget, "0x1f", "$IB4M9ZT.csv", "$RB4M9ZT.csv", "Win7 or 8") +
        l2t_line("2021-03-06, 23:59:59.999", "..C.", "Deleted", "C:\\Users\\alice\\Desktop\\draft  v2.docx", "0x5000",
                 "$IQ1W8EN.docx", "{\"trash_file\":\"" + folder + "$IQ1W8EN.docx\"}", "Win10") +
        payload_lines("<unk path - $RH5D3LC.bin>", "0x1f", "", "$RH5D3LC.bin", "{\"other_info\":\"files from stdin\"}");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected);
}

TEST(ListRoads, EnumeratedFolderTable) {
    vok_test::temp_dir tmp;
    const std::string dir = copy_sample(tmp, "recycle");
    const std::string folder = dir + "/" + sid + "/";
    const std::vector<std::string> args = {"-enumdir", dir, "-num_subdirs", "1", "-quiet"};
    const auto r = vok(args);
    const std::string d = " | ";
    auto times = [&](const std::string& payload) {
        return pad(stamp_text(payload_mtime), 23) + d + pad(stamp_text(payload_atime), 23) + d + pad("   ", 23) + d +
               pad(ctime_text(folder + payload), 23);
    };
    const std::string none = pad("", 23) + d + pad("", 23) + d + pad("", 23) + d + pad("", 23);
    const std::string expected =
        banner(args) + table_header(23, d) +
        "2021-03-04 05:06:07.089" + d + times("$R7XK2QF.txt") + d + pad("0x2a", 8) + d + pad("Win10", 8) + d +
        "C:\\Users\\alice\\Documents\\notes.txt" + d + sid + d + "{\"trash_file\":\"" + folder +
        "$R7XK2QF.txt\";\"src\":\"$I7XK2QF.txt\"}" + d + pad("", 8) + "\n" +
        "2021-03-05 10:00:00.500" + d + times("$RB4M9ZT.csv") + d + pad("0x1f", 8) + d + "Win7 or 8" + d +
        "C:\\Users\\alice\\Desktop\\budget.csv" + d + sid + d + "{\"trash_file\":\"" + folder +
        "$RB4M9ZT.csv\";\"src\":\"$IB4M9ZT.csv\"}" + d + pad("", 8) + "\n" +
        "2021-03-06 23:59:59.999" + d + none + d + pad("0x5000", 8) + d + pad("Win10", 8) + d +
        "C:\\Users\\alice\\Desktop\\draft, v2.docx" + d + sid + d + "{\"trash_file\":\"" + folder +
        "$IQ1W8EN.docx\";\"src\":\"$IQ1W8EN.docx\"}" + d + pad("", 8) + "\n" +
        pad("   ", 23) + d + times("$RH5D3LC.bin") + d + pad("0x1f", 8) + d + pad("Win10", 8) + d +
        "<unk path - $RH5D3LC.bin>" + d + sid + d + "{\"trash_file\":\"" + folder + "$RH5D3LC.bin\"}" + d +
        "{\"other_info\":\"files from stdin\"}" + "\n";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");  // "-quiet": no status-line wipe at the end
    EXPECT_EQ(r.out, expected);
}

// On a terminal the run's status line is wiped at its end and before each
// problem line (long wipe: ESC "[2K" CR, 27 blanks, CR); "-quiet" leaves
// only the problem lines. Standard error on a file or a pipe gets no wipe
// at all (every other test here).
TEST(ListRoads, StatusLineWipeOnATerminal) {
    const std::string long_wipe = "\x1b[2K\r" + std::string(27, ' ') + "\r";
    vok_test::temp_dir tmp;
    const std::string absent = tmp.file("S-1-5-21-1/$IMISSING");
    const std::string missing = "prob opening file: " + absent + ": No such file or directory\n";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } rows[] = {
        {{"-enumdir", "samples/recycle", "-num_subdirs", "1"}, 0, long_wipe},
        {{"-enumdir", "samples/recycle", "-num_subdirs", "1", "-quiet"}, 0, ""},
        {{"-file", absent}, 1, long_wipe + missing + long_wipe},
        {{"-file", absent, "-quiet"}, 1, long_wipe + missing},
    };
    for (const auto& row : rows) {
        vok_test::pseudo_terminal terminal;
        if (!terminal.ok()) VOK_SKIP() << terminal.why();
        const auto r = vok_on_terminal(terminal, row.args, vok_test::source_path(""));
        const std::string shown = row.args[1] + (row.args.back() == "-quiet" ? " -quiet" : "");
        EXPECT_EQ(r.status, row.status) << shown;
        EXPECT_EQ(r.err, row.err) << shown;
        EXPECT_EQ(r.out.rfind(banner(row.args), 0), row.status == 0 ? 0u : std::string::npos) << shown;
    }
}

TEST(ListRoads, ReadmeCommandOnTheShippedSample) {
    // The README's command, run from the top of the checkout.
    const std::vector<std::string> args = {"-enumdir", "samples/recycle", "-num_subdirs", "1"};
    const auto r = vok(args, "", vok_test::source_path(""));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0] + "\n", banner(args));
    EXPECT_EQ(lines[1] + "\n", table_header(23, " | "));
    const std::string folder = "samples/recycle/" + sid + "/";
    EXPECT_NE(lines[2].find("{\"trash_file\":\"" + folder + "$R7XK2QF.txt\";\"src\":\"$I7XK2QF.txt\"}"), std::string::npos);
    EXPECT_NE(lines[3].find("{\"trash_file\":\"" + folder + "$RB4M9ZT.csv\";\"src\":\"$IB4M9ZT.csv\"}"), std::string::npos);
    EXPECT_NE(lines[4].find("{\"trash_file\":\"" + folder + "$IQ1W8EN.docx\";\"src\":\"$IQ1W8EN.docx\"}"), std::string::npos);
    EXPECT_NE(lines[5].find("<unk path - $RH5D3LC.bin>"), std::string::npos);
}

// A $I cut by 1 to 8 bytes, inside its path, on every host road: its row
// gives what the path holds, and the cut is said with status 1. (On a volume
// a value cut by 1 to 7 bytes lies inside its attribute's padding, where
// the record's own check cannot see it.)
TEST(ListRoads, IndexFileCutInsideItsPath) {
    vok_test::temp_dir tmp;
    const bytes whole = make_i_v2("C:\\Users\\a\\report.txt");  // 22 units: 72 bytes
    ASSERT_EQ(whole.size(), 72u);
    for (int cut = 1; cut <= 8; ++cut) {
        SCOPED_TRACE(cut);
        const std::string folder = tmp.path() + "/cut" + std::to_string(cut) + "/$Recycle.Bin/S-1-5-21-1-1001";
        const std::string file = tmp.write("cut" + std::to_string(cut) + "/$Recycle.Bin/S-1-5-21-1-1001/$IAAAAAA.txt",
                                           bytes(whole.begin(), whole.end() - cut));
        const std::string said = "prob reading index file: " + file + ": version 2 file of " +
                                 std::to_string(72 - cut) +
                                 " bytes is cut inside its 22-unit path: its path may be partial\n";
        // Units whole before the cut: 21 units of path and the NUL, less
        // what the cut takes (a half unit counts for none).
        const size_t units = std::min<size_t>(21, (72 - cut - 28) / 2);
        const std::string path = std::string("C:\\Users\\a\\report.txt").substr(0, units);
        for (const std::vector<std::string>& mode :
             {std::vector<std::string>{"-file", file}, std::vector<std::string>{"-enumdir", folder, "-num_subdirs", "1"},
              std::vector<std::string>{"-pipe"}}) {
            std::vector<std::string> args = mode;
            args.insert(args.end(), {"-csv", "-quiet"});
            const auto r = vok(args, mode[0] == "-pipe" ? file + "\n" : std::string());
            SCOPED_TRACE(mode[0]);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, said);
            const std::vector<std::string> lines = lines_of(r.out);
            ASSERT_EQ(lines.size(), 3u) << r.out;
            EXPECT_NE(lines[2].find("," + path + ","), std::string::npos) << lines[2];
        }
    }
}
