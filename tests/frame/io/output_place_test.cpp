// The diagnostics log and the walker's copy folder are opened where the
// guard judged them, as the results file is: by the identity of the folder
// that holds them, with no link followed on the way or at their names.
#include "frame/io/output_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>

#include "frame/io/results_guard.h"
#include "frame/options/cmd_params.h"
#include "support/test_support.h"

namespace {

output_place judged_place(const std::string& path, bool folder) {
    output_place place;
    EXPECT_EQ(output_refusal_of(path, folder, evidence(), host_system(), nullptr, &place), output_refusal::none)
        << path;
    return place;
}

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// Opens the output at its judged place as the run does; false with errno.
bool open_diagnostics(const output_place& place, const std::string& path) {
    cmd_params o(0, false);
    o.command_line = "vok -diags";
    o.debug_log_path = path;
    o.debug_log_place = place;
    o.debug_log_pending = 1;
    if (!o.open_pending_debug_log()) return false;
    o.debug_log("line");
    return true;
}

bool open_copies(const output_place& place, const std::string&) {
    const int fd = open_place_folder(place, place.names.size(), true);
    if (fd == -1) return false;
    ::close(fd);
    return true;
}

}  // namespace

TEST(OutputPlace, WhatWasJudgedIsWhatGetsOpened) {
    struct output {
        const char* label;
        const char* name;  // below the folder "out"
        bool folder;
        bool (*open)(const output_place&, const std::string&);
    } const outputs[] = {
        {"diagnostics file", "d.log", false, open_diagnostics},
        {"copy folder", "copies", true, open_copies},
    };
    struct change {
        const char* label;
        std::function<void(const vok_test::temp_dir&, const std::string&)> apply;
        int why;  // 0: the output opens where judged
    } const changes[] = {
        {"nothing changed", [](const vok_test::temp_dir&, const std::string&) {}, 0},
        {"another folder at the judged folder's name",
         [](const vok_test::temp_dir& t, const std::string&) {
             ASSERT_EQ(::rename(t.file("out").c_str(), t.file("out-moved").c_str()), 0);
             ASSERT_EQ(::symlink(t.file("evidence").c_str(), t.file("out").c_str()), 0);
         },
         ELOOP},
        {"a new folder at the judged folder's name",
         [](const vok_test::temp_dir& t, const std::string&) {
             ASSERT_EQ(::rename(t.file("out").c_str(), t.file("out-moved").c_str()), 0);
             ASSERT_EQ(::mkdir(t.file("out").c_str(), 0755), 0);
         },
         ESTALE},
        {"a link planted at the name",
         [](const vok_test::temp_dir& t, const std::string& name) {
             const std::string target = name == "copies" ? t.file("evidence") : t.file("evidence/$RABC.txt");
             ASSERT_EQ(::symlink(target.c_str(), t.file("out/" + name).c_str()), 0);
         },
         ELOOP},
    };
    vok_test::temp_dir tmp;
    const std::string evidence_file = tmp.write("evidence/$RABC.txt", std::string("payload"));
    for (const output& out : outputs) {
        for (const change& c : changes) {
            const std::string label = std::string(out.label) + ", " + c.label;
            std::filesystem::remove_all(tmp.file("out"));
            std::filesystem::remove_all(tmp.file("out-moved"));
            ASSERT_EQ(::mkdir(tmp.file("out").c_str(), 0755), 0);
            const std::string path = tmp.file(std::string("out/") + out.name);
            const output_place place = judged_place(path, out.folder);
            ASSERT_FALSE(place.empty()) << label;
            c.apply(tmp, out.name);
            errno = 0;
            const bool opened = out.open(place, path);
            EXPECT_EQ(opened, c.why == 0) << label;
            if (c.why != 0) {
                EXPECT_EQ(errno, c.why) << label;
            } else if (out.folder) {
                EXPECT_TRUE(std::filesystem::is_directory(path)) << label;
            } else {
                EXPECT_EQ(vok_test::read_file(path), "->vok -diags\n->line\n") << label;
            }
            EXPECT_EQ(vok_test::read_file(evidence_file), "payload") << label;
            EXPECT_EQ(names_in(tmp.file("evidence")), std::set<std::string>{"$RABC.txt"}) << label;
            if (std::filesystem::is_directory(tmp.file("out-moved"))) {
                EXPECT_EQ(names_in(tmp.file("out-moved")), std::set<std::string>{}) << label;
            }
        }
    }
}

// A copy folder whose missing folders are made below the judged one.
TEST(OutputPlace, MissingFoldersAreMadeBelowTheJudgedFolder) {
    vok_test::temp_dir tmp;
    const output_place place = judged_place(tmp.file("a/b/c"), true);
    ASSERT_EQ(place.names, (std::vector<std::string>{"a", "b", "c"}));
    const int fd = open_place_folder(place, place.names.size(), true);
    ASSERT_NE(fd, -1);
    ::close(fd);
    EXPECT_TRUE(std::filesystem::is_directory(tmp.file("a/b/c")));
    // Without making, the missing name is not had.
    const output_place other = judged_place(tmp.file("x/y"), true);
    errno = 0;
    EXPECT_EQ(open_place_folder(other, other.names.size(), false), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(std::filesystem::exists(tmp.file("x")));
}

// The stream follows the open file, not its name: a file renamed and
// another put at its name after the open still gets every line.
TEST(OutputPlace, StreamFollowsTheDescriptorNotTheName) {
    vok_test::temp_dir tmp;
    const std::string path = tmp.write("d.log", std::string("old\n"));
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_NE(fd, -1);
    ASSERT_EQ(::rename(path.c_str(), tmp.file("moved.log").c_str()), 0);
    tmp.write("d.log", std::string("other\n"));
    std::ofstream* s = stream_on_descriptor(fd, path);
    ::close(fd);
    ASSERT_NE(s, nullptr);
    *s << "->line\n";
    s->flush();
    EXPECT_TRUE(s->good());
    delete s;
    EXPECT_EQ(vok_test::read_file(tmp.file("moved.log")), "->line\n");
    EXPECT_EQ(vok_test::read_file(path), "other\n");
    EXPECT_EQ(stream_on_descriptor(-1, path), nullptr);
}
