// Deleted folders and deep trees on the host roads: a folder payload
// ($RDIR01 beside $IDIR01) pairs on every road, "-enumdir" at any
// "-num_subdirs"; a tree past PATH_MAX, or hundreds of levels deep under a
// small descriptor limit, is read whole by "-enumdir", by "-pipe" (a line
// of any length) and by the recycle-folder walk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app_test_util.h"
#include "app/e2e_util.h"
#include "app/flow/guard_e2e.h"
#include "support/deep_tree.h"
#include "support/test_support.h"

namespace {

const std::string sid = "S-1-5-21-7-1001";

struct row {
    std::string deleted, size, modify, payload;
    bool operator<(const row& o) const { return deleted < o.deleted; }
};

// The rows of a "-csv -no_whitespace" report, by deleted path.
std::vector<row> rows_of(const std::string& report) {
    std::vector<row> rows;
    const std::vector<std::string> lines = e2e::lines_of(report);
    for (size_t line = 2; line < lines.size(); ++line) {
        const std::vector<std::string> f = e2e::split_fields(lines[line], ',');
        if (f.size() < 10) continue;
        const size_t p = f[9].find("\"trash_file\":\"");
        rows.push_back({f[7], f[5], f[1], p == std::string::npos ? "" : f[9].substr(p + 14, f[9].find('"', p + 14) - p - 14)});
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::string csv(const std::string& command) { return command + " -csv -no_whitespace -quiet"; }

}  // namespace

TEST(HostTrees, AFolderPayloadPairsOnEveryRoad) {
    using guard_e2e::sh_quoted;
    vok_test::temp_dir tmp;
    const std::string drive = tmp.file("drive"), bin = drive + "/$Recycle.Bin", folder = bin + "/" + sid;
    tmp.write("drive/$Recycle.Bin/" + sid + "/$IDIR01", app_test::make_i_v2("C:\\proj", 0));
    tmp.write("drive/$Recycle.Bin/" + sid + "/$RDIR01/a.txt", "aaa");
    tmp.write("drive/$Recycle.Bin/" + sid + "/$RDIR01/sub/b.txt", "bbbbb");
    const std::string vok = sh_quoted(VOK_EXE);
    // The folder's row has its own times and no size, and names the folder
    // as its payload, never the index file.
    struct road {
        std::string label, command;
        std::vector<std::string> deleted;  // the rows' deleted paths
        std::string folder_payload;        // as the folder's row names it
    };
    const std::string dir = "C:\\proj";
    const std::vector<road> roads = {
        {"-enumdir 0 of the SID folder", vok + " -enumdir " + sh_quoted(folder) + " -num_subdirs 0", {dir},
         folder + "/$RDIR01"},
        {"-enumdir 1", vok + " -enumdir " + sh_quoted(bin) + " -num_subdirs 1", {dir}, folder + "/$RDIR01"},
        {"-enumdir 2", vok + " -enumdir " + sh_quoted(bin) + " -num_subdirs 2", {dir, dir + "/a.txt", dir + "/sub"},
         folder + "/$RDIR01"},
        {"-enumdir 3", vok + " -enumdir " + sh_quoted(bin) + " -num_subdirs 3",
         {dir, dir + "/a.txt", dir + "/sub", dir + "/sub/b.txt"}, folder + "/$RDIR01"},
        {"-pipe", "find " + sh_quoted(bin) + " -print0 | " + vok + " -pipe",
         {dir, dir + "/a.txt", dir + "/sub", dir + "/sub/b.txt"}, folder + "/$RDIR01"},
        {"-partition", vok + " -partition " + sh_quoted(drive),
         {dir + "/", dir + "/a.txt", dir + "/sub/", dir + "/sub/b.txt"}, folder + "/$RDIR01/"},
    };
    for (const road& r : roads) {
        SCOPED_TRACE(r.label);
        const auto got = guard_e2e::shell(csv(r.command));
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.err, "");
        const std::vector<row> rows = rows_of(got.out);
        std::vector<std::string> deleted;
        for (const row& x : rows) deleted.push_back(x.deleted);
        EXPECT_EQ(deleted, r.deleted) << got.out;
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0].payload, r.folder_payload);
        EXPECT_EQ(rows[0].size, "0x00");
        EXPECT_FALSE(rows[0].modify.empty());
    }
}

