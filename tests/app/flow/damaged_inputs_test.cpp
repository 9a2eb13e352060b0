// Every mode on inputs damaged one field each (scripts/damage_vok_inputs.py):
// the exit status, the exact message, the rows, and the evidence's bytes
// before and after the run. A damaged file is said with its reason and never
// turns into a made-up row; a failure never ends with status 0.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "app/app_test_util.h"
#include "app/e2e_util.h"

using namespace e2e;

namespace {

struct damaged_inputs {
    vok_test::temp_dir tmp;
    std::string why;

    damaged_inputs() {
        if (!vok_test::have_program("python3")) {
            why = "python3 is not installed";
            return;
        }
        if (!vok_test::have_program("xz")) {
            why = "xz is not installed";
            return;
        }
        const std::string script = vok_test::source_path("scripts/damage_vok_inputs.py");
        auto r = vok_test::run_process("python3", {script, "folder", tmp.file("f")});
        if (r.status != 0) {
            why = "cannot make the folders: " + r.err;
            return;
        }
        auto x = vok_test::run_process("xz", {"-d", "-c", vok_test::source_path("tests/data/vok_volume/volume.img.xz")});
        if (x.status != 0) {
            why = "cannot unpack the volume";
            return;
        }
        volume = tmp.write("volume.img", x.out);
    }

    // The damaged copies of the volume a test reads (v/<case>.img and
    // v/<case>.mft), made for it alone: all of them are some 400 MB. An error,
    // or "" once they are there.
    std::string make_volumes(const std::vector<std::string>& cases) const {
        std::vector<std::string> args = {vok_test::source_path("scripts/damage_vok_inputs.py"), "volume", volume,
                                         tmp.file("v")};
        for (const std::string& c : cases)
            if (made.insert(c).second) args.push_back(c);
        if (args.size() == 4) return "";
        const auto r = vok_test::run_process("python3", args);
        return r.status == 0 ? "" : "cannot make the volumes: " + r.err;
    }

    std::string volume;
    mutable std::set<std::string> made;
};

const damaged_inputs& inputs() {
    static damaged_inputs made;
    return made;
}

#define NEED_INPUTS()                                  \
    const damaged_inputs& in = inputs();               \
    if (!in.why.empty()) VOK_SKIP() << in.why

#define NEED_VOLUMES(...)    \
    NEED_INPUTS();           \
    ASSERT_EQ(in.make_volumes(__VA_ARGS__), "")

// The bytes of every file below a folder (or of one file), by name: kept
// whole, since a digest through the instrumented cores cost more than the runs.
std::map<std::string, std::string> contents(const std::string& path) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    auto add = [&](const std::string& file) { out[file] = vok_test::read_file(file); };
    if (fs::is_regular_file(path)) {
        add(path);
    } else {
        for (const auto& e : fs::recursive_directory_iterator(path))
            if (e.is_regular_file()) add(e.path().string());
    }
    return out;
}

// Whether path still holds just the files of `before`, byte for byte. Read
// through one buffer, not into new copies: under the sanitizers every new
// copy of a 12 MiB image costs the allocator fresh pages.
bool same_contents(const std::string& path, const std::map<std::string, std::string>& before) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    if (fs::is_regular_file(path)) {
        files.push_back(path);
    } else {
        for (const auto& e : fs::recursive_directory_iterator(path))
            if (e.is_regular_file()) files.push_back(e.path().string());
    }
    if (files.size() != before.size()) return false;
    static std::vector<char> buffer(1 << 20);
    for (const auto& file : files) {
        const auto it = before.find(file);
        if (it == before.end()) return false;
        std::ifstream in(file, std::ios::binary);
        size_t at = 0;
        while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0) {
            const size_t n = size_t(in.gcount());
            if (n > it->second.size() - at || std::memcmp(buffer.data(), it->second.data() + at, n) != 0) return false;
            at += n;
        }
        if (at != it->second.size() || in.bad()) return false;
    }
    return true;
}

// The deleted paths of a CSV report, in order.
std::vector<std::string> deleted_paths(const std::string& out) {
    std::vector<std::string> paths;
    const std::vector<std::string> lines = lines_of(out);
    for (size_t i = 2; i < lines.size(); ++i) {
        const std::vector<std::string> f = split_fields(lines[i], ',');
        if (f.size() > 7) paths.push_back(f[7]);
    }
    return paths;
}

std::string skipped(const std::string& path, const std::string& why) {
    return "prob reading index file: " + path + ": " + why + ", skipped\n";
}

// A problem of a file whose other records are kept.
std::string said(const std::string& path, const std::string& why) {
    return "prob reading index file: " + path + ": " + why + "\n";
}

const char* const sid = "S-1-5-21-1-1001";
const char* const old_sid = "S-1-5-21-1-1002";

struct folder_case {
    std::string name;
    std::string file;     // the damaged file, below the recycle folder
    std::string why;      // its reason
    std::set<std::string> lost;  // deleted paths it no longer gives
    size_t alone = 0;            // rows of the damaged file named alone
    int status = 0;              // of every mode
    bool file_skipped = true;    // the file is skipped, rather than read with its problem said
};

std::vector<folder_case> folder_cases() {
    const std::string a = std::string(sid) + "/$IAAAAAA.txt";
    const std::string c = std::string(sid) + "/$ICCCCCC.exe";
    const std::string info2 = std::string(old_sid) + "/INFO2";
    const std::set<std::string> a_lost = {"C:\\Users\\a\\a.txt"};
    const std::set<std::string> info2_lost = {"C:\\old\\d.txt", "C:\\old\\e.txt"};
    return {
        // An index file skipped for damage leaves the report short of its
        // records: status 1 on every road.
        {"intact", "", "", {}},
        {"i2-path-length-0", a, "path length 0 is out of range", a_lost, 0, 1},
        {"i2-path-length-7fffffff", a, "path length 2147483647 is out of range", a_lost, 0, 1},
        {"i2-path-length-8001", a, "path length 32769 is out of range", a_lost, 0, 1},
        {"i2-version-3", a, "unknown version 3", a_lost, 0, 1},
        {"i2-time-1", a, "deletion time 1 is not plausible", a_lost, 0, 1},
        {"i2-time-9999", a, "deletion time 2650467743990000000 is not plausible", a_lost, 0, 1},
        {"i2-empty", a, "empty file", a_lost, 0, 1},
        {"i1-short", c, "version 1 file of 543 bytes is shorter than 544", {"C:\\Temp\\c.exe"}, 0, 1},
        // Drive 0 is A:, a record like any other.
        {"info2-drive-0", "", "", {}},
        // A record left out for its time leaves the report short: status 1.
        {"info2-time-0", info2, "record 1: deletion time 0 is not plausible", {"C:\\old\\d.txt"}, 1, 1},
        {"info2-record-size-0", info2, "INFO2 record size 0 is not 800", info2_lost, 0, 1},
        {"info2-record-size-ffffffff", info2, "INFO2 record size 4294967295 is not 800", info2_lost, 0, 1},
        {"info2-record-size-280", info2, "INFO2 record size 280 is not 800", info2_lost, 0, 1},
        // Cut files: nothing read as an emptied bin, a cut first record not
        // kept, a cut second record kept with the ANSI path that is whole
        // where the UTF-16 one is cut ("C:\old\e.t"); each status 1.
        {"info2-cut-in-header", info2, "INFO2 file of 19 bytes is cut inside its header", info2_lost, 0, 1},
        {"info2-cut-in-first-record", info2, "record 1 is cut after 500 of its 800 bytes", info2_lost, 0, 1},
        {"info2-cut-in-record", info2, "record 2 is cut after 300 of its 800 bytes: its path may be partial", {}, 2, 1,
         false},
    };
}

const std::vector<std::string> all_folder_paths = {"C:\\Users\\a\\a.txt", "C:\\Users\\a\\b.doc", "C:\\Temp\\c.exe",
                                                   "C:\\old\\d.txt", "C:\\old\\e.txt"};

const std::vector<std::string> folder_files = {"/$IAAAAAA.txt", "/$IBBBBBB.doc", "/$ICCCCCC.exe"};

}  // namespace

