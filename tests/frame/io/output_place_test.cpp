// The diagnostics log and the walker's copy folder are opened where the
// guard's one walk reached, as the results file is: in the folder held open
// since, with no link followed at their names, and judged again by what was
// opened.
#include "frame/io/output_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "frame/io/fd_output.h"
#include "frame/io/results_guard.h"
#include "frame/options/cmd_params.h"
#include "support/test_support.h"

namespace {

output_place judged_place(const std::string& path, bool folder, const run_inputs& inputs = run_inputs()) {
    output_place place;
    int error = 0;
    EXPECT_EQ(judge_output(path, folder, std::make_shared<const evidence>(evidence_of(inputs)), host_system(), place,
                           error),
              output_refusal::none)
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
    output_refusal why = output_refusal::none;
    int error = 0;
    const int fd = open_place_folder(place, true, why, error);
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
        int why;  // 0: the output opens in the folder the walk reached
        const char* lands;  // that folder's name now
    } const changes[] = {
        {"nothing changed", [](const vok_test::temp_dir&, const std::string&) {}, 0, "out"},
        {"the judged folder moved and a link to the evidence put at its name",
         [](const vok_test::temp_dir& t, const std::string&) {
             ASSERT_EQ(::rename(t.file("out").c_str(), t.file("out-moved").c_str()), 0);
             ASSERT_EQ(::symlink(t.file("evidence").c_str(), t.file("out").c_str()), 0);
         },
         0, "out-moved"},
        {"the judged folder moved and a new one made at its name",
         [](const vok_test::temp_dir& t, const std::string&) {
             ASSERT_EQ(::rename(t.file("out").c_str(), t.file("out-moved").c_str()), 0);
             ASSERT_EQ(::mkdir(t.file("out").c_str(), 0755), 0);
         },
         0, "out-moved"},
        {"a link planted at the name",
         [](const vok_test::temp_dir& t, const std::string& name) {
             const std::string target = name == "copies" ? t.file("evidence") : t.file("evidence/$RABC.txt");
             ASSERT_EQ(::symlink(target.c_str(), t.file("out/" + name).c_str()), 0);
         },
         ELOOP, "out"},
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
            const std::string landed = tmp.file(std::string(c.lands) + "/" + out.name);
            if (c.why != 0) {
                // A link where a folder is opened is no folder.
                EXPECT_EQ(errno, out.folder && c.why == ELOOP ? ENOTDIR : c.why) << label;
            } else if (out.folder) {
                EXPECT_TRUE(std::filesystem::is_directory(landed)) << label;
            } else {
                EXPECT_EQ(vok_test::read_file(landed), "->vok -diags\n->line\n") << label;
            }
            EXPECT_EQ(vok_test::read_file(evidence_file), "payload") << label;
            EXPECT_EQ(names_in(tmp.file("evidence")), std::set<std::string>{"$RABC.txt"}) << label;
        }
    }
}

