#pragma once
// The small volumes of tests/data/ntfs (made by scripts/make_ntfs_core_images.sh),
// unpacked into a scratch folder, and the sleuthkit readers run on them.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace ntfs_test {

// Unpacks tests/data/ntfs/<name>.img.xz into dir; "" (and *why) when xz is absent
// or the file cannot be unpacked. lead: bytes of 0x5A put before the volume.
std::string unpack_image(const vok_test::temp_dir& dir, const std::string& name, uint64_t lead = 0,
                         std::string* why = nullptr);
// The same for tests/data/<folder>/<name>.img.xz.
std::string unpack_image_in(const vok_test::temp_dir& dir, const std::string& folder, const std::string& name,
                            uint64_t lead = 0, std::string* why = nullptr);

// Output of a program, "" when it failed.
std::string run_tool(const std::string& exe, const std::vector<std::string>& args);

// "Key: value" lines of fsstat output.
std::map<std::string, std::string> fsstat_fields(const std::string& text);

// Record numbers of the allocated entries of `fls -r` output (deleted ones,
// marked "*", left out), without duplicates, in order.
std::vector<uint64_t> fls_allocated_records(const std::string& text);

// Cluster numbers that istat lists for the first attribute of a type ("$DATA").
std::vector<uint64_t> istat_clusters(const std::string& text, const std::string& type);

}  // namespace ntfs_test

#define NTFS_NEED_IMAGE(var, dir, name, lead)                                          \
    std::string var##_why;                                                            \
    const std::string var = ::ntfs_test::unpack_image(dir, name, lead, &var##_why);   \
    if (var.empty()) VOK_SKIP() << var##_why