// The host roads: one damaged file is said and skipped; the other files give
// their rows; "-file" on the damaged file alone gives no row and status 1.
TEST(DamagedInputs, FolderModes) {
    NEED_INPUTS();
    for (const folder_case& c : folder_cases()) {
        const std::string drive = in.tmp.file("f/" + c.name + "/drive");
        const std::string bin = drive + "/$Recycle.Bin";
        std::vector<std::string> rest;
        for (const std::string& p : all_folder_paths)
            if (!c.lost.count(p)) rest.push_back(p);
        std::sort(rest.begin(), rest.end());
        const auto before = contents(drive);

        struct mode {
            std::vector<std::string> args;
            std::string input;      // standard input
            std::string named;      // how the mode names the damaged file
        };
        std::string list;
        for (const std::string& f : folder_files) list += bin + "/" + sid + f + "\n";
        list += bin + "/" + old_sid + "/INFO2\n";
        // As "find -print0" gives it.
        std::string nul_list = list;
        std::replace(nul_list.begin(), nul_list.end(), '\n', '\0');
        const std::vector<mode> modes = {
            {{"-enumdir", bin, "-num_subdirs", "2"}, "", bin + "/" + c.file},
            {{"-pipe"}, list, bin + "/" + c.file},
            {{"-pipe"}, nul_list, bin + "/" + c.file},
            {{"-partition", drive}, "", bin + "/" + c.file},
        };
        for (const mode& m : modes) {
            std::vector<std::string> args = m.args;
            args.insert(args.end(), {"-csv", "-quiet"});
            const auto r = vok(args, m.input);
            SCOPED_TRACE(c.name + " " + m.args[0]);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.err, c.file.empty()     ? std::string()
                             : c.file_skipped ? skipped(m.named, c.why)
                                              : said(m.named, c.why));
            std::vector<std::string> got = deleted_paths(r.out);
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, rest);
            EXPECT_TRUE(same_contents(drive, before)) << "the evidence changed";
        }
        // The damaged file alone: no row, and the run says why.
        const std::string one = bin + "/" + (c.file.empty() ? std::string(sid) + "/$IAAAAAA.txt" : c.file);
        const auto r = vok({"-file", one, "-csv", "-quiet"});
        SCOPED_TRACE(c.name + " -file");
        const size_t alone = c.file.empty() ? 1u : c.alone;
        EXPECT_EQ(r.status, alone != 0 ? c.status : 1);
        EXPECT_EQ(r.err, c.file.empty()     ? std::string()
                         : c.file_skipped ? skipped(one, c.why)
                                          : said(one, c.why));
        EXPECT_EQ(deleted_paths(r.out).size(), alone);
        EXPECT_TRUE(same_contents(drive, before)) << "the evidence changed";
    }
}

namespace {

// The two version-1 samples of 543 bytes on the made volume, skipped.
std::string short_v1(const std::string& folder = "[root]\\$Recycle.Bin\\S-1-5-21-1111-1002\\") {
    return skipped(folder + "$IC6GEAW.exe", "version 1 file of 543 bytes is shorter than 544") +
           skipped(folder + "$IYAR1YY.exe", "version 1 file of 543 bytes is shorter than 544");
}

const std::string info2_path = "[root]\\RECYCLER\\S-1-5-21-2222-500\\INFO2";

// A recycle folder ("number (name)") whose index blocks lay past a cut.
std::string index_lost(const std::string& folder) {
    return "prob reading folder record " + folder +
           ": its index could not be read whole: its items are taken from the records that name it as their folder\n";
}

// The arguments that read `image` as a volume (-image), or scan it cluster by
// cluster (-rawscan -image), for rows in CSV.
std::vector<std::string> image_road(const std::string& image, bool raw) {
    std::vector<std::string> args = {"-image", image, "-csv", "-quiet"};
    if (raw) args.insert(args.begin(), "-rawscan");
    return args;
}
const std::string bbfodn = "[root]\\$Recycle.Bin\\S-1-5-21-1111-1001\\$IBBFODN";

// but_old_payloads: the intact rows less those of payloads that no record
// names in the old layout ("<unk path - D...>"), whose folder is renamed;
// same_paths: the intact rows' paths, in another order.
enum class rows_are { intact, none, fewer, but_old_payloads, same_paths };

struct volume_run {
    std::string volume_case;
    int mode;        // 0 -image, 1 -partition -mftscan, 2 -rawscan -image, 3 -mftfile
    int status;
    std::string err;  // with "@" for the source path
    rows_are rows;
};

std::string with_source(const std::string& text, const std::string& source) {
    std::string out;
    for (char ch : text) {
        if (ch == '@')
            out += source;
        else
            out += ch;
    }
    return out;
}

std::vector<std::string> volume_args(int mode, const std::string& image, const std::string& mft) {
    switch (mode) {
    case 0: return {"-image", image};
    case 1: return {"-partition", image, "-mftscan"};
    case 2: return {"-rawscan", "-image", image};
    default: return {"-mftfile", mft};
    }
}

}  // namespace

// The volume modes on a made volume damaged one field each; two tests per
// mode, each with every other damaged volume (each compares with the intact
// volume's rows in its own mode, which both run).
class DamagedVolumeModes : public ::testing::TestWithParam<int> {
protected:
    int mode() const { return GetParam() / 2; }
    int half() const { return GetParam() % 2; }
};

