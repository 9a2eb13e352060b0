// Damage to the $MFT's own run list, one copy each (made by
// scripts/damage_ntfs_image.py from the acceptance volume), read by the three
// front ends: vok's volume road, the walker and the lister. Each ends, says
// what it could not read with status 1 (or, where the rows are whole, says
// nothing with status 0), and writes the rows it could read as the intact
// volume gives them. Records past the $MFT's data size are none of its
// records: runs that claim more clusters than the size needs lose nothing.
#include <gtest/gtest.h>

#include <array>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using vok_test::process_result;
using vok_test::run_process;

// Each program is stopped after two minutes: a walk of a forged run that is
// not bounded by the source shows as status 124, never as a hang of the suite.
process_result run_bounded(const char* program, const std::vector<std::string>& args)
{
    std::vector<std::string> a = {"120", program};
    a.insert(a.end(), args.begin(), args.end());
    return run_process("timeout", a, "", "", {"TZ=UTC"});
}

std::multiset<std::string> line_set(const std::string& text)
{
    std::multiset<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.insert(line);
    return out;
}

// Every line of `part` is one of `whole`'s, as often at most.
bool lines_within(const std::multiset<std::string>& part, const std::multiset<std::string>& whole)
{
    for (const auto& line : part)
        if (part.count(line) > whole.count(line)) return false;
    return true;
}

std::string with_path(std::string text, const std::string& path)
{
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + path.size()))
        text.replace(at, 1, path);
    return text;
}

enum class rows { whole, some, mft_only, none };

struct damage_case {
    const char* copy;
    // Walker: its standard error ("@" is the copy's path) and rows.
    std::string walker_err;
    rows walker_rows;
    // Lister (folder "\" to depth 100, path form): status, standard error, rows.
    int lister_status;
    std::string lister_err;
    rows lister_rows;
    // vok -image with the free-cluster pass into a results file: one line of
    // its standard error. Empty where the $MFT is whole: then vok says and
    // ends as on the intact volume, and all three agree that no record is lost.
    std::string vok_line;
    // vok's status where it says that line, -image and with the free-cluster
    // pass: 1 where the $MFT or the free clusters are not whole (the bin may
    // lie in what is lost); a volume read whole that holds no recycle folder
    // is an answer, 0.
    std::array<int, 2> vok_status = {1, 1};
};

}  // namespace

