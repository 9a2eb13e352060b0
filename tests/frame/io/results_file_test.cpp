// The results file is opened where the guard judged it: by the identity of
// the folder that holds it, with no link followed on the way or at its
// name, and it takes the target's place only when the report is whole.
#include "frame/io/results_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "frame/io/results_guard.h"
#include "support/test_support.h"

namespace {

output_place judged_place(const std::string& path) {
    output_place place;
    EXPECT_EQ(output_refusal_of(path, false, evidence(), host_system(), nullptr, &place), output_refusal::none) << path;
    return place;
}

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

bool write_all(results_file& r, const std::string& text, bool keep) {
    std::ostream* out = r.stream();
    if (!out) return false;
    *out << text;
    return r.finish(keep);
}

}  // namespace

TEST(ResultsFileOpen, WrittenWholeUnderItsNameOnly) {
    vok_test::temp_dir tmp;
    const std::string old = tmp.write("reports/old.txt", std::string("before"));
    ASSERT_EQ(::chmod(old.c_str(), 0600), 0);
    {
        results_file r;
        ASSERT_TRUE(r.open(judged_place(tmp.file("reports/new.txt"))));
        EXPECT_TRUE(write_all(r, "rows\n", true));
    }
    {
        results_file r;
        ASSERT_TRUE(r.open(judged_place(old)));
        EXPECT_TRUE(write_all(r, "replaced\n", true));
    }
    {
        // A report that did not end leaves the file as it was.
        results_file r;
        ASSERT_TRUE(r.open(judged_place(old)));
        EXPECT_TRUE(write_all(r, "cut", false));
    }
    EXPECT_EQ(vok_test::read_file(tmp.file("reports/new.txt")), "rows\n");
    EXPECT_EQ(vok_test::read_file(old), "replaced\n");
    struct stat st {};
    ASSERT_EQ(::stat(old.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(names_in(tmp.file("reports")), (std::set<std::string>{"new.txt", "old.txt"}));
}

// A folder reached through a link on the examiner's disk is the folder the
// link leads to; so is a file named through a link.
TEST(ResultsFileOpen, LinksOnTheWayAreResolvedBeforeTheOpen) {
    vok_test::temp_dir tmp;
    tmp.write("store/keep", std::string("k"));
    const std::string target = tmp.write("store/target.txt", std::string("old"));
    ASSERT_EQ(::symlink(tmp.file("store").c_str(), tmp.file("cases").c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), tmp.file("store/named.txt").c_str()), 0);
    for (const std::string& out : {tmp.file("cases/r.txt"), tmp.file("store/named.txt")}) {
        results_file r;
        ASSERT_TRUE(r.open(out)) << out;
        EXPECT_TRUE(write_all(r, out + "\n", true));
    }
    EXPECT_EQ(vok_test::read_file(tmp.file("store/r.txt")), tmp.file("cases/r.txt") + "\n");
    EXPECT_EQ(vok_test::read_file(target), tmp.file("store/named.txt") + "\n");
    struct stat st {};
    ASSERT_EQ(::lstat(tmp.file("store/named.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// What stands at a judged place when it is opened must be what was judged:
// a folder put in the judged one's stead, a link planted at the name or on
// the way, are refused, and nothing is made or changed anywhere.
TEST(ResultsFileOpen, WhatWasJudgedIsWhatGetsOpened) {
    vok_test::temp_dir tmp;
    const std::string evidence_file = tmp.write("evidence/$RABC.txt", std::string("payload"));
    struct row {
        const char* label;
        void (*change)(const vok_test::temp_dir&);
        int why;
    } const rows[] = {
        {"another folder at the judged folder's name",
         [](const vok_test::temp_dir& t) {
             ASSERT_EQ(::rename(t.file("out").c_str(), t.file("out-moved").c_str()), 0);
             ASSERT_EQ(::symlink(t.file("evidence").c_str(), t.file("out").c_str()), 0);
         },
         ELOOP},
        {"a new folder at the judged folder's name",
         [](const vok_test::temp_dir& t) {
             ASSERT_EQ(::rename(t.file("out").c_str(), t.file("out-moved").c_str()), 0);
             ASSERT_EQ(::mkdir(t.file("out").c_str(), 0755), 0);
         },
         ESTALE},
        {"a link planted at the name",
         [](const vok_test::temp_dir& t) {
             ASSERT_EQ(::symlink(t.file("evidence/$RABC.txt").c_str(), t.file("out/r.txt").c_str()), 0);
         },
         ELOOP},
    };
    for (const row& r : rows) {
        std::filesystem::remove_all(tmp.file("out"));
        std::filesystem::remove_all(tmp.file("out-moved"));
        ASSERT_EQ(::mkdir(tmp.file("out").c_str(), 0755), 0);
        const output_place place = judged_place(tmp.file("out/r.txt"));
        ASSERT_FALSE(place.empty());
        r.change(tmp);
        results_file file;
        errno = 0;
        EXPECT_FALSE(file.open(place)) << r.label;
        EXPECT_EQ(errno, r.why) << r.label;
        EXPECT_EQ(vok_test::read_file(evidence_file), "payload") << r.label;
        EXPECT_EQ(names_in(tmp.file("evidence")), std::set<std::string>{"$RABC.txt"}) << r.label;
        if (std::filesystem::is_directory(tmp.file("out-moved"))) {
            EXPECT_EQ(names_in(tmp.file("out-moved")), std::set<std::string>{}) << r.label;
        }
    }
}
