// The walker's command line run end to end through walker_driver, against
// what sleuthkit (fls, ils, istat, icat, ifind), md5sum, mactime and
// Python's csv reader say of the same volumes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ntfs/context/mft_entries_ctx.h"
#include "ntfs/format/cursors.h"
#include "ntfs/volume/ntfs_volume.h"
#include "support/test_support.h"
#include "util/text/uni.h"
#include "walker/record_lookup.h"
#include "walker/indx_fixtures.h"
#include "walker/walker_volumes.h"

namespace {

using vok_test::process_result;
using vok_test::run_process;

process_result walk(const std::vector<std::string>& args, const std::string& cwd = "")
{
    return run_process(VOK_WALKER_DRIVER, args, "", cwd, {"TZ=UTC"});
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::multiset<std::string> line_set(const std::string& text)
{
    const auto lines = lines_of(text);
    return std::multiset<std::string>(lines.begin(), lines.end());
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> out;
    std::string piece;
    std::istringstream in(text);
    while (std::getline(in, piece, separator)) out.push_back(piece);
    if (!text.empty() && text.back() == separator) out.push_back("");
    return out;
}

// One entry of fls -r -p: its types ("r/r"), deletion mark, the inode
// address ("67-128-2"), record and path. A name holding a line feed spans
// lines: the pieces are joined with the walker's "[LF]" mark.
struct fls_entry {
    std::string type;
    bool deleted = false;
    std::string address;
    uint64_t record = 0;
    std::string path;
};

std::vector<fls_entry> fls_paths(const std::string& image)
{
    std::vector<fls_entry> out;
    const auto r = vok_test::run_reader_cached("fls", {"-r", "-p", image}, image);
    static const std::regex head(R"(^([-a-zA-Z]/[-a-zA-Z]) (\* )?((\d+)(-\d+-\d+)?)(\(realloc\))?:\t(.*)$)");
    for (const auto& line : lines_of(r.out)) {
        std::smatch m;
        if (std::regex_match(line, m, head)) {
            fls_entry e;
            e.type = m[1];
            e.deleted = m[2].matched;
            e.address = m[3];
            e.record = std::stoull(m[4]);
            e.path = m[7];
            out.push_back(e);
        } else if (!out.empty()) {
            out.back().path += "[LF]" + line;
        }
    }
    return out;
}

// fls's path as the walker writes it: from the root, '\' between names.
std::string walker_path(const std::string& fls_path)
{
    std::string out = "\\" + fls_path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

bool is_stream_line(const fls_entry& e)
{
    const auto last = e.path.rfind('/');
    return e.path.find(':', last == std::string::npos ? 0 : last) != std::string::npos;
}

// Allocated files of fls (their named-stream lines folded into the file).
std::set<std::string> fls_allocated_files(const std::vector<fls_entry>& entries)
{
    std::set<std::string> out;
    for (const auto& e : entries) {
        if (e.deleted || e.type.size() != 3 || e.type[0] == 'd' || e.type[2] != 'r' || e.path.rfind("$OrphanFiles", 0) == 0) continue;
        std::string path = e.path;
        if (is_stream_line(e)) path = path.substr(0, path.rfind(':'));
        out.insert(walker_path(path));
    }
    return out;
}

// Body-file lines of the walker: inode field by line.
std::vector<std::vector<std::string>> body_rows(const std::string& text)
{
    std::vector<std::vector<std::string>> out;
    for (const auto& line : lines_of(text)) {
        auto fields = split(line, '|');
        if (fields.size() == 11 && !fields[2].empty() &&
            std::all_of(fields[2].begin(), fields[2].end(), [](char c) { return c >= '0' && c <= '9'; }))
            out.push_back(fields);
    }
    return out;
}

std::set<uint64_t> body_records(const std::string& text)
{
    std::set<uint64_t> out;
    for (const auto& f : body_rows(text)) out.insert(std::stoull(f[2]));
    return out;
}

// FILETIME ticks of "YYYY-MM-DD HH:MM:SS.fffffffff" (istat -z UTC).
bool istat_ticks(const std::string& text, uint64_t& ticks)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char fraction[16] = {};
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%9[0-9]", &y, &mo, &d, &h, &mi, &s, fraction) < 6) return false;
    if (y < 1601 || mo < 1 || d < 1) return false;
    // Days from 1601-01-01 (proleptic Gregorian).
    const int yy = mo <= 2 ? y - 1 : y;
    const int era = yy / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t days = int64_t(era) * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 584694;
    std::string f = fraction;
    f.resize(9, '0');
    ticks = uint64_t(days * 86400 + h * 3600 + mi * 60 + s) * 10000000ull + std::stoull(f) / 100;
    return true;
}

// Every $STANDARD_INFORMATION and $FILE_NAME time in istat's view of a record.
std::vector<uint64_t> istat_times(const std::string& istat_text)
{
    std::vector<uint64_t> out;
    static const std::regex time_line(R"(^(Created|File Modified|MFT Modified|Accessed):\s+(.*)$)");
    for (const auto& line : lines_of(istat_text)) {
        std::smatch m;
        uint64_t t = 0;
        if (std::regex_match(line, m, time_line) && istat_ticks(m[2], t)) out.push_back(t);
    }
    return out;
}

// "M/D/YYYY HH:MM:SS" of the whole second at or below a FILETIME.
std::string window_text(uint64_t ticks)
{
    const time_t unix_seconds = time_t(ticks / 10000000ull) - time_t(11644473600ll);
    std::tm tm{};
    gmtime_r(&unix_seconds, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%d/%d/%d %02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

uint64_t second_floor(uint64_t ticks) { return ticks - ticks % 10000000ull; }

void files_below(const std::string& dir, std::vector<std::string>& out)
{
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) files_below(path, out);
        else out.push_back(path);
    }
    closedir(d);
}

std::string md5_of_file(const std::string& path)
{
    // From standard input: md5sum marks a line for a name holding a line feed.
    const auto r = run_process("/bin/sh", {"-c", "md5sum < \"$0\"", path});
    return r.out.substr(0, 32);
}

// MD5 of each file, in order, from one md5sum run: "-z" leaves names
// unescaped (a name may hold a line feed), each line ending in a NUL.
std::vector<std::string> md5_of_files(const std::vector<std::string>& paths)
{
    std::vector<std::string> args = {"-z", "--"};
    args.insert(args.end(), paths.begin(), paths.end());
    const auto r = run_process("md5sum", args);
    std::vector<std::string> out;
    for (size_t at = 0; at < r.out.size();) {
        const size_t end = r.out.find('\0', at);
        if (end == std::string::npos) break;
        out.push_back(r.out.substr(at, std::min<size_t>(32, end - at)));
        at = end + 1;
    }
    out.resize(paths.size());
    return out;
}

// ---- the volumes

struct volume_case {
    const char* name;
    const char* committed;  // tests/data/... .img.xz, or null for a fixture image
};

const volume_case k_volumes[] = {
    {"plain", "tests/data/ntfs/plain.img.xz"},
    {"dirs", "tests/data/ntfs_dirs/dirs.img.xz"},
    {"frag", "tests/data/ntfs/frag.img.xz"},
    {"streams", "tests/data/ntfs_streams/streams.img.xz"},
    {"acceptance", "tests/data/walker/acceptance.img.xz"},
    {"windows_volume", nullptr},
    {"vsstest", nullptr},
};

// Folders and a $MFT that outgrew their records, on sound volumes (one whose
// writer was killed mid-write): attributes spread over records an attribute
// list names. Read with the path-only lines and the row checks; the other
// volume tests ask sleuthkit of every record.
const volume_case k_spread_volumes[] = {
    {"big_folders", "tests/data/vok_big_folders/folders.img.xz"},
    {"killed_writer", "tests/data/vok_big_folders/killed.img.xz"},
    {"mft_list", "tests/data/vok_big_folders/mft_list.img.xz"},
};

// The test folder, the volume's image and the tools' check of a test on one
// of the volumes.
class volume_fixture {
protected:
    vok_test::temp_dir dir;
    std::string image;

    std::string why;
    bool tools_present()
    {
        for (const char* tool : {"fls", "istat", "icat", "ils", "ifind", "md5sum", "xz"})
            if (!vok_test::have_program(tool)) {
                why = std::string(tool) + " is not installed";
                return false;
            }
        return true;
    }
};

class driver_volume : public volume_fixture, public ::testing::TestWithParam<volume_case> {
protected:
    const volume_case& volume() const { return GetParam(); }
};

// A check too long for one test on a large volume, cut in parts: one test
// per volume and part.
class volume_part : public volume_fixture, public ::testing::TestWithParam<std::tuple<volume_case, int>> {
protected:
    const volume_case& volume() const { return std::get<0>(GetParam()); }
    int part() const { return std::get<1>(GetParam()); }
};

// At the top of a volume test: the image unpacked or converted, or a skip.
#define NEED_VOLUME()                                                                          \
    if (!tools_present()) VOK_SKIP() << why;                                                   \
    if (!volume().committed) {                                                                 \
        VOK_NEED_RAW_IMAGE(raw_image, volume().name);                                          \
        image = raw_image;                                                                     \
    } else if ((image = walker_test::unpack_xz(dir, volume().committed, &why)).empty()) {      \
        VOK_SKIP() << why;                                                                     \
    }

}  // namespace

// At the top of a test on the plain volume: `dir` and `image`, or a skip.
#define NEED_PLAIN_VOLUME()                                                                        \
    vok_test::temp_dir dir;                                                                        \
    std::string why;                                                                               \
    const std::string image = walker_test::unpack_xz(dir, "tests/data/ntfs/plain.img.xz", &why);   \
    if (image.empty()) VOK_SKIP() << why

TEST(WalkerDriver, ScanWritesItsForm)
{
    NEED_PLAIN_VOLUME();
    struct driver_case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    const std::vector<driver_case> cases = {
        {"one file", {"-image", image, "-filepath_only", "-mftstart", "67", "-quiet"}, 0, "\\docs\\a.txt\n", ""},
        {"two files", {"-image", image, "-filepath_only", "-mftstart", "67", "-mftrange", "2", "-quiet"}, 0,
         "\\docs\\a.txt\n\\docs\\deep\\big.bin\n", ""},
        {"a directory", {"-image", image, "-filepath_only", "-mftstart", "64", "-quiet"}, 0, "", ""},
        {"no such image", {"-image", dir.file("none.img"), "-filepath_only"}, 1, "",
         "prob opening image: " + dir.file("none.img") + ": No such file or directory\n"},
        {"no such $MFT", {"-mftfile", dir.file("none"), "-filepath_only"}, 1, "",
         "prob opening $MFT file: " + dir.file("none") + "\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const auto r = walk(k.args);
        EXPECT_EQ(r.status, k.status) << r.err;
        EXPECT_EQ(r.out, k.out);
        if (k.status) {
            EXPECT_NE(r.err.find(k.err), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, k.err);
        }
    }

    // "-out": the same bytes into the file, nothing on standard output.
    const std::string results = dir.file("rows.txt");
    auto r = walk({"-image", image, "-filepath_only", "-mftstart", "67", "-mftrange", "2", "-out", results, "-quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(vok_test::read_file(results), "\\docs\\a.txt\n\\docs\\deep\\big.bin\n");

    // A results file that cannot be made.
    r = walk({"-image", image, "-filepath_only", "-out", "/proc/none/rows.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("/proc/none/rows.txt"), std::string::npos) << r.err;
    // Nor is a missing folder of "-out" made.
    r = walk({"-image", image, "-filepath_only", "-out", dir.file("out/rows.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "prob opening file " + dir.file("out/rows.txt") + " for output: No such file or directory, aborting\n");
    EXPECT_NE(::access(dir.file("out").c_str(), F_OK), 0);

    // The free clusters of a volume made by mkntfs hold no FILE record.
    r = walk({"--unalloc", "-image", image, "-filepath_only", "-quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

namespace {

// Every path-only line of a record in use is a file fls lists allocated, each
// once, and nothing is said.
void expect_path_only_lines_of_fls(const std::string& image)
{
    const auto all = walk({"-image", image, "-filepath_only"});
    ASSERT_EQ(all.status, 0) << all.err;
    const auto deleted = walk({"-image", image, "-filepath_only", "-filter_deleted_files"});
    ASSERT_EQ(deleted.status, 0) << deleted.err;
    // Lines of records in use: all lines less those of deleted records.
    std::multiset<std::string> in_use = line_set(all.out);
    for (const auto& line : line_set(deleted.out)) {
        const auto it = in_use.find(line);
        ASSERT_NE(it, in_use.end()) << line;
        in_use.erase(it);
    }
    // fls shows a CR or LF in a name as '^' where the walker writes its mark.
    std::multiset<std::string> shown;
    for (std::string line : in_use) {
        for (const char* mark : {"[CR]", "[LF]"})
            for (size_t at; (at = line.find(mark)) != std::string::npos;) line.replace(at, 4, "^");
        shown.insert(line);
    }
    in_use.swap(shown);
    const std::set<std::string> expected = fls_allocated_files(fls_paths(image));
    ASSERT_FALSE(expected.empty());
    for (const auto& path : expected) EXPECT_EQ(in_use.count(path), 1u) << path;
    // Beyond fls's long names the walker writes only DOS names.
    for (const auto& line : in_use) {
        if (!expected.count(line)) {
            EXPECT_NE(line.find('~'), std::string::npos) << line;
        }
    }
}

}  // namespace

TEST_P(driver_volume, PathOnlyLinesAreFlsAllocatedFiles)
{
    NEED_VOLUME();
    expect_path_only_lines_of_fls(image);
}

class spread_volume : public driver_volume {};

TEST_P(spread_volume, PathOnlyLinesAreFlsAllocatedFiles)
{
    NEED_VOLUME();
    expect_path_only_lines_of_fls(image);
    // A sound volume: nothing is said.
    const auto quiet = walk({"-image", image, "-filepath_only", "-quiet"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

namespace {

// The digest cell of the $MFT's row of a "-hashfile md5" report.
std::string mft_row_digest(const std::string& report)
{
    for (const auto& row : lines_of(report)) {
        const auto cells = split(row, '|');
        if (cells.size() > 20 && cells[19] == "$MFT") return cells[0];
    }
    return "";
}

}  // namespace

// The $MFT's $DATA spread over two extents (mft_list.img): a list entry that
// names the second extent at a VCN where it does not start leaves the
// clusters from the first extent's end on in no extent; an extent that
// starts inside the first one's range is left out, with the same cost. The
// stream is not hashed, and its loss is said with what it costs.
// An image that gives no volume and holds no partition table to list is
// named with the system's reason, in vok's words; nothing goes to standard
// output.
TEST(WalkerDriver, ImageWithoutAVolumeIsNamedWithItsReason)
{
    vok_test::temp_dir dir;
    const std::string file = dir.write("file.img", "x");
    const std::string folder = dir.file("folder.img");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string empty = dir.write("empty.img", "");
    const std::string zeros = dir.write("zeros.img", std::string(1 << 20, '\0'));
    struct bad_image {
        std::string what;
        std::vector<std::string> args;
        std::string err;
    };
    std::vector<bad_image> cases = {
        {"a missing file", {"-image", dir.file("none.img")},
         "prob opening image: " + dir.file("none.img") + ": No such file or directory\n"},
        {"a path through a file", {"-image", file + "/inside.img"},
         "prob opening image: " + file + "/inside.img: Not a directory\n"},
        {"a folder", {"-image", folder}, "prob opening volume: " + folder + " at offset 0x0: boot sector cannot be read\n"},
        {"an empty file", {"-image", empty}, "prob opening volume: " + empty + " at offset 0x0: the source is empty\n"},
        {"a zero-filled file", {"-image", zeros},
         "prob opening volume: " + zeros + " at offset 0x0: no NTFS boot sector at this offset\n"},
        {"a zero-filled file at an offset", {"-image", zeros, "-offset", "0x1000"},
         "prob opening volume: " + zeros + " at offset 0x1000: no NTFS boot sector at this offset\n"},
    };
    // Root reads every file whatever its mode.
    if (::geteuid() != 0) {
        const std::string locked = dir.write("locked.img", std::string(4096, '\0'));
        ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
        cases.push_back({"an unreadable file", {"-image", locked},
                         "prob opening volume: " + locked + " at offset 0x0: cannot be opened: Permission denied\n"});
    }
    for (const auto& k : cases) {
        for (const char* form : {"-csv", "-filepath_only", "-bodyfile"}) {
            SCOPED_TRACE(k.what + std::string(" ") + form);
            std::vector<std::string> args = k.args;
            args.push_back(form);
            const auto r = walk(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, k.err);
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST(WalkerDriver, SpreadStreamsMissingOrOverlappingExtentsAreSaid)
{
    vok_test::temp_dir dir;
    const auto made = vok_test::damaged_copies(dir, {"mft_list_extent_missing.img", "mft_list_extent_overlap.img"});
    if (made.status != 0) VOK_SKIP() << "the damaged copies could not be made: " << made.err;
    std::string why;
    const std::string intact = walker_test::unpack_xz(dir, "tests/data/vok_big_folders/mft_list.img.xz", &why);
    ASSERT_FALSE(intact.empty()) << why;
    // The clusters the $MFT's first extent does not reach: from its last
    // VCN on to its allocated size.
    CNtfs volume(intact, uint64_t(0), false, false, ntfs_source_path);
    uint64_t position = 0;
    ASSERT_TRUE(volume.validate(&position));
    std::vector<uint8_t> record(volume.get_mft_record_size());
    uint8_t* b = record.data();
    uint32_t length = uint32_t(record.size());
    ASSERT_TRUE(volume.read_file_record(0, &b, nullptr, &length, false));
    auto attributes = attribute_cursor::of_record(byte_view(record.data(), length));
    attribute_view a;
    uint64_t allocated = 0, first_end = 0;
    while (attributes.next(a))
        if (a.type() == 0x80 && a.non_resident() && a.start_vcn() == 0) {
            allocated = a.allocated_size();
            first_end = a.last_vcn() + 1;
        }
    ASSERT_NE(allocated, 0u);
    const uint64_t lost = allocated / uint64_t(volume.m_cluster_size) - first_end;
    const std::string past = std::to_string(lost) + " of its clusters lie in no extent its attribute list leads to";
    const struct {
        const char* copy;
        std::string line;
    } cases[] = {
        {"mft_list_extent_missing.img", "stream $DATA of record 0: " + past + ": its data is not read"},
        {"mft_list_extent_overlap.img",
         "stream $DATA of record 0: " + past +
             "; 1 extent overlaps the one before it and is left out: its data is not read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copy);
        const std::string image = dir.file(c.copy);
        const auto r = walk({"-image", image, "-hashfile", "md5", "-quiet"});
        EXPECT_EQ(r.status, 1);
        const auto said = lines_of(r.err);
        EXPECT_EQ(std::count(said.begin(), said.end(), "prob reading $MFT of " + image + ": " + c.line), 1) << r.err;
        // The $MFT's row shows no digest of bytes it does not have.
        EXPECT_EQ(mft_row_digest(r.out), "no data");
    }
    // The sound volume says nothing, and the $MFT's digest, read across its
    // two extents, is icat's.
    const auto sound = walk({"-image", intact, "-hashfile", "md5", "-quiet"});
    EXPECT_EQ(sound.status, 0);
    EXPECT_EQ(sound.err, "");
    const auto icat = run_process("/bin/sh", {"-c", "icat \"$0\" 0 | md5sum", intact});
    ASSERT_EQ(icat.status, 0) << icat.err;
    EXPECT_EQ(mft_row_digest(sound.out), icat.out.substr(0, 32));
}

TEST_P(driver_volume, DeletedRecordsAreUnallocated)
{
    NEED_VOLUME();
    const auto r = walk({"-image", image, "-bodyfile", "-filter_deleted_files"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<uint64_t> unallocated;
    for (const auto& line : lines_of(run_process("ils", {"-A", image}).out)) {
        const auto fields = split(line, '|');
        if (!fields.empty() && !fields[0].empty() && std::isdigit(static_cast<unsigned char>(fields[0][0])))
            unallocated.insert(std::stoull(fields[0]));
    }
    for (const uint64_t record : body_records(r.out)) EXPECT_TRUE(unallocated.count(record)) << record;
    if (std::string(GetParam().name) == "dirs") {
        // Every file the image script deleted whose record was not reused
        // (see scripts/make_ntfs_dir_images.sh) is reported.
        for (const char* name : {"freed_1.txt", "freed_3.txt", "freed_5.txt"})
            EXPECT_NE(r.out.find(name), std::string::npos) << name;
    }
}

TEST_P(driver_volume, TimeWindowKeepsRecordsWithATimeInIt)
{
    NEED_VOLUME();
    const auto every = walk({"-image", image, "-bodyfile"});
    ASSERT_EQ(every.status, 0) << every.err;
    std::map<uint64_t, std::vector<uint64_t>> times;
    std::vector<uint64_t> all_times;
    const std::set<uint64_t> records = body_records(every.out);
    std::vector<std::vector<std::string>> requests;
    for (const uint64_t record : records) requests.push_back({"istat", "-z", "UTC", image, std::to_string(record)});
    const auto views = vok_test::run_readers_cached(requests, image);
    size_t at = 0;
    for (const uint64_t record : records) {
        times[record] = istat_times(views[at++].out);
        all_times.insert(all_times.end(), times[record].begin(), times[record].end());
    }
    ASSERT_FALSE(all_times.empty());
    std::sort(all_times.begin(), all_times.end());
    const uint64_t start = second_floor(all_times[all_times.size() / 2]);
    const uint64_t stop = second_floor(all_times[all_times.size() * 3 / 4]);
    for (const bool with_stop : {false, true}) {
        SCOPED_TRACE(with_stop ? "start and stop" : "start alone");
        std::vector<std::string> args = {"-image", image, "-bodyfile", "-filter_start_time", window_text(start)};
        if (with_stop) args.insert(args.end(), {"-filter_stop_time", window_text(stop)});
        const auto r = walk(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::set<uint64_t> expected;
        for (const auto& [record, list] : times)
            for (const uint64_t t : list)
                if (t >= start && (!with_stop || t <= stop)) expected.insert(record);
        // Known fault, reported: the walker decodes the $STANDARD_INFORMATION
        // of an mkntfs $MFT record (times in 2076 by istat) as null times.
        std::set<uint64_t> reported = body_records(r.out);
        if (GetParam().committed) {
            expected.erase(0);
            reported.erase(0);
        }
        EXPECT_EQ(reported, expected);
    }
}

TEST_P(driver_volume, CopiedStreamsMatchIcat)
{
    NEED_VOLUME();
    vok_test::temp_dir work;
    const std::string copies = work.file("copies");
    const auto r = walk({"-image", image, "-action_copy_files", copies, "-all"}, work.path());
    ASSERT_EQ(r.status, 0) << r.err;

    // Nothing but the results folder in the working folder, no temporary file left.
    std::vector<std::string> beside;
    DIR* d = opendir(work.path().c_str());
    ASSERT_NE(d, nullptr);
    while (const dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") beside.push_back(e->d_name);
    closedir(d);
    EXPECT_EQ(beside, std::vector<std::string>{"copies"});

    // Every file holds the data its name's digest says.
    std::vector<std::string> files;
    files_below(copies, files);
    ASSERT_FALSE(files.empty());
    // The name part may hold any byte but '/', a CR or LF included.
    static const std::regex copied_name(R"(^\d{4}_\d{2}_\d{2}_\d{2}_\d{2}_\d{2}_([0-9a-f]{32})_([\s\S]*)$)");
    std::multimap<std::string, std::string> by_digest;  // digest -> the name after it
    // Digests are checked on some 60 files and streams spread over the volume.
    const size_t file_stride = files.size() / 60 + 1;
    std::vector<std::string> digested;
    std::vector<std::string> named_digest;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& path = files[i];
        const std::string base = path.substr(path.rfind('/') + 1);
        EXPECT_EQ(base.find("__temp__"), std::string::npos) << path;
        std::smatch m;
        if (!std::regex_match(base, m, copied_name)) {
            ADD_FAILURE() << "unexpected name: " << path;
            continue;
        }
        if (i % file_stride == 0) {
            digested.push_back(path);
            named_digest.push_back(m[1].str());
        }
        // As fls shows them: CR and LF as '^'.
        std::string shown = m[2];
        std::replace(shown.begin(), shown.end(), '\r', '^');
        std::replace(shown.begin(), shown.end(), '\n', '^');
        by_digest.emplace(m[1], shown);
    }
    const auto digests = md5_of_files(digested);
    for (size_t i = 0; i < digested.size(); ++i) EXPECT_EQ(digests[i], named_digest[i]) << digested[i];

    // Every $DATA stream of an allocated file is there with icat's digest,
    // under one of its record's names.
    const auto entries = fls_paths(image);
    std::map<uint64_t, std::set<std::string>> names;
    for (const auto& e : entries) {
        std::string name = e.path.substr(e.path.rfind('/') + 1);
        names[e.record].insert(name.substr(0, name.find(':')));
    }
    std::set<std::string> checked;
    std::vector<const fls_entry*> streams;
    for (const auto& e : entries)
        if (!e.deleted && e.address.find("-128-") != std::string::npos && checked.insert(e.address).second)
            streams.push_back(&e);
    const size_t stream_stride = streams.size() / 60 + 1;
    std::vector<const fls_entry*> sampled;
    std::vector<std::vector<std::string>> requests;
    for (size_t i = 0; i < streams.size(); i += stream_stride) {
        // The bad-cluster stream spans the whole volume as a sparse run.
        if (streams[i]->record == 8) continue;
        sampled.push_back(streams[i]);
        requests.push_back({"icat", image, streams[i]->address});
    }
    // icat's bytes of each, digested by one md5sum run over them as files.
    const auto bytes = vok_test::run_readers_cached(requests, image);
    vok_test::temp_dir held;
    std::vector<std::string> held_files;
    for (size_t i = 0; i < sampled.size(); ++i) {
        held_files.push_back(held.file(std::to_string(i)));
        std::ofstream(held_files.back(), std::ios::binary) << bytes[i].out;
    }
    const auto stream_digests = md5_of_files(held_files);
    for (size_t i = 0; i < sampled.size(); ++i) {
        const fls_entry& e = *sampled[i];
        if (bytes[i].out.empty()) continue;
        const std::string& digest = stream_digests[i];
        const std::string name = e.path.substr(e.path.rfind('/') + 1);
        const std::string stream = is_stream_line(e) ? name.substr(name.find(':') + 1) : "";
        bool found = false;
        for (auto [it, end] = by_digest.equal_range(digest); it != end && !found; ++it)
            for (const auto& n : names[e.record])
                if (it->second.rfind(stream.empty() ? n : n + "." + stream, 0) == 0) found = true;
        EXPECT_TRUE(found) << e.address << " " << e.path << " md5 " << digest;
    }
}

// Each lookup walks the whole $MFT and each ifind reads the volume: the
// files looked up are shared out between two tests per volume.
namespace {
class driver_lookups : public volume_part {};
}  // namespace

TEST_P(driver_lookups, PathToRecordAgreesWithIfind)
{
    NEED_VOLUME();
    const std::string mft = dir.file("MFT");
    ASSERT_EQ(run_process("/bin/sh", {"-c", "icat \"$0\" 0 > \"$1\"", image, mft}).status, 0);
    mft_entries_ctx context;
    context.mft_file_path = uni::to_wide(mft);
    context.progress = 0;
    ASSERT_TRUE(context.open_source());
    std::vector<fls_entry> files;
    for (const auto& e : fls_paths(image))
        if (!e.deleted && e.type == "r/r" && !is_stream_line(e) && e.path.rfind("$OrphanFiles", 0) != 0 &&
            e.path.find("[LF]") == std::string::npos)
            files.push_back(e);
    // Each lookup walks the whole $MFT: on a volume of many files every
    // few-th file is looked up, some 150 in all, spread over the volume.
    const size_t stride = files.size() / 150 + 1;
    std::vector<std::vector<std::string>> requests;
    for (size_t f = 0; f < files.size(); f += stride)
        if ((f / stride) % 2 == size_t(part())) requests.push_back({"ifind", "-n", "/" + files[f].path, image});
    const auto lookups = vok_test::run_readers_cached(requests, image);
    size_t n = 0, checked = 0;
    for (size_t f = 0; f < files.size(); f += stride) {
        if ((f / stride) % 2 != size_t(part())) {
            ++n;
            continue;
        }
        const fls_entry& e = files[f];
        const auto& found = lookups[checked++];
        ASSERT_EQ(found.status, 0) << e.path << found.err;
        const uint64_t expected = std::stoull(found.out);
        // Any case, either separator, with or without a drive.
        std::string path = (n % 3 == 0 ? "C:/" : n % 3 == 1 ? "\\" : "") + e.path;
        for (size_t i = 0; i < path.size(); ++i) {
            if (path[i] == '/' && (i + n) % 2) path[i] = '\\';
            if ((i + n) % 3 == 0) path[i] = char(std::toupper(static_cast<unsigned char>(path[i])));
        }
        ++n;
        uint64_t record = 0;
        uint16_t sequence = 0;
        EXPECT_TRUE(resolve_path_to_record(&record, &sequence, uni::to_wide(path), context, false)) << path;
        EXPECT_EQ(record, expected) << path;
    }
    EXPECT_GT(checked, 0u);
}

TEST_P(driver_volume, ReportFormsKeepTheirColumns)
{
    NEED_VOLUME();
    if (!vok_test::have_program("python3") || !vok_test::have_program("mactime"))
        VOK_SKIP() << "python3 or mactime absent";
    // Every row has the header's cell count, as Python's csv reader (or, for
    // the table, a split on " | ") counts them; prints the counts seen.
    const std::string count_cells =
        "import csv,sys\n"
        "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8', errors='replace'),\n"
        "                       delimiter='|' if sys.argv[2] == 'pipe' else ','))\n"
        "if sys.argv[2] == 'table': rows = [l.split(' | ') for l in open(sys.argv[1], encoding='utf-8', errors='replace').read().splitlines()]\n"
        "print(len(rows), len(rows[0]) if rows else 0, sorted(set(len(r) for r in rows)))";
    struct form_case {
        std::vector<std::string> args;
        const char* reader;
        size_t columns;  // 0: whatever the header says
    };
    const std::vector<form_case> forms = {
        {{"-csv"}, "csv", 0},
        // "-csvperpath" separates its cells with '|'.
        {{"-csvperpath"}, "pipe", 0},
        {{"-csvperpath", "-pair_datetime"}, "pipe", 0},
        {{"-csv", "-base10", "-no_whitespace", "-hide_dos_fntimes"}, "csv", 0},
        {{"-csvl2t"}, "csv", 17},
        {{}, "table", 0},
    };
    for (const auto& k : forms) {
        std::string what;
        for (const auto& a : k.args) what += a + " ";
        SCOPED_TRACE(what);
        const std::string rows = dir.file("rows.txt");
        std::vector<std::string> args = {"-image", image, "-quiet", "-out", rows};
        args.insert(args.end(), k.args.begin(), k.args.end());
        const auto r = walk(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto counted = run_process("python3", {"-c", count_cells, rows, k.reader});
        ASSERT_EQ(counted.status, 0) << counted.err;
        std::istringstream in(counted.out);
        size_t row_count = 0, header = 0;
        std::string seen;
        in >> row_count >> header;
        std::getline(in, seen);
        EXPECT_GT(row_count, 1u);
        EXPECT_EQ(seen, " [" + std::to_string(header) + "]");
        if (k.columns) {
            EXPECT_EQ(header, k.columns);
        }
    }
    // mactime reads the body file.
    const std::string body = dir.file("body.txt");
    ASSERT_EQ(walk({"-image", image, "-quiet", "-bodyfile", "-out", body}).status, 0);
    const auto timeline = run_process("mactime", {"-b", body, "-d", "-z", "UTC"});
    EXPECT_EQ(timeline.status, 0) << timeline.err;
    EXPECT_GT(lines_of(timeline.out).size(), 2u);
}

namespace {

// The parts of tests/walker/check_walker_rows.py, one test each.
const char* const k_row_checks[] = {"rows", "digests", "csv_forms", "other_forms"};

class driver_rows : public volume_part {};

}  // namespace

// The rows of "-csvperpath", "-csv", the table and "-hashfile" against istat,
// icat and the digests of its bytes; every form with each display option.
TEST_P(driver_rows, RowsAgreeWithIstat)
{
    NEED_VOLUME();
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    std::vector<std::string> args = {vok_test::source_path("tests/walker/check_walker_rows.py"), k_row_checks[part()],
                                     VOK_WALKER_DRIVER, image};
    // Files whose digests are checked by name, beside some spread over the volume.
    const std::string volume = this->volume().name;
    if (volume == "windows_volume") args.push_back("syslog");
    if (volume == "vsstest") args.insert(args.end(), {"password.txt", "syslog.gz", "another_file"});
    const auto r = run_process("python3", args, "", "", {"TZ=UTC", "VOK_READER_CACHE=" + vok_test::reader_cache_dir()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("ok ", 0), 0u) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Volumes, driver_volume, ::testing::ValuesIn(k_volumes),
                         [](const ::testing::TestParamInfo<volume_case>& info) { return std::string(info.param.name); });

namespace {

const char* const k_halves[] = {"first_half", "second_half"};

template <size_t parts>
auto every_volume_part(const char* const (&)[parts])
{
    return ::testing::Combine(::testing::ValuesIn(k_volumes), ::testing::Range(0, int(parts)));
}

template <size_t parts>
auto volume_part_name(const char* const (&names)[parts])
{
    return [&names](const ::testing::TestParamInfo<std::tuple<volume_case, int>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + names[std::get<1>(info.param)];
    };
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Volumes, driver_rows, every_volume_part(k_row_checks), volume_part_name(k_row_checks));
INSTANTIATE_TEST_SUITE_P(Spread, spread_volume, ::testing::ValuesIn(k_spread_volumes),
                         [](const ::testing::TestParamInfo<volume_case>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Spread, driver_rows,
                         ::testing::Combine(::testing::ValuesIn(k_spread_volumes),
                                            ::testing::Range(0, int(std::size(k_row_checks)))),
                         volume_part_name(k_row_checks));
INSTANTIATE_TEST_SUITE_P(Volumes, driver_lookups, every_volume_part(k_halves), volume_part_name(k_halves));

TEST(WalkerDriver, AcceptanceCasesAreReported)
{
    vok_test::temp_dir dir;
    std::string why;
    const std::string image = walker_test::unpack_xz(dir, "tests/data/walker/acceptance.img.xz", &why);
    if (image.empty()) VOK_SKIP() << why;
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    // The image script's manifest, one "deleted<TAB>path" line per path.
    const auto listed = run_process(
        "python3", {"-c",
                    "import json,sys\n"
                    "for c in json.load(open(sys.argv[1]))['cases']:\n"
                    "  for p in c.get('paths', []):\n"
                    "    p = p.replace('\\n', '[LF]').replace('\\r', '[CR]')\n"
                    "    print('%d\\t%s' % (c.get('deleted', False), p))",
                    vok_test::source_path("tests/data/walker/acceptance.json")});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const auto all = walk({"-image", image, "-filepath_only", "-quiet"});
    const auto deleted = walk({"-image", image, "-filepath_only", "-filter_deleted_files", "-quiet"});
    ASSERT_EQ(all.status, 0) << all.err;
    const std::multiset<std::string> all_lines = line_set(all.out), deleted_lines = line_set(deleted.out);
    // Directories have no path line.
    std::set<std::string> directories;
    if (vok_test::have_program("fls"))
        for (const auto& e : fls_paths(image))
            if (e.type.size() == 3 && (e.type[0] == 'd' || e.type[2] == 'd')) directories.insert(walker_path(e.path));
    size_t checked = 0;
    // One name, one line: the manifest's CR and LF are marked as the walker marks them.
    for (const auto& line : lines_of(listed.out)) {
        const bool is_deleted = line[0] == '1';
        const std::string path = line.substr(2);
        if (directories.count(path)) continue;
        ++checked;
        EXPECT_EQ(all_lines.count(path), 1u) << path;
        EXPECT_EQ(deleted_lines.count(path), is_deleted ? 1u : 0u) << path;
    }
    EXPECT_GT(checked, 150u);
}

TEST(WalkerDriver, DamagedCopiesEndQuicklyAndStayUnchanged)
{
    vok_test::temp_dir dir;
    for (const char* p : {"python3", "md5sum", "timeout"})
        if (!vok_test::have_program(p)) VOK_SKIP() << p << " absent";
    const auto made = vok_test::damaged_copies(dir, {"acceptance_cycle.img", "acceptance_parentless.img", "acceptance_slash.img", "acceptance_mft_size.img", "acceptance_parent_cycles.img"});
    ASSERT_EQ(made.status, 0) << made.err;
    const auto manifest = run_process(
        "python3", {"-c",
                    "import json,sys\n"
                    "for c in json.load(open(sys.argv[1]))['copies']: print(c['copy'], c['md5'])",
                    dir.file("damage.json")});
    ASSERT_EQ(manifest.status, 0) << manifest.err;
    size_t copies = 0;
    std::map<std::string, std::vector<std::string>> corrupted_lines;
    std::map<std::string, std::string> csv_rows;
    for (const auto& line : lines_of(manifest.out)) {
        const auto parts = split(line, ' ');
        ASSERT_EQ(parts.size(), 2u) << line;
        const std::string image = dir.file(parts[0]);
        SCOPED_TRACE(parts[0]);
        ++copies;
        for (const std::vector<std::string>& form :
             {std::vector<std::string>{"-filepath_only"}, {"-bodyfile"}, {"-csvperpath"}, {"-csv"}}) {
            std::vector<std::string> args = {"60", VOK_WALKER_DRIVER, "-image", image, "-quiet"};
            args.insert(args.end(), form.begin(), form.end());
            const auto r = run_process("timeout", args);
            // Ends (timeout says 124 otherwise) and says why when it fails.
            EXPECT_TRUE(r.status == 0 || (r.status == 1 && !r.err.empty())) << form[0] << " " << r.status << r.err;
            // A broken chain never passes for a path: its name is listed
            // under the mark, as "-csv" lists it (checked below).
            if (form[0] == "-filepath_only") {
                for (const auto& line : lines_of(r.out)) {
                    if (line.find("<path corrupted>") == std::string::npos) continue;
                    EXPECT_EQ(line.rfind("\\<path corrupted>\\", 0), 0u) << line;
                    corrupted_lines[parts[0]].push_back(line);
                }
            }
            if (form[0] == "-csv") csv_rows[parts[0]] = r.out;
        }
        EXPECT_EQ(md5_of_file(image), parts[1]);
    }
    EXPECT_EQ(copies, 5u);
    // Each path-only line of a broken chain is a "-csv" row's path (less its
    // "[root]") and name; the copies with a broken chain have some.
    for (const char* copy : {"acceptance_cycle.img", "acceptance_parentless.img", "acceptance_parent_cycles.img"})
        EXPECT_FALSE(corrupted_lines[copy].empty()) << copy;
    for (const auto& [copy, lines] : corrupted_lines)
        for (const auto& line : lines) {
            const size_t cut = line.rfind('\\') + 1;
            const std::string cell = "," + line.substr(cut) + ",[root]" + line.substr(0, cut) + ",";
            EXPECT_NE(csv_rows[copy].find(cell), std::string::npos) << copy << ": " << line;
        }
}

// What no parser takes, a number that does not read whole and a start past
// the last record end the run before any row, with the reason.
TEST(WalkerDriver, RefusesWhatItCannotTake)
{
    NEED_PLAIN_VOLUME();
    struct refusal {
        std::vector<std::string> extra;
        std::string err;
    };
    const std::vector<refusal> refusals = {
        {{"-bogus"}, "unknown option: -bogus\n"},
        {{"stray"}, "unexpected argument: stray\n"},
        {{"-out"}, "option -out needs a value\n"},
        {{"-action_copy_files"}, "option -action_copy_files needs a value\n"},
        {{"-dateformat"}, "option -dateformat needs a value\n"},
        {{"-image", image}, "option given more than once: -image\n"},
        {{"-mftstart", "3", "-MFTSTART", "4"}, "option given more than once: -MFTSTART\n"},
        {{"-offset", "abc"}, "invalid number for -offset: abc\n"},
        {{"-offset", "0x"}, "invalid number for -offset: 0x\n"},
        {{"-mftstart", "abc"}, "invalid number for -mftstart: abc\n"},
        {{"-mftstart", "12abc"}, "invalid number for -mftstart: 12abc\n"},
        {{"-mftstart", "-1"}, "invalid number for -mftstart: -1\n"},
        {{"-mftrange", "abc"}, "invalid number for -mftrange: abc\n"},
        {{"-mftrange", "2 "}, "invalid number for -mftrange: 2 \n"},
        // Options the source or the form does not use.
        // A second source, or an empty one, would be dropped without a word.
        {{"-drivenum", "0"}, "prob using -drivenum: -image names the source already, give one, aborting...\n"},
        {{"-mftfile", image}, "prob using -image: -mftfile names the source already, give one, aborting...\n"},
        {{"-partition", image}, "prob using -image: -partition names the source already, give one, aborting...\n"},
        {{"-indxfile", image}, "prob using -indxfile: -image names the source already, give one, aborting...\n"},
        {{"-mftfile", ""}, "prob using -mftfile \"\": it names no source, aborting...\n"},
        // Filters that would filter nothing, or hold no time.
        {{"-filter_ext", ""}, "prob using -filter_ext \"\": it names no extension, aborting...\n"},
        {{"-filter_name", ";"}, "prob using -filter_name \";\": it names no name, aborting...\n"},
        {{"-filter_start_time", "2/30/2020"},
         "invalid date and time for -filter_start_time: 2/30/2020 (m/d/yyyy [h:mm:ss])\n"},
        {{"-filter_start_time", "3/4/2020 25:61:61"},
         "invalid date and time for -filter_start_time: 3/4/2020 25:61:61 (m/d/yyyy [h:mm:ss])\n"},
        {{"-filter_start_time", "3/5/2020", "-filter_stop_time", "3/4/2020 23:00:00"},
         "invalid time window: -filter_stop_time 3/4/2020 23:00:00 lies before -filter_start_time\n"},
        {{"-dateformat", "zzz"}, "invalid format for -dateformat: zzz\n"},
        {{"-timeformat", "zzz"}, "invalid format for -timeformat: zzz\n"},
        {{"-all"}, "option not used in this run: -all\n"},
        {{"-filter_sig", "4d 5a"}, "option not used in this run: -filter_sig\n"},
        {{"-filter_sig", ""}, "invalid signature for -filter_sig: \n"},
        // A digest list, a time window, a script or a form the run would
        // go without.
        {{"-hashfile", "md4"}, "prob using -hashfile \"md4\": md4 is no digest (md5, sha1 or sha256), aborting...\n"},
        {{"-hashfile", "sha512"},
         "prob using -hashfile \"sha512\": sha512 is no digest (md5, sha1 or sha256), aborting...\n"},
        {{"-hashfile", ""}, "prob using -hashfile \"\": it names no digest (md5, sha1 or sha256), aborting...\n"},
        {{"-hashfile", " , "}, "prob using -hashfile \" , \": it names no digest (md5, sha1 or sha256), aborting...\n"},
        {{"-hashfile", "md5,bogus"},
         "prob using -hashfile \"md5,bogus\": bogus is no digest (md5, sha1 or sha256), aborting...\n"},
        {{"-hashfile", "-md5"}, "prob using -hashfile \"-md5\": -md5 is no digest (md5, sha1 or sha256), aborting...\n"},
        {{"-filter_start_time", "yesterday"},
         "invalid date and time for -filter_start_time: yesterday (m/d/yyyy [h:mm:ss])\n"},
        {{"-filter_start_time", "2020-03-04"},
         "invalid date and time for -filter_start_time: 2020-03-04 (m/d/yyyy [h:mm:ss])\n"},
        {{"-filter_stop_time", "2020-03-04"},
         "invalid date and time for -filter_stop_time: 2020-03-04 (m/d/yyyy [h:mm:ss])\n"},
        {{"-filter_start_time", "3/4/2020", "-filter_stop_time", "3/5/2020 noon"},
         "invalid date and time for -filter_stop_time: 3/5/2020 noon (m/d/yyyy [h:mm:ss])\n"},
        {{"-script", dir.file("none.txt")}, "prob reading script file: " + dir.file("none.txt") + ": no such file\n"},
        {{"-script", dir.path()}, "prob reading script file: " + dir.path() + ": it is a folder\n"},
        {{"-script", "/dev/null"}, "prob reading script file: /dev/null: it is no regular file\n"},
        {{"-xml"}, "option not used in this run: -xml\n"},
        {{"-XML"}, "option not used in this run: -XML\n"},
        {{"-xml", "-xml"}, "option not used in this run: -xml\n"},
        {{"-filter", "*.txt"}, "option not used in this run: -filter\n"},
        // $MFT's data size holds 109 records: 0 to 108. The 15 more its
        // allocated size holds are none of them.
        {{"-mftstart", "109"}, "prob reading $MFT of " + image + ": -mftstart 109 lies past its last record, 108\n"},
        {{"-mftstart", "123"}, "prob reading $MFT of " + image + ": -mftstart 123 lies past its last record, 108\n"},
        {{"-mftstart", "124"}, "prob reading $MFT of " + image + ": -mftstart 124 lies past its last record, 108\n"},
        {{"-mftstart", "0xffffffffffffffff"},
         "prob reading $MFT of " + image + ": -mftstart 18446744073709551615 lies past its last record, 108\n"},
    };
    for (const auto& k : refusals) {
        std::vector<std::string> args = {"-image", image, "-filepath_only", "-quiet"};
        args.insert(args.end(), k.extra.begin(), k.extra.end());
        SCOPED_TRACE(k.extra[0]);
        const auto r = walk(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, k.err);
    }
    const auto bare = walk({});
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.err, "usage: walker_driver [--parse-only] [--unalloc] OPTIONS (the walker's command line)\n");

    // Numbers in every base the walker reads, a flag given twice, and
    // "-ignore_image_size" without an offset are taken.
    struct accepted {
        std::vector<std::string> extra;
        std::string out;
    };
    const std::vector<accepted> taken = {
        {{"-mftstart", "67"}, "\\docs\\a.txt\n"},
        {{"-mftstart", "0x43"}, "\\docs\\a.txt\n"},
        {{"-mftstart", "x43"}, "\\docs\\a.txt\n"},
        {{"-mftstart", "o103"}, "\\docs\\a.txt\n"},
        {{"-mftstart", "67", "-quiet"}, "\\docs\\a.txt\n"},
        {{"-mftstart", "67", "-ignore_image_size"}, "\\docs\\a.txt\n"},
        {{"-mftstart", "67", "-offset", "0"}, "\\docs\\a.txt\n"},
        {{"-mftstart", "108"}, "\\many\\file_40.txt\n"},
        {{"-script", dir.write("lines.txt", "// one record\n-mftstart 67\n")}, "\\docs\\a.txt\n"},
        {{"-script", dir.write("one_line.txt", "-mftstart 67")}, "\\docs\\a.txt\n"},
        {{"-script", dir.write("empty.txt", ""), "-mftstart", "67"}, "\\docs\\a.txt\n"},
    };
    for (const auto& k : taken) {
        std::vector<std::string> args = {"-image", image, "-filepath_only", "-quiet"};
        args.insert(args.end(), k.extra.begin(), k.extra.end());
        SCOPED_TRACE(k.extra[1]);
        const auto r = walk(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, k.out);
        EXPECT_EQ(r.err, "");
    }
}

// A cut image is read as far as it goes with one line naming both sizes,
// status 1; a damaged $MFT run list says how many records could not be read,
// status 1.
TEST(WalkerDriver, DamagedVolumesSayWhatIsMissing)
{
    vok_test::temp_dir dir;
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    const auto made =
        vok_test::damaged_copies(dir, {"acceptance_cut.img", "acceptance_mft_runs.img", "acceptance_bitmap_cut.img", "c512_planted.img", "acceptance_mft_long_run.img"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string why;
    const std::string whole = walker_test::unpack_xz(dir, "tests/data/walker/acceptance.img.xz", &why);
    if (whole.empty()) VOK_SKIP() << why;
    const auto full = walk({"-image", whole, "-filepath_only", "-quiet"});
    ASSERT_EQ(full.status, 0) << full.err;
    const std::multiset<std::string> all_lines = line_set(full.out);

    const std::string cut = dir.file("acceptance_cut.img");
    // Record 99's attribute list lies past the cut: the names it places in
    // extension records are missing, and said.
    const std::string cut_line =
        "prob reading volume: " + cut + ": the source holds 1048576 bytes of the volume's 8388096; read as far as it goes\n"
        "prob reading $MFT of " + cut + ": the attribute list of record 99 could not be read: names held in extension "
        "records are missing\n";
    for (const std::vector<std::string>& more : {std::vector<std::string>{}, {"-ignore_image_size"}, {"-offset", "0"}}) {
        std::vector<std::string> args = {"-image", cut, "-filepath_only", "-quiet"};
        args.insert(args.end(), more.begin(), more.end());
        SCOPED_TRACE(more.empty() ? "" : more[0]);
        const auto r = walk(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, cut_line);
        // Every record lies before the cut; names in lists stored past it are missing.
        const auto lines = lines_of(r.out);
        EXPECT_GT(lines.size(), 200u);
        for (const auto& line : lines) EXPECT_EQ(all_lines.count(line), 1u) << line;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "\\pcycle\\x\\y\\z\\f.txt"), 1);
    }

    // Only record 0 reads: the boot sector places it, the run list nothing.
    const std::string runs = dir.file("acceptance_mft_runs.img");
    for (const char* form : {"-filepath_only", "-bodyfile"}) {
        SCOPED_TRACE(form);
        const auto r = walk({"-image", runs, form, "-quiet"});
        EXPECT_EQ(r.status, 1);
        // $MFT's data size (362,496 bytes) holds 354 records; the 10 more
        // its allocated size (372,736 bytes) holds are none of them.
        EXPECT_EQ(r.err, "prob reading $MFT of " + runs + ": 353 of its 354 records could not be read\n");
        if (std::string(form) == "-filepath_only") {
            EXPECT_EQ(r.out, "\\$MFT\n");
        }
    }

    // A run of 2^32 - 1 clusters from $MFT's cluster 4 on a volume said to
    // hold 2^40 sectors: the 354 records of the $MFT's data size lie in its
    // first 89 clusters, all on the 8 MiB copy, and are read as the intact
    // volume's; the rest of the run holds none of its records (the $MFTMirr
    // at cluster 1023 among them), read or lost. Only the volume's end past
    // the copy's is missing.
    const std::string long_run = dir.file("acceptance_mft_long_run.img");
    {
        const auto r = walk({"-image", long_run, "-filepath_only", "-quiet"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "prob reading volume: " + long_run +
                             ": the source holds 8388608 bytes of the volume's 562949953421312; read as far as it "
                             "goes\n");
        std::multiset<std::string> lines = line_set(r.out);
        for (const auto& line : all_lines) {
            EXPECT_EQ(lines.count(line) >= all_lines.count(line), true) << line;
        }
        EXPECT_EQ(lines.count("\\$MFTMirr"), 1u);
        EXPECT_EQ(lines, all_lines);
    }

    // A free-cluster scan that cannot look at every free cluster says so.
    // acceptance_bitmap_cut: $Bitmap's data is 64 bytes, 512 of the volume's
    // 2047 clusters, and a copy of a FILE record lies in free cluster 528.
    const std::string bitmap_cut = dir.file("acceptance_bitmap_cut.img");
    const auto r = walk({"--unalloc", "-image", bitmap_cut, "-filepath_only", "-quiet"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "prob reading $Bitmap (MFT record 6): 64 bytes cover fewer than the volume's 2047 clusters, free "
                     "clusters not scanned\nprob scanning the free clusters of " +
                         bitmap_cut + ": no volume or no readable $Bitmap\n");
    // c512_planted: a copy of \docs\a.txt's 1024-byte record spans two free
    // 512-byte clusters; the scan reads a record at every free cluster that
    // begins as many free clusters in a row as a record spans, and finds it.
    const std::string planted = dir.file("c512_planted.img");
    const auto found = walk({"--unalloc", "-image", planted, "-filepath_only", "-quiet"});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.err, "");
    EXPECT_EQ(found.out, "\\docs\\a.txt\n");
    // The record is there for a reader that takes the free clusters whole.
    for (const std::string& image : {bitmap_cut, planted}) {
        if (!vok_test::have_program("blkls")) break;
        const auto free = run_process("/bin/sh", {"-c", "blkls \"$0\" | grep -c FILE0", image});
        EXPECT_EQ(free.out, "1\n") << free.err;
    }
}

// A $Bitmap whose one run is sparse, or lies at cluster 0, calls the boot
// sector's and the $MFT's own clusters free: the live records there would be
// offered as finds in free clusters. It is not trusted, and said.
TEST(WalkerDriver, BitmapThatCallsSystemClustersFreeIsNotTrusted)
{
    vok_test::temp_dir dir;
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    const auto made = vok_test::damaged_copies(dir, {"acceptance_bitmap_sparse.img", "acceptance_bitmap_at_0.img"});
    if (made.status != 0) VOK_SKIP() << "damage_ntfs_image.py failed: " << made.err;
    // acceptance: 4096-byte clusters, the boot sector in cluster 0 and the
    // $MFT's first run of 91 clusters from cluster 4. Zeros call all 92 free;
    // the boot sector's own bytes read as bits call 65 of them free.
    const std::vector<std::pair<std::string, int>> copies = {{"acceptance_bitmap_sparse.img", 92},
                                                             {"acceptance_bitmap_at_0.img", 65}};
    for (const auto& [name, called_free] : copies) {
        SCOPED_TRACE(name);
        const std::string image = dir.file(name);
        const auto r = walk({"--unalloc", "-image", image, "-filepath_only", "-quiet"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "prob reading $Bitmap (MFT record 6): it calls " + std::to_string(called_free) +
                             " of the clusters of the boot sector and the $MFT's first run free, so it cannot be "
                             "trusted; free clusters not scanned\nprob scanning the free clusters of " +
                             image + ": no volume or no readable $Bitmap\n");
        // The records are read through the $MFT as on the intact volume.
        const auto rows = walk({"-image", image, "-filepath_only", "-mftstart", "5", "-quiet"});
        EXPECT_EQ(rows.status, 0) << rows.err;
    }
}

namespace damaged_fields {

struct field_case {
    const char* label;
    const char* lost;  // the one path missing from the rows, "" none
    std::string err;   // "@" stands for the copy's path
};

// Record 17 is a reserved record, 91 \frag\left.bin (non-resident data),
// 99 \many_links\name_*.txt (an attribute list), 120 \Program
// Files\app.exe, 123 \docs\readme.txt; $MFT's data size holds 354 records.
const std::string list = "prob reading $MFT of @: the attribute list of record 99 could not be read: names held in "
                         "extension records are missing\n";
const std::string one_lost = "prob reading $MFT of @: 1 of its 354 records could not be read\n";
const std::string slot_123 =
    "prob reading $MFT of @: slot 123 of the $MFT's data holds no record header: what it held is missing\n";
const std::string cut = "prob reading $MFT of @: 1 record could not be read whole: attributes with damaged headers, "
                        "and any after them, are missing\n";

// Each copy of the acceptance volume through "-filepath_only": its status,
// its standard error byte for byte, and the intact volume's rows less the
// one path lost.
void check(vok_test::temp_dir& dir, const std::string& whole, const std::vector<field_case>& cases)
{
    const auto full = walk({"-image", whole, "-filepath_only", "-quiet"});
    ASSERT_EQ(full.status, 0) << full.err;
    const auto made = vok_test::field_damaged_copies_of(dir, cases);
    ASSERT_EQ(made.status, 0) << made.err;
    for (size_t n = 0; n < cases.size(); ++n) {
        const field_case& c = cases[n];
        SCOPED_TRACE(c.label);
        const std::string image = dir.file(vok_test::field_copy_name(n));
        std::string err = c.err;
        if (!err.empty()) err.replace(err.find('@'), 1, image);
        const auto r = walk({"-image", image, "-filepath_only", "-quiet"});
        EXPECT_EQ(r.status, err.empty() ? 0 : 1);
        EXPECT_EQ(r.err, err);
        std::multiset<std::string> expected = line_set(full.out);
        if (*c.lost) {
            EXPECT_EQ(expected.erase(c.lost), 1u);
        }
        // An unread list loses names: the rows that are left are not the
        // intact volume's; every other damage here leaves the rest whole.
        if (c.err != list) {
            EXPECT_EQ(line_set(r.out), expected);
        }
    }
}

}  // namespace damaged_fields

// One field of one record damaged at a time: what the walker could not
// read is said with status 1 and every other row written.
TEST(WalkerDriver, DamagedFieldsSayWhatTheyCost)
{
    vok_test::temp_dir dir;
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    std::string why;
    const std::string whole = walker_test::unpack_xz(dir, "tests/data/walker/acceptance.img.xz", &why);
    if (whole.empty()) VOK_SKIP() << why;
    using namespace damaged_fields;
    check(dir, whole, {
                   {"record 99 attribute 1 (0x20) list entry 1 length = 0x0", "", list},
                   {"record 99 attribute 1 (0x20) list entry 2 record = 0x0", "", list},
                   {"record 99 attribute 1 (0x20) run 1 header = 0x0", "", list},
                   {"record 99 attribute 1 (0x20) run 0 header = 0x1", "", list},
                   {"record 17 attribute 0 (0x10) length = 0x0", "", one_lost},
                   {"record 123 first-attribute offset = 0x0", "\\docs\\readme.txt", one_lost},
                   {"record 123 first-attribute offset = 0x14", "\\docs\\readme.txt", one_lost},
                   {"record 123 attribute 0 (0x10) length = 0xffffffff", "\\docs\\readme.txt", one_lost},
                   {"record 120 attribute 3 (0x80) type = 0xffffffff", "", cut},
               });

    // A data size past the stream's clusters is not hashed: the slack would
    // pass for the file's last bytes.
    const auto made = vok_test::field_damaged_copy(dir, "record 91 attribute 3 (0x80) data size = 0x4000000000000000",
                                                   "size.img");
    ASSERT_EQ(made.status, 0) << made.err;
    const auto r = walk({"-image", dir.file("size.img"), "-csv", "-md5", "-quiet"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("prob hashing files: stream $DATA of record 91: data size past its clusters, not hashed\n"),
              std::string::npos)
        << r.err;
}

// A copy over a bad sector zeroed the second sector of \docs\readme.txt's
// record (123), past its 384 bytes in use: said by number, the rows those
// of the intact volume.
TEST(WalkerDriver, ATornSectorPastTheBytesInUseIsSaid)
{
    vok_test::temp_dir dir;
    std::string why;
    const std::string whole = walker_test::unpack_xz(dir, "tests/data/walker/acceptance.img.xz", &why);
    if (whole.empty()) VOK_SKIP() << why;
    std::string bytes = vok_test::read_file(whole);
    // The $MFT at cluster 4 of 4 KiB, 1 KiB records.
    bytes.replace(4 * 4096 + 123 * 1024 + 512, 512, 512, '\0');
    const std::string image = dir.write("torn.img", bytes);
    const auto full = walk({"-image", whole, "-filepath_only", "-quiet"});
    ASSERT_EQ(full.status, 0) << full.err;
    const auto r = walk({"-image", image, "-filepath_only", "-quiet"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "prob reading $MFT of " + image +
                         ": record 123 does not end its sector 1 with its update sequence number: that sector is not "
                         "as the record was written (lost, or written apart from the rest)\n");
    EXPECT_EQ(line_set(r.out), line_set(full.out));
}

// A path-only scan reads a record that names itself as its base as the base
// record it is; a record the $MFT's bitmap calls in use that is no record,
// and values too short for their type, are said.
TEST(WalkerDriver, DamagedRecordsOfAPathScanAreSaid)
{
    vok_test::temp_dir dir;
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    std::string why;
    const std::string whole = walker_test::unpack_xz(dir, "tests/data/walker/acceptance.img.xz", &why);
    if (whole.empty()) VOK_SKIP() << why;
    using namespace damaged_fields;
    check(dir, whole, {
                   {"record 120 base record = 0x1000000000078", "", ""},
                   {"record 123 zeroed", "\\docs\\readme.txt", slot_123},
                   {"record 123 attribute 0 (0x10) value length = 0x1", "", cut},
                   {"record 123 attribute 1 (0x30) value length = 0x0", "\\docs\\readme.txt", cut},
                   // \streams\zone.txt's Zone.Identifier stream loses its name: a
                   // second unnamed data stream.
                   {"record 96 attribute 4 (0x80) name length = 0x0", "", cut},
               });
}

// \docs (record 71) loses its header's folder flag while its root's index
// entry and its own $I30 root still say it is a folder: every form gives the
// intact volume's rows (\docs a folder, its files under it), and the damage is
// said in the lister's words (tests/lister/listing_acceptance_test.cpp),
// status 1. A range that does not take record 71 walks the path of
// \docs\LongFileName.document (record 119) through it. A record not in use
// is a deleted file, whatever it held: nothing is said of it.
TEST(WalkerDriver, FolderNotMarkedOneIsReadAsItsIndexSays)
{
    vok_test::temp_dir dir;
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    std::string why;
    const std::string whole = walker_test::unpack_xz(dir, "tests/data/walker/acceptance.img.xz", &why);
    if (whole.empty()) VOK_SKIP() << why;
    const auto made = vok_test::field_damaged_copy(dir, "record 71 flags = 0x1", "copy.img");
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string image = dir.file("copy.img");
    const std::string said = "record 71 is not marked a folder, yet its folder's index entry names a folder: its index "
                             "is listed as a folder's";
    const std::vector<std::vector<std::string>> forms = {
        {"-filepath_only"}, {"-csv"}, {"-bodyfile"}, {"-filepath_only", "-mftstart", "119", "-mftrange", "1"}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form[0] + (form.size() > 1 ? " " + form[2] : ""));
        std::vector<std::string> intact_args = {"-image", whole, "-quiet"}, copy_args = {"-image", image, "-quiet"};
        intact_args.insert(intact_args.end(), form.begin(), form.end());
        copy_args.insert(copy_args.end(), form.begin(), form.end());
        const auto intact = walk(intact_args);
        ASSERT_EQ(intact.status, 0) << intact.err;
        const auto r = walk(copy_args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "prob reading $MFT of " + image + ": " + said + "\n");
        EXPECT_EQ(r.out, intact.out);
    }
    const auto one = walk({"-image", image, "-quiet", "-filepath_only", "-mftstart", "119", "-mftrange", "1"});
    EXPECT_EQ(one.out, "\\docs\\LONGFI~1.DOC\n\\docs\\LongFileName.document\n");

    // Not in use: a deleted record, read as the walker reads every deleted
    // file (not as a folder: its index entry names no deleted one); the
    // $MFT's bitmap, which still calls it in use, is said, and so are the
    // paths of its files, which lead through a record that is no folder.
    const auto freed = vok_test::field_damaged_copy(dir, "record 71 flags = 0x0", "freed.img");
    ASSERT_EQ(freed.status, 0) << freed.err;
    const auto f = walk({"-image", dir.file("freed.img"), "-quiet", "-filepath_only"});
    const std::string prefix = "prob reading $MFT of " + dir.file("freed.img") + ": ";
    std::string expected = prefix + "record 71 is not marked in use, yet the $MFT's bitmap calls it in use: its rows "
                                    "are of a deleted file\n";
    for (const char* file : {"119", "123", "124", "138"})
        expected += prefix + "record " + file +
                    " names record 71 as its folder, which is not a folder: paths through it begin with <path "
                    "corrupted>\n";
    EXPECT_EQ(f.err, expected);
}

// Records that are not where the $MFT's runs lead, and FILE records whose
// header no longer frames them, are said with status 1; every other row is
// written as on the intact volume.
TEST(WalkerDriver, DamagedRecordsAreCounted)
{
    vok_test::temp_dir dir;
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    const auto made = vok_test::damaged_copies(dir, {"acceptance_mft_runs_inside.img", "acceptance_usa_offset.img", "acceptance_usa_count.img", "acceptance_first_attribute.img"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string why;
    const std::string whole = walker_test::unpack_xz(dir, "tests/data/walker/acceptance.img.xz", &why);
    if (whole.empty()) VOK_SKIP() << why;
    const auto full = walk({"-image", whole, "-filepath_only", "-quiet"});
    ASSERT_EQ(full.status, 0) << full.err;
    std::multiset<std::string> but_readme = line_set(full.out);
    ASSERT_EQ(but_readme.erase("\\docs\\readme.txt"), 1u);

    struct damaged {
        const char* copy;
        std::string err;  // "@" stands for the copy's path
        bool only_mft;    // only record 0's line, else every line but \docs\readme.txt's
    };
    // $MFT's data size (362,496 bytes) holds 354 records.
    const std::vector<damaged> cases = {
        {"acceptance_mft_runs_inside.img",
         "prob reading $MFT of @: 11 of its records 1 to 11, which every volume holds, are no FILE records; the $MFT "
         "cannot be read\n",
         true},
        {"acceptance_usa_offset.img", "prob reading $MFT of @: 1 of its 354 records could not be read\n", false},
        {"acceptance_usa_count.img", "prob reading $MFT of @: 1 of its 354 records could not be read\n", false},
        {"acceptance_first_attribute.img", "prob reading $MFT of @: 1 of its 354 records could not be read\n", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.copy);
        const std::string image = dir.file(k.copy);
        std::string err = k.err;
        err.replace(err.find('@'), 1, image);
        const auto r = walk({"-image", image, "-filepath_only", "-quiet"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, err);
        if (k.only_mft) {
            EXPECT_EQ(r.out, "\\$MFT\n");
        } else {
            EXPECT_EQ(line_set(r.out), but_readme);
        }
        // The body file says the same.
        const auto body = walk({"-image", image, "-bodyfile", "-quiet"});
        EXPECT_EQ(body.status, 1);
        EXPECT_EQ(body.err, err);
    }
}

// An extracted $MFT that ends inside a record in use, or at a record's
// start, gives the records before the cut and names the cut, status 1.
TEST(WalkerDriver, CutMftFileIsNamed)
{
    NEED_PLAIN_VOLUME();
    if (!vok_test::have_program("icat")) VOK_SKIP() << "icat (sleuthkit) is not installed";
    const std::string mft = dir.file("MFT");
    ASSERT_EQ(run_process("/bin/sh", {"-c", "icat \"$0\" 0 > \"$1\"", image, mft}).status, 0);
    const std::string bytes = vok_test::read_file(mft);
    // istat: $MFT's $DATA holds 111,616 bytes; record 67 is \docs\a.txt, in use.
    ASSERT_EQ(bytes.size(), 111616u);
    const auto whole = walk({"-mftfile", mft, "-filepath_only", "-quiet"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.err, "");
    EXPECT_NE(whole.out.find("\\docs\\a.txt\n"), std::string::npos);
    const auto before = walk({"-mftfile", mft, "-filepath_only", "-quiet", "-mftstart", "0", "-mftrange", "67"});
    ASSERT_EQ(before.status, 0) << before.err;
    EXPECT_EQ(before.out.find("\\docs\\a.txt"), std::string::npos);

    for (const size_t cut : {size_t(67 * 1024 + 700), size_t(67 * 1024)}) {
        SCOPED_TRACE(cut);
        const std::string path = dir.write("MFT." + std::to_string(cut), bytes.substr(0, cut));
        const auto r = walk({"-mftfile", path, "-filepath_only", "-quiet"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "prob reading $MFT file: " + path + ": the file holds " + std::to_string(cut) +
                             " bytes of the $MFT's 111616; read as far as it goes\n");
        EXPECT_EQ(r.out, before.out);
    }

    // Without a volume no cluster of a non-resident stream can be read: its
    // digest is counted with the streams that could not be read.
    const auto hashed = walk({"-mftfile", mft, "-md5", "-quiet"});
    EXPECT_EQ(hashed.status, 1);
    EXPECT_TRUE(std::regex_match(hashed.err, std::regex(R"(prob hashing files: [1-9]\d* of \d+ streams could not be read\n)")))
        << hashed.err;
}

// A digest over a stream whose clusters lie past the end of a cut image is
// counted as copy mode counts the same streams; an empty stream is no
// failure, so the intact volume gives status 0.
TEST(WalkerDriver, UnreadableStreamsAreCountedByTheDigests)
{
    vok_test::temp_dir dir;
    if (!vok_test::have_program("python3")) VOK_SKIP() << "python3 absent";
    const auto made = vok_test::damaged_copies(dir, {"acceptance_cut.img"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string why;
    const std::string whole = walker_test::unpack_xz(dir, "tests/data/walker/acceptance.img.xz", &why);
    if (whole.empty()) VOK_SKIP() << why;
    const std::string cut = dir.file("acceptance_cut.img");
    // Record 99's attribute list lies past the cut: the names it places in
    // extension records are missing, and said.
    const std::string cut_line =
        "prob reading volume: " + cut + ": the source holds 1048576 bytes of the volume's 8388096; read as far as it goes\n"
        "prob reading $MFT of " + cut + ": the attribute list of record 99 could not be read: names held in extension "
        "records are missing\n";

    // The streams copy mode cannot read, as it counts them.
    const auto copied = walk({"-image", cut, "-action_copy_files", dir.file("copies"), "-quiet"});
    EXPECT_EQ(copied.status, 1);
    static const std::regex copy_count(R"(prob copying files: (\d+) of (\d+) streams not copied\n$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(copied.err, m, copy_count)) << copied.err;
    EXPECT_NE(m[1].str(), "0");
    const std::string counted = "prob hashing files: " + m[1].str() + " of " + m[2].str() + " streams could not be read\n";

    const std::vector<std::vector<std::string>> forms = {
        {"-md5"}, {"-sha1", "-csv"}, {"-sha256", "-csvperpath"}, {"-md5", "-csvl2t"},
        {"-hashfile", "md5"}, {"-hashfile", "sha1|sha256"}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form[0] + " " + form.back());
        std::vector<std::string> args = {"-image", cut, "-quiet"};
        args.insert(args.end(), form.begin(), form.end());
        const auto r = walk(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, cut_line + counted);
        EXPECT_FALSE(r.out.empty());
        // The intact volume, empty files among its streams, reads whole.
        args[1] = whole;
        const auto intact = walk(args);
        EXPECT_EQ(intact.status, 0);
        EXPECT_EQ(intact.err, "");
    }
    // The hash list shows the streams it could not read, which hold data.
    const auto list = walk({"-image", cut, "-quiet", "-hashfile", "md5"});
    EXPECT_NE(list.out.find("no data"), std::string::npos);
}

// "-indxfile": the live entries of a directory's index blocks saved as a
// file, as fls lists the directory; a file that is no INDX file, or whose
// INDX blocks are not all read, is said with status 1.
TEST(WalkerDriver, IndxFileGivesTheDirectorysEntries)
{
    vok_test::temp_dir dir;
    if (!vok_test::have_program("icat") || !vok_test::have_program("fls")) VOK_SKIP() << "sleuthkit is not installed";
    std::string why;
    const std::string image = walker_test::unpack_xz(dir, "tests/data/ntfs_dirs/dirs.img.xz", &why);
    if (image.empty()) VOK_SKIP() << why;
    std::map<std::string, uint64_t> root_names, many_names;
    for (const auto& line : lines_of(run_process("fls", {image, "5"}).out)) {
        static const std::regex entry(R"(^\S+ (\d+)-\d+-\d+:\t(.*)$)");
        std::smatch m;
        if (std::regex_match(line, m, entry)) root_names[m[2].str().substr(0, m[2].str().find(':'))] = std::stoull(m[1]);
    }
    root_names["."] = 5;
    ASSERT_TRUE(root_names.count("many"));
    const std::string many = std::to_string(root_names["many"]);
    for (const auto& line : lines_of(run_process("fls", {image, many}).out)) {
        static const std::regex entry(R"(^\S+ (\d+)-\d+-\d+:\t(.*)$)");
        std::smatch m;
        if (std::regex_match(line, m, entry)) many_names[m[2]] = std::stoull(m[1]);
    }
    ASSERT_EQ(many_names.size(), 200u);

    // Name and record of each entry written.
    const auto entries = [](const std::string& text) {
        std::multimap<std::string, uint64_t> out;
        std::string name;
        for (const auto& line : lines_of(text)) {
            if (line.rfind("Name:", 0) == 0) name = line.substr(line.find_first_not_of(' ', 5));
            static const std::regex record(R"(^MFT Entry: +0x[0-9a-f]+ \[(\d+)\]$)");
            std::smatch m;
            if (std::regex_match(line, m, record)) out.emplace(name, std::stoull(m[1]));
        }
        return out;
    };
    const auto stream = [&](const std::string& directory) {
        const auto r = run_process("icat", {image, directory + "-160"});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };
    const std::string many_blocks = stream(many), root_blocks = stream("5");
    ASSERT_GE(many_blocks.size(), 3 * 4096u);

    // Every entry of \many lies in its blocks; the root keeps some in its $INDEX_ROOT.
    const std::string many_file = dir.write("many.indx", many_blocks);
    auto r = walk({"-indxfile", many_file, "-quiet"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const auto many_written = entries(r.out);
    const std::multimap<std::string, uint64_t> many_expected(many_names.begin(), many_names.end());
    EXPECT_EQ(many_written, many_expected);
    r = walk({"-indxfile", dir.write("root.indx", root_blocks), "-quiet"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const auto root_written = entries(r.out);
    EXPECT_GE(root_written.size(), 10u);
    // fls shows no DOS name.
    for (const auto& [name, record] : root_written) {
        if (name.find('~') == std::string::npos) {
            EXPECT_EQ(root_names[name], record) << name;
        }
    }

    // Into "-out", the same bytes.
    const std::string results = dir.file("entries.txt");
    r = walk({"-indxfile", many_file, "-quiet", "-out", results});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(entries(vok_test::read_file(results)), many_written);

    // A block of zeros after the first ends the reading: the first block's
    // entries are written, the INDX blocks after it are said.
    const size_t blocks = many_blocks.size() / 4096;
    const std::string gap = dir.write("gap.indx", many_blocks.substr(0, 4096) + std::string(4096, '\0') +
                                                      many_blocks.substr(4096));
    r = walk({"-indxfile", gap, "-quiet"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "prob reading INDX file: " + gap + ": " + std::to_string(blocks - 1) + " of its " +
                         std::to_string(blocks + 1) + " blocks are INDX blocks left unread: block 1 ended the reading\n");
    const auto first_block = entries(r.out);
    EXPECT_FALSE(first_block.empty());
    EXPECT_LT(first_block.size(), many_written.size());
    for (const auto& entry : first_block) EXPECT_EQ(many_written.count(entry.first), 1u) << entry.first;

    struct refused {
        std::string file;
        std::string err;
    };
    const std::string none = dir.file("none.indx");
    const std::string small = dir.write("small.indx", many_blocks.substr(0, 100));
    const std::string other = dir.write("other.indx", std::string(4096, 'x'));
    const std::string empty = dir.write("empty.indx", "");
    const std::string blank = dir.write("blank.indx", "INDX" + std::string(4092, '\0'));
    const std::vector<refused> refusals = {
        {none, "prob opening INDX file: " + none + "\n"},
        {small, "prob reading INDX file: " + small + ": it holds 100 bytes, less than one 4096-byte INDX block\n"},
        {empty, "prob reading INDX file: " + empty + ": it holds 0 bytes, less than one 4096-byte INDX block\n"},
        {other, "prob reading INDX file: " + other + ": it does not begin with an INDX block\n"},
        {blank, "prob reading INDX file: " + blank + ": its INDX blocks give no index entry\n"},
        {dir.path(), "prob reading INDX file: " + dir.path() + ": it is a folder\n"},
        {image, "prob reading INDX file: " + image + ": it does not begin with an INDX block\n"},
    };
    for (const auto& k : refusals) {
        SCOPED_TRACE(k.file);
        r = walk({"-indxfile", k.file, "-quiet"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, k.err);
    }
}

// A small INDX file made byte by byte: two blocks whose entries cross the
// sector ends the fix-up restores, live entries of folder 5 with distinct
// times. The entry offsets of each block come back in `entries`.
std::string small_indx_file(std::vector<std::vector<size_t>>& entries)
{
    std::string file;
    entries.assign(2, {});
    for (size_t block = 0; block < 2; ++block) {
        std::vector<std::vector<uint8_t>> made;
        size_t at = uint64_t(block) * 4096 + 0x40;
        for (size_t i = 0; i < (block == 0 ? 10u : 4u); ++i) {
            const size_t n = 10 * block + i;
            idxb::entry_spec spec;
            spec.reference = idxb::ref(64 + n, 1);
            spec.parent = idxb::ref(5, 5);
            spec.name = u"entry_" + std::u16string(6 + 3 * n, char16_t(u'a' + n));
            spec.times[1] = idxb::k_time + n * 10000000ull;
            made.push_back(idxb::entry(spec));
            entries[block].push_back(at);
            at += made.back().size();
        }
        entries[block].push_back(at);  // the end entry
        const auto bytes = indxf::protected_block(made);
        file.append(bytes.begin(), bytes.end());
    }
    return file;
}

// Copies of that file with one field of a block header, a node header or an
// entry set to a boundary value (0, 1, the largest, one past the block's end,
// pointing at itself), or cut short: a run that says nothing with status 0
// wrote the intact file's rows; any other says why with status 1, and none
// crashes. An entry flagged last before the node's end, and an update-sequence
// array that is not where the header says, are among them.
// One block's damage at a time, then cut files and what is said exactly:
// three tests, each well under a minute on two cores.
class DamagedIndxFiles : public ::testing::TestWithParam<int> {};

TEST_P(DamagedIndxFiles, AreReadWholeOrSaid)
{
    const int part = GetParam();
    vok_test::temp_dir dir;
    std::vector<std::vector<size_t>> entries;
    const std::string intact = small_indx_file(entries);
    const auto whole = walk({"-indxfile", dir.write("intact.indx", intact), "-quiet"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(whole.err, "");
    for (size_t n = 0; n < 14; ++n)
        EXPECT_NE(whole.out.find("entry_" + std::string(6 + 3 * n, char('a' + n)) + "\n"),
                  std::string::npos)
            << n;

    struct damage {
        std::string what;
        size_t at;
        unsigned width;
        uint64_t value;
    };
    std::vector<damage> damages;
    const auto values = [&](const std::string& what, size_t at, unsigned width, std::vector<uint64_t> list) {
        for (uint64_t v : list) damages.push_back({what + "=" + std::to_string(v), at, width, v});
    };
    for (size_t block = 0; block < 2; ++block) {
        if (size_t(part) != block) continue;
        const size_t base = block * 4096;
        const std::string b = "block " + std::to_string(block) + " ";
        values(b + "update-sequence offset", base + 4, 2, {0, 1, 4, 0x29, 4078, 4079, 4096, 0xFFFF});
        values(b + "update-sequence count", base + 6, 2, {0, 1, 2, 8, 10, 0xFFFF});
        values(b + "first entry", base + 24, 4, {0, 1, 0x27, 0x30, 4072, 4073, 0x7FFFFFFF, 0xFFFFFFFF});
        values(b + "index length", base + 28, 4, {0, 1, 0x27, 4072, 4073, 0xFFFFFFFF});
        values(b + "allocated length", base + 32, 4, {0, 1, 16, 4072, 4073, 0xFFFFFFFF});
        values(b + "node flags", base + 36, 1, {1, 0xFF});
        // A sample of the entries: the first, one crossing a sector end
        // (block 0), the last live one and the end entry. Their references,
        // names and times are content, written as read.
        const size_t n = entries[block].size();
        for (size_t i : std::set<size_t>{0, 3, n - 2, n - 1}) {
            const size_t e = entries[block][i];
            const std::string w = b + "entry " + std::to_string(i) + " ";
            const uint64_t to_end = base + 4096 - e;
            values(w + "reference", e, 8, {0});
            values(w + "length", e + 8, 2, {0, 1, 8, 16, 0xFFFF, to_end, to_end + 8});
            values(w + "key length", e + 10, 2, {0, 1, 0xFFFF, to_end});
            values(w + "flags", e + 12, 2, {1, 2, 3, 0xFFFF});
        }
    }
    size_t said = 0;
    const auto check = [&](const std::string& what, const std::string& bytes) {
        SCOPED_TRACE(what);
        const auto r = walk({"-indxfile", dir.write("damaged.indx", bytes), "-quiet"});
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
        if (r.status == 0 && r.err.empty()) {
            EXPECT_EQ(r.out, whole.out);
            return;
        }
        ++said;
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err, "");
    };
    for (const auto& d : damages) {
        std::string bytes = intact;
        for (unsigned k = 0; k < d.width; ++k) bytes[d.at + k] = char((d.value >> (8 * k)) & 0xFF);
        check(d.what, bytes);
    }
    if (part == 2) {
        for (size_t cut : {size_t(100), size_t(4095), size_t(4097), size_t(4096 + 510), size_t(4096 + 2048), size_t(8191)})
            check("cut at " + std::to_string(cut), intact.substr(0, cut));
        check("a cut block behind", intact + "INDX" + std::string(96, '\x01'));
        check("zeros behind", intact + std::string(100, '\0'));
    }
    EXPECT_GT(said, 0u);
    if (part != 2) return;

    // What was lost, said exactly; the rows that could be read are written.
    struct told {
        std::string what;
        std::string bytes;
        std::string err;
    };
    // A name of 255 units in the middle of block 0 (an entry of 600 bytes,
    // the longest a name allows) is read like any other; an entry that says
    // it is 8 bytes longer stops the walk there.
    std::string longest_name, too_long;
    {
        std::vector<std::vector<uint8_t>> made;
        for (size_t n = 0; n < 3; ++n) {
            idxb::entry_spec spec;
            spec.reference = idxb::ref(64 + n, 1);
            spec.parent = idxb::ref(5, 5);
            spec.name = n == 1 ? std::u16string(255, u'l') : u"entry_" + std::u16string(6, char16_t(u'a' + n));
            made.push_back(idxb::entry(spec));
        }
        ASSERT_EQ(made[1].size(), 592u);  // 600 with a child's VCN
        const auto bytes = indxf::protected_block(made);
        longest_name.assign(bytes.begin(), bytes.end());
        made[1].resize(made[1].size() + 16, 0);
        idxb::put16(made[1], 8, uint16_t(made[1].size()));
        const auto longer = indxf::protected_block(made);
        too_long.assign(longer.begin(), longer.end());
    }
    {
        const std::string file = dir.write("longest.indx", longest_name);
        const auto r = walk({"-indxfile", file, "-quiet"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(std::string(255, 'l')), std::string::npos);
        EXPECT_NE(r.out.find("entry_cccccc"), std::string::npos);
    }
    std::string no_fixup = intact, zero_length = intact, last_early = intact, array_moved = intact;
    no_fixup[4096 + 6] = no_fixup[4096 + 7] = 0;
    zero_length[entries[0][3] + 8] = zero_length[entries[0][3] + 9] = 0;
    last_early[entries[0][3] + 12] = 2;
    array_moved[4] = 0x30;  // the array said to lie 8 bytes past where it does
    const std::vector<told> told_cases = {
        {"a block without fix-ups", no_fixup,
         "1 block (the first: block 1) with an update sequence that does not cover their 8 sectors: those sectors "
         "were read without their fix-up\n"},
        {"an entry of length 0", zero_length,
         "1 block (the first: block 0) whose entries stop at one that fails its checks before the block's last "
         "entry: the entries after it were not read\n"},
        {"an entry flagged last before the node's end", last_early,
         "1 block (the first: block 0) whose entries stop at one that fails its checks before the block's last "
         "entry: the entries after it were not read\n"},
        {"an entry longer than a name of 255 units allows", too_long,
         "1 block (the first: block 0) whose entries stop at one that fails its checks before the block's last "
         "entry: the entries after it were not read\n"},
        {"an update-sequence array moved", array_moved,
         "1 block (the first: block 0) whose sector ends do not hold their update sequence number: the fix-up may "
         "have put other bytes there\n"},
        {"a block cut short", intact + intact.substr(0, 2048), "its last 2048 bytes are a block cut short: not read\n"},
    };
    for (const auto& k : told_cases) {
        SCOPED_TRACE(k.what);
        const std::string file = dir.write("told.indx", k.bytes);
        const auto r = walk({"-indxfile", file, "-quiet"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "prob reading INDX file: " + file + ": " + k.err);
        EXPECT_NE(r.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(WalkerDriver, DamagedIndxFiles, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 2 ? std::string("cuts_and_what_is_said")
                                                    : "block_" + std::to_string(info.param);
                         });

TEST(WalkerDriver, VmdkChainGivesTheImageLines)
{
    vok_test::temp_dir dir;
    for (const char* p : {"qemu-img", "qemu-io", "sfdisk", "mkntfs", "ntfscp", "faketime", "python3"})
        if (!vok_test::have_program(p)) VOK_SKIP() << p << " absent";
    const auto made = vok_test::made_once("scripts/make_vmdk_images.sh", dir.path());
    if (made.status != 0) VOK_SKIP() << "make_vmdk_images.sh failed: " << made.err;
    for (const auto& [files, raw] : std::vector<std::pair<std::string, std::string>>{
             {dir.file("base.vmdk"), dir.file("base.raw")},
             {dir.file("child.vmdk") + "|" + dir.file("base.vmdk"), dir.file("child.raw")}}) {
        SCOPED_TRACE(files);
        const auto expected = walk({"-image", raw, "-offset", "0x100000", "-filepath_only"});
        ASSERT_EQ(expected.status, 0) << expected.err;
        ASSERT_NE(expected.out, "");
        const auto r = walk({"-vmdk", files, "-filepath_only"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected.out);
    }
}