TEST_P(DamagedVolumeModes, EachDamagedField) {
    NEED_INPUTS();
    // A road that reads no clusters passes over the INFO2's by design: a
    // note, no failure of the run.
    const std::string raw_info2 =
        "note: " + info2_path + ": its data lies in clusters, which a raw scan reads only by carving them into a "
        "results file (-out)\n";
    const std::string mft_info2 =
        "note: " + info2_path + ": its data lies in clusters, which an extracted $MFT does not hold\n";
    const std::string no_volume = "prob opening volume: @ at offset 0x0: ";
    const std::string no_recycle = "@: no recycle folder found\n";
    const std::string cut_half =
        "note: @: the source holds 6291456 bytes of the volume's 12582400; read as far as it goes\n";
    const std::string cut_info2 =
        "note: @: the source holds 2023424 bytes of the volume's 12582400; read as far as it goes\n";
    const std::string unread_info2 = skipped(info2_path, "its data could not be read");
    const std::string sid_69_lost = index_lost("69 (S-1-5-21-2222-500)");
    const std::string cut_tail =
        "note: @: the source holds 2031716 bytes of the volume's 12582400; read as far as it goes\n";
    const std::string info2_part = "prob reading index file: INFO2 (record 104): 12388 of its 12820 bytes could be read\n";
    const std::string info2_cut =
        "prob reading index file: " + info2_path + ": record 71 is cut after 368 of its 800 bytes: its path may be partial\n";
    const std::string bad_version = skipped(bbfodn, "unknown version 3");
    const std::string looped = "<path corrupted>\\S-1-5-21-1111-1001\\$Recycle.Bin\\S-1-5-21-1111-1002\\";
    // The record whose parent reference closes the loop is said.
    const std::string own_loop =
        "prob reading folder record 65 (S-1-5-21-1111-1001): its parent reference closes a loop of folders (record 65)\n";
    const std::string root_loop =
        "prob reading folder record 64 ($Recycle.Bin): its parent reference closes a loop of folders (record 65)\n";
    const std::string renamed_info2 = "note: [root]\\RECYCLEX\\S-1-5-21-2222-500\\INFO2: its data lies in clusters, "
                                      "which a raw scan reads only by carving them into a results file (-out)\n";
    const std::string renamed_mft_info2 = "note: [root]\\RECYCLEX\\S-1-5-21-2222-500\\INFO2: its data lies in clusters, "
                                          "which an extracted $MFT does not hold\n";
    // 2^20 clusters of 4096 bytes from cluster 4 on, 4,194,304 records of
    // 1024 bytes; the device's 12582912 bytes hold 3068 of the clusters, 12,272
    // of the records, four of which are the mirror's copies of records 0 to 3
    // (counted unread with the rest).
    std::string mirror_copies;
    for (int i = 0; i < 4; ++i)
        mirror_copies += "prob reading $MFT record " + std::to_string(6124 + i) + ": it holds the number " +
                         std::to_string(i) + ": not read\n";
    // Records 27, 28 and 104 each claim 2000 clusters: the first is read.
    const auto info2_not_read = [](int record) {
        return "prob reading index file: INFO2 (record " + std::to_string(record) +
               "): not read: its 8192000 bytes and the 8192000 of the index files read before it are more than "
               "the source's 12582912\n";
    };
    // The one copy read holds 8 MB from the INFO2's first cluster: its
    // records, then bytes of other files whose slots give no plausible
    // deletion time. The first 16 are named, the rest counted.
    std::string time_skips;
    const auto no_time = [&](const char* record, const char* time, int times) {
        for (int i = 0; i < times; ++i)
            time_skips += skipped(info2_path, std::string("record ") + record + ": deletion time " + time +
                                                  " is not plausible");
    };
    no_time("2054847098", "8825501086245354106", 7);
    no_time("0", "0", 1);
    no_time("344", "0", 1);
    no_time("18", "33214506820632694", 1);
    no_time("4294967295", "18446744073709551615", 6);
    time_skips += skipped(info2_path, "2616 more records with no plausible deletion time");
    // The run list claims clusters past the VCNs its header gives: the copy
    // read (record 27, deleted) is said as the damaged record it is.
    const std::string info2_copies =
        info2_not_read(28) + info2_not_read(104) +
        "prob reading file record 27 (INFO2): the $DATA attribute header of record 27 is damaged (its run list)\n" +
        time_skips + short_v1() + skipped(info2_path, "its data could not be read");
    const std::string copy_in_free_slot = "prob reading volume: @: record 27 is marked in use, yet the $MFT's bitmap "
                                          "calls it free: its rows are of a file in use\n";
    const std::string cut_forged = "note: @: the source holds 12582912 bytes of the volume's "
                                          "17592186040320; read as far as it goes\n";
    // A damaged $DATA header of $IBBFODN (record 75) hides its data: said
    // with the reason, never as an empty file, status 1.
    const auto data_header = [&](const char* why) {
        return skipped(bbfodn, std::string("the $DATA attribute header of record 75 is damaged (") + why + ")");
    };
    std::vector<volume_run> runs = {
        {"intact", 0, 1, short_v1(), rows_are::intact},
        {"intact", 1, 1, short_v1(), rows_are::intact},
        {"intact", 2, 1, short_v1() + raw_info2, rows_are::intact},
        {"intact", 3, 1, short_v1() + mft_info2, rows_are::intact},
        {"boot-oem-id", 0, 1, no_volume + "no NTFS boot sector at this offset\n", rows_are::none},
        {"boot-oem-id", 1, 1, no_volume + "no NTFS boot sector at this offset\n", rows_are::none},
        {"boot-oem-id", 2, 1, short_v1() + raw_info2, rows_are::intact},
        {"boot-oem-id", 3, 1, short_v1() + mft_info2, rows_are::intact},
        {"mft-record0-magic", 0, 1, no_volume + "$MFT record 0 cannot be read or is damaged\n", rows_are::none},
        {"mft-record0-magic", 1, 1, no_volume + "$MFT record 0 cannot be read or is damaged\n", rows_are::none},
        {"mft-record0-magic", 2, 1, short_v1() + raw_info2, rows_are::intact},
        // The recycle folders are found by the walk of the records.
        {"root-index-empty", 0, 1, short_v1(), rows_are::intact},
        {"root-index-empty", 1, 1, short_v1(), rows_are::intact},
        {"root-index-empty", 2, 1, short_v1() + raw_info2, rows_are::intact},
        {"root-index-empty", 3, 1, short_v1() + mft_info2, rows_are::intact},
        // A volume read whole that holds no recycle folder: an answer, the
        // same on every road.
        {"no-recycle-folder", 0, 0, no_recycle, rows_are::none},
        {"no-recycle-folder", 1, 0, no_recycle, rows_are::none},
        {"no-recycle-folder", 2, 0, no_recycle, rows_are::none},
        {"no-recycle-folder", 3, 0, no_recycle, rows_are::none},
        {"i-version-3", 0, 1, bad_version + short_v1(), rows_are::fewer},
        {"i-version-3", 1, 1, bad_version + short_v1(), rows_are::fewer},
        {"i-version-3", 2, 1, bad_version + short_v1() + raw_info2, rows_are::fewer},
        {"i-version-3", 3, 1, bad_version + short_v1() + mft_info2, rows_are::fewer},
        // Folders on a loop of parents: the record that closes it is said,
        // their paths are marked, every index file keeps its rows and every
        // payload its record.
        {"sid-own-parent", 0, 1, own_loop + short_v1(), rows_are::intact},
        {"sid-own-parent", 1, 1, own_loop + short_v1(), rows_are::intact},
        {"sid-own-parent", 2, 1, own_loop + short_v1() + raw_info2, rows_are::intact},
        {"sid-own-parent", 3, 1, own_loop + short_v1() + mft_info2, rows_are::intact},
        {"recycle-sid-loop", 0, 1, root_loop + short_v1(looped), rows_are::intact},
        {"recycle-sid-loop", 1, 1, root_loop + short_v1(looped), rows_are::intact},
        {"recycle-sid-loop", 2, 1, root_loop + short_v1(looped) + raw_info2, rows_are::intact},
        {"recycle-sid-loop", 3, 1, root_loop + short_v1(looped) + mft_info2, rows_are::intact},
        // The same loop with no recycle folder in the root folder: every
        // road takes "$Recycle.Bin" by its name, so the row of every index
        // record stays and its payloads pair with it; only the renamed
        // RECYCLER's payloads and INFO2 are lost.
        {"recycle-sid-loop-only", 0, 1, root_loop + short_v1(looped), rows_are::fewer},
        {"recycle-sid-loop-only", 1, 1, root_loop + short_v1(looped), rows_are::fewer},
        {"recycle-sid-loop-only", 2, 1, root_loop + short_v1(looped) + renamed_info2, rows_are::but_old_payloads},
        {"recycle-sid-loop-only", 3, 1, root_loop + short_v1(looped) + renamed_mft_info2, rows_are::but_old_payloads},
        {"truncated-half", 0, 1, cut_half + short_v1(), rows_are::intact},
        {"truncated-half", 1, 1, cut_half + short_v1(), rows_are::intact},
        // The raw scan says the cut as the volume's boot sector gives it.
        {"truncated-half", 2, 1, cut_half + short_v1() + raw_info2, rows_are::intact},
        // The INFO2 whose clusters are cut gives no row made of bytes that
        // were not read.
        // Both cuts lie before the index block of SID folder 69 (cluster
        // 497): that folder is said, its items taken from their records.
        {"truncated-in-info2", 0, 1, cut_info2 + sid_69_lost + short_v1() + unread_info2, rows_are::fewer},
        {"truncated-in-info2", 1, 1, cut_info2 + sid_69_lost + short_v1() + unread_info2, rows_are::fewer},
        // Cut inside the INFO2's last cluster, 368 bytes into its last
        // record: the records of the bytes read, none made of the zeros past
        // the end, and the cut said. The cut record is kept with its whole
        // ANSI path, as its UTF-16 path is cut: every row is there.
        {"truncated-in-info2-tail", 0, 1, cut_tail + sid_69_lost + info2_part + short_v1() + info2_cut, rows_are::intact},
        {"truncated-in-info2-tail", 1, 1, cut_tail + sid_69_lost + info2_part + short_v1() + info2_cut, rows_are::intact},
        // A run that asks for far more than the volume holds, the $MFT's
        // sizes unchanged: its records and index files are all read, and past
        // its data size there are no records to read or lose (the $MFTMirr
        // the run also covers among them): as the intact volume.
        {"mft-run-4gib", 0, 1, short_v1(), rows_are::intact},
        {"mft-run-4gib", 1, 1, short_v1(), rows_are::intact},
        // The copy read stands in a slot the $MFT's bitmap calls free.
        {"info2-copies", 0, 1, info2_copies + copy_in_free_slot, rows_are::intact},
        {"info2-copies", 1, 1, info2_copies + copy_in_free_slot, rows_are::intact},
        {"boot-sectors-forged", 0, 1, cut_forged + short_v1(), rows_are::intact},
        {"boot-sectors-forged", 1, 1, cut_forged + short_v1(), rows_are::intact},
    };
    for (const auto& [damage, why] : std::vector<std::pair<std::string, std::string>>{
             {"i-data-length-0", "its length"},
             {"i-data-length-8", "its length"},
             {"i-data-length-fffffff0", "its length"},
             {"i-data-value-offset-past", "its value lies past it"},
             {"i-data-value-length-past", "its value lies past it"},
             {"i-data-name-past", "its name lies past it"}}) {
        for (int mode = 0; mode < 4; ++mode)
            runs.push_back({damage, mode, 1,
                            data_header(why.c_str()) + short_v1() +
                                (mode == 2 ? raw_info2 : mode == 3 ? mft_info2 : std::string()),
                            rows_are::fewer});
    }
    // Records on the road to the index files that the walk cannot take are
    // said as the folder indexes name them, status 1. A SID folder whose
    // record is not in use is said, and read all the same: its rows stay.
    // So do the rows below a "$Recycle.Bin" whose record cannot be read: its
    // SID folders name it as their folder.
    const auto unread = [&](const char* kind, int record, const char* name, const char* why) {
        return std::string("prob reading ") + kind + " record " + std::to_string(record) + " (" + name + "): " + why + "\n";
    };
    const std::string no_file = "its record is damaged (no FILE signature)";
    const auto attribute_header = [](const char* attribute, const char* why) {
        return std::string("the ") + attribute + " attribute header of record 75 is damaged (" + why + ")";
    };
    for (int mode = 0; mode < 2; ++mode) {
        runs.push_back({"recycle-magic", mode, 1, unread("folder", 64, "$Recycle.Bin", no_file.c_str()) + short_v1(),
                        rows_are::intact});
        // The walk still reaches the SID folder's files: their rows stay.
        runs.push_back({"sid-magic", mode, 1, unread("folder", 65, "S-1-5-21-1111-1001", no_file.c_str()) + short_v1(),
                        rows_are::intact});
        runs.push_back({"i-magic", mode, 1, unread("file", 75, "$IBBFODN", no_file.c_str()) + short_v1(), rows_are::fewer});
        runs.push_back({"i-si-length-0", mode, 1,
                        unread("file", 75, "$IBBFODN", attribute_header("$STANDARD_INFORMATION", "its length").c_str()) +
                            short_v1(),
                        rows_are::fewer});
        runs.push_back({"i-file-name-length-0", mode, 1,
                        unread("file", 75, "$IBBFODN", attribute_header("$FILE_NAME", "its length").c_str()) + short_v1(),
                        rows_are::fewer});
        const std::string not_in_use = unread("folder", 65, "S-1-5-21-1111-1001", "its record is not in use");
        runs.push_back({"sid-in-use-0", mode, 1, not_in_use + short_v1(), rows_are::intact});
        // Flags no file system sets: the file is no longer the file its
        // folder's index names, and its row may be moved. A folder that
        // still holds its index, yet is not marked one, is damaged so.
        const std::string flags = "its record is damaged (its flags)";
        runs.push_back({"sid-flags-0", mode, 1, unread("folder", 65, "S-1-5-21-1111-1001", flags.c_str()) + short_v1(),
                        rows_are::intact});
        runs.push_back({"i-flags-ffff", mode, 1, unread("file", 75, "$IBBFODN", flags.c_str()) + short_v1(),
                        rows_are::same_paths});
        runs.push_back({"info2-flags-ffff", mode, 1, unread("file", 104, "INFO2", flags.c_str()) + short_v1(),
                        rows_are::same_paths});
        // Damaged attribute headers of an index file hide its data: said
        // with the reason, never as an empty file.
        runs.push_back({"i-data-form-1", mode, 1, data_header("its run list lies past it") + short_v1(), rows_are::fewer});
        runs.push_back({"i-data-type-0", mode, 1,
                        skipped(bbfodn, "the attribute header of type 0x0 of record 75 is damaged (its type)") + short_v1(),
                        rows_are::fewer});
        runs.push_back({"info2-data-type-ffffffff", mode, 1,
                        short_v1() + skipped(info2_path, "the attribute headers of record 104 are damaged (an end marker "
                                                         "before their end)"),
                        rows_are::fewer});
        // Those of a payload change the facts its row takes from it: said.
        const auto payload = [&](const char* why) {
            return unread("file", 81, "$R7R52EG.txt", (std::string("the ") + why).c_str()) + short_v1();
        };
        runs.push_back({"r-data-length-0", mode, 1, payload("$DATA attribute header of record 81 is damaged (its length)"),
                        rows_are::intact});
        runs.push_back({"r-data-value-length-0", mode, 1,
                        payload("$DATA attribute header of record 81 is damaged (its value's length)"), rows_are::intact});
        runs.push_back({"r-si-form-1", mode, 1,
                        payload("$STANDARD_INFORMATION attribute header of record 81 is damaged (its form)"),
                        rows_are::intact});
    }
    // Without a folder index the roads find these records by the names their
    // bytes still hold, each at its place in the $MFT: said with the same
    // reason the record gives there, status 1. A deleted SID folder is no damage.
    // The recycle root whose record cannot be read keeps its SID folders'
    // rows below the name its bytes still hold.
    for (int mode = 2; mode < 4; ++mode) {
        const std::string& designed = mode == 2 ? raw_info2 : mft_info2;
        runs.push_back({"recycle-magic", mode, 1, unread("folder", 64, "$Recycle.Bin", no_file.c_str()) + short_v1() + designed,
                        rows_are::intact});
        runs.push_back({"sid-magic", mode, 1,
                        unread("folder", 65, "S-1-5-21-1111-1001", no_file.c_str()) + short_v1() + designed,
                        rows_are::intact});
        runs.push_back({"i-magic", mode, 1, unread("file", 75, "$IBBFODN", no_file.c_str()) + short_v1() + designed,
                        rows_are::fewer});
        runs.push_back({"i-si-length-0", mode, 1,
                        unread("file", 75, "$IBBFODN", attribute_header("$STANDARD_INFORMATION", "its length").c_str()) +
                            short_v1() + designed,
                        rows_are::fewer});
        runs.push_back({"i-file-name-length-0", mode, 1,
                        unread("file", 75, "$IBBFODN", attribute_header("$FILE_NAME", "its length").c_str()) +
                            short_v1() + designed,
                        rows_are::fewer});
        runs.push_back({"sid-in-use-0", mode, 1, short_v1() + designed, rows_are::intact});
    }
    // A raw scan places the records it finds in the $MFT's runs: the forged
    // run reaches the mirror, whose copies stand where other records belong.
    runs.push_back({"mft-run-4gib", 2, 1, mirror_copies + short_v1() + raw_info2, rows_are::intact});
    std::vector<volume_run> mine;
    int damaged = 0;
    for (const volume_run& run : runs)
        if (run.mode == mode() && (run.volume_case == "intact" || damaged++ % 2 == half())) mine.push_back(run);
    std::vector<std::string> cases;
    for (const volume_run& run : mine) cases.push_back(run.volume_case);
    ASSERT_EQ(in.make_volumes(cases), "");
    std::map<int, std::vector<std::string>> intact_rows;
    for (const volume_run& run : mine) {
        const std::string image = in.tmp.file("v/" + run.volume_case + ".img");
        const std::string mft = in.tmp.file("v/" + run.volume_case + ".mft");
        const std::string source = run.mode == 3 ? mft : image;
        const auto before = contents(source);
        std::vector<std::string> args = volume_args(run.mode, image, mft);
        args.insert(args.end(), {"-csv", "-quiet"});
        const auto r = vok(args);
        SCOPED_TRACE(run.volume_case + " " + args[0] + " " + args[1]);
        EXPECT_EQ(r.status, run.status);
        EXPECT_EQ(r.err, with_source(run.err, source));
        EXPECT_TRUE(same_contents(source, before)) << "the evidence changed";
        if (run.volume_case == "sid-own-parent" || run.volume_case == "recycle-sid-loop" ||
            run.volume_case == "recycle-sid-loop-only") {
            EXPECT_NE(r.out.find("{<path corrupted>\\S-1-5-21-1111-1001\\$IBBFODN="), std::string::npos);
            EXPECT_EQ(r.out.find("S-1-5-21-1111-1001\\S-1-5-21-1111-1001"), std::string::npos);
            // The payloads below the loop still pair with their index files:
            // a deleted folder keeps the row of the file inside it.
            EXPECT_NE(r.out.find("\\$RMG2SSB\\inner.txt="), std::string::npos);
        }
        const std::vector<std::string> got = deleted_paths(r.out);
        if (run.volume_case == "intact") {
            intact_rows[run.mode] = got;
            // Payloads of the old layout are rows of its version on every
            // road, an extracted $MFT's too.
            size_t old_payloads = 0;
            for (const std::string& line : lines_of(r.out)) {
                if (line.find("\\RECYCLER\\S-1-5-21-2222-500\\Dc") == std::string::npos) continue;
                ++old_payloads;
                EXPECT_NE(line.find(",WinXP "), std::string::npos) << line;
            }
            EXPECT_EQ(old_payloads, 5u);
        }
        std::vector<std::string> want;
        if (run.rows == rows_are::intact) want = intact_rows[run.mode];
        if (run.rows == rows_are::but_old_payloads) {
            for (const std::string& row : intact_rows[run.mode])
                if (row.rfind("<unk path - D", 0) != 0) want.push_back(row);
            EXPECT_LT(want.size(), intact_rows[run.mode].size());
        }
        if (run.rows == rows_are::fewer) {
            // The rows of every other index file stay, and none is made of
            // bytes that were not read (an INFO2 record of zeros has number 0).
            EXPECT_LE(got.size(), intact_rows[run.mode].size());
            EXPECT_NE(got, intact_rows[run.mode]);
            EXPECT_FALSE(got.empty());
            EXPECT_EQ(r.out.find("\"rec#\":\"0x00\""), std::string::npos);
            continue;
        }
        if (run.rows == rows_are::same_paths) {
            std::vector<std::string> sorted = got;
            want = intact_rows[run.mode];
            std::sort(sorted.begin(), sorted.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(sorted, want);
            continue;
        }
        EXPECT_EQ(got, want);
        if (run.rows == rows_are::none) {
            // The banner; and the header of a report with no row where the
            // source was read (a raw scan, a volume without a bin).
            const bool read = run.mode == 2 || run.err == no_recycle;
            EXPECT_EQ(lines_of(r.out).size(), read ? 2u : 1u);
        }
    }
    EXPECT_FALSE(intact_rows[mode()].empty());
}

namespace {

std::string mode_name(const ::testing::TestParamInfo<int>& info) {
    static const char* const names[] = {"image", "partition_mftscan", "rawscan_image", "mftfile"};
    return std::string(names[info.param / 2]) + (info.param % 2 ? "_second_half" : "_first_half");
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(DamagedInputs, DamagedVolumeModes, ::testing::Range(0, 8), mode_name);

// Where no recycle folder is left, the carving passes still run into the
// results file.
TEST(DamagedInputs, CarvingRunsWithoutARecycleFolder) {
    NEED_VOLUMES({"no-recycle-folder"});
    const std::string image = in.tmp.file("v/no-recycle-folder.img");
    const auto before = contents(image);
    for (const std::string road : {"-image", "-partition"}) {
        const std::string out = in.tmp.file("carved" + road + ".csv");
        std::vector<std::string> args = {road, image};
        if (road == "-partition") args.push_back("-mftscan");
        args.insert(args.end(), {"-include_unalloc_clusters", "-csv", "-quiet", "-out", out});
        const auto r = vok(args);
        EXPECT_EQ(r.status, 0) << road;
        EXPECT_EQ(r.err, image + ": no recycle folder found\n") << road;
        EXPECT_EQ(lines_of(vok_test::read_file(out)).at(0) + "\n", banner(args)) << road;
        EXPECT_TRUE(same_contents(image, before)) << "the evidence changed" << road;
    }
}

// A raw scan into a results file of an image that ends inside the INFO2's
// last record: the carved record is kept with its whole ANSI path, the cut
// said, status 1; the rows are those of the whole image.
TEST(DamagedInputs, RawScanKeepsTheCutLastInfo2Record) {
    NEED_VOLUMES({"intact", "truncated-in-info2-tail"});
    std::map<std::string, std::vector<std::string>> rows;
    for (const std::string volume_case : {"intact", "truncated-in-info2-tail"}) {
        const std::string image = in.tmp.file("v/" + volume_case + ".img");
        const std::string out = in.tmp.file("raw-" + volume_case + ".csv");
        const auto before = contents(image);
        const auto r = vok({"-rawscan", "-image", image, "-csv", "-quiet", "-out", out});
        SCOPED_TRACE(volume_case);
        const std::string report = vok_test::read_file(out);
        rows[volume_case] = deleted_paths(report);
        EXPECT_TRUE(same_contents(image, before)) << "the evidence changed";
        if (volume_case == "intact") {
            // The two short version-1 samples are skipped: status 1.
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, short_v1());
            continue;
        }
        EXPECT_EQ(r.status, 1);
        // The cut takes the index block of SID folder 69 (cluster 497) too.
        EXPECT_EQ(r.err, "note: " + image + ": the source holds 2031716 bytes of the volume's 12582400; read as far "
                         "as it goes\n" + index_lost("69 (S-1-5-21-2222-500)") + short_v1() +
                             "prob reading index file: " + info2_path +
                             ": its data lies in clusters, which this road does not read; 12388 of its 12820 bytes "
                             "were carved, its rows are partial\n" +
                             "prob reading index file: " + info2_path +
                             ": record 71 is cut after 368 of its 800 bytes: its path may be partial\n");
        EXPECT_NE(report.find(",C:\\Documents and Settings\\Administrator\\Desktop\\Uneraser_Setup.exe,"),
                  std::string::npos);
    }
    EXPECT_FALSE(rows["intact"].empty());
    EXPECT_EQ(rows["truncated-in-info2-tail"], rows["intact"]);
}

// The free-cluster pass of a volume whose boot sector claims 2^32 - 1
// clusters, with a $Bitmap whose sizes claim their 512 MiB of bits, on a
// 12 MiB device: the device's clusters are scanned, the claim is said.
TEST(DamagedInputs, FreeClusterPassOnAForgedVolumeSize) {
    NEED_VOLUMES({"boot-sectors-forged"});
    const std::string image = in.tmp.file("v/boot-sectors-forged.img");
    const std::string out = in.tmp.file("forged-free.csv");
    const auto before = contents(image);
    const std::vector<std::string> args = {"-image", image, "-include_unalloc_clusters", "-csv", "-quiet", "-out", out};
    const auto r = vok(args);
    // The skipped version-1 samples give status 1, the forged size none.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "note: " + image +
                         ": the source holds 12582912 bytes of the volume's 17592186040320; read as far as it goes\n" +
                         "prob reading $Bitmap (MFT record 6): the boot sector's 34359738360 sectors need a $Bitmap "
                         "larger than the device's 12582912 bytes; only the device's 3072 clusters scanned\n" +
                         short_v1());
    EXPECT_EQ(lines_of(vok_test::read_file(out)).at(0) + "\n", banner(args));
    EXPECT_TRUE(same_contents(image, before)) << "the evidence changed";
}

// A volume without shadow copies is no damaged catalog: said as such, and
// the run ends as the plain run does (status 1 for the volume's two skipped
// samples, nothing more). Without a results file the passes, which would
// carve nothing, say so and show no progress.
TEST(DamagedInputs, CarvingPassesOnAVolumeWithoutShadowCopies) {
    NEED_VOLUMES({"intact"});
    const std::string image = in.tmp.file("v/intact.img");
    const std::string out = in.tmp.file("vss.csv");
    const std::vector<std::string> args = {"-image", image, "-include_vss_clusters", "-csv", "-quiet", "-out", out};
    const auto r = vok(args);
    const int plain_status = vok({"-image", image, "-csv", "-quiet"}).status;
    EXPECT_EQ(plain_status, 1);
    EXPECT_EQ(r.status, plain_status);
    EXPECT_EQ(r.err, image + ": no shadow copies on this volume\n" + short_v1());
    EXPECT_EQ(lines_of(vok_test::read_file(out)).at(0) + "\n", banner(args));

    const auto plain = vok({"-image", image, "-include_vss_clusters", "-include_unalloc_clusters", "-csv"});
    EXPECT_EQ(plain.status, plain_status);
    EXPECT_EQ(plain.err.find("prob scanning volume: " + image + ": -include_unalloc_clusters carves only into a results file (-out)\n"),
              0u);
    EXPECT_EQ(plain.err.find("analyzing"), std::string::npos) << plain.err;
    EXPECT_EQ(plain.err.find("shadow"), std::string::npos) << plain.err;
}

namespace {

// vok as a user without root's right to read any folder, so that a folder's
// permissions decide what the run may read: as root, a copy of vok as nobody.
vok_test::process_result vok_unprivileged(const std::vector<std::string>& args, const std::string& input = "") {
    if (geteuid() != 0) return vok(args, input);
    static const vok_test::reachable_copies copies({VOK_EXE});
    std::vector<std::string> a = vok_test::as_nobody();
    a.insert(a.end(), {"--", copies.of(VOK_EXE)});
    a.insert(a.end(), args.begin(), args.end());
    const std::string exe = a.front();
    a.erase(a.begin());
    vok_test::process_result r = vok_test::run_process(exe, a, input);
    r.err = vok_test::without_unseen_loop_notes(r.err);
    return r;
}

// A file with its parent folders, made readable by every user.
void put_file(const std::string& path, const std::string& data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

std::string i_v2_file(const std::string& path) {
    const app_test::bytes b = app_test::make_i_v2(path);
    return std::string(b.begin(), b.end());
}

// Folders made below `parent` one level at a time (a path over the host's
// 4096 bytes cannot be made or removed by its whole path), and removed
// again from the deepest.
class folder_chain {
public:
    folder_chain(const std::string& parent, const std::vector<std::string>& names) {
        int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY);
        for (const std::string& name : names) {
            if (fd < 0 || ::mkdirat(fd, name.c_str(), 0755) != 0) break;
            fds_.push_back(fd);
            names_.push_back(name);
            fd = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        }
        if (fd >= 0) ::close(fd);
    }
    ~folder_chain() {
        for (size_t i = names_.size(); i > 0; --i) {
            ::unlinkat(fds_[i - 1], names_[i - 1].c_str(), AT_REMOVEDIR);
            ::close(fds_[i - 1]);
        }
    }
    size_t made() const { return names_.size(); }

private:
    std::vector<int> fds_;
    std::vector<std::string> names_;
};

}  // namespace

// Hostile host trees on the folder walks ("-enumdir", "-partition" on a
// folder): every folder that cannot be read is named with its reason and the
// run ends with status 1; every row that can be read stays; no depth limit
// drops a row without a word.
TEST(DamagedInputs, HostTrees) {
    if (geteuid() == 0) { VOK_NEEDS("other-user"); }
    NEED_INPUTS();
    namespace fs = std::filesystem;
    const std::string sid_path = std::string(sid);
    const std::vector<std::string> intact = {"C:\\Users\\a\\a.txt", "C:\\Users\\a\\b.doc"};
    ::chmod(in.tmp.path().c_str(), 0755);

    struct tree_case {
        std::string name;
        std::function<std::string(const std::string& bin)> damage;  // gives the folder named, if any
        std::string why;                     // its reason, "" when nothing is said
        std::vector<std::string> rows;       // the deleted paths of every mode
    };
    std::unique_ptr<folder_chain> chain;
    std::vector<std::string> deep_files, deep_folders, deep_folders_listed;
    std::string deep_dir = "C:\\deep";
    for (int level = 0; level < 25; ++level) {
        deep_folders.push_back(deep_dir + "/");
        deep_folders_listed.push_back(deep_dir);
        deep_files.push_back(deep_dir + "/f.txt");
        deep_dir += "/l" + std::to_string(level + 1);
    }
    const std::vector<tree_case> cases = {
        {"intact", [](const std::string&) { return std::string(); }, "", intact},
        {"unreadable-subfolder",
         [&](const std::string& bin) {
             const std::string locked = bin + "/S-1-5-21-1-1003";
             put_file(locked + "/$ICCCCCC.txt", i_v2_file("C:\\Users\\c\\c.txt"));
             ::chmod(locked.c_str(), 0);
             return locked;
         },
         "Permission denied", intact},
        {"unreadable-recycle-folder",
         [&](const std::string& bin) {
             ::chmod(bin.c_str(), 0);
             return bin;
         },
         "Permission denied", {}},
        {"path-over-4096",
         [&](const std::string& bin) {
             // 200-byte names until the path passes 3850 bytes, then one of
             // 255: that folder's path (and its "/") is over 4096 bytes, and
             // is read as any other, from the folder above it.
             std::string path = bin + "/" + sid_path;
             std::vector<std::string> names;
             while (path.size() <= 3850) {
                 names.push_back(std::string(200, 'd'));
                 path += "/" + names.back();
             }
             names.push_back(std::string(255, 'e'));
             path += "/" + names.back();
             chain = std::make_unique<folder_chain>(bin + "/" + sid_path, names);
             return chain->made() == names.size() ? std::string() : std::string("the chain of folders could not be made");
         },
         "", intact},
        {"deleted-folder-25-deep",
         [&](const std::string& bin) {
             std::string folder = bin + "/" + sid_path + "/$RDEEP01";
             put_file(bin + "/" + sid_path + "/$IDEEP01", i_v2_file("C:\\deep"));
             for (int level = 0; level < 25; ++level) {
                 put_file(folder + "/f.txt", "x");
                 folder += "/l" + std::to_string(level + 1);
             }
             return std::string();
         },
         "", intact},
    };
    for (const tree_case& c : cases) {
        const std::string drive = in.tmp.file("trees/" + c.name + "/drive");
        const std::string bin = drive + "/$Recycle.Bin";
        put_file(bin + "/" + sid_path + "/$IAAAAAA.txt", i_v2_file("C:\\Users\\a\\a.txt"));
        put_file(bin + "/" + sid_path + "/$IBBBBBB.doc", i_v2_file("C:\\Users\\a\\b.doc"));
        for (const std::string& p : {in.tmp.file("trees"), in.tmp.file("trees/" + c.name), drive, bin, bin + "/" + sid_path})
            ::chmod(p.c_str(), 0755);
        const std::string named = c.damage(bin);
        const std::vector<std::vector<std::string>> modes = {{"-enumdir", bin, "-num_subdirs", "40"}, {"-partition", drive}};
        for (const std::vector<std::string>& m : modes) {
            std::vector<std::string> args = m;
            args.insert(args.end(), {"-csv", "-quiet"});
            const auto r = vok_unprivileged(args);
            SCOPED_TRACE(c.name + " " + m[0]);
            EXPECT_EQ(r.status, c.why.empty() ? 0 : 1);
            EXPECT_EQ(r.err, c.why.empty() ? std::string() : "prob reading folder: " + named + ": " + c.why + ", skipped\n");
            if (c.name == "path-over-4096") {
                EXPECT_EQ(named, std::string());
            }
            std::vector<std::string> got = deleted_paths(r.out);
            // Short paths are padded to the column's least width.
            for (std::string& g : got)
                while (!g.empty() && g.back() == ' ') g.pop_back();
            std::sort(got.begin(), got.end());
            std::vector<std::string> expect = c.rows;
            if (c.name == "deleted-folder-25-deep") {
                // Both roads file each folder: the walk as the folder it
                // lists, "-enumdir" by its name, as a list naming it would.
                expect.insert(expect.end(), deep_files.begin(), deep_files.end());
                const std::vector<std::string>& folders = m[0] == "-partition" ? deep_folders : deep_folders_listed;
                expect.insert(expect.end(), folders.begin(), folders.end());
            }
            std::sort(expect.begin(), expect.end());
            EXPECT_EQ(got, expect);
        }
        chain.reset();
    }
}

// A drive folder its user may enter but not list is asked for the bin by
// its two names; one it cannot find so (another case) may still be there:
// that is a failure, never the answer that the drive holds no bin.
TEST(DamagedInputs, PartitionFolderThatCannotBeListed) {
    if (geteuid() == 0) { VOK_NEEDS("other-user"); }
    NEED_INPUTS();
    ::chmod(in.tmp.path().c_str(), 0755);
    for (const std::string bin_name : {"$Recycle.Bin", "$RECYCLE.BIN"}) {
        SCOPED_TRACE(bin_name);
        const std::string drive = in.tmp.file("unlisted/" + bin_name + "/drive");
        put_file(drive + "/" + bin_name + "/" + std::string(sid) + "/$IAAAAAA.txt", i_v2_file("C:\\Users\\a\\a.txt"));
        for (const std::string& p : {in.tmp.file("unlisted"), in.tmp.file("unlisted/" + bin_name)})
            ::chmod(p.c_str(), 0755);
        ASSERT_EQ(::chmod(drive.c_str(), 0711), 0);
        const auto r = vok_unprivileged({"-partition", drive, "-csv"});
        ::chmod(drive.c_str(), 0755);
        if (bin_name == "$Recycle.Bin") {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(deleted_paths(r.out), std::vector<std::string>{"C:\\Users\\a\\a.txt"});
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err.rfind("prob opening partition: " + drive + "/: no $Recycle.Bin or RECYCLER folder there\n", 0), 0u)
                << r.err;
        }
    }
}