TEST(MftRunDamage, EveryFrontEndEndsAndSaysWhatItCouldNotRead)
{
    for (const char* p : {"python3", "timeout"})
        if (!vok_test::have_program(p)) VOK_SKIP() << p << " absent";
    vok_test::temp_dir dir;
    const auto made = vok_test::damaged_copies(
        dir, {"acceptance_mft_run_cut.img", "acceptance_mft_zero_first_run.img", "acceptance_mft_zero_run.img",
              "acceptance_mft_forged_run.img", "acceptance_mft_sparse_zero.img", "acceptance_mft_long_tail.img",
              "acceptance_mft_size_short.img", "acceptance_mft_run_2_32.img"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string why;
    const std::string intact = vok_test::unpack_xz(dir, "tests/data/walker/acceptance.img.xz", &why);
    if (intact.empty()) VOK_SKIP() << why;
    const auto walked = run_bounded(VOK_WALKER_DRIVER, {"-image", intact, "-filepath_only", "-quiet"});
    ASSERT_EQ(walked.status, 0) << walked.err;
    const auto listed = run_bounded(VOK_LISTER_DRIVER, {intact, "0", "\\", "100", "paths"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::multiset<std::string> walker_whole = line_set(walked.out), lister_whole = line_set(listed.out);
    // vok on the intact volume, per form: what it says (the path put back as
    // "@") and its status.
    const auto vok_args = [&dir](const std::string& image, const std::string& name, bool unalloc) {
        std::vector<std::string> args = {"-image", image, "-quiet"};
        if (unalloc) args.insert(args.end(), {"-out", dir.file(name + ".unalloc.txt"), "-include_unalloc_clusters"});
        return args;
    };
    process_result vok_whole[2];
    std::string vok_whole_err[2];
    for (const bool unalloc : {false, true}) {
        vok_whole[unalloc] = run_bounded(VOK_EXE, vok_args(intact, "intact", unalloc));
        std::string& err = vok_whole_err[unalloc] = vok_whole[unalloc].err;
        for (size_t at = err.find(intact); at != std::string::npos; at = err.find(intact, at + 1))
            err.replace(at, intact.size(), "@");
    }

    // The $MFT's data size gives 354 records, its one run of 91 clusters of
    // 4 KiB at cluster 4 holds 364; the 8 MiB copy holds 2,048 clusters.
    const std::string no_root = "prob reading path: \\: its record 5 cannot be read\n";
    const std::string cut_volume = "prob reading volume: @: the source holds 8388608 bytes of the volume's "
                                   "562949953421312; read as far as it goes\n";
    const std::vector<damage_case> cases = {
        // 30 clusters placed: 120 records read, 234 missing.
        // The lister also says the $MFT's sizes past the clusters its runs
        // now hold, as the walker does where its rows show sizes.
        {"acceptance_mft_run_cut.img", "prob reading $MFT of @: 234 of its 354 records could not be read\n", rows::some,
         1,
         "prob reading volume: @: 229 child records named by directory indexes could not be read\n"
         "prob reading volume: @: stream $DATA of record 0: its allocated size, 372736, runs past the 122880 bytes "
         "of its clusters: the rows show it as stored\n"
         "prob reading volume: @: stream $DATA of record 0: its data size, 362496, runs past the 122880 bytes of its "
         "clusters: the rows show it as stored\n"
         "prob reading volume: @: stream $DATA of record 0: its valid-data size, 362496, runs past the 122880 bytes "
         "of its clusters: the rows show it as stored\n",
         rows::some,
         "prob reading $MFT: 234 of its 354 records could not be read\n"},
        // A run of no clusters ends the run list: no record past 0 is placed,
        // none is read from the place of another.
        {"acceptance_mft_zero_first_run.img", "prob reading $MFT of @: 353 of its 354 records could not be read\n",
         rows::mft_only, 1, no_root, rows::none, "@: first $MFT record is no FILE record\n"},
        {"acceptance_mft_zero_run.img", "prob reading $MFT of @: 353 of its 354 records could not be read\n",
         rows::mft_only, 1, no_root, rows::none, "@: first $MFT record is no FILE record\n"},
        // 2^23 clusters past the volume's end, then the real run: the 354
        // records of the size lie in the first run, past the source; all but
        // record 0, which the boot sector places, are unread.
        {"acceptance_mft_forged_run.img", "prob reading $MFT of @: 353 of its 354 records could not be read\n",
         rows::mft_only, 1, no_root, rows::none, "@: first $MFT block cannot be read\n"},
        // The real run, 2^29 sparse clusters and a run of no clusters: the
        // real run holds the 354 records of the size, all read; the sparse
        // run's clusters hold no record of the $MFT's.
        {"acceptance_mft_sparse_zero.img", "", rows::whole, 0, "", rows::whole, ""},
        // The real run, then 2^23 clusters past the volume's end: likewise.
        {"acceptance_mft_long_tail.img", "", rows::whole, 0, "", rows::whole, ""},
        // A data size cut to 200 records while the $MFT's bitmap calls
        // records past it in use: the size is the damaged witness, and the
        // records the runs place are read as the intact volume's (the
        // walker's deleted files past the last in-use record among them).
        {"acceptance_mft_size_short.img", "", rows::whole, 0, "", rows::whole, ""},
        // A run of 2^32 clusters reads as one of 2^32 - 1 does: the 354
        // records of the size lie from cluster 4 on, all on the copy; only
        // the volume's end past the copy's is missing.
        // vok reads the whole $MFT before the cut: a note, and the volume's
        // answer (no recycle folder), status 0.
        {"acceptance_mft_run_2_32.img", cut_volume, rows::whole, 1, cut_volume, rows::whole,
         "note: @: the source holds 8388608 bytes of the volume's 562949953421312; read as far as it goes\n", {0, 1}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.copy);
        const std::string image = dir.file(k.copy);
        const auto expect_rows = [](const std::string& out, rows kind, const std::multiset<std::string>& whole,
                                    const std::string& mft_only) {
            const auto got = line_set(out);
            switch (kind) {
                case rows::whole: EXPECT_EQ(got, whole); break;
                case rows::some: EXPECT_GT(got.size(), 1u); break;  // checked per copy below
                case rows::mft_only: EXPECT_EQ(out, mft_only); break;
                case rows::none: EXPECT_EQ(out, ""); break;
            }
        };

        const auto w = run_bounded(VOK_WALKER_DRIVER, {"-image", image, "-filepath_only", "-quiet"});
        EXPECT_EQ(w.status, k.walker_err.empty() ? 0 : 1);
        EXPECT_EQ(w.err, with_path(k.walker_err, image));
        expect_rows(w.out, k.walker_rows, walker_whole, "\\$MFT\n");
        if (std::string(k.copy) == "acceptance_mft_run_cut.img") {
            EXPECT_TRUE(lines_within(line_set(w.out), walker_whole));
            EXPECT_LT(line_set(w.out).size(), walker_whole.size());
        }
        if (std::string(k.copy) == "acceptance_mft_run_2_32.img") {
            // The records of the size alone: the $MFTMirr's copies of records
            // 0 to 3, which the run reaches past them, are none of them.
            EXPECT_EQ(line_set(w.out).count("\\$MFTMirr"), 1u);
        }

        const auto l = run_bounded(VOK_LISTER_DRIVER, {image, "0", "\\", "100", "paths"});
        EXPECT_EQ(l.status, k.lister_status);
        EXPECT_EQ(l.err, with_path(k.lister_err, image));
        expect_rows(l.out, k.lister_rows, lister_whole, "");
        if (k.lister_rows == rows::some) {
            EXPECT_TRUE(lines_within(line_set(l.out), lister_whole));
            EXPECT_LT(line_set(l.out).size(), lister_whole.size());
        }

        // One status for every form of vok's volume road.
        for (const bool unalloc : {false, true}) {
            SCOPED_TRACE(unalloc ? "-include_unalloc_clusters" : "-image");
            const auto v = run_bounded(VOK_EXE, vok_args(image, k.copy, unalloc));
            if (k.vok_line.empty()) {
                EXPECT_EQ(v.status, vok_whole[unalloc].status);
                EXPECT_EQ(v.err, with_path(vok_whole_err[unalloc], image));
                EXPECT_EQ(v.err.find("could not be read"), std::string::npos) << v.err;
                continue;
            }
            EXPECT_EQ(v.status, k.vok_status[unalloc]);
            EXPECT_NE(v.err.find(with_path(k.vok_line, image)), std::string::npos) << v.err;
        }
    }
}
