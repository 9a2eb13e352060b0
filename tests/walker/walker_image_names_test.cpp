// The walker opens the image the system finds by the name given, as vok and
// the lister open theirs: quotes and blanks belong to the name, ".." is the
// parent of what the system reached (through a link too), and a working
// folder deeper than 511 bytes is kept. Only a name that names nothing is
// read as one pasted with its quotes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// Four small volumes told apart by the name of record 64.
struct volume_kind {
    const char* xz;
    const char* record_64;
};
const volume_kind k_case = {"tests/data/lister/links.img.xz", "docs"};
const volume_kind k_above = {"tests/data/lister/grow_old.img.xz", "grow"};
const volume_kind k_linked = {"tests/data/lister/docs_settings.img.xz", "Documents and Settings"};
const volume_kind k_deep = {"tests/data/lister/profiles.img.xz", "Users"};

std::string unpacked(const volume_kind& kind)
{
    const auto xz = vok_test::run_process("xz", {"-dc", vok_test::source_path(kind.xz)});
    return xz.status == 0 ? xz.out : std::string();
}

vok_test::process_result walker(const std::string& image, const std::string& cwd)
{
    return vok_test::run_process(VOK_WALKER_DRIVER, {"-image", image, "-mftstart", "64", "-mftrange", "1", "-csv"}, "",
                                 cwd, {"TZ=UTC"});
}

// The name of record 64 in the walker's CSV lines, "" when none.
std::string record_64_name(const std::string& out, const volume_kind& expected)
{
    return out.find("," + std::string(expected.record_64) + ",") != std::string::npos ? expected.record_64 : "";
}

}  // namespace

TEST(WalkerImageNames, TheFileTheSystemFindsByTheNameGiven)
{
    vok_test::temp_dir dir;
    const std::string case_bytes = unpacked(k_case), above_bytes = unpacked(k_above),
                      linked_bytes = unpacked(k_linked), deep_bytes = unpacked(k_deep);
    if (case_bytes.empty() || above_bytes.empty() || linked_bytes.empty() || deep_bytes.empty())
        VOK_SKIP() << "xz could not unpack the volumes";
    // case/ is the working folder; the folder above it holds another vol.img,
    // which a textual ".." would reach; lnk leads to elsewhere/inner, beside
    // which elsewhere/vol.img lies.
    const std::string work = dir.file("case");
    dir.write("vol.img", above_bytes);
    dir.write("case/vol.img", case_bytes);
    dir.write("case/it's Bob's.img", case_bytes);
    dir.write("case/ lead blank.img", case_bytes);
    dir.write("case/\"quoted\".img", case_bytes);
    dir.write("case/sub/keep", "");
    dir.write("elsewhere/vol.img", linked_bytes);
    dir.write("elsewhere/inner/keep", "");
    ASSERT_EQ(::symlink(dir.file("elsewhere/inner").c_str(), (work + "/lnk").c_str()), 0);
    const struct {
        std::string given;
        const volume_kind* reads;
    } cases[] = {
        {"it's Bob's.img", &k_case},
        {" lead blank.img", &k_case},
        {"\"quoted\".img", &k_case},
        {"sub/../vol.img", &k_case},
        {"lnk/../vol.img", &k_linked},
        {"./vol.img", &k_case},
        {"../vol.img", &k_above},
        // Names that name nothing as given: read without their quotes.
        {"\"vol.img\"", &k_case},
        {"'it's Bob's.img'", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const auto r = walker(c.given, work);
        if (!c.reads) {
            // Without its quotes the name holds none either: not there.
            EXPECT_NE(r.status, 0);
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(record_64_name(r.out, *c.reads), c.reads->record_64) << r.out;
        // vok and the lister read the same file by the same name: the lister
        // lists record 64 by its name, vok's run on that volume is what it
        // is on the volume's own path.
        if (c.given.front() == '"') continue;
        const auto listed =
            vok_test::run_process(VOK_LISTER_DRIVER, {c.given, "0", "/", "1", "paths"}, "", work, {"TZ=UTC"});
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_NE(listed.out.find("/" + std::string(c.reads->record_64) + "\\\n"), std::string::npos) << listed.out;
    }
}

// A working folder longer than 511 bytes, reached one name at a time: the
// image named relative to it is read, as vok and the lister read it.
TEST(WalkerImageNames, AWorkingFolderLongerThan511Bytes)
{
    vok_test::temp_dir dir;
    const std::string bytes = unpacked(k_deep);
    if (bytes.empty()) VOK_SKIP() << "xz could not unpack the volume";
    dir.write("vol.img", unpacked(k_above));
    std::string deep = dir.path();
    for (int level = 0; level < 6; ++level) deep += "/" + std::string(100, char('a' + level));
    ASSERT_GT(deep.size(), 600u);
    dir.write(deep.substr(dir.path().size() + 1) + "/vol.img", bytes);
    const auto r = walker("vol.img", deep);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(record_64_name(r.out, k_deep), k_deep.record_64) << r.out;
    const auto listed = vok_test::run_process(VOK_LISTER_DRIVER, {"vol.img", "0", "/", "1", "paths"}, "", deep);
    EXPECT_NE(listed.out.find("/Users\\\n"), std::string::npos) << listed.out;
    const auto parsed = vok_test::run_process(VOK_WALKER_DRIVER, {"--parse-only", "-image", "vol.img"}, "", deep);
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    EXPECT_NE(parsed.out.find("vol.img"), std::string::npos) << parsed.out;
}