// Names that are not valid UTF-8 are the host's bytes: the folder walks
// hand them on as "-pipe" does, and every one of them gives its row.
TEST(DamagedInputs, HostNamesThatAreNotUtf8) {
    NEED_INPUTS();
    const std::string folder = in.tmp.file("bytes/drive/$Recycle.Bin/" + std::string(sid));
    const std::vector<std::string> names = {"$IGOOD01.txt", "$IBAD02\xe9.txt", "$I\x9b" "BAD01.txt"};
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) {
        put_file(folder + "/" + names[i], i_v2_file("C:\\f" + std::to_string(i) + ".txt"));
        list += folder + "/" + names[i] + "\n";
    }
    const std::string bin = in.tmp.file("bytes/drive/$Recycle.Bin");
    const auto piped = vok({"-pipe", "-csv", "-quiet"}, list);
    const auto listed = vok({"-enumdir", bin, "-num_subdirs", "2", "-csv", "-quiet"});
    const auto walked = vok({"-partition", in.tmp.file("bytes/drive"), "-csv", "-quiet"});
    for (const auto* r : {&piped, &listed, &walked}) {
        EXPECT_EQ(r->status, 0);
        EXPECT_EQ(r->err, "");
        std::vector<std::string> got = deleted_paths(r->out);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (std::vector<std::string>{"C:\\f0.txt", "C:\\f1.txt", "C:\\f2.txt"}));
    }
    // The rows after the banner, byte for byte, as the list gives them: the
    // same names, shown by the same rules of the text forms.
    EXPECT_EQ(listed.out.substr(listed.out.find('\n')), piped.out.substr(piped.out.find('\n')));
    EXPECT_EQ(walked.out.substr(walked.out.find('\n')), piped.out.substr(piped.out.find('\n')));
}

