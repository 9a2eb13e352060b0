// Records on vok's road that the other tables leave alone, damaged on the
// made volume (scripts/damage_vok_road_records.py): a deleted $I, whole and
// damaged, a $DATA that no longer says it is one, a value said to start
// inside its header. Every road says the same of each, with status 1, and
// keeps every other row.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/app_test_util.h"
#include "app/e2e_util.h"

using namespace e2e;

namespace {

struct road_volumes {
    vok_test::temp_dir tmp;
    std::string why;
    road_volumes() {
        if (!vok_test::have_program("python3") || !vok_test::have_program("xz")) {
            why = "python3 or xz is not installed";
            return;
        }
        auto x = vok_test::run_process("xz", {"-d", "-c", vok_test::source_path("tests/data/vok_volume/volume.img.xz")});
        if (x.status != 0) {
            why = "cannot unpack the volume";
            return;
        }
        const std::string volume = tmp.write("volume.img", x.out);
        auto r = vok_test::run_process(
            "python3", {"-B", vok_test::source_path("scripts/damage_vok_road_records.py"), volume, tmp.file("v")});
        if (r.status != 0) why = "cannot make the damaged copies: " + r.err;
    }
};

const road_volumes& volumes() {
    static road_volumes made;
    return made;
}

std::vector<std::string> deleted_paths(const std::string& out) {
    std::vector<std::string> paths;
    const std::vector<std::string> lines = lines_of(out);
    for (size_t i = 2; i < lines.size(); ++i) {
        const std::vector<std::string> f = split_fields(lines[i], ',');
        if (f.size() > 9) paths.push_back(f[7] + " " + f[9].substr(0, f[9].find('=')));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

const std::string short_v1 =
    "prob reading index file: [root]\\$Recycle.Bin\\S-1-5-21-1111-1002\\$IC6GEAW.exe: version 1 file of 543 "
    "bytes is shorter than 544, skipped\n"
    "prob reading index file: [root]\\$Recycle.Bin\\S-1-5-21-1111-1002\\$IYAR1YY.exe: version 1 file of 543 "
    "bytes is shorter than 544, skipped\n";

// The note the roads without clusters give of the INFO2 (mode 1 raw scan,
// mode 2 extracted $MFT); nothing on the volume road (mode 0).
std::string designed(int mode) {
    const std::string info2 = "note: [root]\\RECYCLER\\S-1-5-21-2222-500\\INFO2: its data lies in clusters, which ";
    if (mode == 1) return info2 + "a raw scan reads only by carving them into a results file (-out)\n";
    if (mode == 2) return info2 + "an extracted $MFT does not hold\n";
    return "";
}

std::vector<std::string> args_of(int mode, const std::string& base) {
    if (mode == 0) return {"-image", base + ".img", "-csv", "-quiet"};
    if (mode == 1) return {"-rawscan", "-image", base + ".img", "-csv", "-quiet"};
    return {"-mftfile", base + ".mft", "-csv", "-quiet"};
}

const std::string bbfodn = "[root]\\$Recycle.Bin\\S-1-5-21-1111-1001\\$IBBFODN";

}  // namespace

TEST(RoadRecords, EachRoadSaysTheSame) {
    const road_volumes& v = volumes();
    if (!v.why.empty()) VOK_SKIP() << v.why;
    struct road_case {
        std::string name;
        std::string said;      // before the volume's own two skips
        int rows;              // rows against the intact volume's: +1 a row more, -1 the row of $IBBFODN lost, 0 the same
    } cases[] = {
        // A deleted $I as Windows leaves it gives its row, nothing said.
        {"freed-i", "", +1},
        // Damaged, it is said as the record it is, with its number and name.
        {"freed-i-data-value-offset-past",
         "prob reading file record 27 ($IFRE1DN): the $DATA attribute header of record 27 is damaged (its value lies "
         "past it)\n",
         0},
        // "BAAD" is a record header still, as a disk check leaves it.
        {"freed-i-magic", "prob reading file record 27 ($IFRE1DN): its record is damaged (no FILE signature)\n", 0},
        // Its data, which its own record holds, emptied: no index file
        // Windows leaves.
        {"freed-i-data-empty", "prob reading file record 27 ($IFRE1DN): its data, in its record, is empty\n", 0},
        // A name no record may hold, a $FILE_NAME whose length and
        // namespace both went, a slot that lost its signature and its
        // $FILE_NAME's type: each still said as the deleted $I it is.
        {"freed-i-name-slash",
         "prob reading file record 27 ($/FRE1DN): the $FILE_NAME attribute header of record 27 is damaged (its "
         "value's name holds a NUL or a slash)\n",
         0},
        {"freed-i-file-name-length-namespace",
         "prob reading file record 27 ($IFRE1DN): the $FILE_NAME attribute header of record 27 is damaged (its "
         "length)\n",
         0},
        {"freed-i-base-reference-first-attribute",
         "prob reading file record 27 ($IFRE1DN): its record is damaged (its first attribute)\n", 0},
        // A slot without a record header is damage on every road, said
        // once more by number ("@" stands for the road's words for its
        // source).
        {"freed-i-magic-file-name-type",
         "prob reading file record 27 ($IFRE1DN): its record is damaged (no FILE signature)\n"
         "@slot 27 of the $MFT's data holds no record header: what it held is missing\n",
         0},
        // A payload folder's size is its $FILE_NAME's: one past the room
        // that value allocates is said, the row kept.
        {"r-folder-name-size",
         "prob reading folder record 102 ($RMG2SSB): the $FILE_NAME attribute header of record 102 is damaged (its "
         "value's sizes)\n",
         0},
        {"i-data-type-70", "prob reading index file: " + bbfodn + ": its record holds no unnamed $DATA attribute, skipped\n",
         -1},
        // A value said to start inside its header is no value: the parent
        // it would name is none, and the record is said.
        // A payload whose record names a base record while it holds its
        // $STANDARD_INFORMATION: said, and its row keeps its facts.
        {"r-base-reference",
         "prob reading file record 81 ($R7R52EG.txt): its record is damaged (its base record reference)\n", 0},
        // A SID folder whose one name is made a short (DOS) name: said,
        // its name and place still read.
        {"sid-short-name-only",
         "prob reading folder record 65 (S-1-5-21-1111-1001): the $FILE_NAME attribute header of record 65 is "
         "damaged (a short name with no long name in its folder)\n",
         0},
        {"i-file-name-value-offset-1",
         "prob reading file record 75 ($IBBFODN): the $FILE_NAME attribute header of record 75 is damaged (its "
         "value's offset)\n",
         -1},
    };
    const std::string intact_base = v.tmp.file("v/freed-i");
    for (int mode = 0; mode < 3; ++mode) {
        // The intact rows: those of the copy with the whole deleted $I, less its row.
        std::vector<std::string> intact = deleted_paths(vok(args_of(mode, intact_base)).out);
        const auto freed_row = std::find_if(intact.begin(), intact.end(),
                                            [](const std::string& p) { return p.find("$IFRE1DN") != std::string::npos; });
        ASSERT_NE(freed_row, intact.end()) << mode;
        const std::string freed = *freed_row;
        intact.erase(freed_row);
        for (const road_case& c : cases) {
            SCOPED_TRACE(c.name + " mode " + std::to_string(mode));
            const auto r = vok(args_of(mode, v.tmp.file("v/" + c.name)));
            EXPECT_EQ(r.status, 1);
            std::string said = c.said;
            const std::string source = v.tmp.file("v/" + c.name) + (mode == 2 ? ".mft" : ".img");
            if (const size_t at = said.find('@'); at != std::string::npos)
                said.replace(at, 1, (mode == 2 ? "prob reading $MFT file: " : "prob reading volume: ") + source + ": ");
            EXPECT_EQ(r.err, said + short_v1 + designed(mode));
            std::vector<std::string> want = intact;
            if (c.rows > 0) want.push_back(freed);
            if (c.rows < 0) {
                want.erase(std::remove_if(want.begin(), want.end(),
                                          [](const std::string& p) { return p.find("$IBBFODN") != std::string::npos; }),
                           want.end());
            }
            std::sort(want.begin(), want.end());
            EXPECT_EQ(deleted_paths(r.out), want);
        }
    }
}

// A deleted INFO2 whose $DATA header reads its run list otherwise (a name
// laid over it, its offset at the attribute's end, its first run made
// sparse) gives none of its records: said on every road, and its payloads
// and every other row stay.
TEST(RoadRecords, DeletedInfo2WhoseRunListReadsOtherwiseIsSaid) {
    const road_volumes& v = volumes();
    if (!v.why.empty()) VOK_SKIP() << v.why;
    const std::string record = "prob reading file record 104 (INFO2): the $DATA attribute header of record 104 is damaged ";
    const struct {
        std::string name, why;
    } cases[] = {
        {"freed-info2-data-name-length-1", "(its name's length)\n"},
        {"freed-info2-data-runs-offset-end", "(its run list)\n"},
        {"freed-info2-data-first-run-sparse", "(its run list)\n"},
    };
    auto off_info2 = [](std::vector<std::string> paths) {
        paths.erase(std::remove_if(paths.begin(), paths.end(),
                                   [](const std::string& p) { return p.find("\\INFO2") != std::string::npos; }),
                    paths.end());
        // A payload's path came from the INFO2: its source stays.
        for (std::string& p : paths) p = p.substr(p.rfind(" {") + 1);
        return paths;
    };
    for (int mode = 0; mode < 3; ++mode) {
        std::vector<std::string> intact = deleted_paths(vok(args_of(mode, v.tmp.file("v/freed-i"))).out);
        intact.erase(std::remove_if(intact.begin(), intact.end(),
                                    [](const std::string& p) { return p.find("$IFRE1DN") != std::string::npos; }),
                     intact.end());
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + " mode " + std::to_string(mode));
            const auto r = vok(args_of(mode, v.tmp.file("v/" + c.name)));
            EXPECT_EQ(r.status, 1);
            // The raw scan says the record where it pairs, after the $I files.
            std::vector<std::string> said = lines_of(r.err), expected = lines_of(record + c.why + short_v1);
            std::sort(said.begin(), said.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(said, expected);
            std::vector<std::string> want = off_info2(intact), got = off_info2(deleted_paths(r.out));
            std::sort(want.begin(), want.end());
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, want);
        }
    }
}

