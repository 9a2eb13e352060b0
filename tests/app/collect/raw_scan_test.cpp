// The raw scan on a volume of 4 KiB records (mkntfs -s 4096): the records are
// found with the size the boot sector gives, and also without a boot sector,
// where 1024 and then 4096 bytes are tried.
#include <gtest/gtest.h>

#include "app/e2e_util.h"

using namespace e2e;

TEST(RawScan, VolumeOfFourKibRecords) {
    if (!vok_test::have_program("mkntfs")) VOK_SKIP() << "mkntfs is not installed";
    vok_test::temp_dir tmp;
    const std::string image = tmp.write("r4k.img", std::string(8u << 20, '\0'));
    const auto made = vok_test::run_process("mkntfs", {"-q", "-F", "-Q", "-s", "4096", "-c", "4096", image});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string bytes = vok_test::read_file(image);
    ASSERT_EQ(bytes.substr(3, 8), "NTFS    ");
    bytes.replace(3, 8, "XXXXXXXX");
    const std::string no_boot = tmp.write("r4k-no-boot.img", bytes);
    for (const std::string& source : {image, no_boot}) {
        const std::vector<std::string> args = {"-rawscan", "-image", source, "-quiet"};
        const auto r = vok(args);
        // A fresh volume holds FILE records but no recycle folder.
        EXPECT_EQ(r.status, 1) << source;
        EXPECT_EQ(r.err, wipe + source + ": no recycle folder found\n") << source;
        EXPECT_EQ(r.out, banner(args) + table_header(23, " | ")) << source;
    }
}