TEST(HostTrees, ATreePastPathMaxIsReadWholeOnEveryRoad) {
    using guard_e2e::sh_quoted;
    vok_test::temp_dir tmp;
    const std::string drive = tmp.file("drive"), bin = drive + "/$Recycle.Bin", folder = bin + "/" + sid;
    tmp.write("drive/$Recycle.Bin/" + sid + "/$IDEEP", app_test::make_i_v2("C:\\deep", 0));
    tmp.write("drive/$Recycle.Bin/" + sid + "/$RDEEP/top.txt", "t");
    // 200 levels of 25-byte names: the deepest file's path is past 5,000
    // bytes, and holds five.
    vok_test::deep_tree deep(folder + "/$RDEEP", std::string(25, 'n'), 5000, "last.txt", "12345");
    ASSERT_TRUE(deep.made());
    const std::string vok = sh_quoted(VOK_EXE);
    std::string deleted_last = "C:\\deep" + deep.path().substr((folder + "/$RDEEP").size()) + "/last.txt";
    ASSERT_GT(deleted_last.size(), 4096u);
    const struct {
        std::string label, command;
    } roads[] = {
        {"-enumdir", vok + " -enumdir " + sh_quoted(bin) + " -num_subdirs 1000"},
        {"-pipe", "find " + sh_quoted(bin) + " -print0 | " + vok + " -pipe"},
        {"-partition", vok + " -partition " + sh_quoted(drive)},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.label);
        const auto got = guard_e2e::shell(csv(r.command));
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.err, "");
        const std::vector<row> rows = rows_of(got.out);
        // The folder, each level, the top file and the deepest file.
        EXPECT_EQ(rows.size(), deep.levels() + 3);
        const auto last = std::find_if(rows.begin(), rows.end(), [&](const row& x) { return x.deleted == deleted_last; });
        ASSERT_NE(last, rows.end());
        EXPECT_EQ(last->size, "0x05");
        EXPECT_FALSE(last->modify.empty());
        EXPECT_EQ(last->payload, deep.path() + "/last.txt");
    }
}

// A deleted folder 200 levels deep (short names, so the depth and not the
// path's length counts) under a small descriptor limit, and one of 700
// levels: the walks hold fewer folders open and reach the rest again from
// those they hold, so every road reads the whole tree and says nothing,
// as without a limit.
TEST(HostTrees, ADeepTreeUnderFewDescriptorsIsReadWholeOnEveryRoad) {
    using guard_e2e::sh_quoted;
    // -pipe on 700 levels is left out: resolving its 700 paths of up to
    // 700 components costs minutes under the sanitizers, with or without a
    // limit.
    const struct {
        size_t levels;
        std::vector<int> limits;
        bool pipe;
    } trees[] = {{200, {48, 64}, true}, {700, {96}, false}};
    for (const auto& t : trees) {
        SCOPED_TRACE(std::to_string(t.levels) + " levels");
        vok_test::temp_dir tmp;
        const std::string drive = tmp.file("drive"), bin = drive + "/$Recycle.Bin", folder = bin + "/" + sid;
        tmp.write("drive/$Recycle.Bin/" + sid + "/$IDEEP", app_test::make_i_v2("C:\\deep", 0));
        tmp.write("drive/$Recycle.Bin/" + sid + "/$RDEEP/top.txt", "t");
        const std::string top = folder + "/$RDEEP";
        vok_test::deep_tree deep(top, "n", top.size() + 2 * t.levels - 1, "last.txt", "12345");
        ASSERT_TRUE(deep.made());
        ASSERT_EQ(deep.levels(), t.levels);
        const std::string vok = sh_quoted(VOK_EXE);
        const std::string deleted_last = "C:\\deep" + deep.path().substr(top.size()) + "/last.txt";
        const struct {
            std::string label, command;
        } roads[] = {
            {"-partition", vok + " -partition " + sh_quoted(drive)},
            {"-enumdir", vok + " -enumdir " + sh_quoted(bin) + " -num_subdirs 1000"},
            {"-pipe", "find " + sh_quoted(bin) + " -print0 | " + vok + " -pipe"},
        };
        for (const auto& r : roads) {
            if (r.label == "-pipe" && !t.pipe) continue;
            SCOPED_TRACE(r.label);
            const auto whole = guard_e2e::shell(csv(r.command));
            ASSERT_EQ(whole.status, 0) << whole.err;
            const std::vector<row> rows = rows_of(whole.out);
            // The folder, each level, the top file and the deepest file.
            EXPECT_EQ(rows.size(), t.levels + 3);
            EXPECT_NE(std::find_if(rows.begin(), rows.end(), [&](const row& x) { return x.deleted == deleted_last; }),
                      rows.end());
            for (const int n : t.limits) {
                SCOPED_TRACE("ulimit -n " + std::to_string(n));
                const auto got = guard_e2e::shell("ulimit -n " + std::to_string(n) + " && " + csv(r.command));
                EXPECT_EQ(got.status, 0);
                EXPECT_EQ(got.err, "");
                EXPECT_EQ(got.out, whole.out);
            }
        }
    }
}