// An INFO2 whose first record is damaged: a raw scan carves it all the same
// (the record after it passes) and keeps the good records as the volume
// road does, the damaged one said on both.
TEST(RoadRecords, RawScanKeepsTheGoodRecordsOfAnInfo2WithADamagedFirstRecord) {
    const road_volumes& v = volumes();
    if (!v.why.empty()) VOK_SKIP() << v.why;
    const std::string image = v.tmp.file("v/info2-first-record-time-0.img");
    const std::string said = "prob reading index file: [root]\\RECYCLER\\S-1-5-21-2222-500\\INFO2: record 44: deletion "
                             "time 0 is not plausible, skipped\n";
    std::map<std::string, std::vector<std::string>> rows;
    for (const std::vector<std::string>& road : {std::vector<std::string>{"-image", image},
                                                 std::vector<std::string>{"-rawscan", "-image", image}}) {
        std::vector<std::string> args = road;
        const std::string out = v.tmp.file("info2-" + std::to_string(road.size()) + ".csv");
        args.insert(args.end(), {"-csv", "-quiet", "-out", out});
        const auto r = vok(args);
        SCOPED_TRACE(road[0]);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, short_v1 + said);
        const std::vector<std::string> paths = deleted_paths(vok_test::read_file(out));
        rows[road[0]] = paths;
        // Record 44 gives no row of its own; its payload stands alone.
        EXPECT_EQ(std::count_if(paths.begin(), paths.end(),
                                [](const std::string& p) { return p.find("<unk path - Dc44.lnk>") != std::string::npos; }),
                  1);
    }
    EXPECT_EQ(rows["-image"], rows["-rawscan"]);
    EXPECT_EQ(rows["-image"].size(), 39u);
}

