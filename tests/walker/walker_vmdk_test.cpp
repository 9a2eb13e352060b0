// "-vmdk": a VMware chain given to the walker's command line opens the same
// volume as qemu-img's raw conversion of that chain given with "-image".
#include <gtest/gtest.h>

#include "disk/vmdk_builder.h"
#include "ntfs/context/mft_entries_ctx.h"
#include "support/test_support.h"
#include "util/text/uni.h"

namespace {

std::string chain_folder_or_skip(vok_test::temp_dir& dir, std::string& why)
{
    for (const char* p : {"qemu-img", "qemu-io", "sfdisk", "mkntfs", "ntfscp", "faketime", "python3"})
        if (!vok_test::have_program(p)) {
            why = std::string(p) + " absent";
            return "";
        }
    auto r = vok_test::made_once("scripts/make_vmdk_images.sh", dir.path());
    if (r.status != 0) {
        why = "make_vmdk_images.sh failed: " + r.err;
        return "";
    }
    return dir.path();
}

// Names of records 0 to 11 as the opened source reads them.
std::vector<std::wstring> system_names(mft_entries_ctx& c)
{
    std::vector<std::wstring> names;
    for (uint64_t n = 0; n < 12; ++n) {
        MFT_metadata e;
        names.push_back(read_mft_entry(e, c, n, 0) && !e.file_names.empty() ? e.file_names.begin()->second.name
                                                                             : L"?");
    }
    return names;
}

}  // namespace

TEST(WalkerVmdk, ChainOpensTheVolumeOfItsRawConversion)
{
    vok_test::temp_dir dir;
    std::string why;
    if (chain_folder_or_skip(dir, why).empty()) VOK_SKIP() << why;

    struct chain_case {
        std::string files, raw, description;
    };
    for (const auto& [files, raw, description] : std::vector<chain_case>{
             {dir.file("base.vmdk"), dir.file("base.raw"), "vmdk file: '" + dir.file("base.vmdk") + "'"},
             {dir.file("child.vmdk") + "|" + dir.file("base.vmdk"), dir.file("child.raw"),
              "vmdk files: '" + dir.file("child.vmdk") + "'; '" + dir.file("base.vmdk") + "'"}}) {
        SCOPED_TRACE(files);
        mft_entries_ctx image;
        std::vector<std::string> args = {"w", "-offset", "0x100000", "-image", raw};
        ASSERT_EQ(image.parse_options(args, "1", ""), 0);
        ASSERT_TRUE(image.open_source());
        const std::vector<std::wstring> expected = system_names(image);
        ASSERT_EQ(expected[5], L".");

        // With the offset, and without it (the first partition).
        for (const bool with_offset : {true, false}) {
            mft_entries_ctx chain;
            args = {"w", "-vmdk", files};
            if (with_offset) args.insert(args.end(), {"-offset", "0x100000"});
            testing::internal::CaptureStderr();
            const int rc = chain.parse_options(args, "1", "");
            testing::internal::GetCapturedStderr();
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(chain.volume_offset, with_offset ? 0x100000u : 0u);
            ASSERT_TRUE(chain.open_source());
            EXPECT_EQ(chain.record_count, image.record_count);
            EXPECT_EQ(system_names(chain), expected);
            // The source every row names.
            EXPECT_EQ(uni::to_utf8(chain.source_description), description);
        }
    }
}

// The disk layer says why a disk does not open, then the context which chain
// it was: a file that is not there, and a sparse header whose grain of 2^40
// sectors is far past its capacity.
TEST(WalkerVmdk, ChainsThatDoNotOpenAreReported)
{
    vok_test::temp_dir dir;
    vmdk_test::extent_spec s;
    s.grains = {{0, vmdk_test::filled(512, 0x10)}};
    std::vector<uint8_t> bytes = vmdk_test::build_extent(s);
    vmdk_test::put_le(bytes, vmdk_test::at_grain, 1ull << 40, 8);
    const std::string grain = dir.write("g.vmdk", std::string(bytes.begin(), bytes.end()));
    struct refusal {
        std::string file, why;
    };
    for (const refusal& k : std::vector<refusal>{
             {"/nonexistent_i37/a.vmdk", "it can't be opened"},
             {grain, "its header, grain directory or grain tables are not valid"},
         }) {
        SCOPED_TRACE(k.file);
        mft_entries_ctx c;
        c.vmdk_files = {uni::to_wide(k.file)};
        testing::internal::CaptureStderr();
        EXPECT_FALSE(c.open_source());
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  k.file + ": " + k.why + "\nprob opening vmdk files: '" + k.file + "'\n");
    }
}