// The size column holds the payload's own size where a payload was found; the
// record's size before deletion is then added to source_of_data whenever the
// two differ, so that neither is lost. A folder payload has no size of its own.
TEST(DamagedInputs, RecordSizeBesideThePayloadSize) {
    NEED_INPUTS();
    struct size_case {
        std::string name;       // of the $I file; its payload is $R...
        uint64_t record_size;
        int payload;            // bytes of a payload file, or -1 for a folder
        std::string size_cell;
        std::string record_pair;  // in source_of_data, "" when none
    };
    const std::vector<size_case> cases = {
        {"$ISAME01.txt", 14, 14, "0x0e", ""},
        {"$IMORE01.txt", 155, 152, "0x98", ";\"record_size\":\"0x9b\""},
        {"$IEMPT01.txt", 5000, 0, "0x00", ";\"record_size\":\"0x1388\""},
        {"$IFOLD01", 4096, -1, "0x00", ";\"record_size\":\"0x1000\""},
    };
    const std::string drive = in.tmp.file("sizes/drive");
    const std::string folder = drive + "/$Recycle.Bin/" + std::string(sid);
    for (const size_case& c : cases) {
        const app_test::bytes b = app_test::make_i_v2("C:\\" + c.name.substr(2), c.record_size);
        put_file(folder + "/" + c.name, std::string(b.begin(), b.end()));
        const std::string payload = folder + "/$R" + c.name.substr(2);
        if (c.payload < 0) {
            put_file(payload + "/inside.txt", "");
        } else {
            put_file(payload, std::string(static_cast<size_t>(c.payload), 'x'));
        }
    }
    const auto r = vok({"-partition", drive, "-csv", "-no_whitespace", "-quiet"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string payload = folder + "/$R" + c.name.substr(2) + (c.payload < 0 ? "/" : "");
        const std::string source = "{\"trash_file\":\"" + payload + "\";\"src\":\"" + c.name + "\"" + c.record_pair + "}";
        bool found = false;
        for (const std::string& line : lines_of(r.out)) {
            const std::vector<std::string> f = split_fields(line, ',');
            if (f.size() > 9 && f[9] == source) {
                found = true;
                EXPECT_EQ(f[5], c.size_cell);
            }
        }
        EXPECT_TRUE(found) << r.out;
    }
}

// What acquisitions lose, said on every road as the volume tells it: a cut
// inside the $MFT is a problem (status 1), one past it a note; slots of the
// $MFT's data without a record header are said by number in one line, with
// the item a recycle folder's index names in them; the rows of a SID folder
// whose record is lost say the SID is unknown and why.
TEST(DamagedInputs, LostRecordsAndCutsAreSaidOnEveryRoad) {
    NEED_VOLUMES({"intact", "truncated-in-mft", "truncated-in-info2-tail", "records-unreadable", "sid-folder-unreadable"});
    const std::string tail_cut = "the source holds 2031716 bytes of the volume's 12582400; read as far as it goes\n";
    const std::string mft_cut = "the source holds 102400 bytes of the volume's 12582400; read as far as it goes\n";
    const std::string named = "prob reading file record 76 ($IDNLPD4.exe): its record is damaged (no FILE signature)\n"
                              "prob reading file record 82 ($RKEGS1G): its record is damaged (no FILE signature)\n";
    const std::string two_slots =
        "2 slots of the $MFT's data hold no record header: 76 and 82: what they held is missing\n";
    const std::string sid_named =
        "prob reading folder record 65 (S-1-5-21-1111-1001): its record is damaged (no FILE signature)\n";
    const std::string one_slot = "slot 65 of the $MFT's data holds no record header: what it held is missing\n";
    // The cut inside the $MFT takes every index block; the one past the
    // INFO2's, that of SID folder 69 (cluster 497).
    const std::string sid_indexes_lost = index_lost("65 (S-1-5-21-1111-1001)") +
                                         index_lost("66 (S-1-5-21-1111-1002)") + index_lost("69 (S-1-5-21-2222-500)");
    const std::string raw_info2 =
        "note: " + info2_path + ": its data lies in clusters, which a raw scan reads only by carving them into a "
        "results file (-out)\n";
    const std::string mft_info2 =
        "note: " + info2_path + ": its data lies in clusters, which an extracted $MFT does not hold\n";
    struct road_case {
        std::string volume_case;
        int mode;  // 0 -image, 2 -rawscan -image, 3 -mftfile
        int status;
        std::string err;  // "@" for the source's path
    };
    const std::vector<road_case> cases = {
        {"truncated-in-mft", 0, 1, "prob reading volume: @: " + mft_cut + "prob reading $MFT: 30 of its 114 records could not be read\n"},
        {"truncated-in-mft", 2, 1, "prob reading volume: @: " + mft_cut + sid_indexes_lost},
        // The $MFT as the cut volume holds it is cut too: record 0 says how
        // much of it is missing.
        {"truncated-in-mft", 3, 1,
         "prob reading $MFT file: @: the file holds 86016 bytes of the $MFT's 116736; read as far as it goes\n"},
        {"truncated-in-info2-tail", 2, 1, "note: @: " + tail_cut + index_lost("69 (S-1-5-21-2222-500)") + short_v1() + raw_info2},
        {"records-unreadable", 0, 1, named + "prob reading volume: @: " + two_slots + short_v1()},
        {"records-unreadable", 2, 1, named + "prob reading volume: @: " + two_slots + short_v1() + raw_info2},
        {"records-unreadable", 3, 1, "prob reading $MFT file: @: " + two_slots + short_v1() + mft_info2},
        {"sid-folder-unreadable", 0, 1, sid_named + "prob reading volume: @: " + one_slot + short_v1()},
        {"sid-folder-unreadable", 2, 1, sid_named + "prob reading volume: @: " + one_slot + short_v1() + raw_info2},
    };
    for (const road_case& c : cases) {
        const std::string source = in.tmp.file("v/" + c.volume_case + (c.mode == 3 ? ".mft" : ".img"));
        SCOPED_TRACE(c.volume_case + " mode " + std::to_string(c.mode));
        std::vector<std::string> args = volume_args(c.mode, in.tmp.file("v/" + c.volume_case + ".img"),
                                                  in.tmp.file("v/" + c.volume_case + ".mft"));
        args.insert(args.end(), {"-csv", "-quiet"});
        const auto r = vok(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, with_source(c.err, source));
        // The rows of the $I files of the lost SID folder's record say why
        // they hold no SID.
        if (c.volume_case == "sid-folder-unreadable") {
            size_t unknown = 0;
            for (const std::string& line : lines_of(r.out))
                if (line.find(",<unk sid - folder record 65 is damaged>,") != std::string::npos) ++unknown;
            EXPECT_EQ(unknown, 7u);
        }
    }
    // A cut inside the $MFT's last cluster, 1 KiB short of its end: the
    // record past it is lost, and the cut is a problem on the raw scan too.
    {
        const std::string intact = vok_test::read_file(in.tmp.file("v/intact.img"));
        const std::string short_mft = in.tmp.write("short-mft.img", intact.substr(0, 4 * 4096 + 116736 - 1024));
        const auto raw = vok({"-rawscan", "-image", short_mft, "-csv", "-quiet"});
        EXPECT_EQ(raw.status, 1);
        EXPECT_EQ(lines_of(raw.err).at(0) + "\n", "prob reading volume: " + short_mft +
                                                      ": the source holds 132096 bytes of the volume's 12582400; read "
                                                      "as far as it goes\n");
    }
    // A cut 512 bytes into the only index block of SID folder 65 (cluster
    // 489): that block and the later ones of folders 66 and 69 are lost.
    // Each folder is said; their items come from the records that name them,
    // and no payload is said to be missing from an index that was not read.
    {
        const std::string intact = vok_test::read_file(in.tmp.file("v/intact.img"));
        const std::string cut_index = in.tmp.write("cut-index.img", intact.substr(0, 489 * 4096 + 512));
        const auto r = vok({"-image", cut_index, "-csv", "-quiet"});
        EXPECT_EQ(r.status, 1);
        for (const char* folder : {"65 (S-1-5-21-1111-1001)", "66 (S-1-5-21-1111-1002)", "69 (S-1-5-21-2222-500)"})
            EXPECT_NE(r.err.find(index_lost(folder)), std::string::npos) << folder << "\n" << r.err;
        EXPECT_EQ(r.err.find("does not name it"), std::string::npos) << r.err;
        // The rows of the $I files as on the intact volume (the INFO2's data
        // lay past the cut, said).
        const auto whole = vok({"-image", in.tmp.file("v/intact.img"), "-csv", "-quiet"});
        const auto of_i_files = [](const std::string& out) {
            std::vector<std::string> rows;
            for (const std::string& line : lines_of(out))
                if (line.find("\\$Recycle.Bin\\") != std::string::npos) rows.push_back(line);
            return rows;
        };
        EXPECT_EQ(of_i_files(r.out).size(), 22u);
        EXPECT_EQ(of_i_files(r.out), of_i_files(whole.out));
        // The same block whole but its second sector zeroed, as a copy over
        // a bad sector leaves it: the sector no longer ends with the block's
        // update sequence number, and the folder is said alike.
        std::string torn = intact;
        std::fill(torn.begin() + 489 * 4096 + 512, torn.begin() + 489 * 4096 + 1024, '\0');
        const std::string torn_index = in.tmp.write("torn-index.img", torn);
        const auto t = vok({"-image", torn_index, "-csv", "-quiet"});
        EXPECT_EQ(t.status, 1);
        EXPECT_NE(t.err.find(index_lost("65 (S-1-5-21-1111-1001)")), std::string::npos) << t.err;
        EXPECT_EQ(t.err.find(index_lost("66 (S-1-5-21-1111-1002)")), std::string::npos) << t.err;
    }
    // The same cut inside a disk, behind an MBR and behind a GPT: the raw
    // scan finds the volume's boot sector in the partition table, and
    // -image at the partition's offset says it alike.
    const std::string cut = vok_test::read_file(in.tmp.file("v/truncated-in-mft.img"));
    for (const char* table : {"mbr", "gpt"}) {
        auto head = vok_test::run_process(
            "xz", {"-d", "-c", vok_test::source_path(std::string("tests/data/vok_volume/") + table + "_head.bin.xz")});
        ASSERT_EQ(head.status, 0);
        const std::string disk = in.tmp.write(std::string(table) + "-cut.img", head.out + cut);
        SCOPED_TRACE(table);
        const auto raw = vok({"-rawscan", "-image", disk, "-csv", "-quiet"});
        EXPECT_EQ(raw.status, 1);
        EXPECT_EQ(raw.err, "prob reading volume: " + disk + ": " + mft_cut + sid_indexes_lost);
        const auto image = vok({"-image", disk, "-offset", "1048576", "-csv", "-quiet"});
        EXPECT_EQ(image.status, 1);
        EXPECT_EQ(image.err, "prob reading volume: " + disk + ": " + mft_cut +
                                 "prob reading $MFT: 30 of its 114 records could not be read\n");
    }
}

// A lost write after a restore: $RKEGS1G was moved out of the bin and its
// $IKEGS1G deleted, then the $MFT blocks of both records went back to their
// bytes from before (spliced from the earlier copy). The records show the
// item in the bin; the $MFT's bitmap calls the $I's record free and the SID
// folder's index no longer names the $R: both said, the row kept and marked.
TEST(DamagedInputs, ALostWriteAfterARestoreIsJudgedByTheOtherWitnesses) {
    NEED_INPUTS();
    auto restored = vok_test::run_process("xz", {"-d", "-c", vok_test::source_path("tests/data/vok_volume/restored.img.xz")});
    ASSERT_EQ(restored.status, 0);
    const std::string before = vok_test::read_file(in.volume);
    std::string spliced = restored.out;
    ASSERT_EQ(spliced.size(), before.size());
    // 4 KiB clusters, the $MFT at cluster 4, 1 KiB records: records 76 to
    // 79 and 80 to 83 each fill one block.
    for (const size_t record : {78u, 82u}) {
        const size_t block = 4 * 4096 + record / 4 * 4096;
        spliced.replace(block, 4096, before, block, 4096);
    }
    const std::string image = in.tmp.write("lost-write.img", spliced);
    const std::string said = "prob reading volume: " + image +
                             ": record 78 is marked in use, yet the $MFT's bitmap calls it free: its rows are of a "
                             "file in use\n" +
                             "prob reading volume: " + image +
                             ": record 82 is in use, yet the index of its folder, record 65, does not name it: its "
                             "rows are of a file in use\n";
    const std::string mark =
        "{\"witness\":\"the $MFT's bitmap calls record 78 free; the index of record 65 does not name record 82\"}";
    for (const bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "-rawscan" : "-image");
        const auto r = vok(image_road(image, raw));
        EXPECT_EQ(r.status, 1);
        // Judged once the rows are made, after what their decoding said.
        EXPECT_EQ(r.err, short_v1() +
                             (raw ? "note: " + info2_path +
                                        ": its data lies in clusters, which a raw scan reads only by carving them "
                                        "into a results file (-out)\n"
                                  : std::string()) +
                             said);
        size_t marked = 0;
        for (const std::string& line : lines_of(r.out)) {
            if (line.find(mark) == std::string::npos) continue;
            ++marked;
            EXPECT_NE(line.find("\\$RKEGS1G=[\"inode\":\"0x52\""), std::string::npos) << line;
        }
        EXPECT_EQ(marked, 1u);
    }
    // The later copy itself, as ntfs-3g left it, is sound.
    const std::string sound = in.tmp.write("restored.img", restored.out);
    const auto r = vok({"-image", sound, "-csv", "-quiet"});
    EXPECT_EQ(r.err, short_v1());
    EXPECT_EQ(r.out.find("witness"), std::string::npos);
}

