// Body-file lines of the records of real volumes against sleuthkit's fls -m:
// per record and name the "SI times)" and "SI & FN times match)" lines carry
// the times of fls's line for the name, the "FN times)" lines those of its
// ($FILE_NAME) line; mactime reads the lines back.
#include <gtest/gtest.h>

#include <map>
#include <set>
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

// mactime's entries (date, MACB letters and size) of a body file, by the name
// `name_of` gives a line's name; a line it gives no name is left out.
using timeline = std::map<std::string, std::multiset<std::string>>;

template <typename name_fn>
timeline mactime_entries(const vok_test::temp_dir& dir, const std::string& body, name_fn name_of)
{
    const std::string path = dir.write("timeline.body", body);
    const auto mactime = vok_test::run_process("mactime", {"-b", path, "-d", "-z", "UTC"});
    EXPECT_EQ(mactime.status, 0) << mactime.err;
    timeline out;
    for (const auto& line : lines(mactime.out)) {
        // Date,Size,Type,Mode,UID,GID,Meta,"File Name": the name may hold commas.
        size_t at = 0;
        for (size_t comma = 0, from = 0; comma < 7 && at != std::string::npos; ++comma) {
            at = line.find(',', from);
            from = at + 1;
        }
        if (at == std::string::npos || line.rfind("Date,", 0) == 0) continue;
        std::string name = line.substr(at + 1);
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
        const auto f = split(line.substr(0, at), ",");
        if (f.size() != 7) continue;
        if (!name_of(name)) continue;
        out[name].insert(f[0] + "," + f[2] + "," + f[1]);
    }
    return out;
}

// fls's name of an in-use file's line as fls writes it under "/", without
// the mount point; false for its $FILE_NAME lines and deleted names.
bool fls_name(std::string& name)
{
    if (name.find(" ($FILE_NAME)") != std::string::npos || name.find(" (deleted") != std::string::npos) return false;
    name.erase(0, 1);
    return true;
}

// The walker's name of a line written as fls writes it: the note dropped,
// the path below the root with '/'; false for deleted names, and for the
// $FILE_NAME-time lines unless `fn_lines`.
bool walker_name(std::string& name, bool fn_lines)
{
    const size_t open = name.rfind(" (");
    if (open == std::string::npos) return false;
    const std::string note = name.substr(open);
    const std::string fn_tail = "FN times)";
    const bool fn_times =
        note.size() >= fn_tail.size() && note.compare(note.size() - fn_tail.size(), fn_tail.size(), fn_tail) == 0;
    if ((fn_times && !fn_lines) || note.find(" deleted;") != std::string::npos) return false;
    name.erase(open);
    const std::string root = "[root]\\";
    if (name.rfind(root, 0) != 0) return false;
    name.erase(0, root.size());
    for (char& c : name)
        if (c == '\\') c = '/';
    return true;
}

// Sizes by name of a body file's lines, named by `name_of`.
template <typename name_fn>
std::map<std::string, std::set<std::string>> body_sizes(const std::string& body, name_fn name_of)
{
    std::map<std::string, std::set<std::string>> out;
    for (const auto& line : lines(body)) {
        const auto f = split(line, "|");
        if (f.size() != 11 || f[0] == "md5") continue;
        std::string name = f[1];
        if (name_of(name)) out[name].insert(f[6]);
    }
    return out;
}

