#pragma once
// The disk images of scripts/make_partition_images.sh, made once per build
// tree (sfdisk, sgdisk, fdisk, mkntfs, mkfs.fat, mke2fs and faketime needed).
#include <string>

#include "support/test_support.h"

namespace disk_test {

// Folder holding the images, or "" with the reason in *why.
std::string partition_images(std::string* why);

}  // namespace disk_test

#define VOK_NEED_PARTITION_IMAGES(var)                                      \
    std::string var##_why;                                                  \
    const std::string var = ::disk_test::partition_images(&var##_why);      \
    if (var.empty()) VOK_SKIP() << var##_why
