/*
 * Builds the set of test disk images on first use by running a script, and hands back its folder
 * on later calls. A marker file named done tells a finished set from a partial one, so it is
 * written only after the script succeeds.
 */
#include "partition_images.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "support/test_support.h"

namespace disk_test {

std::string partition_images(std::string* why) {
    const std::string dir = std::string(VOK_BINARY_DIR) + "/partition_images";
    if (std::filesystem::exists(dir + "/done")) return dir;
    for (const char* tool : {"sfdisk", "sgdisk", "fdisk", "mkntfs", "mkfs.fat", "mke2fs", "faketime"}) {
        if (!vok_test::have_program(tool)) {
            if (why) *why = std::string("image maker absent: ") + tool;
            return std::string();
        }
    }
    // Made aside and renamed into place, so that tests running side by side
    // never see half an image set.
    const std::string aside = dir + ".tmp" + std::to_string(getpid());
    std::error_code ec;
    std::filesystem::remove_all(aside, ec);
    const auto r = vok_test::run_process("/bin/bash", {vok_test::source_path("scripts/make_partition_images.sh"), aside});
    if (r.status != 0) {
        if (why) *why = "make_partition_images.sh failed: " + r.err;
        std::filesystem::remove_all(aside, ec);
        return std::string();
    }
    std::FILE* f = std::fopen((aside + "/done").c_str(), "w");
    if (f) std::fclose(f);
    // The rename fails when another process has already placed its filled folder. This copy is
    // then dropped, and the marker check below accepts the other one, so losing the race still
    // returns a usable folder.
    if (std::rename(aside.c_str(), dir.c_str()) != 0) std::filesystem::remove_all(aside, ec);
    if (std::filesystem::exists(dir + "/done")) return dir;
    if (why) *why = "partition images could not be placed in " + dir;
    return std::string();
}

}  // namespace disk_test