// The walker's body file of a whole volume (its driver, "-bodyfile") beside
// fls -r -m, on the same volume. Under every in-use name both give, each of
// the walker's lines holds the size fls gives the name (the file's unnamed
// $DATA, a folder's $I30 index, a named stream's or index's own), never
// another attribute's; and through mactime the name has the same entries,
// dates with MACB letters and sizes, in both (the walker's lines that hold
// $STANDARD_INFORMATION times are the ones fls's name lines match). At least
// `sized` names compared by size, `timed` through mactime; `must`: names
// both must give.
void compare_through_mactime(const std::string& image, size_t sized_at_least, size_t timed_at_least,
                             const std::vector<std::string>& must)
{
    if (!vok_test::have_program("fls") || !vok_test::have_program("mactime")) VOK_SKIP() << "sleuthkit absent";
    vok_test::temp_dir dir;
    const auto fls = vok_test::run_process("fls", {"-r", "-m", "/", image});
    ASSERT_EQ(fls.status, 0) << fls.err;
    const auto walked = vok_test::run_process(VOK_WALKER_DRIVER, {"-image", image, "-bodyfile", "-quiet"}, "", "",
                                              {"TZ=UTC"});
    ASSERT_EQ(walked.status, 0) << walked.err;

    const auto fls_sizes = body_sizes(fls.out, fls_name);
    const auto walker_sizes = body_sizes(walked.out, [](std::string& name) { return walker_name(name, true); });
    size_t sized = 0;
    for (const auto& [name, sizes] : fls_sizes) {
        const auto found = walker_sizes.find(name);
        if (found == walker_sizes.end()) continue;  // fls's virtual folders, names of freed records
        EXPECT_EQ(found->second, sizes) << name;
        ++sized;
    }
    EXPECT_GE(sized, sized_at_least);
    for (const std::string& name : must) {
        EXPECT_TRUE(fls_sizes.count(name)) << "fls gives no " << name;
        EXPECT_TRUE(walker_sizes.count(name)) << "the walker gives no " << name;
    }

    // fls shows a FILETIME of 0 as the unsigned wrap of its unix seconds.
    std::string fls_body;
    for (const auto& line : lines(fls.out)) {
        auto f = split(line, "|");
        if (f.size() != 11) continue;
        for (int i = 7; i <= 10; ++i)
            if (f[i] == "3373865674") f[i] = "0";
        std::string joined;
        for (const auto& field : f) joined += (joined.empty() ? "" : "|") + field;
        fls_body += joined + "\n";
    }
    const timeline want = mactime_entries(dir, fls_body, fls_name);
    const timeline got = mactime_entries(dir, walked.out, [](std::string& name) { return walker_name(name, false); });
    size_t compared = 0;
    for (const auto& [name, entries] : want) {
        const auto found = got.find(name);
        if (found == got.end()) continue;  // names held in extension records (FN times alone)
        EXPECT_EQ(found->second, entries) << name;
        ++compared;
    }
    EXPECT_GE(compared, timed_at_least);
}

}  // namespace

TEST(BodyfileThroughMactime, SelfMadeVolume)
{
    if (!vok_test::have_program("xz")) VOK_SKIP() << "xz absent";
    vok_test::temp_dir dir;
    const auto xz = vok_test::run_process("xz", {"-dc", vok_test::source_path("tests/data/ntfs/records_volume.img.xz")});
    ASSERT_EQ(xz.status, 0) << xz.err;
    // The $MFT (its $BITMAP after its $DATA), a named stream, a named index
    // ($Secure's), folders, a file with many streams and hard links.
    compare_through_mactime(dir.write("records_volume.img", xz.out), 300, 35,
                            {"$MFT", "$Secure:$SDS", "$Secure:$SDH", "$Extend/$ObjId:$O", "docs", "docs/hello.txt",
                             "docs/hello.txt:notes", "docs/sub/hello-link.txt", "many-streams.bin",
                             "many-streams.bin:stream_14", "A Long File Name.document"});
}

TEST(BodyfileThroughMactime, WindowsVolume)
{
    VOK_NEED_RAW_IMAGE(image, "windows_volume");
    compare_through_mactime(image, 20, 20, {"$MFT"});
}

TEST(BodyfileThroughMactime, VssTestVolume)
{
    VOK_NEED_RAW_IMAGE(image, "vsstest");
    compare_through_mactime(image, 30, 30, {"$MFT"});
}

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