namespace {

// The made volume's $MFT: 4 KiB clusters, its data in clusters 4 to 32,
// 1 KiB records.
constexpr size_t made_mft_at = 4 * 4096, made_mft_bytes = 116736, made_record = 1024;

// The lines of `said` without the one `line`, and how often it was there.
std::string without_line(const std::string& said, const std::string& line, size_t& seen) {
    std::string rest;
    seen = 0;
    for (const std::string& l : lines_of(said)) {
        if (l + "\n" == line) ++seen;
        else rest += l + "\n";
    }
    return rest;
}

// The report after its first line, which repeats the command.
std::string after_banner(const std::string& out) {
    const size_t end = out.find('\n');
    return end == std::string::npos ? std::string() : out.substr(end + 1);
}

}  // namespace

// A copy over a bad sector zeroed the second sector of $IDNLPD4.exe's record,
// which lies past the record's bytes in use: the record reads whole, yet
// Windows and ntfs-3g end every sector of a record with its update sequence
// number, and this one does not. Said on every road, the rows those of the
// intact volume.
TEST(DamagedInputs, ASectorPastARecordsBytesInUseIsSaidAndTheRowsKept) {
    NEED_INPUTS();
    const std::string before = vok_test::read_file(in.volume);
    std::string torn = before;
    torn.replace(made_mft_at + 76 * made_record + 512, 512, 512, '\0');
    const std::string image = in.tmp.write("torn/volume.img", torn);
    const std::string intact_mft = in.tmp.write("intact/mft.bin", before.substr(made_mft_at, made_mft_bytes));
    const std::string torn_mft = in.tmp.write("torn/mft.bin", torn.substr(made_mft_at, made_mft_bytes));
    const std::string line = ": record 76 does not end its sector 1 with its update sequence number: that sector is "
                             "not as the record was written (lost, or written apart from the rest)\n";
    struct road {
        std::vector<std::string> intact, damaged;
        std::string said;
    } roads[] = {
        {{"-image", in.volume}, {"-image", image}, "prob reading volume: " + image + line},
        {{"-rawscan", "-image", in.volume}, {"-rawscan", "-image", image}, "prob reading volume: " + image + line},
        {{"-mftfile", intact_mft}, {"-mftfile", torn_mft}, "prob reading $MFT file: " + torn_mft + line},
    };
    for (road& r : roads) {
        SCOPED_TRACE(r.damaged[r.damaged.size() - 2]);
        for (auto* args : {&r.intact, &r.damaged}) args->insert(args->end(), {"-csv", "-quiet"});
        const auto intact = vok(r.intact);
        const auto damaged = vok(r.damaged);
        EXPECT_EQ(damaged.status, 1);
        EXPECT_EQ(after_banner(damaged.out), after_banner(intact.out));
        size_t seen = 0;
        EXPECT_EQ(without_line(damaged.err, r.said, seen), intact.err);
        EXPECT_EQ(seen, 1u) << damaged.err;
    }
}

