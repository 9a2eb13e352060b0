// The lister's diagnostics file ("-diags") is never one of the disk files it
// lists: such a file is refused before anything is opened for writing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

vok_test::process_result list(const std::vector<std::string>& args)
{
    return vok_test::run_process(VOK_LISTER_DRIVER, args, "", "", {"TZ=UTC"});
}

}  // namespace

TEST(ListerOutputs, ADiskFileIsNeverTheDiagnosticsFile)
{
    vok_test::temp_dir dir;
    const std::string image = dir.write("image.dd", std::string(4096, 'i'));
    const std::string child = dir.write("child.vmdk", std::string(512, 'c'));
    const std::string base = dir.write("base.vmdk", std::string(512, 'b'));
    const std::string soft = dir.file("soft.dd");
    const std::string hard = dir.file("hard.vmdk");
    ASSERT_EQ(::symlink(image.c_str(), soft.c_str()), 0);
    ASSERT_EQ(::link(base.c_str(), hard.c_str()), 0);
    struct guard_case {
        std::string source, diags;
    };
    const std::vector<guard_case> cases = {
        {image, image}, {image, soft}, {soft, image}, {child, child}, {child + "|" + base, hard},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.source + " " + k.diags);
        const auto r = list({k.source, "0", "/", "1", "paths", "-diags", k.diags, "-quiet"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "prob writing diagnostics file: " + k.diags + " is an input of this run\n");
        EXPECT_EQ(vok_test::read_file(image), std::string(4096, 'i'));
        EXPECT_EQ(vok_test::read_file(child), std::string(512, 'c'));
        EXPECT_EQ(vok_test::read_file(base), std::string(512, 'b'));
    }
    // Anywhere else the log is written, the command line first.
    const std::string log = dir.file("diags.txt");
    list({image, "0", "/", "1", "paths", "-diags", log, "-quiet"});
    EXPECT_EQ(vok_test::read_file(log).rfind("->", 0), 0u);
}