// A copy folder whose missing folders are made below the judged one.
TEST(OutputPlace, MissingFoldersAreMadeBelowTheJudgedFolder) {
    vok_test::temp_dir tmp;
    const output_place place = judged_place(tmp.file("a/b/c"), true);
    ASSERT_EQ(place.names, (std::vector<std::string>{"a", "b", "c"}));
    output_refusal why = output_refusal::none;
    int error = 0;
    const int fd = open_place_folder(place, true, why, error);
    ASSERT_NE(fd, -1);
    ::close(fd);
    EXPECT_TRUE(std::filesystem::is_directory(tmp.file("a/b/c")));
    // Without making, the missing name is not had.
    const output_place other = judged_place(tmp.file("x/y"), true);
    errno = 0;
    EXPECT_EQ(open_place_folder(other, false, why, error), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(std::filesystem::exists(tmp.file("x")));
}

// A file read put at the output's name after the guard looked (a hard link
// of the evidence): opened without truncation, judged by what was opened,
// refused; its bytes stay.
TEST(OutputPlace, AFileReadPutAtTheNameIsRefusedUntouched) {
    vok_test::temp_dir tmp;
    const std::string image = tmp.write("ev.img", std::string("evidence bytes"));
    run_inputs inputs;
    inputs.volumes = {image};
    const output_place place = judged_place(tmp.file("out.log"), false, inputs);
    ASSERT_FALSE(place.exists);
    ASSERT_EQ(::link(image.c_str(), tmp.file("out.log").c_str()), 0);
    output_refusal why = output_refusal::none;
    int error = 0;
    EXPECT_EQ(open_place_file(place, O_WRONLY | O_TRUNC, why, error), -1);
    EXPECT_EQ(why, output_refusal::input);
    EXPECT_EQ(vok_test::read_file(image), "evidence bytes");
    // The log and the copy folder the same way.
    EXPECT_FALSE(open_diagnostics(place, tmp.file("out.log")));
    EXPECT_EQ(vok_test::read_file(image), "evidence bytes");
}

// One walk: links are read where they are met and walked on from the folder
// that holds them; what cannot be walked is said with its reason.
TEST(OutputPlace, TheWalkAndItsReasons) {
    vok_test::temp_dir tmp;
    tmp.write("store/keep", std::string("k"));
    tmp.write("file.txt", std::string("f"));
    ASSERT_EQ(::symlink("store", tmp.file("rel").c_str()), 0);
    ASSERT_EQ(::symlink(tmp.file("rel").c_str(), tmp.file("abs").c_str()), 0);
    ASSERT_EQ(::symlink("gone/x", tmp.file("dangling").c_str()), 0);
    ASSERT_EQ(::symlink("loop", tmp.file("loop").c_str()), 0);
    struct row {
        std::string path;
        bool folder;
        output_refusal want;
        int error;
        std::vector<std::string> names;  // below the folder reached
    } const rows[] = {
        {tmp.file("abs/r.txt"), false, output_refusal::none, 0, {"r.txt"}},
        {tmp.file("rel/new/deeper"), true, output_refusal::none, 0, {"new", "deeper"}},
        {tmp.file("abs/../file.txt"), false, output_refusal::none, 0, {"file.txt"}},
        {tmp.file("abs"), true, output_refusal::none, 0, {}},
        {tmp.file("dangling"), false, output_refusal::dangling_link, 0, {}},
        {tmp.file("missing/../r.txt"), false, output_refusal::up_from_missing, 0, {}},
        {tmp.file("loop/r.txt"), false, output_refusal::unreachable, ELOOP, {}},
        {tmp.file("file.txt/"), false, output_refusal::unreachable, ENOTDIR, {}},
        {tmp.file("file.txt/r.txt"), false, output_refusal::unreachable, ENOTDIR, {}},
        {tmp.file("file.txt"), true, output_refusal::unreachable, ENOTDIR, {}},
        {tmp.file("store"), false, output_refusal::unreachable, EISDIR, {}},
        {tmp.file(std::string(300, 'n') + "/r.txt"), false, output_refusal::unreachable, ENAMETOOLONG, {}},
        {"", false, output_refusal::unreachable, ENOENT, {}},
    };
    for (const row& r : rows) {
        output_place place;
        int error = 0;
        EXPECT_EQ(walk_output(r.path, r.folder, place, error), r.want) << r.path;
        EXPECT_EQ(error, r.error) << r.path;
        EXPECT_EQ(place.names, r.names) << r.path;
    }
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
    std::ofstream* s = new uni::fd_ofstream(fd);
    *s << "->line\n";
    s->flush();
    EXPECT_TRUE(s->good());
    delete s;
    EXPECT_EQ(vok_test::read_file(tmp.file("moved.log")), "->line\n");
    EXPECT_EQ(vok_test::read_file(path), "other\n");
    uni::fd_ofstream closed(-1);
    closed << "x";
    EXPECT_FALSE(closed.good());
}