// A SID folder whose parent reference names a record that is no folder, or
// the root folder: said on every road, with status 1; every row stays, the
// rows of the folder's files under the path its record gives.
TEST(RoadRecords, SidFolderPlacedWhereNoFolderIsIsSaid) {
    const road_volumes& v = volumes();
    if (!v.why.empty()) VOK_SKIP() << v.why;
    const std::string folder = "prob reading folder record 65 (S-1-5-21-1111-1001): its parent reference ";
    const struct {
        std::string name, said;
    } cases[] = {
        {"sid-parent-0", folder + "names no folder (record 0)\n"},
        {"sid-parent-root", folder + "names the root folder, where no SID folder stands (record 5)\n"},
    };
    for (int mode = 0; mode < 3; ++mode) {
        const size_t intact = deleted_paths(vok(args_of(mode, v.tmp.file("v/freed-i"))).out).size() - 1;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + " mode " + std::to_string(mode));
            const auto r = vok(args_of(mode, v.tmp.file("v/" + c.name)));
            EXPECT_EQ(r.status, 1);
            std::string said = c.said;
            const std::string source = v.tmp.file("v/" + c.name) + (mode == 2 ? ".mft" : ".img");
            if (const size_t at = said.find('@'); at != std::string::npos)
                said.replace(at, 1, (mode == 2 ? "prob reading $MFT file: " : "prob reading volume: ") + source + ": ");
            EXPECT_EQ(r.err, said + short_v1 + designed(mode));
            EXPECT_EQ(deleted_paths(r.out).size(), intact);
        }
    }
}

