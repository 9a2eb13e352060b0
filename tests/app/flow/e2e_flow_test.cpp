// The main flow as a user meets it: usage, banner, option failures, results
// file and exit statuses, through the built binary.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "app/app_test_util.h"
#include "app/e2e_util.h"
#include "support/test_support.h"

using namespace e2e;

TEST(MainFlow, HelpOptionsPrintUsageOnly) {
    for (const char* help : {"-h", "-help", "/?", "--help", "-HELP"}) {
        const auto r = vok({"-csv", help});
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_EQ(r.out, "") << help;
        EXPECT_EQ(r.err, usage_text()) << help;
    }
}

TEST(MainFlow, NoArgumentsGiveBannerAndUsage) {
    const auto r = vok({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner({}));
    EXPECT_EQ(r.err, usage_text());
}

TEST(MainFlow, OnlyOutputFormGivesOnlyBanner) {
    const auto r = vok({"-csv"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner({"-csv"}));
    EXPECT_EQ(r.err, "");
}

// Options that cannot be used end the run before anything is read or
// written: the reason, then the usage, and status 1, so that a script never
// takes the empty report for an answer.
TEST(MainFlow, OptionsThatCannotBeUsedEndWithStatus1) {
    vok_test::temp_dir tmp;
    const std::string image = tmp.write("image.dd", std::string(4096, '\0'));
    struct row {
        std::vector<std::string> args;
        std::string reason;
    } rows[] = {
        {{"-nonsense", "value"}, "unknown option: -nonsense\n"},
        {{"-imgae", image}, "unknown option: -imgae\n"},
        {{"-image", "/nonexistent/vok/image.dd"}, "prob opening image: /nonexistent/vok/image.dd: No such file or directory\n"},
        {{"-image", image, "-offset", "abc"}, "invalid number for -offset: abc\n"},
        {{"-image", image, "-offset", "1048576abc"}, "invalid number for -offset: 1048576abc\n"},
        {{"-image", image, "-offset", "18446744073709551616"}, "invalid number for -offset: 18446744073709551616\n"},
        {{"-enumdir", tmp.path(), "-num_subdirs", "2x"}, "invalid number for -num_subdirs: 2x\n"},
        {{"-csv", "-file"}, "option -file needs a value\n"},
        {{"-file", image, "-file", image}, "option given more than once: -file\n"},
        {{"-cmd_start_time", "yesterday", "-csv"}, "invalid date for -cmd_start_time: yesterday\n"},
        {{"-cmd_start_time", "2020/02/30", "-csv"}, "invalid date for -cmd_start_time: 2020/02/30\n"},
        {{"-cmd_start_time", "2020/03/05", "-cmd_stop_time", "2020/03/04", "-csv"},
         "invalid time window: -cmd_stop_time 2020/03/04 lies before -cmd_start_time\n"},
        {{"-dateformat", "zzz", "-csv"}, "invalid format for -dateformat: zzz\n"},
    };
    for (const row& r : rows) {
        const auto res = vok(r.args);
        EXPECT_EQ(res.status, 1) << r.reason;
        EXPECT_EQ(res.out, banner(r.args)) << r.reason;
        EXPECT_EQ(res.err, r.reason + usage_text()) << r.reason;
    }
}

// An output that cannot be made where it is named is no wrong command
// line: the system's reason, status 1, and neither the usage nor the banner.
TEST(MainFlow, AnOutputThatCannotBeMadeIsSaidWithItsReason) {
    vok_test::temp_dir tmp;
    const std::string image = tmp.write("image.dd", std::string(4096, '\0'));
    const std::string file = tmp.write("plain.txt", std::string("x"));
    struct row {
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        {{"-csv", "-out", "/nonexistent/vok/out.csv"},
         "prob opening file /nonexistent/vok/out.csv for output: No such file or directory, aborting\n"},
        {{"-csv", "-out", tmp.path()}, "prob opening file " + tmp.path() + " for output: Is a directory, aborting\n"},
        {{"-image", image, "-diags", tmp.file("missing/d.log")},
         "prob opening file " + tmp.file("missing/d.log") + " for output: No such file or directory, aborting\n"},
        {{"-image", image, "-out", file + "/r.csv"},
         "prob writing results file: " + file + "/r.csv cannot be reached: Not a directory\n"},
    };
    for (const row& r : rows) {
        const auto res = vok(r.args);
        EXPECT_EQ(res.status, 1) << r.err;
        EXPECT_EQ(res.out, "") << r.err;
        EXPECT_EQ(res.err, r.err);
    }
    EXPECT_NE(::access(tmp.file("missing").c_str(), F_OK), 0);
}

// The common parser takes every form of the library; vok's report has no
// body-file or XML form. Such a run is refused before any road is taken,
// with -csv beside it too, never answered with a banner and no row.
TEST(MainFlow, FormsVokDoesNotWriteAreRefused) {
    vok_test::temp_dir tmp;
    const std::string image = tmp.write("image.dd", std::string(4096, '\0'));
    const std::string index = tmp.write("$IAB12CD.txt", std::string(544, '\0'));
    const std::string out = tmp.file("rows.txt");
    const std::string body = "option -bodyfile: vok writes no body file; its report is the table, -csv or -csvl2t\n";
    const std::string xml = "option -xml: vok writes no XML; its report is the table, -csv or -csvl2t\n";
    struct row {
        std::vector<std::string> args;
        std::string reason;
    } rows[] = {
        {{"-bodyfile", "-enumdir", tmp.path()}, body},
        {{"-xml", "-enumdir", tmp.path()}, xml},
        {{"-bodyfile", "-image", image}, body},
        {{"-XML", "-image", image}, xml},
        {{"-csv", "-bodyfile", "-file", index}, body},
        {{"-bodyfile", "-csv", "-file", index}, body},
        {{"-xml", "-csvl2t", "-pipe"}, xml},
        {{"-csv", "-xml", "-mftfile", image}, xml},
        {{"-rawscan", "-image", image, "-bodyfile", "-out", out}, body},
        {{"-partition", tmp.path(), "-xml"}, xml},
    };
    for (const row& r : rows) {
        const auto res = vok(r.args, "", tmp.path());
        EXPECT_EQ(res.status, 1) << r.reason;
        EXPECT_EQ(res.out, banner(r.args)) << r.reason;
        EXPECT_EQ(res.err, r.reason + usage_text()) << r.reason;
    }
    EXPECT_NE(::access(out.c_str(), F_OK), 0) << "a refused run leaves no results file";
}

TEST(MainFlow, BadClusterSizeEndsWithStatus1) {
    vok_test::temp_dir tmp;
    const std::string image = tmp.write("image.dd", std::string(4096, '\0'));
    for (const char* size : {"1000", "1536", "256", "0", "abc", "4096x", "4294967295", "0x100000000"}) {
        const std::vector<std::string> args = {"-rawscan", "-cluster_size", size, "-image", image};
        const auto r = vok(args);
        EXPECT_EQ(r.status, 1) << size;
        EXPECT_EQ(r.out, banner(args)) << size;
        EXPECT_EQ(r.err, "invalid size [" + std::string(size) + "]\n" + usage_text()) << size;
    }
}

TEST(MainFlow, ClusterSizeWithoutRawscanIsIgnored) {
    const auto r = vok({"-cluster_size", "1000"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, banner({"-cluster_size", "1000"}));
    EXPECT_EQ(r.err, "");
}

TEST(MainFlow, PartitionWithoutRecycleFolderEndsWithStatus1) {
    vok_test::temp_dir tmp;
    const std::vector<std::string> args = {"-partition", "Q"};
    const auto r = vok(args, "", tmp.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner(args));
    EXPECT_EQ(r.err, "prob opening partition: Q:\\: no $Recycle.Bin or RECYCLER folder there\n" + usage_text());
}

// A folder that is there and holds no recycle folder is an answer, as a
// volume without one is: one line, a report with no row, status 0. Only a
// folder that is not there stays a failure (above).
TEST(MainFlow, PartitionFolderWithoutRecycleFolderIsAnAnswer) {
    vok_test::temp_dir tmp;
    ASSERT_EQ(::mkdir(tmp.file("drive").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(tmp.file("drive/data").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(tmp.file("empty").c_str(), 0755), 0);
    // The same report as an empty export's: the banner and the header.
    const auto after_banner = [](const std::string& text) { return text.substr(text.find('\n') + 1); };
    for (const std::vector<std::string>& form : {std::vector<std::string>{}, {"-csv"}, {"-csvl2t"}}) {
        std::vector<std::string> args = {"-partition", tmp.file("drive")};
        std::vector<std::string> listed = {"-enumdir", tmp.file("empty")};
        args.insert(args.end(), form.begin(), form.end());
        listed.insert(listed.end(), form.begin(), form.end());
        SCOPED_TRACE(form.empty() ? "table" : form[0]);
        const auto r = vok(args, "", tmp.path());
        const auto empty = vok(listed, "", tmp.path());
        ASSERT_EQ(empty.status, 0);
        ASSERT_EQ(empty.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, tmp.file("drive") + "/: no recycle folder found\n");
        EXPECT_EQ(r.out, banner(args) + after_banner(empty.out));
    }
    const std::vector<std::string> out = {"-partition", tmp.file("drive"), "-csv", "-out", tmp.file("r.csv")};
    const std::vector<std::string> listed = {"-enumdir", tmp.file("empty"), "-csv", "-out", tmp.file("e.csv")};
    const auto r = vok(out, "", tmp.path());
    ASSERT_EQ(vok(listed, "", tmp.path()).status, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, tmp.file("drive") + "/: no recycle folder found\n");
    EXPECT_EQ(vok_test::read_file(tmp.file("r.csv")), banner(out) + after_banner(vok_test::read_file(tmp.file("e.csv"))));
}

TEST(MainFlow, ResultsFileHoldsBanner) {
    vok_test::temp_dir tmp;
    const std::string out = tmp.file("out.txt");
    const std::vector<std::string> args = {"-out", out};
    const auto r = vok(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(vok_test::read_file(out), banner(args));
}

TEST(MainFlow, FailedResultsWriteEndsNonZero) {
    // A full disk must not leave a truncated report that looks complete.
    if (access("/dev/full", W_OK) != 0) VOK_SKIP() << "/dev/full is not available";
    const std::vector<std::string> args = {"-out", "/dev/full"};
    const auto r = vok(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("prob writing results file\n"), std::string::npos) << r.err;
}

TEST(MainFlow, FailedWriteToStandardOutputEndsNonZero) {
    // The report redirected to a full disk by the shell.
    if (access("/dev/full", W_OK) != 0) VOK_SKIP() << "/dev/full is not available";
    vok_test::temp_dir tmp;
    const std::string index = tmp.write("S-1-5-21-1/$IABC.txt", app_test::make_i_v2("C:\\a.txt"));
    const std::string err = tmp.file("err.txt");
    const std::string cmd = std::string("'") + VOK_EXE + "' -file '" + index + "' -csv -quiet >/dev/full 2>'" + err + "'";
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 1);
    // A file gets the problem line alone, with no status-line wipe.
    EXPECT_EQ(vok_test::read_file(err), "prob writing results to standard output\n");
}

// Sources that hold no volume: the volume modes say why and end with status
// 1, so that an empty report is never taken for an empty Recycle Bin; the raw
// scan reads every slot and says that it found no record.
TEST(MainFlow, VolumeModesOnSourcesWithoutAVolume) {
    vok_test::temp_dir tmp;
    const std::string image = tmp.write("image.dd", std::string(8192, '\0'));
    const std::string mft = tmp.write("mft.bin", std::string(4096, '\0'));
    const std::string no_mft = "prob calling pull_mft_data from " + mft + ": first record is no FILE record\n";
    struct row {
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        {{"-image", image}, "prob opening volume: " + image + " at offset 0x0: no NTFS boot sector at this offset\n"},
        {{"-image", image, "-offset", "0x100"},
         "prob opening volume: " + image + " at offset 0x100: no NTFS boot sector at this offset\n"},
        {{"-mftfile", mft}, no_mft},
        {{"-mftfile", mft, "-image", image}, no_mft},  // the $MFT file wins
        {{"-image", image, "-include_unalloc_clusters", "-include_vss_clusters"},
         "prob scanning volume: " + image + ": -include_unalloc_clusters carves only into a results file (-out)\n" +
             "prob scanning volume: " + image + ": -include_vss_clusters carves only into a results file (-out)\n" +
             "prob opening volume: " + image + " at offset 0x0: no NTFS boot sector at this offset\n"},
    };
    for (const row& r : rows) {
        const auto res = vok(r.args);
        EXPECT_EQ(res.status, 1);
        EXPECT_EQ(res.out, banner(r.args));
        EXPECT_EQ(res.err, r.err);
    }
    const std::vector<std::string> raw = {"-rawscan", "-image", image, "-quiet"};
    const auto res = vok(raw);
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, banner(raw) + table_header(23, " | "));
    EXPECT_EQ(res.err, image + ": no FILE record found\n");
}

// A results file that would land on the evidence is refused before anything
// is opened for writing: the evidence keeps every byte and the run ends 1.
TEST(MainFlow, ResultsFileOverAnInputIsRefused) {
    vok_test::temp_dir tmp;
    const auto index_bytes = app_test::make_i_v2("C:\\a.txt");
    const std::string index = tmp.write("recycle/S-1-5-21-1/$IABC.txt", index_bytes);
    const std::string payload = tmp.write("recycle/S-1-5-21-1/$RABC.txt", std::string("payload"));
    const std::string image = tmp.write("image.dd", std::string(8192, 'i'));
    const std::string mft = tmp.write("mft.bin", std::string(4096, 'm'));
    const std::string index_link = tmp.file("index.lnk");
    const std::string image_link = tmp.file("image.lnk");
    ASSERT_EQ(symlink(index.c_str(), index_link.c_str()), 0);
    ASSERT_EQ(symlink(image.c_str(), image_link.c_str()), 0);
    const std::string folder = tmp.file("recycle");
    struct row {
        std::vector<std::string> args;
        std::string out;       // the "-out" value
        std::string evidence;  // the file that must stay unchanged
    } rows[] = {
        {{"-file", index}, index, index},
        {{"-file", index}, index_link, index},
        {{"-file", index_link}, index, index},
        {{"-image", image}, image, image},
        {{"-image", image}, image_link, image},
        {{"-image", image_link}, image, image},
        {{"-mftfile", mft}, mft, mft},
        {{"-enumdir", folder, "-num_subdirs", "1"}, index, index},
        {{"-enumdir", folder, "-num_subdirs", "1"}, payload, payload},
        {{"-enumdir", folder + "/", "-num_subdirs", "1", "-csv"}, folder + "/S-1-5-21-1/../S-1-5-21-1/$RABC.txt", payload},
    };
    for (const row& r : rows) {
        const std::string before = vok_test::read_file(r.evidence);
        std::vector<std::string> args = r.args;
        args.push_back("-out");
        args.push_back(r.out);
        const auto res = vok(args);
        EXPECT_EQ(res.status, 1) << r.out;
        EXPECT_EQ(res.out, "") << r.out;
        EXPECT_EQ(res.err, "prob writing results file: " + r.out + " is an input of this run\n") << r.out;
        EXPECT_EQ(vok_test::read_file(r.evidence), before) << r.out;
    }
}

// A new results file, or an existing one that no input of the run is, takes
// the report as before.
TEST(MainFlow, ResultsFileBesideTheInputsIsWritten) {
    vok_test::temp_dir tmp;
    const std::string index = tmp.write("recycle/S-1-5-21-1/$IABC.txt", app_test::make_i_v2("C:\\a.txt"));
    const std::string folder = tmp.file("recycle");
    const std::string other = tmp.write("other.csv", std::string("old text"));
    struct row {
        std::vector<std::string> args;
        std::string out;
    } rows[] = {
        {{"-file", index, "-csv"}, tmp.file("new.csv")},
        {{"-file", index, "-csv"}, other},
    };
    for (const row& r : rows) {
        std::vector<std::string> args = r.args;
        args.push_back("-out");
        args.push_back(r.out);
        const auto res = vok(args);
        EXPECT_EQ(res.status, 0) << r.out;
        EXPECT_EQ(res.out, "") << r.out;
        const std::vector<std::string> lines = lines_of(vok_test::read_file(r.out));
        ASSERT_EQ(lines.size(), 3u) << r.out;
        EXPECT_EQ(lines[0] + "\n", banner(args));
        EXPECT_NE(lines[2].find("C:\\a.txt"), std::string::npos) << lines[2];
    }
    // A folder walk on the examiner's own file system examines that folder,
    // not the whole file system: a results file beside it is written, and an
    // existing one replaced.
    const std::string kept = tmp.write("kept.csv", std::string("old text"));
    for (const std::string& out : {tmp.file("beside.csv"), kept}) {
        const std::vector<std::string> args = {"-enumdir", folder, "-num_subdirs", "1", "-csv", "-out", out};
        const auto res = vok(args);
        EXPECT_EQ(res.status, 0) << out << res.err;
        const std::vector<std::string> lines = lines_of(vok_test::read_file(out));
        ASSERT_EQ(lines.size(), 3u) << out;
        EXPECT_EQ(lines[0] + "\n", banner(args));
        EXPECT_NE(lines[2].find("C:\\a.txt"), std::string::npos) << lines[2];
    }
}