// The first sector of $IQ7LAXT.png's record lost: the SID folder's index
// names the slot, and the walk holds $RQ7LAXT.png in the same folder with
// no $I of its name; the line that names the slot names its payload.
TEST(DamagedInputs, ALostIndexFileSlotNamesItsUnpairedPayload) {
    NEED_INPUTS();
    std::string lost = vok_test::read_file(in.volume);
    lost.replace(made_mft_at + 79 * made_record, 512, 512, '\0');
    const std::string image = in.tmp.write("lost-i.img", lost);
    const std::string line = "prob reading file record 79 ($IQ7LAXT.png): its record is damaged (no FILE signature); "
                             "its payload $RQ7LAXT.png (record 83) stands in the same folder without it\n";
    for (const bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "-rawscan" : "-image");
        const auto r = vok(image_road(image, raw));
        EXPECT_EQ(r.status, 1);
        size_t seen = 0;
        without_line(r.err, line, seen);
        EXPECT_EQ(seen, 1u) << r.err;
    }
}

// A lost write of an INFO2 record freed since: the record is back in use,
// holding only the INFO2's header (no row), while the $MFT's bitmap calls it
// free. The empty INFO2 of S-1-5-21-2222-501 (record 110) with its bit
// cleared is what that leaves: said, though it makes no row.
TEST(DamagedInputs, AnIndexFileWithoutRowsIsJudgedAgainstTheBitmap) {
    NEED_INPUTS();
    std::string freed = vok_test::read_file(in.volume);
    // The $MFT's bitmap lies in cluster 2; record 110 is bit 6 of byte 13.
    constexpr size_t bit_byte = 2 * 4096 + 110 / 8;
    ASSERT_EQ(uint8_t(freed[bit_byte]) & 0x40, 0x40);
    freed[bit_byte] = char(uint8_t(freed[bit_byte]) & ~0x40);
    const std::string image = in.tmp.write("info2-freed.img", freed);
    const auto intact = vok({"-image", in.volume, "-csv", "-quiet"});
    const auto r = vok({"-image", image, "-csv", "-quiet"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(after_banner(r.out), after_banner(intact.out));
    EXPECT_EQ(r.err, intact.err + "prob reading volume: " + image +
                         ": record 110 is marked in use, yet the $MFT's bitmap calls it free: its rows are of a file "
                         "in use\n");
}