// A payload's parent and an index file's name that their folder's index
// contradicts: the volume road, which reads the index, says the record; the
// roads without an index have no second witness and say only what the
// volume's own records say.
TEST(RoadRecords, RecordsTheirFolderIndexContradictsAreSaidWhereTheIndexIsRead) {
    const road_volumes& v = volumes();
    if (!v.why.empty()) VOK_SKIP() << v.why;
    const struct {
        std::string name, said;
    } cases[] = {
        {"r-parent-recycle-root", "prob reading file record 81 ($R7R52EG.txt): its parent reference names record 64, "
                                  "not the folder whose index names it (record 65)\n"},
        {"i-renamed", "prob reading file record 75 ($IBBFODX): its name is not the one its folder's index gives "
                      "($IBBFODN)\n"},
        // A file below a payload folder, which the walk then leaves out.
        {"sub-parent-root", "prob reading file record 103 (inner.txt): its parent reference names another folder "
                            "than the index that names it (record 5)\n"},
    };
    for (int mode = 0; mode < 3; ++mode) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + " mode " + std::to_string(mode));
            const auto r = vok(args_of(mode, v.tmp.file("v/" + c.name)));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, (mode == 0 ? c.said : std::string()) + short_v1 + designed(mode));
        }
    }
}

// A file below a payload folder makes a row under a name of any kind, and a
// payload's name may be the damage: a record of a recycle folder whose name
// was emptied is said on every road, by the name the volume road reads from
// its folder's index, and by none where no index is read.
TEST(RoadRecords, AFileOfARecycleFolderWithItsNameEmptiedIsSaidOnEveryRoad) {
    const road_volumes& v = volumes();
    if (!v.why.empty()) VOK_SKIP() << v.why;
    const struct {
        std::string copy, record, name;
    } cases[] = {
        {"sub-name-empty", "103", "inner.txt"},
        {"r-name-empty", "81", "$R7R52EG.txt"},
    };
    for (const auto& c : cases) {
        const std::string damage = "the $FILE_NAME attribute header of record " + c.record +
                                   " is damaged (its value's name is empty)\n";
        for (int mode = 0; mode < 3; ++mode) {
            SCOPED_TRACE(c.copy + " mode " + std::to_string(mode));
            const auto r = vok(args_of(mode, v.tmp.file("v/" + c.copy)));
            EXPECT_EQ(r.status, 1);
            const std::string name = mode == 0 ? c.name : "no name read";
            EXPECT_EQ(r.err,
                      "prob reading file record " + c.record + " (" + name + "): " + damage + short_v1 + designed(mode));
        }
    }
}

// An INFO2 whose only record has a deletion time in 1699 (its other slots
// zeroed): the record is said on each volume road as beside a row, with
// status 1; its payloads stand alone.
TEST(RoadRecords, AnInfo2WhoseOnlyRecordIsPassedOverIsSaid) {
    const road_volumes& v = volumes();
    if (!v.why.empty()) VOK_SKIP() << v.why;
    const std::string image = v.tmp.file("v/info2-only-record-time-1699.img");
    const std::string said = "prob reading index file: [root]\\RECYCLER\\S-1-5-21-2222-500\\INFO2: record 44: deletion "
                             "time 30926016000000000 is not plausible, skipped\n";
    for (const std::vector<std::string>& road : {std::vector<std::string>{"-image", image},
                                                 std::vector<std::string>{"-partition", image, "-mftscan"}}) {
        SCOPED_TRACE(road[0]);
        std::vector<std::string> args = road;
        args.insert(args.end(), {"-csv", "-quiet"});
        const auto r = vok(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, short_v1 + said);
        const std::vector<std::string> paths = deleted_paths(r.out);
        EXPECT_EQ(std::count_if(paths.begin(), paths.end(),
                                [](const std::string& p) { return p.find("<unk path - Dc44.lnk>") != std::string::npos; }),
                  1);
    }
}