// A deleted folder bound inside itself: the walk by descriptors has no
// PATH_MAX to end it; the folder met again on its own way is said and not
// listed again, on both folder walks, and every row stays.
TEST(HostTrees, AFolderBoundInsideItselfIsSaidAndNotListedAgain) {
    VOK_NEEDS("namespace");
    using guard_e2e::sh_quoted;
    vok_test::temp_dir tmp;
    const std::string drive = guard_e2e::real(tmp.path()) + "/drive", bin = drive + "/$Recycle.Bin",
                      folder = bin + "/" + sid;
    tmp.write("drive/$Recycle.Bin/" + sid + "/$ILOOP", app_test::make_i_v2("C:\\loop", 0));
    tmp.write("drive/$Recycle.Bin/" + sid + "/$RLOOP/a.txt", "aaa");
    ASSERT_EQ(::mkdir((folder + "/$RLOOP/inner").c_str(), 0755), 0);
    const std::string inner = folder + "/$RLOOP/inner";
    const std::string vok = sh_quoted(VOK_EXE);
    for (const std::string& run : {vok + " -enumdir " + sh_quoted(bin) + " -num_subdirs 50",
                                   vok + " -partition " + sh_quoted(drive)}) {
        SCOPED_TRACE(run);
        const auto got = vok_test::run_process(
            "unshare", {"-m", "--propagation", "private", "sh", "-c",
                        "mount --bind " + sh_quoted(folder + "/$RLOOP") + " " + sh_quoted(inner) + " && " + csv(run)});
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.err, "prob reading folder: " + inner + ": a folder met again inside itself, not listed again, "
                           "skipped\n");
        std::vector<std::string> deleted;
        for (const row& x : rows_of(got.out)) deleted.push_back(x.deleted);
        const bool walk = run.find("-partition") != std::string::npos;
        const std::vector<std::string> expected =
            walk ? std::vector<std::string>{"C:\\loop/", "C:\\loop/a.txt", "C:\\loop/inner/"}
                 : std::vector<std::string>{"C:\\loop", "C:\\loop/a.txt", "C:\\loop/inner"};
        EXPECT_EQ(deleted, expected);
    }
}

// A recycle folder that is a link below the folder named is not walked, and
// the refusal says why.
TEST(HostTrees, ARecycleFolderThatIsALinkIsNotWalked) {
    vok_test::temp_dir tmp;
    tmp.write("elsewhere/$Recycle.Bin/" + sid + "/$IABC", app_test::make_i_v2("C:\\a.txt", 0));
    ASSERT_EQ(::mkdir(tmp.file("drive").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(tmp.file("elsewhere/$Recycle.Bin").c_str(), tmp.file("drive/$Recycle.Bin").c_str()), 0);
    const auto got = e2e::vok({"-partition", tmp.file("drive"), "-csv", "-quiet"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "prob opening partition: " + tmp.file("drive") +
                           "/: no $Recycle.Bin or RECYCLER folder there ($Recycle.Bin is a symbolic link, not "
                           "followed)\n" + e2e::usage_text());
    EXPECT_EQ(got.out.find("C:\\a.txt"), std::string::npos);
}
